#pragma once

namespace quorvex {

// The intervals and waits of the firmware updaters, in milliseconds. Each
// engine copies the current set when it is constructed; tests shorten them
// (setCurrent) so that waits of many seconds take a fraction of one. The
// tick counts that bound each phase stay as they are.
struct FirmwareTiming {
    int pollIntervalMs = 500; // one tick of the update engine
    int dfuCloseDelayMs = 500; // "DFU" sent, then the port is closed
    int reconnectDelayMs = 2000; // the board is listed again, then reopened
    int requestTimeoutMs = 20000; // one release file

    static const FirmwareTiming& current();
    static void setCurrent(const FirmwareTiming& timing);
    static void reset();
};

} // namespace quorvex
