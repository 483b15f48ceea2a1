/*
 * Runs firmware checks and updates for API clients by driving a FirmwareUpdateEngine and turning
 * its callbacks into pushes. startRun validates a request, replaces the previous engine and starts
 * the new one; its reply says only that the run began. From then on firmwareStep reports progress,
 * firmwareConfirm answers the engine's questions and firmwareFinished sends the result. The
 * engine, target and install flag outlive the run, so getStatus can still describe the last one.
 */
#include "api/wsfirmwarehandler.h"

#include "api/requestreader.h"
#include "controller/firmwareupdateguard.h"
#include "controller/quorvexcontroller.h"

namespace quorvex {

namespace {

using Step = FirmwareUpdateEngine::Step;
// Asks the engine for its device names, versions and outcome texts in the form meant for the API.
constexpr auto kApi = FirmwareUpdateEngine::TextForm::Api;

// getAppVersion sends these both joined, as "1.3.2", and as three separate numbers.
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 3;
constexpr int kVersionPatch = 2;

} // namespace

WsFirmwareHandler::WsFirmwareHandler(QuorvexController* controller_, QObject* parent)
    : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in firmware handler"));
    addPush("event_firmware_progress");
    addEvent("action_check_firmware", &WsFirmwareHandler::runCheck);
    addEvent("action_update_firmware", &WsFirmwareHandler::runUpdate);
    addEvent("get_firmware_status", &WsFirmwareHandler::getStatus);
    addEvent("get_app_version", &WsFirmwareHandler::getAppVersion);
}

// The engine has to be deleted here, not left to QObject's cleanup of children: that happens in
// ~QObject, when the Observer base is already destroyed and a late callback would reach a dead
// object. Before the first run the pointer is null, and deleting it does nothing.
WsFirmwareHandler::~WsFirmwareHandler()
{
    // Before this object stops being an observer.
    delete m_engine;
}

// The table is indexed by state number, so its order must follow the engine's states 0 to 12, then
// Done at 13 and Error at 14: 4 gives "entering_dfu", while -1 or 15 gives "unknown". firmwareStep
// and firmwareFinished write the same words as literals, so a renamed state must be changed there
// as well.
QString WsFirmwareHandler::stateText(int state)
{
    static const char* const texts[] = {"idle", "checking_version", "downloading_version",
        "downloading_firmware", "entering_dfu", "waiting_for_drive", "copying_firmware", "waiting_for_reboot",
        "verifying_version", "soc_checking_version", "soc_downloading_version", "soc_auto_updating",
        "soc_verifying_version", "done", "error"};
    return state >= 0 && state <= Error ? QString::fromLatin1(texts[state]) : QStringLiteral("unknown");
}

// Translates the engine's two end states into the API's own numbers and passes the others through
// unchanged, which is why those must line up with the table in stateText. Before the first run
// there is no engine and the state is idle.
int WsFirmwareHandler::state() const
{
    if (!m_engine)
        return Engine::Idle;
    switch (m_engine->state()) {
    case Engine::Done:
        return Done;
    case Engine::Error:
        return Error;
    default:
        return m_engine->state();
    }
}

// m_target starts as the receiver, so a status asked for before any run names the receiver, with
// state "idle".
QString WsFirmwareHandler::deviceName() const
{
    return Engine::deviceName(m_target, kApi);
}

// Requests ------------------------------------------------------------------------------

// A check runs up to the release's version and stops there: only an update
// request may flash the board.
QJsonObject WsFirmwareHandler::runCheck(const QString& event, const QJsonObject& data)
{
    return startRun(event, data, false);
}

// An update installs a newer release at once.
QJsonObject WsFirmwareHandler::runUpdate(const QString& event, const QJsonObject& data)
{
    return startRun(event, data, true);
}

// Every refusal returns before a member is changed, so a rejected request neither disturbs a run
// in progress nor alters the status of the last one. Keep new checks above the assignment of
// m_target.
QJsonObject WsFirmwareHandler::startRun(const QString& event, const QJsonObject& data, bool install)
{
    RequestReader in(data);
    const QString device = in.string("device");
    if (!in.ok())
        return failure(event, in.firstError());
    if (device.isEmpty())
        return failure(event, QStringLiteral("Missing 'device' parameter (receiver|transmitter|soc)"));
    // A word we do not know is no device: taken as the receiver, it would
    // flash a board nobody named.
    const QString word = device.toLower();
    // This starting value is kept only for the word "receiver": the chain below replaces it or
    // refuses the request. "software" is accepted as a second word for "soc", and case does not
    // matter.
    Engine::Target target = Engine::Receiver;
    if (word == QLatin1String("soc") || word == QLatin1String("software"))
        target = Engine::TransmitterSoftware;
    else if (word == QLatin1String("transmitter"))
        target = Engine::Transmitter;
    else if (word != QLatin1String("receiver"))
        return failure(event, QStringLiteral("'device' must be receiver, transmitter or soc"));
    // The update window's runs hold the guard too.
    if ((m_engine && m_engine->isRunning()) || FirmwareUpdateGuard::isBusy())
        return failure(event, QStringLiteral("Firmware operation already in progress"));
    // Both transmitter targets, board and system software, are reached over the serial connection;
    // only the receiver has a connection of its own.
    const bool open =
        target == Engine::Receiver ? controller->isReceiverConnected() : controller->isSerialConnected();
    if (!open)
        return failure(
            event, QStringLiteral("Device not connected: %1").arg(Engine::deviceName(target, kApi)));
    // Every target ends with a device restarting, which drops the radio link.
    if (controller->isRunning())
        return failure(event, QStringLiteral("Transmission is running. Stop it before updating."));

    // Only a run taken names the status: the figures it shows are its own.
    m_target = target;
    // The old engine is kept until now so that getStatus can show its result. The busy check above
    // has established that it is not running.
    delete m_engine;
    // Target, install flag and engine pointer must all be set before start(), since the callbacks
    // read them and may come while start() is still running.
    m_installs = install;
    m_engine = new Engine(controller, m_target, this, this);
    m_engine->setSocErrorWhileIdle(false);
    m_engine->start();
    return reply(event, true);
}

QJsonObject WsFirmwareHandler::getStatus(const QString& event, const QJsonObject&)
{
    QJsonObject data {
        {QStringLiteral("state"), stateText(state())}, {QStringLiteral("device"), deviceName()}};
    // Each version is left out until the engine knows it, so a client can tell an unknown version
    // from a known one. push() follows the same rule with the same keys.
    if (m_engine && !m_engine->currentVersion().isEmpty())
        data.insert(QStringLiteral("currentVersion"), m_engine->currentVersion());
    if (m_engine && !m_engine->latestVersion().isEmpty())
        data.insert(QStringLiteral("remoteVersion"), m_engine->latestVersion());
    return dataReply(event, data);
}

QJsonObject WsFirmwareHandler::getAppVersion(const QString& event, const QJsonObject&)
{
    return dataReply(event,
        {{QStringLiteral("version"),
             QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionPatch)},
            {QStringLiteral("versionMajor"), kVersionMajor}, {QStringLiteral("versionMinor"), kVersionMinor},
            {QStringLiteral("versionPatch"), kVersionPatch}});
}

// The engine's reports -----------------------------------------------------------------

void WsFirmwareHandler::push(const char* state, const QString& message, int progress)
{
    // Uses m_engine without a null check, so call this only from the engine's callbacks, where a
    // run has created it.
    QJsonObject data {{QStringLiteral("device"), deviceName()},
        {QStringLiteral("state"), QLatin1String(state)}, {QStringLiteral("message"), message},
        {QStringLiteral("progress"), progress}};
    if (!m_engine->currentVersion().isEmpty())
        data.insert(QStringLiteral("currentVersion"), m_engine->currentVersion());
    if (!m_engine->latestVersion().isEmpty())
        data.insert(QStringLiteral("remoteVersion"), m_engine->latestVersion());
    Q_EMIT pushEvent(QStringLiteral("event_firmware_progress"), data);
}

// Maps each engine step to a state word, a message and a progress figure. The figures are fixed
// per step, apart from the engine's own download figure. The closing 100 or 0 comes from
// firmwareFinished.
void WsFirmwareHandler::firmwareStep(Step step)
{
    const Engine& e = *m_engine;
    // The steps for fetching and comparing versions are shared by board and system software runs,
    // so they need the target to choose the state word. The Soc steps further down have words of
    // their own.
    const bool soc = m_target == Engine::TransmitterSoftware;
    switch (step) {
    case Step::VersionCheckStarted:
        push("checking_version", QStringLiteral("Checking current version..."), 5);
        break;
    case Step::CurrentVersionReceived:
        push("checking_version", QStringLiteral("Current version: %1").arg(e.currentVersion()), 10);
        break;
    case Step::VersionFileRequested:
        push(soc ? "soc_downloading_version" : "downloading_version",
            QStringLiteral("Checking for updates..."), 15);
        break;
    case Step::LatestVersionReceived:
        push(soc ? "soc_downloading_version" : "downloading_version",
            QStringLiteral("Current: %1, Latest: %2").arg(e.currentVersion(), e.latestVersion()), 20);
        break;
    case Step::UpdateAvailable:
        if (soc) {
            push("soc_downloading_version",
                QStringLiteral("New version available: %1 → %2").arg(e.currentVersion(), e.latestVersion()),
                22);
        } else {
            push("downloading_version",
                QStringLiteral("New update available: %1 → %2").arg(e.currentVersion(), e.latestVersion()),
                22);
        }
        break;
    case Step::DownloadStarted:
        push("downloading_firmware", QStringLiteral("Downloading update..."), 25);
        break;
    case Step::DownloadProgress:
        push("downloading_firmware", QStringLiteral("Downloading update... %1%").arg(e.downloadProgress()),
            e.downloadProgress());
        break;
    case Step::DownloadSaved:
        push("downloading_firmware", QStringLiteral("Download complete."), 50);
        break;
    case Step::EnteringDfu:
        push("entering_dfu", QStringLiteral("Preparing device for update..."), 55);
        break;
    case Step::WaitingForDrive:
        push("waiting_for_drive", QStringLiteral("Waiting for device..."), 60);
        break;
    // The bar stays at 60 while the wait goes on and only the text changes: with
    // driveWaitSeconds() at 5 it ends in "(5s)".
    case Step::DriveWaitTick:
        push("waiting_for_drive",
            QStringLiteral("Preparing device for update... (%1s)").arg(e.driveWaitSeconds()), 60);
        break;
    case Step::DriveFound:
        push("waiting_for_drive", QStringLiteral("Device ready"), 65);
        break;
    case Step::CopyStarted:
        push("copying_firmware", QStringLiteral("Installing update..."), 70);
        break;
    case Step::CopyWritten:
        push("copying_firmware", QStringLiteral("Update installed."), 85);
        break;
    // This step and the next two share one state and the figure 90, so a client can tell them
    // apart only by the message. DeviceFound then moves on to 93.
    case Step::RebootWaitStarted:
        push("waiting_for_reboot", QStringLiteral("Update applied. Device restarting..."), 90);
        break;
    case Step::DriveStillMounted:
        push("waiting_for_reboot", QStringLiteral("Installing update, please wait..."), 90);
        break;
    case Step::DeviceRestarting:
        push("waiting_for_reboot", QStringLiteral("Device restarting..."), 90);
        break;
    case Step::DeviceFound:
        push("waiting_for_reboot", QStringLiteral("Device found. Starting up..."), 93);
        break;
    case Step::ReconnectStarted:
        push("verifying_version", QStringLiteral("Reconnecting..."), 95);
        break;
    case Step::VerifyStarted:
        push("verifying_version", QStringLiteral("Verifying update..."), 97);
        break;
    case Step::SocCheckStarted:
        push("soc_checking_version", QStringLiteral("Checking current version..."), 5);
        break;
    case Step::SocCurrentVersion:
        push("soc_checking_version", QStringLiteral("Current version: %1").arg(e.shownCurrentVersion(kApi)),
            10);
        break;
    case Step::SocAutoUpdateStarted:
        push("soc_auto_updating", QStringLiteral("Downloading and installing update..."), 50);
        break;
    // The engine supplies a text here, not a figure, so progress holds at 50 until SocAutoDone
    // moves it to 95.
    case Step::SocAutoProgress:
        push("soc_auto_updating", e.socProgressText(), 50);
        break;
    case Step::SocAutoDone:
        push("soc_verifying_version", QStringLiteral("Verifying..."), 95);
        break;
    case Step::SocVerifyStarted:
        push("soc_verifying_version", QStringLiteral("Verifying update..."), 96);
        break;
    default:
        // The start of a run says nothing yet; the second-generation
        // system software is not reached through the API.
        break;
    }
}

// In a check run the answer is no to every question, which keeps it from installing. In an update
// run it is yes to all but InstallOlder.
bool WsFirmwareHandler::firmwareConfirm(Engine::Question question)
{
    // Only an update request installs, and only a newer release: nobody is
    // there to be asked whether an older one should replace the board's.
    return m_installs && question != Engine::Question::InstallOlder;
}

void WsFirmwareHandler::firmwareFinished(bool success)
{
    const Engine& e = *m_engine;
    // A check that declined the install ends as canceled, although for the client it succeeded, so
    // the engine's outcome text is replaced by the two versions. An update run that ends as
    // canceled keeps the engine's text. This case must be tested before the plain success below,
    // which would otherwise catch it.
    if (success && !m_installs && e.outcome() == Engine::Outcome::UpdateCanceled)
        push("done",
            QStringLiteral("Update available: %1 → %2").arg(e.shownCurrentVersion(kApi), e.latestVersion()),
            100);
    else if (success)
        push("done", m_engine->outcomeText(kApi), 100);
    else
        push("error", m_engine->outcomeText(kApi), 0);
}

} // namespace quorvex
