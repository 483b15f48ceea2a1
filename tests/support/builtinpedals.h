#pragma once

#include "profiles/devicesettings.h"

namespace velt::test {

// The mapping of a wheel that drives with its own pedals: steering on lX,
// throttle and brake on one axis, lZ, which rests in the middle (as every
// axis of a virtual joystick plugged in as the wheel does).
inline quorvex::AxisMapping builtInPedalsMapping()
{
    quorvex::AxisMapping m;
    m.map = {0, 5, 5, -1};
    m.inverted = {false, false, false, false};
    m.presetName = QStringLiteral("Built-in pedals");
    m.combinedPedals = true;
    m.combinedPedalsCenter = 0.0f;
    return m;
}

} // namespace velt::test
