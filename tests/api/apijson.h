#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace velt::test {

// A JSON object written as text in a test.
inline QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The "data" member of a reply or push.
inline QJsonObject dataOf(const QJsonObject& message)
{
    return message.value(QStringLiteral("data")).toObject();
}

// Every member of expected (recursively, arrays by position) is in actual
// with that value, numbers compared at single precision, the form settings
// are stored in. On a difference, where names it when given.
inline bool containsJson(
    const QJsonValue& actual, const QJsonValue& expected, QString* where = nullptr, const QString& path = {})
{
    if (expected.isObject()) {
        const QJsonObject e = expected.toObject();
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (!containsJson(actual.toObject().value(it.key()), it.value(), where, path + '/' + it.key()))
                return false;
        }
        return true;
    }
    if (expected.isArray()) {
        const QJsonArray e = expected.toArray();
        for (qsizetype i = 0; i < e.size(); ++i) {
            if (!containsJson(actual.toArray().at(i), e.at(i), where, path + QStringLiteral("/%1").arg(i)))
                return false;
        }
        return true;
    }
    const bool same = expected.isDouble() && actual.isDouble()
        ? float(expected.toDouble()) == float(actual.toDouble())
        : expected == actual;
    if (!same && where) {
        const auto text = [](const QJsonValue& v) {
            return QString::fromUtf8(QJsonDocument(QJsonArray {v}).toJson(QJsonDocument::Compact));
        };
        *where = QStringLiteral("%1: %2 instead of %3").arg(path, text(actual), text(expected));
    }
    return same;
}

} // namespace velt::test
