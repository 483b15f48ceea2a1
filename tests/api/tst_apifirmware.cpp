// Firmware updates over the API: an RP2040 board on a pseudo-terminal with
// its boot drive in a temporary folder, the transmitter's system-software
// console, and a loopback release host.

#include "support/testmain.h"

#include "api/wsfirmwarehandler.h"
#include "api/wstransmissionhandler.h"
#include "apijson.h"
#include "apirig.h"
#include "controller/firmwareupdateguard.h"
#include "updaterig.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

using quorvex::FirmwareUpdateEngine;
using quorvex::WsFirmwareHandler;
using velt::test::ApiClient;
using velt::test::ApiRig;
using velt::test::dataOf;
using velt::test::json;
using velt::test::UpdateRig;

namespace {

// Serves both as the subscription topic and as the filter when received pushes are counted, so a
// test that subscribes with it and reads with it looks at the same stream.
const QString kProgress = QStringLiteral("event_firmware_progress");

// Fixture that a test creates at its start. Member order matters: the API rig is built from the
// controller rig inside the update rig, so the update rig has to be declared first. Destruction
// runs the other way, which takes the API side down before the controller rig it was given.
struct FirmwareApi {
    UpdateRig r;
    ApiRig api {r.rig};
    // Set by the constructor. It lets a test read the handler's state, target and engine directly,
    // without depending on what has already travelled to a client.
    WsFirmwareHandler* handler = nullptr;

    FirmwareApi() { handler = api.addHandler<WsFirmwareHandler>(); }

    ApiClient& client() { return api.client(); }
    quorvex::QuorvexController& controller() { return r.controller(); }

    // The same simulated board plays either role, and only the controller call that opens its port
    // decides whether it counts as the receiver or the transmitter. The result says whether the
    // connection was made, so callers check it before they go on.
    bool connectBoard(bool asReceiver)
    {
        const QString port = r.board.portName();
        return asReceiver ? controller().connectReceiver(port, 115200)
                          : controller().connectSerial(port, 115200);
    }
    // Until the run's last push, "done" or "error", has arrived.
    bool waitEnded(ApiClient& c)
    {
        // Looks only at the newest push. On a client that has already seen a run end, this is
        // therefore true at once until a later run pushes something, so a second run on the same
        // client needs another way to wait.
        return c.waitFor(
            [&] {
                const QList<QJsonObject> pushes = c.pushes(kProgress);
                // The wait may poll before anything has arrived, and last() must not be called on
                // an empty list.
                if (pushes.isEmpty())
                    return false;
                const QJsonValue state = dataOf(pushes.last()).value("state");
                return state == QJsonValue("done") || state == QJsonValue("error");
            },
            30000);
    }
    // Asks through the fixture's first client, also when another client started the run, and
    // returns just the data object without the event wrapper.
    QJsonObject status() { return dataOf(client().request("get_firmware_status")); }
};

// Every push as "state|message|progress", the download's percentages left
// out (how many come depends on how the bytes arrive); those are checked to
// climb from 25 to 50.
QStringList steps(const ApiClient& client)
{
    // Anchored at both ends and requires a number, so the plain "Downloading update..." push at 25
    // is not matched and stays in the list as an ordinary step.
    static const QRegularExpression percent(QStringLiteral("^Downloading update\\.\\.\\. (\\d+)%$"));
    QStringList out;
    // Starts at the value of the step that opens the download, so a first percentage of 24 is
    // already reported as bad, while 25 is accepted.
    int lastPercent = 25;
    for (const QJsonObject& push : client.pushes(kProgress)) {
        const QJsonObject d = dataOf(push);
        const QString message = d.value("message").toString();
        const int progress = d.value("progress").toInt();
        // A percentage push is dropped only if it is consistent. "Downloading update... 37%" with
        // progress 37 after an earlier 31 leaves no trace. The same text with progress 36, or a 28
        // after the 31, adds a "bad download progress" line, which no expected list contains, so
        // the comparison in the calling test fails and shows the number.
        if (const QRegularExpressionMatch m = percent.match(message); m.hasMatch()) {
            if (m.captured(1).toInt() != progress || progress < lastPercent || progress > 50)
                out << QStringLiteral("bad download progress %1").arg(progress);
            lastPercent = progress;
            continue;
        }
        out << QStringLiteral("%1|%2|%3").arg(d.value("state").toString(), message).arg(progress);
    }
    return out;
}

// The first five entries are common to a check and an update, and the sixth is where an update
// starts its download. Tests for a check therefore cut the list with mid(0, 5). The versions are
// part of the texts, so a test using this list must have the board report 1.4.0 and publish 1.6.0.
const QStringList kCheckSteps = {"checking_version|Checking current version...|5",
    "checking_version|Current version: 1.4.0|10", "downloading_version|Checking for updates...|15",
    "downloading_version|Current: 1.4.0, Latest: 1.6.0|20",
    "downloading_version|New update available: 1.4.0 → 1.6.0|22",
    "downloading_firmware|Downloading update...|25"};

// Picks up where kCheckSteps stops, with the percentages between 25 and 50 already removed by
// steps(). Progress may repeat, as at 90, but does not fall. The closing "done" line is left to
// the test rows, because a run can also end in an error partway through these steps.
const QStringList kInstallSteps = {"downloading_firmware|Download complete.|50",
    "entering_dfu|Preparing device for update...|55", "waiting_for_drive|Waiting for device...|60",
    "waiting_for_drive|Device ready|65", "copying_firmware|Installing update...|70",
    "copying_firmware|Update installed.|85", "waiting_for_reboot|Update applied. Device restarting...|90",
    "waiting_for_reboot|Device restarting...|90", "waiting_for_reboot|Device found. Starting up...|93",
    "verifying_version|Reconnecting...|95", "verifying_version|Verifying update...|97"};

} // namespace

// Drives the firmware handler through real client requests and compares replies, pushes and the
// state of the simulated devices. Slots whose names end in _data supply the rows for the slot of
// the same name. Each test builds its own FirmwareApi, so connections, published releases and
// status start fresh. The update guard is the exception: it is reached without an instance, so a
// test that left it held would make runs in later tests be refused.
class TestApiFirmware : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusBeforeAnyRun()
    {
        FirmwareApi t;
        // The whole object is compared, so version keys appearing before any run would fail here
        // too. The device name is the one reported when no target has been chosen yet.
        QCOMPARE(t.client().request("get_firmware_status"),
            json(R"({"event":"get_firmware_status","data":{"state":"idle","device":"ZEL Receiver"}})"));
        QCOMPARE(t.client().request("get_app_version"),
            json(R"({"event":"get_app_version","data":{"version":"1.3.2","versionMajor":1,"versionMinor":3,)"
                 R"("versionPatch":2}})"));
    }

    // The device word picks the target; nothing is connected here unless
    // the row says so, so every request is refused, and a refused request
    // changes no status. A word that names no device is refused too, also
    // with a receiver connected that a run would take for its target.
    void deviceWord_data()
    {
        // The column holds a JSON value instead of a string so that the number and null rows reach
        // the handler with their own type.
        QTest::addColumn<QJsonValue>("device");
        QTest::addColumn<bool>("receiverConnected");
        QTest::addColumn<QString>("message");

        const QString missing = QStringLiteral("Missing 'device' parameter (receiver|transmitter|soc)");
        const QString unknown = QStringLiteral("'device' must be receiver, transmitter or soc");
        QTest::newRow("receiver in capitals")
            << QJsonValue("RECEIVER") << false << QStringLiteral("Device not connected: ZEL Receiver");
        // "software" and "soc" are two words for the same target, as the equal messages of this
        // row and the next show. Letter case does not matter.
        QTest::newRow("software, mixed case") << QJsonValue(
            "SoftWare") << false << QStringLiteral("Device not connected: ZEL Transmitter Software");
        QTest::newRow("soc") << QJsonValue("soc") << false
                             << QStringLiteral("Device not connected: ZEL Transmitter Software");
        QTest::newRow("transmitter") << QJsonValue("Transmitter") << false
                                     << QStringLiteral("Device not connected: ZEL Transmitter");
        QTest::newRow("any other word") << QJsonValue("helicopter") << false << unknown;
        QTest::newRow("wheel, a receiver connected") << QJsonValue("wheel") << true << unknown;
        // An empty string counts as no device given and gets the message for a missing parameter,
        // not the one for an unknown word.
        QTest::newRow("empty") << QJsonValue("") << false << missing;
        QTest::newRow("a number") << QJsonValue(1) << false << QStringLiteral("'device' must be a string");
        // An explicit null is refused as a wrong type. It must not fall back to a default device,
        // which is why a receiver is connected here: a fallback would start a run and be noticed.
        QTest::newRow("null, a receiver connected")
            << QJsonValue(QJsonValue::Null) << true << QStringLiteral("'device' must be a string");
    }

    void deviceWord()
    {
        QFETCH(QJsonValue, device);
        QFETCH(bool, receiverConnected);
        QFETCH(QString, message);

        FirmwareApi t;
        // A newer release is ready to install, so a request accepted by mistake would have
        // something to do and would show up in the status, the pushes or the version queries.
        t.r.publish(QStringLiteral("receiver"), "1.6.0\n", velt::test::makeUf2(8));
        t.r.board.setVersion("1.4.0");
        // Refused as well, since no transmitter is connected. It names a different device on
        // purpose: the status at the end must still say "ZEL Receiver", which shows that a refused
        // request does not leave its target behind.
        t.client().request("action_check_firmware", {{"device", "transmitter"}});
        if (receiverConnected)
            QVERIFY(t.connectBoard(true));
        // Subscribed before the requests under test, since the empty push list checked at the end
        // would prove nothing for a client that was not listening.
        t.client().subscribe({kProgress});
        for (const char* event : {"action_check_firmware", "action_update_firmware"}) {
            const QJsonObject reply = t.client().request(event, {{"device", device}});
            QCOMPARE(reply, QJsonObject({{"event", event}, {"success", false}, {"message", message}}));
        }
        QCOMPARE(t.status(), QJsonObject({{"state", "idle"}, {"device", "ZEL Receiver"}}));
        QVERIFY(t.client().pushes(kProgress).isEmpty());
        QCOMPARE(t.r.board.versionQueries(), 0);
    }

    // A whole run as a subscribed client sees it: the first push before the
    // reply, then every step in order, versions once they are known.
    void boardUpdate_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QByteArray>("image"); // published
        QTest::addColumn<QStringList>("expected");

        // The transmitter board row expects exactly the same steps, because both boards are
        // updated through the same boot drive procedure. Only the device name in the pushes
        // differs.
        QTest::newRow("receiver") << QStringLiteral("receiver") << velt::test::makeUf2(40)
                                  << kCheckSteps + kInstallSteps
                + QStringList {"done|Updated successfully! Version: 1.6.0|100"};
        QTest::newRow("transmitter board")
            << QStringLiteral("transmitter") << velt::test::makeUf2(40)
            << kCheckSteps + kInstallSteps + QStringList {"done|Updated successfully! Version: 1.6.0|100"};
        // An error page where the image should be: the board is never told "DFU".
        QTest::newRow("not an image")
            << QStringLiteral("receiver") << QByteArray("<html><body>Not Found</body></html>")
            << kCheckSteps
                + QStringList {"error|The downloaded update is not a valid firmware image. The device was "
                               "not changed.|0"};
        // Another board's boot drive (%1) is mounted: the board is never
        // told "DFU", and nothing goes onto that drive.
        QTest::newRow("another board in its boot loader")
            << QStringLiteral("transmitter") << velt::test::makeUf2(40)
            << kCheckSteps
                + QStringList {"downloading_firmware|Download complete.|50",
                    "entering_dfu|Preparing device for update...|55",
                    "error|Another board is in its boot loader (its drive is mounted at %1), and this "
                    "device's "
                    "drive could not be told from it. Unplug that board, then try again. This device was not "
                    "changed.|0"};
    }

    void boardUpdate()
    {
        QFETCH(QString, device);
        QFETCH(QByteArray, image);
        QFETCH(QStringList, expected);

        FirmwareApi t;
        QTemporaryDir otherBoard;
        const QString otherDrive = otherBoard.filePath(QStringLiteral("RPI-RP2"));
        // The %1 in the expected text also marks the row that needs a second boot drive. Only then
        // is the folder created and registered, and the marker is replaced with its path in the
        // platform's notation, as the message shows it. In the other rows the path is never
        // created.
        if (expected.last().contains(QLatin1String("%1"))) {
            QVERIFY(QDir().mkpath(otherDrive));
            t.r.otherBootDrives << otherDrive;
            expected.last() = expected.last().arg(QDir::toNativeSeparators(otherDrive));
        }
        const bool receiver = device == QLatin1String("receiver");
        t.r.publish(device, "1.6.0\n", image);
        t.r.board.setVersion("1.4.0");
        // The board reports 1.4.0 until it has been flashed and 1.6.0 afterwards. The verification
        // at the end of the run asks again, and the second answer is what lets it finish with
        // "Updated successfully!".
        t.r.board.setVersionAfterUpdate("1.6.0");
        QVERIFY(t.connectBoard(receiver));

        ApiClient& client = t.client();
        client.subscribe({kProgress});
        QCOMPARE(client.request("action_update_firmware", {{"device", device}}),
            json(R"({"event":"action_update_firmware","success":true})"));
        // Both positions are in the client's one sequence of received messages, so this proves the
        // order in which push and reply arrived.
        QVERIFY(client.indexOf(kProgress) < client.indexOf("action_update_firmware"));
        QVERIFY(t.waitEnded(client));
        QCOMPARE(steps(client), expected);

        const QList<QJsonObject> pushes = client.pushes(kProgress);
        const QString name = receiver ? QStringLiteral("ZEL Receiver") : QStringLiteral("ZEL Transmitter");
        for (const QJsonObject& push : pushes)
            QCOMPARE(dataOf(push).value("device"), QJsonValue(name));
        // A version key is absent until its value is known. The first push, "Checking current
        // version...", carries neither; the second, "Current version: 1.4.0", carries
        // currentVersion but still no remoteVersion; the last carries 1.6.0 as the remote version.
        QVERIFY(!dataOf(pushes.at(0)).contains("currentVersion"));
        QCOMPARE(dataOf(pushes.at(1)).value("currentVersion"), QJsonValue("1.4.0"));
        QVERIFY(!dataOf(pushes.at(1)).contains("remoteVersion"));
        QCOMPARE(dataOf(pushes.last()).value("remoteVersion"), QJsonValue("1.6.0"));

        // The expected last line decides what the board must have gone through. "done" means one
        // "DFU" command and a flashed image equal to the published one; "error" means no "DFU" at
        // all and an empty image, so the device was left untouched.
        const bool installed = expected.last().startsWith(QLatin1String("done"));
        QCOMPARE(t.r.board.dfuCount(), installed ? 1 : 0);
        QCOMPARE(t.r.board.flashedImage(), installed ? image : QByteArray());
        QVERIFY(!QFile::exists(otherDrive + QStringLiteral("/firmware.uf2")));
        // currentVersion stays the version read at the start of the run. After a successful update
        // it is still 1.4.0, although the board now answers 1.6.0.
        QCOMPARE(t.status(),
            QJsonObject({{"state", installed ? "done" : "error"}, {"device", name},
                {"currentVersion", "1.4.0"}, {"remoteVersion", "1.6.0"}}));
        // The guard has to be given back after a failed run as well as after a successful one, or
        // further updates would be refused as already in progress.
        QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());
    }

    // The system software through the transmitter's console: every progress
    // line is a push at 50; an error line after the run changes nothing.
    void systemSoftwareUpdate()
    {
        FirmwareApi t;
        // Shared with the responder by reference. The first "SOC_VER" is answered with 1.0.0; the
        // update command changes the value, so the query made for verification gets 1.2.0.
        QByteArray version = "1.0.0";
        t.r.rig.transmitter().setResponder([&version](const QByteArray& line) -> QByteArray {
            if (line == "SOC_VER")
                return "SOC_VER:" + version + '\n';
            if (line.startsWith("SOC_UPDATE_AUTO:")) {
                version = "1.2.0";
                // The complete update is answered in one go. The text after "SOC_AUTO_PROGRESS:"
                // becomes the message of a push, here "Downloading" and "Writing", and the done
                // line moves the run on to verification.
                return "SOC_AUTO_PROGRESS:Downloading\nSOC_AUTO_PROGRESS:Writing\nSOC_AUTO_DONE:\n";
            }
            return {};
        });
        // Published with a version and no image: the update command sent to the transmitter
        // carries only the version number.
        t.r.publish(QStringLiteral("transmitter-software"), "1.2.0");
        QVERIFY(t.r.rig.connectTransmitter());

        ApiClient& client = t.client();
        client.subscribe({kProgress});
        QCOMPARE(
            client.request("action_update_firmware", {{"device", "soc"}}).value("success"), QJsonValue(true));
        QVERIFY(t.waitEnded(client));
        QCOMPARE(steps(client),
            QStringList({"soc_checking_version|Checking current version...|5",
                "soc_checking_version|Current version: 1.0.0|10",
                "soc_downloading_version|Checking for updates...|15",
                "soc_downloading_version|Current: 1.0.0, Latest: 1.2.0|20",
                "soc_downloading_version|New version available: 1.0.0 → 1.2.0|22",
                "soc_auto_updating|Downloading and installing update...|50",
                "soc_auto_updating|Downloading|50", "soc_auto_updating|Writing|50",
                "soc_verifying_version|Verifying...|95", "soc_verifying_version|Verifying update...|96",
                "done|Updated successfully! Version: 1.2.0|100"}));
        // The command must have been sent once, with the version found on the release host and not
        // the installed one.
        QCOMPARE(t.r.rig.transmitter().commandTexts().count("SOC_UPDATE_AUTO:1.2.0"), 1);

        // The spy and the push count are both taken before the error line is sent. Waiting for the
        // spy proves that the controller has received the line; without that, the checks below
        // could pass simply because it was still on its way.
        QSignalSpy lines(&t.controller(), &quorvex::QuorvexController::transmitterLineReceived);
        const qsizetype pushed = client.pushes(kProgress).size();
        t.r.rig.transmitter().sendLine("SOC_UPDATE_ERROR:Disk full");
        QVERIFY(client.waitFor([&] { return !lines.isEmpty(); }));
        QCOMPARE(t.status().value("state"), QJsonValue("done"));
        QCOMPARE(client.pushes(kProgress).size(), pushed);
    }

    // A check reports both versions and leaves the device as it was, with
    // the same reply and pushes as an update up to the question.
    void checkInstallsNothing_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("expected");
        // A check that finds an update ends in "done" at 100 like a finished installation, so only
        // the message tells the two apart.
        const QString available = QStringLiteral("done|Update available: 1.4.0 → 1.6.0|100");
        QTest::newRow("receiver") << QStringLiteral("receiver")
                                  << kCheckSteps.mid(0, 5) + QStringList {available};
        // The capital letter sends a mixed-case device word through a run that is accepted, not
        // just through a refusal.
        QTest::newRow("transmitter board")
            << QStringLiteral("Transmitter") << kCheckSteps.mid(0, 5) + QStringList {available};
        // The system software has its own state names, starting with "soc_", and says "New version
        // available" where the boards say "New update available", so kCheckSteps cannot be reused.
        QTest::newRow("system software")
            << QStringLiteral("soc")
            << QStringList {"soc_checking_version|Checking current version...|5",
                   "soc_checking_version|Current version: 1.4.0|10",
                   "soc_downloading_version|Checking for updates...|15",
                   "soc_downloading_version|Current: 1.4.0, Latest: 1.6.0|20",
                   "soc_downloading_version|New version available: 1.4.0 → 1.6.0|22", available};
    }

    void checkInstallsNothing()
    {
        QFETCH(QString, device);
        QFETCH(QStringList, expected);

        FirmwareApi t;
        const bool receiver = device == QLatin1String("receiver");
        const bool soc = device == QLatin1String("soc");
        // Answers the version query and stays silent on everything else. An update command would
        // get no reply, but it would still be recorded and found by the loop at the end.
        t.r.rig.transmitter().setResponder([](const QByteArray& line) -> QByteArray {
            return line == "SOC_VER" ? QByteArray("SOC_VER:1.4.0\n") : QByteArray();
        });
        // The system software is reached through the rig's transmitter console, a board through
        // its own port, so a row connects only the side it is about.
        if (soc) {
            t.r.publish(QStringLiteral("transmitter-software"), "1.6.0");
            QVERIFY(t.r.rig.connectTransmitter());
        } else {
            // Releases are published under lower-case names, while the row may spell the device
            // "Transmitter".
            t.r.publish(device.toLower(), "1.6.0\n", velt::test::makeUf2(8));
            t.r.board.setVersion("1.4.0");
            QVERIFY(t.connectBoard(receiver));
        }

        ApiClient& client = t.client();
        client.subscribe({kProgress});
        QCOMPARE(client.request("action_check_firmware", {{"device", device}}),
            json(R"({"event":"action_check_firmware","success":true})"));
        QVERIFY(t.waitEnded(client));
        QCOMPARE(steps(client), expected);
        QCOMPARE(dataOf(client.pushes(kProgress).last()).value("remoteVersion"), QJsonValue("1.6.0"));
        QCOMPARE(t.r.board.dfuCount(), 0);
        QCOMPARE(t.r.board.flashedImage(), QByteArray());
        // The prefix covers the automatic update command with any version. On failure the
        // offending command is printed.
        for (const QByteArray& command : t.r.rig.transmitter().commandTexts())
            QVERIFY2(!command.startsWith("SOC_UPDATE"), command.constData());
        QCOMPARE(t.status().value("state"), QJsonValue("done"));
        QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());
    }

    // A release older than what the board runs is no update: no request
    // installs it (nobody could be asked), and none announces it as one.
    void olderReleaseNotInstalled_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("check") << QStringLiteral("action_check_firmware");
        QTest::newRow("update") << QStringLiteral("action_update_firmware");
    }

    void olderReleaseNotInstalled()
    {
        QFETCH(QString, event);

        FirmwareApi t;
        t.r.publish(QStringLiteral("receiver"), "1.6.0\n", velt::test::makeUf2(8));
        // Newer than the published 1.6.0. A test for mere inequality would offer 1.6.0 as an
        // update here, so this value makes the direction of the comparison count.
        t.r.board.setVersion("2.0.1");
        QVERIFY(t.connectBoard(true));

        ApiClient& client = t.client();
        client.subscribe({kProgress});
        // The request itself succeeds because the run is accepted. That nothing gets installed is
        // the result of the run and comes with its last push.
        QCOMPARE(client.request(event, {{"device", "receiver"}}).value("success"), QJsonValue(true));
        QVERIFY(t.waitEnded(client));
        // The steps stop after the versions have been compared: there is no "New update available"
        // and no download. The run closes as "done", not "error", for both requests.
        QCOMPARE(steps(client),
            QStringList({"checking_version|Checking current version...|5",
                "checking_version|Current version: 2.0.1|10",
                "downloading_version|Checking for updates...|15",
                "downloading_version|Current: 2.0.1, Latest: 1.6.0|20",
                "done|Not installed: the ZEL Receiver runs 2.0.1, newer than the latest release "
                "1.6.0.|100"}));
        QCOMPARE(t.r.board.dfuCount(), 0);
        QCOMPARE(t.r.board.flashedImage(), QByteArray());
        QCOMPARE(t.status(),
            QJsonObject({{"state", "done"}, {"device", "ZEL Receiver"}, {"currentVersion", "2.0.1"},
                {"remoteVersion", "1.6.0"}}));
    }

    // Updating the transmitter, a version line from the receiver's console
    // is not the transmitter's version.
    void versionOnlyFromTheTargetsConsole()
    {
        FirmwareApi t;
        t.r.publish(QStringLiteral("transmitter"), "1.6.0", velt::test::makeUf2(4));
        // With no answer from the board, the run stays at reading the current version. That leaves
        // time for the receiver's line to arrive while a version is being waited for.
        t.r.board.setVersion(QByteArray()); // silent at first
        QVERIFY(t.connectBoard(false));
        QVERIFY(t.r.rig.connectReceiver());
        QSignalSpy receiverLines(&t.controller(), &quorvex::QuorvexController::receiverDataReceived);

        ApiClient& client = t.client();
        client.subscribe({kProgress});
        QCOMPARE(client.request("action_check_firmware", {{"device", "transmitter"}}).value("success"),
            QJsonValue(true));
        // Sent by the other device, and waited for until the controller has received it. Only then
        // may the board answer; otherwise its own version could settle the run before the foreign
        // line had any chance to be mistaken for it.
        t.r.rig.receiver().sendLine("ZEL:9.9.9");
        QVERIFY(client.waitFor([&] { return !receiverLines.isEmpty(); }));
        t.r.board.setVersion("1.6.0"); // answers the next "VER"
        QVERIFY(t.waitEnded(client));
        // The board's 1.6.0 equals the release, so the run ends as up to date. Had 9.9.9 been
        // taken, it would have counted as newer than the release and ended in a different message.
        QCOMPARE(steps(client).last(), QStringLiteral("done|Already up to date. Version: 1.6.0|100"));
        // Searches all texts the client received, so the foreign version may not appear in an
        // intermediate push either.
        QVERIFY(!client.texts.join(QString()).contains(QLatin1String("9.9.9")));
    }

    // One update at a time, across clients and the update window.
    void oneUpdateAtATime()
    {
        FirmwareApi t;
        t.r.publish(QStringLiteral("receiver"), "1.6.0", velt::test::makeUf2(4));
        // Without a boot drive the run stops at waiting for one. This holds the update open long
        // enough for the competing requests below.
        t.r.board.setNoDrive(true);
        QVERIFY(t.connectBoard(true));

        ApiClient& client = t.client();
        client.subscribe({kProgress});
        QCOMPARE(client.request("action_update_firmware", {{"device", "receiver"}}).value("success"),
            QJsonValue(true));
        QVERIFY(client.waitFor([&] { return t.handler->state() == FirmwareUpdateEngine::WaitingForDrive; }));

        const auto second = t.api.connectClient();
        // The second client asks for a different device and is still refused, because the limit is
        // one operation overall and not one per device.
        const QJsonObject refused {{"event", "action_check_firmware"}, {"success", false},
            {"message", "Firmware operation already in progress"}};
        QCOMPARE(second->request("action_check_firmware", {{"device", "transmitter"}}), refused);
        // The refused request named the transmitter, yet the handler must keep the target of the
        // run in progress.
        QCOMPARE(t.handler->target(), int(FirmwareUpdateEngine::Receiver));
        // Declared before the engine that is given its address, so it is still alive when the
        // engine is destroyed.
        velt::test::RecordingObserver window;
        FirmwareUpdateEngine windowEngine(&t.controller(), FirmwareUpdateEngine::Transmitter, &window);
        windowEngine.start();
        // Checked directly after start(), with no waiting: a busy guard is reported within the
        // call itself.
        QCOMPARE(windowEngine.outcome(), FirmwareUpdateEngine::Outcome::Busy);

        // The drive never comes: the run ends in an error, after which a
        // new one is taken.
        QVERIFY(t.waitEnded(client));
        QCOMPARE(steps(client).last(),
            QStringLiteral(
                "error|Could not connect to device for update. Please disconnect and reconnect, then try "
                "again.|0"));
        // The board left its port when it went into its boot loader, so it has to be plugged in
        // and connected again before another run can be accepted.
        QVERIFY(t.r.board.plugBackIn());
        QVERIFY(t.connectBoard(true));
        t.r.publish(QStringLiteral("receiver"), "1.4.0"); // what the board runs: a short run
        QCOMPARE(second->request("action_check_firmware", {{"device", "receiver"}}).value("success"),
            QJsonValue(true));

        // The window's run holds the same guard.
        QVERIFY(client.waitFor([&] { return !t.handler->engine()->isRunning(); }, 30000));
        // Only the address matters: it identifies the holder, and the same address is passed to
        // release(). The guard has to be released before the test ends, since it outlives this
        // fixture.
        const int token = 0;
        QVERIFY(quorvex::FirmwareUpdateGuard::acquire(&token));
        QCOMPARE(second->request("action_check_firmware", {{"device", "receiver"}}), refused);
        quorvex::FirmwareUpdateGuard::release(&token);
    }

    // A refused request leaves the status of the last run as it was: the
    // versions stay under the name of the device they came from.
    void refusedRequestKeepsTheStatus_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("transmitting");
        QTest::addColumn<QString>("message");

        QTest::newRow("transmitter not connected") << QStringLiteral("transmitter") << false
                                                   << QStringLiteral("Device not connected: ZEL Transmitter");
        QTest::newRow("system software not connected") << QStringLiteral(
            "soc") << false << QStringLiteral("Device not connected: ZEL Transmitter Software");
        QTest::newRow("transmitter while transmitting") << QStringLiteral(
            "transmitter") << true << QStringLiteral("Transmission is running. Stop it before updating.");
    }

    void refusedRequestKeepsTheStatus()
    {
        QFETCH(QString, device);
        QFETCH(bool, transmitting);
        QFETCH(QString, message);

        FirmwareApi t;
        t.r.publish(QStringLiteral("receiver"), "1.6.0\n", velt::test::makeUf2(8));
        t.r.board.setVersion("1.4.0");
        QVERIFY(t.connectBoard(true));
        ApiClient& client = t.client();
        client.subscribe({kProgress});
        QCOMPARE(client.request("action_check_firmware", {{"device", "receiver"}}).value("success"),
            QJsonValue(true));
        QVERIFY(t.waitEnded(client));
        // The result of the receiver check that every refused request below is measured against.
        // If a refusal only changed the device name, these versions would appear to belong to the
        // transmitter.
        const QJsonObject finished {{"state", "done"}, {"device", "ZEL Receiver"},
            {"currentVersion", "1.4.0"}, {"remoteVersion", "1.6.0"}};
        QCOMPARE(t.status(), finished);
        // Transmission may start only now, after the check has ended, because a start during a
        // firmware run is refused.
        if (transmitting) {
            QVERIFY(t.r.connectCar());
            t.controller().start();
            QVERIFY(t.controller().isRunning());
        }

        // Counted after the finished run and before the refusals, so a single additional push
        // would be noticed.
        const qsizetype pushed = client.pushes(kProgress).size();
        for (const char* event : {"action_check_firmware", "action_update_firmware"}) {
            QCOMPARE(client.request(event, {{"device", device}}),
                QJsonObject({{"event", event}, {"success", false}, {"message", message}}));
            QCOMPARE(t.status(), finished);
        }
        QCOMPARE(client.pushes(kProgress).size(), pushed);
        if (transmitting)
            t.controller().stop();
    }

    // A restarting device drops the radio link: no update while transmitting.
    void refusedWhileTransmitting()
    {
        FirmwareApi t;
        velt::test::ControllerRig& rig = t.r.rig;
        QVERIFY(t.r.connectCar());
        QVERIFY(t.connectBoard(true));
        t.controller().start();
        QVERIFY(t.controller().isRunning());

        // All three targets get the same answer, including the receiver.
        for (const char* device : {"transmitter", "receiver", "soc"}) {
            QCOMPARE(t.client().request("action_update_firmware", {{"device", device}}),
                json(R"({"event":"action_update_firmware","success":false,)"
                     R"("message":"Transmission is running. Stop it before updating."})"));
        }
        // The refusal comes before any device is addressed: the board was not asked for its
        // version, and neither was the system software.
        QCOMPARE(t.r.board.versionQueries(), 0);
        QVERIFY(!rig.transmitter().commandTexts().contains("SOC_VER"));
        QCOMPARE(t.status().value("state"), QJsonValue("idle"));
    }

    // While an update runs no transmission starts, whoever asks, and the
    // asker hears why; the run goes on and the board enters its boot loader
    // with the car at rest.
    void noTransmissionWhileUpdating_data()
    {
        QTest::addColumn<bool>("automatic"); // else the client's start
        QTest::newRow("start") << false;
        QTest::newRow("automatic start") << true;
    }

    void noTransmissionWhileUpdating()
    {
        QFETCH(bool, automatic);

        FirmwareApi t;
        // The fixture registers only the firmware handler. This one is added for the transmission
        // requests that the test sends.
        t.api.addHandler<quorvex::WsTransmissionHandler>();
        velt::test::ControllerRig& rig = t.r.rig;
        QVERIFY(t.r.connectCar());
        const QByteArray image = velt::test::makeUf2(40);
        t.r.publish(QStringLiteral("receiver"), "1.6.0\n", image);
        t.r.board.setVersion("1.4.0");
        t.r.board.setVersionAfterUpdate("1.6.0");
        QVERIFY(t.connectBoard(true));
        // Whether the car was driving when the board was told "DFU".
        QList<bool> runningAtDfu;
        // Records the state at the moment the command arrives, since a check after the run could
        // not tell whether the car had been driving then. The list later has to be exactly
        // {false}, which also proves that "DFU" came once.
        connect(&t.r.board.device(), &velt::test::SimulatedDevice::commandReceived, this,
            [&](const QByteArray& text) {
                if (text == "DFU")
                    runningAtDfu.append(t.controller().isRunning());
            });
        // The pedals read at rest before anyone asks for a start.
        QSignalSpy monitor(&t.controller(), &quorvex::QuorvexController::inputChanged);
        QVERIFY(QTest::qWaitFor([&] { return monitor.count() >= 2; }, 10000));
        // Both spies start after the setup, so from here on a change of the running state or an
        // error belongs to the update or to the attempted start.
        QSignalSpy running(&t.controller(), &quorvex::QuorvexController::runningChanged);
        QSignalSpy errors(&t.controller(), &quorvex::QuorvexController::errorOccurred);

        ApiClient& client = t.client();
        client.subscribe({kProgress});
        QCOMPARE(client.request("action_update_firmware", {{"device", "receiver"}}).value("success"),
            QJsonValue(true));
        const QString reason = QStringLiteral(
            "A firmware update is running. Wait for it to finish before starting transmission.");
        // The two ways of starting report a refusal differently. Switching on automatic start
        // succeeds as a setting, and the reason arrives as a controller error. A direct start is
        // refused in its own reply, with the same text.
        if (automatic) {
            QCOMPARE(
                client.request("set_auto_start", {{"enabled", true}}).value("success"), QJsonValue(true));
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.first().first().toString(), reason);
        } else {
            QCOMPARE(client.request("action_start"),
                QJsonObject({{"event", "action_start"}, {"success", false}, {"message", reason}}));
        }

        QVERIFY(t.waitEnded(client));
        QCOMPARE(steps(client).last(), QStringLiteral("done|Updated successfully! Version: 1.6.0|100"));
        QCOMPARE(runningAtDfu, QList<bool> {false});
        QCOMPARE(t.r.board.flashedImage(), image);
        QVERIFY(running.isEmpty());
        QVERIFY(!rig.transmitter().commandTexts().contains("START"));
        // The board's port went with "DFU", as the update meant it to.
        QStringList told;
        // Gathers the errors of the whole run. Exactly one is expected in both rows, the refused
        // start. An error about the lost port during the restart would be a second entry and fail
        // the comparison.
        for (const QList<QVariant>& e : std::as_const(errors))
            told << e.first().toString();
        QCOMPARE(told, QStringList {reason});
    }
};

// The class uses Q_OBJECT inside a source file, so the code that moc generates for it has to be
// included here, after the class definition; the slots could not be found and run without it.
VELT_TEST_MAIN(TestApiFirmware)
#include "tst_apifirmware.moc"
