#include "platform/evdevlayout.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace quorvex {

namespace {

// Namespace of the instance identities derived from evdev devices.
const QUuid EvdevNamespace(0x8b1f4a52, 0x6c0d, 0x4e07, 0xa3, 0xd9, 0x51, 0x2c, 0x9e, 0x70, 0x14, 0xb8);

// In JoyAxis order: each fills its own field.
constexpr int StickAxes[] = {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ};
// Simulation axes take a field of their own choice while it is free, in this
// order (the brake before the rudder: both want Rz).
constexpr int SimulationAxes[] = {ABS_WHEEL, ABS_GAS, ABS_BRAKE, ABS_RUDDER, ABS_THROTTLE};

bool anyKey(const EvdevCapabilities& caps, int first, int last)
{
    for (int code = first; code <= last; ++code) {
        if (caps.keys[size_t(code)])
            return true;
    }
    return false;
}

bool anyAbs(const EvdevCapabilities& caps, int first, int last)
{
    for (int code = first; code <= last; ++code) {
        if (caps.abs[size_t(code)])
            return true;
    }
    return false;
}

uint32_t objectId(int ordinal, uint32_t kind)
{
    return uint32_t(ordinal) << 8 | kind;
}
constexpr uint32_t AxisKind = 0x02;
constexpr uint32_t ButtonKind = 0x0C;
constexpr uint32_t PovKind = 0x10;

// Motion sensors of older drivers lack INPUT_PROP_ACCELEROMETER: a node with
// directional axes only, no buttons, and a sensor's name (laptops' drop
// sensors name only their driver).
bool isUnflaggedMotionSensor(const EvdevCapabilities& caps)
{
    if (caps.keys.any() || caps.abs.none())
        return false;
    for (int code = 0; code < ABS_CNT; ++code) {
        if (caps.abs[size_t(code)] && code > ABS_RZ)
            return false;
    }
    static const QRegularExpression sensorName(
        QStringLiteral(
            "\\b(accelerometer|accel|gyro|gyroscope|imu|motion sensors?|motion plus|applesmc|hdaps)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return sensorName.match(caps.name).hasMatch();
}

} // namespace

bool EvdevLayout::looksLikeGameController(const EvdevCapabilities& caps)
{
    if (caps.props[INPUT_PROP_POINTER] || caps.props[INPUT_PROP_DIRECT]
        || caps.props[INPUT_PROP_ACCELEROMETER])
        return false;
    if (caps.keys[BTN_TOUCH] || caps.keys[BTN_TOOL_FINGER] || caps.keys[BTN_TOOL_PEN]
        || caps.keys[BTN_STYLUS])
        return false;
    // A mouse with more than 16 buttons overflows into the joystick codes.
    if (caps.events[EV_REL] && caps.rel[REL_X] && caps.rel[REL_Y] && anyKey(caps, BTN_MOUSE, BTN_TASK))
        return false;
    if (isUnflaggedMotionSensor(caps))
        return false;
    // Joystick, gamepad and wheel buttons: a shifter may have nothing else.
    if (anyKey(caps, BTN_JOYSTICK, BTN_THUMBR) || anyKey(caps, BTN_GEAR_DOWN, BTN_GEAR_UP)
        || anyKey(caps, BTN_TRIGGER_HAPPY, BTN_TRIGGER_HAPPY40))
        return true;
    if (!caps.events[EV_ABS] || !(anyAbs(caps, ABS_X, ABS_BRAKE) || anyAbs(caps, ABS_HAT0X, ABS_HAT3Y)))
        return false;
    // Axes alone (pedal sets), but not absolute pointers of virtual machines
    // (mouse buttons) or keyboards with a knob (key codes).
    return !anyKey(caps, BTN_MOUSE, BTN_TASK) && !anyKey(caps, KEY_ESC, BTN_MISC - 1);
}

bool EvdevLayout::hasForceFeedback(const EvdevCapabilities& caps)
{
    return caps.events[EV_FF] && caps.ff[FF_CONSTANT];
}

JoyAxis EvdevLayout::preferredSlot(int simulationCode)
{
    switch (simulationCode) {
    case ABS_WHEEL:
        return JoyAxis::X;
    case ABS_GAS:
        return JoyAxis::Y;
    case ABS_BRAKE:
    case ABS_RUDDER:
        return JoyAxis::Rz;
    default:
        return JoyAxis::Slider0; // the throttle: the first free slider
    }
}

QUuid EvdevLayout::instanceId(const EvdevCapabilities& caps)
{
    const QString key = QStringLiteral("%1:%2:%3:%4|%5|%6|%7")
                            .arg(caps.id.bustype, 4, 16, QLatin1Char('0'))
                            .arg(caps.id.vendor, 4, 16, QLatin1Char('0'))
                            .arg(caps.id.product, 4, 16, QLatin1Char('0'))
                            .arg(caps.id.version, 4, 16, QLatin1Char('0'))
                            .arg(caps.phys, caps.uniq, caps.name);
    return QUuid::createUuidV5(EvdevNamespace, key);
}

QUuid EvdevLayout::productId(const EvdevCapabilities& caps)
{
    // Product in the high word, vendor in the low word, then "PIDVID".
    return QUuid(uint(caps.id.product) << 16 | caps.id.vendor, 0, 0, 0, 0, 'P', 'I', 'D', 'V', 'I', 'D');
}

EvdevLayout::EvdevLayout(const EvdevCapabilities& caps)
{
    static_assert(int(JoyAxis::Rz) == 5 && int(JoyAxis::Slider0) == 6 && int(JoyAxis::Slider1) == 7);
    auto take = [this, &caps](size_t slot, int code) {
        m_axisCode[slot] = code;
        m_axisInfo[slot] = caps.absInfo[size_t(code)];
    };
    auto freeSlot = [this](size_t from, size_t to) {
        for (size_t slot = from; slot <= to; ++slot) {
            if (m_axisCode[slot] < 0)
                return int(slot);
        }
        return -1;
    };
    for (size_t i = 0; i < 6; ++i) {
        if (caps.abs[size_t(StickAxes[i])])
            take(i, StickAxes[i]);
    }
    // Each simulation axis takes the field it prefers while it is free; the
    // others then fill the free stick fields, then the sliders. An axis is
    // left out only when all eight are taken.
    std::array<int, std::size(SimulationAxes)> waiting {};
    size_t waitingCount = 0;
    for (int code : SimulationAxes) {
        if (!caps.abs[size_t(code)])
            continue;
        const JoyAxis want = preferredSlot(code);
        const int slot = want == JoyAxis::Slider0
            ? freeSlot(size_t(JoyAxis::Slider0), size_t(JoyAxis::Slider1))
            : freeSlot(size_t(want), size_t(want));
        if (slot >= 0)
            take(size_t(slot), code);
        else
            waiting[waitingCount++] = code;
    }
    for (size_t i = 0; i < waitingCount; ++i) {
        const int slot = freeSlot(0, size_t(JoyAxis::Slider1));
        if (slot >= 0)
            take(size_t(slot), waiting[i]);
    }

    auto addButton = [this](int code) {
        if (m_buttonCount < JoyMaxButtons)
            m_buttonCode[size_t(m_buttonCount++)] = code;
    };
    for (int code = BTN_MISC; code < KEY_CNT; ++code) {
        if (caps.keys[size_t(code)])
            addButton(code);
    }
    for (int code = KEY_ESC; code < BTN_MISC; ++code) {
        if (caps.keys[size_t(code)])
            addButton(code);
    }

    for (int hat = 0; hat < JoyMaxPovs; ++hat) {
        const int x = ABS_HAT0X + 2 * hat;
        if (caps.abs[size_t(x)] || caps.abs[size_t(x + 1)]) {
            m_hatNumber[size_t(m_povCount++)] = hat;
            m_hatInfo[size_t(hat * 2)] = caps.absInfo[size_t(x)];
            m_hatInfo[size_t(hat * 2 + 1)] = caps.absInfo[size_t(x + 1)];
        }
    }

    m_forceFeedback = hasForceFeedback(caps);
    m_spring = caps.events[EV_FF] && caps.ff[FF_SPRING];
    m_autoCenter = caps.events[EV_FF] && caps.ff[FF_AUTOCENTER];
    m_gain = caps.events[EV_FF] && caps.ff[FF_GAIN];
}

int EvdevLayout::axisCount() const
{
    int n = 0;
    for (int code : m_axisCode)
        n += code >= 0 ? 1 : 0;
    return n;
}

uint32_t EvdevLayout::axisObjectId(JoyAxis axis) const
{
    int ordinal = 0;
    for (int i = 0; i < JoyAxisCount; ++i) {
        if (m_axisCode[size_t(i)] < 0)
            continue;
        if (i == int(axis))
            return objectId(ordinal, AxisKind);
        ++ordinal;
    }
    return 0;
}

bool EvdevLayout::sameInputs(const EvdevLayout& other) const
{
    return m_axisCode == other.m_axisCode && m_buttonCount == other.m_buttonCount
        && std::equal(m_buttonCode.begin(), m_buttonCode.begin() + m_buttonCount, other.m_buttonCode.begin())
        && m_povCount == other.m_povCount && m_hatNumber == other.m_hatNumber;
}

QList<JoyObject> EvdevLayout::objects() const
{
    QList<JoyObject> out;
    for (int i = 0; i < JoyAxisCount; ++i) {
        const JoyAxis a = JoyAxis(i);
        if (axisCode(a) >= 0)
            out.append({JoyObjectKind::Axis, axisObjectId(a), joyAxisOffset(a), isActuator(a),
                QStringLiteral("ABS 0x%1").arg(axisCode(a), 2, 16, QLatin1Char('0'))});
    }
    for (int i = 0; i < m_povCount; ++i)
        out.append(
            {JoyObjectKind::Pov, objectId(i, PovKind), uint32_t(offsetof(JoyState, rgdwPOV) + 4 * size_t(i)),
                false, QStringLiteral("Hat %1").arg(m_hatNumber[size_t(i)])});
    for (int i = 0; i < m_buttonCount; ++i)
        out.append({JoyObjectKind::Button, objectId(i, ButtonKind),
            uint32_t(offsetof(JoyState, rgbButtons) + size_t(i)), false,
            QStringLiteral("KEY 0x%1").arg(m_buttonCode[size_t(i)], 3, 16, QLatin1Char('0'))});
    return out;
}

JoyCaps EvdevLayout::capabilities(bool canWrite) const
{
    JoyCaps caps;
    caps.axes = axisCount();
    caps.buttons = m_buttonCount;
    caps.povs = m_povCount;
    // Playing effects needs write access to the node.
    caps.forceFeedback = canWrite && m_forceFeedback;
    caps.forceFeedbackReadOnly = !canWrite && m_forceFeedback;
    return caps;
}

} // namespace quorvex
