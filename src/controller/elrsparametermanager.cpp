#include "controller/elrsparametermanager.h"

#include "link/crsfprotocol.h"

#include <QTimer>

namespace quorvex {

ElrsParameterManager::ElrsParameterManager(CrsfProtocol* crsf, QObject* parent)
    : QObject(parent), timing(ControllerTiming::current()), crsf(crsf), walkTimer(new QTimer(this))
{
    if (crsf)
        connect(crsf, &CrsfProtocol::extendedFrameReceived, this, &ElrsParameterManager::onExtendedFrame);
    walkTimer->setSingleShot(true);
    walkTimer->setInterval(timing.elrsWalkTimeoutMs);
    connect(walkTimer, &QTimer::timeout, this, &ElrsParameterManager::onWalkTimeout);
}

bool ElrsParameterManager::isDiscovering() const
{
    return m_state == State::WalkingFields;
}

const ElrsParameterManager::Parameter* ElrsParameterManager::parameter(const QString& name) const
{
    const auto it = nameIndex.constFind(name);
    if (it == nameIndex.cend() || *it < 0 || *it >= m_parameters.size())
        return nullptr;
    return &m_parameters[*it];
}

void ElrsParameterManager::setConfigMode(bool on)
{
    configMode = on;
}

void ElrsParameterManager::startDiscovery() { }

void ElrsParameterManager::abortDiscovery() { }

bool ElrsParameterManager::setParameterByIndex(const QString& name, int optionIndex)
{
    Q_UNUSED(name)
    Q_UNUSED(optionIndex)
    return false;
}

void ElrsParameterManager::writeParamRaw(uint8_t fieldId, int value)
{
    Q_UNUSED(fieldId)
    Q_UNUSED(value)
}

void ElrsParameterManager::onTransmitterLine(QString line)
{
    Q_UNUSED(line)
}

void ElrsParameterManager::onExtendedFrame(uint8_t type, uint8_t dest, uint8_t origin, QByteArray payload)
{
    Q_UNUSED(type)
    Q_UNUSED(dest)
    Q_UNUSED(origin)
    Q_UNUSED(payload)
}

void ElrsParameterManager::onWalkTimeout() { }

void ElrsParameterManager::decodeParameter(
    uint8_t fieldId, uint8_t parentFolder, uint8_t type, const QByteArray& data)
{
    Q_UNUSED(fieldId)
    Q_UNUSED(parentFolder)
    Q_UNUSED(type)
    Q_UNUSED(data)
}

} // namespace quorvex
