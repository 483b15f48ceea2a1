#pragma once

#include <QByteArray>
#include <QStringList>

namespace quorvex {

// What the transmitter sends, as the raw console shows it: its text lines
// as text, and stray bytes in hexadecimal. CRSF frames are left out, the
// log shows them decoded: their printable bytes would otherwise read as
// text (link statistics came out as "(_$2d").
class TransmitterConsoleLines {
public:
    // Longest line kept whole; bytes that never end a line are shown in
    // pieces of this size.
    static constexpr int kMaxLine = 256;

    TransmitterConsoleLines();

    // Takes the bytes as they were read; returns the lines they complete.
    QStringList feed(const QByteArray& chunk);
    void clear();

private:
    void endLine(QStringList& lines);

    QByteArray pending; // read, not yet placed: may start an unfinished frame
    QByteArray line; // the current line, frames left out
    bool lineHasBinary = false;
};

} // namespace quorvex
