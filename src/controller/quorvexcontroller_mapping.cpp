// The button-mapping engine: wheel buttons, hat directions and axis halves
// mapped to RC channels.

#include "controller/quorvexcontroller.h"

namespace quorvex {

void QuorvexController::updateMappedChannels(ButtonMappings& mappings, int* channels, int first, int last,
    const std::function<bool(int)>& pressed, int dtMs)
{
    Q_UNUSED(mappings)
    Q_UNUSED(channels)
    Q_UNUSED(first)
    Q_UNUSED(last)
    Q_UNUSED(pressed)
    Q_UNUSED(dtMs)
}

QList<int> QuorvexController::buttonsForMapping(const ButtonMapping& mapping)
{
    Q_UNUSED(mapping)
    return {};
}

bool QuorvexController::mappedInputPressed(const InputDevice* device, int code)
{
    Q_UNUSED(device)
    Q_UNUSED(code)
    return false;
}

void QuorvexController::resetMappingState(ButtonMappings& mappings)
{
    Q_UNUSED(mappings)
}

} // namespace quorvex
