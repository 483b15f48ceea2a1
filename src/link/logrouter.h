#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace quorvex {

// Carries every log line of the process, from whatever thread logged it, to
// the GUI thread as a signal for the debug console.
class LogRouter : public QObject {
    Q_OBJECT

public:
    // The process-wide router; the first call creates it and it belongs to
    // the application's thread. Destroyed at process exit.
    static LogRouter* instance();

    // Safe from any thread and from inside a message handler: queues the line
    // and returns at once. Lines routed while the router is being destroyed or
    // after it is gone are dropped, so a message handler that outlives it can
    // keep calling this.
    static void route(QtMsgType type, const QString& message);

Q_SIGNALS:
    void logEmitted(QtMsgType type, QString message);

private:
    LogRouter();
    ~LogRouter() override;

    Q_INVOKABLE void deliver(int type, QString message);
};

} // namespace quorvex
