// Pictures of the helicopter dialogs and the control gauge, for a person to
// look at (see support/gallery.h).

#include "support/gallery.h"
#include "support/testmain.h"

#include "heli/helicontrolgaugewidget.h"
#include "heli/helicopterconfigdialog.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "helirig.h"

#include <QTabWidget>
#include <QTimer>

using namespace quorvex;
using velt::test::HeliRig;

namespace {

bool snap(QDialog& dialog, const QString& name)
{
    return !velt::test::saveShownGalleryImage(dialog, name).isEmpty();
}

HelicopterConfig flown()
{
    HelicopterConfig c;
    c.throttleConfig.minOutput = 0.1f;
    c.throttleConfig.maxOutput = 0.9f;
    c.rollConfig.expo = 0.3f;
    c.pitchConfig.expo = 0.25f;
    c.rudderConfig.expo = 0.15f;
    c.softStart = true;
    c.pitchCurve = {true, {0.2f, 0.35f, 0.5f, 0.7f, 0.95f}};
    c.throttleCurve = {true, {0.0f, 0.55f, 0.7f, 0.8f, 0.9f}};
    c.rudderConfig.useCalibration = true;
    c.rudderConfig.inputMin = -0.97f;
    c.rudderConfig.inputCenter = 0.02f;
    c.rudderConfig.inputMax = 0.95f;
    c.rudderConfig.curve = 1;
    c.rudderConfig.curveExponent = 1.6f;
    c.pedalsDifferential = true;
    c.pedalsAxis2 = 6;
    return c;
}

} // namespace

class TestHeliDialogsGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velt::test::applyGalleryTheme(); }

    void configDialog()
    {
        HeliRig heli(HeliRig::Joystick | HeliRig::Throttle);
        QVERIFY(heli.connected);
        heli.setRawAxis(heli.joystick, 0, 0.4);
        heli.setRawAxis(heli.joystick, 4, -0.6);
        heli.setRawAxis(heli.throttle, 5, 0.2);
        HelicopterConfigDialog d(&heli.controller());
        d.setSettings(flown());
        QMetaObject::invokeMethod(&d, "onPollTick", Qt::DirectConnection);
        QVERIFY(snap(d, QStringLiteral("heliconfig-mapping")));
        d.findChild<QTabWidget*>(QStringLiteral("configTabs"))->setCurrentIndex(1);
        QVERIFY(snap(d, QStringLiteral("heliconfig-calibration")));
        d.reject();
    }

    void flySettings()
    {
        HelicopterFlySettingsDialog d;
        d.setSettings(flown());
        QVERIFY(snap(d, QStringLiteral("heliflysettings")));
        d.reject();
    }

    void curves()
    {
        HelicopterCurvesDialog d;
        d.setSettings(flown());
        QVERIFY(snap(d, QStringLiteral("helicurves")));
        d.reject();
    }

    void gauge()
    {
        HeliControlGaugeWidget gauge;
        gauge.resize(420, 210);
        gauge.setRoll(0.45f);
        gauge.setPitch(0.3f);
        gauge.setYaw(-0.2f);
        gauge.setCollective(0.62f);
        QVERIFY(!velt::test::saveGalleryImage(gauge, QStringLiteral("helicontrolgauge")).isEmpty());
    }
};

VELT_TEST_MAIN(TestHeliDialogsGallery)
#include "tst_helidialogsgallery.moc"
