/*
 * Drives the controller against simulated devices and a simulated transmitter and checks what it
 * reports back. Most tests build their own ControllerRig, plug a virtual device into it, connect
 * that device by its index, set axes or buttons and then wait until the controller's input monitor
 * has picked the change up. The channel table instead reuses one rig across its rows and so resets
 * the channels itself before each row. The remaining tests cover ownership of the helpers, the
 * serial write called by name, and what a profile switch reloads, closes and announces.
 */
#include "support/testmain.h"

#include "controller/elrsparametermanager.h"
#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"

#include <QSignalSpy>

#include <cmath>

using quorvex::JoyAxis;
using quorvex::QuorvexController;
using velt::test::ControllerRig;

namespace {

// Marks a lever that the row never moves. Every number from -1 to 1 is a real position, 0
// included, so none could serve as the mark. NaN is unequal even to itself, so readers must test
// for it with std::isnan.
constexpr double kUntouched = std::numeric_limits<double>::quiet_NaN();

// A shifter with gear buttons and a lever on its second raw axis (lRx).
quorvex::VirtualControllerSpec shifterSpec()
{
    quorvex::VirtualControllerSpec spec;
    spec.instanceName = QStringLiteral("Virtual Shifter");
    spec.axes = {JoyAxis::X, JoyAxis::Rx};
    // Covers every button index this file maps or presses, the highest being 9.
    spec.buttons = 16;
    spec.povs = 0;
    return spec;
}

// Builds a mapping from button indexes in the order neutral, reverse, gears 1 to 7, with -1 for no
// button. The list must hold nine entries because the loop reads all nine; callers that use an
// empty list for "default" have to skip this call.
quorvex::ShifterMapping shifterMapping(const QList<int>& buttons)
{
    quorvex::ShifterMapping m;
    for (int i = 0; i < 9; ++i)
        m.buttonIndex[size_t(i)] = buttons[i];
    return m;
}

// Saves a custom shifter mapping for the virtual shifter in the active profile.
void rememberShifterMapping(ControllerRig& rig, const quorvex::ShifterMapping& mapping)
{
    quorvex::DeviceConfig record;
    // Repeats the instanceName from shifterSpec(). Both callers save the record before they
    // connect the shifter, so that the mapping is there when it opens.
    record.productName = QStringLiteral("Virtual Shifter");
    record.shifterMapping = mapping;
    record.hasCustomShifterMapping = true;
    rig.profiles().setShifterDevice(record);
}

// What the program wrote, without the keepalive's bare line feeds.
QList<QByteArray> withoutKeepalives(QList<QByteArray> lines)
{
    // Works on the by-value copy: {"", "HELLO", ""} becomes {"HELLO"}, which lets tests compare
    // exact lists however many keepalives went out meanwhile.
    lines.removeAll(QByteArray());
    return lines;
}

// The tolerance is absolute and tight enough to tell a steering value with its deadzone applied
// from a raw one; see the wheel check in liveValuesComeFromTheConnectedDevices.
bool near(float value, float expected)
{
    return std::fabs(value - expected) < 0.01f;
}

} // namespace

class TestQuorvexController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows of pure tables share one rig (see SharedRig).
    void init() { shared.keepFor(QTest::currentTestFunction()); }
    void cleanupTestCase() { shared.keepFor(""); }

    void ownsItsHelpersAndMonitorsInputs()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();

        // A QObject deletes its children, so these parent checks establish that the helpers go
        // when the controller does.
        QCOMPARE(c.profileManager()->parent(), &c);
        QCOMPARE(c.elrsParameterManager()->parent(), &c);
        QCOMPARE(c.receiverConfigManager()->parent(), &c);
        QCOMPARE(c.motionTelemetrySender()->parent(), &c);
        for (quorvex::InputDevice* device :
            {c.wheelBase(), c.pedals(), c.shifter(), c.heliJoystick(), c.heliThrottle(), c.heliPedals()}) {
            // Has to come first: on a null pointer QVERIFY leaves the test before the next line
            // dereferences it.
            QVERIFY(device);
            QCOMPARE(device->parent(), &c);
        }
        QVERIFY(!c.isRunning());
        QCOMPARE(c.frameCount(), 0u);

        // The input monitor runs from construction on, devices or not.
        QSignalSpy input(&c, &QuorvexController::inputChanged);
        // The spy counts only from its creation, so three signals show that the monitor keeps
        // repeating, not just that it fired once at construction.
        QTRY_VERIFY(input.count() >= 3);
    }

    // The ExpressLRS manager and the receiver link reach the transmitter by
    // calling serialWrite by name, as a direct call.
    void serialWriteIsInvokableByName()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();

        qlonglong written = 0;
        // Method name, argument type and return type are matched at run time. After a change to
        // any of them this still compiles, but invokeMethod returns false. The direct connection
        // is what makes the return value available here.
        QVERIFY(QMetaObject::invokeMethod(&c, "serialWrite", Qt::DirectConnection,
            Q_RETURN_ARG(qlonglong, written), Q_ARG(QByteArray, QByteArray("HELLO\n"))));
        QCOMPARE(written, -1); // no port open

        QVERIFY(rig.connectTransmitter());
        QVERIFY(QMetaObject::invokeMethod(&c, "serialWrite", Qt::DirectConnection,
            Q_RETURN_ARG(qlonglong, written), Q_ARG(QByteArray, QByteArray("HELLO\n"))));
        // Five letters plus the line feed. The simulator lists the command without its line feed,
        // hence the plain "HELLO" below.
        QCOMPARE(written, 6);
        QTRY_COMPARE(withoutKeepalives(rig.transmitter().commandTexts()), QList<QByteArray> {"HELLO"});
    }

    void channelValues_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored"); // what channelValue(index) reads afterwards

        QTest::newRow("in range") << 5 << 1500 << 1500;
        QTest::newRow("first channel") << 0 << 10 << 10;
        QTest::newRow("last channel") << 15 << 2047 << 2047;
        QTest::newRow("above the range is clamped") << 5 << 5000 << 2047;
        QTest::newRow("below the range is clamped") << 5 << -3 << 0;
        // The write is dropped, and reading a channel that does not exist gives 1024, not the 500
        // just passed in.
        QTest::newRow("index 16 is no channel") << 16 << 500 << 1024;
        QTest::newRow("negative index is no channel") << -1 << 500 << 1024;
    }

    void channelValues()
    {
        QFETCH(int, index);
        QFETCH(int, value);
        QFETCH(int, stored);

        QuorvexController& c = shared.get().controller();
        // Gives each channel its own value, channel 3 holding 103, so a write that lands on the
        // wrong channel shows up. It also clears what an earlier row left in the shared rig.
        for (int i = 0; i < QuorvexController::kChannelCount; ++i)
            c.setChannelValue(i, 100 + i);

        c.setChannelValue(index, value);

        QCOMPARE(c.channelValue(index), stored);
        for (int i = 0; i < QuorvexController::kChannelCount; ++i) {
            // For index 16 or -1 this excludes nothing, so the loop then proves that no channel
            // changed.
            if (i != index)
                QCOMPARE(c.channelValue(i), 100 + i);
        }
    }

    void liveValuesComeFromTheConnectedDevices()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();

        // Nothing connected: steering centred, every pedal released.
        QCOMPARE(c.steering(), 0.0f);
        // Pedals run from -1, released, to 1, fully pressed; a 0 here would mean half pressed.
        QCOMPARE(c.throttle(), -1.0f);
        QCOMPARE(c.brake(), -1.0f);
        QCOMPARE(c.clutch(), -1.0f);

        // Pedals alone drive throttle and brake; the generic preset reads
        // them inverted, so full travel of the Z axis is a released pedal.
        const int pedals = rig.devices().plugPedals();
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        rig.devices().setAxis(pedals, JoyAxis::Z, -1.0);
        QTRY_VERIFY(near(c.throttle(), 1.0f));
        QVERIFY(near(c.brake(), -1.0f));
        QCOMPARE(c.steering(), 0.0f);

        const int wheel = rig.devices().plugWheel();
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        rig.devices().setAxis(wheel, JoyAxis::X, 0.5);
        // The 0.02 deadzone is cut off and the rest stretched back to full range: 0.48 / 0.98 is
        // about 0.4898. A raw 0.5 would be off by 0.0102 and fail near().
        QTRY_VERIFY(near(c.steering(), (0.5f - 0.02f) / 0.98f));
        QVERIFY(near(c.throttle(), 1.0f)); // still the pedals
    }

    void gearFromShifter_data()
    {
        QTest::addColumn<QList<int>>("mapping"); // neutral, reverse, gears 1 .. 7; empty: the default
        QTest::addColumn<QList<int>>("pressed");
        QTest::addColumn<double>("lever"); // raw axis 1
        QTest::addColumn<int>("gear");

        const QList<int> defaults;
        const QList<int> noButtons {-1, -1, -1, -1, -1, -1, -1, -1, -1};
        // Buttons count from 0 and gears from 1, so by default button 2 is gear 3.
        QTest::newRow("gear button") << defaults << QList<int> {2} << kUntouched << 3;
        QTest::newRow("reverse button") << defaults << QList<int> {7} << kUntouched << -1;
        QTest::newRow("reverse wins over a gear") << defaults << QList<int> {7, 0} << kUntouched << -1;
        // Buttons 4 and 1 are gears 5 and 2; the lower gear wins whatever order they were pressed
        // in.
        QTest::newRow("two gears: the lower one") << defaults << QList<int> {4, 1} << kUntouched << 2;
        QTest::newRow("neutral wins over reverse")
            << QList<int> {8, 7, 0, 1, 2, 3, 4, 5, 6} << QList<int> {8, 7} << kUntouched << 0;
        QTest::newRow("gear buttons mapped, none pressed: the lever is ignored")
            << defaults << QList<int> {} << -0.8 << 0;
        QTest::newRow("no gear buttons: lever forward") << noButtons << QList<int> {} << -0.8 << 1;
        QTest::newRow("no gear buttons: lever back") << noButtons << QList<int> {} << 0.8 << -1;
        QTest::newRow("no gear buttons: lever in the middle") << noButtons << QList<int> {} << 0.3 << 0;
        QTest::newRow("no gear buttons: lever not moved yet")
            << noButtons << QList<int> {} << kUntouched << 0;
    }

    void gearFromShifter()
    {
        QFETCH(QList<int>, mapping);
        QFETCH(QList<int>, pressed);
        QFETCH(double, lever);
        QFETCH(int, gear);

        // A fresh rig for each row, since a saved mapping would otherwise stay in the profile for
        // the next one.
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        if (!mapping.isEmpty())
            rememberShifterMapping(rig, shifterMapping(mapping));
        const int shifter = rig.devices().plug(shifterSpec());
        QVERIFY(c.connectShifter(rig.deviceIndex(shifter)));

        for (int button : pressed)
            rig.devices().setButton(shifter, button, true);
        if (!std::isnan(lever))
            rig.devices().setRawAxis(shifter, 1, lever);

        // Buttons show after their debounce; the gear is read in the same poll.
        for (int button : pressed)
            QTRY_VERIFY(c.shifter()->button(button));
        if (!std::isnan(lever))
            QTRY_VERIFY(c.shifter()->axisMoved(1));
        // Waits for two further polls instead of retrying on the gear itself. Several rows expect
        // 0, which an idle shifter also gives, so a retrying compare could pass before the input
        // had any effect.
        QSignalSpy polls(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(polls.count() >= 2);
        QCOMPARE(c.gear(), gear);
    }

    void gearIsNeutralWithoutShifter()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        const int shifter = rig.devices().plug(shifterSpec());
        QVERIFY(c.connectShifter(rig.deviceIndex(shifter)));
        rig.devices().setButton(shifter, 2, true);
        QTRY_COMPARE(c.gear(), 3);

        // Button 2 is still held, so the fall from 3 to 0 can only come from the disconnect.
        c.disconnectShifter();
        QTRY_COMPARE(c.gear(), 0);
    }

    void profileSwitchReloadsTheWorkingCopies()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        quorvex::ProfileManager& profiles = rig.profiles();
        const QString first = profiles.activeProfileId();

        const int wheel = rig.devices().plugWheel();
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        // Neutral on button 5, reverse on 6, gears 1 to 5 on buttons 0 to 4, gears 6 and 7 on 8
        // and 9.
        const quorvex::ShifterMapping customShifter = shifterMapping({5, 6, 0, 1, 2, 3, 4, 8, 9});
        rememberShifterMapping(rig, customShifter);
        QVERIFY(c.connectShifter(rig.deviceIndex(rig.devices().plug(shifterSpec()))));
        QCOMPARE(c.shifterMapping(), customShifter);

        const QString second = profiles.createProfile(QStringLiteral("Second"));
        const QString third = profiles.createProfile(QStringLiteral("Third"));
        // Taken only after both profiles exist, so the test does not depend on the reference
        // surviving a createProfile call.
        quorvex::Profile& other = *profiles.profile(second);
        other.axisSettings.pitLimiterValue = 1300;
        other.axisSettings.steering.deadzone = 0.1f;
        quorvex::ButtonMapping horn;
        horn.name = QStringLiteral("Horn");
        horn.buttonIndex = 4;
        other.buttonMappings.mappings = {horn};
        other.ledSettings.ledCount = 42;
        other.autoStartEnabled = true;

        QStringList events;
        connect(&c, &QuorvexController::autoStartEnabledChanged, &c,
            [&](bool on) { events.append(QStringLiteral("autoStart %1").arg(on)); });
        connect(&c, &QuorvexController::profileChanged, &c,
            [&](const QString& id) { events.append(QStringLiteral("profile ") + id); });

        QVERIFY(profiles.setActiveProfile(second));
        // Compared without waiting: both signals must have arrived by the time setActiveProfile
        // returns, the auto start flag before the profile change.
        QCOMPARE(events, QStringList({QStringLiteral("autoStart 1"), QStringLiteral("profile ") + second}));
        QCOMPARE(c.axisSettings(), other.axisSettings);
        QCOMPARE(c.buttonMappings().mappings, other.buttonMappings.mappings);
        QCOMPARE(c.ledSettings(), other.ledSettings);
        QVERIFY(c.autoStartEnabled());
        // The profile has no record of the devices: as a start on it would
        // not open them, they are closed, and the shifter's buttons are the
        // default ones for its next opening.
        QVERIFY(!c.isWheelBaseConnected() && !c.isShifterConnected());
        QCOMPARE(c.shifterMapping(), quorvex::ShifterMapping());

        events.clear();
        QVERIFY(profiles.setActiveProfile(first));
        QCOMPARE(events, QStringList({QStringLiteral("autoStart 0"), QStringLiteral("profile ") + first}));
        QCOMPARE(c.axisSettings(), quorvex::AxisSettings());
        QVERIFY(c.buttonMappings().mappings.isEmpty());
        // Found again as the window does after a switch, with its record.
        c.autoConnectDevices(QuorvexController::AutoConnect::OnItsOwn);
        QVERIFY(c.isWheelBaseConnected() && c.isShifterConnected());
        // The custom mapping is back, so the defaults used under the second profile were not
        // written into the first one's record.
        QCOMPARE(c.shifterMapping(), customShifter);

        // The same flag on both sides: only the profile change is announced.
        events.clear();
        QVERIFY(profiles.setActiveProfile(third));
        QCOMPARE(events, QStringList({QStringLiteral("profile ") + third}));
    }

private:
    // A member, because Qt Test runs all rows on one test object and the rig has to outlive a
    // single row.
    velt::test::SharedRig shared;
};

VELT_TEST_MAIN(TestQuorvexController)
#include "tst_quorvexcontroller.moc"
