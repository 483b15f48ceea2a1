#pragma once

#include "profiles/drivesettings.h"

#include <QString>

#include <optional>

namespace quorvex {

struct HelicopterConfig;
enum class HeliControl;

// Where an axis's output range may lie, however it was set (a dialog, a
// client, a file): the frame reads it on every tick.

// A centred axis (steering, roll, pitch, rudder) rests at its centre when
// the ends of its range lie as far either side of it, adding up to 1. A
// range narrowed round the centre does; one off it steers with the stick at
// rest.
bool restsAtCentre(const AxisConfig& c);
// A pedal's range runs up from its minimum: one the other way round gives
// more at the first press past the dead zone than fully pressed.
bool inOrder(const AxisConfig& c);

// A stored axis whose output range breaks its rule. A profile holding one is
// kept as it is, and the vehicle does not start until it is changed.
struct OutputRangeFault {
    QString axis; // as a sentence names it: "steering", "roll", "throttle"
    float minOutput = 0.0f;
    float maxOutput = 1.0f;
    bool centred = false; // else out of order
    bool helicopter = false;

    // "The roll's output range (0% to 10%) must rest at its centre: its two
    // ends must add up to 100%."
    QString text() const;
    // The same, and what to do before starting.
    QString refusal() const;
    // The same, and that the vehicle does not start until it is changed.
    QString notice() const;
};

// The car's axis `axis` (0 steering, 1 throttle, 2 brake, 3 clutch) when its
// range breaks its rule: the steering's off its centre, a pedal's out of
// order.
std::optional<OutputRangeFault> outputRangeFault(const AxisSettings& s, int axis);
// The first of the car's axes whose range breaks its rule.
std::optional<OutputRangeFault> outputRangeFault(const AxisSettings& s);
// The helicopter's roll, pitch or rudder when its range is off its centre;
// none for the other controls.
std::optional<OutputRangeFault> outputRangeFault(const HelicopterConfig& c, HeliControl control);
// The first of the helicopter's roll, pitch and rudder off its centre.
std::optional<OutputRangeFault> outputRangeFault(const HelicopterConfig& c);

} // namespace quorvex
