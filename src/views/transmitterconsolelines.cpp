#include "views/transmitterconsolelines.h"

#include "link/crsfprotocol.h"

#include <QCoreApplication>

namespace quorvex {

namespace {

// The longest frame a transmitter sends: a sync byte that claims more is no
// frame, and the text after it is not held back waiting for one.
constexpr int kMaxFrameLength = 62;

bool printable(uint8_t b)
{
    return (b >= 32 && b <= 126) || b == '\t';
}

} // namespace

TransmitterConsoleLines::TransmitterConsoleLines()
{
    // Room for a read and a frame left over, so a feed allocates nothing
    // but the lines it hands back.
    pending.reserve(1024);
    line.reserve(kMaxLine);
}

QStringList TransmitterConsoleLines::feed(const QByteArray& chunk)
{
    QStringList lines;
    pending.append(chunk);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pending.constData());
    const qsizetype size = pending.size();
    qsizetype pos = 0;
    while (pos < size) {
        const uint8_t b = bytes[pos];
        if (CrsfProtocol::isSyncByte(b)) {
            if (size - pos < 2)
                break; // its length comes with the next read
            const int length = bytes[pos + 1];
            if (length >= 2 && length <= kMaxFrameLength) {
                if (size - pos < length + 2)
                    break; // the rest of the frame comes with the next reads
                const char* typeAndPayload = pending.constData() + pos + 2;
                if (CrsfProtocol::crc8(typeAndPayload, length - 1) == bytes[pos + length + 1]) {
                    pos += length + 2;
                    continue;
                }
            }
        }
        ++pos;
        if (b == '\n') {
            endLine(lines);
            continue;
        }
        if (b == '\r')
            continue;
        line.append(char(b));
        lineHasBinary = lineHasBinary || !printable(b);
        if (line.size() >= kMaxLine)
            endLine(lines);
    }
    pending.remove(0, pos);
    return lines;
}

void TransmitterConsoleLines::endLine(QStringList& lines)
{
    if (lineHasBinary) {
        lines.append(QCoreApplication::translate("TransmissionView", "bytes: %1")
                         .arg(QString::fromLatin1(line.toHex(' ').toUpper())));
    } else {
        const QString text = QString::fromLatin1(line).trimmed();
        if (!text.isEmpty())
            lines.append(text);
    }
    line.resize(0); // keeps its room
    lineHasBinary = false;
}

void TransmitterConsoleLines::clear()
{
    pending.clear();
    line.clear();
    lineHasBinary = false;
}

} // namespace quorvex
