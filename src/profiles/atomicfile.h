#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QFileDevice;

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

    // Hands what was written to an open file to the disk and waits for it.
    // False, with the system's words in reason, when the disk refuses it: a
    // file system may take bytes and refuse them only when they are written
    // out (delayed allocation, network folders).
    static bool syncToDisk(QFileDevice& file, QString* reason);

    // Seam for tests: what syncToDisk calls with the file's descriptor in
    // place of fsync; it returns 0 or an errno value. Empty restores fsync.
    using SyncFunction = std::function<int(int fd)>;
    static void setSyncForTesting(SyncFunction sync);
};

} // namespace quorvex
