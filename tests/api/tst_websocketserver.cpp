#include "support/testmain.h"

#include "api/apitiming.h"
#include "api/mdnsresponder.h"
#include "api/requestreader.h"
#include "api/websocketserver.h"
#include "api/wsdevicehandler.h"
#include "api/wshandler.h"
#include "apijson.h"
#include "apirig.h"
#include "platform/firewall.h"
#include "support/loopbackcrowd.h"
#include "support/transmittersimulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <functional>
#include <utility>

using quorvex::WebSocketServer;
using quorvex::WsHandler;
using velt::test::ApiClient;
using velt::test::ApiRig;
using velt::test::containsJson;
using velt::test::dataOf;
using velt::test::json;

namespace {

// A handler of the test's own: echoes what its readers make of the data,
// pushes before replying, answers an empty object, and lists a name it has
// no branch for.
class ProbeHandler : public WsHandler {
public:
    ProbeHandler(quorvex::QuorvexController* controller, QObject* parent) : WsHandler(controller, parent)
    {
        setFallbackMessage(QStringLiteral("Unhandled event in probe handler"));
        addPush("event_probe");
        addPush("event_other");
        addEvent("test_read", &ProbeHandler::read);
        addEvent("test_push_then_reply", &ProbeHandler::pushThenReply);
        addEvent("test_empty", &ProbeHandler::empty);
        addEvent("test_owner", &ProbeHandler::owner);
        addEvent("test_big", &ProbeHandler::big);
    }

    QStringList supportedEvents() const override
    {
        return WsHandler::supportedEvents() + QStringList {QStringLiteral("test_unbranched")};
    }

    void push(const QString& event, int n) { Q_EMIT pushEvent(event, {{QStringLiteral("n"), n}}); }

    QString name = QStringLiteral("first");

private:
    QJsonObject read(const QString& event, const QJsonObject& data)
    {
        quorvex::RequestReader in(data);
        const QJsonObject values {{QStringLiteral("n"), in.integer("n", -7)},
            {QStringLiteral("s"), in.string("s")}, {QStringLiteral("b"), in.boolean("b", true)},
            {QStringLiteral("x"), in.number("x", 1.5)}};
        return in.ok() ? dataReply(event, values) : failure(event, in.firstError());
    }
    QJsonObject pushThenReply(const QString& event, const QJsonObject&)
    {
        push(QStringLiteral("event_probe"), 1);
        return reply(event, true);
    }
    QJsonObject empty(const QString&, const QJsonObject&) { return {}; }
    QJsonObject owner(const QString& event, const QJsonObject&)
    {
        return dataReply(event, {{QStringLiteral("owner"), name}});
    }
    // A reply of "kib" KiB.
    QJsonObject big(const QString& event, const QJsonObject& data)
    {
        return dataReply(event,
            {{QStringLiteral("pad"),
                QString(quorvex::RequestReader(data).integer("kib", 1) * 1024, QLatin1Char('x'))}});
    }
};

// A handshake written by hand, so the Host and Origin headers are the
// test's.
struct RawClient {
    QTcpSocket socket;
    QByteArray received;

    RawClient(quint16 port, const QByteArray& host, const QByteArray& origin)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(10000);
        QByteArray request = "GET / HTTP/1.1\r\nHost: " + host
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (!origin.isEmpty())
            request += "Origin: " + origin + "\r\n";
        socket.write(request + "\r\n");
    }

    // Waits until the answer's head and n bytes after it have arrived (or
    // the server has closed).
    bool waitForHead(int after = 0)
    {
        return QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                const qsizetype head = received.indexOf("\r\n\r\n");
                return (head >= 0 && received.size() >= head + 4 + after)
                    || socket.state() != QAbstractSocket::ConnectedState;
            },
            10000);
    }
};

// One text frame as a client sends it: masked.
QByteArray clientFrame(const QByteArray& text)
{
    QByteArray frame(1, char(0x81));
    if (text.size() < 126) {
        frame.append(char(0x80 | text.size()));
    } else {
        frame.append(char(0x80 | 126)).append(char(text.size() >> 8)).append(char(text.size() & 0xFF));
    }
    const QByteArray mask("\x11\x22\x33\x44", 4);
    frame.append(mask);
    for (qsizetype i = 0; i < text.size(); ++i)
        frame.append(char(text[i] ^ mask[i % 4]));
    return frame;
}

// The code and reason of the close frame among the frames the server sent
// after the handshake's head; code -1 when none has come yet.
std::pair<int, QByteArray> closeFrameIn(const QByteArray& received)
{
    qsizetype at = received.indexOf("\r\n\r\n");
    if (at < 0)
        return {-1, {}};
    at += 4;
    const auto* p = reinterpret_cast<const uchar*>(received.constData());
    while (received.size() - at >= 2) {
        quint64 length = p[at + 1] & 0x7F;
        qsizetype header = 2;
        if (length == 126) {
            if (received.size() - at < 4)
                break;
            length = quint64(p[at + 2]) << 8 | p[at + 3];
            header = 4;
        } else if (length == 127) {
            if (received.size() - at < 10)
                break;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = length << 8 | p[at + 2 + i];
            header = 10;
        }
        if (quint64(received.size() - at - header) < length)
            break;
        if ((p[at] & 0x0F) == 0x8 && length >= 2)
            return {p[at + header] << 8 | p[at + header + 1],
                received.mid(at + header + 2, qsizetype(length) - 2)};
        at += header + qsizetype(length);
    }
    return {-1, {}};
}

// The server's end of the client connected from the local port.
QWebSocket* serverSocketFor(WebSocketServer& server, quint16 localPort)
{
    for (QWebSocket* socket : server.findChildren<QWebSocket*>()) {
        if (socket->peerPort() == localPort)
            return socket;
    }
    return nullptr;
}

// Pings as a client sends them: masked, with the largest payload a control
// frame may carry.
QByteArray clientPings(int count)
{
    QByteArray ping("\x89\xFD\0\0\0\0", 6); // 0x80 | 125, mask 0
    ping.append(QByteArray(125, 'p'));
    return ping.repeated(count);
}

// Whether the serial layer has reported a failed attempt to open a busy
// port: its open is then waiting in its retry loop.
std::atomic<bool> busyRetrySeen {false};
QtMessageHandler previousHandler = nullptr;
void watchOpenRetries(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("attempt 1 failed")))
        busyRetrySeen = true;
    if (previousHandler)
        previousHandler(type, context, message);
}

// A client's request being served by a handler that waits on a busy serial
// port (another program holds the transmitter's port): its open retries in a
// nested event loop, in which this test's own code runs only from events.
// Once the open is retrying, `during` sends `sent` more requests; once the
// server has read them all (or closed the client), another client asks
// once, and its answer lets the port go.
struct BusyPort {
    ApiRig api;
    ApiClient& client;
    std::unique_ptr<ApiClient> other;
    std::unique_ptr<QSerialPort> holder = std::make_unique<QSerialPort>();
    QStringList arrivals; // "A:<event>" and "B:<event>" in the order they came
    qsizetype connectAt = -1;
    // How the server closed the first client, -1 while it has not.
    int closeCode = -1;
    QString closeReason;
    int receivedFromA = 0; // messages of the first client the server has read

    BusyPort() : client(api.client())
    {
        api.addHandler<ProbeHandler>();
        api.addHandler<quorvex::WsDeviceHandler>();
        holder->setPortName(api.rig().transmitter().portName());
        other = api.connectClient();
        QVERIFY(client.waitConnected());
        QVERIFY(QTest::qWaitFor([&] { return api.server().clientCount() == 2; }, 10000));
        QWebSocket* held = serverSocketFor(api.server(), client.socket.localPort());
        QVERIFY(held);
        QObject::connect(held, &QWebSocket::textMessageReceived, &client, [this] { ++receivedFromA; });
        QObject::connect(held, &QWebSocket::aboutToClose, &client, [this, held] {
            closeCode = held->closeCode();
            closeReason = held->closeReason();
        });
        QObject::connect(&client.socket, &QWebSocket::textMessageReceived, &client,
            [this](const QString& text) { arrivals.append(QStringLiteral("A:") + eventOf(text)); });
        QObject::connect(
            &other->socket, &QWebSocket::textMessageReceived, other.get(), [this](const QString& text) {
                arrivals.append(QStringLiteral("B:") + eventOf(text));
                holder.reset();
            });
    }
    ~BusyPort()
    {
        if (previousHandler)
            qInstallMessageHandler(std::exchange(previousHandler, nullptr));
    }
    static QString eventOf(const QString& text)
    {
        return QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("event")).toString();
    }

    // Returns once the connect has been answered; false when the port
    // could not be held or the open never waited.
    bool connectWhileBusy(const std::function<void()>& during, int sent)
    {
        if (!holder->open(QIODevice::ReadWrite))
            return false;
        busyRetrySeen = false;
        previousHandler = qInstallMessageHandler(watchOpenRetries);
        bool ran = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!ran && busyRetrySeen) {
                ran = true;
                qInstallMessageHandler(std::exchange(previousHandler, nullptr));
                during();
            }
            if (ran && (receivedFromA >= 1 + sent || closeCode >= 0)) {
                poll.stop();
                other->post(QStringLiteral("test_owner"));
            }
        });
        poll.start();
        connectAt = client.post(QStringLiteral("action_connect_transmitter"),
            {{QStringLiteral("port"), api.rig().transmitter().portName()}});
        client.waitFor(
            [&] {
                return arrivals.contains(QStringLiteral("A:action_connect_transmitter"))
                    || !client.isConnected();
            },
            20000);
        return ran;
    }
};

quorvex::ApiTiming withCloseGrace(int ms)
{
    quorvex::ApiTiming timing;
    timing.clientCloseGraceMs = ms;
    return timing;
}

// A well-behaved client and a raw one that misbehaves, on a server with the
// probe handler; `held` is the server's end of the raw one, and how the
// server closed it is recorded.
struct MisbehavingClient {
    velt::test::ApiTimingScope scope;
    ApiRig api;
    ApiClient& good;
    std::unique_ptr<RawClient> raw;
    QPointer<QWebSocket> held;
    int closeCode = -1;
    QString closeReason;

    explicit MisbehavingClient(int closeGraceMs) : scope(withCloseGrace(closeGraceMs)), good(api.client())
    {
        api.addHandler<ProbeHandler>();
    }
    bool connectRaw()
    {
        const quint16 port = api.server().port();
        raw = std::make_unique<RawClient>(port, "127.0.0.1:" + QByteArray::number(port), QByteArray());
        if (!raw->waitForHead() || !QTest::qWaitFor([&] { return api.server().clientCount() == 2; }, 10000))
            return false;
        held = serverSocketFor(api.server(), raw->socket.localPort());
        if (!held)
            return false;
        QObject::connect(held, &QWebSocket::aboutToClose, held, [this] {
            closeCode = held->closeCode();
            closeReason = held->closeReason();
        });
        return true;
    }
};

// The close code of the first frame after the handshake's head, -1 when
// there is none.
int closeCodeOf(const QByteArray& received)
{
    const qsizetype head = received.indexOf("\r\n\r\n");
    if (head < 0 || received.size() < head + 8)
        return -1;
    const auto* frame = reinterpret_cast<const uchar*>(received.constData() + head + 4);
    if (frame[0] != 0x88)
        return -1;
    return (frame[2] << 8) | frame[3];
}

} // namespace

class TestWebSocketServer : public QObject {
    Q_OBJECT

    int firewallCalls = 0;

private Q_SLOTS:
    void initTestCase()
    {
        quorvex::Firewall::setHook([this](const QString& rule, quint16) {
            QCOMPARE(rule, QStringLiteral("Drovane Quorvex"));
            ++firewallCalls;
        });
    }

    void cleanupTestCase() { quorvex::Firewall::setHook({}); }

    // The server's own error replies; the connection stays open after each.
    void errors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("source");

        const QString noSource; // the member is absent
        QTest::newRow("array") << "[1,2]"
                               << "Invalid JSON: " << noSource;
        QTest::newRow("number") << "42"
                                << "Invalid JSON: " << noSource;
        QTest::newRow("not JSON") << "{event: x"
                                  << "Invalid JSON: " << noSource;
        QTest::newRow("no event") << R"({"data":{}})"
                                  << "Missing 'event' field" << noSource;
        QTest::newRow("numeric event") << R"({"event":5})"
                                       << "Missing 'event' field" << noSource;
        QTest::newRow("empty event") << R"({"event":""})"
                                     << "Missing 'event' field" << noSource;
        QTest::newRow("subscribe in capitals") << R"({"event":"ACTION_SUBSCRIBE"})"
                                               << "Unknown event: ACTION_SUBSCRIBE"
                                               << "ACTION_SUBSCRIBE";
        QTest::newRow("unclaimed") << R"({"event":"get_nothing","data":[1]})"
                                   << "Unknown event: get_nothing"
                                   << "get_nothing";
    }

    void errors()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QString, source);
        ApiRig api;
        const QJsonObject reply = api.client().sendText(text);
        QCOMPARE(reply.value("event").toString(), QStringLiteral("error"));
        QVERIFY2(reply.value("message").toString().startsWith(message),
            qPrintable(reply.value("message").toString()));
        if (message.startsWith(QLatin1String("Invalid JSON: ")))
            QVERIFY(reply.value("message").toString().size() > message.size());
        QCOMPARE(reply.contains("source"), !source.isNull());
        if (!source.isNull())
            QCOMPARE(reply.value("source").toString(), source);
        QCOMPARE(api.client().request("action_subscribe").value("success"), QJsonValue(true));
    }

    void subscriptions()
    {
        ApiRig api;
        auto* probe = api.addHandler<ProbeHandler>();
        ApiClient& client = api.client();

        // Without data: a bare success, nothing subscribed.
        QCOMPARE(client.request("action_subscribe", {}, false),
            json(R"({"event":"action_subscribe","success":true})"));
        client.subscribe({"event_probe"});
        client.subscribe({"event_probe"});
        probe->push("event_probe", 1);
        probe->push("event_other", 2);
        QCOMPARE(
            client.request("test_owner").value("event"), QJsonValue("test_owner")); // everything has arrived
        QCOMPARE(client.pushes("event_probe").size(), 1);
        QCOMPARE(client.pushes("event_probe").first(), json(R"({"event":"event_probe","data":{"n":1}})"));
        QVERIFY(client.pushes("event_other").isEmpty());

        QCOMPARE(client.request(
                     "action_unsubscribe", {{"events", QJsonArray {"event_probe", "never_subscribed", 3}}}),
            json(R"({"event":"action_unsubscribe","success":true})"));
        probe->push("event_probe", 2);
        client.request("test_owner");
        QCOMPARE(client.pushes("event_probe").size(), 1);
    }

    // Only names a handler pushes can be subscribed to; the reply lists
    // what it refused, the rest is subscribed.
    void subscriptionRefusals()
    {
        ApiRig api;
        auto* probe = api.addHandler<ProbeHandler>();
        ApiClient& client = api.client();
        const QJsonObject reply = client.request("action_subscribe",
            {{"events", QJsonArray {"event_probe", "test_owner", "event_never", 7, "event_other"}}});
        QCOMPARE(reply,
            json(R"({"event":"action_subscribe","success":false,"refused":["test_owner","event_never",7],
                     "message":"Unknown push events were not subscribed"})"));
        probe->push("event_probe", 1);
        probe->push("event_other", 2);
        QVERIFY(client.waitForPushes("event_other"));
        QCOMPARE(client.pushes("event_probe").size(), 1);
    }

    // A client that does not read its replies is closed once they pile up
    // beyond the limit (policy violation), and its connection and what it
    // held are freed: at once when it takes the close, after the grace time
    // when it never reads again. Meanwhile the others are served.
    void floodClientIsClosed_data()
    {
        QTest::addColumn<bool>("readsLater");
        QTest::newRow("never reads again") << false;
        QTest::newRow("reads later") << true;
    }

    void floodClientIsClosed()
    {
        QFETCH(bool, readsLater);
        MisbehavingClient t(readsLater ? 3600 * 1000 : 100);
        QVERIFY(t.connectRaw());
        ApiRig& api = t.api;
        ApiClient& good = t.good;
        RawClient& flood = *t.raw;
        const QPointer<QWebSocket>& held = t.held;

        // Stop reading: the replies fill the kernel's buffers, then the
        // server's.
        flood.socket.setReadBufferSize(1);
        const QByteArray request = clientFrame(R"({"event":"test_big","data":{"kib":200}})");
        for (int i = 0; i < 100; ++i)
            flood.socket.write(request);
        QVERIFY(QTest::qWaitFor([&] { return api.server().clientCount() == 1; }, 60000));
        QCOMPARE(good.request("test_owner").value("event"), QJsonValue("test_owner"));

        if (readsLater) {
            flood.socket.setReadBufferSize(0);
            std::pair<int, QByteArray> close;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    flood.received += flood.socket.readAll();
                    close = closeFrameIn(flood.received);
                    return close.first >= 0;
                },
                60000));
            QCOMPARE(close.first, int(QWebSocketProtocol::CloseCodePolicyViolated));
            QCOMPARE(close.second, QByteArray("Replies not read"));
        }
        QVERIFY(QTest::qWaitFor([&] { return held.isNull(); }, 60000));
        QCOMPARE(good.request("test_owner").value("event"), QJsonValue("test_owner"));
    }

    // Requests that come faster than they are served: the client is closed
    // before its queue outgrows the limit.
    void tooManyRequests()
    {
        ApiRig api;
        api.addHandler<ProbeHandler>();
        const QByteArray port = QByteArray::number(api.server().port());
        RawClient eager(api.server().port(), "127.0.0.1:" + port, {});
        QVERIFY(eager.waitForHead());
        QByteArray burst;
        for (int i = 0; i < 4 * WebSocketServer::kMaxQueuedRequests; ++i)
            burst += clientFrame(R"({"event":"test_owner"})");
        eager.socket.write(burst);
        std::pair<int, QByteArray> close;
        QVERIFY(QTest::qWaitFor(
            [&] {
                eager.received += eager.socket.readAll();
                close = closeFrameIn(eager.received);
                return close.first >= 0;
            },
            60000));
        QCOMPARE(close.first, int(QWebSocketProtocol::CloseCodePolicyViolated));
        QCOMPARE(close.second, QByteArray("Too many requests"));
        QVERIFY(QTest::qWaitFor([&] { return api.server().clientCount() == 0; }, 10000));
    }

    // Requests that arrive while the same client's request is being served
    // by a handler that waits (a port that stays busy) queue behind it and
    // are answered after it, in order, while other clients are served. The
    // queue is limited in UTF-8 bytes, as each message is, not in the
    // two bytes a character takes in memory.
    void requestsBehindBusyPort_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("character");
        QTest::addColumn<bool>("closed");

        QTest::newRow("one small request") << 1 << 1 << "a" << false;
        QTest::newRow("nine of 68 KiB (612 KiB)") << 9 << 68 * 1024 << "a" << false;
        QTest::newRow("five of 250 KiB (1.25 MiB)") << 5 << 250 * 1024 << "a" << true;
        // 240 KiB each in UTF-8, 160 KiB in memory.
        QTest::newRow("five of 80 K three-byte characters (1.2 MiB)") << 5 << 80 * 1024 << "\u4e2d" << true;
    }

    void requestsBehindBusyPort()
    {
        QFETCH(int, count);
        QFETCH(int, characters);
        QFETCH(QString, character);
        QFETCH(bool, closed);
        BusyPort busy;
        const QString padding = character.repeated(characters);
        QVERIFY(busy.connectWhileBusy(
            [&] {
                for (int i = 0; i < count; ++i)
                    busy.client.post(QStringLiteral("test_read"),
                        {{QStringLiteral("n"), i}, {QStringLiteral("s"), padding}});
                if (!closed)
                    busy.client.post(QStringLiteral("get_transmitter_status"));
            },
            closed ? count : count + 1));
        // The other client was answered while the connect waited.
        QVERIFY(busy.arrivals.indexOf(QStringLiteral("B:test_owner")) >= 0);
        if (closed) {
            QVERIFY(busy.client.waitDisconnected());
            QCOMPARE(busy.closeCode, int(QWebSocketProtocol::CloseCodePolicyViolated));
            QCOMPARE(busy.closeReason, QStringLiteral("Too many requests"));
            QVERIFY(!busy.arrivals.contains(QStringLiteral("A:action_connect_transmitter")));
            QVERIFY(QTest::qWaitFor([&] { return busy.api.server().clientCount() == 1; }, 10000));
            return;
        }
        QVERIFY(
            !busy.client.waitForReply(busy.connectAt, QStringLiteral("get_transmitter_status")).isEmpty());
        QStringList expected {QStringLiteral("B:test_owner"), QStringLiteral("A:action_connect_transmitter")};
        for (int i = 0; i < count; ++i)
            expected.append(QStringLiteral("A:test_read"));
        expected.append(QStringLiteral("A:get_transmitter_status"));
        QCOMPARE(busy.arrivals, expected);
        QCOMPARE(busy.client.messages.first().value("success"), QJsonValue(true));
        for (int i = 0; i < count; ++i) {
            const QJsonObject data = busy.client.messages.at(1 + i).value("data").toObject();
            QCOMPARE(data.value("n"), QJsonValue(i));
            QCOMPARE(data.value("s").toString().size(), padding.size());
        }
        QCOMPARE(dataOf(busy.client.messages.last()).value("connected"), QJsonValue(true));
    }

    // A client that pings without reading the pongs: they count against
    // what may wait unread for it like replies do, it is closed (policy
    // violation) once they pass the limit, by no more than one read's
    // worth, and what it held is freed. The others are served meanwhile.
    void pingFlood()
    {
        MisbehavingClient t(100);
        QVERIFY(t.connectRaw());
        RawClient& flood = *t.raw;
        const QPointer<QWebSocket>& held = t.held;
        const int& closeCode = t.closeCode;

        // Never reads again; its system buffer fills, then the server's.
        flood.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        flood.socket.setReadBufferSize(1);
        const QByteArray burst = clientPings(1000);
        constexpr qint64 kGiveUpBytes = 64LL * 1024 * 1024;
        qint64 sent = 0;
        qint64 mostQueued = 0;
        const bool droppedInTime = QTest::qWaitFor(
            [&] {
                if (held)
                    mostQueued = std::max(mostQueued, held->bytesToWrite());
                if (closeCode >= 0 || sent > kGiveUpBytes)
                    return true;
                if (flood.socket.state() == QAbstractSocket::ConnectedState
                    && flood.socket.bytesToWrite() < 4 * burst.size()) {
                    flood.socket.write(burst);
                    sent += burst.size();
                }
                return false;
            },
            120000);
        QVERIFY(droppedInTime);
        QVERIFY2(closeCode >= 0,
            qPrintable(QStringLiteral("still open after %1 MiB of pings, %2 MiB queued to it")
                           .arg(sent >> 20)
                           .arg(mostQueued >> 20)));
        QCOMPARE(closeCode, int(QWebSocketProtocol::CloseCodePolicyViolated));
        QCOMPARE(t.closeReason, QStringLiteral("Replies not read"));
        QVERIFY2(mostQueued <= WebSocketServer::kMaxUnsentBytes + 4 * WebSocketServer::kReceiveBufferBytes,
            qPrintable(QString::number(mostQueued)));
        QCOMPARE(t.good.request("test_owner").value("event"), QJsonValue("test_owner"));
        QVERIFY(QTest::qWaitFor([&] { return held.isNull(); }, 60000));
        QCOMPARE(t.api.server().clientCount(), 1);
        QCOMPARE(t.good.request("test_owner").value("event"), QJsonValue("test_owner"));
    }

    // Pushes go to subscribers only, replies to their sender only; a push
    // a request causes arrives before its reply.
    void routing()
    {
        ApiRig api;
        api.addHandler<ProbeHandler>();
        ApiClient& subscribed = api.client();
        std::unique_ptr<ApiClient> other = api.connectClient();
        subscribed.subscribe({"event_probe"});

        other->request("test_push_then_reply");
        QVERIFY(subscribed.waitForPushes("event_probe"));
        QCOMPARE(other->indexOf("event_probe"), -1);
        QCOMPARE(subscribed.indexOf("test_push_then_reply"), -1);

        subscribed.clear();
        subscribed.request("test_push_then_reply");
        QVERIFY(subscribed.indexOf("event_probe") >= 0);
        QVERIFY(subscribed.indexOf("event_probe") < subscribed.indexOf("test_push_then_reply"));

        // A client that comes back starts with nothing subscribed.
        subscribed.socket.close();
        QVERIFY(QTest::qWaitFor([&] { return api.server().clientCount() == 1; }, 10000));
        std::unique_ptr<ApiClient> again = api.connectClient();
        other->request("test_push_then_reply");
        again->request("test_owner");
        QVERIFY(again->pushes("event_probe").isEmpty());
    }

    void handlerReplies()
    {
        ApiRig api;
        auto* first = api.addHandler<ProbeHandler>();
        Q_UNUSED(first);
        ApiClient& client = api.client();

        // An empty object is sent as such.
        client.sendText(QStringLiteral(R"({"event":"test_empty"})"));
        QCOMPARE(client.texts.last(), QStringLiteral("{}"));
        // A listed name without a branch gets the handler's fallback.
        QCOMPARE(client.request("test_unbranched"),
            json(
                R"({"event":"error","source":"test_unbranched","message":"Unhandled event in probe handler"})"));
        // The last registration of a name wins.
        auto* second = api.addHandler<ProbeHandler>();
        second->name = QStringLiteral("second");
        QCOMPARE(client.request("test_owner").value("data").toObject().value("owner"), QJsonValue("second"));
    }

    // What a handler reads from a request as the server hands it on: a
    // missing "data", or one that is not an object, gives every member its
    // fallback; a member of another type refuses the request with its name.
    void readers_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("refusal");

        const QString defaults = R"({"n":-7,"s":"","b":true,"x":1.5})";
        QTest::newRow("no data") << R"({"event":"test_read"})" << defaults << QString();
        QTest::newRow("data not an object") << R"({"event":"test_read","data":"x"})" << defaults << QString();
        QTest::newRow("right types") << R"({"event":"test_read","data":{"n":5,"s":"a","b":false,"x":2}})"
                                     << R"({"n":5,"s":"a","b":false,"x":2})" << QString();
        QTest::newRow("whole double") << R"({"event":"test_read","data":{"n":5.0}})"
                                      << R"({"n":5,"s":"","b":true,"x":1.5})" << QString();
        QTest::newRow("wrong types") << R"({"event":"test_read","data":{"n":"5","s":4,"b":1,"x":"2"}})"
                                     << QString() << "'n' must be a whole number";
        QTest::newRow("fraction") << R"({"event":"test_read","data":{"n":5.5}})" << QString()
                                  << "'n' must be a whole number";
        QTest::newRow("beyond int") << R"({"event":"test_read","data":{"n":3000000000}})" << QString()
                                    << "'n' must be a whole number";
        QTest::newRow("null") << R"({"event":"test_read","data":{"s":"a","b":null}})" << QString()
                              << "'b' must be true or false";
    }

    void readers()
    {
        QFETCH(QString, request);
        QFETCH(QString, data);
        QFETCH(QString, refusal);
        ApiRig api;
        api.addHandler<ProbeHandler>();
        const QJsonObject reply = api.client().sendText(request);
        QCOMPARE(reply.value("data").toObject(), json(data));
        QCOMPARE(reply.value("message").toString(), refusal);
        QCOMPARE(reply.contains("success"), !refusal.isEmpty());
    }

    void startAndStop()
    {
        velt::test::ControllerRig rig;
        WebSocketServer server(&rig.controller());
        server.setMdnsPort(0);
        QSignalSpy counts(&server, &WebSocketServer::clientCountChanged);
        QVERIFY(!server.isListening());
        QCOMPARE(server.port(), quint16(0));

        QVERIFY(server.start(0));
        const quint16 port = server.port();
        QVERIFY(port != 0);
        QVERIFY(server.start(0));
        QCOMPARE(server.port(), port);

        std::vector<std::unique_ptr<ApiClient>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<ApiClient>(port));
            QVERIFY(clients.back()->waitConnected());
        }
        QVERIFY(QTest::qWaitFor([&] { return server.clientCount() == 3; }, 10000));
        QCOMPARE(counts.last().first().toInt(), 3);

        server.stop();
        QCOMPARE(counts.last().first().toInt(), 0);
        QCOMPARE(server.clientCount(), 0);
        QVERIFY(!server.isListening());
        for (auto& client : clients) {
            QVERIFY(client->waitDisconnected());
            QCOMPARE(client->socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
        }
        // The late disconnections change nothing.
        QTest::qWait(0);
        QCOMPARE(server.clientCount(), 0);

        QVERIFY(server.start(0));
        QVERIFY(server.isListening());
        // The firewall is asked once per run, whatever the starts and ports.
        QCOMPARE(firewallCalls, 1);
    }

    // Another site's web page, a rebinding DNS name, a crowd of clients and
    // an oversized message are refused; a phone is not.
    void access_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<int>("closeCode"); // 0: stays open; -1: refused at the handshake

        QTest::newRow("phone, no origin") << QByteArray("127.0.0.1:%1") << QByteArray() << 0;
        QTest::newRow("same host origin")
            << QByteArray("127.0.0.1:%1") << QByteArray("http://127.0.0.1:8080") << 0;
        QTest::newRow("localhost") << QByteArray("localhost:%1") << QByteArray("http://LOCALHOST") << 0;
        QTest::newRow("IPv6 loopback") << QByteArray("[::1]:%1") << QByteArray("http://[::1]:8080") << 0;
        QTest::newRow("other site") << QByteArray("127.0.0.1:%1") << QByteArray("https://evil.example") << -1;
        QTest::newRow("null origin") << QByteArray("127.0.0.1:%1") << QByteArray("null") << -1;
        QTest::newRow("other local name")
            << QByteArray("127.0.0.1:%1") << QByteArray("http://localhost:3000") << 1008;
        QTest::newRow("rebinding name") << QByteArray("evil.example:%1") << QByteArray() << 1008;
        QTest::newRow("rebinding name with its origin")
            << QByteArray("evil.example:%1") << QByteArray("http://evil.example:%1") << -1;
    }

    void access()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, origin);
        QFETCH(int, closeCode);
        ApiRig api;
        const QByteArray port = QByteArray::number(api.server().port());
        RawClient raw(api.server().port(), host.replace("%1", port), origin.replace("%1", port));
        QVERIFY(raw.waitForHead());
        if (closeCode < 0) {
            QVERIFY2(raw.received.startsWith("HTTP/1.1 403"), raw.received.constData());
        } else {
            QVERIFY2(raw.received.startsWith("HTTP/1.1 101"), raw.received.constData());
            if (closeCode > 0) {
                QVERIFY(raw.waitForHead(4));
                QCOMPARE(closeCodeOf(raw.received), closeCode);
            } else {
                QVERIFY(QTest::qWaitFor([&] { return api.server().clientCount() == 1; }, 10000));
                QCOMPARE(closeCodeOf(raw.received + raw.socket.readAll()), -1);
                return;
            }
        }
        QCOMPARE(api.server().clientCount(), 0);
    }

    void clientLimit()
    {
        ApiRig api;
        std::vector<std::unique_ptr<ApiClient>> clients;
        for (int i = 0; i < WebSocketServer::kMaxClients; ++i)
            clients.push_back(api.connectClient());
        QCOMPARE(api.server().clientCount(), WebSocketServer::kMaxClients);

        ApiClient extra(api.server().port());
        QVERIFY(extra.waitDisconnected());
        QCOMPARE(extra.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        QCOMPARE(extra.socket.closeReason(), QStringLiteral("Too many clients"));
        QCOMPARE(api.server().clientCount(), WebSocketServer::kMaxClients);

        // A place that frees up can be taken again.
        clients.front()->socket.close();
        QVERIFY(QTest::qWaitFor(
            [&] { return api.server().clientCount() < WebSocketServer::kMaxClients; }, 10000));
        clients.push_back(api.connectClient());
        QCOMPARE(clients.back()->request("action_subscribe").value("success"), QJsonValue(true));
    }

    // A client that vanishes without a close (a phone out of the Wi-Fi, out
    // of battery, asleep) answers no ping: it is closed and its place comes
    // back, subscribed or not. One that answers stays however quiet it is,
    // also through a stall of the program longer than the pings.
    void vanishedClients_data()
    {
        QTest::addColumn<bool>("subscribed");
        QTest::newRow("not subscribed") << false;
        QTest::newRow("subscribed") << true;
    }

    void vanishedClients()
    {
        QFETCH(bool, subscribed);
        quorvex::ApiTiming timing;
        timing.clientPingMs = 400;
        timing.clientCloseGraceMs = 100;
        velt::test::ApiTimingScope scope(timing);
        ApiRig api;
        api.addHandler<ProbeHandler>();
        ApiClient& quiet = api.client();
        const quint16 port = api.server().port();
        const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
        std::vector<std::unique_ptr<RawClient>> gone;
        for (int i = 1; i < WebSocketServer::kMaxClients; ++i) {
            gone.push_back(std::make_unique<RawClient>(port, host, QByteArray()));
            QVERIFY(gone.back()->waitForHead());
            if (subscribed)
                gone.back()->socket.write(
                    clientFrame(R"({"event":"action_subscribe","data":{"events":["event_probe"]}})"));
        }
        // Each became a client, and from here on sends nothing and reads
        // nothing.
        for (const auto& raw : gone)
            QVERIFY2(raw->received.startsWith("HTTP/1.1 101"), raw->received.constData());
        QVERIFY(QTest::qWaitFor([&] { return api.server().clientCount() == 1; }, 10000));
        std::vector<std::unique_ptr<ApiClient>> phones;
        for (int i = 1; i < WebSocketServer::kMaxClients; ++i)
            phones.push_back(api.connectClient());
        QCOMPARE(api.server().clientCount(), WebSocketServer::kMaxClients);

        // Quiet for many pings, and a stall of three.
        QTest::qWait(6 * timing.clientPingMs);
        QThread::msleep(3 * timing.clientPingMs);
        QTest::qWait(6 * timing.clientPingMs);
        QVERIFY(quiet.isConnected());
        QCOMPARE(api.server().clientCount(), WebSocketServer::kMaxClients);
        QCOMPARE(quiet.request("test_owner").value("event"), QJsonValue("test_owner"));
    }

    // Connections that never send a handshake: beyond the bound the oldest
    // gives way at once, the rest are closed when their time is up, and a
    // phone that connects among them is answered.
    void unfinishedHandshakes()
    {
        quorvex::ApiTiming timing;
        timing.handshakeMs = 2000;
        velt::test::ApiTimingScope scope(timing);
        ApiRig api;
        api.addHandler<ProbeHandler>();
        constexpr int kStrangers = 25;
        velt::test::LoopbackCrowd crowd(
            api.server().port(), QHostAddress(QStringLiteral("127.0.0.2")), kStrangers, false);
        QVERIFY(crowd.gather());
        QVERIFY(QTest::qWaitFor(
            [&] { return crowd.closedCount() >= kStrangers - WebSocketServer::kMaxHandshaking; }, 10000));
        ApiClient& phone = api.client();
        QCOMPARE(phone.request("test_owner").value("event"), QJsonValue("test_owner"));
        QVERIFY(QTest::qWaitFor([&] { return crowd.closedCount() == kStrangers; }, 20000));
        QVERIFY(phone.isConnected());
        QCOMPARE(api.server().clientCount(), 1);
    }

    void messageLimit()
    {
        ApiRig api;
        ApiClient& client = api.client();
        QString big = QStringLiteral("{\"event\":\"x\",\"data\":{\"pad\":\"");
        big += QString(int(WebSocketServer::kMaxMessageBytes), QLatin1Char('a')) + QStringLiteral("\"}}");
        client.socket.sendTextMessage(big);
        QVERIFY(client.waitDisconnected());
        QCOMPARE(client.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        QVERIFY(QTest::qWaitFor([&] { return api.server().clientCount() == 0; }, 10000));
    }

    // An outside implementation of the protocol: python3-websockets.
    void outsideClient()
    {
        ApiRig api;
        api.addHandler<ProbeHandler>();
        const QString script = QFINDTESTDATA("wsclient.py");
        QVERIFY(!script.isEmpty());
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {script, QString::number(api.server().port())});
        QVERIFY(QTest::qWaitFor([&] { return python.state() == QProcess::NotRunning; }, 60000));
        QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0,
            python.readAllStandardError().constData());
    }

    // The server starts the responder on the port it is given.
    void advertises()
    {
        velt::test::ControllerRig rig;
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::AnyIPv4, 0));
        const quint16 mdnsPort = probe.localPort();
        probe.close();
        WebSocketServer server(&rig.controller());
        server.setMdnsPort(mdnsPort);
        QVERIFY(server.start(0));
        QVERIFY(server.mdnsResponder());
        QCOMPARE(server.mdnsResponder()->port(), mdnsPort);
        QCOMPARE(server.mdnsResponder()->fqdn(), QByteArray("drovane-transmitter.local"));
        server.stop();
        QVERIFY(!server.mdnsResponder());
    }
};

VELT_TEST_MAIN(TestWebSocketServer)
#include "tst_websocketserver.moc"
