/*
 * Takes TCP connections in, lets the WebSocket layer run their handshakes, and turns the ones that
 * pass the access policy into clients whose JSON requests are answered from a queue. A connection
 * moves from handshaking to clients and states; an entry in states is what makes a socket a
 * client, and the slots ignore sockets without one. Received text is only queued, and a
 * zero-interval timer later hands it to the registered handlers in turns shared between clients.
 * Handlers can run nested event loops, so code that calls one looks its client up again
 * afterwards. Replies and pushes leave through one send path that closes clients which do not
 * read.
 */
#include "api/websocketserver.h"

#include "api/apitiming.h"
#include "api/mdnsresponder.h"
#include "api/wsaccesspolicy.h"
#include "api/wshandler.h"
#include "platform/firewall.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <utility>

namespace quorvex {

namespace {

const QString kEvent = QStringLiteral("event");
const QString kData = QStringLiteral("data");

// At file level rather than in the class, so several servers in one process share the one check.
bool firewallChecked = false;

QString peerText(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return (mapped ? QHostAddress(v4) : address).toString();
}

} // namespace

// Creates and wires everything once, with this object as parent; nothing listens or pings until
// start(), so start() and stop() can alternate without connecting again.
WebSocketServer::WebSocketServer(QuorvexController* controller_, QObject* parent)
    : QObject(parent),
      controller(controller_),
      listener(new QTcpServer(this)),
      server(new QWebSocketServer(QStringLiteral("Quorvex"), QWebSocketServer::NonSecureMode, this)),
      serveTimer(new QTimer(this)),
      pingTimer(new QTimer(this)),
      closeGraceMs(ApiTiming::current().clientCloseGraceMs),
      handshakeMs(ApiTiming::current().handshakeMs),
      mdnsPort(MdnsResponder::kDefaultPort)
{
    serveTimer->setSingleShot(true);
    // Zero lets the event loop handle what is pending before the next turn, so long queues do not
    // starve sockets and other timers.
    serveTimer->setInterval(0);
    connect(serveTimer, &QTimer::timeout, this, &WebSocketServer::serveTurn);
    pingTimer->setInterval(ApiTiming::current().clientPingMs);
    connect(pingTimer, &QTimer::timeout, this, &WebSocketServer::pingClients);
    connect(listener, &QTcpServer::newConnection, this, &WebSocketServer::onTcpConnection);
    connect(server, &QWebSocketServer::newConnection, this, &WebSocketServer::onNewConnection);
    connect(server, &QWebSocketServer::originAuthenticationRequired, this,
        &WebSocketServer::onOriginAuthenticationRequired);
}

WebSocketServer::~WebSocketServer()
{
    stop();
}

// Returns true without looking at the port when already listening, so moving to another port needs
// stop() first. A failed listen leaves its reason and port for the accessors; a failed mDNS start
// is only logged, since clients can still connect by address.
bool WebSocketServer::start(quint16 port)
{
    if (listener->isListening())
        return true;
    ensureFirewallRule(port);
    if (!listener->listen(QHostAddress::Any, port)) {
        qWarning().noquote() << "WebSocketServer: failed to listen on port" << port
                             << listener->errorString();
        m_listenError = listener->errorString();
        m_failedPort = port;
        return false;
    }
    m_listenError.clear();
    m_failedPort = 0;
    qInfo().noquote() << "WebSocketServer: listening on port" << listener->serverPort();
    pingTimer->start();
    if (!mdns && mdnsPort != 0) {
        mdns = new MdnsResponder(QString::fromLatin1(kMdnsHostName), this);
        mdns->setPort(mdnsPort);
        if (!mdns->start())
            qWarning().noquote() << "WebSocketServer: mDNS advertisement failed (non-fatal)";
    }
    return true;
}

// Empties clients and states before closing the sockets: messages that still arrive then find no
// state, and a request now in a handler finds its client gone and sends no reply. The sockets are
// closed from a copy, as the list is already empty.
void WebSocketServer::stop()
{
    const QList<QWebSocket*> open = clients;
    clients.clear();
    states.clear();
    serveTimer->stop();
    pingTimer->stop();
    for (QWebSocket* client : open) {
        client->close(QWebSocketProtocol::CloseCodeNormal, QString());
        client->deleteLater();
    }
    Q_EMIT clientCountChanged(0);
    if (mdns) {
        mdns->stop();
        delete mdns;
        mdns = nullptr;
    }
    if (listener->isListening())
        listener->close();
    // Entries are guarded pointers because a socket may have been destroyed since it was listed;
    // those read as null and are skipped.
    const QList<QPointer<QTcpSocket>> unfinished = std::exchange(handshaking, {});
    for (const QPointer<QTcpSocket>& socket : unfinished) {
        if (socket)
            socket->abort();
    }
}

bool WebSocketServer::isListening() const
{
    return listener->isListening();
}

// Reports the port really bound, which matters when start() was given 0 and the system chose one.
quint16 WebSocketServer::port() const
{
    return listener->isListening() ? listener->serverPort() : 0;
}

void WebSocketServer::registerHandler(WsHandler* handler)
{
    for (const QString& name : handler->supportedEvents())
        handlers.insert(name, handler);
    for (const QString& name : handler->pushEvents())
        pushNames.insert(name);
    // A direct connection sends the push before the handler's emit returns, so it keeps its order
    // relative to what the handler does next.
    connect(handler, &WsHandler::pushEvent, this, &WebSocketServer::onHandlerPushEvent, Qt::DirectConnection);
    handler->setSubscriberProbe([this](const QString& event) { return hasSubscribers(event); });
    // A handler calls this during handleEvent to answer later. Outside a request there is no
    // asking client and the sink is empty. Otherwise the flag makes serveRequest skip its own
    // send, and the handler owes the reply through the sink. The sink checks clients as well as
    // the pointers, because a dropped client's socket still exists during the close grace time.
    handler->setReplyDeferrer([this]() -> WsHandler::ReplySink {
        if (!requestClient)
            return {};
        replyDeferred = true;
        const QPointer<WebSocketServer> self(this);
        const QPointer<QWebSocket> client(requestClient);
        return [self, client](const QJsonObject& reply) {
            if (self && client && self->clients.contains(client.data()))
                self->sendJson(client, reply);
        };
    });
}

bool WebSocketServer::hasSubscribers(const QString& event) const
{
    for (const Client& client : states) {
        if (client.subscriptions.contains(event))
            return true;
    }
    return false;
}

void WebSocketServer::ensureFirewallRule(quint16 port)
{
    if (firewallChecked)
        return;
    firewallChecked = true;
    Firewall::ensureInboundRule(QString::fromLatin1(kFirewallRuleName), port);
}

// Judges the origin during the handshake, before a client socket exists. The verdict has to be set
// before this returns, because the WebSocket server reads it right after the signal.
void WebSocketServer::onOriginAuthenticationRequired(QWebSocketCorsAuthenticator* authenticator)
{
    const bool allowed = WsAccessPolicy::forThisComputer(QString::fromLatin1(kMdnsHostName))
                             .originAllowed(authenticator->origin());
    if (!allowed)
        qWarning().noquote() << "WebSocketServer: refused a handshake from origin" << authenticator->origin();
    authenticator->setAllowed(allowed);
}

void WebSocketServer::onTcpConnection()
{
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        // What a read can bring in is what the pongs of one read can add
        // before they are counted.
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
        // Sockets destroyed meanwhile are null entries; they go first so that they do not count
        // towards the limit.
        handshaking.removeAll(nullptr);
        // Appending keeps arrival order, so first() is the oldest: with 16 waiting, the 17th
        // connection cuts off the one that has waited longest.
        if (handshaking.size() >= kMaxHandshaking)
            abandonHandshake(handshaking.first());
        handshaking.append(socket);
        // With the socket as context the timer dies with it. The list is checked because a socket
        // that became a client has left it and must not be cut off.
        QTimer::singleShot(handshakeMs, socket, [this, socket] {
            if (handshaking.contains(socket))
                abandonHandshake(socket);
        });
        // Comes after the socket is listed, since onNewConnection looks it up there once the
        // handshake is done.
        server->handleConnection(socket);
    }
}

// The peer is logged before abort(), which resets the socket's address.
void WebSocketServer::abandonHandshake(QTcpSocket* socket)
{
    handshaking.removeAll(socket);
    qInfo().noquote() << "WebSocketServer: closing a connection from" << peerText(socket->peerAddress())
                      << "that did not become a client";
    socket->abort();
    socket->deleteLater();
}

void WebSocketServer::onNewConnection()
{
    while (server->hasPendingConnections()) {
        QWebSocket* socket = server->nextPendingConnection();
        if (!socket)
            break;
        QTcpSocket* tcp = nullptr;
        // QWebSocket does not expose its TCP socket, so the match is made by peer address and
        // port, which together identify one connection to this listening port.
        for (const QPointer<QTcpSocket>& candidate : std::as_const(handshaking)) {
            if (candidate && candidate->peerPort() == socket->peerPort()
                && candidate->peerAddress() == socket->peerAddress()) {
                tcp = candidate;
                break;
            }
        }
        // From here the handshake timer leaves the connection alone. When nothing matched, this
        // removes just null entries.
        handshaking.removeAll(tcp);
        const QString peer = peerText(socket->peerAddress());
        QByteArray hostHeader = socket->request().rawHeader("Host");
        if (hostHeader.isEmpty())
            hostHeader = socket->requestUrl().authority().toLatin1();
        QString refusal = WsAccessPolicy::forThisComputer(QString::fromLatin1(kMdnsHostName))
                              .refusal(hostHeader, socket->origin());
        // The policy's reason takes precedence over a full house. Clients already dropped but
        // still closing are not in the list and take no place.
        if (refusal.isEmpty() && clients.size() >= kMaxClients)
            refusal = QStringLiteral("Too many clients");
        if (!refusal.isEmpty()) {
            qWarning().noquote() << "WebSocketServer: refused client from" << peer << "-" << refusal;
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, refusal);
            socket->deleteLater();
            continue;
        }
        // The socket was a child of the WebSocket server; from here it belongs to this object.
        socket->setParent(this);
        // A message can be split over several frames, so the whole message is limited as well as
        // the single frame.
        socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        // Connected after the WebSocket's own reading: by then it has
        // answered the pings of what arrived.
        if (tcp) {
            // Whatever bytes arrive count as a sign of life, not just pongs. The unsent check is
            // needed here because the layer's own pongs do not pass through sendText.
            connect(tcp, &QTcpSocket::readyRead, socket, [this, socket] {
                heardFrom(socket);
                checkUnsent(socket);
            });
        } else {
            qWarning().noquote() << "WebSocketServer: the connection of a client from" << peer
                                 << "was not found";
        }
        // Keeps the ping count right even for a client whose TCP socket was not matched.
        connect(socket, &QWebSocket::pong, this, [this, socket] { heardFrom(socket); });
        connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketServer::onTextMessageReceived);
        connect(socket, &QWebSocket::disconnected, this, &WebSocketServer::onClientDisconnected);
        clients.append(socket);
        states.insert(socket, {});
        qInfo().noquote() << "WebSocketServer: client connected from" << peer;
        Q_EMIT clientCountChanged(int(clients.size()));
    }
}

void WebSocketServer::heardFrom(QWebSocket* client)
{
    const auto it = states.find(client);
    if (it != states.end())
        it->unanswered = 0;
}

// With a limit of 2, a client that falls silent goes from 0 to 1 at the first tick and to 2 at the
// second, and is closed at the third.
void WebSocketServer::pingClients()
{
    // Closing one changes the list.
    const QList<QWebSocket*> order = clients;
    for (QWebSocket* client : order) {
        const auto it = states.find(client);
        if (it == states.end())
            continue;
        if (it->unanswered >= kUnansweredPings) {
            dropClient(client, QStringLiteral("No answer to ping"));
            continue;
        }
        ++it->unanswered;
        client->ping();
    }
}

// Also runs for clients that dropClient or stop() already took out; the removals then do nothing
// and the count is announced again. Deletion is deferred because the socket is still emitting this
// signal.
void WebSocketServer::onClientDisconnected()
{
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (!socket)
        return;
    clients.removeAll(socket);
    states.remove(socket);
    socket->deleteLater();
    qInfo().noquote() << "WebSocketServer: client disconnected";
    Q_EMIT clientCountChanged(int(clients.size()));
}

void WebSocketServer::onTextMessageReceived(const QString& message)
{
    auto* client = qobject_cast<QWebSocket*>(sender());
    const auto it = states.find(client);
    if (it == states.end())
        return; // not a client, or one being closed
    QByteArray utf8 = message.toUtf8();
    const qint64 bytes = utf8.size();
    // The request in a handler has left the queue and does not count. With 1,000,000 bytes
    // waiting, a message of 50,000 would make 1,050,000, over the limit of 1,048,576, and closes
    // the client.
    if (it->requests.size() >= kMaxQueuedRequests || it->queuedBytes + bytes > kMaxQueuedBytes) {
        dropClient(client, QStringLiteral("Too many requests"));
        return;
    }
    it->requests.enqueue(std::move(utf8));
    it->queuedBytes += bytes;
    scheduleServing();
}

void WebSocketServer::scheduleServing()
{
    // A single-shot timer is inactive again before its timeout is emitted, so this can arm a new
    // turn during serveTurn; that is how others are served while a handler waits in a nested loop.
    if (!serveTimer->isActive())
        serveTimer->start();
}

// Each pass takes at most one request per client, and passes repeat until the budget is spent or a
// pass finds nothing. The budget is checked before a request, so a 200 KiB one is served whole and
// then ends the turn.
void WebSocketServer::serveTurn()
{
    int served = 0;
    qint64 bytes = 0;
    const auto turnLeft = [&] { return served < kRequestsPerTurn && bytes < kBytesPerTurn; };
    bool waiting = true;
    while (turnLeft() && waiting) {
        waiting = false;
        // A request may close clients, or a handler's wait let others in.
        const QList<QWebSocket*> order = clients;
        const qsizetype n = order.size();
        for (qsizetype i = 0; i < n && turnLeft(); ++i) {
            QWebSocket* client = order.at((nextToServe + i) % n);
            const auto it = states.find(client);
            // A client can vanish from states while the copied order is walked, and one with a
            // request in a handler is passed over to keep its replies in order.
            if (it == states.end() || it->serving || it->requests.isEmpty())
                continue;
            const QByteArray message = it->requests.dequeue();
            // Size and queue total are settled before the request runs; the handler may change
            // states, so the iterator is not used afterwards.
            const qint64 size = message.size();
            it->queuedBytes -= size;
            serveRequest(client, message);
            ++served;
            bytes += size;
            waiting = true;
        }
        // Moves the start by one client: with three clients and a start of 1, the order was 1, 2,
        // 0 and the next begins at 2. The modulo above copes with a list that has shrunk since.
        nextToServe = n > 0 ? int((nextToServe + 1) % n) : 0;
    }
    // Clients in a handler are left out, or the zero timer would spin through the whole wait;
    // serveRequest schedules them once their handler returns.
    for (const Client& client : std::as_const(states)) {
        if (!client.serving && !client.requests.isEmpty()) {
            scheduleServing();
            return;
        }
    }
}

void WebSocketServer::serveRequest(QWebSocket* client, const QByteArray& message)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError) {
        sendError(client, QStringLiteral("Invalid JSON: ") + error.errorString());
        return;
    }
    if (!doc.isObject()) {
        sendError(client, QStringLiteral("Invalid JSON: the message is not a JSON object"));
        return;
    }
    const QJsonObject request = doc.object();
    const QString event = request.value(kEvent).toString();
    // Missing or non-object data becomes an empty object, so the handler itself must report absent
    // members.
    const QJsonObject data = request.value(kData).toObject();
    if (event.isEmpty()) {
        sendError(client, QStringLiteral("Missing 'event' field"));
        return;
    }
    // Subscriptions are handled before the lookup, so a handler registered under these two names
    // is not reached.
    if (event == QLatin1String("action_subscribe")) {
        handleSubscribe(client, data);
        return;
    }
    if (event == QLatin1String("action_unsubscribe")) {
        handleUnsubscribe(client, data);
        return;
    }
    WsHandler* handler = handlers.value(event);
    if (!handler) {
        sendJson(client,
            QJsonObject {{kEvent, QStringLiteral("error")}, {QStringLiteral("source"), event},
                {QStringLiteral("message"), QStringLiteral("Unknown event: ") + event}});
        return;
    }
    // A handler may wait in a nested event loop (a port that opens slowly),
    // in which other clients are served, or this one goes away; its own
    // next requests wait, so that they are answered in order.
    states[client].serving = true;
    const QPointer<QWebSocket> asking(client);
    // Nested turns can serve B while A's handler waits, so the previous client and flag are saved
    // and put back like a stack; otherwise A's handler could defer its reply to B.
    QWebSocket* const outerClient = std::exchange(requestClient, client);
    const bool outerDeferred = std::exchange(replyDeferred, false);
    const QJsonObject reply = handler->handleEvent(event, data);
    const bool deferred = std::exchange(replyDeferred, outerDeferred);
    requestClient = outerClient;
    // The guarded pointer is tested first because a destroyed socket's address may be reused by a
    // new client, which states alone would not reveal. The lookup is repeated since the hash may
    // have changed.
    const auto it = asking ? states.find(client) : states.end();
    if (it == states.end())
        return;
    it->serving = false;
    // Turns that ran during the wait skipped this client, so its waiting requests need a new one.
    if (!it->requests.isEmpty())
        scheduleServing();
    if (!deferred)
        sendJson(client, reply);
}

void WebSocketServer::onHandlerPushEvent(const QString& event, const QJsonObject& data)
{
    Q_ASSERT_X(pushNames.contains(event), "WebSocketServer", "a push its handler does not declare");
    broadcastEvent(event, data);
}

void WebSocketServer::broadcastEvent(const QString& event, const QJsonObject& data)
{
    QString text;
    // A client that falls too far behind is closed while the push goes out.
    const QList<QWebSocket*> order = clients;
    for (QWebSocket* client : order) {
        const auto it = states.constFind(client);
        if (it == states.cend() || !it->subscriptions.contains(event))
            continue;
        // Serialised at the first subscriber found and reused for the rest; without subscribers
        // nothing is built.
        if (text.isEmpty())
            text = QString::fromUtf8(
                QJsonDocument(QJsonObject {{kEvent, event}, {kData, data}}).toJson(QJsonDocument::Compact));
        sendText(client, text);
    }
}

void WebSocketServer::sendJson(QWebSocket* client, const QJsonObject& object)
{
    sendText(client, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// The client may have been dropped when this returns, so callers must not use references or
// iterators into its state afterwards.
void WebSocketServer::sendText(QWebSocket* client, const QString& text)
{
    client->sendTextMessage(text);
    checkUnsent(client);
}

void WebSocketServer::checkUnsent(QWebSocket* client)
{
    if (client->bytesToWrite() > kMaxUnsentBytes)
        dropClient(client, QStringLiteral("Replies not read"));
}

// Removing the state first makes a repeated call return at once, for example when more bytes
// arrive while the client is closing. The disconnected signal stays connected so that the socket
// is still deleted when the close completes.
void WebSocketServer::dropClient(QWebSocket* client, const QString& reason)
{
    if (!states.remove(client))
        return;
    clients.removeAll(client);
    disconnect(client, &QWebSocket::textMessageReceived, this, &WebSocketServer::onTextMessageReceived);
    qWarning().noquote() << "WebSocketServer: closing client from" << peerText(client->peerAddress()) << "-"
                         << reason;
    client->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
    // Unsent replies stay in memory until the client takes them or goes.
    QTimer::singleShot(closeGraceMs, client, [client] {
        client->abort();
        client->deleteLater();
    });
    Q_EMIT clientCountChanged(int(clients.size()));
}

void WebSocketServer::sendError(QWebSocket* client, const QString& message)
{
    sendJson(client, QJsonObject {{kEvent, QStringLiteral("error")}, {QStringLiteral("message"), message}});
}

// Adds to the names already subscribed. A list with one known and one unknown name subscribes the
// first and answers success false with the second under refused, so false does not mean that
// nothing changed.
void WebSocketServer::handleSubscribe(QWebSocket* client, const QJsonObject& data)
{
    QSet<QString>& set = states[client].subscriptions;
    // Only names a handler pushes: anything else would only take memory.
    QJsonArray refused;
    for (const QJsonValue& v : data.value(QStringLiteral("events")).toArray()) {
        if (v.isString() && pushNames.contains(v.toString()))
            set.insert(v.toString());
        else
            refused.append(v);
    }
    QJsonObject reply {
        {kEvent, QStringLiteral("action_subscribe")}, {QStringLiteral("success"), refused.isEmpty()}};
    if (!refused.isEmpty()) {
        reply.insert(QStringLiteral("message"), QStringLiteral("Unknown push events were not subscribed"));
        reply.insert(QStringLiteral("refused"), refused);
    }
    sendJson(client, reply);
}

// Names the client was not subscribed to are ignored, and the answer is still a success.
void WebSocketServer::handleUnsubscribe(QWebSocket* client, const QJsonObject& data)
{
    QSet<QString>& set = states[client].subscriptions;
    for (const QJsonValue& v : data.value(QStringLiteral("events")).toArray())
        set.remove(v.toString());
    sendJson(client,
        QJsonObject {{kEvent, QStringLiteral("action_unsubscribe")}, {QStringLiteral("success"), true}});
}

} // namespace quorvex
