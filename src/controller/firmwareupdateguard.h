#pragma once

namespace quorvex {

// One firmware update at a time in the whole program, and no transmission
// while one runs: the update windows and the remote-control API take this
// before they talk to a device and give it back when the run ends; the
// controller refuses to start a transmission while anyone holds it. Taken
// and given back on the GUI thread; isBusy may be read from any thread.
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
