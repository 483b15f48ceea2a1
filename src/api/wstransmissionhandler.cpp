#include "api/wstransmissionhandler.h"

#include "api/apitiming.h"
#include "api/requestreader.h"
#include "controller/elrsparametermanager.h"
#include "controller/quorvexcontroller.h"

#include <QJsonArray>
#include <QTimer>

namespace quorvex {

namespace {

constexpr int kMaxChannelValue = 2047;

QString kindOf(uint8_t type)
{
    switch (type & 0x7F) { // without the hidden bit
    case 9:
        return QStringLiteral("enum");
    case 11:
        return QStringLiteral("folder");
    case 12:
        return QStringLiteral("info");
    case 13:
        return QStringLiteral("command");
    default:
        return QStringLiteral("int");
    }
}

} // namespace

WsTransmissionHandler::WsTransmissionHandler(QuorvexController* controller_, QObject* parent)
    : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in transmission handler"));
    addPush("event_running_changed");
    addPush("event_frame_sent");
    addPush("event_auto_start_changed");
    addPush("event_elrs_state");
    addPush("event_elrs_params");
    addPush("event_elrs_param_updated");
    addEvent("get_transmission_status", &WsTransmissionHandler::getStatus);
    addEvent("action_start", &WsTransmissionHandler::start);
    addEvent("action_stop", &WsTransmissionHandler::stop);
    addEvent("get_channels", &WsTransmissionHandler::getChannels);
    addEvent("set_channel", &WsTransmissionHandler::setChannel);
    addEvent("get_frame_count", &WsTransmissionHandler::getFrameCount);
    addEvent("set_auto_start", &WsTransmissionHandler::setAutoStart);
    addEvent("get_auto_start", &WsTransmissionHandler::getAutoStart);
    addEvent("action_elrs_start_config", &WsTransmissionHandler::startConfig);
    addEvent("action_elrs_stop_config", &WsTransmissionHandler::stopConfig);
    addEvent("get_elrs_state", &WsTransmissionHandler::getElrsState);
    addEvent("get_elrs_params", &WsTransmissionHandler::getElrsParams);
    addEvent("set_elrs_param", &WsTransmissionHandler::setElrsParam);

    configTimer = new QTimer(this);
    configTimer->setSingleShot(true);
    configTimer->setInterval(ApiTiming::current().elrsConfigDelayMs);
    connect(configTimer, &QTimer::timeout, this, &WsTransmissionHandler::onConfigTimer);

    connect(controller, &QuorvexController::runningChanged, this, [this](bool running) {
        Q_EMIT pushEvent(QStringLiteral("event_running_changed"), {{QStringLiteral("running"), running}});
    });
    connect(controller, &QuorvexController::frameSent, this, [this](uint frameNumber) {
        // From the transmit tick: nothing is built while nobody listens.
        static const QString name = QStringLiteral("event_frame_sent");
        if (hasSubscribers(name))
            Q_EMIT pushEvent(name, {{QStringLiteral("frameNumber"), qint64(frameNumber)}});
    });
    connect(controller, &QuorvexController::autoStartEnabledChanged, this, [this](bool enabled) {
        Q_EMIT pushEvent(QStringLiteral("event_auto_start_changed"), {{QStringLiteral("enabled"), enabled}});
    });
    connect(controller, &QuorvexController::configModeChanged, this, &WsTransmissionHandler::pushElrsState);

    ElrsParameterManager* elrs = controller->elrsParameterManager();
    if (!elrs)
        return;
    connect(elrs, &ElrsParameterManager::discoveryStarted, this, [this] {
        discoveryDone = 0;
        pushElrsState();
    });
    connect(elrs, &ElrsParameterManager::discoveryProgress, this, [this](int done, int total) {
        discoveryDone = done;
        if (total > 0)
            discoveryTotal = total;
        pushElrsState();
    });
    connect(elrs, &ElrsParameterManager::discoveryComplete, this, [this] {
        pushElrsState();
        Q_EMIT pushEvent(QStringLiteral("event_elrs_params"), {{QStringLiteral("params"), elrsParams()}});
    });
    connect(elrs, &ElrsParameterManager::discoveryAborted, this, &WsTransmissionHandler::pushElrsState);
    // By number: fields in two folders may share a name.
    connect(elrs, &ElrsParameterManager::fieldUpdated, this, [this, elrs](int fieldId) {
        if (const ElrsParameterManager::Parameter* p = elrs->field(uint8_t(fieldId)))
            Q_EMIT pushEvent(QStringLiteral("event_elrs_param_updated"),
                {{QStringLiteral("id"), int(p->fieldId)}, {QStringLiteral("currentValue"), p->value}});
    });
    connect(elrs, &ElrsParameterManager::error, this, &WsTransmissionHandler::pushElrsState);
}

QJsonObject WsTransmissionHandler::getStatus(const QString& event, const QJsonObject&)
{
    // A held pedal is why the car does not answer the driver's foot.
    const QuorvexController::HeldPedals held = controller->heldPedals();
    return dataReply(event,
        {{QStringLiteral("running"), controller->isRunning()},
            {QStringLiteral("frameCount"), qint64(controller->frameCount())},
            {QStringLiteral("readyToTransmit"), controller->isReadyToTransmit()},
            {QStringLiteral("autoStartEnabled"), controller->autoStartEnabled()},
            {QStringLiteral("throttleHeld"), held.throttle}, {QStringLiteral("brakeHeld"), held.brake},
            {QStringLiteral("pedalHoldMessage"), QuorvexController::heldPedalsText(held)}});
}

QJsonObject WsTransmissionHandler::start(const QString& event, const QJsonObject&)
{
    if (!controller->isReadyToTransmit()) {
        return failure(event,
            controller->isHelicopterMode()
                ? QStringLiteral("Not ready to transmit. Ensure serial port and joystick are connected.")
                : QStringLiteral("Not ready to transmit. Ensure serial port and wheel base are connected."));
    }
    if (controller->isRunning()) {
        QJsonObject out = reply(event, true);
        out.insert(QStringLiteral("message"), QStringLiteral("Already running"));
        return out;
    }
    if (!controller->isHelicopterMode()) {
        const QString pedals = controller->pedalReleaseError();
        if (!pedals.isEmpty())
            return failure(event, pedals);
    }
    // The controller's own checks may still refuse (configuration mode on,
    // a pedal pressed meanwhile): the client hears why, not a success.
    QString refusal;
    const QMetaObject::Connection watch =
        connect(controller, &QuorvexController::errorOccurred, this, [&refusal](const QString& error) {
            if (refusal.isEmpty())
                refusal = error;
        });
    controller->start();
    disconnect(watch);
    if (!controller->isRunning())
        return failure(event, refusal.isEmpty() ? QStringLiteral("Transmission did not start.") : refusal);
    return reply(event, true);
}

QJsonObject WsTransmissionHandler::stop(const QString& event, const QJsonObject&)
{
    controller->stop();
    return reply(event, true);
}

QJsonObject WsTransmissionHandler::getChannels(const QString& event, const QJsonObject&)
{
    QJsonArray channels;
    for (int i = 0; i < QuorvexController::kChannelCount; ++i)
        channels.append(controller->channelValue(i));
    return dataReply(event, {{QStringLiteral("channels"), channels}});
}

QJsonObject WsTransmissionHandler::setChannel(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const int index = in.requiredInteger("index");
    const int value = in.requiredInteger("value");
    if (!in.ok())
        return failure(event, in.firstError());
    if (uint(index) >= uint(QuorvexController::kChannelCount))
        return failure(event,
            QStringLiteral("Invalid channel index. Must be 0-%1.").arg(QuorvexController::kChannelCount - 1));
    if (uint(value) > uint(kMaxChannelValue))
        return failure(
            event, QStringLiteral("Invalid channel value. Must be %1-%2.").arg(0).arg(kMaxChannelValue));
    // The vehicle's own frame would overwrite it before it went out.
    if (const QString written = controller->channelWrittenByFrame(index); !written.isEmpty())
        return failure(event, written);
    // In flight the helicopter's channels wait for the stop; a car keeps
    // the remote writes.
    if (QString refusal; !controller->setChannelValue(index, value, &refusal))
        return failure(event, refusal);
    return reply(event, true);
}

QJsonObject WsTransmissionHandler::getFrameCount(const QString& event, const QJsonObject&)
{
    return dataReply(event, {{QStringLiteral("frameCount"), qint64(controller->frameCount())}});
}

QJsonObject WsTransmissionHandler::setAutoStart(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const bool enabled = in.requiredBoolean("enabled");
    if (!in.ok())
        return failure(event, in.firstError());
    const bool saved = controller->setAutoStartEnabled(enabled);
    return savedReply(event, saved, {{QStringLiteral("enabled"), controller->autoStartEnabled()}});
}

QJsonObject WsTransmissionHandler::getAutoStart(const QString& event, const QJsonObject&)
{
    return dataReply(event, {{QStringLiteral("enabled"), controller->autoStartEnabled()}});
}

QJsonObject WsTransmissionHandler::startConfig(const QString& event, const QJsonObject&)
{
    if (!controller->isConfigMode())
        controller->startConfigMode();
    if (!controller->isConfigMode())
        return failure(event,
            QStringLiteral(
                "Could not enter config mode. Stop transmission and ensure the bridge is connected."));
    configTimer->start();
    return reply(event, true);
}

QJsonObject WsTransmissionHandler::stopConfig(const QString& event, const QJsonObject&)
{
    configTimer->stop();
    controller->stopConfigMode();
    return reply(event, true);
}

void WsTransmissionHandler::onConfigTimer()
{
    ElrsParameterManager* elrs = controller->elrsParameterManager();
    if (controller->isConfigMode() && elrs && !elrs->isDiscovering())
        elrs->startDiscovery();
}

QJsonObject WsTransmissionHandler::getElrsState(const QString& event, const QJsonObject&)
{
    return dataReply(event, elrsState());
}

QJsonObject WsTransmissionHandler::getElrsParams(const QString& event, const QJsonObject&)
{
    return dataReply(event, {{QStringLiteral("params"), elrsParams()}});
}

QJsonObject WsTransmissionHandler::setElrsParam(const QString& event, const QJsonObject& data)
{
    if (!controller->isConfigMode())
        return failure(event, QStringLiteral("Not in config mode."));
    ElrsParameterManager* elrs = controller->elrsParameterManager();
    if (!elrs)
        return failure(event, QStringLiteral("ELRS parameter manager unavailable."));
    RequestReader in(data);
    const int valueIndex = in.integer("valueIndex", -1);
    if (!in.ok() || valueIndex < 0)
        return failure(event, QStringLiteral("Missing or invalid valueIndex."));
    const QString name = in.string("name");
    const int id = in.integer("id", -1);
    if (!in.ok())
        return failure(event, in.firstError());
    if (name.isEmpty() && id < 0)
        return failure(event, QStringLiteral("Missing param id/name."));
    // A field number is one byte on the wire: a larger one would write
    // another parameter.
    if (name.isEmpty() && id > 255)
        return failure(
            event, QStringLiteral("Write rejected: ELRS field numbers are 0-255, not %1.").arg(id));

    // The manager says why it refuses: the client is told that reason.
    QString reason;
    const QMetaObject::Connection refusal =
        connect(elrs, &ElrsParameterManager::error, this, [&reason](const QString& message) {
            if (reason.isEmpty())
                reason = message;
        });
    // A listed field is written as the module listed it, by its number (a
    // name two folders share is refused); any other field raw. The manager
    // refuses a raw value above one byte, and a field it listed before a
    // walk emptied the list.
    const bool listed = name.isEmpty() && elrs->field(uint8_t(id));
    const bool written = !name.isEmpty() ? elrs->setParameterByIndex(name, valueIndex)
        : listed                         ? elrs->setFieldByIndex(uint8_t(id), valueIndex)
                                         : elrs->writeParamRaw(uint8_t(id), valueIndex);
    disconnect(refusal);
    if (!written)
        return failure(event, QStringLiteral("Write rejected: %1").arg(reason));
    return reply(event, true);
}

QJsonObject WsTransmissionHandler::elrsState() const
{
    const ElrsParameterManager* elrs = controller->elrsParameterManager();
    return {{QStringLiteral("configMode"), controller->isConfigMode()},
        {QStringLiteral("discovering"), elrs && elrs->isDiscovering()},
        {QStringLiteral("ready"), elrs && elrs->isReady()}, {QStringLiteral("manualMode"), false},
        {QStringLiteral("progressDone"), discoveryDone}, {QStringLiteral("progressTotal"), discoveryTotal}};
}

QJsonArray WsTransmissionHandler::elrsParams() const
{
    QJsonArray out;
    const ElrsParameterManager* elrs = controller->elrsParameterManager();
    if (!elrs)
        return out;
    for (const ElrsParameterManager::Parameter& p : elrs->parameters()) {
        QJsonArray options;
        for (const ElrsParameterManager::Option& o : p.options)
            options.append(
                QJsonObject {{QStringLiteral("index"), o.index}, {QStringLiteral("label"), o.label}});
        out.append(QJsonObject {{QStringLiteral("id"), int(p.fieldId)}, {QStringLiteral("name"), p.name},
            {QStringLiteral("parent"), int(p.parentFolder)}, {QStringLiteral("kind"), kindOf(p.type)},
            {QStringLiteral("currentValue"), p.value}, {QStringLiteral("options"), options},
            {QStringLiteral("units"), p.units}, {QStringLiteral("readonly"), p.readOnly}});
    }
    return out;
}

void WsTransmissionHandler::pushElrsState()
{
    Q_EMIT pushEvent(QStringLiteral("event_elrs_state"), elrsState());
}

} // namespace quorvex
