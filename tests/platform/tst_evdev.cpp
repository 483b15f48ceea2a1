/*
 * Exercises the evdev input and force-feedback code without a real device. Capability sets are
 * built by hand or parsed from a literal device list, then go to the controller classifier or
 * become an EvdevLayout, which assigns axes, buttons and hats to fields. An EvdevDecoder built on
 * such a layout takes synthetic input events and fills a JoyState, whose values are compared with
 * worked-out numbers. The effect tests convert effect descriptions straight into kernel ff_effect
 * structures. Slots ending in _data supply rows for the slot of the same name, which Qt Test runs
 * once per row. Tests share no state, but within one test a decoder carries its state from one
 * decode() call to the next.
 */
#include "support/testmain.h"

#include "platform/evdevdecoder.h"
#include "platform/evdevforcefeedback.h"
#include "platform/evdevlayout.h"
#include "platform/evdevscanner.h"

#include <initializer_list>
#include <vector>

using namespace quorvex;

namespace {

// One absolute axis for device(): its ABS_ code and the lowest and highest raw value the device
// reports for it.
struct Abs {
    int code;
    int32_t min;
    int32_t max;
};

// The capabilities a kernel would report for a device with these codes.
EvdevCapabilities device(std::initializer_list<Abs> axes, std::initializer_list<int> keys = {},
    std::initializer_list<int> props = {})
{
    // The event-type bits follow from the lists: EV_ABS is set only when there are axes and EV_KEY
    // only when there are keys. A test that adds codes to the result afterwards has to set the
    // matching event bit itself. Axis fields other than minimum and maximum are left as
    // EvdevCapabilities creates them.
    EvdevCapabilities caps;
    caps.name = QStringLiteral("Test Device");
    // The order is that of input_id: bus type, vendor, product, version. The identity test depends
    // on these values.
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

// The braces zero the timestamp, so events built here carry no usable time.
input_event ev(uint16_t type, uint16_t code, int32_t value)
{
    input_event e {};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

// Ends a frame. The kernel sends SYN_REPORT after a group of changes that belong together, so the
// event lists in these tests finish with one.
input_event report()
{
    return ev(EV_SYN, SYN_REPORT, 0);
}

// Feeds the events in one go and returns a snapshot of the state. The decoder is taken by
// reference and keeps what it has seen, so a second call with the same decoder starts from the
// axis and button values left by the first.
JoyState decode(EvdevDecoder& decoder, const std::vector<input_event>& events)
{
    decoder.feed(events.data(), events.size());
    JoyState s;
    decoder.fill(&s);
    return s;
}

} // namespace

// QTest::addColumn and QFETCH handle column values through the meta-type system, so a custom type
// used as a column has to be declared. The macro specialises a template and must stand outside any
// namespace, hence the qualified name.
Q_DECLARE_METATYPE(quorvex::EvdevCapabilities)

class TestEvdev : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a capability set with the expected verdict. Many refused rows share axes or
    // buttons with accepted ones, so no single axis or button is enough to decide: X and Y with
    // BTN_SOUTH make a gamepad, while X and Y with BTN_LEFT and BTN_RIGHT make a pointer.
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
        // There are no buttons at all here, so EV_KEY stays clear. Axes without keys are accepted,
        // whereas the single X axis of the keyboard with a knob below is refused.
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

        // A mouse's 17th and later buttons land on the joystick codes.
        EvdevCapabilities mouse = device({},
            {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA, BTN_TRIGGER, BTN_THUMB, BTN_THUMB2,
                BTN_TOP});
        // device() knows nothing of relative axes, so the event type and its codes are set by
        // hand.
        mouse.events.set(EV_REL);
        mouse.rel.set(REL_X);
        mouse.rel.set(REL_Y);
        mouse.rel.set(REL_WHEEL);
        QTest::newRow("mouse whose extra buttons reach the joystick codes") << mouse << false;
        // The copy keeps EV_REL and the relative axes; just the keys are replaced. The verdict
        // flips from false to true, so relative motion alone must not rule a device out: the mouse
        // buttons beside it do.
        EvdevCapabilities trackball = mouse;
        trackball.keys.reset();
        trackball.keys.set(BTN_TRIGGER);
        QTest::newRow("joystick with a relative pointer but no mouse buttons") << trackball << true;

        // INPUT_PROP_ACCELEROMETER is not set here, nor in the sensor rows that follow, so the
        // classifier has to go by something other than the property bits.
        EvdevCapabilities remote = device({{ABS_RX, -500, 500}, {ABS_RY, -500, 500}, {ABS_RZ, -500, 500}});
        remote.name = QStringLiteral("Nintendo Wii Remote Accelerometer");
        QTest::newRow("accelerometer without the flag") << remote << false;
        EvdevCapabilities sensors =
            device({{ABS_X, -32768, 32767}, {ABS_Y, -32768, 32767}, {ABS_Z, -32768, 32767},
                {ABS_RX, -32768, 32767}, {ABS_RY, -32768, 32767}, {ABS_RZ, -32768, 32767}});
        sensors.name = QStringLiteral("Gamepad Motion Sensors");
        QTest::newRow("motion sensors without the flag") << sensors << false;
        // Laptops' drop sensors, named after their drivers.
        for (const char* driver : {"applesmc", "hdaps"}) {
            EvdevCapabilities laptop = device({{ABS_X, -256, 256}, {ABS_Y, -256, 256}});
            laptop.name = QString::fromLatin1(driver);
            QTest::newRow(driver) << laptop << false;
        }
        // Pedal sets look the same but for their names; a name alone decides.
        EvdevCapabilities pedals = device({{ABS_X, -512, 511}, {ABS_Y, -512, 511}, {ABS_Z, -512, 511}});
        pedals.name = QStringLiteral("Simucube Pedals");
        QTest::newRow("signed pedal axes") << pedals << true;
        // A copy of the refused accelerometer with the same three axes from -500 to 500; only the
        // name differs. A name match on a shorter stem such as "accel" would wrongly refuse this
        // pedal.
        EvdevCapabilities accelerator = remote;
        accelerator.name = QStringLiteral("Accelerator Pedal");
        QTest::newRow("a pedal named accelerator") << accelerator << true;
    }
    void classification()
    {
        QFETCH(EvdevCapabilities, caps);
        QFETCH(bool, controller);
        QCOMPARE(EvdevLayout::looksLikeGameController(caps), controller);
    }

    void simulationAxesFillFreeFields_data()
    {
        // Fields in JoyAxis order: X, Y, Z, Rx, Ry, Rz, slider 0, slider 1.
        QTest::addColumn<QList<int>>("codes");
        // The expected list has eight entries, one per field, holding the code placed there or -1
        // for an empty field. The codes column is only a set, since its entries end up as bits, so
        // the order in which a row lists them has no effect.
        QTest::addColumn<QList<int>>("fields");
        QTest::newRow("wheel, gas and brake: steering on X") << QList<int> {
            ABS_WHEEL, ABS_GAS, ABS_BRAKE} << QList<int> {ABS_WHEEL, ABS_GAS, -1, -1, -1, ABS_BRAKE, -1, -1};
        QTest::newRow("all five: the rudder takes a free stick field")
            << QList<int> {ABS_THROTTLE, ABS_RUDDER, ABS_WHEEL, ABS_GAS, ABS_BRAKE}
            << QList<int> {ABS_WHEEL, ABS_GAS, ABS_RUDDER, -1, -1, ABS_BRAKE, ABS_THROTTLE, -1};
        // Y and Rz, where gas and brake went in the first row, are occupied by real stick axes
        // here. Gas moves to Z and brake to Rx, the free stick fields, while the throttle still
        // gets slider 0.
        QTest::newRow("stick fields taken: gas and brake move on")
            << QList<int> {ABS_X, ABS_Y, ABS_RZ, ABS_RY, ABS_GAS, ABS_THROTTLE, ABS_BRAKE}
            << QList<int> {ABS_X, ABS_Y, ABS_GAS, ABS_BRAKE, ABS_RY, ABS_RZ, ABS_THROTTLE, -1};
        QTest::newRow("sliders last") << QList<int> {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ, ABS_GAS,
            ABS_BRAKE} << QList<int> {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ, ABS_GAS, ABS_BRAKE};
        // Nine codes compete for eight fields. The six stick axes keep their own, the throttle
        // takes slider 0 and the wheel slider 1, so the rudder is the one left out. The wheel wins
        // although its code is higher than the rudder's, so placement does not simply follow code
        // order.
        QTest::newRow("dropped only when all eight are taken")
            << QList<int> {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ, ABS_THROTTLE, ABS_RUDDER, ABS_WHEEL}
            << QList<int> {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ, ABS_THROTTLE, ABS_WHEEL};
    }
    void simulationAxesFillFreeFields()
    {
        QFETCH(QList<int>, codes);
        QFETCH(QList<int>, fields);
        EvdevCapabilities caps = device({});
        // device() got an empty axis list and left EV_ABS clear, so it is set here before the axis
        // bits are added.
        caps.events.set(EV_ABS);
        for (int code : codes) {
            caps.abs.set(size_t(code));
            // The members are value, minimum, maximum, fuzz, flat and resolution, so this is an
            // axis from 0 to 1023 currently at 0.
            caps.absInfo[size_t(code)] = {0, 0, 1023, 0, 0, 0};
        }
        const EvdevLayout layout(caps);
        QList<int> placed;
        for (int i = 0; i < JoyAxisCount; ++i)
            placed << layout.axisCode(JoyAxis(i));
        QCOMPARE(placed, fields);

        // Each reaches its field, scaled from its own range.
        EvdevDecoder decoder(layout);
        // Each source axis is driven to its maximum of 1023, so an occupied field must read 65535
        // and an empty one 0. This shows that the decoder uses the same placement as axisCode()
        // reports.
        std::vector<input_event> events;
        for (int code : codes)
            events.push_back(ev(EV_ABS, uint16_t(code), 1023));
        events.push_back(report());
        const JoyState s = decode(decoder, events);
        for (int i = 0; i < JoyAxisCount; ++i)
            QCOMPARE(joyAxisValue(s, JoyAxis(i)), fields[i] >= 0 ? 65535 : 0);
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
        // The raw value is shifted by the minimum and then scaled: (0 + 32768) * 65535 / 65535 =
        // 32768. The 8-bit half row works the same way: 127 * 65535 / 255 = 127 * 257 = 32639.
        QTest::newRow("signed centre") << -32768 << 32767 << 0 << 0 << 65535 << 32768;
        QTest::newRow("signed high end") << -32768 << 32767 << 32767 << 0 << 65535 << 65535;
        QTest::newRow("8-bit pedal released") << 0 << 255 << 255 << 0 << 65535 << 65535;
        QTest::newRow("8-bit pedal half") << 0 << 255 << 127 << 0 << 65535 << 32639;
        QTest::newRow("beyond the reported range clamps") << 0 << 1023 << 1100 << 0 << 65535 << 65535;
        QTest::newRow("below the reported range clamps") << 0 << 1023 << -5 << 0 << 65535 << 0;
        QTest::newRow("range set by the program") << 0 << 16383 << 16383 << -1000 << 1000 << 1000;
        // Minimum equals maximum, so scaling would divide by zero. The expected result is the
        // middle of the output range, 65535 / 2 truncated to 32767.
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
        // The output range belongs to the decoder and not to the layout. It is set before the
        // event is fed, so one row can ask for -1000 to 1000 and get 1000 for a raw value at its
        // maximum.
        decoder.setRange(JoyAxis::X, outMin, outMax);
        QCOMPARE(decode(decoder, {ev(EV_ABS, ABS_X, value), report()}).lX, expected);
    }

    void buttonsInKeyCodeOrder()
    {
        // Wheel and joystick codes first, in ascending order; a lower key
        // code (a gamepad's record key) comes after them.
        const EvdevLayout layout(
            device({{ABS_X, 0, 255}}, {KEY_RECORD, BTN_TRIGGER_HAPPY1, BTN_BASE, BTN_TRIGGER}));
        // The keys were passed to device() out of order, but they are stored as bits, so the
        // layout alone determines the numbering. Indexes in rgbButtons follow buttonCode():
        // BTN_TRIGGER_HAPPY1 is button 2 and KEY_RECORD button 3.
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
        // Four buttons exist, numbered 0 to 3. BTN_A is not among them, and its press must not
        // spill into the next free slot.
        QCOMPARE(s.rgbButtons[4], uint8_t(0));
    }

    void buttonsStopAt128()
    {
        // The loops below set 40 + 31 + 80 = 151 keys, more than the 128 button slots of the
        // state.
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
        // The joystick and wheel codes come first and use up 31 + 40 = 71 slots. Slot 127 is
        // therefore number 56 of the low key codes counted from zero, KEY_ESC + 56, and the
        // remaining keys get no button.
        QCOMPARE(layout.buttonCode(127), KEY_ESC + 127 - 31 - 40);
        QCOMPARE(layout.capabilities(true).buttons, 128);
    }

    void hats_data()
    {
        // Negative y is up and positive x is right. Angles are hundredths of a degree clockwise
        // from up, so right and down together give 13500. Centred is a special value, because 0
        // already means up.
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
        // A hat axis may report a wide range instead of -1 to 1. A quarter of 0 to 255 is 63.75,
        // so 63 still counts as a full push and 64 is centred; the upper bound is 191.25, so 192
        // is pushed the other way.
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
        // Scaling rounds to nearest: 250 * 65535 / 1000 = 16383.75 becomes 16384.
        QCOMPARE(s.lX, 16384);
        QVERIFY(!decoder.needsResync());

        // The kernel dropped events: what follows up to the next report is
        // a torn frame and must not reach the state.
        s = decode(decoder,
            {ev(EV_SYN, SYN_DROPPED, 0), ev(EV_ABS, ABS_X, 900), ev(EV_KEY, BTN_TRIGGER, 0), report()});
        // The report closes the torn frame but does not clear the flag; that takes resync(). Axis
        // and button keep their values from before the drop, although the frame carried 900 and a
        // release.
        QVERIFY(decoder.needsResync());
        QCOMPARE(s.lX, 16384);
        QCOMPARE(s.rgbButtons[0], uint8_t(0x80));

        // Events after that report apply again; the resync then sets the
        // device's current values.
        s = decode(decoder, {ev(EV_ABS, ABS_X, 1000), report()});
        QCOMPARE(s.lX, 65535);
        // resync() takes raw device values indexed by axis code, plus a set of the keys now held.
        // The empty key set releases the trigger whose release event was discarded above, and the
        // raw 500 is scaled like an event: 32767.5 rounds to 32768.
        std::array<int32_t, ABS_CNT> abs {};
        abs[ABS_X] = 500;
        decoder.resync(abs, std::bitset<KEY_CNT>());
        QVERIFY(!decoder.needsResync());
        decoder.fill(&s);
        QCOMPARE(s.lX, 32768);
        QCOMPARE(s.rgbButtons[0], uint8_t(0));
    }

    void deviceListOfTheKernel()
    {
        // As /proc/bus/input/devices shows them on a 64-bit kernel.
        const QByteArray text = "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
                                "N: Name=\"AT Translated Set 2 keyboard\"\n"
                                "P: Phys=isa0060/serio0/input0\n"
                                "S: Sysfs=/devices/platform/i8042/serio0/input/input2\n"
                                "U: Uniq=\n"
                                "H: Handlers=sysrq kbd event2 leds \n"
                                "B: PROP=0\n"
                                "B: EV=120013\n"
                                "B: KEY=402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe\n"
                                "B: MSC=10\n"
                                "B: LED=7\n"
                                "\n"
                                "I: Bus=0003 Vendor=046d Product=c24f Version=0111\n"
                                "N: Name=\"Logitech G29 Driving Force Racing Wheel\"\n"
                                "P: Phys=usb-0000:00:14.0-2/input0\n"
                                "S: Sysfs=/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/input/input21\n"
                                "U: Uniq=\n"
                                "H: Handlers=event17 js0 \n"
                                "B: PROP=0\n"
                                "B: EV=20001b\n"
                                "B: KEY=1ff 0 0 0 0 0 0 ffff00000000 0 0 0 0\n"
                                "B: ABS=30027\n"
                                "B: MSC=10\n"
                                "B: FF=300040000 0\n";
        // Records are separated by an empty line, but the last one ends with the text itself and
        // must still be returned. The result is keyed by the event name found among the handlers,
        // so names such as kbd or js0 are not keys.
        const QHash<QString, EvdevCapabilities> devices = EvdevScanner::parseDeviceList(text);
        QCOMPARE(devices.size(), 2);
        const EvdevCapabilities keyboard = devices.value(QStringLiteral("event2"));
        QCOMPARE(keyboard.name, QStringLiteral("AT Translated Set 2 keyboard"));
        // Bitmaps are hexadecimal words with the highest word first. The last KEY word covers
        // codes 0 to 63, and its value ending in e leaves just bit 0 clear.
        QVERIFY(keyboard.keys[KEY_ESC] && keyboard.keys[KEY_A]);
        QVERIFY(!EvdevLayout::looksLikeGameController(keyboard));

        const EvdevCapabilities wheel = devices.value(QStringLiteral("event17"));
        QCOMPARE(wheel.name, QStringLiteral("Logitech G29 Driving Force Racing Wheel"));
        QCOMPARE(wheel.phys, QStringLiteral("usb-0000:00:14.0-2/input0"));
        QCOMPARE(wheel.id.vendor, uint16_t(0x046d));
        QCOMPARE(wheel.id.product, uint16_t(0xc24f));
        QVERIFY(wheel.events[EV_KEY] && wheel.events[EV_ABS] && wheel.events[EV_FF] && !wheel.events[EV_REL]);
        // With 64-bit words, ffff00000000 is the fifth word from the end and starts at code 256.
        // Its lowest set bit is 32, giving 288, BTN_TRIGGER, and its sixteen bits run up to
        // BTN_DEAD. The leading 1ff is word 11, starting at 704, BTN_TRIGGER_HAPPY1, and its nine
        // bits end at BTN_TRIGGER_HAPPY9.
        QVERIFY(wheel.keys[BTN_TRIGGER] && wheel.keys[BTN_DEAD] && !wheel.keys[BTN_TRIGGER - 1]);
        QVERIFY(wheel.keys[BTN_TRIGGER_HAPPY1] && wheel.keys[BTN_TRIGGER_HAPPY9]);
        QCOMPARE(wheel.abs.to_ulong(), 0x30027ul);
        // The first FF word starts at code 64. Its bits 18, 32 and 33 give 82, 96 and 97: constant
        // force, gain and autocenter.
        QVERIFY(
            wheel.ff[FF_CONSTANT] && wheel.ff[FF_GAIN] && wheel.ff[FF_AUTOCENTER] && !wheel.ff[FF_SPRING]);
        // The list holds no axis ranges, so classification has to work from the bits and the name.
        QVERIFY(EvdevLayout::looksLikeGameController(wheel));
    }

    void identities()
    {
        const EvdevCapabilities wheel = device({{ABS_X, 0, 65535}}, {BTN_TRIGGER});
        EvdevCapabilities again = wheel;
        again.absInfo[ABS_X].value = 1234; // state is not identity
        QCOMPARE(EvdevLayout::instanceId(again), EvdevLayout::instanceId(wheel));

        // The port path and the serial number each change the instance id, so two units of one
        // model stay distinct. The product id ignores the port, as checked at the end.
        EvdevCapabilities otherPort = wheel;
        otherPort.phys = QStringLiteral("usb-0000:00:14.0-3/input0");
        QVERIFY(EvdevLayout::instanceId(otherPort) != EvdevLayout::instanceId(wheel));
        EvdevCapabilities otherSerial = wheel;
        otherSerial.uniq = QStringLiteral("A1B2");
        QVERIFY(EvdevLayout::instanceId(otherSerial) != EvdevLayout::instanceId(wheel));

        const QUuid product = EvdevLayout::productId(wheel);
        // The product number fills the upper 16 bits and the vendor the lower 16: 0xc24f and
        // 0x046d give 0xc24f046d. The letters PIDVID fill the last six of the eight data4 bytes.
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
        // The argument says whether the device can be written to, as effects have to be sent to
        // it. The same layout reports force feedback with write access and none without.
        QVERIFY(layout.capabilities(true).forceFeedback);
        QVERIFY(!layout.capabilities(false).forceFeedback);
        QVERIFY(layout.hasAutoCenter());
        // Y is present too, but exactly one object may be marked as an actuator, and it must carry
        // the offset and id of the X axis.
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
        // A new layout is built from the changed capabilities. Autocenter is still set, so neither
        // it nor rumble may stand in for constant force.
        QVERIFY(!EvdevLayout(caps).capabilities(true).forceFeedback);
    }

    void constantForceLevels_data()
    {
        QTest::addColumn<int>("magnitude");
        QTest::addColumn<uint>("gain");
        QTest::addColumn<int>("level");
        QTest::newRow("full") << 10000 << 10000u << 32767;
        QTest::newRow("full negative") << -10000 << 10000u << -32767;
        // Levels are truncated toward zero, unlike axis values, which round: -3333 * 32767 / 10000
        // = -10921.2 becomes -10921, and half gain gives 16383 from 16383.5.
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
        // Microseconds become the milliseconds of the kernel's replay length: 750000 gives 750.
        // The default duration above maps to 0.
        desc.durationUs = 750000;
        QCOMPARE(evdevff::toKernelEffect(JoyEffectType::ConstantForce, desc, 3).replay.length, uint16_t(750));
    }

    void springFollowsItsGain()
    {
        JoyEffectDesc desc; // coefficients and saturations at full
        ff_effect e = evdevff::toKernelEffect(JoyEffectType::Spring, desc, -1);
        QCOMPARE(e.type, uint16_t(FF_SPRING));
        QCOMPARE(e.id, int16_t(-1));
        // Both entries of the condition array, one per axis, have to be filled alike.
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
        // The wheel's one axis, as for the constant force: 0 would mean Y.
        QCOMPARE(e.direction, evdevff::WheelForceDirection);
        // Gain scales the saturations as well as the coefficients, again truncating: half of 32767
        // gives 16383 and half of 65535 gives 32767.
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
