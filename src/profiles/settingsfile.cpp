#include "profiles/settingsfile.h"

#include "profiles/atomicfile.h"
#include "profiles/settingsini.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>

namespace quorvex {

namespace {

// Why the last write on this thread failed, as the writer saw it.
thread_local QString t_writeFailure;

bool readStore(QIODevice& device, QSettings::SettingsMap& map)
{
    // Lenient as Qt's own reader: what can be read is kept. Refusing the
    // rest would make the next write drop every key of the file.
    if (!SettingsIni::decode(device.readAll(), map)) {
        const auto* file = qobject_cast<QFile*>(&device);
        qWarning("Settings: %s has lines that are no settings; they are left out",
            qPrintable(file ? QDir::toNativeSeparators(file->fileName()) : QString()));
    }
    return true;
}

// Qt hands over the temporary file that replaces the store once this
// returns true; false leaves the store as it is.
bool writeStore(QIODevice& device, const QSettings::SettingsMap& map)
{
    const QByteArray bytes = SettingsIni::encode(map);
    errno = 0;
    if (device.write(bytes) != bytes.size()) {
        t_writeFailure = errno != 0 ? qt_error_string(errno) : device.errorString();
        return false;
    }
    // Buffered bytes meet the disk only here.
    if (auto* file = qobject_cast<QFileDevice*>(&device))
        return AtomicFile::syncToDisk(*file, &t_writeFailure);
    return true;
}

// The system's words for why nothing can be written into the folder; empty
// when a file can be.
QString folderProblem(const QString& folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/.probe-XXXXXX"));
    errno = 0;
    if (!probe.open())
        return errno != 0 ? qt_error_string(errno) : probe.errorString();
    errno = 0;
    if (probe.write("x", 1) != 1 || !probe.flush())
        return errno != 0 ? qt_error_string(errno) : probe.errorString();
    return QString();
}

} // namespace

QSettings::Format SettingsFile::format()
{
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("conf"), readStore, writeStore);
    return registered;
}

QSettings SettingsFile::open(const QString& organization, const QString& application)
{
    return QSettings(format(), QSettings::UserScope, organization, application);
}

bool SettingsFile::write(
    const QString& organization, const QString& application, const QVariantMap& values, QString* reason)
{
    // A store of its own: QSettings keeps the first error it met, and one
    // from an earlier write would read as this one's.
    QSettings store = open(organization, application);
    const auto fail = [&](const QString& why) {
        qWarning(
            "Cannot write %s: %s", qPrintable(QDir::toNativeSeparators(store.fileName())), qPrintable(why));
        if (reason)
            *reason = why;
        return false;
    };
    // A file that is there but could not be read would be written anew with
    // only these keys.
    if (store.status() != QSettings::NoError)
        return fail(QStringLiteral("the file cannot be read"));

    QVariantMap before;
    QStringList absent;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (store.contains(it.key()))
            before.insert(it.key(), store.value(it.key()));
        else
            absent.append(it.key());
        store.setValue(it.key(), it.value());
    }
    t_writeFailure.clear();
    store.sync();
    if (store.status() == QSettings::NoError)
        return true;

    // The writer does not run when Qt cannot even begin the file (its lock
    // or the temporary file beside it): a file of our own there tells why.
    QString why = t_writeFailure;
    if (why.isEmpty())
        why = folderProblem(QFileInfo(store.fileName()).absolutePath());
    if (why.isEmpty())
        why = QStringLiteral("the file cannot be replaced");
    // What was not stored is not kept either, or a later write of another
    // key would store it unasked.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        store.setValue(it.key(), it.value());
    for (const QString& key : absent)
        store.remove(key);
    return fail(why);
}

} // namespace quorvex
