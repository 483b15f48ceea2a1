#include "controller/firmwareupdateguard.h"

#include <atomic>

namespace quorvex {

namespace {

std::atomic<const void*>& holder()
{
    static std::atomic<const void*> owner {nullptr};
    return owner;
}

} // namespace

bool FirmwareUpdateGuard::acquire(const void* owner)
{
    const void* expected = nullptr;
    return holder().compare_exchange_strong(expected, owner) || expected == owner;
}

void FirmwareUpdateGuard::release(const void* owner)
{
    const void* expected = owner;
    holder().compare_exchange_strong(expected, nullptr);
}

bool FirmwareUpdateGuard::isBusy()
{
    return holder().load() != nullptr;
}

bool FirmwareUpdateGuard::isHeldBy(const void* owner)
{
    return owner && holder().load() == owner;
}

} // namespace quorvex
