#pragma once

namespace quorvex {

// The intervals and delays of the remote API's server and handlers, in
// milliseconds. Each copies the current set when it is constructed; tests
// shorten the long ones first (setCurrent).
struct ApiTiming {
    int telemetryPushMs = 250; // link, GPS and sensor pushes coalesce to one per kind per tick
    int elrsConfigDelayMs = 6000; // configuration mode to the start of the parameter walk
    int ffbLevelPushMs = 66;
    int ffbTestPulseMs = 500; // a test force ends this long after the last request
    int receiverConfigDebounceMs = 50;
    int calibrationTickMs = 1000; // one countdown second of a radio calibration step
    // The system software's updater program: its status asked while an
    // update runs, the time it has to start, the time limits of its
    // commands and the wait for a killed one to end.
    int socStatusPollMs = 1000;
    int socStatusPollLimit = 300; // an update not ended after this many is given up
    int updaterStartMs = 3000;
    int updaterLongCommandMs = 20000; // "check", "start"
    int updaterShortCommandMs = 10000; // "cancel", "reboot", "status"
    int updaterKillWaitMs = 1000;
    // A client closed for breaking the server's limits is cut off when it
    // has not taken the close after this long.
    int clientCloseGraceMs = 5000;
    // Every client is pinged this often; one that has sent nothing, not
    // even a pong, through two pings has gone (a phone out of the Wi-Fi or
    // asleep closes nothing) and is closed.
    int clientPingMs = 5000;
    // A connection has this long to become a client.
    int handshakeMs = 5000;

    static const ApiTiming& current();
    static void setCurrent(const ApiTiming& timing);
    static void reset();
};

} // namespace quorvex
