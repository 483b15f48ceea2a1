#include "apiclient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace velt::test {

namespace {
constexpr int kWaitMs = 10000; // generous: a loaded machine, never a timing check
}

bool ApiClient::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    // Wakes on the socket's own signals rather than polling, so a request
    // costs a round trip and no more.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QWebSocket::stateChanged, &loop, &QEventLoop::quit);
        timer.start(int(std::min<qint64>(left, 50)));
        loop.exec();
    }
    return true;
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
    waitFor(
        [this] {
            return socket.state() == QAbstractSocket::ConnectedState
                || socket.state() == QAbstractSocket::UnconnectedState;
        },
        kWaitMs);
    return socket.state() == QAbstractSocket::ConnectedState;
}

bool ApiClient::waitDisconnected()
{
    return waitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, kWaitMs);
}

QJsonObject ApiClient::waitForReply(qsizetype start, const QString& event)
{
    QJsonObject found;
    waitFor(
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
    return waitForReply(send(event, data, withData), event);
}

qsizetype ApiClient::post(const QString& event, const QJsonObject& data)
{
    return send(event, data, !data.isEmpty());
}

qsizetype ApiClient::send(const QString& event, const QJsonObject& data, bool withData)
{
    QJsonObject envelope {{QStringLiteral("event"), event}};
    if (withData)
        envelope.insert(QStringLiteral("data"), data);
    const qsizetype start = messages.size();
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
    return start;
}

QJsonObject ApiClient::sendText(const QString& text)
{
    const qsizetype start = messages.size();
    socket.sendTextMessage(text);
    if (!waitFor([&] { return messages.size() > start; }, kWaitMs))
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
    return waitFor([&] { return pushes(event).size() >= n; }, kWaitMs);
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

QStringList ApiClient::names() const
{
    QStringList out;
    for (const QJsonObject& m : messages)
        out.append(m.value(QStringLiteral("event")).toString());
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
