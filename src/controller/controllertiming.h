#pragma once

namespace quorvex {

// Every interval and time limit of the bridge controller and the helpers it
// owns, in milliseconds. Each object copies the current set when it is
// constructed; tests shorten the long ones before that (setCurrent) so that
// waits of many seconds take a fraction of one.
struct ControllerTiming {
    // Controller: transmission and inputs
    int transmitIntervalMs = 7;
    int inputMonitorIntervalMs = 16;
    int keepaliveIntervalMs = 1000;
    int keepaliveIdleMs = 2000; // a bare newline after this long without a write

    // Controller: telemetry
    int linkWatchdogIntervalMs = 500;
    int carLinkTimeoutMs = 1500; // without link statistics the car counts as lost
    int sensorStaleMs = 2000;
    int sensorSaveDelayMs = 1000;
    int gpsFrameMaxAgeMs = 3000; // a satellite count older than this is not shown
    int receiverFfbWaitMs = 5000; // motion frames expected this soon after a start
    // The rest of a binary frame on the receiver's console; later it was cut.
    int receiverFrameWaitMs = 200;

    // Controller: wheel force feedback
    int ffbIntervalMs = 20;
    int ffbFreshMs = 300; // a motion sample older than this no longer drives the wheel
    int motionRateWindowMs = 1000;

    // Controller: LED push and the detection wizards
    int ledConfirmTimeoutMs = 10000;
    int buttonDetectionPollMs = 25;
    int buttonDetectionTimeoutMs = 10000;
    int shifterDetectionPollMs = 33;
    int shifterDetectionTimeoutMs = 5000;

    // Controller: transmitter auto-reconnect
    int reconnectIntervalMs = 1500;
    int reconnectAttempts = 20;

    // ExpressLRS parameter manager
    int elrsWalkTimeoutMs = 90000;
    // A transmitter that has not begun the walk by then is not answering.
    int elrsWalkFirstReplyMs = 10000;
    int elrsRawWriteRepeatMs = 60; // a raw write goes out at 0, 1x and 2x this

    // Motion-telemetry sender
    int motionSenderIntervalMs = 16;
    int motionSenderGStaleMs = 300;
    int motionSenderAttitudeStaleMs = 1000;
    // After the receiver's heading reference was reset, its reports this
    // long are still taken as the new reference.
    int motionSenderYawSettleMs = 1000;

    // Receiver-configuration manager
    int receiverConsolePumpMs = 120;
    int receiverUsbQueryDelayMs = 300;
    int receiverUsbSyncWatchdogMs = 3000;
    int receiverGpsRefreshMs = 8000;
    int receiverMountingStepMs = 6000;
    int receiverGyroElrsLimitMs = 15000;
    int receiverGyroUsbDoneMs = 2500;
    int receiverGyroPollMs = 500;
    int receiverOlderOsdWriteDelayMs = 1500; // after the car links
    int receiverGpsFixRecentMs = 3000;

    // Receiver link over the radio
    int receiverPingIntervalsMs[5] = {1500, 3000, 5000, 8000, 3000}; // after pings 1 to 5
    int receiverSearchRetryMs = 60000;
    int receiverSearchRetryNewFirmwareMs = 10000; // receiver firmware 4.3 or later
    int receiverRequestTimeoutMs = 1500;
    int receiverRequestSendings = 4;
    int receiverAliveCheckMs = 1000;
    int receiverSilenceMs = 5000;

    // The set new objects take.
    static const ControllerTiming& current();
    static void setCurrent(const ControllerTiming& timing);
    // Back to the defaults above.
    static void reset();
};

} // namespace quorvex
