#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QTimer;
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
    // the connection. The largest request is a profile import: a profile
    // with every list at what the program and the receiver take (480 button
    // mappings, 300 LED colours, 8 zones, 64 sensors) is 120 KiB as
    // compact JSON.
    static constexpr int kMaxClients = 8;
    // Connections still in their handshake; when there are this many, a new
    // one takes the place of the oldest, so strangers that connect and send
    // nothing cannot keep a phone out, nor use up the open files.
    static constexpr int kMaxHandshaking = 16;
    // Pings a client may leave unanswered, with nothing else from it, before
    // it counts as gone.
    static constexpr int kUnansweredPings = 2;
    static constexpr quint64 kMaxMessageBytes = 256 * 1024;
    // Each client's requests wait in a queue served a few per event-loop
    // turn, so that a busy client cannot hold up the rest of the program;
    // one that sends faster than it is served, or leaves what is sent to it
    // unread beyond the limit, is closed (policy violation). Requests count
    // in UTF-8 bytes, as the message limit does; what is sent to a client
    // counts whoever queued it: replies, pushes, and the pongs the WebSocket
    // layer answers pings with by itself.
    static constexpr int kRequestsPerTurn = 16;
    static constexpr qint64 kBytesPerTurn = 128 * 1024; // a larger request goes alone
    static constexpr int kMaxQueuedRequests = 256;
    static constexpr qint64 kMaxQueuedBytes = 4 * qint64(kMaxMessageBytes);
    static constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
    static_assert(
        kMaxUnsentBytes >= 2 * qint64(kMaxMessageBytes), "an exported profile fits the unsent limit");
    // The system's receive buffer of a client connection: what one read can
    // bring in, and so the pongs one read can add beyond the unsent limit.
    static constexpr int kReceiveBufferBytes = 64 * 1024;

    WebSocketServer(QuorvexController* controller, QObject* parent = nullptr);
    ~WebSocketServer() override;

    bool start(quint16 port);
    void stop();
    bool isListening() const;
    quint16 port() const;
    // Why the last start failed, and the port it asked for; empty and 0
    // before any failed start.
    QString listenError() const { return m_listenError; }
    quint16 failedPort() const { return m_failedPort; }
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
    void onTcpConnection();
    void onNewConnection();
    void onClientDisconnected();
    void onTextMessageReceived(const QString& message);
    void onHandlerPushEvent(const QString& event, const QJsonObject& data);

private:
    // What the server keeps of one connected client.
    struct Client {
        QSet<QString> subscriptions;
        QQueue<QByteArray> requests; // received in UTF-8, not yet served
        qint64 queuedBytes = 0;
        bool serving = false; // one of its requests is in a handler
        int unanswered = 0; // pings sent since it was last heard from
    };

    void onOriginAuthenticationRequired(QWebSocketCorsAuthenticator* authenticator);
    // Serves up to kRequestsPerTurn waiting requests (or kBytesPerTurn of
    // them), one client after the other, and comes back in the next turn
    // for the rest.
    void serveTurn();
    void scheduleServing();
    void serveRequest(QWebSocket* client, const QByteArray& message);
    void handleSubscribe(QWebSocket* client, const QJsonObject& data);
    void handleUnsubscribe(QWebSocket* client, const QJsonObject& data);
    void sendError(QWebSocket* client, const QString& message);
    void sendText(QWebSocket* client, const QString& text);
    // Closes a client with more queued to it than the unsent limit.
    void checkUnsent(QWebSocket* client);
    // Closes a client that breaks the limits; one that does not take the
    // close within the grace time is cut off.
    void dropClient(QWebSocket* client, const QString& reason);
    void heardFrom(QWebSocket* client);
    // Pings every client, and closes one that stayed silent through the
    // last pings: between them the program ran a whole interval, so an
    // answer that came is read.
    void pingClients();
    // Cuts off a connection still in its handshake.
    void abandonHandshake(QTcpSocket* socket);

    QuorvexController* const controller;
    // The listening socket is ours, so that every connection is ours to
    // watch; the WebSocket server only runs the handshakes.
    QTcpServer* listener = nullptr;
    QWebSocketServer* server = nullptr;
    QList<QPointer<QTcpSocket>> handshaking;
    QList<QWebSocket*> clients;
    QHash<QString, WsHandler*> handlers;
    QSet<QString> pushNames; // those the handlers declare: the only ones to subscribe to
    QHash<QWebSocket*, Client> states;
    QTimer* serveTimer = nullptr;
    QTimer* pingTimer = nullptr; // runs while listening
    int nextToServe = 0; // where the next turn starts in clients
    int closeGraceMs;
    int handshakeMs;
    // The client whose request a handler is answering, and whether the
    // handler took the reply over to send it later.
    QWebSocket* requestClient = nullptr;
    bool replyDeferred = false;
    MdnsResponder* mdns = nullptr;
    QString m_listenError;
    quint16 m_failedPort = 0;
    quint16 mdnsPort;
};

} // namespace quorvex
