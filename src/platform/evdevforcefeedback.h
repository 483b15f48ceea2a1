#pragma once

// Effects of the game-controller layer as the kernel's ff_effect.

#include "platform/joytypes.h"

#include <linux/input.h>

#include <cstdint>

namespace quorvex::evdevff {

// The direction of every effect: the wheel's one axis. The kernel's wheel
// drivers take the X part of the direction (sine of the angle), so 0x4000
// turns a positive magnitude into a positive X force; the generic HID PID
// driver passes it on, and a spring at 0 would act on Y, which a wheel
// lacks. Not verified on a real wheel: if the force feedback pulls the
// wrong way, 0xC000 reverses the constant force.
constexpr uint16_t WheelForceDirection = 0x4000;

// The kernel effect for desc, with the layer's gain applied (the kernel
// has only a device-wide gain). id -1 asks the kernel for a new slot.
ff_effect toKernelEffect(JoyEffectType type, const JoyEffectDesc& desc, int16_t id);

} // namespace quorvex::evdevff
