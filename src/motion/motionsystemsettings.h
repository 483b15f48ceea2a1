#pragma once

#include <QMetaType>

namespace quorvex {

// The platform settings the motion board takes with its 'C' frame and echoes
// back, in that order. Ranges are the board's; every value the host sends is
// clamped to them first.
struct MotionSystemSettings {
    int intensity = 100; // %
    int travelMm = 140;
    int speedPct = 100;
    int accelPct = 100; // shown as "Smoothness"
    int parkMm = 75;

    static constexpr int kIntensityMin = 10, kIntensityMax = 100;
    static constexpr int kTravelMin = 20, kTravelMax = 140;
    static constexpr int kSpeedMin = 10, kSpeedMax = 100;
    static constexpr int kAccelMin = 10, kAccelMax = 100;
    static constexpr int kParkMin = 5, kParkMax = 145;

    // A set of fields: bit i for the i-th field in the order above.
    using Fields = unsigned;
    static constexpr int kFieldCount = 5;
    static constexpr Fields kAllFields = (1u << kFieldCount) - 1;
    static constexpr Fields bit(int field) { return 1u << field; }
    // The fields that bound how hard the platform moves: all but the park position.
    static constexpr Fields kLimitFields = kAllFields & ~(1u << 4);

    // The i-th field in the order above.
    int& field(int i);
    int field(int i) const;

    // Every field limited to its range.
    MotionSystemSettings clamped() const;
    // These settings with the `fields` of `other` in place of their own.
    MotionSystemSettings with(const MotionSystemSettings& other, Fields fields) const;
    // The fields in which `a` and `b` differ.
    static Fields differing(const MotionSystemSettings& a, const MotionSystemSettings& b);
    // The limit fields in which these settings are above `limits`.
    Fields above(const MotionSystemSettings& limits) const;

    friend bool operator==(const MotionSystemSettings&, const MotionSystemSettings&) = default;
};

} // namespace quorvex

Q_DECLARE_METATYPE(quorvex::MotionSystemSettings)
