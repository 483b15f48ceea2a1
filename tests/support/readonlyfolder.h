#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velt::test {

// A folder in which no file can be created, replaced or removed while this
// lives, as on a read-only mount: for root (the tests run as root, whom
// permissions do not stop) through the file system's immutable flag, for
// anyone else through the folder's permissions. The files in it keep their
// bytes. active() is false where the file system has no such flag.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : m_path(QFile::encodeName(path))
    {
        if (::geteuid() != 0) {
            struct stat info { };
            m_active = ::stat(m_path.constData(), &info) == 0 && ::chmod(m_path.constData(), 0555) == 0;
            m_mode = info.st_mode & 07777;
            return;
        }
        m_fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) != 0)
            return;
        m_flags = flags;
        flags |= FS_IMMUTABLE_FL;
        m_active = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_active && m_fd < 0)
            ::chmod(m_path.constData(), m_mode);
        else if (m_active)
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool active() const { return m_active; }

private:
    QByteArray m_path;
    int m_fd = -1;
    int m_flags = 0;
    mode_t m_mode = 0;
    bool m_active = false;
};

} // namespace velt::test
