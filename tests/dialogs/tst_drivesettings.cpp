#include "support/testmain.h"

#include "carcontrolsrig.h"
#include "dialogs/crsfrangepreview.h"
#include "dialogs/escconfigdialog.h"
#include "dialogs/steeringrangepreview.h"
#include "support/drivingcar.h"
#include "support/modalboxes.h"
#include "support/spytexts.h"
#include "support/widgetprobes.h"
#include "veltui/tokens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>

#include <functional>

using quorvex::AxisSettings;
using quorvex::CrsfRangePreview;
using quorvex::EscConfigDialog;
using quorvex::ProfileManager;
using quorvex::SteeringRangePreview;
using velt::test::CarControlsRig;
using velt::test::child;
using velt::test::ModalBoxes;
using velt::test::spyTexts;

namespace {

QSpinBox* spinOf(QSlider* slider)
{
    return slider->property("_spinBox").value<QSpinBox*>();
}

struct Steering {
    int left;
    int center;
    int right;
    friend bool operator==(const Steering&, const Steering&) = default;
};

Steering liveSteering(CarControlsRig& car)
{
    const AxisSettings& s = car.controller().axisSettings();
    return {s.steeringLeft, s.steeringCenter, s.steeringRight};
}

char* toString(const Steering& s)
{
    return QTest::toString(QStringLiteral("%1/%2/%3").arg(s.left).arg(s.center).arg(s.right));
}

struct Crsf {
    int neutral;
    int forward;
    int reverse;
    friend bool operator==(const Crsf&, const Crsf&) = default;
};

Crsf crsfOf(const AxisSettings& s)
{
    return {s.escNeutral, s.escFullForward, s.escFullReverse};
}

char* toString(const Crsf& c)
{
    return QTest::toString(QStringLiteral("%1/%2/%3").arg(c.neutral).arg(c.forward).arg(c.reverse));
}

// The dialog as its owner opens it: loaded with the controller's record.
struct OpenDialog {
    explicit OpenDialog(CarControlsRig& car) : dialog(&car.controller())
    {
        dialog.setSettings(car.controller().axisSettings());
    }
    QComboBox* mode() { return child<QComboBox>(dialog, "escModeCombo"); }
    QSlider* slider(const char* name) { return child<QSlider>(dialog, name); }
    QPushButton* button(const char* name) { return child<QPushButton>(dialog, name); }
    void chooseMode(const QVariant& data) { mode()->setCurrentIndex(mode()->findData(data)); }

    EscConfigDialog dialog;
};

// A colour close to another, for antialiased edges.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 8 && qAbs(a.green() - b.green()) < 8 && qAbs(a.blue() - b.blue()) < 8;
}

} // namespace

Q_DECLARE_METATYPE(Steering)

// The drive settings: ESC mode and presets, live steering with its cancel
// rule, the car assists with reverse-button detection, and the two range
// previews.
class TestDriveSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Steering and the cancel rule ------------------------------------------------------

    // Steering edits drive the car at once; anything but Apply puts the
    // live end points back and nothing is stored by the dialog.
    void steeringIsLiveAndCancelRestoresIt_data()
    {
        QTest::addColumn<QString>("close");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("Apply") << "apply";
    }

    void steeringIsLiveAndCancelRestoresIt()
    {
        QFETCH(QString, close);
        CarControlsRig car(false, false, false);
        AxisSettings record = car.controller().axisSettings();
        record.steeringLeft = 100;
        record.steeringCenter = 1000;
        record.steeringRight = 1900;
        car.controller().setAxisSettings(record);
        QSignalSpy writes(&car.profiles(), &ProfileManager::profileModified);

        OpenDialog open(car);
        QCOMPARE(liveSteering(car), (Steering {100, 1000, 1900}));
        for (int i = 0; i < 5; ++i)
            open.button("trimPlusBtn")->click();
        open.slider("steeringLeftSlider")->setValue(40);
        QCOMPARE(liveSteering(car), (Steering {40, 1005, 1900}));
        QCOMPARE(open.dialog.settings().steeringCenter, 1005);

        if (close == QLatin1String("cancel")) {
            child<QPushButton>(open.dialog, "cancelBtn")->click();
        } else if (close == QLatin1String("escape")) {
            open.dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&open.dialog));
            QTest::keyClick(&open.dialog, Qt::Key_Escape);
        } else {
            child<QPushButton>(open.dialog, "applyBtn")->click();
        }
        QCOMPARE(
            open.dialog.result(), close == QLatin1String("apply") ? QDialog::Accepted : QDialog::Rejected);
        const Steering expected =
            close == QLatin1String("apply") ? Steering {40, 1005, 1900} : Steering {100, 1000, 1900};
        QCOMPARE(liveSteering(car), expected);
        QCOMPARE(writes.count(), 0);
        QCOMPARE(car.savedProfile().axisSettings.steeringCenter, 1000);
    }

    // The trim and the centre show each other; the trim buttons step the
    // centre by one, also beyond the trim slider's reach.
    void trimAndCentre_data()
    {
        QTest::addColumn<int>("center");
        QTest::addColumn<int>("trim");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("afterMinus");
        QTest::addColumn<int>("afterPlus");
        QTest::newRow("centred") << 1024 << 0 << "center 1024  (+0)" << 1023 << 1025;
        QTest::newRow("right of centre") << 1030 << 6 << "center 1030  (+6)" << 1029 << 1031;
        QTest::newRow("left of centre") << 1000 << -24 << "center 1000  (-24)" << 999 << 1001;
        QTest::newRow("beyond the trim's reach") << 1800 << 512 << "center 1800  (+776)" << 1799 << 1801;
    }

    void trimAndCentre()
    {
        QFETCH(int, center);
        QFETCH(int, trim);
        QFETCH(QString, label);
        QFETCH(int, afterMinus);
        QFETCH(int, afterPlus);
        CarControlsRig car(false, false, false);
        OpenDialog open(car);
        open.slider("steeringCenterSlider")->setValue(center);
        QCOMPARE(open.slider("trimSlider")->value(), trim);
        QCOMPARE(child<QLabel>(open.dialog, "trimLabel")->text(), label);
        QCOMPARE(spinOf(open.slider("steeringCenterSlider"))->value(), center);

        open.button("trimMinusBtn")->click();
        QCOMPARE(open.dialog.settings().steeringCenter, afterMinus);
        QCOMPARE(liveSteering(car).center, afterMinus);
        open.button("trimPlusBtn")->click();
        open.button("trimPlusBtn")->click();
        QCOMPARE(open.dialog.settings().steeringCenter, afterPlus);

        // Moving the trim itself moves the centre.
        open.slider("trimSlider")->setValue(-100);
        QCOMPARE(open.dialog.settings().steeringCenter, 924);
        QCOMPARE(child<QLabel>(open.dialog, "trimLabel")->text(), QStringLiteral("center 924  (-100)"));
    }

    // Loading a record sends its steering to the car at once and stores
    // nothing.
    void loadingSendsSteeringLive()
    {
        CarControlsRig car(false, false, false);
        QSignalSpy writes(&car.profiles(), &ProfileManager::profileModified);
        EscConfigDialog d(&car.controller());
        AxisSettings record;
        record.steeringLeft = 50;
        record.steeringCenter = 1100;
        record.steeringRight = 2000;
        d.setSettings(record);
        QCOMPARE(liveSteering(car), (Steering {50, 1100, 2000}));
        QCOMPARE(child<QSlider>(d, "trimSlider")->value(), 76);
        QCOMPARE(writes.count(), 0);
    }

    // Reset: the dialog's own fields go back to their defaults (steering
    // live at once); the axis responses and gear limits stay.
    void resetToDefaults()
    {
        CarControlsRig car(false, false, false);
        EscConfigDialog d(&car.controller());
        AxisSettings record;
        record.throttle.deadzone = 0.2f;
        record.steering.inverted = true;
        record.gearThrottleLimitEnabled = true;
        record.gearThrottleLimitPercent[0] = 30;
        record.escMode = 2;
        record.escNeutral = 1000;
        record.steeringCenter = 1200;
        record.pitLimiterEnabled = true;
        record.reverseEnabled = true;
        record.reverseButtonIndex = 4;
        record.softStartEnabled = false;
        record.stuckThrottleDetectionEnabled = false;
        d.setSettings(record);

        child<QPushButton>(d, "resetDefaultsBtn")->click();
        AxisSettings expected;
        expected.throttle = record.throttle;
        expected.steering = record.steering;
        expected.gearThrottleLimitEnabled = true;
        expected.gearThrottleLimitPercent = record.gearThrottleLimitPercent;
        QCOMPARE(d.settings(), expected);
        QCOMPARE(liveSteering(car), (Steering {0, 1024, 2047}));
        QVERIFY(!child<QSlider>(d, "neutralSlider")->isEnabled());
        QVERIFY(child<QSlider>(d, "softStartDurationSlider")->isEnabled());
    }

    // A car driving with the wheel held half right, its steering reversed
    // either by its radio calibration (end points 1900/1000/100) or by the
    // axis response (output range 100 % .. 0 %, which only standard full
    // left and right use, the centre trimmed or not): what the dialog does
    // to it, frame by frame. A change that turns the steering round, on
    // either path, stops the car for safety before any frame steers the
    // other way; one that keeps the sides stays live.
    void reversingTheSteeringWhileDriving_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<Steering>("record");
        QTest::addColumn<bool>("reversedRange");
        QTest::addColumn<int>("live"); // the steering afterwards; 0: stopped
        const Steering reversed {1900, 1000, 100};
        const Steering standard {0, 1024, 2047};
        QTest::newRow("Reset to defaults") << "reset" << reversed << false << 0;
        QTest::newRow("a radio calibration the other way, then Apply")
            << "calibration" << reversed << false << 0;
        QTest::newRow("full right dragged past the centre") << "drag" << reversed << false << 0;
        QTest::newRow("a trim on the same side") << "trim" << reversed << false << 561;
        QTest::newRow("a trim, standard end points, reversed range") << "trim" << standard << true << 525;
        QTest::newRow("Reset, reversed range, the other side")
            << "reset" << Steering {100, 1000, 1900} << true << 0;
        QTest::newRow("Reset, reversed range, the same side") << "reset" << reversed << true << 522;
    }

    void reversingTheSteeringWhileDriving()
    {
        QFETCH(QString, edit);
        QFETCH(Steering, record);
        QFETCH(bool, reversedRange);
        QFETCH(int, live);
        CarControlsRig car;
        QVERIFY(car.connected);
        quorvex::QuorvexController& c = car.controller();
        auto& tx = car.rig.transmitter();
        QVERIFY(car.rig.connectTransmitter());
        AxisSettings settings = c.axisSettings();
        settings.escMode = 2;
        settings.steeringLeft = record.left;
        settings.steeringCenter = record.center;
        settings.steeringRight = record.right;
        if (reversedRange) {
            settings.steering.minOutput = 1.0f;
            settings.steering.maxOutput = 0.0f;
        }
        QVERIFY(c.setAxisSettings(settings));
        car.rig.devices().setAxis(car.wheel, quorvex::JoyAxis::X, 0.5);
        QSignalSpy errors(&c, &quorvex::QuorvexController::errorOccurred);
        c.start();
        QVERIFY(c.isRunning());
        QTRY_VERIFY(tx.rcFrames().size() >= 3);
        // Where the wheel held right steers the car: this side of the centre.
        QTRY_VERIFY(qAbs(tx.rcFrames().last().channels[0] - 1012) > 400);
        const bool steersLow = tx.rcFrames().last().channels[0] < 1012;
        // Custom end points take no output range.
        const bool standard = record == Steering {0, 1024, 2047};
        QCOMPARE(steersLow, standard ? reversedRange : record.right < record.center);

        OpenDialog open(car);
        QVERIFY(c.isRunning());
        if (edit == QLatin1String("reset")) {
            open.button("resetDefaultsBtn")->click();
        } else if (edit == QLatin1String("calibration")) {
            AxisSettings calibrated = open.dialog.settings();
            calibrated.steeringLeft = 100;
            calibrated.steeringRight = 1900;
            open.dialog.setSettings(calibrated);
            child<QPushButton>(open.dialog, "applyBtn")->click();
            c.setAxisSettings(open.dialog.settings());
        } else if (edit == QLatin1String("drag")) {
            for (int right = 100; right <= 1300; right += 100)
                open.slider("steeringRightSlider")->setValue(right);
        } else {
            for (int i = 0; i < 5; ++i)
                open.button("trimPlusBtn")->click();
        }

        const qsizetype sent = tx.rcFrames().size();
        if (live == 0) {
            QVERIFY(!c.isRunning());
            QTRY_COMPARE(tx.commandTexts().count("STOP"), 1);
            QVERIFY(errors.count() >= 1);
            QVERIFY2(errors.first().first().toString().startsWith(
                         QStringLiteral("Transmission stopped for safety: steering direction changed.")),
                qPrintable(errors.first().first().toString()));
        } else {
            QTRY_VERIFY(tx.rcFrames().size() >= sent + 3);
            QVERIFY(c.isRunning());
            QCOMPARE(tx.rcFrames().last().channels[0], live);
            QCOMPARE(spyTexts(errors), QStringList());
        }
        // Held right, the car never steered the other way (the centres of
        // both paths lie within 30 of 1012).
        for (const velt::test::RcFrameRecord& frame : tx.rcFrames()) {
            const int steering = frame.channels[0];
            QVERIFY2(qAbs(steering - 1012) <= 30 || (steering < 1012) == steersLow,
                qPrintable(QString::number(steering)));
        }
    }

    // A car driving with the wheel held half right, its steering shaped by
    // a curve or a dead zone: the trim buttons move its centre and keep the
    // shape, live, and Cancel brings it back; dragging an end point off the
    // standard left or right would drop the shape, and stops the car for
    // safety first. A linear steering only moves its limit, live.
    void steeringShapeWhileDriving_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("curve");
        QTest::addColumn<double>("deadzone");
        QTest::addColumn<Steering>("record");
        QTest::addColumn<int>("live"); // the steering afterwards; 0: stopped
        const Steering standard {0, 1024, 2047};
        QTest::newRow("exponential 3, trim +") << "plus" << 1 << 0.0 << standard << 1145;
        QTest::newRow("exponential 3, trim + twice") << "plus twice" << 1 << 0.0 << standard << 1145;
        QTest::newRow("exponential 3, trim -") << "minus" << 1 << 0.0 << standard << 1143;
        QTest::newRow("dead zone 0.2, trim +") << "plus" << 0 << 0.2 << standard << 1395;
        QTest::newRow("exponential 3, trim +, then Cancel") << "cancel" << 1 << 0.0 << standard << 1143;
        QTest::newRow("exponential 3, trim +, then Reset") << "reset" << 1 << 0.0 << standard << 1143;
        QTest::newRow("exponential 3, full left dragged in") << "drag" << 1 << 0.0 << standard << 0;
        QTest::newRow("dead zone 0.2, full left dragged in") << "drag" << 0 << 0.2 << standard << 0;
        QTest::newRow("linear, full left dragged in") << "drag" << 0 << 0.0 << standard << 1525;
        QTest::newRow("exponential 3 on custom end points, Reset")
            << "reset" << 1 << 0.0 << Steering {100, 1000, 1900} << 0;
    }

    void steeringShapeWhileDriving()
    {
        QFETCH(QString, edit);
        QFETCH(int, curve);
        QFETCH(double, deadzone);
        QFETCH(Steering, record);
        QFETCH(int, live);
        CarControlsRig car;
        QVERIFY(car.connected);
        quorvex::QuorvexController& c = car.controller();
        auto& tx = car.rig.transmitter();
        QVERIFY(car.rig.connectTransmitter());
        AxisSettings settings = c.axisSettings();
        settings.softStartEnabled = false;
        settings.steering.curve = curve;
        settings.steering.curveExponent = 3.0f;
        settings.steering.deadzone = float(deadzone);
        settings.steeringLeft = record.left;
        settings.steeringCenter = record.center;
        settings.steeringRight = record.right;
        QVERIFY(c.setAxisSettings(settings));
        car.rig.devices().setAxis(car.wheel, quorvex::JoyAxis::X, 0.5);
        QSignalSpy errors(&c, &quorvex::QuorvexController::errorOccurred);
        c.start();
        QVERIFY(c.isRunning());
        QTRY_VERIFY(tx.rcFrames().size() >= 3);
        QTRY_VERIFY(tx.rcFrames().last().channels[0] > 1100);
        const int before = tx.rcFrames().last().channels[0];

        OpenDialog open(car);
        QVERIFY(c.isRunning());
        if (edit.startsWith(QLatin1String("plus")) || edit == QLatin1String("cancel")) {
            open.button("trimPlusBtn")->click();
            if (edit == QLatin1String("plus twice"))
                open.button("trimPlusBtn")->click();
        } else if (edit == QLatin1String("minus")) {
            open.button("trimMinusBtn")->click();
        } else if (edit == QLatin1String("drag")) {
            for (int left = 1; left <= 100; left += 33)
                open.slider("steeringLeftSlider")->setValue(left);
        }
        if (edit == QLatin1String("cancel")) {
            QTRY_VERIFY(tx.rcFrames().last().channels[0] != before);
            child<QPushButton>(open.dialog, "cancelBtn")->click();
        } else if (edit == QLatin1String("reset")) {
            if (record == Steering {0, 1024, 2047}) {
                open.button("trimPlusBtn")->click();
                QTRY_VERIFY(tx.rcFrames().last().channels[0] != before);
            }
            open.button("resetDefaultsBtn")->click();
        }

        const qsizetype sent = tx.rcFrames().size();
        if (live == 0) {
            QVERIFY(!c.isRunning());
            QTRY_COMPARE(tx.commandTexts().count("STOP"), 1);
            QCOMPARE(spyTexts(errors),
                QStringList {QStringLiteral("Transmission stopped for safety: steering response changed. "
                                            "Verify the pedals and press Start Transmission again.")});
        } else {
            QTRY_VERIFY(tx.rcFrames().size() >= sent + 3);
            QVERIFY(c.isRunning());
            QCOMPARE(tx.rcFrames().last().channels[0], live);
            QCOMPARE(spyTexts(errors), QStringList());
        }
        // No frame steered the car much further than before: the trims move
        // it by a unit or two, and nothing went out without the shape.
        for (const velt::test::RcFrameRecord& frame : tx.rcFrames()) {
            const int steering = frame.channels[0];
            QVERIFY2(steering <= qMax(before, live) + 2, qPrintable(QString::number(steering)));
        }
    }

    // A car driving straight (or with the wheel held full right), a number
    // typed key by key into the Center (or Full Right) box, a few frames
    // after each key: no frame carries a part of the number. Enter (which
    // presses Apply), Tab out of the box and Apply take it whole; Cancel
    // (its click held for some frames), Escape and the window's close
    // button drop it, also once the closed dialog has lost its focus.
    void typedNumbersGoOutWhole_data()
    {
        QTest::addColumn<QString>("row"); // the slider row typed into
        QTest::addColumn<double>("wheel");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("sent"); // CH1 once the number is taken
        const struct {
            const char* name;
            const char* row;
            double wheel;
            const char* typed;
            int sent;
        } boxes[] = {{"Center", "steeringCenterSlider", 0.0, "1000", 1000},
            {"Full Right", "steeringRightSlider", 1.0, "1900", 1900}};
        for (const auto& box : boxes) {
            for (const char* end : {"Enter", "Tab", "Apply", "Cancel", "Escape", "close"}) {
                QTest::addRow("%s, %s", box.name, end)
                    << box.row << box.wheel << box.typed << end << box.sent;
            }
        }
    }

    void typedNumbersGoOutWhole()
    {
        QFETCH(QString, row);
        QFETCH(double, wheel);
        QFETCH(QString, typed);
        QFETCH(QString, end);
        QFETCH(int, sent);
        velt::test::DrivingCar car;
        QVERIFY(car.ok);
        quorvex::QuorvexController& c = car.c();
        auto& tx = car.rig.transmitter();
        car.rig.devices().setAxis(car.wheel, quorvex::JoyAxis::X, wheel);
        QSignalSpy errors(&c, &quorvex::QuorvexController::errorOccurred);
        QVERIFY(car.start());
        car.tick(5);
        const int before = car.wire(0);
        const AxisSettings stored = c.axisSettings();

        EscConfigDialog d(&c);
        d.setSettings(c.axisSettings());
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        child<QTabWidget>(d, "driveTabs")->setCurrentIndex(1);
        auto* slider = child<QSlider>(d, qPrintable(row));
        const int original = slider->value();
        QSpinBox* box = spinOf(slider);
        box->setFocus();
        box->selectAll();
        const qsizetype from = tx.rcFrames().size();
        for (const QChar key : typed) {
            QTest::keyClick(box, key.toLatin1());
            car.tick(3);
            QCOMPARE(car.wire(0), before);
            QVERIFY(c.isRunning());
        }
        QCOMPARE(box->text(), typed);

        const bool taken =
            end == QLatin1String("Enter") || end == QLatin1String("Tab") || end == QLatin1String("Apply");
        auto* cancel = child<QPushButton>(d, "cancelBtn");
        if (end == QLatin1String("Enter")) {
            QTest::keyClick(box, Qt::Key_Return);
        } else if (end == QLatin1String("Tab")) {
            QTest::keyClick(box, Qt::Key_Tab);
            QVERIFY(!box->hasFocus());
        } else if (end == QLatin1String("Apply")) {
            child<QPushButton>(d, "applyBtn")->click();
        } else if (end == QLatin1String("Cancel")) {
            QTest::mousePress(cancel, Qt::LeftButton);
            car.tick(3);
            QTest::mouseRelease(cancel, Qt::LeftButton);
        } else if (end == QLatin1String("Escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            d.close();
        }
        // What the closing, the focus leaving the hidden dialog, may still do.
        QTest::qWait(50);
        car.tick(3);
        QCOMPARE(d.isVisible(), end == QLatin1String("Tab"));
        if (end != QLatin1String("Tab"))
            QCOMPARE(d.result(), taken ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(car.wire(0), taken ? sent : before);
        QCOMPARE(slider->value(), taken ? typed.toInt() : original);
        QCOMPARE(box->text(), QString::number(slider->value()));
        QCOMPARE(c.axisSettings(), taken ? d.settings() : stored);
        for (qsizetype i = from; i < tx.rcFrames().size(); ++i) {
            const int steering = tx.rcFrames().at(i).channels[0];
            QVERIFY2(steering == before || (taken && steering == sent),
                qPrintable(QStringLiteral("frame %1: CH1 %2").arg(i).arg(steering)));
        }
        QVERIFY(c.isRunning());
        QCOMPARE(spyTexts(errors), QStringList());
    }

    // The arrow keys and Page Up and Down step the Center box, and the car
    // with it, at once.
    void steppedNumbersGoOutAtOnce_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("center");
        QTest::newRow("Up") << int(Qt::Key_Up) << 1025;
        QTest::newRow("Down") << int(Qt::Key_Down) << 1023;
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 1034;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 1014;
    }

    void steppedNumbersGoOutAtOnce()
    {
        QFETCH(int, key);
        QFETCH(int, center);
        velt::test::DrivingCar car;
        QVERIFY(car.ok);
        QVERIFY(car.start());
        car.tick(3);
        EscConfigDialog d(&car.c());
        d.setSettings(car.c().axisSettings());
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        child<QTabWidget>(d, "driveTabs")->setCurrentIndex(1);
        QSpinBox* box = spinOf(child<QSlider>(d, "steeringCenterSlider"));
        box->setFocus();
        QTest::keyClick(box, Qt::Key(key));
        car.tick(1);
        QCOMPARE(car.wire(0), center);
        QCOMPARE(car.c().axisSettings().steeringCenter, center);
        QCOMPARE(child<QSlider>(d, "steeringCenterSlider")->value(), center);
    }

    // ESC mode and presets ---------------------------------------------------------------

    void comboLists()
    {
        CarControlsRig car(false, false, false);
        {
            OpenDialog open(car);
            QCOMPARE(open.mode()->count(), 3);
            QCOMPARE(open.mode()->itemText(0), QStringLiteral("Traxxas/Tamiya/Arma Standard (172-992-1811)"));
            QCOMPARE(open.mode()->itemText(2), QStringLiteral("Custom..."));
            QCOMPARE(open.mode()->currentIndex(), 0);
        }
        const QString id = car.profiles().createEscPreset(QStringLiteral("Track"), 1000, 1800, 180);
        OpenDialog open(car);
        QCOMPARE(open.mode()->count(), 5);
        QCOMPARE(open.mode()->itemText(2), QStringLiteral("Track (180-1000-1800)"));
        QCOMPARE(open.mode()->itemData(2).toString(), id);
    }

    // Standard shows and keeps the fixed end points with the rows off;
    // "Custom..." keeps whatever values there are and opens the rows.
    void standardAndCustom()
    {
        CarControlsRig car(false, false, false);
        OpenDialog open(car);
        open.chooseMode(2);
        QVERIFY(open.slider("neutralSlider")->isEnabled());
        QVERIFY(spinOf(open.slider("neutralSlider"))->isEnabled());
        open.slider("neutralSlider")->setValue(1010);
        open.slider("reverseSlider")->setValue(200);
        QVERIFY(open.button("savePresetBtn")->isVisibleTo(&open.dialog));
        QCOMPARE(open.button("savePresetBtn")->text(), QStringLiteral("Save as Preset..."));
        QVERIFY(!open.button("deletePresetBtn")->isVisibleTo(&open.dialog));

        open.chooseMode(0);
        QCOMPARE(crsfOf(open.dialog.settings()), (Crsf {992, 1811, 172}));
        QCOMPARE(open.dialog.settings().escMode, 0);
        QCOMPARE(open.slider("neutralSlider")->value(), 992);
        QVERIFY(!open.slider("neutralSlider")->isEnabled());
        QVERIFY(!spinOf(open.slider("neutralSlider"))->isEnabled());
        QVERIFY(!open.button("savePresetBtn")->isVisibleTo(&open.dialog));
        auto* preview = child<CrsfRangePreview>(open.dialog, "crsfPreview");
        QCOMPARE(preview->neutral(), 992);

        open.chooseMode(2);
        QCOMPARE(crsfOf(open.dialog.settings()), (Crsf {992, 1811, 172}));
        QCOMPARE(open.dialog.settings().escMode, 2);
    }

    // Choosing a preset takes its values without writing it; the edited
    // values reach the stored preset only when the dialog is applied, and a
    // cancelled dialog leaves the presets file as it was.
    void presetStoredOnlyOnApply_data()
    {
        QTest::addColumn<QString>("close");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("Apply") << "apply";
    }

    void presetStoredOnlyOnApply()
    {
        QFETCH(QString, close);
        CarControlsRig car(false, false, false);
        const QString id = car.profiles().createEscPreset(QStringLiteral("Track"), 1000, 1800, 180);
        QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/profiles/esc_presets.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        OpenDialog open(car);
        QSignalSpy presetWrites(&car.profiles(), &ProfileManager::escPresetsChanged);
        open.chooseMode(id);
        QCOMPARE(crsfOf(open.dialog.settings()), (Crsf {1000, 1800, 180}));
        QCOMPARE(open.dialog.settings().escPresetId, id);
        QCOMPARE(spinOf(open.slider("forwardSlider"))->value(), 1800);
        QCOMPARE(open.button("savePresetBtn")->text(), QStringLiteral("Update Preset"));
        QVERIFY(open.button("deletePresetBtn")->isVisibleTo(&open.dialog));

        for (int v = 1001; v <= 1010; ++v)
            open.slider("neutralSlider")->setValue(v);
        spinOf(open.slider("reverseSlider"))->setValue(175);
        QCOMPARE(presetWrites.count(), 0);
        QCOMPARE(open.mode()->currentData().toString(), id);

        const bool apply = close == QLatin1String("apply");
        if (close == QLatin1String("cancel")) {
            child<QPushButton>(open.dialog, "cancelBtn")->click();
        } else if (close == QLatin1String("escape")) {
            open.dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&open.dialog));
            QTest::keyClick(&open.dialog, Qt::Key_Escape);
        } else {
            child<QPushButton>(open.dialog, "applyBtn")->click();
        }
        QCOMPARE(presetWrites.count(), apply ? 1 : 0);
        const quorvex::EscPreset* stored = car.profiles().findEscPreset(id);
        QVERIFY(stored);
        QCOMPARE((Crsf {stored->neutral, stored->fullForward, stored->fullReverse}),
            apply ? (Crsf {1010, 1800, 175}) : (Crsf {1000, 1800, 180}));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll() == before, !apply);
    }

    void presetSharedByTwoProfiles_data()
    {
        QTest::addColumn<bool>("chosenAgain"); // B takes the preset's new values
        QTest::newRow("Apply as it opened") << false;
        QTest::newRow("the preset chosen again") << true;
    }

    // Profile A edits the preset B uses too. B's dialog shows B's own end
    // points, which are what B sends, not the preset's new ones; applying
    // it without an edit writes nothing to the preset.
    void presetSharedByTwoProfiles()
    {
        QFETCH(bool, chosenAgain);
        CarControlsRig car(false, false, false);
        ProfileManager& profiles = car.profiles();
        const QString a = profiles.activeProfileId();
        const QString b = profiles.createProfile(QStringLiteral("B"));
        const QString id = profiles.createEscPreset(QStringLiteral("Track"), 1000, 1800, 180);
        auto applyIn = [&](const QString& profile, const std::function<void(OpenDialog&)>& edit) {
            QVERIFY(profiles.setActiveProfile(profile));
            OpenDialog open(car);
            edit(open);
            child<QPushButton>(open.dialog, "applyBtn")->click();
            QCOMPARE(open.dialog.result(), int(QDialog::Accepted));
            car.controller().setAxisSettings(AxisSettings(open.dialog.settings()));
        };
        applyIn(b, [&](OpenDialog& open) { open.chooseMode(id); });
        applyIn(a, [&](OpenDialog& open) {
            open.chooseMode(id);
            open.slider("neutralSlider")->setValue(1010);
            open.slider("forwardSlider")->setValue(1750);
            open.slider("reverseSlider")->setValue(200);
        });
        QCOMPARE(crsfOf(car.controller().axisSettings()), (Crsf {1010, 1750, 200}));
        QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/profiles/esc_presets.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        QVERIFY(profiles.setActiveProfile(b));
        QCOMPARE(crsfOf(car.controller().axisSettings()), (Crsf {1000, 1800, 180}));
        OpenDialog open(car);
        QSignalSpy presetWrites(&profiles, &ProfileManager::escPresetsChanged);
        QCOMPARE(open.mode()->currentText(), QStringLiteral("Custom..."));
        QCOMPARE(spinOf(open.slider("neutralSlider"))->value(), 1000);
        QCOMPARE(spinOf(open.slider("forwardSlider"))->value(), 1800);
        QCOMPARE(spinOf(open.slider("reverseSlider"))->value(), 180);
        QCOMPARE(child<CrsfRangePreview>(open.dialog, "crsfPreview")->neutral(), 1000);
        if (chosenAgain)
            open.chooseMode(id);
        child<QPushButton>(open.dialog, "applyBtn")->click();
        car.controller().setAxisSettings(AxisSettings(open.dialog.settings()));

        QCOMPARE(presetWrites.count(), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        const quorvex::EscPreset* stored = profiles.findEscPreset(id);
        QVERIFY(stored);
        QCOMPARE(
            (Crsf {stored->neutral, stored->fullForward, stored->fullReverse}), (Crsf {1010, 1750, 200}));
        QCOMPARE(crsfOf(car.controller().axisSettings()),
            chosenAgain ? (Crsf {1010, 1750, 200}) : (Crsf {1000, 1800, 180}));
        QCOMPARE(car.controller().axisSettings().escPresetId, chosenAgain ? id : QString());
    }

    // The chosen preset deleted elsewhere (or missing from the start): its
    // values stay as custom ones and the dialog shows them as such.
    void presetMissingFromTheStore_data()
    {
        QTest::addColumn<bool>("deletedWhileOpen");
        QTest::newRow("deleted while open") << true;
        QTest::newRow("already gone when loaded") << false;
    }

    void presetMissingFromTheStore()
    {
        QFETCH(bool, deletedWhileOpen);
        CarControlsRig car(false, false, false);
        const QString id = car.profiles().createEscPreset(QStringLiteral("Track"), 1000, 1800, 180);
        AxisSettings record = car.controller().axisSettings();
        record.escMode = 2;
        record.escPresetId = id;
        record.escNeutral = 1000;
        record.escFullForward = 1800;
        record.escFullReverse = 180;
        if (!deletedWhileOpen)
            car.profiles().deleteEscPreset(id);
        EscConfigDialog d(&car.controller());
        d.setSettings(record);
        if (deletedWhileOpen) {
            QCOMPARE(child<QComboBox>(d, "escModeCombo")->currentData().toString(), id);
            car.profiles().deleteEscPreset(id);
        }
        QVERIFY(d.settings().escPresetId.isEmpty());
        QCOMPARE(d.settings().escMode, 2);
        QCOMPARE(crsfOf(d.settings()), (Crsf {1000, 1800, 180}));
        QCOMPARE(child<QComboBox>(d, "escModeCombo")->currentText(), QStringLiteral("Custom..."));
        QVERIFY(child<QSlider>(d, "neutralSlider")->isEnabled());
        QCOMPARE(child<QPushButton>(d, "savePresetBtn")->text(), QStringLiteral("Save as Preset..."));
        QVERIFY(!child<QPushButton>(d, "deletePresetBtn")->isVisibleTo(&d));
    }

    // A name the rules refuse is refused with the reason and asked for
    // again as typed (here then cancelled).
    void saveAsPreset_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("problem"); // empty: none
        QTest::addColumn<bool>("created");
        QTest::newRow("cancelled") << QString() << QString() << false;
        QTest::newRow("empty name") << QStringLiteral("") << "Preset name cannot be empty" << false;
        QTest::newRow("blank name") << QStringLiteral("   ") << "Preset name cannot be empty" << false;
        QTest::newRow("trailing space")
            << QStringLiteral("Grip ") << "Preset names cannot begin or end with a space" << false;
        QTest::newRow("zero-width space")
            << QStringLiteral("Gr\u200Bip")
            << "Preset names cannot contain invisible formatting characters (U+200B)" << false;
        QTest::newRow("line break")
            << QStringLiteral("Gr\nip")
            << "Preset names cannot contain control characters or characters that change "
               "the direction of the text (U+000A)"
            << false;
        QTest::newRow("named") << QStringLiteral("Grip") << QString() << true;
    }

    void saveAsPreset()
    {
        QFETCH(QString, answer);
        QFETCH(QString, problem);
        QFETCH(bool, created);
        CarControlsRig car(false, false, false);
        ModalBoxes boxes;
        OpenDialog open(car);
        open.chooseMode(2);
        open.slider("forwardSlider")->setValue(1700);
        boxes.answerNextText(answer);
        open.button("savePresetBtn")->click();
        if (problem.isEmpty()) {
            QCOMPARE(boxes.titles(), QStringList {"Save ESC Preset"});
        } else {
            QCOMPARE(boxes.titles(), QStringList({"Save ESC Preset", "Save ESC Preset", "Save ESC Preset"}));
            QCOMPARE(boxes.seen().at(1).text, problem);
            QCOMPARE(boxes.seen().at(2).value, answer);
        }

        const QList<quorvex::EscPreset> presets = car.profiles().escPresets();
        QCOMPARE(presets.size(), created ? 1 : 0);
        if (!created) {
            QVERIFY(open.dialog.settings().escPresetId.isEmpty());
            return;
        }
        QCOMPARE(presets.at(0).name, answer);
        QCOMPARE(presets.at(0).fullForward, 1700);
        QCOMPARE(open.dialog.settings().escPresetId, presets.at(0).id);
        QCOMPARE(open.mode()->currentData().toString(), presets.at(0).id);
        QCOMPARE(open.button("savePresetBtn")->text(), QStringLiteral("Update Preset"));

        open.button("savePresetBtn")->click();
        QCOMPARE(boxes.titles().last(), QStringLiteral("Preset Updated"));
    }

    // Preset names may come from remote clients: the question shows the
    // name as text, never as markup.
    void deletePresetAsksInPlainText()
    {
        CarControlsRig car(false, false, false);
        ModalBoxes boxes;
        const QString name = QStringLiteral("<b>Track</b><img src=x>");
        const QString id = car.profiles().createEscPreset(name, 1000, 1800, 180);
        OpenDialog open(car);
        open.chooseMode(id);

        boxes.answerNext(QDialogButtonBox::No);
        open.button("deletePresetBtn")->click();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().at(0).format, Qt::PlainText);
        QCOMPARE(boxes.seen().at(0).text,
            QStringLiteral("Are you sure you want to delete the preset \"%1\"?").arg(name));
        QVERIFY(car.profiles().findEscPreset(id));

        boxes.answerNext(QDialogButtonBox::Yes);
        open.button("deletePresetBtn")->click();
        QVERIFY(!car.profiles().findEscPreset(id));
        QVERIFY(open.dialog.settings().escPresetId.isEmpty());
        QCOMPARE(open.dialog.settings().escMode, 2);
        QCOMPARE(open.mode()->currentText(), QStringLiteral("Custom..."));
    }

    // "Radio Calibration" only asks the owner; the record stays as it is
    // until the owner loads the result.
    void radioCalibrationOnlyAsks()
    {
        CarControlsRig car(false, false, false);
        ModalBoxes boxes;
        OpenDialog open(car);
        QSignalSpy asked(&open.dialog, &EscConfigDialog::radioCalibrationRequested);
        open.button("radioCalibrationBtn")->click();
        QCOMPARE(asked.count(), 1);
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(open.dialog.settings(), car.controller().axisSettings());
    }

    // Car assists ------------------------------------------------------------------------

    void assistDefaults()
    {
        CarControlsRig car(false, false, false);
        EscConfigDialog d(&car.controller());
        QCOMPARE(child<QSpinBox>(d, "reverseButtonSpin")->text(), QStringLiteral("None (Shifter only)"));
        QCOMPARE(child<QSpinBox>(d, "reverseMaxSpin")->value(), 100);
        QCOMPARE(child<QLabel>(d, "softStartDurationValue")->text(), QStringLiteral("30s"));
        QCOMPARE(child<QLabel>(d, "softStartFloorValue")->text(), QStringLiteral("10%"));
        QCOMPARE(child<QLabel>(d, "decelRateValue")->text(), QStringLiteral("20%"));
        QCOMPARE(child<QLabel>(d, "pitLimiterValue")->text(), QStringLiteral("1200"));
        QCOMPARE(d.settings(), AxisSettings());
    }

    // Each switch enables exactly its own controls; switching off keeps
    // their values.
    void assistEnabling_data()
    {
        QTest::addColumn<QString>("check");
        QTest::addColumn<QStringList>("controls");
        QTest::addColumn<bool>("onByDefault");
        QTest::newRow("soft start") << "softStartCheck"
                                    << QStringList {"softStartDurationSlider", "softStartFloorSlider"}
                                    << true;
        QTest::newRow("smooth deceleration")
            << "smoothDecelCheck" << QStringList {"decelRateSlider"} << false;
        QTest::newRow("pit limiter") << "pitLimiterCheck" << QStringList {"pitLimiterSlider"} << false;
        QTest::newRow("reverse") << "reverseCheck"
                                 << QStringList {"reverseButtonSpin", "reverseMaxSpin", "detectReverseBtn"}
                                 << false;
    }

    void assistEnabling()
    {
        QFETCH(QString, check);
        QFETCH(QStringList, controls);
        QFETCH(bool, onByDefault);
        CarControlsRig car(false, false, false);
        EscConfigDialog d(&car.controller());
        auto* box = d.findChild<QCheckBox*>(check);
        QVERIFY(box);
        QCOMPARE(box->isChecked(), onByDefault);
        auto states = [&] {
            QList<bool> enabled;
            for (const QString& name : controls)
                enabled.append(d.findChild<QWidget*>(name)->isEnabled());
            return enabled;
        };
        QCOMPARE(states(), QList<bool>(controls.size(), onByDefault));
        auto* firstSlider = d.findChild<QSlider*>(controls.first());
        auto* firstSpin = d.findChild<QSpinBox*>(controls.first());
        box->setChecked(true);
        QCOMPARE(states(), QList<bool>(controls.size(), true));
        if (firstSlider)
            firstSlider->setValue(firstSlider->minimum() + 1);
        if (firstSpin)
            firstSpin->setValue(firstSpin->minimum() + 1);
        box->setChecked(false);
        QCOMPARE(states(), QList<bool>(controls.size(), false));
        if (firstSlider)
            QCOMPARE(firstSlider->value(), firstSlider->minimum() + 1);
        if (firstSpin)
            QCOMPARE(firstSpin->value(), firstSpin->minimum() + 1);
        box->setChecked(true);
        QCOMPARE(states(), QList<bool>(controls.size(), true));
    }

    // Reverse toggle-button detection ---------------------------------------------------------

    void detectReverseButton_data()
    {
        QTest::addColumn<QList<int>>("held");
        QTest::addColumn<int>("detected");
        QTest::newRow("button 5") << QList<int> {5} << 5;
        QTest::newRow("two at once: the lower") << QList<int> {12, 3} << 3;
        QTest::newRow("nothing pressed") << QList<int> {} << -1;
    }

    void detectReverseButton()
    {
        QFETCH(QList<int>, held);
        QFETCH(int, detected);
        CarControlsRig car(true, false, false);
        QVERIFY(car.connected);
        CarControlsRig::setDetectionLimits(held.isEmpty() ? 100 : 60000);
        ModalBoxes boxes;
        EscConfigDialog d(&car.controller());
        child<QCheckBox>(d, "reverseCheck")->setChecked(true);
        auto* spin = child<QSpinBox>(d, "reverseButtonSpin");
        auto* detect = child<QPushButton>(d, "detectReverseBtn");
        for (int button : held)
            QVERIFY(car.hold(car.wheel, button, true));

        detect->click();
        QCOMPARE(detect->text(), QStringLiteral("Press button..."));
        QVERIFY(!detect->isEnabled());
        QTRY_VERIFY(detect->isEnabled());
        QCOMPARE(detect->text(), QStringLiteral("Detect"));
        QCOMPARE(spin->value(), detected);
        QCOMPARE(d.settings().reverseButtonIndex, detected);
        QCOMPARE(boxes.titles(), held.isEmpty() ? QStringList {"No Button Detected"} : QStringList());
    }

    void detectWithoutWheelBase()
    {
        CarControlsRig car(false, false, false);
        ModalBoxes boxes;
        EscConfigDialog d(&car.controller());
        child<QCheckBox>(d, "reverseCheck")->setChecked(true);
        child<QSpinBox>(d, "reverseButtonSpin")->setValue(8);
        child<QPushButton>(d, "detectReverseBtn")->click();
        QCOMPARE(boxes.titles(), QStringList {"Wheel Base Not Connected"});
        QCOMPARE(d.settings().reverseButtonIndex, 8);
        QCOMPARE(child<QPushButton>(d, "detectReverseBtn")->text(), QStringLiteral("Detect"));
    }

    // A run ended by a press leaves its time limit behind: a second run
    // started before that limit is up keeps listening past it.
    void secondRunOutlivesTheFirstRunsLimit()
    {
        CarControlsRig car(true, false, false);
        QVERIFY(car.connected);
        ModalBoxes boxes;
        EscConfigDialog d(&car.controller());
        child<QCheckBox>(d, "reverseCheck")->setChecked(true);
        auto* detect = child<QPushButton>(d, "detectReverseBtn");

        CarControlsRig::setDetectionLimits(100);
        QVERIFY(car.hold(car.wheel, 5, true));
        detect->click();
        QTRY_VERIFY(detect->isEnabled());
        QVERIFY(car.hold(car.wheel, 5, false));

        CarControlsRig::setDetectionLimits(60000);
        detect->click();
        QTest::qWait(300); // the first run's limit passes
        QCOMPARE(boxes.count(), 0);
        QVERIFY(!detect->isEnabled());
        QCOMPARE(detect->text(), QStringLiteral("Press button..."));

        QVERIFY(car.hold(car.wheel, 7, true));
        QTRY_COMPARE(child<QSpinBox>(d, "reverseButtonSpin")->value(), 7);
        QVERIFY(detect->isEnabled());
    }

    // Button 3 honks (CH5) when reverse is given a toggle button, by Detect
    // or in the spin box: Drive Settings asks before it takes button 3 for
    // reverse too, naming the mapping, once (a yes at Detect is not asked
    // again at Apply). No: the button is not taken, and a honk while
    // driving forward only honks. Yes: each press honks and switches
    // reverse, as chosen.
    void reverseToggleOnAMappedButton_data()
    {
        QTest::addColumn<bool>("detect"); // else the spin box, then Apply
        QTest::addColumn<bool>("yes");
        for (const bool detect : {true, false}) {
            for (const bool yes : {true, false})
                QTest::addRow("%s, %s", detect ? "Detect" : "spin box", yes ? "yes" : "no") << detect << yes;
        }
    }

    void reverseToggleOnAMappedButton()
    {
        QFETCH(bool, detect);
        QFETCH(bool, yes);
        constexpr int kButton = 3;
        constexpr int kHornChannel = 4; // CH5
        velt::test::DrivingCar car;
        QVERIFY(car.ok);
        quorvex::QuorvexController& c = car.c();
        AxisSettings drive = c.axisSettings();
        drive.softStartEnabled = false;
        drive.throttleSpikeRejectionEnabled = false;
        QVERIFY(c.setAxisSettings(drive));
        quorvex::ButtonMappings mappings;
        quorvex::ButtonMapping horn;
        horn.name = QStringLiteral("Horn");
        horn.buttonIndex = kButton;
        horn.channel = kHornChannel;
        mappings.mappings = {horn};
        QVERIFY(c.setButtonMappings(mappings));

        ModalBoxes boxes;
        boxes.answerNext(yes ? QDialogButtonBox::Yes : QDialogButtonBox::No);
        {
            EscConfigDialog d(&c);
            d.setSettings(c.axisSettings());
            child<QCheckBox>(d, "reverseCheck")->setChecked(true);
            auto* spin = child<QSpinBox>(d, "reverseButtonSpin");
            if (detect) {
                car.rig.devices().setButton(car.wheel, kButton, true);
                child<QPushButton>(d, "detectReverseBtn")->click();
                QTRY_COMPARE(boxes.count(), 1);
                QTRY_VERIFY(child<QPushButton>(d, "detectReverseBtn")->isEnabled());
                car.rig.devices().setButton(car.wheel, kButton, false);
                QCOMPARE(spin->value(), yes ? kButton : -1);
            } else {
                spin->setValue(kButton);
            }
            child<QPushButton>(d, "applyBtn")->click();
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(boxes.seen().first().title, QStringLiteral("Button Already Used"));
            QCOMPARE(boxes.seen().first().text,
                QStringLiteral("The wheel base's button 3 is already mapped to \u201CHorn\u201D (CH5) in "
                               "Configure Buttons. Make it the reverse toggle as well? Each press then does "
                               "both."));
            const bool accepted = yes || detect;
            QCOMPARE(d.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
            if (accepted) // as the owner does
                QVERIFY(c.setAxisSettings(d.settings()));
        }
        QCOMPARE(car.rig.savedProfile().axisSettings.reverseButtonIndex, yes ? kButton : -1);
        QCOMPARE(c.buttonMappings().mappings, mappings.mappings);

        // Forward at 30 %, then a honk.
        QVERIFY(car.start());
        car.throttle(0.3);
        car.tick(10);
        const int forward = car.wire(1);
        QVERIFY2(forward > 1100, qPrintable(QString::number(forward)));
        car.rig.devices().setButton(car.wheel, kButton, true);
        car.tick(5);
        QCOMPARE(car.wire(kHornChannel), 2047);
        car.rig.devices().setButton(car.wheel, kButton, false);
        car.tick(5);
        QCOMPARE(car.wire(kHornChannel), 0);
        QCOMPARE(c.isReverseModeActive(), yes);
        if (yes)
            QVERIFY2(car.wire(1) < 992, qPrintable(QString::number(car.wire(1))));
        else
            QCOMPARE(car.wire(1), forward);
    }

    // Range previews -------------------------------------------------------------------------

    // At 400 px the CRSF track is 286 px: the defaults fill 24, 138 and
    // 253 px; 2047 fills it all and 0 draws no fill.
    void crsfPreviewGeometry()
    {
        QCOMPARE(CrsfRangePreview::fillWidth(286, 172), 24);
        QCOMPARE(CrsfRangePreview::fillWidth(286, 992), 138);
        QCOMPARE(CrsfRangePreview::fillWidth(286, 1811), 253);
        QCOMPARE(CrsfRangePreview::fillWidth(286, 2047), 286);
        QCOMPARE(CrsfRangePreview::fillWidth(286, 0), 0);

        CrsfRangePreview preview;
        preview.resize(400, 80);
        QCOMPARE(preview.sizeHint(), QSize(400, 80));
        const QColor red(229, 38, 43), blue(76, 194, 255), green(18, 166, 106);
        QImage image = velt::test::paintedAlone(preview);
        const int trackY[] = {11, 33, 55};
        QVERIFY(near(image.pixelColor(62 + 24 - 3, trackY[0]), red));
        QVERIFY(near(image.pixelColor(62 + 24 + 3, trackY[0]), velt::tokens::hairline));
        QVERIFY(near(image.pixelColor(62 + 138 - 3, trackY[1]), blue));
        QVERIFY(near(image.pixelColor(62 + 138 + 3, trackY[1]), velt::tokens::hairline));
        QVERIFY(near(image.pixelColor(62 + 253 - 3, trackY[2]), green));
        QVERIFY(near(image.pixelColor(62 + 253 + 3, trackY[2]), velt::tokens::hairline));

        preview.setValues(2047, 0, 1811);
        image = velt::test::paintedAlone(preview);
        QVERIFY(near(image.pixelColor(62 + 286 - 4, trackY[0]), red));
        QVERIFY(near(image.pixelColor(62 + 3, trackY[1]), velt::tokens::hairline));
    }

    // At 400 px the steering track is 396 px: the defaults put the markers
    // at 0, 198 and 396.
    void steeringPreviewGeometry()
    {
        SteeringRangePreview preview;
        preview.resize(400, 30);
        QCOMPARE(preview.height(), 30);
        const QColor blue(76, 194, 255), green(18, 166, 106);
        const QImage image = velt::test::paintedAlone(preview);
        QVERIFY(near(image.pixelColor(2, 7), blue));
        QVERIFY(near(image.pixelColor(200, 7), green));
        QVERIFY(near(image.pixelColor(398, 7), blue));
        QVERIFY(!near(image.pixelColor(100, 7), blue)); // the band between is faint
    }
};

VELT_TEST_MAIN(TestDriveSettings)
#include "tst_drivesettings.moc"
