// Targets 2 and 3: the transmitter's system software, which fetches and
// installs its own updates; the program only talks to it over the console.

#include "firmware/firmwareupdateengine.h"

#include "controller/firmwareupdateguard.h"
#include "controller/quorvexcontroller.h"
#include "firmware/firmwarerelease.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QTimer>

namespace quorvex {

namespace {

// Compared with >, so tick 480 still waits and tick 481 ends the run.
constexpr int kSocTickLimit = 480; // four minutes at 500 ms
// At 500 ms a question is repeated every three seconds, on ticks 6, 12, 18 and so on.
constexpr int kSocResendTicks = 6;

// Target 2 line prefixes.
const QString kSocVer = QStringLiteral("SOC_VER:");
const QString kSocProgress = QStringLiteral("SOC_AUTO_PROGRESS:");
const QString kSocDone = QStringLiteral("SOC_AUTO_DONE:");
const QString kSocError = QStringLiteral("SOC_UPDATE_ERROR:");

// Target 3 commands; each reply is "<command>:{json}".
const QString kOtaCheck = QStringLiteral("SOC_OTA_CHECK");
const QString kOtaStart = QStringLiteral("SOC_OTA_START");
const QString kOtaStatus = QStringLiteral("SOC_OTA_STATUS");

QString stringMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

// True only for a well-formed reply to this command. On false, out stays untouched, so a caller
// can try one command after another with the same object.
bool FirmwareUpdateEngine::parseSocReply(const QString& line, const QString& command, QJsonObject* out)
{
    // The colon is part of the match, so a longer command that merely begins with this one is not
    // taken for it.
    if (!line.startsWith(command + QLatin1Char(':')))
        return false;
    QJsonParseError error;
    // Skips the command and its colon: SOC_OTA_CHECK has 13 characters, so the JSON is read from
    // index 14.
    const QJsonDocument document
        = QJsonDocument::fromJson(line.mid(command.size() + 1).trimmed().toUtf8(), &error);
    // Valid JSON that is not an object, such as an array, is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *out = document.object();
    return true;
}

// Serves both command sets. The limit is tested before the resend, so nothing more is sent on the
// tick that gives up.
void FirmwareUpdateEngine::onSocTick()
{
    switch (m_state) {
    case SocCheckingVersion:
    case SocVerifyingVersion:
        if (m_ticks > kSocTickLimit)
            showError(Outcome::SocNoReply);
        else if (m_ticks % kSocResendTicks == 0)
            writeToTarget("SOC_VER\n");
        return;
    // Only waits: the update command started an installation and is not repeated here.
    case SocAutoUpdating:
        if (m_ticks > kSocTickLimit)
            showError(Outcome::SocTooLong);
        return;
    case SocOtaChecking:
        if (m_ticks > kSocTickLimit)
            showError(Outcome::SocNoReply);
        else if (m_ticks % kSocResendTicks == 0)
            writeToTarget("SOC_OTA_CHECK\n");
        return;
    case SocOtaInstalling:
        if (m_ticks > kSocTickLimit)
            showError(Outcome::SocTooLong);
        else if (m_ticks % 2 == 0)
            writeToTarget("SOC_OTA_STATUS\n");
        return;
    default:
        return;
    }
}

// Target 2 ------------------------------------------------------------------------------

void FirmwareUpdateEngine::startSocCheck()
{
    m_state = SocCheckingVersion;
    step(Step::SocCheckStarted);
    if (!controller->isSerialConnected()) {
        showError(Outcome::SocNotConnected);
        return;
    }
    writeToTarget("SOC_VER\n");
    startTicks();
}

// The state decides what a line means: SOC_VER answers both the first check and the final
// verification, and is dropped in any other state.
void FirmwareUpdateEngine::onSocLineReceived(const QString& received)
{
    const QString line = received.trimmed();

    if (line.startsWith(kSocError)) {
        const bool waiting
            = m_state == SocCheckingVersion || m_state == SocAutoUpdating || m_state == SocVerifyingVersion;
        if (waiting || m_socErrorWhileIdle) {
            stopTicks();
            showError(Outcome::SocError, line.mid(kSocError.size()));
        }
        return;
    }

    if (line.startsWith(kSocVer)) {
        const QString version = line.mid(kSocVer.size()).trimmed();
        if (m_state == SocCheckingVersion) {
            stopTicks();
            m_currentVersion = version;
            step(Step::SocCurrentVersion);
            // Leaving the check state first makes a second SOC_VER reply, caused by a resend, fall
            // through without starting another download.
            m_state = SocDownloadingVersion;
            step(Step::VersionFileRequested);
            QNetworkReply* reply = get(firmwarerelease::socVersionUrl());
            connect(reply, &QNetworkReply::finished, this, [this, reply] { onVersionFileFinished(reply); });
        } else if (m_state == SocVerifyingVersion) {
            stopTicks();
            // An update from 1.2.0 to 1.3.0 that now reports 1.3.0 is UpdatedExact and one that
            // reports 1.2.5 is UpdatedOther. A reply of 1.2.0 or "unknown" proves no change and
            // fails.
            if (firmwarerelease::sameVersion(version, m_latestVersion))
                showSuccess(Outcome::UpdatedExact, version);
            else if (version != m_currentVersion && version != QLatin1String("unknown"))
                showSuccess(Outcome::UpdatedOther, version);
            else
                showError(Outcome::SocNotVerified);
        }
        return;
    }

    if (m_state != SocAutoUpdating)
        return;
    if (line.startsWith(kSocProgress)) {
        // Every progress line gives the installation four more minutes.
        stopTicks();
        m_socProgressText = line.mid(kSocProgress.size());
        step(Step::SocAutoProgress);
        startTicks();
    } else if (line.startsWith(kSocDone)) {
        // The done line alone is not taken as success; the version is asked for again and the
        // verification gets its own wait.
        stopTicks();
        step(Step::SocAutoDone);
        m_state = SocVerifyingVersion;
        step(Step::SocVerifyStarted);
        writeToTarget("SOC_VER\n");
        startTicks();
    }
}

void FirmwareUpdateEngine::startSocAutoUpdate()
{
    // A true result means the run has already been ended, so there is nothing left to report.
    if (stoppedForTransmission())
        return;
    m_state = SocAutoUpdating;
    step(Step::SocAutoUpdateStarted);
    // The version passed the release-file check: one line, no room for a
    // second console command.
    writeToTarget("SOC_UPDATE_AUTO:" + m_latestVersion.toUtf8() + '\n');
    startTicks();
}

// Target 3 ------------------------------------------------------------------------------

void FirmwareUpdateEngine::startOtaCheck()
{
    m_state = SocOtaChecking;
    // Notes from an earlier run must not show up if this check fails before its reply brings new
    // ones.
    m_otaNotes.clear();
    step(Step::OtaCheckStarted);
    if (!controller->isSerialConnected()) {
        showError(Outcome::SocNotConnected);
        return;
    }
    writeToTarget("SOC_OTA_CHECK\n");
    startTicks();
}

// Each reply counts only in the state that waits for it, so late or repeated answers are ignored.
// A positive SOC_OTA_START reply changes nothing: the status replies carry the installation on.
void FirmwareUpdateEngine::onSocV2LineReceived(const QString& received)
{
    const QString line = received.trimmed();
    QJsonObject reply;
    if (parseSocReply(line, kOtaCheck, &reply)) {
        if (m_state == SocOtaChecking)
            onOtaCheckReply(reply);
    } else if (parseSocReply(line, kOtaStart, &reply)) {
        // A reply without a boolean "ok" counts as a refusal.
        if (m_state == SocOtaInstalling && !reply.value(QLatin1String("ok")).toBool(false)) {
            QString text = stringMember(reply, "message");
            if (text.isEmpty())
                text = stringMember(reply, "error");
            showError(Outcome::OtaStartError, text);
        }
    } else if (parseSocReply(line, kOtaStatus, &reply)) {
        if (m_state == SocOtaInstalling)
            onOtaStatusReply(reply);
    }
}

void FirmwareUpdateEngine::onOtaCheckReply(const QJsonObject& reply)
{
    // Stopped before the question below, which may stay open for long: no resend and no timeout
    // may happen behind it.
    stopTicks();
    if (!reply.value(QLatin1String("ok")).toBool(false)) {
        showError(Outcome::OtaCheckError, stringMember(reply, "error"));
        return;
    }
    m_currentVersion = reply.value(QLatin1String("current_version")).toString();
    m_latestVersion = reply.value(QLatin1String("latest_version")).toString();
    m_otaNotes = reply.value(QLatin1String("notes")).toString();
    step(Step::OtaCheckResult);
    // A missing flag reads as false and ends the run as up to date.
    if (!reply.value(QLatin1String("update_available")).toBool(false)) {
        showSuccess(Outcome::AlreadyUpToDate);
        return;
    }
    // The question may run an event loop in which the engine is deleted; self is then null, and no
    // member may be read.
    const QPointer<FirmwareUpdateEngine> self(this);
    if (!confirm(Question::InstallUpdate, SocOtaChecking)) {
        // In another state the run has moved on or ended meanwhile, and must not be finished a
        // second time.
        if (self && m_state == SocOtaChecking)
            showSuccess(Outcome::UpdateCanceled);
        return;
    }
    // Asked after the question, because a transmission may have begun while it was open.
    if (stoppedForTransmission())
        return;
    m_state = SocOtaInstalling;
    otaCancelSent = false;
    step(Step::OtaInstallStarted);
    writeToTarget("SOC_OTA_START\n");
    startTicks();
}

// "success", "failed" and "cancelled" end the installation; any other state, even a missing one,
// is treated as progress.
void FirmwareUpdateEngine::onOtaStatusReply(const QJsonObject& reply)
{
    const QString state = reply.value(QLatin1String("state")).toString();
    if (state == QLatin1String("success")) {
        m_otaPercent = 100;
        stopTicks();
        // Set before the question, so that further status replies arriving while it is open are
        // dropped and cannot ask again.
        m_state = Done;
        step(Step::OtaInstalled);
        const QPointer<FirmwareUpdateEngine> self(this);
        const bool restart = confirm(Question::RestartTransmitter, Done);
        // Done was set above and so can't show whether the run was finished during the question;
        // an outcome other than None does.
        if (!self || m_state != Done || m_outcome != Outcome::None)
            return;
        // Installed all the same; the restart waits for the transmission.
        const bool restartNow = restart && !controller->isRunning();
        if (restartNow)
            writeToTarget("SOC_OTA_REBOOT\n");
        showSuccess(restartNow ? Outcome::OtaRestarting : Outcome::OtaInstalled);
    } else if (state == QLatin1String("failed")) {
        showError(Outcome::OtaFailed, reply.value(QLatin1String("message")).toString());
    } else if (state == QLatin1String("cancelled")) {
        stopTicks();
        m_state = Idle;
        // A cancelled run skips finishRun and has no outcome, so the guard is released here,
        // before the observer hears of it through the step.
        FirmwareUpdateGuard::release(this);
        step(Step::OtaCancelled);
    } else {
        // The percentage is a whole number; a fraction counts down to it.
        m_otaPercent = int(reply.value(QLatin1String("percent")).toDouble(0));
        m_otaInstalling = state == QLatin1String("installing");
        step(Step::OtaStatus);
    }
}

} // namespace quorvex
