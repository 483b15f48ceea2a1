/*
 * Runs the motion system controller against a simulated board and checks its sine, board and full
 * tests from start or refusal through to stop, fault, lost link or normal end. A Rig holds the
 * board, the controller and a log; a test acts on the controller, lets the event loop run, then
 * compares the logged signals with the frames the board recorded. Frames arrive in the order
 * written, so a marker frame sent last shows that everything before it has landed. The timing has
 * to be chosen before the Rig builds its controller, and greet() comes before the action because
 * it connects and empties the log.
 */
#include "support/testmain.h"

#include "motion/motionboardframe.h"
#include "motion/motionsystemcontroller.h"
#include "support/motionboardsimulator.h"
#include "support/motionrig.h"

#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>

#include <cmath>

using quorvex::MotionSystemController;
using quorvex::MotionTiming;
using velt::test::MotionBoardSimulator;
using velt::test::MotionFrameRecord;
using Dof = quorvex::MotionSystemController::Dof;

namespace {

// Set-points run from 0 to 65534, so 32767 is the exact middle: a peak of 65534 mirrors to a
// trough of 0, and a resting actuator reads 32767.
constexpr int kCentre = 32767;
using Positions = QMap<int, int>; // millimetres by actuator
const std::array<int, 6> kCentred {kCentre, kCentre, kCentre, kCentre, kCentre, kCentre};

// Status lines, errors and the test signals, in order.
class TestLog : public QObject {
public:
    // The log is the context object of its own connections, so they end when it is destroyed. Log
    // and controller live in one thread, so an event is appended while its signal is being
    // emitted, and the list keeps the order across the four signals.
    explicit TestLog(MotionSystemController& c)
    {
        connect(&c, &MotionSystemController::statusLine, this, [this](const QString& s) { events << s; });
        // The prefix keeps a refusal apart from a status line with the same words; expected lists
        // have to spell it out.
        connect(&c, &MotionSystemController::errorOccurred, this,
            [this](const QString& s) { events << "error:" + s; });
        connect(&c, &MotionSystemController::testStarted, this, [this](Dof dof, int force) {
            events << QStringLiteral("started:%1,%2").arg(int(dof)).arg(force);
        });
        connect(&c, &MotionSystemController::testFinished, this, [this] { events << "finished"; });
    }
    // Counts whole entries only: "finished" does not match "Test finished — recentered to park",
    // which is a status line and not the signal.
    int count(const QString& event) const { return int(events.count(event)); }
    QStringList events;
};

// A controller on the simulated board and the log of what it says.
class Rig {
public:
    // The timing is put in place before the controller is built, so whatever the controller reads
    // while being constructed is already the test's. The log comes last and therefore does not see
    // what happens during construction or the choice of platform.
    explicit Rig(int platformDof = 5, MotionTiming timing = fastTiming())
    {
        MotionTiming::setCurrent(timing);
        controller = std::make_unique<MotionSystemController>();
        controller->setPlatformDof(platformDof);
        log = std::make_unique<TestLog>(*controller);
    }
    // The current timing is shared by the whole process, so it is put back for the next Rig. The
    // members go after this body, in reverse order: log, controller, board. What the controller
    // emits while dying is not logged, but frames it still writes find a living board.
    ~Rig() { MotionTiming::reset(); }

    // Ticks and pauses as fast as the event loop runs them; the board's
    // heartbeats are not watched (a loaded machine may stall for seconds).
    static MotionTiming fastTiming()
    {
        MotionTiming t;
        // With no delay between ticks a test runs as fast as events are handled. The number of
        // frames does not depend on this: a 2 s test still gives 100 frames of 20 ms each.
        t.testTickMs = 0;
        t.fullTestPauseMs = 1;
        t.heartbeatGapMs = 3600 * 1000;
        return t;
    }

    bool greet()
    {
        // Connecting leaves its own lines in the log. They are dropped here so that a test's first
        // event is at index 0; tests rely on this when they use at(1) or mid(2).
        const bool ok = velt::test::greetMotionBoard(*controller, board);
        log->events.clear();
        return ok;
    }

    // Heartbeats until the controller shows the board's state.
    // Back in "ready", also until the board has confirmed the settings it
    // was sent again.
    bool changeState(const QByteArray& state)
    {
        // The state is set first, because the heartbeat sent next carries it. One heartbeat is
        // asked for, and the wait below covers its way to the controller.
        board.setState(state);
        board.sendHeartbeat();
        // qWaitFor keeps the event loop running and returns false when its time is up, so callers
        // wrap this in QVERIFY. For states other than "ready" the settings are not looked at.
        return QTest::qWaitFor([&] {
            return controller->controllerState() == QString::fromLatin1(state)
                && (state != "ready" || controller->settingsConfirmed());
        });
    }

    // Starts a test of one kind and waits until it is under way:
    // "sine" (Pitch), "board" (the board's own test of all actuators),
    // "full moving" (a two-DOF full test in its first sine step, after the
    // board steps) or "full pause" (a full test between two steps).
    bool startMoving(const QString& test)
    {
        // A start the controller refuses returns false at once instead of waiting for frames that
        // would not come. The name picks the starter here and the sign of being under way further
        // down.
        if (test == "sine" && !controller->startTest(MotionSystemController::Pitch, 50, 100, 30))
            return false;
        if (test == "board" && !controller->startBoardTest(-1, 50, 100, 30))
            return false;
        if (test.startsWith("full") && !controller->startFullTest(30))
            return false;
        // The board runs this test itself, so no set-points are streamed; the arrival of the
        // single T frame is the sign that it began.
        if (test == "board")
            return QTest::qWaitFor([&] { return board.commandLetters() == "T"; });
        // The first board step's report marks the start of a pause. The board must report its
        // tests for this to be reached, and callers set a very long pause so that the next step
        // does not begin meanwhile.
        if (test == "full pause")
            return QTest::qWaitFor([&] { return log->events.contains("#TST all done"); });
        // Three frames off centre show that a sine is really moving the platform. In a full test
        // these appear only once the board steps are through, since board steps send T frames and
        // no set-points.
        return QTest::qWaitFor([&] { return movingFrames() >= 3; });
    }

    int movingFrames() const
    {
        // Counts over all set-point frames the board still holds, not just those of the current
        // test; whoever wants new movement compares with an earlier count. Frames with all six
        // actuators at centre do not count.
        const QList<MotionFrameRecord> frames = board.framesOf('6');
        return int(std::count_if(frames.cbegin(), frames.cend(),
            [](const MotionFrameRecord& f) { return f.setPoints() != kCentred; }));
    }

    // The last frame the board had received when `marker` (a command
    // letter written after everything else) arrived.
    MotionFrameRecord lastFrameBefore(char marker) const
    {
        // frames() and commandLetters() run in step, one letter per frame, so an index in one fits
        // the other. With letters "M6Z" the marker Z is at 2 and the result is frame 1, the centre
        // or set-point frame.
        const QList<MotionFrameRecord> frames = board.frames();
        const qsizetype at = board.commandLetters().lastIndexOf(marker);
        // Covers both a marker that is absent (-1) and one that is the very first frame (0). The
        // empty record returned then has '\0' as its command, which stopTest() expects when
        // nothing ran.
        return at > 0 ? frames.at(at - 1) : MotionFrameRecord();
    }

    // Declared first so that it is destroyed last: the controller may still send a closing frame
    // from its destructor.
    MotionBoardSimulator board;
    std::unique_ptr<MotionSystemController> controller;
    std::unique_ptr<TestLog> log;
};

// The clock of steppedTiming(): it moves only when a test moves it.
qint64 steppedNowMs = 0;

// The fast timing on a clock that starts at 1000 s and stands still.
MotionTiming steppedTiming()
{
    // Set again on each call, so time added by one data row does not carry over into the next.
    // 1000000 ms is 1000 s.
    steppedNowMs = 1000000;
    MotionTiming timing = Rig::fastTiming();
    // The lambda reads the variable at each call, so adding to steppedNowMs moves the controller's
    // time at once. Nothing is captured, and the copy of the timing held elsewhere stays valid.
    timing.clock = [] { return steppedNowMs; };
    return timing;
}

// Writes calibrate, a frame of no consequence, to the board through a port
// of its own: it arrives after everything written before the port opened.
bool writeMarker(const QString& portName)
{
    QSerialPort port;
    port.setPortName(portName);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    // Calibrate serves as the marker because the tests that call this do not send a Z themselves,
    // so the last Z on the board is this one.
    port.write(quorvex::MotionBoardFrame::wrap(
        quorvex::MotionBoardFrame::commandBody(quorvex::MotionBoardFrame::kCalibrate)));
    // Blocks until the bytes are handed over, for at most 5 s. The port closes when it goes out of
    // scope, which without this wait could happen before the frame was written.
    return port.waitForBytesWritten(5000);
}

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name, which then runs
// once per row with a Rig of its own. No slot relies on another having run first.
class TestMotionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so settings stored by one
    // run, such as the platform type, do not change the next.
    void init() { velt::test::forgetMotionSettings(); }

    // Pitch on five degrees of freedom: actuators 1 and 2 against 3 and 4,
    // 5 and 6 still; 2 s of 20 ms steps, then the centre.
    void sineTestStreamsSetPointsThenCentres()
    {
        Rig rig;
        QVERIFY(rig.greet());
        // Frequencies are passed in hundredths of a hertz: 100 is 1.00 Hz. Travel is in percent
        // and the length in seconds.
        QVERIFY(rig.controller->startTest(MotionSystemController::Pitch, 50, 100, 2));
        QVERIFY(rig.controller->testRunning());
        QTRY_VERIFY(rig.log->events.contains("finished"));
        // The whole list is compared, which fixes the order too: the started signal precedes the
        // status line, and the closing status line precedes the finished signal.
        QCOMPARE(rig.log->events,
            QStringList({"started:2,50", "Testing Pitch — travel 50%, 1.00 Hz, 2 s",
                "Test finished — recentered to park", "finished"}));
        QVERIFY(!rig.controller->testRunning());

        // The last frames may still be on their way to the board.
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray(100, '6'));
        const QList<MotionFrameRecord> frames = rig.board.frames();
        // Stops at 99 because the hundredth frame is the centre frame, checked separately below.
        for (int i = 0; i < 99; ++i) {
            const std::array<int, 6> p = frames.at(i).setPoints();
            QCOMPARE(p[0], p[1]);
            QCOMPARE(p[2], p[3]);
            // Each value is cut to an integer on its own, so mirrored actuators may miss a sum of
            // zero by one. In the first frame the swing is about 2053.4: 32767 + 2053.4 becomes
            // 34820 and 32767 - 2053.4 becomes 30713, offsets of 2053 and -2054.
            QVERIFY2(std::abs((p[0] - kCentre) + (p[2] - kCentre)) <= 1, qPrintable(QString::number(i)));
            QCOMPARE(p[4], kCentre);
            QCOMPARE(p[5], kCentre);
        }
        // One frame every 20 ms of the test, the first 20 ms in; truncated.
        for (int i = 0; i < 99; ++i) {
            // Frame i belongs to the time 0.02 * (i + 1) s, so index 0 is already 20 ms into the
            // sine. At 1 Hz, index 24 is 0.5 s, half a period.
            const double s = std::sin(0.02 * (i + 1) * 2.0 * M_PI);
            QCOMPARE(frames.at(i).setPoints()[2], int(0.5 * 32767.0 * s + 32767.0));
        }
        QCOMPARE(frames.at(99).setPoints(),
            (std::array<int, 6> {kCentre, kCentre, kCentre, kCentre, kCentre, kCentre}));
    }

    // A connect to the board's port, already open, while a test runs (a
    // second click, a script): the test goes on as if nothing was asked.
    void connectToTheOpenPortKeepsTheTest()
    {
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.controller->startTest(MotionSystemController::Pitch, 50, 100, 2));
        // The spy is made after the greeting, so it counts only changes caused by the second
        // connect; a close and reopen would show up here even if the test survived it.
        QSignalSpy connection(rig.controller.get(), &MotionSystemController::connectedChanged);
        QVERIFY(rig.controller->connectToPort(rig.board.portName()));
        QVERIFY(rig.controller->testRunning());
        QTRY_VERIFY(rig.log->events.contains("finished"));
        QCOMPARE(rig.log->events,
            QStringList({"started:2,50", "Testing Pitch — travel 50%, 1.00 Hz, 2 s",
                "Test finished — recentered to park", "finished"}));
        QCOMPARE(connection.count(), 0);
        // An unbroken run of 100 set-point frames shows that the second connect neither restarted
        // the sine nor put another command in between.
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray(100, '6'));
    }

    // Each degree of freedom's actuators at the sine's peak (full travel).
    void actuatorMix_data()
    {
        QTest::addColumn<int>("platformDof");
        QTest::addColumn<int>("dof");
        QTest::addColumn<QList<int>>("peak");
        // Full travel adds or takes away the whole half range: 32767 + 32767 = 65534 at one end
        // and 32767 - 32767 = 0 at the other.
        const int hi = 65534;
        const int lo = 0;
        const int c = kCentre;
        QTest::newRow("5 DOF surge") << 5 << int(MotionSystemController::Surge)
                                     << QList<int>({c, c, c, c, c, hi});
        QTest::newRow("5 DOF yaw") << 5 << int(MotionSystemController::Yaw)
                                   << QList<int>({c, c, c, c, hi, c});
        QTest::newRow("5 DOF pitch") << 5 << int(MotionSystemController::Pitch)
                                     << QList<int>({lo, lo, hi, hi, c, c});
        QTest::newRow("5 DOF roll") << 5 << int(MotionSystemController::Roll)
                                    << QList<int>({hi, lo, hi, lo, c, c});
        QTest::newRow("5 DOF heave") << 5 << int(MotionSystemController::Heave)
                                     << QList<int>({hi, hi, hi, hi, c, c});
        QTest::newRow("3 DOF uses the same mix")
            << 3 << int(MotionSystemController::Roll) << QList<int>({hi, lo, hi, lo, c, c});
        QTest::newRow("2 DOF surge") << 2 << int(MotionSystemController::Surge)
                                     << QList<int>({hi, hi, c, c, c, c});
        QTest::newRow("2 DOF yaw, traction loss")
            << 2 << int(MotionSystemController::Yaw) << QList<int>({hi, lo, c, c, c, c});
        // A degree of freedom the platform lacks is not refused: the test starts, streams frames
        // and finishes, but all of them hold the centre.
        QTest::newRow("2 DOF pitch does not move")
            << 2 << int(MotionSystemController::Pitch) << QList<int>({c, c, c, c, c, c});
        QTest::newRow("2 DOF heave does not move")
            << 2 << int(MotionSystemController::Heave) << QList<int>({c, c, c, c, c, c});
    }

    void actuatorMix()
    {
        QFETCH(int, platformDof);
        QFETCH(int, dof);
        QFETCH(QList<int>, peak);
        Rig rig(platformDof);
        QVERIFY(rig.greet());
        // 50 is 0.50 Hz, so 2 s is exactly one period and holds one peak and one trough. Both fall
        // on a 20 ms step: 500 / 20 = 25 and 1500 / 20 = 75, which are the indexes 24 and 74.
        QVERIFY(rig.controller->startTest(Dof(dof), 100, 50, 2));
        QTRY_VERIFY(rig.log->events.contains("finished"));
        // 0.5 Hz: the sine's peak is at 500 ms (the 25th frame), its trough at 1500 ms.
        const std::array<int, 6> top = rig.board.frames().at(24).setPoints();
        QCOMPARE(QList<int>(top.begin(), top.end()), peak);
        const std::array<int, 6> bottom = rig.board.frames().at(74).setPoints();
        // The trough is the peak mirrored about the centre: 65534 - 65534 = 0, 65534 - 0 = 65534,
        // and an actuator outside the mix stays at 65534 - 32767 = 32767.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(bottom[i], 2 * kCentre - peak[i]);
    }

    void sineTestLimits_data()
    {
        QTest::addColumn<int>("travel");
        QTest::addColumn<int>("freqX100");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("status");
        // Values out of range are pulled to the nearest limit rather than refused. Here 0 %
        // becomes 1 %, 5 becomes 10 (0.10 Hz) and 0 s becomes 1 s; the next row does the same at
        // the top.
        QTest::newRow("lower limits") << 0 << 5 << 0 << "Testing Heave — travel 1%, 0.10 Hz, 1 s";
        QTest::newRow("upper limits") << 150 << 350 << 60 << "Testing Heave — travel 100%, 3.00 Hz, 30 s";
    }

    void sineTestLimits()
    {
        QFETCH(int, travel);
        QFETCH(int, freqX100);
        QFETCH(int, seconds);
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.controller->startTest(MotionSystemController::Heave, travel, freqX100, seconds));
        // Index 0 is the started signal, index 1 the status line with the limited values.
        QTEST(rig.log->events.at(1), "status");
        // Ends the running test here, since only its opening line matters and the upper row would
        // otherwise stream 30 s of frames.
        rig.controller->release();
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("starter"); // sine, board or full
        QTest::addColumn<bool>("connect");
        QTest::addColumn<QByteArray>("state"); // empty: no heartbeat yet
        QTest::addColumn<bool>("busy"); // a board test is running
        QTest::addColumn<QString>("error");
        const QString waiting = "Waiting for controller status (heartbeat) — try again in a moment";
        // These three refusals read the same whichever starter is called; the rows after the loop
        // hold the cases where the starters differ.
        for (const char* starter : {"sine", "board", "full"}) {
            const QString s = QString::fromLatin1(starter);
            QTest::addRow("%s, not connected", starter)
                << s << false << QByteArray() << false << "Not connected";
            QTest::addRow("%s, already running", starter)
                << s << true << QByteArray("ready") << true << "Test already running";
            QTest::addRow("%s, homing", starter)
                << s << true << QByteArray("homing") << false
                << "Controller is in \"homing\" state — tests need \"ready\"";
        }
        QTest::newRow("sine, no heartbeat yet") << "sine" << true << QByteArray() << false << waiting;
        // Unlike the sine test, the board test has no wording of its own for a missing heartbeat:
        // the state is still empty and appears as empty quotes.
        QTest::newRow("board, no heartbeat yet") << "board" << true << QByteArray() << false
                                                 << "Controller is in \"\" state — tests need \"ready\"";
        // Only the sine test adds the hint about Auto Home; the full test's row below has the same
        // fault without it.
        QTest::newRow("sine, fault")
            << "sine" << true << QByteArray("FAIL") << false
            << "Controller is in \"FAIL\" state — tests need \"ready\" (use Auto Home after "
               "fixing the cause)";
        QTest::newRow("full, fault") << "full" << true << QByteArray("FAIL") << false
                                     << "Controller is in \"FAIL\" state — tests need \"ready\"";
        // The state is text from the board and may contain a percent sign and a digit. It must
        // appear unchanged and not be taken as a place for another argument when the message is
        // put together.
        QTest::newRow("board, state text with a placeholder")
            << "board" << true << QByteArray("odd %2") << false
            << "Controller is in \"odd %2\" state — tests need \"ready\"";
        // Actuators are numbered from 0 in calls and from 1 in messages: index 6 is reported as
        // actuator 7.
        QTest::newRow("board, no such actuator")
            << "board7" << true << QByteArray("ready") << false << "There is no actuator 7";
    }

    void refusals()
    {
        QFETCH(QString, starter);
        QFETCH(bool, connect);
        QFETCH(QByteArray, state);
        QFETCH(bool, busy);
        QFETCH(QString, error);
        Rig rig;
        // Without reports the board test started for the busy rows keeps running; a report of its
        // end would let the second start succeed.
        rig.board.setReportsTests(false);
        if (connect && state.isEmpty()) {
            QVERIFY(rig.controller->connectToPort(rig.board.portName())); // the board stays silent
        } else if (connect) {
            // The state is set before greeting, so the first heartbeat the controller gets already
            // carries it.
            rig.board.setState(state);
            QVERIFY(rig.greet());
        }
        if (busy) {
            QVERIFY(rig.controller->startBoardTest(0, 50, 100, 5));
            QTRY_COMPARE(rig.board.commandLetters(), QByteArray("T"));
        }
        // From here on both records are empty, so what they hold at the end was caused by the
        // refused start alone, not by the greeting or the busy test.
        rig.board.clearRecords();
        rig.log->events.clear();

        // Starts out true so that the check below can pass only if the chosen starter itself
        // returned false.
        bool started = true;
        if (starter == "sine")
            started = rig.controller->startTest(MotionSystemController::Heave, 50, 100, 5);
        else if (starter == "board")
            started = rig.controller->startBoardTest(-1, 50, 100, 5);
        else if (starter == "board7")
            started = rig.controller->startBoardTest(6, 50, 100, 5);
        else
            started = rig.controller->startFullTest(1);
        QVERIFY(!started);
        QCOMPARE(rig.log->events, QStringList({"error:" + error}));
        // A refusal must not disturb what is running: in the busy rows the first test goes on, in
        // the others nothing has begun.
        QCOMPARE(rig.controller->testRunning(), busy);
        // That no frame comes cannot be polled for, so a stray one is given 30 ms to arrive before
        // the count is read.
        QTest::qWait(30);
        QCOMPARE(rig.board.frames().size(), 0);
    }

    void boardTestEndsWithTheBoardsReport()
    {
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.controller->startBoardTest(-1, 150, 100, 8));
        QTRY_VERIFY(rig.log->events.contains("finished"));
        // The started signal carries the travel as it was asked for, 150, although the frame sent
        // to the board holds the limited value.
        QCOMPARE(rig.log->events, QStringList({"started:4,150", "#TST all done", "finished"}));
        QCOMPARE(rig.board.commandLetters(), QByteArray("T"));
        // The payload in order: ff for all actuators (-1), 64 for 100 % (150 limited), 0064 for
        // 1.00 Hz in hundredths, high byte first, and 08 for 8 s.
        QCOMPARE(rig.board.frames().first().payload.toHex(), QByteArray("ff64006408"));

        // Reports while no board test runs are only status lines.
        rig.log->events.clear();
        // The second line is the very one that ended the test above. With no board test running it
        // must not bring another finished signal.
        rig.board.sendLine("#TST step 3");
        rig.board.sendLine("#TST all done");
        QTRY_COMPARE(rig.log->events, QStringList({"#TST step 3", "#TST all done"}));
    }

    void boardTestWithoutReportEndsByItsWatchdog()
    {
        MotionTiming timing = Rig::fastTiming();
        // Shortens the wait for the missing report, which would otherwise follow the real length
        // of an 8 s test.
        timing.boardTestSecondMs = 10;
        timing.boardTestGraceMs = 25;
        Rig rig(5, timing);
        rig.board.setReportsTests(false);
        QVERIFY(rig.greet());
        QVERIFY(rig.controller->startBoardTest(2, 60, 100, 8));
        // A step report is passed on as a status line but does not count as the end; the test
        // still finishes through the watchdog.
        rig.board.sendLine("#TST step 1");
        QTRY_VERIFY(rig.log->events.contains("finished"));
        QCOMPARE(rig.log->events,
            QStringList({"started:4,60", "#TST step 1", "Board test assumed finished (no #TST done# seen)",
                "finished"}));
        QVERIFY(!rig.controller->testRunning());
    }

    void homingAndMovesDuringTests()
    {
        Rig rig;
        rig.board.setReportsTests(false);
        QVERIFY(rig.greet());

        // The board runs this test, so the host streams nothing that a command could collide with:
        // home, move and release all pass through. Release also ends the test, or the sine test
        // started further down would be refused as already running.
        QVERIFY(rig.controller->startBoardTest(0, 50, 100, 5));
        rig.controller->home();
        QVERIFY(rig.controller->moveAxis(1, 60));
        rig.controller->release();
        // One letter per call, in the order made: T for the board test, H home, M move, R release.
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("THMR"));

        rig.board.clearRecords();
        rig.log->events.clear();
        QVERIFY(rig.controller->startTest(MotionSystemController::Roll, 30, 50, 5));
        // A sine test streams set-points from the host, so home, calibrate and a hand move are
        // held back until it ends.
        rig.controller->home();
        rig.controller->calibrate();
        QVERIFY(!rig.controller->moveAxis(1, 60));
        // Skips the started signal and the opening status line. The three blocked calls leave two
        // error lines between them, and the move also says so by returning false.
        QCOMPARE(rig.log->events.mid(2),
            QStringList({"error:Test running — wait for it to finish",
                "error:Test running — wait for it to finish"}));
        rig.controller->release();
        // Release is the one command let through. Once its R is the last letter, anything written
        // earlier has arrived, so the missing H and Z really were not sent.
        QTRY_VERIFY(rig.board.commandLetters().endsWith('R'));
        QVERIFY(!rig.board.commandLetters().contains('H'));
        QVERIFY(!rig.board.commandLetters().contains('Z'));
    }

    // No set-point goes to a board that is not ready, also mid-test.
    void sineTestStopsWhenTheBoardLeavesReady()
    {
        MotionTiming timing = Rig::fastTiming();
        // Slows the stream so that the test is still running when the fault arrives: 30 s are 1500
        // frames, at 5 ms a tick at least several seconds.
        timing.testTickMs = 5;
        Rig rig(5, timing);
        QVERIFY(rig.greet());
        QVERIFY(rig.controller->startTest(MotionSystemController::Heave, 50, 100, 30));
        QTRY_VERIFY(rig.board.frames().size() >= 3);
        QVERIFY(rig.changeState("FAIL"));
        QTRY_VERIFY(rig.log->events.contains("finished"));
        QCOMPARE(
            rig.log->events.mid(2), QStringList({"Test stopped (controller left ready state)", "finished"}));
        QVERIFY(!rig.controller->testRunning());

        // Frames are written in order: every set-point sent went before this.
        rig.controller->applySettings(rig.controller->settings());
        // The settings frame C is used as the marker here. Anything after it would be a set-point
        // sent once the test had stopped.
        QTRY_VERIFY(rig.board.commandLetters().endsWith('C'));
        QTest::qWait(50);
        const QByteArray letters = rig.board.commandLetters();
        // Compares everything from the C onward, after another 50 ms, which is about ten ticks: a
        // timer still running would have added a 6 by then.
        QCOMPARE(letters.mid(letters.indexOf('C')), QByteArray("C"));
        // With the board not ready not even the centre frame may be sent, so the last set-point is
        // still one of the sine's.
        QVERIFY(rig.board.framesOf('6').last().setPoints()
            != (std::array<int, 6> {kCentre, kCentre, kCentre, kCentre, kCentre, kCentre}));
    }

    // Mid-test, a heartbeat garbled or cut short and joined to the next is
    // a bad line: told, and the test goes on. A state the board has ends the
    // test as the board's answer; where the program cannot tell (silence, a
    // state without a name here said twice) the platform gets the centre
    // frame once the board is ready again.
    void oddHeartbeatsMidTest_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines"); // "silence": heartbeats stop until the watchdog fires
        QTest::addColumn<int>("badLines");
        QTest::addColumn<bool>("goesOn");
        QTest::addColumn<bool>("centred"); // an ended test: the last set-point is the centre
        QTest::addColumn<bool>("offCentre");
        using Lines = QList<QByteArray>;
        QTest::newRow("garbled ready once") << Lines {"[re@dy]", "[ready]"} << 1 << true << false << false;
        // The first line is cut short and runs into the next heartbeat. The whole line is dropped,
        // although a complete "[ready]" stands at its end.
        QTest::newRow("cut, then the next")
            << Lines {"[rea[ready]", "[ready]"} << 1 << true << false << false;
        // Two heartbeats joined into one line: it begins like a valid one, yet it counts as bad
        // and its position is not used.
        QTest::newRow("whole, then another")
            << Lines {"[ready] ax0=7[ready] ax0=75mm"} << 1 << true << false << false;
        QTest::newRow("garbled fault once") << Lines {"[F@IL]", "[ready]"} << 1 << true << false << false;
        // The first "[boot]" is taken for a garbled line and reported, hence one bad line. Said
        // again it counts as the board's state and ends the test; the centre frame is due when
        // "[ready]" follows.
        QTest::newRow("unnamed state twice, then ready")
            << Lines {"[boot]", "[boot]", "[ready]"} << 1 << false << true << false;
        QTest::newRow("silence, then ready") << Lines {"silence", "[ready]"} << 0 << false << true << false;
        QTest::newRow("the board faults") << Lines {"[FAIL]"} << 0 << false << false << true;
        // Homing puts the platform back by itself, so no centre frame is sent and it does not
        // count as off centre, unlike the fault in the row above.
        QTest::newRow("the board homes") << Lines {"[homing]", "[ready]"} << 0 << false << false << true;
    }

    void oddHeartbeatsMidTest()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(int, badLines);
        QFETCH(bool, goesOn);
        QFETCH(bool, centred);
        const bool silence = lines.contains("silence");
        MotionTiming timing = Rig::fastTiming();
        timing.testTickMs = 5;
        if (silence)
            timing.heartbeatGapMs = 1000;
        Rig rig(5, timing);
        // Heartbeats every 20 ms against a gap of 1000 ms leave a wide margin, so the watchdog
        // fires only when they are stopped on purpose.
        if (silence)
            rig.board.setHeartbeatInterval(20);
        QVERIFY(rig.greet());
        // 0.37 Hz: no 20 ms step of the test lands on the centre by chance.
        QVERIFY(rig.controller->startTest(MotionSystemController::Pitch, 50, 37, 30));
        // At 0.37 Hz, step n would meet the centre when 37 * n / 2500 is a whole number, first at
        // n = 2500 or 50 s, beyond the 30 s of the test. So a last frame at centre can only be the
        // centre frame itself.
        QTRY_VERIFY(rig.movingFrames() >= 3);

        // A line sent to the controller ends either as a heartbeat or as a garbled-line error. The
        // sum of both counts going up by one therefore tells that the line has been handled,
        // whichever way it went.
        QSignalSpy beats(rig.controller.get(), &MotionSystemController::heartbeat);
        const auto bad = [&rig] {
            return int(
                rig.log->events.filter(QStringLiteral("error:Garbled line from the controller")).size());
        };
        for (const QByteArray& line : lines) {
            if (line == "silence") {
                rig.board.setHeartbeatInterval(0);
                // The controller forgets its state when the watchdog fires; an empty state is thus
                // the sign that the silence was noticed.
                QTRY_VERIFY(rig.controller->controllerState().isEmpty());
            } else {
                const int handled = int(beats.count()) + bad();
                rig.board.sendLine(line);
                QTRY_COMPARE(int(beats.count()) + bad(), handled + 1);
            }
            // The test's ticks see each line's outcome before the next comes.
            const int moving = rig.movingFrames();
            // While the test runs, two more moving frames prove that ticks took place after the
            // line. Without this a state could be replaced by the next line before a tick looked
            // at it. An ended test needs no wait.
            QTRY_VERIFY(!rig.controller->testRunning() || rig.movingFrames() >= moving + 2);
        }
        QCOMPARE(bad(), badLines);

        if (goesOn) {
            QVERIFY(rig.controller->testRunning());
            QCOMPARE(rig.log->count("finished"), 0);
            QCOMPARE(rig.controller->controllerState(), QStringLiteral("ready"));
            rig.controller->release();
            return;
        }
        QVERIFY(!rig.controller->testRunning());
        QCOMPARE(rig.log->count("finished"), 1);
        // Silence and an unnamed state end the test in the same way as a reported fault: as having
        // left ready.
        QCOMPARE(int(rig.controller->lastTestEnd()), int(MotionSystemController::TestEnd::LeftReady));
        QTEST(rig.controller->mayBeOffCentre(), "offCentre");
        // Every frame sent is on the board once one written after them is.
        rig.controller->calibrate();
        QTRY_VERIFY(rig.board.commandLetters().endsWith('Z'));
        // The centre frame is judged by the last set-point before the marker, in both directions:
        // rows with a fault or homing require that it was not sent.
        QCOMPARE(rig.board.framesOf('6').last().setPoints() == kCentred, centred);
    }

    // Another platform is another actuator mix: not while a test runs or an
    // actuator is still on its way after a hand move.
    void platformTypeWhileMoving_data()
    {
        QTest::addColumn<QString>("motion");
        QTest::addColumn<int>("dof");
        QTest::addColumn<int>("platform"); // afterwards
        QTest::addColumn<QString>("refusal");
        const QString testRuns = "A test is running: stop it before choosing another platform.";
        const QString moving = "An actuator is moving: wait until it stops before choosing another platform.";
        QTest::newRow("nothing moves") << "" << 2 << 2 << "";
        QTest::newRow("sine test") << "sine" << 2 << 5 << testRuns;
        // Asking for the platform already in use changes nothing, so it is accepted without an
        // error even while a test runs.
        QTest::newRow("sine test, the same platform") << "sine" << 5 << 5 << "";
        QTest::newRow("board's own test") << "board" << 3 << 5 << testRuns;
        QTest::newRow("full test between steps") << "full pause" << 3 << 5 << testRuns;
        QTest::newRow("hand move on its way") << "move" << 2 << 5 << moving;
        QTest::newRow("hand move long done") << "move, settled" << 2 << 2 << "";
    }

    void platformTypeWhileMoving()
    {
        QFETCH(QString, motion);
        QFETCH(int, dof);
        QFETCH(QString, refusal);
        // The clock stands still, so a hand move stays on its way for as long as the row needs,
        // however slow the machine is.
        MotionTiming timing = steppedTiming();
        // An hour's pause holds the full test between two steps; with the fast timing's 1 ms it
        // would be in the next step by the time the platform is chosen.
        if (motion == "full pause")
            timing.fullTestPauseMs = 3600 * 1000;
        Rig rig(5, timing);
        // The board's own test must not report its end while it is being checked. The full test
        // needs the reports, because the first one brings it to its pause.
        rig.board.setReportsTests(motion != "board");
        QVERIFY(rig.greet());
        if (motion.startsWith(QLatin1String("move"))) {
            QVERIFY(rig.controller->moveAxis(2, 120));
            // Moves the clock by the default settle time, which the fast timing leaves as it is:
            // exactly the point from which the move counts as done.
            if (motion == "move, settled")
                steppedNowMs += MotionTiming().positionSettleMs;
        } else if (!motion.isEmpty()) {
            QVERIFY(rig.startMoving(motion));
        }
        rig.log->events.clear();

        rig.controller->setPlatformDof(dof);
        QTEST(rig.controller->platformDof(), "platform");
        QCOMPARE(rig.log->events, refusal.isEmpty() ? QStringList() : QStringList {"error:" + refusal});
        rig.controller->release();
    }

    // However the link closes, a platform that may be off centre (a test of
    // the host's, a hand move) gets the centre frame, and it reaches the
    // board before the port closes. The board's own test only stops by
    // release.
    void closingTheLink_data()
    {
        QTest::addColumn<QString>("test");
        QTest::addColumn<bool>("deleted"); // the controller is deleted, else disconnected
        QTest::addColumn<char>("last"); // '6' the centre, 'R' release
        QTest::newRow("sine test, Disconnect") << "sine" << false << '6';
        QTest::newRow("sine test, controller deleted") << "sine" << true << '6';
        QTest::newRow("full test moving, Disconnect") << "full moving" << false << '6';
        QTest::newRow("full test between steps, controller deleted") << "full pause" << true << '6';
        QTest::newRow("board's own test, Disconnect") << "board" << false << 'R';
        QTest::newRow("board's own test, controller deleted") << "board" << true << 'R';
        // In a board step the host is not the one moving the platform, so a full test is closed
        // with release here and with the centre frame in its other phases.
        QTest::newRow("full test in a board step, Disconnect") << "full board step" << false << 'R';
        QTest::newRow("hand move, Disconnect") << "move" << false << '6';
        QTest::newRow("hand move, controller deleted") << "move" << true << '6';
        // A controller that has lost the heartbeats no longer knows the state, yet the hand move
        // still calls for the centre frame.
        QTest::newRow("hand move, heartbeats stopped, Disconnect") << "move, silent" << false << '6';
        // The test ended centred, but the later move takes the platform away again; that earlier
        // centre frame must not count for the closing.
        QTest::newRow("sine test ended, then a hand move, Disconnect") << "sine ended, move" << false << '6';
    }

    void closingTheLink()
    {
        QFETCH(QString, test);
        QFETCH(bool, deleted);
        QFETCH(char, last);
        MotionTiming timing = Rig::fastTiming();
        timing.testTickMs = 5;
        if (test == "full pause")
            timing.fullTestPauseMs = 3600 * 1000;
        if (test == "move, silent")
            timing.heartbeatGapMs = 1000;
        // A round starts with board steps for single actuators and then for all: 6 steps on two
        // degrees of freedom, 14 on five. The small platform reaches its first sine step much
        // sooner.
        Rig rig(test == "full moving" ? 2 : 5, timing);
        // Both rows need the board to stay inside its own test until the link closes, so its
        // report of the end is held back.
        rig.board.setReportsTests(test != "board" && test != "full board step");
        if (test == "move, silent")
            rig.board.setHeartbeatInterval(20);
        QVERIFY(rig.greet());
        if (test.startsWith("move")) {
            QVERIFY(rig.controller->moveAxis(2, 140));
            // Waits for the move to reach the board, so that the closing frame is judged after it
            // and not mixed up with its delivery.
            QTRY_COMPARE(rig.board.commandLetters(), QByteArray("M"));
            if (test == "move, silent") {
                rig.board.setHeartbeatInterval(0);
                QTRY_VERIFY(rig.controller->controllerState().isEmpty());
            }
        } else if (test == "sine ended, move") {
            QVERIFY(rig.controller->startTest(MotionSystemController::Pitch, 50, 100, 1));
            QTRY_VERIFY(!rig.controller->testRunning());
            QVERIFY(rig.controller->moveAxis(2, 140));
            QTRY_VERIFY(rig.board.commandLetters().endsWith('M'));
        } else if (test == "full board step") {
            QVERIFY(rig.controller->startFullTest(30));
            QTRY_COMPARE(rig.board.commandLetters(), QByteArray("T"));
        } else {
            QVERIFY(rig.startMoving(test));
        }

        // Deleting the controller has to close the link as carefully as Disconnect does; the
        // checks below are the same for both.
        if (deleted)
            rig.controller.reset();
        else
            rig.controller->disconnectFromPort();
        // Written straight after closing, with no wait in between: a centre frame or release put
        // off until later would miss its place before the marker.
        QVERIFY(writeMarker(rig.board.portName()));
        QTRY_VERIFY(rig.board.commandLetters().endsWith('Z'));

        const MotionFrameRecord lastFrame = rig.lastFrameBefore('Z');
        QCOMPARE(lastFrame.command, last);
        if (last == '6')
            QCOMPARE(lastFrame.setPoints(), kCentred);
    }

    // Closing sends nothing while the platform is where the board put it:
    // nothing moved, or the board took over after a hand move.
    void closingAfterTheBoardTookOver_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QByteArray>("letters"); // the frames the board got before the marker
        QTest::newRow("nothing moved") << "" << QByteArray("Z");
        QTest::newRow("hand move, then release") << "release" << QByteArray("MRZ");
        QTest::newRow("hand move, then home") << "home" << QByteArray("MHZ");
        QTest::newRow("hand move, then the board faulted") << "FAIL" << QByteArray("MZ");
        // The number of set-points is not compared for this row, so its letters stay empty and the
        // check below looks only at what came after the test.
        QTest::newRow("sine test ended centred") << "sine" << QByteArray();
    }

    void closingAfterTheBoardTookOver()
    {
        QFETCH(QString, before);
        QFETCH(QByteArray, letters);
        Rig rig;
        QVERIFY(rig.greet());
        if (before == "sine") {
            QVERIFY(rig.controller->startTest(MotionSystemController::Pitch, 50, 100, 1));
            QTRY_VERIFY(!rig.controller->testRunning());
            // Waits for the test's centre frame to arrive; otherwise it could turn up after the
            // count below was taken and look like a frame sent by closing.
            QTRY_VERIFY(!rig.board.frames().isEmpty() && rig.board.frames().last().setPoints() == kCentred);
        } else if (!before.isEmpty()) {
            QVERIFY(rig.controller->moveAxis(2, 140));
            if (before == "release")
                rig.controller->release();
            else if (before == "home")
                rig.controller->home();
            else
                QVERIFY(rig.changeState(before.toLatin1()));
        }
        // Only the sine row uses this count, and its frames have all landed by now. The other rows
        // compare the full list of letters, so frames still on their way do not matter.
        const QByteArray sent = rig.board.commandLetters();
        const qsizetype earlier = sent.size();
        rig.controller->disconnectFromPort();
        QVERIFY(writeMarker(rig.board.portName()));
        QTRY_VERIFY(rig.board.commandLetters().endsWith('Z'));
        if (before == "sine") {
            // The test's own centre stays the last set-point; nothing follows it.
            QCOMPARE(rig.board.commandLetters().mid(earlier), QByteArray("Z"));
            QCOMPARE(rig.lastFrameBefore('Z').setPoints(), kCentred);
        } else {
            QCOMPARE(rig.board.commandLetters(), letters);
        }
    }

    // Stop, from the phone: the host's tests end centred, the board's own
    // test only stops by release.
    void stopTest_data()
    {
        QTest::addColumn<QString>("test");
        QTest::addColumn<int>("stopped");
        QTest::addColumn<char>("lastCommand");
        QTest::addColumn<QStringList>("lastEvents");
        const QStringList recentred {"Test stopped — recentered to park", "finished"};
        // With nothing to stop, no frame goes out and the log stays empty; '\0' is the command of
        // the empty record returned when the marker is the first frame.
        QTest::newRow("nothing runs")
            << "" << int(MotionSystemController::Stopped::Nothing) << '\0' << QStringList();
        QTest::newRow("sine test") << "sine" << int(MotionSystemController::Stopped::Recentred) << '6'
                                   << recentred;
        QTest::newRow("full test moving")
            << "full moving" << int(MotionSystemController::Stopped::Recentred) << '6' << recentred;
        QTest::newRow("full test between steps")
            << "full pause" << int(MotionSystemController::Stopped::Recentred) << '6' << recentred;
        // The order differs from the recentred rows: the finished signal comes first and the
        // release line after it.
        QTest::newRow("board's own test")
            << "board" << int(MotionSystemController::Stopped::Released) << 'R'
            << QStringList({"finished", "Release requested — motion disabled, Home to resume"});
    }

    void stopTest()
    {
        QFETCH(QString, test);
        QFETCH(char, lastCommand);
        QFETCH(QStringList, lastEvents);
        MotionTiming timing = Rig::fastTiming();
        timing.testTickMs = 5;
        if (test == "full pause")
            timing.fullTestPauseMs = 3600 * 1000;
        Rig rig(test == "full moving" ? 2 : 5, timing);
        rig.board.setReportsTests(test != "board");
        QVERIFY(rig.greet());
        if (!test.isEmpty())
            QVERIFY(rig.startMoving(test));
        rig.log->events.clear();

        // The stop is made inside this comparison. The two checks below run before the event loop
        // does, so the test has to be over and its events logged by the time the call returns.
        QTEST(int(rig.controller->stopTest()), "stopped");
        QVERIFY(!rig.controller->testRunning());
        QCOMPARE(rig.log->events, lastEvents);

        // Nothing moves after the stop.
        rig.controller->calibrate();
        QTRY_VERIFY(rig.board.commandLetters().endsWith('Z'));
        // Ten ticks' worth of time: a stream that had only been paused would put another 6 behind
        // the marker.
        QTest::qWait(50);
        QVERIFY(rig.board.commandLetters().endsWith('Z'));
        const MotionFrameRecord last = rig.lastFrameBefore('Z');
        QCOMPARE(last.command, lastCommand);
        if (lastCommand == '6')
            QCOMPARE(last.setPoints(), kCentred);
    }

    // How the last test ended, and whether the platform may have been left
    // off centre: only where the host could not send the centre frame.
    void howTestsEnd_data()
    {
        using End = MotionSystemController::TestEnd;
        QTest::addColumn<QString>("test");
        QTest::addColumn<QString>("event"); // what ends it; none: it ends by itself
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("offCentre");
        QTest::newRow("sine test runs its course") << "sine, 1 s"
                                                   << "" << int(End::Finished) << false;
        QTest::newRow("sine test stopped") << "sine"
                                           << "stop" << int(End::Stopped) << false;
        QTest::newRow("sine test released") << "sine"
                                            << "release" << int(End::Released) << false;
        QTest::newRow("sine test, the board faults") << "sine"
                                                     << "fault" << int(End::LeftReady) << true;
        QTest::newRow("sine test, board unplugged") << "sine"
                                                    << "unplug" << int(End::BoardLost) << true;
        QTest::newRow("sine test, Disconnect") << "sine"
                                               << "disconnect" << int(End::Disconnected) << false;
        QTest::newRow("board's test reports done") << "board, reported"
                                                   << "" << int(End::Finished) << false;
        // Stopping the board's own test is done by release, so it is recorded as Released and not
        // as Stopped.
        QTest::newRow("board's test stopped") << "board"
                                              << "stop" << int(End::Released) << false;
        // The host sent no set-points here, but the board may have been anywhere in its test when
        // the link broke, so the platform counts as possibly off centre.
        QTest::newRow("board's test, board unplugged") << "board"
                                                       << "unplug" << int(End::BoardLost) << true;
        QTest::newRow("full test, the board faults") << "full moving"
                                                     << "fault" << int(End::LeftReady) << true;
        // Release alone is not the end of a test: the kind stays None and the counter at 0.
        QTest::newRow("nothing runs, release") << ""
                                               << "release" << int(End::None) << false;
    }

    void howTestsEnd()
    {
        QFETCH(QString, test);
        QFETCH(QString, event);
        QFETCH(int, end);
        MotionTiming timing = Rig::fastTiming();
        timing.testTickMs = 5;
        Rig rig(test == "full moving" ? 2 : 5, timing);
        // The row "board, reported" uses another name so that this stays on for it and the test
        // ends by the board's own report.
        rig.board.setReportsTests(test != "board");
        QVERIFY(rig.greet());
        if (test == "sine, 1 s")
            QVERIFY(rig.controller->startTest(MotionSystemController::Pitch, 30, 100, 1));
        else if (test == "board, reported")
            QVERIFY(rig.controller->startBoardTest(-1, 30, 100, 5));
        else if (!test.isEmpty())
            QVERIFY(rig.startMoving(test));

        if (event == "stop")
            rig.controller->stopTest();
        else if (event == "release")
            rig.controller->release();
        else if (event == "fault")
            QVERIFY(rig.changeState("FAIL"));
        else if (event == "unplug")
            rig.board.hangUp();
        else if (event == "disconnect")
            rig.controller->disconnectFromPort();
        QTRY_VERIFY(!rig.controller->testRunning());
        // For the unplugged board the end of the test is not enough; the link has to be noticed as
        // gone too. Other events pass this line at once.
        QTRY_VERIFY(event != "unplug" || !rig.controller->isConnected());
        QCOMPARE(int(rig.controller->lastTestEnd()), end);
        QCOMPARE(rig.controller->testsEnded(), end == int(MotionSystemController::TestEnd::None) ? 0 : 1);
        QTEST(rig.controller->mayBeOffCentre(), "offCentre");
    }

    // A platform a cut-short test may have left off centre stays so until
    // it homes, or a new test of the host's takes it from the park position:
    // the board back is not enough.
    void offCentreUntilHomed()
    {
        MotionTiming timing = Rig::fastTiming();
        timing.testTickMs = 5;
        Rig rig(5, timing);
        QVERIFY(rig.greet());
        QVERIFY(rig.startMoving("sine"));
        rig.board.hangUp();
        QTRY_VERIFY(!rig.controller->isConnected());
        // Home without a link reaches no board, so it must not clear the mark.
        rig.controller->home(); // nowhere to send it
        QVERIFY(rig.controller->mayBeOffCentre());
        QVERIFY(rig.board.comeBack());
        QVERIFY(rig.greet());
        QVERIFY(rig.controller->mayBeOffCentre());
        // Once there is a link, sending home is enough to clear the mark; no heartbeat with
        // "homing" has to come first.
        rig.controller->home();
        QVERIFY(!rig.controller->mayBeOffCentre());

        // Homing started elsewhere counts as well.
        QVERIFY(rig.startMoving("sine"));
        QVERIFY(rig.changeState("FAIL"));
        QTRY_VERIFY(!rig.controller->testRunning());
        QVERIFY(rig.controller->mayBeOffCentre());
        // Nobody called home() this time: the state reported by the board clears the mark by
        // itself.
        QVERIFY(rig.changeState("homing"));
        QVERIFY(!rig.controller->mayBeOffCentre());
        // Two so far: one ended by the lost board, one by the fault. The count goes on across the
        // reconnect.
        QCOMPARE(rig.controller->testsEnded(), 2);

        QVERIFY(rig.changeState("ready"));
        QVERIFY(rig.startMoving("sine"));
        QVERIFY(rig.changeState("FAIL"));
        QTRY_VERIFY(!rig.controller->testRunning());
        QVERIFY(rig.changeState("ready"));
        QVERIFY(rig.controller->mayBeOffCentre());
        // A new test clears the mark as it starts, and stopping it keeps the mark clear because
        // the centre frame is sent.
        QVERIFY(rig.controller->startTest(MotionSystemController::Heave, 30, 50, 30));
        QVERIFY(!rig.controller->mayBeOffCentre());
        rig.controller->stopTest();
        QVERIFY(!rig.controller->mayBeOffCentre());
    }

    // Whatever this program remembers, the board's positions tell where the
    // platform rests: away from the park position while nothing moves it.
    void offCentreFromPositions_data()
    {
        QTest::addColumn<int>("platformDof");
        QTest::addColumn<Positions>("positions");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("offCentre");
        const Positions parked {{0, 75}, {1, 75}, {2, 75}, {3, 75}, {4, 75}, {5, 75}};
        // Works on a copy of the parked positions, so each row has exactly one actuator moved and
        // the others at 75 mm.
        const auto with = [&](int actuator, int mm) {
            Positions p = parked;
            p[actuator] = mm;
            return p;
        };
        QTest::newRow("all at park") << 5 << parked << "" << false;
        // The limit lies between this row and the next: 75 - 69 = 6 mm counts as off centre, 80 -
        // 75 = 5 mm does not. One actuator is enough, in either direction.
        QTest::newRow("one 6 mm off") << 5 << with(2, 69) << "" << true;
        QTest::newRow("one 5 mm off") << 5 << with(2, 80) << "" << false;
        // Actuator index 3 does not exist on two degrees of freedom, so its 30 mm are ignored
        // although far from 75.
        QTest::newRow("off, an actuator the platform lacks") << 2 << with(3, 30) << "" << false;
        QTest::newRow("off while homing") << 5 << with(2, 53) << "homing" << false;
        QTest::newRow("off, released") << 5 << with(2, 53) << "released" << true;
        QTest::newRow("off during the board's test") << 5 << with(2, 53) << "board test" << false;
        // A position reported while the move may still be under way says nothing about where the
        // platform rests. The row below differs only in the clock having passed the settle time.
        QTest::newRow("off, reported right after a move") << 5 << with(2, 53) << "moved" << false;
        QTest::newRow("off, reported once a move had time to end")
            << 5 << with(2, 53) << "moved, settled" << true;
    }

    void offCentreFromPositions()
    {
        QFETCH(int, platformDof);
        QFETCH(Positions, positions);
        QFETCH(QString, situation);
        Rig rig(platformDof, steppedTiming());
        rig.board.setReportsTests(false);
        // Set before greeting, so the first heartbeat already brings these positions.
        rig.board.setPositions(positions);
        QVERIFY(rig.greet());
        if (situation == "homing" || situation == "released")
            QVERIFY(rig.changeState(situation.toLatin1()));
        if (situation == "board test")
            QVERIFY(rig.controller->startBoardTest(-1, 30, 100, 30));
        if (situation.startsWith(QLatin1String("moved"))) {
            QVERIFY(rig.controller->moveAxis(2, 53));
            if (situation == "moved, settled")
                steppedNowMs += MotionTiming().positionSettleMs;
            // The positions from the greeting are older than the move, so a new report is needed
            // after it. The spy is made first, and one counted heartbeat shows that the report has
            // been taken in.
            QSignalSpy beats(rig.controller.get(), &MotionSystemController::heartbeat);
            rig.board.sendHeartbeat();
            QTRY_COMPARE(beats.count(), 1);
        }
        QTEST(rig.controller->mayBeOffCentre(), "offCentre");
    }

    void disconnectEndsEveryTest()
    {
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.controller->startTest(MotionSystemController::Pitch, 30, 50, 30));
        rig.controller->disconnectFromPort();
        QVERIFY(!rig.controller->testRunning());
        // The finished signal comes before "Disconnected", so listeners see the test end while the
        // closing is still going on. No line about recentering is logged.
        QCOMPARE(rig.log->events.mid(2), QStringList({"finished", "Disconnected"}));
    }

    // One minute on two degrees of freedom with a clock that moves by each
    // step's length and the pause after it.
    void fullTestTimeline()
    {
        // Declared before the Rig because the timing's clock refers to it: the controller, which
        // may read the clock until it is destroyed, goes first.
        qint64 now = 0;
        MotionTiming timing = Rig::fastTiming();
        timing.clock = [&now] { return now; };
        Rig rig(2, timing);
        QVERIFY(rig.greet());
        // Time passes only here. A line ending in "8 s" has "8" as its second to last word, which
        // adds 8 * 1000 + 800 ms: the step and the pause after it.
        QObject::connect(
            rig.controller.get(), &MotionSystemController::statusLine, [&now](const QString& line) {
                if (line.startsWith(QLatin1String("Full test ["))) {
                    const QStringList words = line.split(QLatin1Char(' '));
                    now += words.at(words.size() - 2).toInt() * 1000 + 800;
                }
            });

        QVERIFY(rig.controller->startFullTest(1));
        QTRY_VERIFY_WITH_TIMEOUT(rig.log->events.contains("finished"), 20000);
        // The times follow from that: 60 - 8.8 = 51.2 gives 0:51, then 42.4, 36.6, 30.8, 22.0,
        // 16.2, 7.4 and 1.6, fractions dropped. With 1.6 s left the next 8 s step is cut to 1 s,
        // after which the minute is over. The sine steps have no "#TST all done", as the board
        // does not run them.
        QCOMPARE(rig.log->events,
            QStringList({"started:4,100", "Full system test started — 1 min",
                "Full test [1:00 left]: actuator 1 — travel 80%, 0.50 Hz, 8 s", "#TST all done",
                "Full test [0:51 left]: actuator 2 — travel 80%, 0.50 Hz, 8 s", "#TST all done",
                "Full test [0:42 left]: actuator 1 — travel 30%, 2.00 Hz, 5 s", "#TST all done",
                "Full test [0:36 left]: actuator 2 — travel 30%, 2.00 Hz, 5 s", "#TST all done",
                "Full test [0:30 left]: all actuators — travel 60%, 1.00 Hz, 8 s", "#TST all done",
                "Full test [0:22 left]: all actuators — travel 25%, 2.50 Hz, 5 s", "#TST all done",
                "Full test [0:16 left]: traction loss (opposed) — travel 60%, 1.00 Hz, 8 s",
                "Full test [0:07 left]: traction loss (opposed) — travel 30%, 2.00 Hz, 5 s",
                "Full test [0:01 left]: actuator 1 — travel 80%, 0.50 Hz, 1 s", "#TST all done",
                "Full system test complete", "finished"}));

        QStringList boardTests;
        for (const MotionFrameRecord& f : rig.board.framesOf('T'))
            boardTests << QString::fromLatin1(f.payload.toHex());
        // Read like "0050003208": actuator 00, 50 for 80 %, 0032 for 0.50 Hz, 08 for 8 s. The last
        // entry is the same step cut to 01.
        QCOMPARE(boardTests,
            QStringList({"0050003208", "0150003208", "001e00c805", "011e00c805", "ff3c006408", "ff1900fa05",
                "0050003201"}));
        // The two sine steps: 8 s and 5 s of 20 ms frames, each ending centred,
        // both with the two actuators against each other.
        const QList<MotionFrameRecord> sine = rig.board.framesOf('6');
        QCOMPARE(sine.size(), 400 + 250);
        QCOMPARE(sine.at(399).setPoints()[0], kCentre);
        // Index 12 is 260 ms into the 1 Hz sine, just past its peak at 250 ms, so the two
        // actuators are clearly on opposite sides.
        const std::array<int, 6> p = sine.at(12).setPoints();
        QVERIFY(p[0] > kCentre && p[1] < kCentre);
        QVERIFY(!rig.controller->testRunning());
    }

    // One round of steps for each platform, then the round begins again.
    void fullTestSteps_data()
    {
        QTest::addColumn<int>("platformDof");
        QTest::addColumn<QStringList>("steps");
        auto singles = [](int count, const char* rest) {
            QStringList out;
            for (int a = 1; a <= count; ++a)
                out << QStringLiteral("actuator %1 — %2").arg(a).arg(QLatin1String(rest));
            return out;
        };
        // Single actuators first with long slow travel, then with short fast travel, then all
        // together, and the platform's sine steps last: 2 * actuators + 4 steps in a round.
        auto round = [&](int actuators, const QStringList& sine) {
            return singles(actuators, "travel 80%, 0.50 Hz, 8 s")
                + singles(actuators, "travel 30%, 2.00 Hz, 5 s")
                + QStringList(
                    {"all actuators — travel 60%, 1.00 Hz, 8 s", "all actuators — travel 25%, 2.50 Hz, 5 s"})
                + sine;
        };
        const QStringList pitchRoll {"Pitch — travel 60%, 1.00 Hz, 8 s", "Roll — travel 60%, 1.00 Hz, 8 s"};
        QTest::newRow("2 DOF") << 2
                               << round(2,
                                      {"traction loss (opposed) — travel 60%, 1.00 Hz, 8 s",
                                          "traction loss (opposed) — travel 30%, 2.00 Hz, 5 s"});
        // Three degrees of freedom use four actuators, so this round has 12 steps; the one for
        // five has six actuators and 16.
        QTest::newRow("3 DOF") << 3 << round(4, pitchRoll);
        QTest::newRow("5 DOF") << 5 << round(6, pitchRoll);
    }

    void fullTestSteps()
    {
        QFETCH(int, platformDof);
        QFETCH(QStringList, steps);
        // Never moved in this test: the time left does not shrink, no step is cut short, and the
        // full test goes on until it is released.
        qint64 now = 0;
        MotionTiming timing = Rig::fastTiming();
        timing.clock = [&now] { return now; };
        Rig rig(platformDof, timing);
        QVERIFY(rig.greet());
        QStringList seen;
        QObject::connect(rig.controller.get(), &MotionSystemController::statusLine, [&](const QString& line) {
            if (!line.startsWith(QLatin1String("Full test [")))
                return;
            // Keeps only the text after the time left, such as "actuator 1 — travel 80%, 0.50 Hz,
            // 8 s", so it can be compared with the table.
            seen << line.section(QStringLiteral("]: "), 1);
            // One line more than a round is what shows the return to the first step. The release
            // is made while the controller is still announcing that step, so it has to cope with
            // being stopped from inside its own signal.
            if (seen.size() == steps.size() + 1)
                rig.controller->release(); // the second round has begun
        });

        QVERIFY(rig.controller->startFullTest(30));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.controller->testRunning(), 20000);
        QCOMPARE(seen.size(), steps.size() + 1);
        QCOMPARE(seen.mid(0, steps.size()), steps);
        QCOMPARE(seen.last(), steps.first());

        // Sine steps move the actuators of their own mix only.
        for (const MotionFrameRecord& f : rig.board.framesOf('6')) {
            // The last two actuators rest in all sine steps of a full test: pitch and roll use the
            // first four, and on two degrees of freedom only the first two move.
            const std::array<int, 6> p = f.setPoints();
            QCOMPARE(p[4], kCentre);
            QCOMPARE(p[5], kCentre);
            if (platformDof == 2) {
                QCOMPARE(p[2], kCentre);
                QCOMPARE(p[3], kCentre);
            }
        }
    }

    void fullTestStopsWhenTheBoardLeavesReady()
    {
        Rig rig;
        // Holds the first step open, so that the change of state falls inside it; the report is
        // then sent by hand.
        rig.board.setReportsTests(false);
        QVERIFY(rig.greet());
        QVERIFY(rig.controller->startFullTest(5));
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("T"));
        QVERIFY(rig.changeState("released"));
        rig.board.sendLine("#TST all done");
        QTRY_VERIFY(rig.log->events.contains("finished"));
        // The stop is logged after the board's report: the running step is left to end, and the
        // state decides whether another one follows.
        QCOMPARE(rig.log->events.mid(rig.log->events.size() - 3),
            QStringList(
                {"#TST all done", "Full system test stopped (controller left ready state)", "finished"}));
        // Still a single T: no further step was started, and no centre frame or release was sent
        // to a board that is not ready.
        QCOMPARE(rig.board.commandLetters(), QByteArray("T"));
        QVERIFY(!rig.controller->testRunning());
    }

    void releaseDuringAFullTestPause()
    {
        MotionTiming timing = Rig::fastTiming();
        timing.fullTestPauseMs = 40;
        Rig rig(5, timing);
        QVERIFY(rig.greet());
        // Calls release from within the report that ends the first step, at the very edge between
        // step and pause.
        QObject::connect(rig.controller.get(), &MotionSystemController::statusLine, [&](const QString& line) {
            if (line == QLatin1String("#TST all done"))
                rig.controller->release();
        });
        QVERIFY(rig.controller->startFullTest(5));
        QTRY_VERIFY(rig.board.commandLetters().endsWith('R'));
        // Well over the 40 ms pause, so a next step still scheduled would have sent its T by now.
        QTest::qWait(150);
        QCOMPARE(rig.board.commandLetters(), QByteArray("TR"));
        QVERIFY(!rig.controller->testRunning());
        // The step's end and the release come together here; the test must still finish just once.
        QCOMPARE(rig.log->count("finished"), 1);
    }
};

// The moc output is included at the end because the Q_OBJECT class is defined in this source file
// and not in a header.
VELT_TEST_MAIN(TestMotionTests)
#include "tst_motiontests.moc"
