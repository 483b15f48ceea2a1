#pragma once

#include "platform/evdevkernel.h"
#include "platform/gamecontrollerbackend.h"

#include <QHash>

namespace quorvex {

// Game controllers of the Linux input subsystem (/dev/input/event*), read
// through the kernel's evdev interface (see EvdevController).
class EvdevGameControllerBackend : public GameControllerBackend {
public:
    explicit EvdevGameControllerBackend(std::shared_ptr<EvdevKernel> kernel = EvdevKernel::system());

    QString name() const override;
    JoyResult initialise() override;
    JoyResult enumerate(QList<JoyInstance>* instances) override;
    JoyResult create(const QUuid& instanceId, std::unique_ptr<GameController>* controller) override;
    JoyAccessReport accessReport() const override { return m_access; }

private:
    struct Seen {
        QString path;
        QUuid identity; // the device's own id (the listed one may be told apart by node)
    };
    JoyResult openNodeAs(
        const Seen& seen, const QUuid& instanceId, std::unique_ptr<GameController>* controller);

    std::shared_ptr<EvdevKernel> m_kernel;
    // Where the last listing found each controller: opening one right after
    // a listing then needs no new scan.
    QHash<QUuid, Seen> m_seen;
    JoyAccessReport m_access;
};

} // namespace quorvex
