/*
 * Reads milliseconds from the installed test clock, else from one shared timer that starts at the
 * first real reading.
 */
#include "controller/monotonicclock.h"

#include <QElapsedTimer>

namespace quorvex {

namespace {

qint64 (*testClock)() = nullptr;

} // namespace

qint64 MonotonicClock::nowMs()
{
    if (testClock)
        return testClock();
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

void MonotonicClock::setForTesting(qint64 (*clock)())
{
    // Timers already running keep a startMs from the previous clock, so start them again after a
    // switch.
    testClock = clock;
}

} // namespace quorvex
