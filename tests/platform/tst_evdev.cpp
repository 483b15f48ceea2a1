#include "support/testmain.h"

#include "platform/evdevdecoder.h"
#include "platform/evdevforcefeedback.h"
#include "platform/evdevlayout.h"

#include <initializer_list>
#include <vector>

using namespace quorvex;

namespace {

struct Abs {
    int code;
    int32_t min;
    int32_t max;
};

// The capabilities a kernel would report for a device with these codes.
EvdevCapabilities device(std::initializer_list<Abs> axes, std::initializer_list<int> keys = {},
    std::initializer_list<int> props = {})
{
    EvdevCapabilities caps;
    caps.name = QStringLiteral("Test Device");
    caps.id = {BUS_USB, 0x046d, 0xc24f, 0x0111};
    caps.phys = QStringLiteral("usb-0000:00:14.0-2/input0");
    if (axes.size() > 0)
        caps.events.set(EV_ABS);
    for (const Abs& a : axes) {
        caps.abs.set(size_t(a.code));
        caps.absInfo[size_t(a.code)].minimum = a.min;
        caps.absInfo[size_t(a.code)].maximum = a.max;
    }
    if (keys.size() > 0)
        caps.events.set(EV_KEY);
    for (int k : keys)
        caps.keys.set(size_t(k));
    for (int p : props)
        caps.props.set(size_t(p));
    return caps;
}

input_event ev(uint16_t type, uint16_t code, int32_t value)
{
    input_event e {};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

input_event report()
{
    return ev(EV_SYN, SYN_REPORT, 0);
}

JoyState decode(EvdevDecoder& decoder, const std::vector<input_event>& events)
{
    decoder.feed(events.data(), events.size());
    JoyState s;
    decoder.fill(&s);
    return s;
}

} // namespace

Q_DECLARE_METATYPE(quorvex::EvdevCapabilities)

class TestEvdev : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void classification_data()
    {
        QTest::addColumn<EvdevCapabilities>("caps");
        QTest::addColumn<bool>("controller");
        const Abs x {ABS_X, 0, 65535}, y {ABS_Y, 0, 65535}, z {ABS_Z, 0, 255};
        QTest::newRow("wheel") << device(
            {x, y, z, {ABS_HAT0X, -1, 1}, {ABS_HAT0Y, -1, 1}}, {BTN_TRIGGER, BTN_THUMB, BTN_TRIGGER_HAPPY1})
                               << true;
        QTest::newRow("gamepad with a record key")
            << device({x, y}, {BTN_SOUTH, BTN_EAST, KEY_RECORD}) << true;
        QTest::newRow("pedals, axes only") << device({x, y, z}) << true;
        QTest::newRow("pedals as gas and brake")
            << device({{ABS_GAS, 0, 1023}, {ABS_BRAKE, 0, 1023}}) << true;
        QTest::newRow("shifter, buttons only") << device({}, {BTN_TRIGGER, BTN_THUMB, BTN_THUMB2}) << true;
        QTest::newRow("touchpad") << device({x, y}, {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER},
            {INPUT_PROP_POINTER}) << false;
        QTest::newRow("touchscreen") << device({x, y}, {BTN_TOUCH}, {INPUT_PROP_DIRECT}) << false;
        QTest::newRow("pen tablet") << device({x, y}, {BTN_TOOL_PEN, BTN_STYLUS}) << false;
        QTest::newRow("gamepad motion sensors") << device({x, y, z}, {}, {INPUT_PROP_ACCELEROMETER}) << false;
        QTest::newRow("virtual machine tablet") << device({x, y}, {BTN_LEFT, BTN_RIGHT}) << false;
        QTest::newRow("keyboard") << device({}, {KEY_ESC, KEY_A, KEY_ENTER}) << false;
        QTest::newRow("keyboard with a knob") << device({x}, {KEY_VOLUMEUP, KEY_VOLUMEDOWN}) << false;
        QTest::newRow("volume only") << device({{ABS_VOLUME, 0, 100}}) << false;
    }
    void classification()
    {
        QFETCH(EvdevCapabilities, caps);
        QFETCH(bool, controller);
        QCOMPARE(EvdevLayout::looksLikeGameController(caps), controller);
    }

    void axesAndSlidersTakeTheirFields()
    {
        // Z and Rx missing; three drive axes compete for the two sliders.
        const EvdevLayout layout(device({{ABS_X, -32768, 32767}, {ABS_Y, 0, 255}, {ABS_RZ, 0, 1023},
            {ABS_RY, 0, 1023}, {ABS_GAS, 0, 1023}, {ABS_THROTTLE, 0, 255}, {ABS_BRAKE, 0, 1023}}));
        QCOMPARE(layout.axisCode(JoyAxis::X), ABS_X);
        QCOMPARE(layout.axisCode(JoyAxis::Y), ABS_Y);
        QCOMPARE(layout.axisCode(JoyAxis::Z), -1);
        QCOMPARE(layout.axisCode(JoyAxis::Rx), -1);
        QCOMPARE(layout.axisCode(JoyAxis::Ry), ABS_RY);
        QCOMPARE(layout.axisCode(JoyAxis::Rz), ABS_RZ);
        QCOMPARE(layout.axisCode(JoyAxis::Slider0), ABS_THROTTLE);
        QCOMPARE(layout.axisCode(JoyAxis::Slider1), ABS_GAS);
        QCOMPARE(layout.axisCount(), 6);

        // Each axis is scaled from its own range; absent ones read 0.
        EvdevDecoder decoder(layout);
        const JoyState s = decode(decoder,
            {ev(EV_ABS, ABS_X, 32767), ev(EV_ABS, ABS_Y, 0), ev(EV_ABS, ABS_RZ, 1023),
                ev(EV_ABS, ABS_THROTTLE, 128), ev(EV_ABS, ABS_GAS, 0), ev(EV_ABS, ABS_BRAKE, 1023),
                report()});
        QCOMPARE(s.lX, 65535);
        QCOMPARE(s.lY, 0);
        QCOMPARE(s.lRz, 65535);
        QCOMPARE(s.rglSlider[0], 32896); // 128 of 0..255
        QCOMPARE(s.rglSlider[1], 0);
        QCOMPARE(s.lZ, 0);
        QCOMPARE(s.lRx, 0);
    }

    void axisScaling_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("outMin");
        QTest::addColumn<int>("outMax");
        QTest::addColumn<int>("expected");
        QTest::newRow("signed low end") << -32768 << 32767 << -32768 << 0 << 65535 << 0;
        QTest::newRow("signed centre") << -32768 << 32767 << 0 << 0 << 65535 << 32768;
        QTest::newRow("signed high end") << -32768 << 32767 << 32767 << 0 << 65535 << 65535;
        QTest::newRow("8-bit pedal released") << 0 << 255 << 255 << 0 << 65535 << 65535;
        QTest::newRow("8-bit pedal half") << 0 << 255 << 127 << 0 << 65535 << 32639;
        QTest::newRow("beyond the reported range clamps") << 0 << 1023 << 1100 << 0 << 65535 << 65535;
        QTest::newRow("below the reported range clamps") << 0 << 1023 << -5 << 0 << 65535 << 0;
        QTest::newRow("range set by the program") << 0 << 16383 << 16383 << -1000 << 1000 << 1000;
        QTest::newRow("degenerate device range") << 5 << 5 << 5 << 0 << 65535 << 32767;
    }
    void axisScaling()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, value);
        QFETCH(int, outMin);
        QFETCH(int, outMax);
        QFETCH(int, expected);
        EvdevDecoder decoder(EvdevLayout(device({{ABS_X, min, max}})));
        decoder.setRange(JoyAxis::X, outMin, outMax);
        QCOMPARE(decode(decoder, {ev(EV_ABS, ABS_X, value), report()}).lX, expected);
    }

    void buttonsInKeyCodeOrder()
    {
        // Wheel and joystick codes first, in ascending order; a lower key
        // code (a gamepad's record key) comes after them.
        const EvdevLayout layout(
            device({{ABS_X, 0, 255}}, {KEY_RECORD, BTN_TRIGGER_HAPPY1, BTN_BASE, BTN_TRIGGER}));
        QCOMPARE(layout.buttonCount(), 4);
        QCOMPARE(layout.buttonCode(0), BTN_TRIGGER);
        QCOMPARE(layout.buttonCode(1), BTN_BASE);
        QCOMPARE(layout.buttonCode(2), BTN_TRIGGER_HAPPY1);
        QCOMPARE(layout.buttonCode(3), KEY_RECORD);

        EvdevDecoder decoder(layout);
        JoyState s =
            decode(decoder, {ev(EV_KEY, BTN_TRIGGER_HAPPY1, 1), ev(EV_KEY, KEY_RECORD, 1), report()});
        QCOMPARE(s.rgbButtons[0], uint8_t(0));
        QCOMPARE(s.rgbButtons[2], uint8_t(0x80));
        QCOMPARE(s.rgbButtons[3], uint8_t(0x80));
        // Auto-repeat (2) keeps a button held; 0 releases it; unknown codes are ignored.
        s = decode(decoder,
            {ev(EV_KEY, BTN_TRIGGER_HAPPY1, 2), ev(EV_KEY, KEY_RECORD, 0), ev(EV_KEY, BTN_A, 1), report()});
        QCOMPARE(s.rgbButtons[2], uint8_t(0x80));
        QCOMPARE(s.rgbButtons[3], uint8_t(0));
        QCOMPARE(s.rgbButtons[4], uint8_t(0));
    }

    void buttonsStopAt128()
    {
        EvdevCapabilities caps = device({{ABS_X, 0, 255}});
        caps.events.set(EV_KEY);
        for (int k = BTN_TRIGGER_HAPPY1; k <= BTN_TRIGGER_HAPPY40; ++k)
            caps.keys.set(size_t(k));
        for (int k = BTN_JOYSTICK; k <= BTN_THUMBR; ++k)
            caps.keys.set(size_t(k));
        for (int k = KEY_ESC; k < KEY_ESC + 80; ++k)
            caps.keys.set(size_t(k));
        const EvdevLayout layout(caps);
        QCOMPARE(layout.buttonCount(), 128);
        QCOMPARE(layout.buttonCode(127), KEY_ESC + 127 - 31 - 40);
        QCOMPARE(layout.capabilities(true).buttons, 128);
    }

    void hats_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<uint>("angle");
        QTest::newRow("centred") << 0 << 0 << uint(JoyPovCentred);
        QTest::newRow("up") << 0 << -1 << 0u;
        QTest::newRow("up right") << 1 << -1 << 4500u;
        QTest::newRow("right") << 1 << 0 << 9000u;
        QTest::newRow("down right") << 1 << 1 << 13500u;
        QTest::newRow("down") << 0 << 1 << 18000u;
        QTest::newRow("down left") << -1 << 1 << 22500u;
        QTest::newRow("left") << -1 << 0 << 27000u;
        QTest::newRow("up left") << -1 << -1 << 31500u;
    }
    void hats()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(uint, angle);
        // Hat 1 only: it becomes the first POV; the others stay centred.
        const EvdevLayout layout(device({{ABS_HAT1X, -1, 1}, {ABS_HAT1Y, -1, 1}}, {BTN_TRIGGER}));
        QCOMPARE(layout.povCount(), 1);
        EvdevDecoder decoder(layout);
        const JoyState s = decode(decoder, {ev(EV_ABS, ABS_HAT1X, x), ev(EV_ABS, ABS_HAT1Y, y), report()});
        QCOMPARE(uint(s.rgdwPOV[0]), angle);
        QCOMPARE(s.rgdwPOV[1], JoyPovCentred);
    }

    void analogHatUsesItsOuterQuarters()
    {
        const input_absinfo info {0, 0, 255, 0, 0, 0};
        QCOMPARE(EvdevDecoder::hatDirection(0, info), -1);
        QCOMPARE(EvdevDecoder::hatDirection(63, info), -1);
        QCOMPARE(EvdevDecoder::hatDirection(64, info), 0);
        QCOMPARE(EvdevDecoder::hatDirection(128, info), 0);
        QCOMPARE(EvdevDecoder::hatDirection(192, info), 1);
        QCOMPARE(EvdevDecoder::hatDirection(255, info), 1);
    }

    void droppedEventsWaitForResync()
    {
        EvdevDecoder decoder(EvdevLayout(device({{ABS_X, 0, 1000}}, {BTN_TRIGGER})));
        JoyState s = decode(decoder, {ev(EV_ABS, ABS_X, 250), ev(EV_KEY, BTN_TRIGGER, 1), report()});
        QCOMPARE(s.lX, 16384);
        QVERIFY(!decoder.needsResync());

        // The kernel dropped events: what follows up to the next report is
        // a torn frame and must not reach the state.
        s = decode(decoder,
            {ev(EV_SYN, SYN_DROPPED, 0), ev(EV_ABS, ABS_X, 900), ev(EV_KEY, BTN_TRIGGER, 0), report()});
        QVERIFY(decoder.needsResync());
        QCOMPARE(s.lX, 16384);
        QCOMPARE(s.rgbButtons[0], uint8_t(0x80));

        // Events after that report apply again; the resync then sets the
        // device's current values.
        s = decode(decoder, {ev(EV_ABS, ABS_X, 1000), report()});
        QCOMPARE(s.lX, 65535);
        std::array<int32_t, ABS_CNT> abs {};
        abs[ABS_X] = 500;
        decoder.resync(abs, std::bitset<KEY_CNT>());
        QVERIFY(!decoder.needsResync());
        decoder.fill(&s);
        QCOMPARE(s.lX, 32768);
        QCOMPARE(s.rgbButtons[0], uint8_t(0));
    }

    void identities()
    {
        const EvdevCapabilities wheel = device({{ABS_X, 0, 65535}}, {BTN_TRIGGER});
        EvdevCapabilities again = wheel;
        again.absInfo[ABS_X].value = 1234; // state is not identity
        QCOMPARE(EvdevLayout::instanceId(again), EvdevLayout::instanceId(wheel));

        EvdevCapabilities otherPort = wheel;
        otherPort.phys = QStringLiteral("usb-0000:00:14.0-3/input0");
        QVERIFY(EvdevLayout::instanceId(otherPort) != EvdevLayout::instanceId(wheel));
        EvdevCapabilities otherSerial = wheel;
        otherSerial.uniq = QStringLiteral("A1B2");
        QVERIFY(EvdevLayout::instanceId(otherSerial) != EvdevLayout::instanceId(wheel));

        const QUuid product = EvdevLayout::productId(wheel);
        QCOMPARE(product.data1, uint(0xc24f046d));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(product.data4) + 2, 6), QByteArray("PIDVID"));
        QCOMPARE(EvdevLayout::productId(otherPort), product);
    }

    void forceFeedbackNeedsWriteAccessAndAnXAxis()
    {
        EvdevCapabilities caps = device({{ABS_X, 0, 65535}, {ABS_Y, 0, 255}}, {BTN_TRIGGER});
        caps.events.set(EV_FF);
        caps.ff.set(FF_CONSTANT);
        caps.ff.set(FF_AUTOCENTER);
        const EvdevLayout layout(caps);
        QVERIFY(layout.capabilities(true).forceFeedback);
        QVERIFY(!layout.capabilities(false).forceFeedback);
        QVERIFY(layout.hasAutoCenter());
        int actuators = 0;
        for (const JoyObject& o : layout.objects()) {
            if (o.ffActuator) {
                ++actuators;
                QCOMPARE(o.offset, joyAxisOffset(JoyAxis::X));
                QCOMPARE(o.id, layout.axisObjectId(JoyAxis::X));
            }
        }
        QCOMPARE(actuators, 1);

        caps.ff.reset(FF_CONSTANT); // rumble-only pads are no force-feedback wheels
        caps.ff.set(FF_RUMBLE);
        QVERIFY(!EvdevLayout(caps).capabilities(true).forceFeedback);
    }

    void constantForceLevels_data()
    {
        QTest::addColumn<int>("magnitude");
        QTest::addColumn<uint>("gain");
        QTest::addColumn<int>("level");
        QTest::newRow("full") << 10000 << 10000u << 32767;
        QTest::newRow("full negative") << -10000 << 10000u << -32767;
        QTest::newRow("a third, truncated") << -3333 << 10000u << -10921;
        QTest::newRow("over full clamps") << 25000 << 10000u << 32767;
        QTest::newRow("half gain") << 10000 << 5000u << 16383;
        QTest::newRow("gain above nominal clamps") << 10000 << 20000u << 32767;
        QTest::newRow("zero") << 0 << 10000u << 0;
    }
    void constantForceLevels()
    {
        QFETCH(int, magnitude);
        QFETCH(uint, gain);
        QFETCH(int, level);
        JoyEffectDesc desc;
        desc.magnitude = magnitude;
        desc.gain = gain;
        const ff_effect e = evdevff::toKernelEffect(JoyEffectType::ConstantForce, desc, 3);
        QCOMPARE(e.type, uint16_t(FF_CONSTANT));
        QCOMPARE(e.id, int16_t(3));
        QCOMPARE(int(e.u.constant.level), level);
        QCOMPARE(e.direction, evdevff::WheelForceDirection);
        QCOMPARE(e.replay.length, uint16_t(0)); // plays until stopped
    }

    void springFollowsItsGain()
    {
        JoyEffectDesc desc; // coefficients and saturations at full
        ff_effect e = evdevff::toKernelEffect(JoyEffectType::Spring, desc, -1);
        QCOMPARE(e.type, uint16_t(FF_SPRING));
        QCOMPARE(e.id, int16_t(-1));
        for (const ff_condition_effect& c : e.u.condition) {
            QCOMPARE(c.right_coeff, int16_t(32767));
            QCOMPARE(c.left_coeff, int16_t(32767));
            QCOMPARE(c.right_saturation, uint16_t(65535));
            QCOMPARE(c.left_saturation, uint16_t(65535));
            QCOMPARE(c.center, int16_t(0));
            QCOMPARE(c.deadband, uint16_t(0));
        }
        desc.gain = 5000;
        e = evdevff::toKernelEffect(JoyEffectType::Spring, desc, 4);
        QCOMPARE(e.u.condition[0].right_coeff, int16_t(16383));
        QCOMPARE(e.u.condition[0].left_saturation, uint16_t(32767));
        desc.gain = 0;
        e = evdevff::toKernelEffect(JoyEffectType::Spring, desc, 4);
        QCOMPARE(e.u.condition[0].right_coeff, int16_t(0));
        QCOMPARE(e.u.condition[1].left_coeff, int16_t(0));
    }
};

VELT_TEST_MAIN(TestEvdev)
#include "tst_evdev.moc"
