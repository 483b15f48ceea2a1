#include "platform/evdevforcefeedback.h"

#include <algorithm>

namespace quorvex::evdevff {

namespace {

constexpr int64_t Nominal = joyeffect::Nominal;

// value (-10000 .. 10000) scaled by gain (0 .. 10000) onto -full .. full,
// truncated toward zero.
int64_t scaled(int64_t value, uint32_t gain, int64_t full)
{
    value = std::clamp<int64_t>(value, -Nominal, Nominal);
    const int64_t g = std::min<int64_t>(gain, Nominal);
    return value * g * full / (Nominal * Nominal);
}

uint16_t milliseconds(uint32_t us)
{
    return uint16_t(std::min<uint32_t>(us / 1000, 0xFFFF));
}

} // namespace

ff_effect toKernelEffect(JoyEffectType type, const JoyEffectDesc& desc, int16_t id)
{
    ff_effect e {};
    e.id = id;
    // Length 0 plays until stopped.
    e.replay.length =
        desc.durationUs == joyeffect::Infinite ? 0 : std::max<uint16_t>(1, milliseconds(desc.durationUs));
    e.replay.delay = milliseconds(desc.startDelayUs);
    e.direction = WheelForceDirection;
    if (type == JoyEffectType::ConstantForce) {
        e.type = FF_CONSTANT;
        e.u.constant.level = int16_t(scaled(desc.magnitude, desc.gain, 0x7FFF));
    } else {
        e.type = FF_SPRING;
        const JoyCondition& c = desc.condition;
        for (ff_condition_effect& k : e.u.condition) {
            k.right_coeff = int16_t(scaled(c.positiveCoefficient, desc.gain, 0x7FFF));
            k.left_coeff = int16_t(scaled(c.negativeCoefficient, desc.gain, 0x7FFF));
            k.right_saturation = uint16_t(scaled(int64_t(c.positiveSaturation), desc.gain, 0xFFFF));
            k.left_saturation = uint16_t(scaled(int64_t(c.negativeSaturation), desc.gain, 0xFFFF));
            k.deadband = uint16_t(std::max<int64_t>(0, scaled(c.deadBand, Nominal, 0xFFFF)));
            k.center = int16_t(scaled(c.offset, Nominal, 0x7FFF));
        }
    }
    return e;
}

} // namespace quorvex::evdevff
