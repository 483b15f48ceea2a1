#pragma once

// Value conversions shared by the profile document's readers and writers.
// Readers never fail: a missing or mistyped value gives the fallback.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>

namespace quorvex::jsonfields {

inline QLatin1String key(const char* k)
{
    return QLatin1String(k);
}

// A whole number within the int32 range; nothing else.
inline bool isInt32(const QJsonValue& v, int* out)
{
    // toInt gives its fallback for anything that is not such a number; two
    // different fallbacks tell a real value from a fallback.
    const int a = v.toInt(0);
    if (a != v.toInt(1))
        return false;
    *out = a;
    return true;
}

inline int readInt(const QJsonObject& o, const char* k, int fallback)
{
    return o.value(key(k)).toInt(fallback);
}

inline float toFloat(const QJsonValue& v, float fallback)
{
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    // Narrowing a double beyond float range is undefined; saturate to infinity.
    if (std::abs(d) > double(std::numeric_limits<float>::max()))
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return float(d);
}

inline float readFloat(const QJsonObject& o, const char* k, float fallback)
{
    return toFloat(o.value(key(k)), fallback);
}

inline bool readBool(const QJsonObject& o, const char* k, bool fallback)
{
    const QJsonValue v = o.value(key(k));
    return v.isBool() ? v.toBool() : fallback;
}

inline QString readString(const QJsonObject& o, const char* k, const QString& fallback = QString())
{
    const QJsonValue v = o.value(key(k));
    return v.isString() ? v.toString() : fallback;
}

inline QJsonObject readObject(const QJsonObject& o, const char* k)
{
    return o.value(key(k)).toObject();
}
inline QJsonArray readArray(const QJsonObject& o, const char* k)
{
    return o.value(key(k)).toArray();
}
inline bool has(const QJsonObject& o, const char* k)
{
    return o.contains(key(k));
}

// Floats are written as the double of the single-precision value.
inline QJsonValue fromFloat(float f)
{
    return QJsonValue(double(f));
}

// Local date and time to the second; an unset time is the empty string.
inline QString dateToText(const QDateTime& t)
{
    return t.isValid() ? t.toString(Qt::ISODate) : QString();
}

inline QDateTime readDate(const QJsonObject& o, const char* k)
{
    return QDateTime::fromString(readString(o, k), Qt::ISODate);
}

// LED mode texts: exactly "per_led" and "range"; every other text is global.
inline int ledModeFromText(const QString& text)
{
    if (text == QLatin1String("per_led"))
        return 1;
    if (text == QLatin1String("range"))
        return 2;
    return 0;
}

inline QString ledModeToText(int mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("per_led");
    case 2:
        return QStringLiteral("range");
    default:
        return QStringLiteral("global");
    }
}

} // namespace quorvex::jsonfields
