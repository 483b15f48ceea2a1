#include "support/gallery.h"
#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"
#include "support/controllerrig.h"
#include "support/receiverconsolesimulator.h"
#include "support/transmittersimulator.h"
#include "views/dashboardsettingsdialog.h"
#include "views/dashboardwidget.h"
#include "views/receiversettingspanel.h"
#include "views/transmissionview.h"
#include "views/viewtiming.h"

#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cmath>

using quorvex::LinkStatistics;
using quorvex::TransmissionView;
using velt::test::ControllerRig;
using velt::test::TransmitterSimulator;

namespace {

quorvex::ViewTiming galleryViewTiming()
{
    quorvex::ViewTiming t;
    t.engageMs = 100;
    t.applyRestartMs = 100;
    return t;
}

QComboBox* rfCombo(TransmissionView& view, const QString& name)
{
    auto* tree = view.findChild<QTreeWidget*>(QStringLiteral("rfTree"));
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QWidget* row = tree->itemWidget(*it, 1);
        if (row && row->property("paramName").toString() == name)
            return row->findChild<QComboBox*>();
    }
    return nullptr;
}

double luminance(QRgb pixel)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

// The strongest contrast (as the web's contrast ratio, 1..21) between a
// pixel of the rectangle and its most common colour, the background the
// text is drawn on.
double textContrast(const QImage& image, const QRect& rect)
{
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    const double b = luminance(background);
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = luminance(it.key());
        best = std::max(best, (std::max(l, b) + 0.05) / (std::min(l, b) + 0.05));
    }
    return best;
}

// The name and value of a sensor row as the tree paints them.
double sensorRowContrast(QTreeWidget* tree, QTreeWidgetItem* item)
{
    const QImage grab = tree->viewport()->grab().toImage();
    const QRect row = tree->visualItemRect(item);
    // Past the check box: the name's text and the value.
    const QRect text = row.adjusted(40, 0, 0, 0).intersected(grab.rect());
    return textContrast(grab, text);
}

} // namespace

// Pictures of the transmission view's tabs with data from the simulators,
// in the theme of the run (see support/gallery.h).
class TestViewsGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        velt::test::applyGalleryTheme();
        quorvex::ViewTiming::setCurrent(galleryViewTiming());
    }

    void transmissionTelemetryTab()
    {
        ControllerRig rig;
        QVERIFY(rig.connectTransmitter());
        TransmissionView view(&rig.controller(), nullptr);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        LinkStatistics s;
        s.uplinkRssi1 = -64;
        s.uplinkRssi2 = -71;
        s.uplinkLinkQuality = 98;
        s.uplinkSnr = 7;
        s.uplinkTxPower = 3;
        s.rfMode = 4;
        rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(s));
        rig.transmitter().send(TransmitterSimulator::attitudeFrame(0.05, -0.12, 1.4));
        rig.transmitter().send(TransmitterSimulator::carMotionFrame(12, 0.41, -0.22, 0.98));
        rig.transmitter().send(TransmitterSimulator::batteryFrame(7.4, 12.5, 830, 76));
        auto* sensors = view.findChild<QTreeWidget*>(QStringLiteral("sensorTree"));
        QVERIFY(QTest::qWaitFor([&] { return sensors->topLevelItemCount() >= 10; }, 3000));
        sensors->topLevelItem(2)->setCheckState(0, Qt::Checked);
        auto* console = view.findChild<QLineEdit*>(QStringLiteral("consoleInput"));
        console->setText(QStringLiteral("HELP"));
        QTest::keyClick(console, Qt::Key_Return);
        QTest::qWait(150);
        QVERIFY(!velt::test::saveGalleryImage(view, QStringLiteral("transmission-telemetry"), 0).isEmpty());
    }

    // The discovered sensors read in either theme: a live row's text stands
    // out from the list's background, a stale row is greyed, yet readable.
    void sensorRowsReadable()
    {
        // Fresh long enough to be measured on a busy machine.
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        timing.sensorStaleMs = 1500;
        ControllerRig rig(timing);
        QVERIFY(rig.connectTransmitter());
        TransmissionView view(&rig.controller(), nullptr);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* sensors = view.findChild<QTreeWidget*>(QStringLiteral("sensorTree"));
        const auto row = [sensors](const QString& key) -> QTreeWidgetItem* {
            for (int i = 0; i < sensors->topLevelItemCount(); ++i) {
                if (sensors->topLevelItem(i)->data(0, Qt::UserRole).toString() == key)
                    return sensors->topLevelItem(i);
            }
            return nullptr;
        };
        // All rows first, so that the list is whole before it is measured.
        const QByteArray other = TransmitterSimulator::batteryFrame(7.4, 12.5, 830, 76);
        LinkStatistics s;
        s.uplinkRssi1 = -64;
        s.uplinkLinkQuality = 98;
        rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(s));
        rig.transmitter().send(other);
        // (Without a car motion frame the program reads frame 0x08 as an older
        // receiver's motion.)
        QVERIFY(QTest::qWaitFor(
            [&] { return row(QStringLiteral("latA")) && row(QStringLiteral("RQly")); }, 3000));
        rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(s));
        QVERIFY(QTest::qWaitFor(
            [&] { return row(QStringLiteral("RQly")) && row(QStringLiteral("RQly"))->text(1) == "98 %"; },
            3000));
        sensors->scrollToItem(row(QStringLiteral("RQly")));
        QTest::qWait(100); // the next tick has painted it
        const QColor freshInk = row(QStringLiteral("RQly"))->foreground(0).color();
        const double live = sensorRowContrast(sensors, row(QStringLiteral("RQly")));

        // The other frame goes on (each arrival redraws the list) while the
        // link statistics stop.
        QVERIFY(QTest::qWaitFor(
            [&] {
                rig.transmitter().send(other);
                QTest::qWait(50);
                return row(QStringLiteral("RQly"))->foreground(0).color() != freshInk;
            },
            10000));
        QTest::qWait(100);
        const double stale = sensorRowContrast(sensors, row(QStringLiteral("RQly")));
        qInfo("%s theme: live row %.1f:1, stale row %.1f:1", qPrintable(velt::test::galleryThemeName()), live,
            stale);
        QVERIFY2(live >= 7.0, qPrintable(QString::number(live)));
        QVERIFY2(stale >= 2.5, qPrintable(QString::number(stale)));
        QVERIFY2(stale < live * 0.7, qPrintable(QStringLiteral("%1 / %2").arg(stale).arg(live)));
    }

    void transmissionRfTab()
    {
        ControllerRig rig;
        QVERIFY(rig.connectTransmitter());
        TransmissionView view(&rig.controller(), nullptr);
        view.showRfSettingsTab();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!velt::test::saveGalleryImage(view, QStringLiteral("transmission-rf-idle"), 0).isEmpty());

        view.findChild<QPushButton*>(QStringLiteral("configureButton"))->click();
        QVERIFY(QTest::qWaitFor([&] { return view.viewState() == TransmissionView::Editing; }, 3000));
        QComboBox* rate = rfCombo(view, QStringLiteral("Packet Rate"));
        rate->setCurrentIndex(5);
        Q_EMIT rate->activated(5);
        QVERIFY(!velt::test::saveGalleryImage(view, QStringLiteral("transmission-rf-editing"), 0).isEmpty());

        view.findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
        QVERIFY(QTest::qWaitFor([&] { return view.viewState() == TransmissionView::ReadOnly; }, 3000));
        QVERIFY(!velt::test::saveGalleryImage(view, QStringLiteral("transmission-rf-applied"), 0).isEmpty());
    }

    void transmissionManual()
    {
        ControllerRig rig;
        rig.transmitter().setWalkFields({});
        QVERIFY(rig.connectTransmitter());
        TransmissionView view(&rig.controller(), nullptr);
        view.showRfSettingsTab();
        view.show();
        view.findChild<QPushButton*>(QStringLiteral("configureButton"))->click();
        QVERIFY(QTest::qWaitFor([&] { return view.viewState() == TransmissionView::Manual; }, 3000));
        view.findChild<QComboBox*>(QStringLiteral("manualCombo6"))->setCurrentIndex(4);
        QVERIFY(!velt::test::saveGalleryImage(view, QStringLiteral("transmission-rf-manual"), 0).isEmpty());
    }

    void receiverPanel()
    {
        ControllerRig rig;
        rig.receiver().answerAsReceiver();
        QSettings().setValue(QStringLiteral("ui/receiverAdvanced"), true);
        quorvex::ReceiverSettingsPanel panel(&rig.controller(), nullptr);
        panel.resize(720, 1500);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(!velt::test::saveGalleryImage(panel, QStringLiteral("receiver-panel-offline"), 0).isEmpty());

        auto* ports = panel.findChild<QComboBox*>(QStringLiteral("receiverPortList"));
        ports->setCurrentIndex(ports->findData(rig.receiver().portName()));
        panel.findChild<QPushButton*>(QStringLiteral("receiverConnectButton"))->click();
        auto* manager = rig.controller().receiverConfigManager();
        QVERIFY(QTest::qWaitFor([&] { return manager->isSynced() && !manager->isSyncing(); }, 5000));
        auto* input = panel.findChild<QLineEdit*>(QStringLiteral("receiverConsoleInput"));
        input->setText(QStringLiteral("GET_TELEM"));
        QTest::keyClick(input, Qt::Key_Return);
        input->setText(QStringLiteral("DFU"));
        QTest::keyClick(input, Qt::Key_Return);
        QTest::qWait(400);
        QVERIFY(!velt::test::saveGalleryImage(panel, QStringLiteral("receiver-panel-usb"), 0).isEmpty());
    }

    void dashboard()
    {
        ControllerRig rig;
        const int pedals = rig.devices().plugPedals();
        QVERIFY(rig.controller().connectPedals(rig.deviceIndex(pedals)));
        quorvex::AxisSettings axes = rig.controller().axisSettings();
        axes.pitLimiterEnabled = true;
        rig.controller().setAxisSettings(axes);
        rig.devices().setRawAxis(pedals, 5, -0.3); // throttle a little over half
        rig.devices().setRawAxis(pedals, 3, 0.85); // a touch of brake
        QSettings().remove(QStringLiteral("dashboard"));
        quorvex::DashboardWidget dash(&rig.controller(), nullptr);
        for (QTimer* timer : dash.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            timer->stop();
        dash.resize(1280, 720);
        dash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dash));
        QVERIFY(QTest::qWaitFor([&] { return rig.controller().throttle() > 0.2f; }, 2000));
        for (int i = 0; i < 400; ++i)
            QMetaObject::invokeMethod(&dash, "tick");
        QVERIFY(dash.speedKmh() > 30.f);
        QVERIFY(!velt::test::saveGalleryImage(dash, QStringLiteral("dashboard"), 0).isEmpty());

        quorvex::DashboardSettings settings;
        settings.useMph = true;
        quorvex::DashboardSettingsDialog dialog(settings, nullptr);
        dialog.show();
        QVERIFY(!velt::test::saveGalleryImage(dialog, QStringLiteral("dashboard-settings"), 0).isEmpty());
    }
};

VELT_TEST_MAIN(TestViewsGallery)
#include "tst_viewsgallery.moc"
