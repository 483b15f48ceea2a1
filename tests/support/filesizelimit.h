#pragma once

#include <csignal>
#include <sys/resource.h>

namespace velt::test {

// A disk that refuses every write beyond `bytes` per file, for this process
// and while it lives: the system's file-size limit, which fails a write as a
// full disk does (EFBIG rather than ENOSPC) without a privilege or a mount.
// Keep it short: the test log written meanwhile is limited too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Past the limit the system would end the process.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous {};
    void (*previousHandler)(int) = SIG_DFL;
};

} // namespace velt::test
