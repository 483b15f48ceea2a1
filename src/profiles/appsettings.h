#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace quorvex {

// The program's own settings ("Drovane Velt.conf", placed by the
// organisation and application names set at start-up): the window, the
// theme, the terms' acceptance, the motion sender, the dashboard, address
// overrides. Written at once through SettingsFile; a write that fails is
// told through saveFailed, which the window shows.
class AppSettings : public QObject {
    Q_OBJECT

public:
    // The one object that tells of failed writes.
    static AppSettings* instance();

    static QVariant value(const QString& key, const QVariant& fallback = QVariant());
    // Sets the keys ("group/key") and writes the file now. False when it
    // could not be written: it keeps what it held, and so do the values
    // read back.
    static bool set(const QString& key, const QVariant& value);
    static bool set(const QVariantMap& values);

Q_SIGNALS:
    // file: the settings file's path; reason: the system's words for why.
    void saveFailed(const QString& file, const QString& reason);

private:
    AppSettings() = default;
};

} // namespace quorvex
