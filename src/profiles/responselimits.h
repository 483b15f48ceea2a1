#pragma once

// The values the configuration dialogs offer for an axis's response and the
// helicopter's fly settings. The dialogs build their sliders and spin boxes
// from them and the remote API holds a client's numbers to them, so a value
// no dialog can set does not reach the frame from elsewhere. The profile
// readers stay lenient: a file keeps what it holds.

namespace quorvex::responselimits {

// A closed range.
template<class T>
struct Limits {
    T low;
    T high;
};

// A fraction's range in the whole steps a slider shows it in: percent for
// a scale of 100, tenths for 10.
constexpr Limits<int> scaled(Limits<float> range, int scale)
{
    const auto step = [scale](float v) {
        const float s = v * float(scale);
        return int(s < 0.0f ? s - 0.5f : s + 0.5f);
    };
    return {step(range.low), step(range.high)};
}

// Any axis, car or helicopter. A calibration point is a raw axis reading.
inline constexpr Limits<float> kDeadzone {0.0f, 0.5f};
inline constexpr Limits<float> kOutput {0.0f, 1.0f};
inline constexpr Limits<int> kCurve {0, 2}; // linear, exponential, logarithmic
inline constexpr Limits<float> kCurveExponent {1.0f, 4.0f};
inline constexpr Limits<float> kExpo {0.0f, 1.0f};
inline constexpr Limits<float> kInputPoint {-1.0f, 1.0f};

// The helicopter's collective range: idle at most half, the top at least
// half, so idle never lies above the top.
inline constexpr Limits<float> kCollectiveIdle {0.0f, 0.5f};
inline constexpr Limits<float> kCollectiveMax {0.5f, 1.0f};

// The helicopter's curves, dual rates, arm switch and soft start.
inline constexpr Limits<float> kCurvePoint {0.0f, 1.0f};
inline constexpr Limits<int> kDualRatePercent {10, 100};
inline constexpr Limits<int> kArmPulseUs {900, 2100};
inline constexpr Limits<int> kSoftStartSec {1, 10};

} // namespace quorvex::responselimits
