#include "profiles/drivesettings.h"

#include "profiles/jsonfields.h"

#include <QJsonArray>

namespace quorvex {

using namespace jsonfields;

AxisConfig AxisConfig::fromJson(const QJsonObject& o)
{
    AxisConfig c;
    c.name = readString(o, "name");
    c.inverted = readBool(o, "inverted", false);
    c.deadzone = readFloat(o, "deadzone", 0.0f);
    c.minOutput = readFloat(o, "minOutput", 0.0f);
    c.maxOutput = readFloat(o, "maxOutput", 1.0f);
    c.curve = readInt(o, "curve", 0);
    c.curveExponent = readFloat(o, "curveExponent", 2.0f);
    c.expo = readFloat(o, "expo", 0.0f);
    c.inputMin = readFloat(o, "inputMin", -1.0f);
    c.inputMax = readFloat(o, "inputMax", 1.0f);
    c.inputCenter = readFloat(o, "inputCenter", 0.0f);
    c.useCalibration = readBool(o, "useCalibration", false);
    return c;
}

QJsonObject AxisConfig::toJson() const
{
    QJsonObject o;
    o.insert(key("name"), name);
    o.insert(key("inverted"), inverted);
    o.insert(key("deadzone"), fromFloat(deadzone));
    o.insert(key("minOutput"), fromFloat(minOutput));
    o.insert(key("maxOutput"), fromFloat(maxOutput));
    o.insert(key("curve"), curve);
    o.insert(key("curveExponent"), fromFloat(curveExponent));
    o.insert(key("expo"), fromFloat(expo));
    o.insert(key("inputMin"), fromFloat(inputMin));
    o.insert(key("inputMax"), fromFloat(inputMax));
    o.insert(key("inputCenter"), fromFloat(inputCenter));
    o.insert(key("useCalibration"), useCalibration);
    return o;
}

void AxisSettings::fromJson(const QJsonObject& o)
{
    // The drive axes are stored under their names; a "name" inside is ignored.
    for (AxisConfig* axis : {&steering, &throttle, &brake, &clutch}) {
        const QString axisKey = axis->name;
        if (o.contains(axisKey)) {
            *axis = AxisConfig::fromJson(o.value(axisKey).toObject());
            axis->name = axisKey;
        }
    }

    escMode = readInt(o, "escMode", EscMode::Standard);
    if (escMode == 1) // an old mode number, no longer meaningful
        escMode = EscMode::Standard;
    escPresetId = readString(o, "escPresetId");
    escNeutral = readInt(o, "escNeutral", 992);
    escFullForward = readInt(o, "escFullForward", 1811);
    escFullReverse = readInt(o, "escFullReverse", 172);
    steeringLeft = readInt(o, "steeringLeft", 0);
    steeringCenter = readInt(o, "steeringCenter", 1024);
    steeringRight = readInt(o, "steeringRight", 2047);
    smoothDeceleration = readBool(o, "smoothDeceleration", false);
    decelRate = readInt(o, "decelRate", 20);
    pitLimiterEnabled = readBool(o, "pitLimiterEnabled", false);
    pitLimiterValue = readInt(o, "pitLimiterValue", 1200);
    gearThrottleLimitEnabled = readBool(o, "gearThrottleLimitEnabled", false);
    if (has(o, "gearThrottleLimitPercent")) {
        const QJsonArray gears = readArray(o, "gearThrottleLimitPercent");
        for (qsizetype i = 0; i < qsizetype(gearThrottleLimitPercent.size()) && i < gears.size(); ++i)
            gearThrottleLimitPercent[i] = gears.at(i).toInt(100);
    }
    reverseEnabled = readBool(o, "reverseEnabled", false);
    reverseButtonIndex = readInt(o, "reverseButtonIndex", -1);
    reverseMaxPercent = readInt(o, "reverseMaxPercent", 100);
    softStartEnabled = readBool(o, "softStartEnabled", true);
    softStartDurationSec = readInt(o, "softStartDurationSec", 30);
    softStartFloorPercent = readInt(o, "softStartFloorPercent", 10);
    stuckThrottleDetectionEnabled = readBool(o, "stuckThrottleDetectionEnabled", true);
    throttleSpikeRejectionEnabled = readBool(o, "throttleSpikeRejectionEnabled", true);
}

QJsonObject AxisSettings::toJson() const
{
    QJsonObject o;
    for (const AxisConfig* axis : {&steering, &throttle, &brake, &clutch})
        o.insert(axis->name, axis->toJson());
    o.insert(key("escMode"), escMode);
    o.insert(key("escPresetId"), escPresetId);
    o.insert(key("escNeutral"), escNeutral);
    o.insert(key("escFullForward"), escFullForward);
    o.insert(key("escFullReverse"), escFullReverse);
    o.insert(key("steeringLeft"), steeringLeft);
    o.insert(key("steeringCenter"), steeringCenter);
    o.insert(key("steeringRight"), steeringRight);
    o.insert(key("smoothDeceleration"), smoothDeceleration);
    o.insert(key("decelRate"), decelRate);
    o.insert(key("pitLimiterEnabled"), pitLimiterEnabled);
    o.insert(key("pitLimiterValue"), pitLimiterValue);
    o.insert(key("gearThrottleLimitEnabled"), gearThrottleLimitEnabled);
    QJsonArray gears;
    for (int percent : gearThrottleLimitPercent)
        gears.append(percent);
    o.insert(key("gearThrottleLimitPercent"), gears);
    o.insert(key("reverseEnabled"), reverseEnabled);
    o.insert(key("reverseButtonIndex"), reverseButtonIndex);
    o.insert(key("reverseMaxPercent"), reverseMaxPercent);
    o.insert(key("softStartEnabled"), softStartEnabled);
    o.insert(key("softStartDurationSec"), softStartDurationSec);
    o.insert(key("softStartFloorPercent"), softStartFloorPercent);
    o.insert(key("stuckThrottleDetectionEnabled"), stuckThrottleDetectionEnabled);
    o.insert(key("throttleSpikeRejectionEnabled"), throttleSpikeRejectionEnabled);
    return o;
}

} // namespace quorvex
