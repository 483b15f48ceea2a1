#pragma once

// How a Linux input device (evdev) appears as a game controller: which
// nodes count as controllers, which event codes fill which JoyState fields,
// and the identities. Pure functions of the device's capabilities, so they
// can be checked without hardware.

#include "platform/joytypes.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <linux/input.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace quorvex {

// What the kernel reports about one event node.
struct EvdevCapabilities {
    std::bitset<EV_CNT> events;
    std::bitset<KEY_CNT> keys;
    std::bitset<REL_CNT> rel;
    std::bitset<ABS_CNT> abs;
    std::bitset<FF_CNT> ff;
    std::bitset<INPUT_PROP_CNT> props;
    std::array<input_absinfo, ABS_CNT> absInfo {};
    input_id id {};
    QString name;
    QString phys;
    QString uniq;
};

// A kernel bit array (as EVIOCGBIT and EVIOCGKEY fill it) as a bitset.
template<size_t N>
std::bitset<N> evdevBits(const uint8_t* bytes, size_t byteCount)
{
    std::bitset<N> bits;
    for (size_t i = 0; i < N && i / 8 < byteCount; ++i)
        bits[i] = (bytes[i / 8] >> (i % 8)) & 1;
    return bits;
}

class EvdevLayout {
public:
    // Joysticks, wheels, pedals, shifters and gamepads; not keyboards, mice,
    // touchpads, tablets or accelerometers.
    static bool looksLikeGameController(const EvdevCapabilities& caps);
    // Force feedback a wheel can use: a constant force.
    static bool hasForceFeedback(const EvdevCapabilities& caps);
    // The same for the same device on the same port (bus, ids, physical
    // path, serial), so a profile finds it again.
    static QUuid instanceId(const EvdevCapabilities& caps);
    static QUuid productId(const EvdevCapabilities& caps);

    EvdevLayout() = default;
    explicit EvdevLayout(const EvdevCapabilities& caps);

    // ABS code feeding a JoyState axis, -1 when the device has none.
    int axisCode(JoyAxis axis) const { return m_axisCode[size_t(axis)]; }
    const input_absinfo& axisInfo(JoyAxis axis) const { return m_axisInfo[size_t(axis)]; }
    int axisCount() const;
    // Buttons in ascending key-code order: the joystick, gamepad and wheel
    // codes (BTN_MISC and above) first, then any lower key codes.
    int buttonCount() const { return m_buttonCount; }
    int buttonCode(int index) const { return m_buttonCode[size_t(index)]; }
    // Hats present, in hat-number order; each has an X and a Y code.
    int povCount() const { return m_povCount; }
    int hatNumber(int pov) const { return m_hatNumber[size_t(pov)]; }
    const input_absinfo& hatInfo(int hat, bool y) const { return m_hatInfo[size_t(hat * 2 + (y ? 1 : 0))]; }

    bool forceFeedback() const { return m_forceFeedback; }
    bool hasSpring() const { return m_spring; }
    bool hasAutoCenter() const { return m_autoCenter; }
    bool hasGain() const { return m_gain; }
    // The axis force feedback drives: X on a force-feedback device.
    bool isActuator(JoyAxis axis) const
    {
        return m_forceFeedback && axis == JoyAxis::X && axisCode(axis) >= 0;
    }

    uint32_t axisObjectId(JoyAxis axis) const; // 0 when absent
    // The same inputs in the same places: axes, buttons and hats.
    bool sameInputs(const EvdevLayout& other) const;
    QList<JoyObject> objects() const;
    JoyCaps capabilities(bool canWrite) const;

    // Which JoyState axis each simulation axis (ABS_THROTTLE .. ABS_BRAKE)
    // prefers: the slots DirectInput gives the same HID usages.
    static JoyAxis preferredSlot(int simulationCode);

private:
    std::array<int, JoyAxisCount> m_axisCode {-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<input_absinfo, JoyAxisCount> m_axisInfo {};
    std::array<int, JoyMaxButtons> m_buttonCode {};
    int m_buttonCount = 0;
    std::array<int, JoyMaxPovs> m_hatNumber {-1, -1, -1, -1};
    std::array<input_absinfo, 2 * JoyMaxPovs> m_hatInfo {};
    int m_povCount = 0;
    bool m_forceFeedback = false;
    bool m_spring = false;
    bool m_autoCenter = false;
    bool m_gain = false;
};

} // namespace quorvex
