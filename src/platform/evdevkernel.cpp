#include "platform/evdevkernel.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quorvex {

namespace {

class SystemKernel : public EvdevKernel {
public:
    int open(const QString& path, int flags) override
    {
        const QByteArray name = QFile::encodeName(path);
        int fd;
        do {
            fd = ::open(name.constData(), flags);
        } while (fd < 0 && errno == EINTR);
        return fd < 0 ? -errno : fd;
    }

    void close(int fd) override { ::close(fd); }

    ssize_t read(int fd, void* buffer, size_t size) override
    {
        ssize_t n;
        do {
            n = ::read(fd, buffer, size);
        } while (n < 0 && errno == EINTR);
        return n < 0 ? -errno : n;
    }

    ssize_t write(int fd, const void* data, size_t size) override
    {
        ssize_t n;
        do {
            n = ::write(fd, data, size);
        } while (n < 0 && errno == EINTR);
        return n < 0 ? -errno : n;
    }

    int ioctl(int fd, unsigned long request, void* arg) override
    {
        const int r = ::ioctl(fd, request, arg);
        return r < 0 ? -errno : r;
    }

    QStringList entries(const QString& directory) override
    {
        return QDir(directory).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    }

    QByteArray readFile(const QString& path) override
    {
        // /proc files report no size: read until the end.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }

    int64_t monotonicMs() override
    {
        timespec t {};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
};

} // namespace

std::shared_ptr<EvdevKernel> EvdevKernel::system()
{
    static const std::shared_ptr<EvdevKernel> kernel = std::make_shared<SystemKernel>();
    return kernel;
}

} // namespace quorvex
