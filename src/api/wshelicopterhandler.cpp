#include "api/wshelicopterhandler.h"

#include "controller/heliinputs.h"
#include "controller/quorvexcontroller.h"
#include "link/crsfprotocol.h"
#include "profiles/namerules.h"
#include "profiles/profilemanager.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

const QString kHelicopter = QStringLiteral("rc_helicopter");
const QString kCar = QStringLiteral("rc_car");

template<class Record>
void takeRecord(Record& field, const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isObject())
        field = Record::fromJson(v.toObject());
}

int roundHalfAway(double v)
{
    return int(std::lround(v));
}

QJsonObject channelOutput(int channel, int value, int percent)
{
    value = std::clamp(value, 0, 2047);
    return {{QStringLiteral("channel"), channel + 1}, {QStringLiteral("value"), value},
        {QStringLiteral("micros"), roundHalfAway(value * 1000.0 / 2047.0) + 1000},
        {QStringLiteral("percent"), percent}};
}

} // namespace

WsHelicopterHandler::WsHelicopterHandler(QuorvexController* controller_, QObject* parent)
    : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in helicopter handler"));
    addPush("event_helicopter_device_changed");
    addPush("event_heli_armed");
    addPush("event_heli_rate_mode");
    joystickKnown = controller->isHeliJoystickConnected();
    throttleKnown = controller->isHeliThrottleConnected();
    pedalsKnown = controller->isHeliPedalsConnected();
    addEvent("get_vehicle_type", &WsHelicopterHandler::getVehicleType);
    addEvent("action_select_helicopter", &WsHelicopterHandler::selectHelicopter);
    addEvent("action_select_car", &WsHelicopterHandler::selectCar);
    addEvent("get_helicopter_devices", &WsHelicopterHandler::getDevices);
    addEvent("action_connect_helicopter_device", &WsHelicopterHandler::connectDevice);
    addEvent("action_disconnect_helicopter_device", &WsHelicopterHandler::disconnectDevice);
    addEvent("get_helicopter_config", &WsHelicopterHandler::getConfig);
    addEvent("set_helicopter_config", &WsHelicopterHandler::setConfig);
    addEvent("action_capture_helicopter_calibration", &WsHelicopterHandler::captureCalibration);
    addEvent("get_helicopter_output", &WsHelicopterHandler::getOutput);
    addEvent("action_set_rate_mode", &WsHelicopterHandler::setRateMode);
    addEvent("get_heli_armed", &WsHelicopterHandler::getArmed);
    addEvent("action_set_heli_armed", &WsHelicopterHandler::setArmed);
    addEvent("action_save_helicopter_profile", &WsHelicopterHandler::saveProfile);

    connect(controller, &QuorvexController::heliJoystickConnectedChanged, this,
        &WsHelicopterHandler::onHeliJoystickConnected);
    connect(controller, &QuorvexController::heliThrottleConnectedChanged, this,
        &WsHelicopterHandler::onHeliThrottleConnected);
    connect(controller, &QuorvexController::heliPedalsConnectedChanged, this,
        &WsHelicopterHandler::onHeliPedalsConnected);
    connect(controller, &QuorvexController::heliArmedChanged, this, [this](bool armed) {
        Q_EMIT pushEvent(QStringLiteral("event_heli_armed"), {{QStringLiteral("armed"), armed}});
    });
    connect(controller, &QuorvexController::heliRateModeChanged, this, [this](int mode) {
        Q_EMIT pushEvent(QStringLiteral("event_heli_rate_mode"), {{QStringLiteral("mode"), mode}});
    });
}

void WsHelicopterHandler::pushDevice(const char* role, bool connected)
{
    // Opening closes first: only a change of state is news.
    bool& known = role[0] == 'j' ? joystickKnown : role[0] == 't' ? throttleKnown : pedalsKnown;
    if (connected == known)
        return;
    known = connected;
    Q_EMIT pushEvent(QStringLiteral("event_helicopter_device_changed"),
        {{QStringLiteral("role"), QString::fromLatin1(role)}, {QStringLiteral("connected"), connected}});
}

void WsHelicopterHandler::onHeliJoystickConnected(bool connected)
{
    pushDevice("joystick", connected);
}

void WsHelicopterHandler::onHeliThrottleConnected(bool connected)
{
    pushDevice("throttle", connected);
}

void WsHelicopterHandler::onHeliPedalsConnected(bool connected)
{
    pushDevice("pedals", connected);
}

QJsonObject WsHelicopterHandler::getVehicleType(const QString& event, const QJsonObject&)
{
    return dataReply(event, {{QStringLiteral("vehicleType"), controller->vehicleType()}});
}

QJsonObject WsHelicopterHandler::selectHelicopter(const QString& event, const QJsonObject&)
{
    return selectVehicle(event, kHelicopter, QStringLiteral("RC Helicopter"));
}

QJsonObject WsHelicopterHandler::selectCar(const QString& event, const QJsonObject&)
{
    return selectVehicle(event, kCar, QStringLiteral("Default"));
}

QJsonObject WsHelicopterHandler::selectVehicle(
    const QString& event, const QString& vehicleType, const QString& name)
{
    controller->profileManager()->ensureActiveForVehicleType(vehicleType, name);
    return controller->vehicleType() == vehicleType ? reply(event, true) : failure(event, storeError());
}

QJsonObject WsHelicopterHandler::getDevices(const QString& event, const QJsonObject&)
{
    QJsonArray devices;
    for (const InputDeviceInfo& d : controller->availableInputDevices()) {
        devices.append(
            QJsonObject {{QStringLiteral("index"), d.index}, {QStringLiteral("name"), d.instanceName},
                {QStringLiteral("productName"), d.productName}, {QStringLiteral("numAxes"), d.numAxes}});
    }
    const QJsonObject assigned {
        {QStringLiteral("joystick"),
            controller->isHeliJoystickConnected() ? controller->heliJoystickName() : QString()},
        {QStringLiteral("throttle"),
            controller->isHeliThrottleConnected() ? controller->heliThrottleName() : QString()},
        {QStringLiteral("pedals"),
            controller->isHeliPedalsConnected() ? controller->heliPedalsName() : QString()}};
    return dataReply(event, {{QStringLiteral("devices"), devices}, {QStringLiteral("assigned"), assigned}});
}

QJsonObject WsHelicopterHandler::connectDevice(const QString& event, const QJsonObject& data)
{
    const QString role = readString(data, "role");
    const int index = readInt(data, "index", -1);
    if (index < 0)
        return failure(event, QStringLiteral("Missing or invalid 'index'"));
    bool ok = false;
    if (role == QLatin1String("joystick"))
        ok = controller->connectHeliJoystick(index);
    else if (role == QLatin1String("throttle"))
        ok = controller->connectHeliThrottle(index);
    else if (role == QLatin1String("pedals"))
        ok = controller->connectHeliPedals(index);
    else
        return failure(event, QStringLiteral("Unknown role: ") + role);
    if (!ok) {
        const QString refusal = controller->heliControlsRefusal();
        return failure(event, refusal.isEmpty() ? QStringLiteral("Failed to connect ") + role : refusal);
    }
    return reply(event, true);
}

QJsonObject WsHelicopterHandler::disconnectDevice(const QString& event, const QJsonObject& data)
{
    const QString role = readString(data, "role");
    bool ok = true;
    if (role == QLatin1String("joystick"))
        ok = controller->disconnectHeliJoystick();
    else if (role == QLatin1String("throttle"))
        ok = controller->disconnectHeliThrottle();
    else if (role == QLatin1String("pedals"))
        ok = controller->disconnectHeliPedals();
    return ok ? reply(event, true) : failure(event, controller->heliControlsRefusal());
}

QJsonObject WsHelicopterHandler::getConfig(const QString& event, const QJsonObject&)
{
    return dataReply(event, controller->helicopterConfig().toJson());
}

void WsHelicopterHandler::mergeConfig(HelicopterConfig& c, const QJsonObject& o)
{
    const QJsonObject inputs = o.value(QStringLiteral("inputs")).toObject();
    const QJsonObject joystick = inputs.value(QStringLiteral("joystick")).toObject();
    takeInt(c.joystickXAxis, joystick, "xAxis");
    takeInt(c.joystickYAxis, joystick, "yAxis");
    takeInt(c.throttleAxis, inputs.value(QStringLiteral("throttle")).toObject(), "axis");
    const QJsonObject pedals = inputs.value(QStringLiteral("pedals")).toObject();
    takeInt(c.pedalsAxis, pedals, "axis");
    takeInt(c.pedalsAxis2, pedals, "axis2");
    takeBool(c.pedalsDifferential, pedals, "differential");

    const QJsonObject calibration = o.value(QStringLiteral("calibration")).toObject();
    takeRecord(c.rollConfig, calibration, "roll");
    takeRecord(c.pitchConfig, calibration, "pitch");
    takeRecord(c.throttleConfig, calibration, "throttle");
    takeRecord(c.rudderConfig, calibration, "rudder");

    const QJsonObject channels = o.value(QStringLiteral("channels")).toObject();
    takeInt(c.rollChannel, channels, "roll");
    takeInt(c.pitchChannel, channels, "pitch");
    takeInt(c.throttleChannel, channels, "throttle");
    takeInt(c.rudderChannel, channels, "rudder");

    const QJsonObject fly = o.value(QStringLiteral("fly")).toObject();
    takeBool(c.armAtIdle, fly, "armAtIdle");
    takeBool(c.softStart, fly, "softStart");
    takeInt(c.softStartSec, fly, "softStartSec");
    takeRecord(c.arm, fly, "arm");
    takeRecord(c.dualRates, fly, "dualRates");
    takeRecord(c.pitchCurve, fly, "pitchCurve");
    takeRecord(c.throttleCurve, fly, "throttleCurve");
    takeInt(c.motorChannel, fly, "motorChannel");

    const QJsonObject attitude = o.value(QStringLiteral("attitude")).toObject();
    takeBool(c.invertPitch, attitude, "invertPitch");
    takeBool(c.invertRoll, attitude, "invertRoll");
    takeBool(c.invertYaw, attitude, "invertYaw");
}

QJsonObject WsHelicopterHandler::setConfig(const QString& event, const QJsonObject& data)
{
    HelicopterConfig config = controller->helicopterConfig();
    mergeConfig(config, data);
    // In flight only the attitude display may change. In memory only, the
    // live rate mode left alone; the file is written by the save request or
    // the next save of the profile.
    if (QString refusal; !controller->applyHelicopterConfig(config, &refusal))
        return failure(event, refusal);
    return reply(event, true);
}

QJsonObject WsHelicopterHandler::captureCalibration(const QString& event, const QJsonObject& data)
{
    // In flight the stick is wherever the pilot holds it, and a new point
    // would move the helicopter with the sticks still.
    if (!controller->heliControlsRefusal().isEmpty())
        return failure(event, QStringLiteral("Stop transmission before capturing calibration points"));
    const QString function = readString(data, "function");
    HelicopterConfig config = controller->helicopterConfig();
    AxisConfig* target = nullptr;
    const InputDevice* device = nullptr;
    heliinput::Control control = heliinput::Control::Roll;
    if (function == QLatin1String("roll")) {
        target = &config.rollConfig;
        device = controller->heliJoystick();
    } else if (function == QLatin1String("pitch")) {
        target = &config.pitchConfig;
        device = controller->heliJoystick();
        control = heliinput::Control::Pitch;
    } else if (function == QLatin1String("throttle")) {
        target = &config.throttleConfig;
        device = controller->heliThrottle();
        control = heliinput::Control::Collective;
    } else if (function == QLatin1String("rudder")) {
        target = &config.rudderConfig;
        device = controller->heliPedals();
        control = heliinput::Control::Rudder;
    } else {
        return failure(event, QStringLiteral("Unknown function"));
    }
    // What the frame calibrates: two pedals as their combined travel, a
    // stick that has not moved yet as centred.
    const float value = heliinput::calibrationSample(config, control, device);
    const QString point = readString(data, "point");
    if (point == QLatin1String("min"))
        target->inputMin = value;
    else if (point == QLatin1String("center"))
        target->inputCenter = value;
    else if (point == QLatin1String("max"))
        target->inputMax = value;
    else
        return failure(event, QStringLiteral("Unknown point: ") + point);
    target->useCalibration = true;
    controller->applyHelicopterConfig(config);
    QJsonObject out = reply(event, true);
    out.insert(QStringLiteral("value"), double(value));
    return out;
}

QJsonObject WsHelicopterHandler::getOutput(const QString& event, const QJsonObject&)
{
    const HelicopterConfig c = controller->helicopterConfig();
    const float k = controller->heliRateScale();
    // The controls read as the frame and the window read them: a stick that
    // has not moved is centred, two pedals give their combined travel.
    auto cyclic = [&](const AxisConfig& config, heliinput::Control control, const InputDevice* device,
                      int channel) {
        const float raw = heliinput::calibrationSample(c, control, device);
        const float v = QuorvexController::applyAxisCalibration(config, raw, true) * k;
        return channelOutput(channel, CrsfProtocol::floatToChannel(v), roundHalfAway(v * 100.0));
    };
    const float raw =
        heliinput::calibrationSample(c, heliinput::Control::Collective, controller->heliThrottle());
    float y = 0.0f;
    if (c.pitchCurve.enabled) {
        AxisConfig full = c.throttleConfig;
        full.minOutput = 0.0f;
        full.maxOutput = 1.0f;
        const float x = std::clamp(QuorvexController::applyAxisCalibration(full, raw, false), 0.0f, 1.0f);
        const float s = x * 4.0f;
        const int i = int(s);
        const auto& p = c.pitchCurve.points;
        y = i >= 4
            ? p[4]
            : std::clamp(p[size_t(i)] + (p[size_t(i) + 1] - p[size_t(i)]) * (s - float(i)), 0.0f, 1.0f);
    } else {
        y = QuorvexController::applyAxisCalibration(c.throttleConfig, raw, false);
    }
    return dataReply(event,
        {{QStringLiteral("roll"),
             cyclic(c.rollConfig, heliinput::Control::Roll, controller->heliJoystick(), c.rollChannel)},
            {QStringLiteral("pitch"),
                cyclic(c.pitchConfig, heliinput::Control::Pitch, controller->heliJoystick(), c.pitchChannel)},
            {QStringLiteral("throttle"),
                channelOutput(c.throttleChannel, int(y * 2047.0f), roundHalfAway(y * 100.0))},
            {QStringLiteral("rudder"),
                cyclic(
                    c.rudderConfig, heliinput::Control::Rudder, controller->heliPedals(), c.rudderChannel)},
            {QStringLiteral("rateMode"), controller->heliRateMode()}});
}

QJsonObject WsHelicopterHandler::setRateMode(const QString& event, const QJsonObject& data)
{
    controller->setHeliRateMode(readInt(data, "mode", 0));
    return reply(event, true, {{QStringLiteral("mode"), controller->heliRateMode()}});
}

QJsonObject WsHelicopterHandler::getArmed(const QString& event, const QJsonObject&)
{
    return dataReply(event, {{QStringLiteral("armed"), controller->heliArmed()}});
}

QJsonObject WsHelicopterHandler::setArmed(const QString& event, const QJsonObject& data)
{
    const bool armed = readBool(data, "armed", false);
    const QJsonObject state {{QStringLiteral("armed"), controller->heliArmed()}};
    // The page arms only while transmitting, whatever the arm-at-idle setting.
    if (armed && !controller->heliArmed() && !(controller->isRunning() && controller->isHelicopterMode())) {
        QJsonObject out = failure(event, tr("Start transmission before arming the motor."));
        out.insert(QStringLiteral("data"), state);
        return out;
    }
    // A refusal of the controller (the collective not at idle) is answered
    // as one, with its reason.
    QString refusal;
    const QMetaObject::Connection watch =
        connect(controller, &QuorvexController::errorOccurred, this, [&refusal](const QString& error) {
            if (refusal.isEmpty())
                refusal = error;
        });
    controller->setHeliArmed(armed);
    disconnect(watch);
    const QJsonObject after {{QStringLiteral("armed"), controller->heliArmed()}};
    if (controller->heliArmed() != armed) {
        QJsonObject out = failure(event, refusal.isEmpty() ? QStringLiteral("Arming refused.") : refusal);
        out.insert(QStringLiteral("data"), after);
        return out;
    }
    return reply(event, true, after);
}

// Without a name the profile keeps its own; one that has to be made is
// called "RC Helicopter".
QJsonObject WsHelicopterHandler::saveProfile(const QString& event, const QJsonObject& data)
{
    const QString typed = readString(data, "name").trimmed();
    if (!typed.isEmpty()) {
        if (const QString problem = NameRules::problem(typed, NameRules::Kind::Profile); !problem.isEmpty())
            return failure(event, problem);
    }
    ProfileManager* manager = controller->profileManager();
    const QString id = manager->ensureActiveForVehicleType(
        kHelicopter, typed.isEmpty() ? QStringLiteral("RC Helicopter") : typed);
    // A helicopter profile that could not be created leaves another one
    // active, which must keep its name.
    const Profile* profile = manager->profile(id);
    if (!profile || profile->vehicleType != kHelicopter)
        return failure(event, storeError());
    const QString name = typed.isEmpty() ? profile->name : typed;
    if ((name != profile->name && !manager->renameProfile(id, name)) || !manager->saveActiveProfile())
        return failure(event, storeError());
    return reply(event, true, {{QStringLiteral("profileId"), id}, {QStringLiteral("name"), name}});
}

} // namespace quorvex
