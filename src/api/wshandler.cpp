#include "api/wshandler.h"

#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvex {

WsHandler::WsHandler(QuorvexController* controller_, QObject* parent)
    : QObject(parent), controller(controller_)
{
}

QStringList WsHandler::supportedEvents() const
{
    QStringList names;
    names.reserve(branches.size());
    for (const auto& [name, branch] : branches)
        names.append(name);
    return names;
}

QJsonObject WsHandler::handleEvent(const QString& event, const QJsonObject& data)
{
    for (const auto& [name, branch] : branches) {
        if (name == event)
            return branch(event, data);
    }
    return errorEnvelope(event, fallbackMessage);
}

void WsHandler::addEvent(const QString& name, Branch branch)
{
    branches.append({name, std::move(branch)});
}

std::optional<int> WsHandler::toInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(d);
}

QString WsHandler::readString(const QJsonObject& data, const char* key)
{
    const QJsonValue v = data.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

int WsHandler::readInt(const QJsonObject& data, const char* key, int fallback)
{
    return toInt(data.value(QLatin1String(key))).value_or(fallback);
}

double WsHandler::readNumber(const QJsonObject& data, const char* key, double fallback)
{
    const QJsonValue v = data.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : fallback;
}

bool WsHandler::readBool(const QJsonObject& data, const char* key, bool fallback)
{
    const QJsonValue v = data.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}

void WsHandler::takeBool(bool& field, const QJsonObject& data, const char* key)
{
    const QJsonValue v = data.value(QLatin1String(key));
    if (v.isBool())
        field = v.toBool();
}

void WsHandler::takeInt(int& field, const QJsonObject& data, const char* key, int low, int high)
{
    if (const std::optional<int> v = toInt(data.value(QLatin1String(key))))
        field = std::clamp(*v, low, high);
}

void WsHandler::takeFloat(float& field, const QJsonObject& data, const char* key)
{
    const QJsonValue v = data.value(QLatin1String(key));
    if (v.isDouble())
        field = float(v.toDouble());
}

QJsonObject WsHandler::readObject(const QJsonObject& data, const char* key)
{
    return data.value(QLatin1String(key)).toObject();
}

QJsonArray WsHandler::readArray(const QJsonObject& data, const char* key)
{
    return data.value(QLatin1String(key)).toArray();
}

QJsonObject WsHandler::reply(const QString& event, bool success)
{
    return QJsonObject {{QStringLiteral("event"), event}, {QStringLiteral("success"), success}};
}

QJsonObject WsHandler::reply(const QString& event, bool success, const QJsonObject& data)
{
    QJsonObject out = reply(event, success);
    out.insert(QStringLiteral("data"), data);
    return out;
}

QJsonObject WsHandler::dataReply(const QString& event, const QJsonObject& data)
{
    return QJsonObject {{QStringLiteral("event"), event}, {QStringLiteral("data"), data}};
}

QJsonObject WsHandler::failure(const QString& event, const QString& message)
{
    QJsonObject out = reply(event, false);
    out.insert(QStringLiteral("message"), message);
    return out;
}

QJsonObject WsHandler::missingParameter(const QString& event, const QString& name)
{
    return failure(event, QStringLiteral("Missing '%1' parameter").arg(name));
}

QJsonObject WsHandler::errorEnvelope(const QString& event, const QString& message)
{
    return QJsonObject {{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("source"), event},
        {QStringLiteral("message"), message}};
}

QJsonObject WsHandler::savedReply(const QString& event, bool saved) const
{
    return saved ? reply(event, true) : failure(event, storeError());
}

QJsonObject WsHandler::savedReply(const QString& event, bool saved, const QJsonObject& data) const
{
    QJsonObject out = savedReply(event, saved);
    out.insert(QStringLiteral("data"), data);
    return out;
}

QString WsHandler::storeError() const
{
    const ProfileManager* store = controller ? controller->profileManager() : nullptr;
    return store ? store->lastError() : QString();
}

} // namespace quorvex
