#pragma once

#include "profiles/drivesettings.h"
#include "profiles/responselimits.h"

namespace quorvex {

class RequestReader;

// Where an axis's output range may lie: 0 .. 1 for either end, or the
// helicopter collective's idle and top as its dialog offers them.
struct OutputLimits {
    responselimits::Limits<float> minOutput = responselimits::kOutput;
    responselimits::Limits<float> maxOutput = responselimits::kOutput;
};

// The numbers of one axis's response a request sends (dead zone, output
// range, curve exponent, calibration points), each held to what the dialogs
// offer, and the range's minimum not above its maximum. Members left out
// keep their values; one out of range is the reader's error, naming it.
void takeAxisResponse(RequestReader& in, AxisConfig& c, const OutputLimits& output = {});

} // namespace quorvex
