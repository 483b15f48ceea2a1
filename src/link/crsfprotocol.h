#pragma once

#include "link/crsftypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

#include <cstdint>

namespace quorvex {

// CRSF codec as spoken over the transmitter's USB serial port: static frame
// builders, a stream parser that finds checked frames in the byte stream, and
// the pure payload decoders and unit conversions beside them.
class CrsfProtocol : public QObject
{
    Q_OBJECT

public:
    static constexpr int kChannelCount = 16;
    static constexpr int kRcFrameSize = 26;
    // A frame is at most 64 bytes on the wire: sync, length, then at most 62
    // bytes of type, payload and CRC. A larger length byte is noise.
    static constexpr int kMaxFrameSize = 64;
    static constexpr int kMaxLength = kMaxFrameSize - 2;

    explicit CrsfProtocol(QObject* parent = nullptr);

    // Appends a chunk read from the port and reports every complete frame.
    void parseData(const QByteArray& chunk);

    // Bytes waiting for the rest of their frame.
    qsizetype bufferedBytes() const { return rxBuffer.size(); }

    // Builders
    static QByteArray buildRcChannels(const int* channels);
    // Same frame into a caller's buffer of kRcFrameSize bytes; allocates nothing.
    static void packRcChannels(const int* channels, char* out);
    static QByteArray buildExtendedFrame(uint8_t type, uint8_t dest, uint8_t origin,
                                         const QByteArray& payload);
    static QByteArray buildParameterRead(uint8_t fieldIndex, uint8_t chunkIndex, uint8_t dest,
                                         uint8_t origin);
    static QByteArray buildParameterWrite(uint8_t fieldIndex, const QByteArray& value,
                                          uint8_t dest, uint8_t origin);
    static QByteArray buildPing(uint8_t dest, uint8_t origin);

    // CRC-8/DVB-S2 (polynomial 0xD5, no reflection, initial value 0).
    static uint8_t crc8(const char* data, qsizetype size);
    // A byte that may start a frame from the transmitter.
    static constexpr bool isSyncByte(uint8_t b) { return b == 0xC8 || b == 0xEA || b == 0xEE; }

    // Payload decoders
    static int be16(const QByteArray& data, int offset);
    static LinkStatistics parseLinkStatistics(const QByteArray& payload);
    static GpsFix parseGps(const QByteArray& payload);
    static CarMotion parseMotion(const QByteArray& payload);
    static BatterySensor parseBattery(const QByteArray& payload);
    // Display rows of one telemetry frame; batteryMode picks how battery
    // frames are read (0 older motion values, 2 G-forces, other: a battery).
    static QList<TelemetryRow> decodeTelemetry(uint8_t frameType, const QByteArray& payload,
                                               int batteryMode);
    // Every sensor id decodeTelemetry can give, each once.
    static const QStringList& telemetrySensorIds();
    // Milliwatts of a CRSF power index, or -1 when the index is unknown.
    static int txPowerMilliwatts(int index);

    // Conversions between control values, CRSF units and pulse widths (µs)
    static int crsfToUs(int value);
    static int usToCrsf(int value);
    static int floatToChannel(float v);
    static int floatToCrsfBipolar(float v);
    static int floatToCrsfUnipolar(float v);

Q_SIGNALS:
    void frameReceived(uint8_t frameType, QByteArray payload);
    void linkStatisticsReceived(quorvex::LinkStatistics stats);
    void batterySensorReceived(quorvex::BatterySensor battery);
    void extendedFrameReceived(uint8_t type, uint8_t dest, uint8_t origin, QByteArray payload);

private:
    QByteArray rxBuffer;
    QByteArray lastPayload;
    uint8_t lastFrameType = 0;
};

} // namespace quorvex
