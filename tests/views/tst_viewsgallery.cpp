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
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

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
