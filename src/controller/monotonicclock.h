#pragma once

#include <QtGlobal>

#include <limits>

namespace quorvex {

// The monotonic milliseconds that the controller's staleness and rate
// windows read. A test that must cross such a window installs a clock of its
// own and steps it, rather than waiting and hoping the machine keeps up.
class MonotonicClock {
public:
    static qint64 nowMs();
    // nullptr returns to the real clock.
    static void setForTesting(qint64 (*clock)());

    // Like QElapsedTimer, on this clock.
    class Timer {
    public:
        void start() { startMs = nowMs(); }
        // The time since the last start (0 when never started), and starts
        // again.
        qint64 restart()
        {
            const qint64 now = nowMs();
            const qint64 elapsed = isValid() ? now - startMs : 0;
            startMs = now;
            return elapsed;
        }
        void invalidate() { startMs = kInvalid; }
        bool isValid() const { return startMs != kInvalid; }
        // Never started reads as ages ago.
        qint64 elapsed() const { return isValid() ? nowMs() - startMs : std::numeric_limits<qint64>::max(); }

    private:
        static constexpr qint64 kInvalid = std::numeric_limits<qint64>::min();
        qint64 startMs = kInvalid;
    };
};

} // namespace quorvex
