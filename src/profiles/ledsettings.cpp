#include "profiles/ledsettings.h"

#include "profiles/jsonfields.h"

#include <QJsonArray>

namespace quorvex {

using namespace jsonfields;

RgbColor RgbColor::fromJson(const QJsonObject& o)
{
    // Components keep their low eight bits.
    return RgbColor {quint8(readInt(o, "r", 0)), quint8(readInt(o, "g", 255)), quint8(readInt(o, "b", 0))};
}

QJsonObject RgbColor::toJson() const
{
    return QJsonObject {
        {QStringLiteral("r"), int(r)}, {QStringLiteral("g"), int(g)}, {QStringLiteral("b"), int(b)}};
}

namespace {

RgbColor readColor(const QJsonObject& o)
{
    return has(o, "color") ? RgbColor::fromJson(readObject(o, "color")) : RgbColor {};
}

} // namespace

void LedSettings::setLedColor(int index, const RgbColor& color)
{
    for (LedColorEntry& entry : ledColors) {
        if (entry.index == index) {
            entry.color = color;
            return;
        }
    }
    ledColors.append(LedColorEntry {index, color});
}

LedSettings LedSettings::withChanges(const LedSettings& base, const LedSettings& edited) const
{
    LedSettings out = *this;
    const auto take = [&](auto field) {
        if (edited.*field != base.*field)
            out.*field = edited.*field;
    };
    take(&LedSettings::ledCount);
    take(&LedSettings::brightness);
    take(&LedSettings::activePercentage);
    take(&LedSettings::powerOn);
    take(&LedSettings::powerButtonIndex);
    take(&LedSettings::mode);
    take(&LedSettings::globalColor);
    take(&LedSettings::selectedLedIndex);
    take(&LedSettings::ledColors);
    take(&LedSettings::selectedZoneIndex);
    take(&LedSettings::rangeZones);
    take(&LedSettings::sequenceState);
    take(&LedSettings::sequencePending);
    take(&LedSettings::sequenceIndex);
    return out;
}

LedSettings LedSettings::fromJson(const QJsonObject& o)
{
    LedSettings s;
    s.ledCount = readInt(o, "ledCount", 8);
    s.brightness = readInt(o, "brightness", 99);
    s.activePercentage = readInt(o, "activePercentage", 100);
    s.powerOn = readBool(o, "powerOn", true);
    s.powerButtonIndex = readInt(o, "powerButtonIndex", -1);
    s.mode = ledModeFromText(readString(o, "mode"));
    if (has(o, "globalColor"))
        s.globalColor = RgbColor::fromJson(readObject(o, "globalColor"));
    s.selectedLedIndex = readInt(o, "selectedLedIndex", 0);
    if (has(o, "ledColors")) {
        for (const QJsonValue& v : readArray(o, "ledColors")) {
            const QJsonObject entry = v.toObject();
            s.ledColors.append(LedColorEntry {readInt(entry, "index", 0), readColor(entry)});
        }
    }
    s.selectedZoneIndex = readInt(o, "selectedZoneIndex", 0);
    if (has(o, "rangeZones")) {
        for (const QJsonValue& v : readArray(o, "rangeZones")) {
            const QJsonObject zone = v.toObject();
            s.rangeZones.append(LedZone {
                readInt(zone, "startPercent", 0), readInt(zone, "endPercent", 100), readColor(zone)});
        }
    }
    return s;
}

QJsonObject LedSettings::toJson() const
{
    QJsonObject o;
    o.insert(key("ledCount"), ledCount);
    o.insert(key("brightness"), brightness);
    o.insert(key("activePercentage"), activePercentage);
    o.insert(key("powerOn"), powerOn);
    o.insert(key("powerButtonIndex"), powerButtonIndex);
    o.insert(key("mode"), ledModeToText(mode));
    o.insert(key("globalColor"), globalColor.toJson());
    o.insert(key("selectedLedIndex"), selectedLedIndex);
    QJsonArray colors;
    for (const LedColorEntry& entry : ledColors)
        colors.append(QJsonObject {
            {QStringLiteral("index"), entry.index}, {QStringLiteral("color"), entry.color.toJson()}});
    o.insert(key("ledColors"), colors);
    o.insert(key("selectedZoneIndex"), selectedZoneIndex);
    QJsonArray zones;
    for (const LedZone& zone : rangeZones) {
        zones.append(QJsonObject {{QStringLiteral("startPercent"), zone.startPercent},
            {QStringLiteral("endPercent"), zone.endPercent}, {QStringLiteral("color"), zone.color.toJson()}});
    }
    o.insert(key("rangeZones"), zones);
    return o;
}

} // namespace quorvex
