#pragma once

namespace quorvex {

// How the dashboard's simulated car behaves and reads: units, top speed
// (always kept in km/h), and km/h gained per second at full throttle from
// standstill and lost per second at full brake. Stored in the settings
// group "dashboard".
struct DashboardSettings {
    static constexpr float kMphPerKmh = 0.621371f;

    bool useMph = false;
    int topSpeedKmh = 120;
    int accel = 45;
    int decel = 90;

    // Missing keys keep the current values; nothing is range-checked.
    void load();
    // False when the settings file could not be written (the window is told).
    bool save() const;

    // Whole units, rounded half away from zero, as shown and stored.
    static int toMph(int kmh);
    static int toKmh(int mph);
};

} // namespace quorvex
