/*
 * Treats the five platform settings as an indexed list, so that sets of them can be compared,
 * merged and checked as bit masks. field() gives the i-th setting, and the mask functions walk
 * over it, so they all share one order. A mask made by differing() can be handed to with() to
 * carry over just those settings.
 */
#include "motion/motionsystemsettings.h"

#include <QtGlobal>

namespace quorvex {

int& MotionSystemSettings::field(int i)
{
    // Must list the members in the same order as the const overload below.
    int* const fields[kFieldCount] = {&intensity, &travelMm, &speedPct, &accelPct, &parkMm};
    return *fields[i];
}

int MotionSystemSettings::field(int i) const
{
    const int fields[kFieldCount] = {intensity, travelMm, speedPct, accelPct, parkMm};
    return fields[i];
}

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

MotionSystemSettings MotionSystemSettings::with(const MotionSystemSettings& other, Fields fields) const
{
    MotionSystemSettings s = *this;
    for (int i = 0; i < kFieldCount; ++i) {
        if (fields & bit(i))
            s.field(i) = other.field(i);
    }
    return s;
}

MotionSystemSettings::Fields MotionSystemSettings::differing(
    const MotionSystemSettings& a, const MotionSystemSettings& b)
{
    // If only travel and park differ, bits 1 and 4 are set and the result is 18.
    Fields fields = 0;
    for (int i = 0; i < kFieldCount; ++i) {
        if (a.field(i) != b.field(i))
            fields |= bit(i);
    }
    return fields;
}

MotionSystemSettings::Fields MotionSystemSettings::above(const MotionSystemSettings& limits) const
{
    Fields fields = 0;
    for (int i = 0; i < kFieldCount; ++i) {
        // A value equal to its limit is not above it.
        if ((kLimitFields & bit(i)) && field(i) > limits.field(i))
            fields |= bit(i);
    }
    return fields;
}

} // namespace quorvex
