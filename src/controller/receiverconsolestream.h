#pragma once

#include <QByteArray>
#include <QString>

namespace quorvex {

// The bytes of the receiver's USB console, cut into its text lines.
//
// The receiver interleaves frames of a binary protocol with its text: "$M",
// a direction, the payload's size, a command, the payload and a check byte
// (the XOR of size, command and payload). A whole frame is no text: a line's
// text starts where its last whole frame ends, and a line feed inside a frame
// ends no line. While the bytes a frame's header announces have not all come,
// the lines behind it wait for them. Bytes that only begin like a frame (the
// check byte does not match, or the rest never came) stay in the line as
// they are, for the console's cleaning to judge.
class ReceiverConsoleStream {
public:
    void append(const QByteArray& data);
    // The next complete line, without its line end; false when none is
    // complete yet. Empty lines are skipped.
    bool takeLine(QString& line);
    // Whether what follows waits for the rest of a frame.
    bool awaitsFrame() const { return awaiting; }
    // The rest of the awaited frame did not come: it was cut, and its bytes
    // are read as they are.
    void giveUpFrame();
    void clear();

private:
    // Of what came without a line feed, only the end is kept.
    void dropOverlongLine();

    QByteArray buffer;
    // Bytes of the first line already read: text, no line feed, no frame.
    qsizetype scanned = 0;
    // A frame begins at `scanned` whose announced bytes have not all come.
    bool awaiting = false;
    bool frameGivenUp = false; // the one at `scanned`
};

} // namespace quorvex
