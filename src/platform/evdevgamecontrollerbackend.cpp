#include "platform/evdevgamecontrollerbackend.h"

#include "platform/evdevcontroller.h"
#include "platform/evdevnode.h"
#include "platform/evdevscanner.h"

namespace quorvex {

EvdevGameControllerBackend::EvdevGameControllerBackend(std::shared_ptr<EvdevKernel> kernel)
    : m_kernel(std::move(kernel))
{
}

QString EvdevGameControllerBackend::name() const
{
    return QStringLiteral("evdev");
}

JoyResult EvdevGameControllerBackend::initialise()
{
    return joyresult::Ok;
}

JoyResult EvdevGameControllerBackend::enumerate(QList<JoyInstance>* instances)
{
    instances->clear();
    m_seen.clear();
    const EvdevScanner::Result found = EvdevScanner::scan(*m_kernel, EvdevScanner::Detail::WithAccessReport);
    for (const EvdevScanner::Found& f : found.controllers) {
        instances->append({f.id, EvdevLayout::productId(f.caps), f.caps.name, f.caps.name});
        m_seen.insert(f.id, {f.path, f.identity});
    }
    m_access = found.access;
    return joyresult::Ok;
}

JoyResult EvdevGameControllerBackend::create(
    const QUuid& instanceId, std::unique_ptr<GameController>* controller)
{
    const auto known = m_seen.constFind(instanceId);
    if (known != m_seen.constEnd() && joySucceeded(openNodeAs(*known, instanceId, controller)))
        return joyresult::Ok;
    // Gone from its node since the listing: look again.
    for (const EvdevScanner::Found& f :
        EvdevScanner::scan(*m_kernel, EvdevScanner::Detail::Controllers).controllers) {
        if (f.id == instanceId)
            return openNodeAs({f.path, f.identity}, instanceId, controller);
    }
    return joyresult::NotFound;
}

JoyResult EvdevGameControllerBackend::openNodeAs(
    const Seen& where, const QUuid& instanceId, std::unique_ptr<GameController>* controller)
{
    auto node = std::make_shared<EvdevNode>(m_kernel, where.path, where.identity);
    EvdevCapabilities caps;
    if (!node->open(&caps))
        return node->lastError ? joyResultFromErrno(node->lastError) : joyresult::NotFound;
    *controller = std::make_unique<EvdevController>(std::move(node), caps, instanceId);
    return joyresult::Ok;
}

} // namespace quorvex
