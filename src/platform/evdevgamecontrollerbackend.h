#pragma once

#include "platform/gamecontrollerbackend.h"

#include <QHash>

namespace quorvex {

// Game controllers of the Linux input subsystem (/dev/input/event*), read
// through the kernel's evdev interface. Exclusive access is only a probe:
// another program that grabbed the device refuses it, and we never keep a
// grab, so other programs go on seeing the wheel.
class EvdevGameControllerBackend : public GameControllerBackend {
public:
    QString name() const override;
    JoyResult initialise() override;
    JoyResult enumerate(QList<JoyInstance>* instances) override;
    JoyResult create(const QUuid& instanceId, std::unique_ptr<GameController>* controller) override;

private:
    struct Seen {
        QString path;
        QUuid identity; // the device's own id (the listed one may be told apart by node)
    };
    JoyResult openNodeAs(
        const Seen& seen, const QUuid& instanceId, std::unique_ptr<GameController>* controller);

    // Where the last listing found each controller: opening one right after
    // a listing then needs no new scan.
    QHash<QUuid, Seen> seen;
};

} // namespace quorvex
