// The transmitter's system-software update in both command-set generations,
// against a scripted transmitter console.

#include "controller/firmwareupdateguard.h"
#include "firmware/firmwareupdateengine.h"

#include "support/testmain.h"
#include "updaterig.h"

#include <QQueue>

#include <memory>

using quorvex::FirmwareUpdateEngine;
using Form = FirmwareUpdateEngine::TextForm;
using Outcome = FirmwareUpdateEngine::Outcome;
using Step = FirmwareUpdateEngine::Step;
using velt::test::UpdateRig;

Q_DECLARE_METATYPE(quorvex::FirmwareUpdateEngine::Step)
Q_DECLARE_METATYPE(quorvex::FirmwareUpdateEngine::Outcome)

namespace {

// The system software's console: answers "SOC_VER" with its version and runs
// the automatic update with a scripted set of lines.
struct SocConsole {
    explicit SocConsole(UpdateRig& r) : rig(r)
    {
        r.rig.transmitter().setResponder([this](const QByteArray& line) -> QByteArray {
            if (line == "SOC_VER")
                return "SOC_VER:" + version + '\n';
            if (line.startsWith("SOC_UPDATE_AUTO:")) {
                version = after;
                return autoLines;
            }
            return {};
        });
    }
    QList<QByteArray> commands(const QByteArray& prefix) const
    {
        QList<QByteArray> found;
        for (const QByteArray& text : rig.rig.transmitter().commandTexts()) {
            if (text.startsWith(prefix))
                found.append(text);
        }
        return found;
    }

    UpdateRig& rig;
    QByteArray version = "1.0.0";
    QByteArray after;
    QByteArray autoLines;
};

// The second generation: every command answered with "<command>:{json}";
// status replies come from a queue (the last one repeats), a cancel turns the
// next one into "cancelled".
struct OtaConsole {
    explicit OtaConsole(UpdateRig& r) : rig(r)
    {
        r.rig.transmitter().setResponder([this](const QByteArray& line) -> QByteArray {
            if (line == "SOC_OTA_CHECK")
                return checkReply.isEmpty() ? QByteArray() : "SOC_OTA_CHECK:" + checkReply + '\n';
            if (line == "SOC_OTA_START")
                return "SOC_OTA_START:" + startReply + '\n';
            if (line == "SOC_OTA_CANCEL") {
                statuses.clear();
                statuses.enqueue(R"({"state":"cancelled"})");
            }
            if (line == "SOC_OTA_STATUS" && !statuses.isEmpty())
                return "SOC_OTA_STATUS:" + (statuses.size() > 1 ? statuses.dequeue() : statuses.head()) + '\n';
            return {};
        });
    }
    int count(const QByteArray& command) const { return rig.rig.transmitter().commandTexts().count(command); }

    UpdateRig& rig;
    QByteArray checkReply;
    QByteArray startReply = R"({"ok":true})";
    QQueue<QByteArray> statuses;
};

} // namespace

class TestSystemSoftwareUpdate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void automaticUpdate_data();
    void automaticUpdate();
    void automaticUpdateLimits();
    void errorLineWhileIdle();
    void otaUpdate_data();
    void otaUpdate();
    void otaCancel();
    void otaCheckWithoutValidReply();
    void transmissionPastTheGuard_data();
    void transmissionPastTheGuard();
};

void TestSystemSoftwareUpdate::automaticUpdate_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("published");
    QTest::addColumn<QByteArray>("autoLines");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("install");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("text");

    const QByteArray progress = "SOC_AUTO_PROGRESS:Downloading\nSOC_AUTO_PROGRESS:Writing\n"
                                "SOC_AUTO_PROGRESS:Checking\nSOC_AUTO_PROGRESS:Finishing\n";
    QTest::newRow("updated") << QByteArray("1.0.0") << QByteArray("1.2.0\n") << progress + "SOC_AUTO_DONE:\n"
                             << QByteArray("1.2.0") << true << true
                             << QStringLiteral("Updated successfully!\nVersion: 1.2.0");
    QTest::newRow("another version") << QByteArray("1.0.0") << QByteArray("1.2.0") << QByteArray("SOC_AUTO_DONE:ok\n")
                                     << QByteArray("1.1.0") << true << true
                                     << QStringLiteral("Updated successfully.\nVersion: 1.1.0");
    QTest::newRow("nothing installed before or after")
        << QByteArray("unknown") << QByteArray("1.2.0") << QByteArray("SOC_AUTO_DONE:\n") << QByteArray("unknown")
        << true << false << QStringLiteral("Update could not be verified.\nPlease restart the device and try again.");
    QTest::newRow("unchanged") << QByteArray("1.0.0") << QByteArray("1.2.0") << QByteArray("SOC_AUTO_DONE:\n")
                               << QByteArray("1.0.0") << true << false
                               << QStringLiteral("Update could not be verified.\nPlease restart the device and try again.");
    QTest::newRow("error line") << QByteArray("1.0.0") << QByteArray("1.2.0")
                                << QByteArray("SOC_AUTO_PROGRESS:Downloading\nSOC_UPDATE_ERROR:No WiFi connection\n")
                                << QByteArray("1.0.0") << true << false << QStringLiteral("No WiFi connection");
    QTest::newRow("up to date") << QByteArray("1.2.0") << QByteArray("1.2.0") << QByteArray() << QByteArray("1.2.0")
                                << true << true << QStringLiteral("Already up to date.\nVersion: 1.2.0");
    QTest::newRow("declined") << QByteArray("1.0.0") << QByteArray("1.2.0") << QByteArray() << QByteArray("1.0.0")
                              << false << true << QStringLiteral("Update canceled. You can check again anytime.");
    // Put into "SOC_UPDATE_AUTO:%1", a line break would run a second command.
    QTest::newRow("version file with a second line")
        << QByteArray("1.0.0") << QByteArray("1.2.0\nSOC_OTA_REBOOT") << QByteArray() << QByteArray("1.0.0") << true
        << false << QStringLiteral("Could not check for updates.\nThe published version is not readable.");
}

void TestSystemSoftwareUpdate::automaticUpdate()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, published);
    QFETCH(QByteArray, autoLines);
    QFETCH(QByteArray, after);
    QFETCH(bool, install);
    QFETCH(bool, success);
    QFETCH(QString, text);

    UpdateRig r;
    SocConsole console(r);
    console.version = before;
    console.after = after;
    console.autoLines = autoLines;
    r.publish(QStringLiteral("transmitter-software"), published);
    r.observer.answer = install;
    QVERIFY(r.rig.connectTransmitter());

    FirmwareUpdateEngine engine(&r.controller(), FirmwareUpdateEngine::TransmitterSoftware, &r.observer);
    engine.start();
    QVERIFY(r.waitFinished());

    QCOMPARE(r.observer.success, success);
    QCOMPARE(engine.outcomeText(Form::Window), text);
    const QList<QByteArray> autoSent = console.commands("SOC_UPDATE_AUTO");
    if (autoLines.isEmpty()) {
        QVERIFY(autoSent.isEmpty());
    } else {
        QCOMPARE(autoSent, QList<QByteArray> {"SOC_UPDATE_AUTO:1.2.0"});
        QCOMPARE(r.observer.steps.count(Step::SocAutoProgress), autoLines.count("SOC_AUTO_PROGRESS:"));
    }
    if (autoLines.contains("SOC_AUTO_DONE"))
        QCOMPARE(console.commands("SOC_VER").size(), 2);
    QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());
}

// Without a reply the installation ends after 480 ticks; every progress
// line starts that wait again. An unanswered "SOC_VER" is asked every sixth
// tick.
void TestSystemSoftwareUpdate::automaticUpdateLimits()
{
    {
        UpdateRig r(1);
        SocConsole console(r);
        console.version = QByteArray(); // never answers
        r.rig.transmitter().setResponder({});
        QVERIFY(r.rig.connectTransmitter());
        FirmwareUpdateEngine engine(&r.controller(), FirmwareUpdateEngine::TransmitterSoftware, &r.observer);
        engine.start();
        QVERIFY(r.waitFinished());
        QCOMPARE(engine.outcomeText(Form::Window),
            QStringLiteral("Could not reach the device.\nMake sure the transmitter is connected."));
        QCOMPARE(engine.ticks(), 481);
        QTRY_COMPARE(console.commands("SOC_VER").size(), 1 + 80);
    }
    {
        UpdateRig r;
        SocConsole console(r);
        console.autoLines = "SOC_AUTO_PROGRESS:Downloading\n";
        r.publish(QStringLiteral("transmitter-software"), "1.2.0");
        QVERIFY(r.rig.connectTransmitter());
        FirmwareUpdateEngine engine(&r.controller(), FirmwareUpdateEngine::TransmitterSoftware, &r.observer);
        r.observer.onStep = [&engine](Step s) {
            if (s == Step::SocAutoUpdateStarted)
                engine.setTiming(UpdateRig::timingWithTick(2));
        };
        engine.start();
        QVERIFY(velt::test::waitUntil(
            [&] { return engine.ticks() >= 400 && engine.state() == FirmwareUpdateEngine::SocAutoUpdating; }));
        r.rig.transmitter().sendLine("SOC_AUTO_PROGRESS:Installing");
        QVERIFY(velt::test::waitUntil([&] { return r.observer.steps.count(Step::SocAutoProgress) == 2; }));
        // Past 481 ticks in all, still waiting.
        QVERIFY(velt::test::waitUntil([&] { return engine.ticks() >= 200; }));
        QCOMPARE(engine.state(), int(FirmwareUpdateEngine::SocAutoUpdating));
        QCOMPARE(engine.socProgressText(), QStringLiteral("Installing"));
        QVERIFY(r.waitFinished());
        QCOMPARE(engine.outcome(), Outcome::SocTooLong);
        QCOMPARE(engine.outcomeText(Form::Api), QStringLiteral("The update is taking too long. Please try again."));
    }
}

// The window shows an error line from the transmitter whatever it is doing;
// the remote-control API only while its run waits for one.
void TestSystemSoftwareUpdate::errorLineWhileIdle()
{
    UpdateRig r;
    QVERIFY(r.rig.connectTransmitter());
    FirmwareUpdateEngine window(&r.controller(), FirmwareUpdateEngine::TransmitterSoftware, &r.observer);
    velt::test::RecordingObserver apiObserver;
    FirmwareUpdateEngine api(&r.controller(), FirmwareUpdateEngine::TransmitterSoftware, &apiObserver);
    api.setSocErrorWhileIdle(false);

    r.rig.transmitter().sendLine("SOC_UPDATE_ERROR:Flash write failed");
    QVERIFY(r.waitFinished());
    QCOMPARE(window.state(), int(FirmwareUpdateEngine::Error));
    QCOMPARE(window.outcomeText(Form::Window), QStringLiteral("Flash write failed"));
    QCOMPARE(api.state(), int(FirmwareUpdateEngine::Idle));
    QVERIFY(!apiObserver.finished);
}

void TestSystemSoftwareUpdate::otaUpdate_data()
{
    QTest::addColumn<QByteArray>("check");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArrayList>("statuses");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("text");

    const QByteArray available
        = R"({"ok":true,"current_version":"2.0.1","latest_version":"2.1.0","update_available":true,"notes":"Faster boot"})";
    const QByteArray ok = R"({"ok":true})";
    const QByteArrayList installs = {R"({"state":"downloading","percent":0})",
        R"({"state":"downloading","percent":30})", R"({"state":"installing","percent":75.0})", R"({"state":"success"})"};

    QTest::newRow("installed, restarted") << available << ok << installs << QList<bool> {true, true} << true
                                          << QStringLiteral("Update installed. The transmitter is restarting...");
    QTest::newRow("installed, restart later") << available << ok << installs << QList<bool> {true, false} << true
                                              << QStringLiteral("Update installed.\nRestart the transmitter to apply it.");
    QTest::newRow("declined") << available << ok << installs << QList<bool> {false} << true
                              << QStringLiteral("Update canceled. You can check again anytime.");
    QTest::newRow("nothing installed, up to date")
        << QByteArray(R"({"ok":true,"current_version":"","latest_version":"2.1.0","update_available":false})") << ok
        << QByteArrayList() << QList<bool>() << true << QStringLiteral("Already up to date.\nVersion: Not installed");
    QTest::newRow("check failed") << QByteArray(R"({"ok":false,"error":"No network"})") << ok << QByteArrayList()
                                  << QList<bool>() << false << QStringLiteral("No network");
    QTest::newRow("check failed, no text") << QByteArray(R"({"ok":false,"error":5})") << ok << QByteArrayList()
                                           << QList<bool>() << false << QStringLiteral("Could not check for updates.");
    QTest::newRow("start refused") << available << QByteArray(R"({"ok":false,"error":"Battery low"})")
                                   << QByteArrayList() << QList<bool> {true} << false << QStringLiteral("Battery low");
    QTest::newRow("install failed") << available << ok << QByteArrayList {R"({"state":"failed","message":""})"}
                                    << QList<bool> {true} << false << QStringLiteral("The update failed.");
}

void TestSystemSoftwareUpdate::otaUpdate()
{
    QFETCH(QByteArray, check);
    QFETCH(QByteArray, start);
    QFETCH(QByteArrayList, statuses);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, success);
    QFETCH(QString, text);

    UpdateRig r;
    OtaConsole console(r);
    console.checkReply = check;
    console.startReply = start;
    for (const QByteArray& s : statuses)
        console.statuses.enqueue(s);
    r.observer.answers = answers;
    QList<QPair<int, bool>> progress;
    FirmwareUpdateEngine engine(&r.controller(), FirmwareUpdateEngine::TransmitterSoftwareV2, &r.observer);
    r.observer.onStep = [&](Step s) {
        if (s == Step::OtaStatus)
            progress.append({engine.otaPercent(), engine.otaInstalling()});
    };
    QVERIFY(r.rig.connectTransmitter());

    engine.start();
    QVERIFY(r.waitFinished());

    QCOMPARE(r.observer.success, success);
    QCOMPARE(engine.outcomeText(Form::Window), text);
    QCOMPARE(console.count("SOC_OTA_START"), answers.value(0) ? 1 : 0);
    QTRY_COMPARE(console.count("SOC_OTA_REBOOT"), answers.value(1) ? 1 : 0);
    if (statuses == QByteArrayList {R"({"state":"downloading","percent":0})", R"({"state":"downloading","percent":30})",
            R"({"state":"installing","percent":75.0})", R"({"state":"success"})"}
        && answers.value(0)) {
        QCOMPARE(progress, (QList<QPair<int, bool>> {{0, false}, {30, false}, {75, true}}));
        QCOMPARE(engine.otaNotes(), QStringLiteral("Faster boot"));
        QCOMPARE(engine.latestVersion(), QStringLiteral("2.1.0"));
    }
}

// Cancel asks once; the run stays on until the transmitter says it
// cancelled, then a new start checks again.
void TestSystemSoftwareUpdate::otaCancel()
{
    UpdateRig r;
    OtaConsole console(r);
    console.checkReply = R"({"ok":true,"current_version":"2.0.1","latest_version":"2.1.0","update_available":true})";
    console.statuses.enqueue(R"({"state":"installing","percent":20})");
    QVERIFY(r.rig.connectTransmitter());
    FirmwareUpdateEngine engine(&r.controller(), FirmwareUpdateEngine::TransmitterSoftwareV2, &r.observer);

    engine.start();
    QTRY_VERIFY(r.observer.steps.contains(Step::OtaStatus));
    engine.start();
    engine.start();
    QTRY_VERIFY(r.observer.steps.contains(Step::OtaCancelled));
    QCOMPARE(console.count("SOC_OTA_CANCEL"), 1);
    QCOMPARE(engine.state(), int(FirmwareUpdateEngine::Idle));
    QVERIFY(!r.observer.finished);
    QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());

    const int checks = console.count("SOC_OTA_CHECK");
    console.checkReply = R"({"ok":true,"current_version":"2.1.0","latest_version":"2.1.0","update_available":false})";
    engine.start();
    QVERIFY(r.waitFinished());
    QCOMPARE(console.count("SOC_OTA_CHECK"), checks + 1);
    QCOMPARE(engine.outcome(), Outcome::AlreadyUpToDate);
}

// Replies that do not parse are ignored like any other line; the check is
// asked again every sixth tick and given up after 480.
void TestSystemSoftwareUpdate::otaCheckWithoutValidReply()
{
    UpdateRig r(1);
    OtaConsole console(r);
    console.checkReply = R"({"ok":true,"update_available":)";
    QVERIFY(r.rig.connectTransmitter());
    r.rig.transmitter().sendLine(R"(SOC_OTA_CHECK:["ok"])");
    FirmwareUpdateEngine engine(&r.controller(), FirmwareUpdateEngine::TransmitterSoftwareV2, &r.observer);
    engine.start();
    QVERIFY(r.waitFinished());
    QCOMPARE(engine.outcomeText(Form::Window),
        QStringLiteral("Could not reach the device.\nMake sure the transmitter is connected."));
    QCOMPARE(engine.ticks(), 481);
    QTRY_COMPARE(console.count("SOC_OTA_CHECK"), 1 + 80);
}

void TestSystemSoftwareUpdate::transmissionPastTheGuard_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<Step>("startAt"); // the transmission starts when the run reports this
    QTest::addColumn<QByteArray>("command"); // never sent
    QTest::addColumn<Outcome>("outcome");

    QTest::newRow("automatic update")
        << int(FirmwareUpdateEngine::TransmitterSoftware) << Step::UpdateAvailable
        << QByteArray("SOC_UPDATE_AUTO") << Outcome::Transmitting;
    QTest::newRow("second generation, install")
        << int(FirmwareUpdateEngine::TransmitterSoftwareV2) << Step::OtaCheckResult
        << QByteArray("SOC_OTA_START") << Outcome::Transmitting;
    // Installed already: the restart is left to the user.
    QTest::newRow("second generation, restart")
        << int(FirmwareUpdateEngine::TransmitterSoftwareV2) << Step::OtaInstalled
        << QByteArray("SOC_OTA_REBOOT") << Outcome::OtaInstalled;
}

// The guard keeps every start away while a run holds it; should one get
// past it, the transmitter is neither told to install nor to restart.
void TestSystemSoftwareUpdate::transmissionPastTheGuard()
{
    QFETCH(int, target);
    QFETCH(Step, startAt);
    QFETCH(QByteArray, command);
    QFETCH(Outcome, outcome);

    UpdateRig r;
    SocConsole soc(r);
    soc.after = "1.2.0";
    soc.autoLines = "SOC_AUTO_DONE:\n";
    r.publish(QStringLiteral("transmitter-software"), "1.2.0");
    std::unique_ptr<OtaConsole> ota;
    if (target == FirmwareUpdateEngine::TransmitterSoftwareV2) {
        ota = std::make_unique<OtaConsole>(r); // in place of the first generation's console
        ota->checkReply =
            R"({"ok":true,"current_version":"2.0.1","latest_version":"2.1.0","update_available":true})";
        ota->statuses.enqueue(R"({"state":"success"})");
        r.observer.answers = {true, true};
    }
    QVERIFY(r.connectCar());

    FirmwareUpdateEngine engine(&r.controller(), target, &r.observer);
    r.startTransmissionAt(engine, startAt);
    engine.start();
    QVERIFY(r.waitFinished());

    QVERIFY(r.controller().isRunning());
    QCOMPARE(engine.outcome(), outcome);
    QTest::qWait(50);
    QCOMPARE(soc.commands(command), QList<QByteArray>());
    r.controller().stop();
}

VELT_TEST_MAIN(TestSystemSoftwareUpdate)
#include "tst_systemsoftwareupdate.moc"
