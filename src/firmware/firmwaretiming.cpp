#include "firmware/firmwaretiming.h"

namespace quorvex {

namespace {

FirmwareTiming& currentTiming()
{
    static FirmwareTiming timing;
    return timing;
}

} // namespace

const FirmwareTiming& FirmwareTiming::current()
{
    return currentTiming();
}

void FirmwareTiming::setCurrent(const FirmwareTiming& timing)
{
    currentTiming() = timing;
}

void FirmwareTiming::reset()
{
    currentTiming() = FirmwareTiming();
}

} // namespace quorvex
