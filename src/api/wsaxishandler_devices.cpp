// The device side of the axis handler: wheel force feedback, the axis
// mappings of wheel base and pedals, the shifter mapping and the shifter
// and button detection wizards.

#include "api/wsaxishandler.h"

#include "api/requestreader.h"
#include "controller/quorvexcontroller.h"
#include "link/inputdevice.h"

#include <QJsonArray>
#include <QTimer>

#include <optional>

namespace quorvex {

namespace {

struct MappingPreset {
    const char* name;
    std::array<int, 4> map;
    std::array<bool, 4> inverted;
    bool combinedPedals;
};

const MappingPreset kPresets[] = {
    {"MOZA / Fanatec", {0, 1, 2, 3}, {false, false, false, false}, false},
    {"Logitech", {0, 5, 3, 4}, {false, true, true, true}, false},
    {"Logitech (PS3/PS4)", {0, 4, 4, -1}, {false, false, false, false}, true},
    {"Thrustmaster", {0, 4, 3, 6}, {false, true, true, true}, false},
    {"Generic", {0, 5, 3, 4}, {false, true, true, true}, false},
};

} // namespace

QString WsAxisHandler::gearName(int gearIndex)
{
    if (gearIndex == 0)
        return QStringLiteral("Neutral");
    if (gearIndex == 1)
        return QStringLiteral("Reverse");
    return QStringLiteral("Gear %1").arg(gearIndex - 1);
}

QJsonObject WsAxisHandler::axisMappingToJson(const AxisMapping& m)
{
    QJsonArray map;
    QJsonArray inverted;
    for (int i = 0; i < 4; ++i) {
        map.append(m.map[size_t(i)]);
        inverted.append(m.inverted[size_t(i)]);
    }
    QJsonObject o {{QStringLiteral("presetName"), m.presetName}, {QStringLiteral("map"), map},
        {QStringLiteral("inverted"), inverted}};
    if (m.combinedPedals)
        o.insert(QStringLiteral("combinedPedals"), true);
    if (m.combinedPedalsCenter != 0.0f)
        o.insert(QStringLiteral("combinedPedalsCenter"), double(m.combinedPedalsCenter));
    return o;
}

AxisMapping WsAxisHandler::axisMappingFromJson(RequestReader& in, const AxisMapping& current)
{
    AxisMapping m = current;
    in.take(m.presetName, "presetName");
    // Choosing another preset brings its mapping, as the dialog's list does;
    // what the request sends goes on top.
    if (m.presetName != current.presetName) {
        if (const std::optional<AxisMapping> preset = InputDevice::axisPreset(m.presetName))
            m = *preset;
    }
    const QJsonArray map = in.array("map");
    for (qsizetype i = 0; i < std::min<qsizetype>(map.size(), 4); ++i)
        m.map[size_t(i)] = in.integerAt(map, "map", i);
    const QJsonArray inverted = in.array("inverted");
    for (qsizetype i = 0; i < std::min<qsizetype>(inverted.size(), 4); ++i) {
        if (inverted.at(i).isBool())
            m.inverted[size_t(i)] = inverted.at(i).toBool();
        else
            in.fail(QStringLiteral("'%1[%2]' must be true or false").arg(in.name("inverted")).arg(i));
    }
    in.take(m.combinedPedals, "combinedPedals");
    in.take(m.combinedPedalsCenter, "combinedPedalsCenter");
    return m;
}

QJsonArray WsAxisHandler::shifterMappingToJson() const
{
    QJsonArray out;
    for (int button : controller->shifterMapping().buttonIndex)
        out.append(button);
    return out;
}

// Force feedback -------------------------------------------------------------------------

QJsonObject WsAxisHandler::wheelFfbData() const
{
    return {{QStringLiteral("capable"), controller->isWheelFfbCapable()},
        {QStringLiteral("enabled"), controller->ffbEnabled()},
        {QStringLiteral("strength"), double(controller->wheelFfbStrength())},
        {QStringLiteral("centering"), double(controller->wheelCentering())},
        {QStringLiteral("nativeCentering"), double(controller->wheelNativeCentering())},
        {QStringLiteral("autoEngage"), controller->ffbAutoEngage()},
        {QStringLiteral("receiver"),
            QuorvexController::receiverFfbStateName(controller->receiverFfbState())}};
}

QJsonObject WsAxisHandler::getWheelFfb(const QString& event, const QJsonObject&)
{
    return dataReply(event, wheelFfbData());
}

QJsonObject WsAxisHandler::setWheelFfb(const QString& event, const QJsonObject& data)
{
    // Read whole before anything is applied.
    RequestReader in(data);
    const float strength = in.single("strength", controller->wheelFfbStrength());
    const float centering = in.single("centering", controller->wheelCentering());
    const float native = in.single("nativeCentering", controller->wheelNativeCentering());
    const bool autoEngage = in.boolean("autoEngage", controller->ffbAutoEngage());
    const bool enabled = in.boolean("enabled", false);
    if (!in.ok())
        return failure(event, in.firstError());
    if (in.has("strength"))
        controller->setWheelFfbStrength(strength);
    if (in.has("centering"))
        controller->setWheelCentering(centering);
    if (in.has("nativeCentering"))
        controller->setWheelNativeCentering(native);
    if (in.has("autoEngage"))
        controller->setFfbAutoEngage(autoEngage);
    if (in.has("enabled")) {
        if (enabled)
            controller->enableFfb(); // a refusal shows as "enabled": false
        else
            controller->disableFfb();
    }
    return reply(event, true, wheelFfbData());
}

QJsonObject WsAxisHandler::checkWheelFfb(const QString& event, const QJsonObject&)
{
    const FfbCheck check = controller->checkWheelFfb();
    const bool full =
        check.enumerated && check.ffbCapable && check.exclusive && check.hasFfbAxis && check.constantForce;
    QJsonObject data {{QStringLiteral("enumerated"), check.enumerated},
        {QStringLiteral("ffbCapable"), check.ffbCapable}, {QStringLiteral("exclusive"), check.exclusive},
        {QStringLiteral("hasFfbAxis"), check.hasFfbAxis},
        {QStringLiteral("constantForce"), check.constantForce}, {QStringLiteral("full"), full},
        {QStringLiteral("partial"), check.ffbCapable && !full},
        {QStringLiteral("receiver"),
            QuorvexController::receiverFfbStateName(controller->receiverFfbState())}};
    if (!check.constantForce) {
        data.insert(QStringLiteral("errorCode"),
            QStringLiteral("0x%1").arg(quint32(check.errorCode), 8, 16, QLatin1Char('0')));
        if (!check.diag.isEmpty())
            data.insert(QStringLiteral("diag"), check.diag);
    }
    return dataReply(event, data);
}

QJsonObject WsAxisHandler::testWheelFfb(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const float level = in.single("level", 0.0f);
    if (!in.ok())
        return failure(event, in.firstError());
    if (!controller->isWheelFfbCapable())
        return failure(event, QStringLiteral("No FFB-capable wheel connected"));
    controller->testWheelForce(level);
    if (level == 0.0f)
        ffbTestTimer->stop();
    else
        ffbTestTimer->start();
    return reply(event, true);
}

void WsAxisHandler::endTestForce()
{
    controller->testWheelForce(0.0f);
}

void WsAxisHandler::onFfbLevel(float level)
{
    pendingFfbLevel = level;
    ffbLevelDirty = true;
}

void WsAxisHandler::pushFfbLevel()
{
    if (!ffbLevelDirty)
        return;
    ffbLevelDirty = false;
    Q_EMIT pushEvent(
        QStringLiteral("event_wheel_ffb_level"), {{QStringLiteral("level"), double(pendingFfbLevel)}});
}

// Axis mappings -----------------------------------------------------------------------------

QJsonObject WsAxisHandler::getWheelBaseMapping(const QString& event, const QJsonObject&)
{
    if (!controller->isWheelBaseConnected())
        return errorEnvelope(event, QStringLiteral("Wheel base is not connected"));
    return dataReply(event, axisMappingToJson(controller->wheelBase()->axisMapping()));
}

QJsonObject WsAxisHandler::setWheelBaseMapping(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const AxisMapping mapping = axisMappingFromJson(in, controller->wheelBase()->axisMapping());
    if (!in.ok())
        return failure(event, in.firstError());
    if (!controller->isWheelBaseConnected())
        return failure(event, QStringLiteral("Wheel base is not connected"));
    return savedReply(event, controller->setWheelBaseAxisMapping(mapping));
}

QJsonObject WsAxisHandler::getPedalsMapping(const QString& event, const QJsonObject&)
{
    if (!controller->isPedalsConnected())
        return errorEnvelope(event, QStringLiteral("Pedals are not connected"));
    return dataReply(event, axisMappingToJson(controller->pedals()->axisMapping()));
}

QJsonObject WsAxisHandler::setPedalsMapping(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const AxisMapping mapping = axisMappingFromJson(in, controller->pedals()->axisMapping());
    if (!in.ok())
        return failure(event, in.firstError());
    if (!controller->isPedalsConnected())
        return failure(event, QStringLiteral("Pedals are not connected"));
    return savedReply(event, controller->setPedalsAxisMapping(mapping));
}

QJsonObject WsAxisHandler::getAvailablePresets(const QString& event, const QJsonObject&)
{
    QJsonArray presets;
    for (const MappingPreset& p : kPresets) {
        AxisMapping m;
        m.presetName = QString::fromLatin1(p.name);
        m.map = p.map;
        m.inverted = p.inverted;
        m.combinedPedals = p.combinedPedals;
        presets.append(axisMappingToJson(m));
    }
    return dataReply(event, {{QStringLiteral("presets"), presets}});
}

// Shifter ------------------------------------------------------------------------------------

QJsonObject WsAxisHandler::getShifterMapping(const QString& event, const QJsonObject&)
{
    return dataReply(event, {{QStringLiteral("buttonIndex"), shifterMappingToJson()}});
}

QJsonObject WsAxisHandler::setShifterMapping(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    if (!in.has("buttonIndex"))
        return failure(event, QStringLiteral("Missing 'buttonIndex' array"));
    // Gears left out keep their buttons.
    ShifterMapping mapping = controller->shifterMapping();
    const QJsonArray list = in.array("buttonIndex");
    for (qsizetype i = 0; i < std::min<qsizetype>(list.size(), qsizetype(mapping.buttonIndex.size())); ++i)
        mapping.buttonIndex[size_t(i)] = in.integerAt(list, "buttonIndex", i);
    if (!in.ok())
        return failure(event, in.firstError());
    QString refusal;
    const bool saved = controller->setShifterMapping(mapping, &refusal);
    if (!refusal.isEmpty())
        return failure(event, refusal);
    return savedReply(event, saved);
}

QJsonObject WsAxisHandler::startShifterDetection(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    if (!in.has("gearIndex"))
        return failure(event, QStringLiteral("Missing 'gearIndex' (0=neutral, 1=reverse, 2-8=gears 1-7)"));
    const int gearIndex = in.integer("gearIndex", -1);
    if (!in.ok() || uint(gearIndex) > 8u)
        return failure(event, QStringLiteral("Invalid gearIndex: must be 0-8"));
    controller->startShifterDetection(gearIndex);
    QJsonObject out = reply(event, true);
    out.insert(QStringLiteral("gearIndex"), gearIndex);
    return out;
}

QJsonObject WsAxisHandler::cancelShifterDetection(const QString& event, const QJsonObject&)
{
    controller->cancelShifterDetection();
    return reply(event, true);
}

QJsonObject WsAxisHandler::startButtonDetection(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    if (!in.has("deviceName"))
        return failure(event, QStringLiteral("Missing 'deviceName' (e.g. 'wheelbase', 'pedals', 'shifter')"));
    // A member of another type reads empty: no device.
    const QString device = in.string("deviceName");
    if (device != QLatin1String("wheelbase") && device != QLatin1String("pedals")
        && device != QLatin1String("shifter"))
        return failure(
            event, QStringLiteral("Invalid deviceName: must be 'wheelbase', 'pedals', or 'shifter'"));
    controller->startButtonDetection(device);
    QJsonObject out = reply(event, true);
    out.insert(QStringLiteral("deviceName"), device);
    return out;
}

QJsonObject WsAxisHandler::stopButtonDetection(const QString& event, const QJsonObject&)
{
    controller->cancelButtonDetection();
    return reply(event, true);
}

void WsAxisHandler::onShifterDetectionStarted(int gearIndex)
{
    Q_EMIT pushEvent(QStringLiteral("shifter_detection_started"),
        {{QStringLiteral("gearIndex"), gearIndex}, {QStringLiteral("gearName"), gearName(gearIndex)}});
}

void WsAxisHandler::onShifterDetectionResult(int gearIndex, int buttonIndex, bool success)
{
    Q_EMIT pushEvent(QStringLiteral("shifter_detection_result"),
        {{QStringLiteral("gearIndex"), gearIndex}, {QStringLiteral("gearName"), gearName(gearIndex)},
            {QStringLiteral("buttonIndex"), buttonIndex}, {QStringLiteral("success"), success}});
}

void WsAxisHandler::onShifterMappingChanged()
{
    Q_EMIT pushEvent(
        QStringLiteral("shifter_mapping_changed"), {{QStringLiteral("buttonIndex"), shifterMappingToJson()}});
}

void WsAxisHandler::onButtonDetectionStarted(const QString& deviceName)
{
    Q_EMIT pushEvent(
        QStringLiteral("button_detection_started"), {{QStringLiteral("deviceName"), deviceName}});
}

void WsAxisHandler::onButtonDetectionResult(int buttonIndex, bool success)
{
    Q_EMIT pushEvent(QStringLiteral("button_detection_result"),
        {{QStringLiteral("buttonIndex"), buttonIndex}, {QStringLiteral("success"), success}});
}

} // namespace quorvex
