#pragma once

// What the program sends the ZEL Transmitter and the ZEL Receiver and relies
// on from them. Every command text, address and identity lives here so the
// rest of the code does not repeat literals.

#include <cstdint>

namespace quorvex::devicecontract {

// CRSF device addresses used on the transmitter link.
namespace address {
constexpr uint8_t Broadcast = 0x00;
constexpr uint8_t Receiver = 0xC8;          // the car's receiver (flight-controller address)
constexpr uint8_t RadioTransmitter = 0xEA;  // origin of our device pings
constexpr uint8_t TransmitterModule = 0xEE; // the ExpressLRS module inside the transmitter
constexpr uint8_t Configurator = 0xEF;      // origin of our parameter reads and writes
} // namespace address

namespace transmitter {
constexpr int BaudRate = 115200;
constexpr int RcFrameIntervalMs = 7;
constexpr int KeepAliveIdleMs = 2000; // a bare newline after this long without a write

// Text commands: each is one write ending in a line feed; no reply is awaited.
constexpr char Start[] = "START\n";
constexpr char Stop[] = "STOP\n";
constexpr char ConfigModeOn[] = "CFGMODE ON\n";
constexpr char ConfigModeOff[] = "CFGMODE OFF\n";
constexpr char Walk[] = "WALKRF\n";
constexpr char KeepAlive[] = "\n";

// Lines of the parameter walk.
constexpr char WalkStarting[] = "WALK: starting";
constexpr char WalkField[] = "FIELD ";
constexpr char WalkDone[] = "WALK: done";
constexpr char WalkReadFailed[] = "(read failed)";
} // namespace transmitter

namespace receiver {
constexpr int ConsoleBaudRate = 115200;
constexpr char LedCommitOk[] = "LED_COMMIT_OK";

// DEVICE_INFO serial numbers.
constexpr char SerialV4[] = "ZEL4";
constexpr char SerialOlder[] = "ZEL1";
constexpr int MinParametersV4 = 14;
constexpr int MinParametersOlder = 1;

// Radio-link parameters with a fixed meaning.
constexpr int ParamImuAxes = 12;
constexpr int ParamGyroCalibration = 13;
constexpr int ParamMountFlat = 16;
constexpr int ParamMountNoseUp = 17;

// Motion frame wrapped in frame type 0x50 with this marker at payload index 1.
constexpr uint8_t WrappedFrameType = 0x50;
constexpr uint8_t WrappedMotionMarker = 0xCA;
} // namespace receiver

} // namespace quorvex::devicecontract
