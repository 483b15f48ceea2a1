// The helicopter's channel frame, arming and rate modes.

#include "controller/quorvexcontroller.h"

namespace quorvex {

void QuorvexController::buildHelicopterChannels() { }

float QuorvexController::heliRateScale() const
{
    return 1.0f;
}

void QuorvexController::setHeliArmed(bool armed)
{
    Q_UNUSED(armed)
}

void QuorvexController::setHeliRateMode(int mode)
{
    Q_UNUSED(mode)
}

void QuorvexController::setHelicopterConfig(const HelicopterConfig& config)
{
    Q_UNUSED(config)
}

} // namespace quorvex
