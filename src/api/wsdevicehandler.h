#pragma once

#include "api/wshandler.h"

#include <array>
#include <functional>

namespace quorvex {

class InputDevice;

// Devices over the API: serial ports and game controllers listed, the
// transmitter, receiver, wheel base, pedals and shifter connected and
// disconnected, and a push whenever one of them drops.
class WsDeviceHandler : public WsHandler {
    Q_OBJECT

public:
    WsDeviceHandler(QuorvexController* controller, QObject* parent);

private:
    QJsonObject getSerialPorts(const QString& event, const QJsonObject& data);
    QJsonObject getTransmitterStatus(const QString& event, const QJsonObject& data);
    QJsonObject connectTransmitter(const QString& event, const QJsonObject& data);
    QJsonObject disconnectTransmitter(const QString& event, const QJsonObject& data);
    QJsonObject getReceiverStatus(const QString& event, const QJsonObject& data);
    QJsonObject connectReceiver(const QString& event, const QJsonObject& data);
    QJsonObject disconnectReceiver(const QString& event, const QJsonObject& data);
    QJsonObject getInputDevices(const QString& event, const QJsonObject& data);
    QJsonObject autoConnect(const QString& event, const QJsonObject& data);
    QJsonObject getAppMode(const QString& event, const QJsonObject& data);

    enum class Role { WheelBase, Pedals, Shifter };
    void addCarDevice(Role role);
    QJsonObject carStatus(const QString& event, Role role);
    QJsonObject connectCarDevice(const QString& event, const QJsonObject& data, Role role);
    QJsonObject disconnectCarDevice(const QString& event, Role role);

    // Only a port the program itself lists: a client's text is never
    // opened as a path of its choosing.
    bool isListedPort(const QString& portName) const;
    bool transmitterOnGpioUart() const;

    enum class Watched { Transmitter, Receiver, WheelBase, Pedals, Shifter };
    void track(Watched which, bool connected);
    // Pushes the drop of a device that was connected and is not now.
    void settle(Watched which);
    bool isConnected(Watched which) const;
    void watchLoss(InputDevice* device, Watched which);
    bool connectQuietly(Watched which, const std::function<bool()>& connectCall);
    std::array<bool, 5> known {};
    std::array<bool, 5> settling {}; // a settle is queued
    int reconnecting = -1; // a Watched being connected by this handler
};

} // namespace quorvex
