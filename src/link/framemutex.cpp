#include "link/framemutex.h"

#include <QThread>

#include <utility>

namespace quorvex {

namespace {

// Holds of any frame mutex by this thread.
thread_local int threadHolds = 0;

} // namespace

void FrameMutex::lock()
{
    m.lock();
    ++depth;
    ++threadHolds;
}

void FrameMutex::unlock()
{
    std::vector<std::function<void()>> due;
    --threadHolds;
    // Only the owner's thread queues here (see later()).
    if (--depth == 0 && !pending.empty())
        due.swap(pending);
    m.unlock();
    for (std::function<void()>& work : due)
        work();
}

void FrameMutex::later(std::function<void()> work)
{
    {
        // Taken at once by the thread that holds it already (it is
        // recursive) or when free; then `depth` tells which.
        std::unique_lock<std::recursive_mutex> held(m, std::try_to_lock);
        if (held.owns_lock() && depth > 0) {
            if (QThread::currentThread() == owner.thread())
                pending.push_back(std::move(work));
            else
                QMetaObject::invokeMethod(&owner, std::move(work), Qt::QueuedConnection);
            return;
        }
    }
    work();
}

bool FrameMutex::heldByThisThread()
{
    return threadHolds > 0;
}

} // namespace quorvex
