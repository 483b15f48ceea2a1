// The active profile's records of the car's controllers drive them, however
// the profile became active, and a mapping answered saved is in them.

#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"
#include "support/builtinpedals.h"
#include "support/controllerrig.h"

#include <QFile>
#include <QSignalSpy>

using quorvex::AxisMapping;
using quorvex::DeviceConnections;
using quorvex::JoyAxis;
using quorvex::QuorvexController;
using quorvex::ShifterMapping;
using velt::test::ControllerRig;

namespace {

constexpr int kSteering = 0;
constexpr int kThrottle = 1;
constexpr int kPedalAxis = 5; // lZ, throttle and brake of the built-in pedals
constexpr int kReverseAt = 9; // a shifter button no default gear uses
constexpr int kDefaultReverse = 7; // the default gear buttons' reverse
constexpr int kSetBrakeAxis = 3; // lRz: the brake of a pedal set's own preset

// What the car sends for a few fixed positions of its controls: the
// steering half left, the built-in pedals' upper half pressed, and the same
// with shifter button 9 held.
struct Wire {
    int steering = -1;
    int pedal = -1;
    int pedalOnButton9 = -1;
    // With a pedal set plugged: its lRz pressed 30 %, the wheel's pedal
    // released; and the wheel's pedal pressed with shifter button 7 held.
    int setPedal = -1;
    int pedalOnButton7 = -1;
    friend bool operator==(const Wire&, const Wire&) = default;
};

QString text(const Wire& w)
{
    return QStringLiteral("CH1 %1, CH2 %2, CH2 on button 9 %3, CH2 on the set's pedal %4, on button 7 %5")
        .arg(w.steering)
        .arg(w.pedal)
        .arg(w.pedalOnButton9)
        .arg(w.setPedal)
        .arg(w.pedalOnButton7);
}

// A wheel with its own pedals on one axis and a shifter, and when asked a
// separate pedal set, on the rig's transmitter.
struct Car {
    explicit Car(ControllerRig& r, bool withPedalSet = false)
        : rig(r),
          wheel(r.devices().plugJoystick(QStringLiteral("Virtual Wheel With Pedals"))),
          shifter(r.devices().plugShifter()),
          pedalSet(withPedalSet ? r.devices().plugPedals(QStringLiteral("Virtual Pedal Set")) : -1)
    {
    }
    QuorvexController& c() { return rig.controller(); }
    bool connect()
    {
        return rig.connectTransmitter() && c().connectWheelBase(rig.deviceIndex(wheel))
            && c().connectShifter(rig.deviceIndex(shifter));
    }
    // A start of the program on the active profile, which finds the
    // devices it remembers again. True when it found all three.
    bool restart()
    {
        rig.destroyController();
        c().autoConnectDevices();
        return c().isSerialConnected() && c().isWheelBaseConnected() && c().isShifterConnected();
    }

    // The channel once a dozen more frames have gone out with the controls
    // as they are.
    int settled(int channel)
    {
        const uint from = c().frameCount();
        if (!QTest::qWaitFor([&] { return c().frameCount() >= from + 12; }, 10000))
            return -1;
        return rig.transmitter().lastRcChannel(channel, c().frameCount());
    }

    // Transmits with only the program's loop running and reads the wire.
    Wire drive()
    {
        Wire w;
        rig.devices().setRawAxis(wheel, kSteering, -0.5);
        rig.devices().setRawAxis(wheel, kPedalAxis, 0.0);
        rig.devices().setButton(shifter, kReverseAt, false);
        QSignalSpy monitor(&c(), &QuorvexController::inputChanged);
        if (!QTest::qWaitFor([&] { return monitor.count() >= 3; }, 10000))
            return w;
        rig.transmitter().clearRecords(); // counted afresh with this start's frames
        c().start();
        if (!c().isRunning())
            return w;
        // Past the built-in pedals' check of where their axis rests.
        const uint started = c().frameCount();
        if (!QTest::qWaitFor([&] { return c().frameCount() >= started + 40; }, 10000))
            return w;
        w.steering = settled(kSteering);
        rig.devices().setRawAxis(wheel, kPedalAxis, 0.8);
        w.pedal = settled(kThrottle);
        rig.devices().setRawAxis(wheel, kPedalAxis, 0.0);
        rig.devices().setButton(shifter, kReverseAt, true);
        settled(kThrottle);
        rig.devices().setRawAxis(wheel, kPedalAxis, 0.8);
        w.pedalOnButton9 = settled(kThrottle);
        rig.devices().setRawAxis(wheel, kPedalAxis, 0.0);
        rig.devices().setButton(shifter, kReverseAt, false);
        if (pedalSet >= 0) {
            settled(kThrottle);
            rig.devices().setRawAxis(pedalSet, kSetBrakeAxis, 0.4); // 30 % of its travel
            w.setPedal = settled(kThrottle);
            rig.devices().setRawAxis(pedalSet, kSetBrakeAxis, 1.0);
            rig.devices().setButton(shifter, kDefaultReverse, true);
            settled(kThrottle);
            rig.devices().setRawAxis(wheel, kPedalAxis, 0.8);
            w.pedalOnButton7 = settled(kThrottle);
            rig.devices().setRawAxis(wheel, kPedalAxis, 0.0);
            rig.devices().setButton(shifter, kDefaultReverse, false);
        }
        c().stop();
        return w;
    }

    ControllerRig& rig;
    int wheel;
    int shifter;
    int pedalSet;
};

} // namespace

class TestDeviceRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two profiles hold records of the same wheel and shifter. After a
    // switch with the devices open, the car sends what a start on the
    // profile switched to sends: its steering side, its throttle half of
    // the built-in pedals and its reverse button.
    void switchDrivesAsAStart_data()
    {
        QTest::addColumn<bool>("steeringInverted"); // in B
        QTest::addColumn<bool>("throttleInverted"); // in B
        QTest::addColumn<int>("reverseButton"); // in B; A keeps button 7
        QTest::addColumn<bool>("fromB");

        for (const bool fromB : {false, true}) {
            const char* way = fromB ? "B to A" : "A to B";
            QTest::addRow("steering inverted, reverse on 9, %s", way) << true << false << kReverseAt << fromB;
            QTest::addRow("pedal halves swapped, %s", way) << false << true << 7 << fromB;
        }
    }

    void switchDrivesAsAStart()
    {
        QFETCH(bool, steeringInverted);
        QFETCH(bool, throttleInverted);
        QFETCH(int, reverseButton);
        QFETCH(bool, fromB);

        ControllerRig rig;
        Car car(rig);
        QVERIFY(car.connect());
        quorvex::AxisSettings s = car.c().axisSettings();
        s.softStartEnabled = false;
        s.throttleSpikeRejectionEnabled = false;
        s.stuckThrottleDetectionEnabled = false;
        s.reverseEnabled = true;
        QVERIFY(car.c().setAxisSettings(s));
        QVERIFY(car.c().setWheelBaseAxisMapping(velt::test::builtInPedalsMapping()));

        quorvex::ProfileManager& store = rig.profiles();
        const QString a = store.activeProfileId();
        const QString b = store.duplicateProfile(a, QStringLiteral("B"));
        DeviceConnections& records = store.profile(b)->deviceConnections;
        records.wheelBase.axisMapping.inverted[0] = steeringInverted;
        records.wheelBase.axisMapping.inverted[1] = throttleInverted;
        records.shifter.shifterMapping.buttonIndex[1] = reverseButton;
        records.shifter.hasCustomShifterMapping = true;
        QVERIFY(store.saveProfile(b));

        const QString from = fromB ? b : a;
        const QString to = fromB ? a : b;
        QVERIFY(store.setActiveProfile(from));
        QVERIFY(car.restart());
        const Wire before = car.drive();
        QVERIFY2(before.steering >= 0 && before.pedalOnButton9 >= 0, qPrintable(text(before)));

        QVERIFY(rig.profiles().setActiveProfile(to));
        const Wire switched = car.drive();

        QVERIFY(car.restart());
        const Wire started = car.drive();
        QVERIFY2(started.pedalOnButton9 >= 0, qPrintable(text(started)));
        QVERIFY2(started != before, qPrintable(text(started))); // the profiles differ on the wire
        QVERIFY2(switched == started,
            qPrintable(QStringLiteral("after the switch %1; started %2").arg(text(switched), text(started))));
    }

    // Profile B knows a separate pedal set (with a mapping of its own), a
    // shifter, or both; A knows only the wheel with its own pedals. A switch
    // from B to A with everything open drives as a start on A does: what A
    // has no record of takes no part (the wheel's pedal drives, the set's
    // does nothing, the shifter's reverse button is no reverse). Nothing of
    // it is written into A's file.
    void switchDropsWhatTheProfileDoesNotKnow_data()
    {
        QTest::addColumn<bool>("bKnowsPedalSet");
        QTest::addColumn<bool>("bKnowsShifter");
        QTest::newRow("pedal set only B knows") << true << false;
        QTest::newRow("shifter only B knows") << false << true;
        QTest::newRow("pedal set and shifter only B knows") << true << true;
    }

    void switchDropsWhatTheProfileDoesNotKnow()
    {
        QFETCH(bool, bKnowsPedalSet);
        QFETCH(bool, bKnowsShifter);

        ControllerRig rig;
        Car car(rig, true);
        QuorvexController& c = car.c();
        QVERIFY(rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(car.wheel)));
        quorvex::AxisSettings s = c.axisSettings();
        s.softStartEnabled = false;
        s.throttleSpikeRejectionEnabled = false;
        s.stuckThrottleDetectionEnabled = false;
        s.reverseEnabled = true;
        QVERIFY(c.setAxisSettings(s));
        QVERIFY(c.setWheelBaseAxisMapping(velt::test::builtInPedalsMapping()));

        quorvex::ProfileManager& store = rig.profiles();
        const QString a = store.activeProfileId();
        const QString b = store.duplicateProfile(a, QStringLiteral("B"));
        QVERIFY(store.setActiveProfile(b));
        if (bKnowsPedalSet) {
            QVERIFY(c.connectPedals(rig.deviceIndex(car.pedalSet)));
            // Its own record: throttle and brake the other way round from
            // the set's preset.
            AxisMapping swapped = c.pedals()->axisMapping();
            std::swap(swapped.map[1], swapped.map[2]);
            QVERIFY(c.setPedalsAxisMapping(swapped));
        }
        if (bKnowsShifter)
            QVERIFY(c.connectShifter(rig.deviceIndex(car.shifter)));
        const DeviceConnections recordsOfA = store.profile(a)->deviceConnections;
        QVERIFY(!recordsOfA.pedals.hasIdentity() && !recordsOfA.shifter.hasIdentity());

        QVERIFY(store.setActiveProfile(a));
        const Wire switched = car.drive();
        QCOMPARE(rig.savedProfile().deviceConnections, recordsOfA);

        car.restart();
        QVERIFY(
            car.c().isWheelBaseConnected() && !car.c().isPedalsConnected() && !car.c().isShifterConnected());
        const Wire started = car.drive();
        QVERIFY2(started.pedal > 992 && started.pedalOnButton7 > 992, qPrintable(text(started)));
        QVERIFY2(switched == started,
            qPrintable(QStringLiteral("after the switch %1; started %2").arg(text(switched), text(started))));
    }

    // A profile made while the devices run has no record of them: made
    // active, it closes them, as a start on it would not open them. Once
    // they are connected in it, a mapping set in it is kept with the device
    // it was set on, and the next start finds that device again and drives
    // with it.
    void mappingInANewProfileIsKept_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("steering inverted") << "steering inverted";
        QTest::newRow("reverse on button 9") << "reverse on button 9";
        QTest::newRow("reverse found on button 9") << "reverse found on button 9";
    }

    void mappingInANewProfileIsKept()
    {
        QFETCH(QString, what);

        ControllerRig rig;
        Car car(rig);
        QVERIFY(car.connect());
        quorvex::ProfileManager& store = rig.profiles();
        QVERIFY(store.setActiveProfile(store.createProfile(QStringLiteral("New"))));
        QuorvexController& c = car.c();
        QVERIFY(c.isSerialConnected() && !c.isWheelBaseConnected() && !c.isShifterConnected());
        QVERIFY(car.connect());

        AxisMapping steering = c.wheelBase()->axisMapping();
        steering.inverted[0] = !steering.inverted[0];
        ShifterMapping gears;
        gears.buttonIndex[1] = kReverseAt;
        if (what == QLatin1String("steering inverted")) {
            QVERIFY(c.setWheelBaseAxisMapping(steering));
        } else if (what == QLatin1String("reverse on button 9")) {
            QVERIFY(c.setShifterMapping(gears));
        } else {
            QSignalSpy found(&c, &QuorvexController::shifterDetectionResult);
            c.startShifterDetection(1);
            rig.devices().setButton(car.shifter, kReverseAt, true);
            QTRY_COMPARE(found.size(), 1);
            QVERIFY(found.last().at(2).toBool());
            rig.devices().setButton(car.shifter, kReverseAt, false);
        }

        car.restart();
        QCOMPARE(rig.profiles().activeProfileName(), QStringLiteral("New"));
        if (what == QLatin1String("steering inverted")) {
            QVERIFY(rig.controller().isWheelBaseConnected());
            QCOMPARE(rig.controller().wheelBase()->axisMapping(), steering);
        } else {
            QVERIFY(rig.controller().isShifterConnected());
            QCOMPARE(rig.controller().shifterMapping(), gears);
        }
    }

    // With neither the device open nor a record of it in the profile, a
    // mapping could be kept nowhere: refused, nothing changed.
    void mappingWithoutTheDeviceIsRefused_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("shifter buttons")
            << "shifter buttons"
            << "Connect the shifter in this profile first: its mapping is saved with the device.";
        QTest::newRow("wheel base axes")
            << "wheel base axes"
            << "Connect the wheel base in this profile first: its mapping is saved with the device.";
        QTest::newRow("pedal axes")
            << "pedal axes"
            << "Connect the pedals in this profile first: their mapping is saved with "
               "the device.";
    }

    void mappingWithoutTheDeviceIsRefused()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QFile file(rig.profiles().profileFilePath(rig.profiles().activeProfileId()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        ShifterMapping gears;
        gears.buttonIndex[1] = kReverseAt;
        const AxisMapping axes = velt::test::builtInPedalsMapping();
        if (what == QLatin1String("shifter buttons"))
            QVERIFY(!c.setShifterMapping(gears));
        else if (what == QLatin1String("wheel base axes"))
            QVERIFY(!c.setWheelBaseAxisMapping(axes));
        else
            QVERIFY(!c.setPedalsAxisMapping(axes));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), message);
        QCOMPARE(c.shifterMapping(), ShifterMapping());
        QVERIFY(c.wheelBase()->axisMapping() != axes && c.pedals()->axisMapping() != axes);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
};

VELT_TEST_MAIN(TestDeviceRecords)
#include "tst_devicerecords.moc"
