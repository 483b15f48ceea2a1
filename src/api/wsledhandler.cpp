#include "api/wsledhandler.h"

#include "controller/quorvexcontroller.h"
#include "link/devicecontract.h"
#include "profiles/ledsettings.h"
#include "profiles/profilemanager.h"

#include <QJsonArray>

#include <algorithm>

namespace quorvex {

namespace {

// What the receiver is sent at most: a larger count would be stored but not pushed.
constexpr int kMaxLedCount = devicecontract::receiver::LedMaxCount;
constexpr int kMaxBrightness = 99;
// The receiver shows no more zones than this; more would only grow the
// profile.
constexpr int kMaxZones = devicecontract::receiver::LedMaxZones;

int percent(const QJsonObject& data, const char* key, int fallback)
{
    return std::clamp(WsHandler::readInt(data, key, fallback), 0, 100);
}

QString tooManyZones()
{
    return QStringLiteral("At most %1 zones").arg(kMaxZones);
}

QJsonObject zoneToJson(const LedZone& z)
{
    return {{QStringLiteral("startPercent"), z.startPercent}, {QStringLiteral("endPercent"), z.endPercent},
        {QStringLiteral("color"), z.color.toJson()}};
}

bool validZone(const LedSettings& s, int index)
{
    return index >= 0 && index < s.rangeZones.size();
}

} // namespace

WsLedHandler::WsLedHandler(QuorvexController* controller_, QObject* parent) : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in LED handler"));
    addPush("event_led_push_progress");
    addEvent("get_led_settings", &WsLedHandler::getSettings);
    addEvent("set_led_settings", &WsLedHandler::setSettings);
    addEvent("set_led_power", &WsLedHandler::setPower);
    addEvent("set_led_color", &WsLedHandler::setColor);
    addEvent("set_led_brightness", &WsLedHandler::setBrightness);
    addEvent("set_led_mode", &WsLedHandler::setMode);
    addEvent("set_selected_led", &WsLedHandler::setSelectedLed);
    addEvent("set_led_count", &WsLedHandler::setCount);
    addEvent("set_active_percentage", &WsLedHandler::setActivePercentage);
    addEvent("set_power_button", &WsLedHandler::setPowerButton);
    addEvent("trigger_led_config", &WsLedHandler::triggerConfig);
    addEvent("get_led_status", &WsLedHandler::getStatus);
    addEvent("add_zone", &WsLedHandler::addZone);
    addEvent("remove_zone", &WsLedHandler::removeZone);
    addEvent("set_zone", &WsLedHandler::setZone);
    addEvent("set_selected_zone", &WsLedHandler::setSelectedZone);

    connect(controller, &QuorvexController::ledConfigPushStarted, this, [this] {
        pushedSettings = current();
        Q_EMIT pushEvent(QStringLiteral("event_led_push_progress"),
            {{QStringLiteral("state"), QStringLiteral("started")}});
    });
    connect(controller, &QuorvexController::ledConfigPushFinished, this,
        [this](bool success, const QString& message) {
            // What the receiver now holds is no longer pending, unless it was
            // changed while the push ran.
            LedSettings s = current();
            if (success && s.sequencePending && s == pushedSettings) {
                s.sequencePending = false;
                store(s);
            }
            Q_EMIT pushEvent(QStringLiteral("event_led_push_progress"),
                {{QStringLiteral("state"), success ? QStringLiteral("success") : QStringLiteral("failed")},
                    {QStringLiteral("success"), success}, {QStringLiteral("message"), message}});
        });
}

QString WsLedHandler::modeName(int mode)
{
    switch (mode) {
    case LedMode::PerLed:
        return QStringLiteral("per_led");
    case LedMode::Range:
        return QStringLiteral("range");
    default:
        return QStringLiteral("global");
    }
}

QString WsLedHandler::sequenceStateName(int state)
{
    static const char* const names[] = {"idle", "waiting", "sending_led_count", "sending_brightness",
        "sending_mode", "sending_payload_count", "sending_color", "sending_range_start", "sending_range_end",
        "complete"};
    return state >= 0 && state < int(std::size(names)) ? QString::fromLatin1(names[state])
                                                       : QStringLiteral("unknown");
}

QJsonObject WsLedHandler::settingsToJson(const LedSettings& s)
{
    QJsonArray colors;
    for (const LedColorEntry& e : s.ledColors)
        colors.append(
            QJsonObject {{QStringLiteral("index"), e.index}, {QStringLiteral("color"), e.color.toJson()}});
    QJsonArray zones;
    for (const LedZone& z : s.rangeZones)
        zones.append(zoneToJson(z));
    return {{QStringLiteral("ledCount"), s.ledCount}, {QStringLiteral("brightness"), s.brightness},
        {QStringLiteral("activePercentage"), s.activePercentage}, {QStringLiteral("powerOn"), s.powerOn},
        {QStringLiteral("powerButtonIndex"), s.powerButtonIndex}, {QStringLiteral("mode"), modeName(s.mode)},
        {QStringLiteral("globalColor"), s.globalColor.toJson()},
        {QStringLiteral("selectedLedIndex"), s.selectedLedIndex}, {QStringLiteral("ledColors"), colors},
        {QStringLiteral("selectedZoneIndex"), s.selectedZoneIndex}, {QStringLiteral("rangeZones"), zones}};
}

LedSettings WsLedHandler::current() const
{
    return controller->ledSettings();
}

bool WsLedHandler::store(const LedSettings& settings)
{
    return controller->setLedSettings(settings);
}

RgbColor WsLedHandler::colorOfLed(const LedSettings& s, int index)
{
    if (s.mode == LedMode::PerLed) {
        for (const LedColorEntry& e : s.ledColors) {
            if (e.index == index)
                return e.color;
        }
    } else if (s.mode == LedMode::Range && s.ledCount > 0) {
        const int percent = index * 100 / s.ledCount;
        for (const LedZone& z : s.rangeZones) {
            if (z.startPercent <= percent && percent < z.endPercent)
                return z.color;
        }
    }
    return s.globalColor;
}

QJsonObject WsLedHandler::getSettings(const QString& event, const QJsonObject&)
{
    return dataReply(event, settingsToJson(current()));
}

QJsonObject WsLedHandler::setSettings(const QString& event, const QJsonObject& data)
{
    if (has(data, "rangeZones") && readArray(data, "rangeZones").size() > kMaxZones)
        return failure(event, tooManyZones());
    LedSettings s = current();
    if (has(data, "ledCount")) {
        s.ledCount = std::clamp(readInt(data, "ledCount", 0), 1, kMaxLedCount);
        s.sequencePending = true;
    }
    if (has(data, "brightness")) {
        s.brightness = std::clamp(readInt(data, "brightness", 0), 0, kMaxBrightness);
        s.sequencePending = true;
    }
    if (has(data, "activePercentage")) {
        s.activePercentage = std::clamp(readInt(data, "activePercentage", 0), 0, 100);
        s.sequencePending = true;
    }
    if (has(data, "powerOn"))
        s.powerOn = readBool(data, "powerOn", false);
    if (has(data, "powerButtonIndex"))
        s.powerButtonIndex = readInt(data, "powerButtonIndex", -1);
    if (has(data, "mode"))
        s.mode = ProfileManager::ledModeFromString(readString(data, "mode"));
    if (has(data, "selectedLedIndex"))
        s.selectedLedIndex = std::clamp(readInt(data, "selectedLedIndex", 0), 0, std::max(0, s.ledCount - 1));
    if (has(data, "globalColor")) {
        s.globalColor = RgbColor::fromJson(readObject(data, "globalColor"));
        s.sequencePending = true;
    }
    if (has(data, "selectedZoneIndex"))
        s.selectedZoneIndex =
            std::clamp(readInt(data, "selectedZoneIndex", 0), 0, std::max(0, int(s.rangeZones.size()) - 1));
    if (has(data, "rangeZones")) {
        s.rangeZones.clear();
        for (const QJsonValue& v : readArray(data, "rangeZones")) {
            const QJsonObject z = v.toObject();
            LedZone zone;
            zone.startPercent = percent(z, "startPercent", 0);
            zone.endPercent = percent(z, "endPercent", 100);
            if (has(z, "color"))
                zone.color = RgbColor::fromJson(readObject(z, "color"));
            s.rangeZones.append(zone);
        }
        s.sequencePending = true;
    }
    return savedReply(event, store(s));
}

QJsonObject WsLedHandler::setPower(const QString& event, const QJsonObject& data)
{
    if (!has(data, "on"))
        return missingParameter(event, QStringLiteral("on"));
    LedSettings s = current();
    s.powerOn = readBool(data, "on", false);
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("powerOn"), s.powerOn);
    return out;
}

QJsonObject WsLedHandler::setColor(const QString& event, const QJsonObject& data)
{
    LedSettings s = current();
    RgbColor color;
    if (has(data, "color")) {
        color = RgbColor::fromJson(readObject(data, "color"));
    } else {
        color.r = quint8(readInt(data, "r", s.globalColor.r));
        color.g = quint8(readInt(data, "g", s.globalColor.g));
        color.b = quint8(readInt(data, "b", s.globalColor.b));
    }
    if (s.mode == LedMode::PerLed) {
        // Any LED the strip can have, also beyond the present count; an
        // entry for every other number would only grow the profile.
        const int led = has(data, "index") ? readInt(data, "index", 0) : s.selectedLedIndex;
        if (led < 0 || led >= kMaxLedCount)
            return failure(event, QStringLiteral("Invalid LED index"));
        s.setLedColor(led, color);
    } else if (s.mode == LedMode::Range) {
        const int zone = has(data, "zoneIndex") ? readInt(data, "zoneIndex", 0) : s.selectedZoneIndex;
        if (validZone(s, zone))
            s.rangeZones[zone].color = color;
    } else {
        s.globalColor = color;
    }
    s.sequencePending = true;
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("color"), color.toJson());
    return out;
}

QJsonObject WsLedHandler::setBrightness(const QString& event, const QJsonObject& data)
{
    if (!has(data, "brightness"))
        return missingParameter(event, QStringLiteral("brightness"));
    LedSettings s = current();
    s.brightness = std::clamp(readInt(data, "brightness", 0), 0, kMaxBrightness);
    s.sequencePending = true;
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("brightness"), s.brightness);
    return out;
}

QJsonObject WsLedHandler::setMode(const QString& event, const QJsonObject& data)
{
    if (!has(data, "mode"))
        return missingParameter(event, QStringLiteral("mode"));
    LedSettings s = current();
    s.mode = ProfileManager::ledModeFromString(readString(data, "mode"));
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("mode"), modeName(s.mode));
    return out;
}

QJsonObject WsLedHandler::setSelectedLed(const QString& event, const QJsonObject& data)
{
    if (!has(data, "index"))
        return missingParameter(event, QStringLiteral("index"));
    LedSettings s = current();
    s.selectedLedIndex = std::clamp(readInt(data, "index", 0), 0, std::max(0, s.ledCount - 1));
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("selectedLedIndex"), s.selectedLedIndex);
    out.insert(QStringLiteral("color"), colorOfLed(s, s.selectedLedIndex).toJson());
    return out;
}

QJsonObject WsLedHandler::setCount(const QString& event, const QJsonObject& data)
{
    if (!has(data, "count"))
        return missingParameter(event, QStringLiteral("count"));
    LedSettings s = current();
    s.ledCount = std::clamp(readInt(data, "count", 0), 1, kMaxLedCount);
    if (s.selectedLedIndex >= s.ledCount)
        s.selectedLedIndex = s.ledCount - 1;
    s.sequencePending = true;
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("ledCount"), s.ledCount);
    return out;
}

QJsonObject WsLedHandler::setActivePercentage(const QString& event, const QJsonObject& data)
{
    if (!has(data, "percentage"))
        return missingParameter(event, QStringLiteral("percentage"));
    LedSettings s = current();
    s.activePercentage = std::clamp(readInt(data, "percentage", 0), 0, 100);
    s.sequencePending = true;
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("activePercentage"), s.activePercentage);
    return out;
}

QJsonObject WsLedHandler::setPowerButton(const QString& event, const QJsonObject& data)
{
    if (!has(data, "buttonIndex"))
        return missingParameter(event, QStringLiteral("buttonIndex"));
    LedSettings s = current();
    s.powerButtonIndex = readInt(data, "buttonIndex", -1);
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("powerButtonIndex"), s.powerButtonIndex);
    return out;
}

QJsonObject WsLedHandler::triggerConfig(const QString& event, const QJsonObject&)
{
    if (controller->isLedPushPending())
        return failure(event, QStringLiteral("LED config push already in progress"));
    if (!controller->isReceiverConnected())
        return failure(event, QStringLiteral("Receiver not connected over USB"));
    const bool started = controller->pushLedConfig();
    QJsonObject out = reply(event, started);
    out.insert(QStringLiteral("message"),
        started ? QStringLiteral("LED config push started")
                : QStringLiteral("Could not start LED config push"));
    return out;
}

QJsonObject WsLedHandler::getStatus(const QString& event, const QJsonObject&)
{
    const LedSettings s = current();
    return dataReply(event,
        {{QStringLiteral("powerOn"), s.powerOn}, {QStringLiteral("brightness"), s.brightness},
            {QStringLiteral("configPending"), s.sequencePending},
            {QStringLiteral("configLedIndex"), s.sequenceIndex},
            {QStringLiteral("configState"), sequenceStateName(s.sequenceState)}});
}

QJsonObject WsLedHandler::addZone(const QString& event, const QJsonObject& data)
{
    LedSettings s = current();
    if (s.rangeZones.size() >= kMaxZones)
        return failure(event, tooManyZones());
    LedZone zone;
    zone.startPercent = has(data, "startPercent") ? percent(data, "startPercent", 0)
        : s.rangeZones.isEmpty()                  ? 0
                                                  : std::clamp(s.rangeZones.last().endPercent, 0, 100);
    zone.endPercent = percent(data, "endPercent", 100);
    zone.color = has(data, "color") ? RgbColor::fromJson(readObject(data, "color")) : s.globalColor;
    s.rangeZones.append(zone);
    s.selectedZoneIndex = int(s.rangeZones.size()) - 1;
    s.sequencePending = true;
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("zoneIndex"), s.selectedZoneIndex);
    return out;
}

QJsonObject WsLedHandler::removeZone(const QString& event, const QJsonObject& data)
{
    LedSettings s = current();
    const int index = has(data, "index") ? readInt(data, "index", 0) : s.selectedZoneIndex;
    if (!validZone(s, index))
        return failure(event, QStringLiteral("Invalid zone index"));
    s.rangeZones.removeAt(index);
    if (s.selectedZoneIndex >= s.rangeZones.size())
        s.selectedZoneIndex = std::max(0, int(s.rangeZones.size()) - 1);
    s.sequencePending = true;
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("selectedZoneIndex"), s.selectedZoneIndex);
    return out;
}

QJsonObject WsLedHandler::setZone(const QString& event, const QJsonObject& data)
{
    LedSettings s = current();
    const int index = has(data, "index") ? readInt(data, "index", 0) : s.selectedZoneIndex;
    if (!validZone(s, index))
        return failure(event, QStringLiteral("Invalid zone index"));
    LedZone& zone = s.rangeZones[index];
    if (has(data, "startPercent"))
        zone.startPercent = percent(data, "startPercent", 0);
    if (has(data, "endPercent"))
        zone.endPercent = percent(data, "endPercent", 0);
    if (has(data, "color"))
        zone.color = RgbColor::fromJson(readObject(data, "color"));
    s.sequencePending = true;
    return savedReply(event, store(s));
}

QJsonObject WsLedHandler::setSelectedZone(const QString& event, const QJsonObject& data)
{
    if (!has(data, "index"))
        return missingParameter(event, QStringLiteral("index"));
    LedSettings s = current();
    const int index = readInt(data, "index", 0);
    if (!validZone(s, index))
        return failure(event, QStringLiteral("Invalid zone index"));
    s.selectedZoneIndex = index;
    QJsonObject out = savedReply(event, store(s));
    const LedZone& zone = s.rangeZones.at(index);
    out.insert(QStringLiteral("selectedZoneIndex"), index);
    out.insert(QStringLiteral("startPercent"), zone.startPercent);
    out.insert(QStringLiteral("endPercent"), zone.endPercent);
    out.insert(QStringLiteral("color"), zone.color.toJson());
    return out;
}

} // namespace quorvex
