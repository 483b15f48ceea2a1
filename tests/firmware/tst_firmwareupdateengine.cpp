// The board-firmware update (targets 0 and 1) end to end: an RP2040 board on
// a pseudo-terminal, its boot drive in a temporary folder and a loopback
// release host.

#include "controller/firmwareupdateguard.h"
#include "firmware/firmwareupdateengine.h"

#include "support/testmain.h"
#include "updaterig.h"

#include <QDir>
#include <QTemporaryDir>

using quorvex::FirmwareUpdateEngine;
using Form = FirmwareUpdateEngine::TextForm;
using Outcome = FirmwareUpdateEngine::Outcome;
using Step = FirmwareUpdateEngine::Step;
using velt::test::UpdateRig;

Q_DECLARE_METATYPE(quorvex::FirmwareUpdateEngine::Step)

namespace {

QString folderOf(int target)
{
    return target == FirmwareUpdateEngine::Receiver ? QStringLiteral("receiver")
                                                    : QStringLiteral("transmitter");
}

// Opens the board's port as the target's console.
bool connectBoard(UpdateRig& r, int target)
{
    const QString port = r.board.portName();
    return target == FirmwareUpdateEngine::Receiver ? r.controller().connectReceiver(port, 115200)
                                                    : r.controller().connectSerial(port, 115200);
}

bool targetPortOpen(UpdateRig& r, int target)
{
    return target == FirmwareUpdateEngine::Receiver ? r.controller().isReceiverConnected()
                                                    : r.controller().isSerialConnected();
}

} // namespace

class TestFirmwareUpdateEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fullUpdate_data();
    void fullUpdate();
    void versionLine_data();
    void versionLine();
    void olderReleaseIsAskedAsOlder_data();
    void olderReleaseIsAskedAsOlder();
    void refusedBeforeDfu_data();
    void refusedBeforeDfu();
    void driveWriteFailureIsReported();
    void bootDrivePhases_data();
    void bootDrivePhases();
    void portComesBackUnderNewNameBesideHeldTwin();
    void otherBoardsBootDrive_data();
    void otherBoardsBootDrive();
    void anotherBoardOfTheSameKind_data();
    void anotherBoardOfTheSameKind();
    void retryAfterReconnectGaveUp();
    void refusedWhileBusyOrTransmitting();
    void transmissionPastTheGuardStopsTheRun_data();
    void transmissionPastTheGuardStopsTheRun();
};

void TestFirmwareUpdateEngine::fullUpdate_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("text");

    const QString exact = QStringLiteral("Updated successfully!\nVersion: 1.6.0");
    QTest::newRow("receiver") << 0 << QByteArray("1.6.0") << true << exact;
    QTest::newRow("transmitter board") << 1 << QByteArray("1.6.0") << true << exact;
    QTest::newRow("another newer version")
        << 0 << QByteArray("1.5.0") << true << QStringLiteral("Updated successfully.\nVersion: 1.5.0");
    QTest::newRow("still the old version")
        << 1 << QByteArray("1.4.0") << false
        << QStringLiteral("Update may not have been applied.\nPlease try again.");
}

void TestFirmwareUpdateEngine::fullUpdate()
{
    QFETCH(int, target);
    QFETCH(QByteArray, after);
    QFETCH(bool, success);
    QFETCH(QString, text);

    UpdateRig r;
    const QByteArray image = velt::test::makeUf2(40);
    r.publish(folderOf(target), "1.6.0\n", image);
    r.board.setVersion("1.4.0");
    r.board.setVersionAfterUpdate(after);
    QVERIFY(connectBoard(r, target));

    FirmwareUpdateEngine engine(&r.controller(), target, &r.observer);
    engine.start();
    QVERIFY(r.waitFinished());

    QCOMPARE(r.observer.success, success);
    QCOMPARE(engine.outcomeText(Form::Window), text);
    QCOMPARE(engine.currentVersion(), QStringLiteral("1.4.0"));
    QCOMPARE(engine.latestVersion(), QStringLiteral("1.6.0"));
    QCOMPARE(r.observer.questions,
        QList<FirmwareUpdateEngine::Question> {FirmwareUpdateEngine::Question::InstallUpdate});
    QCOMPARE(r.board.flashedImage(), image);
    QCOMPARE(r.board.dfuCount(), 1);
    QVERIFY(targetPortOpen(r, target));
    QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());

    // The run walks every phase once, in order.
    const QList<Step> phases = {Step::VersionCheckStarted, Step::CurrentVersionReceived,
        Step::VersionFileRequested, Step::LatestVersionReceived, Step::UpdateAvailable, Step::DownloadStarted,
        Step::DownloadSaved, Step::EnteringDfu, Step::WaitingForDrive, Step::DriveFound, Step::CopyStarted,
        Step::CopyWritten, Step::RebootWaitStarted, Step::DeviceFound, Step::ReconnectStarted,
        Step::VerifyStarted};
    qsizetype at = 0;
    for (Step s : phases) {
        at = r.observer.steps.indexOf(s, at);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("phase %1 missing or out of order").arg(int(s))));
    }
}

void TestFirmwareUpdateEngine::versionLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("version"); // empty: the line is ignored

    QTest::newRow("prefix and blank") << QByteArray("ZEL: 2.1.0") << QStringLiteral("2.1.0");
    QTest::newRow("bare between blanks") << QByteArray("  2.1.0  ") << QStringLiteral("2.1.0");
    QTest::newRow("prefix, pre-release") << QByteArray("ZEL:2.1.0-beta") << QStringLiteral("2.1.0-beta");
    QTest::newRow("two numbers") << QByteArray("2.1") << QString();
    QTest::newRow("letter before the digits") << QByteArray("v2.1.0") << QString();
    QTest::newRow("lower-case prefix") << QByteArray("zel:2.1.0") << QString();
    QTest::newRow("silent") << QByteArray() << QString();
}

// The device's answer to "VER" decides the current version; a device that
// gives none is asked at ticks 0, 6, 12 and 18 and given up at tick 21.
void TestFirmwareUpdateEngine::versionLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, version);

    UpdateRig r(version.isEmpty() ? 5 : 100);
    r.publish(QStringLiteral("receiver"), version.toUtf8(), velt::test::makeUf2(2));
    r.board.setVersion(QByteArray());
    r.board.setVersionLine(line);
    QVERIFY(connectBoard(r, 0));

    FirmwareUpdateEngine engine(&r.controller(), 0, &r.observer);
    engine.start();
    QVERIFY(r.waitFinished());

    if (version.isEmpty()) {
        QVERIFY(!r.observer.success);
        QCOMPARE(engine.outcomeText(Form::Window),
            QStringLiteral("Could not reach the ZEL Receiver.\nMake sure it is connected."));
        QCOMPARE(engine.outcomeText(Form::Api),
            QStringLiteral("Could not reach the ZEL Receiver. Make sure it is connected."));
        QCOMPARE(engine.ticks(), 21);
        QTRY_COMPARE(r.board.versionQueries(), 4);
    } else {
        // Published = current: done without a question.
        QVERIFY(r.observer.success);
        QCOMPARE(engine.currentVersion(), version);
        QCOMPARE(engine.outcomeText(Form::Window),
            QStringLiteral("Already up to date.\nVersion: %1").arg(version));
        QVERIFY(r.observer.questions.isEmpty());
    }
    QCOMPARE(r.board.dfuCount(), 0);
}

void TestFirmwareUpdateEngine::olderReleaseIsAskedAsOlder_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("text");

    // The transmitter's board, taken for the receiver's: its version is the
    // other product's, and its release no update.
    QTest::newRow("declined, receiver")
        << 0 << false
        << QStringLiteral("Not installed: the ZEL Receiver runs 2.0.1, newer than the latest release 1.6.0.");
    QTest::newRow("declined, transmitter board")
        << 1 << false
        << QStringLiteral(
               "Not installed: the ZEL Transmitter runs 2.0.1, newer than the latest release 1.6.0.");
    QTest::newRow("accepted") << 0 << true << QStringLiteral("Updated successfully!\nVersion: 1.6.0");
}

// A release older than what the board runs is asked as what it is, never
// announced as an update; only a Yes installs it.
void TestFirmwareUpdateEngine::olderReleaseIsAskedAsOlder()
{
    QFETCH(int, target);
    QFETCH(bool, answer);
    QFETCH(QString, text);

    UpdateRig r;
    const QByteArray image = velt::test::makeUf2(8);
    r.publish(folderOf(target), "1.6.0", image);
    r.board.setVersion("2.0.1");
    r.board.setVersionAfterUpdate("1.6.0");
    QVERIFY(connectBoard(r, target));
    r.observer.answer = answer;

    FirmwareUpdateEngine engine(&r.controller(), target, &r.observer);
    engine.start();
    QVERIFY(r.waitFinished());

    QVERIFY(r.observer.success);
    QCOMPARE(r.observer.questions,
        QList<FirmwareUpdateEngine::Question> {FirmwareUpdateEngine::Question::InstallOlder});
    QVERIFY(!r.observer.steps.contains(Step::UpdateAvailable));
    QCOMPARE(engine.outcomeText(Form::Window), text);
    QCOMPARE(engine.outcomeText(Form::Api), text.replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QCOMPARE(r.board.dfuCount(), answer ? 1 : 0);
    QCOMPARE(r.board.flashedImage(), answer ? image : QByteArray());
}

void TestFirmwareUpdateEngine::refusedBeforeDfu_data()
{
    QTest::addColumn<QByteArray>("versionFile");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("saveFault"); // 1: no temporary folder, 2: its folder gone

    const QByteArray good = velt::test::makeUf2(8);
    QByteArray renumbered = good;
    renumbered[512 * 3 + 20] = 7;
    QByteArray recounted = good;
    recounted[512 * 5 + 24] = 9;

    QTest::newRow("captive portal page")
        << QByteArray("1.6.0") << QByteArray("<html><body>Sign in</body></html>")
        << int(Outcome::InvalidImage) << 0;
    QTest::newRow("cut short") << QByteArray("1.6.0") << good.left(good.size() - 100)
                               << int(Outcome::InvalidImage) << 0;
    QTest::newRow("cut at a block") << QByteArray("1.6.0") << good.left(512 * 5) << int(Outcome::InvalidImage)
                                    << 0;
    QTest::newRow("block numbers") << QByteArray("1.6.0") << renumbered << int(Outcome::InvalidImage) << 0;
    QTest::newRow("block count") << QByteArray("1.6.0") << recounted << int(Outcome::InvalidImage) << 0;
    QTest::newRow("no image published")
        << QByteArray("1.6.0") << QByteArray() << int(Outcome::DownloadFailed) << 0;
    // A second line would become a second console command.
    QTest::newRow("version with a line break")
        << QByteArray("1.6.0\nDFU") << good << int(Outcome::InvalidVersionText) << 0;
    QTest::newRow("version file is a page")
        << QByteArray("<!DOCTYPE html>") << good << int(Outcome::InvalidVersionText) << 0;
    // A good image that cannot be saved never reaches the board.
    QTest::newRow("no temporary folder") << QByteArray("1.6.0") << good << int(Outcome::SaveFailed) << 1;
    QTest::newRow("temporary folder gone") << QByteArray("1.6.0") << good << int(Outcome::SaveFailed) << 2;
}

// Nothing that is not a whole UF2 image, announced by a plain version, may
// send the board into its boot loader.
void TestFirmwareUpdateEngine::refusedBeforeDfu()
{
    QFETCH(QByteArray, versionFile);
    QFETCH(QByteArray, image);
    QFETCH(int, outcome);
    QFETCH(int, saveFault);

    UpdateRig r;
    r.publish(QStringLiteral("transmitter"), versionFile, image.isEmpty() ? QByteArray() : image);
    QVERIFY(connectBoard(r, 1));

    // The engine makes its folder as it is made: under TMPDIR, here a
    // file (no folder can be made there) or a folder of this test alone.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const bool tmpSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray tmp = qgetenv("TMPDIR");
    if (saveFault == 1) {
        QFile blocker(scratch.filePath(QStringLiteral("a-file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        qputenv("TMPDIR", QFile::encodeName(blocker.fileName()));
    } else if (saveFault == 2) {
        qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    }
    FirmwareUpdateEngine engine(&r.controller(), 1, &r.observer);
    if (tmpSet)
        qputenv("TMPDIR", tmp);
    else
        qunsetenv("TMPDIR");
    if (saveFault == 2) {
        // Its folder replaced by a file: nothing can be saved in it.
        const QStringList made = QDir(scratch.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(made.size(), 1);
        QVERIFY(QDir(scratch.filePath(made.first())).removeRecursively());
        QFile blocker(scratch.filePath(made.first()));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    engine.start();
    QVERIFY(r.waitFinished());

    QVERIFY(!r.observer.success);
    QCOMPARE(int(engine.outcome()), outcome);
    QCOMPARE(engine.state(), int(FirmwareUpdateEngine::Error));
    QCOMPARE(r.board.dfuCount(), 0);
    QVERIFY(r.controller().isSerialConnected());
    QVERIFY(!r.observer.steps.contains(Step::EnteringDfu));
}

void TestFirmwareUpdateEngine::driveWriteFailureIsReported()
{
    UpdateRig r;
    r.publish(QStringLiteral("receiver"), "1.6.0", velt::test::makeUf2(16));
    r.board.setDriveFileTarget(QStringLiteral("/dev/full")); // every write fails: no space
    QVERIFY(connectBoard(r, 0));

    FirmwareUpdateEngine engine(&r.controller(), 0, &r.observer);
    engine.start();
    QVERIFY(r.waitFinished());

    QVERIFY(!r.observer.success);
    QCOMPARE(engine.outcome(), Outcome::WriteFailed);
    QCOMPARE(engine.outcomeText(Form::Window), QStringLiteral("Could not write the update to the device."));
    QVERIFY(!r.observer.steps.contains(Step::CopyWritten));
}

void TestFirmwareUpdateEngine::bootDrivePhases_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("outcome");

    QTest::newRow("drive never mounts") << QStringLiteral("no drive") << int(Outcome::DriveTimeout);
    QTest::newRow("board never returns") << QStringLiteral("stays away") << int(Outcome::RebootTimeout);
    // Visible for 60 looks: longer than the 40-tick limit, which restarts
    // while the drive is there.
    QTest::newRow("drive lingers") << QStringLiteral("lingers") << int(Outcome::UpdatedExact);
}

void TestFirmwareUpdateEngine::bootDrivePhases()
{
    QFETCH(QString, fault);
    QFETCH(int, outcome);

    UpdateRig r;
    r.publish(QStringLiteral("receiver"), "1.6.0", velt::test::makeUf2(4));
    r.board.setVersionAfterUpdate("1.6.0");
    r.board.setNoDrive(fault == QLatin1String("no drive"));
    r.board.setStaysAway(fault == QLatin1String("stays away"));
    r.board.setDriveLingers(fault == QLatin1String("lingers") ? 60 : 0);
    QVERIFY(connectBoard(r, 0));

    FirmwareUpdateEngine engine(&r.controller(), 0, &r.observer);
    // The waits for the drive and the reboot tick fast; the version reply
    // after the reboot gets its ordinary time.
    r.observer.onStep = [&engine](Step s) {
        if (s == Step::WaitingForDrive || s == Step::RebootWaitStarted)
            engine.setTiming(UpdateRig::timingWithTick(2));
        else if (s == Step::DeviceFound)
            engine.setTiming(UpdateRig::timingWithTick(100));
    };
    engine.start();
    QVERIFY(r.waitFinished());

    QCOMPARE(int(engine.outcome()), outcome);
    if (fault == QLatin1String("no drive"))
        QCOMPARE(engine.ticks(), 31);
    if (fault == QLatin1String("stays away"))
        QCOMPARE(engine.ticks(), 41);
    if (fault == QLatin1String("lingers"))
        QCOMPARE(r.observer.steps.count(Step::DriveStillMounted), 60);
}

void TestFirmwareUpdateEngine::otherBoardsBootDrive_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("mounted"); // when the other board's drive is mounted
    QTest::addColumn<int>("outcome");

    QTest::newRow("receiver, before DFU") << 0 << QStringLiteral("before") << int(Outcome::OtherBootDrive);
    QTest::newRow("transmitter board, before DFU")
        << 1 << QStringLiteral("before") << int(Outcome::OtherBootDrive);
    // Both appear at one look: either could be this board's.
    QTest::newRow("receiver, beside its own")
        << 0 << QStringLiteral("beside") << int(Outcome::SeveralBootDrives);
    QTest::newRow("receiver, after the copy") << 0 << QStringLiteral("after") << int(Outcome::UpdatedExact);
    QTest::newRow("transmitter board, after the copy")
        << 1 << QStringLiteral("after") << int(Outcome::UpdatedExact);
}

// Another board in its boot loader (an update left so, a board held in
// BOOTSEL) has a drive named as this board's: only a drive that appears
// after "DFU" is this board's, and nothing is ever written to the other.
void TestFirmwareUpdateEngine::otherBoardsBootDrive()
{
    QFETCH(int, target);
    QFETCH(QString, mounted);
    QFETCH(int, outcome);
    const bool updated = outcome == int(Outcome::UpdatedExact);

    UpdateRig r;
    const QByteArray image = velt::test::makeUf2(8);
    r.publish(folderOf(target), "1.6.0\n", image);
    r.board.setVersion("1.4.0");
    r.board.setVersionAfterUpdate("1.6.0");
    QVERIFY(connectBoard(r, target));
    QTemporaryDir otherBoard;
    const QString otherDrive = otherBoard.filePath(QStringLiteral("RPI-RP2"));
    QVERIFY(QDir().mkpath(otherDrive));
    if (mounted == QLatin1String("before"))
        r.otherBootDrives << otherDrive;
    else if (mounted == QLatin1String("beside"))
        r.drivesBesideOwn << otherDrive;

    FirmwareUpdateEngine engine(&r.controller(), target, &r.observer);
    r.observer.onStep = [&](Step s) {
        if (s == Step::CopyWritten && mounted == QLatin1String("after"))
            r.otherBootDrives << otherDrive;
        // A drive that stays: the wait for the reboot runs out fast.
        if (s == Step::RebootWaitStarted)
            engine.setTiming(UpdateRig::timingWithTick(2));
        else if (s == Step::DeviceFound)
            engine.setTiming(UpdateRig::timingWithTick(100));
    };
    engine.start();
    QVERIFY(r.waitFinished(60000));

    QVERIFY(QDir(otherDrive).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QCOMPARE(int(engine.outcome()), outcome);
    QCOMPARE(r.observer.success, updated);
    QCOMPARE(r.board.flashedImage(), updated ? image : QByteArray());
    const bool before = mounted == QLatin1String("before");
    QCOMPARE(r.board.dfuCount(), before ? 0 : 1);
    if (before) {
        // Stopped before the board left its firmware: it runs on, connected.
        QVERIFY(targetPortOpen(r, target));
        QVERIFY2(engine.outcomeText(Form::Window).contains(QDir::toNativeSeparators(otherDrive)),
            qPrintable(engine.outcomeText(Form::Window)));
    }
}

// After the reboot the board is found by its name first, then by its USB
// ids; a port the program holds is never taken for it, even with the same
// ids (the transmitter's board is an RP2040 too).
void TestFirmwareUpdateEngine::portComesBackUnderNewNameBesideHeldTwin()
{
    UpdateRig r;
    r.publish(QStringLiteral("receiver"), "1.6.0", velt::test::makeUf2(4));
    r.board.setVersionAfterUpdate("1.6.0");
    r.board.setComeBackName(QStringLiteral("ttyBOARD2"));
    r.transmitterSharesBoardIds = true; // listed before the board
    QVERIFY(r.rig.connectTransmitter());
    QVERIFY(connectBoard(r, 0));
    const QString before = r.board.portName();

    FirmwareUpdateEngine engine(&r.controller(), 0, &r.observer);
    engine.start();
    QVERIFY(r.waitFinished());

    QVERIFY2(r.observer.success, qPrintable(engine.outcomeText(Form::Window)));
    QVERIFY(r.board.portName() != before);
    QCOMPARE(r.controller().receiverPortName(), r.board.portName());
    QCOMPARE(r.controller().serialPortName(), r.rig.transmitter().portName());
}

void TestFirmwareUpdateEngine::anotherBoardOfTheSameKind_data()
{
    QTest::addColumn<QString>("comeBack"); // how the updated board comes back
    QTest::addColumn<int>("outcome");

    QTest::newRow("under a new port 1.5 s later") << QStringLiteral("new port") << int(Outcome::UpdatedExact);
    QTest::newRow("under its own port 1.5 s later") << QStringLiteral("own port") << int(Outcome::UpdatedExact);
    QTest::newRow("never") << QStringLiteral("never") << int(Outcome::BoardNotTold);
    // Beside a second new port with its ids: either could be it.
    QTest::newRow("beside another new port") << QStringLiteral("beside") << int(Outcome::BoardNotTold);
}

// A second board with the same USB ids is plugged in and not opened by the
// program: while the updated board restarts that one is listed, but only a
// port that was not there at "DFU" (or the board's own) is taken for it. The
// other board's version is never reported as the update's.
void TestFirmwareUpdateEngine::anotherBoardOfTheSameKind()
{
    QFETCH(QString, comeBack);
    QFETCH(int, outcome);

    UpdateRig r;
    r.publish(QStringLiteral("receiver"), "1.6.0", velt::test::makeUf2(4));
    r.board.setVersion("1.4.0");
    r.board.setVersionAfterUpdate("1.6.0");
    velt::test::Rp2040BoardSimulator other(QStringLiteral("ttyOTHER"));
    other.setVersion("1.5.2");
    r.extraPorts.append(other.portEntry());
    if (comeBack != QLatin1String("beside"))
        r.board.setComeBackAfterMs(1500);
    if (comeBack == QLatin1String("new port") || comeBack == QLatin1String("beside"))
        r.board.setComeBackName(QStringLiteral("ttyBOARD2"));
    r.board.setStaysAway(comeBack == QLatin1String("never"));
    QVERIFY(connectBoard(r, FirmwareUpdateEngine::Receiver));
    const QString before = r.board.portName();

    FirmwareUpdateEngine engine(&r.controller(), FirmwareUpdateEngine::Receiver, &r.observer);
    r.observer.onStep = [&](Step s) {
        if (s != Step::RebootWaitStarted)
            return;
        if (comeBack == QLatin1String("never"))
            engine.setTiming(UpdateRig::timingWithTick(2)); // the wait runs out fast
        if (comeBack == QLatin1String("beside")) {
            quorvex::SerialPortEntry newcomer = other.portEntry();
            newcomer.portName = QStringLiteral("/nonexistent/ttyNEW");
            r.extraPorts.append(newcomer);
        }
    };
    engine.start();
    QVERIFY(r.waitFinished());

    QCOMPARE(int(engine.outcome()), outcome);
    QCOMPARE(other.versionQueries(), 0);
    QVERIFY(!engine.outcomeText(Form::Window).contains(QLatin1String("1.5.2")));
    if (outcome == int(Outcome::UpdatedExact)) {
        QCOMPARE(engine.outcomeText(Form::Window), QStringLiteral("Updated successfully!\nVersion: 1.6.0"));
        QCOMPARE(r.controller().receiverPortName(), r.board.portName());
        QCOMPARE(r.board.portName() != before, comeBack == QLatin1String("new port"));
    } else {
        QCOMPARE(engine.outcomeText(Form::Window),
            QStringLiteral("Cannot tell which board came back after the update: another board of the same kind "
                           "is connected.\nUnplug the other board, then reconnect this one and check its "
                           "version."));
        QVERIFY(!r.controller().isReceiverConnected());
    }
}

// The reconnect gives up on its eleventh attempt; a later start checks the
// version afresh with the ordinary tick.
void TestFirmwareUpdateEngine::retryAfterReconnectGaveUp()
{
    UpdateRig r;
    r.publish(QStringLiteral("transmitter"), "1.6.0", velt::test::makeUf2(4));
    r.board.setVersionAfterUpdate("1.6.0");
    r.board.setStaysAway(true);
    QVERIFY(connectBoard(r, 1));
    const QString port = r.board.portName();
    // A stale entry with the board's ids, new since "DFU": listed, but no
    // device behind it.
    quorvex::SerialPortEntry stale = r.board.portEntry();
    stale.portName = QStringLiteral("/nonexistent/ttyGONE");

    FirmwareUpdateEngine engine(&r.controller(), 1, &r.observer);
    r.observer.onStep = [&](Step s) {
        if (s == Step::RebootWaitStarted)
            r.extraPorts.append(stale);
        else if (s == Step::ReconnectStarted)
            engine.setTiming(UpdateRig::timingWithTick(2));
        else if (s == Step::RunStarted)
            engine.setTiming(UpdateRig::timingWithTick(100));
    };
    engine.start();
    QVERIFY(r.waitFinished());
    QCOMPARE(engine.outcome(), Outcome::ReconnectFailed);
    QCOMPARE(engine.ticks(), 11);
    QVERIFY(!r.controller().isSerialConnected());

    // The user plugs the board back in and connects it.
    r.extraPorts.clear();
    QVERIFY(r.board.plugBackIn());
    QVERIFY(r.controller().connectSerial(port, 115200));
    r.observer.reset();
    engine.start();
    QVERIFY(r.waitFinished());
    QCOMPARE(engine.outcome(), Outcome::AlreadyUpToDate);
    QCOMPARE(engine.currentVersion(), QStringLiteral("1.6.0"));
}

void TestFirmwareUpdateEngine::refusedWhileBusyOrTransmitting()
{
    UpdateRig r;
    r.publish(QStringLiteral("receiver"), "1.6.0", velt::test::makeUf2(4));
    QVERIFY(connectBoard(r, 0));
    FirmwareUpdateEngine engine(&r.controller(), 0, &r.observer);

    // Another updater (the API, the V4 window) holds the guard.
    int other = 0;
    QVERIFY(quorvex::FirmwareUpdateGuard::acquire(&other));
    engine.start();
    QVERIFY(r.observer.finished);
    QCOMPARE(engine.outcome(), Outcome::Busy);
    quorvex::FirmwareUpdateGuard::release(&other);

    // A running transmission: the car would lose its link mid-drive.
    QVERIFY(r.connectCar());
    r.controller().start();
    QVERIFY(r.controller().isRunning());
    r.observer.reset();
    engine.start();
    QVERIFY(r.observer.finished);
    QCOMPARE(engine.outcome(), Outcome::Transmitting);
    QVERIFY(r.controller().isRunning());
    QCOMPARE(r.board.versionQueries(), 0);
    r.controller().stop();

    // While one run is on, a second start is ignored.
    r.observer.reset();
    engine.start();
    QCOMPARE(engine.state(), int(FirmwareUpdateEngine::CheckingVersion));
    QVERIFY(quorvex::FirmwareUpdateGuard::isHeldBy(&engine));
    FirmwareUpdateEngine second(&r.controller(), 1, nullptr);
    second.start();
    QCOMPARE(second.outcome(), Outcome::Busy);
    engine.start();
    QCOMPARE(r.observer.steps.count(Step::RunStarted), 1);
    QVERIFY(r.waitFinished());
}

void TestFirmwareUpdateEngine::transmissionPastTheGuardStopsTheRun_data()
{
    QTest::addColumn<Step>("startAt"); // the transmission starts when the run reports this
    QTest::addColumn<int>("dfus");
    QTest::newRow("before DFU") << Step::DownloadSaved << 0;
    QTest::newRow("before the copy") << Step::DriveFound << 1;
}

// The guard keeps every start away while a run holds it; should one get
// past it, the run looks again before the board restarts into its boot
// loader and before the image is copied, and stops there with the reason.
void TestFirmwareUpdateEngine::transmissionPastTheGuardStopsTheRun()
{
    QFETCH(Step, startAt);
    QFETCH(int, dfus);

    UpdateRig r;
    r.publish(QStringLiteral("receiver"), "1.6.0", velt::test::makeUf2(4));
    QVERIFY(connectBoard(r, FirmwareUpdateEngine::Receiver));
    QVERIFY(r.connectCar());

    FirmwareUpdateEngine engine(&r.controller(), FirmwareUpdateEngine::Receiver, &r.observer);
    r.startTransmissionAt(engine, startAt);
    engine.start();
    QVERIFY(r.waitFinished());

    QVERIFY(r.controller().isRunning());
    QCOMPARE(engine.outcome(), Outcome::Transmitting);
    QCOMPARE(engine.outcomeText(Form::Window),
        QStringLiteral("Transmission is running.\nStop it before updating: the vehicle loses its radio link "
                       "while the device restarts."));
    QCOMPARE(r.board.dfuCount(), dfus);
    QCOMPARE(r.board.flashedImage(), QByteArray());
    r.controller().stop();
}

VELT_TEST_MAIN(TestFirmwareUpdateEngine)
#include "tst_firmwareupdateengine.moc"
