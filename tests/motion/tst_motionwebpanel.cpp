#include "support/testmain.h"

#include "motion/motionsystemcontroller.h"
#include "motion/motionwebpanel.h"
#include "platform/lanaddress.h"
#include "support/freeports.h"
#include "support/loopbackcrowd.h"
#include "support/motionboardsimulator.h"
#include "support/motionrig.h"
#include "support/refusingdisk.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <functional>
#include <limits>
#include <memory>

using quorvex::MotionSystemController;
using quorvex::MotionTiming;
using quorvex::MotionWebPanel;
using velt::test::LoopbackCrowd;
using velt::test::MotionBoardSimulator;

namespace {

struct Reply {
    int status = 0;
    QByteArray reason;
    QByteArray type;
    QByteArray body;
    QByteArray raw; // everything the server sent
};

Reply parse(const QByteArray& raw)
{
    Reply r;
    r.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = raw.left(end).split('\n');
    if (end < 0 || lines.isEmpty())
        return r;
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    r.status = status.value(1).toInt();
    r.reason = lines.first().trimmed().mid(status.value(0).size() + status.value(1).size() + 2);
    for (const QByteArray& line : lines) {
        if (line.startsWith("Content-Type: "))
            r.type = line.mid(14).trimmed();
    }
    r.body = raw.mid(end + 4);
    return r;
}

// A raw client: sends the pieces one event-loop turn apart, then reads until
// the server closes. `from`: the loopback address it connects from.
Reply exchange(quint16 port, const QList<QByteArray>& pieces, int waitMs = 10000,
    const QHostAddress& from = QHostAddress::LocalHost)
{
    QTcpSocket socket;
    socket.bind(from);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, waitMs))
        return {};
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        socket.flush();
        QTest::qWait(20);
    }
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, waitMs))
        return {}; // the server never closed: no reply to trust
    received += socket.readAll();
    return parse(received);
}

// From now on no client of a new panel runs out of time, however slow this
// machine is.
void untimedRequests()
{
    MotionTiming timing;
    timing.webRequestTimeoutMs = 3600 * 1000;
    MotionTiming::setCurrent(timing);
}

// Opens `count` connections from the loopback address `from` to `port`,
// each sending sent(i) and holding on, and adds them to `held`. Each gets
// turns of the event loop to be taken in and read before the next comes.
bool hold(std::vector<std::unique_ptr<QTcpSocket>>& held, quint16 port, const char* from, int count,
    const std::function<QByteArray(int)>& sent)
{
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QLatin1String(from)));
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (!QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }))
            return false;
        socket->write(sent(i));
        socket->flush();
        QTest::qWait(20);
        held.push_back(std::move(socket));
    }
    return true;
}

// The panel's clock, which moves only when a test moves it.
qint64 panelClockMs = 0;

// The board, the controller greeted and ready, and the panel listening on
// loopback, on a clock of its own.
class Rig {
public:
    Rig()
    {
        velt::test::forgetMotionSettings();
        panelClockMs = 1000000;
        MotionTiming timing = MotionTiming::current();
        timing.clock = [] { return panelClockMs; };
        MotionTiming::setCurrent(timing);
        controller = std::make_unique<MotionSystemController>();
        panel = std::make_unique<MotionWebPanel>(controller.get());
        panel->setListenAddress(QHostAddress::LocalHost);
    }

    bool start()
    {
        const quint16 base = velt::test::freePortRun(MotionWebPanel::kPortsTried);
        return base != 0 && panel->start(base);
    }

    bool greet() { return velt::test::greetMotionBoard(*controller, board); }
    // The board greeted, the panel listening and a sine test running.
    bool testUnderway()
    {
        return greet() && start() && controller->startTest(MotionSystemController::Pitch, 20, 50, 30);
    }
    // A phone's STOP, sent on a connection of its own, was carried out.
    static bool stopped(const Reply& reply)
    {
        return reply.status == 200 && reply.body == "test stopped - recentered";
    }
    // The last set-points the board got put every actuator at the centre.
    bool centred() const
    {
        const QList<velt::test::MotionFrameRecord> frames = board.framesOf('6');
        return !frames.isEmpty()
            && frames.last().setPoints()
            == (std::array<int, 6> {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF});
    }

    bool setState(const QByteArray& state)
    {
        board.setState(state);
        board.sendHeartbeat();
        return QTest::qWaitFor([&] { return controller->controllerState() == QString::fromLatin1(state); });
    }

    QByteArray withToken(const QByteArray& target) const
    {
        return target + (target.contains('?') ? "&key=" : "?key=") + panel->token().toLatin1();
    }

    // An action is stamped with its tap time, now on the panel's clock,
    // unless `stamped` is false.
    Reply request(const QByteArray& method, const QByteArray& target, bool stamped = true)
    {
        QByteArray full = withToken(target);
        if (method == "POST" && stamped)
            full += "&at=" + QByteArray::number(panelClockMs);
        return exchange(panel->port(), {method + ' ' + full + " HTTP/1.1\r\nHost: x\r\n\r\n"});
    }

    MotionBoardSimulator board;
    std::unique_ptr<MotionSystemController> controller;
    std::unique_ptr<MotionWebPanel> panel;
};

} // namespace

class TestMotionWebPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { MotionTiming::reset(); }

    // Requests that change nothing, and the malformed ones.
    void answersThatChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray cfg = R"({"a":100,"i":100,"p":75,"s":100,"t":140})";
        QTest::newRow("GET /cfg ignores its query")
            << QByteArray("GET") << QByteArray("/cfg?i=50") << 200 << cfg;
        QTest::newRow("path decoded") << QByteArray("GET") << QByteArray("/%63fg") << 200 << cfg;
        QTest::newRow("non-numeric value")
            << QByteArray("POST") << QByteArray("/cfg?i=abc") << 400 << QByteArray("bad params");
        QTest::newRow("no value at all")
            << QByteArray("POST") << QByteArray("/cfg") << 400 << QByteArray("bad params");
        QTest::newRow("PUT does not change settings")
            << QByteArray("PUT") << QByteArray("/cfg?i=50") << 405 << QByteArray("method not allowed");
        QTest::newRow("HEAD /cfg") << QByteArray("HEAD") << QByteArray("/cfg?i=50") << 405
                                   << QByteArray("method not allowed");
        QTest::newRow("dof above 4") << QByteArray("POST") << QByteArray("/test?dof=5&force=30") << 400
                                     << QByteArray("bad params");
        QTest::newRow("dof below 0") << QByteArray("POST") << QByteArray("/test?dof=-1&force=30") << 400
                                     << QByteArray("bad params");
        QTest::newRow("force 0") << QByteArray("POST") << QByteArray("/test?dof=2&force=0") << 400
                                 << QByteArray("bad params");
        QTest::newRow("force missing")
            << QByteArray("POST") << QByteArray("/test?dof=2") << 400 << QByteArray("bad params");
        QTest::newRow("move without mm")
            << QByteArray("POST") << QByteArray("/move?axis=1") << 400 << QByteArray("bad params");
        QTest::newRow("tap time not a number")
            << QByteArray("POST") << QByteArray("/move?axis=1&mm=40&at=soon") << 400
            << QByteArray("bad params");
        QTest::newRow("GET /test") << QByteArray("GET") << QByteArray("/test?dof=2&force=30") << 404
                                   << QByteArray("not found");
        QTest::newRow("POST /status")
            << QByteArray("POST") << QByteArray("/status") << 404 << QByteArray("not found");
        QTest::newRow("GET /home") << QByteArray("GET") << QByteArray("/home") << 404
                                   << QByteArray("not found");
        QTest::newRow("unknown path")
            << QByteArray("GET") << QByteArray("/admin") << 404 << QByteArray("not found");
    }

    void answersThatChangeNothing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        const Reply reply = rig.request(method, target);
        QTEST(reply.status, "status");
        QTEST(reply.body, "body");
        QCOMPARE(reply.type, reply.status == 200 ? QByteArray("application/json") : QByteArray("text/plain"));
        QCOMPARE(rig.controller->settings(), quorvex::MotionSystemSettings());
        QVERIFY(!rig.controller->testRunning());
        rig.controller->release(); // a frame to wait on: nothing came before it
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("R"));
    }

    void malformedRequestLine()
    {
        Rig rig;
        QVERIFY(rig.start());
        const Reply reply = exchange(rig.panel->port(), {"GARBAGE\r\n\r\n"});
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.reason, QByteArray("Bad Request"));
        QCOMPARE(reply.body, QByteArray("bad request"));
    }

    void settingsByPost()
    {
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        Reply reply = rig.request("POST", "/cfg?i=500&t=10");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("saved & applied"));
        QCOMPARE(rig.controller->settings(), (quorvex::MotionSystemSettings {100, 20, 100, 100, 75}));
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("C"));
        QCOMPARE(rig.board.settings(), (std::array<int, 5> {100, 20, 100, 100, 75}));

        reply = rig.request("POST", "/cfg?p=60");
        QCOMPARE(reply.body, QByteArray("saved & applied"));
        QCOMPARE(rig.controller->settings(), (quorvex::MotionSystemSettings {100, 20, 100, 100, 60}));

        // Also stored while the board is away, and the reply says so.
        rig.controller->disconnectFromPort();
        reply = rig.request("POST", "/cfg?s=50");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("saved - sent to the controller when it connects"));
        QCOMPARE(MotionSystemController().settings().speedPct, 50);

        // Connected, the board not heard from yet: they go once it answers.
        rig.board.clearRecords();
        QVERIFY(rig.controller->connectToPort(rig.board.portName()));
        reply = rig.request("POST", "/cfg?a=40");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("saved - sent to the controller when it answers"));
        rig.board.sendHeartbeat();
        QTRY_COMPARE(rig.board.settings(), (std::array<int, 5> {100, 20, 50, 40, 60}));
    }

    // With a store that cannot be read, the phone is told so, and SAVE
    // stores only what it sends: the board that connects keeps its own
    // settings for the rest. Saved with the board's own in view, the store
    // is whole again.
    void phoneSaveWithoutAStore()
    {
        Rig rig;
        rig.panel.reset();
        rig.controller.reset();
        const QString path = velt::test::motionStorePath();
        QVERIFY(velt::test::emptyMotionSettings());
        rig.controller = std::make_unique<MotionSystemController>();
        rig.panel = std::make_unique<MotionWebPanel>(rig.controller.get());
        rig.panel->setListenAddress(QHostAddress::LocalHost);
        QVERIFY(rig.start());
        const auto unreadable = [&rig] {
            return QJsonDocument::fromJson(rig.request("GET", "/status").body)
                .object()
                .value(QLatin1String("storeUnreadable"));
        };
        QCOMPARE(unreadable(), QJsonValue(true));

        QCOMPARE(rig.request("POST", "/cfg?i=30").body,
            QByteArray("saved - sent to the controller when it connects"));
        QCOMPARE(velt::test::fileContents(path), QByteArray("[General]\nintensity=30\n"));
        rig.board.setSettings({60, 60, 40, 30, 50});
        QVERIFY(rig.greet());
        QTRY_COMPARE(rig.board.settings(), (std::array<int, 5> {30, 60, 40, 30, 50}));
        QCOMPARE(velt::test::fileContents(path), QByteArray("[General]\nintensity=30\n"));
        QCOMPARE(unreadable(), QJsonValue(true));

        QCOMPARE(rig.request("POST", "/cfg?p=55").body, QByteArray("saved & applied"));
        QTRY_COMPARE(rig.board.settings(), (std::array<int, 5> {30, 60, 40, 30, 55}));
        QCOMPARE(MotionSystemController().settings(), (quorvex::MotionSystemSettings {30, 60, 40, 30, 55}));
        QCOMPARE(unreadable(), QJsonValue(false));
    }

    // The phone's settings outlive a board that restarts behind the open
    // port: the board gets them again, the phone's /cfg and the store keep
    // them, and an echo above them (or outside the ranges) shows nowhere.
    void phoneSettingsOutliveABoardRestart_data()
    {
        QTest::addColumn<bool>("longSilence"); // past the heartbeat watchdog
        QTest::newRow("short silence") << false;
        QTest::newRow("long silence") << true;
    }

    void phoneSettingsOutliveABoardRestart()
    {
        QFETCH(bool, longSilence);
        MotionTiming timing;
        timing.heartbeatGapMs = 1500;
        MotionTiming::setCurrent(timing);
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QCOMPARE(rig.request("POST", "/cfg?i=30&t=60").body, QByteArray("saved & applied"));
        const std::array<int, 5> saved {30, 60, 100, 100, 75};
        QTRY_COMPARE(rig.board.settings(), saved);
        const QByteArray cfg = R"({"a":100,"i":30,"p":75,"s":100,"t":60})";

        rig.board.clearRecords();
        rig.board.setSettings({100, 140, 100, 100, 75});
        if (longSilence)
            QTRY_VERIFY_WITH_TIMEOUT(rig.controller->controllerState().isEmpty(), 10000);
        else
            QTest::qWait(200);
        QVERIFY(rig.setState("homing"));
        QVERIFY(rig.setState("ready"));
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("CQCQ")); // at the homing and back in ready
        QCOMPARE(rig.board.settings(), saved);
        QCOMPARE(rig.request("GET", "/cfg").body, cfg);

        rig.board.setConfigEcho("#CFG i=500 t=999 s=100 a=100 p=75");
        rig.controller->sendFrame(QByteArray(1, 'Q'));
        QTRY_VERIFY(rig.board.commandLetters().endsWith("QC"));
        QCOMPARE(rig.request("GET", "/cfg").body, cfg);
        QCOMPARE(rig.board.settings(), saved);
        QCOMPARE(MotionSystemController().settings(), (quorvex::MotionSystemSettings {30, 60, 100, 100, 75}));
    }

    // SAVE over a disk or a folder that refuses the store: the phone hears
    // "not saved" and why, the file keeps every byte, and the board gets the
    // settings all the same: they are the user's until the program closes.
    void phoneSaveRefusedByTheDisk_data() { velt::test::addRefusingDiskRows({"full", "read-only", "sync"}); }

    void phoneSaveRefusedByTheDisk()
    {
        QFETCH(QString, disk);
        QFETCH(QString, reason);
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QCOMPARE(rig.request("POST", "/cfg?i=30&t=60&s=40&a=30&p=50").body, QByteArray("saved & applied"));
        const QString path = velt::test::motionStorePath();
        const QByteArray before = velt::test::fileContents(path);
        QVERIFY(before.contains("intensity=30"));
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("C"));
        rig.board.clearRecords();

        Reply reply;
        {
            const velt::test::RefusingDisk refusing(disk, QFileInfo(path).absolutePath());
            if (!refusing.active())
                QSKIP("this file system cannot make a folder read-only for root");
            reply = rig.request("POST", "/cfg?i=80");
        }
        QCOMPARE(reply.status, 500);
        QCOMPARE(reply.reason, QByteArray("Internal Server Error"));
        const QByteArray tail = " - they apply until the program closes";
        if (reason.isEmpty())
            QVERIFY2(reply.body.startsWith("not saved: ") && reply.body.endsWith(tail)
                    && reply.body.size() > 11 + tail.size(),
                reply.body.constData());
        else
            QCOMPARE(reply.body, "not saved: " + reason.toUtf8() + tail);
        QCOMPARE(velt::test::fileContents(path), before);
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("C"));
        QCOMPARE(rig.board.settings(), (std::array<int, 5> {80, 60, 40, 30, 50}));
        QCOMPARE(MotionSystemController().settings(), (quorvex::MotionSystemSettings {30, 60, 40, 30, 50}));
    }

    void statusDocument()
    {
        Rig rig;
        QVERIFY(rig.start());
        Reply reply = rig.request("GET", "/status");
        QCOMPARE(reply.body,
            QByteArray(
                R"({"axes":{},"connected":false,"lastTest":{"by":"","count":0,"end":""},)"
                R"("offCentre":false,"platform":5,"state":"","storeHoldsSome":true,"storeUnreadable":false,)"
                R"("testRunning":false,"time":1000000})"));

        rig.board.setPositions({{0, 75}, {1, -3}});
        QVERIFY(rig.greet());
        rig.controller->setPlatformDof(3);
        QVERIFY(rig.controller->startTest(MotionSystemController::Roll, 20, 50, 30));
        rig.board.hangUp(); // mid-test
        QTRY_VERIFY(!rig.controller->isConnected());
        QVERIFY(rig.board.comeBack());
        QVERIFY(rig.greet());
        panelClockMs += 1234;
        reply = rig.request("GET", "/status");
        QCOMPARE(reply.body,
            QByteArray(
                R"({"axes":{"0":75,"1":-3},"connected":true,"lastTest":{"by":"","count":1,"end":"lost"},)"
                R"("offCentre":true,"platform":3,"state":"ready","storeHoldsSome":true,"storeUnreadable":false,)"
                R"("testRunning":false,)"
                R"("time":1001234})"));
        // Every answer says when it was made, to tell it from an older status.
        QVERIFY2(reply.raw.contains("\r\nX-Panel-Time: 1001234\r\n"), reply.raw.constData());
    }

    // Whoever started it, the status says what the running test moves and
    // how far; nothing once it has ended.
    void statusNamesTheTestThatRuns_data()
    {
        QTest::addColumn<QString>("test");
        QTest::addColumn<int>("platform");
        QTest::addColumn<QByteArray>("named");
        QTest::newRow("sine test") << "sine" << 5
                                   << QByteArray(R"({"full":false,"name":"Pitch","travel":30})");
        QTest::newRow("traction loss")
            << "sine yaw" << 2 << QByteArray(R"({"full":false,"name":"Traction loss","travel":30})");
        QTest::newRow("board's test, one actuator")
            << "board 2" << 5 << QByteArray(R"({"full":false,"name":"actuator 3","travel":100})");
        QTest::newRow("board's test, all of two")
            << "board all" << 2 << QByteArray(R"({"full":false,"name":"Surge","travel":45})");
        QTest::newRow("full test") << "full" << 3
                                   << QByteArray(R"({"full":true,"name":"full system test","travel":100})");
    }

    void statusNamesTheTestThatRuns()
    {
        QFETCH(QString, test);
        QFETCH(int, platform);
        Rig rig;
        rig.board.setReportsTests(false);
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(rig.controller->setPlatformDof(platform));
        if (test == "sine")
            QVERIFY(rig.controller->startTest(MotionSystemController::Pitch, 30, 50, 30));
        else if (test == "sine yaw")
            QVERIFY(rig.controller->startTest(MotionSystemController::Yaw, 30, 50, 30));
        else if (test == "board 2")
            QVERIFY(rig.controller->startBoardTest(2, 150, 50, 30));
        else if (test == "board all")
            QVERIFY(rig.controller->startBoardTest(-1, 45, 50, 30));
        else
            QVERIFY(rig.controller->startFullTest(5));
        const QJsonObject running = QJsonDocument::fromJson(rig.request("GET", "/status").body).object();
        QVERIFY(running.value("testRunning").toBool());
        QTEST(QJsonDocument(running.value("test").toObject()).toJson(QJsonDocument::Compact), "named");

        rig.controller->release();
        const QJsonObject ended = QJsonDocument::fromJson(rig.request("GET", "/status").body).object();
        QVERIFY(!ended.contains("test"));
    }

    // A late stop may end a test another phone started after it: the status
    // names the page whose stop ended the last test, and only that test.
    void stopNamesItsPage_data()
    {
        QTest::addColumn<QByteArray>("from"); // the stop's page name
        QTest::addColumn<QString>("by");
        QTest::newRow("a page's name")
            << QByteArray("0f3a9c2e71b4d856") << QStringLiteral("0f3a9c2e71b4d856");
        QTest::newRow("no name") << QByteArray() << QString();
        QTest::newRow("not letters and digits") << QByteArray("%3Cb%3E") << QString();
        QTest::newRow("too long") << QByteArray(MotionWebPanel::kMaxPageIdLength + 1, 'a') << QString();
    }

    void stopNamesItsPage()
    {
        QFETCH(QByteArray, from);
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        const auto lastTest = [&] {
            return QJsonDocument::fromJson(rig.request("GET", "/status").body)
                .object()
                .value(QLatin1String("lastTest"))
                .toObject();
        };
        QCOMPARE(rig.request("POST", "/test?dof=2&force=30").status, 200); // another phone's
        const Reply stopped = rig.request("POST", from.isEmpty() ? "/stop" : "/stop?from=" + from, false);
        QCOMPARE(stopped.body, QByteArray("test stopped - recentered"));
        QJsonObject last = lastTest();
        QCOMPARE(last.value(QLatin1String("end")).toString(), QStringLiteral("stopped"));
        QTEST(last.value(QLatin1String("by")).toString(), "by");

        // The next test ends otherwise: no page's stop ended it.
        QVERIFY(rig.controller->startTest(MotionSystemController::Heave, 20, 50, 30));
        rig.controller->release();
        last = lastTest();
        QCOMPARE(last.value(QLatin1String("end")).toString(), QStringLiteral("released"));
        QCOMPARE(last.value(QLatin1String("by")).toString(), QString());
    }

    void actionsWhileReady()
    {
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.start());

        Reply reply = rig.request("POST", "/move?axis=3&mm=200");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("Actuator 4 -> 200 mm")); // named as the page's row
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("M"));
        QCOMPARE(rig.board.frames().first().payload.toHex(), QByteArray("030096"));

        reply = rig.request("POST", "/home");
        QCOMPARE(reply.body, QByteArray("homing requested"));
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("MH"));

        reply = rig.request("POST", "/test?dof=2&force=30");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("testing Pitch at 30%"));
        QVERIFY(rig.controller->sineTestRunning());

        // The phone's Stop ends it and brings the platform back to the centre.
        reply = rig.request("POST", "/stop");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("test stopped - recentered"));
        QVERIFY(!rig.controller->testRunning());
        QTRY_VERIFY(!rig.board.framesOf('6').isEmpty());
        QTRY_COMPARE(rig.board.framesOf('6').last().setPoints(),
            (std::array<int, 6> {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}));
    }

    // Someone may sit on the platform the phone moved: closing the link
    // brings it back to the centre first.
    void phoneMoveIsUndoneWhenTheLinkCloses()
    {
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QCOMPARE(rig.request("POST", "/move?axis=2&mm=135").status, 200);
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("M"));

        rig.controller->disconnectFromPort();
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("M6"));
        QCOMPARE(rig.board.frames().last().setPoints(),
            (std::array<int, 6> {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}));
    }

    // A refused action is never reported as done.
    void refusals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("test, board away")
            << "offline" << QByteArray("/test?dof=1&force=30") << QByteArray("controller not connected");
        QTest::newRow("home, board away")
            << "offline" << QByteArray("/home") << QByteArray("controller not connected");
        QTest::newRow("move, board away") << "offline" << QByteArray("/move?axis=0&mm=50")
                                          << QByteArray("move refused (need connected + ready, no test)");
        QTest::newRow("test while homing") << "homing" << QByteArray("/test?dof=1&force=30")
                                           << QByteArray("state is \"homing\" - tests need \"ready\"");
        QTest::newRow("move while homing") << "homing" << QByteArray("/move?axis=0&mm=50")
                                           << QByteArray("move refused (need connected + ready, no test)");
        QTest::newRow("home while homing") << "homing" << QByteArray("/home") << QByteArray("already homing");
        QTest::newRow("move, no such actuator")
            << "ready" << QByteArray("/move?axis=6&mm=50")
            << QByteArray("move refused (need connected + ready, no test)");
        QTest::newRow("test during a test")
            << "sine" << QByteArray("/test?dof=1&force=30") << QByteArray("test already running");
        QTest::newRow("home during the sine test")
            << "sine" << QByteArray("/home") << QByteArray("test running - wait");
        // Whoever started it: the window's tests too.
        QTest::newRow("home during the board's own test")
            << "board" << QByteArray("/home") << QByteArray("test running - wait");
        QTest::newRow("home between the full test's steps")
            << "pause" << QByteArray("/home") << QByteArray("test running - wait");
        QTest::newRow("move during the sine test")
            << "sine" << QByteArray("/move?axis=0&mm=50") << QByteArray("test running - wait");
        QTest::newRow("move during the board's own test")
            << "board" << QByteArray("/move?axis=0&mm=50") << QByteArray("test running - wait");
        QTest::newRow("move between the full test's steps")
            << "pause" << QByteArray("/move?axis=0&mm=50") << QByteArray("test running - wait");
        QTest::newRow("stop with no test running")
            << "ready" << QByteArray("/stop") << QByteArray("no test running");
        QTest::newRow("stop, board away")
            << "offline" << QByteArray("/stop") << QByteArray("controller not connected");
        QTest::newRow("settings during a board test")
            << "board" << QByteArray("/cfg?i=50") << QByteArray("test running - wait");
        // Its echo never matched what it was sent: nothing moves.
        // Past its queries the board is asked only after a save, Auto home
        // or a new connection: the answer says so, not "try again".
        QTest::newRow("test, settings not confirmed")
            << "unconfirmed" << QByteArray("/test?dof=1&force=30")
            << QByteArray("the controller did not confirm the settings - save them, auto home, or connect again");
        QTest::newRow("move, settings not confirmed")
            << "unconfirmed" << QByteArray("/move?axis=0&mm=50")
            << QByteArray("move refused (need connected + ready, no test)");
    }

    void refusals()
    {
        QFETCH(QString, situation);
        QFETCH(QByteArray, target);
        MotionTiming timing;
        timing.fullTestPauseMs = 3600 * 1000;
        MotionTiming::setCurrent(timing);
        Rig rig;
        rig.board.setReportsTests(situation == "pause");
        if (situation == "unconfirmed")
            rig.board.setConfigEcho("#CFG garbled");
        QSignalSpy errors(rig.controller.get(), &MotionSystemController::errorOccurred);
        if (situation != "offline")
            QVERIFY(rig.greet());
        // Asked again, a few times, until it gives up on the echo.
        if (situation == "unconfirmed")
            QTRY_COMPARE(errors.count(), 1);
        if (situation == "homing") {
            QVERIFY(rig.setState("homing"));
            // Homing nobody here asked for: the board gets its settings again first.
            QTRY_COMPARE(rig.board.commandLetters(), QByteArray("CQ"));
        }
        if (situation == "sine")
            QVERIFY(rig.controller->startTest(MotionSystemController::Heave, 20, 50, 30));
        if (situation == "board") {
            QVERIFY(rig.controller->startBoardTest(-1, 20, 50, 30));
            QTRY_COMPARE(rig.board.commandLetters(), QByteArray("T"));
        }
        if (situation == "pause") {
            QSignalSpy lines(rig.controller.get(), &MotionSystemController::statusLine);
            QVERIFY(rig.controller->startFullTest(5));
            QTRY_VERIFY(std::any_of(lines.cbegin(), lines.cend(),
                [](const QList<QVariant>& l) { return l.first().toString() == "#TST all done"; }));
            QVERIFY(!rig.controller->sineTestRunning());
        }
        QVERIFY(rig.start());
        const qsizetype framesBefore = rig.board.frames().size();

        const Reply reply = rig.request("POST", target);
        QCOMPARE(reply.status, 409);
        QCOMPARE(reply.reason, QByteArray("Conflict"));
        QTEST(reply.body, "body");
        QCOMPARE(rig.controller->settings(), quorvex::MotionSystemSettings());
        rig.controller->release();
        QTRY_VERIFY(rig.board.commandLetters().endsWith('R') || situation == "offline");
        const QByteArray after = rig.board.commandLetters().mid(framesBefore);
        QVERIFY2(!after.contains('H') && !after.contains('M') && !after.contains('T') && !after.contains('C'),
            after.constData());
    }

    // An action counts only when it arrives within the limit of its tap,
    // the time after which the page has given up on it. Stop counts always.
    void lateActionsRefused_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<qint64>("tapAgoMs"); // how long before its arrival it was tapped; none when absent
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const qint64 limit = MotionWebPanel::kActionMaxDelayMs;
        const qint64 none = std::numeric_limits<qint64>::min();
        QTest::newRow("move at the limit")
            << QByteArray("/move?axis=1&mm=40") << limit << 200 << QByteArray("Actuator 2 -> 40 mm");
        QTest::newRow("move past the limit")
            << QByteArray("/move?axis=1&mm=40") << limit + 1 << 409
            << QByteArray("too late - arrived 2.0 s after the tap, not done");
        QTest::newRow("test a minute late")
            << QByteArray("/test?dof=4&force=81") << qint64(61000) << 409
            << QByteArray("too late - arrived 61.0 s after the tap, not done");
        QTest::newRow("home late") << QByteArray("/home") << limit + 500 << 409
                                   << QByteArray("too late - arrived 2.5 s after the tap, not done");
        QTest::newRow("settings late") << QByteArray("/cfg?i=50") << limit + 1 << 409
                                       << QByteArray("too late - arrived 2.0 s after the tap, not done");
        QTest::newRow("tapped ahead of the panel's clock")
            << QByteArray("/move?axis=1&mm=40") << -limit - 1 << 409
            << QByteArray("tap time unknown here - reload the page");
        QTest::newRow("move without a tap time")
            << QByteArray("/move?axis=1&mm=40") << none << 400 << QByteArray("bad params");
        QTest::newRow("home without a tap time")
            << QByteArray("/home") << none << 400 << QByteArray("bad params");
        QTest::newRow("stop without a tap time, a minute after the last status")
            << QByteArray("/stop") << none << 200 << QByteArray("test stopped - recentered");
    }

    void lateActionsRefused()
    {
        QFETCH(QByteArray, target);
        QFETCH(qint64, tapAgoMs);
        QFETCH(int, status);
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        const bool stop = target == "/stop";
        if (stop)
            QVERIFY(rig.controller->startTest(MotionSystemController::Heave, 20, 50, 30));
        panelClockMs += 60000;
        if (tapAgoMs != std::numeric_limits<qint64>::min())
            target += (target.contains('?') ? "&at=" : "?at=") + QByteArray::number(panelClockMs - tapAgoMs);
        const qsizetype framesBefore = rig.board.frames().size();

        const Reply reply = rig.request("POST", target, false);
        QTEST(reply.status, "status");
        QTEST(reply.body, "body");
        rig.controller->calibrate(); // a frame to wait on: everything sent before it has arrived
        QTRY_VERIFY(rig.board.commandLetters().endsWith('Z'));
        const QByteArray after = rig.board.commandLetters().mid(framesBefore);
        if (status != 200) {
            QCOMPARE(after, QByteArray("Z"));
            QCOMPARE(rig.controller->settings(), quorvex::MotionSystemSettings());
        }
        QCOMPARE(rig.controller->testRunning(), false);
    }

    // A STOP wins over every action tapped before it, in whatever order
    // they arrive: one that comes after it is refused, also when the STOP
    // found nothing to stop. One tapped after it is carried out.
    void stopWinsOverWhatWasTappedBefore_data()
    {
        QTest::addColumn<QString>("situation"); // when the STOP arrives
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("done"); // the answer once tapped after the STOP
        QTest::newRow("test, the stop found none")
            << "ready" << QByteArray("/test?dof=4&force=30") << QByteArray("testing Heave at 30%");
        QTest::newRow("test, the stop ended another")
            << "sine" << QByteArray("/test?dof=4&force=30") << QByteArray("testing Heave at 30%");
        QTest::newRow("test, the stop came while the board was away")
            << "offline" << QByteArray("/test?dof=4&force=30") << QByteArray("testing Heave at 30%");
        QTest::newRow("move") << "ready" << QByteArray("/move?axis=1&mm=40")
                              << QByteArray("Actuator 2 -> 40 mm");
        QTest::newRow("home") << "ready" << QByteArray("/home") << QByteArray("homing requested");
        QTest::newRow("settings") << "ready" << QByteArray("/cfg?i=50") << QByteArray("saved & applied");
    }

    void stopWinsOverWhatWasTappedBefore()
    {
        QFETCH(QString, situation);
        QFETCH(QByteArray, target);
        Rig rig;
        if (situation != "offline")
            QVERIFY(rig.greet());
        if (situation == "sine")
            QVERIFY(rig.controller->startTest(MotionSystemController::Pitch, 20, 50, 30));
        QVERIFY(rig.start());
        const qint64 stopArrived = panelClockMs;
        QVERIFY(rig.request("POST", "/stop", false).status != 0);
        if (situation == "offline")
            QVERIFY(rig.greet());
        QVERIFY(!rig.controller->testRunning());
        panelClockMs += 300; // the action was held up on its way
        const qsizetype framesBefore = rig.board.frames().size();
        const QByteArray stamped = target + (target.contains('?') ? "&at=" : "?at=");

        Reply reply = rig.request("POST", stamped + QByteArray::number(stopArrived - 150), false);
        QCOMPARE(reply.status, 409);
        QCOMPARE(reply.body, QByteArray("stopped before it could start"));
        rig.controller->calibrate(); // a frame to wait on: nothing came before it
        QTRY_VERIFY(rig.board.commandLetters().endsWith('Z'));
        QCOMPARE(rig.board.commandLetters().mid(framesBefore), QByteArray("Z"));
        QVERIFY(!rig.controller->testRunning());
        QCOMPARE(rig.controller->settings(), quorvex::MotionSystemSettings());

        reply = rig.request("POST", stamped + QByteArray::number(stopArrived), false);
        QCOMPARE(reply.status, 200);
        QTEST(reply.body, "done");
        rig.controller->release();
    }

    // A keyed STOP is carried out whatever else waits from its address or
    // any other; anything else from a full address is still told "busy".
    void stopGetsThroughWhateverWaits_data()
    {
        QTest::addColumn<int>("mine"); // connections from the phone's address, each sending `sent`
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("othersFull"); // every other slot held with the key by other addresses
        const QByteArray keyedLine = "GET /status?key=%1 HTTP/1.1\r\n"; // the key goes in place of %1
        QTest::newRow("six silent") << MotionWebPanel::kMaxPerAddress << QByteArray() << false;
        QTest::newRow("six keyed, their heads unfinished")
            << MotionWebPanel::kMaxPerAddress << keyedLine << false;
        QTest::newRow("every extra one taken too")
            << MotionWebPanel::kMaxPerAddress + MotionWebPanel::kMaxExtra << QByteArray() << false;
        QTest::newRow("every slot keyed, from other addresses") << 0 << QByteArray() << true;
    }

    void stopGetsThroughWhateverWaits()
    {
        QFETCH(int, mine);
        QFETCH(QByteArray, sent);
        QFETCH(bool, othersFull);
        untimedRequests();
        Rig rig;
        QVERIFY(rig.testUnderway());
        const quint16 port = rig.panel->port();
        sent.replace("%1", rig.panel->token().toLatin1());
        std::vector<std::unique_ptr<QTcpSocket>> held;
        if (othersFull) {
            const QByteArray line = "GET " + rig.withToken("/status") + " HTTP/1.1\r\n";
            const auto keyed = [&](int) { return line; };
            QVERIFY(hold(held, port, "127.0.0.2", MotionWebPanel::kMaxPerAddress, keyed));
            QVERIFY(hold(held, port, "127.0.0.3", MotionWebPanel::kMaxPerAddress, keyed));
            QVERIFY(hold(held, port, "127.0.0.4",
                MotionWebPanel::kMaxConnections - 2 * MotionWebPanel::kMaxPerAddress, keyed));
        }
        QVERIFY(hold(held, port, "127.0.0.1", mine, [&](int) { return sent; }));

        const Reply stop = exchange(port, {"POST " + rig.withToken("/stop") + " HTTP/1.1\r\n\r\n"});
        QVERIFY2(Rig::stopped(stop), stop.raw.constData());
        QVERIFY(!rig.controller->testRunning());
        if (mine >= MotionWebPanel::kMaxPerAddress)
            QCOMPARE(rig.request("GET", "/status").status, 503);
    }

    // The program froze; meanwhile the page gave up polls (each sent whole,
    // then closed) and STOP came. Thawed, the panel finds them all at once:
    // the given-up polls hold no slot, and the STOP is carried out, also
    // when more came after it than there is room for.
    void stopAfterGivenUpPolls_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("six before") << 6 << 0;
        QTest::newRow("twenty before, twenty after") << 20 << 20;
    }

    void stopAfterGivenUpPolls()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        untimedRequests();
        Rig rig;
        QVERIFY(rig.testUnderway());
        const quint16 port = rig.panel->port();
        const QByteArray poll = "GET " + rig.withToken("/status") + " HTTP/1.1\r\nHost: x\r\n\r\n";
        // Nothing of this program runs from here until the waits below: the
        // sockets are worked without the event loop.
        const auto givenUp = [&](int count) {
            for (int i = 0; i < count; ++i) {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                if (!socket.waitForConnected(5000))
                    return false;
                socket.write(poll);
                if (!socket.waitForBytesWritten(5000))
                    return false;
                socket.disconnectFromHost();
            }
            return true;
        };
        QVERIFY(givenUp(before));
        QTcpSocket stop;
        stop.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(stop.waitForConnected(5000));
        stop.write("POST " + rig.withToken("/stop") + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(stop.waitForBytesWritten(5000));
        QVERIFY(givenUp(after));
        QVERIFY(rig.controller->sineTestRunning()); // nothing has run

        QTRY_COMPARE(stop.state(), QAbstractSocket::UnconnectedState);
        const Reply reply = parse(stop.readAll());
        QVERIFY2(Rig::stopped(reply), reply.raw.constData());
        QVERIFY(!rig.controller->testRunning());
    }

    // The phone has the panel open. Its STOP connects; strangers from
    // addresses that never showed the key connect and send nothing, or
    // connect again as soon as they are closed; only then comes the STOP's
    // request line, as from a phone over Wi-Fi. The STOP is carried out,
    // also when it waits beyond the slots; a stranger without the key gets
    // nothing done meanwhile, from any address.
    void stopBeforeACrowdOfStrangers_data()
    {
        QTest::addColumn<int>("strangers");
        QTest::addColumn<bool>("reconnecting");
        // Every slot held by other phones' requests, their heads unfinished:
        // the STOP waits beyond the slots.
        QTest::addColumn<bool>("slotsTaken");
        for (const int n : {16, 20, 100}) {
            QTest::addRow("%d silent", n) << n << false << false;
            QTest::addRow("%d reconnecting", n) << n << true << false;
        }
        QTest::newRow("20 silent, the STOP beyond the slots") << 20 << false << true;
        QTest::newRow("20 reconnecting, the STOP beyond the slots") << 20 << true << true;
    }

    void stopBeforeACrowdOfStrangers()
    {
        QFETCH(int, strangers);
        QFETCH(bool, reconnecting);
        QFETCH(bool, slotsTaken);
        untimedRequests();
        // However long the crowd takes to gather, the board is not given up
        // on and the test still runs when the STOP comes.
        MotionTiming timing = MotionTiming::current();
        timing.heartbeatGapMs = 3600 * 1000;
        timing.testTickMs = 500;
        MotionTiming::setCurrent(timing);
        Rig rig;
        QVERIFY(rig.testUnderway());
        const quint16 port = rig.panel->port();
        QCOMPARE(rig.request("GET", "/status").status, 200); // the phone's page polls
        std::vector<std::unique_ptr<QTcpSocket>> held;
        if (slotsTaken) {
            const QByteArray line = "GET " + rig.withToken("/status") + " HTTP/1.1\r\n";
            const auto keyed = [&](int) { return line; };
            QVERIFY(hold(held, port, "127.0.1.1", MotionWebPanel::kMaxPerAddress, keyed));
            QVERIFY(hold(held, port, "127.0.1.2", MotionWebPanel::kMaxPerAddress, keyed));
            QVERIFY(hold(held, port, "127.0.1.3",
                MotionWebPanel::kMaxConnections - 2 * MotionWebPanel::kMaxPerAddress, keyed));
        }
        QTcpSocket stop;
        stop.connectToHost(QHostAddress::LocalHost, port);
        QTRY_COMPARE(stop.state(), QAbstractSocket::ConnectedState);

        LoopbackCrowd crowd(port, QHostAddress(QStringLiteral("127.0.0.2")), strangers, reconnecting);
        QVERIFY(crowd.gather());
        // All taken in: the panel has closed as many as it had no room for,
        // or, reconnecting, about each of them once.
        const int room = slotsTaken ? MotionWebPanel::kMaxExtra : MotionWebPanel::kMaxConnections;
        const int closings = reconnecting ? strangers : strangers + 1 - room;
        QTRY_VERIFY(crowd.closedCount() >= closings || stop.state() != QAbstractSocket::ConnectedState);
        QVERIFY2(stop.state() == QAbstractSocket::ConnectedState, stop.peek(200).constData());
        // Without the key: refused once read, from the phone's address too.
        // Among strangers that churn, a stranger's may be turned away unread.
        const QByteArray keyless = "POST /stop HTTP/1.1\r\n\r\n";
        const Reply stranger = exchange(port, {keyless}, 10000, QHostAddress(QStringLiteral("127.0.0.250")));
        QVERIFY2(
            stranger.status == 403 || (reconnecting && stranger.status == 503), stranger.raw.constData());
        QCOMPARE(exchange(port, {keyless}).status, 403);
        QVERIFY(rig.controller->sineTestRunning());

        stop.write("POST " + rig.withToken("/stop") + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QTRY_COMPARE(stop.state(), QAbstractSocket::UnconnectedState);
        const Reply reply = parse(stop.readAll());
        QVERIFY2(Rig::stopped(reply), reply.raw.constData());
        QVERIFY(!rig.controller->testRunning());
        QTRY_VERIFY(rig.centred());
    }

    // Only this start's key, and only the latest few addresses that showed
    // it, give a waiting connection its precedence: an address forgotten is a
    // stranger's again, and its idle connection gives way to strangers.
    void addressesWithTheKeyForgotten_data()
    {
        QTest::addColumn<bool>("restarted"); // else: more addresses showed the key since
        QTest::newRow("a new key since") << true;
        QTest::newRow("more addresses showed the key since") << false;
    }

    void addressesWithTheKeyForgotten()
    {
        QFETCH(bool, restarted);
        untimedRequests();
        Rig rig;
        QVERIFY(rig.start());
        QCOMPARE(rig.request("GET", "/status").status, 200);
        if (restarted) {
            rig.panel->stop();
            QVERIFY(rig.start());
        } else {
            for (int i = 1; i <= MotionWebPanel::kMaxKeyedAddresses; ++i) {
                const QHostAddress other(QStringLiteral("127.0.1.%1").arg(i));
                QCOMPARE(exchange(rig.panel->port(),
                             {"GET " + rig.withToken("/status") + " HTTP/1.1\r\n\r\n"}, 10000, other)
                             .status,
                    200);
            }
        }
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, rig.panel->port());
        QTRY_COMPARE(idle.state(), QAbstractSocket::ConnectedState);
        LoopbackCrowd crowd(rig.panel->port(), QHostAddress(QStringLiteral("127.0.0.2")),
            MotionWebPanel::kMaxConnections, false);
        QVERIFY(crowd.gather());
        QTRY_COMPARE(idle.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(idle.readAll().startsWith("HTTP/1.1 503 "));
        QCOMPARE(crowd.closedCount(), 0);
    }

    // A tap time the page cannot have sent is refused before it is reckoned
    // with: the late check's arithmetic stays within range.
    void tapTimeOutOfRange_data()
    {
        QTest::addColumn<QByteArray>("at");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("the most negative number")
            << QByteArray("-9223372036854775808") << 400 << QByteArray("bad params");
        QTest::newRow("just below the panel's clock's start")
            << QByteArray("-1") << 400 << QByteArray("bad params");
        QTest::newRow("past the page's exact numbers")
            << QByteArray::number(MotionWebPanel::kMaxTapTimeMs + 1) << 400 << QByteArray("bad params");
        QTest::newRow("the largest number")
            << QByteArray("9223372036854775807") << 400 << QByteArray("bad params");
        QTest::newRow("the largest taken, far ahead") << QByteArray::number(
            MotionWebPanel::kMaxTapTimeMs) << 409 << QByteArray("tap time unknown here - reload the page");
        QTest::newRow("the smallest taken, long ago")
            << QByteArray("0") << 409 << QByteArray("too late - arrived 1000.0 s after the tap, not done");
    }

    void tapTimeOutOfRange()
    {
        QFETCH(QByteArray, at);
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        const Reply reply = rig.request("POST", "/test?dof=2&force=30&at=" + at, false);
        QTEST(reply.status, "status");
        QTEST(reply.body, "body");
        QVERIFY(!rig.controller->testRunning());
        rig.controller->calibrate(); // a frame to wait on: nothing came before it
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("Z"));
    }

    // No route reads a body: a small one is dropped, a large one refused
    // before anything happens, and the client reads the refusal.
    void requestBodies_data()
    {
        QTest::addColumn<QByteArray>("fields"); // after the request line
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray big(20 * 1024 * 1024, 'x');
        QTest::newRow("no body") << QByteArray("Content-Length: 0\r\n") << QByteArray() << 200
                                 << QByteArray("Actuator 2 -> 40 mm");
        QTest::newRow("small body, dropped") << QByteArray("Content-Length: 9\r\n") << QByteArray("axis=5&mm")
                                             << 200 << QByteArray("Actuator 2 -> 40 mm");
        QTest::newRow("the largest body taken")
            << QByteArray("content-length: 8192\r\n") << QByteArray(MotionWebPanel::kMaxBodyBytes, 'x') << 200
            << QByteArray("Actuator 2 -> 40 mm");
        QTest::newRow("20 MB") << "Content-Length: " + QByteArray::number(big.size()) + "\r\n"
                               << big << 413 << QByteArray("request body too large");
        QTest::newRow("too large, sent only when asked for")
            << QByteArray("Content-Length: 8193\r\nExpect: 100-continue\r\n") << QByteArray() << 413
            << QByteArray("request body too large");
        QTest::newRow("length unknown")
            << QByteArray("Transfer-Encoding: chunked\r\n") << QByteArray("5\r\nhello\r\n0\r\n\r\n") << 411
            << QByteArray("length required");
        QTest::newRow("two lengths") << QByteArray("Content-Length: 4\r\nContent-Length: 5\r\n")
                                     << QByteArray("abcde") << 400 << QByteArray("bad request");
        QTest::newRow("length with a sign")
            << QByteArray("Content-Length: +4\r\n") << QByteArray("abcd") << 400 << QByteArray("bad request");
        QTest::newRow("length not a number")
            << QByteArray("Content-Length: 4x\r\n") << QByteArray("abcd") << 400 << QByteArray("bad request");
    }

    void requestBodies()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        untimedRequests(); // the body is read to its end
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        const QByteArray head = "POST " + rig.withToken("/move?axis=1&mm=40")
            + "&at=" + QByteArray::number(panelClockMs) + " HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n";
        const Reply reply = exchange(rig.panel->port(), {head, body}, 60000);
        QTEST(reply.status, "status");
        QTEST(reply.body, "answer");
        rig.controller->calibrate();
        QTRY_VERIFY(rig.board.commandLetters().endsWith('Z'));
        QCOMPARE(rig.board.commandLetters(), status == 200 ? QByteArray("MZ") : QByteArray("Z"));
    }

    void tokens_data()
    {
        QTest::addColumn<QByteArray>("query"); // %1: the right token
        QTest::addColumn<int>("status");
        QTest::newRow("right token") << QByteArray("?key=%1") << 200;
        QTest::newRow("no token") << QByteArray("") << 403;
        QTest::newRow("empty token") << QByteArray("?key=") << 403;
        QTest::newRow("one character changed") << QByteArray("?key=%2") << 403;
        QTest::newRow("token with more after it") << QByteArray("?key=%1a") << 403;
        QTest::newRow("under another name") << QByteArray("?t=%1") << 403;
        QTest::newRow("upper case") << QByteArray("?key=%3") << 403;
    }

    void tokens()
    {
        QFETCH(QByteArray, query);
        Rig rig;
        QVERIFY(rig.start());
        const QByteArray token = rig.panel->token().toLatin1();
        QCOMPARE(token.size(), 32); // 128 bits in hex
        QByteArray changed = token;
        changed[5] = changed[5] == '0' ? '1' : '0';
        QByteArray upper = token.toUpper();
        if (upper == token)
            upper = changed;
        query.replace("%1", token).replace("%2", changed).replace("%3", upper);
        for (const QByteArray& path : {QByteArray("/"), QByteArray("/status")}) {
            const Reply reply = exchange(rig.panel->port(), {"GET " + path + query + " HTTP/1.1\r\n\r\n"});
            QTEST(reply.status, "status");
            if (reply.status == 403 && path == "/") {
                // An address opened again after a restart: the page, which tells the person what to do.
                QCOMPARE(reply.type, QByteArray("text/html; charset=utf-8"));
                QVERIFY(reply.body.contains("<title>ZEL Motion System</title>"));
            } else if (reply.status == 403) {
                QCOMPARE(reply.reason, QByteArray("Forbidden"));
                QCOMPARE(reply.body, QByteArray("forbidden"));
            }
        }
    }

    void newTokenAtEveryStart()
    {
        Rig rig;
        QVERIFY(rig.start());
        const QString first = rig.panel->token();
        const QByteArray oldTarget = rig.withToken("/status");
        QVERIFY(rig.panel->url().endsWith(QStringLiteral("/?key=") + first));
        QVERIFY(rig.panel->url().startsWith(
            QStringLiteral("http://%1:%2/").arg(quorvex::LanAddress::forPhone()).arg(rig.panel->port())));

        QSignalSpy changes(rig.panel.get(), &MotionWebPanel::statusChanged);
        rig.panel->stop();
        QVERIFY(!rig.panel->isListening());
        QVERIFY(rig.panel->url().isEmpty());
        QVERIFY(rig.start());
        QCOMPARE(changes.count(), 2);
        QVERIFY(rig.panel->token() != first);
        QCOMPARE(exchange(rig.panel->port(), {"GET " + oldTarget + " HTTP/1.1\r\n\r\n"}).status, 403);
        QCOMPARE(rig.request("GET", "/status").status, 200);
    }

    // The head in several segments is answered once it is whole, and once only.
    void headInPiecesAnsweredOnce()
    {
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        const QByteArray target =
            rig.withToken("/move?axis=1&mm=40") + "&at=" + QByteArray::number(panelClockMs);
        const Reply reply = exchange(rig.panel->port(),
            {"PO", "ST " + target.left(9), target.mid(9) + " HTTP/1.1\r\nHo", "st: x\r\n",
                "\r\nPOST " + target + " HTTP/1.1\r\n\r\n"});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("Actuator 2 -> 40 mm"));
        QCOMPARE(reply.raw.count("HTTP/1.1 "), 1);
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("M"));
        QTest::qWait(50);
        QCOMPARE(rig.board.commandLetters(), QByteArray("M"));
    }

    void oversizedHeadRefused()
    {
        Rig rig;
        QVERIFY(rig.start());
        const QByteArray start = "GET " + rig.withToken("/status") + " HTTP/1.1\r\nX-Filler: ";
        const Reply reply = exchange(rig.panel->port(), {start + QByteArray(9000, 'a')});
        QCOMPARE(reply.status, 431);
        QCOMPARE(reply.reason, QByteArray("Request Header Fields Too Large"));

        // Just under the limit is read.
        const QByteArray fits =
            start + QByteArray(MotionWebPanel::kMaxHeadBytes - start.size() - 4, 'a') + "\r\n\r\n";
        QCOMPARE(exchange(rig.panel->port(), {fits}).status, 200);
    }

    // Half a head is told it took too long; a connection that sent nothing
    // (a browser's spare one) is closed without a word.
    void slowClientTimesOut()
    {
        MotionTiming timing;
        timing.webRequestTimeoutMs = 100;
        MotionTiming::setCurrent(timing);
        Rig rig;
        QVERIFY(rig.start());
        QCOMPARE(exchange(rig.panel->port(), {"GET /status"}).status, 408);
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, rig.panel->port());
        QTRY_COMPARE(idle.state(), QAbstractSocket::ConnectedState);
        QTRY_COMPARE(idle.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(idle.readAll(), QByteArray());
    }

    // Slow and idle connections from other addresses hold every slot: the
    // phone's request still gets one, at the cost of the greediest address,
    // and no address holds more than its share.
    void phoneKeepsItsSlot()
    {
        untimedRequests();
        Rig rig;
        QVERIFY(rig.start());
        const quint16 port = rig.panel->port();
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        // Part of a request line, or nothing.
        const auto sent = [](int i) { return QByteArray(i % 2 ? "GET /status?key=" : ""); };
        QVERIFY(hold(slow, port, "127.0.0.2", MotionWebPanel::kMaxPerAddress, sent));
        QVERIFY(hold(slow, port, "127.0.0.3", MotionWebPanel::kMaxPerAddress, sent));
        QVERIFY(hold(slow, port, "127.0.0.4",
            MotionWebPanel::kMaxConnections - 2 * MotionWebPanel::kMaxPerAddress, sent));

        // One more from a full address is turned away; the others were taken
        // in before it. Its address has shown the key from now on.
        const QByteArray status = "GET " + rig.withToken("/status") + " HTTP/1.1\r\n\r\n";
        const Reply refused = exchange(port, {status}, 10000, QHostAddress(QStringLiteral("127.0.0.3")));
        QCOMPARE(refused.status, 503);
        QCOMPARE(refused.body, QByteArray("busy"));

        // The phone gets in; the oldest waiting connection of the full address
        // that has not shown the key gave way.
        QCOMPARE(exchange(port, {status}).status, 200);
        QTRY_COMPARE(std::count_if(slow.cbegin(), slow.cend(),
                         [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; }),
            1);
        QCOMPARE(slow.front()->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(slow.front()->readAll().startsWith("HTTP/1.1 503 "));

        // A request line without the key is answered at once, before its head is whole.
        QCOMPARE(exchange(port, {"GET /status HTTP/1.1\r\n"}).status, 403);
    }

    // Connections that sent the key hold every slot of the greediest
    // address: a newcomer takes the slot of a connection without the key
    // from another address, and every keyed request is answered.
    void keyedConnectionsAreNeverEvicted()
    {
        untimedRequests();
        Rig rig;
        QVERIFY(rig.start());
        const quint16 port = rig.panel->port();
        const QByteArray line = "GET " + rig.withToken("/status") + " HTTP/1.1\r\n";
        std::vector<std::unique_ptr<QTcpSocket>> held;
        // The keyed ones come first, so they are the oldest.
        const auto keyed = [&](int) { return line; };
        const auto nothing = [](int) { return QByteArray(); };
        QVERIFY(hold(held, port, "127.0.0.2", MotionWebPanel::kMaxPerAddress, keyed));
        QVERIFY(hold(held, port, "127.0.0.3", MotionWebPanel::kMaxPerAddress, nothing));
        QVERIFY(hold(held, port, "127.0.0.4",
            MotionWebPanel::kMaxConnections - 2 * MotionWebPanel::kMaxPerAddress, nothing));

        const QByteArray status = line + "\r\n";
        QCOMPARE(exchange(port, {status}, 10000, QHostAddress(QStringLiteral("127.0.0.5"))).status, 200);
        QTRY_VERIFY(held.at(MotionWebPanel::kMaxPerAddress)->state() == QAbstractSocket::UnconnectedState);
        for (int i = 0; i < MotionWebPanel::kMaxPerAddress; ++i) {
            QTcpSocket& connection = *held.at(i);
            QCOMPARE(connection.state(), QAbstractSocket::ConnectedState);
            connection.write("\r\n");
            QTRY_COMPARE(connection.state(), QAbstractSocket::UnconnectedState);
            QVERIFY2(connection.readAll().startsWith("HTTP/1.1 200 "), qPrintable(QString::number(i)));
        }
    }

    void nextPortWhenTaken()
    {
        const quint16 base = velt::test::freePortRun(MotionWebPanel::kPortsTried);
        QVERIFY(base != 0);
        std::vector<std::unique_ptr<QTcpServer>> taken;
        for (int i = 0; i < 3; ++i) {
            taken.push_back(std::make_unique<QTcpServer>());
            QVERIFY(taken.back()->listen(QHostAddress::LocalHost, quint16(base + i)));
        }
        Rig rig;
        QVERIFY(rig.panel->start(base));
        QVERIFY(rig.panel->port() >= base + 3 && rig.panel->port() < base + 10);
        QVERIFY(rig.panel->start(base)); // already listening: stays where it is
        QCOMPARE(rig.request("GET", "/cfg").status, 200);
    }
};

VELT_TEST_MAIN(TestMotionWebPanel)
#include "tst_motionwebpanel.moc"
