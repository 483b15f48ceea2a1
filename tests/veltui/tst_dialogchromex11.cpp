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

    // The probe's report, one "key value..." per line.
    QMap<QString, QStringList> showDialog()
    {
        QProcess probe;
        probe.setProcessEnvironment(probeEnvironment());
        probe.start(QStringLiteral(X11_CHROME_PROBE), {QStringLiteral("show")});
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
