#pragma once

#include <QJsonObject>
#include <QString>

namespace quorvex {

// A named set of ESC end points in CRSF units, shared by all profiles.
struct EscPreset {
    QString id; // UUID without braces
    QString name;
    int neutral = 992;
    int fullForward = 1811;
    int fullReverse = 172;

    // A preset with a fresh id and the given values.
    static EscPreset fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    static EscPreset create(const QString& name, int neutral, int fullForward, int fullReverse);

    friend bool operator==(const EscPreset&, const EscPreset&) = default;
};

} // namespace quorvex
