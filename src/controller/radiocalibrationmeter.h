#pragma once

#include <QList>
#include <QString>

#include <array>

namespace quorvex {

// The measuring side of the radio calibration, shared by the wizard and the
// remote API. In its calibration mode the receiver prints the pulse width it
// measures on CH1 (steering) and CH2 (throttle) and the CRSF value it maps it
// to, as "CH1:1500us CRSF:992" (both channels may share a line). The meter
// keeps the latest report of each channel and, while a capture of one channel
// runs, the recent pulse widths of that channel; its owner ticks it once a
// second and learns whether the stick held still long enough to record. No
// widgets and no timers of its own.
class RadioCalibrationMeter {
public:
    static constexpr int kCaptureTicks = 5; // a capture holds still this many ticks
    static constexpr int kMaxSamples = 30;
    static constexpr int kSpreadWindow = 20; // newest samples the stillness check looks at
    static constexpr int kSpreadMinSamples = 10; // fewer: no check yet
    static constexpr int kMaxSpreadUs = 100;
    // Reports of the captured channel itself needed within the capture before
    // it may record: without them the value would be stale or 0.
    static constexpr int kMinReadings = 10;

    struct Reading {
        int us = 0;
        int crsf = 0;
    };

    enum class Tick {
        Counting, // steady, one tick less to go
        Restarted, // the input moved: the countdown starts over
        Recorded, // done: recordedValue() holds the result
        NoReadings, // done without enough reports of the channel: nothing to record
    };

    // One console line. Updates the channels it reports; while a capture
    // runs, every line adds the captured channel's latest pulse width as a
    // sample. Returns whether the line reported either channel.
    bool takeLine(const QString& line);
    // The latest report of channel 1 or 2 (zeros before the first).
    Reading reading(int channel) const;

    // Starts (or restarts) capturing channel 1 or 2.
    void startCapture(int channel);
    void stopCapture() { m_capturing = false; }
    bool isCapturing() const { return m_capturing; }
    int channel() const { return m_channel; }
    int countdown() const { return m_countdown; }
    // The once-a-second step of a running capture. A capture ends with
    // Recorded or NoReadings.
    Tick tick();
    // The captured channel's latest CRSF value.
    int recordedValue() const { return reading(m_channel).crsf; }

    // Pulse widths of the running capture, oldest first.
    QList<int> samples() const;
    int sampleCount() const { return m_count; }
    // Reports of the captured channel since the capture (re)started.
    int readings() const { return m_readings; }
    // Whether the newest samples lie within the allowed spread (always true
    // with too few samples to tell).
    bool isSteady() const;

private:
    void clearSamples();
    void addSample(int us);

    Reading m_channels[2];
    std::array<int, kMaxSamples> m_ring {};
    int m_head = 0; // where the next sample goes
    int m_count = 0;
    int m_readings = 0;
    int m_channel = 2;
    int m_countdown = 0;
    bool m_capturing = false;
};

} // namespace quorvex
