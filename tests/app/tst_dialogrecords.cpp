// What a settings dialog stores, a client can send back: each dialog's
// record, stored as the window stores it, read over the remote API and sent
// back as read and with one member changed, is taken. A value the API
// refuses, the dialog refuses too, in the same words.

#include "support/testmain.h"

#include "api/wsaxishandler.h"
#include "api/wshelicopterhandler.h"
#include "api/wsledhandler.h"
#include "controller/quorvexcontroller.h"
#include "dialogs/axisconfigdialog.h"
#include "dialogs/colorwheelwidget.h"
#include "dialogs/ledconfigdialog.h"
#include "heli/helicopterconfigdialog.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "link/inputdevice.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/modalboxes.h"
#include "support/widgetprobes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <functional>

using quorvex::AxisConfigDialog;
using quorvex::QuorvexController;
using velt::test::child;
using velt::test::ControllerRig;
using velt::test::ModalBoxes;

namespace {

// Gives an empty object when "data" is missing or is not an object, since that is what toObject()
// does with such a value.
QJsonObject dataOf(const QJsonObject& reply)
{
    return reply.value("data").toObject();
}

// `record` sent back through `set`, as read and then with `change` made to
// it: both taken, the first changing nothing that `get` reads.
void sentBackTaken(quorvex::WsHandler& api, const QString& get, const QString& set,
    const std::function<void(QJsonObject&)>& change)
{
    // A failed QCOMPARE returns from this function only, not from the test that called it, so each
    // test makes this call its last step.
    const QJsonObject read = dataOf(api.handleEvent(get, {}));
    // The whole reply is compared, so an extra member fails the test just as a false "success"
    // does.
    QCOMPARE(api.handleEvent(set, read), QJsonObject({{"event", set}, {"success", true}}));
    // Reading again catches a set that reports success yet rounds, drops or adds something on the
    // way into the controller.
    QCOMPARE(dataOf(api.handleEvent(get, {})), read);
    QJsonObject changed = read;
    // The change is made on a copy of what was read, so the other members go back untouched. The
    // last comparison is exact, so `change` must pick a value that storing does not alter.
    change(changed);
    QCOMPARE(api.handleEvent(set, changed), QJsonObject({{"event", set}, {"success", true}}));
    QCOMPARE(dataOf(api.handleEvent(get, {})), changed);
}

// What the Apply of a dialog said, in the order it said it.
QStringList textsSeen(const ModalBoxes& boxes)
{
    QStringList texts;
    // The order is kept, so comparing with an expected list checks the number of boxes and their
    // sequence as well as the words.
    for (const ModalBoxes::Seen& seen : boxes.seen())
        texts.append(seen.text);
    return texts;
}

// Names the control movements of one row of axisSettings(). SteeringOffCentreMended is the one
// that also alters the controller's record before the dialog is built.
enum class AxisEdit { LowEnds, HighEnds, CalibratedAtTheEnds, ThrottleUpsideDown, SteeringOffCentreMended };

// ZonesUpToTheBound exercises the limit on range zones, EverythingAtItsEnds the remaining
// controls.
enum class LedEdit { ZonesUpToTheBound, EverythingAtItsEnds };

// Also decides which dialog is built: Calibration and RollOffCentreMended share
// HelicopterConfigDialog, the two FlySettings values share HelicopterFlySettingsDialog, and Curves
// and Arming have one each.
enum class HeliEdit { Calibration, RollOffCentreMended, FlySettingsLow, FlySettingsHigh, Curves, Arming };

} // namespace

// Each test runs once per row of the _data slot that bears its name, and goes the same way: a
// fresh rig, a dialog loaded from the controller, the row's edit, a click on Apply or Save, the
// result stored in the controller, then sentBackTaken() over the API handler. The dialogs only
// hand back settings; storing them is done here, in the window's place.
class TestDialogRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Axis Configuration's Calibration view, applied as the window applies
    // it; a record the dialog will not store leaves the controller's as it
    // was.
    void axisSettings_data()
    {
        QTest::addColumn<AxisEdit>("edit");
        QTest::addColumn<QString>("refused"); // what Apply says; empty: stored
        QTest::newRow("every control at its low end") << AxisEdit::LowEnds << QString();
        QTest::newRow("every control at its high end") << AxisEdit::HighEnds << QString();
        QTest::newRow("calibrated with the controls at their ends")
            << AxisEdit::CalibratedAtTheEnds << QString();
        // The one row that expects a refusal. Its text is compared word for word, and the 60% and
        // 40% in it are the slider values set in axisSettings().
        QTest::newRow("throttle Min Output dragged above its Max Output")
            << AxisEdit::ThrottleUpsideDown
            << "The throttle's Min Output (60%) must not be above its Max Output (40%).";
        QTest::newRow("a stored steering range off its centre, put back to the full range")
            << AxisEdit::SteeringOffCentreMended << QString();
    }

    void axisSettings()
    {
        QFETCH(AxisEdit, edit);
        QFETCH(QString, refused);
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        // The plugged devices' handles are kept because deviceIndex() needs them for connecting,
        // and the calibration row needs them again to move raw axes.
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)) && c.connectPedals(rig.deviceIndex(pedals)));
        if (edit == AxisEdit::SteeringOffCentreMended) {
            // As a file from before the API's rule holds it.
            quorvex::AxisSettings stored = c.axisSettings();
            // With the maximum at 100% the ends now add up to 120%, not 100%, which is what the
            // range warning reports.
            stored.steering.minOutput = 0.2f;
            c.setAxisSettings(stored);
        }
        // Taken after the seeding above, so a refused Apply is compared with what the controller
        // really held when the dialog opened.
        const quorvex::AxisSettings before = c.axisSettings();

        AxisConfigDialog d(&c);
        d.setSettings(c.axisSettings());
        // Sets the three pedal axes alike. Axis 0, the steering, is left out because its output
        // range has a rule of its own: its ends must add up to 100%.
        auto pedalsAt = [&](int deadzone, int minOutput, int maxOutput, int curve, int exponent) {
            for (int axis = 1; axis <= 3; ++axis) {
                child<QSlider>(d, "deadzoneSlider", axis)->setValue(deadzone);
                child<QSlider>(d, "minOutputSlider", axis)->setValue(minOutput);
                child<QSlider>(d, "maxOutputSlider", axis)->setValue(maxOutput);
                child<QComboBox>(d, "curveCombo", axis)->setCurrentIndex(curve);
                child<QSlider>(d, "exponentSlider", axis)->setValue(exponent);
            }
        };
        switch (edit) {
        case AxisEdit::LowEnds:
            // Minimum and maximum are both 0 here and both 100 in the next case. Equal ends are
            // taken, since only a minimum above its maximum is refused.
            pedalsAt(0, 0, 0, 1, 10);
            break;
        case AxisEdit::HighEnds:
            pedalsAt(50, 100, 100, 2, 40);
            for (int axis = 0; axis <= 3; ++axis)
                child<QCheckBox>(d, "invertAxisCheck", axis)->setChecked(true);
            break;
        case AxisEdit::CalibratedAtTheEnds:
            for (int axis = 0; axis <= 3; ++axis) {
                child<QCheckBox>(d, "calibrationCheck", axis)->setChecked(true);
                // Axis 0 is read from the wheel base and axes 1 to 3 from the pedals. The device's
                // mapping then tells which raw axis feeds the logical one, as setRawAxis() works
                // on raw axes.
                quorvex::InputDevice* input = axis == 0 ? c.wheelBase() : c.pedals();
                const int rawAxis = input->axisMapping().map[size_t(axis)];
                for (const auto& [point, value] :
                    {std::pair {"calibrationMinBtn", -1.0}, std::pair {"calibrationMaxBtn", 1.0}}) {
                    // The order counts: the raw value is set, poll() lets the device take it in,
                    // and only then is the button pressed to capture it. Min is captured at -1.0
                    // and Max at 1.0.
                    rig.devices().setRawAxis(axis == 0 ? wheel : pedals, rawAxis, value);
                    input->poll();
                    child<QPushButton>(d, point, axis)->click();
                }
            }
            // The loop left the wheel at 1.0, so the centre is captured at the same end as the
            // maximum, the most lopsided calibration the buttons can give.
            child<QPushButton>(d, "calibrationCenterBtn", 0)->click();
            break;
        case AxisEdit::ThrottleUpsideDown:
            // The sliders do not hold each other back, so 60 over 40 can be set; the conflict
            // comes up at Apply.
            child<QSlider>(d, "minOutputSlider", 1)->setValue(60);
            child<QSlider>(d, "maxOutputSlider", 1)->setValue(40);
            break;
        case AxisEdit::SteeringOffCentreMended:
            // Checked before any control is touched: loading the stored range is enough to show
            // the warning.
            QCOMPARE(child<QLabel>(d, "rangeWarning", 0)->text(),
                QStringLiteral("The steering's output range (20% to 100%) must rest at its centre: its two "
                               "ends must add up to 100%."));
            child<QPushButton>(d, "fullRangeBtn", 0)->click();
            break;
        }

        // Must exist before the click, so that a message box opened by Apply is recorded and does
        // not wait for a user.
        ModalBoxes boxes;
        child<QPushButton>(d, QStringLiteral("applyBtn"))->click();
        QCOMPARE(textsSeen(boxes), refused.isEmpty() ? QStringList() : QStringList {refused});
        // Rejected is also the result of a dialog that was never closed, so for a refusal this
        // says that Apply did not accept it.
        QCOMPARE(d.result(), refused.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
        if (d.result() == QDialog::Accepted)
            c.setAxisSettings(quorvex::AxisSettings(d.settings()));
        else
            QCOMPARE(c.axisSettings(), before);

        // Runs for the refused row too, where the record sent back is the one the controller
        // already had.
        quorvex::WsAxisHandler api(&c, nullptr);
        sentBackTaken(api, QStringLiteral("get_axis_settings"), QStringLiteral("set_axis_settings"),
            [](QJsonObject& settings) {
                // Qt's JSON containers are values, so toArray() and toObject() give copies. The
                // edited axis has to be put back into the array, and the array into the settings,
                // or the change would be lost.
                QJsonArray axes = settings.value("axes").toArray();
                QJsonObject brake = axes.at(2).toObject();
                // 0.25 is exact in binary, in float as in double, so it reads back equal. A value
                // such as 0.3 would differ after passing through a float.
                brake.insert("deadzone", 0.25);
                axes.replace(2, brake);
                settings.insert("axes", axes);
            });
    }

    // Configure LED Strip, saved as the window saves it.
    void ledSettings_data()
    {
        QTest::addColumn<LedEdit>("edit");
        QTest::newRow("zones added up to the bound") << LedEdit::ZonesUpToTheBound;
        QTest::newRow("every control at its end, a colour on the last LED") << LedEdit::EverythingAtItsEnds;
    }

    void ledSettings()
    {
        QFETCH(LedEdit, edit);
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        quorvex::LedConfigDialog d(&c);
        d.setSettings(c.ledSettings());
        auto* addZone = child<QPushButton>(d, QStringLiteral("addZoneBtn"));
        switch (edit) {
        case LedEdit::ZonesUpToTheBound:
            child<QComboBox>(d, QStringLiteral("modeCombo"))->setCurrentIndex(2);
            // More clicks than the bound of 8 allows. click() does nothing on a disabled button,
            // so the surplus ones add no zone.
            for (int i = 0; i < 12; ++i)
                addZone->click();
            QCOMPARE(d.settings().rangeZones.size(), 8);
            QVERIFY(!addZone->isEnabled());
            QCOMPARE(addZone->toolTip(), QStringLiteral("At most 8 zones"));
            break;
        case LedEdit::EverythingAtItsEnds:
            // Raised before the LEDs are stepped through below, so that there is a hundredth one
            // to reach.
            child<QSpinBox>(d, QStringLiteral("ledCountSpin"))->setValue(100);
            child<QSlider>(d, QStringLiteral("brightnessSlider"))->setValue(0);
            child<QSlider>(d, QStringLiteral("activeSlider"))->setValue(0);
            child<QCheckBox>(d, QStringLiteral("powerCheck"))->setChecked(false);
            child<QComboBox>(d, QStringLiteral("powerButtonCombo"))->setCurrentIndex(32); // button 31
            child<QComboBox>(d, QStringLiteral("modeCombo"))->setCurrentIndex(1);
            // From the first LED, 99 steps lead to the last of 100.
            for (int i = 0; i < 99; ++i)
                child<QPushButton>(d, QStringLiteral("nextLedBtn"))->click();
            // The wheel's signal is emitted directly in place of a mouse pick. It comes after the
            // stepping because the colour is meant for the LED selected by then.
            Q_EMIT child<quorvex::ColorWheelWidget>(d, QStringLiteral("colorWheel"))->colorChanged(Qt::red);
            QVERIFY(addZone->isEnabled());
            break;
        }
        child<QPushButton>(d, QStringLiteral("saveSettingsBtn"))->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // Unlike the axis and helicopter setters, this one takes the record as loaded along with
        // the edited one.
        c.changeLedSettings(d.loadedSettings(), d.settings());

        quorvex::WsLedHandler api(&c, nullptr);
        sentBackTaken(api, QStringLiteral("get_led_settings"), QStringLiteral("set_led_settings"),
            [](QJsonObject& settings) { settings.insert("brightness", 50); });
    }

    // The helicopter's dialogs, applied as its page applies them.
    void helicopterConfig_data()
    {
        QTest::addColumn<HeliEdit>("edit");
        QTest::newRow("calibration at its ends") << HeliEdit::Calibration;
        QTest::newRow("a stored roll range off its centre, put back to the full range")
            << HeliEdit::RollOffCentreMended;
        QTest::newRow("fly settings at their low ends") << HeliEdit::FlySettingsLow;
        QTest::newRow("fly settings at their high ends") << HeliEdit::FlySettingsHigh;
        QTest::newRow("curves at their ends") << HeliEdit::Curves;
        QTest::newRow("arm switch at its ends") << HeliEdit::Arming;
    }

    void helicopterConfig()
    {
        QFETCH(HeliEdit, edit);
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        // A fresh rig is not relied on to be in helicopter mode; an active profile of this vehicle
        // type puts it there, and the next line makes sure.
        c.profileManager()->ensureActiveForVehicleType(
            QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        QVERIFY(c.isHelicopterMode());
        if (edit == HeliEdit::RollOffCentreMended) {
            quorvex::HelicopterConfig stored = c.helicopterConfig();
            // Gives a range of 0% to 10%, whose ends add up to 10% where 100% is asked for.
            stored.rollConfig.maxOutput = 0.1f;
            c.setHelicopterConfig(stored);
        }

        // Owns whichever dialog the row builds, while each case keeps a typed pointer for
        // setSettings(). Declared after the rig, it is destroyed first, so a dialog holding the
        // controller's address never outlives the controller.
        std::unique_ptr<QDialog> dialog;
        switch (edit) {
        case HeliEdit::Calibration:
        case HeliEdit::RollOffCentreMended: {
            auto* d = new quorvex::HelicopterConfigDialog(&c);
            dialog.reset(d);
            d->setSettings(c.helicopterConfig());
            if (edit == HeliEdit::RollOffCentreMended) {
                QCOMPARE(child<QLabel>(*d, "rangeWarning", 0)->text(),
                    QStringLiteral(
                        "The roll's output range (0% to 10%) must rest at its centre: its two ends "
                        "must add up to 100%."));
                child<QPushButton>(*d, "fullRangeBtn", 0)->click();
                // Leaves the switch early, so that the button is the only control moved and Apply
                // judges the mended range alone.
                break;
            }
            for (int fn = 0; fn < 4; ++fn) {
                child<QCheckBox>(*d, "reverseCheck", fn)->setChecked(true);
                child<QSlider>(*d, "deadzoneSlider", fn)->setValue(50);
                child<QSlider>(*d, "sensitivitySlider", fn)->setValue(400);
            }
            break;
        }
        case HeliEdit::FlySettingsLow:
        case HeliEdit::FlySettingsHigh: {
            auto* d = new quorvex::HelicopterFlySettingsDialog;
            dialog.reset(d);
            d->setSettings(c.helicopterConfig());
            const bool low = edit == HeliEdit::FlySettingsLow;
            for (const char* name : {"idleSlider", "maxSlider", "rollExpoSlider", "pitchExpoSlider",
                     "rudderExpoSlider", "beginnerSlider", "sportSlider", "threeDSlider", "rampSlider"}) {
                auto* slider = child<QSlider>(*d, QLatin1String(name));
                // The ends are asked of each slider, so the test follows when a range in the
                // dialog changes.
                slider->setValue(low ? slider->minimum() : slider->maximum());
            }
            child<QComboBox>(*d, QStringLiteral("modeCombo"))->setCurrentIndex(low ? 0 : 2);
            child<QCheckBox>(*d, QStringLiteral("softStartCheck"))->setChecked(!low);
            break;
        }
        case HeliEdit::Curves: {
            auto* d = new quorvex::HelicopterCurvesDialog;
            dialog.reset(d);
            d->setSettings(c.helicopterConfig());
            for (const QString& curve : {QStringLiteral("pitch"), QStringLiteral("throttle")}) {
                child<QCheckBox>(*d, curve + QStringLiteral("EnableCheck"))->setChecked(true);
                for (int i = 0; i < 5; ++i) {
                    auto* point = child<QSpinBox>(*d, curve + QStringLiteral("Point_%1").arg(i));
                    // Even points go to their minimum and odd ones to their maximum, so the five
                    // run low, high, low, high, low: the steepest curve the spin boxes allow.
                    point->setValue(i % 2 ? point->maximum() : point->minimum());
                }
            }
            auto* motor = child<QComboBox>(*d, QStringLiteral("motorChannelCombo"));
            // The last entry, however many channels the list offers.
            motor->setCurrentIndex(motor->count() - 1);
            break;
        }
        case HeliEdit::Arming: {
            auto* d = new quorvex::HelicopterElrsDialog;
            dialog.reset(d);
            d->setSettings(c.helicopterConfig());
            child<QCheckBox>(*d, QStringLiteral("armCheck"))->setChecked(true);
            auto* armed = child<QSpinBox>(*d, QStringLiteral("armedSpin"));
            // Armed at its highest and safe at its lowest puts the two values as far apart as the
            // spin boxes let them be.
            armed->setValue(armed->maximum());
            auto* safe = child<QSpinBox>(*d, QStringLiteral("safeSpin"));
            safe->setValue(safe->minimum());
            break;
        }
        }
        ModalBoxes boxes;
        child<QPushButton>(*dialog, QStringLiteral("applyBtn"))->click();
        QCOMPARE(textsSeen(boxes), QStringList());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // settings() is called on the concrete type, so the dialog is cast back to what the switch
        // built. The last branch needs no test, as only HelicopterElrsDialog is left. Each dialog
        // returns a whole HelicopterConfig, not just the part it shows.
        quorvex::HelicopterConfig applied;
        if (auto* d = qobject_cast<quorvex::HelicopterConfigDialog*>(dialog.get()))
            applied = d->settings();
        else if (auto* fly = qobject_cast<quorvex::HelicopterFlySettingsDialog*>(dialog.get()))
            applied = fly->settings();
        else if (auto* curves = qobject_cast<quorvex::HelicopterCurvesDialog*>(dialog.get()))
            applied = curves->settings();
        else
            applied = qobject_cast<quorvex::HelicopterElrsDialog*>(dialog.get())->settings();
        // The controller can turn a configuration down, so its answer is checked before the API
        // reads the record back.
        QVERIFY(c.setHelicopterConfig(applied));

        quorvex::WsHelicopterHandler api(&c, nullptr);
        sentBackTaken(api, QStringLiteral("get_helicopter_config"), QStringLiteral("set_helicopter_config"),
            [](QJsonObject& config) {
                // The nested object is a copy here as well, and goes back into the configuration
                // after the edit.
                QJsonObject fly = config.value("fly").toObject();
                fly.insert("softStartSec", 5);
                config.insert("fly", fly);
            });
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included at the end,
// where the class is already defined.
VELT_TEST_MAIN(TestDialogRecords)
#include "tst_dialogrecords.moc"
