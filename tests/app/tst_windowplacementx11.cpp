// The main window and a kit dialog on a real X server (Xvfb, 1920x1080)
// with a window manager: the window's idea of where it is matches the
// server's, so a chooser's list opens at the chooser. The manager places a
// window the program placed before showing it; what Qt learns of that could
// come too late, and every popup then opened offset by the window's
// position. With openbox that happened at about one start in five, so
// several starts are tried.

#include "support/testmain.h"

#include "support/xvfbdisplay.h"

#include <QProcess>
#include <QScopeGuard>

namespace {


QList<int> numbers(const QMap<QString, QList<int>>& report, const char* key)
{
    return report.value(QLatin1String(key));
}

// The list lies at the chooser: its left edge with it, and across, above
// or below it.
bool listAtChooser(const QList<int>& p)
{
    if (p.size() != 6)
        return false;
    const int chooserX = p[0], chooserY = p[1], chooserH = p[2], listX = p[3], listY = p[4], listH = p[5];
    const bool alongside = std::abs(listX - chooserX) <= 12;
    const bool vertically = listY <= chooserY + chooserH + 4 && listY + listH >= chooserY - 4;
    return alongside && vertically;
}

} // namespace

class TestWindowPlacementX11 : public QObject {
    Q_OBJECT

    velt::test::XvfbDisplay display;

private Q_SLOTS:
    void initTestCase() { QVERIFY(display.start(QStringLiteral(XVFB_PATH), QStringLiteral("1920x1080"))); }

    void popupsOpenAtTheirChooser_data()
    {
        QTest::addColumn<QString>("manager");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("starts");
        QTest::newRow("openbox") << QStringLiteral(OPENBOX_PATH) << QStringList {"--sm-disable"} << 4;
    }

    void popupsOpenAtTheirChooser()
    {
        QFETCH(QString, manager);
        QFETCH(QStringList, arguments);
        QFETCH(int, starts);
        QProcess windowManager;
        windowManager.setProcessEnvironment(display.environment());
        windowManager.setProcessChannelMode(QProcess::SeparateChannels);
        windowManager.start(manager, arguments);
        QVERIFY(windowManager.waitForStarted());
        const auto stop = qScopeGuard([&windowManager] {
            windowManager.terminate();
            if (!windowManager.waitForFinished(5000))
                windowManager.kill();
        });
        for (int start = 1; start <= starts; ++start) {
            QProcess probe;
            probe.setProcessEnvironment(display.environment());
            probe.start(QStringLiteral(X11_PLACEMENT_PROBE), {});
            QVERIFY(probe.waitForFinished(120000));
            const QByteArray errors = probe.readAllStandardError();
            QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
                qPrintable(QStringLiteral("exit %1: %2").arg(probe.exitCode()).arg(QString::fromUtf8(errors))));
            QMap<QString, QList<int>> report;
            for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
                QList<QByteArray> words = line.split(' ');
                const QString key = QString::fromLatin1(words.takeFirst());
                for (const QByteArray& word : words)
                    report[key].append(word.toInt());
            }
            const QString what = QStringLiteral("start %1: ").arg(start);
            const QList<int> window = numbers(report, "window");
            QCOMPARE(window.size(), 4);
            QVERIFY2(window[0] == window[2] && window[1] == window[3],
                qPrintable(what + QStringLiteral("window thought at %1,%2, is at %3,%4")
                                      .arg(window[0])
                                      .arg(window[1])
                                      .arg(window[2])
                                      .arg(window[3])));
            QVERIFY2(window[2] > 0 && window[3] > 0, "centred on the screen, not at its corner");
            QVERIFY2(listAtChooser(numbers(report, "popup")), qPrintable(what + QStringLiteral("window's list")));
            const QList<int> dialog = numbers(report, "dialog");
            QCOMPARE(dialog.size(), 4);
            QVERIFY2(dialog[0] == dialog[2] && dialog[1] == dialog[3],
                qPrintable(what + QStringLiteral("dialog thought at %1,%2, is at %3,%4")
                                      .arg(dialog[0])
                                      .arg(dialog[1])
                                      .arg(dialog[2])
                                      .arg(dialog[3])));
            QVERIFY2(listAtChooser(numbers(report, "dialogpopup")), qPrintable(what + QStringLiteral("dialog's list")));
        }
    }
};

VELT_TEST_MAIN(TestWindowPlacementX11)
#include "tst_windowplacementx11.moc"
