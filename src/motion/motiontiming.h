#pragma once

#include <QtGlobal>

#include <functional>

namespace quorvex {

// The intervals and time limits of the motion controller link and the
// phone panel, in milliseconds. Each object copies the current set when it is
// constructed; tests shorten the long ones before that (setCurrent).
struct MotionTiming {
    int firstHeartbeatMs = 3500; // after opening the port
    int heartbeatGapMs = 5000; // between two heartbeats
    int echoWaitMs = 1000; // for the board's answer to a query of its settings, before it is asked again
    int testTickMs = 20; // the sine test's timer; each tick still counts as 20 ms of the test
    int boardTestSecondMs = 1000; // a board test's planned second, for its watchdog
    int boardTestGraceMs = 2500; // added to the board test's planned length
    int fullTestPauseMs = 800; // between two steps of the full system test
    int webRequestTimeoutMs = 3000; // a phone panel client's whole request head must arrive in this time
    // After the host last moved the platform, positions the board reports
    // sooner than this may still be on their way: they do not say where it rests.
    int positionSettleMs = 3000;
    // The clock of the full system test and of the phone panel's action
    // times: milliseconds on any monotonic scale. Empty: the system's
    // monotonic clock.
    std::function<qint64()> clock;

    static const MotionTiming& current();
    static void setCurrent(const MotionTiming& timing);
    // Back to the defaults above.
    static void reset();
};

} // namespace quorvex
