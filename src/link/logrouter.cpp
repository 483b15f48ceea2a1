#include "link/logrouter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <mutex>

namespace quorvex {

namespace {

// Trivially destructible, so still usable while static objects are being
// destroyed, when late log lines can still arrive.
std::mutex liveLock;
LogRouter* liveRouter = nullptr;
thread_local bool routing = false;

} // namespace

LogRouter* LogRouter::instance()
{
    static LogRouter router;
    return &router;
}

LogRouter::LogRouter()
{
    // Deliveries must happen on the GUI thread even if a worker asks first.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    const std::lock_guard lock(liveLock);
    liveRouter = this;
}

LogRouter::~LogRouter()
{
    const std::lock_guard lock(liveLock);
    liveRouter = nullptr;
}

void LogRouter::route(QtMsgType type, const QString& message)
{
    // A warning raised while queueing would come back here through the
    // message handler; drop it rather than deadlock.
    if (routing)
        return;
    routing = true;
    {
        const std::lock_guard lock(liveLock);
        if (liveRouter) {
            QMetaObject::invokeMethod(
                liveRouter, "deliver", Qt::QueuedConnection, Q_ARG(int, int(type)), Q_ARG(QString, message));
        }
    }
    routing = false;
}

void LogRouter::deliver(int type, QString message)
{
    Q_EMIT logEmitted(static_cast<QtMsgType>(type), message);
}

} // namespace quorvex
