#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "profiles/responselimits.h"

#include <climits>
#include <limits>
#include <memory>

namespace quorvex {

// Reads the members of one request as the request means them. A member that
// is present with another JSON type (null included), a number outside its
// range, a number beyond what its field holds, or a required member that is
// missing is an error naming the member. The first error is kept; the
// handler refuses the request with it before it changes anything. A member a
// request may leave out gives the caller's fallback when it is absent.
//
// The profile file's readers stay lenient (an old or hand-edited file loads
// with defaults); requests come through here.
class RequestReader {
public:
    explicit RequestReader(const QJsonObject& data);

    bool has(const char* key) const { return data.contains(QLatin1String(key)); }
    const QJsonObject& object() const { return data; }

    // Optional members: absent gives the fallback.
    QString string(const char* key, const QString& fallback = QString());
    int integer(const char* key, int fallback, int low = INT_MIN, int high = INT_MAX);
    bool boolean(const char* key, bool fallback);
    double number(const char* key, double fallback);
    // A finite number that a float holds.
    float single(const char* key, float fallback);
    // Absent gives an empty array.
    QJsonArray array(const char* key);

    // Required members: absent (a string also when empty) is
    // "Missing '<name>' parameter".
    QString requiredString(const char* key);
    int requiredInteger(const char* key, int low = INT_MIN, int high = INT_MAX);
    bool requiredBoolean(const char* key);
    QJsonArray requiredArray(const char* key);

    // Into an existing field: only a member that is present changes it.
    void take(bool& field, const char* key);
    void take(int& field, const char* key, int low = INT_MIN, int high = INT_MAX);
    void take(float& field, const char* key);
    // A number from low to high (as the field holds it).
    void take(float& field, const char* key, float low, float high);
    // A number within what a dialog offers.
    void take(int& field, const char* key, responselimits::Limits<int> range)
    {
        take(field, key, range.low, range.high);
    }
    void take(float& field, const char* key, responselimits::Limits<float> range)
    {
        take(field, key, range.low, range.high);
    }
    void take(QString& field, const char* key);

    // A reader over an object member (absent: an empty one) or an array's
    // element; its errors are this reader's, named by their path
    // ("settings.gpsRateHz", "mappings[2].channel").
    RequestReader member(const char* key);
    RequestReader element(const QJsonArray& array, const char* arrayKey, qsizetype i);
    int integerAt(
        const QJsonArray& array, const char* arrayKey, qsizetype i, int low = INT_MIN, int high = INT_MAX);
    float singleAt(const QJsonArray& array, const char* arrayKey, qsizetype i,
        float low = std::numeric_limits<float>::lowest(), float high = std::numeric_limits<float>::max());
    QString stringAt(const QJsonArray& array, const char* arrayKey, qsizetype i);

    // The member's full name as the messages give it.
    QString name(const char* key) const;
    // A reason of the handler's own; only the first reason counts.
    void fail(const QString& message);
    bool ok() const { return error->isEmpty(); }
    QString firstError() const { return *error; }

private:
    RequestReader(const QJsonObject& data, QString path, std::shared_ptr<QString> error);

    enum class Kind { Integer, Boolean, String, Number, Object, Array };
    // The member's value when present and of its kind; an error otherwise.
    bool typed(const QJsonValue& value, const QString& name, Kind kind);
    int checkedInt(const QJsonValue& value, const QString& name, int low, int high, int fallback);
    float checkedFloat(const QJsonValue& value, const QString& name, float fallback,
        float low = std::numeric_limits<float>::lowest(), float high = std::numeric_limits<float>::max());
    QString indexName(const char* arrayKey, qsizetype i) const;

    QJsonObject data;
    QString path;
    std::shared_ptr<QString> error;
};

} // namespace quorvex
