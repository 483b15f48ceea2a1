/*
 * Checks how LED settings become the lines of text the receiver is sent, and how a push of those
 * lines starts, waits and ends. The script rows put settings into a controller and compare what it
 * would send with lines worked out by hand, without connecting a receiver. The push rows connect a
 * simulated receiver, choose its reply to "LED_COMMIT", and watch the started and finished signals
 * together with the pending state. Storing settings and pushing them are separate steps: a push
 * sends whatever was stored last, so the settings must be set first.
 */
#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

using quorvex::LedSettings;
using quorvex::LedZone;
using quorvex::QuorvexController;
using quorvex::RgbColor;
using velt::test::ControllerRig;

// QTest keeps column values as variants, so addColumn and QFETCH need the type declared to Qt's
// meta-type system.
Q_DECLARE_METATYPE(quorvex::LedSettings)

namespace {

const QStringList kHead = {QStringLiteral("LED_ENABLE=1")};
const QStringList kClear = {QStringLiteral("LED_CLEAR_COLORS"), QStringLiteral("LED_CLEAR_ZONES")};
const QString kCommit = QStringLiteral("LED_COMMIT");
const QString kSaved = QStringLiteral("LED configuration saved to receiver.");
// Compared as a whole with the text the controller reports, so rewording it there means changing
// it here too.
const QString kTimedOut = QStringLiteral(
    "Timed out waiting for the receiver to confirm. The strip may still have been configured — check it, or "
    "try again.");

RgbColor rgb(int r, int g, int b)
{
    // The casts are needed because braces refuse a narrowing from int; a value above 255 would
    // wrap instead of being limited.
    return RgbColor {quint8(r), quint8(g), quint8(b)};
}

// The global colour keeps its default, which is why rows that set none expect 28: full green, 7 in
// the three middle bits, is 7 * 4.
LedSettings leds(int mode, int count, int brightness = 99)
{
    LedSettings s;
    s.mode = mode;
    s.ledCount = count;
    s.brightness = brightness;
    return s;
}

// The lines that open every script, in the order the comparison demands: enable, count,
// brightness, render, then both clears, so that colours and zones follow the clears. The arguments
// are the values expected after clamping, not the ones set.
QStringList header(int count, int brightness, int render)
{
    return kHead
        + QStringList {QStringLiteral("LED_COUNT=%1").arg(count),
            QStringLiteral("LED_BRIGHT=%1").arg(brightness), QStringLiteral("LED_RENDER=%1").arg(render)}
    + kClear;
}

QStringList texts(const QList<QByteArray>& lines)
{
    QStringList out;
    for (const QByteArray& line : lines)
        out.append(QString::fromUtf8(line));
    return out;
}

} // namespace

class TestLedPush : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows of pure tables share one rig (see SharedRig).
    void init() { shared.keepFor(QTest::currentTestFunction()); }
    void cleanupTestCase() { shared.keepFor(""); }

    // The script: counts and brightness clamped, colours in the receiver's
    // one-byte form (3 bits red, 3 green, 2 blue), zones in LEDs.
    void script_data()
    {
        QTest::addColumn<LedSettings>("settings");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("global green")
            << leds(0, 8) << header(8, 99, 200) + QStringList {QStringLiteral("LED_COLOR 0 28"), kCommit};
        // Red keeps its top three bits in place, green's move down by three and blue's top two
        // down by six. So 0xA0, 0x60, 0x80 pack to 0xA0 | 0x0C | 0x02 = 174, while 0x1F, 0x1F and
        // 0x3F lie wholly in the dropped bits and give 0.
        const struct {
            const char* name;
            RgbColor color;
            int packed;
        } colours[] = {{"red", rgb(255, 0, 0), 224}, {"blue", rgb(0, 0, 255), 3},
            {"white", rgb(255, 255, 255), 255}, {"black", rgb(0, 0, 0), 0},
            {"low bits dropped", rgb(0x1F, 0x1F, 0x3F), 0},
            {"top bits kept", rgb(0xA0, 0x60, 0x80), 0xA0 | 0x0C | 0x02}};
        for (const auto& c : colours) {
            LedSettings s = leds(0, 8);
            s.globalColor = c.color;
            QTest::newRow(c.name) << s
                                  << header(8, 99, 200)
                    + QStringList {QStringLiteral("LED_COLOR 0 %1").arg(c.packed), kCommit};
        }
        // A count of -4 becomes 0 and a brightness of 150 becomes 100; the global colour line is
        // sent even for an empty strip.
        QTest::newRow("brightness and count clamped") << leds(
            0, -4, 150) << header(0, 100, 200) + QStringList {QStringLiteral("LED_COLOR 0 28"), kCommit};
        QTest::newRow("no brightness")
            << leds(0, 8, -1) << header(8, 0, 200) + QStringList {QStringLiteral("LED_COLOR 0 28"), kCommit};

        // Every LED gets a line: its own colour, else the global one.
        LedSettings perLed = leds(1, 4);
        perLed.globalColor = rgb(0, 0, 255);
        // LED 2 is listed twice and the first entry, red, wins. LED 9 lies beyond the four LEDs
        // and gets no line.
        perLed.ledColors = {{2, rgb(255, 0, 0)}, {2, rgb(255, 255, 255)}, {9, rgb(255, 255, 255)}};
        QTest::newRow("per LED") << perLed
                                 << header(4, 99, 201)
                + QStringList {QStringLiteral("LED_COLOR 0 3"), QStringLiteral("LED_COLOR 1 3"),
                    QStringLiteral("LED_COLOR 2 224"), QStringLiteral("LED_COLOR 3 3"), kCommit};
        QStringList hundred = header(100, 99, 201);
        for (int i = 0; i < 100; ++i)
            hundred.append(QStringLiteral("LED_COLOR %1 28").arg(i));
        hundred.append(kCommit);
        QTest::newRow("150 LEDs sent as 100") << leds(1, 150) << hundred;

        LedSettings zones = leds(2, 10);
        // Percentages of 10 LEDs: 25 gives 2.5, cut to 2, and 60 gives 6. The second zone ends
        // before it starts, so its end of 2 is raised to its start of 7. The third is limited to 0
        // and 100 percent, hence 0 to 10.
        zones.rangeZones = {
            {25, 60, rgb(255, 0, 0)}, {70, 20, rgb(0, 0, 255)}, {-10, 250, rgb(255, 255, 255)}};
        QTest::newRow("zones") << zones
                               << header(10, 99, 202)
                + QStringList {QStringLiteral("LED_ZONE_COUNT=3"), QStringLiteral("LED_ZONE 0 2 6 224"),
                    QStringLiteral("LED_ZONE 1 7 7 3"), QStringLiteral("LED_ZONE 2 0 10 255"), kCommit};
        LedSettings twelve = leds(2, 0);
        for (int z = 0; z < 12; ++z)
            twelve.rangeZones.append(LedZone {0, 100, rgb(0, 255, 0)});
        // Eight zones are the most that is sent; the other four are dropped and the announced
        // count says 8, in step with the lines that follow.
        QStringList eight = header(0, 99, 202) + QStringList {QStringLiteral("LED_ZONE_COUNT=8")};
        for (int z = 0; z < 8; ++z)
            eight.append(QStringLiteral("LED_ZONE %1 0 1 28").arg(z)); // at least one LED to divide
        eight.append(kCommit);
        QTest::newRow("twelve zones on an empty strip") << twelve << eight;
        QTest::newRow("no zones") << leds(
            2, 10) << header(10, 99, 202) + QStringList {QStringLiteral("LED_ZONE_COUNT=0"), kCommit};
        LedSettings huge = leds(2, 100);
        // Both percentages are the largest int, so multiplying them by the 100 LEDs before
        // limiting them would overflow. Limited to 100 percent first, start and end both come out
        // as 100.
        huge.rangeZones = {{2147483647, 2147483647, rgb(0, 255, 0)}};
        QTest::newRow("percent beyond any strip") << huge
                                                  << header(100, 99, 202)
                + QStringList {
                    QStringLiteral("LED_ZONE_COUNT=1"), QStringLiteral("LED_ZONE 0 100 100 28"), kCommit};
        QTest::newRow("unknown mode renders globally, sends zones")
            << leds(7, 10) << header(10, 99, 200) + QStringList {QStringLiteral("LED_ZONE_COUNT=0"), kCommit};
    }

    // Takes the shared rig, so a row must set every setting it depends on; setLedSettings()
    // replaces the whole set left by the row before.
    void script()
    {
        QFETCH(LedSettings, settings);
        QuorvexController& c = shared.get().controller();
        c.setLedSettings(settings);
        QTEST(c.buildLedCommands(), "lines");
    }

    // Stored and saved, never sent by itself.
    void settingsAreStoredNotPushed()
    {
        ControllerRig rig;
        rig.receiver().answerAsReceiver();
        QuorvexController& c = rig.controller();
        QVERIFY(rig.connectReceiver());
        QSignalSpy changed(&c, &QuorvexController::ledSettingsChanged);
        QSignalSpy started(&c, &QuorvexController::ledConfigPushStarted);

        LedSettings s = leds(1, 12, 40);
        // Set so that the comparison of the whole settings below also covers a field that the
        // script does not show.
        s.sequencePending = true;
        c.setLedSettings(s);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c.ledSettings(), s);
        QCOMPARE(rig.profiles().ledSettings().ledCount, 12);

        // Read back from disk right after the call: the save has to be finished when
        // setLedSettings() returns, not at some later turn of the event loop.
        QFile file(rig.profiles().profileFilePath(rig.profiles().activeProfileId()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto saved = quorvex::Profile::fromJson(QJsonDocument::fromJson(file.readAll()).object());
        QCOMPARE(saved.ledSettings.ledCount, 12);
        QCOMPARE(saved.ledSettings.brightness, 40);

        // Gives a delayed push time to show itself; without the wait, the two checks below could
        // pass before a timer had fired.
        QTest::qWait(200);
        QCOMPARE(started.count(), 0);
        QVERIFY(rig.receiver().commands().isEmpty());
    }

    // The script goes out in one burst; only the confirmation line, with
    // nothing but blanks (or a binary run before it) around it, ends the
    // push well.
    void push_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("confirmed") << QByteArray("LED_COMMIT_OK\n") << true << kSaved;
        QTest::newRow("confirmed with blanks") << QByteArray("  LED_COMMIT_OK \r\n") << true << kSaved;
        QTest::newRow("after other lines") << QByteArray("LED: stored\nLED_COMMIT_OK\n") << true << kSaved;
        QTest::newRow("more on the line") << QByteArray("LED_COMMIT_OK 3\n") << false << kTimedOut;
        // The receiver may put a run of its binary protocol before a line.
        const QByteArray run("$M>\x03\x65\x01\x02");
        QTest::newRow("behind a binary run") << run + "LED_COMMIT_OK\n" << true << kSaved;
        QTest::newRow("behind a binary run, more on the line") << run + "LED_COMMIT_OK 3\n"
                                                               << false << kTimedOut;
        // The byte just before the confirmation could itself belong to a word, so this row fails
        // if the frame's last byte is read as part of the text.
        QTest::newRow("behind a whole frame ending in '_'")
            << velt::test::ReceiverConsoleSimulator::frameEndingIn('_') + "LED_COMMIT_OK\n"
            << true << kSaved;
        QTest::newRow("silence") << QByteArray() << false << kTimedOut;
    }

    // Follows one push from start to end, then shows that the controller is free again. The reply
    // is set before the push, because the simulated receiver answers as soon as the commit line
    // arrives.
    void push()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        // A confirmed push has the real time to answer; an unconfirmed one
        // the rig's short time, which the test waits out.
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        if (success)
            timing.ledConfirmTimeoutMs = quorvex::ControllerTiming().ledConfirmTimeoutMs;
        ControllerRig rig(timing);
        rig.receiver().setReply("LED_COMMIT", reply);
        QuorvexController& c = rig.controller();
        QVERIFY(rig.connectReceiver());
        c.setLedSettings(leds(0, 8));
        QSignalSpy started(&c, &QuorvexController::ledConfigPushStarted);
        QSignalSpy finished(&c, &QuorvexController::ledConfigPushFinished);

        // The call returns with the push still pending; the result comes later through the
        // finished signal.
        QVERIFY(c.pushLedConfig());
        QCOMPARE(started.count(), 1);
        QVERIFY(c.isLedPushPending());
        QVERIFY(!c.pushLedConfig()); // one at a time, without a word
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QTEST(finished.at(0).at(0).toBool(), "success");
        QTEST(finished.at(0).at(1).toString(), "message");
        QVERIFY(!c.isLedPushPending());
        // Exactly one script arrived, so the second call above, refused while the first was
        // pending, sent nothing.
        QCOMPARE(texts(rig.receiver().commandTexts()), c.buildLedCommands());

        // Done: a late confirmation changes nothing, and the next push goes.
        rig.receiver().sendLine("LED_COMMIT_OK");
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
        rig.receiver().setReply("LED_COMMIT", "LED_COMMIT_OK\n");
        QVERIFY(c.pushLedConfig());
        QCOMPARE(started.count(), 2);
        // Only these rows have the long confirmation time. In the others the second push runs on
        // the short time, so its result is not checked.
        if (success) {
            QTRY_COMPARE(finished.count(), 2);
            QVERIFY(finished.at(1).at(0).toBool());
        }
    }

    // Unlike a push refused because another is pending, which emits nothing, this one reports its
    // failure through the finished signal, once and without a started signal before it.
    void pushWithoutReceiver()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QSignalSpy started(&c, &QuorvexController::ledConfigPushStarted);
        QSignalSpy finished(&c, &QuorvexController::ledConfigPushFinished);
        QVERIFY(!c.pushLedConfig());
        QCOMPARE(started.count(), 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(0).at(1).toString(),
            QStringLiteral("Receiver is not connected over USB. Connect it from Receiver settings on the RC "
                           "Car page first."));
        QVERIFY(!c.isLedPushPending());
    }

private:
    // Used by script() alone; the other tests build a rig each, since they depend on fresh
    // signals, commands and timing.
    velt::test::SharedRig shared;
};

VELT_TEST_MAIN(TestLedPush)
#include "tst_ledpush.moc"
