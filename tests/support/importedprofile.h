#pragma once

#include "profiles/profile.h"
#include "profiles/profilemanager.h"

#include <QFile>
#include <QJsonDocument>
#include <QString>
#include <QTemporaryDir>

namespace velt::test {

// A profile as a file from elsewhere (an older version, another computer)
// brings it: written out, imported by the store and made active. False when
// a step fails.
inline bool activateImported(quorvex::ProfileManager& profiles, const quorvex::Profile& profile)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("imported.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(profile.toJson()).toJson()) <= 0)
        return false;
    file.close();
    QString id;
    return profiles.importProfile(file.fileName(), &id) && profiles.setActiveProfile(id);
}

} // namespace velt::test
