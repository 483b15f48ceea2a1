#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QWebSocket;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;

namespace quorvex {

class MdnsResponder;
class QuorvexController;
class WsHandler;

// The remote API's one entry point: a plain WebSocket server that exchanges
// compact JSON objects {"event", "data"} in text frames with a phone app,
// routes each request to the handler that claims its name, keeps every
// client's set of subscribed pushes, and announces the computer by mDNS.
class WebSocketServer : public QObject {
    Q_OBJECT

public:
    // The name the computer is announced under, with ".local".
    static constexpr char kMdnsHostName[] = "drovane-transmitter";
    static constexpr char kFirewallRuleName[] = "Drovane Quorvex";
    // Beyond these a client is refused (closed) or a message dropped with
    // the connection.
    static constexpr int kMaxClients = 8;
    static constexpr quint64 kMaxMessageBytes = 1024 * 1024;

    WebSocketServer(QuorvexController* controller, QObject* parent = nullptr);
    ~WebSocketServer() override;

    bool start(quint16 port);
    void stop();
    bool isListening() const;
    quint16 port() const;
    int clientCount() const { return int(clients.size()); }

    // Routes every name the handler lists to it (a later registration of a
    // name wins) and sends its pushes to the subscribers.
    void registerHandler(WsHandler* handler);
    // Sends a push to every client subscribed to its exact name.
    void broadcastEvent(const QString& event, const QJsonObject& data);
    void sendJson(QWebSocket* client, const QJsonObject& object);
    // Whether any client is subscribed to the push name.
    bool hasSubscribers(const QString& event) const;

    // The UDP port the mDNS responder uses; 0 starts none. Tests move it
    // off the system's mDNS port.
    void setMdnsPort(quint16 port) { mdnsPort = port; }
    MdnsResponder* mdnsResponder() const { return mdns; }

    // Makes sure the platform's firewall admits the port, once per run.
    static void ensureFirewallRule(quint16 port);

Q_SIGNALS:
    void clientCountChanged(int count);

private Q_SLOTS:
    void onNewConnection();
    void onClientDisconnected();
    void onTextMessageReceived(const QString& message);
    void onHandlerPushEvent(const QString& event, const QJsonObject& data);

private:
    void onOriginAuthenticationRequired(QWebSocketCorsAuthenticator* authenticator);
    void handleSubscribe(QWebSocket* client, const QJsonObject& data);
    void handleUnsubscribe(QWebSocket* client, const QJsonObject& data);
    void sendError(QWebSocket* client, const QString& message);

    QuorvexController* const controller;
    QWebSocketServer* server = nullptr;
    QList<QWebSocket*> clients;
    QHash<QString, WsHandler*> handlers;
    QHash<QWebSocket*, QSet<QString>> subscriptions;
    // The client whose request a handler is answering, and whether the
    // handler took the reply over to send it later.
    QWebSocket* requestClient = nullptr;
    bool replyDeferred = false;
    MdnsResponder* mdns = nullptr;
    quint16 mdnsPort;
};

} // namespace quorvex
