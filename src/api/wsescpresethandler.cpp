#include "api/wsescpresethandler.h"

#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"

#include <QJsonArray>

#include <algorithm>

namespace quorvex {

namespace {

// An end point from the request, limited to the channel's range; the
// fallback when it is missing or not a whole number.
int endPoint(const QJsonObject& data, const char* key, int fallback)
{
    return std::clamp(WsHandler::toInt(data.value(QLatin1String(key))).value_or(fallback), 0, 2047);
}

QString notFound(const QString& id)
{
    return QStringLiteral("ESC preset not found: ") + id;
}

} // namespace

WsEscPresetHandler::WsEscPresetHandler(QuorvexController* controller_, QObject* parent)
    : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in ESC preset handler"));
    addPush("event_esc_presets_changed");
    addEvent("get_esc_presets", &WsEscPresetHandler::getPresets);
    addEvent("action_create_esc_preset", &WsEscPresetHandler::createPreset);
    addEvent("action_update_esc_preset", &WsEscPresetHandler::updatePreset);
    addEvent("action_rename_esc_preset", &WsEscPresetHandler::renamePreset);
    addEvent("action_delete_esc_preset", &WsEscPresetHandler::deletePreset);

    connect(controller->profileManager(), &ProfileManager::escPresetsChanged, this,
        [this] { Q_EMIT pushEvent(QStringLiteral("event_esc_presets_changed"), {}); });
}

QJsonObject WsEscPresetHandler::getPresets(const QString& event, const QJsonObject&)
{
    QJsonArray presets;
    for (const EscPreset& p : controller->profileManager()->escPresets()) {
        presets.append(QJsonObject {{QStringLiteral("id"), p.id}, {QStringLiteral("name"), p.name},
            {QStringLiteral("neutral"), p.neutral}, {QStringLiteral("fullForward"), p.fullForward},
            {QStringLiteral("fullReverse"), p.fullReverse}});
    }
    return dataReply(event, {{QStringLiteral("presets"), presets}});
}

QJsonObject WsEscPresetHandler::createPreset(const QString& event, const QJsonObject& data)
{
    const QString name = readString(data, "name");
    if (name.isEmpty())
        return missingParameter(event, QStringLiteral("name"));
    const QString id = controller->profileManager()->createEscPreset(name, endPoint(data, "neutral", 992),
        endPoint(data, "fullForward", 1811), endPoint(data, "fullReverse", 172));
    if (id.isEmpty())
        return failure(event, QStringLiteral("Failed to create ESC preset: ") + storeError());
    return reply(event, true, {{QStringLiteral("id"), id}});
}

QJsonObject WsEscPresetHandler::updatePreset(const QString& event, const QJsonObject& data)
{
    const QString id = readString(data, "id");
    if (id.isEmpty())
        return missingParameter(event, QStringLiteral("id"));
    ProfileManager* manager = controller->profileManager();
    const EscPreset* preset = manager->findEscPreset(id);
    if (!preset)
        return failure(event, notFound(id));
    // An end point the request leaves out keeps its value: storing 0 for it
    // would make a car using the preset drive at rest.
    if (!manager->updateEscPreset(id, endPoint(data, "neutral", preset->neutral),
            endPoint(data, "fullForward", preset->fullForward),
            endPoint(data, "fullReverse", preset->fullReverse)))
        return failure(event, storeError());
    return reply(event, true);
}

QJsonObject WsEscPresetHandler::renamePreset(const QString& event, const QJsonObject& data)
{
    const QString id = readString(data, "id");
    const QString name = readString(data, "name");
    if (id.isEmpty() || name.isEmpty())
        return failure(event, QStringLiteral("Missing 'id' or 'name' parameter"));
    if (!controller->profileManager()->renameEscPreset(id, name))
        return failure(event, failureOf(id));
    return reply(event, true);
}

QJsonObject WsEscPresetHandler::deletePreset(const QString& event, const QJsonObject& data)
{
    const QString id = readString(data, "id");
    if (id.isEmpty())
        return missingParameter(event, QStringLiteral("id"));
    if (!controller->profileManager()->deleteEscPreset(id))
        return failure(event, failureOf(id));
    return reply(event, true);
}

QString WsEscPresetHandler::failureOf(const QString& id) const
{
    return controller->profileManager()->findEscPreset(id) ? storeError() : notFound(id);
}

} // namespace quorvex
