#include "support/testmain.h"

#include "support/xvfbdisplay.h"

#include <QProcess>

using velt::test::XvfbDisplay;

// The kit dialog on a real X server (Xvfb) with no compositing manager and
// with one claiming the manager selection. Without one, the window system
// shows a translucent pixel as black: the dialog must then have no shadow
// margin, and every pixel on screen must be the card's.
class TestDialogChromeX11 : public QObject {
    Q_OBJECT

    XvfbDisplay display;

    QProcessEnvironment probeEnvironment() const { return display.environment(); }

    // The probe's report, one "key value..." per line: of a kit dialog, or
    // with "box" of the kit's message box.
    QMap<QString, QStringList> showDialog(const QString& what = QStringLiteral("show"))
    {
        QProcess probe;
        probe.setProcessEnvironment(probeEnvironment());
        probe.start(QStringLiteral(X11_CHROME_PROBE), {what});
        QMap<QString, QStringList> report;
        if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit
            || probe.exitCode() != 0) {
            qWarning("probe failed (%d): %s", probe.exitCode(), probe.readAllStandardError().constData());
            return report;
        }
        const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
        for (const QString& line : lines) {
            QStringList words = line.split(u' ', Qt::SkipEmptyParts);
            if (words.size() >= 2) {
                const QString key = words.takeFirst();
                report[key] += words;
            }
        }
        return report;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(display.start(QStringLiteral(XVFB_PATH), QStringLiteral("1366x768"))); }

    void withoutACompositorNothingShowsBlack()
    {
        const QMap<QString, QStringList> report = showDialog();
        QCOMPARE(report.value(QStringLiteral("translucent")), QStringList {QStringLiteral("0")});
        QCOMPARE(report.value(QStringLiteral("black")), QStringList {QStringLiteral("0")});
        const QString border = report.value(QStringLiteral("border")).value(0);
        QVERIFY(!border.isEmpty());
        const QStringList corners = report.value(QStringLiteral("corner"));
        QCOMPARE(corners.size(), 4);
        for (const QString& corner : corners)
            QCOMPARE(corner, border);
    }

    // The message box is the same frameless kit dialog, its buttons without
    // the icons this platform puts on a plain button box's.
    void theMessageBoxToo_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::newRow("no compositor") << false;
        QTest::newRow("compositor") << true;
    }

    void theMessageBoxToo()
    {
        QFETCH(bool, compositor);
        QProcess manager;
        if (compositor) {
            manager.setProcessEnvironment(probeEnvironment());
            manager.start(QStringLiteral(X11_CHROME_PROBE), {QStringLiteral("claim")});
            QVERIFY(manager.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(manager.canReadLine(), 20000);
        }
        const QMap<QString, QStringList> report = showDialog(QStringLiteral("box"));
        if (compositor) {
            manager.closeWriteChannel();
            QVERIFY(manager.waitForFinished(10000));
        }
        const QString yes = QStringLiteral("1");
        const QString no = QStringLiteral("0");
        QCOMPARE(report.value(QStringLiteral("translucent")), QStringList {compositor ? yes : no});
        QCOMPARE(report.value(QStringLiteral("decorated")), QStringList {no});
        QCOMPARE(report.value(QStringLiteral("stock")), QStringList {yes});
        QCOMPARE(report.value(QStringLiteral("icons")), QStringList {no});
        if (!compositor)
            QCOMPARE(report.value(QStringLiteral("black")), QStringList {no});
    }

    void aCompositorGetsTheShadow()
    {
        QProcess manager;
        manager.setProcessEnvironment(probeEnvironment());
        manager.start(QStringLiteral(X11_CHROME_PROBE), {QStringLiteral("claim")});
        QVERIFY(manager.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(manager.canReadLine(), 20000);
        QCOMPARE(manager.readLine().trimmed(), QByteArray("claimed"));

        const QMap<QString, QStringList> report = showDialog();
        QCOMPARE(report.value(QStringLiteral("translucent")), QStringList {QStringLiteral("1")});

        // Gone again: the next dialog goes without.
        manager.closeWriteChannel();
        QVERIFY(manager.waitForFinished(10000));
        QCOMPARE(showDialog().value(QStringLiteral("translucent")), QStringList {QStringLiteral("0")});
    }
};

VELT_TEST_MAIN(TestDialogChromeX11)
#include "tst_dialogchromex11.moc"
