#pragma once

namespace quorvex {

// The main window's own waits, in milliseconds. The window copies the current
// set when it is built; tests shorten them first (setCurrent).
struct WindowTiming {
    // Device auto-connect: the retry interval and how many retries follow
    // the first attempt.
    int autoConnectRetryMs = 1000;
    int autoConnectRetries = 15;
    // The most often live values (meters, gauge, channels) are redrawn:
    // about the rate a person can follow.
    int liveRefreshMs = 33;
    // Multiplies every wait of the snapshot run.
    double snapshotTimeScale = 1.0;

    static const WindowTiming& current();
    static void setCurrent(const WindowTiming& timing);
    // Back to the defaults above.
    static void reset();
};

} // namespace quorvex
