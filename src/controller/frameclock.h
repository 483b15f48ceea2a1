#pragma once

#include <QObject>
#include <QThread>

#include <functional>
#include <mutex>

class QTimer;

namespace quorvex {

// A thread of its own with a precise timer that calls `tick` on that
// thread at every interval while running. start() and stop() may be called
// from any thread and take effect within a tick: whoever needs "no tick
// after this" checks its own state in the tick.
class FrameClock : public QObject {
    Q_OBJECT

public:
    explicit FrameClock(std::function<void()> tick, QObject* parent = nullptr);
    ~FrameClock() override;

    void start(int intervalMs);
    void stop();
    // One tick on the clock's thread now, returning once it has run: for a
    // caller that ticks by hand with the timer stopped or far apart.
    void runNow();
    QThread* workerThread() const { return worker; }

Q_SIGNALS:
    void runRequested(); // one tick on the worker: runNow()

private:
    QThread* worker = nullptr;
    QObject* context = nullptr; // lives on the worker; owns the timer
    QTimer* timer = nullptr;
    std::function<void()> tick;
    std::mutex ticking; // held by the worker for each tick
};

} // namespace quorvex
