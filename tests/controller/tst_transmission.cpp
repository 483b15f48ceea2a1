// A transmission from start to stop: the checks before it, the commands and
// frames the transmitter receives, the keepalive, configuration mode, the
// automatic start, the setters that stop it for safety, and what happens
// when a device it depends on goes away.

#include "support/testmain.h"

#include "api/wshelicopterhandler.h"
#include "api/wsprofilehandler.h"
#include "api/wstransmissionhandler.h"
#include "controller/elrsparametermanager.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/spytexts.h"
#include "support/togglemapping.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <map>

using quorvex::AxisMapping;
using quorvex::AxisSettings;
using quorvex::JoyAxis;
using quorvex::QuorvexController;
using quorvex::ReceiverFfbState;
using velt::test::ControllerRig;
using velt::test::RcFrameRecord;
using velt::test::spyTexts;

namespace {

// Gives the active profile's file as it is on disk, unparsed, so that a test can compare it before
// and after a setter and see whether the setter wrote anything. A file that cannot be opened reads
// as an empty array.
QByteArray savedProfileBytes(ControllerRig& rig)
{
    QFile file(rig.profiles().profileFilePath(rig.profiles().activeProfileId()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The shortened timing with a transmit timer that never fires: the test
// ticks by hand, so that no frame goes out unseen.
quorvex::ControllerTiming tickedTiming()
{
    // Everything but the transmit interval stays as short as in the other tests, so the monitor's
    // polls and the keepalive still run by themselves while frames wait for rig.tick().
    quorvex::ControllerTiming timing = ControllerRig::fastTiming();
    // One hour in milliseconds, far beyond any wait in these tests.
    timing.transmitIntervalMs = 3600 * 1000;
    return timing;
}

// The whole text of a stop for safety. The tests fill %1 with the short reason, such as "pedals
// disconnected", and compare for equality, so the wording here and in the controller must change
// together.
const QString kSafetyText = QStringLiteral(
    "Transmission stopped for safety: %1. Verify the pedals and press Start Transmission again.");

// A wheel with its own pedal axes (Z throttle, Rz brake through the
// generic mapping), for a car without separate pedals.
quorvex::VirtualControllerSpec wheelWithPedalsSpec()
{
    quorvex::VirtualControllerSpec spec;
    spec.instanceName = QStringLiteral("Virtual Wheel With Pedals");
    spec.axes = {JoyAxis::X, JoyAxis::Z, JoyAxis::Rz};
    spec.buttons = 24;
    spec.povs = 1;
    return spec;
}

// The car's devices on the rig: a wheel, pedals and the transmitter.
struct CarSetup {
    // Plugs the wheel and the pedals in either case. With connect set to false it leaves the
    // connecting to the test, which can then leave one device out; ok stays false in that case and
    // says nothing.
    explicit CarSetup(ControllerRig& r, bool connect = true) : rig(r)
    {
        wheel = rig.devices().plugWheel();
        pedals = rig.devices().plugPedals();
        // The chain ends at the first connection that fails and leaves ok false. Each test that
        // connects this way checks car.ok itself, because a QVERIFY in here would return from the
        // constructor but not from the test.
        if (connect)
            ok = rig.connectTransmitter() && c().connectWheelBase(rig.deviceIndex(wheel))
                && c().connectPedals(rig.deviceIndex(pedals));
    }
    QuorvexController& c() { return rig.controller(); }
    // Turns pedal travel into an axis position that runs the other way, as the generic mapping
    // reads pedals inverted: travel 0.0 gives 1.0 (released), 0.5 gives 0.0 and 1.0 gives -1.0
    // (fully pressed).
    void throttle(double travel) { rig.devices().setAxis(pedals, JoyAxis::Z, 1.0 - 2.0 * travel); }
    void brake(double travel) { rig.devices().setAxis(pedals, JoyAxis::Rz, 1.0 - 2.0 * travel); }
    // Not converted like the pedals: -1.0 is one end of the wheel, 0.0 the centre and 1.0 the
    // other end.
    void steer(double position) { rig.devices().setAxis(wheel, JoyAxis::X, position); }
    // No soft start, so that the frames follow the pedals at once.
    void directThrottle()
    {
        // Changes a copy of the current settings and hands all of it back, so whatever a test has
        // set before stays as it was.
        AxisSettings s = c().axisSettings();
        s.softStartEnabled = false;
        c().setAxisSettings(s);
    }

    // Borrowed, not owned. The tests declare the rig before the car, so it is destroyed after it.
    ControllerRig& rig;
    // Handles of the virtual devices, for plugging and for moving axes. The controller's connect
    // calls take another number, which rig.deviceIndex() looks up from the handle.
    int wheel = -1;
    int pedals = -1;
    bool ok = false;
};

// Counts commands whose text is exactly the one given, over everything recorded since the last
// clearRecords(). "CFGMODE ON" and "CFGMODE OFF" are therefore counted apart.
int commandCount(const velt::test::TransmitterSimulator& tx, const QByteArray& text)
{
    return int(tx.commandTexts().count(text));
}

// The arrival time of the first command with this text, not the latest one, and -1 when there is
// none. As -1 lies before every real time, a check that something came after the command needs the
// command to have been waited for first.
qint64 commandTime(const velt::test::TransmitterSimulator& tx, const QByteArray& text)
{
    for (const velt::test::Command& c : tx.commands()) {
        if (c.text == text)
            return c.atMs;
    }
    return -1;
}

// Searches all recorded frames instead of looking at the newest. A test that waits with
// QTRY_VERIFY thus finds a frame that has long been followed by others by the time it looks.
bool anyFrame(
    const velt::test::TransmitterSimulator& tx, const std::function<bool(const RcFrameRecord&)>& test)
{
    const QList<RcFrameRecord>& frames = tx.rcFrames();
    return std::any_of(frames.cbegin(), frames.cend(), test);
}

// Lets the event loop run for a while.
void settle(int ms)
{
    // The application object is not destroyed while a test runs, so the wait lasts its full time.
    // Unlike a plain sleep it keeps the event loop going: timers fire and serial data arrives
    // meanwhile.
    QSignalSpy never(qApp, &QObject::destroyed);
    never.wait(ms);
}

// What refusals() spoils in a setup that could otherwise start.
enum class Refusal { Configuring, NoTransmitter, NoWheelBase, Throttle, Brake, BothPedals, NoJoystick };

// Also the key of the maps in deviceLoss(), which hold the handle and the connection state of each
// device. Lever is the second joystick, the one that gives the collective.
enum class Lost { WheelBase, Pedals, Shifter, Joystick, Lever };

// A switch to another profile whose automatic start is on, from an idle
// helicopter's.
enum class Switch {
    HeliArmAtIdleLeverUp, // the new one arms at idle, the lever is up
    HeliSoftStartLeverUp, // the new one has a soft start, the lever is up
};
enum class SwitchVia { Store, Api };

// The ways another profile could become active: the store's own calls (the
// header's chooser and the profile dialog use them), the vehicle chooser,
// deleting the active profile, and the API's requests for each.
enum class SwitchRoute { Activate, VehicleType, DeleteActive, ApiActivate, ApiSelectVehicle, ApiDelete };
// What the other profile would change under the moving vehicle.
enum class Other {
    CarReversedSteering, // the steering's end points the other way round
    CarThrottleResponse, // the throttle read otherwise
    HeliWithoutArmSwitch, // the arm channel goes to its safe value
    AnotherVehicle, // a profile of the other vehicle type
    RangeOffCentre, // a steering or roll range that does not rest at its centre
};

// A stop the transmit tick decides for safety.
enum class Decided { ThrottleSpike, PedalsUnplugged, ShifterLostInReverse };
// What comes next, before this thread has completed that stop.
enum class Next { Stop, ApiStop, Start, AutomaticStart };

using Channels = QMap<int, int>; // channel index to value

} // namespace

// Lets the enums travel through the data tables, which keep their values in QVariant. The macro
// specialises a template of the global namespace, so these lines have to stand outside the
// anonymous one.
Q_DECLARE_METATYPE(Refusal)
Q_DECLARE_METATYPE(Lost)
Q_DECLARE_METATYPE(Switch)
Q_DECLARE_METATYPE(SwitchVia)
Q_DECLARE_METATYPE(SwitchRoute)
Q_DECLARE_METATYPE(Other)
Q_DECLARE_METATYPE(Decided)
Q_DECLARE_METATYPE(Next)

class TestTransmission : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row spoils one condition, apart from the two pedals pressed together, which have a
    // message of their own. The expected text is therefore the same whichever check start() makes
    // first.
    void refusals_data()
    {
        QTest::addColumn<Refusal>("situation");
        QTest::addColumn<QString>("message");

        QTest::newRow("configuring") << Refusal::Configuring
                                     << "Stop configuring before starting transmission";
        QTest::newRow("no transmitter") << Refusal::NoTransmitter << "ZEL Transmitter not connected";
        QTest::newRow("no wheel base") << Refusal::NoWheelBase << "Wheel base not connected";
        QTest::newRow("throttle pressed")
            << Refusal::Throttle << "Release the throttle pedal before starting transmission.";
        QTest::newRow("brake pressed")
            << Refusal::Brake << "Release the brake pedal before starting transmission.";
        QTest::newRow("both pedals pressed")
            << Refusal::BothPedals << "Release the throttle and brake pedals before starting transmission.";
        QTest::newRow("helicopter without joystick") << Refusal::NoJoystick << "Joystick not connected";
    }

    void refusals()
    {
        QFETCH(Refusal, situation);
        QFETCH(QString, message);

        ControllerRig rig;
        // Plugged but not connected, so that the rows about a missing transmitter or wheel base
        // can leave that connection out.
        CarSetup car(rig, false);
        QuorvexController& c = car.c();
        if (situation != Refusal::NoTransmitter)
            QVERIFY(rig.connectTransmitter());
        if (situation != Refusal::NoWheelBase)
            QVERIFY(c.connectWheelBase(rig.deviceIndex(car.wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(car.pedals)));
        // This needs the transmitter connected above, since configuration mode is itself refused
        // without one.
        if (situation == Refusal::Configuring)
            c.startConfigMode();
        if (situation == Refusal::Throttle || situation == Refusal::BothPedals)
            car.throttle(1.0);
        if (situation == Refusal::Brake || situation == Refusal::BothPedals)
            car.brake(1.0);
        // The wheel base and pedals stay connected, which must not help: for a helicopter profile
        // the start asks for the joystick, and none has been plugged in.
        if (situation == Refusal::NoJoystick)
            rig.profiles().ensureActiveForVehicleType(
                QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        // Waiting for two polls instead of one matters because the first may have begun before the
        // pedals were moved. Without the wait, start() could judge old pedal positions and go
        // through.
        QSignalSpy monitor(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(monitor.count() >= 2); // the pedals have been read
        // Drops what the setup has put on the wire, such as the command for configuration mode, so
        // that the checks below see only what start() causes.
        rig.transmitter().clearRecords();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        QSignalSpy running(&c, &QuorvexController::runningChanged);
        QSignalSpy ffb(&c, &QuorvexController::receiverFfbStateChanged);

        c.start();

        // The refusal is reported within start() itself, so it is compared without waiting.
        // Comparing the whole list also shows that a single message came.
        QCOMPARE(spyTexts(errors), QStringList {message});
        QVERIFY(!c.isRunning());
        QVERIFY(running.isEmpty());
        QVERIFY(ffb.isEmpty());
        // Commands and frames reach the simulator through the event loop. Without this pause the
        // two checks below would hold even if start() had sent something.
        settle(100);
        QCOMPARE(commandCount(rig.transmitter(), "START"), 0);
        QVERIFY(rig.transmitter().rcFrames().isEmpty());
    }

    // A mapped axis the controller does not have reads as missing, never as
    // a deflection: the start is refused naming it, before anything goes
    // on the wire. A controller back with other inputs mid-run is a lost one.
    void absentAxes_data()
    {
        // The two lists are the axes the plugged devices really have; the mapping stays at its
        // default except where the brake is unmapped. A row takes away the one axis its message
        // then names.
        QTest::addColumn<QList<JoyAxis>>("wheelAxes");
        QTest::addColumn<QList<JoyAxis>>("pedalAxes"); // empty: no pedals
        QTest::addColumn<bool>("brakeUnmapped");
        QTest::addColumn<bool>("inFlight"); // the pedals come back with these axes mid-run
        QTest::addColumn<QStringList>("messages");

        const QList<JoyAxis> allPedals {JoyAxis::Y, JoyAxis::Z, JoyAxis::Rz};
        const QString again =
            QStringLiteral(" Choose it again in Axis Configuration before starting transmission.");
        QTest::newRow("steering") << QList<JoyAxis> {JoyAxis::Rx} << allPedals << false << false
                                  << QStringList {
                                         "The wheel base has no axis lX, which steering is mapped to."
                                         + again};
        QTest::newRow("throttle")
            << QList<JoyAxis> {JoyAxis::X} << QList<JoyAxis> {JoyAxis::Y, JoyAxis::Rz} << false << false
            << QStringList {"The pedals have no axis lZ, which the throttle is mapped to." + again};
        QTest::newRow("brake") << QList<JoyAxis> {JoyAxis::X} << QList<JoyAxis> {JoyAxis::Y, JoyAxis::Z}
                               << false << false
                               << QStringList {
                                      "The pedals have no axis lRz, which the brake is mapped to." + again};
        // Without pedals the wheel base has to supply throttle and brake, and this one has neither
        // lZ nor lRz. One message is expected, for the throttle, so the start reports the first
        // missing axis and not a list.
        QTest::newRow("a wheel base without pedal axes, no pedals")
            << QList<JoyAxis> {JoyAxis::X} << QList<JoyAxis>() << false << false
            << QStringList {"The wheel base has no axis lZ, which the throttle is mapped to." + again};
        // The pedals do have the brake's axis here, but nothing is mapped to it. That gets a text
        // of its own, since there is no axis to name.
        QTest::newRow("brake mapped to nothing")
            << QList<JoyAxis> {JoyAxis::X} << allPedals << true << false
            << QStringList {"No axis of the pedals is mapped to the brake. Choose one in Axis Configuration "
                            "before starting transmission."};
        // Two messages in this order: that of the lost device, then the one for the stop it
        // causes. The start itself is accepted in this row, as all three axes are there at first.
        QTest::newRow("pedals back without the brake mid-run")
            << QList<JoyAxis> {JoyAxis::X} << allPedals << false << true
            << QStringList {"Pedals disconnected", kSafetyText.arg("pedals disconnected")};
    }

    void absentAxes()
    {
        QFETCH(QList<JoyAxis>, wheelAxes);
        QFETCH(QList<JoyAxis>, pedalAxes);
        QFETCH(bool, brakeUnmapped);
        QFETCH(bool, inFlight);
        QFETCH(QStringList, messages);

        ControllerRig rig;
        QuorvexController& c = rig.controller();
        auto& devices = rig.devices();
        quorvex::VirtualControllerSpec wheelSpec;
        wheelSpec.instanceName = QStringLiteral("Small Wheel");
        wheelSpec.axes = wheelAxes;
        const int wheel = devices.plug(wheelSpec);
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        // Stays -1 in the row without pedals; the part that unplugs them runs only in a row that
        // has them.
        int pedals = -1;
        if (!pedalAxes.isEmpty()) {
            quorvex::VirtualControllerSpec pedalSpec;
            pedalSpec.instanceName = QStringLiteral("Small Pedals");
            pedalSpec.axes = pedalAxes;
            pedals = devices.plug(pedalSpec);
            // An axis resting at 0.0 would count as a half pressed pedal (travel 0.5), and the
            // start would be refused for the pedal instead of the missing axis.
            for (JoyAxis a : pedalAxes)
                devices.setAxis(pedals, a, 1.0); // released: the generic preset reads them inverted
            QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        }
        if (brakeUnmapped) {
            // Entry 2 of the mapping is the brake's, after steering and throttle, and -1 means
            // that no axis is chosen.
            AxisMapping mapping = c.pedals()->axisMapping();
            mapping.map[2] = -1;
            c.setPedalsAxisMapping(mapping);
        }
        QSignalSpy monitor(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(monitor.count() >= 2);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        auto& tx = rig.transmitter();

        c.start();
        // In this row the start must succeed and frames must flow before the pedals change, or the
        // stop would prove nothing about a loss during a run.
        if (inFlight) {
            QVERIFY(c.isRunning());
            QTRY_VERIFY(!tx.rcFrames().isEmpty());
            // The same pedals are gone and back at once, now without Rz. The controller must not
            // carry on with a brake that reads as released: it treats them as disconnected and
            // stops.
            devices.unplug(pedals);
            devices.replug(pedals, {JoyAxis::Y, JoyAxis::Z}, 0, 0);
            // The message comes with the stop's completion, after the tick.
            QTRY_COMPARE(spyTexts(errors), messages);
            QVERIFY(!c.isRunning());
            QTRY_COMPARE(commandCount(tx, "STOP"), 1);
            return;
        }
        // Compared right after start(), without waiting: the refusal comes from the call itself,
        // while the stop in the other branch is completed later.
        QCOMPARE(spyTexts(errors), messages);
        QVERIFY(!c.isRunning());
        settle(100);
        QCOMPARE(commandCount(tx, "START"), 0);
        QVERIFY(tx.rcFrames().isEmpty());
    }

    // A mapped button, hat or gear the controller does not have would never
    // press: the start is refused naming it and where it is mapped.
    void absentButtons_data()
    {
        // The codes share one number range, and the messages show how each is named: 30 is "button
        // 30", 128 + 4 is "hat 2", and 144 + 2 * 5 is "axis 6", with two codes for each axis, one
        // per half, and the axes counted from one.
        QTest::addColumn<int>("mappedCode"); // a CH5 mapping on the wheel base; -1: none
        QTest::addColumn<int>("gearThree"); // the shifter's button for gear 3; -1: as it is
        QTest::addColumn<QString>("message");
        QTest::newRow("a button the wheel base lacks") << 30 << -1
                                                       << "The wheel base has no button 30, which CH5 is "
                                                          "mapped to. Choose it again in Configure Buttons "
                                                          "before starting transmission.";
        QTest::newRow("a hat the wheel base lacks")
            << 128 + 4 << -1
            << "The wheel base has no hat 2, which CH5 is mapped to. Choose it again in Configure Buttons "
               "before starting transmission.";
        QTest::newRow("an axis half the wheel base lacks")
            << 144 + 2 * 5 << -1
            << "The wheel base has no axis 6, which CH5 is mapped to. Choose it again in Configure Buttons "
               "before starting transmission.";
        // Gears are chosen under Axis Configuration and channel buttons under Configure Buttons,
        // so the hint at the end of this message differs from that of the rows above.
        QTest::newRow("a gear the shifter lacks") << -1 << 20
                                                  << "The shifter has no button 20, which gear 3 is mapped "
                                                     "to. Choose it again in Axis Configuration "
                                                     "before starting transmission.";
    }

    void absentButtons()
    {
        QFETCH(int, mappedCode);
        QFETCH(int, gearThree);
        QFETCH(QString, message);

        ControllerRig rig;
        CarSetup car(rig);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        // Button 20 of the last row lies beyond these 16, while the default gears do not keep the
        // start from going through in other tests.
        const int shifter = rig.devices().plugShifter(); // 16 buttons
        QVERIFY(c.connectShifter(rig.deviceIndex(shifter)));
        // The second argument is the channel's index counted from zero, so 4 is the CH5 of the
        // messages.
        if (mappedCode >= 0)
            c.setButtonMappings(velt::test::toggleMapping(mappedCode, 4));
        if (gearThree >= 0) {
            quorvex::ShifterMapping gears = c.shifterMapping();
            // Forward gear n sits at index n + 1, as index 1 is reverse and index 2 first gear.
            // Index 4 is therefore gear 3, the one the message names.
            gears.buttonIndex[4] = gearThree;
            c.setShifterMapping(gears);
        }
        QSignalSpy monitor(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(monitor.count() >= 2);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        c.start();
        QCOMPARE(spyTexts(errors), QStringList {message});
        QVERIFY(!c.isRunning());
        settle(100);
        QCOMPARE(commandCount(rig.transmitter(), "START"), 0);
        QVERIFY(rig.transmitter().rcFrames().isEmpty());
    }

    // The pedal check reads the calibrated pedal: a pedal fully pressed
    // reads exactly its output maximum.
    void pedalCheckThreshold_data()
    {
        // The column is the throttle's maximum output, not the pedal's position, which is fully
        // pressed in both rows. The two values enclose the limit from either side, and 0.05 itself
        // still counts as released.
        QTest::addColumn<float>("throttle");
        QTest::addColumn<bool>("starts");

        // As a float, 0.05 is a little more than the double 0.05 (about 0.0500000007), so a
        // comparison with the double would turn this row into a refusal.
        QTest::newRow("0.05 counts as released") << 0.05f << true;
        QTest::newRow("0.06 counts as pressed") << 0.06f << false;
    }

    void pedalCheckThreshold()
    {
        QFETCH(float, throttle);
        QFETCH(bool, starts);

        ControllerRig rig;
        CarSetup car(rig);
        QVERIFY(car.ok);
        AxisSettings s = car.c().axisSettings();
        // Capping the output sets the value to be judged directly: full travel gives 0.05 or 0.06
        // with no need to work out an axis position for it.
        s.throttle.maxOutput = throttle;
        car.c().setAxisSettings(s);
        car.throttle(1.0);
        QSignalSpy monitor(&car.c(), &QuorvexController::inputChanged);
        QTRY_VERIFY(monitor.count() >= 2);

        car.c().start();
        QCOMPARE(car.c().isRunning(), starts);
        // pedalReleaseError() makes the pedal check without starting anything. It must agree with
        // start(): an empty text where the start goes through, a message where it does not.
        QCOMPARE(car.c().pedalReleaseError().isEmpty(), starts);
    }

    // Without separate pedals the wheel base's own pedal axes are checked
    // and driven.
    void wheelBaseAloneSuppliesThePedals()
    {
        // No pedals are ever connected here, so both the check and the start have nothing but the
        // axes of the wheel to go by.
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        const int wheel = rig.devices().plug(wheelWithPedalsSpec());
        rig.devices().setAxis(wheel, JoyAxis::Z, 1.0);
        rig.devices().setAxis(wheel, JoyAxis::Rz, -1.0); // brake pressed
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QSignalSpy monitor(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(monitor.count() >= 2);
        QCOMPARE(
            c.pedalReleaseError(), QStringLiteral("Release the brake pedal before starting transmission."));

        // The controller judges the position it read last, so the message disappears with a later
        // poll and has to be waited for.
        rig.devices().setAxis(wheel, JoyAxis::Rz, 1.0);
        QTRY_VERIFY(c.pedalReleaseError().isEmpty());
        c.start();
        QVERIFY(c.isRunning());
    }

    // Signals are counted as well as states. A real change gives one runningChanged, and a start
    // while running or a stop while stopped must add none. The transmit timer runs by itself here,
    // so frames go out without ticks.
    void startAndStop()
    {
        ControllerRig rig;
        CarSetup car(rig);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        auto& tx = rig.transmitter();
        QSignalSpy running(&c, &QuorvexController::runningChanged);
        QSignalSpy ffb(&c, &QuorvexController::receiverFfbStateChanged);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        c.start();
        QVERIFY(c.isRunning());
        QCOMPARE(running.count(), 1);
        QCOMPARE(running.first().first().toBool(), true);
        QCOMPARE(ffb.count(), 1);
        QCOMPARE(ffb.first().first().value<ReceiverFfbState>(), ReceiverFfbState::Checking);
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Checking);
        QTRY_COMPARE(commandCount(tx, "START"), 1);
        // Some frames have to be out before the stop, so that the later comparison between the
        // controller's count and the simulator's is about more than zero.
        QTRY_VERIFY(c.frameCount() >= 10);

        // Starting again, or configuring, changes nothing.
        c.start();
        QCOMPARE(running.count(), 1);
        // Configuration mode and transmission exclude each other in both directions; refusals()
        // covers the other one.
        c.startConfigMode();
        QCOMPARE(spyTexts(errors), QStringList {"Stop transmission before configuring"});
        QVERIFY(!c.isConfigMode());

        c.stop();
        QVERIFY(!c.isRunning());
        QCOMPARE(running.count(), 2);
        QCOMPARE(running.last().first().toBool(), false);
        QCOMPARE(ffb.count(), 2);
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Unknown);
        // Taken straight after stop(). The same number is compared again 100 ms later and with
        // what the simulator received, so one frame sent late or lost on the way would show.
        const uint frames = c.frameCount();
        QVERIFY(frames > 0);
        QTRY_COMPARE(commandCount(tx, "STOP"), 1);

        // Stopped is stopped: no second STOP, no more frames; the count
        // stays until the next start.
        c.stop();
        settle(100);
        QCOMPARE(commandCount(tx, "STOP"), 1);
        QCOMPARE(c.frameCount(), frames);
        QCOMPARE(running.count(), 2);
        // The last frames may still be on their way when the count is final, so equality is waited
        // for.
        QTRY_COMPARE(tx.rcFrames().size(), qsizetype(frames));
        QCOMPARE(tx.badFrames(), 0);

        c.start();
        QCOMPARE(c.frameCount(), 0u);
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Checking);

        // Motion data found during a transmission stays known after it.
        tx.send(velt::test::TransmitterSimulator::carMotionFrame(1, 0.1, 0.0, 1.0));
        // Checking is only a question that a stop drops, back to Unknown, as seen above. Detected
        // is an answer, so it outlives the stop, and it is the next start that asks again.
        QTRY_COMPARE(c.receiverFfbState(), ReceiverFfbState::Detected);
        c.stop();
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Detected);
        c.start();
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Checking);
    }

    // After "START" the transmitter receives a frame every 7 ms whose
    // channels follow the wheel and pedals; "STOP" ends them and the
    // keepalive takes over.
    void framesFollowTheWheelAndPedals()
    {
        // A keepalive long enough that a busy machine's pause between two
        // frames never reaches it.
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        timing.keepaliveIdleMs = 600;
        ControllerRig rig(timing);
        CarSetup car(rig);
        QVERIFY(car.ok);
        car.directThrottle();
        QuorvexController& c = car.c();
        auto& tx = rig.transmitter();

        c.start();
        QTRY_COMPARE(commandCount(tx, "START"), 1);
        QTRY_VERIFY(!tx.rcFrames().isEmpty());
        QVERIFY(tx.rcFrames().first().atMs >= commandTime(tx, "START"));

        // About 143 frames a second; a loaded machine delivers fewer.
        const qsizetype before = tx.rcFrames().size();
        // The rate is worked out over the time that really passed, as settle() may take longer
        // than asked on a busy machine. An interval of 7 ms gives 1000 / 7, about 143 a second;
        // the upper bound of 175 would mean less than 6 ms between frames.
        const qint64 from = tx.elapsedMs();
        settle(1000);
        const double seconds = (tx.elapsedMs() - from) / 1000.0;
        const double rate = double(tx.rcFrames().size() - before) / seconds;
        QVERIFY2(rate > 50 && rate < 175, qPrintable(QStringLiteral("%1 frames/s").arg(rate)));

        // At rest: steering centred, ESC neutral, LED power on, the rest 0.
        const RcFrameRecord& rest = tx.rcFrames().last();
        // The steering's ends are 0 and 2047, so 1023 is its middle. The ESC runs from 172 (full
        // brake) to 1811 (full throttle), and 992 is the rounded middle of these two.
        QCOMPARE(rest.channels[0], 1023);
        QCOMPARE(rest.channels[1], 992);
        QCOMPARE(rest.channels[11], 2047);
        for (int i : {2, 3, 4, 12, 13, 14, 15})
            QCOMPARE(rest.channels[size_t(i)], 0);

        car.steer(1.0);
        QTRY_VERIFY(anyFrame(tx, [](const RcFrameRecord& f) { return f.channels[0] == 2047; }));
        car.steer(-1.0);
        QTRY_VERIFY(anyFrame(tx, [](const RcFrameRecord& f) { return f.channels[0] == 0; }));
        // Half travel should land about halfway between neutral and full throttle: 992 + 0.5 *
        // (1811 - 992) is about 1401. The band around it leaves room for how the pedal's response
        // is shaped.
        car.throttle(0.5);
        QTRY_VERIFY(anyFrame(
            tx, [](const RcFrameRecord& f) { return f.channels[1] > 1300 && f.channels[1] < 1450; }));
        // The wheel is still at its end from the step before, so the frame looked for must carry
        // both at once, steering 0 and throttle 1811. One frame holds the state of all controls.
        car.throttle(1.0);
        QTRY_VERIFY(
            anyFrame(tx, [](const RcFrameRecord& f) { return f.channels[1] == 1811 && f.channels[0] == 0; }));
        // The throttle is let go before the brake is pressed, so that the 172 waited for comes
        // from the brake alone.
        car.throttle(0.0);
        car.brake(1.0);
        QTRY_VERIFY(anyFrame(tx, [](const RcFrameRecord& f) { return f.channels[1] == 172; }));
        QVERIFY(c.isRunning());
        // Frames keep the link busy: no keepalive while transmitting.
        QCOMPARE(commandCount(tx, ""), 0);

        c.stop();
        QTRY_COMPARE(commandCount(tx, "STOP"), 1);
        const qint64 stoppedAt = commandTime(tx, "STOP");
        QTRY_COMPARE(commandCount(tx, ""), 1);
        // The idle time counts from the last write, which is STOP. The 20 ms allow for the two
        // arrivals being stamped with different delays; with 600 ms set, the gap must be at least
        // 580.
        QVERIFY(commandTime(tx, "") - stoppedAt >= timing.keepaliveIdleMs - 20);
        // STOP closes the frames: the last one the simulator recorded did not arrive after it.
        QVERIFY(tx.rcFrames().last().atMs <= stoppedAt);
        QCOMPARE(tx.rcFrames().size(), qsizetype(c.frameCount()));
        QCOMPARE(tx.badFrames(), 0);
    }

    void keepaliveWhileIdle()
    {
        ControllerRig rig;
        auto& tx = rig.transmitter();
        // Read before connecting, so it lies before the start of the first idle time and the lower
        // bound further down holds however long the connecting takes.
        const qint64 created = tx.elapsedMs();
        QVERIFY(rig.connectTransmitter());
        // Every idle time, not every tick of the keepalive timer.
        QTRY_VERIFY(commandCount(tx, "") >= 3);
        const quorvex::ControllerTiming t = ControllerRig::fastTiming();
        // The third command, at index 2, ends the third idle time. If the keepalive came with
        // every tick of its timer, this command would arrive much earlier than three idle times
        // after the beginning.
        QVERIFY(tx.commands()[2].atMs - created >= 3 * t.keepaliveIdleMs - 20);

        // Any write holds the next one back.
        rig.controller().serialWrite("X\n");
        // The time is taken after the write, so the wait for the next keepalive is measured from
        // about the moment that held it back.
        const qint64 writtenAt = tx.elapsedMs();
        const int before = commandCount(tx, "");
        QTRY_COMPARE(commandCount(tx, ""), before + 1);
        QVERIFY(tx.commands().last().atMs - writtenAt >= t.keepaliveIdleMs - 20);
    }

    // Each switch is called twice and must act once: one configModeChanged and one command on the
    // wire per real change. The parameter manager has a mode of its own, which has to follow the
    // controller's both ways.
    void configurationMode()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        auto& tx = rig.transmitter();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        QSignalSpy mode(&c, &QuorvexController::configModeChanged);

        c.startConfigMode();
        QCOMPARE(spyTexts(errors), QStringList {"ZEL Transmitter not connected"});
        QVERIFY(!c.isConfigMode());

        QVERIFY(rig.connectTransmitter());
        c.startConfigMode();
        c.startConfigMode();
        QVERIFY(c.isConfigMode());
        QVERIFY(c.elrsParameterManager()->isConfigMode());
        QCOMPARE(mode.count(), 1);
        c.stopConfigMode();
        c.stopConfigMode();
        QVERIFY(!c.isConfigMode());
        QVERIFY(!c.elrsParameterManager()->isConfigMode());
        QCOMPARE(mode.count(), 2);
        // OFF is sent after ON and the port keeps the order, so once OFF has arrived ON can be
        // counted without waiting.
        QTRY_COMPARE(tx.commandTexts().count("CFGMODE OFF"), 1);
        QCOMPARE(tx.commandTexts().count("CFGMODE ON"), 1);
        // Still the single error of the first attempt, without a transmitter. Repeating a call
        // that changes nothing is not reported as an error.
        QCOMPARE(errors.count(), 1);
    }

    // The transmitter leaves configuration mode when its port goes away, so
    // the next start is not refused for it.
    void configurationModeEndsWithThePort_data()
    {
        QTest::addColumn<bool>("userDisconnects"); // else the device is unplugged
        QTest::newRow("unplugged") << false;
        QTest::newRow("user disconnect") << true;
    }

    void configurationModeEndsWithThePort()
    {
        QFETCH(bool, userDisconnects);

        ControllerRig rig;
        CarSetup car(rig);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        auto& tx = rig.transmitter();
        c.startConfigMode();
        QVERIFY(c.isConfigMode());
        // Made after the mode was switched on, so the one signal expected below is the one that
        // ends it.
        QSignalSpy mode(&c, &QuorvexController::configModeChanged);

        if (userDisconnects)
            c.disconnectSerial();
        else
            tx.hangUp();
        QTRY_VERIFY(!c.isSerialConnected());
        QVERIFY(!c.isConfigMode());
        QVERIFY(!c.elrsParameterManager()->isConfigMode());
        QCOMPARE(mode.count(), 1);
        QCOMPARE(mode.first().first().toBool(), false);

        // After an unplugging the controller connects again by itself once the port is back, so
        // the test only waits. After the user's own disconnect it stays off until the test
        // connects it.
        if (!userDisconnects)
            QVERIFY(tx.comeBack());
        tx.clearRecords();
        if (userDisconnects)
            QVERIFY(rig.connectTransmitter());
        QTRY_VERIFY(c.isSerialConnected());
        c.start();
        QVERIFY(c.isRunning());
        QTRY_COMPARE(commandCount(tx, "START"), 1);
        // START has arrived by now, and an OFF sent on the new connection before it would have
        // arrived too. The mode ended inside the controller and nothing is made up for on the
        // wire.
        QCOMPARE(commandCount(tx, "CFGMODE OFF"), 0);
    }

    // A device lost while transmitting or not: what the user is told and
    // what the transmitter receives. The car stops without its wheel base
    // or pedals, the helicopter without its joystick; a lost shifter (in
    // neutral), the car's wheel base and pedals in helicopter mode and the
    // collective lever leave the transmission going, the lever's collective
    // at idle.
    void deviceLoss_data()
    {
        // Each device is lost once while transmitting and once while idle. The columns keep apart
        // what can differ: the message for the user, the transmitPathLost signal, whether the run
        // ends, and what the next frame carries if it goes on.
        QTest::addColumn<Lost>("device");
        QTest::addColumn<bool>("helicopter");
        QTest::addColumn<bool>("transmitting");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("pathLost"); // transmitPathLost's reason; empty: none
        QTest::addColumn<bool>("stops");
        QTest::addColumn<Channels>("wire"); // the frame after the loss, when one goes out

        const QString pedals = QStringLiteral("Pedals disconnected");
        const QString pedalsPath = QStringLiteral("pedals disconnected");
        for (bool on : {true, false}) {
            const char* state = on ? "transmitting" : "idle";
            // The wheel base ends the run with its own message alone: no safety text and no
            // transmitPathLost. The pedals in the next row give all three.
            QTest::addRow("wheel base, %s", state)
                << Lost::WheelBase << false << on << QStringList {"Wheel base disconnected"} << QString()
                << on << Channels();
            QTest::addRow("pedals, %s", state)
                << Lost::Pedals << false << on
                << (on ? QStringList {pedals, kSafetyText.arg(pedalsPath)} : QStringList {pedals})
                << pedalsPath << on << Channels();
            // The pedal is held at full throttle when the shifter goes, and 1811 must still go
            // out. stopDecidedOnTheTick() covers the same loss in reverse, where it does stop the
            // car.
            QTest::addRow("shifter, %s", state)
                << Lost::Shifter << false << on << QStringList {"Shifter disconnected"} << QString() << false
                << (on ? Channels {{1, 1811}} : Channels());
            // The signal for the pedals comes in helicopter mode as well, yet the run goes on. The
            // wire column shows that stick and lever are still obeyed: 1811 for the stick at its
            // end, 480 for the lever raised a little.
            QTest::addRow("car pedals in helicopter mode, %s", state)
                << Lost::Pedals << true << on << QStringList {pedals} << pedalsPath << false
                << (on ? Channels {{0, 1811}, {2, 480}} : Channels());
            // Still connected from an earlier drive: nothing the helicopter reads.
            QTest::addRow("car wheel base in helicopter mode, %s", state)
                << Lost::WheelBase << true << on << QStringList {"Wheel base disconnected"} << QString()
                << false << (on ? Channels {{0, 1811}, {2, 480}} : Channels());
            // Idle, the loss of the joystick is not announced at all, unlike that of the car's
            // devices.
            QTest::addRow("joystick, %s", state)
                << Lost::Joystick << true << on
                << (on ? QStringList {"Joystick disconnected"} : QStringList()) << QString() << on
                << Channels();
            // The lever goes without a message in both states. The frame tells the loss: the
            // collective falls from 480 to its idle value, 172, while the stick's channel keeps
            // its 1811.
            QTest::addRow("collective lever, %s", state)
                << Lost::Lever << true << on << QStringList() << QString() << false
                << (on ? Channels {{0, 1811}, {2, 172}} : Channels());
        }
    }

    void deviceLoss()
    {
        QFETCH(Lost, device);
        QFETCH(bool, helicopter);
        QFETCH(bool, transmitting);
        QFETCH(QStringList, messages);
        QFETCH(QString, pathLost);
        QFETCH(bool, stops);
        QFETCH(Channels, wire);

        ControllerRig rig(tickedTiming());
        QuorvexController& c = rig.controller();
        auto& devices = rig.devices();
        auto& tx = rig.transmitter();
        // A QVERIFY2 that fails in a lambda marks the test as failed but returns from the lambda
        // only; the steps after it still run.
        auto tick = [&rig] { QVERIFY2(rig.tick(), velt::test::kTickOffItsThread); };
        // The rows press the throttle from nothing to full between two ticks. Soft start would
        // hold that back, and the stuck throttle and spike checks could stop the car for a reason
        // other than the lost device.
        AxisSettings direct;
        direct.softStartEnabled = false;
        direct.stuckThrottleDetectionEnabled = false;
        direct.throttleSpikeRejectionEnabled = false;
        c.setAxisSettings(direct);

        std::map<Lost, int> plugged;
        plugged[Lost::WheelBase] = devices.plugWheel();
        plugged[Lost::Pedals] = devices.plugPedals();
        plugged[Lost::Shifter] = devices.plugShifter();
        // The car's devices are connected in the helicopter rows too, since two of those rows are
        // about losing them while the helicopter flies.
        QVERIFY(rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(plugged[Lost::WheelBase]))
            && c.connectPedals(rig.deviceIndex(plugged[Lost::Pedals]))
            && c.connectShifter(rig.deviceIndex(plugged[Lost::Shifter])));
        if (helicopter) {
            plugged[Lost::Joystick] = devices.plugJoystick();
            plugged[Lost::Lever] = devices.plugJoystick(QStringLiteral("Virtual Throttle"));
            QVERIFY(c.connectHeliJoystick(rig.deviceIndex(plugged[Lost::Joystick]))
                && c.connectHeliThrottle(rig.deviceIndex(plugged[Lost::Lever])));
            // The configuration belongs to the active profile, so it is read and changed after the
            // helicopter's profile has become active. Dual rates are switched off so that the
            // stick at its end gives the channel's full 1811.
            rig.profiles().ensureActiveForVehicleType(
                QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
            quorvex::HelicopterConfig config = c.helicopterConfig();
            config.dualRates.enabled = false;
            c.setHelicopterConfig(config);
            // The lever has to be down for the start; it is raised once the transmission runs.
            devices.setRawAxis(plugged[Lost::Lever], config.throttleAxis, -1.0);
        }
        QSignalSpy sent(&c, &QuorvexController::frameSent);
        // Notes how many frames had gone out at the moment the run ended. If the final count is
        // the same, the tick that noticed the loss sent nothing after it.
        qsizetype sentBeforeStop = -1;
        QObject::connect(&c, &QuorvexController::runningChanged, &c, [&](bool running) {
            if (!running)
                sentBeforeStop = sent.count();
        });
        if (transmitting) {
            c.start();
            QVERIFY(c.isRunning());
            if (helicopter) {
                tick();
                devices.setRawAxis(plugged[Lost::Joystick], c.helicopterConfig().joystickXAxis, 1.0);
                devices.setRawAxis(plugged[Lost::Lever], c.helicopterConfig().throttleAxis, -0.6);
            } else {
                devices.setAxis(plugged[Lost::Pedals], JoyAxis::Z, -1.0); // full throttle
            }
            for (int i = 0; i < 6; ++i) // past the helicopter's spike filter
                tick();
        }
        // The spies begin after the start and the movements, so what they hold was caused by the
        // loss.
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        QSignalSpy lost(&c, &QuorvexController::transmitPathLost);

        // A single tick must be enough to notice the device is gone: no further frame is asked for
        // before the checks.
        devices.unplug(plugged[device]);
        tick();

        // The monitor does not poll a lost device again: the messages come once.
        QSignalSpy polls(&c, &QuorvexController::inputChanged);
        // Five more polls after the loss give a repeated message the chance to appear before the
        // lists are compared.
        QTRY_VERIFY(polls.count() >= 5);
        QCOMPARE(spyTexts(errors), messages);
        QCOMPARE(spyTexts(lost), pathLost.isEmpty() ? QStringList() : QStringList {pathLost});
        QCOMPARE(c.isRunning(), transmitting && !stops);
        const std::map<Lost, bool> connected {{Lost::WheelBase, c.isWheelBaseConnected()},
            {Lost::Pedals, c.isPedalsConnected()}, {Lost::Shifter, c.isShifterConnected()},
            {Lost::Joystick, c.isHeliJoystickConnected()}, {Lost::Lever, c.isHeliThrottleConnected()}};
        QVERIFY(!connected.at(device));
        if (!transmitting) {
            QCOMPARE(commandCount(tx, "START"), 0);
            QCOMPARE(sent.count(), 0);
            QVERIFY(tx.rcFrames().isEmpty());
            return;
        }
        if (stops) {
            // Equal numbers mean that no frame followed the end of the run. They also rule out the
            // -1 that would remain if runningChanged(false) had never come.
            QCOMPARE(sentBeforeStop, sent.count());
            // The frames went out before STOP on the same port, so once STOP has arrived they have
            // all arrived and can be counted at once.
            QTRY_COMPARE(commandCount(tx, "STOP"), 1);
            QCOMPARE(tx.rcFrames().size(), sent.count());
            return;
        }
        // The run survived the loss, so one more tick builds a frame entirely without the device.
        // That is the frame the wire column describes.
        tick();
        for (auto it = wire.cbegin(); it != wire.cend(); ++it)
            QCOMPARE(tx.lastRcChannel(it.key(), sent.count()), it.value());
    }

    // While a vehicle transmits no other profile becomes active, whichever
    // way the switch comes: the caller is told why, the vehicle goes on, and
    // with the controls at rest nothing it sends changes. Stopped, the same
    // switch goes through.
    void profileSwitchRefusedWhileTransmitting_data()
    {
        QTest::addColumn<Other>("other");
        QTest::addColumn<SwitchRoute>("route");
        QTest::addColumn<bool>("helicopter");
        QTest::addColumn<int>("channel"); // what the other profile would move

        // Six routes for either vehicle make twelve rows, and three more below pick out single
        // settings.
        const struct {
            const char* name;
            SwitchRoute route;
        } routes[] = {{"store", SwitchRoute::Activate}, {"vehicle chooser", SwitchRoute::VehicleType},
            {"delete the active profile", SwitchRoute::DeleteActive}, {"API", SwitchRoute::ApiActivate},
            {"API vehicle", SwitchRoute::ApiSelectVehicle}, {"API delete", SwitchRoute::ApiDelete}};
        for (const auto& r : routes) {
            // Choosing a vehicle leads to a profile of the other type by its nature, so these two
            // routes cannot be combined with a change inside the same type.
            const bool vehicle =
                r.route == SwitchRoute::VehicleType || r.route == SwitchRoute::ApiSelectVehicle;
            QTest::addRow("car, %s", r.name)
                << (vehicle ? Other::AnotherVehicle : Other::CarReversedSteering) << r.route << false << 0;
            QTest::addRow("helicopter, %s", r.name)
                << (vehicle ? Other::AnotherVehicle : Other::HeliWithoutArmSwitch) << r.route << true << 4;
        }
        QTest::newRow("car, another throttle response, store")
            << Other::CarThrottleResponse << SwitchRoute::Activate << false << 1;
        QTest::newRow("car, a steering range off its centre, API")
            << Other::RangeOffCentre << SwitchRoute::ApiActivate << false << 0;
        // Channel 4, the arm channel, is watched here although the row is about the roll: the
        // other profile has its arm switch off as well, and that would show first.
        QTest::newRow("helicopter, a roll range off its centre, store")
            << Other::RangeOffCentre << SwitchRoute::Activate << true << 4;
    }

    void profileSwitchRefusedWhileTransmitting()
    {
        QFETCH(Other, other);
        QFETCH(SwitchRoute, route);
        QFETCH(bool, helicopter);
        QFETCH(int, channel);

        ControllerRig rig(tickedTiming());
        QuorvexController& c = rig.controller();
        quorvex::ProfileManager& profiles = rig.profiles();
        auto& tx = rig.transmitter();
        auto tick = [&rig](int times) {
            for (int i = 0; i < times; ++i)
                QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
        };
        CarSetup car(rig, false);
        QVERIFY(rig.connectTransmitter());
        if (helicopter) {
            const int joystick = rig.devices().plugJoystick();
            const int lever = rig.devices().plugJoystick(QStringLiteral("Virtual Throttle"));
            QVERIFY(c.connectHeliJoystick(rig.deviceIndex(joystick)));
            QVERIFY(c.connectHeliThrottle(rig.deviceIndex(lever)));
            profiles.ensureActiveForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("H1"));
            quorvex::HelicopterConfig h = c.helicopterConfig();
            h.dualRates.enabled = false;
            h.arm.enabled = true;
            QVERIFY(c.setHelicopterConfig(h));
            rig.devices().setRawAxis(lever, h.throttleAxis, -1.0);
        } else {
            QVERIFY(c.connectWheelBase(rig.deviceIndex(car.wheel)));
            QVERIFY(c.connectPedals(rig.deviceIndex(car.pedals)));
            car.directThrottle();
        }
        // The profile that must still be active after the refused attempt, and the one the delete
        // routes try to remove.
        const QString running = profiles.activeProfileId();

        QString next;
        if (other == Other::AnotherVehicle) {
            next = profiles.createProfile(QStringLiteral("Other vehicle"));
            profiles.profile(next)->vehicleType =
                helicopter ? QStringLiteral("rc_car") : QStringLiteral("rc_helicopter");
        } else {
            // A copy of the running profile with the steering reversed, a throttle dead zone of
            // 0.3 and no arm switch. All three changes go into every copy; the row's channel
            // column decides which of them is watched. Only an off-centre range is added on top.
            next = profiles.duplicateProfile(running, QStringLiteral("Other"));
            quorvex::Profile* p = profiles.profile(next);
            p->helicopterConfig.arm.enabled = false;
            p->axisSettings.steeringLeft = 2047;
            p->axisSettings.steeringRight = 0;
            p->axisSettings.throttle.deadzone = 0.3f;
            if (other == Other::RangeOffCentre) {
                // A range rests at its centre when its ends add up to 100%. These do not: 20% +
                // 100% is 120% for the steering and 0% + 10% is 10% for the roll.
                p->axisSettings.steering.minOutput = 0.2f;
                p->helicopterConfig.rollConfig.maxOutput = 0.1f;
            }
        }
        // The changes were made to the profile held in memory; saving writes them out before any
        // switch is tried.
        QVERIFY(profiles.saveProfile(next));
        // A refused deletion must not remove a profile, and a refused vehicle choice must not
        // create one; both would change this number.
        const int profileCount = int(profiles.profiles().size());

        c.start();
        QVERIFY(c.isRunning());
        tick(1);
        if (helicopter) {
            c.setHeliArmed(true);
            QVERIFY(c.heliArmed());
        } else {
            // The controls are held away from rest, so that reversed steering or another dead zone
            // would show in the channel. At the centre, steering with its ends exchanged would
            // send the same value.
            car.steer(0.5);
            car.throttle(0.4);
        }
        tick(6);
        QSignalSpy sent(&c, &QuorvexController::frameSent);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        const int before = c.channelValue(channel);
        if (helicopter)
            QCOMPARE(before, 1811); // armed

        quorvex::WsProfileHandler profileApi(&c, nullptr);
        quorvex::WsHelicopterHandler heliApi(&c, nullptr);
        // Makes one attempt by the row's route and brings the different answers into one form:
        // whether it worked, and the reason given. It runs twice, first while transmitting and
        // again after the stop, so both attempts are the same.
        auto attempt = [&]() -> std::pair<bool, QString> {
            // Worked out at each call from the vehicle that is active, so the request always asks
            // for the other one.
            const QString vehicle = profiles.vehicleType() == QLatin1String("rc_car")
                ? QStringLiteral("action_select_helicopter")
                : QStringLiteral("action_select_car");
            QJsonObject reply;
            switch (route) {
            case SwitchRoute::Activate:
                return {profiles.setActiveProfile(next), profiles.lastError()};
            case SwitchRoute::VehicleType:
                // This call returns the profile that is active afterwards and not a success flag,
                // so the switch has worked if that is no longer the running one.
                return {profiles.ensureActiveForVehicleType(
                            profiles.profile(next)->vehicleType, QStringLiteral("Other vehicle"))
                        != running,
                    profiles.lastError()};
            case SwitchRoute::DeleteActive:
                return {profiles.deleteProfile(running), profiles.lastError()};
            case SwitchRoute::ApiActivate:
                reply = profileApi.handleEvent(QStringLiteral("set_active_profile"), {{"id", next}});
                break;
            case SwitchRoute::ApiSelectVehicle:
                reply = heliApi.handleEvent(vehicle, {});
                break;
            case SwitchRoute::ApiDelete:
                reply = profileApi.handleEvent(QStringLiteral("action_delete_profile"), {{"id", running}});
                break;
            }
            return {reply.value(QStringLiteral("success")).toBool(),
                reply.value(QStringLiteral("message")).toString()};
        };

        const auto [switched, why] = attempt();
        QVERIFY(!switched);
        QVERIFY2(why.contains(QStringLiteral("Stop transmission to switch profiles.")), qPrintable(why));
        QCOMPARE(profiles.activeProfileId(), running);
        QCOMPARE(int(profiles.profiles().size()), profileCount);
        tick(5);
        QVERIFY(c.isRunning());
        QCOMPARE(commandCount(tx, "STOP"), 0);
        // Five ticks, five frames: the refused attempt has not held one back.
        QCOMPARE(sent.count(), 5);
        QCOMPARE(tx.lastRcChannel(channel, c.frameCount()), before);
        // The refusal is told to whoever asked for the switch and does not appear as an error of
        // the transmission too.
        QCOMPARE(spyTexts(errors), QStringList());

        c.stop();
        QVERIFY(attempt().first);
        QVERIFY(profiles.activeProfileId() != running);
        if (other != Other::RangeOffCentre)
            return;
        // Stopped, the switch goes through and says what keeps it on the
        // ground; the start says so too.
        const QString fault = helicopter
            ? QStringLiteral(
                "The roll's output range (0% to 10%) must rest at its centre: its two ends must add "
                "up to 100%.")
            : QStringLiteral(
                "The steering's output range (20% to 100%) must rest at its centre: its two ends "
                "must add up to 100%.");
        QCOMPARE(spyTexts(errors),
            QStringList {QStringLiteral("“Other”: %1 The %2 does not start until it is changed.")
                             .arg(fault, helicopter ? QStringLiteral("helicopter") : QStringLiteral("car"))});
        // The activation and the start give the same fault with different endings, so the list is
        // emptied to look at the start's message alone.
        errors.clear();
        c.start();
        QVERIFY(!c.isRunning());
        QCOMPARE(spyTexts(errors),
            QStringList {fault
                + QStringLiteral(" Use its full range in %1 before starting transmission.")
                      .arg(helicopter ? QStringLiteral("Channel Mapping")
                                      : QStringLiteral("Axis Configuration"))});
    }

    void transmitterLostWhileTransmitting_data()
    {
        QTest::addColumn<bool>("autoStart");
        QTest::addColumn<bool>("portInProfile"); // else no reconnect follows
        QTest::newRow("manual start") << false << true;
        QTest::newRow("auto start") << true << true;
        QTest::newRow("no port in the profile") << false << false;
    }

    // One loss, one message: the stop's, in the user's words (the port's
    // own error text goes to the log, reconnecting or not).
    void transmitterLostWhileTransmitting()
    {
        QFETCH(bool, autoStart);
        QFETCH(bool, portInProfile);

        ControllerRig rig;
        CarSetup car(rig);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        auto& tx = rig.transmitter();
        // Without a port name in the profile the controller has nothing to reconnect to, and the
        // connection has to be made by hand further down.
        if (!portInProfile)
            rig.profiles().setBridgeConnection(QString(), 115200);
        // With all devices connected, switching the automatic start on begins the transmission at
        // once, so both branches end up running.
        if (autoStart)
            c.setAutoStartEnabled(true);
        else
            c.start();
        QVERIFY(c.isRunning());
        QTRY_VERIFY(tx.rcFrames().size() >= 5);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        QSignalSpy running(&c, &QuorvexController::runningChanged);

        tx.hangUp();
        QTRY_VERIFY(!c.isSerialConnected());
        // Leaves time for a second message, such as the port's own error, to show up before the
        // list is compared.
        settle(100);
        QVERIFY(!c.isRunning());
        QCOMPARE(running.count(), 1);
        QCOMPARE(spyTexts(errors),
            QStringList {
                "Transmission stopped: transmitter connection lost. Press Start Transmission again once "
                "the transmitter is back."});
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Unknown);

        // The port comes back on its own when the profile names it, else
        // through the user's Connect; the transmission only through a
        // start, which says "START" first.
        tx.clearRecords();
        QVERIFY(tx.comeBack());
        if (!portInProfile)
            QVERIFY(c.connectSerial(tx.portName(), 115200));
        QTRY_VERIFY(c.isSerialConnected());
        // With the automatic start the run resumes as soon as the port is connected. Without it
        // the link may be back for 150 ms and nothing must go out until start() is called.
        if (autoStart) {
            QVERIFY(c.isRunning());
        } else {
            settle(150);
            QVERIFY(!c.isRunning());
            QVERIFY(tx.rcFrames().isEmpty());
            QCOMPARE(commandCount(tx, "START"), 0);
            c.start();
        }
        QTRY_VERIFY(tx.rcFrames().size() >= 3);
        // Counted since the records were cleared, so this is the START of the new run, and the
        // next check has the first frame follow it.
        QCOMPARE(commandCount(tx, "START"), 1);
        QVERIFY(tx.rcFrames().first().atMs >= commandTime(tx, "START"));
        // The list was not cleared: coming back and starting again add no message to the one about
        // the loss.
        QCOMPARE(errors.count(), 1);
    }

    void autoStart()
    {
        ControllerRig rig;
        CarSetup car(rig);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        QVERIFY(c.isReadyToTransmit());
        QSignalSpy changed(&c, &QuorvexController::autoStartEnabledChanged);

        // Turning it on with everything connected starts at once, and the
        // profile remembers it.
        c.setAutoStartEnabled(true);
        QVERIFY(c.isRunning());
        QCOMPARE(changed.count(), 1);
        QVERIFY(rig.savedProfile().autoStartEnabled);
        // Setting the value it already has emits nothing.
        c.setAutoStartEnabled(true);
        QCOMPARE(changed.count(), 1);

        // Connecting the wheel base last starts at that moment.
        c.disconnectWheelBase();
        QVERIFY(!c.isRunning());
        QVERIFY(!c.isReadyToTransmit());
        QVERIFY(c.connectWheelBase(rig.deviceIndex(car.wheel)));
        QVERIFY(c.isRunning());

        // So does connecting separate pedals last, as the start-up
        // connection of the devices does.
        c.disconnectPedals();
        QVERIFY(!c.isRunning());
        QVERIFY(c.connectPedals(rig.deviceIndex(car.pedals)));
        QVERIFY(c.isRunning());

        // The start's own checks still apply.
        c.disconnectWheelBase();
        // Everything is connected at the moment the wheel base returns, but the pressed pedal
        // still refuses the start, and the user gets the same message as for a start by hand.
        car.throttle(1.0);
        QSignalSpy monitor(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(monitor.count() >= 2);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        QVERIFY(c.connectWheelBase(rig.deviceIndex(car.wheel)));
        QVERIFY(!c.isRunning());
        QCOMPARE(spyTexts(errors), QStringList {"Release the throttle pedal before starting transmission."});

        // Off: connecting starts nothing.
        car.throttle(0.0);
        c.setAutoStartEnabled(false);
        QVERIFY(!rig.savedProfile().autoStartEnabled);
        c.disconnectWheelBase();
        QTRY_VERIFY(monitor.count() >= 4);
        QVERIFY(c.connectWheelBase(rig.deviceIndex(car.wheel)));
        QVERIFY(!c.isRunning());
    }

    // A switch to a profile that starts by itself is judged by that profile
    // alone: its start checks and its soft start, whichever way the switch
    // comes (the header's chooser and the profile dialog go through the
    // store, the phone app through the API).
    void profileSwitchWithAutomaticStart_data()
    {
        QTest::addColumn<Switch>("change");
        QTest::addColumn<SwitchVia>("via");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QList<int>>("collective"); // CH3 of the first frames; empty: none sent

        const QString lower = QStringLiteral("Lower the collective before starting transmission.");
        for (const auto& [name, via] : {std::pair {"store", SwitchVia::Store}, {"API", SwitchVia::Api}}) {
            QTest::addRow("arm at idle, lever up, %s", name)
                << Switch::HeliArmAtIdleLeverUp << via << QStringList {lower} << QList<int>();
            // The lever is fully up, so the soft start runs from 172 to 1811 in 3 seconds. At one
            // frame every 7 ms that is 1639 * 7 / 3000, about 3.8 a frame: 172, 175.8 and 179.6,
            // rounded to 172, 176 and 180.
            QTest::addRow("soft start, lever up, %s", name)
                << Switch::HeliSoftStartLeverUp << via << QStringList() << QList<int> {172, 176, 180};
        }
    }

    void profileSwitchWithAutomaticStart()
    {
        QFETCH(Switch, change);
        QFETCH(SwitchVia, via);
        QFETCH(QStringList, messages);
        QFETCH(QList<int>, collective);

        ControllerRig rig;
        QuorvexController& c = rig.controller();
        auto& tx = rig.transmitter();
        quorvex::ProfileManager& profiles = rig.profiles();
        const int joystick = rig.devices().plugJoystick();
        const int throttle = rig.devices().plugJoystick(QStringLiteral("Virtual Throttle"));
        // The raw axis of the lever. It must be the one the helicopter's configuration reads the
        // collective from, or raising it would have no effect.
        constexpr int kLeverAxis = 5;
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.connectHeliJoystick(rig.deviceIndex(joystick)));
        QVERIFY(c.connectHeliThrottle(rig.deviceIndex(throttle)));
        profiles.ensureActiveForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("H1"));
        // The profile to leave has neither of the two features, so by its rules the lever could be
        // up and the collective would jump there at once. A refusal or a ramp can thus only come
        // from the new profile.
        quorvex::HelicopterConfig h1 = c.helicopterConfig();
        h1.armAtIdle = false;
        h1.softStart = false;
        QVERIFY(c.setHelicopterConfig(h1));
        QVERIFY(!c.autoStartEnabled());

        // The profile to switch to, with its automatic start on.
        QString next;
        // The copy takes over H1 with both features off, and the row then switches on the one it
        // is about.
        next = profiles.duplicateProfile(profiles.activeProfileId());
        QVERIFY(!next.isEmpty());
        quorvex::Profile* p = profiles.profile(next);
        QVERIFY(p);
        p->autoStartEnabled = true;
        switch (change) {
        case Switch::HeliArmAtIdleLeverUp:
            p->helicopterConfig.armAtIdle = true;
            break;
        case Switch::HeliSoftStartLeverUp:
            p->helicopterConfig.softStart = true;
            p->helicopterConfig.softStartSec = 3;
            break;
        }
        QVERIFY(profiles.saveProfile(next));

        // The lever goes up while nothing runs, so the switch itself is what brings about the
        // automatic start.
        rig.devices().setRawAxis(throttle, kLeverAxis, 1.0); // the lever fully up
        tx.clearRecords();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        if (via == SwitchVia::Api) {
            quorvex::WsProfileHandler api(&c, nullptr);
            QJsonObject data;
            data.insert(QStringLiteral("id"), next);
            const QJsonObject reply = api.handleEvent(QStringLiteral("set_active_profile"), data);
            // The switch is reported as successful even where the automatic start is then refused;
            // the refusal arrives as an error of its own.
            QCOMPARE(reply.value(QStringLiteral("success")), QJsonValue(true));
        } else {
            QVERIFY(profiles.setActiveProfile(next));
        }
        QCOMPARE(profiles.activeProfileId(), next);
        QVERIFY(c.autoStartEnabled());
        QCOMPARE(c.isRunning(), !collective.isEmpty());
        settle(100);
        QCOMPARE(spyTexts(errors), messages);
        QCOMPARE(commandCount(tx, "START"), collective.isEmpty() ? 0 : 1);

        if (collective.isEmpty()) {
            QVERIFY(!c.isRunning());
            // No frame at all, or none after a STOP. If no STOP came, commandTime() gives -1 and
            // any recorded frame fails the check.
            QVERIFY(tx.rcFrames().isEmpty() || tx.rcFrames().last().atMs <= commandTime(tx, "STOP"));
            return;
        }
        QTRY_VERIFY(tx.rcFrames().size() >= collective.size());
        // The first frames are compared in order from the beginning of the run, since a start
        // judged by the old profile would show in the very first value.
        QList<int> first;
        for (qsizetype i = 0; i < collective.size(); ++i)
            first.append(tx.rcFrames().at(i).channels[2]);
        QCOMPARE(first, collective);
    }

    // Goes through the conditions one at a time: the devices alone are not enough, the transmitter
    // completes them, and taking the pedals away undoes it, until the wheel base is told to supply
    // them.
    void readiness()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        QVERIFY(!c.isReadyToTransmit()); // no transmitter
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.isReadyToTransmit());
        c.disconnectPedals();
        QVERIFY(!c.isReadyToTransmit());
        // With combined pedals set in the mapping, the wheel base stands in for the separate
        // pedals, so readiness returns though none are connected.
        AxisMapping combined = c.wheelBase()->axisMapping();
        combined.combinedPedals = true;
        c.setWheelBaseAxisMapping(combined);
        QVERIFY(c.isReadyToTransmit());
    }

    void axisSettingsWhileTransmitting_data()
    {
        // The first five rows are applied while the car drives. The others change how a pedal or
        // the ESC's neutral is read and end the run. The settings are kept in both cases.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("stops");

        QTest::newRow("throttle expo") << "expo" << false;
        QTest::newRow("throttle name") << "name" << false;
        QTest::newRow("pit limit") << "pit" << false;
        QTest::newRow("steering end points") << "steeringEnds" << false;
        QTest::newRow("soft start") << "softStart" << false;
        QTest::newRow("throttle dead zone") << "deadzone" << true;
        QTest::newRow("brake calibration") << "calibration" << true;
        QTest::newRow("clutch inverted") << "clutch" << true;
        QTest::newRow("ESC mode") << "escMode" << true;
        QTest::newRow("ESC neutral") << "escNeutral" << true;
        // The same settings are handed over twice. NaN is not equal to itself, so the comparison
        // finds a difference and the car stops, although nobody changed a value.
        QTest::newRow("NaN stays a change") << "nan" << true;
    }

    void axisSettingsWhileTransmitting()
    {
        QFETCH(QString, change);
        QFETCH(bool, stops);

        ControllerRig rig(tickedTiming());
        CarSetup car(rig);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        AxisSettings s = c.axisSettings();
        // These three are switched off before the run because the pit limit row presses the pedal
        // fully within one tick and expects the limited value in that same frame.
        s.softStartEnabled = false;
        s.stuckThrottleDetectionEnabled = false;
        s.throttleSpikeRejectionEnabled = false;
        if (change == "nan")
            s.throttle.deadzone = std::numeric_limits<float>::quiet_NaN();
        c.setAxisSettings(s);
        c.start();
        QVERIFY(c.isRunning());
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        // One field differs from the settings in force, so whether the car stops depends on that
        // field alone. The NaN row matches no branch and changes nothing.
        if (change == "expo")
            s.throttle.expo = 0.5f;
        else if (change == "name")
            s.throttle.name = QStringLiteral("Gas");
        else if (change == "pit") {
            s.pitLimiterEnabled = true;
            s.pitLimiterValue = 1100;
        } else if (change == "steeringEnds")
            s.steeringCenter = 1000;
        else if (change == "softStart")
            s.softStartDurationSec = 5;
        else if (change == "deadzone")
            s.throttle.deadzone = 0.1f;
        else if (change == "calibration")
            s.brake.useCalibration = true;
        else if (change == "clutch")
            s.clutch.inverted = true;
        else if (change == "escMode")
            s.escMode = quorvex::EscMode::Custom;
        else if (change == "escNeutral")
            s.escNeutral = 1000;
        c.setAxisSettings(s);

        QCOMPARE(c.isRunning(), !stops);
        QCOMPARE(spyTexts(errors),
            stops ? QStringList {kSafetyText.arg("axis calibration changed")} : QStringList {});
        // Holds in the rows that stop as well: the stop does not throw the new settings away, and
        // the next line finds them in the saved profile too.
        QCOMPARE(c.axisSettings().throttle.expo, s.throttle.expo);
        QCOMPARE(rig.savedProfile().axisSettings.pitLimiterValue, s.pitLimiterValue);
        if (change == "pit") {
            car.throttle(1.0);
            QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
            // A full pedal would give 1811; the limiter switched on during the run holds it at
            // 1100.
            QCOMPARE(c.channelValue(1), 1100);
        }
    }

    void deviceMappingSetters_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("reason");

        QTest::newRow("wheel base") << "wheel"
                                    << "wheel base mapping changed";
        QTest::newRow("pedals") << "pedals"
                                << "pedals mapping changed";
        QTest::newRow("shifter") << "shifter"
                                 << "shifter mapping changed";
    }

    void deviceMappingSetters()
    {
        QFETCH(QString, device);
        QFETCH(QString, reason);

        ControllerRig rig;
        CarSetup car(rig);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        const int shifter = rig.devices().plugShifter();
        QVERIFY(c.connectShifter(rig.deviceIndex(shifter)));
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        // The entries are steering, throttle, brake and clutch, in this order. The throttle goes
        // to axis 4 and is inverted, the brake to axis 5, and the clutch gets no axis.
        AxisMapping mapping;
        mapping.map = {0, 4, 5, -1};
        mapping.inverted = {false, true, false, false};
        mapping.presetName = QStringLiteral("Custom");
        auto set = [&](const AxisMapping& m) {
            if (device == "wheel")
                c.setWheelBaseAxisMapping(m);
            else if (device == "pedals")
                c.setPedalsAxisMapping(m);
            else
                c.setShifterAxisMapping(m);
        };
        // Returns a copy of the saved entry of the row's device, so the same checks serve all
        // three devices.
        auto entry = [&](const quorvex::DeviceConnections& d) {
            return device == "wheel" ? d.wheelBase : device == "pedals" ? d.pedals : d.shifter;
        };
        // The device stays the same object while its mapping changes, so the pointer can be taken
        // once and asked again after each change.
        quorvex::InputDevice* input = device == "wheel" ? c.wheelBase()
            : device == "pedals"                        ? c.pedals()
                                                        : c.shifter();

        // Idle: applied and written, nothing said.
        set(mapping);
        QVERIFY(errors.isEmpty());
        QCOMPARE(input->axisMapping(), mapping);
        QVERIFY(entry(rig.savedProfile().deviceConnections).hasCustomAxisMapping);
        QCOMPARE(entry(rig.savedProfile().deviceConnections).axisMapping, mapping);

        // While transmitting: stopped first, then applied.
        const AxisMapping defaults = quorvex::InputDevice::guessAxisMapping(QString());
        set(defaults);
        QSignalSpy monitor(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(monitor.count() >= 2);
        c.start();
        QVERIFY(c.isRunning());
        set(mapping);
        // The setter stops the run before it returns, so nothing is waited for. The mapping is
        // applied all the same, as the last check shows.
        QVERIFY(!c.isRunning());
        QCOMPARE(spyTexts(errors), QStringList {kSafetyText.arg(reason)});
        QCOMPARE(input->axisMapping(), mapping);
    }

    void otherSettersKeepTransmitting()
    {
        ControllerRig rig(tickedTiming());
        CarSetup car(rig);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        const int shifter = rig.devices().plugShifter();
        QVERIFY(c.connectShifter(rig.deviceIndex(shifter)));
        car.directThrottle();
        c.start();
        QVERIFY(c.isRunning());
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        auto tick = [&rig](int n = 1) {
            for (int i = 0; i < n; ++i)
                QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
        };

        // Steering end points: a live preview, not written.
        const QByteArray fileBefore = savedProfileBytes(rig);
        c.setSteeringEndpoints(300, 1100, 1800);
        tick();
        // The wheel is untouched, so the channel shows the new centre itself, 1100, one tick after
        // the call.
        QCOMPARE(c.channelValue(0), 1100);
        // The profile's file has not changed by a byte, while the settings in memory already have
        // the new centre.
        QCOMPARE(savedProfileBytes(rig), fileBefore);
        QCOMPARE(c.axisSettings().steeringCenter, 1100);

        // Button mappings: from the next tick on, and into the profile.
        quorvex::ButtonMapping horn;
        // The button is not pressed, so the channel must carry the start value, 400, and not the
        // 1700 of the pressed button.
        horn.buttonIndex = 2;
        horn.channel = 4;
        horn.outputValue = 1700;
        horn.startValue = 400;
        quorvex::ButtonMappings mappings;
        mappings.mappings = {horn};
        c.setButtonMappings(mappings);
        tick();
        QCOMPARE(c.channelValue(4), 400);
        QCOMPARE(rig.savedProfile().buttonMappings.mappings, mappings.mappings);

        // Shifter mapping: the gear follows from the next poll on.
        QSignalSpy shifterChanged(&c, &QuorvexController::shifterMappingChanged);
        // Button 12 stands for no gear in the default mapping, so the gear stays 0. The five ticks
        // let the press settle, which is why a single tick is enough once the mapping has changed.
        rig.devices().setButton(shifter, 12, true);
        tick(5);
        QCOMPARE(c.gear(), 0);
        quorvex::ShifterMapping gears;
        // Index 0 has no button, index 1 is reverse, and the forward gears follow. Button 12 is at
        // index 2, which makes it first gear.
        gears.buttonIndex = {-1, 7, 12, 1, 2, 3, 4, 5, 6};
        c.setShifterMapping(gears);
        tick();
        QCOMPARE(c.gear(), 1);
        QCOMPARE(shifterChanged.count(), 1);
        QVERIFY(rig.savedProfile().deviceConnections.shifter.hasCustomShifterMapping);
        QCOMPARE(rig.savedProfile().deviceConnections.shifter.shifterMapping, gears);

        // Reverse toggle with reverse disabled: kept, reported inactive, and
        // cleared by the next tick.
        QSignalSpy reverse(&c, &QuorvexController::reverseModeChanged);
        c.setReverseMode(true);
        c.setReverseMode(true);
        // The second call with the same value emits nothing. The one signal carries false, because
        // with reverse disabled the toggle does not make reverse active.
        QCOMPARE(reverse.count(), 1);
        QCOMPARE(reverse.first().first().toBool(), false);
        tick();
        // The second signal comes from the tick that clears the toggle.
        QCOMPARE(reverse.count(), 2);
        QVERIFY(!c.isReverseModeActive());

        QVERIFY(c.isRunning());
        QVERIFY(errors.isEmpty());
    }

    void safetyStopWhileIdleSaysNothing()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        // With nothing running there is nothing to stop, and the reason is dropped without a
        // message. Calling it idle therefore needs no check by the caller.
        c.stopForSafety(QStringLiteral("axis calibration changed"));
        QVERIFY(errors.isEmpty());
    }

    // A stop the tick decides for safety ends the frames at once and is
    // completed on this thread a moment later. Whatever comes in between
    // keeps its reason: the user's or the API's stop tells it too, a start
    // completes it first and then runs on. After it no automatic start
    // follows: only the user's own start transmits again.
    void stopDecidedOnTheTick_data()
    {
        // Three causes and four continuations are combined into twelve rows. Each expects the
        // cause's reason to be told once, whatever comes next.
        QTest::addColumn<Decided>("cause");
        QTest::addColumn<Next>("next");
        QTest::addColumn<QString>("reason");

        const struct {
            const char* name;
            Decided cause;
            const char* reason;
        } causes[] = {{"throttle spike", Decided::ThrottleSpike, "impossible throttle spike detected"},
            {"pedals unplugged", Decided::PedalsUnplugged, "pedals disconnected"},
            {"shifter lost in reverse", Decided::ShifterLostInReverse, "shifter disconnected"}};
        const struct {
            const char* name;
            Next next;
        } nexts[] = {{"stop", Next::Stop}, {"API stop", Next::ApiStop}, {"start", Next::Start},
            {"automatic start", Next::AutomaticStart}};
        for (const auto& cause : causes) {
            for (const auto& next : nexts) {
                QTest::addRow("%s, then %s", cause.name, next.name)
                    << cause.cause << next.next << QString::fromLatin1(cause.reason);
            }
        }
    }

    void stopDecidedOnTheTick()
    {
        QFETCH(Decided, cause);
        QFETCH(Next, next);
        QFETCH(QString, reason);

        ControllerRig rig(tickedTiming());
        QuorvexController& c = rig.controller();
        auto& devices = rig.devices();
        auto& tx = rig.transmitter();
        auto tick = [&rig](int times) {
            for (int i = 0; i < times; ++i)
                QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
        };
        CarSetup car(rig);
        QVERIFY(car.ok);
        const int shifter = devices.plugShifter();
        QVERIFY(c.connectShifter(rig.deviceIndex(shifter)));
        AxisSettings s = c.axisSettings();
        s.softStartEnabled = false;
        s.stuckThrottleDetectionEnabled = false;
        // On only in the row about the spike, so that the sudden pedal movements of the other rows
        // cannot stop the car for that reason instead of their own.
        s.throttleSpikeRejectionEnabled = cause == Decided::ThrottleSpike;
        // Needed for the row that loses the shifter in reverse; with reverse disabled the gear
        // could not count.
        s.reverseEnabled = true;
        c.setAxisSettings(s);
        QSignalSpy monitor(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(monitor.count() >= 2);
        if (next == Next::AutomaticStart)
            c.setAutoStartEnabled(true);
        else
            c.start();
        QVERIFY(c.isRunning());
        tick(2);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        switch (cause) {
        case Decided::ThrottleSpike:
            // From 0 to half, back to 0 and on to full, one tick each: a movement the spike
            // rejection takes for impossible.
            car.throttle(0.5);
            tick(1);
            car.throttle(0.0);
            tick(1);
            car.throttle(1.0);
            tick(1);
            break;
        case Decided::PedalsUnplugged:
            car.throttle(0.3);
            tick(1);
            devices.unplug(car.pedals);
            tick(1);
            break;
        case Decided::ShifterLostInReverse:
            devices.setButton(shifter, 7, true); // reverse, in the default shifter mapping
            // A button has to be seen pressed for several polls before the gear follows; the two
            // extra ticks leave a margin. The next line makes sure reverse is really in before the
            // shifter goes.
            tick(quorvex::InputDevice::kDebouncePolls + 2);
            QCOMPARE(c.gear(), -1);
            car.throttle(0.3);
            tick(1);
            devices.unplug(shifter);
            tick(1);
            break;
        }
        // Decided: no frame goes out any more, and nothing has run on this
        // thread's event loop since.
        QVERIFY(!c.isRunning());
        // The number of frames at the moment of the decision. All that follows is measured against
        // it: the same number if nothing starts again, one more after a new start and one tick.
        const int frames = int(c.frameCount());
        const QString told = kSafetyText.arg(reason);
        // Makes a new start possible, so that a refusal for a pressed pedal or missing pedals
        // cannot be mistaken for the block being tested. Unplugged pedals have to be connected
        // again by hand.
        auto restore = [&] {
            car.throttle(0.0);
            car.brake(0.0);
            if (cause == Decided::PedalsUnplugged) {
                devices.replug(car.pedals);
                QVERIFY(c.connectPedals(rig.deviceIndex(car.pedals)));
            }
        };

        switch (next) {
        case Next::Stop:
            c.stop();
            break;
        case Next::ApiStop: {
            quorvex::WsTransmissionHandler api(&c, nullptr);
            QCOMPARE(api.handleEvent(QStringLiteral("action_stop"), {}).value(QStringLiteral("success")),
                QJsonValue(true));
            break;
        }
        case Next::Start:
            restore();
            // The pending stop is completed inside this call. If it were left for later, it would
            // end the new run moments after its start.
            c.start();
            QVERIFY(c.isRunning());
            break;
        case Next::AutomaticStart:
            // Completed as usual; the devices come back and the wheel base
            // is connected again, which would start an automatic start.
            QTRY_COMPARE(spyTexts(errors).count(told), 1);
            restore();
            c.disconnectWheelBase();
            QVERIFY(c.connectWheelBase(rig.deviceIndex(car.wheel)));
            // Connecting the wheel base last starts a transmission in autoStart(); after a stop
            // for safety it must not, though everything is connected and released.
            QVERIFY(!c.isRunning());
            break;
        }
        // Checked before the event loop runs again, so the call itself has delivered the reason.
        // The second check, after 50 ms, makes sure that the completion still queued does not
        // deliver it again.
        QCOMPARE(spyTexts(errors).count(told), 1);
        settle(50);
        QCOMPARE(spyTexts(errors).count(told), 1);
        if (next == Next::Start) {
            QVERIFY(c.isRunning());
            // Other commands, such as a keepalive in between, are left out. The STOP of the ended
            // run must reach the transmitter before the second START, not after it.
            QList<QByteArray> order;
            for (const QByteArray& command : tx.commandTexts()) {
                if (command == "START" || command == "STOP")
                    order.append(command);
            }
            QCOMPARE(order, QList<QByteArray>({"START", "STOP", "START"}));
            tick(1);
            // The controller's own count begins again at 0 with the new start, but the simulator's
            // record goes on, so it holds the old frames plus the one just ticked.
            QTRY_COMPARE(int(tx.rcFrames().size()), frames + 1);
            return;
        }
        QVERIFY(!c.isRunning());
        QTRY_COMPARE(int(tx.rcFrames().size()), frames);
        // One START and one STOP in all: neither the extra stop nor the reconnected wheel base has
        // sent another command.
        QCOMPARE(commandCount(tx, "START"), 1);
        QCOMPARE(commandCount(tx, "STOP"), 1);
        if (next == Next::AutomaticStart) {
            // The user's start lifts the block.
            c.start();
            // The same connected devices and released pedals as a moment ago, but now the user
            // asks for the start, and it goes through.
            QVERIFY(c.isRunning());
        }
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included below, after the class.
VELT_TEST_MAIN(TestTransmission)
#include "tst_transmission.moc"
