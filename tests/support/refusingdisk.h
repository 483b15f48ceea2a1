#pragma once

#include "profiles/atomicfile.h"
#include "support/filesizelimit.h"
#include "support/readonlyfolder.h"

#include <QString>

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

} // namespace velt::test
