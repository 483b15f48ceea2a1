#include "controller/receiverconfigmanager.h"

#include "controller/quorvexcontroller.h"
#include "controller/receiverelrslink.h"
#include "profiles/profilemanager.h"

namespace quorvex {

ReceiverConfigManager::ReceiverConfigManager(QuorvexController* controller, QObject* parent)
    : QObject(parent), timing(ControllerTiming::current()), controller(controller)
{
    m_elrsLink = new ReceiverElrsLink(controller, this);
}

ReceiverSettings ReceiverConfigManager::settings() const
{
    const ProfileManager* profiles = controller ? controller->profileManager() : nullptr;
    const Profile* active = profiles ? profiles->activeProfile() : nullptr;
    return active ? active->receiverSettings : ReceiverSettings();
}

ReceiverCaps ReceiverConfigManager::caps() const
{
    const ProfileManager* profiles = controller ? controller->profileManager() : nullptr;
    const Profile* active = profiles ? profiles->activeProfile() : nullptr;
    return active ? active->receiverCaps : ReceiverCaps();
}

bool ReceiverConfigManager::available(const QString& word) const
{
    Q_UNUSED(word)
    return false;
}

bool ReceiverConfigManager::isConnected() const
{
    return controller && controller->isReceiverConnected();
}

bool ReceiverConfigManager::isOverElrs() const
{
    return false;
}

bool ReceiverConfigManager::isSyncing() const
{
    return false;
}

bool ReceiverConfigManager::isSynced() const
{
    return false;
}

bool ReceiverConfigManager::isOlderReceiver() const
{
    return false;
}

bool ReceiverConfigManager::elrsSearchGaveUp() const
{
    return false;
}

bool ReceiverConfigManager::gForcesAsBattery() const
{
    return false;
}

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

void ReceiverConfigManager::setSettings(const ReceiverSettings& settings)
{
    Q_UNUSED(settings)
}

void ReceiverConfigManager::syncOverUsb() { }

void ReceiverConfigManager::searchElrs() { }

bool ReceiverConfigManager::sendConsoleCommand(const QString& command)
{
    Q_UNUSED(command)
    return false;
}

void ReceiverConfigManager::queueCommand(const QString& line)
{
    Q_UNUSED(line)
}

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

void ReceiverConfigManager::onCrsfFrame(uint8_t frameType)
{
    Q_UNUSED(frameType)
}

QString ReceiverConfigManager::cleanConsoleLine(const QString& line)
{
    Q_UNUSED(line)
    return QString();
}

void ReceiverConfigManager::onReceiverLine(QString line)
{
    Q_UNUSED(line)
}

} // namespace quorvex
