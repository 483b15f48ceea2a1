#include "platform/gamecontrollerbackend.h"

#include "platform/evdevgamecontrollerbackend.h"
#include "platform/virtualgamecontrollerbackend.h"

#include <QDebug>

namespace quorvex {

namespace {
std::shared_ptr<GameControllerBackend>& installed()
{
    static std::shared_ptr<GameControllerBackend> backend;
    return backend;
}
} // namespace

std::shared_ptr<GameControllerBackend> GameControllerBackend::current()
{
    std::shared_ptr<GameControllerBackend>& backend = installed();
    if (!backend) {
        const QString wanted = qEnvironmentVariable(EnvironmentVariable).trimmed().toLower();
        backend = createNamed(wanted.isEmpty() ? QStringLiteral("evdev") : wanted);
        if (!backend) {
            qWarning().noquote() << "Game controllers: unknown backend" << wanted << "in"
                                 << EnvironmentVariable << "- using evdev";
            backend = createNamed(QStringLiteral("evdev"));
        } else if (backend->name() != QLatin1String("evdev")) {
            qInfo().noquote() << "Game controllers: using the" << backend->name() << "backend";
        }
    }
    return backend;
}

void GameControllerBackend::setCurrent(std::shared_ptr<GameControllerBackend> backend)
{
    installed() = std::move(backend);
}

std::shared_ptr<GameControllerBackend> GameControllerBackend::createNamed(const QString& name)
{
    if (name == QLatin1String("evdev"))
        return std::make_shared<EvdevGameControllerBackend>();
    if (name == QLatin1String("virtual")) {
        auto backend = std::make_shared<VirtualGameControllerBackend>();
        backend->plugStandardSet();
        return backend;
    }
    return nullptr;
}

} // namespace quorvex
