// The firmware update window offscreen: the receiver's connect card, the
// instructions per target and what a run shows.

#include "firmware/firmwareupdatedialog.h"
#include "profiles/profilemanager.h"
#include "veltui/theme.h"
#include "veltui/tokens.h"

#include "support/testmain.h"
#include "messageboxanswerer.h"
#include "updaterig.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using quorvex::FirmwareUpdateDialog;
using quorvex::FirmwareUpdateEngine;
using velt::test::MessageBoxAnswerer;
using velt::test::UpdateRig;

namespace {

struct DialogParts {
    explicit DialogParts(FirmwareUpdateDialog& d)
        : start(d.findChild<QPushButton*>(QStringLiteral("startBtn")))
        , status(d.findChild<QLabel*>(QStringLiteral("statusLabel")))
        , detail(d.findChild<QLabel*>(QStringLiteral("detailLabel")))
        , instructions(d.findChild<QWidget*>(QStringLiteral("instructionsCard")))
        , card(d.findChild<QWidget*>(QStringLiteral("receiverConnectCard")))
        , progress(d.findChild<QProgressBar*>())
    {
        if (card) {
            combo = card->findChild<QComboBox*>();
            const auto buttons = card->findChildren<QPushButton*>();
            for (QPushButton* b : buttons) {
                if (b->text() == QLatin1String("Refresh"))
                    refresh = b;
                else
                    connectButton = b;
            }
            const auto labels = card->findChildren<QLabel*>();
            cardStatus = labels.last();
        }
        const auto buttons = d.findChildren<QPushButton*>();
        for (QPushButton* b : buttons) {
            if (b->text() == QLatin1String("Close"))
                close = b;
        }
    }

    QPushButton* start;
    QLabel* status;
    QLabel* detail;
    QWidget* instructions;
    QWidget* card;
    QProgressBar* progress;
    QComboBox* combo = nullptr;
    QPushButton* refresh = nullptr;
    QPushButton* connectButton = nullptr;
    QLabel* cardStatus = nullptr;
    QPushButton* close = nullptr;
};

} // namespace

class TestFirmwareUpdateDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void instructionsPerTarget_data();
    void instructionsPerTarget();
    void receiverCardWithoutPorts();
    void receiverCardPortsAndConnection();
    void portOpenedElsewhereStaysOpen();
    void receiverCardAndTheTransmittersBoard_data();
    void receiverCardAndTheTransmittersBoard();
    void runShowsProgressAndSuccess();
    void errorOffersRetry();
    void closeRefusedFromDfuToTheEnd();
    void systemSoftwareProgress();
    void secondGenerationCancel();
};

void TestFirmwareUpdateDialog::instructionsPerTarget_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("marker");

    QTest::newRow("receiver") << 0 << QStringLiteral("ZEL Receiver Firmware Update")
                              << QStringLiteral("Arduino Nano RP2040 Connect");
    QTest::newRow("transmitter board") << 1 << QStringLiteral("ZEL Transmitter Firmware Update")
                                       << QStringLiteral("MCU board");
    QTest::newRow("system software") << 2 << QStringLiteral("ZEL Transmitter Software Firmware Update")
                                     << QStringLiteral("WiFi connection");
    QTest::newRow("system software V2") << 3 << QStringLiteral("ZEL Transmitter Software (V2) Firmware Update")
                                        << QStringLiteral("WiFi connection");
}

void TestFirmwareUpdateDialog::instructionsPerTarget()
{
    QFETCH(int, target);
    QFETCH(QString, title);
    QFETCH(QString, marker);

    velt::test::ControllerRig rig;
    FirmwareUpdateDialog dialog(&rig.controller(), target);
    DialogParts parts(dialog);
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(parts.card != nullptr, target == 0);

    const QString html = FirmwareUpdateDialog::instructionsHtml(target);
    QCOMPARE(html.count(QLatin1String("<tr>")), 4);
    QVERIFY(html.contains(
        QStringLiteral("<b style='color:%1;'>%2</b>").arg(velt::hex(velt::tokens::ink), marker)));
    QVERIFY(!html.contains(QLatin1Char('*')));
    QVERIFY(!html.contains(QLatin1String("Device Manager")));
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("instructionsLabel"))->text() == html);
    QCOMPARE(parts.start->text(), QStringLiteral("Check for Updates"));
    // Only the receiver's start waits for its port.
    QCOMPARE(parts.start->isEnabled(), target != 0);
}

void TestFirmwareUpdateDialog::receiverCardWithoutPorts()
{
    velt::test::ControllerRig rig;
    quorvex::QuorvexSerialPort::setPortLister([] { return QList<quorvex::SerialPortEntry>(); });
    FirmwareUpdateDialog dialog(&rig.controller(), FirmwareUpdateEngine::Receiver);
    DialogParts parts(dialog);

    QCOMPARE(parts.combo->count(), 1);
    QCOMPARE(parts.combo->itemText(0), QStringLiteral("No serial ports detected"));
    QVERIFY(!parts.combo->isEnabled());
    QCOMPARE(parts.cardStatus->text(), QStringLiteral("Plug the receiver into USB, then press Refresh."));
    QVERIFY(!parts.start->isEnabled());

    parts.connectButton->click();
    QCOMPARE(parts.cardStatus->text(), QStringLiteral("Select a serial port first."));
    QVERIFY(parts.cardStatus->styleSheet().contains(QLatin1String("#E5262B")));
    QVERIFY(!rig.controller().isReceiverConnected());
}

// The card lists the ports, keeps the chosen one over a refresh, opens it
// and closes what it opened when the window goes.
void TestFirmwareUpdateDialog::receiverCardPortsAndConnection()
{
    UpdateRig r;
    quorvex::SerialPortEntry described;
    described.portName = QStringLiteral("/dev/ttyS9");
    described.description = QStringLiteral("Serial adapter");
    r.extraPorts.append(described);
    {
        FirmwareUpdateDialog dialog(&r.controller(), FirmwareUpdateEngine::Receiver);
        DialogParts parts(dialog);
        const QStringList items = [&] {
            QStringList l;
            for (int i = 0; i < parts.combo->count(); ++i)
                l << parts.combo->itemText(i);
            return l;
        }();
        // A placeholder first; a port without a description by its bare
        // name; one that is not a USB device marked. Only a USB port (the
        // board's) is picked for the user.
        QCOMPARE(items.first(), QStringLiteral("Choose the receiver's port"));
        QVERIFY(items.contains(QStringLiteral("%1 (not USB)").arg(r.rig.receiver().portName())));
        QVERIFY(items.contains(QStringLiteral("%1 — Board CDC").arg(r.board.portName())));
        QVERIFY(items.contains(QStringLiteral("/dev/ttyS9 — Serial adapter (not USB)")));
        QCOMPARE(parts.combo->currentData().toString(), r.board.portName());
        QCOMPARE(parts.cardStatus->text(), QStringLiteral("Plug the receiver into USB, pick its port, and press Connect."));

        parts.combo->setCurrentIndex(parts.combo->findData(r.board.portName()));
        r.extraPorts.prepend(described); // the list changes order
        parts.refresh->click();
        QCOMPARE(parts.combo->currentData().toString(), r.board.portName());

        parts.connectButton->click();
        QVERIFY(r.controller().isReceiverConnected());
        QCOMPARE(parts.connectButton->text(), QStringLiteral("Disconnect"));
        QCOMPARE(parts.connectButton->property("danger").toBool(), true);
        QCOMPARE(parts.cardStatus->text(), QStringLiteral("Connected on %1").arg(r.board.portName()));
        QVERIFY(!parts.combo->isEnabled());
        QVERIFY(parts.start->isEnabled());

        // A port that will not open changes nothing but the card's line.
        parts.connectButton->click();
        QVERIFY(!r.controller().isReceiverConnected());
        parts.combo->setCurrentIndex(parts.combo->findData(QStringLiteral("/dev/ttyS9")));
        parts.connectButton->click();
        QCOMPARE(parts.cardStatus->text(), QStringLiteral("Could not connect to /dev/ttyS9."));
        QVERIFY(!parts.start->isEnabled());

        parts.combo->setCurrentIndex(parts.combo->findData(r.board.portName()));
        parts.connectButton->click();
        QVERIFY(r.controller().isReceiverConnected());
    }
    QVERIFY(!r.controller().isReceiverConnected());
}

void TestFirmwareUpdateDialog::portOpenedElsewhereStaysOpen()
{
    UpdateRig r;
    QVERIFY(r.controller().connectReceiver(r.board.portName(), 115200));
    {
        FirmwareUpdateDialog dialog(&r.controller(), FirmwareUpdateEngine::Receiver);
        DialogParts parts(dialog);
        QVERIFY(parts.start->isEnabled());
        QCOMPARE(parts.cardStatus->text(), QStringLiteral("Connected on %1").arg(r.board.portName()));
    }
    QVERIFY(r.controller().isReceiverConnected());
}

void TestFirmwareUpdateDialog::receiverCardAndTheTransmittersBoard_data()
{
    QTest::addColumn<QString>("saved"); // the profile's transmitter port: "board", "other" or none
    QTest::addColumn<QByteArray>("boardVersion");
    QTest::addColumn<QString>("title"); // of the question; empty: the board is not picked
    QTest::addColumn<QString>("status");

    // Plugged in, not held: its port in the profile still makes it the
    // transmitter's.
    QTest::newRow("transmitter's board, its port saved")
        << QStringLiteral("board") << QByteArray("2.0.1") << QString() << QString();
    // Nothing tells the boards apart but the versions: the receiver's
    // release is older than what the board runs.
    QTest::newRow("transmitter's board, no port saved")
        << QString() << QByteArray("2.0.1") << QStringLiteral("Older firmware")
        << QStringLiteral("Not installed: the ZEL Receiver runs 2.0.1, newer than the latest release 1.6.0.");
    QTest::newRow("the receiver's own board")
        << QStringLiteral("other") << QByteArray("1.4.0") << QStringLiteral("Update Available")
        << QStringLiteral("Updated successfully!\nVersion: 1.6.0");
}

// The board on USB, with the transmitter not held: the card picks it only
// when the profile does not record it as the transmitter's, and a release
// older than the board's is asked as older.
void TestFirmwareUpdateDialog::receiverCardAndTheTransmittersBoard()
{
    QFETCH(QString, saved);
    QFETCH(QByteArray, boardVersion);
    QFETCH(QString, title);
    QFETCH(QString, status);

    UpdateRig r;
    const QByteArray image = velt::test::makeUf2(8);
    r.publish(QStringLiteral("receiver"), "1.6.0", image);
    r.board.setVersion(boardVersion);
    r.board.setVersionAfterUpdate("1.6.0");
    if (saved == QLatin1String("board"))
        r.controller().profileManager()->setBridgeConnection(r.board.portName(), 115200);
    else if (saved == QLatin1String("other"))
        r.controller().profileManager()->setBridgeConnection(QStringLiteral("/dev/ttyACM7"), 115200);
    QVERIFY(!r.controller().isSerialConnected());
    FirmwareUpdateDialog dialog(&r.controller(), FirmwareUpdateEngine::Receiver);
    DialogParts parts(dialog);

    if (title.isEmpty()) {
        QCOMPARE(parts.combo->currentData().toString(), QString());
        QVERIFY(!parts.start->isEnabled());
        return;
    }
    QCOMPARE(parts.combo->currentData().toString(), r.board.portName());
    parts.connectButton->click();
    QVERIFY(r.controller().isReceiverConnected());
    MessageBoxAnswerer answer(
        title == QLatin1String("Older firmware") ? QDialogButtonBox::No : QDialogButtonBox::Yes);
    parts.start->click();
    QVERIFY(velt::test::waitUntil([&] { return dialog.engine()->state() == FirmwareUpdateEngine::Done; }));
    QCOMPARE(answer.titles, QStringList {title});
    if (title == QLatin1String("Older firmware")) {
        QCOMPARE(answer.texts,
            QStringList {
                QStringLiteral("The ZEL Receiver runs 2.0.1, newer than 1.6.0. Install 1.6.0 anyway?")});
    }
    QCOMPARE(parts.status->text(), status);
    QCOMPARE(r.board.flashedImage(), title == QLatin1String("Older firmware") ? QByteArray() : image);
}

void TestFirmwareUpdateDialog::runShowsProgressAndSuccess()
{
    UpdateRig r;
    r.publish(QStringLiteral("transmitter"), "1.6.0", velt::test::makeUf2(8));
    r.board.setVersionAfterUpdate("1.6.0");
    QVERIFY(r.controller().connectSerial(r.board.portName(), 115200));
    FirmwareUpdateDialog dialog(&r.controller(), FirmwareUpdateEngine::Transmitter);
    DialogParts parts(dialog);
    QList<int> values;
    connect(parts.progress, &QProgressBar::valueChanged, parts.progress, [&values](int v) { values.append(v); });

    MessageBoxAnswerer yes(QDialogButtonBox::Yes);
    parts.start->click();
    QVERIFY(!parts.instructions->isVisibleTo(&dialog));
    QVERIFY(velt::test::waitUntil([&] { return dialog.engine()->state() == FirmwareUpdateEngine::Done; }));

    QCOMPARE(yes.texts,
        QStringList {QStringLiteral(
            "A new version is available.\n\nCurrent: 1.4.0\nLatest:  1.6.0\n\nDo you want to update now?")});
    QCOMPARE(parts.status->text(), QStringLiteral("Updated successfully!\nVersion: 1.6.0"));
    QVERIFY(!parts.start->isVisibleTo(&dialog));
    QCOMPARE(parts.close->text(), QStringLiteral("Done"));
    QCOMPARE(parts.progress->value(), 100);
    QVERIFY(parts.progress->isVisibleTo(&dialog));
    // The bar only moves forward.
    for (int i = 1; i < values.size(); ++i)
        QVERIFY2(values.at(i) > values.at(i - 1), qPrintable(QStringLiteral("%1 after %2").arg(values.at(i)).arg(values.at(i - 1))));
    QVERIFY(values.contains(60) && values.contains(90) && values.contains(95));
}

void TestFirmwareUpdateDialog::errorOffersRetry()
{
    UpdateRig r;
    r.publish(QStringLiteral("receiver"), "1.6.0", "<html>portal</html>");
    QVERIFY(r.controller().connectReceiver(r.board.portName(), 115200));
    FirmwareUpdateDialog dialog(&r.controller(), FirmwareUpdateEngine::Receiver);
    DialogParts parts(dialog);
    MessageBoxAnswerer yes(QDialogButtonBox::Yes);

    parts.start->click();
    QVERIFY(!parts.card->isVisibleTo(&dialog));
    QVERIFY(velt::test::waitUntil([&] { return dialog.engine()->state() == FirmwareUpdateEngine::Error; }));
    QCOMPARE(parts.status->text(),
        QStringLiteral("Error: The downloaded update is not a valid firmware image.\nThe device was not changed."));
    QCOMPARE(parts.detail->text(), QStringLiteral("Please close this dialog and try again."));
    QCOMPARE(parts.start->text(), QStringLiteral("Retry"));
    QVERIFY(parts.start->isEnabled());
    QCOMPARE(r.board.dfuCount(), 0);

    // Retry runs again from the version check.
    r.publish(QStringLiteral("receiver"), "1.4.0");
    parts.start->click();
    QVERIFY(velt::test::waitUntil([&] { return dialog.engine()->state() == FirmwareUpdateEngine::Done; }));
    QCOMPARE(parts.status->text(), QStringLiteral("Already up to date.\nVersion: 1.4.0"));
    QCOMPARE(parts.detail->text(), QStringLiteral("Current: 1.4.0\nLatest:  1.4.0"));
}

// From "DFU" the board waits in its boot loader: no way of closing the
// window (its button, Escape, the header's close, the window manager's)
// leaves it there; the run goes on and says how it ended, then the window
// closes.
void TestFirmwareUpdateDialog::closeRefusedFromDfuToTheEnd()
{
    UpdateRig r;
    r.publish(QStringLiteral("transmitter"), "1.6.0", velt::test::makeUf2(8));
    r.board.setNoDrive(true); // the run waits for the drive, then gives up
    QVERIFY(r.controller().connectSerial(r.board.portName(), 115200));
    FirmwareUpdateDialog dialog(&r.controller(), FirmwareUpdateEngine::Transmitter);
    DialogParts parts(dialog);
    auto* chromeClose = dialog.findChild<QPushButton*>(QStringLiteral("veltDialogClose"));
    QVERIFY(chromeClose);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    MessageBoxAnswerer yes(QDialogButtonBox::Yes);

    parts.start->click();
    QVERIFY(velt::test::waitUntil(
        [&] { return dialog.engine()->state() == FirmwareUpdateEngine::WaitingForDrive; }));
    QCOMPARE(r.board.dfuCount(), 1);
    QVERIFY(!parts.close->isEnabled());
    QVERIFY(!chromeClose->isEnabled());
    parts.close->click();
    chromeClose->click();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.engine()->isRunning());
    QVERIFY(quorvex::FirmwareUpdateGuard::isHeldBy(dialog.engine()));

    QVERIFY(velt::test::waitUntil([&] { return dialog.engine()->state() == FirmwareUpdateEngine::Error; }));
    QCOMPARE(parts.status->text(),
        QStringLiteral(
            "Error: Could not connect to device for update.\nPlease disconnect and reconnect, then "
            "try again."));
    QVERIFY(parts.close->isEnabled());
    QVERIFY(chromeClose->isEnabled());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
}

// Each progress line of the automatic update raises the bar by 15, up to 90.
void TestFirmwareUpdateDialog::systemSoftwareProgress()
{
    UpdateRig r;
    r.publish(QStringLiteral("transmitter-software"), "1.2.0");
    QByteArray version = "unknown";
    r.rig.transmitter().setResponder([&version](const QByteArray& line) -> QByteArray {
        if (line == "SOC_VER")
            return "SOC_VER:" + version + '\n';
        if (line.startsWith("SOC_UPDATE_AUTO:")) {
            version = "1.2.0";
            return "SOC_AUTO_PROGRESS:a\nSOC_AUTO_PROGRESS:b\nSOC_AUTO_PROGRESS:c\nSOC_AUTO_PROGRESS:d\n";
        }
        return {};
    });
    QVERIFY(r.rig.connectTransmitter());
    FirmwareUpdateDialog dialog(&r.controller(), FirmwareUpdateEngine::TransmitterSoftware);
    DialogParts parts(dialog);
    QList<int> values;
    connect(parts.progress, &QProgressBar::valueChanged, parts.progress, [&values](int v) { values.append(v); });
    MessageBoxAnswerer yes(QDialogButtonBox::Yes);

    parts.start->click();
    QVERIFY(velt::test::waitUntil([&] { return parts.status->text() == QLatin1String("d"); }));
    QCOMPARE(values, (QList<int> {5, 10, 15, 20, 50, 65, 80, 90}));
    QCOMPARE(yes.texts.size(), 1);
    QVERIFY(yes.texts.first().contains(QLatin1String("Current: unknown")));

    r.rig.transmitter().sendLine("SOC_AUTO_DONE:");
    QVERIFY(velt::test::waitUntil([&] { return dialog.engine()->state() == FirmwareUpdateEngine::Done; }));
    QCOMPARE(parts.status->text(), QStringLiteral("Updated successfully!\nVersion: 1.2.0"));
}

void TestFirmwareUpdateDialog::secondGenerationCancel()
{
    UpdateRig r;
    bool cancelled = false;
    r.rig.transmitter().setResponder([&cancelled](const QByteArray& line) -> QByteArray {
        if (line == "SOC_OTA_CHECK")
            return R"(SOC_OTA_CHECK:{"ok":true,"current_version":"unknown","latest_version":"3.0.0","update_available":true,"notes":"<b>New</b> radio"})"
                   "\n";
        if (line == "SOC_OTA_CANCEL")
            cancelled = true;
        if (line == "SOC_OTA_STATUS")
            return cancelled ? QByteArray("SOC_OTA_STATUS:{\"state\":\"cancelled\"}\n")
                             : QByteArray("SOC_OTA_STATUS:{\"state\":\"installing\",\"percent\":42}\n");
        return {};
    });
    QVERIFY(r.rig.connectTransmitter());
    FirmwareUpdateDialog dialog(&r.controller(), FirmwareUpdateEngine::TransmitterSoftwareV2);
    DialogParts parts(dialog);
    MessageBoxAnswerer yes(QDialogButtonBox::Yes);

    parts.start->click();
    QVERIFY(velt::test::waitUntil([&] { return parts.progress->value() == 42; }));
    QCOMPARE(parts.status->text(), QStringLiteral("Installing update…"));
    QCOMPARE(parts.start->text(), QStringLiteral("Cancel"));
    QVERIFY(parts.start->isEnabled());
    QCOMPARE(parts.detail->text(), QStringLiteral("Current: Not installed\nLatest:  3.0.0"));
    QCOMPARE(yes.texts, QStringList {QStringLiteral("A new version is available.\n\nCurrent: Not installed\nLatest:  "
                                                    "3.0.0\n\nWhat's new:\n<b>New</b> radio\n\nDo you want to update now?")});

    parts.start->click();
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelling update..."));
    QVERIFY(!parts.start->isEnabled());
    QVERIFY(velt::test::waitUntil([&] { return parts.status->text() == QLatin1String("Update cancelled."); }));
    QCOMPARE(parts.start->text(), QStringLiteral("Check for Updates"));
    QVERIFY(parts.start->isEnabled());
    QVERIFY(parts.detail->text().isEmpty());
    QCOMPARE(r.rig.transmitter().commandTexts().count("SOC_OTA_CANCEL"), 1);
}

VELT_TEST_MAIN(TestFirmwareUpdateDialog)
#include "tst_firmwareupdatedialog.moc"
