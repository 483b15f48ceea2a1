// The one-line texts that describe the receiver's situation to the user.

#include "controller/receiverconfigmanager.h"

namespace quorvex {

QString ReceiverConfigManager::statusText() const
{
    return QString();
}

QString ReceiverConfigManager::usbStatusText() const
{
    return QString();
}

QString ReceiverConfigManager::elrsStatusText() const
{
    return QString();
}

QString ReceiverConfigManager::gpsStatusText() const
{
    return QString();
}

} // namespace quorvex
