#pragma once

#include "controller/controllertiming.h"
#include "controller/receiverconfigmanager_fields.h"
#include "controller/receiverconsoleparser.h"
#include "profiles/receiversettings.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

class QTimer;

namespace quorvex {

class QuorvexController;
class ReceiverElrsLink;

// Keeps the car receiver's settings in line with the active profile's and
// records what the receiver reports about itself, over its USB console while
// that is plugged in and otherwise over the radio link while transmitting.
// Also runs the receiver's gyro calibration and mounting detection and
// describes its situation in one-line status texts.
class ReceiverConfigManager : public QObject {
    Q_OBJECT

public:
    enum GyroCalState { GyroCalIdle = 0, GyroCalRunning = 1, GyroCalDone = 2, GyroCalFailed = 3 };
    Q_ENUM(GyroCalState)
    enum MountingState {
        MountingIdle = 0,
        MountingRunning = 1,
        MountingNeedNoseUp = 2,
        MountingDone = 3,
        MountingFailed = 4,
    };
    Q_ENUM(MountingState)

    ReceiverConfigManager(QuorvexController* controller, QObject* parent = nullptr);

    // The active profile's records, or the defaults without one.
    ReceiverSettings settings() const;
    ReceiverCaps caps() const;

    // Capability words: "GPS_ON", "GPS_RATE", "GPS", "IMU", "MOTION",
    // "MOTION_RATE", "OSD", "MOTION_SENSORS".
    bool available(const QString& word) const;
    bool isConnected() const;
    bool isOverElrs() const;
    bool isSyncing() const;
    bool isSynced() const;
    bool isOlderReceiver() const;
    bool elrsSearchGaveUp() const;
    // Whether the car sends its G-forces in the battery frame's fields.
    bool gForcesAsBattery() const;
    ReceiverElrsLink* elrsLink() const { return m_elrsLink; }

    QString imuAxes() const { return m_imuAxes; }
    int gyroCalState() const { return m_gyroCalState; }
    QString gyroCalText() const { return m_gyroCalText; }
    int mountingState() const { return m_mountingState; }
    QString mountingText() const { return m_mountingText; }

    QString statusText() const;
    QString usbStatusText() const;
    QString elrsStatusText() const;
    QString gpsStatusText() const;

    // False when the profile could not be saved (the settings are used
    // either way).
    bool setSettings(const ReceiverSettings& settings);
    // To be called right after the receiver's USB port opened.
    void syncOverUsb();
    void searchElrs();
    // Whatever sends it (the gyro button, a line typed on the console, a
    // client), a gyro calibration that goes out here runs as the button's:
    // its state, its end and the motion stream's held heading.
    bool sendConsoleCommand(const QString& command);
    void queueCommand(const QString& line);
    bool canCalibrateGyro() const;
    bool calibrateGyro();
    bool canDetectMounting() const;
    bool detectMounting(int step); // 0 flat, 1 nose up
    // Text lines heard on the console so far: a mark for writeFailsafe().
    quint64 consoleLinesHeard() const { return linesHeard; }
    // Gives the receiver the failsafe it applies when the radio link drops
    // (CH1 and CH2 in CRSF units) over the console, and waits up to
    // timeoutMs for its word. The receiver's console lists no answer to it,
    // so the end is one of:
    // - failsafeConfirmed(): a line that begins with FAILSAFE, no error;
    // - failsafeUnconfirmed(): no word on it, but the receiver has spoken
    //   since the line mark `answeringSince` (and since its port opened)
    //   and the port stayed open, so
    //   the failsafe reached a receiver that was listening;
    // - failsafeFailed(reason): the port closed (before or while waiting),
    //   the write failed, the receiver answered with an error, or it has
    //   been silent since the mark.
    // Returns whether it went out.
    bool writeFailsafe(int ch1, int ch2, int timeoutMs, quint64 answeringSince);
    bool isFailsafePending() const { return failsafePending; }
    // Every CRSF frame type the controller dispatches.
    void onCrsfFrame(uint8_t frameType);

    static QString cleanConsoleLine(const QString& line);
    // How long the link waits after an unanswered search: short for receiver
    // firmware 4.3 or later, which answers the radio path.
    int elrsRetryIntervalMs(const ReceiverCaps& caps) const;

Q_SIGNALS:
    void gyroCalChanged();
    void mountingChanged();
    void settingsChanged();
    void capsChanged();
    void stateChanged();
    void consoleLine(QString line);
    void failsafeConfirmed();
    void failsafeUnconfirmed();
    void failsafeFailed(QString reason);

private Q_SLOTS:
    void onReceiverLine(QString line);
    void sendNextCommand();
    void onUsbQueryDelay();
    void onSyncTimeout();
    void onPortChanged(bool connected);
    void onActiveProfileChanged();
    void onLinkStateChanged();
    void onLinkIdle();
    void onLinkValueChanged(uint8_t param);
    void onElrsRefresh();
    void onCarLinkChanged(bool linked);
    void onDirectWriteDone(uint8_t param, bool ok, int value);
    void onGyroTimeout();
    void onMountingTimeout();
    void onGyroLinkCheck();
    void onFailsafeTimeout();

private:
    // Profile sections: written through the store, never kept here.
    bool storeSettings(const ReceiverSettings& settings);
    void setCaps(const ReceiverCaps& caps);
    bool isRcCarProfile() const;
    QString activeProfileId() const;
    // The first read of a profile's receiver: its values become the
    // profile's, with motion frames on, except what the user set before.
    bool takesReceiverValues() const;
    void takeReceiverValues(const ReceiverSettings& fromReceiver);

    // USB console path.
    void startPump();
    void startUsbSync();
    void afterSettingsReport();
    void finishUsbSync();
    void pushConsoleSettings();
    ReceiverSettings consoleReportedSettings() const;
    void adoptReportedSettings();
    void adoptRefusedValues(const ReceiverSettings& held, const receiverconfig::PushTries& tries);

    // Radio path.
    ReceiverSettings elrsReportedSettings() const;
    void pushElrsSettings();
    void applyOlderOsd();

    // Gyro calibration and mounting detection hooks.
    void onGyroParam();
    void onMountingParam(int step);
    void onMountingConsoleResult(ReceiverConsoleReply::Orient result, const QString& reason);
    void onGyroConsoleLine(const QString& line, const ReceiverConsoleReply& reply);
    // The console took a gyro calibration: running until it is done.
    void startConsoleGyroCal();
    void onGyroPortClosed();
    void setGyroCal(GyroCalState state, const QString& text);
    void setMounting(MountingState state, const QString& text);
    void mountingSucceeded(int step);
    void mountingFailed(const QString& reason);

    // The failsafe write awaiting the receiver's answer.
    enum class FailsafeEnd { Confirmed, Unconfirmed, Failed };
    void onFailsafeReply(ReceiverConsoleReply::Failsafe answer, const QString& line);
    void endFailsafe(FailsafeEnd end, const QString& reason = QString());

    const ControllerTiming timing;
    QuorvexController* controller = nullptr;
    QStringList commandQueue;
    QTimer* pumpTimer = nullptr;
    QTimer* syncTimer = nullptr;
    QTimer* queryDelayTimer = nullptr;
    bool usbSyncing = false;
    bool usbVerifying = false;
    bool usbSynced = false;
    bool telemSeen = false;
    bool osdSeen = false;
    ReceiverSettings reportedSettings;
    QSet<QString> reportedWords;
    QString m_imuAxes;
    QString reportedVersion;
    bool usbSyncFailed = false;
    receiverconfig::PushTries usbTries;
    ReceiverElrsLink* m_elrsLink = nullptr;
    QTimer* elrsRefreshTimer = nullptr;
    int m_gyroCalState = GyroCalIdle;
    QString m_gyroCalText;
    QTimer* gyroTimer = nullptr; // the radio limit, or the console's wait for done
    bool gyroOverUsb = false; // the running calibration went out on the console
    int m_mountingState = MountingIdle;
    QString m_mountingText;
    int mountingStep = -1;
    QTimer* mountingTimer = nullptr;
    int elrsSyncState = 0; // 0 none, 1 reading, 2 writing, 3 synced
    bool osdWriteInFlight = false;
    bool osdWriteFailed = false;
    int osdWriteValue = -1; // what the direct write in flight asks for
    receiverconfig::PushTries elrsTries;
    // Per profile id: the fields (bit per Field) the user set before that
    // profile first took its receiver's values.
    QHash<QString, quint32> editsBeforeFirstRead;
    QTimer* failsafeTimer = nullptr;
    bool failsafePending = false;
    quint64 failsafeAnsweringSince = 0; // the caller's line mark
    quint64 linesHeard = 0;
    quint64 linesAtOpen = 0; // linesHeard when the port last opened
};

} // namespace quorvex
