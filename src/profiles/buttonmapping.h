#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

namespace quorvex {

namespace ButtonMappingMode {
enum Value : int {
    Press = 0, // send the value while held
    HoldToRaise = 1,
    HoldToLower = 2,
    Toggle = 3,
    SwitchPosition = 4,
};
} // namespace ButtonMappingMode

// One input mapped to an RC channel. Input codes are ButtonIndex values
// (device index * 160 + local code, -1 none); channels are 0-based; values
// are CRSF units.
struct ButtonMapping {
    QString name;
    int buttonIndex = -1;
    QList<int> extraButtons;
    int channel = 3;
    int mode = ButtonMappingMode::Press;
    int outputValue = 2047;
    int rateUnitsPerSec = 1024; // 1024 = full range in 2 s
    int minValue = 0;
    int maxValue = 2047;
    int startValue = 0;
    bool activatesPitLimiter = false;

    // A member that is missing or not of its type keeps the value of
    // `defaults`; "extraButtons" keeps only the whole numbers it lists.
    static ButtonMapping fromJson(const QJsonObject& o, const ButtonMapping& defaults);
    static ButtonMapping fromJson(const QJsonObject& o) { return fromJson(o, ButtonMapping()); }
    // "extraButtons" only when there are any.
    QJsonObject toJson() const;
    // Whether both act on one set of inputs (in any order, repeats aside).
    // A mapping without inputs acts on nothing and shares none.
    bool sharesInputsWith(const ButtonMapping& other) const;

    friend bool operator==(const ButtonMapping&, const ButtonMapping&) = default;
};

// The profile's mappings plus the mapping engine's run-time state. Only
// `mappings` is stored; the tables travel with copies.
struct ButtonMappings {
    QList<ButtonMapping> mappings;

    QHash<int, double> rampValues; // channel -> current raise/lower value
    QHash<int, bool> toggleStates; // channel -> on
    QHash<int, int> switchValues; // channel -> value of the last chosen position
    QHash<int, bool> previousPressed; // input code -> pressed at the last evaluation

    // Replaces the list with the array's mappings.
    void fromJson(const QJsonArray& array);
    // Replaces the first mapping with the same inputs (in any order), else
    // appends.
    void addOrReplace(const ButtonMapping& mapping);
    // The first mapping, other than the one at `except`, that shares its
    // inputs with `mapping`; -1 when none.
    qsizetype indexWithInputs(const ButtonMapping& mapping, qsizetype except = -1) const;
    // The first two mappings on one set of inputs; {-1, -1} when there are
    // none. A list with such a pair is no list of mappings: only one of the
    // two could be edited, and a round trip that keeps one loses the other.
    std::pair<qsizetype, qsizetype> sharedInputs() const;
    // Whether a mapping with an input writes the channel.
    bool drives(int channel) const;

    friend bool operator==(const ButtonMappings&, const ButtonMappings&) = default;
};

} // namespace quorvex
