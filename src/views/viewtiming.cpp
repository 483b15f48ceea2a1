#include "views/viewtiming.h"

namespace quorvex {

namespace {

ViewTiming& currentTiming()
{
    static ViewTiming timing;
    return timing;
}

} // namespace

const ViewTiming& ViewTiming::current()
{
    return currentTiming();
}

void ViewTiming::setCurrent(const ViewTiming& timing)
{
    currentTiming() = timing;
}

void ViewTiming::reset()
{
    currentTiming() = ViewTiming();
}

} // namespace quorvex
