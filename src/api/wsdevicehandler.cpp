/*
 * Lists, opens, closes and reports the transmitter, the receiver and the three car input devices,
 * and pushes an event when a connected one is lost. For the pushes it keeps, per device, the last
 * known state and whether a check is already queued. Controller and device signals go through
 * track(), which puts off the decision to settle(); that compares the known state with the
 * controller's and pushes only on a change from connected to closed. Connect and disconnect
 * requests mostly call settle() themselves, so that a push goes out before the reply.
 */
#include "api/wsdevicehandler.h"

#include "api/requestreader.h"
#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"

#include <QJsonArray>
#include <QTimer>
#include <QUuid>

#include <utility>

namespace quorvex {

namespace {

constexpr int kDefaultBaudRate = 115200;

// The role's number is the index and is not range checked, so the words must stay in the order of
// the Role values. They are also part of the event names built in addCarDevice(), so changing one
// changes the API.
const char* roleWord(int role)
{
    static const char* const words[] = {"wheelbase", "pedals", "shifter"};
    return words[role];
}

} // namespace

WsDeviceHandler::WsDeviceHandler(QuorvexController* controller_, QObject* parent)
    : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in device handler"));
    addPush("event_device_disconnected");
    addEvent("get_serial_ports", &WsDeviceHandler::getSerialPorts);
    addEvent("get_transmitter_status", &WsDeviceHandler::getTransmitterStatus);
    addEvent("action_connect_transmitter", &WsDeviceHandler::connectTransmitter);
    addEvent("action_disconnect_transmitter", &WsDeviceHandler::disconnectTransmitter);
    addEvent("get_receiver_status", &WsDeviceHandler::getReceiverStatus);
    addEvent("action_connect_receiver", &WsDeviceHandler::connectReceiver);
    addEvent("action_disconnect_receiver", &WsDeviceHandler::disconnectReceiver);
    addEvent("get_input_devices", &WsDeviceHandler::getInputDevices);
    addCarDevice(Role::WheelBase);
    addCarDevice(Role::Pedals);
    addCarDevice(Role::Shifter);
    addEvent("action_auto_connect", &WsDeviceHandler::autoConnect);
    addEvent("get_app_mode", &WsDeviceHandler::getAppMode);

    // A drop is pushed once, when a device that was connected is no longer:
    // the game-controller layer signals a close also when it opens (closing
    // first) and reports a lost device only through its failing polls. A
    // close inside a reopen is no drop: what counts is the state the device
    // is in once the events of the moment have been handled.
    known = {controller->isSerialConnected(), controller->isReceiverConnected(),
        controller->isWheelBaseConnected(), controller->isPedalsConnected(),
        controller->isShifterConnected()};
    // These signals only report a change; whether it counts as a drop is decided in settle().
    connect(controller, &QuorvexController::serialConnectedChanged, this,
        [this](bool on) { track(Watched::Transmitter, on); });
    connect(controller, &QuorvexController::receiverConnectedChanged, this,
        [this](bool on) { track(Watched::Receiver, on); });
    connect(controller, &QuorvexController::wheelBaseConnectedChanged, this,
        [this](bool on) { track(Watched::WheelBase, on); });
    connect(controller, &QuorvexController::pedalsConnectedChanged, this,
        [this](bool on) { track(Watched::Pedals, on); });
    connect(controller, &QuorvexController::shifterConnectedChanged, this,
        [this](bool on) { track(Watched::Shifter, on); });
    // The device objects are watched as well as the controller's signals, since a loss noticed by
    // polling shows up there. Both paths may report the same loss; track() merges them.
    watchLoss(controller->wheelBase(), Watched::WheelBase);
    watchLoss(controller->pedals(), Watched::Pedals);
    watchLoss(controller->shifter(), Watched::Shifter);
}

// Registers a status, a connect and a disconnect event for one role. Role::Pedals, for example,
// gives get_pedals_status, action_connect_pedals and action_disconnect_pedals. The lambdas carry
// the role, so one set of methods serves the three devices.
void WsDeviceHandler::addCarDevice(Role role)
{
    const QString word = QString::fromLatin1(roleWord(int(role)));
    addEvent(QStringLiteral("get_%1_status").arg(word),
        [this, role](const QString& event, const QJsonObject&) { return carStatus(event, role); });
    addEvent(QStringLiteral("action_connect_%1").arg(word),
        [this, role](
            const QString& event, const QJsonObject& data) { return connectCarDevice(event, data, role); });
    addEvent(QStringLiteral("action_disconnect_%1").arg(word),
        [this, role](const QString& event, const QJsonObject&) { return disconnectCarDevice(event, role); });
}

void WsDeviceHandler::watchLoss(InputDevice* device, Watched which)
{
    // A role without a device object gets no watch here; the controller's own signal for it is
    // still connected.
    if (!device)
        return;
    connect(device, &InputDevice::deviceDisconnected, this, [this, which] { track(which, false); });
    // A device that comes back by itself polls again.
    connect(device, &InputDevice::stateChanged, this, [this, device, which] {
        // Only raises the flag, and without it a second loss after the device came back by itself
        // would not be pushed. Going down is left to deviceDisconnected.
        if (device->isConnected())
            known[size_t(which)] = true;
    });
}

// Takes a reported state from any of the signals. A connection is noted at once, while a loss is
// only noted for checking later, because the device may be open again a moment afterwards.
void WsDeviceHandler::track(Watched which, bool connected)
{
    // Signals of the device being opened by connectQuietly() are ignored; those of the other
    // devices still count.
    if (reconnecting == int(which))
        return;
    if (connected) {
        known[size_t(which)] = true;
        return;
    }
    // Nothing to do if the device was already known to be closed. Otherwise the exchange tests and
    // sets the flag in one go: the first loss signal finds false and queues a check, a second one
    // before that check finds true and returns, so one loss queues one check.
    if (!known[size_t(which)] || std::exchange(settling[size_t(which)], true))
        return;
    // A zero timeout runs once control is back in the event loop, after a close and reopen within
    // one call. With this as its context the call is dropped if the handler is destroyed first.
    QTimer::singleShot(0, this, [this, which] { settle(which); });
}

// Pushes only when the known state says connected and the controller says closed, then stores what
// it found. Calling it twice is therefore harmless: after a requested disconnect the direct call
// pushes, and a check still queued by track() finds the device known as closed and stays silent.
void WsDeviceHandler::settle(Watched which)
{
    static const char* const names[] = {"transmitter", "receiver", "wheelbase", "pedals", "shifter"};
    // Cleared before the push, so that a loss signalled while the push is being handled can queue
    // a new check.
    settling[size_t(which)] = false;
    // A reference, so the assignment at the end updates the stored state.
    bool& wasConnected = known[size_t(which)];
    const bool connected = isConnected(which);
    if (!connected && wasConnected)
        Q_EMIT pushEvent(QStringLiteral("event_device_disconnected"),
            {{QStringLiteral("device"), QString::fromLatin1(names[size_t(which)])}});
    wasConnected = connected;
}

// Asks the controller for the state at this moment instead of relying on what a signal said
// earlier. The final return is reached only for a value outside the enum.
bool WsDeviceHandler::isConnected(Watched which) const
{
    switch (which) {
    case Watched::Transmitter:
        return controller->isSerialConnected();
    case Watched::Receiver:
        return controller->isReceiverConnected();
    case Watched::WheelBase:
        return controller->isWheelBaseConnected();
    case Watched::Pedals:
        return controller->isPedalsConnected();
    case Watched::Shifter:
        return controller->isShifterConnected();
    }
    return false;
}

// Runs the open call with this device's signals ignored, then settles once. An open device that is
// reopened causes no push; one that was open and ends up closed causes one, ahead of the reply.
// There is a single slot for the ignored device, so these calls must not be nested.
bool WsDeviceHandler::connectQuietly(Watched which, const std::function<bool()>& connectCall)
{
    // Opening closes what is open first; that is no drop unless the device
    // stays closed.
    reconnecting = int(which);
    const bool ok = connectCall();
    reconnecting = -1;
    // Also needed after a first successful connect: the ignored signals did not set the known
    // state, and without it a later loss would go unreported.
    settle(which);
    return ok;
}

// Fetches the list anew on each call and compares the full port name, so a name the controller
// does not list at that moment is turned down before an open is tried.
bool WsDeviceHandler::isListedPort(const QString& portName) const
{
    const QList<SerialPortEntry> ports = controller->availableSerialPorts();
    return std::any_of(ports.cbegin(), ports.cend(),
        [&portName](const SerialPortEntry& p) { return p.portName == portName; });
}

bool WsDeviceHandler::transmitterOnGpioUart() const
{
    // A board with a GPIO UART reaches its transmitter over nothing else.
    return QuorvexController::isGpioUartAvailable() && controller->isSerialConnected();
}

QJsonObject WsDeviceHandler::getSerialPorts(const QString& event, const QJsonObject&)
{
    const bool gpio = QuorvexController::isGpioUartAvailable();
    QJsonArray ports;
    // On a GPIO board the UART is the only entry, and other serial ports are not listed. The ids
    // are 0 because there is no device behind it to take them from.
    if (gpio) {
        ports.append(QJsonObject {{QStringLiteral("name"), controller->serialPortName()},
            {QStringLiteral("description"), QStringLiteral("GPIO UART (Direct Connection)")},
            {QStringLiteral("manufacturer"), QStringLiteral("GPIO")}, {QStringLiteral("vendorId"), 0},
            {QStringLiteral("productId"), 0}, {QStringLiteral("isGpioUart"), true}});
    } else {
        for (const SerialPortEntry& p : controller->availableSerialPorts()) {
            ports.append(QJsonObject {{QStringLiteral("name"), p.portName},
                {QStringLiteral("description"), p.description},
                {QStringLiteral("manufacturer"), p.manufacturer},
                {QStringLiteral("vendorId"), int(p.vendorId)},
                {QStringLiteral("productId"), int(p.productId)}, {QStringLiteral("isGpioUart"), false}});
        }
    }
    return dataReply(event, {{QStringLiteral("ports"), ports}, {QStringLiteral("isLinuxGpioMode"), gpio}});
}

QJsonObject WsDeviceHandler::getTransmitterStatus(const QString& event, const QJsonObject&)
{
    return dataReply(event,
        {{QStringLiteral("connected"), controller->isSerialConnected()},
            {QStringLiteral("portName"), controller->serialPortName()},
            {QStringLiteral("deviceName"), QStringLiteral("ZEL Transmitter")},
            {QStringLiteral("isGpioUart"), transmitterOnGpioUart()},
            {QStringLiteral("isLinuxGpioMode"), QuorvexController::isGpioUartAvailable()}});
}

QJsonObject WsDeviceHandler::connectTransmitter(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    // Read before the branch because both kinds of connection use it; a bad value fails the
    // request before anything is opened.
    const int baudRate = in.integer("baudRate", kDefaultBaudRate);
    if (!in.ok())
        return failure(event, in.firstError());
    // A port is neither needed nor looked at on such a board, so a request without one is
    // accepted.
    if (QuorvexController::isGpioUartAvailable()) {
        const bool ok = controller->connectGpioUart(baudRate);
        QJsonObject out = reply(event, ok);
        out.insert(QStringLiteral("isGpioUart"), true);
        if (!ok)
            out.insert(QStringLiteral("message"),
                QStringLiteral("Failed to connect to GPIO UART: ") + controller->gpioUartError());
        return out;
    }
    const QString port = in.requiredString("port");
    if (!in.ok())
        return failure(event, in.firstError());
    QString refusal;
    // With an unlisted port the right side is not evaluated: an open connection stays as it is,
    // and refusal stays empty, which selects the general message below.
    const bool ok = isListedPort(port) && connectQuietly(Watched::Transmitter, [&] {
        return controller->connectSerial(port, baudRate, &refusal);
    });
    // A failed connect is still answered with the usual fields, isGpioUart included, and a message
    // added; only malformed requests go through failure().
    QJsonObject out = reply(event, ok);
    out.insert(QStringLiteral("isGpioUart"), false);
    if (!ok)
        out.insert(QStringLiteral("message"),
            refusal.isEmpty() ? QStringLiteral("Failed to connect to ") + port : refusal);
    return out;
}

QJsonObject WsDeviceHandler::disconnectTransmitter(const QString& event, const QJsonObject&)
{
    controller->disconnectSerial();
    // The push comes before the reply.
    settle(Watched::Transmitter);
    return reply(event, true);
}

QJsonObject WsDeviceHandler::getReceiverStatus(const QString& event, const QJsonObject&)
{
    return dataReply(event,
        {{QStringLiteral("connected"), controller->isReceiverConnected()},
            {QStringLiteral("portName"), controller->receiverPortName()},
            {QStringLiteral("deviceName"), QStringLiteral("ZEL Receiver")}});
}

QJsonObject WsDeviceHandler::connectReceiver(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString port = in.requiredString("port");
    const int baudRate = in.integer("baudRate", kDefaultBaudRate);
    if (!in.ok())
        return failure(event, in.firstError());
    QString refusal;
    // As for the transmitter, an unlisted port ends the request before an existing connection is
    // touched, and the controller's own reason is preferred where it gave one.
    if (!isListedPort(port) || !connectQuietly(Watched::Receiver, [&] {
            return controller->connectReceiver(port, baudRate, &refusal);
        }))
        return failure(
            event, refusal.isEmpty() ? QStringLiteral("Failed to connect receiver to ") + port : refusal);
    // Comes only after a successful open, since it works over that connection.
    controller->receiverConfigManager()->syncOverUsb();
    return reply(event, true);
}

QJsonObject WsDeviceHandler::disconnectReceiver(const QString& event, const QJsonObject&)
{
    controller->disconnectReceiver();
    // A requested disconnect is pushed like a loss, before the reply. If the receiver was already
    // closed, nothing is pushed and the reply still reports success.
    settle(Watched::Receiver);
    return reply(event, true);
}

QJsonObject WsDeviceHandler::getInputDevices(const QString& event, const QJsonObject&)
{
    QJsonArray devices;
    // The client's indexes name these entries from now on.
    for (const InputDeviceInfo& d : controller->listInputDevicesForClients()) {
        // The index is what the client sends back as deviceIndex; connectCarDevice() looks it up
        // in this same list.
        devices.append(QJsonObject {{QStringLiteral("index"), d.index},
            {QStringLiteral("name"), d.instanceName}, {QStringLiteral("productName"), d.productName},
            {QStringLiteral("numAxes"), d.numAxes}, {QStringLiteral("numButtons"), d.numButtons},
            {QStringLiteral("numPovs"), d.numPovs}, {QStringLiteral("supportsFfb"), d.forceFeedback}});
    }
    return dataReply(event, {{QStringLiteral("devices"), devices}});
}

QJsonObject WsDeviceHandler::carStatus(const QString& event, Role role)
{
    bool connected = false;
    QString name;
    switch (role) {
    case Role::WheelBase:
        connected = controller->isWheelBaseConnected();
        name = controller->wheelBaseName();
        break;
    case Role::Pedals:
        connected = controller->isPedalsConnected();
        name = controller->pedalsName();
        break;
    case Role::Shifter:
        connected = controller->isShifterConnected();
        name = controller->shifterName();
        break;
    }
    return dataReply(event, {{QStringLiteral("connected"), connected}, {QStringLiteral("deviceName"), name}});
}

// Goes from the client's index to the listed entry, from there to the instance GUID, and opens by
// that GUID. An index is only a place in the list the client was given, while devices may have
// come or gone since.
QJsonObject WsDeviceHandler::connectCarDevice(const QString& event, const QJsonObject& data, Role role)
{
    RequestReader in(data);
    // The default of -1 lets a missing index and a negative one end in the same answer below.
    const int index = in.integer("deviceIndex", -1);
    if (!in.ok())
        return failure(event, in.firstError());
    if (index < 0)
        return failure(event, QStringLiteral("Missing or invalid 'deviceIndex' parameter"));
    const QString failed =
        QStringLiteral("Failed to connect %1 at index %2").arg(QLatin1String(roleWord(int(role)))).arg(index);
    // The entry of the client's list, wherever its device sits now.
    InputDeviceInfo chosen;
    if (!controller->clientListedDevice(index, &chosen))
        return failure(event, failed);
    // A non-empty text means the chosen entry cannot be used, and stops the request before any
    // open device is closed.
    if (const QString gone = goneFromList(chosen, failed); !gone.isEmpty())
        return failure(event, gone);
    const QUuid id = chosen.guidInstance;
    bool ok = false;
    const InputDevice* device = nullptr;
    switch (role) {
    case Role::WheelBase:
        // The lambda runs before connectQuietly() returns, so capturing the local id by reference
        // is fine. The device pointer is fetched after the open and used only if that succeeded.
        ok = connectQuietly(Watched::WheelBase, [&] { return controller->connectWheelBase(id); });
        device = controller->wheelBase();
        break;
    case Role::Pedals:
        ok = connectQuietly(Watched::Pedals, [&] { return controller->connectPedals(id); });
        device = controller->pedals();
        break;
    case Role::Shifter:
        ok = connectQuietly(Watched::Shifter, [&] { return controller->connectShifter(id); });
        device = controller->shifter();
        break;
    }
    if (!ok)
        return failure(event, failed);
    return reply(event, true, {{QStringLiteral("device"), openedDevice(*device)}});
}

// Closes the device and settles it at once, so the push precedes the reply. The answer is success
// even if the device was closed before; settle() then has nothing to push.
QJsonObject WsDeviceHandler::disconnectCarDevice(const QString& event, Role role)
{
    switch (role) {
    case Role::WheelBase:
        controller->disconnectWheelBase();
        settle(Watched::WheelBase);
        break;
    case Role::Pedals:
        controller->disconnectPedals();
        settle(Watched::Pedals);
        break;
    case Role::Shifter:
        controller->disconnectShifter();
        settle(Watched::Shifter);
        break;
    }
    return reply(event, true);
}

QJsonObject WsDeviceHandler::autoConnect(const QString& event, const QJsonObject&)
{
    controller->autoConnectDevices(); // opens only what is closed
    // Success here only means the attempt was made. The flags, read after it, tell what is
    // connected now, including devices that were open before; the receiver is not among them.
    return reply(event, true,
        {{QStringLiteral("transmitter"), controller->isSerialConnected()},
            {QStringLiteral("wheelbase"), controller->isWheelBaseConnected()},
            {QStringLiteral("pedals"), controller->isPedalsConnected()},
            {QStringLiteral("shifter"), controller->isShifterConnected()}});
}

QJsonObject WsDeviceHandler::getAppMode(const QString& event, const QJsonObject&)
{
    // The same GPIO test that is reported elsewhere as isLinuxGpioMode, so the two answers agree.
    return dataReply(event,
        {{QStringLiteral("mode"),
            QuorvexController::isGpioUartAvailable() ? QStringLiteral("handle") : QStringLiteral("pc")}});
}

} // namespace quorvex
