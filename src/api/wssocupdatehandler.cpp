#include "api/wssocupdatehandler.h"

#include "api/apitiming.h"
#include "controller/firmwareupdateguard.h"
#include "controller/quorvexcontroller.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QTimer>

#include <algorithm>

namespace quorvex {

namespace {

struct UpdaterLocation {
    QString program;
    QString script;
};

UpdaterLocation& testLocation()
{
    static UpdaterLocation location;
    return location;
}

QString updaterProgram()
{
    const QString& program = testLocation().program;
    return program.isEmpty() ? QString::fromLatin1(WsSocUpdateHandler::kUpdaterProgram) : program;
}

QString updaterScript()
{
    const QString& script = testLocation().script;
    return script.isEmpty() ? QString::fromLatin1(WsSocUpdateHandler::kUpdaterScriptPath) : script;
}

QJsonObject updaterFailure(const char* error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QString::fromLatin1(error)}};
}

QJsonObject notAvailable()
{
    return updaterFailure("Updater is not available on this device");
}

// The transmitter restarts when its new software is installed and when it
// is told to reboot: its radio link goes with it.
bool restartsTransmitter(const QString& command)
{
    return command == QLatin1String("start") || command == QLatin1String("reboot");
}

const char kTransmitting[] = "Transmission is running. Stop it before updating.";
const char kInProgress[] = "An update is already in progress";

// The updater's own output, read as it documents it: a member that is
// missing or of another type reads as false, empty or 0.
bool isOk(const QJsonObject& result)
{
    return result.value(QStringLiteral("ok")).toBool(false);
}

QString text(const QJsonObject& result, const char* key)
{
    return result.value(QLatin1String(key)).toString();
}

// The first of the members that holds a non-empty text, else fallback.
QString firstText(
    const QJsonObject& result, std::initializer_list<const char*> keys, const QString& fallback = {})
{
    for (const char* key : keys) {
        const QString found = text(result, key);
        if (!found.isEmpty())
            return found;
    }
    return fallback;
}

} // namespace

WsSocUpdateHandler::WsSocUpdateHandler(QuorvexController* controller_, QObject* parent)
    : WsHandler(controller_, parent), timing(ApiTiming::current())
{
    setFallbackMessage(QStringLiteral("Unhandled event in SOC update handler"));
    addPush("event_soc_update_progress");
    addEvent("soc_update_check", &WsSocUpdateHandler::check);
    addEvent("soc_update_start", &WsSocUpdateHandler::startUpdate);
    addEvent("soc_update_cancel", &WsSocUpdateHandler::cancel);
    addEvent("soc_update_reboot", &WsSocUpdateHandler::reboot);

    statusTimer = new QTimer(this);
    statusTimer->setObjectName(QStringLiteral("statusTimer"));
    statusTimer->setInterval(timing.socStatusPollMs);
    connect(statusTimer, &QTimer::timeout, this, &WsSocUpdateHandler::onStatusPoll);
    deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, &WsSocUpdateHandler::onDeadline);
    killWait = new QTimer(this);
    killWait->setSingleShot(true);
    killWait->setInterval(timing.updaterKillWaitMs);
    connect(killWait, &QTimer::timeout, this, [this] {
        // A process that outlives SIGKILL (stuck in the kernel) is left to
        // end on its own; the next request gets a process of its own.
        if (!process)
            return;
        qWarning() << "SOC updater: a killed updater has not ended; going on without it";
        process->disconnect(this);
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process = nullptr;
        startNextJob();
    });
}

WsSocUpdateHandler::~WsSocUpdateHandler()
{
    FirmwareUpdateGuard::release(this);
    jobs.clear();
    if (process) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(timing.updaterKillWaitMs);
    }
}

void WsSocUpdateHandler::setUpdaterForTests(const QString& program, const QString& scriptPath)
{
    testLocation() = {program, scriptPath};
}

// Requests ------------------------------------------------------------------------------

QJsonObject WsSocUpdateHandler::answerLater(
    const QString& command, int limitMs, std::function<QJsonObject(const QJsonObject& result)> answer)
{
    const ReplySink sink = deferReply();
    runUpdater(command, limitMs, [sink, answer = std::move(answer)](const QJsonObject& result) {
        const QJsonObject reply = answer(result);
        if (sink)
            sink(reply);
    });
    return {};
}

QJsonObject WsSocUpdateHandler::check(const QString& event, const QJsonObject&)
{
    return answerLater(
        QStringLiteral("check"), timing.updaterLongCommandMs, [event](const QJsonObject& result) {
            if (!isOk(result))
                return failure(
                    event, firstText(result, {"error"}, QStringLiteral("Could not check for updates")));
            QJsonObject out = reply(event, true);
            out.insert(QStringLiteral("currentVersion"), text(result, "current_version"));
            out.insert(QStringLiteral("latestVersion"), text(result, "latest_version"));
            out.insert(QStringLiteral("updateAvailable"),
                result.value(QStringLiteral("update_available")).toBool(false));
            out.insert(QStringLiteral("notes"), text(result, "notes"));
            return out;
        });
}

QJsonObject WsSocUpdateHandler::startUpdate(const QString& event, const QJsonObject&)
{
    if (controller->isRunning())
        return failure(event, QString::fromLatin1(kTransmitting));
    // One update at a time, also while the first "start" is still running,
    // and none beside a firmware update: the guard also keeps a transmission
    // from starting until this one has ended.
    if (busy || starting || rebooting || !FirmwareUpdateGuard::acquire(this))
        return failure(event, QString::fromLatin1(kInProgress));
    starting = true;
    return answerLater(
        QStringLiteral("start"), timing.updaterLongCommandMs, [this, event](const QJsonObject& result) {
            starting = false;
            if (!isOk(result)) {
                releaseGuardWhenIdle();
                return failure(event,
                    firstText(result, {"message", "error"}, QStringLiteral("Could not start the update")));
            }
            busy = true;
            polls = 0;
            statusTimer->start();
            QJsonObject out = reply(event, true);
            out.insert(QStringLiteral("latestVersion"), text(result, "target_version"));
            return out;
        });
}

QJsonObject WsSocUpdateHandler::cancel(const QString& event, const QJsonObject&)
{
    return relay(event, QStringLiteral("cancel"));
}

QJsonObject WsSocUpdateHandler::reboot(const QString& event, const QJsonObject&)
{
    if (controller->isRunning())
        return failure(event, QString::fromLatin1(kTransmitting));
    // The transmitter goes away while it restarts: the guard keeps a start
    // of a transmission or of an update away until the reboot has ended.
    if (rebooting || !FirmwareUpdateGuard::acquire(this))
        return failure(event, QString::fromLatin1(kInProgress));
    rebooting = true;
    return answerLater(
        QStringLiteral("reboot"), timing.updaterShortCommandMs, [this, event](const QJsonObject& result) {
            rebooting = false;
            releaseGuardWhenIdle();
            return relayReply(event, result);
        });
}

QJsonObject WsSocUpdateHandler::relay(const QString& event, const QString& command)
{
    return answerLater(command, timing.updaterShortCommandMs,
        [event](const QJsonObject& result) { return relayReply(event, result); });
}

// The updater's own word; a run that failed says why.
QJsonObject WsSocUpdateHandler::relayReply(const QString& event, const QJsonObject& result)
{
    QJsonObject out = reply(event, isOk(result));
    out.insert(QStringLiteral("message"), firstText(result, {"message", "error"}));
    return out;
}

void WsSocUpdateHandler::releaseGuardWhenIdle()
{
    if (!busy && !starting && !rebooting)
        FirmwareUpdateGuard::release(this);
}

// Status while an update runs ----------------------------------------------------------

void WsSocUpdateHandler::onStatusPoll()
{
    if (!busy) {
        statusTimer->stop();
        return;
    }
    // A tick that finds the updater busy is dropped, not queued.
    if (isUpdaterRunning())
        return;
    ++polls;
    runUpdater(QStringLiteral("status"), timing.updaterShortCommandMs, [this](const QJsonObject& status) {
        pushStatus(status);
        const QString state = text(status, "state");
        if (state == QLatin1String("success") || state == QLatin1String("failed")
            || state == QLatin1String("cancelled") || state == QLatin1String("idle")) {
            busy = false;
            statusTimer->stop();
            releaseGuardWhenIdle();
        } else if (polls > timing.socStatusPollLimit) {
            busy = false;
            statusTimer->stop();
            releaseGuardWhenIdle();
            Q_EMIT pushEvent(QStringLiteral("event_soc_update_progress"),
                {{QStringLiteral("state"), QStringLiteral("failed")},
                    {QStringLiteral("message"), QStringLiteral("The update timed out")},
                    {QStringLiteral("progress"), 0}});
        }
    });
}

void WsSocUpdateHandler::pushStatus(const QJsonObject& status)
{
    const QJsonValue state = status.value(QStringLiteral("state"));
    const double percent = status.value(QStringLiteral("percent")).toDouble(0);
    QJsonObject data {{QStringLiteral("state"), state.isString() ? state.toString() : QStringLiteral("idle")},
        {QStringLiteral("progress"), int(std::clamp(percent, 0.0, 100.0))},
        {QStringLiteral("message"), text(status, "message")}};
    if (status.contains(QStringLiteral("target_version")))
        data.insert(QStringLiteral("latestVersion"), text(status, "target_version"));
    Q_EMIT pushEvent(QStringLiteral("event_soc_update_progress"), data);
}

// The updater process ------------------------------------------------------------------

void WsSocUpdateHandler::runUpdater(const QString& command, int limitMs, Completion done)
{
    jobs.enqueue({command, limitMs, std::move(done)});
    startNextJob();
}

void WsSocUpdateHandler::startNextJob()
{
    while (!process && answered && !jobs.isEmpty()) {
        current = jobs.dequeue();
        answered = false;
        // Asked again as the updater would run: a request may have waited
        // its turn behind a status poll.
        if (restartsTransmitter(current.command) && controller->isRunning()) {
            complete(updaterFailure(kTransmitting));
            continue;
        }
        // Nothing installed is the usual case on a desktop: say so at once.
        if (!QFileInfo(updaterScript()).isFile()) {
            complete(notAvailable());
            continue;
        }
        process = new QProcess(this);
        process->setProgram(updaterProgram());
        process->setArguments({updaterScript(), current.command});
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        connect(process, &QProcess::started, this, [this] { deadline->start(current.limitMs); });
        connect(process, &QProcess::finished, this, &WsSocUpdateHandler::onProcessFinished);
        connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart || !process)
                return;
            complete(notAvailable());
            releaseProcess();
        });
        deadline->start(timing.updaterStartMs);
        process->start();
    }
}

void WsSocUpdateHandler::onDeadline()
{
    if (!process || answered)
        return;
    const bool started = process->state() == QProcess::Running;
    complete(started ? updaterFailure("Updater timed out") : notAvailable());
    process->kill();
    killWait->start();
}

void WsSocUpdateHandler::onProcessFinished()
{
    if (!process)
        return;
    if (!answered) {
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(process->readAllStandardOutput().trimmed(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            complete(document.object());
        else
            complete(updaterFailure("Unexpected updater response"));
    }
    releaseProcess();
}

void WsSocUpdateHandler::complete(const QJsonObject& result)
{
    if (answered)
        return;
    answered = true;
    deadline->stop();
    const Completion done = std::move(current.done);
    current = Job();
    if (done)
        done(result);
}

void WsSocUpdateHandler::releaseProcess()
{
    deadline->stop();
    killWait->stop();
    if (process) {
        process->disconnect(this);
        process->deleteLater();
        process = nullptr;
    }
    startNextJob();
}

} // namespace quorvex
