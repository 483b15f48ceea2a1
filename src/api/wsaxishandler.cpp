#include "api/wsaxishandler.h"

#include "api/apitiming.h"
#include "api/axisresponserequest.h"
#include "api/requestreader.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"

#include <QJsonArray>
#include <QTimer>

#include <algorithm>

namespace quorvex {

namespace {

constexpr int kMaxChannelValue = 2047;

// A whole number when present, limited to low .. high.
void takeLimited(RequestReader& in, int& field, const char* key, int low, int high)
{
    if (in.has(key))
        field = std::clamp(in.integer(key, field), low, high);
}

// Channel values from a client, within the channel's range.
void takeChannel(RequestReader& in, int& field, const char* key)
{
    takeLimited(in, field, key, 0, kMaxChannelValue);
}

int curveFromString(const QString& text)
{
    return text == QLatin1String("exponential") ? 1 : text == QLatin1String("logarithmic") ? 2 : 0;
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

void WsAxisHandler::mergeAxisConfig(AxisConfig& c, RequestReader& in, bool centred)
{
    in.take(c.inverted, "inverted");
    if (in.has("curve"))
        c.curve = curveFromString(in.string("curve"));
    in.take(c.useCalibration, "useCalibration");
    // The numbers as the axis dialog offers them.
    takeAxisResponse(in, c, centred ? kCentredOutput : OutputLimits {});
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
    RequestReader in(data);
    AxisSettings s = controller->axisSettings();
    // Entries beyond the four axes are not read.
    const QJsonArray axes = in.array("axes");
    AxisConfig* configs[] = {&s.steering, &s.throttle, &s.brake, &s.clutch};
    for (qsizetype i = 0; i < std::min<qsizetype>(axes.size(), 4); ++i) {
        RequestReader axis = in.element(axes, "axes", i);
        mergeAxisConfig(*configs[i], axis, configs[i] == &s.steering);
    }
    if (in.has("escMode"))
        s.escMode = escModeFromString(in.string("escMode"));
    in.take(s.escPresetId, "escPresetId");
    takeChannel(in, s.escNeutral, "escNeutral");
    takeChannel(in, s.escFullForward, "escFullForward");
    takeChannel(in, s.escFullReverse, "escFullReverse");
    takeChannel(in, s.steeringLeft, "steeringLeft");
    takeChannel(in, s.steeringCenter, "steeringCenter");
    takeChannel(in, s.steeringRight, "steeringRight");
    in.take(s.smoothDeceleration, "smoothDeceleration");
    takeLimited(in, s.decelRate, "decelRate", 1, 100);
    in.take(s.pitLimiterEnabled, "pitLimiterEnabled");
    takeChannel(in, s.pitLimiterValue, "pitLimiterValue");
    in.take(s.gearThrottleLimitEnabled, "gearThrottleLimitEnabled");
    const QJsonArray gears = in.array("gearThrottleLimitPercent");
    for (qsizetype i = 0; i < std::min<qsizetype>(gears.size(), qsizetype(s.gearThrottleLimitPercent.size()));
         ++i) {
        s.gearThrottleLimitPercent[size_t(i)] =
            std::clamp(in.integerAt(gears, "gearThrottleLimitPercent", i), 0, 100);
    }
    in.take(s.reverseEnabled, "reverseEnabled");
    takeLimited(in, s.reverseButtonIndex, "reverseButtonIndex", -1, INT_MAX);
    takeLimited(in, s.reverseMaxPercent, "reverseMaxPercent", 0, 100);
    if (!in.ok())
        return failure(event, in.firstError());
    if (const QString why = reverseButtonRefusal(s, controller->buttonMappings()); !why.isEmpty())
        return failure(event, why);
    return savedReply(event, controller->setAxisSettings(s));
}

QJsonObject WsAxisHandler::setSteeringTrimLive(const QString& event, const QJsonObject& data)
{
    const AxisSettings& live = controller->axisSettings();
    RequestReader in(data);
    int left = live.steeringLeft;
    int center = live.steeringCenter;
    int right = live.steeringRight;
    takeChannel(in, left, "steeringLeft");
    takeChannel(in, center, "steeringCenter");
    takeChannel(in, right, "steeringRight");
    if (!in.ok())
        return failure(event, in.firstError());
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
    RequestReader in(data);
    AxisSettings s = controller->axisSettings();
    if (in.has("mode"))
        s.escMode = escModeFromString(in.string("mode"));
    takeChannel(in, s.escNeutral, "neutral");
    takeChannel(in, s.escFullForward, "fullForward");
    takeChannel(in, s.escFullReverse, "fullReverse");
    in.take(s.escPresetId, "presetId");
    if (!in.ok())
        return failure(event, in.firstError());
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
