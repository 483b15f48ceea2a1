#include "api/wsaxishandler.h"

#include "api/apitiming.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"

#include <QJsonArray>
#include <QTimer>

#include <algorithm>

namespace quorvex {

namespace {

constexpr int kMaxChannelValue = 2047;

// Channel values from a client: within the channel's range, and a member
// of another type (a "1000" as text) leaves the field alone rather than
// storing 0, a neutral below full reverse.
void takeChannel(int& field, const QJsonObject& o, const char* key)
{
    WsHandler::takeInt(field, o, key, 0, kMaxChannelValue);
}

QString curveName(int curve)
{
    switch (curve) {
    case 1:
        return QStringLiteral("exponential");
    case 2:
        return QStringLiteral("logarithmic");
    default:
        return QStringLiteral("linear");
    }
}

} // namespace

WsAxisHandler::WsAxisHandler(QuorvexController* controller_, QObject* parent) : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in axis handler"));
    addPush("reverse_mode_changed");
    addPush("event_wheel_ffb_level");
    addPush("event_receiver_ffb");
    addPush("shifter_detection_started");
    addPush("shifter_detection_result");
    addPush("shifter_mapping_changed");
    addPush("button_detection_started");
    addPush("button_detection_result");
    addEvent("get_axis_settings", &WsAxisHandler::getAxisSettings);
    addEvent("set_axis_settings", &WsAxisHandler::setAxisSettings);
    addEvent("set_steering_trim_live", &WsAxisHandler::setSteeringTrimLive);
    addEvent("apply_steering_trim", &WsAxisHandler::applySteeringTrim);
    addEvent("revert_steering_trim", &WsAxisHandler::revertSteeringTrim);
    addEvent("get_wheel_ffb", &WsAxisHandler::getWheelFfb);
    addEvent("set_wheel_ffb", &WsAxisHandler::setWheelFfb);
    addEvent("check_wheel_ffb", &WsAxisHandler::checkWheelFfb);
    addEvent("action_test_wheel_ffb", &WsAxisHandler::testWheelFfb);
    addEvent("get_esc_mode", &WsAxisHandler::getEscMode);
    addEvent("set_esc_mode", &WsAxisHandler::setEscMode);
    addEvent("get_esc_modes", &WsAxisHandler::getEscModes);
    addEvent("get_wheelbase_axis_mapping", &WsAxisHandler::getWheelBaseMapping);
    addEvent("set_wheelbase_axis_mapping", &WsAxisHandler::setWheelBaseMapping);
    addEvent("get_pedals_axis_mapping", &WsAxisHandler::getPedalsMapping);
    addEvent("set_pedals_axis_mapping", &WsAxisHandler::setPedalsMapping);
    addEvent("get_available_presets", &WsAxisHandler::getAvailablePresets);
    addEvent("get_shifter_mapping", &WsAxisHandler::getShifterMapping);
    addEvent("set_shifter_mapping", &WsAxisHandler::setShifterMapping);
    addEvent("start_shifter_detection", &WsAxisHandler::startShifterDetection);
    addEvent("cancel_shifter_detection", &WsAxisHandler::cancelShifterDetection);
    addEvent("start_button_detection", &WsAxisHandler::startButtonDetection);
    addEvent("stop_button_detection", &WsAxisHandler::stopButtonDetection);

    connect(controller, &QuorvexController::shifterDetectionStarted, this,
        &WsAxisHandler::onShifterDetectionStarted);
    connect(controller, &QuorvexController::shifterDetectionResult, this,
        &WsAxisHandler::onShifterDetectionResult);
    connect(
        controller, &QuorvexController::shifterMappingChanged, this, &WsAxisHandler::onShifterMappingChanged);
    connect(controller, &QuorvexController::reverseModeChanged, this, &WsAxisHandler::onReverseModeChanged);
    connect(controller, &QuorvexController::buttonDetectionStarted, this,
        &WsAxisHandler::onButtonDetectionStarted);
    connect(
        controller, &QuorvexController::buttonDetectionResult, this, &WsAxisHandler::onButtonDetectionResult);
    connect(controller, &QuorvexController::ffbLevelReceived, this, &WsAxisHandler::onFfbLevel);
    connect(controller->profileManager(), &ProfileManager::activeProfileChanged, this,
        [this](const QString& id) { trimLost = trimLost || (trimSaved && id != trimProfileId); });

    const ApiTiming& timing = ApiTiming::current();
    ffbPushTimer = new QTimer(this);
    ffbPushTimer->setInterval(timing.ffbLevelPushMs);
    connect(ffbPushTimer, &QTimer::timeout, this, &WsAxisHandler::pushFfbLevel);
    ffbPushTimer->start();

    connect(controller, &QuorvexController::receiverFfbStateChanged, this, [this](ReceiverFfbState state) {
        Q_EMIT pushEvent(QStringLiteral("event_receiver_ffb"),
            {{QStringLiteral("state"), QuorvexController::receiverFfbStateName(state)}});
    });

    ffbTestTimer = new QTimer(this);
    ffbTestTimer->setSingleShot(true);
    ffbTestTimer->setInterval(timing.ffbTestPulseMs);
    connect(ffbTestTimer, &QTimer::timeout, this, &WsAxisHandler::endTestForce);
}

// Conversions -------------------------------------------------------------------------

QJsonObject WsAxisHandler::axisConfigToJson(const AxisConfig& c)
{
    return {{QStringLiteral("name"), c.name}, {QStringLiteral("inverted"), c.inverted},
        {QStringLiteral("deadzone"), double(c.deadzone)}, {QStringLiteral("minOutput"), double(c.minOutput)},
        {QStringLiteral("maxOutput"), double(c.maxOutput)}, {QStringLiteral("curve"), curveName(c.curve)},
        {QStringLiteral("curveExponent"), double(c.curveExponent)},
        {QStringLiteral("useCalibration"), c.useCalibration},
        {QStringLiteral("inputMin"), double(c.inputMin)}, {QStringLiteral("inputMax"), double(c.inputMax)},
        {QStringLiteral("inputCenter"), double(c.inputCenter)}};
}

void WsAxisHandler::mergeAxisConfig(AxisConfig& c, const QJsonObject& o)
{
    takeBool(c.inverted, o, "inverted");
    takeFloat(c.deadzone, o, "deadzone");
    takeFloat(c.minOutput, o, "minOutput");
    takeFloat(c.maxOutput, o, "maxOutput");
    const QJsonValue curve = o.value(QStringLiteral("curve"));
    if (curve.isString()) {
        const QString text = curve.toString();
        c.curve = text == QLatin1String("exponential") ? 1 : text == QLatin1String("logarithmic") ? 2 : 0;
    }
    takeFloat(c.curveExponent, o, "curveExponent");
    takeBool(c.useCalibration, o, "useCalibration");
    takeFloat(c.inputMin, o, "inputMin");
    takeFloat(c.inputMax, o, "inputMax");
    takeFloat(c.inputCenter, o, "inputCenter");
}

int WsAxisHandler::escModeFromString(const QString& text)
{
    return text == QLatin1String("custom") ? EscMode::Custom : EscMode::Standard;
}

QJsonObject WsAxisHandler::driveSettingsToJson() const
{
    const AxisSettings& s = controller->axisSettings();
    QJsonArray gears;
    for (int limit : s.gearThrottleLimitPercent)
        gears.append(limit);
    return {{QStringLiteral("axes"),
                QJsonArray {axisConfigToJson(s.steering), axisConfigToJson(s.throttle),
                    axisConfigToJson(s.brake), axisConfigToJson(s.clutch)}},
        {QStringLiteral("escMode"),
            s.escMode == EscMode::Custom ? QStringLiteral("custom") : QStringLiteral("standard")},
        {QStringLiteral("escPresetId"), s.escPresetId}, {QStringLiteral("escNeutral"), s.escNeutral},
        {QStringLiteral("escFullForward"), s.escFullForward},
        {QStringLiteral("escFullReverse"), s.escFullReverse},
        {QStringLiteral("steeringLeft"), s.steeringLeft},
        {QStringLiteral("steeringCenter"), s.steeringCenter},
        {QStringLiteral("steeringRight"), s.steeringRight},
        {QStringLiteral("smoothDeceleration"), s.smoothDeceleration},
        {QStringLiteral("decelRate"), s.decelRate},
        {QStringLiteral("pitLimiterEnabled"), s.pitLimiterEnabled},
        {QStringLiteral("pitLimiterValue"), s.pitLimiterValue},
        {QStringLiteral("gearThrottleLimitEnabled"), s.gearThrottleLimitEnabled},
        {QStringLiteral("gearThrottleLimitPercent"), gears},
        {QStringLiteral("reverseEnabled"), s.reverseEnabled},
        {QStringLiteral("reverseButtonIndex"), s.reverseButtonIndex},
        {QStringLiteral("reverseMaxPercent"), s.reverseMaxPercent},
        {QStringLiteral("reverseModeActive"), controller->isReverseModeActive()}};
}

// Drive settings ---------------------------------------------------------------------

QJsonObject WsAxisHandler::getAxisSettings(const QString& event, const QJsonObject&)
{
    return dataReply(event, driveSettingsToJson());
}

QJsonObject WsAxisHandler::setAxisSettings(const QString& event, const QJsonObject& data)
{
    AxisSettings s = controller->axisSettings();
    const QJsonValue axes = data.value(QStringLiteral("axes"));
    if (axes.isArray()) {
        AxisConfig* configs[] = {&s.steering, &s.throttle, &s.brake, &s.clutch};
        const QJsonArray list = axes.toArray();
        for (qsizetype i = 0; i < std::min<qsizetype>(list.size(), 4); ++i) {
            if (list.at(i).isObject())
                mergeAxisConfig(*configs[i], list.at(i).toObject());
        }
    }
    const QJsonValue mode = data.value(QStringLiteral("escMode"));
    if (mode.isString())
        s.escMode = escModeFromString(mode.toString());
    const QJsonValue preset = data.value(QStringLiteral("escPresetId"));
    if (preset.isString())
        s.escPresetId = preset.toString();
    takeChannel(s.escNeutral, data, "escNeutral");
    takeChannel(s.escFullForward, data, "escFullForward");
    takeChannel(s.escFullReverse, data, "escFullReverse");
    takeChannel(s.steeringLeft, data, "steeringLeft");
    takeChannel(s.steeringCenter, data, "steeringCenter");
    takeChannel(s.steeringRight, data, "steeringRight");
    takeBool(s.smoothDeceleration, data, "smoothDeceleration");
    takeInt(s.decelRate, data, "decelRate", 1, 100);
    takeBool(s.pitLimiterEnabled, data, "pitLimiterEnabled");
    takeChannel(s.pitLimiterValue, data, "pitLimiterValue");
    takeBool(s.gearThrottleLimitEnabled, data, "gearThrottleLimitEnabled");
    const QJsonValue gears = data.value(QStringLiteral("gearThrottleLimitPercent"));
    if (gears.isArray()) {
        const QJsonArray list = gears.toArray();
        for (qsizetype i = 0;
             i < std::min<qsizetype>(list.size(), qsizetype(s.gearThrottleLimitPercent.size())); ++i) {
            if (const std::optional<int> v = toInt(list.at(i)))
                s.gearThrottleLimitPercent[size_t(i)] = std::clamp(*v, 0, 100);
        }
    }
    takeBool(s.reverseEnabled, data, "reverseEnabled");
    takeInt(s.reverseButtonIndex, data, "reverseButtonIndex", -1, INT_MAX);
    takeInt(s.reverseMaxPercent, data, "reverseMaxPercent", 0, 100);
    return savedReply(event, controller->setAxisSettings(s));
}

QJsonObject WsAxisHandler::setSteeringTrimLive(const QString& event, const QJsonObject& data)
{
    const AxisSettings& live = controller->axisSettings();
    // A trim left behind on another profile is over: this one starts afresh.
    if (!trimSaved || trimLost) {
        savedSteeringLeft = live.steeringLeft;
        savedSteeringCenter = live.steeringCenter;
        savedSteeringRight = live.steeringRight;
        trimSaved = true;
        trimLost = false;
        trimProfileId = controller->profileManager()->activeProfileId();
        trimProfileName = controller->profileManager()->activeProfileName();
    }
    int left = live.steeringLeft;
    int center = live.steeringCenter;
    int right = live.steeringRight;
    takeChannel(left, data, "steeringLeft");
    takeChannel(center, data, "steeringCenter");
    takeChannel(right, data, "steeringRight");
    controller->setSteeringEndpoints(left, center, right);
    return reply(event, true);
}

QJsonObject WsAxisHandler::lostTrimReply(const QString& event)
{
    if (!trimLost)
        return QJsonObject();
    trimLost = false;
    trimSaved = false;
    return failure(event,
        QStringLiteral("The live steering trim began on the profile “%1”, which is no longer active, so "
                       "nothing was changed.")
            .arg(trimProfileName));
}

QJsonObject WsAxisHandler::applySteeringTrim(const QString& event, const QJsonObject&)
{
    if (const QJsonObject lost = lostTrimReply(event); !lost.isEmpty())
        return lost;
    const AxisSettings live = controller->axisSettings();
    trimSaved = false;
    return savedReply(event, controller->setAxisSettings(live));
}

QJsonObject WsAxisHandler::revertSteeringTrim(const QString& event, const QJsonObject&)
{
    if (const QJsonObject lost = lostTrimReply(event); !lost.isEmpty())
        return lost;
    if (trimSaved) {
        controller->setSteeringEndpoints(savedSteeringLeft, savedSteeringCenter, savedSteeringRight);
        trimSaved = false;
    }
    return reply(event, true,
        {{QStringLiteral("steeringLeft"), savedSteeringLeft},
            {QStringLiteral("steeringCenter"), savedSteeringCenter},
            {QStringLiteral("steeringRight"), savedSteeringRight}});
}

QJsonObject WsAxisHandler::getEscMode(const QString& event, const QJsonObject&)
{
    const AxisSettings& s = controller->axisSettings();
    return dataReply(event,
        {{QStringLiteral("mode"),
             s.escMode == EscMode::Custom ? QStringLiteral("custom") : QStringLiteral("standard")},
            {QStringLiteral("neutral"), s.escNeutral}, {QStringLiteral("fullForward"), s.escFullForward},
            {QStringLiteral("fullReverse"), s.escFullReverse}, {QStringLiteral("presetId"), s.escPresetId}});
}

QJsonObject WsAxisHandler::setEscMode(const QString& event, const QJsonObject& data)
{
    AxisSettings s = controller->axisSettings();
    const QJsonValue mode = data.value(QStringLiteral("mode"));
    if (mode.isString())
        s.escMode = escModeFromString(mode.toString());
    takeChannel(s.escNeutral, data, "neutral");
    takeChannel(s.escFullForward, data, "fullForward");
    takeChannel(s.escFullReverse, data, "fullReverse");
    const QJsonValue preset = data.value(QStringLiteral("presetId"));
    if (preset.isString())
        s.escPresetId = preset.toString();
    return savedReply(event, controller->setAxisSettings(s));
}

QJsonObject WsAxisHandler::getEscModes(const QString& event, const QJsonObject&)
{
    return dataReply(event,
        {{QStringLiteral("modes"),
            QJsonArray {QJsonObject {{QStringLiteral("id"), QStringLiteral("standard")},
                            {QStringLiteral("label"), tr("Traxxas/Tamiya/Arma Standard")}},
                QJsonObject {{QStringLiteral("id"), QStringLiteral("custom")},
                    {QStringLiteral("label"), tr("Custom")}}}}});
}

void WsAxisHandler::onReverseModeChanged(bool active)
{
    Q_EMIT pushEvent(QStringLiteral("reverse_mode_changed"),
        {{QStringLiteral("active"), active},
            {QStringLiteral("source"),
                controller->gear() == -1 ? QStringLiteral("shifter") : QStringLiteral("button")}});
}

} // namespace quorvex
