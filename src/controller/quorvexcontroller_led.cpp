// The car's LED strip: the settings and their push to the receiver's console.

#include "controller/quorvexcontroller.h"

namespace quorvex {

void QuorvexController::setLedSettings(const LedSettings& settings)
{
    Q_UNUSED(settings)
}

QStringList QuorvexController::buildLedCommands() const
{
    return {};
}

bool QuorvexController::pushLedConfig()
{
    return false;
}

void QuorvexController::onLedConfirmLine(QString line)
{
    Q_UNUSED(line)
}

void QuorvexController::onLedConfirmTimeout() { }

void QuorvexController::finishLedPush(bool ok, const QString& message)
{
    Q_UNUSED(ok)
    Q_UNUSED(message)
}

} // namespace quorvex
