// The engine's life cycle, its tick, the network requests and the endings.

#include "firmware/firmwareupdateengine.h"

#include "controller/firmwareupdateguard.h"
#include "controller/quorvexcontroller.h"
#include "firmware/firmwarerelease.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <QTimer>

namespace quorvex {

namespace {

// Has to be the same string as the context in every QT_TRANSLATE_NOOP below: the macro files a
// text under that context and translate() looks it up under this one, so a mismatch would leave
// the English text in the window.
constexpr char kContext[] = "quorvex::FirmwareUpdateEngine";

// One locator for the whole process, shared by all engines. Being a function-local static it is
// built on first use, whatever the order in which other statics are set up.
FirmwareUpdateEngine::BootDriveLocator& bootDriveLocator()
{
    static FirmwareUpdateEngine::BootDriveLocator locator;
    return locator;
}

// Window texts go through the translator; any other form gets the English source as written. The
// source has to be a literal marked with QT_TRANSLATE_NOOP, or the translation tools do not find
// it.
QString inForm(const char* source, FirmwareUpdateEngine::TextForm form)
{
    if (form == FirmwareUpdateEngine::TextForm::Window)
        return QCoreApplication::translate(kContext, source);
    return QString::fromUtf8(source);
}

} // namespace

// The network manager and both timers are children of the engine and are destroyed with it. The
// tick is connected here once for the engine's whole life, while the phase timer gets no handler
// here.
FirmwareUpdateEngine::FirmwareUpdateEngine(
    QuorvexController* controller, int target, Observer* observer, QObject* parent)
    : QObject(parent),
      controller(controller),
      m_target(target),
      observer(observer),
      timing(FirmwareTiming::current()),
      network(new QNetworkAccessManager(this)),
      pollTimer(new QTimer(this)),
      phaseTimer(new QTimer(this))
{
    pollTimer->setInterval(timing.pollIntervalMs);
    phaseTimer->setSingleShot(true);
    connect(pollTimer, &QTimer::timeout, this, &FirmwareUpdateEngine::onTick);

    // The target decides which controller signal feeds the engine and which method reads the
    // lines. The two software targets have their own readers; the default branch treats any other
    // value as the transmitter's board.
    switch (m_target) {
    case Receiver:
        connect(controller, &QuorvexController::receiverDataReceived, this,
            &FirmwareUpdateEngine::onLineReceived);
        break;
    case TransmitterSoftware:
        connect(controller, &QuorvexController::transmitterLineReceived, this,
            &FirmwareUpdateEngine::onSocLineReceived);
        break;
    case TransmitterSoftwareV2:
        connect(controller, &QuorvexController::transmitterLineReceived, this,
            &FirmwareUpdateEngine::onSocV2LineReceived);
        break;
    default:
        connect(controller, &QuorvexController::transmitterLineReceived, this,
            &FirmwareUpdateEngine::onLineReceived);
        break;
    }
}

FirmwareUpdateEngine::~FirmwareUpdateEngine()
{
    // Cleared first, because the abort below can run handlers at once, and they must not call an
    // observer that may itself be in the middle of its destruction.
    observer = nullptr;
    pollTimer->stop();
    phaseTimer->stop();
    if (QNetworkReply* reply = activeReply) {
        // Forgotten before the abort: abort() emits finished() synchronously, and takeReply() then
        // sees a reply that is not the active one and turns it away.
        activeReply = nullptr;
        reply->abort();
    }
    // Reached in whatever state the engine is destroyed, so also by one that holds no guard.
    // Without it, an engine destroyed in mid-run would keep later runs out.
    FirmwareUpdateGuard::release(this);
}

bool FirmwareUpdateEngine::isRunning() const
{
    // Defined by exclusion: a state added to the enum counts as running until it is listed here.
    // holdsDevice() works the other way round, where a new state counts as not holding until it
    // gets a case.
    return m_state != Idle && m_state != Done && m_state != Error;
}

bool FirmwareUpdateEngine::holdsDevice() const
{
    // A narrower question than isRunning(): a run in a state not listed here is still running, but
    // the dialog may be closed on it. A new state in which the device depends on the run needs its
    // own case.
    switch (m_state) {
    case EnteringDfu:
    case WaitingForDrive:
    case CopyingFirmware:
    case WaitingForReboot:
    case VerifyingVersion:
    case SocAutoUpdating:
    case SocOtaInstalling:
        return true;
    default:
        return false;
    }
}

void FirmwareUpdateEngine::start()
{
    // During a V2 installation the same call means cancel. The command goes out once, further
    // calls return on the flag, and the state stays as it is: the run goes on until its ending is
    // reported elsewhere.
    if (m_target == TransmitterSoftwareV2 && m_state == SocOtaInstalling) {
        if (otaCancelSent)
            return;
        otaCancelSent = true;
        step(Step::OtaCancelling);
        writeToTarget("SOC_OTA_CANCEL\n");
        return;
    }
    // In any other running state a second start is ignored, so the fields reset below cannot be
    // wiped under a run in progress.
    if (isRunning())
        return;

    stopTicks();
    phaseTimer->stop();
    // Drops handlers an earlier run may have attached, so that they cannot fire in this one. The
    // poll timer must not be treated this way: its connection is made in the constructor and would
    // not come back.
    phaseTimer->disconnect();
    reconnectPhase = false;
    otaCancelSent = false;
    m_outcome = Outcome::None;
    outcomeArg.clear();
    m_currentVersion.clear();
    m_latestVersion.clear();
    m_downloadProgress = 25;
    // Sent after the reset and before the checks below, so the observer sees cleared versions and
    // outcome, and hears of the start even when the run is refused straight away.
    step(Step::RunStarted);

    // Both the radio link and the receiver go away while a device restarts:
    // never under a moving vehicle.
    if (controller->isRunning()) {
        showError(Outcome::Transmitting);
        return;
    }
    // Taken after the transmission check and given back in finishRun() or the destructor. A path
    // that ended a run without passing through finishRun() would leave the guard held.
    if (!FirmwareUpdateGuard::acquire(this)) {
        showError(Outcome::Busy);
        return;
    }

    // The receiver and the transmitter's board share the default path.
    switch (m_target) {
    case TransmitterSoftware:
        startSocCheck();
        break;
    case TransmitterSoftwareV2:
        startOtaCheck();
        break;
    default:
        startVersionCheck();
        break;
    }
}

// Ports -------------------------------------------------------------------------------

bool FirmwareUpdateEngine::portOpen() const
{
    // The receiver has a port of its own; all the transmitter targets share the controller's
    // serial port. portName() and writeToTarget() make the same choice, and the three must agree.
    return m_target == Receiver ? controller->isReceiverConnected() : controller->isSerialConnected();
}

QString FirmwareUpdateEngine::portName() const
{
    return m_target == Receiver ? controller->receiverPortName() : controller->serialPortName();
}

qint64 FirmwareUpdateEngine::writeToTarget(const QByteArray& bytes)
{
    // The bytes go out as given: the caller supplies the line end, as in "SOC_OTA_CANCEL\n".
    return m_target == Receiver ? controller->receiverWrite(bytes) : controller->serialWrite(bytes);
}

// The tick --------------------------------------------------------------------------

void FirmwareUpdateEngine::startTicks()
{
    // Counting starts again with each call, so m_ticks times the poll interval is roughly the time
    // since the last startTicks(). With a 500 ms interval, for example, the sixth tick comes after
    // about 3 s.
    m_ticks = 0;
    pollTimer->start(timing.pollIntervalMs);
}

void FirmwareUpdateEngine::stopTicks()
{
    pollTimer->stop();
}

void FirmwareUpdateEngine::onTick()
{
    // Tested before the state, and returns before the counter: ticks of the reconnect phase do not
    // add to m_ticks.
    if (reconnectPhase) {
        onReconnectTick();
        return;
    }
    ++m_ticks;
    // Relies on the order of the State enum: the transmitter software's states must stay together
    // between these two. A board state placed among them would be sent to onSocTick().
    if (m_state >= SocCheckingVersion && m_state <= SocOtaInstalling)
        onSocTick();
    else
        onPollTimer();
}

void FirmwareUpdateEngine::step(Step s)
{
    if (observer)
        observer->firmwareStep(s);
}

bool FirmwareUpdateEngine::confirm(Question q, int expectedState)
{
    // Without an observer there is nobody to ask, and each question counts as answered yes.
    if (!observer)
        return true;
    // Becomes null when the engine is destroyed during the question. The return tests it first,
    // because m_state may not be read after that.
    const QPointer<FirmwareUpdateEngine> self(this);
    const bool yes = observer->firmwareConfirm(q);
    // The question may run an event loop: the run can end meanwhile (an error
    // line from the transmitter) or the engine go away.
    return self && m_state == expectedState && yes;
}

// True means that the run has already been ended here with an error, so the caller has to return
// at once and leave the state alone.
bool FirmwareUpdateEngine::stoppedForTransmission()
{
    // The guard keeps every start away; this holds should one get past it.
    if (!controller->isRunning())
        return false;
    qWarning() << "Firmware update: stopped, a transmission is running";
    showError(Outcome::Transmitting);
    return true;
}

// Network ---------------------------------------------------------------------------

QNetworkReply* FirmwareUpdateEngine::get(const QUrl& url)
{
    if (activeReply)
        activeReply->abort();
    QNetworkRequest request(url);
    // A stalled host must end in an error, not a run that never finishes.
    request.setTransferTimeout(timing.requestTimeoutMs);
    QNetworkReply* reply = network->get(request);
    // Marks this request as the current one; takeReply() compares against it to tell a live answer
    // from one left over.
    activeReply = reply;
    return reply;
}

bool FirmwareUpdateEngine::takeReply(QNetworkReply* reply)
{
    // Scheduled for stale replies too, so none leaks. Deletion waits for the event loop, which
    // lets the caller go on reading the reply after this returns.
    reply->deleteLater();
    // finishRun() and the destructor clear activeReply before they abort, so the finished() signal
    // set off by that abort ends here and cannot report a second ending.
    if (reply != activeReply)
        return false; // from a run that has ended
    activeReply = nullptr;
    return true;
}

void FirmwareUpdateEngine::onVersionFileFinished(QNetworkReply* reply)
{
    if (!takeReply(reply))
        return;
    // Covers HTTP error statuses as well as connection failures and the transfer timeout: Qt
    // reports a 404, for instance, as a reply error, so its error page is not parsed as a version.
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "Firmware update: version file" << reply->url().toString() << reply->errorString();
        showError(Outcome::CheckFailed);
        return;
    }
    const QByteArray body = reply->readAll();
    const QString latest = firmwarerelease::parseVersionText(body);
    if (latest.isEmpty()) {
        // The log gets at most 80 bytes, since the body may be a whole web page instead of a
        // version.
        qWarning() << "Firmware update: the version file does not hold a version:" << body.left(80);
        showError(Outcome::InvalidVersionText);
        return;
    }
    // Stored before the step is announced, so the observer can already read it while handling that
    // step.
    m_latestVersion = latest;
    step(Step::LatestVersionReceived);
    if (firmwarerelease::sameVersion(m_currentVersion, m_latestVersion)) {
        showSuccess(Outcome::AlreadyUpToDate, m_currentVersion);
        return;
    }
    // A release older than what the device runs is no update: asked as
    // what it is (both boards answer "VER": it may be the other product's).
    const bool older = firmwarerelease::compareVersions(m_currentVersion, m_latestVersion) > 0;
    // Example: a device on 1.2 with 1.3 published compares below zero, so the update is announced
    // and InstallUpdate is asked. With 1.4 on the device the comparison is above zero, this step
    // is skipped and InstallOlder is asked.
    if (!older)
        step(Step::UpdateAvailable);
    // Remembered before the question, because the state may change while it is open; an answer
    // counts only if the run still stands where it stood.
    const int waiting = m_state;
    const QPointer<FirmwareUpdateEngine> self(this);
    if (!confirm(older ? Question::InstallOlder : Question::InstallUpdate, waiting)) {
        // confirm() also returns false when the engine is gone or the run has moved on. Only a
        // real no may end the run here; otherwise this would touch a destroyed object or overwrite
        // an ending already reported. A refusal counts as a success, as nothing failed.
        if (self && m_state == waiting)
            showSuccess(older ? Outcome::OlderNotInstalled : Outcome::UpdateCanceled);
        return;
    }
    if (m_target == TransmitterSoftware)
        startSocAutoUpdate();
    else
        startDownload();
}

// Endings ---------------------------------------------------------------------------

void FirmwareUpdateEngine::finishRun(bool success, Outcome outcome, const QString& arg)
{
    // The state changes before anything else, so whatever the abort or the observer sets off below
    // already finds the run ended.
    m_state = success ? Done : Error;
    stopTicks();
    phaseTimer->stop();
    reconnectPhase = false;
    if (activeReply) {
        QNetworkReply* reply = activeReply;
        activeReply = nullptr;
        reply->abort();
    }
    // Both are set before the observer is called, as outcomeText() builds its text from them.
    m_outcome = outcome;
    outcomeArg = arg;
    // Released before the observer hears of the ending, so that a new run started from
    // firmwareFinished() is not refused as busy. The callback comes last because it may start such
    // a run, and resets made after it would damage that run.
    FirmwareUpdateGuard::release(this);
    if (observer)
        observer->firmwareFinished(success);
}

// Takes the target as a plain number and needs no engine. Values without a case of their own get
// the transmitter's name.
QString FirmwareUpdateEngine::deviceName(int target, TextForm form)
{
    switch (target) {
    case Receiver:
        return inForm(QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "ZEL Receiver"), form);
    case TransmitterSoftware:
        return inForm(QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "ZEL Transmitter Software"), form);
    case TransmitterSoftwareV2:
        // The remote-control API has no such target and names it as any other.
        if (form == TextForm::Window)
            return inForm(
                QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "ZEL Transmitter Software (V2)"), form);
        break;
    default:
        break;
    }
    return inForm(QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "ZEL Transmitter"), form);
}

QString FirmwareUpdateEngine::shownCurrentVersion(TextForm form) const
{
    // Both an empty version and the word "unknown" are shown as not installed; m_currentVersion
    // itself keeps the raw value for comparisons.
    if (m_currentVersion.isEmpty() || m_currentVersion == QLatin1String("unknown"))
        return inForm(QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "Not installed"), form);
    return m_currentVersion;
}

QString FirmwareUpdateEngine::outcomeText(TextForm form) const
{
    // The text is built on request from the stored outcome, so one ending can be given both
    // translated and in plain English. The switch has no default: a new outcome needs a case that
    // sets a source or returns, or this stays null.
    const char* source = nullptr;
    QString arg = outcomeArg;
    switch (m_outcome) {
    case Outcome::None:
        return QString();
    case Outcome::AlreadyUpToDate:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "Already up to date.\nVersion: %1");
        // Replaces the stored argument, so a software version of "unknown" reads "Not installed"
        // instead of the raw word.
        if (m_target == TransmitterSoftware || m_target == TransmitterSoftwareV2)
            arg = shownCurrentVersion(form);
        break;
    case Outcome::UpdateCanceled:
        source = QT_TRANSLATE_NOOP(
            "quorvex::FirmwareUpdateEngine", "Update canceled. You can check again anytime.");
        break;
    case Outcome::OlderNotInstalled:
        // Returns directly because it fills three places, while the common ending below fills one.
        // The three-argument arg() replaces them in a single pass, so a percent sign inside a
        // value is not taken for a placeholder.
        return inForm(QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
                          "Not installed: the %1 runs %2, newer than the latest release %3."),
            form)
            .arg(deviceName(form), m_currentVersion, m_latestVersion);
    case Outcome::UpdatedExact:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "Updated successfully!\nVersion: %1");
        break;
    case Outcome::UpdatedOther:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "Updated successfully.\nVersion: %1");
        break;
    case Outcome::OtaRestarting:
        source = QT_TRANSLATE_NOOP(
            "quorvex::FirmwareUpdateEngine", "Update installed. The transmitter is restarting...");
        break;
    case Outcome::OtaInstalled:
        source = QT_TRANSLATE_NOOP(
            "quorvex::FirmwareUpdateEngine", "Update installed.\nRestart the transmitter to apply it.");
        break;
    case Outcome::NotConnected:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "%1 is not connected.");
        // Looked up now and not when the run ended, so the name comes in the same form as the
        // sentence around it.
        arg = deviceName(form);
        break;
    case Outcome::SocNotConnected:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Transmitter is not connected.\nPlease connect the ZEL Transmitter first.");
        break;
    case Outcome::Busy:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Another firmware update is running.\nWait for it to finish, then try again.");
        break;
    case Outcome::Transmitting:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Transmission is running.\nStop it before updating: the vehicle loses its radio link while the "
            "device restarts.");
        break;
    case Outcome::CheckFailed:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Could not check for updates.\nPlease check your internet connection.");
        break;
    case Outcome::InvalidVersionText:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Could not check for updates.\nThe published version is not readable.");
        break;
    case Outcome::DownloadFailed:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Could not download the update.\nPlease check your internet connection.");
        break;
    case Outcome::InvalidImage:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "The downloaded update is not a valid firmware image.\nThe device was not changed.");
        break;
    case Outcome::SaveFailed:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "Could not save the update file.");
        break;
    case Outcome::DriveTimeout:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Could not connect to device for update.\nPlease disconnect and reconnect, then try again.");
        break;
    case Outcome::OtherBootDrive:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Another board is in its boot loader (its drive is mounted at %1), and this device's drive "
            "could not be told from it.\nUnplug that board, then try again. This device was not changed.");
        break;
    case Outcome::SeveralBootDrives:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Another board entered its boot loader during the update: which drive is this device's "
            "cannot be told, so nothing was copied.\nUnplug the other board, unplug and reconnect this "
            "device (it keeps its old firmware), then try again.");
        break;
    case Outcome::DriveLost:
        source = QT_TRANSLATE_NOOP(
            "quorvex::FirmwareUpdateEngine", "Connection to device lost. Please try again.");
        break;
    case Outcome::ReadFailed:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "Could not read the update file.");
        break;
    case Outcome::WriteFailed:
        source =
            QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "Could not write the update to the device.");
        break;
    case Outcome::RebootTimeout:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Device is taking longer than expected to restart.\nThe update may have completed. Please "
            "reconnect "
            "and check.");
        break;
    case Outcome::BoardNotTold:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Cannot tell which board came back after the update: another board of the same kind is "
            "connected.\nUnplug the other board, then reconnect this one and check its version.");
        break;
    case Outcome::DriveStayedMounted:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "The device did not restart after the update was copied.\nUnplug it, plug it back in and check "
            "its "
            "version.");
        break;
    case Outcome::ReconnectFailed:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Could not reconnect to verify the update.\nPlease reconnect and check manually.");
        break;
    case Outcome::NoVersionReply:
        source = QT_TRANSLATE_NOOP(
            "quorvex::FirmwareUpdateEngine", "Could not reach the %1.\nMake sure it is connected.");
        arg = deviceName(form);
        break;
    case Outcome::NotApplied:
        source = QT_TRANSLATE_NOOP(
            "quorvex::FirmwareUpdateEngine", "Update may not have been applied.\nPlease try again.");
        break;
    case Outcome::SocNoReply:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Could not reach the device.\nMake sure the transmitter is connected.");
        break;
    case Outcome::SocTooLong:
        source = QT_TRANSLATE_NOOP(
            "quorvex::FirmwareUpdateEngine", "The update is taking too long.\nPlease try again.");
        break;
    case Outcome::SocNotVerified:
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine",
            "Update could not be verified.\nPlease restart the device and try again.");
        break;
    case Outcome::SocError:
        // Passed on unchanged in both forms: neither translated nor stripped of line breaks, as
        // this return skips the steps at the end.
        return outcomeArg; // the transmitter's own words
    case Outcome::OtaCheckError:
        // The stored text wins when there is one; the general sentence stands in for an empty one.
        // The next two cases follow the same rule.
        if (!outcomeArg.isEmpty())
            return outcomeArg;
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "Could not check for updates.");
        break;
    case Outcome::OtaStartError:
        if (!outcomeArg.isEmpty())
            return outcomeArg;
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "Could not start the update.");
        break;
    case Outcome::OtaFailed:
        if (!outcomeArg.isEmpty())
            return outcomeArg;
        source = QT_TRANSLATE_NOOP("quorvex::FirmwareUpdateEngine", "The update failed.");
        break;
    }
    QString text = inForm(source, form);
    // QString::arg() prints a warning when the text has no placeholder, and many of these texts
    // have none.
    if (text.contains(QLatin1String("%1")))
        text = text.arg(arg);
    // API texts fit on one line: "Updated successfully!\nVersion: 1.3" becomes "Updated
    // successfully! Version: 1.3". This runs after the argument is filled in, so line breaks
    // within it go too.
    if (form == TextForm::Api)
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Boot drive ------------------------------------------------------------------------

QStringList FirmwareUpdateEngine::findRp2Drives()
{
    // Returns every match and not just the first, since several boards can be in their boot loader
    // at once. The volume label has to match in full, but in any letter case; with no match the
    // list is empty.
    QStringList drives;
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& volume : volumes) {
        if (volume.isValid() && volume.name().toUpper() == QLatin1String("RPI-RP2"))
            drives << volume.rootPath();
    }
    return drives;
}

QString FirmwareUpdateEngine::findRp2Drive()
{
    // value(0) gives an empty string when no drive is mounted, where indexing an empty list would
    // be an error.
    return findRp2Drives().value(0);
}

void FirmwareUpdateEngine::setBootDriveLocator(BootDriveLocator locator)
{
    // Applies to existing engines as well, because locateBootDrives() reads the locator at each
    // call. Setting an empty one brings the volume scan back.
    bootDriveLocator() = std::move(locator);
}

QStringList FirmwareUpdateEngine::locateBootDrives()
{
    // A locator that is set replaces the scan altogether: an empty list from it means no drive,
    // with no second look at the mounted volumes. findRp2Drive() and findRp2Drives() do not
    // consult it.
    if (const BootDriveLocator& locator = bootDriveLocator())
        return locator();
    return findRp2Drives();
}

} // namespace quorvex
