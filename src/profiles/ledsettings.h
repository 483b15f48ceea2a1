#pragma once

#include <QJsonObject>
#include <QList>

namespace quorvex {

struct RgbColor {
    quint8 r = 0;
    quint8 g = 255;
    quint8 b = 0;

    static RgbColor fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const RgbColor&, const RgbColor&) = default;
};

namespace LedMode {
enum Value : int {
    Global = 0, // one colour
    PerLed = 1,
    Range = 2, // percentage zones
};
} // namespace LedMode

struct LedColorEntry {
    int index = 0; // LED number on the strip
    RgbColor color;

    friend bool operator==(const LedColorEntry&, const LedColorEntry&) = default;
};

struct LedZone {
    int startPercent = 0;
    int endPercent = 100;
    RgbColor color;

    friend bool operator==(const LedZone&, const LedZone&) = default;
};

// The car's addressable LED strip.
struct LedSettings {
    int ledCount = 8;
    int brightness = 99; // percent, 0 to 99
    int activePercentage = 100;
    bool powerOn = true;
    int powerButtonIndex = -1;
    int mode = LedMode::Global;
    RgbColor globalColor;
    int selectedLedIndex = 0;
    QList<LedColorEntry> ledColors; // sparse
    int selectedZoneIndex = 0;
    QList<LedZone> rangeZones;

    // Run-time status reported by the remote API; never stored.
    int sequenceState = 0;
    bool sequencePending = false;
    int sequenceIndex = 0;

    // The colour of one LED: replaces its entry, else appends one (any
    // index, also beyond the count).
    void setLedColor(int index, const RgbColor& color);
    // This record with the fields that an edit changed from `base` to
    // `edited`; the others as they are here.
    LedSettings withChanges(const LedSettings& base, const LedSettings& edited) const;

    static LedSettings fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const LedSettings&, const LedSettings&) = default;
};

} // namespace quorvex
