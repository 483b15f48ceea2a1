// The wizards that learn a button or a shifter position by watching for a
// press.

#include "controller/quorvexcontroller.h"

namespace quorvex {

void QuorvexController::startButtonDetection(const QString& device)
{
    Q_UNUSED(device)
}

void QuorvexController::cancelButtonDetection() { }

void QuorvexController::startShifterDetection(int gearIndex)
{
    Q_UNUSED(gearIndex)
}

void QuorvexController::cancelShifterDetection() { }

void QuorvexController::onButtonDetectionPoll() { }

void QuorvexController::onButtonDetectionTimeout() { }

void QuorvexController::onShifterDetectionPoll() { }

void QuorvexController::onShifterDetectionTimeout() { }

} // namespace quorvex
