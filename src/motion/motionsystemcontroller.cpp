#include "motion/motionsystemcontroller.h"

#include "link/portchoice.h"
#include "link/quorvexserialport.h"
#include "motion/motionboardframe.h"
#include "motion/motionboardline.h"
#include "profiles/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <utility>

namespace quorvex {

namespace {

constexpr uint16_t kStLinkVendorId = 0x0483;
// Heartbeats closer together than this came in one read: they say nothing
// of the board's rhythm.
constexpr qint64 kShortestBeatMs = 10;
// The shortest silence taken for a restart, however fast the board beats.
constexpr qint64 kMinSilenceMs = 200;
// Queries after echoes that differ from what the board was sent, before
// giving up on hearing the same one twice.
constexpr int kMaxEchoAsks = 3;

const QString kOrganization = QStringLiteral("Drovane");
const QString kStoreName = QStringLiteral("MotionSystem");
// The store's key of each setting, in the settings' order.
const char* const kStoreKeys[MotionSystemSettings::kFieldCount] = {
    "intensity", "travelMm", "speedPct", "accelPct", "parkMm"};

// Whether the system refuses this user the device file (a permission, not a
// program holding the port).
bool accessDenied(const QString& portName)
{
    const QString location =
        portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
    return ::access(QFile::encodeName(location).constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

// Frames after which the board moves the actuators, or lets go of them.
bool movesPlatform(char command)
{
    switch (command) {
    case MotionBoardFrame::kHome:
    case MotionBoardFrame::kRelease:
    case MotionBoardFrame::kCalibrate:
    case MotionBoardFrame::kMoveAxis:
    case MotionBoardFrame::kBoardTest:
    case MotionBoardFrame::kPositions:
        return true;
    default:
        return false;
    }
}

} // namespace

MotionSystemController::MotionSystemController(QObject* parent)
    : QObject(parent),
      timing(MotionTiming::current()),
      port(new QSerialPort(this)),
      firstHeartbeatTimer(new QTimer(this)),
      heartbeatGapTimer(new QTimer(this)),
      echoTimer(new QTimer(this)),
      testTimer(new QTimer(this)),
      boardTestWatchdog(new QTimer(this)),
      fullTestStepTimer(new QTimer(this))
{
    qRegisterMetaType<MotionSystemSettings>("quorvex::MotionSystemSettings");
    qRegisterMetaType<Dof>("quorvex::MotionSystemController::Dof");
    monotonic.start();

    firstHeartbeatTimer->setSingleShot(true);
    firstHeartbeatTimer->setInterval(timing.firstHeartbeatMs);
    heartbeatGapTimer->setSingleShot(true);
    heartbeatGapTimer->setInterval(timing.heartbeatGapMs);
    echoTimer->setSingleShot(true);
    echoTimer->setInterval(timing.echoWaitMs);
    testTimer->setInterval(timing.testTickMs);
    boardTestWatchdog->setSingleShot(true);
    fullTestStepTimer->setSingleShot(true);
    fullTestStepTimer->setInterval(timing.fullTestPauseMs);

    connect(port, &QSerialPort::readyRead, this, &MotionSystemController::onReadyRead);
    connect(port, &QSerialPort::errorOccurred, this, &MotionSystemController::onPortError);
    connect(firstHeartbeatTimer, &QTimer::timeout, this, &MotionSystemController::onFirstHeartbeatTimeout);
    connect(heartbeatGapTimer, &QTimer::timeout, this, &MotionSystemController::onHeartbeatGap);
    connect(echoTimer, &QTimer::timeout, this, &MotionSystemController::onEchoTimeout);
    connect(testTimer, &QTimer::timeout, this, &MotionSystemController::onTestTick);
    connect(boardTestWatchdog, &QTimer::timeout, this, &MotionSystemController::onBoardTestWatchdog);
    connect(fullTestStepTimer, &QTimer::timeout, this, &MotionSystemController::runFullTestStep);

    loadSettings();
}

MotionSystemController::~MotionSystemController()
{
    // The owner is usually half destroyed by now: close without telling it.
    blockSignals(true);
    disconnectFromPort();
}

bool MotionSystemController::isBoardPort(const SerialPortEntry& port)
{
    return port.vendorId == kStLinkVendorId
        || port.description.contains(QLatin1String("STLink"), Qt::CaseInsensitive)
        || port.description.contains(QLatin1String("STM32"), Qt::CaseInsensitive);
}

QString MotionSystemController::portEntryText(const SerialPortEntry& port)
{
    if (!isBoardPort(port))
        return portChoiceText(port);
    SerialPortEntry named = port;
    named.description = tr("ZEL Motion Controller");
    return portChoiceText(named);
}

QStringList MotionSystemController::availablePorts()
{
    QStringList entries;
    for (const SerialPortEntry& p : QuorvexSerialPort::availablePorts())
        entries.append(portEntryText(p));
    return entries;
}

QString MotionSystemController::openFailureText(const QString& portName, QSerialPort::SerialPortError error,
    const QString& errorString, bool accessDenied)
{
    if (error == QSerialPort::PermissionError && accessDenied) {
        return tr("No permission to open %1. On Linux the user must be in the \"dialout\" group: run "
                  "\"sudo usermod -aG dialout $USER\", then log out and back in.")
            .arg(portName);
    }
    if (error == QSerialPort::PermissionError)
        return tr("%1 is in use by another program (PuTTY? a test script?). Close it and connect again.")
            .arg(portName);
    return tr("Failed to open %1: %2").arg(portName, errorString);
}

bool MotionSystemController::connectToPort(const QString& portName)
{
    // Reopening the port in use would end a test or move under someone on
    // the platform for nothing.
    if (port->isOpen() && port->portName() == portName)
        return true;
    disconnectFromPort();

    port->setPortName(portName);
    port->setBaudRate(115200);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port->error();
        const QString text = openFailureText(portName, error, port->errorString(),
            error == QSerialPort::PermissionError && accessDenied(portName));
        port->clearError();
        Q_EMIT errorOccurred(text);
        return false;
    }
    // The board resets on some probes when these lines move; pseudo-terminals
    // refuse them, which is harmless.
    port->setDataTerminalReady(false);
    port->setRequestToSend(false);
    port->clearError();

    readBuffer.clear();
    state.clear();
    unnamedState.clear();
    m_badLines = 0;
    positionsSettled = false; // what the board said before says nothing now
    boardSettingsRead = false; // this may be another board
    confirmed = false;
    echoPending = false;
    lastBeatMs = -1;
    beatSamples = 0;
    beatPeriodMs = 0; // another board may beat at another pace
    silenceSeen = false;
    alive = false;
    missed = false;
    awaitingHeartbeat = true;
    firstHeartbeatTimer->start();

    const QPointer<MotionSystemController> self(this);
    Q_EMIT connectedChanged(true);
    if (self && port->isOpen())
        Q_EMIT statusLine(tr("Connected to %1 — waiting for heartbeat…").arg(portName));
    return true;
}

void MotionSystemController::disconnectFromPort()
{
    closeLink(false);
}

void MotionSystemController::closeLink(bool deviceGone)
{
    const bool sineWasRunning = testTimer->isActive();
    const bool anyTestRan = testRunning();
    // Someone may sit on the platform: it must not stay where a test or a
    // hand move left it. The board's own test only stops by release. A
    // board in another state than ready has taken over; one whose state is
    // not known may still hold the host's position.
    const bool releaseBoard = boardTestRunning;
    const bool recentre =
        !releaseBoard && (hostTestRunning() || offCentre) && (boardReady() || state.isEmpty());
    clearTests();
    centreWhenReady = false;
    homeAsked = false;
    awaitingHeartbeat = false;
    firstHeartbeatTimer->stop();
    heartbeatGapTimer->stop();
    echoTimer->stop();
    alive = false;
    missed = false;
    const bool wasOpen = port->isOpen();
    if (wasOpen) {
        if (!deviceGone) {
            if (releaseBoard) {
                sendHandOver(MotionBoardFrame::kRelease);
            } else if (recentre) {
                sendCentre();
            }
            // Written frames wait in the port's buffer, which closing drops.
            const QSignalBlocker quiet(port);
            port->waitForBytesWritten(kCloseFlushMs);
        }
        port->close();
    }
    state.clear();
    boardSettingsRead = false;
    confirmed = false;
    if (anyTestRan)
        recordTestEnd(deviceGone ? TestEnd::BoardLost : TestEnd::Disconnected);

    const QPointer<MotionSystemController> self(this);
    if (sineWasRunning) {
        Q_EMIT testFinished();
        if (!self)
            return;
    }
    if (wasOpen) {
        Q_EMIT connectedChanged(false);
        if (self)
            Q_EMIT statusLine(tr("Disconnected"));
    }
}

bool MotionSystemController::boardReady() const
{
    return state == QLatin1String("ready");
}

bool MotionSystemController::isConnected() const
{
    return port->isOpen();
}

void MotionSystemController::sendFrame(const QByteArray& body)
{
    if (!port->isOpen())
        return;
    port->write(MotionBoardFrame::wrap(body));
    if (!body.isEmpty() && movesPlatform(body.front())) {
        lastMotionMs = clockMs();
        movedYet = true;
        positionsSettled = false;
    }
}

bool MotionSystemController::positionsOffCentre() const
{
    // A homing board is on its way to the park position.
    if (!positionsSettled || !isAnswering() || testRunning() || state == QLatin1String("homing"))
        return false;
    const int actuators = actuatorCount(m_platformDof);
    for (auto it = m_axisPositions.cbegin(); it != m_axisPositions.cend(); ++it) {
        if (it.key() >= 0 && it.key() < actuators
            && qAbs(it.value() - m_settings.parkMm) > kCentreToleranceMm)
            return true;
    }
    return false;
}

void MotionSystemController::sendHandOver(char command)
{
    if (!port->isOpen())
        return;
    sendFrame(MotionBoardFrame::commandBody(command));
    // No centre on closing may cut into a homing or move a released platform.
    offCentre = false;
    centreWhenReady = false;
}

void MotionSystemController::onReadyRead()
{
    readBuffer.append(port->readAll());
    const QStringList lines = MotionBoardLine::takeLines(readBuffer);
    const QPointer<MotionSystemController> self(this);
    for (const QString& text : lines) {
        // A receiver may close the link on a line: the rest is stale.
        if (!self || !port->isOpen())
            return;
        handleLine(MotionBoardLine::parse(text));
    }
}

void MotionSystemController::handleLine(const MotionBoardLine& line)
{
    switch (line.kind) {
    case MotionBoardLine::Kind::Heartbeat:
        handleHeartbeat(line);
        return;
    case MotionBoardLine::Kind::TestReport:
        handleTestReport(line);
        return;
    case MotionBoardLine::Kind::ConfigEcho:
        if (line.joined || !line.hasSettings) {
            const QPointer<MotionSystemController> self(this);
            if (line.joined)
                takeBadLine(line.text);
            else
                Q_EMIT statusLine(line.text);
            // Unread, it confirms nothing: the board is asked again.
            if (self && boardHeard() && !confirmed && !storeUnreadable())
                askForEcho(tr("The controller's settings could not be read: nothing moves until they are "
                              "confirmed. Save the settings, or Auto home, to try again."));
            return;
        }
        {
            const QPointer<MotionSystemController> self(this);
            takeEcho(line.settings);
            if (!self)
                return;
            Q_EMIT settingsEchoed(m_settings);
            if (!self)
                return;
        }
        Q_EMIT statusLine(line.text);
        return;
    case MotionBoardLine::Kind::Status:
        Q_EMIT statusLine(line.text);
        return;
    }
}

void MotionSystemController::handleHeartbeat(const MotionBoardLine& line)
{
    // A garbled heartbeat shows the board alive too; a silence before it
    // still counts when the next good one comes.
    silenceSeen = takeBeatTime() || silenceSeen;
    if (line.joined) {
        takeBadLine(line.text);
        return;
    }
    // A state the board does not have is noise the first time; said again
    // at once, it is a state of the board's that has no name here.
    if (line.hasState && line.state != state && !MotionBoardLine::isBoardState(line.state)
        && line.state != unnamedState) {
        unnamedState = line.state;
        takeBadLine(line.text);
        return;
    }
    unnamedState.clear();

    const QPointer<MotionSystemController> self(this);
    heartbeatGapTimer->start();

    const bool woke = !alive;
    const bool changed = line.hasState && line.state != state;
    // Back after a silence (the gap watchdog gave up on it, or a shorter
    // one), or homing that nobody here asked for: the board may have
    // restarted, on its own settings.
    const bool silence = std::exchange(silenceSeen, false);
    bool restarted = !awaitingHeartbeat && (woke || silence);
    // A board may also restart faster than a silence can tell: every homing
    // and every return to ready gets the settings again.
    bool again = false;
    alive = true;
    missed = false;
    if (changed || woke) {
        if (line.hasState)
            state = line.state;
        if (state == QLatin1String("homing")) {
            restarted = restarted || (changed && !homingAsked());
            again = true;
            homeAsked = false;
            // Whoever asked for it, homing ends at home.
            m_mayBeOffCentre = false;
            centreWhenReady = false;
        }
        again = again || (changed && boardReady());
        Q_EMIT controllerStateChanged(state);
        if (!self)
            return;
    }

    if (awaitingHeartbeat || restarted || again) {
        greetBoard(awaitingHeartbeat ? Greeting::First : restarted ? Greeting::Back : Greeting::Again);
        if (!self)
            return;
    }

    if (centreWhenReady && boardReady()) {
        // Frames go out in order: the settings just sent reach it first.
        centreWhenReady = false;
        m_mayBeOffCentre = false;
        sendCentre();
        Q_EMIT statusLine(tr("Controller ready again — platform sent back to the centre"));
        if (!self)
            return;
    }

    if (!line.positions.isEmpty()) {
        m_axisPositions = line.positions;
        positionsSettled = !movedYet || clockMs() - lastMotionMs >= timing.positionSettleMs;
        Q_EMIT axisPositionsUpdated(m_axisPositions);
        if (!self)
            return;
    }

    Q_EMIT heartbeat(line.text);
}

bool MotionSystemController::takeBeatTime()
{
    const qint64 now = clockMs();
    const qint64 interval = lastBeatMs < 0 ? -1 : now - lastBeatMs;
    lastBeatMs = now;
    if (interval < kShortestBeatMs)
        return false;
    const bool silent = beatPeriodMs > 0 && interval > std::max(2 * beatPeriodMs, kMinSilenceMs);
    // The rhythm is the middle of the last few intervals, once they agree
    // within half again: a board that beats slower from now on is learnt
    // again, a stall alone teaches nothing.
    std::rotate(beatIntervals.begin(), beatIntervals.begin() + 1, beatIntervals.end());
    beatIntervals.back() = interval;
    beatSamples = std::min(beatSamples + 1, kBeatSamples);
    if (beatSamples == kBeatSamples) {
        std::array<qint64, kBeatSamples> sorted = beatIntervals;
        std::sort(sorted.begin(), sorted.end());
        if (2 * sorted.back() <= 3 * sorted.front())
            beatPeriodMs = (sorted[kBeatSamples / 2 - 1] + sorted[kBeatSamples / 2]) / 2;
    }
    return silent;
}

void MotionSystemController::setConfirmed(bool yes)
{
    if (yes) {
        echoTimer->stop();
        echoGaveUp = false;
    }
    if (confirmed == yes)
        return;
    confirmed = yes;
    Q_EMIT confirmationChanged(yes);
}

void MotionSystemController::greetBoard(Greeting greeting)
{
    const QPointer<MotionSystemController> self(this);
    awaitingHeartbeat = false;
    firstHeartbeatTimer->stop();
    boardSettingsRead = false; // a board that restarted holds its own again
    echoRetried = false;
    echoPending = false;
    echoAsks = 0;
    echoGaveUp = false;
    setConfirmed(false);
    if (!self)
        return;
    switch (greeting) {
    case Greeting::First:
        Q_EMIT statusLine(tr("Controller alive — state [%1]").arg(state));
        break;
    case Greeting::Back:
        Q_EMIT statusLine(tr("Controller back — state [%1]; sending the settings again").arg(state));
        break;
    case Greeting::Again:
        Q_EMIT statusLine(tr("Controller now [%1] — sending the settings again").arg(state));
        break;
    }
    if (!self)
        return;
    if (!storeUnreadable()) {
        saveOrTell();
        if (!self)
            return;
        sendFrame(MotionBoardFrame::settingsBody(m_settings));
    } else if (!storeProblemTold) {
        // The board's own settings come back in its echo, which sends
        // the user's with them.
        storeProblemTold = true;
        const QString store =
            QDir::toNativeSeparators(SettingsFile::open(kOrganization, kStoreName).fileName());
        Q_EMIT errorOccurred(m_storedFields == 0
                ? tr("The stored motion settings (%1) are empty or cannot be read: the board keeps its "
                     "own settings until new ones are saved.")
                      .arg(store)
                : tr("The stored motion settings (%1) hold only some values: the board keeps its own "
                     "for the others until they are saved.")
                      .arg(store));
        if (!self)
            return;
    }
    sendQuery();
}

bool MotionSystemController::homingAsked() const
{
    // Later than the heartbeat watchdog allows, a homing is not the one asked for.
    return homeAsked && clockMs() - homeAskedMs < timing.heartbeatGapMs;
}

void MotionSystemController::takeBadLine(const QString& text)
{
    constexpr int kShownChars = 80;
    ++m_badLines;
    const QString shown = text.size() > kShownChars ? text.left(kShownChars) + QStringLiteral("…") : text;
    Q_EMIT errorOccurred(tr("Garbled line from the controller ignored (%1 on this link): %2")
                             .arg(QString::number(m_badLines), shown));
}

void MotionSystemController::onFirstHeartbeatTimeout()
{
    // The link stays open: a late first heartbeat still starts it up.
    if (awaitingHeartbeat) {
        missed = true;
        const QPointer<MotionSystemController> self(this);
        Q_EMIT controllerStateChanged(state);
        if (!self)
            return;
        Q_EMIT errorOccurred(
            tr("No heartbeat from the controller within 3.5 s — wrong port, or the ST-LINK is "
               "wedged (unplug and replug the USB)."));
    }
}

void MotionSystemController::onHeartbeatGap()
{
    if (!port->isOpen())
        return;
    state.clear();
    alive = false;
    missed = true;
    const QPointer<MotionSystemController> self(this);
    Q_EMIT controllerStateChanged(state);
    if (self)
        Q_EMIT errorOccurred(
            tr("Heartbeats stopped — link may be wedged (unplug and replug the USB if it persists)."));
}

void MotionSystemController::onPortError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError: // how a device that went away shows on Linux, again and again
        if (port->isOpen()) {
            const QPointer<MotionSystemController> self(this);
            closeLink(true);
            if (self)
                Q_EMIT errorOccurred(tr("Motion controller disconnected (port lost)"));
        }
        return;
    case QSerialPort::WriteError:
    case QSerialPort::TimeoutError:
        Q_EMIT errorOccurred(
            tr("Serial writes failing — this is the known ST-LINK USB wedge. Unplug and replug "
               "the controller USB."));
        return;
    default:
        return;
    }
}

// No store yet: the defaults, sent at the first heartbeat. A store that is
// there gives the values it holds; a setting it has no number for is the
// board's own (the default would read as the maximum).
void MotionSystemController::loadSettings()
{
    const QSettings s = SettingsFile::open(kOrganization, kStoreName);
    if (!QFileInfo::exists(s.fileName())) {
        m_stored = m_settings;
        m_storedFields = MotionSystemSettings::kAllFields;
        return;
    }
    MotionSystemSettings loaded;
    MotionSystemSettings::Fields found = 0;
    if (s.status() == QSettings::NoError) {
        for (int i = 0; i < MotionSystemSettings::kFieldCount; ++i) {
            bool ok = false;
            const QVariant value = s.value(QLatin1String(kStoreKeys[i]));
            const int number = value.toInt(&ok);
            if (value.isValid() && ok) {
                loaded.field(i) = number;
                found |= MotionSystemSettings::bit(i);
            }
        }
    }
    m_stored = loaded;
    m_storedFields = found;
    m_userFields = found;
    m_settings = loaded.clamped();
}

bool MotionSystemController::settingsSaved() const
{
    return m_storedFields == m_userFields
        && (MotionSystemSettings::differing(m_stored, m_settings) & m_userFields) == 0;
}

bool MotionSystemController::saveSettings(QString* reason)
{
    if (settingsSaved())
        return true;
    QVariantMap values;
    for (int i = 0; i < MotionSystemSettings::kFieldCount; ++i) {
        if (m_userFields & MotionSystemSettings::bit(i))
            values.insert(QLatin1String(kStoreKeys[i]), m_settings.field(i));
    }
    if (!SettingsFile::write(kOrganization, kStoreName, values, reason))
        return false;
    m_stored = m_settings;
    m_storedFields = m_userFields;
    return true;
}

void MotionSystemController::saveOrTell()
{
    QString reason;
    if (!saveSettings(&reason))
        Q_EMIT errorOccurred(
            tr("The motion settings could not be saved (%1); they are used until the program closes.")
                .arg(reason));
}

void MotionSystemController::takeSettings(const MotionSystemSettings& s, bool save)
{
    if (m_settings == s)
        return;
    m_settings = s;
    const QPointer<MotionSystemController> self(this);
    if (save)
        saveOrTell();
    if (self)
        Q_EMIT settingsChanged(m_settings);
}

void MotionSystemController::takeEcho(const MotionSystemSettings& echoed)
{
    // Read: what it says decides whether the board is asked again.
    echoTimer->stop();
    const QPointer<MotionSystemController> self(this);
    // Only values in the board's ranges are shown, stored or sent.
    const MotionSystemSettings inRange = echoed.clamped();
    if (storeUnreadable()) {
        // The board keeps its own where the user set nothing; the store keeps
        // only what the user set.
        boardSettingsRead = true;
        takeSettings(inRange.with(m_settings, m_userFields), false);
        if (!self)
            return;
        if (m_settings != echoed)
            sendFrame(MotionBoardFrame::settingsBody(m_settings));
        setConfirmed(true);
        return;
    }
    if (echoed == m_settings) {
        echoPending = false;
        setConfirmed(true);
        return;
    }
    setConfirmed(false);
    if (!self)
        return;
    if (inRange.above(m_settings) != 0) {
        // Not what the board was sent (it restarted, or the line is
        // garbled): the user's limits stand and go to it again.
        echoPending = false;
        Q_EMIT errorOccurred(
            tr("The controller reported settings above yours: yours were sent to it again."));
        if (!self)
            return;
        sendFrame(MotionBoardFrame::settingsBody(m_settings));
        if (!echoRetried) {
            echoRetried = true; // once: a board that keeps answering so is not asked in a loop
            sendQuery();
        }
        return;
    }
    // Under the user's limits, or another park position: the board's current
    // settings, but one garbled line must not become the user's. Taken when
    // the board says the same twice.
    if (echoPending && echoed == pendingEcho) {
        echoPending = false;
        takeSettings(inRange, true);
        if (!self)
            return;
        setConfirmed(true);
        return;
    }
    echoPending = true;
    pendingEcho = echoed;
    askForEcho(tr("The controller's settings read differently each time: nothing moves until they are "
                  "confirmed. Save the settings, or Auto home, to try again."));
}

void MotionSystemController::askForEcho(const QString& whyNot)
{
    if (echoAsks < kMaxEchoAsks) {
        ++echoAsks;
        sendQuery();
        return;
    }
    echoTimer->stop();
    echoGaveUp = true;
    Q_EMIT errorOccurred(whyNot);
}

void MotionSystemController::sendQuery()
{
    echoGaveUp = false;
    sendFrame(MotionBoardFrame::commandBody(MotionBoardFrame::kQueryConfig));
    if (port->isOpen() && !confirmed)
        echoTimer->start();
}

void MotionSystemController::onEchoTimeout()
{
    // An answer lost on the line, or garbled past knowing it, confirms
    // nothing: the board is asked again. A silent board is greeted afresh
    // when its heartbeats come back.
    if (!boardHeard() || !isAnswering() || confirmed)
        return;
    askForEcho(tr("The controller did not answer with its settings: nothing moves until they are "
                  "confirmed. To ask it again, save the settings, Auto home, or connect again."));
}

bool MotionSystemController::applySettings(const MotionSystemSettings& s, QString* reason)
{
    return applySettings(s, MotionSystemSettings::kAllFields, reason);
}

bool MotionSystemController::applySettings(
    const MotionSystemSettings& s, MotionSystemSettings::Fields fields, QString* reason)
{
    const MotionSystemSettings before = m_settings;
    m_settings = m_settings.with(s.clamped(), fields);
    // Saved with the board's settings in view, the rest are the user's too.
    m_userFields =
        boardSettingsRead && isConnected() ? MotionSystemSettings::kAllFields : m_userFields | fields;
    const bool saved = saveSettings(reason);
    if (!storeUnreadable()) {
        sendFrame(MotionBoardFrame::settingsBody(m_settings));
        if (boardHeard() && !confirmed) {
            // A board that has not confirmed what it holds is asked again.
            echoPending = false;
            echoAsks = 0;
            sendQuery();
        }
    } else if (isAnswering()) {
        echoAsks = 0;
        sendQuery(); // its echo sends ours
    }
    if (m_settings != before)
        Q_EMIT settingsChanged(m_settings);
    return saved;
}

void MotionSystemController::home()
{
    if (sineTestRunning()) {
        Q_EMIT errorOccurred(tr("Test running — wait for it to finish"));
        return;
    }
    if (port->isOpen()) {
        m_mayBeOffCentre = false;
        homeAsked = true;
        homeAskedMs = clockMs();
    }
    sendHandOver(MotionBoardFrame::kHome);
    Q_EMIT statusLine(tr("Homing requested"));
}

void MotionSystemController::calibrate()
{
    if (sineTestRunning()) {
        Q_EMIT errorOccurred(tr("Test running — wait for it to finish"));
        return;
    }
    sendHandOver(MotionBoardFrame::kCalibrate);
}

void MotionSystemController::release()
{
    // The soft emergency stop: the frame goes out before anyone is told.
    const bool anyTestRan = testRunning();
    clearTests();
    if (anyTestRan)
        recordTestEnd(TestEnd::Released);
    sendHandOver(MotionBoardFrame::kRelease);
    const QPointer<MotionSystemController> self(this);
    Q_EMIT testFinished();
    if (self)
        Q_EMIT statusLine(tr("Release requested — motion disabled, Home to resume"));
}

bool MotionSystemController::moveAxis(int actuator, int mm)
{
    if (!port->isOpen() || sineTestRunning() || !boardReady() || !settingsConfirmed() || actuator < 0
        || actuator >= MotionBoardFrame::kActuators)
        return false;
    sendFrame(MotionBoardFrame::moveAxisBody(actuator, mm));
    offCentre = true;
    handMoved = true;
    lastHandMoveMs = clockMs();
    return true;
}

QString MotionSystemController::dofName(Dof dof)
{
    switch (dof) {
    case Surge:
        return tr("Surge");
    case Yaw:
        return tr("Yaw");
    case Pitch:
        return tr("Pitch");
    case Roll:
        return tr("Roll");
    case Heave:
        return tr("Heave");
    }
    return QString();
}

qint64 MotionSystemController::clockMs() const
{
    return timing.clock ? timing.clock() : monotonic.elapsed();
}

} // namespace quorvex
