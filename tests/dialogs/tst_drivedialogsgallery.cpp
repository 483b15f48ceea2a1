#include "support/gallery.h"
#include "support/testmain.h"

#include "carcontrolsrig.h"
#include "dialogs/axisconfigdialog.h"
#include "dialogs/escconfigdialog.h"
#include "veltui/segmented.h"

#include <QTabWidget>

using quorvex::AxisConfigDialog;
using quorvex::EscConfigDialog;
using velt::test::CarControlsRig;

namespace {

// Shows the dialog, lets its entrance finish and saves its picture.
bool snap(QDialog& dialog, const QString& name)
{
    if (!dialog.isVisible()) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return false;
    }
    QTest::qWait(300);
    return !velt::test::saveGalleryImage(dialog, name, 0).isEmpty();
}

} // namespace

// Pictures of the axis configuration and drive settings dialogs, with a
// wheel base, pedals and shifter connected, for a person to look at (see
// support/gallery.h).
class TestDriveDialogsGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velt::test::applyGalleryTheme(); }

    void axisConfiguration()
    {
        CarControlsRig car;
        QVERIFY(car.connected);
        car.setRawAxis(car.pedals, 5, 0.1);
        AxisConfigDialog d(&car.controller());
        d.setSettings(car.controller().axisSettings());
        QVERIFY(snap(d, QStringLiteral("axisconfig-mapping")));

        d.findChild<QTabWidget*>(QStringLiteral("deviceTabs"))->setCurrentIndex(2);
        QVERIFY(snap(d, QStringLiteral("axisconfig-shifter")));

        d.findChild<velt::Segmented*>(QStringLiteral("viewSwitch"))->setCurrentIndex(1, false);
        d.findChild<QTabWidget*>(QStringLiteral("axisTabs"))->setCurrentIndex(1);
        QVERIFY(snap(d, QStringLiteral("axisconfig-calibration")));
    }

    // Pedals without their brake axis and a gear on a button the shifter
    // lacks: the rows say so.
    void axisConfigurationAbsentInputs()
    {
        CarControlsRig car(true, false, true);
        QVERIFY(car.connected);
        quorvex::VirtualControllerSpec pedals;
        pedals.instanceName = QStringLiteral("Two-Pedal Set");
        pedals.axes = {quorvex::JoyAxis::Y, quorvex::JoyAxis::Z};
        const int p = car.rig.devices().plug(pedals);
        car.rig.devices().setAxis(p, quorvex::JoyAxis::Z, 1.0);
        QVERIFY(car.controller().connectPedals(car.rig.deviceIndex(p)));
        car.controller().pedals()->poll();
        quorvex::ShifterMapping gears = car.controller().shifterMapping();
        gears.buttonIndex[4] = 20;
        car.controller().setShifterMapping(gears);
        AxisConfigDialog d(&car.controller());
        d.setSettings(car.controller().axisSettings());
        QVERIFY(snap(d, QStringLiteral("axisconfig-absent")));
        d.findChild<QTabWidget*>(QStringLiteral("deviceTabs"))->setCurrentIndex(2);
        QVERIFY(snap(d, QStringLiteral("axisconfig-absent-shifter")));
    }

    void driveSettings()
    {
        CarControlsRig car;
        car.profiles().createEscPreset(QStringLiteral("Track"), 1000, 1800, 180);
        quorvex::AxisSettings record = car.controller().axisSettings();
        record.escMode = 2;
        record.escNeutral = 1010;
        record.steeringCenter = 1040;
        record.reverseEnabled = true;
        EscConfigDialog d(&car.controller());
        d.setSettings(record);
        auto* tabs = d.findChild<QTabWidget*>(QStringLiteral("driveTabs"));
        const QStringList names {"drivesettings-throttle", "drivesettings-steering", "drivesettings-car"};
        for (int i = 0; i < 3; ++i) {
            tabs->setCurrentIndex(i);
            QVERIFY(snap(d, names.at(i)));
        }
        d.reject();
    }
};

VELT_TEST_MAIN(TestDriveDialogsGallery)
#include "tst_drivedialogsgallery.moc"
