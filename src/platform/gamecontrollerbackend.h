#pragma once

#include "platform/gamecontroller.h"
#include "platform/joytypes.h"

#include <QList>
#include <QString>

#include <memory>

namespace quorvex {

// Where game controllers come from: the operating system (evdev) or the
// in-process virtual backend that tests and hardware-free runs use.
class GameControllerBackend {
public:
    // Chooses the backend at start: "evdev" (the default) or "virtual".
    static constexpr char EnvironmentVariable[] = "ZELVELT_INPUT_BACKEND";

    virtual ~GameControllerBackend() = default;

    virtual QString name() const = 0;
    virtual JoyResult initialise() = 0;
    // The attached game controllers, in a stable order.
    virtual JoyResult enumerate(QList<JoyInstance>* instances) = 0;
    virtual JoyResult create(const QUuid& instanceId, std::unique_ptr<GameController>* controller) = 0;
    // What the last enumerate found but could not fully use.
    virtual JoyAccessReport accessReport() const { return {}; }

    // The backend in use. On first use without one installed it is made from
    // the environment variable; an unknown name falls back to evdev.
    static std::shared_ptr<GameControllerBackend> current();
    // Installs a backend (null: choose again from the environment next time).
    static void setCurrent(std::shared_ptr<GameControllerBackend> backend);
    // A new backend by name; null for an unknown name.
    static std::shared_ptr<GameControllerBackend> createNamed(const QString& name);
};

} // namespace quorvex
