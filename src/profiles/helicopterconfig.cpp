/*
 * Carries a helicopter's settings to and from JSON and decides whether they let it start. Controls
 * are given channels by number, so the checks look for a control outside its range, two controls
 * on one channel, and button mappings that a control overwrites or that lie outside the mapped
 * channels. The control checks rest on inUse, channelOf and channelRange; groundedNotice runs the
 * checks of the whole record in order and turns the first fault into text. Loading does not move a
 * badly placed control, so a stored fault reaches these checks unchanged.
 */
#include "profiles/helicopterconfig.h"

#include "profiles/buttonmapping.h"
#include "profiles/jsonfields.h"
#include "profiles/outputrange.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <utility>

namespace quorvex {

using namespace jsonfields;

namespace {

// In the order the frame writes them.
constexpr HeliControl kControls[] = {HeliControl::Roll, HeliControl::Pitch, HeliControl::Collective,
    HeliControl::Rudder, HeliControl::Motor, HeliControl::Arm};

// Gives the free functions and the plain structs here one shared translation context. Texts filed
// under another context would not be found and would appear untranslated.
QString tr(const char* text)
{
    return QCoreApplication::translate("quorvex::HelicopterConfig", text);
}

QString controlName(HeliControl control)
{
    // Without a default label the compiler can warn when a control is added to the enum. Arm
    // leaves by break so that the function still ends in a return.
    switch (control) {
    case HeliControl::Roll:
        return tr("roll");
    case HeliControl::Pitch:
        return tr("pitch");
    case HeliControl::Collective:
        return tr("collective");
    case HeliControl::Rudder:
        return tr("rudder");
    case HeliControl::Motor:
        return tr("motor");
    case HeliControl::Arm:
        break;
    }
    return tr("arm switch");
}

bool offRange(HeliControl control, int channel)
{
    const auto [first, last] = HelicopterConfig::channelRange(control);
    // Both ends belong to the range: for the motor, 5 (CH6) and 15 (CH16) pass and 4 does not.
    return channel < first || channel > last;
}

} // namespace

QString HeliChannelConflict::text() const
{
    const QString name = controlName(control);
    // Must come before the last return: a mapping conflict holds the same control in both fields,
    // so the text there would say that the motor clashes with the motor.
    if (mapping) {
        // A set but empty name is a mapping without a name; an unset one means that no mapping is
        // involved.
        if (mapping->isEmpty())
            return tr("The %1 cannot share CH%2 with a button mapping.").arg(name).arg(channel + 1);
        // The mapping's name goes in last. Chained arg() calls fill the lowest marker left, so a
        // name containing %1, put in earlier, would swallow a later value.
        return tr("The %1 cannot share CH%2 with the button mapping “%3”.")
            .arg(name)
            .arg(channel + 1)
            .arg(*mapping);
    }
    if (outOfRange())
        return tr("The %1 cannot use CH%2.").arg(name).arg(channel + 1);
    return tr("The %1 cannot share CH%2 with the %3.").arg(name).arg(channel + 1).arg(controlName(other));
}

QString HeliChannelConflict::notice() const
{
    return tr("%1 The helicopter does not start until it is moved to another channel.").arg(text());
}

QString HeliMappingFault::text() const
{
    // As the button mapping dialog names its mappings.
    const QString mapping =
        name.isEmpty() ? tr("Mapping %1").arg(position + 1) : QStringLiteral("\u201C%1\u201D").arg(name);
    // The two-argument arg() fills both markers in one pass, so a percent sequence in the
    // mapping's name is not taken for a marker.
    return tr("%1: %2").arg(mapping, reason);
}

QString HeliMappingFault::notice() const
{
    return tr("%1 The helicopter does not start until the mapping is moved to another channel.").arg(text());
}

HeliArmSwitch HeliArmSwitch::fromJson(const QJsonObject& o)
{
    HeliArmSwitch a;
    // The fallbacks equal the member initialisers, so an empty object gives the default switch:
    // off, on channel 4 (CH5), with 2012 and 988.
    a.enabled = readBool(o, "enabled", false);
    a.channel = readInt(o, "channel", 4);
    a.onUs = readInt(o, "onUs", 2012);
    a.offUs = readInt(o, "offUs", 988);
    return a;
}

QJsonObject HeliArmSwitch::toJson() const
{
    QJsonObject o;
    o.insert(key("enabled"), enabled);
    o.insert(key("channel"), channel);
    o.insert(key("onUs"), onUs);
    o.insert(key("offUs"), offUs);
    return o;
}

HeliDualRates HeliDualRates::fromJson(const QJsonObject& o)
{
    HeliDualRates r;
    r.enabled = readBool(o, "enabled", true);
    r.beginnerPct = readInt(o, "beginnerPct", 60);
    r.sportPct = readInt(o, "sportPct", 80);
    r.threeDPct = readInt(o, "threeDPct", 100);
    r.activeMode = readInt(o, "activeMode", HeliRateMode::Beginner);
    return r;
}

QJsonObject HeliDualRates::toJson() const
{
    QJsonObject o;
    o.insert(key("enabled"), enabled);
    o.insert(key("beginnerPct"), beginnerPct);
    o.insert(key("sportPct"), sportPct);
    o.insert(key("threeDPct"), threeDPct);
    o.insert(key("activeMode"), activeMode);
    return o;
}

HeliCurve HeliCurve::fromJson(const QJsonObject& o)
{
    HeliCurve c;
    c.enabled = readBool(o, "enabled", false);
    const QJsonArray points = readArray(o, "points");
    // Stops at the shorter list. With three stored points, the first three are read and the last
    // two keep 0.75 and 1.0; entries after the fifth are ignored.
    for (qsizetype i = 0; i < qsizetype(c.points.size()) && i < points.size(); ++i)
        c.points[i] = toFloat(points.at(i), c.points[i]);
    return c;
}

QJsonObject HeliCurve::toJson() const
{
    QJsonArray pointArray;
    for (float p : points)
        pointArray.append(fromFloat(p));
    QJsonObject o;
    o.insert(key("enabled"), enabled);
    o.insert(key("points"), pointArray);
    return o;
}

HelicopterConfig HelicopterConfig::fromJson(const QJsonObject& o)
{
    HelicopterConfig h;

    // An input group that is present reads its axes with fallbacks that are
    // not the constructed defaults (1 and 2 for pitch and throttle); files rely
    // on it, so it stays.
    const QJsonObject inputs = readObject(o, "inputs");
    if (has(inputs, "joystick")) {
        const QJsonObject joystick = readObject(inputs, "joystick");
        h.joystickDevice = DeviceConfig::fromJson(readObject(joystick, "device"));
        h.joystickXAxis = readInt(joystick, "xAxis", 0);
        // A joystick object without yAxis gives axis 1, while no joystick object at all leaves
        // pitch on axis 4. The throttle below differs in the same way, with 2 and 5.
        h.joystickYAxis = readInt(joystick, "yAxis", 1);
    }
    if (has(inputs, "throttle")) {
        const QJsonObject throttle = readObject(inputs, "throttle");
        h.throttleDevice = DeviceConfig::fromJson(readObject(throttle, "device"));
        h.throttleAxis = readInt(throttle, "axis", 2);
    }
    if (has(inputs, "pedals")) {
        const QJsonObject pedals = readObject(inputs, "pedals");
        h.pedalsDevice = DeviceConfig::fromJson(readObject(pedals, "device"));
        h.pedalsAxis = readInt(pedals, "axis", 3);
        h.pedalsAxis2 = readInt(pedals, "axis2", -1);
        h.pedalsDifferential = readBool(pedals, "differential", false);
    }

    // Unlike the drive axes, these take their name from the object.
    const QJsonObject calibration = readObject(o, "calibration");
    // An absent axis is skipped because assigning the result would replace the whole axis,
    // including the name it was constructed with.
    if (has(calibration, "roll"))
        h.rollConfig = AxisConfig::fromJson(readObject(calibration, "roll"));
    if (has(calibration, "pitch"))
        h.pitchConfig = AxisConfig::fromJson(readObject(calibration, "pitch"));
    if (has(calibration, "throttle"))
        h.throttleConfig = AxisConfig::fromJson(readObject(calibration, "throttle"));
    if (has(calibration, "rudder"))
        h.rudderConfig = AxisConfig::fromJson(readObject(calibration, "rudder"));

    // No presence test is needed: the fallbacks equal the constructed defaults, so a missing group
    // and missing keys give the same channels.
    const QJsonObject channels = readObject(o, "channels");
    h.rollChannel = readInt(channels, "roll", 0);
    h.pitchChannel = readInt(channels, "pitch", 1);
    h.throttleChannel = readInt(channels, "throttle", 2);
    h.rudderChannel = readInt(channels, "rudder", 3);

    const QJsonObject fly = readObject(o, "fly");
    h.armAtIdle = readBool(fly, "armAtIdle", true);
    h.softStart = readBool(fly, "softStart", false);
    h.softStartSec = readInt(fly, "softStartSec", 3);
    if (has(fly, "arm"))
        h.arm = HeliArmSwitch::fromJson(readObject(fly, "arm"));
    if (has(fly, "dualRates"))
        h.dualRates = HeliDualRates::fromJson(readObject(fly, "dualRates"));
    if (has(fly, "pitchCurve"))
        h.pitchCurve = HeliCurve::fromJson(readObject(fly, "pitchCurve"));
    if (has(fly, "throttleCurve"))
        h.throttleCurve = HeliCurve::fromJson(readObject(fly, "throttleCurve"));
    // The motor's channel is kept in the fly group with the curve that drives it, not among the
    // channels above; toJson has to keep the same split.
    h.motorChannel = readInt(fly, "motorChannel", 5);

    const QJsonObject attitude = readObject(o, "attitude");
    h.invertPitch = readBool(attitude, "invertPitch", false);
    h.invertRoll = readBool(attitude, "invertRoll", false);
    h.invertYaw = readBool(attitude, "invertYaw", false);
    return h;
}

// mappingChannelFault takes its limits from these pairs, so changing the last flight channel or
// the last arm channel also moves the span open to button mappings.
std::pair<int, int> HelicopterConfig::channelRange(HeliControl control)
{
    switch (control) {
    case HeliControl::Motor:
        return {5, 15};
    case HeliControl::Arm:
        return {4, 15};
    // The flight controls share one range, so they may trade channels freely as long as no two end
    // up on the same one.
    default:
        return {0, 3};
    }
}

int HelicopterConfig::channelOf(HeliControl control) const
{
    switch (control) {
    case HeliControl::Roll:
        return rollChannel;
    case HeliControl::Pitch:
        return pitchChannel;
    case HeliControl::Collective:
        return throttleChannel;
    case HeliControl::Rudder:
        return rudderChannel;
    case HeliControl::Motor:
        return motorChannel;
    case HeliControl::Arm:
        return arm.channel;
    }
    // Reached only by a value outside the enum. -1 lies below each range, so offRange rejects it.
    return -1;
}

// A control that is not in use keeps its channel number but does not occupy the channel. With the
// throttle curve and the arm switch off, as by default, only the four flight controls can clash.
bool HelicopterConfig::inUse(HeliControl control) const
{
    if (control == HeliControl::Motor)
        return throttleCurve.enabled;
    if (control == HeliControl::Arm)
        return arm.enabled;
    return true;
}

std::optional<HeliChannelConflict> HelicopterConfig::channelConflict(HeliControl control) const
{
    if (!inUse(control))
        return std::nullopt;
    const int channel = channelOf(control);
    // Naming the control as its own other is how a range fault is marked; outOfRange() reads it
    // back from that.
    if (offRange(control, channel))
        return HeliChannelConflict {control, channel, control, std::nullopt};
    // The first match in kControls order is named: with roll, pitch and rudder all on 1, asking
    // about the rudder names the roll.
    for (const HeliControl other : kControls) {
        if (other != control && inUse(other) && channelOf(other) == channel)
            return HeliChannelConflict {control, channel, other, std::nullopt};
    }
    return std::nullopt;
}

// Takes two passes. With roll and pitch both on 0 and the motor in use on 4, the motor is
// reported, although the roll comes earlier in the list and clashes.
std::optional<HeliChannelConflict> HelicopterConfig::channelConflict() const
{
    // One off its channels first: it is the one to move.
    for (const HeliControl control : kControls) {
        if (inUse(control) && offRange(control, channelOf(control)))
            return HeliChannelConflict {control, channelOf(control), control, std::nullopt};
    }
    // Only clashes are left by now, and each is reported from its earlier control: roll and pitch
    // on one channel name the roll, with the pitch as the other.
    for (const HeliControl control : kControls) {
        if (auto conflict = channelConflict(control))
            return conflict;
    }
    return std::nullopt;
}

std::optional<HeliChannelConflict> HelicopterConfig::channelConflict(const HelicopterConfig& before) const
{
    // Starts from what the edit touched. If the rudder moves from 3 to 1, where the pitch already
    // is, the rudder is named; channelConflict() alone would name the pitch.
    for (const HeliControl control : kControls) {
        const int channel = channelOf(control);
        // Switching on counts as a change even on the same channel: an arm switch left on 5 begins
        // to clash with a motor in use there only once it is enabled.
        const bool switchedOn = inUse(control) && !before.inUse(control);
        if (channel == before.channelOf(control) && !switchedOn)
            continue;
        // Not covered by the call below, which returns nothing for a control not in use: a motor
        // moved to 4 with its curve off is refused only here.
        if (offRange(control, channel))
            return HeliChannelConflict {control, channel, control, std::nullopt};
        if (auto conflict = channelConflict(control))
            return conflict;
    }
    // What it had already counts too: a stored clash flies no better.
    return channelConflict();
}

// Sees the overlap from one control's side. mappingFault starts from the mappings instead and also
// finds those outside the mapped span; groundedNotice relies on that one.
std::optional<HeliChannelConflict> HelicopterConfig::mappingConflict(
    HeliControl control, const ButtonMappings& mappings) const
{
    if ((control != HeliControl::Motor && control != HeliControl::Arm) || !inUse(control))
        return std::nullopt;
    const int channel = channelOf(control);
    if (!mappings.drives(channel))
        return std::nullopt;
    // Named after the first mapping with an input there.
    for (const ButtonMapping& m : mappings.mappings) {
        if (m.channel == channel && m.buttonIndex >= 0)
            return HeliChannelConflict {control, channel, control, m.name};
    }
    // Reached when drives() says yes but the loop finds no mapping with an input on the channel.
    // The name is set but empty, which selects the wording for an unnamed mapping.
    return HeliChannelConflict {control, channel, control, QString()};
}

std::optional<HeliControl> HelicopterConfig::writerOf(int channel) const
{
    std::optional<HeliControl> writer;
    // Runs to the end instead of stopping at the first match, so the order of kControls decides
    // the answer: with motor and arm switch both in use on 5, it is the arm switch. That order has
    // to stay the frame's write order.
    for (const HeliControl control : kControls) {
        if (inUse(control) && channelOf(control) == channel)
            writer = control; // the frame's last write to a shared channel wins
    }
    return writer;
}

// Each text includes its article so that mappingChannelFault can insert it unchanged; controlName
// gives bare names for sentences that supply their own.
QString HelicopterConfig::writerName(HeliControl control)
{
    switch (control) {
    case HeliControl::Roll:
        return tr("the roll");
    case HeliControl::Pitch:
        return tr("the pitch");
    case HeliControl::Collective:
        return tr("the collective");
    case HeliControl::Rudder:
        return tr("the rudder");
    case HeliControl::Motor:
        return tr("the motor throttle");
    case HeliControl::Arm:
        break;
    }
    return tr("the arm switch");
}

QString HelicopterConfig::mappingChannelFault(int channel) const
{
    // Asked before the span is tested, so a mapping on 2 with the collective there is told what
    // writes CH3. The wording about mapped channels is left for channels that no control in use
    // holds.
    if (const auto writer = writerOf(channel))
        return tr("CH%1 is written by %2 on every frame, so a button mapping there would never act.")
            .arg(channel + 1)
            .arg(writerName(*writer));
    // The span begins just after the flight controls and ends with the arm switch's range: 3 + 1 =
    // 4 to 15, shown to the user as CH5 to CH16.
    const int firstMapped = channelRange(HeliControl::Rudder).second + 1;
    const int lastMapped = channelRange(HeliControl::Arm).second;
    if (channel < firstMapped || channel > lastMapped)
        return tr("CH%1 is not one of the helicopter's mapped channels (CH%2 to CH%3), so a button mapping "
                  "there would never act.")
            .arg(channel + 1)
            .arg(firstMapped + 1)
            .arg(lastMapped + 1);
    return QString();
}

std::optional<HeliMappingFault> HelicopterConfig::mappingFault(const ButtonMappings& mappings) const
{
    for (qsizetype i = 0; i < mappings.mappings.size(); ++i) {
        const ButtonMapping& m = mappings.mappings.at(i);
        // A negative index means no input is assigned, so such a mapping may sit on any channel
        // without grounding the helicopter.
        if (m.buttonIndex < 0)
            continue;
        // The list index is kept because the mapping may have no name: text() then shows index 2
        // as Mapping 3.
        if (QString reason = mappingChannelFault(m.channel); !reason.isEmpty())
            return HeliMappingFault {m.name, int(i), m.channel, std::move(reason)};
    }
    return std::nullopt;
}

// Only the first fault is returned, so curing one can bring up the next. Callers have to ask again
// after each change until the text is empty.
QString HelicopterConfig::groundedNotice(const ButtonMappings& mappings) const
{
    if (const auto conflict = channelConflict())
        return conflict->notice();
    if (const auto fault = mappingFault(mappings))
        return fault->notice();
    if (const auto fault = outputRangeFault(*this))
        return fault->notice();
    return QString();
}

// Writes values even when they equal the defaults. For the inputs this matters: a pitch axis of 4
// left out of the joystick object would load back as 1.
QJsonObject HelicopterConfig::toJson() const
{
    QJsonObject joystick;
    joystick.insert(key("device"), joystickDevice.toJson());
    joystick.insert(key("xAxis"), joystickXAxis);
    joystick.insert(key("yAxis"), joystickYAxis);
    QJsonObject throttle;
    throttle.insert(key("device"), throttleDevice.toJson());
    throttle.insert(key("axis"), throttleAxis);
    QJsonObject pedals;
    pedals.insert(key("device"), pedalsDevice.toJson());
    pedals.insert(key("axis"), pedalsAxis);
    pedals.insert(key("axis2"), pedalsAxis2);
    pedals.insert(key("differential"), pedalsDifferential);
    QJsonObject inputs;
    inputs.insert(key("joystick"), joystick);
    inputs.insert(key("throttle"), throttle);
    inputs.insert(key("pedals"), pedals);

    QJsonObject calibration;
    calibration.insert(key("roll"), rollConfig.toJson());
    calibration.insert(key("pitch"), pitchConfig.toJson());
    calibration.insert(key("throttle"), throttleConfig.toJson());
    calibration.insert(key("rudder"), rudderConfig.toJson());

    QJsonObject channels;
    channels.insert(key("roll"), rollChannel);
    channels.insert(key("pitch"), pitchChannel);
    // This is the collective's channel, as in channelOf; the motor's is written below as
    // motorChannel.
    channels.insert(key("throttle"), throttleChannel);
    channels.insert(key("rudder"), rudderChannel);

    QJsonObject fly;
    fly.insert(key("armAtIdle"), armAtIdle);
    fly.insert(key("softStart"), softStart);
    fly.insert(key("softStartSec"), softStartSec);
    // The switch, rates and curves are written even while disabled, so their channel, percentages
    // and points are still there when they are enabled again.
    fly.insert(key("arm"), arm.toJson());
    fly.insert(key("dualRates"), dualRates.toJson());
    fly.insert(key("pitchCurve"), pitchCurve.toJson());
    fly.insert(key("throttleCurve"), throttleCurve.toJson());
    fly.insert(key("motorChannel"), motorChannel);

    QJsonObject attitude;
    attitude.insert(key("invertPitch"), invertPitch);
    attitude.insert(key("invertRoll"), invertRoll);
    attitude.insert(key("invertYaw"), invertYaw);

    // These group names have to match the ones fromJson looks up, or the settings below them would
    // fall back to defaults on loading.
    QJsonObject o;
    o.insert(key("inputs"), inputs);
    o.insert(key("calibration"), calibration);
    o.insert(key("channels"), channels);
    o.insert(key("fly"), fly);
    o.insert(key("attitude"), attitude);
    return o;
}

} // namespace quorvex
