// The transmit tick on its own thread, as the program runs it: frames go on
// while this thread is busy, they follow the controls, and a lost device
// ends them at once with what the user is told on this thread.

#include "support/testmain.h"

#include "api/wstransmissionhandler.h"
#include "controller/quorvexcontroller.h"
#include "link/crsfprotocol.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/spytexts.h"

#include <QDeadlineTimer>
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

        // The stop is decided on the tick's thread: every reader sees it
        // from then on, before this thread has run a single event, and a
        // phone's start is not told "Already running" while nothing is sent.
        QDeadlineTimer decided(10000);
        while (c.isRunning() && !decided.hasExpired())
            QThread::msleep(1);
        QVERIFY(!c.isRunning());
        quorvex::WsTransmissionHandler api(&c, nullptr);
        const QJsonObject reply = api.handleEvent(QStringLiteral("action_start"), QJsonObject());
        QCOMPARE(reply.value(QStringLiteral("success")), QJsonValue(false));
        QVERIFY(reply.value(QStringLiteral("message")).toString() != QStringLiteral("Already running"));

        QTRY_VERIFY(!c.isRunning());
        QTRY_COMPARE(commandCount(tx, "STOP"), 1);
        QTest::qWait(100);
        QCOMPARE(spyTexts(errors), messages);
        QCOMPARE(commandCount(tx, "STOP"), 1);
        QCOMPARE(framesAfterStop, 0);
        QCOMPARE(tx.rcFrames().size(), qsizetype(c.frameCount()));
    }

    // A setting changed while the tick runs on its own thread, and then this
    // thread leaves the controller alone while frames go out: nothing the
    // change wrote may escape the frame lock (ThreadSanitizer sees it here,
    // with no later lock on this thread to hide it), and the frames go on.
    void settingChangedWhileTheTickRuns_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : {"drive settings", "button mappings", "LED strip", "shifter mapping",
                 "reverse", "steering end points", "channel value", "helicopter settings",
                 "helicopter settings in memory", "rate mode", "profile renamed"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void settingChangedWhileTheTickRuns()
    {
        QFETCH(QString, change);
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        c.setTransmitThread(true);
        const bool helicopter = change.startsWith(QLatin1String("helicopter")) || change == "rate mode";
        if (helicopter)
            rig.profiles().ensureActiveForVehicleType(
                QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        const int joystick = rig.devices().plugJoystick();
        QVERIFY(rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(wheel))
            && c.connectPedals(rig.deviceIndex(pedals)) && c.connectHeliJoystick(rig.deviceIndex(joystick)));
        c.start();
        QVERIFY(c.isRunning());
        QTRY_VERIFY(rig.transmitter().rcFrames().size() >= 3);

        if (change == "drive settings") {
            AxisSettings s = c.axisSettings();
            s.pitLimiterEnabled = !s.pitLimiterEnabled;
            c.setAxisSettings(s);
        } else if (change == "button mappings") {
            quorvex::ButtonMappings m = c.buttonMappings();
            quorvex::ButtonMapping one;
            one.buttonIndex = 3;
            one.channel = 5;
            m.mappings.append(one);
            c.setButtonMappings(m);
        } else if (change == "LED strip") {
            quorvex::LedSettings led = c.ledSettings();
            led.ledCount += 3;
            c.setLedSettings(led);
        } else if (change == "shifter mapping") {
            quorvex::ShifterMapping shifter = c.shifterMapping();
            shifter.buttonIndex[2] = 7;
            c.setShifterMapping(shifter);
        } else if (change == "reverse") {
            c.setReverseMode(true);
        } else if (change == "steering end points") {
            c.setSteeringEndpoints(100, 1000, 1900);
        } else if (change == "channel value") {
            c.setChannelValue(14, 1500);
        } else if (change == "helicopter settings" || change == "helicopter settings in memory") {
            // In flight only what the attitude display shows may change.
            quorvex::HelicopterConfig h = c.helicopterConfig();
            h.invertRoll = !h.invertRoll;
            if (change == "helicopter settings")
                QVERIFY(c.setHelicopterConfig(h));
            else
                QVERIFY(c.applyHelicopterConfig(h));
        } else if (change == "rate mode") {
            c.setHeliRateMode(quorvex::HeliRateMode::ThreeD);
        } else {
            // Another profile waits for the stop; a new name reaches the tick.
            QVERIFY(
                rig.profiles().renameProfile(rig.profiles().activeProfileId(), QStringLiteral("Renamed")));
        }

        // No event and no lock on this thread while the tick works on.
        QThread::msleep(150);
        QVERIFY(c.isRunning());
        QTRY_VERIFY(rig.transmitter().rcFrames().size() >= 20);
        c.stop();
        QTRY_COMPARE(commandCount(rig.transmitter(), "STOP"), 1);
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
