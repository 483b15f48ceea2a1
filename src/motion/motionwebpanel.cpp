#include "motion/motionwebpanel.h"

#include "motion/motionsystemcontroller.h"
#include "platform/lanaddress.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <array>

#include <sys/socket.h>

namespace quorvex {

namespace {

const QByteArray kText("text/plain");
const QByteArray kJson("application/json");

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Conflict";
    }
}

// A decimal integer from the query, or false.
bool queryInt(const QUrlQuery& query, const QString& key, int* value)
{
    if (!query.hasQueryItem(key))
        return false;
    bool ok = false;
    *value = query.queryItemValue(key, QUrl::FullyDecoded).toInt(&ok, 10);
    return ok;
}

// The status document's name for how the last test ended.
QString testEndName(MotionSystemController::TestEnd end)
{
    using End = MotionSystemController::TestEnd;
    switch (end) {
    case End::None:
        break;
    case End::Finished:
        return QStringLiteral("finished");
    case End::Stopped:
        return QStringLiteral("stopped");
    case End::Released:
        return QStringLiteral("released");
    case End::LeftReady:
        return QStringLiteral("leftReady");
    case End::Disconnected:
        return QStringLiteral("disconnected");
    case End::BoardLost:
        return QStringLiteral("lost");
    }
    return QString();
}

const QByteArray kHtml("text/html; charset=utf-8");

QByteArray controlPage()
{
    QFile page(QStringLiteral(":/web/motionpanel.html"));
    return page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
}

// A page's own name for itself: a few letters and digits, or nothing.
QString pageId(const QUrlQuery& query, int maxLength)
{
    const QString id = query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded);
    const bool plain = id.size() <= maxLength && std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        return c.unicode() < 128 && c.isLetterOrNumber();
    });
    return plain ? id : QString();
}

// What the system holds of the socket's bytes that nothing has read yet,
// up to `max`, left in place for the socket's own reading.
QByteArray waitingBytes(QTcpSocket* socket, int max)
{
    QByteArray bytes(max, Qt::Uninitialized);
    const ssize_t n =
        ::recv(int(socket->socketDescriptor()), bytes.data(), size_t(max), MSG_PEEK | MSG_DONTWAIT);
    bytes.resize(n > 0 ? qsizetype(n) : 0);
    return bytes;
}

} // namespace

MotionWebPanel::MotionWebPanel(MotionSystemController* controller, QObject* parent)
    : QObject(parent), controller(controller), server(new QTcpServer(this)), timing(MotionTiming::current())
{
    monotonic.start();
    server->setMaxPendingConnections(kMaxConnections);
    connect(server, &QTcpServer::newConnection, this, &MotionWebPanel::onNewConnection);
}

MotionWebPanel::~MotionWebPanel()
{
    // The sockets are the server's children; their timers must not outlive the map.
    for (Connection& c : connections)
        delete c.deadline;
    connections.clear();
}

bool MotionWebPanel::start(quint16 base)
{
    if (server->isListening())
        return true;
    for (int i = 0; i < kPortsTried && int(base) + i <= 65535; ++i) {
        if (server->listen(listenAddress, quint16(base + i))) {
            m_port = server->serverPort();
            std::array<quint32, 4> secret; // 128 bits from the system's random source
            QRandomGenerator::system()->fillRange(secret.data(), secret.size());
            m_token.clear();
            for (quint32 word : secret)
                m_token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
            keyedAddresses.clear(); // they showed the old key
            Q_EMIT statusChanged();
            return true;
        }
    }
    return false;
}

void MotionWebPanel::stop()
{
    if (!server->isListening())
        return;
    server->close();
    m_token.clear(); // a later start draws a new one; open requests were checked already
    Q_EMIT statusChanged();
}

bool MotionWebPanel::isListening() const
{
    return server->isListening();
}

QString MotionWebPanel::url() const
{
    if (!server->isListening())
        return QString();
    return QStringLiteral("http://%1:%2/?key=%3")
        .arg(LanAddress::forPhone(), QString::number(m_port), m_token);
}

QByteArray MotionWebPanel::statusJson() const
{
    QJsonObject axes;
    QJsonObject status;
    status.insert(QStringLiteral("connected"), controller && controller->isConnected());
    status.insert(QStringLiteral("state"), controller ? controller->controllerState() : QString());
    status.insert(QStringLiteral("platform"), controller ? controller->platformDof() : 5);
    status.insert(QStringLiteral("testRunning"), controller && controller->testRunning());
    // Whoever started it, the phone shows what moves.
    if (controller && controller->testRunning()) {
        const MotionSystemController::RunningTest running = controller->runningTest();
        status.insert(QStringLiteral("test"),
            QJsonObject {{QStringLiteral("full"), running.full}, {QStringLiteral("name"), running.name},
                {QStringLiteral("travel"), running.travelPct}});
    }
    status.insert(QStringLiteral("time"), nowMs());
    const int ended = controller ? controller->testsEnded() : 0;
    QJsonObject lastTest {{QStringLiteral("count"), ended},
        {QStringLiteral("end"),
            testEndName(controller ? controller->lastTestEnd() : MotionSystemController::TestEnd::None)},
        {QStringLiteral("by"), ended == stopEndCount ? stopBy : QString()}};
    status.insert(QStringLiteral("lastTest"), lastTest);
    status.insert(QStringLiteral("offCentre"), controller && controller->mayBeOffCentre());
    status.insert(QStringLiteral("storeUnreadable"), controller && controller->storeUnreadable());
    // With it: the store holds the values saved, the board keeps its own for the rest.
    status.insert(QStringLiteral("storeHoldsSome"), controller && controller->storedFields() != 0);
    if (controller) {
        const QMap<int, int> positions = controller->axisPositions();
        for (auto it = positions.cbegin(); it != positions.cend(); ++it)
            axes.insert(QString::number(it.key()), it.value());
    }
    status.insert(QStringLiteral("axes"), axes);
    return QJsonDocument(status).toJson(QJsonDocument::Compact);
}

QByteArray MotionWebPanel::cfgJson() const
{
    const MotionSystemSettings s = controller ? controller->settings() : MotionSystemSettings();
    const QJsonObject cfg {{QStringLiteral("i"), s.intensity}, {QStringLiteral("t"), s.travelMm},
        {QStringLiteral("s"), s.speedPct}, {QStringLiteral("a"), s.accelPct},
        {QStringLiteral("p"), s.parkMm}};
    return QJsonDocument(cfg).toJson(QJsonDocument::Compact);
}

qint64 MotionWebPanel::nowMs() const
{
    return timing.clock ? timing.clock() : monotonic.elapsed();
}

void MotionWebPanel::onNewConnection()
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        // A head that came while nothing here ran is read next, whatever the limits.
        const bool headCame = waitingBytes(socket, kMaxHeadBytes).contains("\r\n\r\n");
        const bool room = headCame || makeRoom(peer);
        const bool extraRoom = room || makeExtraRoom(peer);
        // Never more than a head's worth waiting in memory for one client.
        socket->setReadBufferSize(kMaxHeadBytes + 1);
        Connection& c = connections[socket];
        c.peer = peer;
        c.serial = nextSerial++;
        c.extra = !room;
        c.headCame = headCame;
        c.deadline = new QTimer;
        c.deadline->setSingleShot(true);
        connect(c.deadline, &QTimer::timeout, this, [this, socket] { onDeadline(socket); });
        c.deadline->start(timing.webRequestTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
        if (!extraRoom)
            answer(socket, 503, kText, "busy");
        else if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

bool MotionWebPanel::makeRoom(const QHostAddress& peer)
{
    QHash<QHostAddress, int> held;
    const int total = countWaiting(false, &held);
    const int mine = held.value(peer);
    if (mine >= kMaxPerAddress)
        return false;
    if (total < kMaxConnections)
        return true;
    // Full: a greedier address gives way.
    QTcpSocket* victim = givingWay(peer, false, held, mine);
    if (!victim)
        return false;
    answer(victim, 503, kText, "busy");
    return true;
}

bool MotionWebPanel::makeExtraRoom(const QHostAddress& peer)
{
    QHash<QHostAddress, int> extras;
    if (countWaiting(true, &extras) < kMaxExtra)
        return true;
    QTcpSocket* victim = givingWay(peer, true, extras, 0);
    if (!victim)
        return false;
    answer(victim, 503, kText, "busy");
    return true;
}

bool MotionWebPanel::waitsIn(const Connection& c, bool extras)
{
    // Slots are held by connections still waiting for their request.
    return !c.answered && (extras ? c.extra : !c.extra && !c.headCame);
}

int MotionWebPanel::countWaiting(bool extras, QHash<QHostAddress, int>* perAddress) const
{
    int total = 0;
    for (const Connection& c : std::as_const(connections)) {
        if (waitsIn(c, extras)) {
            ++(*perAddress)[c.peer];
            ++total;
        }
    }
    return total;
}

QTcpSocket* MotionWebPanel::givingWay(
    const QHostAddress& peer, bool extras, const QHash<QHostAddress, int>& perAddress, int floor) const
{
    const bool newcomerKnown = showedKey(peer);
    QTcpSocket* victim = nullptr;
    bool victimKnown = true;
    int victimHeld = 0;
    quint64 victimSerial = 0;
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        const Connection& c = it.value();
        if (!waitsIn(c, extras) || c.keyed)
            continue;
        // Its request line may be the phone's STOP, still on its way.
        const bool known = showedKey(c.peer);
        if (known && !newcomerKnown)
            continue;
        const int h = perAddress.value(c.peer);
        if (h <= floor && known == newcomerKnown)
            continue;
        const bool sooner = !victim || (victimKnown && !known)
            || (known == victimKnown && (h > victimHeld || (h == victimHeld && c.serial < victimSerial)));
        if (sooner) {
            victim = it.key();
            victimKnown = known;
            victimHeld = h;
            victimSerial = c.serial;
        }
    }
    return victim;
}

void MotionWebPanel::rememberKeyed(const QHostAddress& peer)
{
    keyedAddresses.removeOne(peer);
    keyedAddresses.append(peer);
    if (keyedAddresses.size() > kMaxKeyedAddresses)
        keyedAddresses.removeFirst();
}

bool MotionWebPanel::admitExtra(QTcpSocket* socket, Connection& c)
{
    // A STOP gets in whatever else waits; anything else only into a slot come free.
    const bool stop = c.request.method == QLatin1String("POST") && c.request.path == QLatin1String("/stop");
    if (!stop && !makeRoom(c.peer)) {
        answer(socket, 503, kText, "busy");
        return false;
    }
    const auto it = connections.find(socket); // making room may have moved it
    if (it == connections.end() || it->answered)
        return false;
    it->extra = false;
    return true;
}

void MotionWebPanel::onReadyRead(QTcpSocket* socket)
{
    auto it = connections.find(socket);
    if (it == connections.end())
        return;
    if (it->answered) {
        // One request per connection: the rest is dropped, its body awaited.
        const qint64 dropped = socket->skip(socket->bytesAvailable());
        if (it->bodyLeft > 0) {
            it->bodyLeft -= qMax<qint64>(0, dropped);
            if (it->bodyLeft <= 0) {
                it->deadline->stop();
                socket->disconnectFromHost();
            }
        }
        return;
    }
    it->buffer.append(socket->readAll());

    // The request line alone tells whether the client has the key: without
    // it the connection is answered at once instead of holding its slot.
    if (!it->keyed) {
        const qsizetype lineEnd = it->buffer.indexOf("\r\n");
        if (lineEnd < 0 && it->buffer.size() > kMaxHeadBytes) {
            answer(socket, 431, kText, "request head too large");
            return;
        }
        if (lineEnd < 0)
            return;
        if (!parseRequestLine(it->buffer.left(lineEnd), &it->request)) {
            answer(socket, 400, kText, "bad request");
            return;
        }
        if (!tokenMatches(it->request.query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded))) {
            // The address of an earlier start, opened again: the page, which
            // finds its key refused, tells the person to scan the QR code again.
            if (it->request.method == QLatin1String("GET") && it->request.path == QLatin1String("/"))
                answer(socket, 403, kHtml, controlPage());
            else
                answer(socket, 403, kText, "forbidden");
            return;
        }
        it->keyed = true;
        rememberKeyed(it->peer);
        if (it->extra) {
            if (!admitExtra(socket, *it))
                return;
            it = connections.find(socket);
        }
    }

    const qsizetype end = it->buffer.indexOf("\r\n\r\n");
    if ((end < 0 && it->buffer.size() > kMaxHeadBytes) || end + 4 > kMaxHeadBytes) {
        answer(socket, 431, kText, "request head too large");
        return;
    }
    if (end < 0 || !admitBody(socket, *it, end))
        return;
    const RequestLine request = it->request; // a route may end the connection
    handleRequest(socket, request);
    // Whatever the route did, the connection carries this one request only.
    answer(socket, 404, kText, "not found");
}

void MotionWebPanel::onDeadline(QTcpSocket* socket)
{
    const auto it = connections.find(socket);
    if (it == connections.end())
        return;
    if (it->answered) {
        // A body still coming after its time: no longer waited for.
        it->bodyLeft = 0;
        socket->disconnectFromHost();
        return;
    }
    if (!it->buffer.isEmpty()) {
        answer(socket, 408, kText, "request timeout");
        return;
    }
    // A browser opens spare connections it may never use: closed without a word.
    it->answered = true;
    socket->disconnectFromHost();
}

void MotionWebPanel::onDisconnected(QTcpSocket* socket)
{
    const auto it = connections.find(socket);
    if (it != connections.end()) {
        delete it->deadline;
        connections.erase(it);
    }
    socket->deleteLater();
}

void MotionWebPanel::answer(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body)
{
    const auto it = connections.find(socket);
    if (it == connections.end() || it->answered)
        return;
    it->answered = true;
    it->deadline->stop();
    it->buffer.clear();
    it->buffer.squeeze();
    sendResponse(socket, status, type, body);
    if (it->bodyLeft > 0) {
        // Closed with bytes unread, the connection would be reset and the
        // client could lose the answer: the body is read first, for a while.
        it->deadline->start(timing.webRequestTimeoutMs);
        return;
    }
    socket->disconnectFromHost(); // after the response has gone out
}

bool MotionWebPanel::admitBody(QTcpSocket* socket, Connection& c, qsizetype headEnd)
{
    qint64 length = 0;
    bool given = false;
    bool waitsToSend = false; // "Expect: 100-continue": the body comes only if asked for
    const QList<QByteArray> lines = c.buffer.left(headEnd).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "transfer-encoding") {
            answer(socket, 411, kText, "length required");
            return false;
        }
        if (name == "expect")
            waitsToSend = true;
        if (name != "content-length")
            continue;
        // Digits only, and one length however often it is given: a length
        // that could be read two ways is refused.
        const QByteArray value = line.mid(colon + 1).trimmed();
        bool ok = !value.isEmpty() && value.size() <= 18
            && std::all_of(value.cbegin(), value.cend(), [](char ch) { return ch >= '0' && ch <= '9'; });
        const qint64 n = ok ? value.toLongLong(&ok) : 0;
        if (!ok || (given && n != length)) {
            answer(socket, 400, kText, "bad request");
            return false;
        }
        length = n;
        given = true;
    }
    c.bodyLeft = waitsToSend ? 0 : qMax<qint64>(0, length - (c.buffer.size() - (headEnd + 4)));
    if (length > kMaxBodyBytes) {
        answer(socket, 413, kText, "request body too large");
        return false;
    }
    return true;
}

bool MotionWebPanel::refuseLate(QTcpSocket* socket, const QUrlQuery& query)
{
    bool ok = false;
    const qint64 at = query.queryItemValue(QStringLiteral("at"), QUrl::FullyDecoded).toLongLong(&ok, 10);
    if (!ok || at < 0 || at > kMaxTapTimeMs) {
        answer(socket, 400, kText, "bad params");
        return true;
    }
    if (at < lastStopMs) {
        // Overtaken on the way by a STOP tapped after it: the STOP wins.
        answer(socket, 409, kText, "stopped before it could start");
        return true;
    }
    const qint64 late = nowMs() - at;
    if (late > kActionMaxDelayMs) {
        answer(socket, 409, kText,
            QStringLiteral("too late - arrived %1 s after the tap, not done")
                .arg(double(late) / 1000.0, 0, 'f', 1)
                .toUtf8());
        return true;
    }
    if (late < -kActionMaxDelayMs) {
        // Ahead of this panel's clock: not stamped from its status.
        answer(socket, 409, kText, "tap time unknown here - reload the page");
        return true;
    }
    return false;
}

void MotionWebPanel::sendResponse(
    QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status)
        + "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nX-Panel-Time: " + QByteArray::number(nowMs()) + "\r\nConnection: close\r\n\r\n";
    response += body;
    socket->write(response);
}

bool MotionWebPanel::tokenMatches(const QString& given) const
{
    // Constant time over the token's length: no byte-by-byte timing to learn it from.
    const QByteArray a = given.toLatin1();
    const QByteArray b = m_token.toLatin1();
    if (b.isEmpty() || a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < b.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool MotionWebPanel::parseRequestLine(const QByteArray& line, RequestLine* request)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 2)
        return false;
    const QUrl target(QString::fromLatin1(parts.at(1)));
    request->method = QString::fromLatin1(parts.at(0));
    request->path = target.path(QUrl::FullyDecoded);
    request->query = QUrlQuery(target);
    return true;
}

void MotionWebPanel::handleRequest(QTcpSocket* socket, const RequestLine& request)
{
    const QString& path = request.path;
    const QUrlQuery& query = request.query;
    const bool get = request.method == QLatin1String("GET");
    const bool post = request.method == QLatin1String("POST");
    if (get && path == QLatin1String("/"))
        answer(socket, 200, kHtml, controlPage());
    else if (get && path == QLatin1String("/status"))
        answer(socket, 200, kJson, statusJson());
    else if (get && path == QLatin1String("/cfg"))
        answer(socket, 200, kJson, cfgJson());
    else if (post && path == QLatin1String("/cfg"))
        routeCfgPost(socket, query);
    else if (path == QLatin1String("/cfg"))
        answer(socket, 405, kText, "method not allowed");
    else if (post && path == QLatin1String("/test"))
        routeTest(socket, query);
    else if (post && path == QLatin1String("/move"))
        routeMove(socket, query);
    else if (post && path == QLatin1String("/home"))
        routeHome(socket, query);
    else if (post && path == QLatin1String("/stop"))
        routeStop(socket, query);
    else
        answer(socket, 404, kText, "not found");
}

void MotionWebPanel::routeCfgPost(QTcpSocket* socket, const QUrlQuery& query)
{
    if (refuseLate(socket, query))
        return;
    if (!controller) {
        answer(socket, 409, kText, "controller not connected");
        return;
    }
    if (controller->testRunning()) {
        answer(socket, 409, kText, "test running - wait");
        return;
    }
    MotionSystemSettings s = controller->settings();
    const char* const keys[MotionSystemSettings::kFieldCount] = {"i", "t", "s", "a", "p"};
    MotionSystemSettings::Fields taken = 0;
    for (int i = 0; i < MotionSystemSettings::kFieldCount; ++i) {
        int value = 0;
        if (queryInt(query, QLatin1String(keys[i]), &value)) {
            s.field(i) = value;
            taken |= MotionSystemSettings::bit(i);
        }
    }
    if (!taken) {
        answer(socket, 400, kText, "bad params");
        return;
    }
    QString reason;
    // Only the values sent: one the store could not give stays the board's own.
    if (!controller->applySettings(s, taken, &reason)) {
        // In use all the same: the phone must not take them for kept.
        answer(socket, 500, kText,
            QStringLiteral("not saved: %1 - they apply until the program closes").arg(reason).toUtf8());
        return;
    }
    if (!controller->isConnected())
        answer(socket, 200, kText, "saved - sent to the controller when it connects");
    else if (!controller->boardHeard())
        answer(socket, 200, kText, "saved - sent to the controller when it answers");
    else if (controller->storeUnreadable())
        answer(socket, 200, kText, "saved - sent to the controller with its own for the rest");
    else
        answer(socket, 200, kText, "saved & applied");
}

void MotionWebPanel::routeTest(QTcpSocket* socket, const QUrlQuery& query)
{
    if (refuseLate(socket, query))
        return;
    int dof = 0;
    int force = 0;
    if (!queryInt(query, QStringLiteral("dof"), &dof) || !queryInt(query, QStringLiteral("force"), &force)
        || dof < 0 || dof > 4 || force < 1 || force > 100) {
        answer(socket, 400, kText, "bad params");
        return;
    }
    if (!controller || !controller->isConnected()) {
        answer(socket, 409, kText, "controller not connected");
        return;
    }
    if (controller->testRunning()) {
        answer(socket, 409, kText, "test already running");
        return;
    }
    const QString state = controller->controllerState();
    if (state != QLatin1String("ready")) {
        answer(
            socket, 409, kText, QStringLiteral("state is \"%1\" - tests need \"ready\"").arg(state).toUtf8());
        return;
    }
    if (controller->settingsAskedOut()) {
        answer(socket, 409, kText,
            "the controller did not confirm the settings - save them, auto home, or connect again");
        return;
    }
    if (!controller->settingsConfirmed()) {
        answer(socket, 409, kText, "waiting for the controller to confirm the settings - try again");
        return;
    }
    const auto d = MotionSystemController::Dof(dof);
    if (!controller->startTest(d, force, 50, 5)) {
        answer(socket, 409, kText, "test refused");
        return;
    }
    answer(socket, 200, kText,
        QStringLiteral("testing %1 at %2%")
            .arg(MotionSystemController::dofName(d), QString::number(force))
            .toUtf8());
}

void MotionWebPanel::routeMove(QTcpSocket* socket, const QUrlQuery& query)
{
    if (refuseLate(socket, query))
        return;
    int axis = 0;
    int mm = 0;
    if (!queryInt(query, QStringLiteral("axis"), &axis) || !queryInt(query, QStringLiteral("mm"), &mm)) {
        answer(socket, 400, kText, "bad params");
        return;
    }
    // The board's own test and the full test's pauses do not stop the
    // controller from moving an actuator; a person on the platform must.
    if (controller && controller->testRunning()) {
        answer(socket, 409, kText, "test running - wait");
        return;
    }
    if (!controller || !controller->moveAxis(axis, mm)) {
        answer(socket, 409, kText, "move refused (need connected + ready, no test)");
        return;
    }
    // Named as the page's row names it.
    answer(socket, 200, kText, QStringLiteral("Actuator %1 -> %2 mm").arg(axis + 1).arg(mm).toUtf8());
}

void MotionWebPanel::routeHome(QTcpSocket* socket, const QUrlQuery& query)
{
    if (refuseLate(socket, query))
        return;
    if (!controller || !controller->isConnected()) {
        answer(socket, 409, kText, "controller not connected");
        return;
    }
    if (controller->controllerState() == QLatin1String("homing")) {
        answer(socket, 409, kText, "already homing");
        return;
    }
    // Any test, whoever started it: the window's and the board's own too.
    if (controller->testRunning()) {
        answer(socket, 409, kText, "test running - wait");
        return;
    }
    controller->home();
    answer(socket, 200, kText, "homing requested");
}

void MotionWebPanel::routeStop(QTcpSocket* socket, const QUrlQuery& query)
{
    // Also when it finds nothing to stop: an action tapped before it may still be on its way.
    lastStopMs = nowMs();
    if (!controller || !controller->isConnected()) {
        answer(socket, 409, kText, "controller not connected");
        return;
    }
    const MotionSystemController::Stopped stopped = controller->stopTest();
    if (stopped != MotionSystemController::Stopped::Nothing && controller) {
        // A late stop may end a test another phone started after it: that
        // phone's page is told whose stop it was.
        stopBy = pageId(query, kMaxPageIdLength);
        stopEndCount = controller->testsEnded();
    }
    switch (stopped) {
    case MotionSystemController::Stopped::Nothing:
        answer(socket, 409, kText, "no test running");
        return;
    case MotionSystemController::Stopped::Recentred:
        answer(socket, 200, kText, "test stopped - recentered");
        return;
    case MotionSystemController::Stopped::Released:
        answer(socket, 200, kText, "board test stopped by release - auto home to resume");
        return;
    }
}

} // namespace quorvex
