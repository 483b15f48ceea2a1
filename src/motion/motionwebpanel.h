#pragma once

#include "motion/motiontiming.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <limits>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace quorvex {

class MotionSystemController;

// The phone panel of the motion platform: a small HTTP/1.1 server on the
// first free port from a base, serving one page and a few JSON and text
// routes over the motion controller. Each start draws a new random token;
// every request must carry it as the query item "key" (the address the
// user is shown carries it), so only the phone the user pointed at the panel can
// use it. State changes need POST. Every response closes its connection.
//
// A client has a short time to send its request head, an address holds at
// most a few connections waiting for theirs, and a request line without the
// key is answered at once; when every slot is held, a new connection takes
// over the slot of the oldest connection that has not shown the key, from
// the address that holds the most. So slow or idle connections cannot lock
// the phone out. A connection whose head is already there when it is taken
// in waits for nobody and holds no slot (a frozen program finds the page's
// given-up polls so). Beyond the limits a few more are read for their
// request line: a keyed STOP is carried out whatever else waits, anything
// else is told "busy" unless a slot has come free.
//
// A connection's request line comes after it, over Wi-Fi often much later:
// until then only its address can tell the phone's STOP from a stranger's
// idle connection. The panel remembers the last few addresses that showed
// the key since it started; a connection from one of them never gives way
// to one from an address that has not, and takes the place of such a one
// first. Strangers share the same bounded slots and extra places among
// themselves as before.
//
// An action acts on what the person at the rig sees now or not at all: the
// page stamps it with the panel's time at the tap ("at", reckoned from the
// last status, which carries the panel's "time"), and the panel refuses one
// that arrives later than kActionMaxDelayMs after it, or that was tapped
// before the last STOP arrived, whatever their order on the way. The page
// waits clearly longer than that for an answer, so what the panel takes is
// answered in time. Stop itself is carried out whenever it arrives, and the
// status says which page's stop ended the last test. Every answer carries
// the panel's time ("X-Panel-Time"), so the page can tell a status taken
// before an answer from one taken after it.
class MotionWebPanel : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultBasePort = 8090;
    static constexpr int kPortsTried = 10;
    static constexpr int kMaxHeadBytes = 8 * 1024;
    // No route reads a body: one this small is read and dropped, a larger
    // one refused before the request acts.
    static constexpr int kMaxBodyBytes = 8 * 1024;
    static constexpr int kActionMaxDelayMs = 2000;
    // The largest tap time taken: the page's numbers are exact up to here,
    // and the late check cannot overflow below it.
    static constexpr qint64 kMaxTapTimeMs = (qint64(1) << 53) - 1;
    // The longest page name a stop may carry.
    static constexpr int kMaxPageIdLength = 32;
    static constexpr int kMaxConnections = 16;
    // A browser opens at most six connections to one host.
    static constexpr int kMaxPerAddress = 6;
    // Connections beyond the limits read for their request line at a time.
    static constexpr int kMaxExtra = 16;
    // Addresses remembered as having shown the key, the latest kept.
    static constexpr int kMaxKeyedAddresses = 8;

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
    // The clock of "time" and "at", in milliseconds.
    qint64 nowMs() const;

Q_SIGNALS:
    void statusChanged();

private:
    struct RequestLine {
        QString method;
        QString path; // fully decoded
        QUrlQuery query;
    };

    struct Connection {
        QHostAddress peer;
        quint64 serial = 0; // order of arrival
        QByteArray buffer;
        bool keyed = false; // its request line carried the key
        // Taken in beyond the limits: until its request line shows a STOP,
        // or a slot has come free, it holds none.
        bool extra = false;
        bool headCame = false; // its whole head was there when it was taken in
        RequestLine request;
        bool answered = false;
        qint64 bodyLeft = 0; // body bytes still to come, read and dropped before closing
        QTimer* deadline = nullptr;
    };

    void onNewConnection();
    // Room for one more connection from `peer`: false when there is none,
    // after taking a slot from a greedier address where one can be had.
    bool makeRoom(const QHostAddress& peer);
    // Room for one more extra connection from `peer`: when they are all
    // taken, the oldest extra of the address with the most gives way; false
    // when none may.
    bool makeExtraRoom(const QHostAddress& peer);
    // Whether `c` waits in the slots or, with `extras`, among the extras.
    static bool waitsIn(const Connection& c, bool extras);
    // Of those waiting in the slots or among the extras, the number from
    // each address, and in all.
    int countWaiting(bool extras, QHash<QHostAddress, int>* perAddress) const;
    // The waiting connection that gives way to a newcomer from `peer`, or
    // none. One that has shown the key never does; one from an address that
    // has shown it never gives way to one from an address that has not, and
    // goes after those. Among equals, only an address holding more than
    // `floor` gives way, the greediest first, its oldest connection first.
    QTcpSocket* givingWay(
        const QHostAddress& peer, bool extras, const QHash<QHostAddress, int>& perAddress, int floor) const;
    bool showedKey(const QHostAddress& peer) const { return keyedAddresses.contains(peer); }
    void rememberKeyed(const QHostAddress& peer);
    // Whether a connection beyond the limits goes on once its request line
    // is known; if not, it has been told "busy".
    bool admitExtra(QTcpSocket* socket, Connection& c);
    void onReadyRead(QTcpSocket* socket);
    void onDeadline(QTcpSocket* socket);
    void onDisconnected(QTcpSocket* socket);
    static bool parseRequestLine(const QByteArray& line, RequestLine* request);
    // Whether the request may go on to its route, judged by the head's body
    // fields; if not, it has been answered. Sets the connection's bodyLeft.
    bool admitBody(QTcpSocket* socket, Connection& c, qsizetype headEnd);
    // True (and answered) when an action came without its tap time, too late,
    // or tapped before the last STOP arrived.
    bool refuseLate(QTcpSocket* socket, const QUrlQuery& query);
    void handleRequest(QTcpSocket* socket, const RequestLine& request);
    // Answers once and closes; later calls for the same socket do nothing.
    void answer(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body);
    void sendResponse(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body);
    bool tokenMatches(const QString& given) const;

    void routeCfgPost(QTcpSocket* socket, const QUrlQuery& query);
    void routeTest(QTcpSocket* socket, const QUrlQuery& query);
    void routeMove(QTcpSocket* socket, const QUrlQuery& query);
    void routeHome(QTcpSocket* socket, const QUrlQuery& query);
    void routeStop(QTcpSocket* socket, const QUrlQuery& query);

    QPointer<MotionSystemController> controller; // not owned
    QTcpServer* server = nullptr;
    quint16 m_port = 0;
    QString m_token;
    QHostAddress listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    const MotionTiming timing;
    QElapsedTimer monotonic; // the clock unless the timing gives one
    QHash<QTcpSocket*, Connection> connections;
    quint64 nextSerial = 0;
    // Addresses that showed this start's key, the latest last.
    QList<QHostAddress> keyedAddresses;
    // The page whose stop ended a test, and the controller's count of ended
    // tests right after it.
    QString stopBy;
    int stopEndCount = -1;
    // When the last STOP arrived: an action tapped before it is not carried out.
    qint64 lastStopMs = std::numeric_limits<qint64>::min();
};

} // namespace quorvex
