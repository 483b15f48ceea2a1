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

// LED strip script, written straight to the console in this order and
// answered by LedCommitOk once the receiver has stored it.
constexpr char LedEnable[] = "LED_ENABLE=1";
constexpr char LedCount[] = "LED_COUNT=%1";
constexpr char LedBrightness[] = "LED_BRIGHT=%1";
constexpr char LedRender[] = "LED_RENDER=%1"; // one of the LedRender* modes
constexpr char LedClearColors[] = "LED_CLEAR_COLORS";
constexpr char LedClearZones[] = "LED_CLEAR_ZONES";
constexpr char LedColor[] = "LED_COLOR %1 %2"; // LED, colour
constexpr char LedZoneCount[] = "LED_ZONE_COUNT=%1";
constexpr char LedZone[] = "LED_ZONE %1 %2 %3 %4"; // zone, first LED, last LED, colour
constexpr char LedCommit[] = "LED_COMMIT";
constexpr char LedCommitOk[] = "LED_COMMIT_OK";
constexpr int LedRenderGlobal = 200;
constexpr int LedRenderPerLed = 201;
constexpr int LedRenderRange = 202;
constexpr int LedMaxCount = 100;
constexpr int LedMaxZones = 8;

// DEVICE_INFO serial numbers.
constexpr char SerialV4[] = "ZEL4";
constexpr char SerialOlder[] = "ZEL1";
constexpr int MinParametersV4 = 14;
constexpr int MinParametersOlder = 1;

// Radio-link parameters with a fixed meaning.
constexpr int ParamOsd = 1;
constexpr int ParamGpsOn = 3;
constexpr int ParamGpsRate = 4; // index into GpsRatesHz
constexpr int ParamGpsStatus = 5; // text such as "Fix, 7 sats" or "Off"
constexpr int ParamGpsTelem = 7;
constexpr int ParamImuTelem = 8;
constexpr int ParamMotionTelem = 9;
constexpr int ParamMotionRate = 10; // index into MotionRatesHz
constexpr int ParamImuAxes = 12;
constexpr int ParamGyroCalibration = 13;
constexpr int ParamFirstRead = 14; // read first, meaning the receiver's own
constexpr int ParamMotionSensors = 15; // from 15 parameters on
constexpr int ParamMountFlat = 16;
constexpr int ParamMountNoseUp = 17;

// Rates the receiver offers.
constexpr int GpsRatesHz[] = {0, 1, 2, 4, 5, 10};
constexpr int MotionRatesHz[] = {5, 10, 20, 25};

// USB console: one command per line ending in a line feed.
constexpr char CmdVersion[] = "VER";
constexpr char CmdGetTelem[] = "GET_TELEM";
constexpr char CmdGetOsd[] = "GET_OSD";
constexpr char CmdGetImuAxes[] = "GET_IMU_AXES";
constexpr char CmdSetGpsOn[] = "SET_GPS %1";
constexpr char CmdSetGpsRate[] = "GPS_RATE %1";
constexpr char CmdSetGpsTelem[] = "SET_GPS_TELEM %1";
constexpr char CmdSetImuTelem[] = "SET_IMU_TELEM %1";
constexpr char CmdSetMotionTelem[] = "SET_MOTION_TELEM %1";
constexpr char CmdSetMotionRate[] = "SET_MOTION_RATE %1";
constexpr char CmdSetOsd[] = "SET_OSD %1";
constexpr char CmdSetMotionSensors[] = "SET_MOTION_SENSORS %1";
constexpr char CmdImuCalibrate[] = "IMU_CAL";
constexpr char CmdMountFlat[] = "IMU_ORIENT FLAT";
constexpr char CmdMountNoseUp[] = "IMU_ORIENT NOSEUP";
// The failsafe (steering, throttle in CRSF units). The command table lists no
// answer; a receiver that says it took it begins that line with "FAILSAFE".
constexpr char CmdSetFailsafe[] = "SET_FAILSAFE CH1:%1 CH2:%2";
// Starts the bootloader: never sent from the console.
constexpr char CmdFirmwareUpdate[] = "DFU";

// Motion frame wrapped in frame type 0x50 with this marker at payload index 1.
constexpr uint8_t WrappedFrameType = 0x50;
constexpr uint8_t WrappedMotionMarker = 0xCA;
} // namespace receiver

} // namespace quorvex::devicecontract
