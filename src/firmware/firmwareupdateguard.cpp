#include "firmware/firmwareupdateguard.h"

namespace quorvex {

namespace {

const void*& holder()
{
    static const void* owner = nullptr;
    return owner;
}

} // namespace

bool FirmwareUpdateGuard::acquire(const void* owner)
{
    if (holder() && holder() != owner)
        return false;
    holder() = owner;
    return true;
}

void FirmwareUpdateGuard::release(const void* owner)
{
    if (holder() == owner)
        holder() = nullptr;
}

bool FirmwareUpdateGuard::isBusy()
{
    return holder() != nullptr;
}

bool FirmwareUpdateGuard::isHeldBy(const void* owner)
{
    return owner && holder() == owner;
}

} // namespace quorvex
