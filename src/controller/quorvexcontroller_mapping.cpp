// The button-mapping engine: wheel buttons, hat directions and axis halves
// mapped to RC channels. It runs on every transmit tick, so it walks the
// mapping list in place and builds no lists of its own.

#include "controller/quorvexcontroller.h"

#include <QSet>

#include <algorithm>
#include <functional>

namespace quorvex {

namespace {

constexpr int kFirstHatCode = 128;
constexpr int kFirstAxisHalfCode = 144;
constexpr int kEndOfCodes = 160; // codes per device
constexpr float kAxisHalfThreshold = 0.5f;

// The mapping's inputs in the order buttonsForMapping lists them; stops at
// the first input for which fn returns true and reports it.
template<typename Fn>
bool anyInput(const ButtonMapping& m, const Fn& fn)
{
    if (m.buttonIndex >= 0 && fn(m.buttonIndex))
        return true;
    for (int code : m.extraButtons) {
        if (code >= 0 && fn(code))
            return true;
    }
    return false;
}

template<typename Fn>
void forEachInput(const ButtonMapping& m, const Fn& fn)
{
    anyInput(m, [&fn](int code) {
        fn(code);
        return false;
    });
}

bool isRampMode(int mode)
{
    return mode == ButtonMappingMode::HoldToRaise || mode == ButtonMappingMode::HoldToLower;
}

// The mappings that act on a press rather than while an input is held.
bool actsOnPress(const ButtonMapping& m)
{
    return m.buttonIndex >= 0
        && (m.mode == ButtonMappingMode::Toggle || m.mode == ButtonMappingMode::SwitchPosition);
}

// Whether two mappings drive their channel alike: the name and the pit
// limiter play no part in the channel's value.
bool drivesAlike(const ButtonMapping& a, const ButtonMapping& b)
{
    return a.buttonIndex == b.buttonIndex && a.extraButtons == b.extraButtons && a.channel == b.channel
        && a.mode == b.mode && a.outputValue == b.outputValue && a.rateUnitsPerSec == b.rateUnitsPerSec
        && a.minValue == b.minValue && a.maxValue == b.maxValue && a.startValue == b.startValue;
}

// Whether both lists drive channel c alike: the same mappings on it, in the
// same order (the engine reads the order).
bool channelDrivenAlike(const QList<ButtonMapping>& a, const QList<ButtonMapping>& b, int c)
{
    auto onChannel = [c](const ButtonMapping& m) { return m.buttonIndex >= 0 && m.channel == c; };
    auto i = std::find_if(a.cbegin(), a.cend(), onChannel);
    auto j = std::find_if(b.cbegin(), b.cend(), onChannel);
    while (i != a.cend() && j != b.cend()) {
        if (!drivesAlike(*i, *j))
            return false;
        i = std::find_if(i + 1, a.cend(), onChannel);
        j = std::find_if(j + 1, b.cend(), onChannel);
    }
    return i == a.cend() && j == b.cend();
}

template<typename T>
void copyEntry(QHash<int, T>& to, const QHash<int, T>& from, int key)
{
    const auto it = from.constFind(key);
    if (it != from.constEnd())
        to.insert(key, *it);
    else
        to.remove(key);
}

// The classes of mappings that keep a state of their channel: each class
// has its own table, read by the engine.
bool isToggle(const ButtonMapping& m)
{
    return m.mode == ButtonMappingMode::Toggle;
}

bool isSwitchPosition(const ButtonMapping& m)
{
    return m.mode == ButtonMappingMode::SwitchPosition;
}

bool isRamp(const ButtonMapping& m)
{
    return isRampMode(m.mode);
}

// Whether a mapping of the class on channel c in `next` is one of `live`'s,
// known by its inputs: then the channel's state of that class is that
// mapping's, edited. Otherwise every such mapping is new on the channel (or
// there is none left), and the state of the mappings that went goes with
// them.
bool classCarriesOn(
    const ButtonMappings& next, const ButtonMappings& live, int c, bool (*inClass)(const ButtonMapping&))
{
    auto ofClass = [c, inClass](
                       const ButtonMapping& m) { return m.buttonIndex >= 0 && m.channel == c && inClass(m); };
    return std::any_of(next.mappings.cbegin(), next.mappings.cend(), [&](const ButtonMapping& m) {
        return ofClass(m)
            && std::any_of(live.mappings.cbegin(), live.mappings.cend(),
                [&](const ButtonMapping& was) { return ofClass(was) && was.sharesInputsWith(m); });
    });
}

// What is kept as an input's last reading for a press. An input that cannot
// be read (its controller is away) has no reading a later one could follow:
// it counts as held until it is read released.
bool lastReading(int code, bool pressed, const std::function<bool(int)>& answers)
{
    return pressed || (answers && !answers(code));
}

} // namespace

void QuorvexController::updateMappedChannels(ButtonMappings& mappings, int* channels, int first, int last,
    const std::function<bool(int)>& pressed, int dtMs, const std::function<bool(int)>& answers)
{
    const QList<ButtonMapping>& list = mappings.mappings;
    auto isPressed = [&pressed](const ButtonMapping& m) { return anyInput(m, pressed); };

    for (int c = first; c <= last; ++c) {
        // What the channel's candidates are, and the values the first
        // candidate of each class brings.
        bool hasSwitch = false, hasToggle = false, hasRamp = false, hasHeld = false;
        int switchDefault = 0, toggleOn = 0, toggleOff = 0, rampStart = 0, released = 0;
        int rampLo = 0, rampHi = 0;
        for (const ButtonMapping& m : list) {
            if (m.buttonIndex < 0 || m.channel != c)
                continue;
            if (m.mode == ButtonMappingMode::SwitchPosition) {
                if (!hasSwitch)
                    switchDefault = m.startValue;
                hasSwitch = true;
            } else if (m.mode == ButtonMappingMode::Toggle) {
                if (!hasToggle) {
                    toggleOn = m.outputValue;
                    toggleOff = m.startValue;
                }
                hasToggle = true;
            } else if (isRampMode(m.mode)) {
                if (!hasRamp) {
                    rampStart = m.startValue;
                    rampLo = m.minValue;
                    rampHi = m.maxValue;
                }
                rampLo = std::min(rampLo, m.minValue);
                rampHi = std::max(rampHi, m.maxValue);
                hasRamp = true;
            } else {
                if (!hasHeld)
                    released = m.startValue;
                hasHeld = true;
            }
        }

        if (hasSwitch) {
            for (const ButtonMapping& m : list) {
                if (m.buttonIndex < 0 || m.channel != c || m.mode != ButtonMappingMode::SwitchPosition)
                    continue;
                forEachInput(m, [&](int code) {
                    const bool p = pressed(code);
                    if (p && !mappings.previousPressed.value(code))
                        mappings.switchValues.insert(c, m.outputValue);
                    mappings.previousPressed.insert(code, lastReading(code, p, answers));
                });
            }
            const auto chosen = mappings.switchValues.constFind(c);
            channels[c] = chosen != mappings.switchValues.constEnd() ? *chosen : switchDefault;
        } else if (hasToggle) {
            for (const ButtonMapping& m : list) {
                if (m.buttonIndex < 0 || m.channel != c || m.mode != ButtonMappingMode::Toggle)
                    continue;
                forEachInput(m, [&](int code) {
                    const bool p = pressed(code);
                    if (p && !mappings.previousPressed.value(code))
                        mappings.toggleStates.insert(c, !mappings.toggleStates.value(c));
                    mappings.previousPressed.insert(code, lastReading(code, p, answers));
                });
            }
            channels[c] = mappings.toggleStates.value(c) ? toggleOn : toggleOff;
        } else if (hasRamp) {
            auto ramp = mappings.rampValues.find(c);
            if (ramp == mappings.rampValues.end())
                ramp = mappings.rampValues.insert(c, double(rampStart));
            double v = *ramp;
            for (const ButtonMapping& m : list) {
                if (m.buttonIndex < 0 || m.channel != c || !isRampMode(m.mode) || !isPressed(m))
                    continue;
                const double delta = double(m.rateUnitsPerSec) * dtMs / 1000.0;
                v += m.mode == ButtonMappingMode::HoldToRaise ? delta : -delta;
            }
            // The lower end wins should a damaged profile give lo above hi.
            v = std::max(double(rampLo), std::min(v, double(rampHi)));
            *ramp = v;
            channels[c] = static_cast<int>(v);
        } else if (hasHeld) {
            channels[c] = released;
            for (const ButtonMapping& m : list) {
                if (m.buttonIndex < 0 || m.channel != c || m.mode != ButtonMappingMode::Press)
                    continue;
                if (isPressed(m))
                    channels[c] = m.outputValue;
            }
        }
    }
}

QList<int> QuorvexController::buttonsForMapping(const ButtonMapping& mapping)
{
    QList<int> inputs;
    forEachInput(mapping, [&inputs](int code) { inputs.append(code); });
    return inputs;
}

void QuorvexController::takePresentInputs(ButtonMappings& mappings, const std::function<bool(int)>& pressed,
    const std::function<bool(int)>& answers)
{
    mappings.previousPressed.clear();
    for (const ButtonMapping& m : std::as_const(mappings.mappings)) {
        if (!actsOnPress(m))
            continue;
        forEachInput(m, [&](int code) {
            mappings.previousPressed.insert(code, lastReading(code, pressed(code), answers));
        });
    }
}

void QuorvexController::carryMappingState(
    ButtonMappings& next, const ButtonMappings& live, const std::function<bool(int)>& pressed)
{
    QSet<int> channels;
    auto collect = [&channels](const auto& table) {
        for (auto it = table.keyBegin(); it != table.keyEnd(); ++it)
            channels.insert(*it);
    };
    for (const ButtonMappings& tables : {std::cref(live), std::cref(next)}) {
        collect(tables.rampValues);
        collect(tables.toggleStates);
        collect(tables.switchValues);
    }
    for (const int c : std::as_const(channels)) {
        if (channelDrivenAlike(next.mappings, live.mappings, c)) {
            copyEntry(next.rampValues, live.rampValues, c);
            copyEntry(next.toggleStates, live.toggleStates, c);
            copyEntry(next.switchValues, live.switchValues, c);
            continue;
        }
        // Whatever a caller copied for a mapping new on the channel is not
        // its state: it starts off, at its first position or at its start.
        if (!classCarriesOn(next, live, c, isRamp))
            next.rampValues.remove(c);
        if (!classCarriesOn(next, live, c, isToggle))
            next.toggleStates.remove(c);
        if (!classCarriesOn(next, live, c, isSwitchPosition))
            next.switchValues.remove(c);
    }

    next.previousPressed.clear();
    for (const ButtonMapping& m : std::as_const(next.mappings)) {
        if (!actsOnPress(m))
            continue;
        forEachInput(m, [&](int code) {
            const auto read = live.previousPressed.constFind(code);
            next.previousPressed.insert(
                code, read != live.previousPressed.constEnd() ? *read : pressed(code));
        });
    }
}

bool QuorvexController::mappedInputPressed(const InputDevice* device, int code)
{
    if (!device || code < 0)
        return false;
    if (code < kFirstHatCode)
        return device->button(code);
    if (code < kFirstAxisHalfCode) {
        const int angle = device->pov((code - kFirstHatCode) / 4);
        if (angle < 0)
            return false;
        switch ((code - kFirstHatCode) % 4) {
        case 0:
            return angle < 46 || angle > 314;
        case 1:
            return angle >= 45 && angle <= 135;
        case 2:
            return angle >= 135 && angle <= 225;
        default:
            return angle >= 225 && angle <= 315;
        }
    }
    if (code < kEndOfCodes) {
        // A pedal rests at an end and would always read as one half held.
        const int axis = (code - kFirstAxisHalfCode) / 2;
        if (!device->axisMoved(axis) || !device->axisRestsNearCenter(axis))
            return false;
        const float v = device->axisRaw(axis);
        return (code - kFirstAxisHalfCode) % 2 == 0 ? v >= kAxisHalfThreshold : v <= -kAxisHalfThreshold;
    }
    return false;
}

bool QuorvexController::mappedInputPresent(const InputDevice* device, int code)
{
    if (!device || code < 0)
        return false;
    if (code < kFirstHatCode)
        return device->hasButton(code);
    if (code < kFirstAxisHalfCode)
        return device->hasPov((code - kFirstHatCode) / 4);
    return code < kEndOfCodes && device->hasAxis((code - kFirstAxisHalfCode) / 2);
}

QString QuorvexController::inputCodeName(int code)
{
    if (code >= kFirstAxisHalfCode)
        return tr("axis %1").arg((code - kFirstAxisHalfCode) / 2 + 1);
    if (code >= kFirstHatCode)
        return tr("hat %1").arg((code - kFirstHatCode) / 4 + 1);
    return tr("button %1").arg(code);
}

void QuorvexController::resetMappingState(ButtonMappings& mappings)
{
    mappings.rampValues.clear();
    mappings.toggleStates.clear();
    mappings.switchValues.clear();
    mappings.previousPressed.clear();
    for (const ButtonMapping& m : mappings.mappings) {
        if (m.buttonIndex >= 0 && isRampMode(m.mode) && !mappings.rampValues.contains(m.channel))
            mappings.rampValues.insert(m.channel, double(m.startValue));
    }
}

} // namespace quorvex
