#pragma once

#include <mutex>

namespace quorvex {

// A value that can only be reached through its lock: lock() returns an
// access that holds the mutex for as long as it lives, so code that forgets
// the lock does not compile. The mutex is recursive, so a helper may lock
// again inside a caller that holds it.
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
        Access(std::recursive_mutex& mutex, V& v) : held(mutex), value(&v) { }
        std::lock_guard<std::recursive_mutex> held;
        V* value;
    };

    Access<T> lock() { return Access<T>(m, value); }
    Access<const T> lock() const { return Access<const T>(m, value); }
    // For objects that must take this same lock around what they share with
    // the holder (the game controllers).
    std::recursive_mutex& mutex() const { return m; }

private:
    mutable std::recursive_mutex m;
    T value {};
};

} // namespace quorvex
