#pragma once

#include "firmware/firmwaretiming.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace quorvex {

class QuorvexController;

// Updates one device: the RP2040 board firmware of the ZEL Receiver or the
// ZEL Transmitter from a released UF2 image (version check, download, "DFU",
// copy to the boot drive, reconnect, verify), or the transmitter's system
// software through its console in either command-set generation. Widget-free:
// it reports every step to an Observer (a window or the remote-control API)
// and asks it before installing. GUI thread only; driven by one repeating
// tick, the network replies and the device's console lines.
class FirmwareUpdateEngine : public QObject {
    Q_OBJECT

public:
    enum Target {
        Receiver = 0,
        Transmitter = 1,
        TransmitterSoftware = 2,
        TransmitterSoftwareV2 = 3,
    };

    enum State {
        Idle = 0,
        CheckingVersion = 1,
        DownloadingVersion = 2,
        DownloadingFirmware = 3,
        EnteringDfu = 4,
        WaitingForDrive = 5,
        CopyingFirmware = 6,
        WaitingForReboot = 7,
        VerifyingVersion = 8,
        SocCheckingVersion = 9,
        SocDownloadingVersion = 10,
        SocAutoUpdating = 11,
        SocVerifyingVersion = 12,
        SocOtaChecking = 13,
        SocOtaInstalling = 14,
        Done = 15,
        Error = 16,
    };

    // What just happened in a run; the observer reads the details from the
    // engine's accessors.
    enum class Step {
        RunStarted,
        VersionCheckStarted,
        CurrentVersionReceived,
        VersionFileRequested, // targets 0 to 2
        LatestVersionReceived, // targets 0 to 2
        UpdateAvailable, // targets 0 to 2, before the question; not for an older release
        DownloadStarted,
        DownloadProgress, // downloadProgress()
        DownloadSaved,
        EnteringDfu,
        WaitingForDrive,
        DriveWaitTick, // driveWaitSeconds()
        DriveFound,
        CopyStarted,
        CopyWritten,
        RebootWaitStarted,
        DriveStillMounted,
        DeviceRestarting,
        DeviceFound,
        ReconnectStarted,
        VerifyStarted,
        SocCheckStarted,
        SocCurrentVersion,
        SocAutoUpdateStarted,
        SocAutoProgress, // socProgressText()
        SocAutoDone,
        SocVerifyStarted,
        OtaCheckStarted,
        OtaCheckResult,
        OtaInstallStarted,
        OtaStatus, // otaPercent(), otaInstalling()
        OtaCancelling,
        OtaCancelled, // back to Idle
        OtaInstalled,
    };

    enum class Question {
        InstallUpdate, // currentVersion(), latestVersion(), otaNotes()
        InstallOlder, // the release is older than currentVersion()
        RestartTransmitter, // the V2 system software is installed
    };

    // How a run ended; outcomeText() words it.
    enum class Outcome {
        None,
        // Success
        AlreadyUpToDate,
        UpdateCanceled,
        OlderNotInstalled,
        UpdatedExact,
        UpdatedOther,
        OtaRestarting,
        OtaInstalled,
        // Failure
        NotConnected,
        SocNotConnected,
        Busy,
        Transmitting,
        CheckFailed,
        InvalidVersionText,
        DownloadFailed,
        InvalidImage,
        SaveFailed,
        DriveTimeout,
        OtherBootDrive,
        SeveralBootDrives,
        DriveLost,
        ReadFailed,
        WriteFailed,
        RebootTimeout,
        BoardNotTold,
        DriveStayedMounted,
        ReconnectFailed,
        NoVersionReply,
        NotApplied,
        SocNoReply,
        SocTooLong,
        SocNotVerified,
        SocError,
        OtaCheckError,
        OtaStartError,
        OtaFailed,
    };

    // Window: translated, on several lines. Api: untranslated, one line.
    enum class TextForm { Window, Api };

    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void firmwareStep(Step step) = 0;
        // True to go on. Runs while the tick is stopped; may run an event loop.
        virtual bool firmwareConfirm(Question question) = 0;
        // The run ended in Done or Error; outcomeText() says how.
        virtual void firmwareFinished(bool success) = 0;
    };

    // The root folders of the mounted RP2040 boot drives, in the system's
    // order.
    using BootDriveLocator = std::function<QStringList()>;

    // observer: not owned, may be null; it must outlive the engine's runs.
    FirmwareUpdateEngine(
        QuorvexController* controller, int target, Observer* observer, QObject* parent = nullptr);
    ~FirmwareUpdateEngine() override;

    // The start button: begins a new run; while a V2 system-software update
    // installs, asks the transmitter to cancel it. Ignored while a run is on.
    void start();
    bool isRunning() const;
    // The device is in the run's hands until it ends: in its boot loader
    // from "DFU" on, or installing its system software. Dropping the run
    // then would free the update guard under it.
    bool holdsDevice() const;

    int target() const { return m_target; }
    int state() const { return m_state; }
    int ticks() const { return m_ticks; }
    QString currentVersion() const { return m_currentVersion; }
    QString latestVersion() const { return m_latestVersion; }
    // The current version as shown: "Not installed" for no system software.
    QString shownCurrentVersion(TextForm form) const;
    QString deviceName(TextForm form) const { return deviceName(m_target, form); }
    static QString deviceName(int target, TextForm form);

    int downloadProgress() const { return m_downloadProgress; } // 25 .. 50
    int driveWaitSeconds() const { return m_ticks * 500 / 1000; }
    QString socProgressText() const { return m_socProgressText; }
    QString otaNotes() const { return m_otaNotes; }
    int otaPercent() const { return m_otaPercent; } // of the last status, 0 when none given
    bool otaInstalling() const { return m_otaInstalling; }

    Outcome outcome() const { return m_outcome; }
    QString outcomeText(TextForm form) const;

    // Replaces the intervals from the next wait on (tests shorten one phase).
    void setTiming(const FirmwareTiming& timing) { this->timing = timing; }

    // The remote-control API ignores a system-software error line while no
    // run waits for one; the window shows it whatever it is doing.
    void setSocErrorWhileIdle(bool shown) { m_socErrorWhileIdle = shown; }

    // The boot drives as the system mounts them: every volume named
    // "RPI-RP2" (any letter case); the first of them.
    static QStringList findRp2Drives();
    static QString findRp2Drive();
    static void setBootDriveLocator(BootDriveLocator locator); // empty: findRp2Drives
    static QStringList locateBootDrives();

private:
    // Common
    bool portOpen() const;
    QString portName() const;
    qint64 writeToTarget(const QByteArray& bytes);
    void startTicks();
    void stopTicks();
    void onTick();
    void step(Step s);
    bool confirm(Question q, int expectedState);
    QNetworkReply* get(const QUrl& url);
    bool takeReply(QNetworkReply* reply);
    void finishRun(bool success, Outcome outcome, const QString& arg = QString());
    void showError(Outcome outcome, const QString& arg = QString()) { finishRun(false, outcome, arg); }
    void showSuccess(Outcome outcome, const QString& arg = QString()) { finishRun(true, outcome, arg); }
    void onVersionFileFinished(QNetworkReply* reply);
    // Ends the run when a transmission runs; asked right before a device is
    // put into its boot loader or written to.
    bool stoppedForTransmission();

    // UF2 targets 0 and 1
    void startVersionCheck();
    void onLineReceived(const QString& line);
    void startDownload();
    void onFirmwareFinished(QNetworkReply* reply);
    void enterDfu();
    void closePortAfterDfu();
    void onPollTimer();
    void copyFirmwareToDrive();
    // several: more than one new port could be the board; twin: a port with
    // its ids that was there already is listed.
    QString findRebootedPort(bool* several, bool* twin) const;
    void startReconnect();
    void onReconnectTick();
    static QString parseVersionLine(const QString& line);

    // System software, targets 2 and 3
    void startSocCheck();
    void onSocLineReceived(const QString& line);
    void startSocAutoUpdate();
    void startOtaCheck();
    void onSocV2LineReceived(const QString& line);
    void onOtaCheckReply(const QJsonObject& reply);
    void onOtaStatusReply(const QJsonObject& reply);
    void onSocTick();
    static bool parseSocReply(const QString& line, const QString& command, QJsonObject* out);

    QuorvexController* controller;
    const int m_target;
    Observer* observer;
    FirmwareTiming timing;
    QNetworkAccessManager* network;
    QTemporaryDir tempDir;
    QTimer* pollTimer;
    QTimer* phaseTimer; // the waits after "DFU" and before the reconnect
    QPointer<QNetworkReply> activeReply;
    bool reconnectPhase = false; // the tick runs onReconnectTick
    bool reconnecting = false; // an open attempt may run an event loop
    bool otaCancelSent = false;
    bool m_socErrorWhileIdle = true;

    int m_state = Idle;
    int m_ticks = 0;
    int m_mountedTicks = 0; // looks that found the boot drive after the copy
    // The drive that appeared after "DFU", the only one written to; once
    // gone after the copy, no drive is this board's any more.
    QString m_bootDrive;
    bool m_bootDriveGone = false;
    QString m_currentVersion;
    QString m_latestVersion;
    QString firmwarePath;
    QString m_portName;
    QStringList portsAtDfu;
    uint16_t usbVendorId = 0;
    uint16_t usbProductId = 0;
    int m_downloadProgress = 25;
    QString m_socProgressText;
    QString m_otaNotes;
    int m_otaPercent = 0;
    bool m_otaInstalling = false;
    Outcome m_outcome = Outcome::None;
    QString outcomeArg;
};

} // namespace quorvex
