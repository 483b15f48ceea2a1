#pragma once

#include <QString>

namespace quorvex {

class InputDevice;
struct HelicopterConfig;

// The helicopter's controls read the way the transmitted frame reads them,
// so that what the page and the dialogs show is what would be sent. A
// device opens with every axis that rests in its centre band reading as a
// released pedal (-1) until it first leaves that band; a stick there is
// centred.
namespace heliinput {

// A stick axis: 0 while the device is missing or closed, the axis is not
// assigned or not on the device, or the axis has not left its centre band
// since the device opened.
float stick(const InputDevice* device, int rawIndex);

// The rudder: with two pedals (and a second axis) the right pedal's travel
// minus the left one's, -1 .. 1, a missing pedal counting as released;
// else the pedals' one axis as a stick.
float rudder(const HelicopterConfig& config, const InputDevice* pedals);

// The collective lever's raw value in *raw; false, with the collective to
// be taken as down, while the device is missing or closed, the axis is not
// assigned or not on the device, or the lever has not moved since the
// device opened.
bool lever(const InputDevice* device, int rawIndex, float* raw);

enum class Control { Roll, Pitch, Collective, Rudder };

// The raw value a calibration point of `control` records, as the frame
// reads it: a stick, the rudder (the pedals' combined travel with two
// pedals) or the collective lever, which reads down (-1) until it first
// moves, as the device reports it. 0 without the device or the axis.
float calibrationSample(const HelicopterConfig& config, Control control, const InputDevice* device);

// Why a calibration point of `control` cannot be taken now, in the user's
// words; empty when it can. It needs the device connected and every axis it
// reads (both pedals with two) on the device and moved since the device
// opened: before that the device gives no position of it, and the sample
// would be made up.
QString captureProblem(const HelicopterConfig& config, Control control, const InputDevice* device);

} // namespace heliinput
} // namespace quorvex
