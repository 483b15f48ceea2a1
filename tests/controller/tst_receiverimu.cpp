/*
 * Drives gyro calibration and mounting detection in ReceiverConfigManager against a simulated
 * transmitter, car and USB receiver. A test scripts the simulated answers first, then opens the
 * radio path, the cable or both, starts a procedure, and waits in the Qt event loop for the
 * manager's state and text to change. What the manager sent is checked too: parameter writes over
 * the radio, command lines over USB. The yaw test also runs the motion telemetry sender, to see
 * that a calibration does not disturb the heading it shows. A rig belongs to one test run, so
 * nothing carries over between tests or data rows.
 */
#include "support/testmain.h"

#include "api/wsreceiverhandler.h"
#include "controller/motiontelemetrysender.h"
#include "support/receiverrig.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>

#include <cmath>

using quorvex::MotionTelemetrySender;
using quorvex::ReceiverConfigManager;
using velt::test::ReceiverRig;
using velt::test::TransmitterSimulator;
using velt::test::VirtualElrsReceiver;

using Writes = QList<QPair<int, int>>;

namespace {

// Parameter number of the calibration, used both by the write handlers and by the expected writes.
// In those writes the value 1 starts a calibration, 6 follows each busy report, 4 answers a
// request to confirm and 5 cancels.
constexpr int kGyro = 13;
// The two mounting steps are separate parameters, each started by writing 1. The numbers matter to
// the test that limits the receiver to 16 parameters, because 17 is then out of reach.
constexpr int kMountFlat = 16;
constexpr int kMountNoseUp = 17;

// Command states the receiver reports for the gyro calibration.
constexpr int kFinished = 0;
constexpr int kBusy = 2;
constexpr int kAwaitingConfirm = 3;

// These texts are compared character for character with what the manager shows, so a change of
// wording there has to be made here as well, down to the ellipsis and the degree sign.
const QString kCalibrating = QStringLiteral("Calibrating: keep the car still…");
const QString kCalibrated = QStringLiteral("Gyro calibrated, yaw reset to 0");
const QString kLost = QStringLiteral("Lost the receiver during calibration.");
const QString kLevelRead = QStringLiteral("Level read. Now lift the FRONT of the car about 30° and hold it.");
const QString kMountingSaved =
    QStringLiteral("Mounting saved. Put the car down and keep it still for a second.");
const QString kNoAnswer = QStringLiteral("No answer from the receiver. Try again.");

// Calibration and polls short enough for a test, with room for a loaded
// machine between the receiver's answers.
quorvex::ControllerTiming imuTiming()
{
    // Start from the rig's timing and override only the intervals these tests depend on. Tests of
    // a time limit take this result and shorten one value further.
    quorvex::ControllerTiming t = ReceiverRig::quietTiming();
    t.receiverGyroPollMs = 50;
    // Kept under the 10 second waits in the radio tests, so a calibration that never ends is seen
    // as the manager's own failure, with its text, before the test's wait runs out.
    t.receiverGyroElrsLimitMs = 8000;
    // Intervals no other timer of the rig has, so that a test can find them.
    t.receiverGyroUsbDoneMs = 330;
    // Long enough for another parameter to be read while a step is still under way, as the test of
    // the other step's answer needs, and well within the waits for a step to fail.
    t.receiverMountingStepMs = 1600;
    return t;
}

// How many of the manager's timers with this interval are running.
int runningTimers(const ReceiverConfigManager& m, int intervalMs)
{
    // Timers are recognised by interval alone, so the count means something only for an interval
    // that no other timer below the manager uses. The search is recursive and also finds timers
    // owned by the manager's child objects.
    int running = 0;
    for (const QTimer* t : m.findChildren<QTimer*>()) {
        // A stopped QTimer keeps its interval, so without the isActive check a timer that has
        // already ended would still be counted.
        if (t->interval() == intervalMs && t->isActive())
            ++running;
    }
    return running;
}

// The cable in, nothing asked yet: enough for the console's procedures.
bool plugInCable(ReceiverRig& r)
{
    r.rig.receiver().answerAsReceiver();
    return r.rig.connectReceiver();
}

// The cable in and the receiver read, as the program does it.
bool plugInReceiver(ReceiverRig& r)
{
    // Failures are returned as false and checked by the caller. A QVERIFY in here would only leave
    // this helper, not the test, and its bare return does not fit a bool function.
    r.rig.receiver().answerAsReceiver();
    if (!r.rig.connectReceiver())
        return false;
    r.manager().syncOverUsb();
    return QTest::qWaitFor([&r] { return r.manager().isSynced(); }, 10000);
}

// Transmitting with a V4 receiver found and read over the radio.
bool reachOverRadio(ReceiverRig& r)
{
    // The firmware version has to be in the profile before the start. If the start fails, the &&
    // skips the ten second wait for a sync that cannot come.
    r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
    return r.startWithCar() && QTest::qWaitFor([&r] { return r.manager().isSynced(); }, 10000);
}

Writes writesOf(const VirtualElrsReceiver& car, int param)
{
    // Order and repeats are kept, so a comparison with an expected list also catches an extra poll
    // or a missing one. The result is empty when the parameter was never written, so a caller that
    // takes last() needs a write to have happened.
    Writes out;
    for (const auto& write : car.writes()) {
        if (write.first == param)
            out.append(write);
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the rows, and the slot of the same name without the ending runs once for each row.
class TestReceiverImu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Gyro calibration over the radio ---------------------------------------------

    // The receiver works on it for a while (each report of "busy" is polled
    // once), may ask for a confirmation, and ends with its status text.
    void gyroOverRadio_data()
    {
        // The column types must match exactly what QFETCH and QTEST ask for. That is why the
        // states are stored as int, which is also how the manager's getter is compared, and not as
        // enum values.
        QTest::addColumn<int>("busyReports");
        QTest::addColumn<bool>("asksToConfirm");
        QTest::addColumn<QByteArray>("finalStatus");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Writes>("writes");

        // Three busy reports give four writes: the start (1) and the first two polls (6) are
        // answered busy, and the third poll gets "Done".
        QTest::newRow("done after three busy reports")
            << 3 << false << QByteArray("Done") << int(ReceiverConfigManager::GyroCalDone) << kCalibrated
            << Writes {{kGyro, 1}, {kGyro, 6}, {kGyro, 6}, {kGyro, 6}};
        // The start is answered with the request to confirm, the manager writes 4 by itself, and
        // that write is already answered with "Done", so no poll follows.
        QTest::newRow("confirmation asked")
            << 0 << true << QByteArray("Done") << int(ReceiverConfigManager::GyroCalDone) << kCalibrated
            << Writes {{kGyro, 1}, {kGyro, 4}};
        // The match on "Done" is exact. Other status text counts as a failure and is passed on to
        // the user behind "The receiver says:".
        QTest::newRow("done in lower case is the receiver's own message")
            << 1 << false << QByteArray("done") << int(ReceiverConfigManager::GyroCalFailed)
            << QStringLiteral("The receiver says: done") << Writes {{kGyro, 1}, {kGyro, 6}};
        // The very first answer says finished but carries no text. Finished alone is not success,
        // and with nothing to quote a general message is shown.
        QTest::newRow("no status") << 0 << false << QByteArray() << int(ReceiverConfigManager::GyroCalFailed)
                                   << QStringLiteral("The receiver did not calibrate.")
                                   << Writes {{kGyro, 1}};
        QTest::newRow("moved") << 1 << false << QByteArray("Car moved")
                               << int(ReceiverConfigManager::GyroCalFailed)
                               << QStringLiteral("The receiver says: Car moved")
                               << Writes {{kGyro, 1}, {kGyro, 6}};
    }

    void gyroOverRadio()
    {
        QFETCH(int, busyReports);
        QFETCH(bool, asksToConfirm);
        QFETCH(QByteArray, finalStatus);

        ReceiverRig r(imuTiming());
        int reportsLeft = busyReports;
        // Whatever the handler leaves in the parameter is what the car reports back for that
        // write, so this lambda plays the receiver's whole side of the calibration.
        r.car.setWriteHandler([&](uint8_t number, uint8_t value, VirtualElrsReceiver::Parameter& p) {
            if (number != kGyro)
                return;
            // This returns before the countdown, so asking for the confirmation does not use up
            // one of the row's busy reports.
            if (value == 1 && asksToConfirm) {
                p.value = kAwaitingConfirm;
                p.text = "Confirm?";
                return;
            }
            if (reportsLeft-- > 0) {
                p.value = kBusy;
                p.text = "Calibrating";
                return;
            }
            p.value = kFinished;
            p.text = finalStatus;
        });
        QVERIFY(reachOverRadio(r));
        ReceiverConfigManager& m = r.manager();
        QVERIFY(m.canCalibrateGyro());

        // The spy is attached before the start so that the change to "Starting over ELRS…" is
        // counted as well.
        QSignalSpy changed(&m, &ReceiverConfigManager::gyroCalChanged);
        QVERIFY(m.calibrateGyro());
        QCOMPARE(m.gyroCalState(), int(ReceiverConfigManager::GyroCalRunning));
        QCOMPARE(m.gyroCalText(), QStringLiteral("Starting over ELRS…"));
        QVERIFY(!m.calibrateGyro()); // one at a time

        QTRY_VERIFY_WITH_TIMEOUT(m.gyroCalState() != ReceiverConfigManager::GyroCalRunning, 10000);
        QTEST(m.gyroCalState(), "state");
        QTEST(m.gyroCalText(), "text");
        QTEST(writesOf(r.car, kGyro), "writes");
        if (asksToConfirm)
            QVERIFY(changed.count() >= 3); // starting, calibrating, result
    }

    // A receiver that stays busy is told to cancel once the limit passes.
    void gyroOverRadioTimesOut()
    {
        quorvex::ControllerTiming timing = imuTiming();
        timing.receiverGyroElrsLimitMs = 600;
        ReceiverRig r(timing);
        r.car.setWriteHandler([](uint8_t number, uint8_t value, VirtualElrsReceiver::Parameter& p) {
            // Each write except the cancel is answered busy, so the calibration has no way to end
            // other than by the 600 ms limit.
            if (number == kGyro && value != 5)
                p.value = kBusy;
        });
        QVERIFY(reachOverRadio(r));
        ReceiverConfigManager& m = r.manager();
        QVERIFY(m.calibrateGyro());

        QTRY_COMPARE_WITH_TIMEOUT(m.gyroCalState(), int(ReceiverConfigManager::GyroCalFailed), 10000);
        QCOMPARE(m.gyroCalText(), QStringLiteral("Not finished: the car must stand still. Try again."));
        // The failed state can be visible before the cancel has reached the car, so the last write
        // is waited for and not compared at once.
        QTRY_COMPARE(writesOf(r.car, kGyro).last(), (QPair<int, int> {kGyro, 5}));
        // A busy answer to the cancel does not poll again.
        const qsizetype writes = r.car.writes().size();
        // Polls are 50 ms apart here, so 300 ms would leave room for about six more writes if
        // polling went on.
        QTest::qWait(300);
        QCOMPARE(r.car.writes().size(), writes);
    }

    void gyroLosesTheCar()
    {
        ReceiverRig r(imuTiming());
        r.car.setWriteHandler([](uint8_t number, uint8_t, VirtualElrsReceiver::Parameter& p) {
            if (number == kGyro)
                p.value = kBusy;
        });
        QVERIFY(reachOverRadio(r));
        ReceiverConfigManager& m = r.manager();
        QVERIFY(m.calibrateGyro());
        // Two writes mean the start and at least one poll have arrived, so the car is switched off
        // in the middle of a calibration and not before it began.
        QTRY_VERIFY(writesOf(r.car, kGyro).size() >= 2);

        r.car.powerOff();
        QTRY_COMPARE_WITH_TIMEOUT(m.gyroCalState(), int(ReceiverConfigManager::GyroCalFailed), 10000);
        // The text tells the two failures apart: a calibration ended by its time limit would say
        // that it was not finished. With the car gone and no cable in, a new start is refused too.
        QCOMPARE(m.gyroCalText(), kLost);
        QVERIFY(!m.canCalibrateGyro());
        QVERIFY(!m.calibrateGyro());
    }

    // The calibration resets the receiver's heading to 0 while the car
    // stands at 150°: the motion stream keeps its heading, whether the
    // reset shows in the car's frames while the calibration runs or as it
    // is reported done, and whether the gyro button, a line typed on the
    // console or a client's command asked for it. A real turn afterwards
    // still shows.
    void gyroYawResetIsNoTurn_data()
    {
        QTest::addColumn<bool>("overUsb");
        QTest::addColumn<bool>("resetWhenDone");
        QTest::addColumn<QString>("route"); // "button", "console" or "client"
        QTest::addColumn<QString>("command"); // typed or sent, taken by the receiver
        QTest::newRow("radio, reset while calibrating") << false << false << "button" << QString();
        QTest::newRow("radio, reset as it is done") << false << true << "button" << QString();
        QTest::newRow("USB, reset while calibrating") << true << false << "button" << QString();
        QTest::newRow("USB, reset as it is done") << true << true << "button" << QString();
        QTest::newRow("typed, reset while calibrating") << true << false << "console"
                                                        << "IMU_CAL";
        QTest::newRow("typed in lower case, reset as it is done") << true << true << "console"
                                                                  << " imu_cal ";
        QTest::newRow("a client's command, reset while calibrating") << true << false << "client"
                                                                     << "IMU_CAL";
        QTest::newRow("a client's command with a word after it, reset as it is done")
            << true << true << "client"
            << "Imu_Cal now";
    }

    void gyroYawResetIsNoTurn()
    {
        QFETCH(bool, overUsb);
        QFETCH(bool, resetWhenDone);
        QFETCH(QString, route);
        QFETCH(QString, command);

        ReceiverRig r(imuTiming());
        // The start and the first poll are answered busy and the second poll "Done". That keeps
        // the radio calibration running for a while, so frames with the reset heading can arrive
        // before it ends.
        int busyReports = 2;
        r.car.setWriteHandler([&busyReports](uint8_t number, uint8_t, VirtualElrsReceiver::Parameter& p) {
            if (number != kGyro)
                return;
            p.value = busyReports-- > 0 ? kBusy : kFinished;
            p.text = p.value == kBusy ? "Calibrating" : "Done";
        });
        // The reply is stored under the exact line the receiver will get. Typed and client
        // commands are scripted without their outer blanks but in their own letter case, so
        // "Imu_Cal now" is accepted here as a calibration.
        r.rig.receiver().setReply(route == QLatin1String("button") ? "IMU_CAL" : command.trimmed().toLatin1(),
            "IMU calibration: hold still\n");
        // The radio link is needed in the USB rows as well, because the attitude frames reach the
        // program through the transmitter.
        QVERIFY(reachOverRadio(r));
        if (overUsb)
            QVERIFY(plugInCable(r));
        ReceiverConfigManager& m = r.manager();
        quorvex::WsReceiverHandler client(&r.controller(), nullptr);
        MotionTelemetrySender& sender = *r.controller().motionTelemetrySender();
        // Balanced by releasePreview at the end of the test; the preview state is read in between.
        sender.acquirePreview();

        // The car's attitude as its receiver reports it, 25 times a second.
        double carYawDeg = 120.0;
        QTimer frames;
        QObject::connect(&frames, &QTimer::timeout, [&] {
            r.rig.transmitter().send(TransmitterSimulator::attitudeFrame(0.0, 0.0, carYawDeg * M_PI / 180.0));
        });
        frames.start(40);
        QTRY_VERIFY(sender.previewState().attitudeFresh);
        carYawDeg = 150.0;
        QTRY_VERIFY(std::fabs(sender.previewState().yawDeg - 30.0f) < 0.5f);

        // The heading the stream shows, all along.
        float furthest = 0.0f;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout,
            [&] { furthest = std::max(furthest, std::fabs(sender.previewState().yawDeg - 30.0f)); });
        watch.start(10);
        // The slot runs directly while the signal is emitted, so the first frame sent after the
        // calibration is reported done already carries the heading 0. The watch timer serves as
        // context object and ends the connection when it is destroyed.
        QObject::connect(&m, &ReceiverConfigManager::gyroCalChanged, &watch, [&] {
            if (m.gyroCalState() == ReceiverConfigManager::GyroCalDone && resetWhenDone)
                carYawDeg = 0.0;
        });

        if (route == QLatin1String("console")) {
            QVERIFY(m.sendConsoleCommand(command));
        } else if (route == QLatin1String("client")) {
            const QJsonObject reply = client.handleEvent(
                QStringLiteral("action_receiver_command"), {{QStringLiteral("command"), command}});
            QVERIFY(reply.value(QStringLiteral("success")).toBool());
        } else {
            QVERIFY(m.calibrateGyro());
        }
        // The calibration has just been started, so the heading drops while it runs. Over USB the
        // wait for done is 330 ms, which leaves time for about eight frames with the new heading.
        if (!resetWhenDone)
            carYawDeg = 0.0;
        // The result is kept and checked only after the heading, so a jump is reported as such
        // even when the calibration did not finish either.
        const bool done =
            QTest::qWaitFor([&m] { return m.gyroCalState() == ReceiverConfigManager::GyroCalDone; }, 10000);
        // Frames go on for another 1.5 seconds, so a correction that is dropped some time after
        // the calibration ended shows up as well.
        QTest::qWait(1500);
        QVERIFY2(furthest < 1.0f, qPrintable(QStringLiteral("the heading moved by %1°").arg(furthest)));
        QVERIFY(done);
        // Makes sure the reset took place at all. In the rows that reset when done, only the
        // signal handler sets this, and without it the steady heading would prove nothing.
        QCOMPARE(carYawDeg, 0.0);

        // Driving off: the turn shows.
        watch.stop();
        // The receiver now counts from its new zero and the stream still stands at 30°, so a turn
        // to 45° has to show as 30 + 45 = 75°.
        carYawDeg = 45.0;
        QTRY_VERIFY2(std::fabs(sender.previewState().yawDeg - 75.0f) < 0.5f,
            qPrintable(QString::number(sender.previewState().yawDeg)));
        // With the cable in, the calibration goes over USB although the radio is connected too:
        // the car must have seen no gyro write. Without the cable it must have seen some.
        QCOMPARE(writesOf(r.car, kGyro).isEmpty(), overUsb);
        sender.releasePreview();
    }

    // Gyro calibration over the USB console ---------------------------------------------

    void gyroOverUsbCompletes()
    {
        ReceiverRig r(imuTiming());
        r.rig.receiver().setReply("IMU_CAL", "IMU calibration: hold still\n");
        QVERIFY(plugInReceiver(r));
        ReceiverConfigManager& m = r.manager();
        QVERIFY(m.canCalibrateGyro());

        QVERIFY(m.calibrateGyro());
        QCOMPARE(m.gyroCalState(), int(ReceiverConfigManager::GyroCalRunning));
        QCOMPARE(m.gyroCalText(), kCalibrating);
        QVERIFY(!m.calibrateGyro());
        // The receiver's only reply is the line asking to hold still. Success over USB therefore
        // means that the wait for done passed without an error line.
        QTRY_COMPARE(m.gyroCalState(), int(ReceiverConfigManager::GyroCalDone));
        QCOMPARE(m.gyroCalText(), kCalibrated);
        QVERIFY(r.rig.receiver().commandTexts().contains("IMU_CAL"));

        // Done or failed, a new one may start.
        QVERIFY(m.calibrateGyro());
        QTRY_COMPARE(m.gyroCalState(), int(ReceiverConfigManager::GyroCalDone));
    }

    // The console calibration is only reported done when nothing went wrong
    // in the meantime.
    void gyroOverUsbFails_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<QString>("text");
        // Each of the three error lines has a different form, and each is shown whole but without
        // its line ending, whether that is a line feed or a carriage return with a line feed.
        QTest::newRow("error line") << QByteArray("IMU_CAL_ERR (not still)\n") << false
                                    << QStringLiteral("The receiver says: IMU_CAL_ERR (not still)");
        QTest::newRow("error word") << QByteArray("Error: IMU not running\r\n") << false
                                    << QStringLiteral("The receiver says: Error: IMU not running");
        QTest::newRow("command unknown") << QByteArray("Unknown command: IMU_CAL\n") << false
                                         << QStringLiteral("The receiver says: Unknown command: IMU_CAL");
        QTest::newRow("cable pulled") << QByteArray("IMU calibration: hold still\n") << true << kLost;
    }

    void gyroOverUsbFails()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, unplug);
        ReceiverRig r(imuTiming());
        r.rig.receiver().setReply("IMU_CAL", reply);
        QVERIFY(plugInCable(r));
        ReceiverConfigManager& m = r.manager();

        QVERIFY(m.calibrateGyro());
        if (unplug) {
            // The cable may only go once the command has arrived; otherwise this would test a
            // calibration that never reached the receiver.
            QTRY_VERIFY(r.rig.receiver().commandTexts().contains("IMU_CAL"));
            r.rig.controller().disconnectReceiver();
        }
        QTRY_COMPARE(m.gyroCalState(), int(ReceiverConfigManager::GyroCalFailed));
        QTEST(m.gyroCalText(), "text");
        // The wait for done is over: it cannot turn the failure into a success.
        QCOMPARE(runningTimers(m, imuTiming().receiverGyroUsbDoneMs), 0);
    }

    // A line sent on the console runs a calibration when the receiver may
    // take it for one: its command word in any case, with or without more
    // words. This receiver knows only the exact command and answers anything
    // else as unknown, which ends the calibration at once; other commands
    // start none.
    void gyroByConsoleCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("state"); // once the receiver answered
        // Plain int copies, because the stream operator of a data row takes the type of its
        // argument, and an enum value would not match the int column.
        const int done = ReceiverConfigManager::GyroCalDone;
        const int failed = ReceiverConfigManager::GyroCalFailed;
        const int idle = ReceiverConfigManager::GyroCalIdle;
        QTest::newRow("the command") << "IMU_CAL" << done;
        QTest::newRow("blanks around it") << "  IMU_CAL " << done;
        QTest::newRow("another case") << "imu_cal" << failed;
        QTest::newRow("a word after it") << "IMU_CAL now" << failed;
        QTest::newRow("a longer command") << "IMU_CALIBRATE" << idle;
        QTest::newRow("a joined command") << "IMU_CAL_STATUS" << idle;
        QTest::newRow("another command naming it") << "HELP IMU_CAL" << idle;
    }

    void gyroByConsoleCommand()
    {
        QFETCH(QString, command);
        QFETCH(int, state);
        ReceiverRig r(imuTiming());
        r.rig.receiver().setReply("IMU_CAL", "IMU calibration: hold still\n");
        QVERIFY(plugInCable(r));
        ReceiverConfigManager& m = r.manager();

        QVERIFY(m.sendConsoleCommand(command));
        const bool runs = state != ReceiverConfigManager::GyroCalIdle;
        // Compared without waiting: the state has to change within sendConsoleCommand itself,
        // before the receiver can answer.
        QCOMPARE(m.gyroCalState(),
            int(runs ? ReceiverConfigManager::GyroCalRunning : ReceiverConfigManager::GyroCalIdle));
        QTRY_COMPARE(m.gyroCalState(), state);
        // The receiver quotes the line it did not know. The rows that fail have no blanks around
        // the command, so the quote equals the row's text.
        if (state == ReceiverConfigManager::GyroCalFailed)
            QCOMPARE(m.gyroCalText(), QStringLiteral("The receiver says: Unknown command: %1").arg(command));
    }

    // A mounting error during the calibration belongs to the mounting.
    void mountingErrorDoesNotFailTheGyro()
    {
        ReceiverRig r(imuTiming());
        r.rig.receiver().setReply("IMU_CAL", "IMU calibration: hold still\n");
        r.rig.receiver().setOrientReplies("IMU_ORIENT_ERR (not level)", "IMU_ORIENT_OK");
        QVERIFY(plugInCable(r));
        ReceiverConfigManager& m = r.manager();
        QVERIFY(m.calibrateGyro());
        // Accepted while the gyro calibration is running: the two procedures do not block each
        // other, although their answers arrive on the same console.
        QVERIFY(m.detectMounting(0));
        QTRY_COMPARE(m.mountingState(), int(ReceiverConfigManager::MountingFailed));
        QTRY_COMPARE(m.gyroCalState(), int(ReceiverConfigManager::GyroCalDone));
    }

    void gyroWithoutAPath()
    {
        ReceiverRig r(imuTiming());
        ReceiverConfigManager& m = r.manager();
        // A refused start must leave no trace: no signal, and both states still idle.
        QSignalSpy changed(&m, &ReceiverConfigManager::gyroCalChanged);
        QVERIFY(!m.canCalibrateGyro());
        QVERIFY(!m.calibrateGyro());
        QVERIFY(!m.canDetectMounting());
        QVERIFY(!m.detectMounting(0));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m.gyroCalState(), int(ReceiverConfigManager::GyroCalIdle));
        QCOMPARE(m.mountingState(), int(ReceiverConfigManager::MountingIdle));
    }

    // Mounting detection over the USB console ---------------------------------------------

    void mountingOverUsb()
    {
        ReceiverRig r(imuTiming());
        QVERIFY(plugInReceiver(r));
        ReceiverConfigManager& m = r.manager();
        QTRY_COMPARE(m.imuAxes(), QStringLiteral("FWD=+X LEFT=+Y UP=+Z")); // as the sync read it
        // Changed only after the sync has read the old axes, so the new ones can show up only if
        // the manager asks again once the mounting is saved.
        r.rig.receiver().setImuAxes("FWD=-Y LEFT=+X UP=+Z");
        QVERIFY(m.canDetectMounting());
        QSignalSpy changed(&m, &ReceiverConfigManager::mountingChanged);

        // Only steps 0 and 1 exist. Other numbers are turned down before the state changes, which
        // is why no signal may be counted.
        QVERIFY(!m.detectMounting(2));
        QVERIFY(!m.detectMounting(-1));
        QCOMPARE(changed.count(), 0);

        QVERIFY(m.detectMounting(0));
        QCOMPARE(m.mountingState(), int(ReceiverConfigManager::MountingRunning));
        QCOMPARE(m.mountingText(), QStringLiteral("Reading the level…"));
        QVERIFY(!m.detectMounting(1)); // one step at a time
        QTRY_COMPARE(m.mountingState(), int(ReceiverConfigManager::MountingNeedNoseUp));
        QCOMPARE(m.mountingText(), kLevelRead);

        QVERIFY(m.detectMounting(1));
        QCOMPARE(m.mountingText(), QStringLiteral("Reading the tilt…"));
        QTRY_COMPARE(m.mountingState(), int(ReceiverConfigManager::MountingDone));
        QCOMPARE(m.mountingText(), kMountingSaved);
        QTRY_COMPARE(m.imuAxes(), QStringLiteral("FWD=-Y LEFT=+X UP=+Z"));
        // The list is cut at the first flat step to leave out what the sync sent. The rest must
        // match exactly: each step once, then one new read of the axes.
        QCOMPARE(
            r.rig.receiver().commandTexts().mid(r.rig.receiver().commandTexts().indexOf("IMU_ORIENT FLAT")),
            (QList<QByteArray> {"IMU_ORIENT FLAT", "IMU_ORIENT NOSEUP", "GET_IMU_AXES"}));

        // The time limit of the finished step is over.
        QCOMPARE(runningTimers(m, imuTiming().receiverMountingStepMs), 0);
    }

    // The receiver's reason picks the advice; the keywords are found in any
    // letter case, the first that matches wins, and an unknown reason is
    // shown as it came.
    void mountingFailureTexts_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        const QString flat =
            QStringLiteral("The car is not flat and still. Put it on a flat surface and try again.");
        QTest::newRow("not level in capitals") << QByteArray("IMU_ORIENT_ERR (NOT LEVEL)") << flat;
        QTest::newRow("not flat") << QByteArray("IMU_ORIENT_ERR (car not flat)") << flat;
        QTest::newRow("tilt") << QByteArray("IMU_ORIENT_ERR (Tilt not detected)")
                              << QStringLiteral(
                                     "No tilt seen: lift the front more (about 30°) and try again.");
        // The receiver's wording counts the steps from 1, while detectMounting takes 0 for the
        // flat step and 1 for nose up.
        QTest::newRow("step 1") << QByteArray("IMU_ORIENT_ERR (run step 1 first)")
                                << QStringLiteral("Start again from step 1.");
        QTest::newRow("no imu") << QByteArray("IMU_ORIENT_ERR (No IMU)")
                                << QStringLiteral("The receiver's IMU is not running.");
        QTest::newRow("first keyword wins") << QByteArray("IMU_ORIENT_ERR (not level, flat first)") << flat;
        // Letter case is ignored only for finding keywords. The reason is shown as received, here
        // "Gravity Odd", without the code and the parentheses around it.
        QTest::newRow("unknown reason")
            << QByteArray("IMU_ORIENT_ERR (Gravity Odd)") << QStringLiteral("The receiver says: Gravity Odd");
        // With no parentheses there is no reason to pick out, so the whole line is shown.
        QTest::newRow("no parentheses")
            << QByteArray("IMU_ORIENT_ERR") << QStringLiteral("The receiver says: IMU_ORIENT_ERR");
    }

    void mountingFailureTexts()
    {
        QFETCH(QByteArray, reply);
        ReceiverRig r(imuTiming());
        r.rig.receiver().setOrientReplies(reply, "IMU_ORIENT_OK");
        QVERIFY(plugInCable(r));
        QVERIFY(r.manager().detectMounting(0));
        QTRY_COMPARE(r.manager().mountingState(), int(ReceiverConfigManager::MountingFailed));
        QTEST(r.manager().mountingText(), "text");
        // Failed: either step may start again.
        QVERIFY(r.manager().detectMounting(1));
    }

    // Only the answer of the step under way counts; without it the step
    // times out.
    void mountingTimesOut_data()
    {
        QTest::addColumn<QByteArray>("flatReply");
        QTest::newRow("silent receiver") << QByteArray();
        QTest::newRow("nose-up answer to the flat step") << QByteArray("IMU_ORIENT_OK");
    }

    void mountingTimesOut()
    {
        QFETCH(QByteArray, flatReply);
        quorvex::ControllerTiming timing = imuTiming();
        timing.receiverMountingStepMs = 600;
        ReceiverRig r(timing);
        // An empty reply stands for a receiver that stays silent. A real one needs the line feed,
        // since the console is read line by line.
        r.rig.receiver().setReply("IMU_ORIENT FLAT", flatReply.isEmpty() ? QByteArray() : flatReply + '\n');
        QVERIFY(plugInCable(r));
        QVERIFY(r.manager().detectMounting(0));
        // Shows that the command did reach the receiver, so the failure that follows comes from
        // the missing answer and not from a command that was never sent.
        QTRY_VERIFY(r.rig.receiver().commandTexts().contains("IMU_ORIENT FLAT"));
        QTRY_COMPARE_WITH_TIMEOUT(
            r.manager().mountingState(), int(ReceiverConfigManager::MountingFailed), 10000);
        QCOMPARE(r.manager().mountingText(), kNoAnswer);
    }

    // Mounting detection over the radio ---------------------------------------------------

    void mountingOverRadio()
    {
        ReceiverRig r(imuTiming());
        // Success has a different text for each step, "OK level" and "Saved". The second step also
        // changes the axes in parameter 12, so the manager has to read that parameter again; its
        // short form "F-Y L+X U+Z" is shown in the same long form as over USB.
        r.car.setWriteHandler([&r](uint8_t number, uint8_t, VirtualElrsReceiver::Parameter& p) {
            if (number == kMountFlat)
                p.text = "OK level";
            else if (number == kMountNoseUp) {
                p.text = "Saved";
                r.car.parameter(12).text = "F-Y L+X U+Z";
            }
        });
        QVERIFY(reachOverRadio(r));
        ReceiverConfigManager& m = r.manager();
        QVERIFY(m.canDetectMounting());

        QVERIFY(m.detectMounting(0));
        QTRY_COMPARE(m.mountingState(), int(ReceiverConfigManager::MountingNeedNoseUp));
        QCOMPARE(m.mountingText(), kLevelRead);
        QVERIFY(m.detectMounting(1));
        QTRY_COMPARE(m.mountingState(), int(ReceiverConfigManager::MountingDone));
        QCOMPARE(m.mountingText(), kMountingSaved);
        QTRY_COMPARE(m.imuAxes(), QStringLiteral("FWD=-Y LEFT=+X UP=+Z"));

        // Done again from the start: the same answers as last time are this
        // run's answers.
        QVERIFY(m.detectMounting(0));
        QTRY_COMPARE(m.mountingState(), int(ReceiverConfigManager::MountingNeedNoseUp));
        QVERIFY(m.detectMounting(1));
        QTRY_COMPARE(m.mountingState(), int(ReceiverConfigManager::MountingDone));
        // One write of 1 per step and run. Unlike the gyro calibration, a mounting step is not
        // polled with further writes.
        QCOMPARE(writesOf(r.car, kMountFlat), (Writes {{kMountFlat, 1}, {kMountFlat, 1}}));
        QCOMPARE(writesOf(r.car, kMountNoseUp), (Writes {{kMountNoseUp, 1}, {kMountNoseUp, 1}}));
    }

    void mountingOverRadioFails()
    {
        ReceiverRig r(imuTiming());
        r.car.setWriteHandler([](uint8_t number, uint8_t, VirtualElrsReceiver::Parameter& p) {
            // Over the radio the reason comes as bare text, without the console's error code and
            // parentheses, yet it has to lead to the same advice.
            if (number == kMountFlat)
                p.text = "Not level: pitch 12";
        });
        QVERIFY(reachOverRadio(r));
        QVERIFY(r.manager().detectMounting(0));
        QTRY_COMPARE(r.manager().mountingState(), int(ReceiverConfigManager::MountingFailed));
        QCOMPARE(r.manager().mountingText(),
            QStringLiteral("The car is not flat and still. Put it on a flat surface and try again."));
    }

    // The nose-up parameter's "OK" is not the flat step's answer, and an
    // empty answer is no answer: the flat step times out.
    void otherStepsAnswerIsIgnored()
    {
        ReceiverRig r(imuTiming());
        // Set before the link comes up, so the answer is already there to be read. No write
        // handler is installed, so the flat step gets no text of its own.
        r.car.parameter(kMountNoseUp).text = "OK tilt";
        QVERIFY(reachOverRadio(r));
        ReceiverConfigManager& m = r.manager();
        QVERIFY(m.detectMounting(0));
        QTRY_COMPARE(writesOf(r.car, kMountFlat).size(), 1);
        // Reading the other parameter by hand brings its "OK" in while the flat step is waiting.
        // The next line waits for the arrival; only then does the running state show that the
        // answer was passed over.
        r.link().read(kMountNoseUp);
        QTRY_COMPARE(r.link().text(kMountNoseUp), QStringLiteral("OK tilt"));
        QCOMPARE(m.mountingState(), int(ReceiverConfigManager::MountingRunning));
        QTRY_COMPARE_WITH_TIMEOUT(m.mountingState(), int(ReceiverConfigManager::MountingFailed), 10000);
        QCOMPARE(m.mountingText(), kNoAnswer);
    }

    // Over the radio the mounting needs a receiver with the two mounting
    // parameters.
    void mountingNeedsItsParameters()
    {
        ReceiverRig r(imuTiming());
        // 16 leaves out the nose-up parameter, number 17, but keeps the gyro's 13. So calibration
        // stays available while mounting is refused as a whole, including the flat step.
        r.car.setParameterCount(16);
        QVERIFY(reachOverRadio(r));
        QVERIFY(r.manager().canCalibrateGyro());
        QVERIFY(!r.manager().canDetectMounting());
        QVERIFY(!r.manager().detectMounting(0));
        QCOMPARE(r.manager().mountingState(), int(ReceiverConfigManager::MountingIdle));
    }
};

// The test class is declared in a .cpp file, so the code moc generates for its Q_OBJECT has to be
// included here, after the class definition.
VELT_TEST_MAIN(TestReceiverImu)
#include "tst_receiverimu.moc"
