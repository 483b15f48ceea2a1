/*
 * Drives the axis configuration dialog through its named child widgets and checks what it shows,
 * what its working record holds and what leaves it. For the preview, a test moves a raw axis, the
 * rig polls the device, and the dialog's update slot then redraws bars and labels from the
 * controller's live input. Calibration edits are read back through settings(), while shifter edits
 * are also looked up in the controller and in the saved profile. The rig is built before the
 * dialog, so the dialog is destroyed before the controller it points to. Detection limits are
 * shared timing, which the rig puts back when it goes.
 */
#include "support/testmain.h"

#include "carcontrolsrig.h"
#include "dialogs/axisconfigdialog.h"
#include "support/modalboxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

using quorvex::AxisConfig;
using quorvex::AxisConfigDialog;
using quorvex::AxisSettings;
using quorvex::QuorvexController;
using velt::test::CarControlsRig;
using velt::test::child;
using velt::test::ModalBoxes;

namespace {

// A response on every axis that differs from the default, in values the
// controls can show exactly (whole percents, tenths of the exponent).
AxisSettings shapedSettings()
{
    // Tests load this record and expect settings() to return an equal one. A value the controls
    // would round, such as an output end of 0.057, would break that comparison.
    AxisSettings s;
    s.steering.inverted = true;
    // Steering and clutch are switched to calibration here and the throttle is not;
    // loadingKeepsWhatTheControlsShow relies on that difference for its enabled and disabled
    // buttons.
    s.steering.useCalibration = true;
    // The centre is off the middle of the two ends, so the halves differ in length: 0.9 from -0.8
    // to 0.1, and 0.8 from 0.1 to 0.9. Shaping that ignored the centre would show up.
    s.steering.inputMin = -0.8f;
    s.steering.inputCenter = 0.1f;
    s.steering.inputMax = 0.9f;
    s.steering.expo = 0.5f;
    s.throttle.deadzone = 0.1f;
    s.throttle.curve = 1;
    s.throttle.curveExponent = 2.0f;
    s.throttle.minOutput = 0.2f;
    s.throttle.maxOutput = 0.8f;
    s.brake.curve = 2;
    s.brake.curveExponent = 3.0f;
    s.brake.deadzone = 0.05f;
    s.clutch.useCalibration = true;
    // Well below full travel, so that the preview row with the clutch pressed to about 0.9 lies
    // beyond the calibrated end.
    s.clutch.inputMax = 0.6f;
    return s;
}

// Uses the same axis numbers as the tabs: 0 steering, 1 throttle, 2 brake, 3 clutch. The default
// branch takes the clutch, so a wrong number reads the clutch too instead of failing.
float liveInput(QuorvexController& c, int axis)
{
    switch (axis) {
    case 0:
        return c.steering();
    case 1:
        return c.throttle();
    case 2:
        return c.brake();
    default:
        return c.clutch();
    }
}

// Returns a reference into the record passed in, so the result must not be kept longer than that
// record. The numbering has to match liveInput, or a test would shape one axis with another's
// response.
const AxisConfig& configOf(const AxisSettings& s, int axis)
{
    switch (axis) {
    case 0:
        return s.steering;
    case 1:
        return s.throttle;
    case 2:
        return s.brake;
    default:
        return s.clutch;
    }
}

} // namespace

// The Calibration view (a working record previewed through the transmit
// loop's shaping) and the Shifter page (gear buttons and per-gear limits,
// written at once).
class TestAxisCalibration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Calibration view --------------------------------------------------------------

    // Steering has no dead zone, output range or curve, but a centre to
    // calibrate; the pedals the other way round.
    void axisTabsShape_data()
    {
        QTest::addColumn<int>("axis");
        QTest::newRow("steering") << 0;
        QTest::newRow("throttle") << 1;
        QTest::newRow("brake") << 2;
        QTest::newRow("clutch") << 3;
    }

    void axisTabsShape()
    {
        QFETCH(int, axis);
        CarControlsRig car;
        AxisConfigDialog d(&car.controller());
        auto* tab = child<QWidget>(d, "axisTab", axis);
        const bool steering = axis == 0;
        // A pedal's four sliders are the dead zone, the two output ends and the curve's exponent;
        // its one combo box picks the curve. A control added to a tab changes these counts.
        QCOMPARE(tab->findChildren<QSlider*>().size(), steering ? 0 : 4);
        QCOMPARE(tab->findChildren<QComboBox*>().size(), steering ? 0 : 1);
        // The dialog is never shown in this test, so isVisible() would be false for everything.
        // isVisibleTo(tab) tells whether the widget would appear once the tab does.
        QCOMPARE(child<QPushButton>(d, "calibrationCenterBtn", axis)->isVisibleTo(tab), steering);
        QCOMPARE(child<QLabel>(d, "calibrationCenter", axis)->isVisibleTo(tab), steering);
        // The tab order is what gives the axis numbers their meaning throughout these tests.
        QCOMPARE(child<QTabWidget>(d, QStringLiteral("axisTabs"))->tabText(axis),
            QStringList({"Steering", "Throttle", "Brake", "Clutch"}).at(axis));
    }

    // Both bars and both numbers come from the live input and the
    // controller's own shaping of the working record.
    void previewFollowsTheResponse_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("device"); // 0 wheel, 1 pedals
        QTest::addColumn<int>("rawAxis");
        QTest::addColumn<double>("value");
        // The steering rows give the wheel's axis directly, from -1 at full left to 1 at full
        // right.
        QTest::newRow("steering centred") << 0 << 0 << 0 << 0.0;
        QTest::newRow("steering half left") << 0 << 0 << 0 << -0.5;
        QTest::newRow("steering full right") << 0 << 0 << 0 << 1.0;
        // The pedal rows give the raw axis, which runs against the pedal: 1.0 is fully released,
        // 0.0 is half way, and -0.7 is a throttle of 0.7.
        QTest::newRow("throttle at rest") << 1 << 1 << 5 << 1.0;
        QTest::newRow("throttle half") << 1 << 1 << 5 << 0.0;
        QTest::newRow("throttle most") << 1 << 1 << 5 << -0.7;
        QTest::newRow("brake light") << 2 << 1 << 3 << 0.4;
        QTest::newRow("clutch past its calibrated end") << 3 << 1 << 4 << -0.9;
    }

    void previewFollowsTheResponse()
    {
        QFETCH(int, axis);
        QFETCH(int, device);
        QFETCH(int, rawAxis);
        QFETCH(double, value);
        CarControlsRig car;
        QVERIFY(car.connected);
        AxisConfigDialog d(&car.controller());
        d.setSettings(shapedSettings());
        // Checked before the input moves, so that a difference in the numbers below comes from the
        // preview and not from a record altered on loading.
        QCOMPARE(d.settings(), shapedSettings());

        // The rig polls the device as part of this call; without the poll the controller would
        // still report the previous position.
        car.setRawAxis(device == 0 ? car.wheel : car.pedals, rawAxis, value);
        // Calls the slot by name instead of waiting for the controller's own update. invokeMethod
        // returns false when no such slot exists, so renaming it fails here.
        QVERIFY(QMetaObject::invokeMethod(&d, "onInputUpdated"));

        // The expected numbers start from what the controller reports, not from the row's value,
        // so the comparison does not depend on how the device scales its raw axis.
        const float raw = liveInput(car.controller(), axis);
        // If settings() returns a temporary, it lives until the end of this full expression, which
        // is long enough for the reference from configOf. Storing that reference in a variable
        // first would leave it dangling.
        const float out =
            QuorvexController::applyAxisCalibration(configOf(d.settings(), axis), raw, axis == 0);
        // The steering bar is signed, so -0.5 gives -500. A pedal's -1 to 1 is moved onto 0 to
        // 1000, so 0.0 gives 500. The cast drops the fraction, and rounding here instead could be
        // one step off the bar.
        const int rawBar = axis == 0 ? int(raw * 1000.0f) : int((raw + 1.0f) * 0.5f * 1000.0f);
        QCOMPARE(child<QProgressBar>(d, "rawBar", axis)->value(), rawBar);
        QCOMPARE(child<QProgressBar>(d, "outputBar", axis)->value(), int(out * 1000.0f));
        // A pedal's output starts at 0, even though its raw input starts at -1; only steering has
        // output on both sides of zero.
        QCOMPARE(child<QProgressBar>(d, "outputBar", axis)->minimum(), axis == 0 ? -1000 : 0);
        QCOMPARE(child<QLabel>(d, "rawValue", axis)->text(), QString::number(raw, 'f', 3));
        QCOMPARE(child<QLabel>(d, "outputValue", axis)->text(), QString::number(out, 'f', 3));
    }

    // A pedal that has never moved reads fully released.
    void pedalAtRestShowsAnEmptyBar()
    {
        // The devices are plugged in but none is connected, so the controller has only its resting
        // values to report.
        CarControlsRig car(false, false, false);
        AxisConfigDialog d(&car.controller());
        QVERIFY(QMetaObject::invokeMethod(&d, "onInputUpdated"));
        // The released pedal reads -1, and (-1 + 1) * 0.5 * 1000 is 0. A resting value of 0 would
        // draw the bar half full.
        QCOMPARE(child<QProgressBar>(d, "rawBar", 1)->value(), 0);
        QCOMPARE(child<QLabel>(d, "rawValue", 1)->text(), QStringLiteral("-1.000"));
        QCOMPARE(child<QLabel>(d, "outputValue", 1)->text(), QStringLiteral("0.000"));
    }

    // The controls hold whole percents: a loaded 0.057 shows 6 % and is
    // kept as 0.06; values the controls can show load unchanged.
    void loadingKeepsWhatTheControlsShow()
    {
        CarControlsRig car(false, false, false);
        AxisConfigDialog d(&car.controller());
        AxisSettings odd;
        odd.throttle.minOutput = 0.057f;
        d.setSettings(odd);
        // 0.057 is 5.7 %, which rounds to 6; cutting the fraction off would show 5.
        QCOMPARE(child<QSlider>(d, "minOutputSlider", 1)->value(), 6);
        QCOMPARE(child<QLabel>(d, "minOutputSliderLabel", 1)->text(), QStringLiteral("6%"));
        // The record follows the slider, so what the user sees is also what would be applied.
        QCOMPARE(d.settings().throttle.minOutput, 0.06f);

        d.setSettings(shapedSettings());
        QCOMPARE(d.settings(), shapedSettings());
        QCOMPARE(child<QLabel>(d, "calibrationMin", 0)->text(), QStringLiteral("-0.800"));
        // The calibration buttons follow the axis's own calibration switch: on for steering in the
        // loaded record, off for the throttle.
        QVERIFY(child<QPushButton>(d, "calibrationMinBtn", 0)->isEnabled());
        QVERIFY(!child<QPushButton>(d, "calibrationMinBtn", 1)->isEnabled());
    }

    void linearCurveDisablesTheExponentAndKeepsIt()
    {
        CarControlsRig car(false, false, false);
        AxisConfigDialog d(&car.controller());
        auto* curve = child<QComboBox>(d, "curveCombo", 2);
        auto* exponent = child<QSlider>(d, "exponentSlider", 2);
        // The brake starts out with curve 0, the linear one, which has no use for an exponent.
        QVERIFY(!exponent->isEnabled());
        curve->setCurrentIndex(1);
        QVERIFY(exponent->isEnabled());
        // The slider counts tenths, so 30 stands for an exponent of 3.0.
        exponent->setValue(30);
        QCOMPARE(child<QLabel>(d, "exponentSliderLabel", 2)->text(), QStringLiteral("3.0"));
        curve->setCurrentIndex(0);
        QVERIFY(!exponent->isEnabled());
        // Going back to linear only disables the slider. The exponent stays in the control and in
        // the record, so choosing a curve again brings the user's value back.
        QCOMPARE(exponent->value(), 30);
        QCOMPARE(d.settings().brake.curve, 0);
        QCOMPARE(d.settings().brake.curveExponent, 3.0f);
    }

    // "Set Max" takes the live input as it is, also below the minimum.
    void calibrationTakesTheLiveInput()
    {
        CarControlsRig car;
        QVERIFY(car.connected);
        AxisConfigDialog d(&car.controller());
        // Must come before the clicks: the calibration buttons are disabled while the switch is
        // off, and click() on a disabled button does nothing.
        child<QCheckBox>(d, "calibrationCheck", 1)->setChecked(true);
        car.setRawAxis(car.pedals, 5, 0.2); // throttle (inverted) at -0.2
        child<QPushButton>(d, "calibrationMinBtn", 1)->click();
        // Raw 0.6 is a throttle of -0.6, below the -0.2 just taken as the minimum. The order of
        // the two ends is deliberately upside down, and the dialog neither swaps nor clamps them.
        car.setRawAxis(car.pedals, 5, 0.6);
        child<QPushButton>(d, "calibrationMaxBtn", 1)->click();
        const float live = car.controller().throttle();
        QVERIFY(live < d.settings().throttle.inputMin);
        QCOMPARE(d.settings().throttle.inputMax, live);
        QCOMPARE(child<QLabel>(d, "calibrationMax", 1)->text(), QString::number(live, 'f', 3));
    }

    // An output range the frame cannot fly shows on its tab as it is made
    // or loaded: a pedal's minimum above its maximum, a steering range off
    // its centre (which no control here sets, so the tab offers the full
    // range back). Equal ends and a range narrowed round the centre are
    // fine.
    void outputRangeWarning_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<float>("minOutput"); // loaded
        QTest::addColumn<float>("maxOutput");
        QTest::addColumn<int>("draggedMin"); // percent; -1 left alone
        QTest::addColumn<QString>("warning");
        // The loaded range of 0 to 40 % is fine; dragging the minimum to 60 % creates the
        // conflict, so this row tests the warning on an edit rather than on loading.
        QTest::newRow("throttle minimum dragged above its maximum")
            << 1 << 0.0f << 0.4f << 60
            << "The throttle's Min Output (60%) must not be above its Max Output (40%).";
        QTest::newRow("clutch stored upside down")
            << 3 << 0.9f << 0.1f << -1
            << "The clutch's Min Output (90%) must not be above its Max Output (10%).";
        // 50 % against 50 % is the boundary: only a minimum strictly above the maximum is
        // reported.
        QTest::newRow("brake ends dragged together") << 2 << 0.0f << 0.5f << 50 << QString();
        // 20 + 100 is 120, so the middle of the range is 60 % and not 50 %.
        QTest::newRow("steering stored off its centre")
            << 0 << 0.2f << 1.0f << -1
            << "The steering's output range (20% to 100%) must rest at its centre: its two ends must add "
               "up to 100%.";
        // 30 + 70 is 100: narrower, but still resting at 50 %.
        QTest::newRow("steering stored narrowed round its centre") << 0 << 0.3f << 0.7f << -1 << QString();
    }

    void outputRangeWarning()
    {
        QFETCH(int, axis);
        QFETCH(float, minOutput);
        QFETCH(float, maxOutput);
        QFETCH(int, draggedMin);
        QFETCH(QString, warning);
        CarControlsRig car;
        AxisConfigDialog d(&car.controller());
        AxisSettings loaded = shapedSettings();
        // Pointers into the loaded record in tab order, so the writes below change that record
        // directly. They have to happen before setSettings reads it.
        AxisConfig* stored[] = {&loaded.steering, &loaded.throttle, &loaded.brake, &loaded.clutch};
        stored[axis]->minOutput = minOutput;
        stored[axis]->maxOutput = maxOutput;
        d.setSettings(loaded);
        // The steering rows use -1, as that tab has no such slider to find.
        if (draggedMin >= 0)
            child<QSlider>(d, "minOutputSlider", axis)->setValue(draggedMin);

        auto* label = child<QLabel>(d, "rangeWarning", axis);
        auto* tab = child<QWidget>(d, "axisTab", axis);
        QCOMPARE(label->isVisibleTo(tab), !warning.isEmpty());
        QCOMPARE(label->text(), warning);
        // The other axes keep their valid ranges from shapedSettings, so a warning on one of them
        // would mean the message was put on the wrong tab.
        for (int other = 0; other < 4; ++other) {
            if (other != axis)
                QVERIFY(child<QLabel>(d, "rangeWarning", other)->isHidden());
        }
        // Looked up on steering whatever the row's axis is, because a pedal's conflict must not
        // bring this button up.
        auto* fullRange = child<QPushButton>(d, "fullRangeBtn", 0);
        QCOMPARE(fullRange->isVisibleTo(tab), axis == 0 && !warning.isEmpty());
        if (warning.isEmpty())
            return;
        if (axis == 0) {
            // Back to the full range; the rest of the steering as it was.
            fullRange->click();
            // Starts from the loaded steering, so inversion, calibration and expo have to survive
            // the click; only the two output ends change.
            AxisConfig expected = loaded.steering;
            expected.minOutput = 0.0f;
            expected.maxOutput = 1.0f;
            QCOMPARE(d.settings().steering, expected);
        } else {
            // The way out for a pedal is its own slider: with the maximum at 100 %, minimums of 60
            // % and 90 % are both valid again.
            child<QSlider>(d, "maxOutputSlider", axis)->setValue(100);
        }
        QVERIFY(!label->isVisibleTo(tab));
        QVERIFY(!fullRange->isVisibleTo(tab));
    }

    // Reset puts all four responses back, names kept; the drive fields, the
    // mapping and the controller stay as they were.
    void resetToDefaultsTouchesOnlyTheResponses()
    {
        CarControlsRig car;
        QVERIFY(car.connected);
        AxisConfigDialog d(&car.controller());
        AxisSettings loaded = shapedSettings();
        // A name unlike the default shows whether the reset keeps the stored name or writes a
        // fresh one.
        loaded.throttle.name = QStringLiteral("Gas");
        loaded.escMode = 2;
        loaded.escNeutral = 1000;
        loaded.pitLimiterValue = 900;
        loaded.gearThrottleLimitPercent[2] = 40;
        d.setSettings(loaded);
        // Taken after loading, so the later comparison covers the reset alone.
        const AxisSettings controllerBefore = car.controller().axisSettings();
        QSignalSpy writes(&car.profiles(), &quorvex::ProfileManager::profileModified);

        child<QPushButton>(d, QStringLiteral("resetDefaultsBtn"))->click();
        // Copies the whole loaded record and replaces just the four responses. The ESC values, the
        // pit limiter and the gear limits therefore have to come through unchanged, and a field
        // added to AxisSettings is covered without touching this test.
        AxisSettings expected = loaded;
        expected.steering = AxisConfig {.name = QStringLiteral("Steering")};
        expected.throttle = AxisConfig {.name = QStringLiteral("Gas")};
        expected.brake = AxisConfig {.name = QStringLiteral("Brake")};
        expected.clutch = AxisConfig {.name = QStringLiteral("Clutch")};
        QCOMPARE(d.settings(), expected);
        // The widgets must follow the record: steering was loaded inverted, and the throttle's
        // maximum was at 80 %.
        QVERIFY(!child<QCheckBox>(d, "invertAxisCheck", 0)->isChecked());
        QCOMPARE(child<QSlider>(d, "maxOutputSlider", 1)->value(), 100);
        // The tab title belongs to the axis and does not take over the record's name, here "Gas".
        QCOMPARE(child<QTabWidget>(d, QStringLiteral("axisTabs"))->tabText(1), QStringLiteral("Throttle"));
        QCOMPARE(writes.count(), 0);
        QCOMPARE(car.controller().axisSettings(), controllerBefore);
    }

    // Shifter page ----------------------------------------------------------------------

    void gearLimitCrsf_data()
    {
        QTest::addColumn<int>("escMode");
        QTest::addColumn<int>("neutral");
        QTest::addColumn<int>("forward");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("crsf");
        // The value is neutral + (forward - neutral) * percent / 100 with the fraction dropped:
        // 992 + 819 * 0.5 is 1401.5, giving 1401. At 33 % it is 992 + 270.27, giving 1262.
        QTest::newRow("standard, half") << 0 << 992 << 1811 << 50 << 1401;
        QTest::newRow("standard, 33 % truncated") << 0 << 992 << 1811 << 33 << 1262;
        QTest::newRow("standard, full") << 0 << 992 << 1811 << 100 << 1811;
        QTest::newRow("standard, none") << 0 << 992 << 1811 << 0 << 992;
        // Mode 0 uses 992 and 1811 whatever the record holds; taking 1000 and 1900 from it would
        // give 1450, as the next row does in mode 2.
        QTest::newRow("standard ignores the record's values") << 0 << 1000 << 1900 << 50 << 1401;
        QTest::newRow("custom end points") << 2 << 1000 << 1900 << 50 << 1450;
        // Forward may lie below neutral. The span is then -500, and 33 % of it takes 165 off 1500.
        QTest::newRow("reversed ESC truncates toward neutral") << 2 << 1500 << 1000 << 33 << 1335;
    }

    void gearLimitCrsf()
    {
        QFETCH(int, escMode);
        QFETCH(int, neutral);
        QFETCH(int, forward);
        QFETCH(int, percent);
        QFETCH(int, crsf);
        AxisSettings s;
        s.escMode = escMode;
        s.escNeutral = neutral;
        s.escFullForward = forward;
        QCOMPARE(AxisConfigDialog::gearLimitCrsf(s, percent), crsf);
    }

    // Each limit edit goes to the controller and the profile at once (and
    // into the working record); Cancel keeps it. Unticking the switch
    // disables the spin boxes and keeps their values.
    void gearLimitsAreWrittenAtOnce()
    {
        CarControlsRig car;
        // Custom end points make the expected labels differ from the standard ones, so a label
        // that ignored the ESC settings would be noticed.
        AxisSettings custom = car.controller().axisSettings();
        custom.escMode = 2;
        custom.escNeutral = 1000;
        custom.escFullForward = 1900;
        car.controller().setAxisSettings(custom);
        {
            // The inner scope destroys the dialog before the last checks, which therefore see only
            // what outlived it.
            AxisConfigDialog d(&car.controller());
            d.setSettings(car.controller().axisSettings());
            auto* enable = child<QCheckBox>(d, QStringLiteral("gearLimitCheck"));
            // Gear limits count from gear 1 at index 0, so index 2 is gear 3. The shifter mapping
            // counts differently: there index 1 is reverse and index 2 is gear 1.
            auto* third = child<QSpinBox>(d, QStringLiteral("gearLimitSpin_2"));
            QVERIFY(!third->isEnabled());
            // A limit of 100 % leaves the full forward value, 1900.
            QCOMPARE(child<QLabel>(d, QStringLiteral("gearCrsfLabel_2"))->text(), QStringLiteral("1900"));

            enable->setChecked(true);
            QVERIFY(third->isEnabled());
            third->setValue(50);
            // 1000 + 900 * 0.5 is 1450.
            QCOMPARE(child<QLabel>(d, QStringLiteral("gearCrsfLabel_2"))->text(), QStringLiteral("1450"));
            QVERIFY(car.controller().axisSettings().gearThrottleLimitEnabled);
            QCOMPARE(car.controller().axisSettings().gearThrottleLimitPercent[2], 50);
            QCOMPARE(car.savedProfile().axisSettings.gearThrottleLimitPercent[2], 50);
            QCOMPARE(d.settings().gearThrottleLimitPercent[2], 50);

            enable->setChecked(false);
            QVERIFY(!third->isEnabled());
            QCOMPARE(third->value(), 50);
            d.reject();
        }
        // Unticking the switch was written at once too, and reject() undid neither that nor the 50
        // %.
        QVERIFY(!car.savedProfile().axisSettings.gearThrottleLimitEnabled);
        QCOMPARE(car.savedProfile().axisSettings.gearThrottleLimitPercent[2], 50);
        QCOMPARE(car.savedProfile().axisSettings.escNeutral, 1000);
    }

    // A limit typed key by key goes to the controller and the profile only
    // once it is whole: Enter (which presses Apply), Tab out of the box or
    // Apply. Cancel and Escape drop it. The arrow keys still write at once.
    void typedLimitGoesInWhole_data()
    {
        QTest::addColumn<QString>("keys"); // typed, or "Down" for the arrow key
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("limit"); // gear 3's afterwards
        // Three ways of finishing the entry, all of which must store it.
        for (const char* end : {"Enter", "Tab", "Apply"})
            QTest::addRow("typed, %s", end) << "50" << end << 50;
        // The default of 100 has to remain when the typed text is dropped.
        for (const char* end : {"Cancel", "Escape"})
            QTest::addRow("typed, %s", end) << "50" << end << 100;
        // One step down from 100 is written before Cancel comes, so Cancel has nothing left to
        // drop.
        QTest::newRow("arrow key, Cancel") << "Down"
                                           << "Cancel" << 99;
    }

    void typedLimitGoesInWhole()
    {
        QFETCH(QString, keys);
        QFETCH(QString, end);
        QFETCH(int, limit);
        CarControlsRig car;
        AxisSettings on = car.controller().axisSettings();
        // The spin box is disabled while the limits are off and would then take neither focus nor
        // keys.
        on.gearThrottleLimitEnabled = true;
        car.controller().setAxisSettings(on);
        AxisConfigDialog d(&car.controller());
        d.setSettings(car.controller().axisSettings());
        // Index 2 is the Shifter page. A widget on a page that is not current is hidden and cannot
        // take the keyboard focus.
        child<QTabWidget>(d, QStringLiteral("deviceTabs"))->setCurrentIndex(2);
        d.show();
        // Focus changes take effect only in the active window, and this test depends on them.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* third = child<QSpinBox>(d, QStringLiteral("gearLimitSpin_2"));
        third->setFocus();
        // The first key then replaces the old 100 instead of being added to its digits.
        third->selectAll();
        // Reads both places a limit ends up, the controller and the saved profile, so a write to
        // only one of them fails the comparison.
        auto written = [&car] {
            return QList<int> {car.controller().axisSettings().gearThrottleLimitPercent[2],
                car.savedProfile().axisSettings.gearThrottleLimitPercent[2]};
        };
        if (keys == QLatin1String("Down")) {
            QTest::keyClick(third, Qt::Key_Down);
            QCOMPARE(written(), (QList<int> {99, 99}));
        } else {
            // After the "5" the box holds a number already, yet a limit of 5 % must not reach the
            // car while the user is about to type the "0".
            for (const QChar key : keys) {
                QTest::keyClick(third, key.toLatin1());
                QCOMPARE(written(), (QList<int> {100, 100}));
            }
        }

        // Cancel gets a real mouse click, which can take the focus from the spin box before the
        // button acts, whereas click() on Apply moves no focus. Cancel has to drop the text even
        // then.
        if (end == QLatin1String("Enter"))
            QTest::keyClick(third, Qt::Key_Return);
        else if (end == QLatin1String("Tab"))
            QTest::keyClick(third, Qt::Key_Tab);
        else if (end == QLatin1String("Apply"))
            child<QPushButton>(d, QStringLiteral("applyBtn"))->click();
        else if (end == QLatin1String("Cancel"))
            QTest::mouseClick(child<QPushButton>(d, QStringLiteral("cancelBtn")), Qt::LeftButton);
        else
            QTest::keyClick(third, Qt::Key_Escape);
        // Closing can take the focus away a little later; checking at once would miss a dropped
        // limit that this late change wrote after all.
        QTest::qWait(50); // the focus leaving the closed dialog
        QCOMPARE(written(), (QList<int> {limit, limit}));
        QCOMPARE(d.settings().gearThrottleLimitPercent[2], limit);
        // The box itself has to return to the stored limit too, not just the record.
        QCOMPARE(third->value(), limit);
    }

    // A gear row shows a limit only while the limits are on, and then names
    // both of its numbers: the throttle share and the channel value.
    void gearLimitsShowWhenOn()
    {
        CarControlsRig car;
        AxisConfigDialog d(&car.controller());
        d.setSettings(car.controller().axisSettings());
        auto* deviceTabs = child<QTabWidget>(d, QStringLiteral("deviceTabs"));
        deviceTabs->setCurrentIndex(2);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto* enable = child<QCheckBox>(d, QStringLiteral("gearLimitCheck"));
        // Sets the starting state explicitly instead of relying on what the profile holds.
        enable->setChecked(false);
        auto* spin = child<QSpinBox>(d, QStringLiteral("gearLimitSpin_0"));
        auto* crsf = child<QLabel>(d, QStringLiteral("gearCrsfLabel_0"));
        // isVisible() is meaningful here because the dialog is shown with the Shifter page in
        // front.
        QVERIFY(!spin->isVisible());
        QVERIFY(!crsf->isVisible());

        enable->setChecked(true);
        QVERIFY(spin->isVisible() && spin->isEnabled());
        QVERIFY(crsf->isVisible());
        // The words shown in the row beside the two numbers.
        QStringList words;
        // The row's fixed words sit beside the spin box under the same parent. The label with the
        // channel value is left out because its text changes with the limit.
        for (const QLabel* label : spin->parentWidget()->findChildren<QLabel*>()) {
            if (label != crsf && label->isVisible())
                words.append(label->text());
        }
        QCOMPARE(words, (QStringList {QStringLiteral("Max throttle"), QStringLiteral("CRSF")}));
    }

    // Two buttons held: the lower one is the gear's, written once.
    void gearDetectionTakesTheLowerButton()
    {
        CarControlsRig car;
        QVERIFY(car.connected);
        ModalBoxes boxes;
        AxisConfigDialog d(&car.controller());
        QSignalSpy changed(&car.controller(), &QuorvexController::shifterMappingChanged);
        // The higher button goes down first, so a detection that took the earliest press would
        // pick 12 and fail.
        QVERIFY(car.hold(car.shifter, 12, true));
        QVERIFY(car.hold(car.shifter, 9, true));

        auto* detect = child<QPushButton>(d, QStringLiteral("detectGearBtn_2"));
        detect->click();
        // Still waiting right after the click although both buttons are down: the detection
        // samples later, not inside the click.
        QCOMPARE(detect->text(), QStringLiteral("Press gear..."));
        QTRY_COMPARE(detect->text(), QStringLiteral("Detected!"));
        QCOMPARE(child<QLabel>(d, QStringLiteral("gearPill_2"))->text(), QStringLiteral("Button 9"));
        // One signal shows that the second held button did not cause another write.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(car.controller().shifterMapping().buttonIndex[2], 9);
        QCOMPARE(car.savedProfile().deviceConnections.shifter.shifterMapping.buttonIndex[2], 9);
        QCOMPARE(boxes.count(), 0);
        // "Detected!" is only brief feedback, after which the button is ready for another
        // detection.
        QTRY_COMPARE(detect->text(), QStringLiteral("Detect"));
    }

    // Detect on R with the lever still in gear 1: the button is gear 1's.
    // Listening goes on while the lever may be on its way; at the time
    // limit the user is asked, and only a yes moves the button, leaving
    // gear 1 without one. Never one button on two positions.
    void gearDetectionNeverDoublesAButton_data()
    {
        QTest::addColumn<int>("answer"); // QDialogButtonBox::StandardButton
        QTest::addColumn<int>("reverse"); // the positions' buttons after
        QTest::addColumn<int>("firstGear");
        QTest::addColumn<QStringList>("pills"); // R's, gear 1's
        // Reverse starts with button 7 and gear 1 with button 0; a refusal leaves both alone.
        QTest::newRow("refused") << int(QDialogButtonBox::No) << 7 << 0
                                 << QStringList {"Button 7", "Button 0"};
        // -1 means the position has no button, which the pill shows as "None".
        QTest::newRow("moved") << int(QDialogButtonBox::Yes) << 0 << -1 << QStringList {"Button 0", "None"};
    }

    void gearDetectionNeverDoublesAButton()
    {
        QFETCH(int, answer);
        QFETCH(int, reverse);
        QFETCH(int, firstGear);
        QFETCH(QStringList, pills);

        CarControlsRig car;
        QVERIFY(car.connected);
        // Called after the rig is built, because the rig remembers the timing it finds and
        // restores it at the end. Set earlier, the short limit would be what it restores.
        CarControlsRig::setDetectionLimits(300);
        ModalBoxes boxes;
        // Prepared before the detection starts, as the question comes up by itself when the limit
        // runs out.
        boxes.answerNext(QDialogButtonBox::StandardButton(answer));
        AxisConfigDialog d(&car.controller());
        QVERIFY(car.hold(car.shifter, 0, true)); // gear 1

        child<QPushButton>(d, QStringLiteral("detectGearBtn_1"))->click();
        QTRY_COMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().at(0).title, QStringLiteral("Button Already Used"));
        QCOMPARE(boxes.seen().at(0).text,
            QStringLiteral("Button 0 is already set for Gear 1. Use it for Reverse instead? Gear 1 then has "
                           "no button."));
        const auto& buttons = car.controller().shifterMapping().buttonIndex;
        QCOMPARE(buttons[1], reverse);
        QCOMPARE(buttons[2], firstGear);
        QCOMPARE(child<QLabel>(d, QStringLiteral("gearPill_1"))->text(), pills.at(0));
        QCOMPARE(child<QLabel>(d, QStringLiteral("gearPill_2"))->text(), pills.at(1));
        const quorvex::DeviceConfig saved = car.savedProfile().deviceConnections.shifter;
        // After a refusal the profile must not gain a mapping of its own; after a yes it holds the
        // same mapping as the controller.
        QCOMPARE(saved.hasCustomShifterMapping, answer == int(QDialogButtonBox::Yes));
        if (saved.hasCustomShifterMapping)
            QCOMPARE(saved.shifterMapping, car.controller().shifterMapping());
        QCOMPARE(boxes.count(), 1);
    }

    // The lever leaves gear 1 for a button no position has while the
    // detection listens: that one is taken, with no question.
    void gearDetectionWaitsForTheLever()
    {
        CarControlsRig car;
        QVERIFY(car.connected);
        // Far longer than QTRY_COMPARE waits, so the time limit cannot bring up the question and
        // only the lever's move can end the detection.
        CarControlsRig::setDetectionLimits(60000);
        ModalBoxes boxes;
        AxisConfigDialog d(&car.controller());
        QVERIFY(car.hold(car.shifter, 0, true)); // gear 1
        auto* detect = child<QPushButton>(d, QStringLiteral("detectGearBtn_1"));
        detect->click();
        // Several refresh periods pass with gear 1's button held, enough to show that a button
        // already in use does not end the listening.
        QTest::qWait(4 * quorvex::DialogTiming::current().liveRefreshMs); // it looks, and keeps listening
        QCOMPARE(detect->text(), QStringLiteral("Press gear..."));

        // Released before the next one is pressed, as a lever does it. With both held, the lower
        // button 0 would still be in play.
        QVERIFY(car.hold(car.shifter, 0, false));
        QVERIFY(car.hold(car.shifter, 11, true));
        QTRY_COMPARE(detect->text(), QStringLiteral("Detected!"));
        QCOMPARE(car.controller().shifterMapping().buttonIndex[1], 11);
        // Gear 1 keeps its button, since nothing was taken from it.
        QCOMPARE(car.controller().shifterMapping().buttonIndex[2], 0);
        QCOMPARE(boxes.count(), 0);
    }

    void gearDetectionRefusalsAndTimeout()
    {
        // The shifter is plugged but not connected, which is the state the refusal is for.
        CarControlsRig car(true, true, false);
        CarControlsRig::setDetectionLimits(100);
        ModalBoxes boxes;
        AxisConfigDialog d(&car.controller());
        auto* detect = child<QPushButton>(d, QStringLiteral("detectGearBtn_1"));
        detect->click();
        QCOMPARE(boxes.titles(), QStringList {"No Device"});
        QCOMPARE(detect->text(), QStringLiteral("Detect"));

        // From here the same button has a device to listen to, with nothing pressed on it.
        QVERIFY(car.controller().connectShifter(car.rig.deviceIndex(car.shifter)));
        // Drops the first box from the record, so the next comparison sees only the title that
        // follows.
        boxes.clear();
        const quorvex::ShifterMapping before = car.controller().shifterMapping();
        detect->click();
        QTRY_COMPARE(boxes.titles(), QStringList {"No Button Detected"});
        QCOMPARE(detect->text(), QStringLiteral("Detect"));
        QVERIFY(detect->isEnabled());
        QCOMPARE(child<QLabel>(d, QStringLiteral("gearPill_1"))->text(), QStringLiteral("Button 7"));
        // A detection that times out must leave the whole mapping alone, not just the position it
        // was started for.
        QCOMPARE(car.controller().shifterMapping(), before);
    }

    void escInfoShowsTheReference()
    {
        CarControlsRig car(false, false, false);
        // Set up before the click, so that the box the click opens is recorded.
        ModalBoxes boxes;
        AxisConfigDialog d(&car.controller());
        child<QPushButton>(d, QStringLiteral("escInfoBtn"))->click();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().at(0).title, QStringLiteral("ESC Configuration Reference"));
        QVERIFY(boxes.seen().at(0).text.contains(QStringLiteral("Neutral: 992\nFull Forward (100%%): 1811")));
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included after the class;
// without it the Q_OBJECT members are not defined and the test does not link.
VELT_TEST_MAIN(TestAxisCalibration)
#include "tst_axiscalibration.moc"
