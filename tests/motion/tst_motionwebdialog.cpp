#include "support/testmain.h"

#include "motion/motionwebdialog.h"
#include "motion/qrpixmap.h"
#include "support/zbardecoder.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>

using quorvex::MotionWebDialog;

class TestMotionWebDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pixmapSizeFollowsTheModules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side");
        // 23 bytes: version 2, 25 modules of 180 / 25 = 7 px.
        QTest::newRow("23-byte address") << "http://192.168.1.2:8090" << 175;
        // Version 1, 21 modules of 8 px.
        QTest::newRow("short text") << "HELLO" << 168;
        // Version 40, 177 modules: at least one pixel each.
        QTest::newRow("largest symbol") << QString(2331, QLatin1Char('x')) << 177;
        QTest::newRow("too long for any version") << QString(2332, QLatin1Char('x')) << 0;
    }

    void pixmapSizeFollowsTheModules()
    {
        QFETCH(QString, text);
        QFETCH(int, side);
        const QPixmap pixmap = quorvex::makeQrPixmap(text, 180);
        QCOMPARE(pixmap.isNull(), side == 0);
        QCOMPARE(pixmap.width(), side);
        QCOMPARE(pixmap.height(), side);
    }

    // What the phone's camera sees: the label with its white padding.
    void shownCodeDecodesToTheAddress()
    {
        const QString url = QStringLiteral("http://192.168.1.2:8090/?key=5b0e9f3c1a7d4e2b8c6f0a9d3e1b7c5a");
        MotionWebDialog dialog(url);
        auto* qr = dialog.findChild<QLabel*>(QStringLiteral("qrLabel"));
        QVERIFY(qr);
        QVERIFY(!qr->pixmap().isNull());
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("urlLabel"))->text(), url);

        // Room for every row (the test's screen is smaller than a real one).
        dialog.resize(700, 1000);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(qr->size(), qr->sizeHint());
        QString failure;
        const QByteArray decoded = velt::test::decodeQrWithZbar(qr->grab().toImage(), &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(QString::fromUtf8(decoded), url);
    }

    void unavailableCodeKeepsTheRest()
    {
        const QString url = QStringLiteral("http://host/") + QString(2400, QLatin1Char('a'));
        MotionWebDialog dialog(url);
        auto* qr = dialog.findChild<QLabel*>(QStringLiteral("qrLabel"));
        QVERIFY(qr->pixmap().isNull());
        QCOMPARE(qr->text(), QStringLiteral("QR Code unavailable"));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("urlLabel"))->text(), url);
    }

    void copyAndClose()
    {
        const QString url = QStringLiteral("http://10.0.0.7:8093/?key=<b>&x");
        MotionWebDialog dialog(url);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Motion System Web Panel"));
        QApplication::clipboard()->setText(QStringLiteral("something else"));
        dialog.findChild<QPushButton*>(QStringLiteral("copyUrlBtn"))->click();
        QCOMPARE(QApplication::clipboard()->text(), url);

        dialog.show();
        dialog.findChild<QPushButton*>(QStringLiteral("closeBtn"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
};

VELT_TEST_MAIN(TestMotionWebDialog)
#include "tst_motionwebdialog.moc"
