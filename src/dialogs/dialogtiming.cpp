#include "dialogs/dialogtiming.h"

namespace quorvex {

namespace {

DialogTiming& currentTiming()
{
    static DialogTiming timing;
    return timing;
}

} // namespace

const DialogTiming& DialogTiming::current()
{
    return currentTiming();
}

void DialogTiming::setCurrent(const DialogTiming& timing)
{
    currentTiming() = timing;
}

void DialogTiming::reset()
{
    currentTiming() = DialogTiming();
}

} // namespace quorvex
