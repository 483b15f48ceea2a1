// "STOP" is the last thing the transmitter hears when a transmission ends
// with the automatic start on: nothing the teardown or the user's
// disconnect does starts it again, and a transmitter that is briefly not
// reading as its port closes still gets the "STOP".

#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "link/quorvexserialport.h"
#include "profiles/profilemanager.h"
#include "support/builtinpedals.h"
#include "support/controllerrig.h"
#include "support/transmitterwire.h"

#include <QSignalSpy>

using quorvex::QuorvexController;
using quorvex::QuorvexSerialPort;
using velt::test::ControllerRig;
using velt::test::TransmitterSimulator;

namespace {

enum class Vehicle {
    BuiltInPedals, // a wheel whose mapping uses its own pedals
    BuiltInAndSeparatePedals, // the same, with separate pedals connected too
    SeparatePedals,
    Helicopter,
};

enum class Exit { ControllerDeleted, PedalsDisconnected };

// Connects the vehicle's devices and the transmitter; false when one fails.
bool connectVehicle(ControllerRig& rig, Vehicle vehicle)
{
    QuorvexController& c = rig.controller();
    auto& devices = rig.devices();
    if (vehicle == Vehicle::Helicopter) {
        rig.profiles().ensureActiveForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        const int joystick = devices.plugJoystick();
        return c.isHelicopterMode() && rig.connectTransmitter()
            && c.connectHeliJoystick(rig.deviceIndex(joystick));
    }
    if (vehicle == Vehicle::SeparatePedals) {
        const int wheel = devices.plugWheel();
        const int pedals = devices.plugPedals();
        return rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(wheel))
            && c.connectPedals(rig.deviceIndex(pedals));
    }
    const int wheel = devices.plugJoystick(QStringLiteral("Virtual Wheel With Pedals"));
    if (!rig.connectTransmitter() || !c.connectWheelBase(rig.deviceIndex(wheel)))
        return false;
    c.setWheelBaseAxisMapping(velt::test::builtInPedalsMapping());
    if (vehicle == Vehicle::BuiltInAndSeparatePedals)
        return c.connectPedals(rig.deviceIndex(devices.plugPedals()));
    return true;
}

} // namespace

class TestLastWord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QuorvexSerialPort::setCloseFlushMs(0); }

    void stopIsTheLastWord_data()
    {
        QTest::addColumn<int>("vehicle");
        QTest::addColumn<int>("exit");
        QTest::addColumn<bool>("transmitThread");
        // The transmitter takes nothing from before the start until the
        // port has begun to close.
        QTest::addColumn<bool>("notReading");

        for (const bool thread : {false, true}) {
            const char* on = thread ? ", transmit thread" : "";
            QTest::addRow("built-in pedals, controller deleted%s", on)
                << int(Vehicle::BuiltInPedals) << int(Exit::ControllerDeleted) << thread << false;
            QTest::addRow("helicopter, controller deleted%s", on)
                << int(Vehicle::Helicopter) << int(Exit::ControllerDeleted) << thread << false;
            QTest::addRow("built-in pedals mapped, separate pedals disconnected%s", on)
                << int(Vehicle::BuiltInAndSeparatePedals) << int(Exit::PedalsDisconnected) << thread << false;
            QTest::addRow("separate pedals, controller deleted, transmitter not reading%s", on)
                << int(Vehicle::SeparatePedals) << int(Exit::ControllerDeleted) << thread << true;
            QTest::addRow("built-in pedals, controller deleted, transmitter not reading%s", on)
                << int(Vehicle::BuiltInPedals) << int(Exit::ControllerDeleted) << thread << true;
        }
    }

    void stopIsTheLastWord()
    {
        QFETCH(int, vehicle);
        QFETCH(int, exit);
        QFETCH(bool, transmitThread);
        QFETCH(bool, notReading);
        ControllerRig rig;
        rig.controller().setTransmitThread(transmitThread);
        TransmitterSimulator& tx = rig.transmitter();
        velt::test::TransmitterWire wire(tx);
        QVERIFY(connectVehicle(rig, Vehicle(vehicle)));
        QuorvexController& c = rig.controller();
        QVERIFY(c.isReadyToTransmit());
        QVERIFY(!c.isRunning());

        // Empty lines fill the link: they read as keepalives.
        if (notReading)
            QVERIFY(tx.pty().stallReading('\n') > 0);
        c.setAutoStartEnabled(true);
        QVERIFY(c.isRunning());
        QTRY_VERIFY(c.frameCount() >= 3);
        if (!notReading)
            QTRY_VERIFY(wire.heard.count(QStringLiteral("RC")) >= 3);

        if (notReading) {
            // As long as it takes here: a busy machine must not pass for a
            // lost "STOP".
            QuorvexSerialPort::setCloseFlushMs(20000);
            tx.pty().resumeReadingElsewhere(100);
        }
        if (Exit(exit) == Exit::ControllerDeleted) {
            rig.destroyController();
        } else {
            c.disconnectPedals();
            QVERIFY(!c.isRunning());
        }
        if (notReading)
            tx.pty().endReadingElsewhere();

        QTRY_VERIFY(wire.heard.contains(QStringLiteral("STOP")));
        QTest::qWait(100);
        QCOMPARE(wire.heard.first(), QStringLiteral("START"));
        QCOMPARE(wire.heard.last(), QStringLiteral("STOP"));
        QCOMPARE(wire.heard.count(QStringLiteral("START")), 1);
        QCOMPARE(wire.heard.count(QStringLiteral("STOP")), 1);
        if (Exit(exit) == Exit::PedalsDisconnected)
            QVERIFY(!rig.controller().isRunning());
    }

    // The automatic start judges a wheel by its saved mapping, which the
    // connect applies only after the device is open: a wheel remembered
    // with its own pedals starts as it is connected, once.
    void automaticStartWithTheWheelsOwnPedals()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QVERIFY(connectVehicle(rig, Vehicle::BuiltInPedals));
        c.disconnectWheelBase();
        c.setAutoStartEnabled(true);
        QVERIFY(!c.isRunning());
        QSignalSpy started(&c, &QuorvexController::runningChanged);

        QVERIFY(c.connectWheelBase(rig.deviceIndex(0)));
        QVERIFY(c.wheelBase()->axisMapping().combinedPedals);
        QVERIFY(c.isRunning());
        QCOMPARE(started.count(), 1);
    }
};

VELT_TEST_MAIN(TestLastWord)
#include "tst_lastword.moc"
