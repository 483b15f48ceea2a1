#pragma once

#include "api/wshandler.h"

namespace quorvex {

class InputDevice;
class RequestReader;
struct HelicopterConfig;

// Helicopter mode over the API: the vehicle type, the joystick, throttle
// and pedals, the helicopter section of the profile with calibration
// capture, a preview of the four control outputs, the rate mode, arming and
// saving the helicopter profile.
class WsHelicopterHandler : public WsHandler {
    Q_OBJECT

public:
    WsHelicopterHandler(QuorvexController* controller, QObject* parent);

    // The members present go into the config, also those inside the
    // calibration, arm switch, dual rates and curves: what a record leaves
    // out keeps its value. A member of another type or out of its range is
    // the reader's error.
    static void mergeConfig(HelicopterConfig& config, RequestReader& in);

private Q_SLOTS:
    void onHeliJoystickConnected(bool connected);
    void onHeliThrottleConnected(bool connected);
    void onHeliPedalsConnected(bool connected);

private:
    QJsonObject getVehicleType(const QString& event, const QJsonObject& data);
    QJsonObject selectHelicopter(const QString& event, const QJsonObject& data);
    QJsonObject selectCar(const QString& event, const QJsonObject& data);
    // Success once a profile of that type is active; when none could be
    // made or recorded the active one stays, and the reply says why.
    QJsonObject selectVehicle(const QString& event, const QString& vehicleType, const QString& name);
    QJsonObject getDevices(const QString& event, const QJsonObject& data);
    QJsonObject connectDevice(const QString& event, const QJsonObject& data);
    QJsonObject disconnectDevice(const QString& event, const QJsonObject& data);
    QJsonObject getConfig(const QString& event, const QJsonObject& data);
    QJsonObject setConfig(const QString& event, const QJsonObject& data);
    QJsonObject captureCalibration(const QString& event, const QJsonObject& data);
    QJsonObject getOutput(const QString& event, const QJsonObject& data);
    QJsonObject setRateMode(const QString& event, const QJsonObject& data);
    QJsonObject getArmed(const QString& event, const QJsonObject& data);
    QJsonObject setArmed(const QString& event, const QJsonObject& data);
    QJsonObject saveProfile(const QString& event, const QJsonObject& data);

    void pushDevice(const char* role, bool connected);
    // Why the helicopter's settings cannot change now: empty while a
    // helicopter profile is active.
    QString notAHelicopter() const;
    // Whether the role's controller is open but no longer answers.
    bool lost(const char* role) const;

    bool joystickKnown = false;
    bool throttleKnown = false;
    bool pedalsKnown = false;
};

} // namespace quorvex
