#include "api/wsbuttonhandler.h"

#include "controller/quorvexcontroller.h"

namespace quorvex {

namespace {

constexpr int kFirstAuxChannel = 2;
constexpr int kLastAuxChannel = 11;
// The middle of the range.
constexpr int kApiStartValue = 1024;

} // namespace

WsButtonHandler::WsButtonHandler(QuorvexController* controller_, QObject* parent)
    : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in button handler"));
    addEvent("get_button_mappings", &WsButtonHandler::getMappings);
    addEvent("set_button_mappings", &WsButtonHandler::setMappings);
    addEvent("action_add_button_mapping", &WsButtonHandler::addMapping);
    addEvent("action_remove_button_mapping", &WsButtonHandler::removeMapping);
    addEvent("action_clear_button_mappings", &WsButtonHandler::clearMappings);
}

// The profile file's form, read and written by the profile's own code; only
// a ramp's start differs when a request leaves it out.
ButtonMapping WsButtonHandler::mappingFromJson(const QJsonObject& o)
{
    ButtonMapping defaults;
    defaults.startValue = kApiStartValue;
    return ButtonMapping::fromJson(o, defaults);
}

QJsonObject WsButtonHandler::mappingToJson(const ButtonMapping& m)
{
    return m.toJson();
}

QJsonObject WsButtonHandler::getMappings(const QString& event, const QJsonObject&)
{
    QJsonArray mappings;
    for (const ButtonMapping& m : controller->buttonMappings().mappings)
        mappings.append(mappingToJson(m));
    return dataReply(event, {{QStringLiteral("mappings"), mappings}});
}

QJsonObject WsButtonHandler::setMappings(const QString& event, const QJsonObject& data)
{
    if (!has(data, "mappings"))
        return failure(event, QStringLiteral("Missing 'mappings' array"));
    // One input keeps one mapping: at its first place, with its last values.
    ButtonMappings list;
    for (const QJsonValue& v : readArray(data, "mappings"))
        list.addOrReplace(mappingFromJson(v.toObject()));
    return store(event, list);
}

QJsonObject WsButtonHandler::addMapping(const QString& event, const QJsonObject& data)
{
    if (!has(data, "buttonIndex"))
        return missingParameter(event, QStringLiteral("buttonIndex"));
    const ButtonMapping mapping = mappingFromJson(data);
    if (mapping.channel < kFirstAuxChannel || mapping.channel > kLastAuxChannel)
        return failure(event, QStringLiteral("Channel must be 2-11 (0-1 reserved for steering/throttle)"));
    ButtonMappings list = controller->buttonMappings(); // the run-time state goes on
    list.addOrReplace(mapping);
    return store(event, list);
}

QJsonObject WsButtonHandler::removeMapping(const QString& event, const QJsonObject& data)
{
    const int index = readInt(data, "index", -1);
    if (index < 0)
        return failure(event, QStringLiteral("Missing or invalid 'index' parameter"));
    ButtonMappings list = controller->buttonMappings();
    if (index >= list.mappings.size())
        return failure(
            event, QStringLiteral("Index %1 out of range (count: %2)").arg(index).arg(list.mappings.size()));
    list.mappings.removeAt(index);
    return store(event, list);
}

QJsonObject WsButtonHandler::clearMappings(const QString& event, const QJsonObject&)
{
    return store(event, ButtonMappings());
}

QJsonObject WsButtonHandler::store(const QString& event, const ButtonMappings& list)
{
    QString refusal;
    const bool saved = controller->setButtonMappings(list, &refusal);
    return refusal.isEmpty() ? savedReply(event, saved) : failure(event, refusal);
}

} // namespace quorvex
