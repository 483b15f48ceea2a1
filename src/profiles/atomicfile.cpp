#include "profiles/atomicfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace quorvex {

namespace {

AtomicFile::SyncFunction& syncOverride()
{
    static AtomicFile::SyncFunction sync;
    return sync;
}

// The system's words for the error of the call that just failed; Qt's own
// text for a short write is only "Unknown error".
QString systemReason(int error, const QFileDevice& file)
{
    return error != 0 ? qt_error_string(error) : file.errorString();
}

} // namespace

bool AtomicFile::syncToDisk(QFileDevice& file, QString* reason)
{
    errno = 0;
    if (!file.flush()) {
        if (reason)
            *reason = systemReason(errno, file);
        return false;
    }
    int error = 0;
    if (const SyncFunction& sync = syncOverride()) {
        error = sync(file.handle());
    } else {
#ifdef Q_OS_UNIX
        if (::fsync(file.handle()) != 0)
            error = errno;
#endif
    }
    if (error != 0 && reason)
        *reason = qt_error_string(error);
    return error == 0;
}

void AtomicFile::setSyncForTesting(SyncFunction sync)
{
    syncOverride() = std::move(sync);
}

bool AtomicFile::write(const QString& path, const QByteArray& bytes, QString* reason)
{
    const auto fail = [&](const QString& why) {
        qWarning("Cannot write %s: %s", qPrintable(QDir::toNativeSeparators(path)), qPrintable(why));
        if (reason)
            *reason = why;
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));

    QSaveFile file(path);
    // Unbuffered, so a write the disk refuses shows in write()'s count.
    // Buffered, the bytes would first meet the disk inside commit(), which
    // in Qt 6.4 ignores that failure and renames a cut or empty file over
    // the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const QString why = systemReason(errno, file);
        file.cancelWriting();
        return fail(why);
    }
    QString why;
    if (!syncToDisk(file, &why)) {
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace quorvex
