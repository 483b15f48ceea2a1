#include "motion/motiontiming.h"

namespace quorvex {

namespace {

MotionTiming& currentTiming()
{
    static MotionTiming timing;
    return timing;
}

} // namespace

const MotionTiming& MotionTiming::current()
{
    return currentTiming();
}

void MotionTiming::setCurrent(const MotionTiming& timing)
{
    currentTiming() = timing;
}

void MotionTiming::reset()
{
    currentTiming() = MotionTiming();
}

} // namespace quorvex
