#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

namespace quorvex {

// CRSF frame types the program handles. The parser also treats 0x2E as an
// extended (addressed) frame; 0x50 is the receiver's wrapped motion frame.
namespace CrsfFrameType {
enum Value : uint8_t {
    GPS = 0x02,
    VARIO = 0x07,
    BATTERY_SENSOR = 0x08,
    BARO_ALT = 0x09,
    LINK_STATISTICS = 0x14,
    RC_CHANNELS_PACKED = 0x16,
    ATTITUDE = 0x1E,
    FLIGHT_MODE = 0x21,
    CAR_MOTION = 0x23,
    DEVICE_PING = 0x28,
    DEVICE_INFO = 0x29,
    PARAMETER_SETTINGS_ENTRY = 0x2B,
    PARAMETER_READ = 0x2C,
    PARAMETER_WRITE = 0x2D,
};
} // namespace CrsfFrameType

struct LinkStatistics
{
    int32_t uplinkRssi1 = 0; // dBm, 0 or negative
    int32_t uplinkRssi2 = 0;
    uint8_t uplinkLinkQuality = 0; // percent
    int8_t uplinkSnr = 0;          // dB
    uint8_t activeAntenna = 0;
    uint8_t rfMode = 0;
    uint8_t uplinkTxPower = 0; // index into the power table
    int32_t downlinkRssi = 0;
    uint8_t downlinkLinkQuality = 0;
    int8_t downlinkSnr = 0;
};

struct GpsFix
{
    bool valid = false;
    double latitude = 0.0; // degrees
    double longitude = 0.0;
    float groundSpeedKmh = 0.0f;
    float headingDeg = 0.0f;
    int32_t altitudeM = 0;
    int32_t satellites = 0;
};

struct BatterySensor
{
    float voltage = 0.0f; // V
    float current = 0.0f; // A
    uint32_t capacity = 0; // mAh used
    uint8_t remaining = 0; // percent
};

// The car receiver's own motion frame.
struct CarMotion
{
    bool valid = false;
    uint8_t sequence = 0;
    float longitudinalG = 0.0f;
    float lateralG = 0.0f;
    float verticalG = 0.0f;
};

// One telemetry sensor as displayed.
struct TelemetryRow
{
    QString id;           // e.g. "1RSS"; the key of the sensor table
    QString defaultLabel; // e.g. "1RSS · Up RSSI ant1"
    QString value;        // formatted, with unit
    QString label;        // the user's own name; filled by the controller
    qint64 updatedMs = 0; // stamped by the controller
};

} // namespace quorvex

Q_DECLARE_METATYPE(quorvex::LinkStatistics)
Q_DECLARE_METATYPE(quorvex::GpsFix)
Q_DECLARE_METATYPE(quorvex::BatterySensor)
Q_DECLARE_METATYPE(quorvex::CarMotion)
Q_DECLARE_METATYPE(quorvex::TelemetryRow)
