#include "api/requestreader.h"

#include <cmath>
#include <limits>

namespace quorvex {

RequestReader::RequestReader(const QJsonObject& data_)
    : RequestReader(data_, QString(), std::make_shared<QString>())
{
}

RequestReader::RequestReader(const QJsonObject& data_, QString path_, std::shared_ptr<QString> error_)
    : data(data_), path(std::move(path_)), error(std::move(error_))
{
}

QString RequestReader::name(const char* key) const
{
    const QString k = QString::fromLatin1(key);
    return path.isEmpty() ? k : path + QLatin1Char('.') + k;
}

QString RequestReader::indexName(const char* arrayKey, qsizetype i) const
{
    return QStringLiteral("%1[%2]").arg(name(arrayKey)).arg(i);
}

void RequestReader::fail(const QString& message)
{
    if (error->isEmpty())
        *error = message;
}

bool RequestReader::typed(const QJsonValue& value, const QString& name, Kind kind)
{
    bool right = false;
    QString wanted;
    switch (kind) {
    case Kind::Integer:
    case Kind::Number:
        right = value.isDouble();
        wanted = kind == Kind::Integer ? QStringLiteral("a whole number") : QStringLiteral("a number");
        break;
    case Kind::Boolean:
        right = value.isBool();
        wanted = QStringLiteral("true or false");
        break;
    case Kind::String:
        right = value.isString();
        wanted = QStringLiteral("a string");
        break;
    case Kind::Object:
        right = value.isObject();
        wanted = QStringLiteral("an object");
        break;
    case Kind::Array:
        right = value.isArray();
        wanted = QStringLiteral("an array");
        break;
    }
    if (!right)
        fail(QStringLiteral("'%1' must be %2").arg(name, wanted));
    return right;
}

int RequestReader::checkedInt(const QJsonValue& value, const QString& name, int low, int high, int fallback)
{
    const auto wrong = [&] {
        if (low == INT_MIN && high == INT_MAX)
            fail(QStringLiteral("'%1' must be a whole number").arg(name));
        else
            fail(QStringLiteral("'%1' must be a whole number from %2 to %3").arg(name).arg(low).arg(high));
        return fallback;
    };
    if (!value.isDouble())
        return wrong();
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(low) || d > double(high))
        return wrong();
    return int(d);
}

float RequestReader::checkedFloat(
    const QJsonValue& value, const QString& name, float fallback, float low, float high)
{
    if (!typed(value, name, Kind::Number))
        return fallback;
    const double d = value.toDouble();
    // A float turns what it cannot hold into infinity, which the file then
    // cannot store.
    if (!std::isfinite(d) || std::abs(d) > double(std::numeric_limits<float>::max())) {
        fail(QStringLiteral("'%1' is out of range").arg(name));
        return fallback;
    }
    // Judged as stored: what the float makes of the number.
    const float f = float(d);
    if (f < low || f > high) {
        fail(QStringLiteral("'%1' must be a number from %2 to %3")
                 .arg(name)
                 .arg(double(low))
                 .arg(double(high)));
        return fallback;
    }
    return f;
}

QString RequestReader::string(const char* key, const QString& fallback)
{
    if (!has(key))
        return fallback;
    const QJsonValue v = data.value(QLatin1String(key));
    return typed(v, name(key), Kind::String) ? v.toString() : fallback;
}

int RequestReader::integer(const char* key, int fallback, int low, int high)
{
    if (!has(key))
        return fallback;
    return checkedInt(data.value(QLatin1String(key)), name(key), low, high, fallback);
}

bool RequestReader::boolean(const char* key, bool fallback)
{
    if (!has(key))
        return fallback;
    const QJsonValue v = data.value(QLatin1String(key));
    return typed(v, name(key), Kind::Boolean) ? v.toBool() : fallback;
}

double RequestReader::number(const char* key, double fallback)
{
    if (!has(key))
        return fallback;
    const QJsonValue v = data.value(QLatin1String(key));
    return typed(v, name(key), Kind::Number) ? v.toDouble() : fallback;
}

float RequestReader::single(const char* key, float fallback)
{
    if (!has(key))
        return fallback;
    return checkedFloat(data.value(QLatin1String(key)), name(key), fallback);
}

QJsonArray RequestReader::array(const char* key)
{
    if (!has(key))
        return {};
    const QJsonValue v = data.value(QLatin1String(key));
    return typed(v, name(key), Kind::Array) ? v.toArray() : QJsonArray();
}

QString RequestReader::requiredString(const char* key)
{
    // A member of another type has already been named; only the first
    // reason counts.
    const QString v = string(key);
    if (v.isEmpty())
        fail(QStringLiteral("Missing '%1' parameter").arg(name(key)));
    return v;
}

int RequestReader::requiredInteger(const char* key, int low, int high)
{
    if (!has(key)) {
        fail(QStringLiteral("Missing '%1' parameter").arg(name(key)));
        return 0;
    }
    return integer(key, 0, low, high);
}

bool RequestReader::requiredBoolean(const char* key)
{
    if (!has(key)) {
        fail(QStringLiteral("Missing '%1' parameter").arg(name(key)));
        return false;
    }
    return boolean(key, false);
}

QJsonArray RequestReader::requiredArray(const char* key)
{
    if (!has(key)) {
        fail(QStringLiteral("Missing '%1' parameter").arg(name(key)));
        return {};
    }
    return array(key);
}

void RequestReader::take(bool& field, const char* key)
{
    field = boolean(key, field);
}

void RequestReader::take(int& field, const char* key, int low, int high)
{
    field = integer(key, field, low, high);
}

void RequestReader::take(float& field, const char* key)
{
    field = single(key, field);
}

void RequestReader::take(float& field, const char* key, float low, float high)
{
    if (has(key))
        field = checkedFloat(data.value(QLatin1String(key)), name(key), field, low, high);
}

void RequestReader::take(QString& field, const char* key)
{
    field = string(key, field);
}

RequestReader RequestReader::member(const char* key)
{
    QJsonObject inner;
    if (has(key)) {
        const QJsonValue v = data.value(QLatin1String(key));
        if (typed(v, name(key), Kind::Object))
            inner = v.toObject();
    }
    return RequestReader(inner, name(key), error);
}

RequestReader RequestReader::element(const QJsonArray& array, const char* arrayKey, qsizetype i)
{
    const QString n = indexName(arrayKey, i);
    const QJsonValue v = array.at(i);
    return RequestReader(typed(v, n, Kind::Object) ? v.toObject() : QJsonObject(), n, error);
}

int RequestReader::integerAt(const QJsonArray& array, const char* arrayKey, qsizetype i, int low, int high)
{
    return checkedInt(array.at(i), indexName(arrayKey, i), low, high, 0);
}

float RequestReader::singleAt(
    const QJsonArray& array, const char* arrayKey, qsizetype i, float low, float high)
{
    return checkedFloat(array.at(i), indexName(arrayKey, i), 0.0f, low, high);
}

QString RequestReader::stringAt(const QJsonArray& array, const char* arrayKey, qsizetype i)
{
    const QJsonValue v = array.at(i);
    return typed(v, indexName(arrayKey, i), Kind::String) ? v.toString() : QString();
}

} // namespace quorvex
