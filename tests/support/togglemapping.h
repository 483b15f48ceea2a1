#pragma once

#include "profiles/buttonmapping.h"

namespace velt::test {

// A mapping list with one input that toggles a channel between 0 and 2047.
inline quorvex::ButtonMappings toggleMapping(int code, int channel)
{
    quorvex::ButtonMapping m;
    m.buttonIndex = code;
    m.channel = channel;
    m.mode = quorvex::ButtonMappingMode::Toggle;
    m.outputValue = 2047;
    quorvex::ButtonMappings mappings;
    mappings.mappings = {m};
    return mappings;
}

} // namespace velt::test
