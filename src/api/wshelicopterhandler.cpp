/*
 * Answers the helicopter requests of the remote API and turns the controller's signals into
 * pushes. The constructor ties each request name to a member; that member reads its JSON through a
 * RequestReader where it needs any, asks the controller and returns one reply object.
 * Configuration changes are made on a copy, which is checked and then handed to
 * applyHelicopterConfig, so a request refused before that step changes nothing. The state kept
 * here is the last reported connection of the three device roles, which filters the pushes. A
 * connect names its device by an index from the client's last device list, so the list has to be
 * requested first.
 */
#include "api/wshelicopterhandler.h"

#include "api/axisresponserequest.h"
#include "api/requestreader.h"
#include "controller/heliinputs.h"
#include "controller/quorvexcontroller.h"
#include "link/crsfprotocol.h"
#include "link/inputdevice.h"
#include "profiles/namerules.h"
#include "profiles/profilemanager.h"
#include "profiles/responselimits.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

namespace limits = responselimits;

// Compared as exact text with the active profile's vehicle type and passed to the profile manager,
// so the spelling here must stay that of the stored profiles.
const QString kHelicopter = QStringLiteral("rc_helicopter");
const QString kCar = QStringLiteral("rc_car");

// Raw axis indexes; -1 leaves the function without an axis.
constexpr int kNoAxis = -1;
// Axis indexes count from 0, so the highest one a request may name is one less than the number of
// axes.
constexpr int kLastAxis = InputDevice::kAxisCount - 1;
constexpr int kCurvePoints = 5;

// A record a request sends changes the members it names: a client that
// sends one (as a refusal names it) keeps the rest as stored. Its numbers
// are held to what the dialogs offer.
AxisConfig readResponse(RequestReader& in, AxisConfig c, const OutputLimits& output)
{
    // The record comes in by value with the stored settings, and what the request does not name is
    // returned unchanged.
    in.take(c.name, "name");
    in.take(c.inverted, "inverted");
    in.take(c.curve, "curve", limits::kCurve);
    in.take(c.expo, "expo", limits::kExpo);
    in.take(c.useCalibration, "useCalibration");
    // The output limits are the one part that differs by control: the caller passes centred limits
    // for roll, pitch and rudder, and the idle and top limits for the collective.
    takeAxisResponse(in, c, output);
    return c;
}

// Roll, pitch and rudder: centred sticks.
AxisConfig readAxisConfig(RequestReader in, AxisConfig c)
{
    return readResponse(in, c, kCentredOutput);
}

// The collective's idle and top, as the fly settings offer them.
AxisConfig readCollectiveConfig(RequestReader in, AxisConfig c)
{
    // The order in the braces matters: the limits for the idle come first, those for the top
    // second.
    return readResponse(in, c, {limits::kCollectiveIdle, limits::kCollectiveMax});
}

// The channel is taken without a range here. Whether the arm switch may use it depends on the
// other controls and the button mappings, so setConfig judges it once the whole request is merged.
HeliArmSwitch readArmSwitch(RequestReader in, HeliArmSwitch a)
{
    in.take(a.enabled, "enabled");
    in.take(a.channel, "channel");
    in.take(a.onUs, "onUs", limits::kArmPulseUs);
    in.take(a.offUs, "offUs", limits::kArmPulseUs);
    return a;
}

// The three percentages share one range, and the active mode must lie between the first and last
// rate mode, the same bounds setRateMode uses.
HeliDualRates readDualRates(RequestReader in, HeliDualRates r)
{
    in.take(r.enabled, "enabled");
    in.take(r.beginnerPct, "beginnerPct", limits::kDualRatePercent);
    in.take(r.sportPct, "sportPct", limits::kDualRatePercent);
    in.take(r.threeDPct, "threeDPct", limits::kDualRatePercent);
    in.take(r.activeMode, "activeMode", HeliRateMode::Beginner, HeliRateMode::ThreeD);
    return r;
}

// The switch can be sent without the points: {"enabled": true} turns the curve on with the points
// already stored.
HeliCurve readCurve(RequestReader in, HeliCurve c)
{
    in.take(c.enabled, "enabled");
    if (!in.has("points"))
        return c;
    // Fewer points would not say which of them they are.
    const QJsonArray points = in.array("points");
    if (in.ok() && points.size() != kCurvePoints) {
        in.fail(QStringLiteral("'%1' must hold %2 points").arg(in.name("points")).arg(kCurvePoints));
        return c;
    }
    for (qsizetype i = 0; i < points.size(); ++i)
        c.points[size_t(i)] =
            in.singleAt(points, "points", i, limits::kCurvePoint.low, limits::kCurvePoint.high);
    return c;
}

// A record member of `in`, merged into the field when present.
template<class Record>
void takeRecord(Record& field, RequestReader& in, const char* key, Record (*read)(RequestReader, Record))
{
    // The field's present value is the starting point for read, so a nested record merges instead
    // of replacing. The field is assigned even if read meets a bad value; that does no harm,
    // because setConfig drops the whole copy once the reader reports an error.
    if (in.has(key)) {
        RequestReader member = in.member(key);
        if (in.ok())
            field = read(member, field);
    }
}

// The request member that holds a control's channel.
const char* channelMember(HeliControl control)
{
    // These paths go into refusal texts, so they must match the members mergeConfig reads. The
    // collective is called "throttle" in requests, and the motor and arm channels sit under "fly"
    // instead of "channels".
    switch (control) {
    case HeliControl::Roll:
        return "channels.roll";
    case HeliControl::Pitch:
        return "channels.pitch";
    case HeliControl::Collective:
        return "channels.throttle";
    case HeliControl::Rudder:
        return "channels.rudder";
    case HeliControl::Motor:
        return "fly.motorChannel";
    case HeliControl::Arm:
        return "fly.arm.channel";
    }
    // Reached only by a value outside the cases above. There is no default case, so a compiler can
    // warn when a new control is not handled.
    return "";
}

// The order of the tests matters: a clash with a button mapping comes first, then a channel
// outside the control's range, and only what is left is a clash between two controls, where
// conflict.other is read.
QString conflictText(const HeliChannelConflict& conflict)
{
    const QString member = QString::fromLatin1(channelMember(conflict.control));
    if (conflict.mapping) {
        const QString mapping = conflict.mapping->isEmpty()
            ? QStringLiteral("a button mapping")
            : QStringLiteral("the button mapping '%1'").arg(*conflict.mapping);
        // The mapping's text is filled in last: arg replaces the lowest marker left in the whole
        // string, so a "%1" inside a user's mapping name would otherwise swallow the next value.
        return QStringLiteral("'%1' cannot share channel %2 with %3")
            .arg(member)
            .arg(conflict.channel)
            .arg(mapping);
    }
    // The range quoted is that of the control concerned, since channelRange is asked per control.
    if (conflict.outOfRange()) {
        const auto [first, last] = HelicopterConfig::channelRange(conflict.control);
        return QStringLiteral("'%1' must be a whole number from %2 to %3").arg(member).arg(first).arg(last);
    }
    return QStringLiteral("'%1' cannot share channel %2 with '%3'")
        .arg(member)
        .arg(conflict.channel)
        .arg(QString::fromLatin1(channelMember(conflict.other)));
}

int roundHalfAway(double v)
{
    return int(std::lround(v));
}

// Describes one channel for the client. The configured channel is reported one higher, and 0 to
// 2047 is spread over 1000 to 2000 microseconds: 0 gives 1000, 1024 gives 500 + 1000 = 1500, 2047
// gives 2000. The percent is passed through as the caller worked it out, not derived from the
// clamped value.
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
    // The known states start from what the controller reports now. Starting them all as false
    // would drop the push when a device that was already open is disconnected.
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

    // The device signals go through pushDevice, which drops repeats; the armed and rate mode
    // signals below are forwarded each time they fire.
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

// The role's first letter selects the state and the name, and anything but 'j' or 't' counts as
// pedals, so callers must pass one of the three role names.
void WsHelicopterHandler::pushDevice(const char* role, bool connected)
{
    // Opening closes first: only a change of state is news.
    bool& known = role[0] == 'j' ? joystickKnown : role[0] == 't' ? throttleKnown : pedalsKnown;
    // Example: with the joystick known as closed, an open that signals false and then true gives
    // one push, for true. With it known as open, the same pair gives two.
    if (connected == known)
        return;
    // Stored before the push is emitted, so a change set off by a receiver is compared with the
    // new state.
    known = connected;
    QJsonObject data {
        {QStringLiteral("role"), QString::fromLatin1(role)}, {QStringLiteral("connected"), connected}};
    // Still open and looked for: lost, not disconnected.
    if (!connected && lost(role))
        data.insert(QStringLiteral("lost"), true);
    // Which device fills the role.
    if (connected)
        data.insert(QStringLiteral("name"),
            role[0] == 'j'       ? controller->heliJoystickName()
                : role[0] == 't' ? controller->heliThrottleName()
                                 : controller->heliPedalsName());
    Q_EMIT pushEvent(QStringLiteral("event_helicopter_device_changed"), data);
}

// Picks by first letter as pushDevice does, with pedals as the remaining case.
bool WsHelicopterHandler::lost(const char* role) const
{
    return role[0] == 'j' ? controller->isHeliJoystickLost()
        : role[0] == 't'  ? controller->isHeliThrottleLost()
                          : controller->isHeliPedalsLost();
}

// The role names pushed by these three slots are the ones the connect and disconnect requests
// accept, so a client can send them back as they are.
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
    // The outcome is read back from the controller instead of from this call: if no fitting
    // profile could be made, another one stays active and the vehicle type does not match. The
    // name is for a profile that has to be created.
    controller->profileManager()->ensureActiveForVehicleType(vehicleType, name);
    return controller->vehicleType() == vehicleType ? reply(event, true) : failure(event, storeError());
}

QJsonObject WsHelicopterHandler::getDevices(const QString& event, const QJsonObject&)
{
    QJsonArray devices;
    // The client's indexes name these entries from now on.
    for (const InputDeviceInfo& d : controller->listInputDevicesForClients()) {
        // The index is the entry's own, not its place in this array, and is what connectDevice
        // looks up later.
        devices.append(
            QJsonObject {{QStringLiteral("index"), d.index}, {QStringLiteral("name"), d.instanceName},
                {QStringLiteral("productName"), d.productName}, {QStringLiteral("numAxes"), d.numAxes}});
    }
    // A role without a connected device stays in the object with an empty string, so the three
    // members are present in every reply.
    const QJsonObject assigned {
        {QStringLiteral("joystick"),
            controller->isHeliJoystickConnected() ? controller->heliJoystickName() : QString()},
        {QStringLiteral("throttle"),
            controller->isHeliThrottleConnected() ? controller->heliThrottleName() : QString()},
        {QStringLiteral("pedals"),
            controller->isHeliPedalsConnected() ? controller->heliPedalsName() : QString()}};
    // Open but no longer answering: what the frame sends in their place is
    // in "get_helicopter_output".
    const QJsonObject lostRoles {{QStringLiteral("joystick"), lost("joystick")},
        {QStringLiteral("throttle"), lost("throttle")}, {QStringLiteral("pedals"), lost("pedals")}};
    return dataReply(event,
        {{QStringLiteral("devices"), devices}, {QStringLiteral("assigned"), assigned},
            {QStringLiteral("lost"), lostRoles}});
}

QJsonObject WsHelicopterHandler::connectDevice(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    // The default of -1 lets one test below refuse both a missing index and a negative one.
    const int index = in.integer("index", -1);
    if (!in.ok())
        return failure(event, in.firstError());
    if (index < 0)
        return failure(event, QStringLiteral("Missing or invalid 'index'"));
    const QString role = in.requiredString("role");
    if (!in.ok())
        return failure(event, in.firstError());
    // The role is turned into the controller's own device object. The pointer serves three times:
    // null marks an unknown role, its identity later selects the connect call, and after the
    // connect it describes the opened device in the reply.
    const InputDevice* device = role == QLatin1String("joystick") ? controller->heliJoystick()
        : role == QLatin1String("throttle")                       ? controller->heliThrottle()
        : role == QLatin1String("pedals")                         ? controller->heliPedals()
                                                                  : nullptr;
    if (!device)
        return failure(event, QStringLiteral("Unknown role: ") + role);
    const QString failed = QStringLiteral("Failed to connect ") + role;
    // The entry of the client's list, wherever its device sits now.
    InputDeviceInfo chosen;
    if (!controller->clientListedDevice(index, &chosen))
        return failure(event, failed);
    // The index was found in the client's list, but the device may have been unplugged since. This
    // gives that reason before an attempt to open it.
    if (const QString gone = goneFromList(chosen, failed + QStringLiteral(" at index %1").arg(index));
        !gone.isEmpty())
        return failure(event, gone);
    // The device is opened by its instance id instead of the index, because its position may have
    // changed since the list was sent.
    const QUuid id = chosen.guidInstance;
    const bool ok = device == controller->heliJoystick() ? controller->connectHeliJoystick(id)
        : device == controller->heliThrottle()           ? controller->connectHeliThrottle(id)
                                                         : controller->connectHeliPedals(id);
    // A failed connect has two possible causes. If the controller currently refuses changes to the
    // controls, its text is the answer; otherwise the device itself did not open and the general
    // text is used.
    if (!ok) {
        const QString refusal = controller->heliControlsRefusal();
        return failure(event, refusal.isEmpty() ? failed : refusal);
    }
    return reply(event, true, {{QStringLiteral("device"), openedDevice(*device)}});
}

QJsonObject WsHelicopterHandler::disconnectDevice(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString role = in.requiredString("role");
    if (!in.ok())
        return failure(event, in.firstError());
    bool ok = true;
    if (role == QLatin1String("joystick"))
        ok = controller->disconnectHeliJoystick();
    else if (role == QLatin1String("throttle"))
        ok = controller->disconnectHeliThrottle();
    else if (role == QLatin1String("pedals"))
        ok = controller->disconnectHeliPedals();
    else
        return failure(event, QStringLiteral("Unknown role: ") + role);
    // A false result is answered as a refusal by the controller, with the controller's text.
    return ok ? reply(event, true) : failure(event, controller->heliControlsRefusal());
}

// A car profile's helicopter section flies nothing, and the helicopter's
// save, which makes a helicopter profile active, would not find it there.
QString WsHelicopterHandler::notAHelicopter() const
{
    // An empty text means the request may go on. setConfig and captureCalibration ask before they
    // apply anything; getConfig reads whichever profile is active.
    return controller->vehicleType() == kHelicopter
        ? QString()
        : QStringLiteral("Select the helicopter first: the active profile is not a helicopter profile");
}

QJsonObject WsHelicopterHandler::getConfig(const QString& event, const QJsonObject&)
{
    return dataReply(event, controller->helicopterConfig().toJson());
}

// Writes only into the caller's copy and makes no decision itself: bad values are left for the
// caller to find through the reader, so the result must not be used before in.ok() has been
// checked.
void WsHelicopterHandler::mergeConfig(HelicopterConfig& c, RequestReader& in)
{
    RequestReader inputs = in.member("inputs");
    RequestReader joystick = inputs.member("joystick");
    joystick.take(c.joystickXAxis, "xAxis", kNoAxis, kLastAxis);
    joystick.take(c.joystickYAxis, "yAxis", kNoAxis, kLastAxis);
    inputs.member("throttle").take(c.throttleAxis, "axis", kNoAxis, kLastAxis);
    RequestReader pedals = inputs.member("pedals");
    pedals.take(c.pedalsAxis, "axis", kNoAxis, kLastAxis);
    pedals.take(c.pedalsAxis2, "axis2", kNoAxis, kLastAxis);
    pedals.take(c.pedalsDifferential, "differential");

    RequestReader calibration = in.member("calibration");
    takeRecord(c.rollConfig, calibration, "roll", readAxisConfig);
    takeRecord(c.pitchConfig, calibration, "pitch", readAxisConfig);
    // The collective needs its own reader because its output runs from an idle to a top instead of
    // around a centre.
    takeRecord(c.throttleConfig, calibration, "throttle", readCollectiveConfig);
    takeRecord(c.rudderConfig, calibration, "rudder", readAxisConfig);

    // Which channels a control may take is the record's rule, judged on the
    // whole result.
    RequestReader channels = in.member("channels");
    // channelMember repeats these member names for the refusal texts, so a renamed member has to
    // change in both places.
    channels.take(c.rollChannel, "roll");
    channels.take(c.pitchChannel, "pitch");
    channels.take(c.throttleChannel, "throttle");
    channels.take(c.rudderChannel, "rudder");

    RequestReader fly = in.member("fly");
    fly.take(c.armAtIdle, "armAtIdle");
    fly.take(c.softStart, "softStart");
    fly.take(c.softStartSec, "softStartSec", limits::kSoftStartSec);
    // Nested records merge too: {"fly": {"arm": {"enabled": true}}} turns the arm switch on and
    // keeps its stored channel and pulse lengths.
    takeRecord(c.arm, fly, "arm", readArmSwitch);
    takeRecord(c.dualRates, fly, "dualRates", readDualRates);
    takeRecord(c.pitchCurve, fly, "pitchCurve", readCurve);
    takeRecord(c.throttleCurve, fly, "throttleCurve", readCurve);
    fly.take(c.motorChannel, "motorChannel");

    RequestReader attitude = in.member("attitude");
    attitude.take(c.invertPitch, "invertPitch");
    attitude.take(c.invertRoll, "invertRoll");
    attitude.take(c.invertYaw, "invertYaw");
}

QJsonObject WsHelicopterHandler::setConfig(const QString& event, const QJsonObject& data)
{
    // The untouched copy is kept beside the edited one because the channel check below is given
    // both.
    const HelicopterConfig current = controller->helicopterConfig();
    HelicopterConfig config = current;
    RequestReader in(data);
    mergeConfig(config, in);
    // The checks run from the request to its effect: readable values, then the right kind of
    // profile, then the controller's refusal, then the channels. The client is told the first that
    // fails.
    if (!in.ok())
        return failure(event, in.firstError());
    if (const QString refusal = notAHelicopter(); !refusal.isEmpty())
        return failure(event, refusal);
    // In flight only the attitude display may change: that comes first.
    if (const QString refusal = controller->heliConfigRefusal(config); !refusal.isEmpty())
        return failure(event, refusal);
    // In flight only the attitude display gets this far, on the channels
    // that fly. Else the result must fly as a whole, whatever the profile
    // came with, and leave the button mappings their channels.
    if (controller->heliControlsRefusal().isEmpty()) {
        auto conflict = config.channelConflict(current);
        const ButtonMappings mappings = controller->buttonMappings();
        // Only the first conflict is reported. One found by channelConflict wins over a clash with
        // a mapping, and the motor's clash wins over the arm switch's.
        for (const HeliControl control : {HeliControl::Motor, HeliControl::Arm}) {
            if (!conflict)
                conflict = config.mappingConflict(control, mappings);
        }
        if (conflict)
            return failure(event, conflictText(*conflict));
    }
    // In memory only, the live rate mode left alone; the file is written by
    // the save request or the next save of the profile.
    if (QString refusal; !controller->applyHelicopterConfig(config, &refusal))
        return failure(event, refusal);
    return reply(event, true);
}

QJsonObject WsHelicopterHandler::captureCalibration(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString function = in.requiredString("function");
    const QString point = in.requiredString("point");
    if (!in.ok())
        return failure(event, in.firstError());
    if (const QString refusal = notAHelicopter(); !refusal.isEmpty())
        return failure(event, refusal);
    // In flight the stick is wherever the pilot holds it, and a new point
    // would move the helicopter with the sticks still.
    if (!controller->heliControlsRefusal().isEmpty())
        return failure(event, QStringLiteral("Stop transmission before capturing calibration points"));
    // The point is written into this copy, and nothing changes for the controller until
    // applyHelicopterConfig accepts it.
    HelicopterConfig config = controller->helicopterConfig();
    // The settings to change, the device to read and the control to sample must belong together,
    // so each branch below sets them as a group. Roll is the starting value of control, which is
    // why its branch leaves it alone.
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
    // A pointer to member lets the three points share one path: it names the field, and target
    // says whose field it is.
    float AxisConfig::*field = nullptr;
    if (point == QLatin1String("min"))
        field = &AxisConfig::inputMin;
    else if (point == QLatin1String("center"))
        field = &AxisConfig::inputCenter;
    else if (point == QLatin1String("max"))
        field = &AxisConfig::inputMax;
    else
        return failure(event, QStringLiteral("Unknown point: ") + point);
    // A device that is not there, or an axis it has not reported since it
    // opened, has no position to take.
    if (const QString problem = heliinput::captureProblem(config, control, device); !problem.isEmpty())
        return failure(event, problem);
    // What the frame calibrates: two pedals as their combined travel.
    const float value = heliinput::calibrationSample(config, control, device);
    // One request stores one point. The other two stay as they were, and no order among the three
    // is asked for here.
    target->*field = value;
    // Set with each captured point, so the control has calibration on from the first capture, with
    // the remaining points still as stored.
    target->useCalibration = true;
    if (QString refusal; !controller->applyHelicopterConfig(config, &refusal))
        return failure(event, refusal);
    QJsonObject out = reply(event, true);
    // The sample is placed at the top level of the reply, beside "event", and not inside "data".
    out.insert(QStringLiteral("value"), double(value));
    return out;
}

QJsonObject WsHelicopterHandler::getOutput(const QString& event, const QJsonObject&)
{
    const HelicopterConfig c = controller->helicopterConfig();
    // The rate scale applies to roll, pitch and rudder only; the collective is computed without
    // it.
    const float k = controller->heliRateScale();
    // The controls read as the frame and the window read them: a stick that
    // has not moved is centred, two pedals give their combined travel.
    auto cyclic = [&](const AxisConfig& config, heliinput::Control control, const InputDevice* device,
                      int channel) {
        const float raw = heliinput::calibrationSample(c, control, device);
        // Calibration gives the full command and the rate scale then reduces it: a command of 1.0
        // at a scale of 0.5 is reported as 50 percent. The final true handles the axis as a
        // centred one; the collective passes false.
        const float v = QuorvexController::applyAxisCalibration(config, raw, true) * k;
        return channelOutput(channel, CrsfProtocol::floatToChannel(v), roundHalfAway(v * 100.0));
    };
    const float raw =
        heliinput::calibrationSample(c, heliinput::Control::Collective, controller->heliThrottle());
    float y = 0.0f;
    if (c.pitchCurve.enabled) {
        // The curve is entered with the lever's full travel from 0 to 1, so the configured idle
        // and top are replaced in a copy. With them left in, the curve's outer points could be out
        // of the lever's reach.
        AxisConfig full = c.throttleConfig;
        full.minOutput = 0.0f;
        full.maxOutput = 1.0f;
        const float x = std::clamp(QuorvexController::applyAxisCalibration(full, raw, false), 0.0f, 1.0f);
        // Five points make four equal segments: the whole part of s is the segment and the rest is
        // the way through it. With points 0, 0.3, 0.5, 0.7, 1 and x = 0.625, s is 2.5, i is 2 and
        // y is 0.5 + 0.2 * 0.5 = 0.6.
        const float s = x * 4.0f;
        const int i = int(s);
        const auto& p = c.pitchCurve.points;
        // At full travel s is 4 and there is no point after the last, so the last point is taken
        // directly instead of reading past the array.
        y = i >= 4
            ? p[4]
            : std::clamp(p[size_t(i)] + (p[size_t(i) + 1] - p[size_t(i)]) * (s - float(i)), 0.0f, 1.0f);
    } else {
        // Without the curve the configured idle and top apply, and the calibrated value is the
        // output.
        y = QuorvexController::applyAxisCalibration(c.throttleConfig, raw, false);
    }
    // A lever or pedals back in flight that do not count yet, or lost in
    // flight: what goes out is what the frame sends in their place, not
    // what they command.
    const QuorvexController::WaitingHeliInputs waiting = controller->waitingHeliInputs();
    // Done after the curve, so the held collective replaces the result and is not bent by the
    // curve a second time.
    if (waiting.lever || waiting.leverLost)
        y = waiting.collective;
    // The channel value is cut to a whole number while the percent is rounded: y = 0.5 gives 1023
    // from 1023.5, and 50 percent.
    QJsonObject throttle = channelOutput(c.throttleChannel, int(y * 2047.0f), roundHalfAway(y * 100.0));
    // The yaw held for waiting or lost pedals is reported as given; only live pedals go through
    // calibration and the rate scale in cyclic.
    QJsonObject rudder = waiting.pedals || waiting.pedalsLost
        ? channelOutput(
            c.rudderChannel, CrsfProtocol::floatToChannel(waiting.yaw), roundHalfAway(waiting.yaw * 100.0))
        : cyclic(c.rudderConfig, heliinput::Control::Rudder, controller->heliPedals(), c.rudderChannel);
    // Only a lost device is marked. One that is back but does not count yet shows the held value
    // without the mark.
    if (waiting.leverLost)
        throttle.insert(QStringLiteral("lost"), true);
    if (waiting.pedalsLost)
        rudder.insert(QStringLiteral("lost"), true);
    return dataReply(event,
        {{QStringLiteral("roll"),
             cyclic(c.rollConfig, heliinput::Control::Roll, controller->heliJoystick(), c.rollChannel)},
            {QStringLiteral("pitch"),
                cyclic(c.pitchConfig, heliinput::Control::Pitch, controller->heliJoystick(), c.pitchChannel)},
            {QStringLiteral("throttle"), throttle}, {QStringLiteral("rudder"), rudder},
            {QStringLiteral("rateMode"), controller->heliRateMode()}});
}

QJsonObject WsHelicopterHandler::setRateMode(const QString& event, const QJsonObject& data)
{
    // The pilot's switch has three positions: any other number is not one
    // of them, in flight least of all.
    RequestReader in(data);
    const int mode = in.requiredInteger("mode", HeliRateMode::Beginner, HeliRateMode::ThreeD);
    if (!in.ok())
        return failure(event, in.firstError());
    // The reply reads the mode back from the controller, so the client learns the mode in effect
    // and not just the one it asked for.
    controller->setHeliRateMode(mode);
    return reply(event, true, {{QStringLiteral("mode"), controller->heliRateMode()}});
}

QJsonObject WsHelicopterHandler::getArmed(const QString& event, const QJsonObject&)
{
    return dataReply(event, {{QStringLiteral("armed"), controller->heliArmed()}});
}

QJsonObject WsHelicopterHandler::setArmed(const QString& event, const QJsonObject& data)
{
    // Only true or false arms or disarms: anything else is no answer.
    RequestReader in(data);
    const bool armed = in.requiredBoolean("armed");
    if (!in.ok())
        return failure(event, in.firstError());
    // Taken before any change and sent along with the refusal below, so a client can set its
    // display back to the real state.
    const QJsonObject state {{QStringLiteral("armed"), controller->heliArmed()}};
    // The page arms only while transmitting, whatever the arm-at-idle setting.
    if (armed && !controller->heliArmed() && !(controller->isRunning() && controller->isHelicopterMode())) {
        // Only a real change from disarmed to armed can end here. A request to disarm, or to arm
        // what is already armed, goes on to the controller.
        QJsonObject out = failure(event, tr("Start transmission before arming the motor."));
        out.insert(QStringLiteral("data"), state);
        return out;
    }
    // A refusal of the controller (the collective not at idle) is answered
    // as one, with its reason.
    QString refusal;
    // Errors reach the client as text only through this signal, so it is watched just for the call
    // below. The connection must end before this method returns, because the lambda holds a
    // reference to the local refusal.
    const QMetaObject::Connection watch =
        connect(controller, &QuorvexController::errorOccurred, this, [&refusal](const QString& error) {
            // The first error is kept; later ones during the same call do not overwrite it.
            if (refusal.isEmpty())
                refusal = error;
        });
    controller->setHeliArmed(armed);
    disconnect(watch);
    const QJsonObject after {{QStringLiteral("armed"), controller->heliArmed()}};
    // Success is judged by the state after the call. If the client asked for true and the
    // controller still says false, the reply is a failure with the caught reason, or a general
    // text if no error was signalled.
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
    RequestReader in(data);
    // Trimming makes a name of spaces count as no name, which keeps the profile's own.
    const QString typed = in.string("name").trimmed();
    if (!in.ok())
        return failure(event, in.firstError());
    if (!typed.isEmpty()) {
        // Checked before the profile manager is called, so a bad name neither creates a profile
        // nor switches the active one.
        if (const QString problem = NameRules::problem(typed, NameRules::Kind::Profile); !problem.isEmpty())
            return failure(event, problem);
    }
    ProfileManager* manager = controller->profileManager();
    const QString id = manager->ensureActiveForVehicleType(
        kHelicopter, typed.isEmpty() ? QStringLiteral("RC Helicopter") : typed);
    // A helicopter profile that could not be created leaves another one
    // active, which must keep its name.
    const Profile* profile = manager->profile(id);
    // The id may belong to no profile or to one of another vehicle type; both are answered with
    // the store's error before anything is renamed.
    if (!profile || profile->vehicleType != kHelicopter)
        return failure(event, storeError());
    // Kept as a separate value because the reply still needs it after the rename.
    const QString name = typed.isEmpty() ? profile->name : typed;
    // The rename is skipped when the name already fits, as for a profile just created under the
    // typed name. A failed rename ends the test early, so the profile is not saved and the store's
    // error is returned.
    if ((name != profile->name && !manager->renameProfile(id, name)) || !manager->saveActiveProfile())
        return failure(event, storeError());
    return reply(event, true, {{QStringLiteral("profileId"), id}, {QStringLiteral("name"), name}});
}

} // namespace quorvex
