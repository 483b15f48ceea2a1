/*
 * Serves API requests to list, create, update, rename and delete ESC presets, and tells clients
 * when the preset list changes. The handler stores no presets itself: each request goes to the
 * controller's profile manager. Request fields are read through a RequestReader, and ok() is
 * checked before the manager is asked to change anything, so a malformed request alters nothing.
 * The change push carries no data, so a client fetches the list again with get_esc_presets.
 */
#include "api/wsescpresethandler.h"

#include "api/requestreader.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"

#include <QJsonArray>

#include <optional>

namespace quorvex {

namespace {

// Limits for all three end points. The defaults in createPreset (172, 992 and 1811) must stay
// inside them.
constexpr int kChannelMin = 0;
constexpr int kChannelMax = 2047;

// An end point the request names: a whole number in the channel's range.
std::optional<int> endPoint(RequestReader& in, const char* key)
{
    // A missing key is not an error. The empty optional lets createPreset fill in a default and
    // updatePreset keep the stored value, which a plain 0 could not do because 0 is itself in
    // range.
    if (!in.has(key))
        return std::nullopt;
    return in.integer(key, 0, kChannelMin, kChannelMax);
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

    // Hangs on the manager's signal and not on the request methods, so changes made elsewhere in
    // the program are pushed too. With this as context, Qt drops the connection when the handler
    // is destroyed.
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
    RequestReader in(data);
    const std::optional<int> neutral = endPoint(in, "neutral");
    const std::optional<int> fullForward = endPoint(in, "fullForward");
    const std::optional<int> fullReverse = endPoint(in, "fullReverse");
    const QString name = in.requiredString("name");
    if (!in.ok())
        return failure(event, in.firstError());
    // Left-out end points get defaults with reverse about as far below neutral as forward is above
    // it: 992 - 172 = 820 and 1811 - 992 = 819. A request naming only neutral 1000 passes on 1000,
    // 1811 and 172.
    const QString id = controller->profileManager()->createEscPreset(
        name, neutral.value_or(992), fullForward.value_or(1811), fullReverse.value_or(172));
    // The manager reports failure by an empty id, and the reason has to be fetched from the store.
    if (id.isEmpty())
        return failure(event, QStringLiteral("Failed to create ESC preset: ") + storeError());
    return reply(event, true, {{QStringLiteral("id"), id}});
}

QJsonObject WsEscPresetHandler::updatePreset(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const std::optional<int> neutral = endPoint(in, "neutral");
    const std::optional<int> fullForward = endPoint(in, "fullForward");
    const std::optional<int> fullReverse = endPoint(in, "fullReverse");
    const QString id = in.requiredString("id");
    if (!in.ok())
        return failure(event, in.firstError());
    ProfileManager* manager = controller->profileManager();
    // The preset is needed for its present values as well as for the existence check. They are
    // read while the arguments below are built, before the update runs, and the pointer is not
    // used afterwards. With 992, 1811 and 172 stored, a request with only fullForward 1700 passes
    // on 992, 1700 and 172.
    const EscPreset* preset = manager->findEscPreset(id);
    if (!preset)
        return failure(event, notFound(id));
    // An end point the request leaves out keeps its value: storing 0 for it
    // would make a car using the preset drive at rest.
    if (!manager->updateEscPreset(id, neutral.value_or(preset->neutral),
            fullForward.value_or(preset->fullForward), fullReverse.value_or(preset->fullReverse)))
        return failure(event, storeError());
    return reply(event, true);
}

QJsonObject WsEscPresetHandler::renamePreset(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString id = in.string("id");
    const QString name = in.string("name");
    if (!in.ok())
        return failure(event, in.firstError());
    // An empty id or name is refused here under one message, before the manager sees it.
    if (id.isEmpty() || name.isEmpty())
        return failure(event, QStringLiteral("Missing 'id' or 'name' parameter"));
    if (!controller->profileManager()->renameEscPreset(id, name))
        return failure(event, failureOf(id));
    return reply(event, true);
}

QJsonObject WsEscPresetHandler::deletePreset(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString id = in.requiredString("id");
    if (!in.ok())
        return failure(event, in.firstError());
    if (!controller->profileManager()->deleteEscPreset(id))
        return failure(event, failureOf(id));
    return reply(event, true);
}

QString WsEscPresetHandler::failureOf(const QString& id) const
{
    // Called after a rename or delete has failed. If the id can still be found, the store's last
    // error is the reason, otherwise the preset itself is missing.
    return controller->profileManager()->findEscPreset(id) ? storeError() : notFound(id);
}

} // namespace quorvex
