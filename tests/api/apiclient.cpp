#include "apiclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>

namespace velt::test {

namespace {
constexpr int kWaitMs = 10000; // generous: a loaded machine, never a timing check
}

ApiClient::ApiClient(quint16 port, const QString& origin, QObject* parent) : QObject(parent), socket(origin)
{
    connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        texts.append(text);
        messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
}

bool ApiClient::waitConnected()
{
    (void)QTest::qWaitFor(
        [this] {
            return socket.state() == QAbstractSocket::ConnectedState
                || socket.state() == QAbstractSocket::UnconnectedState;
        },
        kWaitMs);
    return socket.state() == QAbstractSocket::ConnectedState;
}

bool ApiClient::waitDisconnected()
{
    return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, kWaitMs);
}

QJsonObject ApiClient::waitForReplyFrom(qsizetype start, const QString& event)
{
    QJsonObject found;
    (void)QTest::qWaitFor(
        [&] {
            for (qsizetype i = start; i < messages.size(); ++i) {
                const QString name = messages[i].value(QStringLiteral("event")).toString();
                if (name == event || name == QLatin1String("error")) {
                    found = messages[i];
                    return true;
                }
            }
            return false;
        },
        kWaitMs);
    return found;
}

QJsonObject ApiClient::request(const QString& event, const QJsonObject& data)
{
    return request(event, data, !data.isEmpty());
}

QJsonObject ApiClient::request(const QString& event, const QJsonObject& data, bool withData)
{
    QJsonObject envelope {{QStringLiteral("event"), event}};
    if (withData)
        envelope.insert(QStringLiteral("data"), data);
    const qsizetype start = messages.size();
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
    return waitForReplyFrom(start, event);
}

QJsonObject ApiClient::sendText(const QString& text)
{
    const qsizetype start = messages.size();
    socket.sendTextMessage(text);
    if (!QTest::qWaitFor([&] { return messages.size() > start; }, kWaitMs))
        return {};
    return messages[start];
}

void ApiClient::subscribe(const QStringList& events)
{
    request(
        QStringLiteral("action_subscribe"), {{QStringLiteral("events"), QJsonArray::fromStringList(events)}});
}

bool ApiClient::waitForPushes(const QString& event, int n)
{
    return QTest::qWaitFor([&] { return pushes(event).size() >= n; }, kWaitMs);
}

QList<QJsonObject> ApiClient::pushes(const QString& event) const
{
    QList<QJsonObject> out;
    for (const QJsonObject& m : messages) {
        if (m.value(QStringLiteral("event")).toString() == event && m.contains(QStringLiteral("data"))
            && !m.contains(QStringLiteral("success")))
            out.append(m);
    }
    return out;
}

int ApiClient::indexOf(const QString& event) const
{
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i].value(QStringLiteral("event")).toString() == event)
            return int(i);
    }
    return -1;
}

void ApiClient::clear()
{
    messages.clear();
    texts.clear();
}

} // namespace velt::test
