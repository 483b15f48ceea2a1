#pragma once

namespace quorvex {

// One firmware update at a time in the whole program: the update dialogs and
// the remote-control API take this before they talk to a boot loader and give
// it back when the run ends. GUI thread only.
class FirmwareUpdateGuard {
public:
    // True when the owner now holds it (also when it held it already).
    static bool acquire(const void* owner);
    // Does nothing unless the owner holds it.
    static void release(const void* owner);
    static bool isBusy();
    static bool isHeldBy(const void* owner);
};

} // namespace quorvex
