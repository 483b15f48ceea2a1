#include "api/wsbuttonhandler.h"

#include "api/requestreader.h"
#include "controller/quorvexcontroller.h"

#include <climits>

namespace quorvex {

namespace {

// The channels the window offers for a mapping: CH3 .. CH12.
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

// The profile file's form; only a ramp's start differs when a request leaves
// it out.
ButtonMapping WsButtonHandler::readMapping(RequestReader& in, int lowChannel, int highChannel)
{
    ButtonMapping m;
    m.startValue = kApiStartValue;
    in.take(m.name, "name");
    in.take(m.buttonIndex, "buttonIndex");
    if (in.has("extraButtons")) {
        const QJsonArray extra = in.array("extraButtons");
        for (qsizetype i = 0; i < extra.size(); ++i)
            m.extraButtons.append(in.integerAt(extra, "extraButtons", i));
    }
    in.take(m.channel, "channel", lowChannel, highChannel);
    in.take(m.mode, "mode");
    // A mode the engine does not know would be stored as a mapping that
    // never acts, and answered success.
    if (m.mode < ButtonMappingMode::Press || m.mode > ButtonMappingMode::SwitchPosition)
        in.fail(QStringLiteral("'%1' must be 0 to 4 (press, raise, lower, toggle, switch position)")
                    .arg(in.name("mode")));
    in.take(m.outputValue, "outputValue");
    in.take(m.rateUnitsPerSec, "rateUnitsPerSec");
    in.take(m.minValue, "minValue");
    in.take(m.maxValue, "maxValue");
    in.take(m.startValue, "startValue");
    in.take(m.activatesPitLimiter, "activatesPitLimiter");
    return m;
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
    RequestReader in(data);
    if (!in.has("mappings"))
        return failure(event, QStringLiteral("Missing 'mappings' array"));
    const QJsonArray array = in.array("mappings");
    // Taken as sent: two mappings on one set of inputs are refused by the
    // controller, naming them, rather than stored with one of them dropped.
    ButtonMappings list;
    for (qsizetype i = 0; i < array.size() && in.ok(); ++i) {
        RequestReader element = in.element(array, "mappings", i);
        list.mappings.append(readMapping(element, kFirstAuxChannel, kLastAuxChannel));
    }
    if (!in.ok())
        return failure(event, in.firstError());
    return store(event, list);
}

QJsonObject WsButtonHandler::addMapping(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    in.requiredInteger("buttonIndex");
    const ButtonMapping mapping = readMapping(in, INT_MIN, INT_MAX);
    if (!in.ok())
        return failure(event, in.firstError());
    if (mapping.channel < kFirstAuxChannel || mapping.channel > kLastAuxChannel)
        return failure(event, QStringLiteral("Channel must be 2-11 (0-1 reserved for steering/throttle)"));
    // The controller keeps the state of the mappings that stay and starts
    // the new one afresh, whatever state this copy holds.
    ButtonMappings list = controller->buttonMappings();
    list.addOrReplace(mapping);
    return store(event, list);
}

QJsonObject WsButtonHandler::removeMapping(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const int index = in.integer("index", -1);
    if (!in.ok())
        return failure(event, in.firstError());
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
    if (const QString why = reverseButtonRefusal(controller->axisSettings(), list); !why.isEmpty())
        return failure(event, why);
    QString refusal;
    const bool saved = controller->setButtonMappings(list, &refusal);
    return refusal.isEmpty() ? savedReply(event, saved) : failure(event, refusal);
}

} // namespace quorvex
