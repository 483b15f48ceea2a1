/*
 * Holds the process-wide controller timings in a function-local static, built with its defaults at
 * first use; setCurrent and reset overwrite it in place.
 */
#include "controller/controllertiming.h"

namespace quorvex {

namespace {

ControllerTiming& currentTiming()
{
    static ControllerTiming timing;
    return timing;
}

} // namespace

const ControllerTiming& ControllerTiming::current()
{
    return currentTiming();
}

void ControllerTiming::setCurrent(const ControllerTiming& timing)
{
    currentTiming() = timing;
}

void ControllerTiming::reset()
{
    currentTiming() = ControllerTiming();
}

} // namespace quorvex
