#pragma once

#include "motion/motiontiming.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QUrlQuery;

namespace quorvex {

class MotionSystemController;

// The phone panel of the motion platform: a small HTTP/1.1 server on the
// first free port from a base, serving one page and a few JSON and text
// routes over the motion controller. Each start draws a new random token;
// every request must carry it as the query item "key" (the address the
// user is shown carries it), so only the phone the user pointed at the panel can
// use it. State changes need POST. Every response closes its connection.
class MotionWebPanel : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultBasePort = 8090;
    static constexpr int kPortsTried = 10;
    static constexpr int kMaxHeadBytes = 8 * 1024;
    static constexpr int kMaxConnections = 16;

    MotionWebPanel(MotionSystemController* controller, QObject* parent = nullptr);
    ~MotionWebPanel() override;

    // Listens on base, base+1, ... base+9, the first that is free; a new
    // token each time it starts. True when listening (also when it already was).
    bool start(quint16 base = kDefaultBasePort);
    // Stops listening; requests under way are still answered.
    void stop();
    bool isListening() const;
    quint16 port() const { return m_port; }
    QString token() const { return m_token; }
    // "http://<LAN address>:<port>/?key=<token>"; empty when not listening.
    QString url() const;

    // Where start() listens: every IPv4 address unless a test narrows it.
    void setListenAddress(const QHostAddress& address) { listenAddress = address; }

    QByteArray statusJson() const;
    QByteArray cfgJson() const;

Q_SIGNALS:
    void statusChanged();

private:
    struct Connection {
        QByteArray buffer;
        bool answered = false;
        QTimer* deadline = nullptr;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void onDisconnected(QTcpSocket* socket);
    void handleRequest(QTcpSocket* socket, const QByteArray& request);
    // Answers once and closes; later calls for the same socket do nothing.
    void answer(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body);
    void sendResponse(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body);
    bool tokenMatches(const QString& given) const;

    void routeCfgPost(QTcpSocket* socket, const QUrlQuery& query);
    void routeTest(QTcpSocket* socket, const QUrlQuery& query);
    void routeMove(QTcpSocket* socket, const QUrlQuery& query);
    void routeHome(QTcpSocket* socket);

    QPointer<MotionSystemController> controller; // not owned
    QTcpServer* server = nullptr;
    quint16 m_port = 0;
    QString m_token;
    QHostAddress listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    const MotionTiming timing;
    QHash<QTcpSocket*, Connection> connections;
};

} // namespace quorvex
