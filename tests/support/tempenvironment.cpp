#include "support/tempenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace velt::test {

namespace {

QString makeFolder(const QString& root, const char* name, const char* variable)
{
    const QString path = root + QLatin1Char('/') + QLatin1String(name);
    QDir().mkpath(path);
    qputenv(variable, QFile::encodeName(path));
    return path;
}

} // namespace

TempEnvironment::TempEnvironment() : m_dir(QDir::tempPath() + QStringLiteral("/velt-test-XXXXXX"))
{
    if (!m_dir.isValid())
        qFatal("TempEnvironment: cannot create a temporary folder");
    makeFolder(m_dir.path(), "data", "XDG_DATA_HOME");
    makeFolder(m_dir.path(), "config", "XDG_CONFIG_HOME");
    makeFolder(m_dir.path(), "cache", "XDG_CACHE_HOME");
    const QString runtime = makeFolder(m_dir.path(), "runtime", "XDG_RUNTIME_DIR");
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The program's own names place its settings and data folders.
    QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
    QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt"));
}

TempEnvironment::~TempEnvironment() = default;

QString TempEnvironment::dataHome() const
{
    return m_dir.path() + QStringLiteral("/data");
}
QString TempEnvironment::configHome() const
{
    return m_dir.path() + QStringLiteral("/config");
}
QString TempEnvironment::cacheHome() const
{
    return m_dir.path() + QStringLiteral("/cache");
}

} // namespace velt::test
