#include "api/wsinputhandler.h"

#include "api/requestreader.h"

#include "controller/quorvexcontroller.h"

#include <QJsonArray>

#include <algorithm>

namespace quorvex {

WsInputHandler::WsInputHandler(QuorvexController* controller_, QObject* parent)
    : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in input handler"));
    addPush("event_input_changed");
    addEvent("get_input_state", &WsInputHandler::getInputState);
    addEvent("get_raw_input_state", &WsInputHandler::getRawInputState);
    addEvent("get_button_states", &WsInputHandler::getButtonStates);
    addEvent("get_pit_limiter", &WsInputHandler::getPitLimiter);

    connect(controller, &QuorvexController::inputChanged, this, [this] {
        static const QString name = QStringLiteral("event_input_changed");
        if (hasSubscribers(name))
            Q_EMIT pushEvent(name, inputState());
    });
}

QJsonObject WsInputHandler::inputState() const
{
    QJsonArray channels;
    for (int i = 0; i < QuorvexController::kChannelCount; ++i)
        channels.append(controller->channelValue(i));
    return {{QStringLiteral("steering"), double(controller->steering())},
        {QStringLiteral("throttle"), double(controller->throttle())},
        {QStringLiteral("brake"), double(controller->brake())},
        {QStringLiteral("clutch"), double(controller->clutch())},
        {QStringLiteral("gear"), controller->gear()},
        {QStringLiteral("pitLimiterActive"), controller->isPitLimiterActive()},
        {QStringLiteral("channels"), channels}};
}

QJsonObject WsInputHandler::getInputState(const QString& event, const QJsonObject&)
{
    return dataReply(event, inputState());
}

InputDevice* WsInputHandler::device(const QString& event, const QJsonObject& data, QJsonObject* error) const
{
    // A member of another type names no device either: it reads empty and
    // is told so alike.
    RequestReader in(data);
    const QString name = in.string("device");
    InputDevice* d = nullptr;
    if (name == QLatin1String("wheelbase"))
        d = controller->wheelBase();
    else if (name == QLatin1String("pedals"))
        d = controller->pedals();
    else if (name == QLatin1String("shifter"))
        d = controller->shifter();
    else {
        *error = errorEnvelope(event,
            QStringLiteral("Invalid 'device' parameter. Must be 'wheelbase', 'pedals', or 'shifter'."));
        return nullptr;
    }
    if (!d || !d->isConnected()) {
        *error = errorEnvelope(event, name + QStringLiteral(" is not connected"));
        return nullptr;
    }
    return d;
}

QJsonArray WsInputHandler::buttons(const InputDevice& device)
{
    QJsonArray out;
    const int count = std::clamp(device.info().numButtons, 0, InputDevice::kButtonCount);
    for (int i = 0; i < count; ++i)
        out.append(device.state().buttons[size_t(i)]);
    return out;
}

QJsonObject WsInputHandler::getRawInputState(const QString& event, const QJsonObject& data)
{
    QJsonObject error;
    InputDevice* d = device(event, data, &error);
    if (!d)
        return error;
    const InputState& state = d->state();
    QJsonArray axes;
    for (float a : state.axes)
        axes.append(double(a));
    QJsonArray povs;
    const int povCount = std::clamp(d->info().numPovs, 0, InputDevice::kPovCount);
    for (int i = 0; i < povCount; ++i)
        povs.append(state.povs[size_t(i)]);
    return dataReply(event,
        {{QStringLiteral("device"), data.value(QStringLiteral("device"))}, {QStringLiteral("axes"), axes},
            {QStringLiteral("buttons"), buttons(*d)}, {QStringLiteral("povs"), povs}});
}

QJsonObject WsInputHandler::getButtonStates(const QString& event, const QJsonObject& data)
{
    QJsonObject error;
    InputDevice* d = device(event, data, &error);
    if (!d)
        return error;
    d->poll();
    return dataReply(event,
        {{QStringLiteral("device"), data.value(QStringLiteral("device"))},
            {QStringLiteral("buttons"), buttons(*d)}});
}

QJsonObject WsInputHandler::getPitLimiter(const QString& event, const QJsonObject&)
{
    const AxisSettings& s = controller->axisSettings();
    return dataReply(event,
        {{QStringLiteral("active"), controller->isPitLimiterActive()},
            {QStringLiteral("enabledInSettings"), s.pitLimiterEnabled},
            {QStringLiteral("limitValue"), s.pitLimiterValue}});
}

} // namespace quorvex
