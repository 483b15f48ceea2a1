/*
 * Cuts a serial byte stream into checked CRSF frames and builds the frames to send. parseData
 * keeps unfinished bytes in rxBuffer between calls, so a frame may arrive split over several
 * chunks, and it reports good frames through signals. The builders are static and touch no parser
 * state. Both directions use crc8 over the type and payload, leaving out the sync and length
 * bytes.
 */
#include "link/crsfprotocol.h"

#include <algorithm>
#include <array>

namespace quorvex {

namespace {

constexpr uint8_t kSyncOut = 0xC8;

// Entry i is the CRC of the single byte i. For i = 1, seven shifts give 0x80 and the eighth
// carries out, leaving 0xD5.
constexpr std::array<uint8_t, 256> makeCrcTable()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint8_t crc = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0xD5) : static_cast<uint8_t>(crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint8_t, 256> kCrcTable = makeCrcTable();

// Types whose payload starts with destination and origin addresses. 0x2A is
// deliberately not among them.
constexpr bool isExtendedType(uint8_t t)
{
    return t == 0x28 || t == 0x29 || t == 0x2B || t == 0x2C || t == 0x2D || t == 0x2E;
}

QByteArray finishFrame(QByteArray frame)
{
    // Skips sync and length, so the frame must already hold both.
    frame.append(static_cast<char>(CrsfProtocol::crc8(frame.constData() + 2, frame.size() - 2)));
    return frame;
}

} // namespace

CrsfProtocol::CrsfProtocol(QObject* parent)
    : QObject(parent)
{
    rxBuffer.reserve(2 * kMaxFrameSize);
}

uint8_t CrsfProtocol::crc8(const char* data, qsizetype size)
{
    uint8_t crc = 0;
    // Each byte is folded into the running value by one table lookup; an empty range gives 0.
    for (qsizetype i = 0; i < size; ++i)
        crc = kCrcTable[crc ^ static_cast<uint8_t>(data[i])];
    return crc;
}

void CrsfProtocol::parseData(const QByteArray& chunk)
{
    rxBuffer.append(chunk);

    // Noise is skipped with a read position and dropped in one go; each good
    // frame is removed before its signals go out, so a slot that feeds the
    // parser again finds a consistent buffer.
    qsizetype pos = 0;
    // Four bytes are the shortest frame: sync, length, type and CRC.
    while (rxBuffer.size() - pos >= 4) {
        const auto* buf = reinterpret_cast<const uint8_t*>(rxBuffer.constData());
        if (!isSyncByte(buf[pos])) {
            ++pos;
            continue;
        }
        // A length no frame can have is a corrupted or stray sync byte: waiting
        // for it would hold good frames back until enough bytes pile up.
        const int length = buf[pos + 1];
        if (length < 2 || length > kMaxLength) {
            ++pos;
            continue;
        }
        // The length byte counts type, payload and CRC, so the whole frame is two bytes longer: 24
        // means 26 bytes, with the CRC at pos + 25.
        if (rxBuffer.size() - pos < length + 2)
            break; // incomplete: wait for more bytes
        const char* typeAndPayload = rxBuffer.constData() + pos + 2;
        if (crc8(typeAndPayload, length - 1) != buf[pos + length + 1]) {
            // Only one byte is skipped, since a real frame may start inside the rejected span.
            ++pos;
            continue;
        }

        const uint8_t type = buf[pos + 2];
        lastFrameType = type;
        // A deep copy, taken before remove() invalidates buf and typeAndPayload.
        lastPayload = QByteArray(typeAndPayload + 1, length - 2);
        rxBuffer.remove(0, pos + length + 2);
        pos = 0;

        // A slot that calls parseData again may overwrite lastPayload; this local copy keeps the
        // later signals on the same frame.
        const QByteArray payload = lastPayload;
        // Extended frames are reported twice: here with the addresses split off, then below with
        // the payload whole.
        if (isExtendedType(type) && payload.size() >= 2) {
            Q_EMIT extendedFrameReceived(type, static_cast<uint8_t>(payload[0]),
                                         static_cast<uint8_t>(payload[1]), payload.mid(2));
        }
        Q_EMIT frameReceived(type, payload);
        if (type == CrsfFrameType::LINK_STATISTICS)
            Q_EMIT linkStatisticsReceived(parseLinkStatistics(payload));
        else if (type == CrsfFrameType::BATTERY_SENSOR)
            Q_EMIT batterySensorReceived(parseBattery(payload));
    }
    if (pos > 0)
        rxBuffer.remove(0, pos);
}

// Reads kChannelCount values. At 11 bits each they make 176 bits, exactly 22 bytes, so out[3] to
// out[24] are filled with no bits left over.
void CrsfProtocol::packRcChannels(const int* channels, char* out)
{
    out[0] = static_cast<char>(kSyncOut);
    out[1] = 24;
    out[2] = static_cast<char>(CrsfFrameType::RC_CHANNELS_PACKED);

    // Sixteen 11-bit values, least significant bit first.
    uint32_t acc = 0;
    int bits = 0;
    int o = 3;
    for (int i = 0; i < kChannelCount; ++i) {
        // A value over 11 bits would spill into the next channel, so 2500 goes out as 2047.
        const uint32_t v = static_cast<uint32_t>(std::clamp(channels[i], 0, 2047));
        acc |= v << bits;
        bits += 11;
        // At most 7 bits stay behind, so acc never needs more than 18. Two channels of 992 (0x3E0)
        // give 0xE0 with 3 bits kept, then 0x03 with 6 kept.
        while (bits >= 8) {
            out[o++] = static_cast<char>(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    }
    out[25] = static_cast<char>(crc8(out + 2, 23));
}

QByteArray CrsfProtocol::buildRcChannels(const int* channels)
{
    // Can stay uninitialised because packRcChannels writes all 26 bytes.
    QByteArray frame(kRcFrameSize, Qt::Uninitialized);
    packRcChannels(channels, frame.data());
    return frame;
}

QByteArray CrsfProtocol::buildExtendedFrame(uint8_t type, uint8_t dest, uint8_t origin,
                                            const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 6);
    frame.append(static_cast<char>(kSyncOut));
    // Counts type, both addresses and CRC beside the payload; 58 payload bytes are the most that
    // stay within kMaxLength.
    frame.append(static_cast<char>(payload.size() + 4));
    frame.append(static_cast<char>(type));
    frame.append(static_cast<char>(dest));
    frame.append(static_cast<char>(origin));
    frame.append(payload);
    return finishFrame(std::move(frame));
}

QByteArray CrsfProtocol::buildParameterRead(uint8_t fieldIndex, uint8_t chunkIndex, uint8_t dest,
                                            uint8_t origin)
{
    const char payload[2] = {static_cast<char>(fieldIndex), static_cast<char>(chunkIndex)};
    return buildExtendedFrame(CrsfFrameType::PARAMETER_READ, dest, origin, QByteArray(payload, 2));
}

QByteArray CrsfProtocol::buildParameterWrite(uint8_t fieldIndex, const QByteArray& value,
                                             uint8_t dest, uint8_t origin)
{
    QByteArray payload;
    payload.reserve(value.size() + 1);
    // The field index leads and the value bytes follow unchanged, so the caller encodes them as
    // the field expects.
    payload.append(static_cast<char>(fieldIndex));
    payload.append(value);
    return buildExtendedFrame(CrsfFrameType::PARAMETER_WRITE, dest, origin, payload);
}

QByteArray CrsfProtocol::buildPing(uint8_t dest, uint8_t origin)
{
    // With no payload the frame is six bytes and its length byte is 4.
    return buildExtendedFrame(CrsfFrameType::DEVICE_PING, dest, origin, QByteArray());
}

} // namespace quorvex
