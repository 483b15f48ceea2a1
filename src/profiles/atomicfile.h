#pragma once

#include <QByteArray>
#include <QString>

namespace quorvex {

// Writes a file as a whole or not at all: the bytes go to a temporary file
// beside it, which replaces the old file only once every byte has reached
// the disk. A full disk, a read-only folder or a cut-off write leave the old
// file as it was.
class AtomicFile {
public:
    // False when any step failed; reason then holds the system's words for
    // it ("No space left on device"). Failures are logged.
    static bool write(const QString& path, const QByteArray& bytes, QString* reason = nullptr);
};

} // namespace quorvex
