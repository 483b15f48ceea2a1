#include "controller/heliinputs.h"

#include "link/inputdevice.h"
#include "profiles/helicopterconfig.h"

#include <QCoreApplication>

#include <algorithm>

namespace quorvex::heliinput {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("quorvex::heliinput", text);
}

// A pedal: released (-1) while missing.
float pedal(const InputDevice* device, int rawIndex)
{
    if (!device || !device->isConnected() || !device->hasAxis(rawIndex))
        return -1.0f;
    return device->axisRaw(rawIndex);
}

} // namespace

float stick(const InputDevice* device, int rawIndex)
{
    if (!device || !device->isConnected() || !device->axisMoved(rawIndex))
        return 0.0f;
    return device->axisRaw(rawIndex);
}

float rudder(const HelicopterConfig& config, const InputDevice* pedals)
{
    if (config.pedalsDifferential && config.pedalsAxis2 >= 0) {
        const float left = pedal(pedals, config.pedalsAxis);
        const float right = pedal(pedals, config.pedalsAxis2);
        return std::clamp((right + 1.0f) * 0.5f - (left + 1.0f) * 0.5f, -1.0f, 1.0f);
    }
    return stick(pedals, config.pedalsAxis);
}

bool lever(const InputDevice* device, int rawIndex, float* raw)
{
    if (!device || !device->isConnected() || !device->axisMoved(rawIndex))
        return false;
    *raw = device->axisRaw(rawIndex);
    return true;
}

float calibrationSample(const HelicopterConfig& config, Control control, const InputDevice* device)
{
    switch (control) {
    case Control::Roll:
        return stick(device, config.joystickXAxis);
    case Control::Pitch:
        return stick(device, config.joystickYAxis);
    case Control::Collective:
        if (!device || !device->isConnected() || config.throttleAxis < 0)
            return 0.0f;
        return device->axisRaw(config.throttleAxis);
    case Control::Rudder:
        break;
    }
    return rudder(config, device);
}

QString captureProblem(const HelicopterConfig& config, Control control, const InputDevice* device)
{
    struct Reading {
        const char* device;
        const char* function;
        const char* moving; // what the user moves
        int axis;
    };
    const bool twoPedals = control == Control::Rudder && config.pedalsDifferential && config.pedalsAxis2 >= 0;
    const Reading readings[] = {
        {QT_TRANSLATE_NOOP("quorvex::heliinput", "joystick"), QT_TRANSLATE_NOOP("quorvex::heliinput", "roll"),
            QT_TRANSLATE_NOOP("quorvex::heliinput", "the roll axis"), config.joystickXAxis},
        {QT_TRANSLATE_NOOP("quorvex::heliinput", "joystick"),
            QT_TRANSLATE_NOOP("quorvex::heliinput", "pitch"),
            QT_TRANSLATE_NOOP("quorvex::heliinput", "the pitch axis"), config.joystickYAxis},
        {QT_TRANSLATE_NOOP("quorvex::heliinput", "throttle"),
            QT_TRANSLATE_NOOP("quorvex::heliinput", "collective"),
            QT_TRANSLATE_NOOP("quorvex::heliinput", "the collective lever"), config.throttleAxis},
        {QT_TRANSLATE_NOOP("quorvex::heliinput", "pedals"), QT_TRANSLATE_NOOP("quorvex::heliinput", "rudder"),
            twoPedals ? QT_TRANSLATE_NOOP("quorvex::heliinput", "both pedals")
                      : QT_TRANSLATE_NOOP("quorvex::heliinput", "the pedals"),
            config.pedalsAxis},
    };
    const Reading& r = readings[int(control)];
    if (!device || !device->isConnected())
        return tr("Connect the %1 before capturing calibration points").arg(tr(r.device));
    if (r.axis < 0)
        return tr("Choose the %1 axis before capturing calibration points").arg(tr(r.function));
    const int axes[] = {r.axis, twoPedals ? config.pedalsAxis2 : r.axis};
    for (const int axis : axes) {
        if (!device->hasAxis(axis))
            return tr("The %1 has no Axis %2").arg(tr(r.device)).arg(axis + 1);
    }
    for (const int axis : axes) {
        if (!device->axisMoved(axis))
            return tr("Move %1 once before capturing calibration points").arg(tr(r.moving));
    }
    return {};
}

} // namespace quorvex::heliinput
