// The system software's updater program over the API, with a scripted
// stand-in for the updater and a car transmitting beside it.

#include "support/testmain.h"

#include "api/apitiming.h"
#include "api/wsfirmwarehandler.h"
#include "api/wssocupdatehandler.h"
#include "api/wstransmissionhandler.h"
#include "apijson.h"
#include "apirig.h"
#include "controller/firmwareupdateguard.h"
#include "controller/quorvexcontroller.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using quorvex::WsSocUpdateHandler;
using velt::test::ApiClient;
using velt::test::ApiRig;
using velt::test::dataOf;
using velt::test::json;

namespace {

quorvex::ApiTiming updaterTiming(int commandLimitMs = 10000)
{
    quorvex::ApiTiming t;
    t.socStatusPollMs = 2;
    t.updaterLongCommandMs = commandLimitMs;
    t.updaterShortCommandMs = commandLimitMs;
    return t;
}

// The handler running a copy of fakeupdater.sh in the test's own folder,
// whose replies and gates the test writes.
struct SocApi {
    velt::test::ApiTimingScope timing;
    QTemporaryDir dir;
    ApiRig api;
    WsSocUpdateHandler* handler = nullptr;

    explicit SocApi(const quorvex::ApiTiming& t = updaterTiming()) : timing(t)
    {
        const QString script = dir.filePath(QStringLiteral("updater.sh"));
        if (!QFile::copy(QStringLiteral(FAKE_UPDATER), script))
            QTest::qFail("the fake updater cannot be copied", __FILE__, __LINE__);
        WsSocUpdateHandler::setUpdaterForTests(QStringLiteral("/bin/sh"), script);
        handler = api.addHandler<WsSocUpdateHandler>();
    }
    ~SocApi() { WsSocUpdateHandler::setUpdaterForTests({}, {}); }

    ApiClient& client() { return api.client(); }

    // The lines the updater prints for a command, one per run, the last
    // one repeated. Replaced whole, so a running updater never reads half.
    void setReplies(const QString& command, const QList<QByteArray>& lines)
    {
        const QString path = dir.filePath(QStringLiteral("reply-") + command);
        QFile file(path + QStringLiteral(".new"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const QByteArray& line : lines)
            file.write(line + '\n');
        file.close();
        // rename(2) replaces the old file in one step: no run finds none.
        QCOMPARE(
            std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()),
            0);
    }
    // While the gate is closed the updater waits before it answers.
    void closeGate(const QString& command)
    {
        QFile gate(dir.filePath(QStringLiteral("gate-") + command));
        QVERIFY(gate.open(QIODevice::WriteOnly));
    }
    void openGate(const QString& command) { QFile::remove(dir.filePath(QStringLiteral("gate-") + command)); }
    // The command words the updater was run with, in order.
    QStringList calls() const
    {
        QFile file(dir.filePath(QStringLiteral("calls")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A car ready to transmit, its pedals read at rest.
    bool connectCar()
    {
        velt::test::ControllerRig& rig = api.rig();
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        quorvex::QuorvexController& c = api.controller();
        QSignalSpy monitor(&c, &quorvex::QuorvexController::inputChanged);
        return rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(wheel))
            && c.connectPedals(rig.deviceIndex(pedals))
            && client().waitFor([&] { return monitor.count() >= 2; });
    }
    // A car transmitting: a frame reaches the transmitter every 7 ms.
    bool startTransmitting()
    {
        quorvex::QuorvexController& c = api.controller();
        if (!connectCar())
            return false;
        c.start();
        return c.isRunning() && client().waitFor([&] { return frames() > 0; });
    }
    qsizetype frames() { return api.rig().transmitter().rcFrames().size(); }

    QTimer& statusTimer() { return *handler->findChild<QTimer*>(QStringLiteral("statusTimer")); }
    // Runs the event loop through n more status ticks.
    bool passStatusTicks(int n)
    {
        QSignalSpy ticks(&statusTimer(), &QTimer::timeout);
        return api.client().waitFor([&] { return ticks.count() >= n; });
    }

    QList<QJsonObject> progress()
    {
        QList<QJsonObject> out;
        for (const QJsonObject& push : api.client().pushes(QStringLiteral("event_soc_update_progress")))
            out.append(dataOf(push));
        return out;
    }
};

const QByteArray kInstalling = R"({"state":"installing","percent":40,"message":"Writing"})";

} // namespace

class TestApiSocUpdate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What each command's output makes of the reply.
    void replies_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("output"); // empty: prints nothing
        QTest::addColumn<QString>("reply");

        const QString unexpectedReply = QStringLiteral(
            R"({"event":"soc_update_check","success":false,"message":"Unexpected updater response"})");
        QTest::newRow("check, update available")
            << "check"
            << QByteArray(
                   R"({"ok":true,"current_version":"1.0.0","latest_version":"1.2.0","update_available":true,)"
                   R"("notes":"Faster boot"})")
            << R"({"event":"soc_update_check","success":true,"currentVersion":"1.0.0","latestVersion":"1.2.0",)"
               R"("updateAvailable":true,"notes":"Faster boot"})";
        QTest::newRow("check, members missing")
            << "check" << QByteArray(R"({"ok":true})")
            << R"({"event":"soc_update_check","success":true,"currentVersion":"","latestVersion":"",)"
               R"("updateAvailable":false,"notes":""})";
        QTest::newRow("check fails")
            << "check" << QByteArray(R"({"ok":false,"error":"No network"})")
            << R"({"event":"soc_update_check","success":false,"message":"No network"})";
        QTest::newRow("check fails without a reason")
            << "check" << QByteArray(R"({"ok":false,"error":3})")
            << R"({"event":"soc_update_check","success":false,"message":"Could not check for updates"})";
        QTest::newRow("two objects") << "check" << QByteArray(R"({"ok":true} {"ok":true})")
                                     << unexpectedReply;
        QTest::newRow("text before the object")
            << "check" << QByteArray(R"(checking... {"ok":true})") << unexpectedReply;
        QTest::newRow("an array") << "check" << QByteArray("[true]") << unexpectedReply;
        QTest::newRow("no output") << "check" << QByteArray() << unexpectedReply;
        QTest::newRow("start refused with a message")
            << "start" << QByteArray(R"({"ok":false,"message":"Battery low","error":"E42"})")
            << R"({"event":"soc_update_start","success":false,"message":"Battery low"})";
        QTest::newRow("start refused with an error")
            << "start" << QByteArray(R"({"ok":false,"error":"E42"})")
            << R"({"event":"soc_update_start","success":false,"message":"E42"})";
        QTest::newRow("start refused without a reason")
            << "start" << QByteArray(R"({"ok":false})")
            << R"({"event":"soc_update_start","success":false,"message":"Could not start the update"})";
        QTest::newRow("cancel") << "cancel" << QByteArray(R"({"ok":true,"message":"Cancelling"})")
                                << R"({"event":"soc_update_cancel","success":true,"message":"Cancelling"})";
        QTest::newRow("reboot without a message")
            << "reboot" << QByteArray(R"({"ok":true})")
            << R"({"event":"soc_update_reboot","success":true,"message":""})";
        QTest::newRow("reboot garbled")
            << "reboot" << QByteArray("rebooting")
            << R"({"event":"soc_update_reboot","success":false,"message":"Unexpected updater response"})";
    }

    void replies()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, output);
        QFETCH(QString, reply);

        SocApi t;
        if (!output.isEmpty())
            t.setReplies(command, {output});
        QCOMPARE(t.client().request(QStringLiteral("soc_update_") + command), json(reply));
        QCOMPARE(t.calls(), QStringList {command});
        QVERIFY(!t.handler->isBusy());
    }

    // Without the updater every request says so at once, never as an
    // unexpected response.
    void updaterMissing_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("script");

        QTest::newRow("nothing installed") << QString() << false;
        QTest::newRow("no interpreter") << QStringLiteral("/nonexistent/python3") << true;
    }

    void updaterMissing()
    {
        QFETCH(QString, program);
        QFETCH(bool, script);

        SocApi t;
        if (script) {
            WsSocUpdateHandler::setUpdaterForTests(program, t.dir.filePath(QStringLiteral("updater.sh")));
        } else {
            // The installed location, as on a desktop.
            WsSocUpdateHandler::setUpdaterForTests({}, {});
            if (QFileInfo::exists(QString::fromLatin1(WsSocUpdateHandler::kUpdaterScriptPath)))
                QSKIP("this machine has the system software's updater installed");
        }
        const QString notAvailable = QStringLiteral("Updater is not available on this device");
        for (const char* command : {"check", "start", "cancel", "reboot"}) {
            const QString event = QStringLiteral("soc_update_") + QLatin1String(command);
            const QJsonObject reply = t.client().request(event);
            QCOMPARE(reply.value("event"), QJsonValue(event));
            QCOMPARE(reply.value("success"), QJsonValue(false));
            QCOMPARE(reply.value("message"), QJsonValue(notAvailable));
        }
        QVERIFY(!t.handler->isBusy());
        QVERIFY(t.calls().isEmpty());
    }

    // The updater runs beside the event loop: frames keep going out while it
    // works, and its answer comes when it has finished.
    void updaterRunsBesideTheTransmitTick_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<QString>("reply");

        QTest::newRow("slow") << QByteArray(
            R"({"ok":true,"current_version":"1.0.0","latest_version":"1.0.0"})")
                              << false
                              << R"({"event":"soc_update_check","success":true,"currentVersion":"1.0.0",)"
                                 R"("latestVersion":"1.0.0","updateAvailable":false,"notes":""})";
        QTest::newRow("slow, bad output")
            << QByteArray("Traceback (most recent call last):") << false
            << R"({"event":"soc_update_check","success":false,"message":"Unexpected updater response"})";
        QTest::newRow("hanging")
            << QByteArray() << true
            << R"({"event":"soc_update_check","success":false,"message":"Updater timed out"})";
    }

    void updaterRunsBesideTheTransmitTick()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, hangs);
        QFETCH(QString, reply);

        SocApi t(updaterTiming(hangs ? 3000 : 10000));
        QVERIFY(t.startTransmitting());
        if (!output.isEmpty())
            t.setReplies(QStringLiteral("check"), {output});
        t.closeGate(QStringLiteral("check"));

        ApiClient& client = t.client();
        const qsizetype asked = client.post(QStringLiteral("soc_update_check"));
        const qsizetype before = t.frames();
        QVERIFY(client.waitFor([&] { return t.frames() >= before + 20; }));
        QVERIFY(t.handler->isUpdaterRunning());
        QCOMPARE(client.messages.size(), asked); // no answer yet

        if (!hangs)
            t.openGate(QStringLiteral("check"));
        QCOMPARE(client.waitForReply(asked, QStringLiteral("soc_update_check")), json(reply));

        // A hanging updater was ended: the next request runs at once.
        t.openGate(QStringLiteral("check"));
        t.setReplies(QStringLiteral("check"), {R"({"ok":true})"});
        QCOMPARE(client.request(QStringLiteral("soc_update_check")).value("success"), QJsonValue(true));
        QCOMPARE(t.calls(), QStringList({"check", "check"}));
        QVERIFY(t.api.controller().isRunning());
    }

    // While an update runs its status is pushed after every poll; a final
    // state ends the polling. Another start is refused without running the
    // updater, a cancel is relayed and leaves the polling to the status.
    void statusPolling()
    {
        SocApi t;
        ApiClient& client = t.client();
        client.subscribe({"event_soc_update_progress"});
        t.setReplies(QStringLiteral("start"), {R"({"ok":true,"target_version":"1.3.0"})"});
        t.setReplies(QStringLiteral("status"),
            {"garbled", R"({"state":"downloading","percent":10.7,"target_version":"1.3.0"})", kInstalling});
        t.setReplies(QStringLiteral("cancel"), {R"({"ok":true,"message":"Cancelling"})"});

        QCOMPARE(client.request("soc_update_start"),
            json(R"({"event":"soc_update_start","success":true,"latestVersion":"1.3.0"})"));
        QVERIFY(t.handler->isBusy());
        QVERIFY(client.waitForPushes("event_soc_update_progress", 3));

        QCOMPARE(client.request("soc_update_start"),
            json(
                R"({"event":"soc_update_start","success":false,"message":"An update is already in progress"})"));
        QCOMPARE(client.request("soc_update_cancel"),
            json(R"({"event":"soc_update_cancel","success":true,"message":"Cancelling"})"));
        QCOMPARE(t.calls().count("start"), 1);
        QVERIFY(t.handler->isBusy());

        t.setReplies(
            QStringLiteral("status"), {R"({"state":"cancelled","percent":0,"message":"Cancelled by user"})"});
        QVERIFY(client.waitFor([&] { return !t.handler->isBusy(); }));
        QVERIFY(!t.statusTimer().isActive());
        QVERIFY(client.waitForPushes("event_soc_update_progress", t.handler->pollCount()));
        const QList<QJsonObject> pushed = t.progress();
        QCOMPARE(pushed.size(), t.handler->pollCount());
        QCOMPARE(pushed.size(), t.calls().count("status"));
        // A failed status call reads as idle, and polling goes on.
        QCOMPARE(pushed.at(0), json(R"({"state":"idle","progress":0,"message":""})"));
        QCOMPARE(pushed.at(1),
            json(R"({"state":"downloading","progress":10,"message":"","latestVersion":"1.3.0"})"));
        QCOMPARE(pushed.at(2), json(R"({"state":"installing","progress":40,"message":"Writing"})"));
        QCOMPARE(pushed.last(), json(R"({"state":"cancelled","progress":0,"message":"Cancelled by user"})"));
        for (qsizetype i = 2; i + 1 < pushed.size(); ++i)
            QCOMPARE(pushed.at(i).value("state"), QJsonValue("installing"));
    }

    // A start whose updater is still starting counts as an update running;
    // a status poll that finds the updater busy is dropped, not queued.
    void oneUpdaterAtATime()
    {
        SocApi t;
        ApiClient& client = t.client();
        t.setReplies(QStringLiteral("start"), {R"({"ok":true})"});
        t.setReplies(QStringLiteral("status"), {kInstalling});
        t.setReplies(QStringLiteral("check"), {R"({"ok":true,"latest_version":"1.3.0"})"});
        t.closeGate(QStringLiteral("start"));
        const qsizetype asked = client.post(QStringLiteral("soc_update_start"));
        QCOMPARE(client.request("soc_update_start"),
            json(
                R"({"event":"soc_update_start","success":false,"message":"An update is already in progress"})"));
        // The refusal came first; the first start is answered after it.
        const qsizetype refused = client.messages.size();
        QVERIFY(client.messages.size() > asked);
        // The first status run will be held at its gate: ticks pass without
        // another.
        t.closeGate(QStringLiteral("status"));
        t.openGate(QStringLiteral("start"));
        QCOMPARE(client.waitForReply(refused, QStringLiteral("soc_update_start")).value("success"),
            QJsonValue(true));
        QVERIFY(client.waitFor([&] { return t.calls().count("status") == 1; }));
        QVERIFY(t.passStatusTicks(20));
        QCOMPARE(t.handler->pollCount(), 1);
        QCOMPARE(t.calls().count("status"), 1);

        // A check waits its turn behind the status run.
        const qsizetype checked = client.post(QStringLiteral("soc_update_check"));
        QVERIFY(t.passStatusTicks(20));
        QCOMPARE(client.messages.size(), checked);
        t.openGate(QStringLiteral("status"));
        QCOMPARE(client.waitForReply(checked, QStringLiteral("soc_update_check")).value("latestVersion"),
            QJsonValue("1.3.0"));
        const QStringList calls = t.calls();
        QCOMPARE(calls.mid(0, 3), QStringList({"start", "status", "check"}));
    }

    // Status answers that never end the update, up to the limit, then one
    // more: pushed, followed by the time-out, and the polling stops.
    void givesUpAfterThePollLimit()
    {
        quorvex::ApiTiming timing = updaterTiming();
        timing.socStatusPollLimit = 12;
        SocApi t(timing);
        ApiClient& client = t.client();
        client.subscribe({"event_soc_update_progress"});
        t.setReplies(QStringLiteral("start"), {R"({"ok":true})"});
        t.setReplies(QStringLiteral("status"), {kInstalling});
        QCOMPARE(client.request("soc_update_start").value("success"), QJsonValue(true));
        QVERIFY(client.waitFor([&] { return !t.handler->isBusy(); }));
        QVERIFY(client.waitForPushes("event_soc_update_progress", 14));

        const QList<QJsonObject> pushed = t.progress();
        QCOMPARE(pushed.size(), 14);
        QCOMPARE(pushed.at(12), json(R"({"state":"installing","progress":40,"message":"Writing"})"));
        QCOMPARE(pushed.at(13), json(R"({"state":"failed","message":"The update timed out","progress":0})"));
        QCOMPARE(t.calls().count("status"), 13);
        QVERIFY(!t.statusTimer().isActive());
    }

    // The transmitter restarts when its software is installed and when it
    // is told to reboot: neither is run while the car transmits, also when
    // the transmission started while the request waited its turn.
    void refusedWhileTransmitting()
    {
        SocApi t;
        ApiClient& client = t.client();
        t.setReplies(QStringLiteral("check"), {R"({"ok":true})"});
        t.setReplies(QStringLiteral("start"), {R"({"ok":true})"});
        t.setReplies(QStringLiteral("reboot"), {R"({"ok":true,"message":"Rebooting"})"});
        const QString transmitting = QStringLiteral("Transmission is running. Stop it before updating.");

        // A reboot queued behind a check; the car starts meanwhile, as if
        // nothing held the guard (the reboot's own keeps every real start away).
        t.closeGate(QStringLiteral("check"));
        client.post(QStringLiteral("soc_update_check"));
        const qsizetype asked = client.post(QStringLiteral("soc_update_reboot"));
        QVERIFY(client.waitFor([&] { return t.calls() == QStringList {"check"}; }));
        QVERIFY(quorvex::FirmwareUpdateGuard::isHeldBy(t.handler));
        quorvex::FirmwareUpdateGuard::release(t.handler);
        QVERIFY(t.startTransmitting());
        t.openGate(QStringLiteral("check"));
        QCOMPARE(client.waitForReply(asked, QStringLiteral("soc_update_reboot")),
            QJsonObject({{"event", "soc_update_reboot"}, {"success", false}, {"message", transmitting}}));

        for (const char* event : {"soc_update_start", "soc_update_reboot"}) {
            QCOMPARE(client.request(event),
                QJsonObject({{"event", event}, {"success", false}, {"message", transmitting}}));
        }
        QCOMPARE(t.calls(), QStringList {"check"});
        QVERIFY(!t.handler->isBusy());
        QVERIFY(t.api.controller().isRunning());
    }

    // The transmitter goes away while it reboots: from the request until
    // the reboot has ended, no update and no transmission starts.
    void rebootHoldsTheGuard()
    {
        SocApi t;
        t.api.addHandler<quorvex::WsTransmissionHandler>();
        ApiClient& client = t.client();
        t.setReplies(QStringLiteral("reboot"), {R"({"ok":true,"message":"Rebooting"})"});
        t.setReplies(QStringLiteral("start"), {R"({"ok":true})"});
        QVERIFY(t.connectCar());

        t.closeGate(QStringLiteral("reboot"));
        const qsizetype asked = client.post(QStringLiteral("soc_update_reboot"));
        QVERIFY(client.waitFor([&] { return t.calls() == QStringList {"reboot"}; }));
        const QString inProgress = QStringLiteral("An update is already in progress");
        for (const char* event : {"soc_update_start", "soc_update_reboot"}) {
            QCOMPARE(client.request(event),
                QJsonObject({{"event", event}, {"success", false}, {"message", inProgress}}));
        }
        QCOMPARE(client.request("action_start"),
            json(R"({"event":"action_start","success":false,"message":)"
                 R"("A firmware update is running. Wait for it to finish before starting transmission."})"));
        QVERIFY(!t.api.controller().isRunning());

        // The refusals came first; the reboot is answered once it has run.
        const qsizetype refused = client.messages.size();
        QVERIFY(refused > asked);
        t.openGate(QStringLiteral("reboot"));
        QCOMPARE(client.waitForReply(refused, QStringLiteral("soc_update_reboot")),
            json(R"({"event":"soc_update_reboot","success":true,"message":"Rebooting"})"));
        QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());
        QCOMPARE(t.calls(), QStringList {"reboot"});
        QVERIFY(!t.api.rig().transmitter().commandTexts().contains("START"));
    }

    // One update at a time with the firmware updaters: this one is refused
    // beside theirs, and while it runs theirs are refused, and so is a
    // transmission, each with the reason.
    void oneUpdateWithTheFirmwareUpdaters()
    {
        SocApi t;
        t.api.addHandler<quorvex::WsFirmwareHandler>();
        t.api.addHandler<quorvex::WsTransmissionHandler>();
        ApiClient& client = t.client();
        t.setReplies(QStringLiteral("start"), {R"({"ok":true})"});
        t.setReplies(QStringLiteral("reboot"), {R"({"ok":true,"message":"Rebooting"})"});
        t.setReplies(QStringLiteral("status"), {kInstalling});

        const QString inProgress = QStringLiteral("An update is already in progress");
        const int firmwareRun = 0; // the update window's or the firmware handler's
        QVERIFY(quorvex::FirmwareUpdateGuard::acquire(&firmwareRun));
        for (const char* event : {"soc_update_start", "soc_update_reboot"}) {
            QCOMPARE(client.request(event),
                QJsonObject({{"event", event}, {"success", false}, {"message", inProgress}}));
        }
        quorvex::FirmwareUpdateGuard::release(&firmwareRun);
        QVERIFY(t.calls().isEmpty());

        QVERIFY(t.connectCar());
        QCOMPARE(client.request("soc_update_start").value("success"), QJsonValue(true));
        QVERIFY(t.handler->isBusy());
        QCOMPARE(client.request("action_update_firmware", {{"device", "transmitter"}}),
            json(R"({"event":"action_update_firmware","success":false,)"
                 R"("message":"Firmware operation already in progress"})"));
        QCOMPARE(client.request("action_start"),
            json(R"({"event":"action_start","success":false,"message":)"
                 R"("A firmware update is running. Wait for it to finish before starting transmission."})"));
        QVERIFY(!t.api.controller().isRunning());
        const QList<QByteArray> sent = t.api.rig().transmitter().commandTexts();
        QVERIFY(!sent.contains("VER") && !sent.contains("START"));

        // The updater says it has finished: the guard is given back.
        t.setReplies(QStringLiteral("status"), {R"({"state":"success","percent":100})"});
        QVERIFY(client.waitFor([&] { return !t.handler->isBusy(); }));
        QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());
        QCOMPARE(client.request("soc_update_reboot"),
            json(R"({"event":"soc_update_reboot","success":true,"message":"Rebooting"})"));
    }
};

VELT_TEST_MAIN(TestApiSocUpdate)
#include "tst_apisocupdate.moc"
