#pragma once

namespace quorvex {

// The waits of the transmission, receiver and dashboard views, in
// milliseconds. Each view copies the current set when it is constructed;
// tests shorten the long ones before that (setCurrent).
struct ViewTiming {
    // Transmission view: configuration mode and RF writes
    int engageMs = 6000; // after "CFGMODE ON", before the parameter walk
    int applyRestartMs = 1000; // after "Apply && restart", leave configuration mode
    int appliedNoticeMs = 5000; // how long the apply result stays shown
    int writeConfirmMs = 3000; // a write without confirmation counts as failed
    int writeNoticeMs = 3000; // how long "Write failed" or "Write refused" stays

    // Transmission view: counters, log and sensor list
    int telemetryTickMs = 60;

    // The set new views take.
    static const ViewTiming& current();
    static void setCurrent(const ViewTiming& timing);
    // Back to the defaults above.
    static void reset();
};

} // namespace quorvex
