#include "platform/joytypes.h"

#include <algorithm>
#include <cerrno>

namespace quorvex {

int32_t& joyAxisValue(JoyState& s, JoyAxis a)
{
    switch (a) {
    case JoyAxis::X:
        return s.lX;
    case JoyAxis::Y:
        return s.lY;
    case JoyAxis::Z:
        return s.lZ;
    case JoyAxis::Rx:
        return s.lRx;
    case JoyAxis::Ry:
        return s.lRy;
    case JoyAxis::Rz:
        return s.lRz;
    case JoyAxis::Slider0:
        return s.rglSlider[0];
    case JoyAxis::Slider1:
        break;
    }
    return s.rglSlider[1];
}

int32_t joyAxisValue(const JoyState& s, JoyAxis a)
{
    return joyAxisValue(const_cast<JoyState&>(s), a);
}

JoyResult joyResultFromErrno(int error)
{
    switch (error) {
    case 0:
        return joyresult::Ok;
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN:
        return joyresult::InputLost;
    case ENOENT:
        return joyresult::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return joyresult::AccessDenied;
    case EBUSY:
        return joyresult::OtherAppHasPriority;
    case EINVAL:
        return joyresult::InvalidParameter;
    case ENOSPC:
        return joyresult::DeviceFull;
    case ENOMEM:
        return joyresult::OutOfMemory;
    case ENOTTY:
    case ENOSYS:
    case EOPNOTSUPP:
        return joyresult::Unsupported;
    default:
        return joyresult::Fail;
    }
}

int32_t joyScaleAxis(int32_t v, int32_t inMin, int32_t inMax, int32_t outMin, int32_t outMax)
{
    if (inMax <= inMin)
        return int32_t((int64_t(outMin) + outMax) / 2);
    v = std::clamp(v, inMin, inMax);
    const int64_t num = (int64_t(v) - inMin) * (int64_t(outMax) - outMin);
    const int64_t den = int64_t(inMax) - inMin;
    // Round half away from zero; num and den are never negative for outMax >= outMin.
    const int64_t step = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
    return int32_t(outMin + step);
}

} // namespace quorvex
