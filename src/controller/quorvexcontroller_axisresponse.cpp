// The response of one axis: calibration of the raw range, dead zone, curve,
// expo and output range, and the five-point curves of the helicopter.

#include "controller/quorvexcontroller.h"

namespace quorvex {

float QuorvexController::applyRawRange(const AxisConfig& cfg, float raw, bool bipolar)
{
    Q_UNUSED(cfg)
    Q_UNUSED(bipolar)
    return raw;
}

float QuorvexController::applyResponseCurve(const AxisConfig& cfg, float x)
{
    Q_UNUSED(cfg)
    return x;
}

float QuorvexController::applyAxisCalibration(const AxisConfig& cfg, float raw, bool bipolar)
{
    // Centred or released until the response is in place.
    Q_UNUSED(cfg)
    Q_UNUSED(raw)
    Q_UNUSED(bipolar)
    return 0.0f;
}

float QuorvexController::applyCurve(const HeliCurve& curve, float x)
{
    Q_UNUSED(curve)
    Q_UNUSED(x)
    return 0.0f;
}

} // namespace quorvex
