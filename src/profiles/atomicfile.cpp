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

// The system's words for the error of the call that just failed; Qt's own
// text for a short write is only "Unknown error".
QString systemReason(int error, const QFileDevice& file)
{
    return error != 0 ? qt_error_string(error) : file.errorString();
}

} // namespace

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
#ifdef Q_OS_UNIX
    // A file system may take the bytes and refuse them only when they are
    // written out (delayed allocation, network folders).
    if (::fsync(file.handle()) != 0) {
        const QString why = systemReason(errno, file);
        file.cancelWriting();
        return fail(why);
    }
#endif
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace quorvex
