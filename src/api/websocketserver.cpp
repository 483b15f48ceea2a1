#include "api/websocketserver.h"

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
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <utility>

namespace quorvex {

namespace {

const QString kEvent = QStringLiteral("event");
const QString kData = QStringLiteral("data");

bool firewallChecked = false;

QString peerText(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return (mapped ? QHostAddress(v4) : address).toString();
}

} // namespace

WebSocketServer::WebSocketServer(QuorvexController* controller_, QObject* parent)
    : QObject(parent),
      controller(controller_),
      server(new QWebSocketServer(QStringLiteral("Quorvex"), QWebSocketServer::NonSecureMode, this)),
      mdnsPort(MdnsResponder::kDefaultPort)
{
    connect(server, &QWebSocketServer::newConnection, this, &WebSocketServer::onNewConnection);
    connect(server, &QWebSocketServer::originAuthenticationRequired, this,
        &WebSocketServer::onOriginAuthenticationRequired);
}

WebSocketServer::~WebSocketServer()
{
    stop();
}

bool WebSocketServer::start(quint16 port)
{
    if (server->isListening())
        return true;
    ensureFirewallRule(port);
    if (!server->listen(QHostAddress::Any, port)) {
        qWarning().noquote() << "WebSocketServer: failed to listen on port" << port << server->errorString();
        return false;
    }
    qInfo().noquote() << "WebSocketServer: listening on port" << server->serverPort();
    if (!mdns && mdnsPort != 0) {
        mdns = new MdnsResponder(QString::fromLatin1(kMdnsHostName), this);
        mdns->setPort(mdnsPort);
        if (!mdns->start())
            qWarning().noquote() << "WebSocketServer: mDNS advertisement failed (non-fatal)";
    }
    return true;
}

void WebSocketServer::stop()
{
    const QList<QWebSocket*> open = clients;
    clients.clear();
    subscriptions.clear();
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
    if (server->isListening())
        server->close();
}

bool WebSocketServer::isListening() const
{
    return server->isListening();
}

quint16 WebSocketServer::port() const
{
    return server->isListening() ? server->serverPort() : 0;
}

void WebSocketServer::registerHandler(WsHandler* handler)
{
    for (const QString& name : handler->supportedEvents())
        handlers.insert(name, handler);
    connect(handler, &WsHandler::pushEvent, this, &WebSocketServer::onHandlerPushEvent, Qt::DirectConnection);
    handler->setSubscriberProbe([this](const QString& event) { return hasSubscribers(event); });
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
    for (QWebSocket* client : clients) {
        const auto it = subscriptions.constFind(client);
        if (it != subscriptions.cend() && it->contains(event))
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

void WebSocketServer::onOriginAuthenticationRequired(QWebSocketCorsAuthenticator* authenticator)
{
    const bool allowed = WsAccessPolicy::forThisComputer(QString::fromLatin1(kMdnsHostName))
                             .originAllowed(authenticator->origin());
    if (!allowed)
        qWarning().noquote() << "WebSocketServer: refused a handshake from origin" << authenticator->origin();
    authenticator->setAllowed(allowed);
}

void WebSocketServer::onNewConnection()
{
    while (server->hasPendingConnections()) {
        QWebSocket* socket = server->nextPendingConnection();
        if (!socket)
            break;
        const QString peer = peerText(socket->peerAddress());
        QByteArray hostHeader = socket->request().rawHeader("Host");
        if (hostHeader.isEmpty())
            hostHeader = socket->requestUrl().authority().toLatin1();
        QString refusal = WsAccessPolicy::forThisComputer(QString::fromLatin1(kMdnsHostName))
                              .refusal(hostHeader, socket->origin());
        if (refusal.isEmpty() && clients.size() >= kMaxClients)
            refusal = QStringLiteral("Too many clients");
        if (!refusal.isEmpty()) {
            qWarning().noquote() << "WebSocketServer: refused client from" << peer << "-" << refusal;
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, refusal);
            socket->deleteLater();
            continue;
        }
        socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketServer::onTextMessageReceived);
        connect(socket, &QWebSocket::disconnected, this, &WebSocketServer::onClientDisconnected);
        clients.append(socket);
        subscriptions.insert(socket, {});
        qInfo().noquote() << "WebSocketServer: client connected from" << peer;
        Q_EMIT clientCountChanged(int(clients.size()));
    }
}

void WebSocketServer::onClientDisconnected()
{
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (!socket)
        return;
    clients.removeAll(socket);
    subscriptions.remove(socket);
    socket->deleteLater();
    qInfo().noquote() << "WebSocketServer: client disconnected";
    Q_EMIT clientCountChanged(int(clients.size()));
}

void WebSocketServer::onTextMessageReceived(const QString& message)
{
    auto* client = qobject_cast<QWebSocket*>(sender());
    if (!client)
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &error);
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
    const QJsonObject data = request.value(kData).toObject();
    if (event.isEmpty()) {
        sendError(client, QStringLiteral("Missing 'event' field"));
        return;
    }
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
    // in which another request can arrive or this client go away.
    const QPointer<QWebSocket> asking(client);
    QWebSocket* const outerClient = std::exchange(requestClient, client);
    const bool outerDeferred = std::exchange(replyDeferred, false);
    const QJsonObject reply = handler->handleEvent(event, data);
    const bool deferred = std::exchange(replyDeferred, outerDeferred);
    requestClient = outerClient;
    if (!deferred && asking)
        sendJson(asking, reply);
}

void WebSocketServer::onHandlerPushEvent(const QString& event, const QJsonObject& data)
{
    broadcastEvent(event, data);
}

void WebSocketServer::broadcastEvent(const QString& event, const QJsonObject& data)
{
    QString text;
    for (QWebSocket* client : std::as_const(clients)) {
        if (!subscriptions.value(client).contains(event))
            continue;
        if (text.isEmpty())
            text = QString::fromUtf8(
                QJsonDocument(QJsonObject {{kEvent, event}, {kData, data}}).toJson(QJsonDocument::Compact));
        client->sendTextMessage(text);
    }
}

void WebSocketServer::sendJson(QWebSocket* client, const QJsonObject& object)
{
    client->sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void WebSocketServer::sendError(QWebSocket* client, const QString& message)
{
    sendJson(client, QJsonObject {{kEvent, QStringLiteral("error")}, {QStringLiteral("message"), message}});
}

void WebSocketServer::handleSubscribe(QWebSocket* client, const QJsonObject& data)
{
    QSet<QString>& set = subscriptions[client];
    for (const QJsonValue& v : data.value(QStringLiteral("events")).toArray())
        set.insert(v.toString());
    sendJson(client,
        QJsonObject {{kEvent, QStringLiteral("action_subscribe")}, {QStringLiteral("success"), true}});
}

void WebSocketServer::handleUnsubscribe(QWebSocket* client, const QJsonObject& data)
{
    QSet<QString>& set = subscriptions[client];
    for (const QJsonValue& v : data.value(QStringLiteral("events")).toArray())
        set.remove(v.toString());
    sendJson(client,
        QJsonObject {{kEvent, QStringLiteral("action_unsubscribe")}, {QStringLiteral("success"), true}});
}

} // namespace quorvex
