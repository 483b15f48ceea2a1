// The helicopter's channel mapping and calibration dialog on a virtual
// joystick, throttle and rudder pedals. The dialog's poll timer is stopped
// and the test runs each poll itself, so a detection sees exactly the moves
// the test made before each tick.

#include "support/testmain.h"

#include "heli/helicopterconfigdialog.h"
#include "helirig.h"
#include "support/modalboxes.h"
#include "veltui/toast.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>

using quorvex::AxisConfig;
using quorvex::HelicopterConfig;
using quorvex::HelicopterConfigDialog;
using velt::test::child;
using velt::test::HeliRig;

namespace {

struct Sweep {
    int axis = 0;
    double low = 0.0;
    double high = 0.0;
};

// A dialog loaded from the controller, its timer stopped.
struct Dialog {
    explicit Dialog(HeliRig& heli) : dialog(&heli.controller())
    {
        child<QTimer>(dialog, QStringLiteral("pollTimer"))->stop();
        dialog.setSettings(heli.controller().helicopterConfig());
    }
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QMetaObject::invokeMethod(&dialog, "onPollTick", Qt::DirectConnection);
    }
    template<typename T>
    T* get(const QString& name)
    {
        return child<T>(dialog, name);
    }
    template<typename T>
    T* get(const QString& name, int fn)
    {
        return child<T>(dialog, name + QLatin1Char('_') + QString::number(fn));
    }
    const HelicopterConfig& settings() const { return dialog.settings(); }
    // Function fn's controller moved to each sweep's low end, a poll after
    // each; differential: two pedals, the right one on axis 6.
    void read(HeliRig& heli, int fn, bool differential, const QList<Sweep>& moves)
    {
        if (differential) {
            auto* right = get<QComboBox>(QStringLiteral("rightPedalCombo"));
            right->setCurrentIndex(right->findData(6));
            get<QCheckBox>(QStringLiteral("twoPedalsCheck"))->setChecked(true);
        }
        const int device = fn < 2 ? heli.joystick : fn == 2 ? heli.throttle : heli.pedals;
        for (const Sweep& m : moves) {
            heli.setRawAxis(device, m.axis, m.low);
            tick();
        }
    }

    HelicopterConfigDialog dialog;
};

const AxisConfig& recordOf(const HelicopterConfig& c, int fn)
{
    const AxisConfig* records[] = {&c.rollConfig, &c.pitchConfig, &c.throttleConfig, &c.rudderConfig};
    return *records[fn];
}

} // namespace

Q_DECLARE_METATYPE(Sweep)
Q_DECLARE_METATYPE(HelicopterConfig)

class TestHeliConfigDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Axis detection ------------------------------------------------------------------

    // Roll's Detect on the joystick: the sweeps happen at ticks 10 (low) and
    // 20 (high), back to the centre at 30; the detection ends at tick 90.
    void detectionPicksTheWidestAxis_data()
    {
        QTest::addColumn<QList<Sweep>>("sweeps");
        QTest::addColumn<int>("unplugAt"); // before this tick; 0 never
        QTest::addColumn<int>("expected"); // the roll axis afterwards
        QTest::newRow("one axis swept") << QList<Sweep> {{2, -1.0, 1.0}} << 0 << 2;
        QTest::newRow("two full sweeps: the lower index")
            << QList<Sweep> {{6, -1.0, 1.0}, {3, -1.0, 1.0}} << 0 << 3;
        QTest::newRow("the widest wins") << QList<Sweep> {{1, -0.3, 0.3}, {5, -0.7, 0.7}} << 0 << 5;
        QTest::newRow("a small movement selects nothing") << QList<Sweep> {{1, -0.2, 0.2}} << 0 << 0;
        QTest::newRow("unplugged after the sweep: what it saw") << QList<Sweep> {{4, -1.0, 1.0}} << 25 << 4;
        QTest::newRow("unplugged before the sweep: nothing") << QList<Sweep> {{4, -1.0, 1.0}} << 5 << 0;
    }

    void detectionPicksTheWidestAxis()
    {
        QFETCH(QList<Sweep>, sweeps);
        QFETCH(int, unplugAt);
        QFETCH(int, expected);
        HeliRig heli;
        QVERIFY(heli.connected);
        Dialog d(heli);
        QCOMPARE(d.settings().joystickXAxis, 0);
        auto* combo = d.get<QComboBox>(QStringLiteral("axisCombo"), 0);
        auto* status = d.get<QLabel>(QStringLiteral("statusLabel"), 0);

        d.get<QPushButton>(QStringLiteral("detectBtn"), 0)->click();
        QVERIFY(d.dialog.isDetecting());
        for (int tick = 1; tick <= HelicopterConfigDialog::kDetectTicks; ++tick) {
            if (tick == unplugAt)
                heli.rig.devices().unplug(heli.joystick);
            for (const Sweep& s : sweeps) {
                if (tick == 10 || tick == 20 || tick == 30)
                    heli.setRawAxis(heli.joystick, s.axis, tick == 10 ? s.low : tick == 20 ? s.high : 0.0);
            }
            QVERIFY2(d.dialog.isDetecting(), qPrintable(QString::number(tick)));
            d.tick();
            if (tick < HelicopterConfigDialog::kDetectTicks)
                QCOMPARE(
                    status->text(), QStringLiteral("Detecting… sweep this control through its full range"));
        }
        QVERIFY(!d.dialog.isDetecting());
        QCOMPARE(d.settings().joystickXAxis, expected);
        QCOMPARE(combo->currentData().toInt(), expected);
        // Only roll's axis can have moved.
        HelicopterConfig others = heli.controller().helicopterConfig();
        others.joystickXAxis = expected;
        QCOMPARE(d.settings(), others);
        QCOMPARE(status->text(),
            unplugAt ? QStringLiteral("Joystick: not connected")
                     : QStringLiteral("Joystick: Virtual Joystick"));
    }

    // Each status line names its device as the dialog opens, not a poll
    // later: the first frame shows no empty lines.
    void statusFromTheFirstFrame()
    {
        HeliRig heli(HeliRig::Throttle | HeliRig::Pedals);
        QVERIFY(heli.connected);
        HelicopterConfigDialog dialog(&heli.controller());
        QCOMPARE(child<QLabel>(dialog, QStringLiteral("statusLabel_0"))->text(),
            QStringLiteral("Joystick: not connected"));
        QCOMPARE(child<QLabel>(dialog, QStringLiteral("statusLabel_2"))->text(),
            QStringLiteral("Throttle: Virtual Throttle"));
    }

    // A mapped axis the connected device does not have: its entry and the
    // function's status say so, and its bar reads the stick centred, as the
    // frame reads it.
    void absentAxesAreShown_data()
    {
        QTest::addColumn<int>("fn");
        QTest::addColumn<QList<quorvex::JoyAxis>>("axes");
        QTest::addColumn<bool>("twoPedals");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("entry"); // the function's combo, or the right pedal's
        using quorvex::JoyAxis;
        QTest::newRow("pitch on a one-axis joystick")
            << 1 << QList<JoyAxis> {JoyAxis::X} << false << "Joystick: Small Controller has no Axis 5"
            << "Axis 5 (not on this device)";
        QTest::newRow("collective") << 2 << QList<JoyAxis> {JoyAxis::X} << false
                                    << "Throttle: Small Controller has no Axis 6"
                                    << "Axis 6 (not on this device)";
        QTest::newRow("right pedal") << 3 << QList<JoyAxis> {JoyAxis::X, JoyAxis::Rz} << true
                                     << "Pedals: Small Controller has no Axis 7"
                                     << "Axis 7 (not on this device)";
    }

    void absentAxesAreShown()
    {
        QFETCH(int, fn);
        QFETCH(QList<quorvex::JoyAxis>, axes);
        QFETCH(bool, twoPedals);
        QFETCH(QString, status);
        QFETCH(QString, entry);
        HeliRig heli;
        QVERIFY(heli.connected);
        if (twoPedals) {
            HelicopterConfig config = heli.controller().helicopterConfig();
            config.pedalsDifferential = true;
            config.pedalsAxis2 = 6;
            heli.controller().setHelicopterConfig(config);
        }
        quorvex::VirtualControllerSpec small;
        small.instanceName = QStringLiteral("Small Controller");
        small.axes = axes;
        const int index = heli.rig.deviceIndex(heli.rig.devices().plug(small));
        quorvex::QuorvexController& c = heli.controller();
        QVERIFY(fn <= 1   ? c.connectHeliJoystick(index)
                : fn == 2 ? c.connectHeliThrottle(index)
                          : c.connectHeliPedals(index));
        Dialog d(heli);
        d.tick(3);
        QCOMPARE(d.get<QLabel>(QStringLiteral("statusLabel"), fn)->text(), status);
        auto* combo = twoPedals ? d.get<QComboBox>(QStringLiteral("rightPedalCombo"))
                                : d.get<QComboBox>(QStringLiteral("axisCombo"), fn);
        QCOMPARE(combo->currentText(), entry);
        if (fn == 1) {
            QCOMPARE(d.get<QProgressBar>(QStringLiteral("mappingBar"), 1)->value(), 500);
            // Roll is there: its line and entry are plain.
            QCOMPARE(d.get<QLabel>(QStringLiteral("statusLabel"), 0)->text(),
                QStringLiteral("Joystick: Small Controller"));
            QCOMPARE(
                d.get<QComboBox>(QStringLiteral("axisCombo"), 0)->currentText(), QStringLiteral("Axis 1"));
        }
        // Gone, the device judges nothing.
        heli.controller().disconnectHeliJoystick();
        heli.controller().disconnectHeliThrottle();
        heli.controller().disconnectHeliPedals();
        d.tick();
        QCOMPARE(combo->currentText(), entry.section(QLatin1Char(' '), 0, 1));
    }

    void detectionNeedsAConnectedDevice()
    {
        HeliRig heli(HeliRig::Throttle | HeliRig::Pedals);
        QVERIFY(heli.connected);
        Dialog d(heli);
        d.get<QPushButton>(QStringLiteral("detectBtn"), 1)->click();
        QVERIFY(!d.dialog.isDetecting());
        heli.setRawAxis(heli.joystick, 2, 1.0);
        d.tick(HelicopterConfigDialog::kDetectTicks);
        QCOMPARE(d.get<QLabel>(QStringLiteral("statusLabel"), 1)->text(),
            QStringLiteral("Joystick: not connected"));
        QCOMPARE(d.settings(), heli.controller().helicopterConfig());
        // The pedals are there: their detection runs.
        d.get<QPushButton>(QStringLiteral("detectBtn"), 3)->click();
        QVERIFY(d.dialog.isDetecting());
    }

    // The right pedal's Detect fills the second pedal axis, reporting on the
    // rudder's status line; a new start replaces a running detection.
    void rightPedalDetection()
    {
        HeliRig heli;
        QVERIFY(heli.connected);
        Dialog d(heli);
        d.get<QCheckBox>(QStringLiteral("twoPedalsCheck"))->setChecked(true);
        d.get<QPushButton>(QStringLiteral("detectBtn"), 0)->click();
        d.tick(5);
        d.get<QPushButton>(QStringLiteral("rightPedalDetectBtn"))->click();
        heli.setRawAxis(heli.pedals, 7, 1.0);
        d.tick();
        QCOMPARE(d.get<QLabel>(QStringLiteral("statusLabel"), 3)->text(),
            QStringLiteral("Detecting… sweep this control through its full range"));
        QCOMPARE(d.get<QLabel>(QStringLiteral("statusLabel"), 0)->text(),
            QStringLiteral("Joystick: Virtual Joystick"));
        d.tick(HelicopterConfigDialog::kDetectTicks - 1);
        QVERIFY(!d.dialog.isDetecting());
        QCOMPARE(d.settings().pedalsAxis2, 7);
        QCOMPARE(d.settings().pedalsAxis, 3);
        QCOMPARE(d.settings().joystickXAxis, 0);
        QCOMPARE(d.get<QComboBox>(QStringLiteral("rightPedalCombo"))->currentData().toInt(), 7);
    }

    // Two pedals ------------------------------------------------------------------------

    void twoPedalsOption()
    {
        HeliRig heli;
        Dialog d(heli);
        auto* check = d.get<QCheckBox>(QStringLiteral("twoPedalsCheck"));
        auto* right = d.get<QComboBox>(QStringLiteral("rightPedalCombo"));
        auto* row = d.get<QWidget>(QStringLiteral("rightPedalRow"));
        QVERIFY(row->isHidden());
        QCOMPARE(d.settings().pedalsAxis2, -1);
        right->setCurrentIndex(right->findData(6));
        QCOMPARE(d.settings().pedalsAxis2, 6);
        HelicopterConfig unset = d.settings();
        unset.pedalsAxis2 = -1;
        d.dialog.setSettings(unset);

        // Switched on with no second axis yet: the combo's axis becomes it.
        check->setChecked(true);
        QVERIFY(d.settings().pedalsDifferential);
        QCOMPARE(d.settings().pedalsAxis2, 6);
        QVERIFY(!row->isHidden());
        const QList<QLabel*> labels = d.dialog.findChildren<QLabel*>();
        const auto caption = [&labels](const QString& text) {
            return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
        };
        QVERIFY(caption(QStringLiteral("Left pedal")));

        // Off again: the second axis stays as it was.
        check->setChecked(false);
        QVERIFY(!d.settings().pedalsDifferential);
        QCOMPARE(d.settings().pedalsAxis2, 6);
        QVERIFY(row->isHidden());
        QVERIFY(!caption(QStringLiteral("Left pedal")));
    }

    // Calibration ----------------------------------------------------------------------

    // A capture stores what the function reads now, marks the record
    // calibrated and shows the value; the live bars show the same reading.
    void captureStoresTheReading_data()
    {
        QTest::addColumn<int>("connect");
        QTest::addColumn<int>("fn");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("differential");
        QTest::addColumn<QList<Sweep>>("moves"); // axis and value on the function's device
        QTest::addColumn<float>("expected");
        QTest::addColumn<QString>("label");
        const int all = HeliRig::All;
        QTest::newRow("roll min") << all << 0 << "setMin" << false << QList<Sweep> {{0, -1.0, 0}} << -1.0f
                                  << "-1.00";
        QTest::newRow("a stick back at its centre reads 0, not -1")
            << all << 1 << "setCenter" << false << QList<Sweep> {{4, 0.5, 0}, {4, 0.0, 0}} << 0.0f << "0.00";
        QTest::newRow("throttle max")
            << all << 2 << "setMax" << false << QList<Sweep> {{5, 1.0, 0}} << 1.0f << "1.00";
        QTest::newRow("two pedals, the right one down")
            << all << 3 << "setMax" << true << QList<Sweep> {{3, -1.0, 0}, {6, 1.0, 0}} << 1.0f << "1.00";
        QTest::newRow("two pedals, the left one down")
            << all << 3 << "setMin" << true << QList<Sweep> {{3, 1.0, 0}, {6, -1.0, 0}} << -1.0f << "-1.00";
        QTest::newRow("two pedals, both down cancel")
            << all << 3 << "setCenter" << true << QList<Sweep> {{3, 1.0, 0}, {6, 1.0, 0}} << 0.0f << "0.00";
    }

    void captureStoresTheReading()
    {
        QFETCH(int, connect);
        QFETCH(int, fn);
        QFETCH(QString, button);
        QFETCH(bool, differential);
        QFETCH(QList<Sweep>, moves);
        QFETCH(float, expected);
        QFETCH(QString, label);
        HeliRig heli(connect);
        QVERIFY(heli.connected);
        Dialog d(heli);
        d.read(heli, fn, differential, moves);
        const int bar = int((expected + 1.0f) * 500.0f);
        QCOMPARE(d.get<QProgressBar>(QStringLiteral("mappingBar"), fn)->value(), bar);
        QCOMPARE(d.get<QProgressBar>(QStringLiteral("calibrationBar"), fn)->value(), bar);

        const AxisConfig before = recordOf(d.settings(), fn);
        QVERIFY(!before.useCalibration);
        d.get<QPushButton>(button + QStringLiteral("Btn"), fn)->click();
        AxisConfig after = before;
        after.useCalibration = true;
        if (button == QLatin1String("setMin"))
            after.inputMin = expected;
        else if (button == QLatin1String("setCenter"))
            after.inputCenter = expected;
        else
            after.inputMax = expected;
        QCOMPARE(recordOf(d.settings(), fn), after);
        QCOMPARE(d.get<QLabel>(button + QStringLiteral("Label"), fn)->text(), label);
    }

    // Without a position to take (the device away, or an axis it has not
    // reported since it opened, whose bar shows a stand-in) a capture says
    // what to do and stores nothing.
    void captureRefusedWithoutAReading_data()
    {
        QTest::addColumn<int>("connect");
        QTest::addColumn<int>("fn");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("differential");
        QTest::addColumn<QList<Sweep>>("moves");
        QTest::addColumn<QString>("message");
        const int all = HeliRig::All;
        QTest::newRow("joystick not connected")
            << int(HeliRig::Throttle | HeliRig::Pedals) << 0 << "setMax" << false
            << QList<Sweep> {{0, 1.0, 0}} << "Connect the joystick before capturing calibration points";
        QTest::newRow("pitch never left its centre band")
            << all << 1 << "setCenter" << false << QList<Sweep> {{4, 0.05, 0}}
            << "Move the pitch axis once before capturing calibration points";
        QTest::newRow("pedals at a +0.06 rest, never moved")
            << all << 3 << "setCenter" << false << QList<Sweep> {{3, 0.06, 0}}
            << "Move the pedals once before capturing calibration points";
        QTest::newRow("collective never moved")
            << all << 2 << "setMin" << false << QList<Sweep> {{5, 0.0, 0}}
            << "Move the collective lever once before capturing calibration points";
        QTest::newRow("two pedals, the right one never moved")
            << all << 3 << "setMax" << true << QList<Sweep> {{3, -1.0, 0}}
            << "Move both pedals once before capturing calibration points";
    }

    void captureRefusedWithoutAReading()
    {
        QFETCH(int, connect);
        QFETCH(int, fn);
        QFETCH(QString, button);
        QFETCH(bool, differential);
        QFETCH(QList<Sweep>, moves);
        QFETCH(QString, message);
        HeliRig heli(connect);
        QVERIFY(heli.connected);
        Dialog d(heli);
        d.read(heli, fn, differential, moves);
        const HelicopterConfig before = d.settings();
        auto* press = d.get<QPushButton>(button + QStringLiteral("Btn"), fn);
        QVERIFY(press->isEnabled());
        press->click();
        QCOMPARE(d.settings(), before);
        QCOMPARE(d.get<QLabel>(button + QStringLiteral("Label"), fn)->text(), QStringLiteral("--"));
        auto* toast =
            d.dialog.findChild<velt::Toast*>(QStringLiteral("veltToast"), Qt::FindDirectChildrenOnly);
        QVERIFY(toast);
        QCOMPARE(toast->text(), message);
    }

    // In flight the capture buttons are off and a click stores nothing: the
    // stick is where the pilot holds it. They come back once stopped.
    void noCaptureWhileTransmitting()
    {
        HeliRig heli(HeliRig::Joystick); // no lever to lower before the start
        QVERIFY(heli.connected);
        Dialog d(heli);
        auto* hint = d.get<QLabel>(QStringLiteral("captureLockHint"));
        QVERIFY(hint->isHidden());
        heli.setRawAxis(heli.joystick, 0, 0.3);
        d.tick();
        QVERIFY(heli.rig.connectTransmitter());
        heli.controller().start();
        QVERIFY(heli.controller().isRunning());

        QVERIFY(!hint->isHidden());
        const HelicopterConfig before = d.settings();
        for (const QString& name :
            {QStringLiteral("setMinBtn"), QStringLiteral("setCenterBtn"), QStringLiteral("setMaxBtn")}) {
            auto* button = d.get<QPushButton>(name, 0);
            QVERIFY2(!button->isEnabled(), qPrintable(name));
            button->click();
        }
        QCOMPARE(d.settings(), before);

        heli.controller().stop();
        QVERIFY(hint->isHidden());
        auto* center = d.get<QPushButton>(QStringLiteral("setCenterBtn"), 0);
        QVERIFY(center->isEnabled());
        center->click();
        QVERIFY(recordOf(d.settings(), 0).useCalibration);
    }

    void sensitivityChoosesTheCurve_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("curve");
        QTest::addColumn<float>("exponent");
        QTest::addColumn<QString>("label");
        QTest::newRow("100: linear") << 100 << 0 << 1.0f << "1.0x";
        QTest::newRow("105: still linear") << 105 << 0 << 1.05f << "1.1x";
        QTest::newRow("106: exponential") << 106 << 1 << 1.06f << "1.1x";
        QTest::newRow("400") << 400 << 1 << 4.0f << "4.0x";
    }

    void sensitivityChoosesTheCurve()
    {
        QFETCH(int, value);
        QFETCH(int, curve);
        QFETCH(float, exponent);
        QFETCH(QString, label);
        HeliRig heli;
        Dialog d(heli);
        auto* slider = d.get<QSlider>(QStringLiteral("sensitivitySlider"), 3);
        slider->setValue(value == 100 ? 150 : 100); // so that the value below is a change
        slider->setValue(value);
        QCOMPARE(d.settings().rudderConfig.curve, curve);
        QCOMPARE(d.settings().rudderConfig.curveExponent, exponent);
        QCOMPARE(d.get<QLabel>(QStringLiteral("sensitivityLabel"), 3)->text(), label);
        QCOMPARE(d.settings().rollConfig, heli.controller().helicopterConfig().rollConfig);
    }

    void reverseAndDeadzoneWriteTheirRecord()
    {
        HeliRig heli;
        Dialog d(heli);
        d.get<QCheckBox>(QStringLiteral("reverseCheck"), 1)->setChecked(true);
        d.get<QSlider>(QStringLiteral("deadzoneSlider"), 2)->setValue(12);
        HelicopterConfig expected = heli.controller().helicopterConfig();
        expected.pitchConfig.inverted = true;
        expected.throttleConfig.deadzone = 0.12f;
        QCOMPARE(d.settings(), expected);
        QCOMPARE(d.get<QLabel>(QStringLiteral("deadzoneLabel"), 2)->text(), QStringLiteral("12%"));
    }

    // Loading ---------------------------------------------------------------------------

    // Loading shows the record and changes nothing in it, also where a
    // control cannot show a stored value.
    void loadShowsAndKeepsTheRecord_data()
    {
        QTest::addColumn<HelicopterConfig>("record");
        QTest::addColumn<int>("fn");
        QTest::addColumn<int>("axisItem"); // the axis combo's item data
        QTest::addColumn<int>("deadzone");
        QTest::addColumn<QString>("deadzoneLabel");
        QTest::addColumn<int>("sensitivity");
        QTest::addColumn<QString>("sensitivityLabel");
        QTest::addColumn<QStringList>("captures"); // min, centre (when there is one), max

        const QStringList none {"--", "--", "--"};
        HelicopterConfig defaults;
        QTest::newRow("defaults") << defaults << 1 << 4 << 0 << "0%" << 100 << "1.0x" << none;

        HelicopterConfig linear;
        linear.rollConfig.curve = 0;
        linear.rollConfig.curveExponent = 3.0f;
        QTest::newRow("linear whatever the exponent")
            << linear << 0 << 0 << 0 << "0%" << 100 << "1.0x" << none;

        HelicopterConfig curved;
        curved.pitchConfig.curve = 1;
        curved.pitchConfig.curveExponent = 2.5f;
        curved.pitchConfig.deadzone = 0.07f;
        QTest::newRow("exponential") << curved << 1 << 4 << 7 << "7%" << 250 << "2.5x" << none;

        HelicopterConfig wide;
        wide.throttleConfig.deadzone = 0.7f;
        wide.throttleConfig.curve = 2;
        wide.throttleConfig.curveExponent = 6.0f;
        QTest::newRow("beyond the sliders")
            << wide << 2 << 5 << 50 << "70%" << 400 << "6.0x" << QStringList {"--", "--"};

        HelicopterConfig unassigned;
        unassigned.pedalsAxis = -1;
        QTest::newRow("no axis: the combo keeps its entry")
            << unassigned << 3 << 3 << 0 << "0%" << 100 << "1.0x" << none;

        HelicopterConfig calibrated;
        calibrated.rudderConfig.useCalibration = true;
        calibrated.rudderConfig.inputMin = -0.875f;
        calibrated.rudderConfig.inputCenter = 0.125f;
        calibrated.rudderConfig.inputMax = 0.9f;
        calibrated.pedalsAxis = 7;
        QTest::newRow("calibrated") << calibrated << 3 << 7 << 0 << "0%" << 100 << "1.0x"
                                    << QStringList {"-0.88", "0.13", "0.90"};
    }

    void loadShowsAndKeepsTheRecord()
    {
        QFETCH(HelicopterConfig, record);
        QFETCH(int, fn);
        QFETCH(int, axisItem);
        QFETCH(int, deadzone);
        QFETCH(QString, deadzoneLabel);
        QFETCH(int, sensitivity);
        QFETCH(QString, sensitivityLabel);
        QFETCH(QStringList, captures);
        HeliRig heli;
        Dialog d(heli);
        d.dialog.setSettings(record);
        QCOMPARE(d.settings(), record);
        QCOMPARE(d.get<QComboBox>(QStringLiteral("axisCombo"), fn)->currentData().toInt(), axisItem);
        QCOMPARE(d.get<QSlider>(QStringLiteral("deadzoneSlider"), fn)->value(), deadzone);
        QCOMPARE(d.get<QLabel>(QStringLiteral("deadzoneLabel"), fn)->text(), deadzoneLabel);
        QCOMPARE(d.get<QSlider>(QStringLiteral("sensitivitySlider"), fn)->value(), sensitivity);
        QCOMPARE(d.get<QLabel>(QStringLiteral("sensitivityLabel"), fn)->text(), sensitivityLabel);
        QStringList shown {d.get<QLabel>(QStringLiteral("setMinLabel"), fn)->text()};
        if (auto* centre = d.dialog.findChild<QLabel*>(QStringLiteral("setCenterLabel_%1").arg(fn)))
            shown.append(centre->text());
        shown.append(d.get<QLabel>(QStringLiteral("setMaxLabel"), fn)->text());
        QCOMPARE(shown, captures);
        QCOMPARE(
            d.get<QCheckBox>(QStringLiteral("reverseCheck"), fn)->isChecked(), recordOf(record, fn).inverted);
    }

    void loadShowsTheTwoPedals()
    {
        HeliRig heli;
        Dialog d(heli);
        HelicopterConfig record;
        record.pedalsDifferential = true;
        record.pedalsAxis2 = 5;
        d.dialog.setSettings(record);
        QCOMPARE(d.settings(), record);
        QVERIFY(d.get<QCheckBox>(QStringLiteral("twoPedalsCheck"))->isChecked());
        QCOMPARE(d.get<QComboBox>(QStringLiteral("rightPedalCombo"))->currentData().toInt(), 5);
        QVERIFY(!d.get<QWidget>(QStringLiteral("rightPedalRow"))->isHidden());
    }

    // Output range ------------------------------------------------------------------------

    // A stick's output range off its centre, which no control here sets,
    // shows on its block with the full range on offer, and Apply is refused
    // in the words the block shows until it is put back; a range narrowed
    // round the centre, and the collective's own range, are fine.
    void rangeOffItsCentre_data()
    {
        QTest::addColumn<int>("fn");
        QTest::addColumn<float>("minOutput");
        QTest::addColumn<float>("maxOutput");
        QTest::addColumn<QString>("warning");
        QTest::newRow("roll 0..0.1")
            << 0 << 0.0f << 0.1f
            << "The roll's output range (0% to 10%) must rest at its centre: its two "
               "ends must add up to 100%.";
        QTest::newRow("rudder 0.3..0.9")
            << 3 << 0.3f << 0.9f
            << "The rudder's output range (30% to 90%) must rest at its centre: its two ends must add up to "
               "100%.";
        QTest::newRow("pitch narrowed round its centre") << 1 << 0.25f << 0.75f << QString();
        QTest::newRow("collective idle and top") << 2 << 0.2f << 0.9f << QString();
    }

    void rangeOffItsCentre()
    {
        QFETCH(int, fn);
        QFETCH(float, minOutput);
        QFETCH(float, maxOutput);
        QFETCH(QString, warning);
        HeliRig heli;
        QVERIFY(heli.connected);
        Dialog d(heli);
        HelicopterConfig stored = heli.controller().helicopterConfig();
        stored.rollConfig.inverted = true;
        AxisConfig* records[] = {
            &stored.rollConfig, &stored.pitchConfig, &stored.throttleConfig, &stored.rudderConfig};
        records[fn]->minOutput = minOutput;
        records[fn]->maxOutput = maxOutput;
        d.dialog.setSettings(stored);

        for (int other = 0; other < 4; ++other) {
            auto* label = d.dialog.findChild<QLabel*>(QStringLiteral("rangeWarning_%1").arg(other));
            QCOMPARE(label != nullptr, other != 2); // the collective has its own range
            if (label)
                QCOMPARE(!label->isHidden(), other == fn && !warning.isEmpty());
        }
        velt::test::ModalBoxes boxes;
        if (!warning.isEmpty()) {
            QCOMPARE(d.get<QLabel>(QStringLiteral("rangeWarning"), fn)->text(), warning);
            d.dialog.accept();
            QCOMPARE(d.dialog.result(), int(QDialog::Rejected));
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(boxes.seen().first().text, warning);
            d.get<QPushButton>(QStringLiteral("fullRangeBtn"), fn)->click();
            QVERIFY(d.get<QLabel>(QStringLiteral("rangeWarning"), fn)->isHidden());
            QVERIFY(d.get<QPushButton>(QStringLiteral("fullRangeBtn"), fn)->isHidden());
            records[fn]->minOutput = 0.0f;
            records[fn]->maxOutput = 1.0f;
        }
        d.dialog.accept();
        QCOMPARE(d.dialog.result(), int(QDialog::Accepted));
        QCOMPARE(boxes.count(), warning.isEmpty() ? 0 : 1);
        QCOMPARE(d.settings(), stored); // nothing else changed
    }

    // Cancel ------------------------------------------------------------------------------

    // The dialog edits only its copy: after captures, a detection and
    // slider changes, a rejected dialog leaves the controller and the
    // profile file as they were.
    void rejectedDialogChangesNothing()
    {
        HeliRig heli;
        QVERIFY(heli.connected);
        const HelicopterConfig before = heli.controller().helicopterConfig();
        const HelicopterConfig savedBefore = heli.savedProfile().helicopterConfig;
        QSignalSpy modified(&heli.profiles(), &quorvex::ProfileManager::profileModified);
        {
            Dialog d(heli);
            heli.setRawAxis(heli.joystick, 0, 0.6);
            d.tick();
            d.get<QPushButton>(QStringLiteral("setMaxBtn"), 0)->click();
            d.get<QPushButton>(QStringLiteral("detectBtn"), 2)->click();
            heli.setRawAxis(heli.throttle, 6, 1.0);
            d.tick(HelicopterConfigDialog::kDetectTicks);
            d.get<QSlider>(QStringLiteral("deadzoneSlider"), 1)->setValue(20);
            d.get<QCheckBox>(QStringLiteral("twoPedalsCheck"))->setChecked(true);
            QVERIFY(d.settings() != before);
            QTimer::singleShot(0, &d.dialog, &QDialog::reject);
            QCOMPARE(d.dialog.exec(), int(QDialog::Rejected));
        }
        QCOMPARE(heli.controller().helicopterConfig(), before);
        QCOMPARE(heli.savedProfile().helicopterConfig, savedBefore);
        QCOMPARE(modified.count(), 0);
    }
};

VELT_TEST_MAIN(TestHeliConfigDialog)
#include "tst_heliconfigdialog.moc"
