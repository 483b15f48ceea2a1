#pragma once

#include "api/wsprofilehandler.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profile.h"
#include "support/importedprofile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

namespace velt::test {

// How a profile from elsewhere becomes the active one.
enum class Came { FileAtStartUp, FileMadeActive, ClientImport };

// As a hand edit or another copy of the program leaves them, before the
// controller is made: the file and the store's own naming it the last
// active one of its vehicle type.
inline void writeStartUpProfile(const quorvex::Profile& p)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/profiles");
    QDir().mkpath(folder);
    const auto write = [&folder](const QString& name, const QJsonObject& o) {
        QFile file(folder + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(o).toJson()) > 0;
    };
    QVERIFY(write(p.id + QStringLiteral(".json"), p.toJson()));
    QVERIFY(write(QStringLiteral("config.json"),
        {{"version", 1}, {"lastActiveProfileId", p.id},
            {"lastActiveByType", QJsonObject {{p.vehicleType, p.id}}}}));
}

// The profile made active as `came` says (a file at start-up already is);
// a client's import answers with `message`. False when a step fails.
inline bool arrive(quorvex::QuorvexController& c, Came came, const quorvex::Profile& stored, QString* message)
{
    if (came == Came::FileMadeActive)
        return activateImported(*c.profileManager(), stored);
    if (came != Came::ClientImport)
        return true;
    quorvex::WsProfileHandler api(&c, nullptr);
    const QJsonObject imported =
        api.handleEvent(QStringLiteral("action_import_profile"), {{"profileJson", stored.toJson()}});
    *message = imported.value("message").toString();
    const QString id = imported.value("data").toObject().value("id").toString();
    return api.handleEvent(QStringLiteral("set_active_profile"), {{"id", id}}).value("success").toBool();
}

} // namespace velt::test
