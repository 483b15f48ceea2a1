// Pictures of the helicopter page, its dialogs, the control gauge and the
// attitude indicator, for a person to look at (see support/gallery.h).

#include "support/gallery.h"
#include "support/testmain.h"

#include "heli/attitudeindicatorwidget.h"
#include "heli/helicontrolgaugewidget.h"
#include "heli/helicopterconfigdialog.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "heli/helicoptersetupwidget.h"
#include "helirig.h"

#include <QTabWidget>
#include <QTimer>

using namespace quorvex;
using velt::test::HeliRig;

namespace {

// Hands the result back instead of checking it here: a failing QVERIFY only returns from the
// function it stands in, so each caller wraps this in its own QVERIFY to end the test. An empty
// result from the save counts as a failure.
bool snap(QDialog& dialog, const QString& name)
{
    return !velt::test::saveShownGalleryImage(dialog, name).isEmpty();
}

// One filled-in record shared by several tests, so their pictures show the same aircraft. Fields
// not set here, such as motorChannel and arm, keep the defaults of HelicopterConfig.
HelicopterConfig flown()
{
    HelicopterConfig c;
    c.throttleConfig.minOutput = 0.1f;
    c.throttleConfig.maxOutput = 0.9f;
    c.rollConfig.expo = 0.3f;
    c.pitchConfig.expo = 0.25f;
    c.rudderConfig.expo = 0.15f;
    c.softStart = true;
    // Both curves are switched on and bend away from a straight line: pitch climbs in steps of
    // 0.15, 0.15, 0.2 and 0.25, throttle jumps 0.55 at first and then flattens to steps of 0.15,
    // 0.1 and 0.1.
    c.pitchCurve = {true, {0.2f, 0.35f, 0.5f, 0.7f, 0.95f}};
    c.throttleCurve = {true, {0.0f, 0.55f, 0.7f, 0.8f, 0.9f}};
    c.rudderConfig.useCalibration = true;
    // The calibration is lopsided: 0.99 of travel below the centre (-0.97 to 0.02) and 0.93 above
    // it (0.02 to 0.95). Keep the order minimum, centre, maximum.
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
    // Qt Test runs this once before the test functions, so the theme is in place before the first
    // widget is built.
    void initTestCase() { velt::test::applyGalleryTheme(); }

    void configDialog()
    {
        HeliRig heli(HeliRig::Joystick | HeliRig::Throttle);
        QVERIFY(heli.connected);
        heli.setRawAxis(heli.joystick, 0, 0.4);
        heli.setRawAxis(heli.joystick, 4, -0.6);
        heli.setRawAxis(heli.throttle, 5, 0.2);
        // Declared after the rig, so it is destroyed first and does not outlive the controller it
        // was given.
        HelicopterConfigDialog d(&heli.controller());
        d.setSettings(flown());
        // Runs the poll slot at once, after the axes and settings are in place, so the picture
        // need not wait for a timer. The slot is looked up by name at run time, so a rename has to
        // be repeated here.
        QMetaObject::invokeMethod(&d, "onPollTick", Qt::DirectConnection);
        QVERIFY(snap(d, QStringLiteral("heliconfig-mapping")));
        d.findChild<QTabWidget*>(QStringLiteral("configTabs"))->setCurrentIndex(1);
        QVERIFY(snap(d, QStringLiteral("heliconfig-calibration")));
        d.reject();
    }

    // A one-axis stick chosen as the joystick: pitch is not there.
    void configDialogAbsentAxis()
    {
        // The rig starts without a joystick; the stick plugged in below, with X as its single
        // axis, takes that place.
        HeliRig heli(HeliRig::Throttle | HeliRig::Pedals);
        QVERIFY(heli.connected);
        VirtualControllerSpec stick;
        stick.instanceName = QStringLiteral("One-Axis Stick");
        stick.axes = {JoyAxis::X};
        QVERIFY(heli.controller().connectHeliJoystick(heli.rig.deviceIndex(heli.rig.devices().plug(stick))));
        HelicopterConfigDialog d(&heli.controller());
        d.setSettings(heli.controller().helicopterConfig());
        QMetaObject::invokeMethod(&d, "onPollTick", Qt::DirectConnection);
        QVERIFY(snap(d, QStringLiteral("heliconfig-absent")));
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

    // A profile that came with the motor on the arm switch's channel.
    void curvesClash()
    {
        // Only the copy changes: the motor channel and the arm channel both become 6, which makes
        // the clash.
        HelicopterConfig record = flown();
        record.motorChannel = 6;
        record.arm = {true, 6, 2012, 988};
        HelicopterCurvesDialog d;
        d.setSettings(record);
        QVERIFY(snap(d, QStringLiteral("helicurves-clash")));
        d.reject();
    }

    void arming()
    {
        HelicopterConfig record;
        record.arm = {true, 4, 2012, 1600};
        HelicopterElrsDialog d;
        d.setSettings(record);
        QVERIFY(snap(d, QStringLiteral("heliarming-warning")));
        d.reject();
    }

    void page()
    {
        // One page goes through three states in order: idle, transmitting, clash. The idle picture
        // has to come before the transmitter is connected.
        HeliRig heli;
        QVERIFY(heli.connected);
        HelicopterConfig config = heli.controller().helicopterConfig();
        config.arm.enabled = true;
        heli.controller().setHelicopterConfig(config);
        HelicopterSetupWidget page(&heli.controller());
        page.resize(1180, page.heightForWidth(1180));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(!velt::test::saveGalleryImage(page, QStringLiteral("helipage-idle"), 0).isEmpty());

        QVERIFY(heli.rig.connectTransmitter());
        page.refreshAll();
        heli.move(heli.joystick, 0, 0.5);
        heli.move(heli.joystick, 4, 0.3);
        heli.move(heli.throttle, 5, -1.0);
        heli.move(heli.pedals, 3, -0.25);
        heli.controller().start();
        QVERIFY(heli.controller().isRunning());
        heli.controller().setHeliArmed(true);
        // One controller tick first, then the page's live update, then the pending events, so the
        // page redraws from the values of that tick.
        QMetaObject::invokeMethod(&heli.controller(), "tickNow", Qt::DirectConnection);
        QMetaObject::invokeMethod(&page, "onLiveUpdate", Qt::DirectConnection);
        QCoreApplication::processEvents();
        QVERIFY(!velt::test::saveGalleryImage(page, QStringLiteral("helipage-transmitting"), 0).isEmpty());
        heli.controller().stop();

        // This is the same local copy as above, so arming is still enabled when both channels are
        // set to 6.
        config.throttleCurve.enabled = true;
        config.motorChannel = 6;
        config.arm.channel = 6;
        heli.controller().setHelicopterConfig(config);
        page.refreshAll();
        QCoreApplication::processEvents();
        QVERIFY(!velt::test::saveGalleryImage(page, QStringLiteral("helipage-clash"), 0).isEmpty());
    }

    void attitudeIndicator()
    {
        AttitudeIndicatorWidget indicator(nullptr);
        indicator.resize(1280, 720);
        QVERIFY(!velt::test::saveGalleryImage(indicator, QStringLiteral("attitude-waiting"), 0).isEmpty());
        // The first picture was taken before any reading arrived. The argument types are part of
        // the slot lookup, so they must stay float.
        QMetaObject::invokeMethod(&indicator, "onAttitude", Qt::DirectConnection, Q_ARG(float, 8.0f),
            Q_ARG(float, -15.0f), Q_ARG(float, 0.0f));
        // Steps the widget by hand, so the picture shows the state after exactly thirty ticks,
        // however fast the machine is.
        for (int i = 0; i < 30; ++i)
            QMetaObject::invokeMethod(&indicator, "onTick", Qt::DirectConnection);
        QVERIFY(!velt::test::saveGalleryImage(indicator, QStringLiteral("attitude"), 0).isEmpty());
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
        // Lever and pedals back in flight, waiting: what goes out is shown.
        gauge.setYaw(0.0f);
        // Roll and pitch are not reset, so the second picture keeps 0.45 and 0.3 while yaw and
        // collective return to zero.
        gauge.setCollective(0.0f);
        gauge.setLeverWaiting(true);
        gauge.setPedalsWaiting(true);
        QVERIFY(!velt::test::saveGalleryImage(gauge, QStringLiteral("helicontrolgauge-waiting")).isEmpty());
    }
};

VELT_TEST_MAIN(TestHeliDialogsGallery)
#include "tst_helidialogsgallery.moc"
