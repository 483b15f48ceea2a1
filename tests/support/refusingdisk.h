#pragma once

#include "profiles/atomicfile.h"
#include "support/filesizelimit.h"
#include "support/readonlyfolder.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cerrno>
#include <optional>

namespace velt::test {

// While this lives, the files written are refused in one of the ways a
// user's disk refuses them:
// - "full": nothing fits;
// - "one block": a file may grow to 512 bytes (the lock beside a settings
//   file fits, a longer file does not);
// - "read-only": nothing can be created or replaced in `folder`;
// - "sync": the disk takes the bytes and refuses them when they are
//   written out (ENOSPC).
// Keep it short: the test log written meanwhile is limited too.
class RefusingDisk {
public:
    RefusingDisk(const QString& kind, const QString& folder)
    {
        if (kind == QLatin1String("full"))
            limit.emplace(0);
        else if (kind == QLatin1String("one block"))
            limit.emplace(512);
        else if (kind == QLatin1String("read-only"))
            readOnly.emplace(folder);
        else
            quorvex::AtomicFile::setSyncForTesting([](int) { return ENOSPC; });
    }
    ~RefusingDisk() { quorvex::AtomicFile::setSyncForTesting({}); }
    RefusingDisk(const RefusingDisk&) = delete;
    RefusingDisk& operator=(const RefusingDisk&) = delete;

    // False where the file system cannot make a folder read-only.
    bool active() const { return !readOnly || readOnly->active(); }

private:
    std::optional<FileSizeLimit> limit;
    std::optional<ReadOnlyFolder> readOnly;
};

// The columns "disk" (a kind of RefusingDisk) and "reason" (the system's
// words for the refusal; empty for a read-only folder, where they vary),
// one row for each kind.
inline void addRefusingDiskRows(const QStringList& kinds)
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("reason");
    for (const QString& kind : kinds) {
        if (kind == QLatin1String("full"))
            QTest::newRow("nothing fits") << kind << qt_error_string(EFBIG);
        else if (kind == QLatin1String("one block"))
            QTest::newRow("the lock fits, the file does not") << kind << qt_error_string(EFBIG);
        else if (kind == QLatin1String("read-only"))
            QTest::newRow("read-only folder") << kind << QString();
        else
            QTest::newRow("the disk refuses the bytes") << kind << qt_error_string(ENOSPC);
    }
}

// A file's bytes; empty when it cannot be read.
inline QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace velt::test
