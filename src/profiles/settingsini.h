#pragma once

#include <QByteArray>
#include <QSettings>

namespace quorvex {

// The text of a Qt INI settings file as Qt 6 writes and reads it, so that a
// file Qt wrote stays readable and one written here reads back the same in
// Qt: "[section]" headers ("[General]" for keys outside one), "key=value"
// lines with escaped keys and values, ";" comments, the typed values
// ("@Rect(0 0 10 10)", "@Variant(...)", ...) and comma-separated lists.
class SettingsIni {
public:
    // The file's bytes for these keys, as QSettings names them
    // ("group/key").
    static QByteArray encode(const QSettings::SettingsMap& map);
    // The keys a file's bytes hold. Lines that are no setting are skipped:
    // false when there were any, as Qt's reader then reports a format error
    // and keeps the rest.
    static bool decode(const QByteArray& bytes, QSettings::SettingsMap& map);
};

} // namespace quorvex
