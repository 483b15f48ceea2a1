/*
 * Sorts raw evdev values into axis, hat and button arrays through code-to-slot tables built once
 * in the constructor. Events and full device reads write the same arrays, so the later one wins,
 * and scaling waits until a state is filled. Once events were dropped the caller has to resync,
 * because feeding alone never clears that request.
 */
#include "platform/evdevdecoder.h"

namespace quorvex {

EvdevDecoder::EvdevDecoder(const EvdevLayout& layout) : m_layout(layout)
{
    m_keyButton.fill(-1);
    for (int i = 0; i < JoyAxisCount; ++i) {
        m_range[size_t(i)] = {JoyDefaultRangeMin, JoyDefaultRangeMax};
        const int code = layout.axisCode(JoyAxis(i));
        if (code >= 0)
            m_absSlot[size_t(code)] = int8_t(1 + i);
    }
    // Slot 0 means an unused code, hence the offsets by one. The y code of hat 1 gets slot -4,
    // which the readers turn into m_hat[3].
    for (int hat = 0; hat < JoyMaxPovs; ++hat) {
        m_absSlot[size_t(ABS_HAT0X + 2 * hat)] = int8_t(-(1 + 2 * hat));
        m_absSlot[size_t(ABS_HAT0X + 2 * hat + 1)] = int8_t(-(2 + 2 * hat));
    }
    for (int i = 0; i < layout.buttonCount(); ++i)
        m_keyButton[size_t(layout.buttonCode(i))] = int16_t(i);
}

void EvdevDecoder::feed(const input_event* events, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const input_event& e = events[i];
        if (e.type == EV_SYN && e.code == SYN_DROPPED) {
            m_dropping = true;
            m_needsResync = true;
        } else if (m_dropping) {
            // The flag is a member because the closing report may arrive only in a later batch.
            if (e.type == EV_SYN && e.code == SYN_REPORT)
                m_dropping = false;
        } else {
            apply(e);
        }
    }
}

void EvdevDecoder::apply(const input_event& e)
{
    if (e.type == EV_KEY && e.code < KEY_CNT) {
        const int b = m_keyButton[e.code];
        if (b >= 0)
            m_button[size_t(b)] = e.value != 0; // 2 is auto-repeat: still held
    } else if (e.type == EV_ABS && e.code < ABS_CNT) {
        const int slot = m_absSlot[e.code];
        if (slot > 0)
            m_axis[size_t(slot - 1)] = e.value;
        else if (slot < 0)
            m_hat[size_t(-slot - 1)] = e.value;
    }
}

void EvdevDecoder::resync(const std::array<int32_t, ABS_CNT>& absValues, const std::bitset<KEY_CNT>& keys)
{
    for (int code = 0; code < ABS_CNT; ++code) {
        const int slot = m_absSlot[size_t(code)];
        if (slot > 0)
            m_axis[size_t(slot - 1)] = absValues[size_t(code)];
        else if (slot < 0)
            m_hat[size_t(-slot - 1)] = absValues[size_t(code)];
    }
    for (int i = 0; i < m_layout.buttonCount(); ++i)
        m_button[size_t(i)] = keys[size_t(m_layout.buttonCode(i))];
    // Clears only the request: a drop still waiting for its SYN_REPORT goes on ignoring events.
    m_needsResync = false;
}

// Compares raw device units exactly, so one unit of axis jitter counts as a difference and the
// ranges set play no part.
bool EvdevDecoder::differsFrom(
    const std::array<int32_t, ABS_CNT>& absValues, const std::bitset<KEY_CNT>& keys) const
{
    for (int code = 0; code < ABS_CNT; ++code) {
        const int slot = m_absSlot[size_t(code)];
        if (slot > 0 && m_axis[size_t(slot - 1)] != absValues[size_t(code)])
            return true;
        if (slot < 0 && m_hat[size_t(-slot - 1)] != absValues[size_t(code)])
            return true;
    }
    for (int i = 0; i < m_layout.buttonCount(); ++i) {
        if (m_button[size_t(i)] != keys[size_t(m_layout.buttonCode(i))])
            return true;
    }
    return false;
}

void EvdevDecoder::setRange(JoyAxis axis, int32_t min, int32_t max)
{
    // Stored values stay raw, so a new range shows at the next fill without any new event.
    m_range[size_t(axis)] = {min, max};
}

void EvdevDecoder::fill(JoyState* state) const
{
    *state = JoyState();
    for (int i = 0; i < JoyAxisCount; ++i) {
        const JoyAxis a = JoyAxis(i);
        if (m_layout.axisCode(a) < 0)
            continue;
        const input_absinfo& info = m_layout.axisInfo(a);
        joyAxisValue(*state, a) = joyScaleAxis(m_axis[size_t(i)], info.minimum, info.maximum,
            m_range[size_t(i)].first, m_range[size_t(i)].second);
    }
    for (int pov = 0; pov < m_layout.povCount(); ++pov) {
        // A POV's index need not be its hat number: a POV on hat 1 reads m_hat[2] and m_hat[3].
        const int hat = m_layout.hatNumber(pov);
        const int dx = hatDirection(m_hat[size_t(2 * hat)], m_layout.hatInfo(hat, false));
        const int dy = hatDirection(m_hat[size_t(2 * hat + 1)], m_layout.hatInfo(hat, true));
        state->rgdwPOV[pov] = hatAngle(dx, dy);
    }
    for (int b = 0; b < m_layout.buttonCount(); ++b)
        state->rgbButtons[b] = m_button[size_t(b)] ? 0x80 : 0x00;
}

uint32_t EvdevDecoder::hatAngle(int dx, int dy)
{
    static constexpr uint32_t angles[3][3] = {
        // dx: -1, 0, +1
        {31500, 0, 4500}, // dy -1: up
        {27000, JoyPovCentred, 9000}, // dy 0
        {22500, 18000, 13500}, // dy +1: down
    };
    // Up and right, dx 1 and dy -1, picks row 0, column 2: 4500.
    return angles[dy < 0 ? 0 : dy == 0 ? 1 : 2][dx < 0 ? 0 : dx == 0 ? 1 : 2];
}

int EvdevDecoder::hatDirection(int32_t value, const input_absinfo& info)
{
    // In 64 bits, as the span of two int32 limits can overflow 32. Without a usable span the sign
    // alone decides.
    const int64_t span = int64_t(info.maximum) - info.minimum;
    if (span <= 0)
        return value < 0 ? -1 : value > 0 ? 1 : 0;
    // With limits 0 to 255, values up to 63 give -1 and values from 192 give +1. With -1 to 1,
    // only the two ends count and 0 stays centred.
    if (4 * (int64_t(value) - info.minimum) < span)
        return -1;
    if (4 * (int64_t(info.maximum) - value) < span)
        return 1;
    return 0;
}

} // namespace quorvex
