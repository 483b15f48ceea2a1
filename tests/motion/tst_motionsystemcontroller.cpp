/*
 * Runs a MotionSystemController over a real serial port name against a simulated board and checks
 * three things side by side: the command letters the board received, the signals the controller
 * emitted, and the settings left in the store. A test usually saves the user's settings through a
 * short-lived controller in its own block, so that the controller under test starts from the
 * store, as after a restart of the program. It then connects and lets the board send a heartbeat,
 * which is what starts the exchange of settings. Frames and signals arrive through the event loop,
 * so expected results are waited for, and a fixed pause followed by a second comparison shows that
 * nothing more was sent. The store, the timings and the port lister outlive a single test and are
 * put back around each one.
 */
#include "support/testmain.h"

#include "link/quorvexserialport.h"
#include "motion/motionsystemcontroller.h"
#include "support/motionboardsimulator.h"
#include "support/motionrig.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

using quorvex::MotionSystemController;
using quorvex::MotionSystemSettings;
using quorvex::MotionTiming;
using quorvex::QuorvexSerialPort;
using quorvex::SerialPortEntry;
using velt::test::greetMotionBoard;
using velt::test::MotionBoardSimulator;

namespace {

// Everything the controller emitted, in order, as readable text.
class EventLog : public QObject {
public:
    // Each connection uses the log as its context, so it ends with the log, and runs directly
    // within the emission, so the list keeps the exact order across different signals. The
    // heartbeat and axisPositionsUpdated signals are not recorded here; tests that need them use a
    // QSignalSpy.
    explicit EventLog(MotionSystemController& c)
    {
        connect(&c, &MotionSystemController::connectedChanged, this,
            [this](bool on) { events << (on ? "connected" : "disconnected"); });
        connect(&c, &MotionSystemController::controllerStateChanged, this,
            [this](const QString& s) { events << "state:" + s; });
        connect(&c, &MotionSystemController::statusLine, this,
            [this](const QString& s) { events << "status:" + s; });
        connect(&c, &MotionSystemController::errorOccurred, this,
            [this](const QString& s) { events << "error:" + s; });
        // The five numbers follow the order of the board's own line: "#CFG i=60 t=100 s=80 a=40
        // p=70" is logged as "echo:60,100,80,40,70".
        connect(&c, &MotionSystemController::settingsEchoed, this, [this](const MotionSystemSettings& s) {
            events << QStringLiteral("echo:%1,%2,%3,%4,%5")
                          .arg(s.intensity)
                          .arg(s.travelMm)
                          .arg(s.speedPct)
                          .arg(s.accelPct)
                          .arg(s.parkMm);
        });
        connect(&c, &MotionSystemController::testFinished, this, [this] { events << "finished"; });
    }

    // Emptying the list on the way out lets the next comparison cover just what happened since
    // this call.
    QStringList take()
    {
        QStringList out = events;
        events.clear();
        return out;
    }
    QStringList events;
};

using Five = std::array<int, 5>;

// The order intensity, travel, speed, acceleration, park must match the arrays the simulator
// returns and the braced lists in the tests, since the comparisons go by position and not by name.
std::array<int, 5> toArray(const MotionSystemSettings& s)
{
    return {s.intensity, s.travelMm, s.speedPct, s.accelPct, s.parkMm};
}

void clearStore()
{
    velt::test::forgetMotionSettings();
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the rows for the test of
// the same name, and init and cleanup run around every single row, so rows cannot lean on each
// other.
class TestMotionSystemController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The store and the timings are shared by the whole process. Settings left by an earlier row
    // would be read by the next controller and change what its greeting sends.
    void init()
    {
        clearStore();
        MotionTiming::reset();
    }

    // Qt Test also calls this after a failed check has left the test early, which is why the
    // timings and the port lister are put back here and not at the end of the tests that change
    // them.
    void cleanup()
    {
        MotionTiming::reset();
        QuorvexSerialPort::setPortLister({});
    }

    void portListMarksTheBoard()
    {
        QuorvexSerialPort::setPortLister([] {
            auto entry = [](const char* name, const char* description, uint16_t vendor) {
                SerialPortEntry e;
                e.portName = QString::fromLatin1(name);
                e.description = QString::fromLatin1(description);
                e.vendorId = vendor;
                return e;
            };
            // The entries separate the ways a port can be recognised: ttyACM0 by vendor 0x0483
            // alone, ttyACM1 by "stlink" in its description despite another vendor, ttyUSB0 by
            // "Stm32" in another letter case and without a vendor. ttyACM2 matches none of these
            // and keeps its own description. Vendor 0 is what adds "(not USB)", also to a port
            // that is recognised.
            return QList<SerialPortEntry>({entry("ttyS0", "", 0), entry("ttyACM0", "", 0x0483),
                entry("ttyACM1", "stlink virtual COM port", 0x1234), entry("ttyUSB0", "Stm32 bridge", 0),
                entry("ttyACM2", "ZEL Transmitter", 0x1209)});
        });
        QCOMPARE(MotionSystemController::availablePorts(),
            QStringList(
                {"ttyS0 (not USB)", "ttyACM0 — ZEL Motion Controller", "ttyACM1 — ZEL Motion Controller",
                    "ttyUSB0 — ZEL Motion Controller (not USB)", "ttyACM2 — ZEL Transmitter"}));
    }

    void openFailureTexts_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("accessDenied");
        QTest::addColumn<QString>("text");
        QTest::newRow("held by another program")
            << int(QSerialPort::PermissionError) << false
            << "ttyACM0 is in use by another program (PuTTY? a test script?). Close it and connect again.";
        // The error code is the same as in the row above; the accessDenied flag alone decides
        // between "in use" and the advice about the user's group.
        QTest::newRow("no permission for this user")
            << int(QSerialPort::PermissionError) << true
            << "No permission to open ttyACM0. On Linux the user must be in the \"dialout\" group: run "
               "\"sudo "
               "usermod -aG dialout $USER\", then log out and back in.";
        // This text alone ends in the system's error string. The test passes that string in all
        // three rows, so the first two also show that it is left out there.
        QTest::newRow("anything else") << int(QSerialPort::DeviceNotFoundError) << false
                                       << "Failed to open ttyACM0: No such file or directory";
    }

    void openFailureTexts()
    {
        QFETCH(int, error);
        QFETCH(bool, accessDenied);
        QTEST(MotionSystemController::openFailureText(QStringLiteral("ttyACM0"),
                  QSerialPort::SerialPortError(error), QStringLiteral("No such file or directory"),
                  accessDenied),
            "text");
    }

    void openFailuresOnRealPorts()
    {
        MotionBoardSimulator board;
        // QSerialPort opens a port for exclusive use, so while this one holds the port the
        // controller's own attempt must fail. The expected text is the one for accessDenied false,
        // since the user may open the device and it is merely taken.
        QSerialPort holder;
        holder.setPortName(board.portName());
        QVERIFY(holder.open(QIODevice::ReadWrite));

        MotionSystemController controller;
        EventLog log(controller);
        QVERIFY(!controller.connectToPort(board.portName()));
        QCOMPARE(log.take(),
            QStringList({"error:"
                + MotionSystemController::openFailureText(
                    board.portName(), QSerialPort::PermissionError, QString(), false)}));

        // The wording of the system's error depends on platform and locale, so the expected text
        // is taken from a second port that fails on the same missing name.
        const QString missing = board.portName() + "-gone";
        QSerialPort reference;
        reference.setPortName(missing);
        QVERIFY(!reference.open(QIODevice::ReadWrite));
        QVERIFY(!controller.connectToPort(missing));
        QCOMPARE(
            log.take(), QStringList({"error:Failed to open " + missing + ": " + reference.errorString()}));
        // The logs above hold just the error for each attempt, and here the state is checked too:
        // a failed open leaves no trace of a connection.
        QVERIFY(!controller.isConnected());
        QVERIFY(controller.controllerState().isEmpty());
    }

    // The first heartbeat gets the stored settings, then the query, and
    // nothing else; later heartbeats get nothing.
    void firstHeartbeatSendsSettingsThenQuery()
    {
        MotionSystemSettings stored {60, 100, 80, 40, 70};
        {
            MotionSystemController earlier;
            earlier.applySettings(stored);
        }
        MotionBoardSimulator board;
        MotionSystemController controller;
        EventLog log(controller);
        QVERIFY(controller.connectToPort(board.portName()));
        // Opening the port must not send anything by itself; the greeting waits for a heartbeat to
        // show that a board is listening.
        QTest::qWait(50);
        QCOMPARE(board.frames().size(), 0);

        board.sendHeartbeat();
        QTRY_COMPARE(board.commandLetters(), QByteArray("CQ"));
        QCOMPARE(board.settings(), toArray(stored));
        // The answer has to be in the log before more heartbeats are sent, because the whole log
        // is compared in exact order at the end.
        QTRY_VERIFY(log.events.contains("status:#CFG i=60 t=100 s=80 a=40 p=70"));
        board.sendHeartbeat();
        board.sendHeartbeat();
        // The spy is created after the two beats were sent and still counts both, because the
        // controller reads its port from this thread's event loop, which the next line runs.
        // Anything added in between that runs the loop would lose beats.
        QSignalSpy beats(&controller, &MotionSystemController::heartbeat);
        QTRY_COMPARE(beats.count(), 2);
        QCOMPARE(board.commandLetters(), QByteArray("CQ"));
        // The two later heartbeats leave nothing here, as an unchanged state is not announced
        // again. For the board's answer the parsed settings come first and the raw line follows as
        // a status.
        QCOMPARE(log.take(),
            QStringList({"connected", "status:Connected to " + board.portName() + " — waiting for heartbeat…",
                "state:ready", "status:Controller alive — state [ready]", "echo:60,100,80,40,70",
                "status:#CFG i=60 t=100 s=80 a=40 p=70"}));
    }

    void lateFirstHeartbeatStillStartsTheLink()
    {
        MotionTiming timing;
        // With 30 ms the warning comes almost at once, well before this test sends its first
        // heartbeat.
        timing.firstHeartbeatMs = 30;
        MotionTiming::setCurrent(timing);
        MotionBoardSimulator board;
        MotionSystemController controller;
        QSignalSpy errors(&controller, &MotionSystemController::errorOccurred);
        QVERIFY(controller.connectToPort(board.portName()));
        QVERIFY(errors.wait());
        // The 3.5 s is part of the fixed wording and does not follow the 30 ms set above.
        QCOMPARE(errors.first().first().toString(),
            QStringLiteral(
                "No heartbeat from the controller within 3.5 s — wrong port, or the ST-LINK is wedged "
                "(unplug and replug the USB)."));
        // Three times the limit passes without a second warning, so the timer fires once per
        // connection, and the warning leaves the port open for a board that is merely late.
        QTest::qWait(100);
        QCOMPARE(errors.count(), 1);
        QVERIFY(controller.isConnected());

        // The board reports homing instead of ready to show that the greeting depends on the first
        // heartbeat and not on the state in it.
        board.setState("homing");
        board.sendHeartbeat();
        QTRY_COMPARE(board.commandLetters(), QByteArray("CQ"));
        QCOMPARE(controller.controllerState(), QStringLiteral("homing"));
    }

    void stateAndPositionsFromHeartbeats()
    {
        MotionBoardSimulator board;
        MotionSystemController controller;
        QSignalSpy states(&controller, &MotionSystemController::controllerStateChanged);
        QSignalSpy positions(&controller, &MotionSystemController::axisPositionsUpdated);
        QSignalSpy beats(&controller, &MotionSystemController::heartbeat);
        QVERIFY(controller.connectToPort(board.portName()));
        board.setChunkSize(3); // lines arrive in pieces

        // Five heartbeats cover the parsing cases. The first has a state and six positions, the
        // second repeats the state without positions, and the third has an empty state, which
        // counts as a beat but leaves "ready" in place. The fourth changes the state and gives two
        // positions, one of them negative, and the fifth gives none. That makes five beats, two
        // state changes and two position updates.
        board.sendLine("[ready] ax0=10mm ax1=11mm ax2=12mm ax3=13mm ax4=14mm ax5=15mm");
        board.sendLine("[ready]");
        board.sendLine("[]");
        board.sendLine("[homing] ax0=75mm ax1=-3mm");
        board.sendLine("[homing]");
        QTRY_COMPARE(beats.count(), 5);

        QStringList seenStates;
        for (const QList<QVariant>& s : std::as_const(states))
            seenStates << s.first().toString();
        QCOMPARE(seenStates, QStringList({"ready", "homing"}));
        QCOMPARE(positions.count(), 2);
        const QMap<int, int> expected {{0, 75}, {1, -3}};
        using Positions = QMap<int, int>;
        // A heartbeat with positions replaces the whole map: axes 2 to 5 from the first line are
        // gone after the fourth. The alias is needed because the comma in QMap<int, int> would
        // split the macro's arguments.
        QCOMPARE(positions.last().first().value<Positions>(), expected);
        QCOMPARE(controller.axisPositions(), expected);
        // The heartbeat signal carries the line as received, brackets included, even when no state
        // could be taken from it.
        QCOMPARE(beats.at(2).first().toString(), QStringLiteral("[]"));
    }

    // Silence clears the state and says so; the next heartbeat restores it
    // and greets the board again, which may have restarted meanwhile.
    void heartbeatGapAndRecovery()
    {
        MotionTiming timing;
        timing.heartbeatGapMs = 150;
        MotionTiming::setCurrent(timing);
        MotionBoardSimulator board;
        MotionSystemController controller;
        EventLog log(controller);
        QVERIFY(controller.connectToPort(board.portName()));
        // A single beat connects the link, and the silence that the 150 ms watchdog measures
        // starts right after it.
        board.sendHeartbeat();
        const QString stopped =
            "error:Heartbeats stopped — link may be wedged (unplug and replug the USB if it persists).";
        QTRY_VERIFY(log.events.contains(stopped));
        // Status and echo lines are filtered out because they belong to the greeting. What remains
        // shows that the state is cleared before the error is emitted, so whoever handles the
        // error already finds an empty state.
        QCOMPARE(log.events.filter(QRegularExpression("^state:|^error:")),
            QStringList({"state:ready", "state:", stopped}));
        QVERIFY(controller.controllerState().isEmpty());
        QVERIFY(controller.isConnected());
        // The port is still open here; the empty state alone is enough to refuse a move.
        QVERIFY(!controller.moveAxis(0, 50));
        // The first greeting must have reached the board before the records are cleared, or its
        // late frames would be counted as the second greeting.
        QTRY_COMPARE(board.commandLetters(), QByteArray("CQ"));
        board.clearRecords();
        log.take();

        board.sendHeartbeat();
        QTRY_COMPARE(controller.controllerState(), QStringLiteral("ready"));
        QTRY_COMPARE(board.commandLetters(), QByteArray("CQ"));
        // Just the first two events are compared, since the echo of the new greeting may or may
        // not have arrived by now.
        QCOMPARE(log.events.mid(0, 2),
            QStringList(
                {"state:ready", "status:Controller back — state [ready]; sending the settings again"}));
    }

    // The board restarts behind the open port (its heartbeats stop, it
    // homes on its own and comes back on its defaults): the user's settings
    // go to it again before anything else, and stay the ones shown and
    // stored. Every homing, the one the user asked for too, and every return
    // to ready sends them again.
    void boardRestartBehindTheOpenPort_data()
    {
        QTest::addColumn<QString>("silence"); // "short": under the heartbeat watchdog; "long": past it
        QTest::addColumn<QList<QByteArray>>("back"); // the states it comes back with
        QTest::addColumn<bool>("restarted"); // else the user asked for the homing
        QTest::addColumn<QByteArray>("sent");
        using States = QList<QByteArray>;
        // The board reports homing and then ready, and each of these changes brings a "CQ" pair,
        // hence "CQCQ".
        QTest::newRow("short silence, homing")
            << "short" << States {"homing", "ready"} << true << QByteArray("CQCQ");
        // The heartbeat after the long silence is both the return of the link and the start of a
        // homing, yet it brings one pair and not two, so the total stays at "CQCQ".
        QTest::newRow("long silence, homing")
            << "long" << States {"homing", "ready"} << true << QByteArray("CQCQ");
        QTest::newRow("long silence, ready") << "long" << States {"ready"} << true << QByteArray("CQ");
        // The H is the user's request. The homing and the return to ready then bring a pair each,
        // exactly as after a restart.
        QTest::newRow("homing asked for")
            << "short" << States {"homing", "ready"} << false << QByteArray("HCQCQ");
    }

    void boardRestartBehindTheOpenPort()
    {
        QFETCH(QString, silence);
        QFETCH(QList<QByteArray>, back);
        QFETCH(bool, restarted);
        MotionTiming timing;
        // The limit of 1500 ms lies far above the 200 ms pause of the "short" rows, so those stay
        // under the watchdog even on a slow machine, and the "long" rows wait until it has cleared
        // the state.
        timing.heartbeatGapMs = 1500;
        MotionTiming::setCurrent(timing);
        const Five user {30, 60, 40, 30, 50};
        {
            MotionSystemController earlier;
            earlier.applySettings({30, 60, 40, 30, 50});
        }
        MotionBoardSimulator board;
        MotionSystemController controller;
        // The greeting's own frames are gone from the records when this helper returns, so the
        // letters compared below start with whatever the restart or the homing causes.
        QVERIFY(greetMotionBoard(controller, board));
        QCOMPARE(board.settings(), user);
        EventLog log(controller);

        // A restart is imitated by changing what the board holds while the port stays open; the
        // controller is not told and has to find out from the heartbeats.
        if (restarted)
            board.setSettings({100, 140, 100, 100, 75}); // a fresh board's own
        else
            controller.home();
        if (silence == "long")
            QTRY_VERIFY_WITH_TIMEOUT(controller.controllerState().isEmpty(), 10000);
        else
            QTest::qWait(200);
        // Each state must reach the controller before the next is sent, so that homing and ready
        // count as two separate changes.
        for (const QByteArray& state : back) {
            board.setState(state);
            board.sendHeartbeat();
            QTRY_COMPARE(controller.controllerState(), QString::fromLatin1(state));
        }
        QFETCH(QByteArray, sent);
        QTRY_COMPARE(board.commandLetters(), sent);
        // The first comparison can succeed while more frames are under way; the pause and the
        // second one rule out an extra pair.
        QTest::qWait(50);
        QCOMPARE(board.commandLetters(), sent);
        QCOMPARE(board.settings(), user);
        QCOMPARE(toArray(controller.settings()), user);
        // A fresh controller reads the store, which shows that the board's defaults were not saved
        // over the user's values.
        QCOMPARE(toArray(MotionSystemController().settings()), user);
        // The message is expected in all restart rows, also after the short silence that the
        // watchdog does not notice: a homing nobody asked for is treated as a return of the board.
        // After home() the same change of state must not produce it.
        QCOMPARE(log.events.contains("status:Controller back — state [" + QString::fromLatin1(back.first())
                     + "]; sending the settings again"),
            restarted);
    }

    // The board beats every 100 ms and may restart where no state change
    // shows it: in the homing the user asked for (its supply dips as the
    // motors start), a second time while it still homes, or back after a
    // second straight in a state. Whatever the next move is (the test, or
    // the homing that a released or failed board needs first), the board
    // holds the user's settings when it comes.
    void settingsBeforeTheNextMove_data()
    {
        QTest::addColumn<QStringList>("steps");
        // "home": the user's Auto home; "<state>": the board says it from
        // now on; "restart <ms> <state>": silent for that long, back on its
        // defaults in that state.
        QTest::newRow("short silence in an asked homing")
            << QStringList {"home", "homing", "restart 300 homing", "ready"};
        // The state stays "homing" across the second restart, so no change of state gives it away;
        // the missing beats do.
        QTest::newRow("a second restart while homing")
            << QStringList {"restart 300 homing", "restart 300 homing", "ready"};
        // The board was ready before and is ready again, so the gap of about ten beats is the one
        // sign of the restart.
        QTest::newRow("back after 1 s, ready") << QStringList {"restart 1000 ready"};
        // In this state and in the FAIL row no test can start, so the test sends the board home
        // first, and that H is itself a move before which the settings must be right.
        QTest::newRow("back after 1 s, released") << QStringList {"restart 1000 released"};
        QTest::newRow("back after 1 s, FAIL") << QStringList {"restart 1000 FAIL"};
    }

    void settingsBeforeTheNextMove()
    {
        QFETCH(QStringList, steps);
        const Five user {30, 60, 40, 30, 50};
        {
            MotionSystemController earlier;
            earlier.applySettings({30, 60, 40, 30, 50});
        }
        MotionBoardSimulator board;
        MotionSystemController controller;
        // What the board holds whenever something would move.
        QList<Five> atMoves;
        // The settings are read at the moment each moving command arrives. A check at the end
        // would miss a command that came before the right settings did, because a later "C" would
        // have corrected them by then.
        connect(&board, &MotionBoardSimulator::frameReceived, this, [&](char command) {
            if (QByteArray("HMT6").contains(command))
                atMoves.append(board.settings());
        });
        // Regular beats give the silences their meaning: at 100 ms, a gap of 300 ms is about three
        // missing beats and one of 1000 ms about ten.
        board.setHeartbeatInterval(100);
        QVERIFY(greetMotionBoard(controller, board));
        QTest::qWait(600); // its pace, learnt
        // Returns the result instead of checking it, because a QVERIFY inside the lambda would
        // leave just the lambda and not the test.
        const auto comesTo = [&](const QByteArray& state) {
            board.setState(state);
            return QTest::qWaitFor(
                [&] { return controller.controllerState() == QString::fromLatin1(state); });
        };

        for (const QString& step : std::as_const(steps)) {
            const QStringList words = step.split(u' ');
            if (step == "home") {
                controller.home();
                // The board must have the request before it starts to report homing, so that the
                // homing comes as the answer to it.
                QTRY_VERIFY(board.commandLetters().contains('H'));
            } else if (words.first() == "restart") {
                // An interval of 0 stops the beats. Settings and state are changed before the
                // beats resume, so the first one after the silence already comes from the
                // restarted board.
                board.setHeartbeatInterval(0);
                QTest::qWait(words.at(1).toInt());
                // Started again: whatever it was sent before is gone.
                board.setSettings({100, 140, 100, 100, 75});
                board.setState(words.at(2).toLatin1());
                board.setHeartbeatInterval(100);
                // A new beat is waited for, not just the expected state: when the board comes back
                // in the state it had before, a comparison of the state alone would pass on the
                // old value at once.
                QSignalSpy beats(&controller, &MotionSystemController::heartbeat);
                QVERIFY(beats.wait());
                QCOMPARE(controller.controllerState(), words.at(2));
            } else {
                QVERIFY(comesTo(step.toLatin1()));
            }
        }
        // After "released" or "FAIL" the board has to home before a test may start. The H sent
        // here is recorded in atMoves like the other moves.
        if (controller.controllerState() != QLatin1String("ready")) {
            controller.home();
            QVERIFY(comesTo("homing"));
            QVERIFY(comesTo("ready"));
        }
        // Once the board has confirmed what it holds.
        QVERIFY(
            QTest::qWaitFor([&] { return controller.startTest(MotionSystemController::Pitch, 30, 50, 1); }));
        // The test command has to arrive before the check, or the move that matters most would be
        // missing from atMoves.
        QTRY_VERIFY(!board.framesOf('6').isEmpty());
        controller.release();
        // With an empty list the loop below would pass without checking anything.
        QVERIFY(!atMoves.isEmpty());
        for (const Five& held : std::as_const(atMoves))
            QCOMPARE(held, user);
        QCOMPARE(toArray(controller.settings()), user);
        QCOMPARE(toArray(MotionSystemController().settings()), user);
    }

    // A board that keeps answering with settings above the user's has not
    // taken them: no test and no hand move starts until it confirms them.
    void nothingMovesUntilConfirmed()
    {
        {
            MotionSystemController earlier;
            earlier.applySettings({30, 60, 40, 30, 50});
        }
        MotionBoardSimulator board;
        // The simulator now gives this fixed answer whatever it was sent, as a board would that
        // ignores its settings.
        board.setConfigEcho("#CFG i=100 t=140 s=100 a=100 p=75");
        MotionSystemController controller;
        EventLog log(controller);
        QVERIFY(controller.connectToPort(board.portName()));
        board.sendHeartbeat();
        // The greeting sends "CQ". The answer has intensity 100 against the user's 30, so the
        // settings and the question go out again. The second answer is no better: the settings are
        // sent once more, but no further question follows, which keeps this from looping.
        QTRY_COMPARE(board.commandLetters(), QByteArray("CQCQC"));
        QTRY_COMPARE(log.events.filter("status:#CFG").size(), 2);
        QVERIFY(!controller.settingsConfirmed());
        QVERIFY(!controller.startTest(MotionSystemController::Pitch, 30, 50, 5));
        QVERIFY(!controller.startBoardTest(-1, 30, 50, 5));
        QVERIFY(!controller.moveAxis(0, 100));
        QCOMPARE(log.events.last(),
            QStringLiteral(
                "error:Waiting for the controller to confirm the settings — try again in a moment"));

        // The board takes them at last: a save asks it again.
        board.setConfigEcho(QByteArray());
        // Saving the same values is enough, as a save is sent even when nothing changed. With the
        // empty echo set above, the simulator answers with what it really holds again.
        controller.applySettings(controller.settings());
        QTRY_VERIFY(controller.settingsConfirmed());
        QVERIFY(controller.startTest(MotionSystemController::Pitch, 30, 50, 5));
        // The extra parentheses keep the commas of the braced list from being read as further
        // macro arguments.
        QCOMPARE(board.settings(), (Five {30, 60, 40, 30, 50}));
        controller.release();
    }

    // A store that is there but empty or unreadable is named once and never
    // sent to a board as the maxima it reads as: every greeting takes the
    // board's own settings, and the file stays as it is. The user's next save
    // makes it a store again.
    void greetingWithAStoreThatCannotBeUsed_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("folder"); // a folder where the file should be
        QTest::addColumn<QString>("told"); // after the file's name
        const QString nothing = QStringLiteral(
            ") are empty or cannot be read: the board keeps its own settings until new ones are saved.");
        QTest::newRow("emptied") << QByteArray() << false << nothing;
        // What is left of it is the user's, and the board has that already.
        QTest::newRow("cut short") << QByteArray("[General]\naccelPct=30\ninten") << false
                                   << QStringLiteral(
                                          ") hold only some values: the board keeps its own for the "
                                          "others until they are saved.");
        // The explicit length of 10 keeps the zero bytes at the end, where a plain string would
        // stop.
        QTest::newRow("not settings") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << false << nothing;
        QTest::newRow("a folder in its place") << QByteArray() << true << nothing;
    }

    void greetingWithAStoreThatCannotBeUsed()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, folder);
        QFETCH(QString, told);
        const QString path = velt::test::motionStorePath();
        // For the folder row the directories are created up to and including the store's own path,
        // which leaves a directory where the file belongs; otherwise just the parent is created.
        QVERIFY(QDir().mkpath(folder ? path : QFileInfo(path).absolutePath()));
        if (!folder) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        MotionBoardSimulator board;
        // These values differ from the maxima, so the echo below shows clearly whose settings are
        // in use.
        board.setSettings({30, 60, 40, 30, 50});
        MotionSystemController controller;
        EventLog log(controller);
        // Two connections with one controller show that the greeting is a bare "Q" each time,
        // while the complaint about the store comes just once.
        for (int connection = 0; connection < 2; ++connection) {
            QVERIFY(controller.connectToPort(board.portName()));
            board.sendHeartbeat();
            QTRY_VERIFY(log.events.contains("echo:30,60,40,30,50"));
            QCOMPARE(board.commandLetters(), QByteArray("Q"));
            QCOMPARE(toArray(controller.settings()), (std::array<int, 5> {30, 60, 40, 30, 50}));
            controller.disconnectFromPort();
            board.clearRecords();
            // The old echo is removed so that the second round has to wait for its own. The errors
            // stay in the log and are counted over both rounds.
            log.events.removeAll("echo:30,60,40,30,50");
        }
        // The log was attached after the controller was built and still holds the error, so the
        // controller reports the store later than in its constructor, when there is someone to
        // hear it.
        QCOMPARE(log.events.filter(QRegularExpression("^error:")),
            QStringList {"error:The stored motion settings (" + path + told});
        if (folder) {
            QVERIFY(QFileInfo(path).isDir());
            return;
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte, so that neither reading the file nor taking the board's echo may
        // have rewritten it.
        QCOMPARE(file.readAll(), contents);
        file.close();

        // Acceleration 35 differs from the 30 the board holds, so finding 35 in the store and
        // later on the board proves that it came from this save. The greeting then begins with "C"
        // again, as with any usable store.
        controller.applySettings({30, 60, 40, 35, 50});
        QCOMPARE(toArray(MotionSystemController().settings()), (std::array<int, 5> {30, 60, 40, 35, 50}));
        QVERIFY(controller.connectToPort(board.portName()));
        board.sendHeartbeat();
        QTRY_COMPARE(board.commandLetters(), QByteArray("CQ"));
        QCOMPARE(board.settings(), (std::array<int, 5> {30, 60, 40, 35, 50}));
    }

    // Without a usable store, a save before the board has told its own
    // settings stores only what the user set, and every board that connects
    // gets those with its own for the rest, this run and the next.
    void saveOfSomeWithoutAStore_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<uint>("fields");
        QTest::addColumn<QStringList>("stored"); // the store's lines after [General]
        QTest::addColumn<Five>("sent"); // the board holds 60, 60, 40, 30, 50
        using S = MotionSystemSettings;
        QTest::newRow("emptied, intensity")
            << QByteArray() << uint(S::bit(0)) << QStringList {"intensity=30"} << Five {30, 60, 40, 30, 50};
        // The bits count the fields in the usual order, so bits 1 and 4 pick travel and park. Of
        // the values 30, 120, 90, 100, 70 passed to the save, just 120 and 70 are stored; the
        // board's own 60, 40 and 30 fill the rest, which gives 60, 120, 40, 30, 70.
        QTest::newRow("emptied, travel and park")
            << QByteArray() << uint(S::bit(1) | S::bit(4)) << QStringList {"parkMm=70", "travelMm=120"}
            << Five {60, 120, 40, 30, 70};
        // Neither "high" nor an empty value is a number, so nothing in this store can be used. The
        // save replaces the speed with 90 but leaves the unreadable intensity line as it was, and
        // the board's 60 is used for it.
        QTest::newRow("not numbers, speed")
            << QByteArray("[General]\nintensity=high\nspeedPct=\n") << uint(S::bit(2))
            << QStringList {"intensity=high", "speedPct=90"} << Five {60, 60, 90, 30, 50};
    }

    void saveOfSomeWithoutAStore()
    {
        QFETCH(QByteArray, contents);
        QFETCH(uint, fields);
        QFETCH(QStringList, stored);
        QFETCH(Five, sent);
        const QString path = velt::test::motionStorePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        // The lines are sorted and the section header is dropped, so that the comparison depends
        // on the stored keys and values and not on their order in the file.
        const auto storeLines = [&path] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return QStringList();
            QStringList lines = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
            lines.removeAll(QStringLiteral("[General]"));
            lines.sort();
            return lines;
        };
        MotionBoardSimulator board;
        board.setSettings({60, 60, 40, 30, 50});
        // The first run saves and connects, the second builds a new controller that has just the
        // partial store to go on. Both must end with the same settings on the board.
        for (int run = 0; run < 2; ++run) {
            MotionSystemController controller;
            QVERIFY(controller.storeUnreadable());
            if (run == 0) {
                QVERIFY(controller.applySettings({30, 120, 90, 100, 70}, fields));
                QCOMPARE(storeLines(), stored);
                // Some stored values do not make a usable store: it still counts as unreadable
                // until all five are known.
                QVERIFY(controller.storeUnreadable());
            }
            for (int connection = 0; connection < 2; ++connection) {
                QVERIFY(controller.connectToPort(board.portName()));
                board.sendHeartbeat();
                // The question comes first here, the reverse of the normal greeting: the
                // controller needs the board's own values to fill the gaps before it can send a
                // complete set.
                QTRY_COMPARE(board.commandLetters(), QByteArray("QC"));
                QCOMPARE(board.settings(), sent);
                QCOMPARE(toArray(controller.settings()), sent);
                controller.disconnectFromPort();
                board.clearRecords();
                // The board gets its own values back, so the next connection has to merge them
                // again instead of finding the result already there.
                board.setSettings({60, 60, 40, 30, 50});
            }
            // The merged set was in use on both connections, yet the values that came from the
            // board must not have been written to the store as if the user had chosen them.
            QCOMPARE(storeLines(), stored);
        }

        // Saved with the board's own in view, they are the user's too.
        MotionSystemController controller;
        QVERIFY(controller.connectToPort(board.portName()));
        board.sendHeartbeat();
        QTRY_COMPARE(board.commandLetters(), QByteArray("QC"));
        // The zeros are ignored because their bits are not set; taken as values they would be
        // raised to the lower limits. All five settings are known by now, so this save writes the
        // full set: 55 from the user and the other four as they are in use.
        QVERIFY(controller.applySettings({55, 0, 0, 0, 0}, MotionSystemSettings::bit(0)));
        QVERIFY(!controller.storeUnreadable());
        QCOMPARE(
            toArray(MotionSystemController().settings()), (Five {55, sent[1], sent[2], sent[3], sent[4]}));
    }

    // Greetings and echoes of the settings the store holds leave its file
    // alone: a replug at the wrong moment has nothing to cut.
    void greetingsLeaveTheStoreAlone()
    {
        {
            MotionSystemController earlier;
            earlier.applySettings({30, 60, 40, 30, 50});
        }
        const QByteArray path = QFile::encodeName(velt::test::motionStorePath());
        // A store that is saved as a new file and renamed over the old one gets another inode
        // number even when its contents are the same, so this notices a rewrite that comparing
        // contents would miss. The keyword struct is needed because the function stat hides the
        // type of that name.
        const auto identity = [&path] {
            struct stat info { };
            return ::stat(path.constData(), &info) == 0 ? qint64(info.st_ino) : qint64(-1);
        };
        const qint64 before = identity();
        // The helper returns -1 when the file cannot be found; without this check a missing file
        // would equal itself at the end and the test would pass.
        QVERIFY(before >= 0);
        MotionBoardSimulator board;
        MotionSystemController controller;
        for (int connection = 0; connection < 2; ++connection) {
            QVERIFY(greetMotionBoard(controller, board));
            controller.disconnectFromPort();
        }
        QCOMPARE(identity(), before);
    }

    // The board's echo is taken only within the ranges, and only when it
    // is not above the limits the user set: an echo above them is not what
    // the board was sent, which gets the user's again (asked once more, not
    // in a loop). One under them is taken once the board says it twice.
    void echoTakenWithinRangesAndLimits_data()
    {
        QTest::addColumn<bool>("stored"); // the user's {30, 60, 40, 30, 50}, else no store
        QTest::addColumn<QByteArray>("echo");
        QTest::addColumn<Five>("settings"); // shown, emitted last and stored
        QTest::addColumn<QByteArray>("sent"); // after the greeting's 'C' and 'Q'
        // Without a store the defaults are sent in the greeting. The echo is brought into range,
        // intensity 5 to 10 and park 150 to 145, and as none of it lies above the limits it is
        // accepted after one more question, hence the single "Q".
        QTest::newRow("outside the ranges, under the defaults")
            << false << QByteArray("#CFG i=5 t=120 s=100 a=50 p=150") << Five {10, 120, 100, 50, 145}
            << QByteArray("Q");
        // Even after being brought into range, intensity and travel remain above 30 and 60. The
        // settings go out with a question, the second answer is as high, and the settings go out a
        // last time: "CQC".
        QTest::newRow("outside the ranges, above the user's")
            << true << QByteArray("#CFG i=500 t=999 s=100 a=100 p=75") << Five {30, 60, 40, 30, 50}
            << QByteArray("CQC");
        QTest::newRow("a fresh board's own, above the user's")
            << true << QByteArray("#CFG i=100 t=140 s=100 a=100 p=75") << Five {30, 60, 40, 30, 50}
            << QByteArray("CQC");
        // A single value is enough to reject the whole echo: speed 41 against 40, with the other
        // four equal.
        QTest::newRow("one limit above the user's") << true << QByteArray("#CFG i=30 t=60 s=41 a=30 p=50")
                                                    << Five {30, 60, 40, 30, 50} << QByteArray("CQC");
        // Park is 70 here, above the user's 50, and is still taken, so park does not count as a
        // limit in this comparison. The lower intensity and travel are accepted once the second
        // answer repeats them.
        QTest::newRow("under the user's limits") << true << QByteArray("#CFG i=20 t=40 s=40 a=30 p=70")
                                                 << Five {20, 40, 40, 30, 70} << QByteArray("Q");
    }

    void echoTakenWithinRangesAndLimits()
    {
        QFETCH(bool, stored);
        QFETCH(QByteArray, echo);
        QFETCH(Five, settings);
        QFETCH(QByteArray, sent);
        if (stored) {
            MotionSystemController earlier;
            earlier.applySettings({30, 60, 40, 30, 50});
        }
        MotionBoardSimulator board;
        board.setConfigEcho(echo);
        MotionSystemController controller;
        QSignalSpy echoes(&controller, &MotionSystemController::settingsEchoed);
        QVERIFY(controller.connectToPort(board.portName()));
        board.sendHeartbeat();
        QTRY_COMPARE(board.commandLetters(), "CQ" + sent);
        // The pause shows that the exchange has ended, which matters most in the rows where the
        // board goes on giving the wrong answer.
        QTest::qWait(100);
        QCOMPARE(board.commandLetters(), "CQ" + sent);
        // One echo belongs to the greeting and one to each further "Q". A rejected echo is
        // announced too, but with the settings that stay in use, so the last signal carries the
        // user's values in those rows.
        QTRY_COMPARE(echoes.count(), 1 + sent.count('Q'));
        QCOMPARE(toArray(echoes.last().first().value<MotionSystemSettings>()), settings);
        QCOMPARE(toArray(controller.settings()), settings);
        QCOMPARE(toArray(MotionSystemController().settings()), settings);
        // The simulator's fixed answer does not change what it holds. In rows without a resend it
        // still has the greeting's settings, which differ from the echo that was accepted, so the
        // two can be compared just where a "C" went out again.
        if (sent.contains('C'))
            QCOMPARE(board.settings(), settings);
    }

    // One echo garbled on the line, and the board's true one when it is
    // asked again: the user's settings stay, in use and in the store, and
    // the next connection sends them. A lower echo the board says twice is
    // its own and is taken.
    void oneGarbledEcho_data()
    {
        QTest::addColumn<QByteArray>("echo"); // after the user's {30, 60, 40, 30, 60} were sent
        QTest::addColumn<QByteArray>("again"); // the board's answer when asked again; empty: the true one
        QTest::addColumn<Five>("settings"); // in use and stored afterwards
        const Five user {30, 60, 40, 30, 60};
        QTest::newRow("i=3") << QByteArray("#CFG i=3 t=60 s=40 a=30 p=60") << QByteArray() << user;
        // The value 6 lies within the range for park, which starts at 5, so a range check cannot
        // tell that a digit was lost. Asking again does: the second answer is 60 and the 6 is
        // dropped.
        QTest::newRow("p=6") << QByteArray("#CFG i=30 t=60 s=40 a=30 p=6") << QByteArray() << user;
        QTest::newRow("p=600") << QByteArray("#CFG i=30 t=60 s=40 a=30 p=600") << QByteArray() << user;
        // Both answers say intensity 20, so it is not an accident on the line and replaces the
        // user's 30, in use and in the store.
        QTest::newRow("lower, said twice")
            << QByteArray("#CFG i=20 t=60 s=40 a=30 p=60") << QByteArray("#CFG i=20 t=60 s=40 a=30 p=60")
            << Five {20, 60, 40, 30, 60};
    }

    void oneGarbledEcho()
    {
        QFETCH(QByteArray, echo);
        QFETCH(QByteArray, again);
        QFETCH(Five, settings);
        {
            MotionSystemController earlier;
            earlier.applySettings({30, 60, 40, 30, 60});
        }
        MotionBoardSimulator board;
        MotionSystemController controller;
        EventLog log(controller);
        QVERIFY(greetMotionBoard(controller, board));
        board.setConfigEcho(again);
        // The line is sent without having been asked for, after the greeting is complete, so the
        // "Q" awaited next can come from nothing but this echo.
        board.sendLine(echo);
        QTRY_COMPARE(board.commandLetters(), QByteArray("Q"));
        const QByteArray answer = again.isEmpty() ? QByteArray("#CFG i=30 t=60 s=40 a=30 p=60") : again;
        QTRY_VERIFY(log.events.contains("status:" + QString::fromLatin1(answer)));
        QTest::qWait(50);
        QCOMPARE(board.commandLetters(), QByteArray("Q"));
        QCOMPARE(toArray(controller.settings()), settings);

        // The port opens for one user at a time, so the first controller has to let go before the
        // next can greet the board.
        controller.disconnectFromPort();
        MotionSystemController next;
        QCOMPARE(toArray(next.settings()), settings);
        board.clearRecords();
        // The board must answer truthfully again, or the next greeting would meet the fixed echo
        // of this row instead of what the board was sent.
        board.setConfigEcho(QByteArray());
        QVERIFY(greetMotionBoard(next, board));
        QCOMPARE(board.settings(), settings);
    }

    // The greeting's echo cut short or garbled confirms nothing: the board
    // is asked again and its true answer confirms. One that never reads is
    // asked a few times, then the user hears why nothing moves.
    void unreadableEchoAskedAgain_data()
    {
        QTest::addColumn<QByteArray>("echo");
        QTest::addColumn<bool>("always");
        // The line breaks off inside the travel value and lacks three fields. The 6 may be the
        // start of 60, so nothing in such a line is used.
        QTest::newRow("cut short") << QByteArray("#CFG i=30 t=6") << false;
        // The number is above 2147483647, the most a 32-bit int can hold, so the line cannot be
        // read although all five fields are present.
        QTest::newRow("an overlong number") << QByteArray("#CFG i=12345678901 t=0 s=0 a=0 p=0") << false;
        QTest::newRow("cut short every time") << QByteArray("#CFG i=30 t=6") << true;
    }

    void unreadableEchoAskedAgain()
    {
        QFETCH(QByteArray, echo);
        QFETCH(bool, always);
        MotionBoardSimulator board;
        if (always)
            board.setConfigEcho(echo);
        else
            board.setNextConfigEcho(echo);
        MotionSystemController controller;
        QSignalSpy errors(&controller, &MotionSystemController::errorOccurred);
        QVERIFY(controller.connectToPort(board.portName()));
        board.sendHeartbeat();
        if (!always) {
            QTRY_VERIFY(controller.settingsConfirmed());
            // One question from the greeting and one repeat: the first readable answer ends the
            // asking, and the user hears nothing of it.
            QCOMPARE(board.commandLetters(), QByteArray("CQQ"));
            QVERIFY(errors.isEmpty());
            return;
        }
        QTRY_COMPARE(errors.count(), 1);
        QVERIFY(errors.first().first().toString().startsWith(
            QStringLiteral("The controller's settings could not be read")));
        QTest::qWait(50);
        // The question of the greeting is followed by three repeats. After the error the asking
        // stops, and the settings remain unconfirmed.
        QCOMPARE(board.commandLetters(), QByteArray("CQQQQ"));
        QVERIFY(!controller.settingsConfirmed());
    }

    // The greeting's echo lost on the line, or garbled past knowing it (a
    // "#CFG" with a bit flipped; run on behind a heartbeat whose line feed
    // was lost): the board is asked again shortly and a test runs within
    // seconds, with nobody doing anything. Lost every time, it is asked a
    // few times; then the user hears what frees the platform, and a save
    // does.
    void lostEchoAskedAgain_data()
    {
        QTest::addColumn<QByteArray>("echo"); // the first answer; empty: none
        QTest::addColumn<bool>("always"); // every answer lost
        QTest::newRow("lost once") << QByteArray() << false;
        QTest::newRow("garbled once") << QByteArray("#CF6 i=100 t=140 s=100 a=100 p=75") << false;
        // The line begins like a heartbeat, so the settings inside it do not count as an answer
        // and the question has to be repeated.
        QTest::newRow("run on behind a heartbeat")
            << QByteArray("[ready]#CFG i=100 t=140 s=100 a=100 p=75") << false;
        QTest::newRow("lost every time") << QByteArray() << true;
    }

    void lostEchoAskedAgain()
    {
        QFETCH(QByteArray, echo);
        QFETCH(bool, always);
        MotionBoardSimulator board;
        // A count of -1 loses answers until it is set back to 0 further down; 1 loses just the
        // next one.
        if (always)
            board.setConfigEchoesLost(-1);
        else if (echo.isEmpty())
            board.setConfigEchoesLost(1);
        else
            board.setNextConfigEcho(echo);
        MotionSystemController controller;
        QSignalSpy errors(&controller, &MotionSystemController::errorOccurred);
        QVERIFY(controller.connectToPort(board.portName()));
        board.sendHeartbeat();
        // Steady beats keep the link alive during the seconds this test takes. A silence long
        // enough for the watchdog would add an error of its own to the counts and start another
        // greeting.
        board.setHeartbeatInterval(200);
        if (!always) {
            // A lost answer leaves nothing to react to, so the repeat comes after a delay of the
            // controller's own, which the longer timeout allows for.
            QTRY_VERIFY_WITH_TIMEOUT(controller.settingsConfirmed(), 5000);
            QCOMPARE(board.commandLetters(), QByteArray("CQQ"));
            QVERIFY(controller.startTest(MotionSystemController::Pitch, 30, 50, 5));
            controller.release();
            QCOMPARE(errors.count(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 10000);
        QCOMPARE(errors.first().first().toString(),
            QStringLiteral("The controller did not answer with its settings: nothing moves until they are "
                           "confirmed. To ask it again, save the settings, Auto home, or connect again."));
        QCOMPARE(board.commandLetters(), QByteArray("CQQQQ"));
        // Two more seconds with beats arriving bring neither a question nor a second error: having
        // given up, the controller waits for the user to act.
        QTest::qWait(2000);
        QCOMPARE(board.commandLetters(), QByteArray("CQQQQ"));
        QCOMPARE(errors.count(), 1);
        QVERIFY(!controller.settingsConfirmed());
        // A test is refused with the way out, not "try again".
        QVERIFY(!controller.startTest(MotionSystemController::Pitch, 30, 50, 5));
        QCOMPARE(errors.last().first().toString(),
            QStringLiteral("The controller did not confirm the settings — save the settings, Auto home, or "
                           "connect again"));

        board.setConfigEchoesLost(0);
        // The save starts the asking afresh. settingsAskedOut is false as soon as the call
        // returns, while the confirmation has to wait for the board's answer.
        controller.applySettings(controller.settings());
        QVERIFY(!controller.settingsAskedOut());
        QTRY_VERIFY(controller.settingsConfirmed());
    }

    // A number the board garbles must not become zero settings.
    void echoWithAnOverlongNumberChangesNothing()
    {
        MotionBoardSimulator board;
        board.setConfigEcho("#CFG i=12345678901 t=0 s=0 a=0 p=0");
        MotionSystemController controller;
        const MotionSystemSettings before = controller.settings();
        EventLog log(controller);
        QVERIFY(controller.connectToPort(board.portName()));
        board.sendHeartbeat();
        // The raw line is still shown as a status, which also tells the test that the controller
        // has dealt with it before the settings are compared.
        QTRY_VERIFY(log.events.contains("status:#CFG i=12345678901 t=0 s=0 a=0 p=0"));
        QCOMPARE(controller.settings(), before);
        // No echo may be announced at all, not even one with unchanged values, as nothing was read
        // from the line.
        QVERIFY(std::none_of(
            log.events.cbegin(), log.events.cend(), [](const QString& e) { return e.startsWith("echo:"); }));
        QCOMPARE(toArray(MotionSystemController().settings()), toArray(before));
    }

    void applySettingsClampsStoresAndSends()
    {
        MotionSystemController offline;
        // Three values are out of range and are moved to the nearest limit: travel 200 to 140,
        // speed 5 to 10 and park 0 to 5. Intensity and acceleration pass unchanged. This works
        // without a connection, and the store receives the corrected values.
        offline.applySettings({50, 200, 5, 100, 0});
        QCOMPARE(toArray(offline.settings()), (std::array<int, 5> {50, 140, 10, 100, 5}));
        QCOMPARE(toArray(MotionSystemController().settings()), (std::array<int, 5> {50, 140, 10, 100, 5}));

        MotionBoardSimulator board;
        MotionSystemController controller;
        QVERIFY(greetMotionBoard(controller, board));
        controller.applySettings({100, 20, 100, 100, 145});
        QTRY_COMPARE(board.commandLetters(), QByteArray("C"));
        QCOMPARE(board.settings(), (std::array<int, 5> {100, 20, 100, 100, 145}));
    }

    void moves_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<int>("actuator");
        QTest::addColumn<int>("mm");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QByteArray>("payload");
        // The payload is the actuator in one byte and the position in two, high byte first:
        // actuator 2 and 100 mm, 0x0064, give 020064.
        QTest::newRow("ready") << QByteArray("ready") << 2 << 100 << true << QByteArray("020064");
        // A position is limited rather than refused: 200 mm becomes 150, which is 0x0096, and -20
        // in the next row becomes 0.
        QTest::newRow("beyond the stroke") << QByteArray("ready") << 3 << 200 << true << QByteArray("030096");
        QTest::newRow("below zero") << QByteArray("ready") << 5 << -20 << true << QByteArray("050000");
        // An actuator outside 0 to 5 is refused, since there is no nearest one that could sensibly
        // move in its place.
        QTest::newRow("actuator 6") << QByteArray("ready") << 6 << 50 << false << QByteArray();
        QTest::newRow("actuator -1") << QByteArray("ready") << -1 << 50 << false << QByteArray();
        QTest::newRow("homing") << QByteArray("homing") << 0 << 50 << false << QByteArray();
        QTest::newRow("released") << QByteArray("released") << 0 << 50 << false << QByteArray();
        // The state is compared exactly, so "Ready" does not count as "ready".
        QTest::newRow("state in another case") << QByteArray("Ready") << 0 << 50 << false << QByteArray();
    }

    void moves()
    {
        QFETCH(QByteArray, state);
        QFETCH(int, actuator);
        QFETCH(int, mm);
        QFETCH(bool, sent);
        MotionBoardSimulator board;
        board.setState(state);
        MotionSystemController controller;
        QVERIFY(greetMotionBoard(controller, board));
        QSignalSpy errors(&controller, &MotionSystemController::errorOccurred);

        QCOMPARE(controller.moveAxis(actuator, mm), sent);
        controller.applySettings(controller.settings()); // a frame that always goes, to wait on
        // A frame that was not sent cannot be waited for. Frames arrive in the order they were
        // sent, so once the "C" is there, an "M" from the call before it would be there too.
        QTRY_VERIFY(board.commandLetters().endsWith('C'));
        if (sent) {
            QCOMPARE(board.commandLetters(), QByteArray("MC"));
            QTEST(board.frames().first().payload.toHex(), "payload");
        } else {
            QCOMPARE(board.commandLetters(), QByteArray("C"));
        }
        // A refused move returns false but raises no error, for a bad actuator as well as for a
        // wrong state.
        QCOMPARE(errors.count(), 0);
    }

    void movesRefusedWhileClosed()
    {
        MotionSystemController controller;
        QVERIFY(!controller.moveAxis(0, 50));
    }

    void singleCommands()
    {
        MotionBoardSimulator board;
        MotionSystemController controller;
        QVERIFY(greetMotionBoard(controller, board));
        EventLog log(controller);
        controller.home();
        controller.calibrate();
        controller.release();
        QTRY_COMPARE(board.commandLetters(), QByteArray("HZR"));
        // The calibration adds no event of its own. The release reports a finished test although
        // none was running, and does so before its status line.
        QCOMPARE(log.take(),
            QStringList({"status:Homing requested", "finished",
                "status:Release requested — motion disabled, Home to resume"}));

        // Release is always accepted, also with nothing to send it to.
        controller.disconnectFromPort();
        // Drops the events of the disconnect, so that the next comparison shows the release alone.
        log.take();
        controller.release();
        QCOMPARE(log.take(),
            QStringList({"finished", "status:Release requested — motion disabled, Home to resume"}));
    }

    void unpluggedBoardClosesTheLinkOnce()
    {
        MotionBoardSimulator board;
        MotionSystemController controller;
        QVERIFY(greetMotionBoard(controller, board));
        EventLog log(controller);
        board.hangUp();
        QTRY_VERIFY(!controller.isConnected());
        // A lost port may report more than one error; the pause gives further ones time to arrive,
        // and the log must still show a single closing. The loss is named after the ordinary
        // messages of a disconnect.
        QTest::qWait(100);
        QCOMPARE(log.take(),
            QStringList(
                {"disconnected", "status:Disconnected", "error:Motion controller disconnected (port lost)"}));
        QVERIFY(controller.controllerState().isEmpty());
    }

    void disconnectKeepsPositionsAndSettings()
    {
        MotionBoardSimulator board;
        board.setPositions({{0, 40}});
        MotionSystemController controller;
        QVERIFY(greetMotionBoard(controller, board));
        controller.disconnectFromPort();
        QVERIFY(!controller.isConnected());
        QVERIFY(controller.controllerState().isEmpty());
        // The state goes with the link, but the last known positions stay available after it has
        // closed.
        QCOMPARE(controller.axisPositions(), (QMap<int, int> {{0, 40}}));

        // Reconnecting waits for a new first heartbeat.
        QVERIFY(greetMotionBoard(controller, board));
    }

    // The owner is being torn down: the controller closes without a word.
    void destructionEmitsNothing()
    {
        MotionBoardSimulator board;
        auto controller = std::make_unique<MotionSystemController>();
        QVERIFY(greetMotionBoard(*controller, board));
        // A running test makes this the hardest case, as stopping it would normally emit
        // testFinished. The counters are connected after this call, so they start at zero and see
        // the destruction alone.
        QVERIFY(controller->startTest(MotionSystemController::Pitch, 30, 50, 5));
        int emitted = 0;
        connect(controller.get(), &MotionSystemController::connectedChanged, this, [&] { ++emitted; });
        connect(controller.get(), &MotionSystemController::statusLine, this, [&] { ++emitted; });
        connect(controller.get(), &MotionSystemController::testFinished, this, [&] { ++emitted; });
        // The unique_ptr lets the test choose this moment and check the count afterwards, while
        // this object, the receiver, still exists.
        controller.reset();
        QCOMPARE(emitted, 0);
    }
};

// Supplies the main function that runs the class. The moc file has to be included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
VELT_TEST_MAIN(TestMotionSystemController)
#include "tst_motionsystemcontroller.moc"
