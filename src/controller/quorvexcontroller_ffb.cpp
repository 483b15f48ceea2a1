// Wheel force feedback from the car's motion, its switches and settings, and
// the driver's controls handed to the motion-telemetry sender.

#include "controller/quorvexcontroller.h"

namespace quorvex {

void QuorvexController::onFfbTick() { }

bool QuorvexController::enableFfb()
{
    return false;
}

void QuorvexController::disableFfb() { }

void QuorvexController::setWheelFfbStrength(float strength)
{
    Q_UNUSED(strength)
}

void QuorvexController::setWheelCentering(float strength)
{
    Q_UNUSED(strength)
}

void QuorvexController::setWheelNativeCentering(float strength)
{
    Q_UNUSED(strength)
}

float QuorvexController::wheelFfbOutput(float level) const
{
    Q_UNUSED(level)
    return 0.0f;
}

bool QuorvexController::testWheelForce(float level)
{
    Q_UNUSED(level)
    return false;
}

FfbCheck QuorvexController::checkWheelFfb() const
{
    return FfbCheck();
}

bool QuorvexController::isWheelFfbCapable() const
{
    return false;
}

MotionTelemetrySender::Controls QuorvexController::motionControls() const
{
    return MotionTelemetrySender::Controls();
}

} // namespace quorvex
