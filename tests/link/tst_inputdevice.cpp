/*
 * Drives InputDevice against simulated controllers and checks presets, opening and closing, the
 * processing of polled input, and recovery from failures. A test plugs controllers into a
 * VirtualControllers rig, opens one by its index, changes its inputs or makes chosen backend calls
 * fail, and then calls poll(); new values are seen after that poll. Signals and their order are
 * part of what is checked, mostly through SignalLog. Filters for buttons, resting axes and misfit
 * pedals count polls, so the number of poll() calls in a test matters.
 */
#include "support/testmain.h"

#include "link/inputdevice.h"
#include "support/virtualcontrollers.h"

#include <QSignalSpy>

#include <cmath>

using namespace quorvex;
using velt::test::VirtualControllers;
using Call = VirtualGameControllerBackend::Call;

namespace {

// Device units for an axis that should read `value` after the poll's dead zone.
int32_t unitsFor(float value)
{
    // The formula below would give 0.02 for zero, the edge of the dead zone. 32767 is the unit
    // just under the middle of 0 to 65535.
    if (value == 0.0f)
        return 32767;
    // Undoes the dead zone of 0.02: for 0.5 it gives 0.5 * 0.98 + 0.02 = 0.51, which
    // applyDeadzone() turns back into 0.5.
    const double before = std::copysign(std::fabs(value) * (1.0 - 0.02) + 0.02, value);
    // Maps -1 to 1 onto 0 to 65535: 0.51 becomes 1.51 * 32767.5, rounded to 49479.
    return int32_t(std::lround((before + 1.0) * 32767.5));
}

// The device's signals in the order they came.
struct SignalLog {
    // The handlers hold a pointer to this log, so it must stay where it was built and no signal
    // may arrive after it is gone. Tests declare it after the device, so it dies first; that works
    // as the device's destructor sends no connection or name signal.
    explicit SignalLog(InputDevice& device)
    {
        // The bool is formatted as a number, so the entries read "connected 1" and "connected 0".
        QObject::connect(&device, &InputDevice::connectedChanged,
            [this](bool c) { entries << QStringLiteral("connected %1").arg(c); });
        QObject::connect(&device, &InputDevice::deviceNameChanged,
            [this](const QString& n) { entries << QStringLiteral("name '%1'").arg(n); });
        QObject::connect(&device, &InputDevice::stateChanged, [this] { entries << QStringLiteral("state"); });
        QObject::connect(
            &device, &InputDevice::deviceDisconnected, [this] { entries << QStringLiteral("disconnected"); });
    }
    // One entry per signal; tests clear it to look at just the steps that follow.
    QStringList entries;
};

// Sets the two names and leaves the rest of the spec at its defaults. Both are needed because the
// device shows the instance name but picks its preset by the product name.
VirtualControllerSpec named(const QString& instanceName, const QString& productName)
{
    VirtualControllerSpec spec;
    spec.instanceName = instanceName;
    spec.productName = productName;
    return spec;
}

} // namespace

class TestInputDevice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- Presets ----

    void presets_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("preset");
        QTest::newRow("G29") << "Logitech G29 Driving Force Racing Wheel"
                             << "Logitech";
        // Two words have to come together here: a Logitech word such as G29, and PS3. The next row
        // has PS3 alone and stays Generic.
        QTest::newRow("G29 in PS3 mode") << "G29 Driving Force Racing Wheel PS3"
                                         << "Logitech (PS3/PS4)";
        QTest::newRow("PS3 without a Logitech word") << "PS3 Racing Pad"
                                                     << "Generic";
        // The MOZA and Fanatec words are tried first, so a mention of a Logitech wheel in the same
        // name does not win.
        QTest::newRow("MOZA wins over a Logitech word") << "MOZA R5 for Logitech G29 pedals"
                                                        << "MOZA / Fanatec";
        // Matching ignores case, since the preset's own spelling is Fanatec.
        QTest::newRow("FANATEC in capitals") << "FANATEC CSL DD"
                                             << "MOZA / Fanatec";
        QTest::newRow("Driving Force GT") << "Driving Force GT"
                                          << "Logitech";
        QTest::newRow("DFGT") << "DFGT Wheel"
                              << "Logitech";
        QTest::newRow("T300") << "Thrustmaster T300RS GT"
                              << "Thrustmaster";
        QTest::newRow("T248") << "T248 Racing Wheel"
                              << "Thrustmaster";
        // TX counts only with a blank behind it, or names that merely start with these letters,
        // like TXR in the next row, would be taken for a Thrustmaster.
        QTest::newRow("TX with a blank") << "TX Racing Wheel Ferrari 458 Italia"
                                         << "Thrustmaster";
        QTest::newRow("TX without a blank") << "TXR Controller"
                                            << "Generic";
        QTest::newRow("anything else") << "Virtual Pedals"
                                       << "Generic";
        QTest::newRow("empty") << ""
                               << "Generic";
    }
    void presets()
    {
        QFETCH(QString, product);
        QFETCH(QString, preset);
        const AxisMapping m = InputDevice::guessAxisMapping(product);
        QCOMPARE(m.presetName, preset);
        QCOMPARE(m.combinedPedalsCenter, 0.0f);
        using Map = std::array<int, 4>;
        using Inv = std::array<bool, 4>;
        if (preset == QLatin1String("MOZA / Fanatec")) {
            // The positions are steering, throttle, brake and clutch; the numbers are raw axis
            // indices, with -1 for not mapped.
            QCOMPARE(m.map, (Map {0, 1, 2, 3}));
            QCOMPARE(m.inverted, (Inv {false, false, false, false}));
        } else if (preset == QLatin1String("Logitech (PS3/PS4)")) {
            // Throttle and brake share raw axis 4, which is what combinedPedals stands for, and
            // there is no clutch.
            QCOMPARE(m.map, (Map {0, 4, 4, -1}));
            QCOMPARE(m.inverted, (Inv {false, false, false, false}));
        } else if (preset == QLatin1String("Thrustmaster")) {
            QCOMPARE(m.map, (Map {0, 4, 3, 6}));
            QCOMPARE(m.inverted, (Inv {false, true, true, true}));
        } else {
            // This branch covers Logitech and Generic alike: the two differ in name but not in
            // axes.
            QCOMPARE(m.map, (Map {0, 5, 3, 4}));
            QCOMPARE(m.inverted, (Inv {false, true, true, true}));
        }
        QCOMPARE(m.combinedPedals, preset == QLatin1String("Logitech (PS3/PS4)"));
    }

    // A preset is found by its exact name only; every listed name has one,
    // and guessing a device name gives the same row as asking by name.
    void presetsByName()
    {
        const QStringList names = InputDevice::axisPresetNames();
        // The four named presets and Generic.
        QCOMPARE(names.size(), 5);
        for (const QString& name : names) {
            const auto preset = InputDevice::axisPreset(name);
            QVERIFY2(preset.has_value(), qPrintable(name));
            QCOMPARE(preset->presetName, name);
        }
        QCOMPARE(*InputDevice::axisPreset(QStringLiteral("Thrustmaster")),
            InputDevice::guessAxisMapping(QStringLiteral("Thrustmaster T300RS GT")));
        // Near misses must find nothing: a different case, a trailing blank, the empty name and a
        // name that is not in the list.
        for (const char* other : {"Custom", "generic", "", "Logitech "})
            QVERIFY2(!InputDevice::axisPreset(QString::fromLatin1(other)).has_value(), other);
    }

    // ---- Enumeration and opening ----

    void enumerationListsEveryController()
    {
        VirtualControllers rig;
        rig.plugWheel(QStringLiteral("Wheel A"));
        const int pedals = rig.plugPedals();
        rig.plugShifter();
        rig.failCapabilities(pedals);

        const QList<InputDeviceInfo> list = InputDevice::enumerateDevices();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].index, 0);
        QCOMPARE(list[0].instanceName, QStringLiteral("Wheel A"));
        QCOMPARE(list[0].numAxes, 1);
        QCOMPARE(list[0].numButtons, 24);
        QCOMPARE(list[0].numPovs, 1);
        QVERIFY(list[0].forceFeedback);
        QCOMPARE(list[0].guidInstance, rig.backend().spec(0).instanceId);
        QCOMPARE(list[0].guidProduct, rig.backend().spec(0).productId);
        // Unreadable capabilities: still listed, with zero counts.
        QCOMPARE(list[1].index, 1);
        QCOMPARE(list[1].productName, QStringLiteral("Virtual Pedals"));
        QCOMPARE(list[1].numAxes, 0);
        QVERIFY(!list[1].forceFeedback);
        QCOMPARE(list[2].numButtons, 16);
        // Listing has to create each device to read its data, so a handle left behind here would
        // be a leak per scan.
        QCOMPARE(rig.backend().openHandles(0), 0); // nothing stays open

        // A failed enumeration and a failed start of the backend both give an empty list, even
        // though three controllers are plugged in.
        rig.backend().failNext(-1, Call::Enumerate, joyresult::Fail, 1);
        QVERIFY(InputDevice::enumerateDevices().isEmpty());
        rig.backend().failNext(-1, Call::Initialise, joyresult::Fail, 1);
        QVERIFY(InputDevice::enumerateDevices().isEmpty());
    }

    void openTakesTheDevicesIdentity()
    {
        VirtualControllers rig;
        // The shifter is plugged first and takes index 0, so the open below must use index 1 and
        // reach the second controller.
        rig.plugShifter();
        VirtualControllerSpec spec = named(QStringLiteral("My Wheel"), QStringLiteral("Logitech G29"));
        spec.forceFeedback = true;
        spec.ffActuators = {JoyAxis::X};
        const int wheel = rig.plug(spec);

        InputDevice device;
        SignalLog log(device);
        QVERIFY(device.open(1));
        QVERIFY(device.isConnected());
        QCOMPARE(device.deviceName(), QStringLiteral("My Wheel")); // the instance name
        // "My Wheel" has no word a preset looks for and would give Generic, so this proves that
        // the product name is used.
        QCOMPARE(device.axisMapping().presetName, QStringLiteral("Logitech")); // from the product name
        QCOMPARE(device.info().index, 1);
        QCOMPARE(device.info().productName, QStringLiteral("Logitech G29"));
        QCOMPARE(device.info().guidInstance, rig.backend().spec(wheel).instanceId);
        QVERIFY(device.supportsForceFeedback());
        // Exclusive access is taken for a controller with force feedback; the shifter opened
        // further down stays shared.
        QVERIFY(device.isExclusive());
        QVERIFY(rig.backend().isAcquired(wheel));
        QCOMPARE(device.property("connected").toBool(), true);
        QCOMPARE(device.property("deviceName").toString(), QStringLiteral("My Wheel"));
        // Nothing was open: the close that comes first says nothing.
        QCOMPARE(log.entries, QStringList({"connected 1", "name 'My Wheel'"}));

        log.entries.clear();
        // Opening over an open device closes that one first, so listeners see a complete loss with
        // an empty name before the new device appears.
        QVERIFY(device.open(0));
        QCOMPARE(
            log.entries, QStringList({"connected 0", "name ''", "connected 1", "name 'Virtual Shifter'"}));
        QCOMPARE(rig.backend().openHandles(wheel), 0);
        QVERIFY(!device.isExclusive());
    }

    void openOutOfRangeKeepsTheOpenDevice_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("negative") << -1;
        QTest::newRow("one past the end") << 2;
    }
    void openOutOfRangeKeepsTheOpenDevice()
    {
        QFETCH(int, index);
        VirtualControllers rig;
        rig.plugWheel();
        rig.plugPedals();
        InputDevice device;
        QVERIFY(device.open(0));
        SignalLog log(device);
        // The index is checked before the current device is closed. Otherwise a bad index would
        // cost the user a working controller, with signals to match.
        QVERIFY(!device.open(index));
        QVERIFY(device.isConnected());
        QCOMPARE(device.deviceName(), QStringLiteral("Virtual Wheel"));
        QCOMPARE(rig.backend().openHandles(0), 1);
        QVERIFY(log.entries.isEmpty());
    }

    void openRefusals_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("times"); // listing the devices creates each once
        QTest::newRow("backend unavailable") << int(Call::Initialise) << 1;
        // The first refusal is used up by the listing, so a second is needed to refuse the open
        // itself.
        QTest::newRow("device cannot be created") << int(Call::Create) << 2;
        QTest::newRow("cooperative level refused") << int(Call::CooperativeLevel) << 1;
    }
    void openRefusals()
    {
        QFETCH(int, call);
        QFETCH(int, times);
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        InputDevice device;
        QVERIFY(device.open(0));
        device.shutdown(); // the next open must set the backend up again
        rig.backend().failNext(wheel, Call(call), joyresult::Fail, times);
        SignalLog log(device);
        QVERIFY(!device.open(0));
        QVERIFY(!device.isConnected());
        QCOMPARE(device.deviceName(), QString());
        // The cooperative level is refused after the device was created, so this path has to give
        // the handle back.
        QCOMPARE(rig.backend().openHandles(wheel), 0);
        QCOMPARE(log.entries, QStringList()); // nothing was open, nothing opened
        QVERIFY(device.open(0)); // nothing sticks
    }

    void failedAcquireAtOpenIsTolerated()
    {
        VirtualControllers rig;
        const int stick = rig.plugJoystick();
        // Acquiring may fail while the device is being opened. open() still succeeds, and the next
        // poll acquires and reads in one go, hence exactly one stateChanged.
        rig.backend().failNext(stick, Call::Acquire, joyresult::Fail, 1);
        InputDevice device;
        QVERIFY(device.open(0));
        QVERIFY(!rig.backend().isAcquired(stick));
        QSignalSpy polled(&device, &InputDevice::stateChanged);
        device.poll();
        QCOMPARE(polled.size(), 1);
        QVERIFY(rig.backend().isAcquired(stick));
    }

    void wheelHeldElsewhereOpensShared()
    {
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        rig.refuseExclusive(wheel);
        InputDevice device;
        QVERIFY(device.open(0));
        QVERIFY(!device.isExclusive());
        QVERIFY(rig.backend().isAcquired(wheel));
        QCOMPARE(rig.backend().cooperativeLevel(wheel), joycoop::Background | joycoop::NonExclusive);
        // Pins the full fallback: shared access first, then released to ask for exclusive, and
        // after the refusal back to shared and acquired again. Without the last two steps the
        // wheel would be open but deliver no input.
        QCOMPARE(rig.callLog(wheel),
            QStringList({"coop bg-shared", "acquire", "unacquire", "coop bg-excl", "acquire=0x80070005",
                "coop bg-shared", "acquire"}));
    }

    void closeSignalsAndForgetsTheDevice()
    {
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        rig.setAxis(wheel, JoyAxis::X, 1.0);
        rig.setButton(wheel, 2, true);
        InputDevice device;
        SignalLog log(device);
        // Nothing open: nothing to report (a "disconnected" would reach the
        // automatic start as news).
        device.close();
        device.shutdown();
        QCOMPARE(log.entries, QStringList());

        QVERIFY(device.open(0));
        // A button shows after four equal polls, so fewer would leave button 2 unpressed before
        // the close.
        for (int i = 0; i < 4; ++i)
            device.poll();
        QVERIFY(device.button(2));
        log.entries.clear();
        device.close();
        // The second close finds nothing open and must add no signals to the two from the first.
        device.close();
        QCOMPARE(log.entries, QStringList({"connected 0", "name ''"}));
        QVERIFY(!device.isConnected());
        QCOMPARE(rig.backend().openHandles(wheel), 0);
        QVERIFY(!rig.backend().isAcquired(wheel));
        QCOMPARE(device.info().numButtons, 0);
        QCOMPARE(device.info().productName, QString());
        // Input values are reset on close, so no pressed button or turned axis outlives the device
        // it came from.
        QVERIFY(!device.button(2));
        QCOMPARE(device.axisRaw(0), 0.0f);
        QCOMPARE(device.pov(0), -1);
        // What was learnt about the axes and the mapping stays.
        QVERIFY(device.axisMoved(0));
        QCOMPARE(device.axisMapping().presetName, QStringLiteral("Generic"));
    }

    void destructionIsSilentAndReleasesTheDevice()
    {
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        auto* device = new InputDevice;
        QVERIFY(device->open(0));
        // Starts an effect, so the destructor has something to stop and release.
        QVERIFY(device->setConstantForce(0.5f));
        int sent = 0;
        QObject::connect(device, &InputDevice::connectedChanged, [&sent] { ++sent; });
        QObject::connect(device, &InputDevice::deviceNameChanged, [&sent] { ++sent; });
        delete device;
        QCOMPARE(sent, 0);
        QCOMPARE(rig.backend().openHandles(wheel), 0);
        // The effect must be stopped as well as released, or the wheel could keep pulling after
        // the object is gone.
        QVERIFY(!rig.backend().effects(wheel).at(0).playing);
        QVERIFY(rig.backend().effects(wheel).at(0).released);
    }

    void closingAForceFeedbackWheelGivesUpExclusiveAccess()
    {
        VirtualControllers rig;
        rig.plugWheel();
        rig.plugJoystick();
        InputDevice device;
        QVERIFY(device.open(0));
        QVERIFY(device.isExclusive());
        QVERIFY(device.open(1)); // no force feedback: never exclusive
        // The flag belongs to the wheel that was closed and must not carry over to the joystick.
        QVERIFY(!device.isExclusive());
        QVERIFY(!device.checkForceFeedback().exclusive);
    }

    void setAxisMappingMarksTheNewAxesMoved()
    {
        VirtualControllers rig;
        rig.plugJoystick();
        InputDevice device;
        QVERIFY(device.open(0));
        QVERIFY(device.axisMoved(0)); // the preset's steering axis
        QVERIFY(!device.axisMoved(2));
        AxisMapping m;
        // With combined pedals the throttle's axis 6 serves both pedals, and like steering axis 2
        // it rests at its centre. These two are marked as moved, so they read 0 at once. Axis 3,
        // the brake's own entry, stays unmarked and still reads -1.
        m.map = {2, 6, 3, -1};
        m.combinedPedals = true;
        device.setAxisMapping(m);
        QVERIFY(device.axisMoved(2));
        QVERIFY(device.axisMoved(6));
        QVERIFY(!device.axisMoved(3));
        QCOMPARE(device.axisMapping(), m);
        device.poll();
        QCOMPARE(device.axisRaw(2), 0.0f); // reads its centre, not "released"
        QCOMPARE(device.axisRaw(3), -1.0f);

        // The indices -1 and 9 mark no axis, but the mapping is stored as given.
        m.map = {-1, 9, 3, -1}; // out of range: ignored
        device.setAxisMapping(m);
        QCOMPARE(device.axisMapping(), m);
    }

    // ---- Polling ----

    void normalisation_data()
    {
        QTest::addColumn<int>("rawIndex");
        QTest::addColumn<QList<int>>("units"); // one poll each
        QTest::addColumn<float>("expected");
        QTest::newRow("low end") << 1 << QList<int> {0} << -1.0f;
        QTest::newRow("high end") << 1 << QList<int> {65535} << 1.0f;
        // An axis that has not left the middle yet reads -1 instead of its centre: the backend
        // reports the middle until the first movement, which for a pedal would look half pressed.
        QTest::newRow("never moved, at 32767") << 1 << QList<int> {32767} << -1.0f;
        // A small wobble of 0.09 to either side does not yet count as movement.
        QTest::newRow("never moved, inside the band")
            << 1 << QList<int> {unitsFor(0.09f), unitsFor(-0.09f)} << -1.0f;
        // The first poll takes the axis to its end and marks it as moved; from then on the middle
        // is a real reading of 0.
        QTest::newRow("moved, back at 32767") << 1 << QList<int> {0, 32767} << 0.0f;
        QTest::newRow("moved, back at 32768") << 1 << QList<int> {65535, 32768} << 0.0f;
        // 34406 / 32767.5 - 1 is 0.05, and (0.05 - 0.02) / 0.98 gives 0.0306.
        QTest::newRow("moved, at 0.05 before the dead zone") << 1 << QList<int> {0, 34406} << 0.0306f;
        // The band matters until the first movement only; afterwards small values pass through as
        // they are.
        QTest::newRow("moved, inside the band") << 1 << QList<int> {0, unitsFor(-0.09f)} << -0.09f;
        // Raw axis 0 is the steering of the generic preset and is marked as moved on opening, so a
        // wheel nobody has touched reads straight ahead, not full left.
        QTest::newRow("steering reads its centre at once") << 0 << QList<int> {32767} << 0.0f;
        QTest::newRow("slider 1") << 7 << QList<int> {65535, unitsFor(0.5f)} << 0.5f;
    }
    void normalisation()
    {
        QFETCH(int, rawIndex);
        QFETCH(QList<int>, units);
        QFETCH(float, expected);
        VirtualControllers rig;
        const int stick = rig.plugJoystick();
        InputDevice device;
        QVERIFY(device.open(0));
        // One poll per value, because whether an axis has moved builds up from one poll to the
        // next.
        for (int u : units) {
            rig.setAxisUnits(stick, JoyRawAxisOrder[rawIndex], u);
            device.poll();
        }
        // The tolerance absorbs the rounding to whole units, where one step is about 0.00003, and
        // that of the expected 0.0306.
        QVERIFY2(std::fabs(device.axisRaw(rawIndex) - expected) < 1e-3f,
            qPrintable(QString::number(device.axisRaw(rawIndex))));
    }

    void deadzone_data()
    {
        QTest::addColumn<float>("v");
        QTest::addColumn<float>("deadZone");
        QTest::addColumn<float>("expected");
        QTest::newRow("inside") << 0.019f << 0.02f << 0.0f;
        QTest::newRow("negative, inside") << -0.019f << 0.02f << 0.0f;
        QTest::newRow("at the edge") << 0.02f << 0.02f << 0.0f;
        QTest::newRow("full") << -1.0f << 0.02f << -1.0f;
        // What is left beyond the zone is stretched to the full range, so no jump appears at the
        // edge: (0.51 - 0.02) / 0.98 = 0.5.
        QTest::newRow("half") << 0.51f << 0.02f << 0.5f;
        // The stretch divides by 1 - deadZone, which is 0 here; the result has to be 0 and not
        // infinite or undefined.
        QTest::newRow("a full dead zone leaves nothing") << 1.0f << 1.0f << 0.0f;
    }
    void deadzone()
    {
        QFETCH(float, v);
        QFETCH(float, deadZone);
        QFETCH(float, expected);
        const float out = InputDevice::applyDeadzone(v, deadZone);
        QVERIFY2(std::fabs(out - expected) < 1e-6f, qPrintable(QString::number(out)));
    }

    void buttonDebounce_data()
    {
        QTest::addColumn<QString>("pressed"); // one character per poll
        QTest::addColumn<QString>("shown");
        QTest::newRow("a blip of three polls") << "11100000"
                                               << "00000000";
        // The fourth equal poll already shows the press. The release in the fifth is not shown
        // yet.
        QTest::newRow("held four polls") << "11110"
                                         << "00011";
        // Polls 5 to 8 are released and the eighth shows it, so the press appears as long as it
        // was, just three polls late.
        QTest::newRow("a release needs four polls too") << "111100001"
                                                        << "000111100";
        // The gap in the third poll throws away the first two; counting starts again at the fourth
        // poll and ends at the seventh.
        QTest::newRow("an interrupted press starts over") << "1101111"
                                                          << "0000001";
    }
    void buttonDebounce()
    {
        QFETCH(QString, pressed);
        QFETCH(QString, shown);
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        InputDevice device;
        QVERIFY(device.open(0));
        QString seen;
        for (QChar c : pressed) {
            rig.setButton(wheel, 5, c == u'1');
            device.poll();
            seen += device.button(5) ? u'1' : u'0';
        }
        QCOMPARE(seen, shown);
        QVERIFY(!device.button(4));
        // Indices outside the button range read as not pressed instead of reaching past the array.
        QVERIFY(!device.button(128));
        QVERIFY(!device.button(-1));
    }

    void hats_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("degrees");
        QTest::newRow("right") << 9000u << 90;
        QTest::newRow("up") << 0u << 0;
        QTest::newRow("up left") << 31500u << 315;
        // The backend reports hundredths of a degree: 4599 / 100 is cut to 45, not rounded to 46.
        QTest::newRow("hundredths are cut") << 4599u << 45;
        QTest::newRow("centred") << 0xFFFFFFFFu << -1;
        // A centred hat may be reported with the low word alone set, so both forms must give -1,
        // which also stands for no hat.
        QTest::newRow("centred, low word only") << 0x0000FFFFu << -1;
    }
    void hats()
    {
        QFETCH(uint, value);
        QFETCH(int, degrees);
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        InputDevice device;
        QVERIFY(device.open(0));
        rig.backend().setPov(wheel, 0, value);
        device.poll();
        QCOMPARE(device.pov(0), degrees);
        QCOMPARE(device.pov(1), -1);
        QCOMPARE(device.pov(4), -1);
        QCOMPARE(device.pov(-1), -1);
    }

    void combinedPedals_data()
    {
        QTest::addColumn<bool>("throttleInverted");
        QTest::addColumn<float>("centre");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("throttle");
        QTest::addColumn<float>("brake");
        QTest::newRow("at the centre both are released") << false << 0.0f << 0.0f << -1.0f << -1.0f;
        QTest::newRow("full up is full throttle") << false << 0.0f << 1.0f << 1.0f << -1.0f;
        QTest::newRow("full down is full brake") << false << 0.0f << -1.0f << -1.0f << 1.0f;
        // Each half of the axis is stretched to a whole pedal from -1 to 1: halfway from centre to
        // end is half pressed, which is 0.
        QTest::newRow("half up is half throttle") << false << 0.0f << 0.5f << 0.0f << -1.0f;
        QTest::newRow("inverted throttle swaps the halves") << true << 0.0f << 1.0f << -1.0f << 1.0f;
        QTest::newRow("off-centre rest") << false << 0.5f << 0.5f << -1.0f << -1.0f;
        // The brake side runs from 0.5 down to -1, a span of 1.5. The value -0.25 is 0.75 away
        // from the centre, half of that span, so the brake reads 0.
        QTest::newRow("off-centre, half the brake side") << false << 0.5f << -0.25f << -1.0f << 0.0f;
        // A centre at 1 would leave the throttle side a span of 0 to divide by. Held at 0.95, the
        // end of the axis still gives full throttle.
        QTest::newRow("centre beyond 0.95 is limited") << false << 1.0f << 1.0f << 1.0f << -1.0f;
    }
    void combinedPedals()
    {
        QFETCH(bool, throttleInverted);
        QFETCH(float, centre);
        QFETCH(float, value);
        QFETCH(float, throttle);
        QFETCH(float, brake);
        VirtualControllers rig;
        const int wheel =
            rig.plug(named(QStringLiteral("G29 Racing Wheel"), QStringLiteral("Logitech G29 PS3")));
        InputDevice device;
        QVERIFY(device.open(0));
        // Starts from the preset chosen by "Logitech" and "PS3" in the product name and changes
        // two fields, so the shared axis stays 4.
        AxisMapping m = device.axisMapping();
        QVERIFY(m.combinedPedals);
        m.inverted[1] = throttleInverted;
        m.combinedPedalsCenter = centre;
        device.setAxisMapping(m);
        rig.setAxisUnits(wheel, JoyAxis::Y, unitsFor(value)); // raw axis 4
        device.poll();
        QVERIFY2(std::fabs(device.axis(1) - throttle) < 2e-3f, qPrintable(QString::number(device.axis(1))));
        QVERIFY2(std::fabs(device.axis(2) - brake) < 2e-3f, qPrintable(QString::number(device.axis(2))));
        QCOMPARE(device.throttle(), device.axis(1));
        QCOMPARE(device.brake(), device.axis(2));
        QCOMPARE(device.axis(3), 0.0f); // clutch not mapped
    }

    void misfitCombinedPedalsAreSwitchedOffOnce()
    {
        VirtualControllers rig;
        const int wheel = rig.plug(named(QStringLiteral("G29"), QStringLiteral("Logitech G29 PS3")));
        rig.setAxisUnits(wheel, JoyAxis::Y, 0); // the shared axis rests at -1
        InputDevice device;
        QVERIFY(device.open(0));
        // The message must appear for the test to pass, and this covers one occurrence. The
        // failOnWarning below turns a second one into a failure.
        QTest::ignoreMessage(QtWarningMsg,
            "InputDevice: combinedPedals disabled — axis 4 rests at -1 but preset "
            "declares center 0 (preset likely misapplied)");
        QTest::failOnWarning(QRegularExpression(QStringLiteral("combinedPedals")));
        // Starts at 1 and so makes 29 polls, one short of the decision.
        for (int i = 1; i < 30; ++i)
            device.poll();
        QVERIFY(device.axisMapping().combinedPedals);
        device.poll(); // the 30th
        QVERIFY(!device.axisMapping().combinedPedals);
        // Goes on past another 30 polls, so a check that ran again would warn a second time.
        for (int i = 0; i < 40; ++i)
            device.poll();
        // Throttle and brake now read their own mapped axis (4, not inverted).
        QCOMPARE(device.axis(1), -1.0f);
        QCOMPARE(device.axis(2), -1.0f);
    }

    void fittingCombinedPedalsStay()
    {
        VirtualControllers rig;
        rig.plug(
            named(QStringLiteral("G29"), QStringLiteral("Logitech G29 PS3"))); // axis at rest in the centre
        InputDevice device;
        QVERIFY(device.open(0));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("combinedPedals")));
        // Twice the 30 polls after which a misfit is switched off, so a late or repeated decision
        // would show as well.
        for (int i = 0; i < 60; ++i)
            device.poll();
        QVERIFY(device.axisMapping().combinedPedals);
    }

    void logicalAxes()
    {
        VirtualControllers rig;
        const int stick = rig.plugJoystick(); // generic preset: 0, 5, 3, 4; pedals inverted
        InputDevice device;
        QVERIFY(device.open(0));
        rig.setAxisUnits(stick, JoyAxis::X, unitsFor(-0.5f)); // raw 0
        rig.setRawAxis(stick, 5, 1.0);
        rig.setRawAxis(stick, 3, -1.0);
        rig.setAxisUnits(stick, JoyAxis::Y, unitsFor(0.5f)); // raw 4
        rig.setRawAxis(stick, 6, 1.0);
        device.poll();
        QVERIFY(std::fabs(device.steering() + 0.5f) < 2e-3f);
        // Throttle is raw axis 5 at 1.0, inverted. In the same way the brake's raw -1.0 becomes
        // 1.0.
        QCOMPARE(device.axis(1), -1.0f); // inverted
        QCOMPARE(device.axis(2), 1.0f);
        QVERIFY(std::fabs(device.axis(3) + 0.5f) < 2e-3f);
        // Indices 0 to 3 go through the mapping, 4 to 7 give the raw axis of that number, and
        // anything else gives 0.
        QCOMPARE(device.axis(5), 1.0f); // 4 .. 7: raw, though the throttle inverts this one
        QCOMPARE(device.axis(6), 1.0f);
        QCOMPARE(device.axis(8), 0.0f);
        QCOMPARE(device.axis(-1), 0.0f);
        QCOMPARE(device.axisRaw(8), 0.0f);
        QVERIFY(std::fabs(device.property("steering").toFloat() + 0.5f) < 2e-3f);
    }

    // A profile made for another controller names inputs this one does
    // not have: each reads as missing, never as a deflection, also on a
    // controller that reopens in place of one that had it.
    void absentInputsReadAsMissing_data()
    {
        QTest::addColumn<bool>("afterAFullJoystick");
        QTest::addColumn<bool>("objectsUnreadable");
        QTest::newRow("a stick with one axis") << false << false;
        QTest::newRow("opened after one that had every axis moved") << true << false;
        QTest::newRow("inputs not listed") << false << true;
    }
    void absentInputsReadAsMissing()
    {
        QFETCH(bool, afterAFullJoystick);
        QFETCH(bool, objectsUnreadable);
        VirtualControllers rig;
        const int full = rig.plugJoystick(QStringLiteral("Full Stick"));
        // X is the only axis, so the generic preset finds its steering but none of its three pedal
        // axes.
        VirtualControllerSpec oneAxis;
        oneAxis.instanceName = QStringLiteral("One Axis Stick");
        oneAxis.axes = {JoyAxis::X};
        oneAxis.buttons = 4;
        oneAxis.povs = 0;
        const int small = rig.plug(oneAxis);
        InputDevice device;
        if (afterAFullJoystick) {
            QVERIFY(device.open(full));
            // Marks every axis as moved on the first stick. If that knowledge survived the
            // reopening, axes the second stick lacks would pass for real ones at rest.
            for (int raw = 0; raw < InputDevice::kAxisCount; ++raw)
                rig.setRawAxis(full, raw, 1.0);
            device.poll();
            QVERIFY(device.axisMoved(5));
        }
        if (objectsUnreadable)
            rig.backend().failNext(small, Call::Objects, joyresult::Fail, -1);
        // Opening works even when the inputs cannot be listed; the device is connected, but each
        // input counts as missing.
        QVERIFY(device.open(small));
        rig.setButton(small, 7, true); // beyond its four buttons
        // Enough polls for debouncing (4) and for rest detection (16) to finish, so a wrongly
        // accepted input would have shown by now.
        for (int i = 0; i < 20; ++i)
            device.poll();
        QVERIFY(device.isConnected());

        QCOMPARE(device.hasAxis(0), !objectsUnreadable);
        QCOMPARE(device.hasButton(3), !objectsUnreadable);
        for (int raw = 1; raw < InputDevice::kAxisCount; ++raw) {
            QVERIFY2(!device.hasAxis(raw), qPrintable(QString::number(raw)));
            // A missing axis reads 0, unlike one that is there but has not moved yet, which reads
            // -1.
            QCOMPARE(device.axisRaw(raw), 0.0f);
            QVERIFY(!device.axisMoved(raw));
            QVERIFY(!device.axisRestsNearCenter(raw));
        }
        // The generic preset maps the pedals to axes 5, 3 and 4, inverted.
        QVERIFY(!device.hasLogicalAxis(1));
        // The absence has to be checked before the inversion: a raw -1 would turn into 1, which is
        // full throttle.
        QCOMPARE(device.axis(1), 0.0f);
        QCOMPARE(device.axis(2), 0.0f);
        QVERIFY(!device.hasButton(7));
        QVERIFY(!device.button(7));
        QVERIFY(!device.hasPov(0));
        QCOMPARE(device.pov(0), -1);
    }

    // A controller that comes back with other inputs is not the one that
    // was opened: it reads as lost until it is opened again.
    void backWithOtherInputsIsLost()
    {
        VirtualControllers rig;
        const int stick = rig.plugJoystick();
        InputDevice device;
        QVERIFY(device.open(0));
        device.poll();
        QVERIFY(device.hasAxis(5));
        SignalLog log(device);
        rig.unplug(stick);
        // Comes back at the same place with two axes instead of the full set. Reading on would
        // leave the pedals mapped to axes that are gone.
        rig.replug(stick, {JoyAxis::X, JoyAxis::Y}, 12, 1);
        device.poll();
        device.poll();
        // It is reported as lost on each poll even though it is plugged in, and the open device
        // does not adapt by itself.
        QCOMPARE(log.entries, QStringList({"disconnected", "disconnected"}));
        QVERIFY(!device.isConnected());

        // Opening again reads the inputs afresh, so axis 4 is there and axis 5 is not.
        QVERIFY(device.open(0));
        device.poll();
        QVERIFY(device.isConnected());
        QVERIFY(device.hasAxis(4)); // lY
        QVERIFY(!device.hasAxis(5));
    }

    void restTracking_data()
    {
        QTest::addColumn<QList<float>>("values"); // one poll each
        QTest::addColumn<bool>("rests");
        // Each row but the last starts with one value at 1.0, so the axis counts as moved before
        // the resting values begin.
        const auto repeat = [](float v, int n) { return QList<float>(n, v); };
        // The first poll after a jump starts the count at 0.
        QTest::newRow("15 stable reads near the centre") << QList<float> {1.0f} + repeat(0.1f, 16) << true;
        QTest::newRow("14 stable reads") << QList<float> {1.0f} + repeat(0.1f, 15) << false;
        QTest::newRow("a pedal resting at -1") << QList<float> {1.0f} + repeat(-1.0f, 30) << false;
        // The step from 0.1 to 0.14 does not restart the count, so the two runs of eight add up to
        // the 16 polls needed.
        QTest::newRow("small wobble is still rest")
            << QList<float> {1.0f} + repeat(0.1f, 8) + repeat(0.14f, 8) << true;
        // 0.6 is stable for long enough but neither near the centre nor near an end, so the
        // earlier verdict stands.
        QTest::newRow("between the bands it keeps its flag")
            << QList<float> {1.0f} + repeat(0.0f, 16) + repeat(0.6f, 30) << true;
        // A stable stay near an end shows that the axis does not rest in the middle after all, and
        // the flag is taken back.
        QTest::newRow("at an end it clears")
            << QList<float> {1.0f} + repeat(0.0f, 16) + repeat(0.9f, 16) << false;
        QTest::newRow("never moved: not tracked") << repeat(0.05f, 30) << false;
    }
    void restTracking()
    {
        QFETCH(QList<float>, values);
        QFETCH(bool, rests);
        VirtualControllers rig;
        const int stick = rig.plugJoystick();
        InputDevice device;
        QVERIFY(device.open(0));
        for (float v : values) {
            // Raw axis 2 is not part of the generic preset, so nothing marks it as moved
            // beforehand, which the last row depends on.
            rig.setAxisUnits(stick, JoyRawAxisOrder[2], unitsFor(v));
            device.poll();
        }
        QCOMPARE(device.axisRestsNearCenter(2), rests);
        QVERIFY(!device.axisRestsNearCenter(8));
    }

    // ---- Failures ----

    void pollWithoutADeviceIsSilent()
    {
        InputDevice device;
        SignalLog log(device);
        device.poll();
        QVERIFY(log.entries.isEmpty());
        QVERIFY(!device.isConnected());
    }

    void shortFailuresRecoverWithinThePoll_data()
    {
        QTest::addColumn<int>("pollFailures");
        QTest::addColumn<int>("acquireFailures");
        // Every attempt but the last fails, so this is the longest loss that one poll can still
        // hide from the user.
        QTest::newRow("poll fails once") << 1 << 0;
        QTest::newRow("input lost, re-acquired on the last attempt")
            << 1 << int(InputDevice::kReacquireAttempts - 1);
    }
    void shortFailuresRecoverWithinThePoll()
    {
        QFETCH(int, pollFailures);
        QFETCH(int, acquireFailures);
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        InputDevice device;
        QVERIFY(device.open(0));
        rig.failPolls(wheel, pollFailures);
        // Acquiring is tried again after the failed poll, which is where these failures take
        // effect; a count of 0 leaves it to succeed at once.
        rig.backend().failNext(wheel, Call::Acquire, joyresult::InputLost, acquireFailures);
        SignalLog log(device);
        device.poll();
        // No "disconnected" may appear in between, or a short hiccup would be taken for an
        // unplugged wheel.
        QCOMPARE(log.entries, QStringList({"state"}));
        QVERIFY(device.isConnected());
    }

    void failedPollsReportAndRecover_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("times");
        // One failure more than the row that recovers: all attempts are used up, and the device is
        // reported as lost.
        QTest::newRow("input lost past the attempts")
            << int(Call::Acquire) << int(joyresult::InputLost) << int(InputDevice::kReacquireAttempts);
        // A single refusal is enough here, because only lost input is worth another attempt; other
        // errors end the poll at once.
        QTest::newRow("re-acquire refused") << int(Call::Acquire) << int(joyresult::Fail) << 1;
        // The poll is repeated once after acquiring again. When that fails as well, the call gives
        // up until the next poll.
        QTest::newRow("second poll fails") << int(Call::Poll) << int(joyresult::InputLost) << 2;
        QTest::newRow("state unreadable") << int(Call::State) << int(joyresult::Fail) << 1;
    }
    void failedPollsReportAndRecover()
    {
        QFETCH(int, call);
        QFETCH(int, result);
        QFETCH(int, times);
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        InputDevice device;
        QVERIFY(device.open(0));
        device.poll();
        // The device is acquired again only after a failed poll, so those rows need one first. The
        // state row needs a poll that works, since the state is read after it.
        if (call != int(Call::State))
            rig.failPolls(wheel, 1);
        rig.backend().failNext(wheel, Call(call), result, times);
        SignalLog log(device);
        device.poll();
        QCOMPARE(log.entries, QStringList({"disconnected"}));
        QVERIFY(!device.isConnected());
        QCOMPARE(device.deviceName(), QStringLiteral("Virtual Wheel")); // still open
        // The handle was kept, so the next poll recovers without another open().
        device.poll();
        QCOMPARE(log.entries, QStringList({"disconnected", "state"}));
        QVERIFY(device.isConnected());
    }

    void unpluggedDeviceReportsEveryPollAndComesBack()
    {
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        InputDevice device;
        QVERIFY(device.open(0));
        rig.unplug(wheel);
        rig.clearCallLog(wheel);
        SignalLog log(device);
        for (int i = 0; i < 3; ++i)
            device.poll();
        QCOMPARE(log.entries, QStringList(3, QStringLiteral("disconnected")));
        // Each poll gives up after a bounded number of attempts.
        QCOMPARE(rig.callLog(wheel, QStringLiteral("acquire")).size(), 3 * InputDevice::kReacquireAttempts);

        // No open() follows: the same device with the same inputs is picked up again by the poll
        // itself.
        rig.replug(wheel);
        rig.setButton(wheel, 0, true);
        device.poll();
        QVERIFY(device.isConnected());
        QCOMPARE(log.entries.last(), QStringLiteral("state"));
    }

    // A loss the transmit tick found by a quiet poll is announced later;
    // the device closed or opened again meanwhile is not lost, and says
    // nothing of it.
    void quietLossGoesWithTheDevice_data()
    {
        QTest::addColumn<bool>("reopen");
        QTest::newRow("closed") << false;
        QTest::newRow("opened again") << true;
    }

    void quietLossGoesWithTheDevice()
    {
        QFETCH(bool, reopen);
        VirtualControllers rig;
        const int shifter = rig.plugShifter();
        InputDevice device;
        QVERIFY(device.open(0));
        rig.unplug(shifter);
        // Updates the connection state at once but sends no signal; that is left to
        // announceQuietLoss().
        device.pollQuietly();
        QVERIFY(!device.isConnected());
        // Plugged in again before the reopening, so that open() finds the controller. The loss
        // still waiting belongs to the time before.
        rig.replug(shifter);
        if (reopen)
            QVERIFY(device.open(0));
        else
            device.close();
        // Attached after the close or reopening, so it counts just what the announcement sends.
        QSignalSpy disconnected(&device, &InputDevice::deviceDisconnected);
        device.announceQuietLoss();
        // Lets queued deliveries arrive as well, so that a late signal cannot slip past the count
        // of zero.
        QCoreApplication::processEvents();
        QCOMPARE(disconnected.count(), 0);
        QCOMPARE(device.isConnected(), reopen);

        // A loss found while it is open is still announced.
        rig.unplug(shifter);
        // After the reopening this is a new loss and is announced once. After the close there is
        // no device left to lose, so the count stays 0.
        device.pollQuietly();
        device.announceQuietLoss();
        QCoreApplication::processEvents();
        QCOMPARE(disconnected.count(), reopen ? 1 : 0);
    }
};

VELT_TEST_MAIN(TestInputDevice)
#include "tst_inputdevice.moc"
