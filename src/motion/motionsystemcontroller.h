#pragma once

#include "motion/motionsystemsettings.h"
#include "motion/motiontiming.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

class QTimer;

namespace quorvex {

struct MotionBoardLine;
struct SerialPortEntry;

// The application's side of the serial link to the motion platform's
// controller board: finds and opens its port, follows the board's heartbeat,
// state and actuator positions, keeps the platform settings (in the store
// "Drovane"/"MotionSystem") and sends them, and runs the single commands and
// the test routines. Movement is only ever started while the board reports
// "ready"; release stops everything from any state.
//
// Only values the user set reach the board. A store that is there but
// holds no usable value for a setting leaves that setting to the board: each
// connection asks the board for its own and sends them back with the user's
// in their place, until the user saves with the board's values in view.
class MotionSystemController : public QObject {
    Q_OBJECT

public:
    enum Dof { Surge = 0, Yaw = 1, Pitch = 2, Roll = 3, Heave = 4 };
    Q_ENUM(Dof)

    // One step of the full system test: a software sine test along a degree
    // of freedom, or a test run by the board on one actuator (-1: all).
    struct FullTestStep {
        bool isDof = false;
        int dof = Heave;
        int actuator = -1;
        int travelPct = 0;
        int freqX100 = 0;
        int seconds = 0;
    };

    static constexpr int kTestStepMs = 20; // what one sine-test tick counts
    // The longest the link waits, when it closes, for its last frames to
    // leave for the board.
    static constexpr int kCloseFlushMs = 500;
    // How far a reported actuator position may be from the park position
    // and still count as centred.
    static constexpr int kCentreToleranceMm = 5;

    // What stopTest() did.
    enum class Stopped {
        Nothing, // no test ran
        Recentred, // the host's test ended and the centre frame went out
        Released, // the board ran its own test: only a release stops it
    };

    // The test that runs, as the screens name it.
    struct RunningTest {
        bool full = false; // the full system test
        QString name; // what moves: "Pitch", "actuator 2", "all actuators"...
        int travelPct = 0;
        qint64 elapsedMs = 0;
        qint64 plannedMs = 0; // how long it runs
    };

    // How the last test ended.
    enum class TestEnd {
        None, // none has ended since the controller was made
        Finished, // it ran its course
        Stopped, // stopTest(): the platform went back to the centre
        Released, // a release cut it short
        LeftReady, // the board left "ready" (a fault, or its heartbeats stopped)
        Disconnected, // the link was closed on the computer
        BoardLost, // the board went away (unplugged)
    };

    explicit MotionSystemController(QObject* parent = nullptr);
    ~MotionSystemController() override;

    // One entry per serial port, as portEntryText() writes it.
    static QStringList availablePorts();
    // A port that looks like the board's ST-LINK probe.
    static bool isBoardPort(const SerialPortEntry& port);
    // The port name, " — " and either "ZEL Motion Controller" for a likely
    // board or the port's description; "(not USB)" after a port that is
    // not a USB device.
    static QString portEntryText(const SerialPortEntry& port);
    // The text shown when a port does not open. accessDenied: the system
    // refused this user access to the device file.
    static QString openFailureText(const QString& portName, QSerialPort::SerialPortError error,
        const QString& errorString, bool accessDenied);

    bool connectToPort(const QString& portName);
    void disconnectFromPort();
    bool isConnected() const;
    QString controllerState() const { return state; }
    // The port is open and the board's heartbeats arrive.
    bool isAnswering() const { return isConnected() && alive; }
    // The port is open but the first heartbeat never came, or they stopped.
    bool heartbeatMissed() const { return isConnected() && missed; }
    // The port is open and the board's first heartbeat has come on it;
    // settings applied before it reach the board once it has.
    bool boardHeard() const { return isConnected() && !awaitingHeartbeat; }
    // The board has echoed the settings it was last sent (or its own, said
    // twice) since it may last have restarted: only then may anything move.
    bool settingsConfirmed() const { return isAnswering() && confirmed; }
    // The board was asked for its settings as often as it is and confirmed
    // none: only a save, Auto home or a new connection asks it again.
    bool settingsAskedOut() const { return isAnswering() && !confirmed && echoGaveUp; }
    MotionSystemSettings settings() const { return m_settings; }
    // The settings the user set are the ones the store holds.
    bool settingsSaved() const;
    // Some settings are the user's neither from the store (there, but empty
    // or unreadable for them) nor from a save since: the board keeps its own.
    bool storeUnreadable() const { return m_userFields != MotionSystemSettings::kAllFields; }
    // The settings the store holds values for.
    MotionSystemSettings::Fields storedFields() const { return m_storedFields; }
    QMap<int, int> axisPositions() const { return m_axisPositions; }
    int platformDof() const { return m_platformDof; }
    // Another platform is another actuator mix: refused (false, with the
    // reason in `refusal` and errorOccurred) while a test or a hand move runs.
    bool setPlatformDof(int dof, QString* refusal = nullptr);
    // The actuators of a platform with `dof` degrees of freedom.
    static int actuatorCount(int dof) { return dof == 2 ? 2 : dof == 3 ? 4 : 6; }

    // The user's settings: clamped, stored, sent to the board when the link
    // is open. False, with the reason, when the store could not be written:
    // they are used until the program ends all the same.
    bool applySettings(const MotionSystemSettings& s, QString* reason = nullptr);
    // Only the `fields` the user set. While some settings are the board's
    // own and the board has not told them on this link, only these are
    // stored, and they go to the board with its own for the rest.
    bool applySettings(
        const MotionSystemSettings& s, MotionSystemSettings::Fields fields, QString* reason = nullptr);
    void home();
    void release();
    void calibrate();
    bool moveAxis(int actuator, int mm);

    bool testRunning() const;
    // The software sine test streams set-points: it blocks homing and moves.
    bool sineTestRunning() const;
    static QString dofName(Dof dof);
    // What runs now; meaningful while testRunning().
    RunningTest runningTest() const;

    bool startTest(Dof dof, int travelPct, int freqX100, int seconds);
    bool startBoardTest(int actuator, int travelPct, int freqX100, int seconds);
    bool startFullTest(int minutes);
    // Stops whatever test runs: the platform goes back to the centre, or, while
    // the board runs its own test, is released.
    Stopped stopTest();
    TestEnd lastTestEnd() const { return m_lastTestEnd; }
    // How many tests have ended: tells one ending from the next.
    int testsEnded() const { return m_testsEnded; }
    // A test was cut short where the host could not send the centre frame
    // (board lost, or the board left "ready"), until a home; or, whatever
    // this program remembers (it may have been restarted), the board reports
    // an actuator of the platform away from the park position while no test
    // runs and nothing the host sent is still moving it.
    bool mayBeOffCentre() const { return m_mayBeOffCentre || positionsOffCentre(); }

    // Writes 'P' + body + "!!" when the port is open; nothing otherwise.
    void sendFrame(const QByteArray& body);

Q_SIGNALS:
    void connectedChanged(bool connected);
    void controllerStateChanged(QString state);
    void heartbeat(QString line);
    void axisPositionsUpdated(QMap<int, int> mmByAxis);
    void statusLine(QString line);
    void settingsEchoed(quorvex::MotionSystemSettings s);
    // The settings in use changed, by whatever route (a save here or on the
    // phone, the board's echo).
    void settingsChanged(quorvex::MotionSystemSettings s);
    void confirmationChanged(bool confirmed);
    void testStarted(quorvex::MotionSystemController::Dof dof, int forcePct);
    void testFinished();
    void errorOccurred(QString message);

private Q_SLOTS:
    void onReadyRead();
    void onTestTick();

private:
    void handleLine(const MotionBoardLine& line);
    void handleHeartbeat(const MotionBoardLine& line);
    void takeBadLine(const QString& text);
    enum class Greeting {
        First, // the first heartbeat on this link
        Back, // after a silence, or homing nobody here asked for: it may have restarted
        Again, // homing or back to ready: it may have restarted without a word
    };
    // The user's settings (when the store has them), then the query; nothing
    // moves until the board's echo confirms them.
    void greetBoard(Greeting greeting);
    // Notes a heartbeat's arrival; true when it ends a silence longer than
    // about two of the board's heartbeat periods.
    bool takeBeatTime();
    void setConfirmed(bool yes);
    // 'H' went out lately: the homing it causes is ours.
    bool homingAsked() const;
    // A hand move went out lately: the actuator may still be on its way.
    bool handMoveRunning() const;
    // Why the platform cannot become one of `dof` degrees of freedom now;
    // empty when it can.
    QString platformChangeRefusal(int dof) const;
    void handleTestReport(const MotionBoardLine& line);
    void onPortError(QSerialPort::SerialPortError error);
    void onFirstHeartbeatTimeout();
    void onHeartbeatGap();
    void onBoardTestWatchdog();
    // Stops the tests and closes the port. Unless the device has gone, a
    // platform that may be off centre gets the centre frame first (the
    // release while the board runs its own test), and the frames still
    // queued reach the board before the port closes.
    void closeLink(bool deviceGone);
    void loadSettings();
    // Writes the user's settings when the store holds others.
    bool saveSettings(QString* reason);
    // The board's echo, with the user's settings in place of its own.
    void takeEcho(const MotionSystemSettings& echoed);
    // Another query after an echo that confirmed nothing, a few times; then
    // the user hears `whyNot`.
    void askForEcho(const QString& whyNot);
    // Asks the board for its settings; while they are not confirmed, an
    // answer that does not come in time is asked for again.
    void sendQuery();
    void onEchoTimeout();
    // The board's settings in use from now on; stored when `save`.
    void takeSettings(const MotionSystemSettings& s, bool save);
    // Settings saved on their own (the greeting, the board's echo): a failure
    // goes out as an error.
    void saveOrTell();
    // Clears every test flag and timer; the sine timer only when asked.
    void clearTests();
    void endBoardTest(const QString& line);
    // The closing line of a test, then testFinished, unless a receiver of
    // the line ended or replaced the test meanwhile.
    void finishTest(TestEnd end, const QString& line);
    void recordTestEnd(TestEnd end);
    void runFullTestStep();
    void sendBoardTest(int actuator, int travelPct, int freqX100, int seconds);
    void sendPositions(const std::array<uint16_t, 6>& positions);
    void sendCentre();
    // Home, calibrate or release: the board moves the platform from now on,
    // or lets go of it.
    void sendHandOver(char command);
    // The sine test, or the full test whose steps the host sequences.
    bool hostTestRunning() const;
    // The one board state in which tests and moves may start.
    bool boardReady() const;
    bool positionsOffCentre() const;
    QList<FullTestStep> fullTestPlan() const;
    qint64 clockMs() const;
    // Refusal text of a test start, empty when it may start.
    QString testStartRefusal(bool sineTest) const;

    const MotionTiming timing;
    QSerialPort* port = nullptr;
    QByteArray readBuffer;
    QString state;
    MotionSystemSettings m_settings;
    // The settings the user set (stored, or saved this run); the others are
    // the board's own, or stand-ins until the board tells them.
    MotionSystemSettings::Fields m_userFields = MotionSystemSettings::kAllFields;
    // What the store holds, for m_storedFields.
    MotionSystemSettings m_stored;
    MotionSystemSettings::Fields m_storedFields = 0;
    bool boardSettingsRead = false; // the board's echo came on this link
    bool storeProblemTold = false;
    bool echoRetried = false; // the board was asked again after an echo above the user's limits
    bool confirmed = false; // see settingsConfirmed()
    // An echo that differed from what the board was sent: taken when the
    // next one says the same.
    bool echoPending = false;
    MotionSystemSettings pendingEcho;
    int echoAsks = 0; // queries after echoes that confirmed nothing, since the last greeting
    bool echoGaveUp = false; // see settingsAskedOut()
    // The board's heartbeat rhythm on this link.
    static constexpr int kBeatSamples = 4;
    std::array<qint64, kBeatSamples> beatIntervals {};
    int beatSamples = 0; // intervals noted, up to kBeatSamples
    qint64 lastBeatMs = -1; // on clockMs()
    qint64 beatPeriodMs = 0; // 0 until the heartbeats came regularly
    bool silenceSeen = false; // a silence ended by a heartbeat not handled yet
    bool awaitingHeartbeat = false;
    bool alive = false; // heartbeats arrive
    bool missed = false; // the first one never came, or they stopped
    int m_badLines = 0; // garbled heartbeats and echoes on this link
    // A state the board does not have, from the last heartbeat: taken only
    // when the next one says it again.
    QString unnamedState;
    bool homeAsked = false;
    qint64 homeAskedMs = 0; // on clockMs()
    // A test of the host's was cut short while its state could not be told
    // (silence, a state without a name here): the centre frame goes out
    // once the board is ready again.
    bool centreWhenReady = false;
    QTimer* firstHeartbeatTimer = nullptr;
    QTimer* heartbeatGapTimer = nullptr;
    QTimer* echoTimer = nullptr; // the board's answer to the last query
    QTimer* testTimer = nullptr;
    Dof testDof = Pitch;
    int testTravelPct = 30;
    double testFreqHz = 0.5;
    int testDurationMs = 5000;
    int testElapsedMs = 0;
    RunningTest m_running; // what runs, for the screens
    qint64 testStartMs = 0; // on clockMs()
    int m_platformDof = 5;
    QMap<int, int> m_axisPositions;
    bool boardTestRunning = false;
    QTimer* boardTestWatchdog = nullptr;
    bool fullTestDofStep = false;
    bool fullTestRunning = false;
    QList<FullTestStep> fullTestSteps;
    qint64 fullTestStartMs = 0;
    int fullTestTotalMs = 0;
    QTimer* fullTestStepTimer = nullptr;
    QElapsedTimer monotonic; // the full test's clock unless the timing gives one
    quint32 testEpoch = 0; // moves on at every start and stop of a test
    TestEnd m_lastTestEnd = TestEnd::None;
    int m_testsEnded = 0;
    bool m_mayBeOffCentre = false;
    // The host moved the platform (a test, a hand move) and has not sent it
    // back to the centre since, nor handed it to the board (home, calibrate,
    // release).
    bool offCentre = false;
    qint64 lastMotionMs = 0; // on clockMs(): the host's last frame that moves the platform
    bool movedYet = false; // since the controller was made
    bool handMoved = false;
    qint64 lastHandMoveMs = 0; // on clockMs()
    // The last reported positions came late enough after the host's last
    // motion frame to show where the platform rests.
    bool positionsSettled = false;
};

} // namespace quorvex
