#pragma once

#include <QObject>

#include <functional>
#include <mutex>
#include <vector>

namespace quorvex {

// The lock the transmit tick holds for a whole tick, shared by the
// controller's frame state and its game controllers. It is recursive
// because a game controller locks it again when the controller reads it
// under its own hold, and dialogs read the same controllers without it.
//
// Nothing leaves the program while it is held: no signal, no automatic
// start, no file write. Whatever a receiver does (a modal box, a disk that
// stalls) would hold the next frame back. Such work goes to later(): on the
// thread that made the mutex (the owner's, the GUI thread) it runs once the
// outermost hold ends, after the unlock, still inside the call that did the
// work; from another thread (the tick's) it is posted to the owner's event
// loop.
class FrameMutex {
public:
    FrameMutex() = default;
    FrameMutex(const FrameMutex&) = delete;
    FrameMutex& operator=(const FrameMutex&) = delete;

    void lock();
    void unlock();

    // Runs `work` now when this thread does not hold the lock, else as above.
    void later(std::function<void()> work);
    // Whether the calling thread holds any frame mutex now.
    static bool heldByThisThread();

private:
    std::recursive_mutex m;
    QObject owner; // of the thread that runs what later() was given
    int depth = 0; // holds of the thread that has it; written only by that thread
    std::vector<std::function<void()>> pending; // under m
};

} // namespace quorvex
