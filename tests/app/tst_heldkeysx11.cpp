// Keys held down on a real X server (Xvfb) with a window manager, the
// server's own auto-repeat delivering them as it delivers a key a user
// holds: release and press pairs, of which Qt flags only some as repeats.
// One press is one action: Start/Stop stops or starts once, Arm arms or
// disarms once, the header's Stop stops and leaves the keyboard on the page
// itself, where the key held again does nothing, the car's Start opens one
// pedal check; with Return, keypad Enter and Space alike, and with Shift or
// Ctrl held with Space.

#include "support/testmain.h"

#include "x11proberun.h"

class TestHeldKeysX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneActionPerHold_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("modifier"); // empty: none
        for (const char* key : {"Return", "KP_Enter", "space"}) {
            QTest::addRow("helicopter page, %s", key) << "heli" << key << "";
            QTest::addRow("RC-car page, %s", key) << "car" << key << "";
        }
        for (const char* modifier : {"Shift_L", "Control_L"})
            QTest::addRow("helicopter page, %s+space", modifier) << "heli"
                                                                 << "space" << modifier;
    }

    void oneActionPerHold()
    {
        QFETCH(QString, where);
        QFETCH(QString, key);
        QFETCH(QString, modifier);
        QStringList arguments {where, key};
        if (!modifier.isEmpty())
            arguments.append(modifier);
        const velt::test::X11ProbeRun run =
            velt::test::runX11Probe(QStringLiteral(XVFB_PATH), QStringLiteral(OPENBOX_PATH),
                QStringLiteral("1366x768"), QStringLiteral(X11_HELDKEY_PROBE), arguments);
        QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
        const QMap<QString, QString>& report = run.report;
        // The server repeated the key (25 a second after 660 ms): what Qt
        // made of the repeats, flagged and not, is in the log.
        const QStringList repeats = report.value(QStringLiteral("repeats")).split(u' ');
        QCOMPARE(repeats.size(), 2);
        qInfo("repeated presses: %s flagged, %s unflagged", qPrintable(repeats[0]), qPrintable(repeats[1]));
        QVERIFY(repeats[0].toInt() + repeats[1].toInt() >= 10);
        if (where == QLatin1String("car")) {
            // One pedal check, still open when the key came up; nothing sent.
            QCOMPARE(report.value(QStringLiteral("check")), QStringLiteral("1 1 0"));
            return;
        }
        // STOPs and STARTs sent, and whether it transmits after each hold.
        QCOMPARE(report.value(QStringLiteral("stop")), QStringLiteral("1 0 0"));
        QCOMPARE(report.value(QStringLiteral("start")), QStringLiteral("0 1 1"));
        QCOMPARE(report.value(QStringLiteral("arm")), QStringLiteral("1 1"));
        QCOMPARE(report.value(QStringLiteral("disarm")), QStringLiteral("1 0"));
        QCOMPARE(report.value(QStringLiteral("header")), QStringLiteral("1 0 0 page"));
        QCOMPARE(report.value(QStringLiteral("again")), QStringLiteral("0 0 0"));
    }
};

VELT_TEST_MAIN(TestHeldKeysX11)
#include "tst_heldkeysx11.moc"
