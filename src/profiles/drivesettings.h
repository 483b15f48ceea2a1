#pragma once

#include <QJsonObject>
#include <QString>

#include <array>

namespace quorvex {

// How the throttle channel finds its end points. The throttle shaping treats
// every non-zero value as Custom.
namespace EscMode {
enum Value : int {
    Standard = 0, // fixed 992 / 1811 / 172
    Custom = 2, // the profile's escNeutral / escFullForward / escFullReverse
};
} // namespace EscMode

// Response and calibration of one logical axis. Raw values are normalised
// to -1 .. 1; outputs are fractions of full travel.
struct AxisConfig {
    QString name;
    bool inverted = false;
    float deadzone = 0.0f;
    float minOutput = 0.0f;
    float maxOutput = 1.0f;
    int curve = 0; // 0 linear, 1 exponential, 2 logarithmic; anything else linear
    float curveExponent = 2.0f;
    float expo = 0.0f;
    float inputMin = -1.0f;
    float inputMax = 1.0f;
    float inputCenter = 0.0f;
    bool useCalibration = false;

    static AxisConfig fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const AxisConfig&, const AxisConfig&) = default;
};

// The drive section of a car profile. Channel values are CRSF units.
struct AxisSettings {
    // The names double as the keys the axes are stored under.
    AxisConfig steering {.name = QStringLiteral("Steering")};
    AxisConfig throttle {.name = QStringLiteral("Throttle")};
    AxisConfig brake {.name = QStringLiteral("Brake")};
    AxisConfig clutch {.name = QStringLiteral("Clutch")};

    int escMode = EscMode::Standard;
    QString escPresetId;
    int escNeutral = 992;
    int escFullForward = 1811;
    int escFullReverse = 172;
    int steeringLeft = 0;
    int steeringCenter = 1024;
    int steeringRight = 2047;
    bool smoothDeceleration = false;
    int decelRate = 20; // percent: 1 stops fastest, 100 coasts longest
    bool pitLimiterEnabled = false;
    int pitLimiterValue = 1200;
    bool gearThrottleLimitEnabled = false;
    std::array<int, 7> gearThrottleLimitPercent {100, 100, 100, 100, 100, 100, 100}; // gears 1 to 7
    bool reverseEnabled = false;
    int reverseButtonIndex = -1; // wheel-base input code; -1 = only through the H-shifter
    int reverseMaxPercent = 100;
    bool softStartEnabled = true;
    int softStartDurationSec = 30;
    int softStartFloorPercent = 10;
    bool stuckThrottleDetectionEnabled = true;
    bool throttleSpikeRejectionEnabled = true;

    // Reads into this record: absent axes and keys keep or take their defaults.
    void fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const AxisSettings&, const AxisSettings&) = default;
};

} // namespace quorvex
