// The helicopter's fly settings, curves and arming dialogs: what each control
// shows of a record, that loading changes nothing (also where a control
// cannot show a stored value), and that each control writes its own field
// and no other.

#include "support/testmain.h"

#include "heli/curvepreviewwidget.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "helirig.h"
#include "support/widgetprobes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>

#include <functional>
#include <memory>

using quorvex::ButtonMapping;
using quorvex::CurvePreviewWidget;
using quorvex::HeliArmSwitch;
using quorvex::HelicopterConfig;
using quorvex::HelicopterCurvesDialog;
using quorvex::HelicopterElrsDialog;
using quorvex::HelicopterFlySettingsDialog;
using velt::test::child;
using velt::test::flushPaints;
using velt::test::PaintCounter;

namespace {

using Edit = std::function<void(HelicopterConfig&)>;
using Act = std::function<void(QDialog&)>;

// The helpers and tests use the result without a null check, so the name has to belong to a T
// inside the dialog.
template<typename T>
T* get(QDialog& d, const QString& name)
{
    return child<T>(d, name);
}

// Takes the base name of a row, so "idle" finds "idleSlider"; label() below adds its own suffix to
// the same base name. A data row can therefore name a slider and its read-out with one string.
QSlider* slider(QDialog& d, const QString& name)
{
    return get<QSlider>(d, name + QStringLiteral("Slider"));
}

// Returns the text rather than the widget, because the read-out can differ from the slider: for an
// idle of 0.7 the slider stands at 50 while this gives "70%".
QString label(QDialog& d, const QString& name)
{
    return get<QLabel>(d, name + QStringLiteral("Label"))->text();
}

// The curve is "pitch" or "throttle" and i is the 0-based index into the record's five points, so
// ("pitch", 3) is the spin box "pitchPoint_3" for pitchCurve.points[3].
QSpinBox* point(QDialog& d, const QString& curve, int i)
{
    return get<QSpinBox>(d, curve + QStringLiteral("Point_%1").arg(i));
}

// "Lights" on a channel, with an input (an inert one without).
ButtonMapping lights(int channel, int input = 3)
{
    // The channel is 0-based: 6 here is CH7 in the dialogs' texts. An input of -1 gives the inert
    // mapping, which holds no channel against the motor or the arm switch.
    ButtonMapping m;
    m.name = QStringLiteral("Lights");
    m.buttonIndex = input;
    m.channel = channel;
    return m;
}

// The curves dialog or the arming dialog as the page opens it: the
// profile's mappings, then its record.
struct ChannelDialog {
    // The two dialog classes are handled through one type here, so a test can run the same steps
    // on either and choose with a flag. The mappings go in before the record, so that they are
    // known when the record is loaded and a stored clash can be reported straight away.
    ChannelDialog(bool curves, const HelicopterConfig& record, const ButtonMapping& mapping)
    {
        quorvex::ButtonMappings mappings;
        mappings.mappings = {mapping};
        if (curves) {
            auto* d = new HelicopterCurvesDialog;
            d->setButtonMappings(mappings);
            d->setSettings(record);
            // The accessor is called on the concrete dialog type, which the QDialog pointer below
            // no longer shows, so it is kept as a function. It captures the raw pointer, which is
            // valid as long as the unique_ptr in `dialog` owns the object.
            settings = [d] { return d->settings(); };
            dialog.reset(d);
        } else {
            auto* d = new HelicopterElrsDialog;
            d->setButtonMappings(mappings);
            d->setSettings(record);
            settings = [d] { return d->settings(); };
            dialog.reset(d);
        }
        // Both pointers belong to the dialog's widget tree and are borrowed here; they dangle once
        // `dialog` is reset. The warning label has the same name in both dialogs, the channel
        // combo does not.
        combo = get<QComboBox>(
            *dialog, curves ? QStringLiteral("motorChannelCombo") : QStringLiteral("armChannelCombo"));
        warning = get<QLabel>(*dialog, QStringLiteral("channelWarningLabel"));
    }
    // Looks the channel up by the item's data, the 0-based number, so pick(6) selects CH7. The
    // channel must be one the combo offers: findData() gives -1 for another, and that would clear
    // the selection.
    void pick(int channel) { combo->setCurrentIndex(combo->findData(channel)); }
    // Goes through the button, so the dialog's own check of the channel runs; the outcome is then
    // read from dialog->result().
    void apply() { get<QPushButton>(*dialog, QStringLiteral("applyBtn"))->click(); }

    std::unique_ptr<QDialog> dialog;
    std::function<HelicopterConfig()> settings;
    QComboBox* combo = nullptr;
    QLabel* warning = nullptr;
};

// A record that differs from the defaults everywhere the dialogs look, so
// a control that writes a field it does not own is caught.
HelicopterConfig unusual()
{
    // The flags are set opposite to what the rows of flyControlWritesItsField and
    // curvesControlWritesItsField switch them to. A check box that already stood at the wanted
    // state would emit nothing, and its row would prove nothing. The arm switch is left at its
    // defaults.
    HelicopterConfig c;
    c.throttleConfig.minOutput = 0.12f;
    c.throttleConfig.maxOutput = 0.88f;
    c.rollConfig.expo = 0.21f;
    c.pitchConfig.expo = 0.33f;
    c.rudderConfig.expo = 0.14f;
    // Rates on, then beginner 40, sport 70 and 3D 90 in percent, and mode 1, which is Sport.
    // flySwitchesEnableWithoutChangingValues reads the 70 and the 1 back from the controls.
    c.dualRates = {true, 40, 70, 90, 1};
    c.armAtIdle = false;
    c.softStart = true;
    c.softStartSec = 4;
    c.pitchCurve = {true, {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}};
    // Two different curves, both on, so that a spin box or preview wired to the wrong curve shows
    // up in a comparison. The motor channel 7 is CH8.
    c.throttleCurve = {true, {0.0f, 0.6f, 0.7f, 0.8f, 0.95f}};
    c.motorChannel = 7;
    return c;
}

} // namespace

// These let the types travel through the test's data columns, which hold QVariants. The macro
// specialises a Qt template and so has to stand at global scope, after the unnamed namespace is
// closed.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Act)
Q_DECLARE_METATYPE(HeliArmSwitch)
Q_DECLARE_METATYPE(ButtonMapping)

class TestHeliSettingsDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fly settings ----------------------------------------------------------------------

    void flyLoadShowsAndKeepsTheRecord_data()
    {
        // Qt Test runs the slot without the suffix once for each row added here. The column names
        // and types must match the QFETCH lines there exactly, or the fetch fails at run time.
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("enabled");
        // The position is what the slider can show and the text is what the record holds; they
        // part where a value lies outside the slider's range. The text is decoded as UTF-8, the
        // control's name as Latin-1.
        const auto row = [](const char* name, Edit edit, const char* control, int position, const char* shown,
                             bool enabled = true) {
            QTest::newRow(name) << edit << QString::fromLatin1(control) << position
                                << QString::fromUtf8(shown) << enabled;
        };
        // The plain case: the record stores a fraction and the slider whole percent, so 0.15 is
        // position 15 and "15%".
        row(
            "idle", [](HelicopterConfig& c) { c.throttleConfig.minOutput = 0.15f; }, "idle", 15, "15%");
        // The slider ends at 50, so 70 is clamped there, while the label still tells the stored
        // 70%.
        row(
            "idle above its range shows its value",
            [](HelicopterConfig& c) { c.throttleConfig.minOutput = 0.7f; }, "idle", 50, "70%");
        // The other end: this slider starts at 50, so a stored 30 % sits at its lower stop.
        row(
            "max below its range", [](HelicopterConfig& c) { c.throttleConfig.maxOutput = 0.3f; }, "max", 50,
            "30%");
        // 0.125 is exact in binary, so 12.5 is a true tie: rounding half to even would give 12,
        // the expected result is 13.
        row(
            "rounded half away from zero", [](HelicopterConfig& c) { c.rollConfig.expo = 0.125f; },
            "rollExpo", 13, "13%");
        row(
            "rudder expo", [](HelicopterConfig& c) { c.rudderConfig.expo = 0.2f; }, "rudderExpo", 20, "20%");
        row(
            "sport", [](HelicopterConfig& c) { c.dualRates.sportPct = 75; }, "sport", 75, "75%");
        // The rates are stored as whole percent, not as fractions. The slider starts at 10, so 5
        // is shown at its lower stop with its own value in the label.
        row(
            "beginner below its range", [](HelicopterConfig& c) { c.dualRates.beginnerPct = 5; }, "beginner",
            10, "5%");
        row(
            "rates off: shown, disabled",
            [](HelicopterConfig& c) {
                // 95 lies within the slider's range, so the row tests just the switch: the control
                // is greyed out but keeps showing its value.
                c.dualRates.enabled = false;
                c.dualRates.threeDPct = 95;
            },
            "threeD", 95, "95%", false);
        // Soft start is off in a default record, so the ramp is disabled without the row saying
        // so. Its unit is seconds, one step for each.
        row(
            "soft start off: ramp shown, disabled", [](HelicopterConfig& c) { c.softStartSec = 6; }, "ramp",
            6, "6 s", false);
        row(
            "ramp beyond its range",
            [](HelicopterConfig& c) {
                // Soft start has to be on here, as the row expects an enabled slider; 30 is
                // clamped to the upper stop at 10.
                c.softStart = true;
                c.softStartSec = 30;
            },
            "ramp", 10, "30 s");
    }

    // Loads a default record with one edit and compares the whole record, then the one control the
    // row names.
    void flyLoadShowsAndKeepsTheRecord()
    {
        QFETCH(Edit, edit);
        QFETCH(QString, control);
        QFETCH(int, position);
        QFETCH(QString, shown);
        QFETCH(bool, enabled);
        HelicopterConfig record;
        edit(record);
        HelicopterFlySettingsDialog d;
        d.setSettings(record);
        // Setting a slider while loading makes it signal its clamped position. If that signal were
        // taken for an edit, a stored idle of 0.7 would come back as 0.5; comparing the entire
        // record right after the load catches it.
        QCOMPARE(d.settings(), record);
        QCOMPARE(slider(d, control)->value(), position);
        QCOMPARE(label(d, control), shown);
        QCOMPARE(slider(d, control)->isEnabled(), enabled);

        // Moving another control keeps the out-of-range value; moving this
        // one replaces it.
        get<QCheckBox>(d, QStringLiteral("armAtIdleCheck"))->toggle();
        // Both sides are flipped instead of set, so the check does not depend on the default. The
        // dialog must write this one flag into the record it was given, not rebuild the record
        // from its controls, or the out-of-range value would be lost.
        record.armAtIdle = !record.armAtIdle;
        QCOMPARE(d.settings(), record);
    }

    // Mode numbers are the combo's indexes: 0 Beginner, 1 Sport, 2 3D. A number outside 0 .. 2 is
    // shown as the nearest entry, so 5 shows 3D and -2 shows Beginner.
    void flyModeCombo_data()
    {
        QTest::addColumn<bool>("rates");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("shown");
        QTest::newRow("sport") << true << 1 << "Sport";
        QTest::newRow("beyond 3D shows 3D") << true << 5 << "3D";
        QTest::newRow("below beginner shows Beginner") << true << -2 << "Beginner";
        QTest::newRow("rates off: disabled") << false << 2 << "3D";
    }

    void flyModeCombo()
    {
        QFETCH(bool, rates);
        QFETCH(int, mode);
        QFETCH(QString, shown);
        HelicopterConfig record;
        record.dualRates.enabled = rates;
        record.dualRates.activeMode = mode;
        HelicopterFlySettingsDialog d;
        d.setSettings(record);
        auto* combo = get<QComboBox>(d, QStringLiteral("modeCombo"));
        QCOMPARE(combo->currentText(), shown);
        QCOMPARE(combo->isEnabled(), rates);
        // The stored number comes back as it was, so showing 5 as 3D must not turn it into 2 until
        // the user picks a mode.
        QCOMPARE(d.settings().dualRates.activeMode, mode);
    }

    // Each control writes its own field, in the units of the record.
    void flyControlWritesItsField_data()
    {
        // The first column is what is done to the dialog, the second the same change made directly
        // on a record. An empty label name means that the control has no read-out to check.
        QTest::addColumn<Act>("act");
        QTest::addColumn<Edit>("expected");
        QTest::addColumn<QString>("labelName");
        QTest::addColumn<QString>("labelText");
        // The name is copied as a pointer into the returned function, which runs later in the test
        // slot. That works because the callers pass string literals, which live as long as the
        // program.
        const auto move = [](const char* name, int value) {
            return Act([=](QDialog& d) { slider(d, QString::fromLatin1(name))->setValue(value); });
        };
        // A slider signals only when its value changes, so the targets differ from where unusual()
        // puts the controls: idle goes from 12 to 20 here, max from 88 to 95, sport from 70 to 10.
        QTest::newRow("idle") << move("idle", 20)
                              << Edit([](HelicopterConfig& c) { c.throttleConfig.minOutput = 0.2f; })
                              << "idle"
                              << "20%";
        QTest::newRow("max") << move("max", 95)
                             << Edit([](HelicopterConfig& c) { c.throttleConfig.maxOutput = 0.95f; }) << "max"
                             << "95%";
        QTest::newRow("roll expo") << move("rollExpo", 30)
                                   << Edit([](HelicopterConfig& c) { c.rollConfig.expo = 0.3f; })
                                   << "rollExpo"
                                   << "30%";
        // This row and the next take an expo to the two ends of the scale, 0 and 100 percent,
        // which are stored as 0.0 and 1.0.
        QTest::newRow("pitch expo") << move("pitchExpo", 0)
                                    << Edit([](HelicopterConfig& c) { c.pitchConfig.expo = 0.0f; })
                                    << "pitchExpo"
                                    << "0%";
        QTest::newRow("rudder expo") << move("rudderExpo", 100)
                                     << Edit([](HelicopterConfig& c) { c.rudderConfig.expo = 1.0f; })
                                     << "rudderExpo"
                                     << "100%";
        // The three rates go into the record as whole percent, so 50 is stored as 50 and not as
        // 0.5.
        QTest::newRow("beginner") << move("beginner", 50)
                                  << Edit([](HelicopterConfig& c) { c.dualRates.beginnerPct = 50; })
                                  << "beginner"
                                  << "50%";
        QTest::newRow("sport") << move("sport", 10)
                               << Edit([](HelicopterConfig& c) { c.dualRates.sportPct = 10; }) << "sport"
                               << "10%";
        QTest::newRow("3D") << move("threeD", 100)
                            << Edit([](HelicopterConfig& c) { c.dualRates.threeDPct = 100; }) << "threeD"
                            << "100%";
        QTest::newRow("ramp") << move("ramp", 7) << Edit([](HelicopterConfig& c) { c.softStartSec = 7; })
                              << "ramp"
                              << "7 s";
        // The record starts in mode 1, so choosing index 2 is a real change.
        QTest::newRow("mode") << Act([](QDialog& d) {
            get<QComboBox>(d, QStringLiteral("modeCombo"))->setCurrentIndex(2);
        }) << Edit([](HelicopterConfig& c) { c.dualRates.activeMode = 2; })
                              << QString() << QString();
        // unusual() has this flag off, so it is switched on; the soft start and dual rates rows
        // below go the other way because those two start on.
        QTest::newRow("arm at idle") << Act([](QDialog& d) {
            get<QCheckBox>(d, QStringLiteral("armAtIdleCheck"))->setChecked(true);
        }) << Edit([](HelicopterConfig& c) { c.armAtIdle = true; })
                                     << QString() << QString();
        QTest::newRow("soft start") << Act([](QDialog& d) {
            get<QCheckBox>(d, QStringLiteral("softStartCheck"))->setChecked(false);
        }) << Edit([](HelicopterConfig& c) { c.softStart = false; })
                                    << QString() << QString();
        QTest::newRow("dual rates") << Act([](QDialog& d) {
            get<QCheckBox>(d, QStringLiteral("dualRatesCheck"))->setChecked(false);
        }) << Edit([](HelicopterConfig& c) { c.dualRates.enabled = false; })
                                    << QString() << QString();
    }

    // The expected record is built from a second unusual() with the row's one edit. Comparing
    // whole records therefore finds both a field that was not written and a neighbour that was
    // written by mistake.
    void flyControlWritesItsField()
    {
        QFETCH(Act, act);
        QFETCH(Edit, expected);
        QFETCH(QString, labelName);
        QFETCH(QString, labelText);
        HelicopterFlySettingsDialog d;
        d.setSettings(unusual());
        act(d);
        HelicopterConfig want = unusual();
        expected(want);
        QCOMPARE(d.settings(), want);
        // The check boxes and the mode combo have no read-out, and their rows leave the name
        // empty; looking up a widget called just "Label" would find nothing.
        if (!labelName.isEmpty())
            QCOMPARE(label(d, labelName), labelText);
    }

    // The switches enable their controls and leave every value alone.
    void flySwitchesEnableWithoutChangingValues()
    {
        // Starts with both switches off but with the unusual values still stored behind them, so
        // that the test can see whether switching on brings back those values or some defaults.
        HelicopterConfig record = unusual();
        record.dualRates.enabled = false;
        record.softStart = false;
        HelicopterFlySettingsDialog d;
        d.setSettings(record);
        const QStringList rateSliders {"beginner", "sport", "threeD"};
        auto* combo = get<QComboBox>(d, QStringLiteral("modeCombo"));
        for (const QString& name : rateSliders)
            QVERIFY(!slider(d, name)->isEnabled());
        QVERIFY(!combo->isEnabled());
        QVERIFY(!slider(d, QStringLiteral("ramp"))->isEnabled());

        get<QCheckBox>(d, QStringLiteral("dualRatesCheck"))->setChecked(true);
        get<QCheckBox>(d, QStringLiteral("softStartCheck"))->setChecked(true);
        for (const QString& name : rateSliders)
            QVERIFY(slider(d, name)->isEnabled());
        QVERIFY(combo->isEnabled());
        QVERIFY(slider(d, QStringLiteral("ramp"))->isEnabled());
        // Besides the two flags nothing may differ. The read-out of 70% and the combo at index 1
        // then show that the controls, too, held their values while they were disabled.
        record.dualRates.enabled = true;
        record.softStart = true;
        QCOMPARE(d.settings(), record);
        QCOMPARE(label(d, QStringLiteral("sport")), QStringLiteral("70%"));
        QCOMPARE(combo->currentIndex(), 1);
    }

    // Curves ------------------------------------------------------------------------------

    void curvesLoadShowsAndKeepsTheRecord_data()
    {
        // The points are given as the spin boxes show them, in whole percent. The motor item is
        // the combo's text, which counts from 1, whereas the record's channel counts from 0.
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QList<int>>("pitchPoints");
        QTest::addColumn<QList<int>>("throttlePoints");
        QTest::addColumn<QString>("motorItem");
        QTest::addColumn<bool>("motorEnabled");
        const QList<int> straight {0, 25, 50, 75, 100};
        // The default points run 0, 0.25, 0.5, 0.75 and 1, which is a straight line. The motor
        // combo is disabled because the throttle curve is off.
        QTest::newRow("defaults: both straight, both off")
            << Edit([](HelicopterConfig&) {}) << straight << straight << "CH6" << false;
        // The spin boxes stop at 0 and 100, so -0.2 is shown as 0 and 1.3 as 100, just like a
        // straight curve. The record and the preview must still hold -0.2 and 1.3.
        QTest::newRow("points beyond 0 .. 1 at the ends") << Edit([](HelicopterConfig& c) {
            c.pitchCurve.points = {-0.2f, 0.25f, 0.5f, 0.75f, 1.3f};
        }) << QList<int> {0, 25, 50, 75, 100} << straight << "CH6"
                                                          << false;
        // 12.5 becomes 13 and 87.5 becomes 88, while 99.4 stays 99: a point just short of full
        // must not read as full.
        QTest::newRow("rounded half away from zero") << Edit([](HelicopterConfig& c) {
            c.throttleCurve.points = {0.0f, 0.125f, 0.5f, 0.875f, 0.994f};
        }) << straight << QList<int> {0, 13, 50, 88, 99}
                                                     << "CH6" << false;
        // Stored channel 15 is CH16. The pitch curve stays off here, so the row also shows that
        // the throttle curve alone enables the motor combo.
        QTest::newRow("motor channel and throttle curve on") << Edit([](HelicopterConfig& c) {
            c.throttleCurve.enabled = true;
            c.motorChannel = 15;
        }) << straight << straight << "CH16" << true;
        // Channel 2 would be CH3, which the combo has no item for. It falls back to CH6 on the
        // screen, but the record keeps 2 as long as the throttle curve is off.
        QTest::newRow("a channel not offered shows CH6")
            << Edit([](HelicopterConfig& c) { c.motorChannel = 2; }) << straight << straight << "CH6"
            << false;
    }

    void curvesLoadShowsAndKeepsTheRecord()
    {
        QFETCH(Edit, edit);
        QFETCH(QList<int>, pitchPoints);
        QFETCH(QList<int>, throttlePoints);
        QFETCH(QString, motorItem);
        QFETCH(bool, motorEnabled);
        HelicopterConfig record;
        edit(record);
        // No button mappings are set here, so the test also covers loading a record into a dialog
        // that was given none.
        HelicopterCurvesDialog d;
        d.setSettings(record);
        // The spin boxes and the combo have been filled by now, and a clamped point or the
        // fallback CH6 must not have been written back.
        QCOMPARE(d.settings(), record);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(point(d, QStringLiteral("pitch"), i)->value(), pitchPoints.at(i));
            QCOMPARE(point(d, QStringLiteral("throttle"), i)->value(), throttlePoints.at(i));
            QCOMPARE(point(d, QStringLiteral("pitch"), i)->isEnabled(), record.pitchCurve.enabled);
            QCOMPARE(point(d, QStringLiteral("throttle"), i)->isEnabled(), record.throttleCurve.enabled);
        }
        // The previews are given the stored points and not the spin boxes' numbers, so -0.2 and
        // 1.3 or an unrounded 0.994 are found here unchanged.
        QCOMPARE(
            get<CurvePreviewWidget>(d, QStringLiteral("pitchPreview"))->points(), record.pitchCurve.points);
        QCOMPARE(get<CurvePreviewWidget>(d, QStringLiteral("throttlePreview"))->points(),
            record.throttleCurve.points);
        auto* motor = get<QComboBox>(d, QStringLiteral("motorChannelCombo"));
        QCOMPARE(motor->currentText(), motorItem);
        QCOMPARE(motor->isEnabled(), motorEnabled);
        QCOMPARE(
            get<QCheckBox>(d, QStringLiteral("pitchEnableCheck"))->isChecked(), record.pitchCurve.enabled);
        QCOMPARE(get<QCheckBox>(d, QStringLiteral("throttleEnableCheck"))->isChecked(),
            record.throttleCurve.enabled);
    }

    void curvesControlWritesItsField_data()
    {
        QTest::addColumn<Act>("act");
        QTest::addColumn<Edit>("expected");
        // Point 3 goes from 0.7 to 0.4, below the 0.5 before it. The curve need not rise, and the
        // neighbours must not be pulled along.
        QTest::newRow("pitch point") << Act([](QDialog& d) {
            point(d, QStringLiteral("pitch"), 3)->setValue(40);
        }) << Edit([](HelicopterConfig& c) { c.pitchCurve.points[3] = 0.4f; });
        // The first throttle point jumps from 0 to 100 percent, above the four that follow it;
        // they stay as they are.
        QTest::newRow("throttle point")
            << Act([](QDialog& d) { point(d, QStringLiteral("throttle"), 0)->setValue(100); })
            << Edit([](HelicopterConfig& c) { c.throttleCurve.points[0] = 1.0f; });
        QTest::newRow("pitch off") << Act([](QDialog& d) {
            get<QCheckBox>(d, QStringLiteral("pitchEnableCheck"))->setChecked(false);
        }) << Edit([](HelicopterConfig& c) { c.pitchCurve.enabled = false; });
        QTest::newRow("throttle off") << Act([](QDialog& d) {
            get<QCheckBox>(d, QStringLiteral("throttleEnableCheck"))->setChecked(false);
        }) << Edit([](HelicopterConfig& c) { c.throttleCurve.enabled = false; });
        // The item is found by its text, which is one higher than the stored number: "CH10" is
        // written as 9.
        QTest::newRow("motor channel") << Act([](QDialog& d) {
            auto* combo = get<QComboBox>(d, QStringLiteral("motorChannelCombo"));
            combo->setCurrentIndex(combo->findText(QStringLiteral("CH10")));
        }) << Edit([](HelicopterConfig& c) { c.motorChannel = 9; });
    }

    // Works like flyControlWritesItsField, with the previews checked as well: the edited curve's
    // preview has to follow, the other's has to stay, and switching a curve off leaves its points
    // in the preview.
    void curvesControlWritesItsField()
    {
        QFETCH(Act, act);
        QFETCH(Edit, expected);
        HelicopterCurvesDialog d;
        d.setSettings(unusual());
        act(d);
        HelicopterConfig want = unusual();
        expected(want);
        QCOMPARE(d.settings(), want);
        QCOMPARE(
            get<CurvePreviewWidget>(d, QStringLiteral("pitchPreview"))->points(), want.pitchCurve.points);
        QCOMPARE(get<CurvePreviewWidget>(d, QStringLiteral("throttlePreview"))->points(),
            want.throttleCurve.points);
    }

    // The motor combo belongs to the throttle curve's switch, not to the pitch curve's. The test
    // first has the throttle curve on alone and then the pitch curve alone, so crossed wiring
    // fails in one of the two halves.
    void curvesEnableSwitchesTheirControls()
    {
        HelicopterCurvesDialog d;
        d.setSettings(HelicopterConfig());
        auto* motor = get<QComboBox>(d, QStringLiteral("motorChannelCombo"));
        QVERIFY(!motor->isEnabled());
        get<QCheckBox>(d, QStringLiteral("throttleEnableCheck"))->setChecked(true);
        QVERIFY(motor->isEnabled());
        for (int i = 0; i < 5; ++i) {
            QVERIFY(point(d, QStringLiteral("throttle"), i)->isEnabled());
            QVERIFY(!point(d, QStringLiteral("pitch"), i)->isEnabled());
        }
        // The switches are swapped before anything is checked: the pitch curve is on when the
        // motor combo is found disabled again.
        get<QCheckBox>(d, QStringLiteral("pitchEnableCheck"))->setChecked(true);
        get<QCheckBox>(d, QStringLiteral("throttleEnableCheck"))->setChecked(false);
        QVERIFY(!motor->isEnabled());
        for (int i = 0; i < 5; ++i) {
            QVERIFY(!point(d, QStringLiteral("throttle"), i)->isEnabled());
            QVERIFY(point(d, QStringLiteral("pitch"), i)->isEnabled());
        }
    }

    // A spin box repaints its own preview, with the curve's five points,
    // and leaves the other one alone.
    void spinBoxRepaintsOnlyItsPreview()
    {
        HelicopterCurvesDialog d;
        d.setSettings(unusual());
        d.show();
        // A window that is not exposed gets no paint events, so without this wait the counts below
        // could stay at 0 whatever the dialog does.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The first paints of the new window must be over before the counters are attached, or
        // they would be counted as repaints caused by the spin box.
        flushPaints();
        auto* pitchPreview = get<CurvePreviewWidget>(d, QStringLiteral("pitchPreview"));
        auto* throttlePreview = get<CurvePreviewWidget>(d, QStringLiteral("throttlePreview"));
        PaintCounter pitchPaints(pitchPreview);
        PaintCounter throttlePaints(throttlePreview);
        point(d, QStringLiteral("throttle"), 2)->setValue(20);
        flushPaints();
        // One edit gives exactly one paint. Zero would leave a stale curve on the screen, two
        // would mean drawing it twice for the same change.
        QCOMPARE(throttlePaints.count, 1);
        QCOMPARE(pitchPaints.count, 0);
        // The middle point went from 0.7 to 0.2; the other four are still those of unusual().
        const CurvePreviewWidget::Points expected {0.0f, 0.6f, 0.2f, 0.8f, 0.95f};
        QCOMPARE(throttlePreview->points(), expected);
        d.reject();
    }

    // Arming -------------------------------------------------------------------------------

    void armingLoadShowsAndKeepsTheRecord_data()
    {
        // A HeliArmSwitch is written as on/off, 0-based channel, armed value and safe value, the
        // two values in µs. The other columns are what the controls show.
        QTest::addColumn<HeliArmSwitch>("arm");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("armed");
        QTest::addColumn<int>("safe");
        QTest::newRow("defaults: off, controls disabled") << HeliArmSwitch {} << "CH5" << 2012 << 988;
        QTest::newRow("on, CH8") << HeliArmSwitch {true, 7, 1900, 1100} << "CH8" << 1900 << 1100;
        QTest::newRow("off still shows its values")
            << HeliArmSwitch {false, 15, 2000, 1000} << "CH16" << 2000 << 1000;
        // The switch is on, yet loading alone keeps the stored 2. Switching it on in the dialog is
        // what takes the shown CH5 over, as channelsOfTheirOwn checks.
        QTest::newRow("a channel not offered shows CH5")
            << HeliArmSwitch {true, 2, 2012, 988} << "CH5" << 2012 << 988;
        // The spin boxes go from 900 to 2100, so 2500 and 700 are shown at the two ends while the
        // record keeps them.
        QTest::newRow("values beyond the spin boxes")
            << HeliArmSwitch {true, 4, 2500, 700} << "CH5" << 2100 << 900;
    }

    void armingLoadShowsAndKeepsTheRecord()
    {
        QFETCH(HeliArmSwitch, arm);
        QFETCH(QString, channel);
        QFETCH(int, armed);
        QFETCH(int, safe);
        HelicopterConfig record;
        record.arm = arm;
        HelicopterElrsDialog d;
        d.setSettings(record);
        QCOMPARE(d.settings(), record);
        auto* combo = get<QComboBox>(d, QStringLiteral("armChannelCombo"));
        auto* armedSpin = get<QSpinBox>(d, QStringLiteral("armedSpin"));
        auto* safeSpin = get<QSpinBox>(d, QStringLiteral("safeSpin"));
        QCOMPARE(get<QCheckBox>(d, QStringLiteral("armCheck"))->isChecked(), arm.enabled);
        QCOMPARE(combo->currentText(), channel);
        QCOMPARE(armedSpin->value(), armed);
        QCOMPARE(safeSpin->value(), safe);
        // The casts give the list one element type; with three different pointer types the loop's
        // initializer list could not be deduced.
        for (QWidget* w :
            {static_cast<QWidget*>(combo), static_cast<QWidget*>(armedSpin), static_cast<QWidget*>(safeSpin)})
            QCOMPARE(w->isEnabled(), arm.enabled);
    }

    void armingControlsWriteTheirField()
    {
        HelicopterConfig record;
        // The starting values differ from the ones set below, so each control really changes and
        // signals: CH7 to CH12, 2000 to 1950 and 1000 to 1050.
        record.arm = {true, 6, 2000, 1000};
        HelicopterElrsDialog d;
        d.setSettings(record);
        auto* combo = get<QComboBox>(d, QStringLiteral("armChannelCombo"));
        combo->setCurrentIndex(combo->findText(QStringLiteral("CH12")));
        get<QSpinBox>(d, QStringLiteral("armedSpin"))->setValue(1950);
        get<QSpinBox>(d, QStringLiteral("safeSpin"))->setValue(1050);
        record.arm = {true, 11, 1950, 1050};
        QCOMPARE(d.settings(), record);
        // Off and on again: only the flag moves.
        auto* check = get<QCheckBox>(d, QStringLiteral("armCheck"));
        // Switching off must not reset the channel or the two values. If it did, switching on
        // again would bring back something other than CH12, 1950 and 1050, and the last comparison
        // would fail.
        check->setChecked(false);
        QVERIFY(!combo->isEnabled());
        check->setChecked(true);
        QVERIFY(combo->isEnabled());
        QCOMPARE(d.settings(), record);
    }

    // Channels ----------------------------------------------------------------------------

    // The motor and the arm switch each go out on a channel of their own:
    // one another control in use already carries, or a button mapping
    // drives, is shown in red and Apply keeps the dialog open until it
    // changes (the value written last would drive both: the arm pulse would
    // run the motor; a mapping would never act). Each dialog judges the
    // control it sets. A stored channel the combo cannot show is taken as
    // shown once the control is switched on.
    void channelsOfTheirOwn_data()
    {
        // The channel is checked even where a warning is expected: a refused Apply leaves the
        // chosen channel in the dialog, it does not put the old one back.
        QTest::addColumn<bool>("curves"); // else the arming dialog
        QTest::addColumn<Edit>("stored");
        QTest::addColumn<ButtonMapping>("mapping"); // the profile's one mapping
        QTest::addColumn<Act>("act");
        QTest::addColumn<QString>("warning"); // empty: accepted
        QTest::addColumn<int>("channel"); // the motor's or the arm switch's afterwards

        // Chooses by the item's text, as the user reads it, so "CH7" here is channel 6 in the
        // records and in the last column.
        const auto pick = [](const char* combo, const char* item) {
            return Act([=](QDialog& d) {
                auto* c = get<QComboBox>(d, QString::fromLatin1(combo));
                c->setCurrentIndex(c->findText(QString::fromLatin1(item)));
            });
        };
        const auto check = [](const char* name) {
            return Act([=](QDialog& d) { get<QCheckBox>(d, QString::fromLatin1(name))->setChecked(true); });
        };
        // The switch comes first because the combo is disabled until then, so this is the order a
        // user has to follow. Switching on may itself move a channel that is not offered, and the
        // pick then has the last word.
        const Act motorOnCh7 = [=](QDialog& d) {
            check("throttleEnableCheck")(d);
            pick("motorChannelCombo", "CH7")(d);
        };
        const Act armOnCh7 = [=](QDialog& d) {
            check("armCheck")(d);
            pick("armChannelCombo", "CH7")(d);
        };
        // The four records put one control on CH7, on or off. An "on" record makes CH7 taken for
        // the other dialog, an "off" record must leave it free.
        const Edit armOn = [](HelicopterConfig& c) { c.arm = {true, 6, 2012, 988}; };
        const Edit armOff = [](HelicopterConfig& c) { c.arm = {false, 6, 2012, 988}; };
        const Edit motorOn = [](HelicopterConfig& c) {
            c.throttleCurve.enabled = true;
            c.motorChannel = 6;
        };
        const Edit motorOff = [](HelicopterConfig& c) { c.motorChannel = 6; };
        const Edit nothing = [](HelicopterConfig&) {};
        const ButtonMapping none;

        QTest::newRow("motor onto the arm switch's CH7")
            << true << armOn << none << motorOnCh7 << "The motor cannot share CH7 with the arm switch." << 6;
        // A switched-off arm switch sends nothing, so its stored channel does not block the motor,
        // and Apply goes through.
        QTest::newRow("motor onto CH7, the arm switch off")
            << true << armOff << none << motorOnCh7 << QString() << 6;
        QTest::newRow("arm switch onto the motor's CH7")
            << false << motorOn << none << armOnCh7 << "The arm switch cannot share CH7 with the motor." << 6;
        QTest::newRow("arm switch onto CH7, the throttle curve off")
            << false << motorOff << none << armOnCh7 << QString() << 6;
        // A profile that came with the clash flies no better for it.
        QTest::newRow("a stored clash, another value edited")
            << false << Edit([=](HelicopterConfig& c) {
                   motorOn(c);
                   armOn(c);
               })
            << none << Act([](QDialog& d) { get<QSpinBox>(d, QStringLiteral("armedSpin"))->setValue(1900); })
            << "The arm switch cannot share CH7 with the motor." << 6;
        // Channel 2 has no item and the combo shows CH6. Once the throttle curve is on, the shown
        // channel is the one stored: 2 becomes 5.
        QTest::newRow("motor channel not offered, throttle curve switched on")
            << true << Edit([](HelicopterConfig& c) { c.motorChannel = 2; }) << none
            << check("throttleEnableCheck") << QString() << 5;
        // The same for the arm switch, whose fallback is CH5: 2 becomes 4.
        QTest::newRow("arm channel not offered, switched on")
            << false << Edit([](HelicopterConfig& c) { c.arm.channel = 2; }) << none << check("armCheck")
            << QString() << 4;
        QTest::newRow("motor onto the channel of the mapping Lights")
            << true << nothing << lights(6) << motorOnCh7
            << "The motor cannot share CH7 with the button mapping “Lights”." << 6;
        QTest::newRow("arm switch onto the channel of the mapping Lights")
            << false << nothing << lights(6) << armOnCh7
            << "The arm switch cannot share CH7 with the button mapping “Lights”." << 6;
        // Without a name the warning speaks of "a button mapping" instead of printing empty
        // quotes. The input of 200 is not negative, so the mapping counts as in use.
        QTest::newRow("arm switch onto the channel of an unnamed mapping")
            << false << nothing << ButtonMapping {.buttonIndex = 200, .channel = 6} << armOnCh7
            << "The arm switch cannot share CH7 with a button mapping." << 6;
        // The mapping sits on CH7 but has no input that could drive it, so the channel is free for
        // the motor.
        QTest::newRow("motor onto CH7 of a mapping without an input")
            << true << nothing << lights(6, -1) << motorOnCh7 << QString() << 6;
        // CH7 is picked without switching the arm switch on. The clash would matter only if it
        // were sent, so the dialog accepts and stores the 6.
        QTest::newRow("arm switch off on the channel of the mapping Lights")
            << false << nothing << lights(6) << pick("armChannelCombo", "CH7") << QString() << 6;
        // The arm switch and the mapping do clash on CH7, but this dialog sets the motor, which
        // goes to the free CH8. Refusing here would block the user over a control that this dialog
        // cannot change.
        QTest::newRow("the curves leave the arm switch's mapping to its own dialog")
            << true << armOn << lights(6) << Act([=](QDialog& d) {
                   check("throttleEnableCheck")(d);
                   pick("motorChannelCombo", "CH8")(d);
               })
            << QString() << 7;
    }

    // The dialog is not shown at all: the act and the click on Apply work on the hidden widgets,
    // and the outcome is read from the result code and the label.
    void channelsOfTheirOwn()
    {
        QFETCH(bool, curves);
        QFETCH(Edit, stored);
        QFETCH(ButtonMapping, mapping);
        QFETCH(Act, act);
        QFETCH(QString, warning);
        QFETCH(int, channel);
        HelicopterConfig record;
        stored(record);
        ChannelDialog d(curves, record, mapping);
        act(*d.dialog);
        // Read before Apply, so it is the control itself that is checked, not something Apply
        // might have adjusted.
        QCOMPARE(curves ? d.settings().motorChannel : d.settings().arm.channel, channel);
        d.apply();
        // A new QDialog has the result 0, which is Rejected. A refused Apply therefore shows as a
        // result that was left alone, an accepted one as Accepted.
        QCOMPARE(d.dialog->result(), warning.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // isHidden() tells whether the label itself was hidden. isVisible() would be false in both
        // cases here, as the dialog around it is not on the screen.
        QCOMPARE(d.warning->isHidden(), warning.isEmpty());
        QCOMPARE(d.warning->text(), warning);
    }

    // A profile that came with the motor, the arm switch or a mapping on one
    // channel (a file, an import): the dialog that sets the control says so
    // as it opens; moving the control off clears it, moving it back shows it
    // again, and Apply is refused until it is off. Nothing else changes.
    void storedClashAsTheDialogOpens_data()
    {
        QTest::addColumn<bool>("curves");
        QTest::addColumn<ButtonMapping>("mapping"); // on CH7 with an input: the clash
        QTest::addColumn<QString>("warning");
        // A default mapping has a negative buttonIndex, and the test slot tells the rows apart by
        // that: without an input the clash is with the other control, with one it is with the
        // mapping.
        const ButtonMapping none;
        QTest::newRow("curves: the motor on the arm switch's CH7")
            << true << none << "The motor cannot share CH7 with the arm switch.";
        QTest::newRow("arming: the arm switch on the motor's CH7")
            << false << none << "The arm switch cannot share CH7 with the motor.";
        QTest::newRow("curves: the motor on the mapping's CH7")
            << true << lights(6) << "The motor cannot share CH7 with the button mapping “Lights”.";
        QTest::newRow("arming: the arm switch on the mapping's CH7")
            << false << lights(6) << "The arm switch cannot share CH7 with the button mapping “Lights”.";
    }

    void storedClashAsTheDialogOpens()
    {
        QFETCH(bool, curves);
        QFETCH(ButtonMapping, mapping);
        QFETCH(QString, warning);
        HelicopterConfig record;
        // Both controls are on and on CH7 to begin with. In the mapping rows the one this dialog
        // does not set is then moved to channel 8, which is CH9, so that the mapping is the single
        // thing left to warn about.
        record.throttleCurve.enabled = true;
        record.motorChannel = 6;
        record.arm = {true, 6, 2012, 988};
        // With the mapping, the other control keeps out of the way on CH9.
        (curves ? record.arm.channel : record.motorChannel) = mapping.buttonIndex >= 0 ? 8 : 6;
        ChannelDialog d(curves, record, mapping);
        // A clash is reported but not resolved: the record comes back with both still on CH7. The
        // warning is there before any edit or click on Apply.
        QCOMPARE(d.settings(), record);
        QVERIFY(!d.warning->isHidden());
        QCOMPARE(d.warning->text(), warning);
        // On a screen too short for it, the dialog opens on the channel to
        // change, scrolled to it and the warning.
        d.dialog->setMaximumHeight(320);
        d.dialog->show();
        // The test waits for the window to become active, since the scrolling and the focus
        // checked below belong to the opening of a real window.
        QVERIFY(QTest::qWaitForWindowActive(d.dialog.get()));
        auto* area = d.dialog->findChild<QScrollArea*>();
        // Makes sure that the content really is taller than the view. If everything fitted, the
        // two checks of what is in view would pass without any scrolling.
        QVERIFY(area && area->verticalScrollBar()->maximum() > 0);
        // Maps the widget's rectangle into the viewport's coordinates and asks for all of it, so a
        // label cut off at the edge does not count as in view.
        const auto inView = [area](const QWidget* w) {
            return area->viewport()->rect().contains(
                QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size()));
        };
        // Retried, because the scrolling may come a little after the activation. The combo can
        // then be checked at once, as both have to be visible in the same scroll position.
        QTRY_VERIFY(inView(d.warning));
        QVERIFY(inView(d.combo));
        QCOMPARE(d.dialog->focusWidget(), d.combo);
        // Only the opening: back in the dialog later, the user's scroll stays.
        QTest::qWait(20);
        // The wait before this lets work left over from the opening finish, so it cannot move the
        // bar later. The bar goes to the top, a second activation is sent by hand, and after
        // another wait it must still stand at 0.
        area->verticalScrollBar()->setValue(0);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(d.dialog.get(), &activate);
        QTest::qWait(20);
        QCOMPARE(area->verticalScrollBar()->value(), 0);
        // The remaining steps need no window; isHidden() on the label and the result code work
        // without one.
        d.dialog->hide();

        // Channel 7 is CH8, which is free in all four rows: the other control is on CH7 or CH9 and
        // the mapping on CH7.
        d.pick(7);
        QVERIFY(d.warning->isHidden());
        d.pick(6);
        QVERIFY(!d.warning->isHidden());
        QCOMPARE(d.warning->text(), warning);
        // The refused Apply must neither accept the dialog nor clear the warning, and the user can
        // then still correct the channel, as the next steps do.
        d.apply();
        QCOMPARE(d.dialog->result(), int(QDialog::Rejected));
        QVERIFY(!d.warning->isHidden());

        d.pick(7);
        d.apply();
        QCOMPARE(d.dialog->result(), int(QDialog::Accepted));
        // The expected record is the stored one with just this dialog's own channel changed to 7,
        // so the other control must have stayed where it was.
        HelicopterConfig moved = record;
        (curves ? moved.motorChannel : moved.arm.channel) = 7;
        QCOMPARE(d.settings(), moved);
    }

    // A safe value above 1500 µs arms the receiver on every frame; an armed
    // value at or below it never arms it: the dialog says so in red and
    // still lets the user keep them.
    void armingWarnsAboutOddValues_data()
    {
        // The problems are fragments of the lines expected in the warning, in the order in which
        // the lines appear; an empty list means no warning.
        QTest::addColumn<HeliArmSwitch>("arm");
        QTest::addColumn<QStringList>("problems");
        const QString safeHigh = QStringLiteral("above 1500 µs: the receiver would arm");
        const QString armedLow = QStringLiteral("not above 1500 µs");
        const QString order = QStringLiteral("must be above the safe value");
        QTest::newRow("sound defaults") << HeliArmSwitch {true, 4, 2012, 988} << QStringList {};
        // The tightest pair without a warning: a safe value of exactly 1500 is not above the
        // limit, and 1501 is. One µs further on either side gives the next two rows.
        QTest::newRow("at the limits") << HeliArmSwitch {true, 4, 1501, 1500} << QStringList {};
        QTest::newRow("safe just above 1500")
            << HeliArmSwitch {true, 4, 2012, 1501} << QStringList {safeHigh};
        // 1500 is still above the safe 988, so the order of the two is right and only the armed
        // value is reported.
        QTest::newRow("armed at 1500") << HeliArmSwitch {true, 4, 1500, 988} << QStringList {armedLow};
        // Swapping the default values breaks the three rules at once: 2012 is too high to be safe,
        // 988 too low to arm, and the armed value is below the safe one.
        QTest::newRow("swapped") << HeliArmSwitch {true, 4, 988, 2012}
                                 << QStringList {safeHigh, armedLow, order};
        // 1600 is high enough to arm, so that rule holds, but the armed value must be strictly
        // above the safe one, and equal values fail.
        QTest::newRow("equal, both high")
            << HeliArmSwitch {true, 4, 1600, 1600} << QStringList {safeHigh, order};
        QTest::newRow("switched off: nothing is sent")
            << HeliArmSwitch {false, 4, 988, 2012} << QStringList {};
    }

    void armingWarnsAboutOddValues()
    {
        QFETCH(HeliArmSwitch, arm);
        QFETCH(QStringList, problems);
        HelicopterConfig record;
        record.arm = arm;
        HelicopterElrsDialog d;
        d.setSettings(record);
        auto* warning = get<QLabel>(d, QStringLiteral("armWarningLabel"));
        QCOMPARE(!warning->isHidden(), !problems.isEmpty());
        // Empty parts are skipped because splitting an empty text would otherwise give one empty
        // line, and the sound rows expect none.
        const QStringList lines = warning->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // This has to come before the loop: a failed QCOMPARE leaves the slot, so lines.at(i)
        // below stays within the list.
        QCOMPARE(lines.size(), problems.size());
        for (int i = 0; i < problems.size(); ++i)
            QVERIFY2(lines.at(i).contains(problems.at(i)), qPrintable(lines.at(i)));
        // The static function has to give the very text that the label shows, including the empty
        // text for values without a problem.
        QCOMPARE(HelicopterElrsDialog::armValuesProblem(arm), warning->text());
    }

    // The warning follows the controls as the user edits.
    void armingWarningFollowsTheEdit()
    {
        // Just the switch is turned on; the default values, 2012 and 988, give no warning, so the
        // label starts hidden.
        HelicopterConfig record;
        record.arm.enabled = true;
        HelicopterElrsDialog d;
        d.setSettings(record);
        auto* warning = get<QLabel>(d, QStringLiteral("armWarningLabel"));
        QVERIFY(warning->isHidden());
        // Each step breaks or mends one rule: a safe value of 1600 is above 1500, 1000 is fine
        // again, and an armed value of 1400 is then too low to arm.
        get<QSpinBox>(d, QStringLiteral("safeSpin"))->setValue(1600);
        QVERIFY(!warning->isHidden());
        get<QSpinBox>(d, QStringLiteral("safeSpin"))->setValue(1000);
        QVERIFY(warning->isHidden());
        get<QSpinBox>(d, QStringLiteral("armedSpin"))->setValue(1400);
        QVERIFY(!warning->isHidden());
        // The 1400 is still in the spin box, but with the switch off nothing is sent, so the
        // warning goes while the value stays in the record.
        get<QCheckBox>(d, QStringLiteral("armCheck"))->setChecked(false);
        QVERIFY(warning->isHidden());
        // Accepting is still allowed: the values are the user's.
        QCOMPARE(d.settings().arm.onUs, 1400);
    }
};

// The moc output included after this belongs to the class defined in this .cpp file and needs its
// full definition, so the include has to stay below the class.
VELT_TEST_MAIN(TestHeliSettingsDialogs)
#include "tst_helisettingsdialogs.moc"
