/*
 * Drives AxisConfigDialog against virtual controllers and checks each edit in up to three places:
 * the device's live mapping, the saved profile and what the widgets show. Each test builds a
 * CarControlsRig first, since the dialog works on that rig's controller, then finds widgets by
 * object name and operates them. Device tab 0 is the wheel base and tab 1 the pedals; row 0 is the
 * wheel's axis and rows 1 to 3 are throttle, brake and clutch. A spy on profileModified counts
 * writes, so it must exist before the action under test. Detection ends through the event loop, so
 * those tests wait for it.
 */
#include "support/testmain.h"

#include "carcontrolsrig.h"
#include "dialogs/axisconfigdialog.h"
#include "support/modalboxes.h"
#include "veltui/meter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <cmath>

using quorvex::AxisConfigDialog;
using quorvex::AxisMapping;
using velt::test::CarControlsRig;
using velt::test::child;
using velt::test::ModalBoxes;

namespace {

using Map = std::array<int, 4>;
using Inv = std::array<bool, 4>;

// The pill is the label that names the raw axis mapped to this row. It also carries the "not on
// this device" suffix and, during a detection, "Listening…", so tests compare the whole text.
QString pillText(AxisConfigDialog& d, int axis)
{
    return child<QLabel>(d, QStringLiteral("axisPill_%1").arg(axis))->text();
}

QPushButton* axisDetect(AxisConfigDialog& d, int axis)
{
    return child<QPushButton>(d, QStringLiteral("detectAxisBtn_%1").arg(axis));
}

// Gear numbers count from 0 to 8 here, while axis rows count from 0 to 3.
QPushButton* gearDetect(AxisConfigDialog& d, int gear)
{
    return child<QPushButton>(d, QStringLiteral("detectGearBtn_%1").arg(gear));
}

// Items are found by their data, not by their visible text. An unknown name gives index -1, which
// clears the selection. Choosing the item that is already current changes no index, so the combo
// signals nothing and the dialog does not react; tests that expect a write must start from another
// preset.
void selectPreset(AxisConfigDialog& d, const QString& name)
{
    auto* combo = child<QComboBox>(d, QStringLiteral("presetCombo"));
    combo->setCurrentIndex(combo->findData(name));
}

// Leaves combinedPedalsCenter at the default of AxisMapping; a test that needs another centre sets
// it afterwards. Each map entry is a raw axis number, or -1 for a control without an axis.
AxisMapping mapping(const Map& map, const Inv& inverted, const QString& name, bool combined = false)
{
    AxisMapping m;
    m.map = map;
    m.inverted = inverted;
    m.presetName = name;
    m.combinedPedals = combined;
    return m;
}

// Whether each Detect button can be pressed: the four axis rows, then the
// nine gear rows.
QList<bool> detectButtonsEnabled(AxisConfigDialog& d)
{
    // The order is fixed: entries 0 to 3 are axes and 4 to 12 are gears, 13 in all, which is the
    // length the callers compare against.
    QList<bool> enabled;
    for (int i = 0; i < 4; ++i)
        enabled.append(axisDetect(d, i)->isEnabled());
    for (int g = 0; g < 9; ++g)
        enabled.append(gearDetect(d, g)->isEnabled());
    return enabled;
}

// Calls a slot by name, so a test can start a detection even while its button is disabled. The
// call is direct in the same thread and has finished on return. The result only says that the slot
// was found and called, not that the dialog accepted the request.
bool invoke(AxisConfigDialog& d, const char* slot, int arg)
{
    return QMetaObject::invokeMethod(&d, slot, Q_ARG(int, arg));
}

} // namespace

// The Mapping view: presets, inversion, combined pedals and axis detection,
// each written to the controller (and the profile) at once.
class TestAxisMapping : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Building the dialog --------------------------------------------------------

    void opensOnAConnectedDeviceAndWritesNothing_data()
    {
        // Qt Test pairs a test with its rows by name, the function name plus _data, so the two
        // must be renamed together. The columns here must also match the QFETCH names and types
        // below.
        QTest::addColumn<bool>("wheel");
        QTest::addColumn<bool>("pedals");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QStringList>("pills");
        QTest::newRow("wheel and pedals: the pedals")
            << true << true << 1 << "Generic" << QStringList {"lX", "lZ", "lRz", "lY"};
        // With one device connected the dialog opens on that device's tab, here page 0. With both
        // connected, as in the row above, the pedals win and it is page 1.
        QTest::newRow("wheel only") << true << false << 0 << "Generic"
                                    << QStringList {"lX", "lZ", "lRz", "lY"};
        QTest::newRow("nothing: default mapping")
            << false << false << 0 << "Custom" << QStringList {"lX", "lRx", "lRy", "lRz"};
    }

    void opensOnAConnectedDeviceAndWritesNothing()
    {
        QFETCH(bool, wheel);
        QFETCH(bool, pedals);
        QFETCH(int, page);
        QFETCH(QString, preset);
        QFETCH(QStringList, pills);
        CarControlsRig car(wheel, pedals, false);
        QVERIFY(car.connected);
        // The spy is created before the dialog, so a write made by the constructor would be
        // counted too.
        QSignalSpy writes(&car.profiles(), &quorvex::ProfileManager::profileModified);
        // Both device objects are read in every row, including the rows where that device is not
        // connected, so the controller must hand out an object even for an absent device.
        const AxisMapping wheelBefore = car.controller().wheelBase()->axisMapping();
        const AxisMapping pedalsBefore = car.controller().pedals()->axisMapping();

        AxisConfigDialog d(&car.controller());
        QCOMPARE(child<QTabWidget>(d, QStringLiteral("deviceTabs"))->currentIndex(), page);
        auto* presets = child<QComboBox>(d, QStringLiteral("presetCombo"));
        QCOMPARE(presets->currentData().toString(), preset);
        // The combo is enabled only if the device of the open tab is connected. In these three
        // rows that equals "either is connected", because the dialog opens on a connected device
        // when there is one.
        QCOMPARE(presets->isEnabled(), wheel || pedals);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(pillText(d, i), pills.at(i));

        QCOMPARE(writes.count(), 0);
        QCOMPARE(car.controller().wheelBase()->axisMapping(), wheelBefore);
        QCOMPARE(car.controller().pedals()->axisMapping(), pedalsBefore);
        // Equal mappings alone would not show that a default had been stored as a custom mapping;
        // this flag would.
        QVERIFY(!car.profiles().deviceConnections().pedals.hasCustomAxisMapping);
    }

    // Presets ----------------------------------------------------------------------

    void presetWritesExactlyItsRow_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<AxisMapping>("expected");
        const Inv none {false, false, false, false};
        // Entry 0 stays false because it belongs to the wheel's axis; only throttle, brake and
        // clutch are inverted.
        const Inv pedalsInverted {false, true, true, true};
        QTest::newRow("MOZA / Fanatec") << "MOZA / Fanatec" << mapping({0, 1, 2, 3}, none, "MOZA / Fanatec");
        QTest::newRow("Logitech") << "Logitech" << mapping({0, 5, 3, 4}, pedalsInverted, "Logitech");
        // Throttle and brake both name raw axis 4 and the clutch has none (-1). The final argument
        // sets combinedPedals, which lets one axis serve two pedals.
        QTest::newRow("Logitech (PS3/PS4)")
            << "Logitech (PS3/PS4)" << mapping({0, 4, 4, -1}, none, "Logitech (PS3/PS4)", true);
        QTest::newRow("Thrustmaster")
            << "Thrustmaster" << mapping({0, 4, 3, 6}, pedalsInverted, "Thrustmaster");
        // Same axes and inversion as "Logitech", so only presetName tells the two rows apart.
        QTest::newRow("Generic") << "Generic" << mapping({0, 5, 3, 4}, pedalsInverted, "Generic");
    }

    void presetWritesExactlyItsRow()
    {
        QFETCH(QString, preset);
        QFETCH(AxisMapping, expected);
        CarControlsRig car;
        QVERIFY(car.connected);
        const AxisMapping wheelBefore = car.controller().wheelBase()->axisMapping();
        AxisConfigDialog d(&car.controller());
        // Start from a mapping that is no preset, so every field must move.
        car.controller().setPedalsAxisMapping(mapping({7, 7, 7, 7}, {true, false, false, false}, "Custom"));
        // The mapping was changed behind the dialog's back. Leaving the pedals tab and coming back
        // makes the dialog load it again; setting index 1 alone would do nothing, because that tab
        // is already open. Without the reload the combo would still stand on Generic and the
        // Generic row would select nothing new.
        child<QTabWidget>(d, QStringLiteral("deviceTabs"))->setCurrentIndex(0);
        child<QTabWidget>(d, QStringLiteral("deviceTabs"))->setCurrentIndex(1);

        selectPreset(d, preset);
        QCOMPARE(car.controller().pedals()->axisMapping(), expected);
        const quorvex::DeviceConfig stored = car.savedProfile().deviceConnections.pedals;
        QVERIFY(stored.hasCustomAxisMapping);
        QCOMPARE(stored.axisMapping, expected);
        // The pedals were edited, so the wheel base must keep its own mapping although both are
        // edited through the same widgets.
        QCOMPARE(car.controller().wheelBase()->axisMapping(), wheelBefore);

        for (int i = 0; i < 4; ++i) {
            // A preset row the virtual pedals cannot serve says so.
            const int raw = expected.map[size_t(i)];
            // For -1 the name is "Unknown". That is an unmapped control and not a missing axis,
            // which is why the next line asks for raw >= 0. Row 0 is left out as well, since it is
            // not a pedal.
            const QString name = AxisConfigDialog::rawAxisName(raw);
            const bool absent = i > 0 && raw >= 0 && !car.controller().pedals()->hasAxis(raw);
            QCOMPARE(pillText(d, i), absent ? name + QStringLiteral(" · not on this device") : name);
            QCOMPARE(child<QCheckBox>(d, QStringLiteral("invertCheck_%1").arg(i))->isChecked(),
                expected.inverted[size_t(i)]);
        }
        QCOMPARE(
            child<QCheckBox>(d, QStringLiteral("combinedPedalsCheck"))->isChecked(), expected.combinedPedals);
    }

    void customItemWritesNothing()
    {
        CarControlsRig car;
        QVERIFY(car.connected);
        AxisConfigDialog d(&car.controller());
        const AxisMapping before = car.controller().pedals()->axisMapping();
        QSignalSpy writes(&car.profiles(), &quorvex::ProfileManager::profileModified);
        // The dialog starts on Generic, so this does change the index. "Custom" has no values of
        // its own to apply, and the current mapping must stay as it was.
        selectPreset(d, QStringLiteral("Custom"));
        QCOMPARE(writes.count(), 0);
        QCOMPARE(car.controller().pedals()->axisMapping(), before);
    }

    // "Reset to preset" goes back to what the device's name suggests.
    void resetToPresetFollowsTheDeviceName()
    {
        CarControlsRig car;
        QVERIFY(car.connected);
        AxisConfigDialog d(&car.controller());
        // Thrustmaster moves the mapping away from Generic first, from {0, 5, 3, 4} to {0, 4, 3,
        // 6}, so that the reset has something to undo.
        selectPreset(d, QStringLiteral("Thrustmaster"));
        child<QPushButton>(d, QStringLiteral("resetPresetBtn"))->click();
        QCOMPARE(car.controller().pedals()->axisMapping(),
            quorvex::InputDevice::guessAxisMapping(QStringLiteral("Virtual Pedals")));
        QCOMPARE(child<QComboBox>(d, QStringLiteral("presetCombo"))->currentData().toString(),
            QStringLiteral("Generic"));
    }

    // Inversion, combined pedals, Cancel --------------------------------------------------

    // The shared-axis preset: throttle and brake on lY, the box ticked, no
    // clutch and its meter empty. Unticking makes the mapping custom with
    // the centre back at 0.
    void combinedPedals()
    {
        CarControlsRig car;
        QVERIFY(car.connected);
        car.setRawAxis(car.pedals, 4, 0.4); // a shared axis rests near its centre
        AxisConfigDialog d(&car.controller());
        auto* combined = child<QCheckBox>(d, QStringLiteral("combinedPedalsCheck"));
        QVERIFY(!combined->isChecked());

        selectPreset(d, QStringLiteral("Logitech (PS3/PS4)"));
        QVERIFY(combined->isChecked());
        QCOMPARE(pillText(d, 1), QStringLiteral("lY"));
        QCOMPARE(pillText(d, 2), QStringLiteral("lY"));
        QCOMPARE(pillText(d, 3), QStringLiteral("Unknown"));
        // Refreshes the meters by hand, so the readings below do not depend on when the next input
        // update would arrive.
        QVERIFY(QMetaObject::invokeMethod(&d, "onInputUpdated"));
        QCOMPARE(child<velt::Meter>(d, QStringLiteral("axisMeter_3"))->value(), 0.0);
        // The meters read the pedals as the controller does: the axis 0.4
        // above the shared centre is 40 % throttle and no brake.
        QVERIFY(std::abs(child<velt::Meter>(d, QStringLiteral("axisMeter_1"))->value() - 0.4) < 0.02);
        // The throttle reading is a fraction and gets a tolerance of 0.02. QCOMPARE on doubles is
        // relative, so against 0.0 it accepts only a true zero: the brake must not show even a
        // trace of the throttle's travel.
        QCOMPARE(child<velt::Meter>(d, QStringLiteral("axisMeter_2"))->value(), 0.0);

        // Stores a centre other than 0, because the later check for 0.0f would pass on the default
        // even if unticking never reset it. The tab switch below loads the new centre into the
        // dialog.
        AxisMapping offCentre = car.controller().pedals()->axisMapping();
        offCentre.combinedPedalsCenter = 0.4f;
        car.controller().setPedalsAxisMapping(offCentre);
        child<QTabWidget>(d, QStringLiteral("deviceTabs"))->setCurrentIndex(0);
        child<QTabWidget>(d, QStringLiteral("deviceTabs"))->setCurrentIndex(1);
        QVERIFY(combined->isChecked());
        combined->setChecked(false);
        const AxisMapping stored = car.savedProfile().deviceConnections.pedals.axisMapping;
        QVERIFY(!stored.combinedPedals);
        QCOMPARE(stored.combinedPedalsCenter, 0.0f);
        QCOMPARE(stored.presetName, QStringLiteral("Custom"));
        // Unticking keeps the axes: throttle and brake both stay on 4 and the clutch on -1. The
        // parentheses around the array keep the macro from splitting it at its commas.
        QCOMPARE(stored.map, (Map {0, 4, 4, -1}));
        QCOMPARE(child<QComboBox>(d, QStringLiteral("presetCombo"))->currentData().toString(),
            QStringLiteral("Custom"));
    }

    // The level meters read what the controller reads: under the Generic
    // preset (Invert ticked) a pedal at rest, its raw axis at the top, is
    // empty, as the calibration view and the live control show it; with
    // Invert unticked the same reading is full travel.
    void metersFollowInvert_data()
    {
        QTest::addColumn<int>("axis");
        QTest::newRow("throttle") << 1;
        QTest::newRow("brake") << 2;
        QTest::newRow("clutch") << 3;
    }

    void metersFollowInvert()
    {
        QFETCH(int, axis);
        CarControlsRig car;
        QVERIFY(car.connected);
        AxisConfigDialog d(&car.controller());
        selectPreset(d, QStringLiteral("Generic"));
        const AxisMapping generic = car.controller().pedals()->axisMapping();
        // A precondition for the rest: the raw value 1.0 reads as 0.0 only while the row is
        // inverted.
        QVERIFY(generic.inverted[size_t(axis)]);
        for (int other = 1; other < 4; ++other)
            car.setRawAxis(car.pedals, generic.map[size_t(other)], 1.0); // all pedals at rest
        auto* meter = child<velt::Meter>(d, QStringLiteral("axisMeter_%1").arg(axis));
        QVERIFY(QMetaObject::invokeMethod(&d, "onInputUpdated"));
        QCOMPARE(meter->value(), 0.0);

        // Only this row changes, so with its raw axis still at 1.0 the meter must jump from 0.0 to
        // 1.0.
        child<QCheckBox>(d, QStringLiteral("invertCheck_%1").arg(axis))->setChecked(false);
        QVERIFY(QMetaObject::invokeMethod(&d, "onInputUpdated"));
        QCOMPARE(meter->value(), 1.0);
        // The other pedals keep their own Invert.
        for (int other = 1; other < 4; ++other) {
            if (other != axis)
                QCOMPARE(child<velt::Meter>(d, QStringLiteral("axisMeter_%1").arg(other))->value(), 0.0);
        }
    }

    // An inversion is written at once, makes the mapping custom, and stays
    // when the dialog is cancelled; the drive settings are not touched.
    void inversionIsWrittenAtOnceAndSurvivesCancel()
    {
        CarControlsRig car;
        QVERIFY(car.connected);
        // Axis settings are separate from the axis mapping. They are edited in the same dialog, so
        // this copy shows whether a mapping edit leaks into them.
        const quorvex::AxisSettings settingsBefore = car.controller().axisSettings();
        {
            AxisConfigDialog d(&car.controller());
            d.setSettings(car.controller().axisSettings());
            child<QCheckBox>(d, QStringLiteral("invertCheck_2"))->setChecked(false);
            QCOMPARE(child<QComboBox>(d, QStringLiteral("presetCombo"))->currentData().toString(),
                QStringLiteral("Custom"));
            // Cancel ends in reject(). The dialog is then destroyed at the end of the block, so
            // the checks below would also catch a rollback made by its destructor.
            d.reject();
        }
        const AxisMapping stored = car.savedProfile().deviceConnections.pedals.axisMapping;
        // Generic starts as {false, true, true, true}; clearing the brake, index 2, leaves {false,
        // true, false, true}.
        QCOMPARE(stored.inverted, (Inv {false, true, false, true}));
        QCOMPARE(stored.presetName, QStringLiteral("Custom"));
        QCOMPARE(car.controller().pedals()->axisMapping(), stored);
        QCOMPARE(car.controller().axisSettings(), settingsBefore);
    }

    // What the dialog shows for an absent device is the default, not its
    // stored mapping: nothing there can be edited, so nothing overwrites it.
    void absentDeviceCannotBeEdited()
    {
        CarControlsRig car;
        QVERIFY(car.connected);
        AxisMapping saved = mapping({0, 6, 7, -1}, {false, true, true, false}, "Custom");
        car.controller().setPedalsAxisMapping(saved);
        // The pedals go away after their mapping is stored and before the dialog opens. The wheel
        // is still connected, so the dialog opens on tab 0 and the test has to switch to the
        // pedals itself.
        car.controller().disconnectPedals();
        AxisConfigDialog d(&car.controller());
        QSignalSpy writes(&car.profiles(), &quorvex::ProfileManager::profileModified);
        child<QTabWidget>(d, QStringLiteral("deviceTabs"))->setCurrentIndex(1);
        QVERIFY(!child<QComboBox>(d, QStringLiteral("presetCombo"))->isEnabled());
        QVERIFY(!child<QCheckBox>(d, QStringLiteral("combinedPedalsCheck"))->isEnabled());
        for (int i = 1; i < 4; ++i)
            QVERIFY(!child<QCheckBox>(d, QStringLiteral("invertCheck_%1").arg(i))->isEnabled());
        // A click on a disabled button does nothing, so this holds whether the button is disabled
        // or its handler refuses.
        child<QPushButton>(d, QStringLiteral("resetPresetBtn"))->click();
        QCOMPARE(writes.count(), 0);
        QCOMPARE(car.savedProfile().deviceConnections.pedals.axisMapping, saved);
    }

    // A mapped axis the connected device does not have is shown as such on
    // its row, and its meter reads released, as the car reads it.
    void absentAxisIsShown_data()
    {
        QTest::addColumn<QList<quorvex::JoyAxis>>("wheelAxes");
        QTest::addColumn<QList<quorvex::JoyAxis>>("pedalAxes");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("pills"); // the rows of that tab
        QTest::addColumn<QList<double>>("meters");
        using quorvex::JoyAxis;
        // Generic maps throttle, brake and clutch to lZ, lRz and lY. These pedals have only Y and
        // Z, so the brake row alone gets the suffix.
        QTest::newRow("pedals without their brake axis")
            << QList<JoyAxis> {JoyAxis::X} << QList<JoyAxis> {JoyAxis::Y, JoyAxis::Z} << 1
            << QStringList {"lZ", "lRz · not on this device", "lY"} << QList<double> {0.0, 0.0, 0.0};
        QTest::newRow("wheel base without lX")
            << QList<JoyAxis> {JoyAxis::Rx} << QList<JoyAxis> {JoyAxis::Y, JoyAxis::Z, JoyAxis::Rz} << 0
            << QStringList {"lX · not on this device"} << QList<double> {0.0};
    }

    void absentAxisIsShown()
    {
        QFETCH(QList<quorvex::JoyAxis>, wheelAxes);
        QFETCH(QList<quorvex::JoyAxis>, pedalAxes);
        QFETCH(int, tab);
        QFETCH(QStringList, pills);
        QFETCH(QList<double>, meters);
        // All three flags are off because the test plugs in and connects two small devices of its
        // own.
        CarControlsRig car(false, false, false);
        quorvex::VirtualControllerSpec wheel;
        wheel.instanceName = QStringLiteral("Small Wheel");
        wheel.axes = wheelAxes;
        quorvex::VirtualControllerSpec pedals;
        pedals.instanceName = QStringLiteral("Small Pedals");
        pedals.axes = pedalAxes;
        auto& devices = car.rig.devices();
        const int w = devices.plug(wheel);
        const int p = devices.plug(pedals);
        for (quorvex::JoyAxis a : pedalAxes)
            devices.setAxis(p, a, 1.0); // released
        // plug() returns a handle, while connecting takes a device index, so deviceIndex()
        // translates between them.
        QVERIFY(car.controller().connectWheelBase(car.rig.deviceIndex(w)));
        QVERIFY(car.controller().connectPedals(car.rig.deviceIndex(p)));
        // Polls by hand so that the released positions have reached the devices before the dialog
        // reads them.
        for (int i = 0; i < 3; ++i) {
            car.controller().wheelBase()->poll();
            car.controller().pedals()->poll();
        }

        AxisConfigDialog d(&car.controller());
        child<QTabWidget>(d, QStringLiteral("deviceTabs"))->setCurrentIndex(tab);
        QVERIFY(QMetaObject::invokeMethod(&d, "onInputUpdated"));
        // The expected lists hold only the rows of the open tab. On the pedals tab entry k belongs
        // to row k + 1, so k = 1 is the brake in row 2.
        const int first = tab == 0 ? 0 : 1;
        for (int k = 0; k < pills.size(); ++k) {
            QCOMPARE(pillText(d, first + k), pills.at(k));
            QCOMPARE(
                child<velt::Meter>(d, QStringLiteral("axisMeter_%1").arg(first + k))->value(), meters.at(k));
        }
    }

    // Axis detection ------------------------------------------------------------------------

    void detectionWinner_data()
    {
        QTest::addColumn<QList<float>>("deviation");
        QTest::addColumn<int>("winner");
        QTest::newRow("nothing moved") << QList<float> {0, 0, 0, 0, 0, 0, 0, 0} << -1;
        // The limit is strict: 0.3 does not count as movement, 0.31 does.
        QTest::newRow("exactly the threshold") << QList<float> {0, 0, 0.3f, 0, 0, 0, 0, 0} << -1;
        QTest::newRow("just past it") << QList<float> {0, 0, 0.31f, 0, 0, 0, 0, 0} << 2;
        QTest::newRow("largest wins") << QList<float> {0.5f, 0, 0, 0, 1.2f, 0, 0, 0.9f} << 4;
        QTest::newRow("tie: lower index") << QList<float> {0, 0, 0, 0.8f, 0, 0.8f, 0, 0} << 3;
        QTest::newRow("last axis") << QList<float> {0, 0, 0, 0, 0, 0, 0, 2.0f} << 7;
    }

    void detectionWinner()
    {
        QFETCH(QList<float>, deviation);
        QFETCH(int, winner);
        // Starts at zero and holds eight values; each row supplies exactly eight, and a longer
        // list would write past the end.
        std::array<float, 8> values {};
        std::copy(deviation.begin(), deviation.end(), values.begin());
        QCOMPARE(AxisConfigDialog::detectedAxis(values), winner);
    }

    // Throttle detection on the pedals: the axis that moved furthest is
    // mapped and written; nothing moving maps nothing and says so.
    void detectAxisOnThePedals_data()
    {
        QTest::addColumn<QList<int>>("moved");
        QTest::addColumn<int>("mapped");
        // Axis 4 is already the clutch under Generic. Detection may map it to the throttle as
        // well, giving {0, 4, 3, 4}; the clutch entry is not cleared.
        QTest::newRow("one axis") << QList<int> {4} << 4;
        // Axis 5 is moved before axis 3, so the result shows that the index decides a tie and not
        // the order of movement.
        QTest::newRow("two axes alike: the lower") << QList<int> {5, 3} << 3;
        QTest::newRow("nothing moves") << QList<int> {} << -1;
    }

    void detectAxisOnThePedals()
    {
        QFETCH(QList<int>, moved);
        QFETCH(int, mapped);
        CarControlsRig car;
        QVERIFY(car.connected);
        // Shortens the detection time so that the "nothing moves" row ends quickly. It must be set
        // before the detection starts.
        CarControlsRig::setDetectionLimits(100);
        ModalBoxes boxes;
        AxisConfigDialog d(&car.controller());
        const AxisMapping before = car.controller().pedals()->axisMapping();
        QSignalSpy writes(&car.profiles(), &quorvex::ProfileManager::profileModified);

        axisDetect(d, 1)->click();
        QCOMPARE(axisDetect(d, 1)->text(), QStringLiteral("Listening…"));
        QCOMPARE(pillText(d, 1), QStringLiteral("Listening…"));
        QVERIFY(child<QWidget>(d, QStringLiteral("mappingRow_1"))->property("listening").toBool());
        // The axes move only once the dialog is listening, so that the change happens within the
        // detection.
        for (int axis : moved)
            car.setRawAxis(car.pedals, axis, -1.0);

        // The detection finishes in the event loop, which this macro keeps running while it waits.
        // A plain QVERIFY would fail at once.
        QTRY_VERIFY(axisDetect(d, 1)->isEnabled());
        QVERIFY(!child<QWidget>(d, QStringLiteral("mappingRow_1"))->property("listening").toBool());
        if (mapped < 0) {
            QCOMPARE(boxes.titles(), QStringList {"No Movement Detected"});
            // The pill must drop "Listening…" and show the old axis again, here raw axis 5, lZ.
            QCOMPARE(pillText(d, 1), AxisConfigDialog::rawAxisName(before.map[1]));
            QCOMPARE(axisDetect(d, 1)->text(), QStringLiteral("Detect"));
            QCOMPARE(writes.count(), 0);
            QCOMPARE(car.controller().pedals()->axisMapping(), before);
            return;
        }
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(pillText(d, 1), AxisConfigDialog::rawAxisName(mapped));
        QCOMPARE(axisDetect(d, 1)->text(), QStringLiteral("Detected!"));
        // Only the throttle's axis and the preset name may differ. The inversion stays as it was,
        // even though another axis now feeds the row.
        AxisMapping expected = before;
        expected.map[1] = mapped;
        expected.presetName = QStringLiteral("Custom");
        QCOMPARE(car.savedProfile().deviceConnections.pedals.axisMapping, expected);
        // "Detected!" is shown for a while and then turns back by itself, so it is checked before
        // this wait.
        QTRY_COMPARE(axisDetect(d, 1)->text(), QStringLiteral("Detect"));
    }

    // One detection at a time: while one listens every Detect button is
    // off and a second start is refused; the first still ends by itself.
    void oneDetectionAtATime()
    {
        CarControlsRig car;
        QVERIFY(car.connected);
        CarControlsRig::setDetectionLimits(150);
        ModalBoxes boxes;
        AxisConfigDialog d(&car.controller());

        axisDetect(d, 1)->click();
        QCOMPARE(detectButtonsEnabled(d), QList<bool>(13, false));
        // The buttons are off, so the slots are called directly to show that they refuse too. The
        // refusal is read from the unchanged texts below.
        QVERIFY(invoke(d, "onDetectAxis", 2));
        QVERIFY(invoke(d, "onDetectShifterGear", 3));
        QCOMPARE(pillText(d, 2), QStringLiteral("lRz"));
        QCOMPARE(axisDetect(d, 2)->text(), QStringLiteral("Detect"));
        QCOMPARE(gearDetect(d, 3)->text(), QStringLiteral("Detect"));

        // Comparing the whole list also shows that there was one box; a second detection that had
        // started would add its own.
        QTRY_COMPARE(boxes.titles(), QStringList {"No Movement Detected"});
        QCOMPARE(axisDetect(d, 1)->text(), QStringLiteral("Detect"));
        QCOMPARE(detectButtonsEnabled(d), QList<bool>(13, true));

        // A gear detection that listens holds the axis rows off in turn.
        CarControlsRig::setDetectionLimits(60000);
        // With the limit at 60000 the time limit cannot end this detection before the wait below
        // gives up, so it must be the held button that ends it.
        gearDetect(d, 3)->click();
        QCOMPARE(detectButtonsEnabled(d), QList<bool>(13, false));
        QVERIFY(invoke(d, "onDetectAxis", 0));
        QCOMPARE(axisDetect(d, 0)->text(), QStringLiteral("Detect"));
        QVERIFY(car.hold(car.shifter, 12, true)); // a button no position has
        QTRY_VERIFY(axisDetect(d, 0)->isEnabled());
        QCOMPARE(detectButtonsEnabled(d), QList<bool>(13, true));
    }

    // A detection listens to the device it started on: switching to another
    // device ends it, and its result never lands in the other's mapping.
    void switchingDeviceEndsTheDetection()
    {
        CarControlsRig car;
        QVERIFY(car.connected);
        CarControlsRig::setDetectionLimits(50);
        ModalBoxes boxes;
        AxisConfigDialog d(&car.controller());
        const AxisMapping wheelBefore = car.controller().wheelBase()->axisMapping();

        axisDetect(d, 1)->click();
        // Gives the running detection a movement it could map, so a result is pending when the tab
        // changes.
        car.setRawAxis(car.pedals, 4, -1.0);
        child<QTabWidget>(d, QStringLiteral("deviceTabs"))->setCurrentIndex(0);
        // Checked without running the event loop, so the detection must end during the tab switch
        // itself.
        QCOMPARE(axisDetect(d, 1)->text(), QStringLiteral("Detect"));
        QVERIFY(axisDetect(d, 1)->isEnabled());
        QVERIFY(!child<QWidget>(d, QStringLiteral("mappingRow_1"))->property("listening").toBool());

        // Runs the event loop for 200 ms against a limit of 50, so a timer left running would fire
        // here and either show a box or write to the wheel's mapping.
        QTest::qWait(200); // past the time limit
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(car.controller().wheelBase()->axisMapping(), wheelBefore);
        QVERIFY(!car.profiles().deviceConnections().wheelBase.hasCustomAxisMapping);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc file is included after it;
// without that include its meta-object would be undefined at link time.
VELT_TEST_MAIN(TestAxisMapping)
#include "tst_axismapping.moc"
