/*
 * Keeps one process-wide set of timings in a function-local static; current() returns a reference
 * to it, so later changes show through.
 */
#include "app/windowtiming.h"

namespace quorvex {

namespace {

WindowTiming& currentTiming()
{
    static WindowTiming timing;
    return timing;
}

} // namespace

const WindowTiming& WindowTiming::current()
{
    return currentTiming();
}

void WindowTiming::setCurrent(const WindowTiming& timing)
{
    currentTiming() = timing;
}

void WindowTiming::reset()
{
    currentTiming() = WindowTiming();
}

} // namespace quorvex
