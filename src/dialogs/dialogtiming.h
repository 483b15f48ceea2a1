#pragma once

namespace quorvex {

// Intervals and time limits of the configuration dialogs, in milliseconds.
// A dialog reads the current set whenever it starts a timer; tests shorten
// the long waits (setCurrent) so that a detection that gives up after
// seconds gives up in a fraction of one.
struct DialogTiming {
    int liveRefreshMs = 33; // meters, previews and the sampling of a detection
    int axisDetectMs = 3000; // an axis detection listens this long
    int gearDetectMs = 5000; // a shifter gear detection waits this long for a press
    int reverseButtonDetectMs = 5000; // the reverse toggle-button detection likewise
    int detectedFeedbackMs = 1500; // "Detected!" shows this long
    int calibrationTickMs = 1000; // a radio calibration capture counts down in these steps
    int calibrationAdvanceMs = 1500; // the wizard's pause after a recorded position
    int failsafeConfirmMs = 3000; // the receiver confirms the wizard's failsafe within this

    static const DialogTiming& current();
    static void setCurrent(const DialogTiming& timing);
    // Back to the defaults above.
    static void reset();
};

} // namespace quorvex
