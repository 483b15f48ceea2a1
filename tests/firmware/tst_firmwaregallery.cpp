// Pictures of the firmware update windows in both themes, written to the
// build folder's gallery for a person to look at.

#include "firmware/firmwareupdatedialog.h"
#include "firmware/receiverv4updatedialog.h"

#include "support/gallery.h"
#include "support/simulatedv4flasher.h"
#include "support/testmain.h"
#include "messageboxanswerer.h"
#include "updaterig.h"
#include "v4testimage.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

using quorvex::FirmwareUpdateDialog;

class TestFirmwareGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velt::test::applyGalleryTheme(); }

    void updateWindowPerTarget_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("connected");
        QTest::newRow("receiver") << 0 << false;
        QTest::newRow("receiver-connected") << 0 << true;
        QTest::newRow("transmitter") << 1 << false;
        QTest::newRow("software") << 2 << false;
        QTest::newRow("software-v2") << 3 << false;
    }

    void updateWindowPerTarget()
    {
        QFETCH(int, target);
        QFETCH(bool, connected);
        velt::test::UpdateRig r;
        if (connected)
            QVERIFY(r.controller().connectReceiver(r.board.portName(), 115200));
        FirmwareUpdateDialog dialog(&r.controller(), target);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QString name = QStringLiteral("firmwareupdate-%1").arg(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(!velt::test::saveGalleryImage(dialog, name, 0).isEmpty());
    }

    // The window after an update went through.
    void updateWindowDone()
    {
        velt::test::UpdateRig r;
        r.publish(QStringLiteral("transmitter"), "1.6.0", velt::test::makeUf2(4));
        r.board.setVersionAfterUpdate("1.6.0");
        QVERIFY(r.controller().connectSerial(r.board.portName(), 115200));
        FirmwareUpdateDialog dialog(&r.controller(), quorvex::FirmwareUpdateEngine::Transmitter);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        velt::test::MessageBoxAnswerer yes;
        dialog.findChild<QPushButton*>(QStringLiteral("startBtn"))->click();
        QVERIFY(velt::test::waitUntil(
            [&] { return dialog.engine()->state() == quorvex::FirmwareUpdateEngine::Done; }));
        QVERIFY(!velt::test::saveGalleryImage(dialog, QStringLiteral("firmwareupdate-done"), 0).isEmpty());
    }

    // The V4 window with the board read and the latest release known, then
    // while it waits for the user to switch the board off and on.
    void receiverV4Window()
    {
        velt::test::UpdateRig r;
        const QByteArray bin = velt::test::makeV4Firmware(3000);
        r.server.setFile(QStringLiteral("/firmware/receiver-v4/VERSION.md"), "4.3.0");
        r.server.setFile(QStringLiteral("/firmware/receiver-v4/firmware.bin"), bin);
        r.server.setFile(QStringLiteral("/firmware/receiver-v4/firmware.json"), velt::test::describeV4Firmware(bin));
        quorvex::SerialPortEntry cable;
        cable.portName = QStringLiteral("/dev/ttyUSB0");
        cable.description = QStringLiteral("CP2102 USB to UART Bridge Controller");
        r.extraPorts.append(cable);
        quorvex::ReceiverV4UpdateDialog::setFlasherFactory([] {
            auto* f = new velt::test::SimulatedV4Flasher;
            f->board().setMode(velt::test::Stm32BootloaderSimulator::Mode::Firmware);
            f->board().setDfuEntersBootloader(false);
            f->setUserPowerCyclesAfterMs(-1);
            f->setRealPauseMs(2);
            return f;
        });
        {
            quorvex::ReceiverV4UpdateDialog dialog(&r.controller());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto button = [&dialog](const QString& text) {
                for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
                    if (b->text() == text)
                        return b;
                }
                return static_cast<QPushButton*>(nullptr);
            };
            button(QStringLiteral("Check version"))->click();
            QVERIFY(velt::test::waitUntil([&] { return button(QStringLiteral("Update"))->isEnabled(); }));
            QVERIFY(velt::test::waitUntil([&] {
                const auto labels = dialog.findChildren<QLabel*>();
                return std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == QLatin1String("4.3.0"); });
            }));
            QVERIFY(!velt::test::saveGalleryImage(dialog, QStringLiteral("receiverv4-ready"), 0).isEmpty());

            button(QStringLiteral("Update"))->click();
            auto* frame = dialog.findChild<QFrame*>(QStringLiteral("powerCycle"));
            QVERIFY(velt::test::waitUntil([&] { return frame->isVisibleTo(&dialog); }, 30000));
            QVERIFY(!velt::test::saveGalleryImage(dialog, QStringLiteral("receiverv4-powercycle"), 0).isEmpty());
        }
        quorvex::ReceiverV4UpdateDialog::setFlasherFactory({});
    }
};

VELT_TEST_MAIN(TestFirmwareGallery)
#include "tst_firmwaregallery.moc"
