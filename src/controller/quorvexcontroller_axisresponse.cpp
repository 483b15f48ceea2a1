// The response of one axis: calibration of the raw range, dead zone, curve,
// expo and output range, and the five-point curves of the helicopter. All of
// it is single-precision arithmetic without state; every user of an axis
// value (the transmit tick, the pedal check, the displays) goes through it.

#include "controller/quorvexcontroller.h"

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr float kMinSpan = 0.0001f;
constexpr float kMinUnipolarDeadzone = 0.02f;
constexpr float kMinExpo = 0.0001f;

// A NaN (only a damaged profile can produce one) reads as 0: centred for a
// bipolar axis, released for a unipolar one.
float clampOrZero(float v, float lo, float hi)
{
    return std::isnan(v) ? 0.0f : std::clamp(v, lo, hi);
}

} // namespace

float QuorvexController::applyRawRange(const AxisConfig& cfg, float raw, bool bipolar)
{
    if (!cfg.useCalibration)
        return raw;
    if (bipolar) {
        const float c = cfg.inputCenter;
        if (raw < c) {
            const float span = c - cfg.inputMin;
            return span > kMinSpan ? -(c - raw) / span : 0.0f;
        }
        const float span = cfg.inputMax - c;
        return span > kMinSpan ? (raw - c) / span : 0.0f;
    }
    const float span = cfg.inputMax - cfg.inputMin;
    return span > kMinSpan ? (raw - cfg.inputMin) / span : 0.0f;
}

float QuorvexController::applyResponseCurve(const AxisConfig& cfg, float x)
{
    const float k = cfg.curveExponent;
    switch (cfg.curve) {
    case 1:
        // x^0 would put a centred or released axis at full output.
        if (!(k > 0.0f))
            return x;
        return std::pow(x, k);
    case 2:
        // The curve tends to the straight line as k goes to 0.
        if (!(std::fabs(k) > kMinSpan))
            return x;
        return std::log((std::exp(k) - 1.0f) * x + 1.0f) / k;
    default:
        return x;
    }
}

float QuorvexController::applyAxisCalibration(const AxisConfig& cfg, float raw, bool bipolar)
{
    if (bipolar) {
        const float n = applyRawRange(cfg, raw, true);
        const float s = cfg.inverted ? -n : n;
        const float a = std::fabs(n);
        // A negative dead zone is none; a full one leaves nothing outside it.
        const float deadzone = std::max(cfg.deadzone, 0.0f);
        float y = 0.0f;
        if (!(deadzone > a) && deadzone < 1.0f) {
            y = applyResponseCurve(cfg, (a - deadzone) / (1.0f - deadzone));
            y = s > 0.0f ? std::fabs(y) : -std::fabs(y);
        }
        const float z = cfg.expo > kMinExpo ? cfg.expo * y * y * y + (1.0f - cfg.expo) * y : y;
        const float out = (cfg.maxOutput - cfg.minOutput) * z + (cfg.maxOutput + cfg.minOutput) - 1.0f;
        return clampOrZero(out, -1.0f, 1.0f);
    }

    // Unipolar: released at -1, fully pressed at +1. With calibration the
    // calibrated rest and full press span the whole travel, so a calibrated
    // pedal reads 0 at its rest and 1 at its full press.
    const float r = cfg.inverted ? -raw : raw;
    float u;
    if (cfg.useCalibration) {
        const float lo = cfg.inverted ? -cfg.inputMin : cfg.inputMin;
        const float hi = cfg.inverted ? -cfg.inputMax : cfg.inputMax;
        const float span = hi - lo;
        u = span > kMinSpan ? (r - lo) / span : 0.0f;
    } else {
        u = (r + 1.0f) * 0.5f;
    }
    u = clampOrZero(u, 0.0f, 1.0f);

    const float d = std::max(kMinUnipolarDeadzone, cfg.deadzone);
    if (d > u || d >= 1.0f)
        return 0.0f;
    const float c = applyResponseCurve(cfg, (u - d) / (1.0f - d));
    const float out = cfg.minOutput + (cfg.maxOutput - cfg.minOutput) * c;
    return clampOrZero(out, 0.0f, 1.0f);
}

float QuorvexController::applyCurve(const HeliCurve& curve, float x)
{
    x = clampOrZero(x, 0.0f, 1.0f);
    const float s = 4.0f * x;
    const int i = static_cast<int>(s);
    if (i >= 4)
        return curve.points[4];
    const float p0 = curve.points[size_t(i)];
    const float p1 = curve.points[size_t(i) + 1];
    return clampOrZero(p0 + (p1 - p0) * (s - float(i)), 0.0f, 1.0f);
}

} // namespace quorvex
