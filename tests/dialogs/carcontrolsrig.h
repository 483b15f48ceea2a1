#pragma once

#include "controller/quorvexcontroller.h"
#include "dialogs/dialogtiming.h"
#include "link/inputdevice.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/widgetprobes.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace velt::test {

// The controller rig with the car's virtual wheel base, pedals and shifter
// plugged, connected as asked, and the dialogs' timing set for the test.
struct CarControlsRig {
    explicit CarControlsRig(bool wheelBase = true, bool withPedals = true, bool withShifter = true)
        : timingBefore(quorvex::DialogTiming::current())
    {
        wheel = rig.devices().plugWheel();
        pedals = rig.devices().plugPedals();
        shifter = rig.devices().plugShifter();
        connected = (!wheelBase || controller().connectWheelBase(rig.deviceIndex(wheel)))
            && (!withPedals || controller().connectPedals(rig.deviceIndex(pedals)))
            && (!withShifter || controller().connectShifter(rig.deviceIndex(shifter)));
        // Read once, as the controller's input monitor would have by the
        // time a dialog opens.
        for (quorvex::InputDevice* device :
            {controller().wheelBase(), controller().pedals(), controller().shifter()}) {
            if (device->isConnected())
                device->poll();
        }
    }

    ~CarControlsRig() { quorvex::DialogTiming::setCurrent(timingBefore); }

    quorvex::QuorvexController& controller() { return rig.controller(); }
    quorvex::ProfileManager& profiles() { return rig.profiles(); }

    quorvex::InputDevice* input(int device)
    {
        if (device == wheel)
            return controller().wheelBase();
        return device == pedals ? controller().pedals() : controller().shifter();
    }

    // Moves a raw axis and reads the device at once, so the next look at it
    // (a detection's sample, a preview) sees the new value.
    void setRawAxis(int device, int rawIndex, double value)
    {
        rig.devices().setRawAxis(device, rawIndex, value);
        input(device)->poll();
    }

    // Presses or releases a button and reads the device until the debounced
    // state shows it.
    bool hold(int device, int button, bool pressed)
    {
        rig.devices().setButton(device, button, pressed);
        quorvex::InputDevice* in = input(device);
        for (int i = 0; i < 10 && in->button(button) != pressed; ++i)
            in->poll();
        return in->button(button) == pressed;
    }

    // The detections give up after limitMs; the rest keeps its length.
    static void setDetectionLimits(int limitMs)
    {
        quorvex::DialogTiming t = quorvex::DialogTiming::current();
        t.axisDetectMs = limitMs;
        t.gearDetectMs = limitMs;
        t.reverseButtonDetectMs = limitMs;
        t.detectedFeedbackMs = 50;
        quorvex::DialogTiming::setCurrent(t);
    }

    // The active profile as its file holds it.
    quorvex::Profile savedProfile()
    {
        return rig.savedProfile();
    }

    quorvex::DialogTiming timingBefore;
    ControllerRig rig;
    int wheel = -1;
    int pedals = -1;
    int shifter = -1;
    bool connected = false;
};

} // namespace velt::test
