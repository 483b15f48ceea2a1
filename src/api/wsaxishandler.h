#pragma once

#include "api/wshandler.h"
#include "profiles/devicesettings.h"
#include "profiles/drivesettings.h"

class QTimer;

namespace quorvex {

class RequestReader;

// The car's drive settings and the devices behind them over the API: axis
// response and calibration, ESC mode and end points, the live steering
// trim, assists and reverse (wsaxishandler.cpp); wheel force feedback, the
// axis mappings of wheel base and pedals, the shifter mapping and the two
// detection wizards (wsaxishandler_devices.cpp).
class WsAxisHandler : public WsHandler {
    Q_OBJECT

public:
    WsAxisHandler(QuorvexController* controller, QObject* parent);

    static QJsonObject axisConfigToJson(const AxisConfig& config);
    // The members present; the others keep their values. A member of the
    // wrong type is the reader's error.
    static void mergeAxisConfig(AxisConfig& config, RequestReader& in, bool centred);
    static int escModeFromString(const QString& text);
    static QJsonObject axisMappingToJson(const AxisMapping& mapping);
    // The members present over the device's current mapping; a preset
    // other than the current one named brings its own mapping first.
    static AxisMapping axisMappingFromJson(RequestReader& in, const AxisMapping& current);
    static QString gearName(int gearIndex);

private Q_SLOTS:
    void onShifterDetectionStarted(int gearIndex);
    void onShifterDetectionResult(int gearIndex, int buttonIndex, bool success);
    void onShifterMappingChanged();
    void onReverseModeChanged(bool active);
    void onButtonDetectionStarted(const QString& deviceName);
    void onButtonDetectionResult(int buttonIndex, bool success);
    void onFfbLevel(float level);

private:
    // Drive settings.
    QJsonObject getAxisSettings(const QString& event, const QJsonObject& data);
    QJsonObject setAxisSettings(const QString& event, const QJsonObject& data);
    QJsonObject setSteeringTrimLive(const QString& event, const QJsonObject& data);
    QJsonObject applySteeringTrim(const QString& event, const QJsonObject& data);
    QJsonObject revertSteeringTrim(const QString& event, const QJsonObject& data);
    QJsonObject getEscMode(const QString& event, const QJsonObject& data);
    QJsonObject setEscMode(const QString& event, const QJsonObject& data);
    QJsonObject getEscModes(const QString& event, const QJsonObject& data);
    // Devices.
    QJsonObject getWheelFfb(const QString& event, const QJsonObject& data);
    QJsonObject setWheelFfb(const QString& event, const QJsonObject& data);
    QJsonObject checkWheelFfb(const QString& event, const QJsonObject& data);
    QJsonObject testWheelFfb(const QString& event, const QJsonObject& data);
    QJsonObject getWheelBaseMapping(const QString& event, const QJsonObject& data);
    QJsonObject setWheelBaseMapping(const QString& event, const QJsonObject& data);
    QJsonObject getPedalsMapping(const QString& event, const QJsonObject& data);
    QJsonObject setPedalsMapping(const QString& event, const QJsonObject& data);
    QJsonObject getAvailablePresets(const QString& event, const QJsonObject& data);
    QJsonObject getShifterMapping(const QString& event, const QJsonObject& data);
    QJsonObject setShifterMapping(const QString& event, const QJsonObject& data);
    QJsonObject startShifterDetection(const QString& event, const QJsonObject& data);
    QJsonObject cancelShifterDetection(const QString& event, const QJsonObject& data);
    QJsonObject startButtonDetection(const QString& event, const QJsonObject& data);
    QJsonObject stopButtonDetection(const QString& event, const QJsonObject& data);

    QJsonObject driveSettingsToJson() const;
    // Answers the trim's apply or revert when its profile is no longer the
    // active one, and ends the trim; null while it is.
    QJsonObject lostTrimReply(const QString& event);
    QJsonObject wheelFfbData() const;
    QJsonArray shifterMappingToJson() const;
    void pushFfbLevel();
    void endTestForce();

    // The live trim belongs to the profile it began on: once another one has
    // become active, its apply and revert change nothing.
    bool trimSaved = false;
    bool trimLost = false;
    QString trimProfileId;
    QString trimProfileName;
    int savedSteeringLeft = 0;
    int savedSteeringCenter = 0;
    int savedSteeringRight = 0;
    QTimer* ffbPushTimer = nullptr;
    QTimer* ffbTestTimer = nullptr;
    float pendingFfbLevel = 0.0f;
    bool ffbLevelDirty = false;
};

} // namespace quorvex
