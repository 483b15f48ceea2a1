#pragma once

#include <QSettings>
#include <QString>
#include <QVariantMap>

namespace quorvex {

// The program's settings files: QSettings stores in Qt's INI text, written
// by a writer of our own. Qt 6.4's commits a cut or empty file when the disk
// refuses the bytes, and its status then says nothing went wrong; this one
// checks every write, the flush and the sync to the disk, so a failed write
// leaves the old file whole.
class SettingsFile {
public:
    // The format to open the stores with; registered on first use.
    static QSettings::Format format();
    // The store of one application of the organisation (its file is
    // "<organization>/<application>.conf" in the user's settings folder).
    static QSettings open(const QString& organization, const QString& application);

    // Sets the keys ("group/key") and writes the store now. False, with the
    // system's words for why in reason, when it could not be written: the
    // file keeps what it held, and the store reads back the old values. A
    // failure is logged.
    static bool write(const QString& organization, const QString& application, const QVariantMap& values,
        QString* reason = nullptr);
};

} // namespace quorvex
