#pragma once

#include "api/wshandler.h"
#include "profiles/ledsettings.h"

namespace quorvex {

// The car's LED strip over the API: count, brightness, power, mode, colours
// and zones of the active profile, and the push of the configuration to
// the receiver's console with its progress.
class WsLedHandler : public WsHandler {
    Q_OBJECT

public:
    WsLedHandler(QuorvexController* controller, QObject* parent);

    static QJsonObject settingsToJson(const LedSettings& settings);
    static QString modeName(int mode);
    static QString sequenceStateName(int state);

private:
    QJsonObject getSettings(const QString& event, const QJsonObject& data);
    QJsonObject setSettings(const QString& event, const QJsonObject& data);
    QJsonObject setPower(const QString& event, const QJsonObject& data);
    QJsonObject setColor(const QString& event, const QJsonObject& data);
    QJsonObject setBrightness(const QString& event, const QJsonObject& data);
    QJsonObject setMode(const QString& event, const QJsonObject& data);
    QJsonObject setSelectedLed(const QString& event, const QJsonObject& data);
    QJsonObject setCount(const QString& event, const QJsonObject& data);
    QJsonObject setActivePercentage(const QString& event, const QJsonObject& data);
    QJsonObject setPowerButton(const QString& event, const QJsonObject& data);
    QJsonObject triggerConfig(const QString& event, const QJsonObject& data);
    QJsonObject getStatus(const QString& event, const QJsonObject& data);
    QJsonObject addZone(const QString& event, const QJsonObject& data);
    QJsonObject removeZone(const QString& event, const QJsonObject& data);
    QJsonObject setZone(const QString& event, const QJsonObject& data);
    QJsonObject setSelectedZone(const QString& event, const QJsonObject& data);

    LedSettings current() const;
    bool store(const LedSettings& settings);
    // The colour an LED shows in the current mode.
    static RgbColor colorOfLed(const LedSettings& settings, int index);

    LedSettings pushedSettings;
};

} // namespace quorvex
