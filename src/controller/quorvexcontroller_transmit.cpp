// The 7 ms transmit tick of the car: steering, the throttle channel with its
// safety checks, the mapped auxiliary channels and the frame written to the
// transmitter.

#include "controller/quorvexcontroller.h"

namespace quorvex {

void QuorvexController::onTransmitTimer()
{
    // Sends nothing until the car path is in place.
}

void QuorvexController::sendChannels() { }

bool QuorvexController::isPitLimiterActive() const
{
    return false;
}

bool QuorvexController::isPitButtonHeld(
    const ButtonMappings& mappings, const std::function<bool(int)>& pressed)
{
    Q_UNUSED(mappings)
    Q_UNUSED(pressed)
    return false;
}

bool QuorvexController::isReverseModeActive() const
{
    return false;
}

} // namespace quorvex
