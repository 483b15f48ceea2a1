#include "controller/frameclock.h"

#include <QTimer>

namespace quorvex {

FrameClock::FrameClock(std::function<void()> tick_, QObject* parent)
    : QObject(parent), worker(new QThread), context(new QObject), tick(std::move(tick_))
{
    worker->setObjectName(QStringLiteral("transmit"));
    timer = new QTimer(context);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, context, [this] { tick(); });
    context->moveToThread(worker);
    worker->start(QThread::TimeCriticalPriority);
}

FrameClock::~FrameClock()
{
    // The timer stops on its thread; the context goes once that has ended.
    QMetaObject::invokeMethod(
        context, [this] { timer->stop(); }, Qt::BlockingQueuedConnection);
    worker->quit();
    worker->wait();
    delete context;
    delete worker;
}

void FrameClock::start(int intervalMs)
{
    QMetaObject::invokeMethod(
        timer, [this, intervalMs] { timer->start(intervalMs); }, Qt::QueuedConnection);
}

void FrameClock::runNow()
{
    QMetaObject::invokeMethod(
        context, [this] { tick(); }, Qt::BlockingQueuedConnection);
}

void FrameClock::stop()
{
    QMetaObject::invokeMethod(
        timer, [this] { timer->stop(); }, Qt::QueuedConnection);
}

} // namespace quorvex
