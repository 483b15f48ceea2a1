// The V4 receiver update window offscreen: the flasher on its worker thread
// with the simulated bootloader behind it, releases from a loopback host and
// local files from a temporary folder.

#include "controller/firmwareupdateguard.h"
#include "firmware/firmwarerelease.h"
#include "firmware/receiverv4updatedialog.h"
#include "profiles/profilemanager.h"

#include "support/controllerrig.h"
#include "support/releaseserver.h"
#include "support/simulatedv4flasher.h"
#include "support/testmain.h"

#include "eventwait.h"
#include "messageboxanswerer.h"
#include "v4testimage.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>

using quorvex::ReceiverV4Flasher;
using quorvex::ReceiverV4UpdateDialog;
using velt::test::MessageBoxAnswerer;
using velt::test::SimulatedV4Flasher;
using velt::test::Stm32BootloaderSimulator;

namespace {

const QString kCable = QStringLiteral("/dev/ttyCABLE0");

// The controller rig, a release host, the USB-UART cable in the port list
// and the simulated board behind the window's flasher.
struct V4Rig {
    // Builds the surroundings a window picks up by itself: the release address in the settings,
    // the port lister and the flasher factory. The hooks capture this rig by pointer, so it has to
    // stay in place and outlive the windows made from it. The tests declare the rig before the
    // window, which gives that order of destruction.
    V4Rig()
    {
        // The window reads the release host's address from the settings, so this points it at the
        // loopback server. The /fw suffix has to match the paths publish() serves.
        QSettings().setValue(
            QLatin1String(quorvex::firmwarerelease::kBaseUrlKey), server.baseUrl() + QStringLiteral("/fw"));
        // Runs anew whenever the ports are listed, so a later change to ports shows up at the next
        // refresh. The transmitter comes before the receiver, and portListPrefersTheCable counts
        // on that order when no cable stands out.
        quorvex::QuorvexSerialPort::setPortLister([this] {
            QList<quorvex::SerialPortEntry> list;
            // The two devices have different types. The casts to their common base give the braced
            // list one element type to loop over.
            for (velt::test::SimulatedDevice* d :
                {static_cast<velt::test::SimulatedDevice*>(&rig.transmitter()),
                    static_cast<velt::test::SimulatedDevice*>(&rig.receiver())}) {
                quorvex::SerialPortEntry e;
                e.portName = d->portName();
                e.vendorId = 0x2E8A; // USB, as the real devices are
                list.append(e);
            }
            return list + ports;
        });
        quorvex::SerialPortEntry cable;
        cable.portName = kCable;
        cable.description = QStringLiteral("CP2102 USB to UART Bridge Controller");
        cable.vendorId = 0x10C4;
        ports.append(cable);
        // The window calls this while it is constructed: tests use r.flasher right after making
        // the Window. The fields read here, such as boardVersion, dfuEnters and wrongChip, must
        // therefore be set before that, and a later change has to go through flasher->board().
        ReceiverV4UpdateDialog::setFlasherFactory([this] {
            auto* f = new SimulatedV4Flasher;
            f->board().setMode(Stm32BootloaderSimulator::Mode::Firmware);
            f->board().setFlash(Stm32BootloaderSimulator::kFlashBase, velt::test::makeV4Firmware(3000));
            f->board().setFirmware(boardVersion);
            f->board().setVersionAfterGo(versionAfterGo);
            f->board().setDfuEntersBootloader(dfuEnters);
            if (silentAtWrite > 0)
                f->board().goSilentAtWrite(silentAtWrite);
            // Waits the user is asked to end: nobody does, and the window
            // gets the time to be clicked.
            const bool userWaited = !dfuEnters || silentAtWrite > 0;
            // With the defaults, dfuEnters true and silentAtWrite 0, userWaited is false, so the
            // values are 3000 and 0. With dfuEnters false or silentAtWrite 1 it is true, so they
            // are -1 and 2, and a power-cycle prompt stays up until the test acts on it.
            f->setUserPowerCyclesAfterMs(userWaited ? -1 : 3000);
            f->setRealPauseMs(userWaited ? 2 : 0);
            if (wrongChip)
                f->board().setChipId(0x460);
            // There is no context object, so the lambda runs directly in the thread that deletes
            // the flasher. It writes into the rig, which must still exist by then.
            QObject::connect(f, &QObject::destroyed, [this] { flasherDestroyed = true; });
            flasher = f;
            return f;
        });
    }
    ~V4Rig()
    {
        // Both hooks are static and would otherwise carry over into the next test: the factory's
        // lambda would still point at this rig, and a chosen file would still be handed out. The
        // base URL is removed from the settings for the same reason.
        ReceiverV4UpdateDialog::setFlasherFactory({});
        ReceiverV4UpdateDialog::setFileChooser({});
        QSettings().remove(QLatin1String(quorvex::firmwarerelease::kBaseUrlKey));
    }

    // Puts a release on the host. A null bin or json is left out, so publish("4.3.0") announces a
    // version that has no image or description behind it. An empty but non-null array would still
    // be served.
    void publish(const QByteArray& version, const QByteArray& bin = QByteArray(),
        const QByteArray& json = QByteArray())
    {
        server.setFile(QStringLiteral("/fw/receiver-v4/VERSION.md"), version);
        if (!bin.isNull())
            server.setFile(QStringLiteral("/fw/receiver-v4/firmware.bin"), bin);
        if (!json.isNull())
            server.setFile(QStringLiteral("/fw/receiver-v4/firmware.json"), json);
    }

    velt::test::ReleaseServer server;
    velt::test::ControllerRig rig;
    QList<quorvex::SerialPortEntry> ports;
    // What the board reports before an update, and on the next line what it reports once new
    // firmware has been started. The second has to match the image being installed for the window
    // to show the expected version.
    QByteArray boardVersion = "4.2.0";
    QByteArray versionAfterGo = "4.3.0";
    // False makes the board stay in its firmware when told to enter the bootloader, which leads
    // the flasher to the power-cycle prompt.
    bool dfuEnters = true;
    int silentAtWrite = 0; // the board stops answering at that write
    bool wrongChip = false;
    // Not owned here. The pointer dangles once the window is gone, so after that a test may look
    // at flasherDestroyed but not at this.
    SimulatedV4Flasher* flasher = nullptr; // lives on the window's worker thread
    bool flasherDestroyed = false;
};

// A window with its widgets looked up by type and visible text. The tests use the pointers without
// null checks, so a reworded button or hint in the window has to be changed here as well.
struct Window {
    explicit Window(V4Rig& r) : dialog(&r.rig.controller())
    {
        const auto combos = dialog.findChildren<QComboBox*>();
        ports = combos.value(0);
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Check version"))
                check = b;
            else if (b->text() == QLatin1String("Close"))
                close = b;
            else if (b->text() == QLatin1String("Update"))
                update = b;
            else if (b->text() == QStringLiteral("Use a file…"))
                useFile = b;
            else if (b->text() == QLatin1String("Refresh"))
                refresh = b;
        }
        // The receiver's row comes first, then the release's.
        for (QLabel* l : dialog.findChildren<QLabel*>()) {
            // Both version labels start with the same text, so their order tells them apart: the
            // first match fills receiver, and from then on the conditional picks latest as the
            // target. This works only before a check has changed the texts.
            if (l->text() == QLatin1String("not checked"))
                (receiver ? latest : receiver) = l;
        }
        // Starts from the first label as a fallback, then takes the one that shows the opening
        // hint. The hint is replaced as soon as something happens, hence the lookup during
        // construction.
        status = dialog.findChildren<QLabel*>().value(0);
        for (QLabel* l : dialog.findChildren<QLabel*>()) {
            if (l->text().startsWith(QLatin1String("Pick the cable's port")))
                status = l;
        }
        powerCycle = dialog.findChild<QFrame*>(QStringLiteral("powerCycle"));
        progress = dialog.findChild<QProgressBar*>();
        log = dialog.findChild<QPlainTextEdit*>();
    }
    // The tests' sign that no job is running. They wait for it directly after a click, so it
    // relies on the window disabling Update before the click returns; otherwise the wait would end
    // at once.
    bool idle() const { return update->isEnabled(); }
    // A port that isn't in the list gives index -1, which leaves the box with no selection.
    void select(const QString& port) { ports->setCurrentIndex(ports->findData(port)); }

    // Owns the widgets the pointers below refer to. Being the first member, it is complete before
    // the constructor's body searches it.
    ReceiverV4UpdateDialog dialog;
    QComboBox* ports = nullptr;
    QPushButton* check = nullptr;
    QPushButton* close = nullptr;
    QPushButton* update = nullptr;
    QPushButton* useFile = nullptr;
    QPushButton* refresh = nullptr;
    QLabel* receiver = nullptr;
    QLabel* latest = nullptr;
    QLabel* status = nullptr;
    QFrame* powerCycle = nullptr;
    QProgressBar* progress = nullptr;
    QPlainTextEdit* log = nullptr;
};

// Holds the flasher's worker at one of its reports until the test lets it
// go on.
struct WorkerHold {
    // Called on the worker thread through a direct connection, so it blocks the flasher inside its
    // own signal. reached is set first, which tells the test thread that the worker has arrived.
    // The wait gives up after 20 seconds, so a test that fails before releasing cannot block the
    // worker forever.
    void hold()
    {
        reached = true;
        goOn.tryAcquire(1, 20000);
    }
    // Written by the worker and polled by the test thread, hence atomic. The semaphore keeps a
    // release that comes before the acquire, so the order of the two doesn't matter.
    std::atomic<bool> reached {false};
    QSemaphore goOn;
};

} // namespace

// Each test makes a V4Rig, sets up the board and the release, and then opens a Window on it. That
// order matters because opening the window creates the flasher from the rig's current fields.
class TestReceiverV4UpdateDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void portListPrefersTheCable_data();
    void portListPrefersTheCable();
    void releaseCheck_data();
    void releaseCheck();
    void transmitterPortRefusedReceiverConsoleClosed();
    void updateFromRelease();
    void upToDateAsksFirst_data();
    void upToDateAsksFirst();
    void downloadFailures_data();
    void downloadFailures();
    void localFile();
    void cancelSaysWhereTheBoardStands_data();
    void cancelSaysWhereTheBoardStands();
    void failureOffersTryAgain();
    void closingJoinsTheWorker();
    void noTransmissionWhileUpdating_data();
    void noTransmissionWhileUpdating();
};

// The first three rows each give one sign of the cable and leave the others blank or foreign:
// 0x10C4 alone, "cp2102" in lower case, "SILICON LABS" in capitals. So one sign is enough, and the
// texts match whatever their case.
void TestReceiverV4UpdateDialog::portListPrefersTheCable_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<bool>("preferred");
    QTest::addColumn<bool>("transmitterSaved"); // the profile records the transmitter's port

    QTest::newRow("vendor id") << QString() << QString() << 0x10C4 << true << false;
    QTest::newRow("description") << QStringLiteral("cp2102 bridge") << QString() << 0x1234 << true << false;
    QTest::newRow("manufacturer") << QString() << QStringLiteral("SILICON LABS") << 0x1234 << true << false;
    QTest::newRow("another adapter") << QStringLiteral("FT232R") << QStringLiteral("FTDI") << 0x0403 << false
                                     << false;
    // Not held, but the profile's: the transmitter's all the same.
    QTest::newRow("another adapter, transmitter's port saved")
        << QStringLiteral("FT232R") << QStringLiteral("FTDI") << 0x0403 << false << true;
    // Not a USB device, whatever it says: never picked for the user.
    QTest::newRow("not USB") << QStringLiteral("cp2102 bridge") << QString() << 0 << false << false;
}

void TestReceiverV4UpdateDialog::portListPrefersTheCable()
{
    QFETCH(QString, description);
    QFETCH(QString, manufacturer);
    QFETCH(int, vendor);
    QFETCH(bool, preferred);
    QFETCH(bool, transmitterSaved);

    V4Rig r;
    // Must come before the window, which picks its port when it opens. The transmitter isn't
    // connected here; its port is known from the profile alone.
    if (transmitterSaved)
        r.rig.controller().profileManager()->setBridgeConnection(r.rig.transmitter().portName(), 115200);
    // Drops the rig's default cable, which would be preferred in each row, so that the row's own
    // adapter stands in its place.
    r.ports.clear();
    quorvex::SerialPortEntry cable;
    cable.portName = kCable;
    cable.description = description;
    cable.manufacturer = manufacturer;
    cable.vendorId = uint16_t(vendor);
    r.ports.append(cable);
    Window w(r);
    // The port expected when the adapter isn't preferred. The list runs transmitter, receiver,
    // adapter: normally the transmitter's port is first, but once the profile claims it for the
    // transmitter, the receiver's is the first one left.
    const QString firstFree = transmitterSaved ? r.rig.receiver().portName() : r.rig.transmitter().portName();
    QCOMPARE(w.ports->currentData().toString(), preferred ? kCable : firstFree);
    QVERIFY(w.ports->isEnabled());

    // A refresh keeps the user's choice.
    w.select(r.rig.receiver().portName());
    // The lister now returns transmitter, receiver, ttyS0, cable. The new entry has vendor ID 0,
    // so it does not count as a USB device.
    r.ports.prepend(quorvex::SerialPortEntry {QStringLiteral("/dev/ttyS0"), {}, {}, 0, 0});
    w.refresh->click();
    QCOMPARE(w.ports->currentData().toString(), r.rig.receiver().portName());

    // No port at all.
    quorvex::QuorvexSerialPort::setPortLister([] { return QList<quorvex::SerialPortEntry>(); });
    w.refresh->click();
    // The single row is the hint itself, so a count of 1 doesn't mean a port was found. The
    // disabled box keeps the hint from being chosen as one.
    QCOMPARE(w.ports->count(), 1);
    QCOMPARE(w.ports->itemText(0), QStringLiteral("No serial ports. Plug in the cable and press Refresh."));
    QVERIFY(!w.ports->isEnabled());
}

// A 404 and a 500 have to read differently: the first means nothing is published yet, the second
// that the host failed. The logged text for the 500 stops after the colon because the network
// error's own wording follows.
void TestReceiverV4UpdateDialog::releaseCheck_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("logged");

    QTest::newRow("first line, without v")
        << QByteArray("v1.4.2\nFixes the IMU start.\n") << 200 << QStringLiteral("1.4.2")
        << QStringLiteral("Latest release on 127.0.0.1: 1.4.2");
    QTest::newRow("none published") << QByteArray("missing") << 404 << QStringLiteral("none published yet")
                                    << QStringLiteral("No V4 release is published on 127.0.0.1 yet.");
    QTest::newRow("host fails") << QByteArray("oops") << 500 << QStringLiteral("can't reach 127.0.0.1")
                                << QStringLiteral("Couldn't reach 127.0.0.1 for the latest release: ");
}

// Serves VERSION.md with the row's body and status and follows one check to its label and log
// line. The query pattern at the end wants 13 digits, which is the current time in milliseconds; a
// time in seconds has 10 and would fail.
void TestReceiverV4UpdateDialog::releaseCheck()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, label);
    QFETCH(QString, logged);

    V4Rig r;
    r.server.setFile(QStringLiteral("/fw/receiver-v4/VERSION.md"), body, status);
    Window w(r);
    // Opening the window asks the host nothing; Check version does.
    QVERIFY(w.dialog.findChildren<QNetworkReply*>().isEmpty());
    QCOMPARE(w.latest->text(), QStringLiteral("not checked"));
    w.check->click();
    // The lookup is asynchronous and its label passes through "checking…". Waiting until the label
    // has left both interim texts lets success and failure rows share one condition.
    QVERIFY(velt::test::waitUntil([&w] {
        return w.latest->text() != QStringLiteral("checking…")
            && w.latest->text() != QStringLiteral("not checked");
    }));
    QCOMPARE(w.latest->text(), label);
    QVERIFY2(w.log->toPlainText().contains(logged), qPrintable(w.log->toPlainText()));
    // Every request bypasses caches with the time.
    QVERIFY(QRegularExpression(QStringLiteral("^t=\\d{13}$"))
                .match(r.server.requests().first().query)
                .hasMatch());
}

void TestReceiverV4UpdateDialog::transmitterPortRefusedReceiverConsoleClosed()
{
    V4Rig r;
    // A version newer than the board's, without an image. The request count for firmware.json
    // further down then shows that Update was turned away before any download began.
    r.publish("4.3.0");
    QVERIFY(r.rig.connectTransmitter());
    QVERIFY(r.rig.connectReceiver());
    Window w(r);

    w.select(r.rig.transmitter().portName());
    w.update->click();
    // The refusal comes within the click, so there is nothing to wait for. The same goes for Check
    // version below: the window stays idle, and the transmitter's connection is left open.
    QCOMPARE(w.status->text(),
        QStringLiteral("%1 is the ZEL transmitter's port. Pick the receiver cable's port.")
            .arg(r.rig.transmitter().portName()));
    w.check->click();
    QVERIFY(w.idle());
    QVERIFY(r.rig.controller().isSerialConnected());
    QCOMPARE(r.server.requestCount(QStringLiteral("/fw/receiver-v4/firmware.json")), 0);

    // The receiver's own console port is closed for the cable's use.
    w.select(r.rig.receiver().portName());
    w.check->click();
    // The console is closed inside the click, before the worker opens the port, as the two would
    // otherwise compete for it. Only the reading that follows has to be waited for.
    QVERIFY(!r.rig.controller().isReceiverConnected());
    QVERIFY(w.log->toPlainText().contains(
        QStringLiteral("Closed the receiver console on %1.").arg(r.rig.receiver().portName())));
    QVERIFY(velt::test::waitUntil([&w] { return w.idle(); }));
    QCOMPARE(w.receiver->text(), QStringLiteral("4.2.0"));
    QCOMPARE(w.status->text(), QStringLiteral("The receiver runs 4.2.0."));
}

// Check, then Update from the release: the board is read, the release
// downloaded and checked, flashed on the worker thread, and the window
// cannot be closed while flash is written.
void TestReceiverV4UpdateDialog::updateFromRelease()
{
    V4Rig r;
    const QByteArray bin = velt::test::makeV4Firmware(5000);
    r.publish("4.3.0\n", bin, velt::test::describeV4Firmware(bin));
    Window w(r);
    QCOMPARE(w.ports->currentData().toString(), kCable);

    w.check->click();
    QVERIFY(!w.close->isEnabled()); // reading cannot be cancelled
    // The board is read on the worker while the release is fetched over the network. The two
    // finish in either order, so each gets its own wait.
    QVERIFY(velt::test::waitUntil([&w] { return w.idle(); }));
    QVERIFY(velt::test::waitUntil([&w] { return w.latest->text() == QLatin1String("4.3.0"); }));
    QCOMPARE(w.receiver->text(), QStringLiteral("4.2.0"));
    // The button says Update because 4.2.0 is older than 4.3.0. With an equal or newer board it
    // says Reinstall, as it does after the update below.
    QCOMPARE(w.update->text(), QStringLiteral("Update"));

    // Seen right after the window handled each report.
    QList<bool> closableWhileWriting;
    QList<int> values;
    // The dialog is the context object, so reports emitted on the worker are queued to the
    // window's thread, and the lambda can read its widgets there.
    connect(r.flasher, &ReceiverV4Flasher::progress, &w.dialog, [&](const QString& stage, int, int) {
        values.append(w.progress->value());
        if (stage == QLatin1String("program")) {
            closableWhileWriting.append(w.close->isEnabled());
            // The same call Escape makes. It must have no effect while flash is written, which the
            // empty spy on finished confirms at the end.
            w.dialog.reject();
        }
    });
    QSignalSpy closed(&w.dialog, &QDialog::finished);
    // Has to be in place before the click: the completion box opens during the wait below, and
    // nobody else would answer it.
    MessageBoxAnswerer ok(QDialogButtonBox::Ok);
    w.update->click();
    QVERIFY(velt::test::waitUntil([&w] { return w.idle(); }, 30000));

    QVERIFY2(w.status->text().startsWith(QLatin1String("Updated to 4.3.0.")), qPrintable(w.status->text()));
    QCOMPARE(ok.titles, QStringList {QStringLiteral("Update complete")});
    QCOMPARE(w.receiver->text(), QStringLiteral("4.3.0"));
    QCOMPARE(w.update->text(), QStringLiteral("Reinstall"));
    QCOMPARE(w.progress->value(), 100);
    // Both lists are exact. Eight reports arrive, four of them for the program stage, and Close is
    // disabled at each of those four. The bar never moves back: it goes from 5 to 95 in steps of
    // 30 and ends at 100. A different image size or reporting step would need new numbers here.
    QCOMPARE(closableWhileWriting, (QList<bool> {false, false, false, false}));
    QCOMPARE(values, (QList<int> {1, 5, 5, 35, 65, 95, 97, 100}));
    QVERIFY(closed.isEmpty());
    // Reads the simulated flash back and compares all 5000 bytes, so success rests on the board's
    // content and not just on the window's words.
    QCOMPARE(r.flasher->board().flash(Stm32BootloaderSimulator::kFlashBase, 5000), bin);
    QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());
}

void TestReceiverV4UpdateDialog::upToDateAsksFirst_data()
{
    QTest::addColumn<QByteArray>("board");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("the latest release")
        << QByteArray("4.3.0") << QStringLiteral("Up to date")
        << QStringLiteral("The receiver already runs 4.3.0, the latest release. "
                          "Install it again?");
    // Newer than the release: not "already the latest".
    QTest::newRow("newer than the release")
        << QByteArray("4.4.0") << QStringLiteral("Older firmware")
        << QStringLiteral("The receiver runs 4.4.0, newer than 4.3.0. Install 4.3.0 anyway?");
}

void TestReceiverV4UpdateDialog::upToDateAsksFirst()
{
    QFETCH(QByteArray, board);
    QFETCH(QString, title);
    QFETCH(QString, text);

    V4Rig r;
    r.boardVersion = board;
    const QByteArray bin = velt::test::makeV4Firmware(3000);
    r.publish("4.3.0", bin, velt::test::describeV4Firmware(bin));
    Window w(r);
    w.check->click();
    // The label and the idle state are waited for together, so the click below meets a window that
    // knows the board's version and accepts a new job.
    QVERIFY(velt::test::waitUntil([&] { return w.receiver->text() == QLatin1String(board) && w.idle(); }));
    QVERIFY(velt::test::waitUntil([&w] { return w.latest->text() == QLatin1String("4.3.0"); }));
    QCOMPARE(w.update->text(), QStringLiteral("Reinstall"));

    MessageBoxAnswerer no(QDialogButtonBox::No);
    w.update->click();
    // The question is asked and answered within the click, so the answerer already holds its title
    // and text here. After a No the window is idle again, and no description has been requested.
    QCOMPARE(no.titles, QStringList {title});
    QCOMPARE(no.texts, QStringList {text});
    QVERIFY(w.idle());
    QCOMPARE(r.server.requestCount(QStringLiteral("/fw/receiver-v4/firmware.json")), 0);
}

// The status column holds the beginning of the message. For the 404 row the rest is the network
// error's text, which is left open.
void TestReceiverV4UpdateDialog::downloadFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("status");

    QTest::newRow("nothing published") << QStringLiteral("404") << QStringLiteral("Download failed: ");
    QTest::newRow("image of another release")
        << QStringLiteral("sha")
        << QStringLiteral("The downloaded firmware was refused: The firmware file doesn't match its "
                          "description (corrupted or wrong file).");
    QTest::newRow("announced 2 MB") << QStringLiteral("large")
                                    << QStringLiteral("Download failed: the file is larger than 1 MB");
}

void TestReceiverV4UpdateDialog::downloadFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, status);

    V4Rig r;
    const QByteArray bin = velt::test::makeV4Firmware(3000);
    // Three ways to fail. For "404" the host has no release at all. For "sha" the description is
    // made from the first 2999 bytes while all 3000 are served, so the two disagree. For "large"
    // both match and the announced length is what gets refused.
    if (fault == QLatin1String("404")) {
        r.server.setFile(QStringLiteral("/fw/receiver-v4/VERSION.md"), "none", 404);
    } else {
        r.publish("4.3.0", bin,
            velt::test::describeV4Firmware(fault == QLatin1String("sha") ? bin.left(2999) : bin));
    }
    // Announces 2097152 bytes for a file of 3000. The refusal has to come from the announced size,
    // since the real content is well below the limit.
    if (fault == QLatin1String("large"))
        r.server.setAnnouncedLength(QStringLiteral("/fw/receiver-v4/firmware.bin"), 2 * 1024 * 1024);
    Window w(r);
    w.update->click();
    QCOMPARE(w.close->text(), QStringLiteral("Cancel"));
    QVERIFY(velt::test::waitUntil([&w] { return w.idle(); }));
    QVERIFY2(w.status->text().startsWith(status), qPrintable(w.status->text()));
    // A refused image is logged in other words than the status shows, so that row looks for its
    // own text. The other rows find the status text in the log as well.
    QVERIFY(w.log->toPlainText().contains(
        fault == QLatin1String("sha") ? QStringLiteral("Downloaded firmware refused: ") : status));
    if (fault == QLatin1String("404"))
        QVERIFY(
            velt::test::waitUntil([&w] { return w.latest->text() == QLatin1String("none published yet"); }));
    // An empty name means the flasher never opened the port: a failed download leaves the board
    // untouched and still running its firmware.
    QCOMPARE(r.flasher->openedPort(), QString());
    QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());
}

void TestReceiverV4UpdateDialog::localFile()
{
    V4Rig r;
    // Newer than both the board and the file, with no image behind it. The file must be installed
    // all the same, and nothing may be fetched in its place.
    r.publish("4.4.0");
    QTemporaryDir dir;
    const QByteArray bin = velt::test::makeV4Firmware(4100);
    const QString binPath = dir.filePath(QStringLiteral("rx-4.1.0.bin"));
    QFile f(binPath);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bin) == bin.size());
    f.close();
    // Stands in for the file dialog and gives the same path on each click, so the second click
    // differs from the first only in the description file that now exists.
    ReceiverV4UpdateDialog::setFileChooser([binPath](QWidget*) { return binPath; });
    Window w(r);
    w.useFile->click();
    QCOMPARE(w.status->text(),
        QStringLiteral("rx-4.1.0.bin needs its description file rx-4.1.0.json next to it."));

    QFile json(dir.filePath(QStringLiteral("rx-4.1.0.json")));
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(velt::test::describeV4Firmware(bin, QStringLiteral("4.1.0")));
    json.close();
    w.useFile->click();
    QCOMPARE(w.status->text(), QStringLiteral("Ready to install 4.1.0 from the file."));
    // The chosen file takes the release's place in this row, and its version is the one the board
    // is compared with from here on.
    QCOMPARE(w.latest->text(), QStringLiteral("4.1.0 (from rx-4.1.0.bin)"));

    // The board runs a newer one: asked first; Yes installs the file.
    w.check->click();
    QVERIFY(velt::test::waitUntil([&w] { return w.receiver->text() == QLatin1String("4.2.0") && w.idle(); }));
    MessageBoxAnswerer yes(QDialogButtonBox::Yes);
    // The flasher was created with 4.3.0 as the version after the start, and the rig's field is no
    // longer read. The board itself has to be told that it will come up as 4.1.0.
    r.flasher->board().setVersionAfterGo("4.1.0"); // the worker is idle between jobs
    w.update->click();
    QVERIFY(velt::test::waitUntil([&w] { return w.idle(); }, 30000));
    // Two boxes in this order: the question before the older firmware goes on, then the report at
    // the end. No download of the image appears in the server's count.
    QCOMPARE(yes.titles, (QStringList {QStringLiteral("Older firmware"), QStringLiteral("Update complete")}));
    QCOMPARE(yes.texts.first(),
        QStringLiteral("The receiver runs 4.2.0, newer than 4.1.0. Install 4.1.0 anyway?"));
    QCOMPARE(w.receiver->text(), QStringLiteral("4.1.0"));
    QCOMPARE(r.server.requestCount(QStringLiteral("/fw/receiver-v4/firmware.bin")), 0);
}

// The rows move the cancel further into the update. At first the firmware still runs, then the
// board sits in the bootloader with its firmware kept. A board that never entered the bootloader
// still runs 4.2.0, and after the erase nothing is left to run. The label has to follow each of
// these, and a fresh check must agree with it.
void TestReceiverV4UpdateDialog::cancelSaysWhereTheBoardStands_data()
{
    QTest::addColumn<QString>("cancelAt");
    QTest::addColumn<bool>("dfuEnters");
    QTest::addColumn<int>("silentAtWrite");
    QTest::addColumn<QString>("status"); // the window's last words
    QTest::addColumn<QString>("label"); // On the receiver
    QTest::addColumn<QString>("checked"); // Check version's status afterwards

    const QString runs = QStringLiteral("The receiver runs 4.2.0.");
    QTest::newRow("firmware answered its version")
        << QStringLiteral("version") << true << 0 << QStringLiteral("Cancelled.") << QStringLiteral("4.2.0")
        << runs;
    QTest::newRow("bootloader found, before the erase")
        << QStringLiteral("bootloader") << true << 0
        << QStringLiteral("Cancelled. Nothing was written: the receiver waits in its bootloader with its "
                          "firmware intact, and drives nothing until you switch it off and on.")
        << QStringLiteral("in the bootloader (firmware kept)")
        << QStringLiteral(
               "The receiver is waiting in the bootloader with its firmware kept; it drives nothing "
               "until you switch it off and on.");
    // With dfuEnters false the board ignores the request and keeps running, so the label shows
    // 4.2.0 even though the flasher was already looking for the bootloader.
    QTest::newRow("power-cycle prompt")
        << QStringLiteral("prompt") << false << 0
        << QStringLiteral(
               "Cancelled. Nothing was written: the receiver runs its firmware 4.2.0. Should it "
               "start in its bootloader the next time it is switched on, switch it off and on once "
               "more.")
        << QStringLiteral("4.2.0") << runs;
    // Contact lost while page 1 was written: the start-over's prompt.
    QTest::newRow("power-cycle prompt after the erase")
        << QStringLiteral("prompt") << true << 1
        << QStringLiteral("Cancelled. The receiver has no whole firmware: it starts only its bootloader, "
                          "where it drives nothing. Press Update to install the firmware.")
        << QStringLiteral("no firmware (in the bootloader)")
        << QStringLiteral(
               "The receiver is waiting in the bootloader (no firmware). Press Update to install it.");
}

// Cancel at each step where it is offered: the window's last words say
// where the board stands, and Check version then finds it there.
void TestReceiverV4UpdateDialog::cancelSaysWhereTheBoardStands()
{
    QFETCH(QString, cancelAt);
    QFETCH(bool, dfuEnters);
    QFETCH(int, silentAtWrite);
    QFETCH(QString, status);
    QFETCH(QString, label);
    QFETCH(QString, checked);

    V4Rig r;
    r.dfuEnters = dfuEnters;
    r.silentAtWrite = silentAtWrite;
    const QByteArray bin = velt::test::makeV4Firmware(3000);
    r.publish("4.3.0", bin, velt::test::describeV4Firmware(bin));
    Window w(r);
    WorkerHold at;
    if (cancelAt == QLatin1String("version")) {
        // The direct connection makes the lambda run on the worker inside the signal, so the
        // flasher stands still exactly at this report. A queued one would let it run on past the
        // point to cancel at. An empty version is passed over, as the row is about a firmware that
        // answered.
        connect(
            r.flasher, &ReceiverV4Flasher::boardInfo, r.flasher,
            [&at](const QString& version) {
                if (!version.isEmpty())
                    at.hold();
            },
            Qt::DirectConnection);
    } else if (cancelAt == QLatin1String("bootloader")) {
        // A done of 1 in the connect stage is the report that the bootloader was found; the
        // earlier one with 0 is let through. Nothing has been erased at this point.
        connect(
            r.flasher, &ReceiverV4Flasher::progress, r.flasher,
            [&at](const QString& stage, int done) {
                if (stage == QLatin1String("connect") && done == 1)
                    at.hold();
            },
            Qt::DirectConnection);
    }

    MessageBoxAnswerer ok(QDialogButtonBox::Ok); // should the update go through after all
    w.update->click();
    if (cancelAt == QLatin1String("prompt")) {
        // The dialog is never shown in this test, so isVisible() would be false even with the
        // prompt up. isVisibleTo() asks whether the frame would show if the dialog did. No hold is
        // needed here, because the flasher itself waits for the user.
        QVERIFY(velt::test::waitUntil([&w] { return w.powerCycle->isVisibleTo(&w.dialog); }, 30000));
        QCOMPARE(w.status->text(), QStringLiteral("Power-cycle the board now"));
    } else {
        QVERIFY(velt::test::waitUntil([&at] { return at.reached.load(); }, 30000));
    }
    QVERIFY(w.close->isEnabled());
    // Cancel is clicked while the worker is still held, and the hold is released only after the
    // interim texts are checked. Released earlier, the worker could run past the step or finish
    // before "Stopping…" is seen. In the prompt rows the release just leaves an unused permit.
    w.close->click();
    QCOMPARE(w.status->text(), QStringLiteral("Stopping…"));
    QVERIFY(!w.close->isEnabled());
    at.goOn.release();
    QVERIFY(velt::test::waitUntil([&w] { return w.idle(); }, 30000));
    QCOMPARE(w.status->text(), status);
    QCOMPARE(w.receiver->text(), label);
    QVERIFY(!w.powerCycle->isVisibleTo(&w.dialog));
    QCOMPARE(w.close->text(), QStringLiteral("Close"));
    QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());
    // Cancelling before the erase must leave the flash alone, hence no writes. In the row where
    // contact was lost the board is still silent, and the check below could not reach it without a
    // power cycle.
    if (silentAtWrite == 0)
        QCOMPARE(r.flasher->board().writeCount(), 0);
    else
        r.flasher->board().powerCycle(); // the user switches it off and on; the worker is idle

    w.check->click();
    QVERIFY(velt::test::waitUntil([&w] { return w.idle(); }, 30000));
    QCOMPARE(w.status->text(), checked);
    QCOMPARE(w.receiver->text(), label);
}

void TestReceiverV4UpdateDialog::failureOffersTryAgain()
{
    V4Rig r;
    // The board reports chip ID 0x460 where 0x467 is expected. The flasher learns this only from
    // the bootloader, so the update gets past the download and stops before the first write.
    r.wrongChip = true;
    const QByteArray bin = velt::test::makeV4Firmware(3000);
    r.publish("4.3.0", bin, velt::test::describeV4Firmware(bin));
    Window w(r);
    w.update->click();
    QVERIFY(velt::test::waitUntil([&w] { return w.idle(); }, 30000));
    QCOMPARE(w.status->text(),
        QStringLiteral("Update failed: This is not a ZEL receiver V4 (chip ID 0x460, expected 0x467). "
                       "Nothing was written."));
    QCOMPARE(w.update->text(), QStringLiteral("Try again"));
    QVERIFY(w.log->toPlainText().contains(QLatin1String("Bootloader protocol 3.1, chip ID 0x460")));
    // The downloaded image is kept: no second download.
    w.update->click();
    QVERIFY(velt::test::waitUntil([&w] { return w.idle(); }, 30000));
    // Two attempts, one download: the count would be 2 if Try again fetched the image anew.
    QCOMPARE(r.server.requestCount(QStringLiteral("/fw/receiver-v4/firmware.bin")), 1);
}

// Closing the window in the middle of a job waits for the worker thread,
// which ends the job at its next look for the bootloader, and the flasher
// goes with it.
void TestReceiverV4UpdateDialog::closingJoinsTheWorker()
{
    V4Rig r;
    // The board won't enter the bootloader and nobody power-cycles it, so the job stays at the
    // prompt and is certain to be running when the window goes.
    r.dfuEnters = false;
    const QByteArray bin = velt::test::makeV4Firmware(3000);
    r.publish("4.3.0", bin, velt::test::describeV4Firmware(bin));
    {
        // The inner scope destroys the window with the job still open, without a click on Cancel.
        Window w(r);
        w.update->click();
        QVERIFY(velt::test::waitUntil([&w] { return w.powerCycle->isVisibleTo(&w.dialog); }, 30000));
        QVERIFY(quorvex::FirmwareUpdateGuard::isBusy());
    }
    // Checked without running the event loop in between, so the window's destructor must have
    // ended the thread and deleted the flasher before it returned. The guard has to be free too,
    // or later transmissions would be refused.
    QVERIFY(r.flasherDestroyed);
    QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());
}

void TestReceiverV4UpdateDialog::noTransmissionWhileUpdating_data()
{
    QTest::addColumn<bool>("pastTheGuard"); // the start ignores the update's guard
    QTest::newRow("start refused") << false;
    QTest::newRow("start past the guard") << true;
}

// The car's receiver restarts: while the window updates it, a transmission
// is refused with the reason; one that got past that anyway stops the
// flasher before the board restarts into its bootloader.
void TestReceiverV4UpdateDialog::noTransmissionWhileUpdating()
{
    QFETCH(bool, pastTheGuard);

    V4Rig r;
    const QByteArray bin = velt::test::makeV4Firmware(3000);
    r.publish("4.3.0", bin, velt::test::describeV4Firmware(bin));
    quorvex::QuorvexController& controller = r.rig.controller();
    // Wheel, pedals and transmitter are connected so that start() has what it needs. Any refusal
    // then comes from the update and not from a missing device.
    const int wheel = r.rig.devices().plugWheel();
    const int pedals = r.rig.devices().plugPedals();
    QVERIFY(r.rig.connectTransmitter());
    QVERIFY(controller.connectWheelBase(r.rig.deviceIndex(wheel)));
    QVERIFY(controller.connectPedals(r.rig.deviceIndex(pedals)));
    QSignalSpy errors(&controller, &quorvex::QuorvexController::errorOccurred);
    Window w(r);

    // The worker waits, once connected to the board, until the test lets it go on.
    std::atomic<bool> connected {false};
    QSemaphore goOn;
    // Holds the worker at the connect stage's first report, done 0, before the board has been told
    // to enter the bootloader. That leaves time to try a start while the update is under way but
    // the board is still running.
    connect(
        r.flasher, &ReceiverV4Flasher::progress, r.flasher,
        [&](const QString& stage, int done, int) {
            if (stage != QLatin1String("connect") || done != 0)
                return;
            connected = true;
            goOn.tryAcquire(1, 20000);
        },
        Qt::DirectConnection);

    MessageBoxAnswerer ok(QDialogButtonBox::Ok);
    w.update->click();
    QVERIFY(velt::test::waitUntil([&] { return connected.load(); }, 30000));
    // Gives up the guard in the window's name while its job goes on, so the start below succeeds.
    // What remains is the flasher's own look for a running transmission.
    if (pastTheGuard)
        quorvex::FirmwareUpdateGuard::release(&w.dialog);
    // The start has to come before goOn is released. The worker then meets a transmission that is
    // already running, or in the other row one that has already been refused.
    controller.start();
    QCOMPARE(controller.isRunning(), pastTheGuard);
    goOn.release();
    QVERIFY(velt::test::waitUntil([&w] { return w.idle(); }, 30000));

    if (pastTheGuard) {
        QCOMPARE(w.status->text(),
            QStringLiteral("Update failed: A transmission is running, so nothing was written. Stop the "
                           "transmission, then try again."));
        // The console never received the DFU command, so the receiver was not restarted under a
        // running transmission, and nothing was written either.
        QVERIFY(!r.flasher->board().consoleLines().contains("DFU"));
        QCOMPARE(r.flasher->board().writeCount(), 0);
        controller.stop();
    } else {
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(),
            QStringLiteral(
                "A firmware update is running. Wait for it to finish before starting transmission."));
        // The refusal happened before anything was sent: the transmitter saw no START, and the
        // update went on to its end undisturbed.
        QVERIFY(!r.rig.transmitter().commandTexts().contains("START"));
        QVERIFY2(
            w.status->text().startsWith(QLatin1String("Updated to 4.3.0.")), qPrintable(w.status->text()));
        QCOMPARE(r.flasher->board().flash(Stm32BootloaderSimulator::kFlashBase, 3000), bin);
        // The update has ended: the same start goes ahead.
        controller.start();
        // Nothing but the end of the update has changed since the refused start, so this shows
        // that the guard was the reason and that it was given back.
        QVERIFY(controller.isRunning());
        controller.stop();
    }
    QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());
}

// Provides main() for the class. As the class is declared in this source file and uses Q_OBJECT,
// the moc output has to be included after it, or its meta-object code would be missing at link
// time.
VELT_TEST_MAIN(TestReceiverV4UpdateDialog)
#include "tst_receiverv4updatedialog.moc"
