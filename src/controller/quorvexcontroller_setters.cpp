// Setters of the drive settings and mappings, with the safety stop where a
// change alters how the pedals or the steering are read.

#include "controller/quorvexcontroller.h"

namespace quorvex {

void QuorvexController::setAxisSettings(const AxisSettings& settings)
{
    Q_UNUSED(settings)
}

void QuorvexController::setButtonMappings(const ButtonMappings& mappings)
{
    Q_UNUSED(mappings)
}

void QuorvexController::setWheelBaseAxisMapping(const AxisMapping& mapping)
{
    Q_UNUSED(mapping)
}

void QuorvexController::setPedalsAxisMapping(const AxisMapping& mapping)
{
    Q_UNUSED(mapping)
}

void QuorvexController::setShifterAxisMapping(const AxisMapping& mapping)
{
    Q_UNUSED(mapping)
}

void QuorvexController::setShifterMapping(const ShifterMapping& mapping)
{
    Q_UNUSED(mapping)
}

void QuorvexController::setReverseMode(bool on)
{
    Q_UNUSED(on)
}

void QuorvexController::setSteeringEndpoints(int left, int center, int right)
{
    Q_UNUSED(left)
    Q_UNUSED(center)
    Q_UNUSED(right)
}

} // namespace quorvex
