#pragma once

#include "support/simulateddevice.h"

#include "link/crsftypes.h"

#include <array>
#include <cstdint>

namespace velt::test {

// One CRSF frame the program sent, its CRC checked.
struct CrsfFrameRecord {
    qint64 atMs = 0;
    uint8_t sync = 0;
    uint8_t type = 0;
    QByteArray payload;
};

// One RC-channels frame, decoded.
struct RcFrameRecord {
    qint64 atMs = 0;
    std::array<int, 16> channels {};
};

// The ZEL Transmitter on a pseudo-terminal. Splits what the program writes
// into CRSF frames (every CRC checked) and text commands, and sends telemetry,
// text and junk back. Commands, replies, chunking, hang-up and come-back are
// those of SimulatedDevice.
class TransmitterSimulator : public SimulatedDevice {
    Q_OBJECT

public:
    explicit TransmitterSimulator(QObject* parent = nullptr);

    const QList<CrsfFrameRecord>& frames() const { return m_frames; }
    const QList<RcFrameRecord>& rcFrames() const { return m_rcFrames; }
    // Bytes that looked like a frame start but failed the length or CRC check.
    int badFrames() const { return m_badFrames; }
    void clearRecords() override;

    // Telemetry as the module sends it; pass the result to send().
    static QByteArray frame(uint8_t type, const QByteArray& payload, uint8_t sync = 0xC8);
    static QByteArray linkStatisticsFrame(const quorvex::LinkStatistics& stats);
    static QByteArray gpsFrame(
        double latitude, double longitude, double speedKmh, double headingDeg, int altitudeM, int satellites);
    static QByteArray attitudeFrame(double pitchRad, double rollRad, double yawRad);
    static QByteArray carMotionFrame(
        uint8_t sequence, double longitudinalG, double lateralG, double verticalG);
    static QByteArray batteryFrame(double volts, double amps, uint32_t usedMah, uint8_t percent);

    static std::array<int, 16> unpackChannels(const QByteArray& payload);

Q_SIGNALS:
    void frameReceived(uint8_t type, QByteArray payload);

protected:
    void takeIn(QByteArray& pending) override;

private:
    QList<CrsfFrameRecord> m_frames;
    QList<RcFrameRecord> m_rcFrames;
    int m_badFrames = 0;
};

} // namespace velt::test
