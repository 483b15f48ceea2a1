#include "controller/heliinputs.h"

#include "link/inputdevice.h"
#include "profiles/helicopterconfig.h"

#include <algorithm>

namespace quorvex::heliinput {

namespace {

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

} // namespace quorvex::heliinput
