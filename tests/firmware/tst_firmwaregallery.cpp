// Pictures of the firmware update windows in both themes, written to the
// build folder's gallery for a person to look at.

#include "firmware/firmwareupdatedialog.h"

#include "support/gallery.h"
#include "support/testmain.h"
#include "messageboxanswerer.h"
#include "updaterig.h"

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
};

VELT_TEST_MAIN(TestFirmwareGallery)
#include "tst_firmwaregallery.moc"
