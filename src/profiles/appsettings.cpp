#include "profiles/appsettings.h"

#include "profiles/settingsfile.h"

#include <QCoreApplication>
#include <QSettings>

namespace quorvex {

AppSettings* AppSettings::instance()
{
    // Never destroyed before exit: widgets may still write while tearing down.
    static AppSettings* const object = new AppSettings;
    return object;
}

QVariant AppSettings::value(const QString& key, const QVariant& fallback)
{
    return SettingsFile::open(QCoreApplication::organizationName(), QCoreApplication::applicationName())
        .value(key, fallback);
}

bool AppSettings::set(const QString& key, const QVariant& value)
{
    return set(QVariantMap {{key, value}});
}

bool AppSettings::set(const QVariantMap& values)
{
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QString reason;
    if (SettingsFile::write(organization, application, values, &reason))
        return true;
    Q_EMIT instance()->saveFailed(SettingsFile::open(organization, application).fileName(), reason);
    return false;
}

} // namespace quorvex
