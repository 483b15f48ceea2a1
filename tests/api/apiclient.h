#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWebSocket>

#include <functional>

namespace velt::test {

// A client of the remote API over a real WebSocket on loopback. Every text
// frame received is kept, in order, so a test can see which pushes came
// before a reply.
class ApiClient : public QObject {
    Q_OBJECT

public:
    explicit ApiClient(quint16 port, const QString& origin = QString(), QObject* parent = nullptr);

    // Waits for the handshake; false when the server refused or closed.
    bool waitConnected();
    // Waits until the server has closed the connection.
    bool waitDisconnected();
    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }

    // Sends a request and waits for its reply: the next message named after
    // it, or an "error" envelope.
    QJsonObject request(const QString& event, const QJsonObject& data = {});
    QJsonObject request(const QString& event, const QJsonObject& data, bool withData);
    // Sends a request without waiting; the result is where its reply will
    // be looked for with waitForReply.
    qsizetype post(const QString& event, const QJsonObject& data = {});
    // The first message named event (or an "error") from index start on;
    // an empty object when none comes.
    QJsonObject waitForReply(qsizetype start, const QString& event);
    // Sends raw text and waits for the next message.
    QJsonObject sendText(const QString& text);
    void subscribe(const QStringList& events);
    // Waits until n messages of that push name have arrived in all.
    bool waitForPushes(const QString& event, int n = 1);

    // Everything received, as objects (a frame that is not a JSON object
    // is kept as an empty one) and as text.
    QList<QJsonObject> messages;
    QStringList texts;
    QList<QJsonObject> pushes(const QString& event) const;
    // The "event" of every message received, in order.
    QStringList names() const;
    // Index in messages of the first message named event, -1 when none.
    int indexOf(const QString& event) const;
    void clear();

    QWebSocket socket;

    // Runs the event loop until done() holds, waking whenever the socket
    // receives or changes state (and at least every 50 ms); false on time-out.
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000);

private:
    qsizetype send(const QString& event, const QJsonObject& data, bool withData);
};

} // namespace velt::test
