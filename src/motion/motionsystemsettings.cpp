#include "motion/motionsystemsettings.h"

#include <QtGlobal>

namespace quorvex {

MotionSystemSettings MotionSystemSettings::clamped() const
{
    MotionSystemSettings s;
    s.intensity = qBound(kIntensityMin, intensity, kIntensityMax);
    s.travelMm = qBound(kTravelMin, travelMm, kTravelMax);
    s.speedPct = qBound(kSpeedMin, speedPct, kSpeedMax);
    s.accelPct = qBound(kAccelMin, accelPct, kAccelMax);
    s.parkMm = qBound(kParkMin, parkMm, kParkMax);
    return s;
}

} // namespace quorvex
