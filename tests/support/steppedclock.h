#pragma once

#include "controller/monotonicclock.h"

namespace velt::test {

// While it lives, the controller's staleness and rate windows read a clock
// that moves only when the test steps it. Make it before the objects under
// test, so that they start their timers on it.
class SteppedClock {
public:
    SteppedClock()
    {
        nowMs = 1000000;
        quorvex::MonotonicClock::setForTesting([] { return nowMs; });
    }
    ~SteppedClock() { quorvex::MonotonicClock::setForTesting(nullptr); }
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    void step(qint64 ms) { nowMs += ms; }

private:
    static inline qint64 nowMs = 0;
};

} // namespace velt::test
