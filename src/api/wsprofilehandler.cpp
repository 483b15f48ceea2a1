#include "api/wsprofilehandler.h"

#include "api/requestreader.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>

namespace quorvex {

WsProfileHandler::WsProfileHandler(QuorvexController* controller_, QObject* parent)
    : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in profile handler"));
    addPush("event_profile_changed");
    addPush("event_profile_list_changed");
    addEvent("get_profiles", &WsProfileHandler::getProfiles);
    addEvent("get_active_profile", &WsProfileHandler::getActiveProfile);
    addEvent("set_active_profile", &WsProfileHandler::setActiveProfile);
    addEvent("action_create_profile", &WsProfileHandler::createProfile);
    addEvent("action_rename_profile", &WsProfileHandler::renameProfile);
    addEvent("action_duplicate_profile", &WsProfileHandler::duplicateProfile);
    addEvent("action_delete_profile", &WsProfileHandler::deleteProfile);
    addEvent("action_import_profile", &WsProfileHandler::importProfile);
    addEvent("action_export_profile", &WsProfileHandler::exportProfile);

    ProfileManager* manager = controller->profileManager();
    connect(manager, &ProfileManager::activeProfileChanged, this, [this, manager](const QString& id) {
        Q_EMIT pushEvent(QStringLiteral("event_profile_changed"),
            {{QStringLiteral("id"), id}, {QStringLiteral("name"), manager->activeProfileName()}});
    });
    connect(manager, &ProfileManager::profileListChanged, this,
        [this] { Q_EMIT pushEvent(QStringLiteral("event_profile_list_changed"), {}); });
}

QJsonObject WsProfileHandler::getProfiles(const QString& event, const QJsonObject&)
{
    const ProfileManager* manager = controller->profileManager();
    QJsonArray profiles;
    for (const Profile& p : manager->profiles()) {
        profiles.append(QJsonObject {{QStringLiteral("id"), p.id}, {QStringLiteral("name"), p.name},
            {QStringLiteral("isActive"), p.id == manager->activeProfileId()},
            {QStringLiteral("vehicleType"), p.vehicleType}});
    }
    return dataReply(event, {{QStringLiteral("profiles"), profiles}});
}

QJsonObject WsProfileHandler::getActiveProfile(const QString& event, const QJsonObject&)
{
    const Profile* p = controller->profileManager()->activeProfile();
    if (!p)
        return dataReply(event, {});
    return dataReply(event,
        {{QStringLiteral("id"), p->id}, {QStringLiteral("name"), p->name},
            {QStringLiteral("createdAt"), p->createdAt.toString(Qt::ISODate)},
            {QStringLiteral("modifiedAt"), p->modifiedAt.toString(Qt::ISODate)}});
}

QJsonObject WsProfileHandler::setActiveProfile(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString id = in.requiredString("id");
    if (!in.ok())
        return failure(event, in.firstError());
    ProfileManager* manager = controller->profileManager();
    if (!manager->profile(id))
        return failure(event, QStringLiteral("Profile not found: ") + id);
    // Not switched when which one is active cannot be saved.
    if (!manager->setActiveProfile(id))
        return failure(event, storeError());
    return reply(event, true);
}

QJsonObject WsProfileHandler::createProfile(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString name = in.requiredString("name");
    if (!in.ok())
        return failure(event, in.firstError());
    const QString id = controller->profileManager()->createProfile(name);
    if (id.isEmpty())
        return failure(event, QStringLiteral("Failed to create profile: ") + storeError());
    return reply(event, true, {{QStringLiteral("id"), id}});
}

QJsonObject WsProfileHandler::renameProfile(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString id = in.string("id");
    const QString name = in.string("name");
    if (!in.ok())
        return failure(event, in.firstError());
    if (id.isEmpty() || name.isEmpty())
        return failure(event, QStringLiteral("Missing 'id' or 'name' parameter"));
    if (!controller->profileManager()->renameProfile(id, name))
        return failure(event, QStringLiteral("Failed to rename profile: ") + storeError());
    return reply(event, true);
}

QJsonObject WsProfileHandler::duplicateProfile(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString sourceId = in.string("sourceId");
    const QString name = in.string("name");
    if (!in.ok())
        return failure(event, in.firstError());
    if (sourceId.isEmpty() || name.isEmpty())
        return failure(event, QStringLiteral("Missing 'sourceId' or 'name' parameter"));
    const QString id = controller->profileManager()->duplicateProfile(sourceId, name);
    if (id.isEmpty())
        return failure(event, QStringLiteral("Failed to duplicate profile: ") + storeError());
    return reply(event, true, {{QStringLiteral("id"), id}});
}

QJsonObject WsProfileHandler::deleteProfile(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString id = in.requiredString("id");
    if (!in.ok())
        return failure(event, in.firstError());
    ProfileManager* manager = controller->profileManager();
    if (manager->profiles().size() < 2)
        return failure(event, QStringLiteral("Failed to delete profile (cannot delete the last profile)"));
    if (!manager->deleteProfile(id))
        return failure(event, QStringLiteral("Failed to delete profile: ") + storeError());
    return reply(event, true);
}

QJsonObject WsProfileHandler::importProfile(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    if (!in.has("profileJson"))
        return failure(event, QStringLiteral("Missing 'profileJson' object"));
    const QJsonObject profileJson = in.member("profileJson").object();
    if (!in.ok())
        return failure(event, in.firstError());
    // A file of our own, created exclusively under an unpredictable name and
    // removed with the object; a fixed name in the shared temporary folder
    // could be planted beforehand.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/quorvex_import_XXXXXX.json"));
    if (!file.open())
        return failure(event, QStringLiteral("Failed to create temporary file"));
    const QByteArray bytes = QJsonDocument(profileJson).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failure(event, QStringLiteral("Failed to create temporary file"));
    QString id;
    ProfileManager* manager = controller->profileManager();
    if (!manager->importProfile(file.fileName(), &id))
        return failure(event, QStringLiteral("Failed to import profile: ") + storeError());
    QJsonObject out = reply(event, true, {{QStringLiteral("id"), id}});
    // Imported as it is; a vehicle that cannot start so says why.
    if (const Profile* imported = manager->profile(id)) {
        if (const QString grounded = imported->groundedNotice(); !grounded.isEmpty())
            out.insert(QStringLiteral("message"), grounded);
    }
    return out;
}

QJsonObject WsProfileHandler::exportProfile(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString id = in.requiredString("id");
    if (!in.ok())
        return failure(event, in.firstError());
    const Profile* p = controller->profileManager()->profile(id);
    if (!p)
        return failure(event, QStringLiteral("Profile not found: ") + id);
    return reply(event, true, {{QStringLiteral("profileJson"), p->toJson()}});
}

} // namespace quorvex
