#pragma once

// Value types and codes of the game-controller layer. Results are 32-bit
// codes in the usual Windows style (negative = failure), so that diagnostics
// print the same numbers whatever backend runs underneath.

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstddef>
#include <cstdint>

namespace quorvex {

using JoyResult = int32_t;

namespace joyresult {
constexpr JoyResult Ok = 0;
constexpr JoyResult NoEffect = 1; // success, nothing to do
constexpr JoyResult Unsupported = int32_t(0x80004001);
constexpr JoyResult Fail = int32_t(0x80004005);
constexpr JoyResult OtherAppHasPriority = int32_t(0x80070005); // another program holds the device
constexpr JoyResult NotAcquired = int32_t(0x8007000C);
constexpr JoyResult InputLost = int32_t(0x8007001E);
constexpr JoyResult InvalidParameter = int32_t(0x80070057);
constexpr JoyResult Acquired = int32_t(0x800700AA); // the call needs an unacquired device
constexpr JoyResult NotFound = int32_t(0x80040154); // no such device attached
constexpr JoyResult OutOfMemory = int32_t(0x8007000E);
constexpr JoyResult DeviceFull = int32_t(0x80040201); // no room for another effect
// The system refused access to the device (permissions). Kept apart from
// OtherAppHasPriority: the remedy differs.
constexpr JoyResult AccessDenied = int32_t(0x80A10001);
} // namespace joyresult

// An operating-system error number as one of the codes above (Fail for any
// without a meaning of its own); the number's text belongs in diagnostics.
JoyResult joyResultFromErrno(int error);

constexpr bool joySucceeded(JoyResult r)
{
    return r >= 0;
}
constexpr bool joyFailed(JoyResult r)
{
    return r < 0;
}

// Cooperative level: one of Exclusive / NonExclusive, one of Foreground / Background.
namespace joycoop {
constexpr uint32_t Exclusive = 0x1;
constexpr uint32_t NonExclusive = 0x2;
constexpr uint32_t Foreground = 0x4;
constexpr uint32_t Background = 0x8;
} // namespace joycoop

constexpr int JoyMaxButtons = 128;
constexpr int JoyMaxPovs = 4;
constexpr int JoyAxisCount = 8;
constexpr uint32_t JoyPovCentred = 0xFFFFFFFFu;
constexpr int32_t JoyDefaultRangeMin = 0;
constexpr int32_t JoyDefaultRangeMax = 65535;

// The state of one controller: six axes, two sliders, four hats in
// hundredths of a degree clockwise from up (JoyPovCentred when centred) and
// 128 buttons (bit 7 set = pressed).
struct JoyState {
    int32_t lX = 0;
    int32_t lY = 0;
    int32_t lZ = 0;
    int32_t lRx = 0;
    int32_t lRy = 0;
    int32_t lRz = 0;
    int32_t rglSlider[2] = {0, 0};
    uint32_t rgdwPOV[JoyMaxPovs] = {JoyPovCentred, JoyPovCentred, JoyPovCentred, JoyPovCentred};
    uint8_t rgbButtons[JoyMaxButtons] = {};
};

// The eight axis fields of JoyState, in their order in the record.
enum class JoyAxis : int { X = 0, Y, Z, Rx, Ry, Rz, Slider0, Slider1 };

int32_t& joyAxisValue(JoyState& s, JoyAxis a);
int32_t joyAxisValue(const JoyState& s, JoyAxis a);
constexpr uint32_t joyAxisOffset(JoyAxis a)
{
    return uint32_t(int(a) * sizeof(int32_t));
}

static_assert(offsetof(JoyState, lX) == 0 && offsetof(JoyState, lRz) == 20);
static_assert(offsetof(JoyState, rglSlider) == 24 && offsetof(JoyState, rgdwPOV) == 32);
static_assert(offsetof(JoyState, rgbButtons) == 48);

// The program's raw axis order (lX, lRx, lRy, lRz, lY, lZ, slider 0,
// slider 1). Stored profiles number axes this way, so it never changes.
constexpr JoyAxis JoyRawAxisOrder[JoyAxisCount] = {JoyAxis::X, JoyAxis::Rx, JoyAxis::Ry, JoyAxis::Rz,
    JoyAxis::Y, JoyAxis::Z, JoyAxis::Slider0, JoyAxis::Slider1};

// Scales v from in[Min..Max] to out[Min..Max], rounding to the nearest
// step; v is clamped first. A degenerate input range gives the middle.
int32_t joyScaleAxis(int32_t v, int32_t inMin, int32_t inMax, int32_t outMin, int32_t outMax);

// One attached controller as enumerated.
struct JoyInstance {
    QUuid instanceId; // stable for the same device on the same port
    QUuid productId; // from vendor and product
    QString instanceName;
    QString productName;
};

struct JoyCaps {
    int axes = 0;
    int buttons = 0;
    int povs = 0;
    bool forceFeedback = false;
    // The device has force feedback, but we may only read it.
    bool forceFeedbackReadOnly = false;
};

// What the last listing could not fully use, by product name.
struct JoyAccessReport {
    QStringList refused; // controllers the system would not let us open
    QStringList readOnly; // force-feedback controllers we may read but not write
    QStringList grabbed; // controllers another program holds exclusively
    bool isEmpty() const { return refused.isEmpty() && readOnly.isEmpty() && grabbed.isEmpty(); }
};

enum class JoyObjectKind { Axis, Button, Pov };

// One input object of a controller.
struct JoyObject {
    JoyObjectKind kind = JoyObjectKind::Axis;
    uint32_t id = 0; // unique within the device, never equal to an offset
    uint32_t offset = 0; // byte offset of its value in JoyState
    bool ffActuator = false; // force feedback can drive this axis
    QString name;
};

// Effects. Axes are addressed by object offset or object id.
namespace joyeffect {
constexpr uint32_t ObjectIds = 0x01;
constexpr uint32_t ObjectOffsets = 0x02;
constexpr uint32_t Cartesian = 0x10;
constexpr uint32_t Infinite = 0xFFFFFFFFu; // duration
constexpr int32_t Nominal = 10000; // full magnitude, gain, coefficient

// What setParameters updates.
constexpr uint32_t ParamGain = 0x04;
constexpr uint32_t ParamTypeSpecific = 0x200;
constexpr uint32_t ParamStart = 0x20000000; // and (re)start the effect
} // namespace joyeffect

enum class JoyEffectType { ConstantForce, Spring };

struct JoyCondition {
    int32_t offset = 0;
    int32_t positiveCoefficient = joyeffect::Nominal;
    int32_t negativeCoefficient = joyeffect::Nominal;
    uint32_t positiveSaturation = joyeffect::Nominal;
    uint32_t negativeSaturation = joyeffect::Nominal;
    int32_t deadBand = 0;
};

struct JoyEffectDesc {
    uint32_t flags = joyeffect::ObjectOffsets | joyeffect::Cartesian;
    uint32_t durationUs = joyeffect::Infinite;
    uint32_t gain = joyeffect::Nominal;
    int axisCount = 1;
    uint32_t axes[2] = {0, 0};
    int32_t directions[2] = {0, 0};
    uint32_t startDelayUs = 0;
    int32_t magnitude = 0; // constant force, -10000 .. 10000
    JoyCondition condition; // spring, applied to every bound axis
};

} // namespace quorvex
