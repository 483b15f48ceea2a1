#pragma once

#include "platform/evdevlayout.h"
#include "platform/joytypes.h"

#include <linux/input.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace quorvex {

// Turns the event stream of one evdev device into a JoyState. Pure: the
// backend reads the events and, when asked to, the device's current values.
// Works on fixed arrays; nothing is allocated per event or per read.
class EvdevDecoder {
public:
    EvdevDecoder() : EvdevDecoder(EvdevLayout()) { }
    explicit EvdevDecoder(const EvdevLayout& layout);

    // Applies events in order. After SYN_DROPPED everything up to and
    // including the next SYN_REPORT is ignored and a resync is due.
    void feed(const input_event* events, size_t count);
    bool needsResync() const { return m_needsResync; }
    // Takes the device's current values (EVIOCGABS per code, EVIOCGKEY).
    void resync(const std::array<int32_t, ABS_CNT>& absValues, const std::bitset<KEY_CNT>& keys);
    // Whether the device's current values (as for resync) differ from what
    // the events told us.
    bool differsFrom(const std::array<int32_t, ABS_CNT>& absValues, const std::bitset<KEY_CNT>& keys) const;

    // The range an axis reports in JoyState; 0 .. 65535 until set.
    void setRange(JoyAxis axis, int32_t min, int32_t max);
    void fill(JoyState* state) const;

    // Hundredths of a degree clockwise from up for a hat's two directions
    // (-1, 0, +1; y -1 is up), JoyPovCentred when both are 0.
    static uint32_t hatAngle(int dx, int dy);
    // -1, 0 or +1 for a hat value: its outer quarters of travel count.
    static int hatDirection(int32_t value, const input_absinfo& info);

private:
    void apply(const input_event& e);

    EvdevLayout m_layout;
    std::array<int8_t, ABS_CNT> m_absSlot {}; // 1 + axis, or -(1 + hat index into m_hat)
    std::array<int16_t, KEY_CNT> m_keyButton {};
    std::array<int32_t, JoyAxisCount> m_axis {};
    std::array<std::pair<int32_t, int32_t>, JoyAxisCount> m_range {};
    std::array<int32_t, 2 * JoyMaxPovs> m_hat {}; // x, y per hat number
    std::array<bool, JoyMaxButtons> m_button {};
    bool m_dropping = false;
    bool m_needsResync = false;
};

} // namespace quorvex
