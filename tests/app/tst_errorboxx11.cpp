// What goes wrong while the window is open, on a real X server (Xvfb) with
// a window manager, as a user meets it: one event gives one box, in words a
// user understands, the box has the keyboard when it opens and keeps it,
// and Return answers it. A transmitter unplugged with a profile that names
// no port once gave two boxes at once (the bare errno text over the stop),
// and the keyboard then reached neither; two boxes of their own opened at
// once each have the keyboard in turn.

#include "support/testmain.h"

#include "x11proberun.h"

namespace {

const QString kStop = QStringLiteral("Transmission stopped: transmitter connection lost. Press Start "
                                     "Transmission again once the transmitter is "
                                     "back.");
const QString kLost =
    QStringLiteral("Lost connection to the ZEL Transmitter. Check the USB cable and press Connect.");
const QString kGiveUp = QStringLiteral(
    "Lost connection to the ZEL Transmitter and could not reconnect. Check the USB cable and press Connect.");

} // namespace

class TestErrorBoxX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneBoxWithTheKeyboard_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("text"); // line breaks as "|"
        QTest::addColumn<int>("boxes");
        QTest::newRow("unplugged, idle, no port in the profile") << "idle-noport"
                                                                 << "1366x768" << kLost << 1;
        QTest::newRow("unplugged while transmitting, no port in the profile") << "running-noport"
                                                                              << "1366x768" << kStop << 1;
        QTest::newRow("the same on 1440x900") << "running-noport"
                                              << "1440x900" << kStop << 1;
        QTest::newRow("the same on 1920x1080") << "running-noport"
                                               << "1920x1080" << kStop << 1;
        // The reconnect gives up while the stop is still on screen: its
        // words join the box the user has.
        QTest::newRow("unplugged while transmitting, reconnect gives up")
            << "running-port"
            << "1366x768" << kStop + QStringLiteral("||") + kGiveUp << 1;
        QTest::newRow("two errors at once") << "burst"
                                            << "1366x768"
                                            << "Wheel base disconnected||Pedals disconnected" << 1;
        // Boxes of two kinds at once: the newer has the keyboard, and once
        // it is answered the other one.
        QTest::newRow("an error and another box at once") << "two-boxes"
                                                          << "1366x768"
                                                          << "Failed to save profile" << 2;
    }

    void oneBoxWithTheKeyboard()
    {
        QFETCH(QString, mode);
        QFETCH(QString, screen);
        QFETCH(QString, text);
        QFETCH(int, boxes);
        QStringList arguments {mode};
        // A picture of the screen with the box up, for a person to look at.
        if (const QString pictures = qEnvironmentVariable("VELT_ERRORBOX_PICTURES"); !pictures.isEmpty())
            arguments.append(QStringLiteral("%1/errorbox-%2-%3.png").arg(pictures, mode, screen));
        const velt::test::X11ProbeRun run = velt::test::runX11Probe(QStringLiteral(XVFB_PATH),
            QStringLiteral(OPENBOX_PATH), screen, QStringLiteral(X11_ERRORBOX_PROBE), arguments, 120000);
        QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
        const QMap<QString, QString>& report = run.report;
        QCOMPARE(report.value(QStringLiteral("boxes")), QString::number(boxes));
        // Qt's focus and the server's input focus, as it opens and a
        // second later.
        QCOMPARE(report.value(QStringLiteral("focus")), QStringLiteral("1 1"));
        QCOMPARE(report.value(QStringLiteral("kept")), QStringLiteral("1 1"));
        QCOMPARE(report.value(QStringLiteral("text")), text);
        QCOMPARE(report.value(QStringLiteral("closed")), QStringLiteral("1"));
        QCOMPARE(report.value(QStringLiteral("then")), boxes > 1 ? QStringLiteral("1 1") : QString());
    }
};

VELT_TEST_MAIN(TestErrorBoxX11)
#include "tst_errorboxx11.moc"
