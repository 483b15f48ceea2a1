#pragma once

#include "support/simulateddevice.h"

#include "link/crsftypes.h"

#include <QMap>
#include <QString>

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

// One parameter of the transmitter's ExpressLRS module as its walk reports it.
struct WalkField {
    int fieldId = 0;
    // Parent folder, CRSF type, name, zero byte, the type's data. Empty: the
    // module could not read the field ("(read failed)").
    QByteArray entry;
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
    // Channel `index` of the last RC frame once `count` of them have arrived
    // (the program's frame count since the records began); -1 when they do
    // not within a few seconds.
    int lastRcChannel(int index, qsizetype count);
    // Where the last RC frame, once `count` have arrived, is not as
    // `before` but for the channels `moved` sets (index to value):
    // "CH3: 992, wanted 1000; CH5: ...", or empty.
    QString rcFrameDiffers(
        qsizetype count, const std::array<int, 16>& before, const QMap<int, int>& moved = {});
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

    // Parameter walk. Between "CFGMODE ON" and "CFGMODE OFF" the simulator
    // answers "WALKRF" with "WALK: starting", one "FIELD n: hh hh ..." line
    // per field and "WALK: done", each line its own send (so setChunkSize
    // applies). Outside configuration mode, or when silent, it answers
    // nothing. The fields start as typicalWalkFields(); an empty list is a
    // send-only module whose walk reads nothing.
    void setWalkFields(const QList<WalkField>& fields) { m_walkFields = fields; }
    const QList<WalkField>& walkFields() const { return m_walkFields; }
    void setWalkSilent(bool silent) { m_walkSilent = silent; }
    // The walk's last `count` lines, "WALK: done" the last of them, are lost.
    void setWalkLinesLost(int count) { m_walkLinesLost = count; }
    bool isConfigMode() const { return m_configMode; }

    // What an ExpressLRS 3 module reports: packet rate (field 1, ten rates,
    // 250Hz chosen), telemetry ratio (2, re-read, so its header comes twice),
    // switch mode (3), model match (4), the folder "TX Power" (5) with max
    // power (6, in mW) and dynamic power (7), the folder "WiFi Connectivity"
    // (8) with the command "Enable WiFi" (9), a field that fails to read (10)
    // and the version text (11).
    static QList<WalkField> typicalWalkFields();
    // typicalWalkFields() and two folders that each hold a "Mode", as a
    // module with a backpack and a video transmitter lists them: the folder
    // "Backpack" (20) with its mode (21, Off or On, Off chosen) and the
    // folder "VTX Administrator" (22) with its mode (23, Off, Race or
    // Manual, Off chosen).
    static QList<WalkField> twoModesWalkFields();
    static QByteArray walkEntry(
        uint8_t parent, uint8_t type, const QByteArray& name, const QByteArray& data = {});
    // A text selection: options separated by ';', then value, min, max, default and units.
    static QByteArray selectionEntry(uint8_t parent, const QByteArray& name, const QByteArray& options,
        uint8_t value, uint8_t min, uint8_t max, uint8_t defaultValue, const QByteArray& units = {});
    // The walk's text line of one field, without its line feed.
    static QByteArray walkLine(const WalkField& field);

Q_SIGNALS:
    void frameReceived(uint8_t type, QByteArray payload);

protected:
    void takeIn(QByteArray& pending) override;

private:
    void onCommand(const QByteArray& text);

    QList<CrsfFrameRecord> m_frames;
    QList<RcFrameRecord> m_rcFrames;
    int m_badFrames = 0;
    QList<WalkField> m_walkFields;
    bool m_walkSilent = false;
    int m_walkLinesLost = 0;
    bool m_configMode = false;
};

} // namespace velt::test
