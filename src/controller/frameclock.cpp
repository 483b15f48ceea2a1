#include "controller/frameclock.h"

#include <QTimer>

namespace quorvex {

// The worker is reached only through queued calls of Qt's own slots and
// signals connected before it starts; the tick runs under `ticking`, which
// the end takes last. Every hand-over between the two threads is then one
// that ThreadSanitizer sees without Qt being built for it.
FrameClock::FrameClock(std::function<void()> tick_, QObject* parent)
    : QObject(parent), worker(new QThread), context(new QObject), tick(std::move(tick_))
{
    worker->setObjectName(QStringLiteral("transmit"));
    timer = new QTimer(context);
    timer->setTimerType(Qt::PreciseTimer);
    auto runTick = [this] {
        const std::lock_guard<std::mutex> lock(ticking);
        tick();
    };
    connect(timer, &QTimer::timeout, context, runTick);
    connect(this, &FrameClock::runRequested, context, runTick, Qt::BlockingQueuedConnection);
    context->moveToThread(worker);
    worker->start(QThread::TimeCriticalPriority);
}

FrameClock::~FrameClock()
{
    // The timer stops on its thread; the context goes once that has ended.
    QMetaObject::invokeMethod(timer, "stop", Qt::BlockingQueuedConnection);
    worker->quit();
    worker->wait();
    // Nothing of the last tick is still being read.
    {
        const std::lock_guard<std::mutex> lock(ticking);
    }
    delete context;
    delete worker;
}

void FrameClock::start(int intervalMs)
{
    QMetaObject::invokeMethod(timer, "start", Qt::QueuedConnection, Q_ARG(int, intervalMs));
}

void FrameClock::runNow()
{
    Q_EMIT runRequested();
}

void FrameClock::stop()
{
    QMetaObject::invokeMethod(timer, "stop", Qt::QueuedConnection);
}

} // namespace quorvex
