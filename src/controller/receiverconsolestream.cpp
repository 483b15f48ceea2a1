#include "controller/receiverconsolestream.h"

#include <cstdint>

namespace quorvex {

namespace {

// A stream without line feeds cannot grow the buffer without end.
constexpr qsizetype kLineLimit = 1024;
constexpr qsizetype kLineKeep = 512;
// Room for a full line plus a large read, reserved once.
constexpr qsizetype kReserve = 4 * kLineLimit;

// "$M", direction, size, command, payload, check byte.
constexpr qsizetype kFrameOverhead = 6;
constexpr qsizetype kFrameSizeAt = 3;
constexpr qsizetype kIncomplete = -1;

// The length of the whole frame that begins at `p` ('$'), 0 when these bytes
// are not one, kIncomplete when more of them must come to tell.
qsizetype frameAt(const char* p, qsizetype available)
{
    if (available < 2)
        return kIncomplete;
    if (p[1] != 'M')
        return 0;
    if (available < 3)
        return kIncomplete;
    if (p[2] != '<' && p[2] != '>' && p[2] != '!')
        return 0;
    if (available <= kFrameSizeAt)
        return kIncomplete;
    const qsizetype length = kFrameOverhead + uint8_t(p[kFrameSizeAt]);
    if (available < length)
        return kIncomplete;
    uint8_t check = 0;
    for (qsizetype i = kFrameSizeAt; i < length - 1; ++i)
        check ^= uint8_t(p[i]);
    return check == uint8_t(p[length - 1]) ? length : 0;
}

} // namespace

void ReceiverConsoleStream::append(const QByteArray& data)
{
    if (buffer.capacity() < kReserve)
        buffer.reserve(kReserve);
    buffer.append(data);
}

bool ReceiverConsoleStream::takeLine(QString& line)
{
    for (;;) {
        const char* data = buffer.constData();
        const qsizetype size = buffer.size();
        qsizetype at = scanned;
        while (at < size && data[at] != '\n' && data[at] != '$')
            ++at;
        if (at == size) {
            scanned = size;
            awaiting = false;
            dropOverlongLine();
            return false;
        }
        if (data[at] == '$') {
            const qsizetype frame = frameGivenUp && at == scanned ? 0 : frameAt(data + at, size - at);
            if (frame == kIncomplete) {
                scanned = at;
                awaiting = true;
                return false;
            }
            awaiting = false;
            frameGivenUp = false;
            if (frame > 0) {
                // The line's text starts behind it.
                buffer.remove(0, at + frame);
                scanned = 0;
            } else {
                scanned = at + 1;
            }
            continue;
        }
        qsizetype length = at;
        if (length > 0 && data[length - 1] == '\r')
            --length;
        line = QString::fromUtf8(data, length);
        // Out of the buffer before it is handed on: a receiver of the line
        // that feeds or clears the stream finds it consistent.
        buffer.remove(0, at + 1);
        scanned = 0;
        awaiting = false;
        frameGivenUp = false;
        if (!line.isEmpty())
            return true;
    }
}

void ReceiverConsoleStream::giveUpFrame()
{
    if (awaiting)
        frameGivenUp = true;
    awaiting = false;
}

void ReceiverConsoleStream::clear()
{
    buffer.resize(0);
    scanned = 0;
    awaiting = false;
    frameGivenUp = false;
}

void ReceiverConsoleStream::dropOverlongLine()
{
    if (buffer.size() <= kLineLimit)
        return;
    buffer.remove(0, buffer.size() - kLineKeep);
    scanned = buffer.size();
}

} // namespace quorvex
