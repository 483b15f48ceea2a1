#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "link/crsftypes.h"
#include "support/controllerrig.h"
#include "support/modalboxes.h"
#include "support/transmittersimulator.h"
#include "veltui/messagebox.h"
#include "veltui/tokens.h"
#include "views/transmissionview.h"
#include "views/viewtiming.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using quorvex::LinkStatistics;
using quorvex::TransmissionView;
using quorvex::ViewTiming;
using velt::test::ControllerRig;
using velt::test::ModalBoxes;
using velt::test::TransmitterSimulator;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

void pickMenuEntry(QWidget* popup, const QString& text)
{
    auto* menu = qobject_cast<QMenu*>(popup);
    QVERIFY(menu);
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    QFAIL(qPrintable(text));
}

// Picks an entry of the popup menu that the next call opens.
void whenMenuOpens(const QString& entry)
{
    QTimer::singleShot(0, qApp, [entry] { pickMenuEntry(QApplication::activePopupWidget(), entry); });
}

// How long a test waits for what the view must come to show: long, since
// a loaded machine may take seconds; a pass costs only its own time.
constexpr int kWaitMs = 10000;

// The rig's short timings, but sensors stay fresh long enough to be seen
// fresh on a loaded machine.
quorvex::ControllerTiming telemetryTiming()
{
    quorvex::ControllerTiming t = ControllerRig::fastTiming();
    t.sensorStaleMs = 1000;
    t.carLinkTimeoutMs = 600000; // the link stands until the port closes
    return t;
}

struct TelemetryRig {
    TelemetryRig() : rig(telemetryTiming())
    {
        if (!rig.connectTransmitter())
            qFatal("transmitter simulator did not open");
        view = std::make_unique<TransmissionView>(&rig.controller(), nullptr);
        view->show();
    }

    template<typename T = QWidget>
    T* find(const QString& name) const
    {
        return view->findChild<T*>(name);
    }
    QString text(const QString& label) const { return find<QLabel>(label)->text(); }
    QStringList logLines() const
    {
        return find<QPlainTextEdit>(QStringLiteral("telemetryLog"))->toPlainText().split(QLatin1Char('\n'));
    }
    // Waits for the log to hold this many lines.
    bool waitLines(int n)
    {
        return QTest::qWaitFor(
            [&] { return !logLines().first().isEmpty() && logLines().size() >= n; }, kWaitMs);
    }
    void send(uint8_t type, const QByteArray& payload)
    {
        rig.transmitter().send(TransmitterSimulator::frame(type, payload));
    }
    void typeCommand(const QString& command)
    {
        auto* input = find<QLineEdit>(QStringLiteral("consoleInput"));
        input->setText(command);
        QTest::keyClick(input, Qt::Key_Return);
    }

    QTreeWidget* sensors() const { return find<QTreeWidget>(QStringLiteral("sensorTree")); }
    QStringList sensorNames() const
    {
        QStringList names;
        for (int i = 0; i < sensors()->topLevelItemCount(); ++i)
            names.append(sensors()->topLevelItem(i)->text(0));
        return names;
    }
    QTreeWidgetItem* sensor(const QString& key) const
    {
        for (int i = 0; i < sensors()->topLevelItemCount(); ++i) {
            if (sensors()->topLevelItem(i)->data(0, Qt::UserRole).toString() == key)
                return sensors()->topLevelItem(i);
        }
        return nullptr;
    }
    // Link statistics make ten sensors.
    bool linkSensors()
    {
        LinkStatistics s;
        s.uplinkRssi1 = -60;
        s.uplinkLinkQuality = 100;
        rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(s));
        return QTest::qWaitFor([&] { return sensors()->topLevelItemCount() == 10; }, kWaitMs);
    }

    ControllerRig rig;
    std::unique_ptr<TransmissionView> view;
};

// The time of day the log lines start with.
const QRegularExpression kStamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  "));

} // namespace

// The Telemetry tab: link tiles, the raw frame log with its counters and the
// transmitter console, and the list of the car's sensors.
class TestTransmissionTelemetry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { ViewTiming::reset(); }

    // Each frame from the transmitter becomes one log line: name, type,
    // size, the bytes and what they mean.
    void frameLogLines_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("line");
        QTest::newRow("link statistics") << 0x14 << hex("46 00 64 FB 00 02 03 00 00 00")
                                         << "LINK_STATS  (0x14)  [10]  46 00 64 FB 00 02 03 00 00 00   |  "
                                            "RSSI -70 dBm  LQ 100%  SNR -5 dB";
        QTest::newRow("attitude, roll 90") << 0x1E << hex("00 00 3D 54 00 00")
                                           << "ATTITUDE    (0x1e)  [ 6]  00 00 3D 54 00 00   |  pitch 0.0°  "
                                              "roll 90.0°  yaw 0.0°";
        QTest::newRow("attitude, negative")
            << 0x1E << hex("C2 AC 00 00 1E AA")
            << "ATTITUDE    (0x1e)  [ 6]  C2 AC 00 00 1E AA   |  pitch -90.0°  "
               "roll 0.0°  yaw 45.0°";
        QTest::newRow("motion in the battery frame, 6 bytes")
            << 0x08 << hex("FF 38 00 64 00 0F")
            << "MOTION      (0x08)  [ 6]  FF 38 00 64 00 0F   |  latA -2.00 m/s²  yaw 1.00 rad/s  jerk 1.5  "
               "I 0.0 A";
        QTest::newRow("motion in the battery frame, 8 bytes")
            << 0x08 << hex("00 00 00 00 00 00 00 7B")
            << "MOTION      (0x08)  [ 8]  00 00 00 00 00 00 00 7B   |  latA 0.00 m/s²  yaw 0.00 rad/s  jerk "
               "0.0  "
               "I 12.3 A";
        QTest::newRow("car motion")
            << 0x23 << hex("07 03 E8 FE 0C 00 00")
            << "ZEL_MOTION  (0x23)  [ 7]  07 03 E8 FE 0C 00 00   |  seq 7  lon 1.00 g  "
               "lat -0.50 g  vert 0.00 g";
        QTest::newRow("short attitude, no meaning")
            << 0x1E << hex("00 00 3D 54 00") << "ATTITUDE    (0x1e)  [ 5]  00 00 3D 54 00";
        QTest::newRow("flight mode") << 0x21 << QByteArray("ACRO\0", 5)
                                     << "FLIGHT_MODE (0x21)  [ 5]  41 43 52 4F 00";
    }

    void frameLogLines()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(QString, line);
        TelemetryRig r;
        r.send(uint8_t(type), payload);
        QVERIFY(r.waitLines(1));
        QString logged = r.logLines().first();
        QVERIFY2(kStamp.match(logged).hasMatch(), qPrintable(logged));
        QCOMPARE(logged.mid(14), line);
        QVERIFY(
            QTest::qWaitFor([&] { return r.text(QStringLiteral("framesLabel")) == "1 frames"; }, kWaitMs));
    }

    // Parameter and device frames are neither counted nor logged; text
    // lines are logged but not counted; Clear resets the frames, not the
    // received bytes.
    void countingAndClear()
    {
        TelemetryRig r;
        r.rig.transmitter().sendLine("  hello from the bridge  ");
        r.send(0x29, hex("EA EE 5A 45 4C 00"));
        r.send(0x2B, hex("EA EE 01 00 09"));
        r.send(0x02, QByteArray(15, '\0'));
        QVERIFY(r.waitLines(2));
        QCOMPARE(r.logLines().size(), 2);
        QCOMPARE(r.logLines().at(0), QStringLiteral("hello from the bridge"));
        QVERIFY(r.logLines().at(1).contains(QStringLiteral("GPS         (0x02)  [15]")));
        QVERIFY(
            QTest::qWaitFor([&] { return r.text(QStringLiteral("framesLabel")) == "1 frames"; }, kWaitMs));
        const int rxBytes = 10 + 9 + 26 + 19; // the three frames and the line
        QCOMPARE(r.text(QStringLiteral("rxLabel")), QStringLiteral("RX %1 B").arg(rxBytes));

        QTest::mouseClick(r.find<QPushButton>(QStringLiteral("clearButton")), Qt::LeftButton);
        QCOMPARE(r.text(QStringLiteral("framesLabel")), QStringLiteral("0 frames"));
        QVERIFY(r.find<QPlainTextEdit>(QStringLiteral("telemetryLog"))->toPlainText().isEmpty());
        QTest::qWait(150);
        QCOMPARE(r.text(QStringLiteral("rxLabel")), QStringLiteral("RX %1 B").arg(rxBytes));
    }

    // The bytes of a frame never read as text, whatever they hold (these
    // link statistics carry "(_$", a line feed and "2d"); bytes that are
    // neither text nor a frame show in hexadecimal.
    void framesNeverReadAsText()
    {
        TelemetryRig r;
        r.send(0x14, hex("28 5F 24 0A 32 64 00 02 03 00"));
        r.rig.transmitter().sendLine("OK");
        r.rig.transmitter().send(hex("01 FF 41 0A"));
        QVERIFY(r.waitLines(3));
        QTest::qWait(150);
        const QStringList lines = r.logLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).contains(QStringLiteral("LINK_STATS  (0x14)  [10]  28 5F 24 0A 32 64")),
            qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("OK"));
        QCOMPARE(lines.at(2), QStringLiteral("bytes: 01 FF 41"));
    }

    // While paused frames are counted but not logged; text lines and the
    // console's echo still appear.
    void pause()
    {
        TelemetryRig r;
        auto* pauseButton = r.find<QPushButton>(QStringLiteral("pauseButton"));
        pauseButton->click();
        QCOMPARE(pauseButton->text(), QStringLiteral("Resume"));
        r.rig.transmitter().sendLine("STATUS OK");
        r.send(0x1E, hex("00 00 3D 54 00 00"));
        r.send(0x1E, hex("00 00 3D 54 00 00"));
        QVERIFY(
            QTest::qWaitFor([&] { return r.text(QStringLiteral("framesLabel")) == "2 frames"; }, kWaitMs));
        r.typeCommand(QStringLiteral("STATUS"));
        QVERIFY(r.waitLines(2));
        QCOMPARE(r.logLines().size(), 2);
        QVERIFY(r.logLines().contains(QStringLiteral("STATUS OK")));
        QVERIFY(r.logLines().contains(QStringLiteral("> STATUS   [sent 7 bytes]")));

        pauseButton->click();
        QCOMPARE(pauseButton->text(), QStringLiteral("Pause"));
        r.send(0x1E, hex("00 00 3D 54 00 00"));
        QVERIFY(r.waitLines(3));
        QVERIFY(r.logLines().last().contains(QStringLiteral("ATTITUDE")));
    }

    // The console sends the trimmed text and a line feed; the echo says
    // what happened, and a "%" in it stays as typed.
    void console()
    {
        TelemetryRig r;
        auto* input = r.find<QLineEdit>(QStringLiteral("consoleInput"));
        r.typeCommand(QStringLiteral("   "));
        QCOMPARE(input->text(), QStringLiteral("   "));

        r.typeCommand(QStringLiteral("  HELP  "));
        QVERIFY(input->text().isEmpty());
        QCOMPARE(r.logLines().last(), QStringLiteral("> HELP   [sent 5 bytes]"));
        QVERIFY(
            QTest::qWaitFor([&] { return r.rig.transmitter().commandTexts().contains("HELP"); }, kWaitMs));

        r.typeCommand(QStringLiteral("TELEM %1 %2"));
        QCOMPARE(r.logLines().last(), QStringLiteral("> TELEM %1 %2   [sent 12 bytes]"));

        r.rig.controller().disconnectSerial();
        r.typeCommand(QStringLiteral("HELP"));
        QCOMPARE(r.logLines().last(), QStringLiteral("> HELP   [write FAILED — transmitter not connected]"));
    }

    // The tiles: placeholders before any statistics, then the newest.
    void linkTiles()
    {
        TelemetryRig r;
        for (const char* tile :
            {"rssi1Value", "rssi2Value", "lqValue", "snrValue", "txPowerValue", "rfModeValue"})
            QCOMPARE(r.text(QLatin1String(tile)), QStringLiteral("--"));
        QVERIFY(r.find<QLabel>(QStringLiteral("linkHint"))->isVisible());

        LinkStatistics s;
        s.uplinkRssi1 = -71;
        s.uplinkRssi2 = 0;
        s.uplinkLinkQuality = 120;
        s.uplinkSnr = -4;
        s.uplinkTxPower = 3;
        s.rfMode = 5;
        r.rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(s));
        QVERIFY(QTest::qWaitFor([&] { return r.text(QStringLiteral("rssi1Value")) == "-71"; }, kWaitMs));
        QCOMPARE(r.text(QStringLiteral("rssi2Value")), QStringLiteral("—"));
        QCOMPARE(r.text(QStringLiteral("lqValue")), QStringLiteral("100%"));
        QCOMPARE(r.text(QStringLiteral("snrValue")), QStringLiteral("-4"));
        // The link's power index in the sensor list's words, not as a bare 3.
        QCOMPARE(r.text(QStringLiteral("txPowerValue")), QStringLiteral("100 mW"));
        QCOMPARE(r.text(QStringLiteral("rfModeValue")), QStringLiteral("5"));
        QVERIFY(!r.find<QLabel>(QStringLiteral("linkHint"))->isVisible());

        // A view opened later starts from the controller's last statistics;
        // once the module's power setting is known the tile shows it.
        r.view.reset();
        r.rig.controller().startConfigMode();
        r.rig.controller().elrsParameterManager()->startDiscovery();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return r.rig.controller().elrsParameterManager()->state()
                    == quorvex::ElrsParameterManager::State::Ready;
            },
            kWaitMs));
        r.view = std::make_unique<TransmissionView>(&r.rig.controller(), nullptr);
        QCOMPARE(r.text(QStringLiteral("rssi1Value")), QStringLiteral("-71"));
        QCOMPARE(r.text(QStringLiteral("txPowerValue")), QStringLiteral("50"));
    }

    // A link that has gone shows no figures: not once the transmitter's port
    // has closed, nor in a view opened later beside a transmitter that has
    // not answered.
    void linkTilesGoWithTheLink()
    {
        TelemetryRig r;
        const QStringList tiles {
            "rssi1Value", "rssi2Value", "lqValue", "snrValue", "txPowerValue", "rfModeValue"};
        auto noLink = [&r, &tiles] {
            for (const QString& tile : tiles) {
                if (r.text(tile) != QLatin1String("--"))
                    return false;
            }
            return r.find<QLabel>(QStringLiteral("linkHint"))->isVisibleTo(r.view.get());
        };
        LinkStatistics s;
        s.uplinkRssi1 = -50;
        s.uplinkLinkQuality = 100;
        s.uplinkSnr = 10;
        s.uplinkTxPower = 2;
        r.rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(s));
        QVERIFY(QTest::qWaitFor([&] { return r.text(QStringLiteral("lqValue")) == "100%"; }, kWaitMs));

        r.rig.controller().disconnectSerial();
        QVERIFY(QTest::qWaitFor(noLink, kWaitMs));

        QVERIFY(r.rig.connectTransmitter());
        r.view = std::make_unique<TransmissionView>(&r.rig.controller(), nullptr);
        QVERIFY(noLink());
    }

    // Sensors in case-sensitive order of their shown names; ticking pins
    // them in that order; renaming and the default name.
    void sensorPinsAndNames()
    {
        TelemetryRig r;
        QVERIFY(r.linkSensors());
        QCOMPARE(r.sensorNames().first(), QStringLiteral("1RSS · Up RSSI ant1"));
        QCOMPARE(r.text(QStringLiteral("sensorCountLabel")), QStringLiteral("10 sensors"));
        QCOMPARE(r.sensor(QStringLiteral("ANT"))->text(1), QStringLiteral("0"));

        // A lower-case name sorts after the upper-case ones.
        ModalBoxes boxes;
        boxes.answerNextText(QStringLiteral("  mode  "));
        Q_EMIT r.sensors()->itemDoubleClicked(r.sensor(QStringLiteral("RFMD")), 0);
        QCOMPARE(boxes.titles(), QStringList({"Rename sensor"}));
        QCOMPARE(boxes.seen().first().text,
            QStringLiteral("Name for RFMD · RF mode (leave empty for the default):"));
        QVERIFY(QTest::qWaitFor([&] { return r.sensorNames().last() == "mode"; }, kWaitMs));
        QCOMPARE(r.sensor(QStringLiteral("RFMD"))->toolTip(0),
            QStringLiteral("RFMD · RF mode (renamed). Right-click to rename or delete."));

        // Pins follow the tree's order, not the order of ticking.
        r.sensor(QStringLiteral("RFMD"))->setCheckState(0, Qt::Checked);
        QCOMPARE(r.rig.controller().telemetryDashboard(), QStringList({"RFMD"}));
        r.sensor(QStringLiteral("2RSS"))->setCheckState(0, Qt::Checked);
        QCOMPARE(r.rig.controller().telemetryDashboard(), QStringList({"2RSS", "RFMD"}));

        // The default name typed back, or nothing, restores the default.
        for (const QString& answer : {QStringLiteral("RFMD · RF mode"), QStringLiteral("   ")}) {
            boxes.answerNextText(QStringLiteral("custom"));
            Q_EMIT r.sensors()->itemDoubleClicked(r.sensor(QStringLiteral("RFMD")), 0);
            QVERIFY(QTest::qWaitFor(
                [&] { return r.sensor(QStringLiteral("RFMD"))->text(0) == "custom"; }, kWaitMs));
            boxes.answerNextText(answer);
            Q_EMIT r.sensors()->itemDoubleClicked(r.sensor(QStringLiteral("RFMD")), 0);
            QVERIFY(QTest::qWaitFor(
                [&] { return r.sensor(QStringLiteral("RFMD"))->text(0) == "RFMD · RF mode"; }, kWaitMs));
            QCOMPARE(r.rig.controller().telemetrySensor(QStringLiteral("RFMD")).label, QString());
            QCOMPARE(r.sensor(QStringLiteral("RFMD"))->toolTip(0),
                QStringLiteral(
                    "Tick to show this sensor on the main page. Right-click to rename or delete."));
        }
        // Still pinned after the rebuilds.
        QCOMPARE(r.sensor(QStringLiteral("RFMD"))->checkState(0), Qt::Checked);

        // A name that would show as another is refused with the reason and
        // asked for again as typed.
        boxes.clear();
        boxes.answerNextText(QStringLiteral("Link\u200B"));
        boxes.answerNextText(QString());
        Q_EMIT r.sensors()->itemDoubleClicked(r.sensor(QStringLiteral("RFMD")), 0);
        QCOMPARE(boxes.titles(), QStringList({"Rename sensor", "Rename sensor", "Rename sensor"}));
        QCOMPARE(boxes.seen().at(1).text,
            QStringLiteral("Sensor names cannot contain invisible formatting characters (U+200B)"));
        QCOMPARE(boxes.seen().at(2).value, QStringLiteral("Link\u200B"));
        QCOMPARE(r.rig.controller().telemetrySensor(QStringLiteral("RFMD")).label, QString());
    }

    // Delete one from the menu, delete all after asking; nothing is asked
    // for an empty list.
    void sensorDeletion()
    {
        TelemetryRig r;
        QVERIFY(r.linkSensors());
        const QRect rect = r.sensors()->visualItemRect(r.sensor(QStringLiteral("TPWR")));
        whenMenuOpens(QStringLiteral("Delete"));
        Q_EMIT r.sensors()->customContextMenuRequested(rect.center());
        QVERIFY(QTest::qWaitFor([&] { return r.sensors()->topLevelItemCount() == 9; }, kWaitMs));
        QVERIFY(!r.sensor(QStringLiteral("TPWR")));

        auto* deleteAll = r.find<QPushButton>(QStringLiteral("deleteAllSensorsButton"));
        ModalBoxes boxes;
        boxes.answerNext(QDialogButtonBox::No);
        deleteAll->click();
        QCOMPARE(boxes.titles(), QStringList({"Delete all sensors"}));
        QCOMPARE(r.rig.controller().telemetrySensors().size(), 9);

        boxes.answerNext(QDialogButtonBox::Yes);
        deleteAll->click();
        QCOMPARE(boxes.count(), 2);
        QVERIFY(QTest::qWaitFor([&] { return r.sensors()->topLevelItemCount() == 0; }, kWaitMs));
        QCOMPARE(r.text(QStringLiteral("sensorCountLabel")), QStringLiteral("0 sensors"));

        deleteAll->click();
        QCOMPARE(boxes.count(), 2);
    }

    // With discovery off no new sensor joins; a sensor without an update
    // greys out once it is stale.
    void discoveryAndStaleness()
    {
        TelemetryRig r;
        auto* discover = r.find<QPushButton>(QStringLiteral("discoverButton"));
        QVERIFY(discover->isChecked());
        QCOMPARE(discover->text(), QStringLiteral("Discovering"));
        discover->click();
        QVERIFY(!r.rig.controller().telemetryDiscoverEnabled());
        QCOMPARE(discover->text(), QStringLiteral("Discover new"));
        LinkStatistics s;
        r.rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(s));
        QTest::qWait(200);
        QCOMPARE(r.sensors()->topLevelItemCount(), 0);

        discover->click();
        QVERIFY(r.linkSensors());
        // The theme's inks (light here; the gallery checks both themes).
        const QColor fresh = velt::tokens::ink;
        const QColor stale = velt::tokens::ink3;
        QCOMPARE(r.sensor(QStringLiteral("RQly"))->foreground(1).color(), fresh);
        QVERIFY(QTest::qWaitFor(
            [&] { return r.sensor(QStringLiteral("RQly"))->foreground(0).color() == stale; }, kWaitMs));
        QCOMPARE(r.sensor(QStringLiteral("RQly"))->foreground(1).color(), stale);
    }
};

VELT_TEST_MAIN(TestTransmissionTelemetry)
#include "tst_transmissiontelemetry.moc"
