#pragma once

#include "platform/joytypes.h"

namespace quorvex {

// One force-feedback effect created on a GameController. Destroying it
// stops and removes it from the device.
class GameControllerEffect {
public:
    virtual ~GameControllerEffect() = default;

    // Updates the parts named by flags (joyeffect::Param*) from desc; with
    // ParamStart the effect also (re)starts.
    virtual JoyResult setParameters(const JoyEffectDesc& desc, uint32_t flags) = 0;
    virtual JoyResult start(uint32_t iterations, uint32_t flags) = 0;
    virtual JoyResult stop() = 0;
};

} // namespace quorvex
