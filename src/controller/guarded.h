#pragma once

#include "link/framemutex.h"

#include <functional>
#include <mutex>
#include <utility>

namespace quorvex {

// A value that can only be reached through its lock: lock() returns an
// access that holds the mutex for as long as it lives, so code that forgets
// the lock does not compile. The lock is a FrameMutex: recursive, and
// nothing may be announced under it (see later()).
template<typename T>
class Guarded {
public:
    template<typename V>
    class Access {
    public:
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        V* operator->() const { return value; }
        V& operator*() const { return *value; }

    private:
        friend class Guarded;
        Access(FrameMutex& mutex, V& v) : held(mutex), value(&v) { }
        std::lock_guard<FrameMutex> held;
        V* value;
    };

    Access<T> lock() { return Access<T>(m, value); }
    Access<const T> lock() const { return Access<const T>(m, value); }
    // Runs `work` once this thread's hold ends (at once without one).
    void later(std::function<void()> work) const { m.later(std::move(work)); }
    // For objects that must take this same lock around what they share with
    // the holder (the game controllers).
    FrameMutex& mutex() const { return m; }

private:
    mutable FrameMutex m;
    T value {};
};

} // namespace quorvex
