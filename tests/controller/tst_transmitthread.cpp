// The transmit tick on its own thread, as the program runs it: frames go on
// while this thread is busy, they follow the controls, and a lost device
// ends them at once with what the user is told on this thread.

#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "link/crsfprotocol.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/spytexts.h"

#include <QSignalSpy>
#include <QThread>

using quorvex::AxisSettings;
using quorvex::JoyAxis;
using quorvex::QuorvexController;
using velt::test::ControllerRig;
using velt::test::spyTexts;

namespace {

const QString kSafetyText = QStringLiteral(
    "Transmission stopped for safety: %1. Verify the pedals and press Start Transmission again.");

enum class Lost { WheelBase, Pedals, Joystick };

int commandCount(const velt::test::TransmitterSimulator& tx, const QByteArray& text)
{
    return int(tx.commandTexts().count(text));
}

} // namespace

Q_DECLARE_METATYPE(Lost)

class TstTransmitThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A busy spell of this thread (a dialog opening, a flood of API
    // requests) no longer holds the frames back; they carry the controls as
    // they are, and this thread announces every one of them afterwards.
    void framesGoOnWhileThisThreadIsBusy()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        c.setTransmitThread(true);
        QVERIFY(c.hasTransmitThread());
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        QVERIFY(rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(wheel))
            && c.connectPedals(rig.deviceIndex(pedals)));
        QSignalSpy sent(&c, &QuorvexController::frameSent);
        c.start();
        QVERIFY(c.isRunning());
        QTRY_VERIFY(sent.count() >= 3);

        rig.devices().setAxis(wheel, JoyAxis::X, 1.0);
        const uint before = c.frameCount();
        QThread::msleep(500);
        QVERIFY(c.frameCount() > before);

        // Full right lock on the wire, and every frame announced in order.
        QTRY_COMPARE(rig.transmitter().lastRcChannel(0, qsizetype(c.frameCount())),
            quorvex::CrsfProtocol::floatToChannel(1.0f));
        c.stop();
        QCOMPARE(sent.count(), qsizetype(c.frameCount()));
        for (qsizetype i = 0; i < sent.count(); ++i)
            QCOMPARE(sent.at(i).first().toUInt(), uint(i + 1));
        QTRY_COMPARE(commandCount(rig.transmitter(), "STOP"), 1);
        QCOMPARE(rig.transmitter().rcFrames().size(), sent.count());
    }

    // What a lost device does with the tick on its own thread: the frames
    // end before one is built without it, "STOP" goes out once, and the user
    // is told what the tick on this thread tells.
    void lostDeviceEndsTheFrames_data()
    {
        QTest::addColumn<Lost>("device");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("wheel base") << Lost::WheelBase << QStringList {"Wheel base disconnected"};
        QTest::newRow("pedals") << Lost::Pedals
                                << QStringList {
                                       "Pedals disconnected", kSafetyText.arg("pedals disconnected")};
        QTest::newRow("helicopter joystick") << Lost::Joystick << QStringList {"Joystick disconnected"};
    }

    void lostDeviceEndsTheFrames()
    {
        QFETCH(Lost, device);
        QFETCH(QStringList, messages);

        ControllerRig rig;
        QuorvexController& c = rig.controller();
        c.setTransmitThread(true);
        auto& devices = rig.devices();
        auto& tx = rig.transmitter();
        AxisSettings direct;
        direct.softStartEnabled = false;
        direct.stuckThrottleDetectionEnabled = false;
        c.setAxisSettings(direct);

        const int wheel = devices.plugWheel();
        const int pedals = devices.plugPedals();
        QVERIFY(rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(wheel))
            && c.connectPedals(rig.deviceIndex(pedals)));
        int joystick = -1;
        if (device == Lost::Joystick) {
            joystick = devices.plugJoystick();
            QVERIFY(c.connectHeliJoystick(rig.deviceIndex(joystick)));
            rig.profiles().ensureActiveForVehicleType(
                QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        }
        c.start();
        QVERIFY(c.isRunning());
        QTRY_VERIFY(tx.rcFrames().size() >= 5);

        // Frames after "STOP" in the order the transmitter reads them.
        int framesAfterStop = 0;
        bool stopped = false;
        QObject::connect(&tx, &velt::test::TransmitterSimulator::commandReceived, &tx,
            [&stopped](const QByteArray& text) { stopped = stopped || text == "STOP"; });
        QObject::connect(&tx, &velt::test::TransmitterSimulator::frameReceived, &tx, [&](uint8_t type) {
            framesAfterStop += stopped && type == quorvex::CrsfFrameType::RC_CHANNELS_PACKED;
        });
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        devices.unplug(device == Lost::WheelBase ? wheel : device == Lost::Pedals ? pedals : joystick);

        QTRY_VERIFY(!c.isRunning());
        QTRY_COMPARE(commandCount(tx, "STOP"), 1);
        QTest::qWait(100);
        QCOMPARE(spyTexts(errors), messages);
        QCOMPARE(commandCount(tx, "STOP"), 1);
        QCOMPARE(framesAfterStop, 0);
        QCOMPARE(tx.rcFrames().size(), qsizetype(c.frameCount()));
    }

    // A transmitter that takes no data for a while (a stalled USB link) and
    // then reads again: it gets the commands written meanwhile, in order,
    // and then the controls as they are now, never the frames it missed.
    void stalledTransmitterGetsTheNewestControls()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        c.setTransmitThread(true);
        auto& devices = rig.devices();
        auto& tx = rig.transmitter();
        const int wheel = devices.plugWheel();
        const int pedals = devices.plugPedals();
        QVERIFY(rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(wheel))
            && c.connectPedals(rig.deviceIndex(pedals)));

        // Empty lines fill the link: they read as keepalives.
        QVERIFY(tx.pty().stallReading('\n') > 0);
        c.start();
        QVERIFY(c.isRunning());
        for (int step = 1; step <= 10; ++step) {
            devices.setAxis(wheel, JoyAxis::X, step / 10.0);
            QTest::qWait(30);
            if (step % 4 == 0)
                QCOMPARE(c.serialWrite("HELLO " + QByteArray::number(step) + QByteArray("\n")), qlonglong(8));
        }
        const uint framesMeanwhile = c.frameCount();
        QVERIFY(framesMeanwhile > 20);
        QCOMPARE(tx.rcFrames().size(), 0);

        tx.pty().resumeReading();
        const int fullLock = quorvex::CrsfProtocol::floatToChannel(1.0f);
        QTRY_VERIFY(!tx.rcFrames().isEmpty());
        QCOMPARE(tx.rcFrames().first().channels[0], fullLock);
        QTRY_VERIFY(tx.rcFrames().size() >= 5);
        c.stop();
        QTRY_COMPARE(commandCount(tx, "STOP"), 1);

        QByteArrayList commands = tx.commandTexts();
        commands.removeAll(QByteArray());
        QCOMPARE(commands, QByteArrayList({"START", "HELLO 4", "HELLO 8", "STOP"}));
        for (const velt::test::RcFrameRecord& frame : tx.rcFrames())
            QCOMPARE(frame.channels[0], fullLock);
        QCOMPARE(tx.badFrames(), 0);
        QVERIFY(tx.rcFrames().size() < qsizetype(c.frameCount()));
    }

    // The tick's thread ends with the controller, mid-run too.
    void endsWithTheController()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        c.setTransmitThread(true);
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        QVERIFY(rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(wheel))
            && c.connectPedals(rig.deviceIndex(pedals)));
        c.start();
        QTRY_VERIFY(rig.transmitter().rcFrames().size() >= 3);
        rig.destroyController();
        QTRY_COMPARE(commandCount(rig.transmitter(), "STOP"), 1);
        const qsizetype frames = rig.transmitter().rcFrames().size();
        QTest::qWait(50);
        QCOMPARE(rig.transmitter().rcFrames().size(), frames);
    }
};

VELT_TEST_MAIN(TstTransmitThread)
#include "tst_transmitthread.moc"
