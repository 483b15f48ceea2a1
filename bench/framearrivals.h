#pragma once

// What the benches that time RC frames share: a steady clock in
// microseconds and a thread-safe list of frame arrival times.

#include <QtGlobal>

#include <chrono>
#include <mutex>
#include <vector>

namespace velt::bench {

inline qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Arrival times of RC frames at one simulator, in microseconds.
class Arrivals {
public:
    void add(qint64 us)
    {
        std::lock_guard lock(mutex);
        if (recording)
            times.push_back(us);
    }
    // Reserves for a phase of the given length, so recording allocates
    // nothing while frames arrive.
    void start(double seconds)
    {
        std::lock_guard lock(mutex);
        times.clear();
        times.reserve(size_t(seconds * 200) + 16);
        recording = true;
    }
    std::vector<qint64> stop()
    {
        std::lock_guard lock(mutex);
        recording = false;
        return std::move(times);
    }

private:
    std::mutex mutex;
    bool recording = false;
    std::vector<qint64> times;
};

} // namespace velt::bench
