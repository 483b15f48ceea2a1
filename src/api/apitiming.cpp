#include "api/apitiming.h"

namespace quorvex {

namespace {

ApiTiming& currentTiming()
{
    static ApiTiming timing;
    return timing;
}

} // namespace

const ApiTiming& ApiTiming::current()
{
    return currentTiming();
}

void ApiTiming::setCurrent(const ApiTiming& timing)
{
    currentTiming() = timing;
}

void ApiTiming::reset()
{
    currentTiming() = ApiTiming();
}

} // namespace quorvex
