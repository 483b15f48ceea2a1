// The test routines of the motion controller: the software sine test, the
// board-run test and the timed full system test.
#include "motion/motionsystemcontroller.h"

#include "motion/motionboardframe.h"
#include "motion/motionboardline.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

using Mix = std::array<double, 6>;

// Share of the stroke each actuator (1 to 6) takes for a degree of freedom.
const Mix& actuatorMix(int dof, int platformDof)
{
    // All shares are zero, so a degree of freedom without a row keeps each set-point at 32767,
    // mid-scale, and the platform rests for the whole test.
    static const Mix none {};
    // Indexed by the Dof value itself: the rows must stay in the enum's order, or a test would
    // move another axis than the one it names.
    static const Mix fiveDof[] = {
        {0, 0, 0, 0, 0, 1}, // Surge
        {0, 0, 0, 0, 1, 0}, // Yaw
        {-1, -1, 1, 1, 0, 0}, // Pitch
        {1, -1, 1, -1, 0, 0}, // Roll
        {1, 1, 1, 1, 0, 0}, // Heave
    };
    // Two actuators: together, or against each other (traction loss).
    static const Mix twoDof[] = {{1, 1, 0, 0, 0, 0}, {1, -1, 0, 0, 0, 0}};
    // Only Surge and Yaw have a mix here; Yaw is the row that drives the two actuators against
    // each other.
    if (platformDof == 2)
        return dof >= 0 && dof < 2 ? twoDof[dof] : none;
    return dof >= 0 && dof < 5 ? fiveDof[dof] : none;
}

} // namespace

// The full test needs its own flag: in the pause between two of its steps neither the sine timer
// nor a board run is active.
bool MotionSystemController::testRunning() const
{
    return testTimer->isActive() || boardTestRunning || fullTestRunning;
}

// Works on a copy and fills in the elapsed time at the moment of the call. That time goes on
// growing after the test has ended, so ask testRunning() first.
MotionSystemController::RunningTest MotionSystemController::runningTest() const
{
    RunningTest running = m_running;
    running.elapsedMs = clockMs() - testStartMs;
    return running;
}

// Also true during a degree-of-freedom step of the full test, which runs on the same timer.
bool MotionSystemController::sineTestRunning() const
{
    return testTimer->isActive();
}

// A full test counts here even while its current step is run by the board, so stopTest() has to
// ask about the board run first.
bool MotionSystemController::hostTestRunning() const
{
    return testTimer->isActive() || fullTestRunning;
}

// An empty string means the change is allowed. Choosing the platform already in use passes even in
// the middle of a test, since no set-point changes.
QString MotionSystemController::platformChangeRefusal(int dof) const
{
    if (dof == m_platformDof)
        return QString();
    // Another mix mid-test would step the actuators to other set-points at once.
    if (testRunning())
        return tr("A test is running: stop it before choosing another platform.");
    if (handMoveRunning())
        return tr("An actuator is moving: wait until it stops before choosing another platform.");
    return QString();
}

// The refusal pointer may be null. When given, it is written on success too, with an empty string,
// so the caller need not clear it beforehand.
bool MotionSystemController::setPlatformDof(int dof, QString* refusal)
{
    const QString reason = platformChangeRefusal(dof);
    if (refusal)
        *refusal = reason;
    if (!reason.isEmpty()) {
        Q_EMIT errorOccurred(reason);
        return false;
    }
    m_platformDof = dof;
    return true;
}

// Judged by time alone: a move by hand counts as under way until positionSettleMs has passed since
// the last one. Without the handMoved flag, a time that was never set could pass for a recent
// move.
bool MotionSystemController::handMoveRunning() const
{
    return handMoved && clockMs() - lastHandMoveMs < timing.positionSettleMs;
}

// Returns the first reason that applies, or an empty string when a test may start. The checks run
// from the link to the board's state to its settings, so the user is told the most basic obstacle
// first.
QString MotionSystemController::testStartRefusal(bool sineTest) const
{
    if (!port->isOpen())
        return tr("Not connected");
    if (testRunning())
        return tr("Test already running");
    // Asked ahead of the state check, so that a state not yet received gets its own wording and
    // not an empty name in quotes.
    if (sineTest && state.isEmpty())
        return tr("Waiting for controller status (heartbeat) — try again in a moment");
    if (!boardReady()) {
        if (!sineTest)
            return tr("Controller is in \"%1\" state — tests need \"ready\"").arg(state);
        const QString hint =
            state == QLatin1String("FAIL") ? tr(" (use Auto Home after fixing the cause)") : QString();
        return tr("Controller is in \"%1\" state — tests need \"ready\"%2").arg(state, hint);
    }
    // Comes before the waiting message because trying again in a moment does not help here; the
    // user has to act.
    if (settingsAskedOut())
        return tr("The controller did not confirm the settings — save the settings, Auto home, or connect "
                  "again");
    if (!settingsConfirmed())
        return tr("Waiting for the controller to confirm the settings — try again in a moment");
    return QString();
}

// Stops the sine, the board-run bookkeeping and the full test together, without a signal; callers
// report the end through finishTest(). The raised epoch tells a method further up the call stack,
// which is waiting on a signal it emitted, that its test is gone.
void MotionSystemController::clearTests()
{
    ++testEpoch;
    testTimer->stop();
    boardTestRunning = false;
    boardTestWatchdog->stop();
    fullTestDofStep = false;
    fullTestRunning = false;
    fullTestSteps.clear();
    fullTestStepTimer->stop();
}

// Out-of-range numbers are clamped, not refused; only an unknown degree of freedom is. Returns
// true once the timer runs, even if a receiver of testStarted deletes the controller.
bool MotionSystemController::startTest(Dof dof, int travelPct, int freqX100, int seconds)
{
    QString refusal = testStartRefusal(true);
    if (refusal.isEmpty() && (dof < Surge || dof > Heave))
        refusal = tr("Unknown degree of freedom");
    if (!refusal.isEmpty()) {
        Q_EMIT errorOccurred(refusal);
        return false;
    }

    testDof = dof;
    testTravelPct = qBound(1, travelPct, 100);
    // The frequency comes in hundredths of a hertz: 50 becomes 0.5 Hz, while 5 is raised to 10 and
    // becomes 0.1 Hz.
    testFreqHz = qBound(10, freqX100, 300) / 100.0;
    testDurationMs = qBound(1, seconds, 30) * 1000;
    testElapsedMs = 0;
    // The timer, the epoch and the running record are all set before the first signal, so a
    // receiver that asks about the test sees it running.
    testTimer->start();
    ++testEpoch;
    testStartMs = clockMs();
    m_running = {false, m_platformDof == 2 && dof == Yaw ? tr("Traction loss") : dofName(dof), testTravelPct,
        0, testDurationMs};
    // Its set-points start from the park position: wherever an earlier test
    // left the platform, this one takes it from there.
    m_mayBeOffCentre = false;

    // A receiver of testStarted may delete the controller; after that no member may be touched,
    // not even to write the log line.
    const QPointer<MotionSystemController> self(this);
    Q_EMIT testStarted(dof, testTravelPct);
    if (!self)
        return true;
    Q_EMIT statusLine(tr("Testing %1 — travel %2%, %3 Hz, %4 s")
                          .arg(dofName(dof), QString::number(testTravelPct),
                              QString::number(testFreqHz, 'f', 2), QString::number(testDurationMs / 1000)));
    return true;
}

// One step of the sine, for a single test as well as for a step of the full test. fullTestDofStep
// decides at both exits whether the whole test ends or only a step of it.
void MotionSystemController::onTestTick()
{
    // Set-points go out only while the board says it is ready; a board that
    // faults or falls silent mid-test gets no more of them.
    if (!boardReady()) {
        testTimer->stop();
        // A state the board has is the board's answer; silence or a state
        // without a name here may still be a ready board that holds the
        // last set-point.
        centreWhenReady = !MotionBoardLine::isBoardState(state);
        if (fullTestDofStep) {
            fullTestDofStep = false;
            runFullTestStep(); // ends the full test with its own message
            return;
        }
        finishTest(TestEnd::LeftReady, tr("Test stopped (controller left ready state)"));
        return;
    }

    // Time is counted in ticks, not read from the clock: a late tick stretches the test but never
    // makes the sine jump ahead.
    testElapsedMs += kTestStepMs;
    if (testElapsedMs >= testDurationMs) {
        // The sine rarely ends on a zero crossing: 0.1 Hz for 1 s stops after a tenth of a cycle,
        // at about 0.59 of the amplitude. The centre frame brings the platform back from there.
        sendCentre();
        testTimer->stop();
        if (fullTestDofStep) {
            fullTestDofStep = false;
            fullTestStepTimer->start();
            return;
        }
        finishTest(TestEnd::Finished, tr("Test finished — recentered to park"));
        return;
    }

    // The long number is two pi. At 0.5 Hz and 500 ms the argument is half of pi, so s is 1, the
    // first peak.
    const double s = std::sin((testElapsedMs / 1000.0) * (testFreqHz * 6.283185307179586));
    // Full travel swings 32767 to each side of mid-scale. At 60% the amplitude is 19660.2, so at
    // the peak an actuator with share 1 gets 52427 and one with share -1 gets 13106.
    const double amplitude = testTravelPct / 100.0 * 32767.0;
    const Mix& mix = actuatorMix(testDof, m_platformDof);
    std::array<uint16_t, 6> setPoints;
    for (int i = 0; i < 6; ++i) {
        const int p = int(mix[i] * amplitude * s + 32767.0); // truncates toward zero
        // With shares between -1 and 1 the result already lies within 0 to 65534. The bound
        // matters if a larger share is ever added: the cast alone would wrap -1 round to 65535,
        // the opposite end of the stroke.
        setPoints[i] = uint16_t(qBound(0, p, 65535));
    }
    sendPositions(setPoints);
}

// offCentre follows the last set-points handed on for sending. With the port closed nothing goes
// out and the flag keeps its earlier value.
void MotionSystemController::sendPositions(const std::array<uint16_t, 6>& positions)
{
    if (!port->isOpen())
        return;
    sendFrame(MotionBoardFrame::positionsBody(positions));
    offCentre = std::any_of(
        positions.cbegin(), positions.cend(), [](uint16_t p) { return p != MotionBoardFrame::kCentre; });
}

void MotionSystemController::sendCentre()
{
    std::array<uint16_t, 6> centre;
    centre.fill(MotionBoardFrame::kCentre);
    sendPositions(centre);
}

// The result tells the caller what the stop did: a board run is cut by a release, a host test is
// stopped and recentred, and otherwise nothing happens. A full test in the middle of a board-run
// step takes the release path.
MotionSystemController::Stopped MotionSystemController::stopTest()
{
    if (boardTestRunning) {
        // Its own test is the board's until it ends; release is the one command that cuts it short.
        release();
        return Stopped::Released;
    }
    if (!hostTestRunning())
        return Stopped::Nothing;
    // Stops the timers ahead of the centre frame, so that no later sine step follows it.
    clearTests();
    if (boardReady())
        sendCentre();
    finishTest(TestEnd::Stopped, tr("Test stopped — recentered to park"));
    return Stopped::Recentred;
}

// The actuator index counts from 0 and a negative one means all of them; the texts for the user
// count from 1, so index 2 is shown as actuator 3.
bool MotionSystemController::startBoardTest(int actuator, int travelPct, int freqX100, int seconds)
{
    QString refusal = testStartRefusal(false);
    // Never let a bad index reach the board as some other actuator.
    if (refusal.isEmpty() && actuator >= MotionBoardFrame::kActuators)
        refusal = tr("There is no actuator %1").arg(actuator + 1);
    if (!refusal.isEmpty()) {
        Q_EMIT errorOccurred(refusal);
        return false;
    }
    sendBoardTest(actuator, travelPct, freqX100, seconds);
    ++testEpoch;
    // All actuators together are the surge of two actuators and the heave of four.
    QString name = actuator >= 0 ? tr("actuator %1").arg(actuator + 1)
        : m_platformDof == 2     ? dofName(Surge)
        : m_platformDof == 3     ? dofName(Heave)
                                 : tr("all actuators");
    testStartMs = clockMs();
    m_running = {false, name, MotionBoardFrame::clampTestTravel(travelPct), 0,
        MotionBoardFrame::clampTestSeconds(seconds) * 1000};
    Q_EMIT testStarted(Heave, travelPct);
    return true;
}

// Shared by startBoardTest() and the full test. It leaves the epoch and the signals alone, since a
// step is not a new test. The frame and the watchdog use the same clamped duration, so the
// watchdog cannot wait for a length the board was not asked for.
void MotionSystemController::sendBoardTest(int actuator, int travelPct, int freqX100, int seconds)
{
    const int planned = MotionBoardFrame::clampTestSeconds(seconds);
    sendFrame(MotionBoardFrame::boardTestBody(actuator, travelPct, freqX100, planned));
    boardTestRunning = true;
    boardTestWatchdog->start(planned * timing.boardTestSecondMs + timing.boardTestGraceMs);
}

// A done line counts only while a board run is open. One that arrives after the watchdog has
// closed the run is merely logged, so the same run never ends twice.
void MotionSystemController::handleTestReport(const MotionBoardLine& line)
{
    if (line.testDone && boardTestRunning) {
        // Cleared before the end is announced: a receiver that starts the next test at once would
        // otherwise be refused.
        boardTestRunning = false;
        boardTestWatchdog->stop();
        endBoardTest(line.text);
        return;
    }
    Q_EMIT statusLine(line.text);
}

// Ends the run when the done line does not arrive in time; otherwise testRunning() would stay true
// and block further tests.
void MotionSystemController::onBoardTestWatchdog()
{
    if (!boardTestRunning)
        return;
    boardTestRunning = false;
    endBoardTest(tr("Board test assumed finished (no #TST done# seen)"));
}

void MotionSystemController::endBoardTest(const QString& line)
{
    if (!fullTestRunning) {
        finishTest(TestEnd::Finished, line);
        return;
    }
    // A receiver of the line may stop the full test or delete the controller. The epoch has then
    // changed or the object is gone, and the next step must not be scheduled.
    const quint32 epoch = testEpoch;
    const QPointer<MotionSystemController> self(this);
    Q_EMIT statusLine(line);
    if (self && epoch == testEpoch)
        fullTestStepTimer->start();
}

// The end is recorded before any signal, so receivers can already read it. If a receiver of the
// line starts another test, the epoch has moved on and testFinished is held back, as it would be
// taken for the end of the new test.
void MotionSystemController::finishTest(TestEnd end, const QString& line)
{
    recordTestEnd(end);
    const quint32 epoch = testEpoch;
    const QPointer<MotionSystemController> self(this);
    Q_EMIT statusLine(line);
    if (self && epoch == testEpoch)
        Q_EMIT testFinished();
}

void MotionSystemController::recordTestEnd(TestEnd end)
{
    m_lastTestEnd = end;
    ++m_testsEnded;
    // Without the centre frame the platform stays where the test left it.
    m_mayBeOffCentre = end == TestEnd::BoardLost || end == TestEnd::LeftReady;
}

// The first step is sent before this returns; later ones follow from the step timer.
bool MotionSystemController::startFullTest(int minutes)
{
    const QString refusal = testStartRefusal(false);
    if (!refusal.isEmpty()) {
        Q_EMIT errorOccurred(refusal);
        return false;
    }
    const int clamped = qBound(1, minutes, 30);
    fullTestTotalMs = clamped * 60000;
    fullTestStartMs = clockMs();
    fullTestSteps.clear();
    fullTestRunning = true;
    ++testEpoch;
    testStartMs = fullTestStartMs;
    m_running = {true, tr("full system test"), 100, 0, fullTestTotalMs};

    const QPointer<MotionSystemController> self(this);
    // Taken after the increment, so it stands for this test. A receiver that stops the test raises
    // it again, and neither the next line nor the first step goes out.
    const quint32 epoch = testEpoch;
    Q_EMIT testStarted(Heave, 100);
    if (!self || epoch != testEpoch)
        return true;
    Q_EMIT statusLine(tr("Full system test started — %1 min").arg(clamped));
    if (!self || epoch != testEpoch)
        return true;
    runFullTestStep();
    return true;
}

QList<MotionSystemController::FullTestStep> MotionSystemController::fullTestPlan() const
{
    const bool twoDof = m_platformDof == 2;
    const int actuators = actuatorCount(m_platformDof);
    QList<FullTestStep> steps;
    for (int a = 0; a < actuators; ++a)
        steps.append({false, Heave, a, 80, 50, 8});
    for (int a = 0; a < actuators; ++a)
        steps.append({false, Heave, a, 30, 200, 5});
    steps.append({false, Heave, -1, 60, 100, 8});
    steps.append({false, Heave, -1, 25, 250, 5});
    // The two-actuator mix has no rows for Pitch and Roll, so those steps would stand still; the
    // opposed movement takes their place.
    if (twoDof) {
        steps.append({true, Yaw, -1, 60, 100, 8});
        steps.append({true, Yaw, -1, 30, 200, 5});
    } else {
        steps.append({true, Pitch, -1, 60, 100, 8});
        steps.append({true, Roll, -1, 60, 100, 8});
    }
    return steps;
}

// Starts one step and returns; the end of that step leads back here. The state of the board and
// the time left are checked between steps only.
void MotionSystemController::runFullTestStep()
{
    if (!fullTestRunning)
        return;

    if (!boardReady()) {
        // Cleared before finishTest(), which reads the epoch afresh: the other order would change
        // it under the check that guards testFinished.
        clearTests();
        finishTest(TestEnd::LeftReady, tr("Full system test stopped (controller left ready state)"));
        return;
    }

    const qint64 elapsed = clockMs() - fullTestStartMs;
    if (elapsed >= fullTestTotalMs) {
        clearTests();
        finishTest(TestEnd::Finished, tr("Full system test complete"));
        return;
    }

    // A used-up plan is filled again, so the round repeats until the time is over.
    if (fullTestSteps.isEmpty())
        fullTestSteps = fullTestPlan();
    const FullTestStep step = fullTestSteps.takeFirst();
    const int remaining = int((fullTestTotalMs - elapsed) / 1000);
    // The last step is cut to the time left: with 4.5 s to go, remaining is 4 and an 8 s step runs
    // 4 s. Below one second remaining is 0 and the step still gets 1 s, so the test can run
    // slightly over.
    const int duration = qBound(1, qMin(step.seconds, remaining), 30);

    const quint32 epoch = testEpoch;
    const QPointer<MotionSystemController> self(this);
    QString label;
    if (step.isDof)
        label =
            m_platformDof == 2 && step.dof == Yaw ? tr("traction loss (opposed)") : dofName(Dof(step.dof));
    else
        label = step.actuator < 0 ? tr("all actuators") : tr("actuator %1").arg(step.actuator + 1);
    Q_EMIT statusLine(tr("Full test [%1:%2 left]: %3 — travel %4%, %5 Hz, %6 s")
                          .arg(QString::number(remaining / 60),
                              QStringLiteral("%1").arg(remaining % 60, 2, 10, QLatin1Char('0')), label,
                              QString::number(step.travelPct), QString::number(step.freqX100 / 100.0, 'f', 2),
                              QString::number(duration)));
    // A receiver of the line may have released or closed the link.
    if (!self || epoch != testEpoch)
        return;

    // Set up directly, not through startTest(), which would refuse because the full test itself
    // counts as running. The values come from the plan and are already in range.
    if (step.isDof) {
        testDof = Dof(step.dof);
        testTravelPct = step.travelPct;
        testFreqHz = step.freqX100 / 100.0;
        testDurationMs = duration * 1000;
        testElapsedMs = 0;
        // Must be set while the sine runs, or its last tick would report the end of the whole
        // test.
        fullTestDofStep = true;
        testTimer->start();
        m_mayBeOffCentre = false; // from the park position, as startTest
    } else {
        sendBoardTest(step.actuator, step.travelPct, step.freqX100, duration);
    }
}

} // namespace quorvex
