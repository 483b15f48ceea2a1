#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace quorvex {

// The kernel calls the evdev backend makes, in one place so that a test can
// stand in for the kernel. Failures return -errno; errno itself is not used.
class EvdevKernel {
public:
    virtual ~EvdevKernel() = default;

    // A file descriptor, or -errno. EINTR is retried inside.
    virtual int open(const QString& path, int flags) = 0;
    virtual void close(int fd) = 0;
    virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
    virtual ssize_t write(int fd, const void* data, size_t size) = 0;
    // arg is the request's pointer, or its integer value for EVIOCGRAB and EVIOCRMFF.
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;

    // The names in a folder, in no particular order; empty when it cannot be read.
    virtual QStringList entries(const QString& directory) = 0;
    // A small text file whole (as /proc serves them); empty when it cannot be read.
    virtual QByteArray readFile(const QString& path) = 0;
    // Milliseconds of a clock that never goes back.
    virtual int64_t monotonicMs() = 0;

    // The running system.
    static std::shared_ptr<EvdevKernel> system();
};

// EVIOCGRAB and EVIOCRMFF take their argument by value.
inline void* evdevIoctlValue(int value)
{
    return reinterpret_cast<void*>(intptr_t(value));
}

} // namespace quorvex
