#include "support/transmittersimulator.h"

#include "link/crsfprotocol.h"

#include <QStringList>
#include <QTest>

#include <cmath>

namespace velt::test {

namespace {

constexpr bool isSync(uint8_t b)
{
    return b == 0xC8 || b == 0xEA || b == 0xEE;
}

void put16(QByteArray& out, long v)
{
    out.append(char((v >> 8) & 0xFF));
    out.append(char(v & 0xFF));
}

void put24(QByteArray& out, long v)
{
    out.append(char((v >> 16) & 0xFF));
    put16(out, v);
}

void put32(QByteArray& out, long v)
{
    out.append(char((v >> 24) & 0xFF));
    put24(out, v);
}

} // namespace

TransmitterSimulator::TransmitterSimulator(QObject* parent)
    : SimulatedDevice(QStringLiteral("ttyZELTX"), parent), m_walkFields(typicalWalkFields())
{
    connect(this, &SimulatedDevice::commandReceived, this, &TransmitterSimulator::onCommand);
}

void TransmitterSimulator::onCommand(const QByteArray& text)
{
    if (text == "CFGMODE ON")
        m_configMode = true;
    else if (text == "CFGMODE OFF")
        m_configMode = false;
    else if (text == "WALKRF" && m_configMode && !m_walkSilent) {
        QList<QByteArray> lines;
        for (const WalkField& field : std::as_const(m_walkFields))
            lines.append(walkLine(field));
        lines.append("WALK: done");
        lines.resize(qMax<qsizetype>(0, lines.size() - m_walkLinesLost));
        sendLine("WALK: starting");
        for (const QByteArray& line : std::as_const(lines))
            sendLine(line);
    }
}

QByteArray TransmitterSimulator::walkEntry(
    uint8_t parent, uint8_t type, const QByteArray& name, const QByteArray& data)
{
    QByteArray entry;
    entry.append(char(parent));
    entry.append(char(type));
    entry.append(name);
    entry.append('\0');
    entry.append(data);
    return entry;
}

QByteArray TransmitterSimulator::selectionEntry(uint8_t parent, const QByteArray& name,
    const QByteArray& options, uint8_t value, uint8_t min, uint8_t max, uint8_t defaultValue,
    const QByteArray& units)
{
    QByteArray data = options;
    data.append('\0');
    for (uint8_t b : {value, min, max, defaultValue})
        data.append(char(b));
    data.append(units);
    data.append('\0');
    return walkEntry(parent, 9, name, data);
}

QByteArray TransmitterSimulator::walkLine(const WalkField& field)
{
    const QByteArray data =
        field.entry.isEmpty() ? QByteArray("(read failed)") : field.entry.toHex(' ').toUpper();
    return "FIELD " + QByteArray::number(field.fieldId) + ": " + data;
}

QList<WalkField> TransmitterSimulator::typicalWalkFields()
{
    const QByteArray telemetry =
        selectionEntry(0, "Telem Ratio", "Std;Off;1:128;1:64;1:32;1:16;1:8;1:4;1:2;Race", 0, 0, 9, 0);
    // A re-read: the first attempt broke off after the header and two bytes.
    const QByteArray header = telemetry.left(telemetry.indexOf('\0', 2) + 1);
    const QByteArray telemetryReRead = header + QByteArray::fromHex("5374") + telemetry;
    return {
        {1,
            selectionEntry(0, "Packet Rate",
                "50Hz;100Hz Full;150Hz;250Hz;333Hz Full;500Hz;D250;D500;F500;F1000", 3, 0, 9, 3)},
        {2, telemetryReRead},
        {3, selectionEntry(0, "Switch Mode", "Wide;Hybrid", 1, 0, 1, 1)},
        {4, selectionEntry(0, "Model Match", "Off;On", 0, 0, 1, 0)},
        {5, walkEntry(0, 11, "TX Power", QByteArray::fromHex("0607ff"))},
        {6, selectionEntry(5, "Max Power", "10;25;50;100;250", 2, 0, 4, 2, "mW")},
        {7, selectionEntry(5, "Dynamic", "Off;Dyn;AUX9;AUX10;AUX11;AUX12", 0, 0, 5, 0)},
        {8, walkEntry(0, 11, "WiFi Connectivity", QByteArray::fromHex("09ff"))},
        {9, walkEntry(8, 13, "Enable WiFi", QByteArray::fromHex("00c8") + QByteArray(1, '\0'))},
        {10, {}},
        {11, walkEntry(0, 12, "Version", "3.4.3" + QByteArray(1, '\0'))},
    };
}

QList<WalkField> TransmitterSimulator::twoModesWalkFields()
{
    QList<WalkField> fields = typicalWalkFields();
    fields.append({20, walkEntry(0, 11, "Backpack", QByteArray::fromHex("15ff"))});
    fields.append({21, selectionEntry(20, "Mode", "Off;On", 0, 0, 1, 0)});
    fields.append({22, walkEntry(0, 11, "VTX Administrator", QByteArray::fromHex("17ff"))});
    fields.append({23, selectionEntry(22, "Mode", "Off;Race;Manual", 0, 0, 2, 0)});
    return fields;
}

int TransmitterSimulator::lastRcChannel(int index, qsizetype count)
{
    if (index < 0 || index >= 16 || count < 1 || !QTest::qWaitFor([&] { return m_rcFrames.size() >= count; }))
        return -1;
    return m_rcFrames.size() == count ? m_rcFrames.last().channels[size_t(index)] : -1;
}

QString TransmitterSimulator::rcFrameDiffers(
    qsizetype count, const std::array<int, 16>& before, const QMap<int, int>& moved)
{
    QStringList off;
    for (int i = 0; i < 16; ++i) {
        const int wanted = moved.value(i, before[size_t(i)]);
        const int seen = lastRcChannel(i, count);
        if (seen != wanted)
            off.append(QStringLiteral("CH%1: %2, wanted %3").arg(i + 1).arg(seen).arg(wanted));
    }
    return off.join(QStringLiteral("; "));
}

void TransmitterSimulator::clearRecords()
{
    SimulatedDevice::clearRecords();
    m_frames.clear();
    m_rcFrames.clear();
    m_badFrames = 0;
}

void TransmitterSimulator::takeIn(QByteArray& pending)
{
    // Text is ASCII, so a sync byte always starts a frame.
    qsizetype pos = 0;
    while (pos < pending.size()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(pending.constData()) + pos;
        const qsizetype left = pending.size() - pos;
        if (!isSync(bytes[0])) {
            takeTextByte(char(bytes[0]));
            ++pos;
            continue;
        }
        if (left < 2)
            break;
        const int length = bytes[1];
        if (length < 2) {
            ++m_badFrames;
            ++pos;
            continue;
        }
        if (left < length + 2)
            break;
        if (quorvex::CrsfProtocol::crc8(reinterpret_cast<const char*>(bytes) + 2, length - 1)
            != bytes[length + 1]) {
            ++m_badFrames;
            ++pos;
            continue;
        }
        CrsfFrameRecord record {elapsedMs(), bytes[0], bytes[2],
            QByteArray(reinterpret_cast<const char*>(bytes) + 3, length - 2)};
        pos += length + 2;
        if (record.type == quorvex::CrsfFrameType::RC_CHANNELS_PACKED && record.payload.size() == 22)
            m_rcFrames.append({record.atMs, unpackChannels(record.payload)});
        m_frames.append(record);
        Q_EMIT frameReceived(record.type, record.payload);
    }
    pending.remove(0, pos);
}

std::array<int, 16> TransmitterSimulator::unpackChannels(const QByteArray& payload)
{
    std::array<int, 16> channels {};
    for (int i = 0; i < 16; ++i) {
        int value = 0;
        for (int k = 0; k < 11; ++k) {
            const int bit = 11 * i + k;
            if (bit / 8 < payload.size() && (uint8_t(payload[bit / 8]) >> (bit % 8)) & 1)
                value |= 1 << k;
        }
        channels[i] = value;
    }
    return channels;
}

QByteArray TransmitterSimulator::frame(uint8_t type, const QByteArray& payload, uint8_t sync)
{
    QByteArray f;
    f.append(char(sync));
    f.append(char(payload.size() + 2));
    f.append(char(type));
    f.append(payload);
    f.append(char(quorvex::CrsfProtocol::crc8(f.constData() + 2, f.size() - 2)));
    return f;
}

QByteArray TransmitterSimulator::linkStatisticsFrame(const quorvex::LinkStatistics& s)
{
    // RSSI goes on the wire as its magnitude.
    QByteArray p;
    p.append(char(-s.uplinkRssi1));
    p.append(char(-s.uplinkRssi2));
    p.append(char(s.uplinkLinkQuality));
    p.append(char(s.uplinkSnr));
    p.append(char(s.activeAntenna));
    p.append(char(s.rfMode));
    p.append(char(s.uplinkTxPower));
    p.append(char(-s.downlinkRssi));
    p.append(char(s.downlinkLinkQuality));
    p.append(char(s.downlinkSnr));
    return frame(quorvex::CrsfFrameType::LINK_STATISTICS, p);
}

QByteArray TransmitterSimulator::gpsFrame(
    double latitude, double longitude, double speedKmh, double headingDeg, int altitudeM, int satellites)
{
    QByteArray p;
    put32(p, std::lround(latitude * 1e7));
    put32(p, std::lround(longitude * 1e7));
    put16(p, std::lround(speedKmh * 10));
    put16(p, std::lround(headingDeg * 100));
    put16(p, altitudeM + 1000);
    p.append(char(satellites));
    return frame(quorvex::CrsfFrameType::GPS, p);
}

QByteArray TransmitterSimulator::attitudeFrame(double pitchRad, double rollRad, double yawRad)
{
    QByteArray p;
    put16(p, std::lround(pitchRad * 10000));
    put16(p, std::lround(rollRad * 10000));
    put16(p, std::lround(yawRad * 10000));
    return frame(quorvex::CrsfFrameType::ATTITUDE, p);
}

QByteArray TransmitterSimulator::carMotionFrame(
    uint8_t sequence, double longitudinalG, double lateralG, double verticalG)
{
    QByteArray p;
    p.append(char(sequence));
    put16(p, std::lround(longitudinalG * 1000));
    put16(p, std::lround(lateralG * 1000));
    put16(p, std::lround(verticalG * 1000));
    return frame(quorvex::CrsfFrameType::CAR_MOTION, p);
}

QByteArray TransmitterSimulator::batteryFrame(double volts, double amps, uint32_t usedMah, uint8_t percent)
{
    QByteArray p;
    put16(p, std::lround(volts * 10));
    put16(p, std::lround(amps * 10));
    put24(p, long(usedMah));
    p.append(char(percent));
    return frame(quorvex::CrsfFrameType::BATTERY_SENSOR, p);
}

} // namespace velt::test
