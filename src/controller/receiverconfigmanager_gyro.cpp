// Gyro calibration and mounting detection of the receiver's IMU.

#include "controller/receiverconfigmanager.h"

namespace quorvex {

bool ReceiverConfigManager::canCalibrateGyro() const
{
    return false;
}

bool ReceiverConfigManager::calibrateGyro()
{
    return false;
}

bool ReceiverConfigManager::canDetectMounting() const
{
    return false;
}

bool ReceiverConfigManager::detectMounting(int step)
{
    Q_UNUSED(step)
    return false;
}

void ReceiverConfigManager::onGyroParam() { }

void ReceiverConfigManager::onGyroTimeout() { }

void ReceiverConfigManager::onGyroLinkCheck() { }

void ReceiverConfigManager::onMountingParam(int step)
{
    Q_UNUSED(step)
}

void ReceiverConfigManager::onMountingConsoleResult(
    ReceiverConsoleReply::Orient result, const QString& reason)
{
    Q_UNUSED(result)
    Q_UNUSED(reason)
}

void ReceiverConfigManager::onMountingTimeout() { }

} // namespace quorvex
