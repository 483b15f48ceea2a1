#include "support/testmain.h"

#include "app/carpagetexts.h"
#include "carwindow.h"
#include "controller/receiverconfigmanager.h"
#include "link/logrouter.h"
#include "profiles/profilemanager.h"
#include "support/gallery.h"
#include "veltui/card.h"
#include "veltui/devicerow.h"
#include "veltui/dot.h"
#include "veltui/listrow.h"
#include "veltui/mapview.h"
#include "veltui/navbutton.h"
#include "veltui/pill.h"
#include "veltui/sidebar.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

using quorvex::LinkStatistics;
using quorvex::QuorvexController;
using velt::test::CarWindow;
using velt::test::TransmitterSimulator;
namespace texts = quorvex::carpagetexts;

namespace {

LinkStatistics stats(int rssi1, int rssi2, int quality, int snr, int rfMode)
{
    LinkStatistics s;
    s.uplinkRssi1 = rssi1;
    s.uplinkRssi2 = rssi2;
    s.uplinkLinkQuality = uint8_t(quality);
    s.uplinkSnr = int8_t(snr);
    s.rfMode = uint8_t(rfMode);
    return s;
}

QString labelText(CarWindow& w, const char* name)
{
    return w.get<QLabel>(QLatin1String(name))->text();
}

QStringList linkLabelTexts(CarWindow& w)
{
    QStringList out;
    for (const char* name : {"rssiLabel", "lqLabel", "snrLabel", "rfModeLabel"})
        out.append(labelText(w, name));
    return out;
}

QStringList consoleLines(CarWindow& w)
{
    return w.get<QTextEdit>(QStringLiteral("consoleOutput"))->toPlainText().split(QLatin1Char('\n'));
}

// Records the addresses the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

class TestCarStatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // For the picture at the end: the program's look, still.
        QSettings().setValue(QStringLiteral("ui/reduceMotion"), true);
        velt::test::applyGalleryTheme();
    }

    void init() { QSettings().remove(QStringLiteral("ui")); }

    void transmitterPill()
    {
        CarWindow w(true, true, false);
        auto* pill = w.get<velt::Pill>(QStringLiteral("transmitterPill"));
        velt::NavButton* vehicles = w.window->findChild<velt::Sidebar*>()->items().at(2);
        QCOMPARE(pill->value(), QStringLiteral("Not connected"));
        QCOMPARE(pill->tone(), velt::Warning);
        QVERIFY(!pill->hasPulse());

        QVERIFY(w.connectAll());
        QCOMPARE(pill->label(), QStringLiteral("Transmitter"));
        // An open port: nothing yet says the transmitter is behind it.
        QCOMPARE(pill->value(), QStringLiteral("Port open"));
        QCOMPARE(pill->tone(), velt::Info);

        QSignalSpy polls(w.controller, &QuorvexController::inputChanged);
        QTRY_VERIFY(polls.count() >= 2);
        w.controller->start();
        QVERIFY(w.controller->isRunning());
        QCOMPARE(pill->value(), QStringLiteral("Transmitting"));
        QCOMPARE(pill->tone(), velt::Success);
        QVERIFY(pill->hasPulse());
        QCOMPARE(pill->pulseDuration(), 1200);
        QVERIFY(vehicles->dot->property("on").toBool());

        w.controller->stop();
        QCOMPARE(pill->value(), QStringLiteral("Port open"));
        QCOMPARE(pill->tone(), velt::Info);
        QVERIFY(!pill->hasPulse());
        QVERIFY(!vehicles->dot->property("on").toBool());

        // No motion platform link in this window: offline.
        auto* controllerPill = w.get<velt::Pill>(QStringLiteral("controllerPill"));
        QCOMPARE(controllerPill->value(), QStringLiteral("Offline"));
        QCOMPARE(controllerPill->tone(), velt::Neutral);
    }

    // Once the transmitter has answered on its port it is connected, on
    // its row, the Transmission card and the pill; a port opened again has
    // not answered yet.
    void transmitterThatAnsweredIsConnected()
    {
        CarWindow w(true, true, false);
        QVERIFY(w.connectAll());
        auto* pill = w.get<velt::Pill>(QStringLiteral("transmitterPill"));
        const auto rowText = [&w] {
            return qobject_cast<velt::DeviceRow*>(
                w.get<QComboBox>(QStringLiteral("transmitterCombo"))->parentWidget())
                ->status->text();
        };
        QSignalSpy polls(w.controller, &QuorvexController::inputChanged);
        QTRY_VERIFY(polls.count() >= 2);
        // The helicopter page names the same transmitter by the same rule.
        auto* heliPill = w.get<velt::Pill>(QStringLiteral("heliTransmitterPill"));
        QCOMPARE(heliPill->text(), QStringLiteral("Port open"));
        w.controller->start();
        QVERIFY(w.controller->isRunning());
        QCOMPARE(rowText(), QStringLiteral("Port open"));
        QCOMPARE(labelText(w, "txStatusText0"), QStringLiteral("Port open"));

        w.rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(stats(-60, -61, 100, 9, 5)));
        QTRY_COMPARE(rowText(), QStringLiteral("Connected"));
        QCOMPARE(labelText(w, "txStatusText0"), QStringLiteral("Connected"));
        QCOMPARE(heliPill->text(), QStringLiteral("Connected"));
        QCOMPARE(pill->value(), QStringLiteral("Transmitting"));
        w.controller->stop();
        QCOMPARE(pill->value(), QStringLiteral("Connected"));
        QCOMPARE(pill->tone(), velt::Info);
        QCOMPARE(rowText(), QStringLiteral("Connected"));

        w.controller->disconnectSerial();
        QVERIFY(w.controller->connectSerial(w.rig.transmitter().portName(), 115200));
        QCOMPARE(rowText(), QStringLiteral("Port open"));
        QCOMPARE(pill->value(), QStringLiteral("Port open"));
        QCOMPARE(heliPill->text(), QStringLiteral("Port open"));
    }

    void webPill()
    {
        struct Case {
            bool listening;
            int clients;
            const char* value;
            velt::Tone tone;
        };
        const Case cases[] = {
            {true, 2, "2 clients", velt::Success},
            {true, 1, "1 client", velt::Success},
            {true, 0, "Ready", velt::Info},
            {false, 0, "Offline", velt::Neutral},
        };
        CarWindow w(false, false, false);
        auto* pill = w.get<velt::Pill>(QStringLiteral("webPill"));
        QCOMPARE(pill->value(), QStringLiteral("Ready")); // as built: the API listens, no client
        for (const Case& c : cases) {
            w.window->setWebStatus(c.listening, c.clients);
            QCOMPARE(pill->label(), QStringLiteral("Web"));
            QCOMPARE(pill->value(), QLatin1String(c.value));
            QCOMPARE(pill->tone(), c.tone);
        }
    }

    // The labels show the last statistics while there are any; the tiles
    // only while the car is linked. The figures go with the link.
    void linkStatistics()
    {
        CarWindow w(false, false, false);
        QVERIFY(w.choose(QStringLiteral("transmitterCombo"), w.rig.transmitter().portName()));
        w.click(QStringLiteral("connectTransmitterBtn"));
        const LinkStatistics s = stats(-67, 0, 100, -3, 5);

        Q_EMIT w.controller->linkStatisticsUpdated(s); // not linked
        QCOMPARE(labelText(w, "rssiLabel"), QStringLiteral("RSSI: -67/-- dBm"));
        QCOMPARE(labelText(w, "lqLabel"), QStringLiteral("LQ: 100%"));
        QCOMPARE(labelText(w, "snrLabel"), QStringLiteral("SNR: -3 dB"));
        QCOMPARE(labelText(w, "rfModeLabel"), QStringLiteral("RF Mode: 5"));
        // Before any link both tiles say there is nothing to show.
        QCOMPARE(labelText(w, "signalTile"), QStringLiteral("—"));
        QCOMPARE(labelText(w, "linkQualityTile"), QStringLiteral("—"));

        // The car sends its statistics as a linked car does, again and
        // again: the link stands however slowly this machine runs.
        QTimer car;
        QObject::connect(&car, &QTimer::timeout,
            [&] { w.rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(s)); });
        car.start(40);
        QTRY_VERIFY(w.controller->isCarLinked() && labelText(w, "signalTile") == QStringLiteral("-67 dBm")
            && labelText(w, "linkQualityTile") == QStringLiteral("100%")
            && labelText(w, "carLinkLabel").endsWith(QStringLiteral("Connected to the car")));

        // The car goes quiet: the tiles drop, and the debug console's labels
        // read as before the first statistics.
        car.stop();
        const QStringList noFigures {"RSSI: --", "LQ: --", "SNR: --", "RF: --"};
        QTRY_VERIFY(!w.controller->isCarLinked());
        QCOMPARE(labelText(w, "signalTile"), QStringLiteral("—"));
        QCOMPARE(labelText(w, "linkQualityTile"), QStringLiteral("—"));
        QCOMPARE(linkLabelTexts(w), noFigures);

        // Figures again, then the transmitter is disconnected: they go with it.
        w.rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(s));
        QTRY_COMPARE(labelText(w, "rssiLabel"), QStringLiteral("RSSI: -67/-- dBm"));
        w.click(QStringLiteral("connectTransmitterBtn"));
        QVERIFY(!w.controller->isSerialConnected());
        QCOMPARE(linkLabelTexts(w), noFigures);
    }

    void tileTexts_data()
    {
        QTest::addColumn<int>("rssi1");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("linkQuality");

        QTest::newRow("both") << -80 << 54 << "-80 dBm"
                              << "54%";
        QTest::newRow("no RSSI, some quality") << 0 << 12 << "—"
                                               << "12%";
        QTest::newRow("RSSI without quality") << -99 << 0 << "-99 dBm"
                                              << "0%";
        QTest::newRow("nothing") << 0 << 0 << "—"
                                 << "—";
    }

    void tileTexts()
    {
        QFETCH(int, rssi1);
        QFETCH(int, quality);
        QFETCH(QString, signal);
        QFETCH(QString, linkQuality);

        const LinkStatistics s = stats(rssi1, -70, quality, 0, 0);
        QCOMPARE(texts::signalTileText(s), signal);
        QCOMPARE(texts::linkQualityTileText(s), linkQuality);
    }

    void consoleLinesFromEverySource()
    {
        CarWindow w(false, false, false);
        Q_EMIT w.controller->telemetryReceived(QByteArray::fromHex("c80c14"));
        Q_EMIT w.controller->telemetryReceived(QByteArray());
        // Receiver lines come from outside: shown as they are, never as markup.
        Q_EMIT w.controller->receiverDataReceived(QStringLiteral("<i>GPS</i> a < b"));
        quorvex::LogRouter::route(QtCriticalMsg, QStringLiteral("a <b>x</b> a < b"));
        quorvex::LogRouter::route(QtInfoMsg, QStringLiteral("informed"));
        quorvex::LogRouter::route(QtWarningMsg, QStringLiteral("warned"));
        QTRY_VERIFY(consoleLines(w).last().endsWith(QStringLiteral("WARN: warned")));

        const QStringList lines = consoleLines(w);
        const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] "));
        QStringList tails;
        for (const QString& line : lines) {
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
            tails.append(line.mid(15));
        }
        QVERIFY(tails.contains(QStringLiteral("RX: C8 0C 14")));
        QVERIFY(tails.contains(QStringLiteral("RX: ")));
        QVERIFY(tails.contains(QStringLiteral("RX: <i>GPS</i> a < b")));
        QVERIFY(tails.contains(QStringLiteral("CRIT: a <b>x</b> a < b")));
        QVERIFY(tails.contains(QStringLiteral("LOG: informed")));

        Q_EMIT w.controller->receiverDataReceived(QStringLiteral("not yet shown"));
        w.click(QStringLiteral("clearConsoleBtn"));
        QSignalSpy flushes(
            w.window->findChild<QTimer*>(QStringLiteral("consoleFlushTimer")), &QTimer::timeout);
        QTRY_VERIFY(flushes.count() >= 1);
        QCOMPARE(w.get<QTextEdit>(QStringLiteral("consoleOutput"))->toPlainText(), QString());
    }

    // While transmitting, the program's debug lines stay out of the console
    // (and the log) unless the logging rules ask for them; the
    // transmitter's bytes keep coming either way.
    void consoleKeepsDebugLinesOut_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("shown");
        QTest::newRow("as shipped") << QString() << false;
        QTest::newRow("asked for") << QStringLiteral("quorvex.transmit.debug=true") << true;
    }

    void consoleKeepsDebugLinesOut()
    {
        QFETCH(QString, rules);
        QFETCH(bool, shown);
        // As the program does: every line of the process goes to the router.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                quorvex::LogRouter::route(type, text);
            });
        QLoggingCategory::setFilterRules(rules);
        const auto restore = qScopeGuard([previous] {
            QLoggingCategory::setFilterRules(QString());
            qInstallMessageHandler(previous);
        });

        CarWindow w(true, true, false);
        QVERIFY(w.connectAll());
        velt::test::PedalCheckAnswer check(true);
        w.click(QStringLiteral("startStopBtn"));
        QVERIFY(w.controller->isRunning());
        // Several hundred ticks: the drive diagnostic comes every 50.
        QTRY_VERIFY_WITH_TIMEOUT(w.rig.transmitter().rcFrames().size() >= 300, 20000);
        Q_EMIT w.controller->telemetryReceived(QByteArray::fromHex("c80c14"));
        // Lines reach the console in the order they come (the diagnostics,
        // every 50 ticks, go on after it): once the RX line shows, the
        // console holds whatever came before it.
        const auto shows = [](const QStringList& lines, const QString& text) {
            return std::any_of(
                lines.cbegin(), lines.cend(), [&](const QString& l) { return l.endsWith(text); });
        };
        QTRY_VERIFY(shows(consoleLines(w), QStringLiteral("RX: C8 0C 14")));

        const QStringList lines = consoleLines(w);
        const bool diagnostic = std::any_of(lines.cbegin(), lines.cend(),
            [](const QString& line) { return line.contains(QStringLiteral("DBG: SmoothDecel")); });
        QCOMPARE(diagnostic, shown);
    }

    // More than 500 lines drop the oldest 100 at once, counted in lines of
    // text even when they wrap.
    void consoleKeepsItsLastLines()
    {
        CarWindow w(false, false, false);
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        w.click(QStringLiteral("toggleDebugBtn"));
        auto* console = w.get<QTextEdit>(QStringLiteral("consoleOutput"));
        const QString filler(300, QLatin1Char('w'));
        for (int i = 1; i <= 500; ++i)
            Q_EMIT w.controller->receiverDataReceived(QStringLiteral("line %1 %2").arg(i).arg(filler));
        QTRY_COMPARE(console->document()->blockCount(), 500);
        QVERIFY(console->document()->firstBlock().layout()->lineCount() > 1); // it wraps

        Q_EMIT w.controller->receiverDataReceived(QStringLiteral("line 501"));
        QTRY_COMPARE(console->document()->blockCount(), 401);
        QVERIFY(console->document()->firstBlock().text().contains(QStringLiteral("RX: line 101 w")));
        QVERIFY(console->document()->lastBlock().text().endsWith(QStringLiteral("RX: line 501")));
    }

    void debugConsoleToggle()
    {
        CarWindow w(false, false, false);
        auto* panel = w.get<velt::Card>(QStringLiteral("debugPanel"));
        auto* toggle = w.get<velt::ListRow>(QStringLiteral("toggleDebugBtn"));
        QVERIFY(panel->isHidden());
        toggle->click();
        QVERIFY(!panel->isHidden());
        QCOMPARE(toggle->text(), QStringLiteral("Hide debug console"));
        toggle->click();
        QVERIFY(panel->isHidden());
        QCOMPARE(toggle->text(), QStringLiteral("Debug console"));
    }

    // A profile saved with thousands of pinned names before pins were
    // checked: the next start shows one tile for each sensor really pinned.
    void pinsFromBeforeAtTheNextStart()
    {
        CarWindow w(false, false, false);
        QStringList stored {QStringLiteral("RxBt")};
        for (int i = 0; i < 20000; ++i)
            stored.append(QStringLiteral("S%1").arg(i));
        stored << QStringLiteral("RxBt") << QStringLiteral("GSpd");
        quorvex::ProfileManager& store = *w.controller->profileManager();
        store.activeProfile()->telemetryDashboard = stored;
        QVERIFY(store.saveActiveProfile());

        w.window.reset();
        w.window = std::make_unique<MainWindow>();
        w.controller = w.window->findChild<QuorvexController*>();
        w.window->showPage(MainWindow::CarPage);
        QCOMPARE(w.controller->telemetryDashboard(), QStringList({"RxBt", "GSpd"}));
        auto* tiles = w.get(QStringLiteral("telemetryTiles"));
        QVERIFY(!tiles->isHidden());
        QCOMPARE(tiles->layout()->count(), 2);
        QVERIFY(w.get<QFrame>(QStringLiteral("sensorTile_RxBt")));
        QVERIFY(w.get<QFrame>(QStringLiteral("sensorTile_GSpd")));
    }

    void pinnedSensorTiles()
    {
        CarWindow w(false, false, false);
        auto* tiles = w.get(QStringLiteral("telemetryTiles"));
        QVERIFY(tiles->isHidden());
        QVERIFY(w.choose(QStringLiteral("transmitterCombo"), w.rig.transmitter().portName()));
        w.click(QStringLiteral("connectTransmitterBtn"));
        // A V4 receiver's battery frames carry the battery.
        w.controller->profileManager()->activeProfile()->receiverCaps.firmware = QStringLiteral("4.3.0");

        // A sensor not heard from yet shows its id and a dash, and is grey at
        // once.
        QVERIFY(w.controller->setTelemetryDashboard({QStringLiteral("RxBt"), QStringLiteral("GSpd")}));
        QVERIFY(!tiles->isHidden());
        QCOMPARE(tiles->layout()->count(), 2);
        auto* mystery = w.get<QFrame>(QStringLiteral("sensorTile_GSpd"));
        const QList<QLabel*> mysteryLabels = mystery->findChildren<QLabel*>();
        QCOMPARE(mysteryLabels.at(0)->text(), QStringLiteral("GSpd"));
        QCOMPARE(mysteryLabels.at(1)->text(), QStringLiteral("—"));
        Q_EMIT w.controller->telemetrySensorsUpdated();
        QCOMPARE(mysteryLabels.at(1)->styleSheet(), QStringLiteral("color: #8A94A3;"));

        // A live sensor: its value, fresh; grey once it went quiet; fresh
        // again with the next value.
        QLabel* voltage = w.get<QFrame>(QStringLiteral("sensorTile_RxBt"))->findChildren<QLabel*>().at(1);
        w.rig.transmitter().send(TransmitterSimulator::batteryFrame(7.4, 1.2, 300, 80));
        QTRY_COMPARE(voltage->text(), QStringLiteral("7.4 V"));
        QCOMPARE(voltage->styleSheet(), QString());
        QTRY_COMPARE(voltage->styleSheet(), QStringLiteral("color: #8A94A3;"));
        QCOMPARE(voltage->text(), QStringLiteral("7.4 V"));
        w.rig.transmitter().send(TransmitterSimulator::batteryFrame(7.3, 1.2, 310, 79));
        QTRY_COMPARE(voltage->text(), QStringLiteral("7.3 V"));
        QCOMPARE(voltage->styleSheet(), QString());

        // Names the phone app may set are plain text; clearing one brings the
        // default back.
        w.controller->renameTelemetrySensor(QStringLiteral("RxBt"), QStringLiteral("<b>Pack</b>"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old tiles
        QLabel* title = w.get<QFrame>(QStringLiteral("sensorTile_RxBt"))->findChildren<QLabel*>().at(0);
        QCOMPARE(title->text(), QStringLiteral("<b>Pack</b>"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        w.controller->renameTelemetrySensor(QStringLiteral("RxBt"), QString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        title = w.get<QFrame>(QStringLiteral("sensorTile_RxBt"))->findChildren<QLabel*>().at(0);
        QCOMPARE(title->text(), w.controller->telemetrySensor(QStringLiteral("RxBt")).defaultLabel);

        // Rebuilt twice in a row: still one tile per key in the grid.
        QMetaObject::invokeMethod(w.window.get(), "rebuildTelemetryDashboard");
        QMetaObject::invokeMethod(w.window.get(), "rebuildTelemetryDashboard");
        QCOMPARE(tiles->layout()->count(), 2);

        w.controller->setTelemetryDashboard({});
        QTRY_VERIFY(tiles->findChildren<QFrame*>().isEmpty());
        QVERIFY(tiles->isHidden());
    }

    void fixAges_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<QString>("text");

        QTest::newRow("3 s") << qint64(3000) << "3 s ago";
        QTest::newRow("59.9 s") << qint64(59900) << "59 s ago";
        QTest::newRow("60 s") << qint64(60000) << "1 min ago";
        QTest::newRow("3599 s") << qint64(3599000) << "59 min ago";
        QTest::newRow("3600 s") << qint64(3600000) << "1 h ago";
        QTest::newRow("7300 s") << qint64(7300000) << "2 h ago";
    }

    void fixAges()
    {
        QFETCH(qint64, ageMs);
        QFETCH(QString, text);
        QCOMPARE(texts::fixAgeText(ageMs), text);
    }

    void gpsCardTexts_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<int>("satellites");
        QTest::addColumn<bool>("gpsOn");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("shownSatellites");

        QTest::newRow("GPS off") << true << qint64(100) << 9 << false
                                 << "GPS is turned off on the receiver (Telemetry card)"
                                 << "—"
                                 << "—";
        QTest::newRow("nothing yet") << false << qint64(-1) << -1 << true << "Waiting for a GPS fix"
                                     << "—"
                                     << "—";
        QTest::newRow("searching") << false << qint64(-1) << 4 << true
                                   << "Searching for satellites (needs open sky)"
                                   << "—"
                                   << "4";
        QTest::newRow("live") << true << qint64(1500) << 3 << true << "Live · 48.12346, 11.50000"
                              << "23.5 km/h"
                              << "11";
        QTest::newRow("just old") << true << qint64(3000) << 3 << true << "Last known position · 3 s ago"
                                  << "—"
                                  << "3";
        QTest::newRow("old, no frames lately")
            << true << qint64(7300000) << -1 << true << "Last known position · 2 h ago"
            << "—"
            << "—";
    }

    void gpsCardTexts()
    {
        QFETCH(bool, valid);
        QFETCH(qint64, ageMs);
        QFETCH(int, satellites);
        QFETCH(bool, gpsOn);
        QFETCH(QString, subtitle);
        QFETCH(QString, speed);
        QFETCH(QString, shownSatellites);

        quorvex::GpsFix fix;
        fix.valid = valid;
        fix.latitude = 48.1234567;
        fix.longitude = 11.5;
        fix.groundSpeedKmh = 23.46f;
        fix.satellites = 11;
        const texts::GpsCardTexts shown = texts::gpsCardTexts(fix, ageMs, satellites, gpsOn);
        QCOMPARE(shown.subtitle, subtitle);
        QCOMPARE(shown.speed, speed);
        QCOMPARE(shown.satellites, shownSatellites);
    }

    // The Location card on what the car sends, and "Open in Maps".
    void locationCard()
    {
        CarWindow w(false, false, false);
        UrlCatcher browser;
        QVERIFY(w.choose(QStringLiteral("transmitterCombo"), w.rig.transmitter().portName()));
        w.click(QStringLiteral("connectTransmitterBtn"));
        auto* maps = w.get<QPushButton>(QStringLiteral("openMapsBtn"));
        QCOMPARE(labelText(w, "locationSubtitle"), QStringLiteral("Waiting for a GPS fix"));
        QVERIFY(!maps->isEnabled());
        maps->click();
        QVERIFY(browser.urls.isEmpty());

        TransmitterSimulator& tx = w.rig.transmitter();
        tx.send(TransmitterSimulator::linkStatisticsFrame(stats(-60, -61, 100, 5, 3)));
        tx.send(TransmitterSimulator::gpsFrame(0, 0, 0, 0, 0, 4));
        QTRY_COMPARE(
            labelText(w, "locationSubtitle"), QStringLiteral("Searching for satellites (needs open sky)"));
        QCOMPARE(labelText(w, "satellitesTile"), QStringLiteral("4"));
        // A frame without a fix is no position: nothing on the map at 0, 0.
        auto* map = w.get<velt::MapView>(QStringLiteral("mapView"));
        QVERIFY(!map->hasFix());
        QVERIFY(map->trail().isEmpty());

        tx.send(TransmitterSimulator::gpsFrame(-33.8688197, 151.2092955, 23.46, 90, 50, 9));
        QTRY_COMPARE(labelText(w, "locationSubtitle"), QStringLiteral("Live · -33.86882, 151.20930"));
        QCOMPARE(labelText(w, "gpsSpeedTile"), QStringLiteral("23.5 km/h"));
        QCOMPARE(labelText(w, "satellitesTile"), QStringLiteral("9"));
        QVERIFY(map->hasFix());
        // The trail starts at the first real fix.
        QCOMPARE(map->trail(), (QList<QPointF> {QPointF(151.2092955, -33.8688197)}));
        QVERIFY(maps->isEnabled());
        maps->click();
        QCOMPARE(browser.urls.size(), 1);
        QCOMPARE(QUrlQuery(browser.urls.first()).queryItemValue(QStringLiteral("query")),
            QStringLiteral("-33.8688197,151.2092955"));

        // Switched off on the receiver: the card says so and the map goes;
        // the last fix can still be opened.
        w.click(QStringLiteral("gpsToggle"));
        QTRY_COMPARE(labelText(w, "locationSubtitle"),
            QStringLiteral("GPS is turned off on the receiver (Telemetry card)"));
        QCOMPARE(labelText(w, "gpsSpeedTile"), QStringLiteral("—"));
        QVERIFY(w.get(QStringLiteral("mapView"))->isHidden());
        QVERIFY(maps->isEnabled());
    }

    // A picture of the page while the car streams telemetry: live tiles,
    // the console and the map.
    void liveTelemetryPicture()
    {
        CarWindow w(true, true, true);
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QVERIFY(w.connectAll());
        w.controller->setTelemetryDashboard(
            {QStringLiteral("RxBt"), QStringLiteral("Bat%"), QStringLiteral("GSpd"), QStringLiteral("GLat")});
        w.click(QStringLiteral("toggleDebugBtn"));

        QSignalSpy polls(w.controller, &QuorvexController::inputChanged);
        QTRY_VERIFY(polls.count() >= 2);
        w.controller->start();
        QVERIFY(w.controller->isRunning());

        TransmitterSimulator& tx = w.rig.transmitter();
        QTimer stream;
        int tick = 0;
        QObject::connect(&stream, &QTimer::timeout, [&] {
            ++tick;
            tx.send(TransmitterSimulator::linkStatisticsFrame(stats(-58 - tick % 5, -61, 98, 7, 5)));
            tx.send(TransmitterSimulator::gpsFrame(
                48.137154 + tick * 0.00002, 11.576124 + tick * 0.00003, 18.5, 55, 520, 12));
            tx.send(TransmitterSimulator::batteryFrame(7.6, 4.2, 120 + uint32_t(tick), 86));
            tx.send(TransmitterSimulator::carMotionFrame(uint8_t(tick), 0.21, -0.35, 1.0));
        });
        stream.start(40);
        QTRY_VERIFY(tick >= 25);
        // The car's GPS frames showed it has a GPS.
        QVERIFY(w.controller->receiverConfigManager()->caps().gps);
        // Scrolled down to the map, which asks for its tiles once it shows.
        w.get<QScrollArea>(QStringLiteral("carPage"))
            ->ensureWidgetVisible(w.get(QStringLiteral("mapView")), 0, 0);
        QTRY_VERIFY(!w.tiles.requests().isEmpty());
        QTRY_VERIFY(labelText(w, "locationSubtitle").startsWith(QStringLiteral("Live · 48.13")));
        QVERIFY(!w.get(QStringLiteral("locationCard"))->isHidden());
        QVERIFY(!w.get(QStringLiteral("receiverFeatures"))->isHidden());
        // A slow machine may miss the car for a moment: wait for it.
        QLabel* voltage = w.get<QFrame>(QStringLiteral("sensorTile_RxBt"))->findChildren<QLabel*>().at(1);
        QTRY_VERIFY(voltage->text() == QStringLiteral("7.6 V") && voltage->styleSheet().isEmpty());
        QTRY_VERIFY(labelText(w, "signalTile").endsWith(QStringLiteral(" dBm")));
        QVERIFY(consoleLines(w).last().contains(QStringLiteral("RX: ")));
        // The map's tiles in place for the picture.
        QTRY_COMPARE(w.get<velt::MapView>(QStringLiteral("mapView"))->pendingTileCount(), 0);

        const QString dir = velt::test::galleryDir();
        w.window->grab().save(QDir(dir).filePath(QStringLiteral("car-telemetry.png")));
        w.get(QStringLiteral("carPageContent"))
            ->grab()
            .save(QDir(dir).filePath(QStringLiteral("car-telemetry-whole-page.png")));
        stream.stop();
        w.controller->stop();
    }
};

VELT_TEST_MAIN(TestCarStatus)
#include "tst_carstatus.moc"
