#include "support/testmain.h"

#include <QProcess>

// The kit dialog on a real X server (Xvfb) with no compositing manager and
// with one claiming the manager selection. Without one, the window system
// shows a translucent pixel as black: the dialog must then have no shadow
// margin, and every pixel on screen must be the card's.
class TestDialogChromeX11 : public QObject {
    Q_OBJECT

    QProcess server;
    QString display;

    QProcessEnvironment probeEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The X keyboard library reads past a string's end with strndup,
        // within its own buffer; strict string checks would stop the probe
        // before it starts.
        QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        asan.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
        if (!asan.isEmpty())
            env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
        return env;
    }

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
    void initTestCase()
    {
        // The server writes its display number to stdout once it accepts
        // connections.
        server.start(QStringLiteral(XVFB_PATH),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 20000);
        display = QStringLiteral(":") + QString::fromLatin1(server.readLine().trimmed());
        QVERIFY(display.size() > 1);
    }

    void cleanupTestCase()
    {
        server.terminate();
        server.waitForFinished(5000);
    }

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
