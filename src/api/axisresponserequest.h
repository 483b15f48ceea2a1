#pragma once

#include "profiles/drivesettings.h"
#include "profiles/responselimits.h"

namespace quorvex {

class RequestReader;

// Where an axis's output range may lie: 0 .. 1 for either end, or the
// helicopter collective's idle and top as its dialog offers them. A centred
// axis (steering, roll, pitch, rudder) keeps its centre where it rests: no
// dialog moves it, and a range off the centre steers with the stick at rest.
struct OutputLimits {
    responselimits::Limits<float> minOutput = responselimits::kOutput;
    responselimits::Limits<float> maxOutput = responselimits::kOutput;
    bool centred = false;
};

inline constexpr OutputLimits kCentredOutput {responselimits::kOutput, responselimits::kOutput, true};

// The numbers of one axis's response a request sends (dead zone, output
// range, curve exponent, calibration points), each held to what the dialogs
// offer, the range's minimum not above its maximum and, on a centred axis,
// the range round the centre. Members left out
// keep their values; one out of range is the reader's error, naming it.
void takeAxisResponse(RequestReader& in, AxisConfig& c, const OutputLimits& output = {});

} // namespace quorvex
