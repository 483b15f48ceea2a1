#include "api/wsledhandler.h"

#include "api/requestreader.h"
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

int percent(RequestReader& in, const char* key, int fallback)
{
    return std::clamp(in.integer(key, fallback), 0, 100);
}

// A colour part limited to what it holds, as the other values here are:
// 300 is full, not the 44 its low bits would make.
quint8 colorPart(RequestReader& in, const char* key, quint8 fallback)
{
    return quint8(std::clamp(in.integer(key, fallback), 0, 255));
}

// The parts "r", "g" and "b"; a part left out keeps its value in `was`.
RgbColor colorFrom(RequestReader& color, const RgbColor& was)
{
    return RgbColor {
        colorPart(color, "r", was.r), colorPart(color, "g", was.g), colorPart(color, "b", was.b)};
}

RgbColor readColor(RequestReader& in, const char* key, const RgbColor& was)
{
    RequestReader color = in.member(key);
    return colorFrom(color, was);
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
    RequestReader in(data);
    const QJsonArray zones = in.array("rangeZones");
    if (zones.size() > kMaxZones)
        return failure(event, tooManyZones());
    LedSettings s = current();
    if (in.has("ledCount")) {
        s.ledCount = std::clamp(in.integer("ledCount", s.ledCount), 1, kMaxLedCount);
        s.sequencePending = true;
    }
    if (in.has("brightness")) {
        s.brightness = std::clamp(in.integer("brightness", s.brightness), 0, kMaxBrightness);
        s.sequencePending = true;
    }
    if (in.has("activePercentage")) {
        s.activePercentage = percent(in, "activePercentage", s.activePercentage);
        s.sequencePending = true;
    }
    in.take(s.powerOn, "powerOn");
    in.take(s.powerButtonIndex, "powerButtonIndex");
    if (in.has("mode"))
        s.mode = ProfileManager::ledModeFromString(in.string("mode"));
    if (in.has("selectedLedIndex"))
        s.selectedLedIndex = std::clamp(in.integer("selectedLedIndex", 0), 0, std::max(0, s.ledCount - 1));
    if (in.has("globalColor")) {
        s.globalColor = readColor(in, "globalColor", s.globalColor);
        s.sequencePending = true;
    }
    const int zoneIndex = in.integer("selectedZoneIndex", s.selectedZoneIndex);
    if (in.has("rangeZones")) {
        // Zone i sent again keeps what it leaves out; one past the zones
        // there were starts from a zone's defaults.
        const QList<LedZone> was = s.rangeZones;
        s.rangeZones.clear();
        for (qsizetype i = 0; i < zones.size(); ++i) {
            RequestReader z = in.element(zones, "rangeZones", i);
            LedZone zone = i < was.size() ? was.at(i) : LedZone();
            if (z.has("startPercent"))
                zone.startPercent = percent(z, "startPercent", zone.startPercent);
            if (z.has("endPercent"))
                zone.endPercent = percent(z, "endPercent", zone.endPercent);
            if (z.has("color"))
                zone.color = readColor(z, "color", zone.color);
            s.rangeZones.append(zone);
        }
        s.sequencePending = true;
    }
    // Within the zones sent with it, or those kept: sent alone, the zones
    // keep the selection within them too.
    if (in.has("selectedZoneIndex") || in.has("rangeZones"))
        s.selectedZoneIndex = std::clamp(zoneIndex, 0, std::max(0, int(s.rangeZones.size()) - 1));
    if (!in.ok())
        return failure(event, in.firstError());
    return savedReply(event, store(s));
}

QJsonObject WsLedHandler::setPower(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const bool on = in.requiredBoolean("on");
    if (!in.ok())
        return failure(event, in.firstError());
    LedSettings s = current();
    s.powerOn = on;
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("powerOn"), s.powerOn);
    return out;
}

QJsonObject WsLedHandler::setColor(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    LedSettings s = current();
    const int led = in.integer("index", s.selectedLedIndex);
    const int zone = in.integer("zoneIndex", s.selectedZoneIndex);
    // Parts left out keep those of the colour it replaces.
    const RgbColor was =
        s.mode == LedMode::Range && validZone(s, zone) ? s.rangeZones.at(zone).color : colorOfLed(s, led);
    const RgbColor color = in.has("color") ? readColor(in, "color", was) : colorFrom(in, was);
    if (!in.ok())
        return failure(event, in.firstError());
    if (s.mode == LedMode::PerLed) {
        // Any LED the strip can have, also beyond the present count; an
        // entry for every other number would only grow the profile.
        if (led < 0 || led >= kMaxLedCount)
            return failure(event, QStringLiteral("Invalid LED index"));
        s.setLedColor(led, color);
    } else if (s.mode == LedMode::Range) {
        // A colour that lands on no zone changes nothing the strip shows.
        if (s.rangeZones.isEmpty())
            return failure(event, QStringLiteral("No zones to colour: add a zone first"));
        if (!validZone(s, zone))
            return failure(event, QStringLiteral("Invalid zone index"));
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
    RequestReader in(data);
    const int brightness = in.requiredInteger("brightness");
    if (!in.ok())
        return failure(event, in.firstError());
    LedSettings s = current();
    s.brightness = std::clamp(brightness, 0, kMaxBrightness);
    s.sequencePending = true;
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("brightness"), s.brightness);
    return out;
}

QJsonObject WsLedHandler::setMode(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString mode = in.requiredString("mode");
    if (!in.ok())
        return failure(event, in.firstError());
    LedSettings s = current();
    s.mode = ProfileManager::ledModeFromString(mode);
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("mode"), modeName(s.mode));
    return out;
}

QJsonObject WsLedHandler::setSelectedLed(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const int index = in.requiredInteger("index");
    if (!in.ok())
        return failure(event, in.firstError());
    LedSettings s = current();
    s.selectedLedIndex = std::clamp(index, 0, std::max(0, s.ledCount - 1));
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("selectedLedIndex"), s.selectedLedIndex);
    out.insert(QStringLiteral("color"), colorOfLed(s, s.selectedLedIndex).toJson());
    return out;
}

QJsonObject WsLedHandler::setCount(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const int count = in.requiredInteger("count");
    if (!in.ok())
        return failure(event, in.firstError());
    LedSettings s = current();
    s.ledCount = std::clamp(count, 1, kMaxLedCount);
    if (s.selectedLedIndex >= s.ledCount)
        s.selectedLedIndex = s.ledCount - 1;
    s.sequencePending = true;
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("ledCount"), s.ledCount);
    return out;
}

QJsonObject WsLedHandler::setActivePercentage(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const int percentage = in.requiredInteger("percentage");
    if (!in.ok())
        return failure(event, in.firstError());
    LedSettings s = current();
    s.activePercentage = std::clamp(percentage, 0, 100);
    s.sequencePending = true;
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("activePercentage"), s.activePercentage);
    return out;
}

QJsonObject WsLedHandler::setPowerButton(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const int button = in.requiredInteger("buttonIndex");
    if (!in.ok())
        return failure(event, in.firstError());
    LedSettings s = current();
    s.powerButtonIndex = button;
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
    RequestReader in(data);
    LedSettings s = current();
    if (s.rangeZones.size() >= kMaxZones)
        return failure(event, tooManyZones());
    LedZone zone;
    zone.startPercent = percent(
        in, "startPercent", s.rangeZones.isEmpty() ? 0 : std::clamp(s.rangeZones.last().endPercent, 0, 100));
    zone.endPercent = percent(in, "endPercent", 100);
    zone.color = readColor(in, "color", s.globalColor);
    if (!in.ok())
        return failure(event, in.firstError());
    s.rangeZones.append(zone);
    s.selectedZoneIndex = int(s.rangeZones.size()) - 1;
    s.sequencePending = true;
    QJsonObject out = savedReply(event, store(s));
    out.insert(QStringLiteral("zoneIndex"), s.selectedZoneIndex);
    return out;
}

QJsonObject WsLedHandler::removeZone(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    LedSettings s = current();
    const int index = in.integer("index", s.selectedZoneIndex);
    if (!in.ok())
        return failure(event, in.firstError());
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
    RequestReader in(data);
    LedSettings s = current();
    const int index = in.integer("index", s.selectedZoneIndex);
    if (!in.ok())
        return failure(event, in.firstError());
    if (!validZone(s, index))
        return failure(event, QStringLiteral("Invalid zone index"));
    LedZone& zone = s.rangeZones[index];
    if (in.has("startPercent"))
        zone.startPercent = percent(in, "startPercent", zone.startPercent);
    if (in.has("endPercent"))
        zone.endPercent = percent(in, "endPercent", zone.endPercent);
    if (in.has("color"))
        zone.color = readColor(in, "color", zone.color);
    if (!in.ok())
        return failure(event, in.firstError());
    s.sequencePending = true;
    return savedReply(event, store(s));
}

QJsonObject WsLedHandler::setSelectedZone(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const int index = in.requiredInteger("index");
    if (!in.ok())
        return failure(event, in.firstError());
    LedSettings s = current();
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
