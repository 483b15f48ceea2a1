#pragma once

#include "controller/quorvexcontroller.h"
#include "link/inputdevice.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/widgetprobes.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace velt::test {

// The controller rig in helicopter mode with a virtual joystick, throttle
// and rudder pedals plugged (all eight axes of each centred) and connected
// as asked. Devices are polled only when a test or the code under test asks.
struct HeliRig {
    enum Role { Joystick = 1, Throttle = 2, Pedals = 4, All = 7 };

    explicit HeliRig(int connect = All, const quorvex::ControllerTiming& timing = ControllerRig::fastTiming())
        : rig(timing)
    {
        profiles().ensureActiveForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        joystick = rig.devices().plugJoystick();
        throttle = rig.devices().plugJoystick(QStringLiteral("Virtual Throttle"));
        pedals = rig.devices().plugJoystick(QStringLiteral("Virtual Rudder"));
        quorvex::QuorvexController& c = controller();
        connected = c.isHelicopterMode()
            && (!(connect & Joystick) || c.connectHeliJoystick(rig.deviceIndex(joystick)))
            && (!(connect & Throttle) || c.connectHeliThrottle(rig.deviceIndex(throttle)))
            && (!(connect & Pedals) || c.connectHeliPedals(rig.deviceIndex(pedals)));
    }

    quorvex::QuorvexController& controller() { return rig.controller(); }
    quorvex::ProfileManager& profiles() { return rig.profiles(); }

    quorvex::InputDevice* input(int device)
    {
        if (device == joystick)
            return controller().heliJoystick();
        return device == throttle ? controller().heliThrottle() : controller().heliPedals();
    }

    // Moves a raw axis of a virtual device (the next poll reads it).
    void setRawAxis(int device, int rawIndex, double value)
    {
        rig.devices().setRawAxis(device, rawIndex, value);
    }
    // The same, read at once.
    void move(int device, int rawIndex, double value)
    {
        setRawAxis(device, rawIndex, value);
        if (input(device)->isConnected())
            input(device)->poll();
    }

    // The active profile as its file holds it.
    quorvex::Profile savedProfile()
    {
        return rig.savedProfile();
    }

    ControllerRig rig;
    int joystick = -1;
    int throttle = -1;
    int pedals = -1;
    bool connected = false;
};

} // namespace velt::test
