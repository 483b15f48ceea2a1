#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/buttonconfigdialog.h"
#include "link/inputdevice.h"
#include "support/controllerrig.h"
#include "support/drivingcar.h"
#include "support/modalboxes.h"
#include "veltui/buttonkeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>

using quorvex::ButtonConfigDialog;
using quorvex::ButtonMapping;
using quorvex::ButtonMappings;
using quorvex::InputDevice;
using velt::test::ControllerRig;
using velt::test::DrivingCar;
using velt::test::ModalBoxes;
namespace Mode = quorvex::ButtonMappingMode;

Q_DECLARE_METATYPE(quorvex::ButtonMapping)
Q_DECLARE_METATYPE(QList<quorvex::ButtonMapping>)

namespace {

const QString kUnitsKey = QStringLiteral("buttonConfig/crsfUnits");
const QString kMinus = QStringLiteral("\u2212");

// The dialog on the rig's virtual wheel, or on other devices of the rig.
// Ticks are given by hand, so what a tick sees is exactly what the test set.
struct Fixture {
    Fixture()
    {
        wheel = rig.devices().plugWheel();
        if (!rig.controller().connectWheelBase(rig.deviceIndex(wheel)))
            qFatal("virtual wheel did not open");
    }

    ButtonConfigDialog& open()
    {
        dialog = std::make_unique<ButtonConfigDialog>(&rig.controller());
        return *dialog;
    }

    // Enough polls for a debounced button and a resting axis to settle.
    void settle(int ticks = 20)
    {
        for (int i = 0; i < ticks; ++i)
            QMetaObject::invokeMethod(dialog.get(), "onPollButtons", Qt::DirectConnection);
    }
    void press(int button, bool down = true)
    {
        rig.devices().setButton(wheel, button, down);
        settle();
    }
    void click(const char* name) { find<QPushButton>(name)->click(); }
    template<typename T>
    T* find(const char* name)
    {
        T* w = dialog->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QString capture() { return find<QLabel>("captureLabel")->text(); }
    void setName(const QString& name) { find<QLineEdit>("actionNameEdit")->setText(name); }
    QStringList rows()
    {
        QStringList out;
        auto* list = find<QListWidget>("mappingList");
        for (int i = 0; i < list->count(); ++i)
            out.append(list->item(i)->text());
        return out;
    }
    void selectRow(int row) { find<QListWidget>("mappingList")->setCurrentRow(row); }
    QList<int> values()
    {
        QList<int> out;
        for (const char* name : {"valueSpin", "rateSpin", "minSpin", "maxSpin", "startSpin"})
            out.append(find<QSpinBox>(name)->value());
        return out;
    }

    ControllerRig rig;
    int wheel = -1;
    std::unique_ptr<ButtonConfigDialog> dialog;
};

ButtonMapping mapping(const QString& name, int button, int channel = 3, int mode = Mode::Press)
{
    ButtonMapping m;
    m.name = name;
    m.buttonIndex = button;
    m.channel = channel;
    m.mode = mode;
    return m;
}

ButtonMappings listOf(const QList<ButtonMapping>& mappings)
{
    ButtonMappings list;
    list.mappings = mappings;
    return list;
}

QStringList names(const ButtonMappings& list)
{
    QStringList out;
    for (const ButtonMapping& m : list.mappings)
        out.append(m.name);
    return out;
}

// Polls the dialog as its timer would.
void poll(ButtonConfigDialog& d, int times = 20)
{
    for (int i = 0; i < times; ++i)
        QMetaObject::invokeMethod(&d, "onPollButtons", Qt::DirectConnection);
}

// Captures `button` and adds a mapping with `values` (channel, mode, the
// values in CRSF units), as the user does.
void addByHand(ButtonConfigDialog& d, DrivingCar& car, int button, const ButtonMapping& values)
{
    poll(d);
    car.rig.devices().setButton(car.wheel, button, true);
    poll(d);
    car.rig.devices().setButton(car.wheel, button, false);
    poll(d);
    auto* units = d.findChild<QComboBox*>(QStringLiteral("unitsCombo"));
    units->setCurrentIndex(units->findData(true));
    auto* channels = d.findChild<QComboBox*>(QStringLiteral("channelCombo"));
    channels->setCurrentIndex(channels->findData(values.channel));
    auto* modes = d.findChild<QComboBox*>(QStringLiteral("modeCombo"));
    modes->setCurrentIndex(modes->findData(values.mode));
    const std::pair<const char*, int> boxes[] = {{"valueSpin", values.outputValue},
        {"rateSpin", values.rateUnitsPerSec}, {"minSpin", values.minValue}, {"maxSpin", values.maxValue},
        {"startSpin", values.startValue}};
    for (const auto& [name, value] : boxes)
        d.findChild<QSpinBox*>(QString::fromLatin1(name))->setValue(value);
    d.findChild<QLineEdit*>(QStringLiteral("actionNameEdit"))->setText(values.name);
    d.findChild<QPushButton*>(QStringLiteral("addMappingBtn"))->click();
}

} // namespace

class TestButtonConfigDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The program's rules for keys on buttons.
    void initTestCase() { velt::ButtonKeys::install(); }
    void init() { QSettings().remove(kUnitsKey); }

    // An input held while capture starts or restarts counts only after a
    // release; holding or pressing again never adds it twice.
    void heldInputsWaitForRelease()
    {
        Fixture f;
        f.rig.devices().setButton(f.wheel, 3, true);
        for (int i = 0; i < 5; ++i)
            f.rig.controller().wheelBase()->poll();
        QVERIFY(f.rig.controller().wheelBase()->button(3));
        f.open();
        f.settle();
        QCOMPARE(f.capture(), QStringLiteral("Press a button on your wheel..."));
        QVERIFY(!f.find<QPushButton>("addMappingBtn")->isEnabled());

        f.press(3, false);
        f.press(3);
        QCOMPARE(f.capture(), QStringLiteral("Button 3  (press more to add)"));
        QVERIFY(f.find<QPushButton>("addMappingBtn")->isEnabled());
        f.press(3, false);
        f.press(3);
        f.press(5);
        f.press(7);
        QCOMPARE(f.capture(), QStringLiteral("Button 3  +  Button 5  +  Button 7  (press more to add)"));

        // Button 7 is still down while capture restarts, and while cleared.
        for (const char* restart : {"resetCaptureBtn", "clearButtonsBtn"}) {
            f.click(restart);
            QCOMPARE(f.capture(), QStringLiteral("Press a button or hat on your wheel..."));
            QVERIFY(!f.find<QPushButton>("addMappingBtn")->isEnabled());
            f.settle();
            QCOMPARE(f.capture(), QStringLiteral("Press a button or hat on your wheel..."));
            f.press(7, false);
            f.press(7);
            QCOMPARE(f.capture(), QStringLiteral("Button 7  (press more to add)"));
        }
    }

    // Hats and axes go through the mapping engine's own test: a diagonal
    // presses both neighbours; an axis half counts only on an axis that
    // rests at its centre, so a pedal never gives one.
    void captureRules_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("hat"); // degrees, -1 none
        QTest::addColumn<int>("axis");
        QTest::addColumn<QList<double>>("path"); // positions the axis moves through
        QTest::addColumn<QString>("captured");

        const QString none = QStringLiteral("Press a button on your wheel...");
        QTest::newRow("hat at 45") << "wheel" << 45 << -1 << QList<double> {} << "Hat 1 Up  +  Hat 1 Right";
        QTest::newRow("hat at 315") << "wheel" << 315 << -1 << QList<double> {} << "Hat 1 Up  +  Hat 1 Left";
        QTest::newRow("hat at 135") << "wheel" << 135 << -1 << QList<double> {}
                                    << "Hat 1 Right  +  Hat 1 Down";
        QTest::newRow("hat at 180") << "wheel" << 180 << -1 << QList<double> {} << "Hat 1 Down";
        QTest::newRow("stick pushed from rest")
            << "joystick" << -1 << 0 << QList<double> {0.2, 0.0, 0.6} << "Axis 1 +";
        QTest::newRow("stick pulled from rest")
            << "joystick" << -1 << 4 << QList<double> {0.2, 0.0, -0.6} << "Axis 5 " + kMinus;
        QTest::newRow("stick short of half")
            << "joystick" << -1 << 0 << QList<double> {0.2, 0.0, 0.45} << none;
        // Axis 2: not the stick's mapped steering axis, which counts as moved
        // from the start.
        QTest::newRow("stick that never rested") << "joystick" << -1 << 1 << QList<double> {0.9} << none;
        QTest::newRow("wheel turned from centre")
            << "wheel" << -1 << 0 << QList<double> {0.0, -0.7} << "Axis 1 " + kMinus;
        QTest::newRow("pedal pressed and released")
            << "pedals" << -1 << 4 << QList<double> {1.0, -1.0, 1.0, -1.0} << none;
    }

    void captureRules()
    {
        QFETCH(QString, device);
        QFETCH(int, hat);
        QFETCH(int, axis);
        QFETCH(QList<double>, path);
        Fixture f;
        int id = f.wheel;
        InputDevice* input = f.rig.controller().wheelBase();
        if (device == QLatin1String("joystick")) {
            id = f.rig.devices().plugJoystick();
            QVERIFY(f.rig.controller().connectHeliJoystick(f.rig.deviceIndex(id)));
            input = f.rig.controller().heliJoystick();
        } else if (device == QLatin1String("pedals")) {
            id = f.rig.devices().plugPedals();
            QVERIFY(f.rig.controller().connectPedals(f.rig.deviceIndex(id)));
            input = f.rig.controller().pedals();
        }
        ButtonConfigDialog& d = f.open();
        d.setInputDevices({input}, {});
        f.settle();
        if (hat >= 0) {
            f.rig.devices().setHat(id, 0, hat);
            f.settle(1);
        }
        for (const double v : path) {
            f.rig.devices().setRawAxis(id, axis, v);
            f.settle();
        }
        QTEST(f.capture().remove(QStringLiteral("  (press more to add)")), "captured");
    }

    // How inputs are named: by number alone on one device, behind the
    // device's name (or its number) when there are several.
    void labels_data()
    {
        QTest::addColumn<int>("devices");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("label");

        const QStringList heli = {
            QStringLiteral("Joystick"), QStringLiteral("Throttle"), QStringLiteral("Pedals")};
        QTest::newRow("button") << 1 << QStringList() << 5 << "Button 5";
        QTest::newRow("button 0") << 1 << QStringList() << 0 << "Button 0";
        QTest::newRow("first hat up") << 1 << QStringList() << 128 << "Hat 1 Up";
        QTest::newRow("fourth hat left") << 1 << QStringList() << 143 << "Hat 4 Left";
        QTest::newRow("first axis positive") << 1 << QStringList() << 144 << "Axis 1 +";
        QTest::newRow("eighth axis negative") << 1 << QStringList() << 159 << "Axis 8 " + kMinus;
        QTest::newRow("throttle button") << 3 << heli << 165 << QString::fromUtf8("Throttle · Button 5");
        QTest::newRow("pedals hat") << 3 << heli << 320 + 130 << QString::fromUtf8("Pedals · Hat 1 Down");
        QTest::newRow("unnamed first") << 2 << QStringList() << 5 << QString::fromUtf8("Device 1 · Button 5");
        QTest::newRow("unnamed second")
            << 2 << QStringList() << 165 << QString::fromUtf8("Device 2 · Button 5");
    }

    void labels()
    {
        QFETCH(int, devices);
        QFETCH(QStringList, names);
        QFETCH(int, code);
        ButtonConfigDialog d(nullptr);
        d.setInputDevices(QList<InputDevice*>(devices, nullptr), names);
        QTEST(d.codeLabel(code), "label");
    }

    // The list's rows by mode, in the units shown; the OFF value of a
    // toggle comes first.
    void listRows_data()
    {
        QTest::addColumn<ButtonMapping>("mapping");
        QTest::addColumn<bool>("crsf");
        QTest::addColumn<QString>("row");

        ButtonMapping toggle = mapping(QStringLiteral("Lights"), 2, 4, Mode::Toggle);
        toggle.outputValue = 2047;
        toggle.startValue = 0;
        QTest::newRow("toggle") << toggle << false << "Lights - Button 2 -> CH5 (Toggle: 0% / 100%)";
        ButtonMapping raise = mapping(QStringLiteral("Winch"), 1, 6, Mode::HoldToRaise);
        raise.rateUnitsPerSec = 1024;
        raise.startValue = 1024;
        QTest::newRow("raise, percent")
            << raise << false << "Winch - Button 1 -> CH7 (+50%/s, 0%..100%, start 50%)";
        QTest::newRow("raise, CRSF") << raise << true
                                     << "Winch - Button 1 -> CH7 (+1024/s, 0..2047, start 1024)";
        ButtonMapping lower = raise;
        lower.mode = Mode::HoldToLower;
        lower.minValue = 172;
        QTest::newRow("lower") << lower << true << "Winch - Button 1 -> CH7 (-1024/s, 172..2047, start 1024)";
        ButtonMapping position = mapping(QStringLiteral("Idle up"), 130, 9, Mode::SwitchPosition);
        position.outputValue = 992;
        QTest::newRow("position") << position << false << "Idle up - Hat 1 Down -> CH10 (Position: 48%)";
        ButtonMapping pit = mapping(QStringLiteral("Pit"), 2);
        pit.extraButtons = {5, -1, 7};
        pit.activatesPitLimiter = true;
        QTest::newRow("held, several inputs, pit")
            << pit << false << "Pit - Button 2 / Button 5 / Button 7 -> CH4 (press 100%, release 0%) [PIT]";
        ButtonMapping noInput = mapping(QStringLiteral("Orphan"), -1, 3, 9);
        QTest::newRow("no input, unknown mode")
            << noInput << true << "Orphan - (none) -> CH4 (press 2047, release 0)";
    }

    void listRows()
    {
        QFETCH(ButtonMapping, mapping);
        QFETCH(bool, crsf);
        QSettings().setValue(kUnitsKey, crsf);
        ButtonConfigDialog d(nullptr);
        d.setMappings(listOf({mapping}));
        auto* list = d.findChild<QListWidget*>(QStringLiteral("mappingList"));
        QCOMPARE(list->count(), 1);
        QTEST(list->item(0)->text(), "row");
    }

    // A new mapping whose first input is already mapped replaces that
    // mapping where it stands; a row being edited is replaced even when its
    // inputs change, also after "Clear Buttons".
    void addAndUpdate()
    {
        Fixture f;
        ButtonConfigDialog& d = f.open();
        d.setMappings(listOf({mapping(QStringLiteral("Horn"), 1), mapping(QStringLiteral("Lights"), 2),
            mapping(QStringLiteral("Winch"), 4)}));
        f.settle();

        f.press(2);
        f.setName(QStringLiteral("  Beam  "));
        f.click("addMappingBtn");
        QCOMPARE(names(d.mappings()), (QStringList {"Horn", "Beam", "Winch"}));
        QCOMPARE(f.find<QLineEdit>("actionNameEdit")->text(), QString());
        QCOMPARE(f.find<QPushButton>("addMappingBtn")->text(), QStringLiteral("Add Mapping"));

        f.selectRow(0);
        QCOMPARE(f.capture(), QStringLiteral("Editing — Button 1  (press more to add)"));
        QCOMPARE(f.find<QPushButton>("addMappingBtn")->text(), QStringLiteral("Update Mapping"));
        QCOMPARE(f.find<QLineEdit>("actionNameEdit")->text(), QStringLiteral("Horn"));
        f.click("clearButtonsBtn");
        f.press(9);
        QCOMPARE(f.capture(), QStringLiteral("Editing — Button 9  (press more to add)"));
        f.setName(QStringLiteral("Horn 2"));
        f.click("addMappingBtn");
        QCOMPARE(names(d.mappings()), (QStringList {"Horn 2", "Beam", "Winch"}));
        QCOMPARE(d.mappings().mappings.at(0).buttonIndex, 9);
        QVERIFY(!f.find<QPushButton>("removeMappingBtn")->isEnabled());
    }

    // Removing or clearing rows ends an edit, so a later press and "Add"
    // never lands on the mapping that moved into the edited row's place, nor
    // past the end of the list.
    void removingRowsEndsTheEdit_data()
    {
        QTest::addColumn<QString>("removal");
        QTest::addColumn<QStringList>("after");

        QTest::newRow("remove selected") << "removeMappingBtn" << QStringList {"Horn", "Winch", "New"};
        QTest::newRow("clear all") << "clearAllBtn" << QStringList {"New"};
    }

    void removingRowsEndsTheEdit()
    {
        QFETCH(QString, removal);
        Fixture f;
        ModalBoxes boxes;
        boxes.answerNext(QDialogButtonBox::Yes);
        ButtonConfigDialog& d = f.open();
        ButtonMappings start = listOf({mapping(QStringLiteral("Horn"), 1),
            mapping(QStringLiteral("Lights"), 2), mapping(QStringLiteral("Winch"), 4)});
        start.toggleStates.insert(3, true);
        d.setMappings(start);
        f.settle();

        f.selectRow(1);
        QCOMPARE(f.find<QPushButton>("addMappingBtn")->text(), QStringLiteral("Update Mapping"));
        f.click(removal.toLatin1().constData());
        QCOMPARE(f.find<QPushButton>("addMappingBtn")->text(), QStringLiteral("Add Mapping"));
        QVERIFY(!f.find<QPushButton>("addMappingBtn")->isEnabled());
        QCOMPARE(f.capture(), QStringLiteral("Press a button or hat on your wheel..."));

        f.press(8);
        f.setName(QStringLiteral("New"));
        f.click("addMappingBtn");
        QTEST(names(d.mappings()), "after");
        if (removal == QLatin1String("clearAllBtn")) {
            QCOMPARE(boxes.titles(), QStringList {QStringLiteral("Clear All")});
            QVERIFY(d.mappings().toggleStates.isEmpty());
        }
    }

    // "Clear All" asks first and only when there is something to clear.
    void clearAllAsks()
    {
        Fixture f;
        ModalBoxes boxes; // "No" to the question
        ButtonConfigDialog& d = f.open();
        f.click("clearAllBtn");
        QVERIFY(boxes.seen().isEmpty());
        d.setMappings(listOf({mapping(QStringLiteral("Horn"), 1)}));
        f.click("clearAllBtn");
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().first().text,
            QStringLiteral("Are you sure you want to remove all button mappings?"));
        QCOMPARE(d.mappings().mappings.size(), 1);
    }

    // Add refuses without a name (with nothing captured it does nothing at
    // all), and in the ramp modes unless lowest < highest and the start lies
    // between them.
    void addRefusals_data()
    {
        QTest::addColumn<int>("modeItem");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");

        QTest::newRow("no name") << 0 << 0 << 100 << 50 << "  "
                                 << "Please enter an action name.";
        QTest::newRow("raise, equal range") << 3 << 50 << 50 << 50 << "Up"
                                            << "Min must be less than Max.";
        QTest::newRow("lower, upside down") << 4 << 60 << 40 << 50 << "Down"
                                            << "Min must be less than Max.";
        QTest::newRow("raise, start below") << 3 << 20 << 80 << 19 << "Up"
                                            << "Start must be between Min and Max.";
        QTest::newRow("raise, start at lowest") << 3 << 20 << 80 << 20 << "Up" << QString();
        QTest::newRow("lower, start at highest") << 4 << 20 << 80 << 80 << "Down" << QString();
        QTest::newRow("held ignores the range") << 0 << 60 << 40 << 50 << "Horn" << QString();
    }

    void addRefusals()
    {
        QFETCH(int, modeItem);
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        Fixture f;
        ModalBoxes boxes;
        ButtonConfigDialog& d = f.open();
        f.settle();
        QMetaObject::invokeMethod(&d, "onAddMapping", Qt::DirectConnection);
        QVERIFY(boxes.seen().isEmpty());

        f.press(6);
        f.find<QComboBox>("modeCombo")->setCurrentIndex(modeItem);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, start);
        f.find<QSpinBox>("minSpin")->setValue(min);
        f.find<QSpinBox>("maxSpin")->setValue(max);
        f.find<QSpinBox>("startSpin")->setValue(start);
        f.setName(name);
        f.click("addMappingBtn");
        if (refusal.isEmpty()) {
            QVERIFY(boxes.seen().isEmpty());
            QCOMPARE(d.mappings().mappings.size(), 1);
        } else {
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(boxes.seen().first().title, QStringLiteral("Error"));
            QCOMPARE(boxes.seen().first().text, refusal);
            QVERIFY(d.mappings().mappings.isEmpty());
            QCOMPARE(f.capture(), QStringLiteral("Button 6  (press more to add)"));
        }
    }

    // Percent and CRSF units convert without drift for every whole value the
    // spin boxes offer.
    void conversionsRoundTrip()
    {
        for (int p = 0; p <= 500; ++p)
            QCOMPARE(ButtonConfigDialog::crsfToPercent(ButtonConfigDialog::percentToCrsf(p)), p);
        QCOMPARE(ButtonConfigDialog::percentToCrsf(100), 2047);
        QCOMPARE(ButtonConfigDialog::percentToCrsf(50), 1024);
        QCOMPARE(ButtonConfigDialog::percentToCrsf(500), 10235);
        QCOMPARE(ButtonConfigDialog::crsfToPercent(992), 48);
    }

    // The units choice persists across dialogs; switching converts the
    // shown values and switching back restores them; a stored value is shown
    // and stored again in the units of the moment.
    void unitsRemembered()
    {
        Fixture f;
        f.open();
        QCOMPARE(f.values(), (QList<int> {100, 50, 0, 100, 50}));
        auto* units = f.find<QComboBox>("unitsCombo");
        units->setCurrentIndex(1);
        QCOMPARE(f.values(), (QList<int> {2047, 1024, 0, 2047, 1024}));
        QCOMPARE(QSettings().value(kUnitsKey).toBool(), true);

        f.open();
        QCOMPARE(f.find<QComboBox>("unitsCombo")->currentData().toBool(), true);
        QCOMPARE(f.values(), (QList<int> {2047, 1024, 0, 2047, 1024}));
        QCOMPARE(f.find<QSpinBox>("rateSpin")->maximum(), 10235);
        f.find<QSpinBox>("valueSpin")->setValue(1000);
        f.find<QComboBox>("unitsCombo")->setCurrentIndex(0);
        QCOMPARE(f.values(), (QList<int> {49, 50, 0, 100, 50}));
        QCOMPARE(QSettings().value(kUnitsKey).toBool(), false);

        // 1000 is shown as 49 % and stored again as 1003.
        ButtonMapping horn = mapping(QStringLiteral("Horn"), 1);
        horn.outputValue = 1000;
        f.dialog->setMappings(listOf({horn}));
        f.selectRow(0);
        QCOMPARE(f.find<QSpinBox>("valueSpin")->value(), 49);
        f.click("addMappingBtn");
        QCOMPARE(f.dialog->mappings().mappings.at(0).outputValue, 1003);
    }

    // Each mode shows its own rows, labels and suffixes.
    void behaviourRows_data()
    {
        QTest::addColumn<int>("modeItem");
        QTest::addColumn<bool>("crsf");
        QTest::addColumn<bool>("rampRows");
        QTest::addColumn<QString>("startSuffix");

        QTest::newRow("press, percent") << 0 << false << false << " %  (0 = off, 100 = on)";
        QTest::newRow("toggle, CRSF") << 1 << true << false << "  (0 = off, 2047 = on)";
        QTest::newRow("position, percent") << 2 << false << false << " %";
        QTest::newRow("position, CRSF") << 2 << true << false << "";
        QTest::newRow("raise, percent") << 3 << false << true << " %  (0 = bottom, 50 = middle, 100 = top)";
        QTest::newRow("lower, CRSF") << 4 << true << true << "  (0 = bottom, 1024 = middle, 2047 = top)";
    }

    void behaviourRows()
    {
        QFETCH(int, modeItem);
        QFETCH(bool, crsf);
        QFETCH(bool, rampRows);
        QSettings().setValue(kUnitsKey, crsf);
        ButtonConfigDialog d(nullptr);
        d.show();
        d.findChild<QComboBox*>(QStringLiteral("modeCombo"))->setCurrentIndex(modeItem);
        QCOMPARE(d.findChild<QSpinBox*>(QStringLiteral("valueSpin"))->isVisible(), !rampRows);
        for (const char* name : {"rateSpin", "minSpin", "maxSpin"})
            QCOMPARE(d.findChild<QSpinBox*>(QString::fromLatin1(name))->isVisible(), rampRows);
        QVERIFY(d.findChild<QSpinBox*>(QStringLiteral("startSpin"))->isVisible());
        QTEST(d.findChild<QSpinBox*>(QStringLiteral("startSpin"))->suffix(), "startSuffix");
    }

    // Apply hands back the edited list; the help names the channels the
    // dialog offers.
    void applyAndHelp()
    {
        Fixture f;
        ModalBoxes boxes;
        ButtonConfigDialog& d = f.open();
        f.click("helpBtn");
        QCOMPARE(boxes.titles(), QStringList {QStringLiteral("About Button Mappings")});
        QVERIFY(boxes.seen().first().text.contains(QStringLiteral("(CH3-CH12)")));
        QVERIFY(!boxes.seen().first().text.contains(QStringLiteral("CH4-CH12")));
        auto* channels = f.find<QComboBox>("channelCombo");
        QCOMPARE(channels->itemText(0), QStringLiteral("CH3"));
        QCOMPARE(channels->itemText(channels->count() - 1), QStringLiteral("CH12"));

        f.settle();
        f.press(11);
        f.setName(QStringLiteral("Horn"));
        channels->setCurrentIndex(channels->findData(7));
        f.click("addMappingBtn");
        f.click("applyBtn");
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.mappings().mappings.size(), 1);
        QCOMPARE(d.mappings().mappings.at(0).channel, 7);
        QCOMPARE(d.mappings().mappings.at(0).buttonIndex, 11);
    }

    // Return in the fields of the mapping being made (its name, values,
    // choosers and pit limiter box) adds it once inputs are captured and a
    // name is typed, and does nothing otherwise: the dialog never closes
    // over it. Pressed again, the cleared form adds nothing more.
    void returnInTheForm_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("captured");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("after");

        const QStringList horn {QStringLiteral("Horn")};
        const int plain = Qt::NoModifier;
        const int keypad = Qt::KeypadModifier;
        const int returnKey = Qt::Key_Return;
        QTest::newRow("name field") << "actionNameEdit" << returnKey << plain << true << "Horn" << horn;
        QTest::newRow("name field, keypad Enter")
            << "actionNameEdit" << int(Qt::Key_Enter) << keypad << true << "Horn" << horn;
        QTest::newRow("value box") << "valueSpin" << returnKey << plain << true << "Horn" << horn;
        QTest::newRow("start box") << "startSpin" << returnKey << plain << true << "Horn" << horn;
        QTest::newRow("channel chooser") << "channelCombo" << returnKey << plain << true << "Horn" << horn;
        QTest::newRow("pit limiter box") << "pitLimiterCheck" << returnKey << plain << true << "Horn" << horn;
        // Held with Shift, Return presses no default button, nor adds.
        QTest::newRow("name field, Shift held")
            << "actionNameEdit" << returnKey << int(Qt::ShiftModifier) << true << "Horn" << QStringList();
        QTest::newRow("name field, no name")
            << "actionNameEdit" << returnKey << plain << true << "  " << QStringList();
        QTest::newRow("name field, nothing captured")
            << "actionNameEdit" << returnKey << plain << false << "Horn" << QStringList();
        QTest::newRow("value box, nothing captured")
            << "valueSpin" << returnKey << plain << false << "Horn" << QStringList();
    }

    void returnInTheForm()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, captured);
        QFETCH(QString, name);
        QFETCH(QStringList, after);
        Fixture f;
        ModalBoxes boxes;
        ButtonConfigDialog& d = f.open();
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        f.settle();
        if (captured)
            f.press(11);
        f.setName(name);
        auto* at = f.find<QWidget>(field.toLatin1().constData());
        at->setFocus(Qt::TabFocusReason);
        QSignalSpy applied(f.find<QPushButton>("applyBtn"), &QPushButton::clicked);

        for (int press = 1; press <= 2; ++press) {
            QTest::keyClick(at, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QVERIFY2(d.isVisible() && d.result() == 0,
                qPrintable(QStringLiteral("closed by press %1").arg(press)));
            QCOMPARE(names(d.mappings()), after);
        }
        QCOMPARE(applied.count(), 0);
        QCOMPARE(boxes.count(), 0);
        if (!after.isEmpty()) {
            QCOMPARE(d.mappings().mappings.first().buttonIndex, 11);
            QCOMPARE(f.find<QLineEdit>("actionNameEdit")->text(), QString());
        }
    }

    // A mapping is another only with other inputs, in whichever order they
    // were captured: Button 3 and Button 3 + Button 5 are two mappings;
    // Button 5 + Button 3 replaces Button 3 + Button 5.
    void oneMappingPerSetOfInputs()
    {
        Fixture f;
        ButtonConfigDialog& d = f.open();
        ButtonMapping combination = mapping(QStringLiteral("Both"), 3);
        combination.extraButtons = {5};
        d.setMappings(listOf({mapping(QStringLiteral("Horn"), 3), combination}));
        f.settle();
        auto add = [&](const QList<int>& buttons, const QString& name) {
            for (int b : buttons)
                f.press(b);
            for (int b : buttons)
                f.press(b, false);
            f.setName(name);
            f.click("addMappingBtn");
        };
        add({5, 3}, QStringLiteral("Both again"));
        QCOMPARE(names(d.mappings()), (QStringList {"Horn", "Both again"}));
        QCOMPARE(d.mappings().mappings.at(1).buttonIndex, 5);
        add({3, 7}, QStringLiteral("Other"));
        QCOMPARE(names(d.mappings()), (QStringList {"Horn", "Both again", "Other"}));
        add({3}, QStringLiteral("Horn again"));
        QCOMPARE(names(d.mappings()), (QStringList {"Horn again", "Both again", "Other"}));
    }

    // Button 3 toggles reverse (Drive Settings) before the dialog opens, or
    // from elsewhere while it is open; "Horn" is captured on button 3 for
    // CH5. The dialog asks before the mapping shares the button, naming
    // both jobs: at Add, or at Apply when the reverse toggle came to the
    // button after the Add. No: Horn is not stored, and button 3 only
    // switches reverse. Yes: each press honks and switches reverse.
    void mappingOnTheReverseButton_data()
    {
        QTest::addColumn<bool>("whileOpen"); // the toggle set while the dialog is open
        QTest::addColumn<bool>("yes");
        for (const bool whileOpen : {false, true}) {
            for (const bool yes : {true, false}) {
                QTest::addRow("reverse %s, %s", whileOpen ? "set while open" : "first", yes ? "yes" : "no")
                    << whileOpen << yes;
            }
        }
    }

    void mappingOnTheReverseButton()
    {
        QFETCH(bool, whileOpen);
        QFETCH(bool, yes);
        constexpr int kButton = 3;
        constexpr int kHornChannel = 4; // CH5
        DrivingCar car;
        QVERIFY(car.ok);
        quorvex::QuorvexController& c = car.c();
        quorvex::AxisSettings drive = c.axisSettings();
        drive.softStartEnabled = false;
        drive.throttleSpikeRejectionEnabled = false;
        QVERIFY(c.setAxisSettings(drive));
        quorvex::AxisSettings reverse = drive;
        reverse.reverseEnabled = true;
        reverse.reverseButtonIndex = kButton;
        if (!whileOpen)
            QVERIFY(c.setAxisSettings(reverse));

        ModalBoxes boxes;
        boxes.answerNext(yes ? QDialogButtonBox::Yes : QDialogButtonBox::No);
        {
            ButtonConfigDialog d(&c);
            d.setMappings(c.buttonMappings());
            ButtonMapping horn = mapping(QStringLiteral("Horn"), kButton, kHornChannel);
            horn.outputValue = 2047;
            addByHand(d, car, kButton, horn);
            QCOMPARE(boxes.count(), whileOpen ? 0 : 1);
            const bool added = whileOpen || yes;
            QCOMPARE(names(d.mappings()), added ? QStringList {"Horn"} : QStringList());
            if (!added) // the form keeps the declined mapping; Apply would say so
                d.findChild<QPushButton*>(QStringLiteral("resetCaptureBtn"))->click();
            if (whileOpen)
                QVERIFY(c.setAxisSettings(reverse));
            d.findChild<QPushButton*>(QStringLiteral("applyBtn"))->click();
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(boxes.seen().first().title, QStringLiteral("Button Already Used"));
            QCOMPARE(boxes.seen().first().text,
                QStringLiteral("The wheel base's button 3 already toggles reverse in Drive Settings. Map "
                               "\u201CHorn\u201D (CH5) to it as well? Each press then does both."));
            const bool accepted = yes || !whileOpen;
            QCOMPARE(d.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
            if (accepted) // as the owner does
                QVERIFY(c.setButtonMappings(d.mappings()));
        }
        QCOMPARE(names(car.rig.savedProfile().buttonMappings), yes ? QStringList {"Horn"} : QStringList());

        // Forward at 30 %, then button 3.
        QVERIFY(car.start());
        car.throttle(0.3);
        car.tick(10);
        QVERIFY2(car.wire(1) > 1100, qPrintable(QString::number(car.wire(1))));
        car.rig.devices().setButton(car.wheel, kButton, true);
        car.tick(5);
        QCOMPARE(car.wire(kHornChannel), yes ? 2047 : 0);
        car.rig.devices().setButton(car.wheel, kButton, false);
        car.tick(5);
        QVERIFY(c.isReverseModeActive());
        QVERIFY2(car.wire(1) < 992, qPrintable(QString::number(car.wire(1))));
    }

    // With Horn (CH5) on the reverse button by choice: an edit that keeps
    // it on CH5 asks nothing; moved to CH6, or a new mapping with button 3
    // among its inputs, it drives something else and is asked about.
    void pairedMappingEdited_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QList<int>>("inputs"); // captured for a new mapping; empty: Horn edited
        QTest::addColumn<bool>("asked");
        QTest::newRow("Horn's value changed") << 4 << QList<int>() << false;
        QTest::newRow("Horn moved to CH6") << 5 << QList<int>() << true;
        QTest::newRow("buttons 3 and 5, CH5") << 4 << QList<int> {3, 5} << true;
        QTest::newRow("button 5 alone, CH5") << 4 << QList<int> {5} << false;
    }

    void pairedMappingEdited()
    {
        QFETCH(int, channel);
        QFETCH(QList<int>, inputs);
        QFETCH(bool, asked);
        Fixture f;
        quorvex::AxisSettings drive = f.rig.controller().axisSettings();
        drive.reverseEnabled = true;
        drive.reverseButtonIndex = 3;
        QVERIFY(f.rig.controller().setAxisSettings(drive));
        ModalBoxes boxes;
        ButtonConfigDialog& d = f.open();
        d.setMappings(listOf({mapping(QStringLiteral("Horn"), 3, 4)}));
        f.settle();
        if (inputs.isEmpty()) {
            f.selectRow(0);
        } else {
            for (int b : inputs)
                f.press(b);
            for (int b : inputs)
                f.press(b, false);
            f.setName(QStringLiteral("Beam"));
        }
        auto* channels = f.find<QComboBox>("channelCombo");
        channels->setCurrentIndex(channels->findData(channel));
        f.find<QSpinBox>("valueSpin")->setValue(50);
        f.click("addMappingBtn");
        QCOMPARE(boxes.count(), asked ? 1 : 0);
        // Declined, nothing changes; otherwise Horn is updated, or Beam added.
        QCOMPARE(d.mappings().mappings.size(), !asked && !inputs.isEmpty() ? 2 : 1);
        QCOMPARE(d.mappings().mappings.first().channel, asked || !inputs.isEmpty() ? 4 : channel);
        QCOMPARE(d.mappings().mappings.first().outputValue, asked || !inputs.isEmpty() ? 2047 : 1024);
    }

    // The dialog open while the car drives, its toggle (CH5) pressed in the
    // meantime: Apply hands the controller the toggle as pressed, also when
    // the dialog changed that toggle's values.
    void toggledWhileOpen_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("wire"); // CH5 after Apply
        QTest::newRow("left as it was") << false << 2047;
        QTest::newRow("its ON value changed") << true << 1024;
    }

    void toggledWhileOpen()
    {
        QFETCH(bool, edited);
        constexpr int kToggle = 5;
        quorvex::ControllerTiming ticked = ControllerRig::fastTiming();
        ticked.transmitIntervalMs = 3600 * 1000;
        ControllerRig rig(ticked);
        quorvex::QuorvexController& c = rig.controller();
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        ButtonMapping toggle = mapping(QStringLiteral("Lights"), kToggle, 4, Mode::Toggle);
        toggle.outputValue = 2047;
        toggle.startValue = 0;
        QVERIFY(c.setButtonMappings(listOf({toggle, mapping(QStringLiteral("Horn"), 6, 5)})));
        c.start();
        QVERIFY(c.isRunning());
        auto tick = [&rig](int times) {
            for (int i = 0; i < times; ++i)
                QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
        };
        tick(3);

        ButtonConfigDialog d(&c);
        d.setMappings(c.buttonMappings());
        rig.devices().setButton(wheel, kToggle, true);
        tick(5);
        rig.devices().setButton(wheel, kToggle, false);
        tick(5);
        QCOMPARE(c.channelValue(4), 2047);
        if (edited) {
            d.findChild<QListWidget*>(QStringLiteral("mappingList"))->setCurrentRow(0);
            d.findChild<QSpinBox*>(QStringLiteral("valueSpin"))->setValue(50); // percent
            d.findChild<QPushButton*>(QStringLiteral("addMappingBtn"))->click();
            QCOMPARE(d.mappings().mappings.first().outputValue, 1024);
        }
        d.findChild<QPushButton*>(QStringLiteral("applyBtn"))->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(c.setButtonMappings(d.mappings()));
        tick(3);
        QTEST(rig.transmitter().lastRcChannel(4, c.frameCount()), "wire");
    }

    // While the form holds a mapping being made (an input captured or a
    // name typed, or a row's edit not yet updated), Return anywhere adds a
    // complete one and otherwise does nothing, and Apply says what is not
    // added and leaves the dialog open: nothing being made is dropped.
    // With nothing being made, Return and Apply apply.
    void mappingBeingMadeIsKept_data()
    {
        QTest::addColumn<QString>("act"); // "list", "empty area", "Apply focused", "Apply"
        QTest::addColumn<bool>("captured"); // Button 11
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("edit"); // a new name for the row selected; empty: none selected
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("box"); // the box's text; empty: none
        QTest::addColumn<bool>("closes");

        const QStringList kept {"Winch"};
        const QStringList added {"Winch", "Horn"};
        const QString tail =
            QStringLiteral(" Press Add Mapping to add it, or Reset / Capture Another to drop it.");
        const QString horn =
            QStringLiteral("The mapping being made, \u201CHorn\u201D (Button 11), is not added yet.") + tail;
        QTest::newRow("Return on the list") << "list" << true << "Horn"
                                            << "" << added << "" << false;
        QTest::newRow("Return on the list, no name") << "list" << true << ""
                                                     << "" << kept << "" << false;
        QTest::newRow("Return on the list, a name only") << "list" << false << "Horn"
                                                         << "" << kept << "" << false;
        QTest::newRow("Return after a click on the list's empty area") << "empty area" << true << "Horn"
                                                                       << "" << added << "" << false;
        QTest::newRow("Return on Apply") << "Apply focused" << true << "Horn"
                                         << "" << kept << horn << false;
        QTest::newRow("Apply") << "Apply" << true << "Horn"
                               << "" << kept << horn << false;
        QTest::newRow("Apply, no name")
            << "Apply" << true << ""
            << "" << kept
            << "The mapping being made, Button 11, is not added yet. It still needs an action name." + tail
            << false;
        QTest::newRow("Apply, a name only") << "Apply" << false << "Horn"
                                            << "" << kept
                                            << "The mapping being made, \u201CHorn\u201D, is not added yet. "
                                               "It still needs an input: press a button, "
                                               "hat or stick."
                + tail << false;
        QTest::newRow("Apply, an edit not updated")
            << "Apply" << false << ""
            << "Winch 2" << kept
            << QStringLiteral("The changes to \u201CWinch\u201D are not saved in the list yet. Press Update "
                              "Mapping to keep them, or Reset / Capture Another to drop them.")
            << false;
        QTest::newRow("Return on the list, an edit not updated")
            << "list" << false << ""
            << "Winch 2" << QStringList {"Winch 2"} << "" << false;
        // Nothing being made: the dialog's main button as ever.
        QTest::newRow("Apply, nothing being made") << "Apply" << false << ""
                                                   << "" << kept << "" << true;
        QTest::newRow("Return on the list, nothing being made") << "list" << false << ""
                                                                << "" << kept << "" << true;
        QTest::newRow("Apply, a row selected as it was") << "Apply" << false << ""
                                                         << "Winch" << kept << "" << true;
    }

    void mappingBeingMadeIsKept()
    {
        QFETCH(QString, act);
        QFETCH(bool, captured);
        QFETCH(QString, name);
        QFETCH(QString, edit);
        QFETCH(QStringList, after);
        QFETCH(QString, box);
        QFETCH(bool, closes);
        Fixture f;
        ModalBoxes boxes;
        ButtonConfigDialog& d = f.open();
        d.setMappings(listOf({mapping(QStringLiteral("Winch"), 4)}));
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        f.settle();
        if (!edit.isEmpty()) {
            f.selectRow(0);
            f.setName(edit);
        }
        if (captured)
            f.press(11);
        if (!name.isEmpty())
            f.setName(name);

        auto* list = f.find<QListWidget>("mappingList");
        auto* apply = f.find<QPushButton>("applyBtn");
        if (act == QLatin1String("list")) {
            list->setFocus(Qt::TabFocusReason);
            QTest::keyClick(list, Qt::Key_Return);
        } else if (act == QLatin1String("empty area")) {
            QTest::mouseClick(
                list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 5));
            QCOMPARE(QApplication::focusWidget(), list);
            QTest::keyClick(list, Qt::Key_Return);
        } else if (act == QLatin1String("Apply focused")) {
            apply->setFocus(Qt::TabFocusReason);
            QTest::keyClick(apply, Qt::Key_Return);
        } else {
            apply->click();
        }
        QCOMPARE(d.result(), closes ? int(QDialog::Accepted) : 0);
        QCOMPARE(d.isVisible(), !closes);
        QCOMPARE(names(d.mappings()), after);
        QCOMPARE(boxes.count(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty()) {
            QCOMPARE(boxes.seen().first().title, QStringLiteral("Mapping Not Added"));
            QCOMPARE(boxes.seen().first().text, box);
            // The mapping is still there to add.
            if (captured && !name.isEmpty()) {
                f.click("addMappingBtn");
                QCOMPARE(names(d.mappings()), (QStringList {"Winch", "Horn"}));
            }
        }
    }

    // Update onto the inputs of another mapping (one button, or the same
    // buttons in another order) is refused naming that mapping; both stay
    // as they were.
    void updateOntoAnotherMappingsInputs_data()
    {
        QTest::addColumn<QList<int>>("buttons"); // pressed for "Horn"'s update
        QTest::addColumn<QString>("message");

        QTest::newRow("one button") << QList<int> {2}
                                    << QStringLiteral(
                                           "\u201CLights\u201D already acts on Button 2, and a set of inputs "
                                           "takes one mapping. Capture other inputs, or remove "
                                           "\u201CLights\u201D first.");
        QTest::newRow("a combination in another order")
            << QList<int> {5, 3}
            << QStringLiteral(
                   "\u201CBoth\u201D already acts on Button 5 / Button 3, and a set of inputs takes one "
                   "mapping. Capture other inputs, or remove \u201CBoth\u201D first.");
    }

    void updateOntoAnotherMappingsInputs()
    {
        QFETCH(QList<int>, buttons);
        QFETCH(QString, message);
        Fixture f;
        ModalBoxes boxes;
        ButtonConfigDialog& d = f.open();
        ButtonMapping both = mapping(QStringLiteral("Both"), 3, 6);
        both.extraButtons = {5};
        const QList<ButtonMapping> before {
            mapping(QStringLiteral("Horn"), 1), mapping(QStringLiteral("Lights"), 2, 5), both};
        d.setMappings(listOf(before));
        f.settle();
        f.selectRow(0);
        f.click("clearButtonsBtn");
        for (int b : buttons)
            f.press(b);
        for (int b : buttons)
            f.press(b, false);
        f.click("addMappingBtn");
        QCOMPARE(boxes.titles(), QStringList {QStringLiteral("Error")});
        QCOMPARE(boxes.seen().first().text, message);
        QCOMPARE(d.mappings().mappings, before);
    }

    // A list the controller would refuse (two mappings on one input, a
    // helicopter's mapping on a channel its rudder writes) says so under the
    // list as it opens, and Apply keeps the dialog open with the reason;
    // once the fault is removed, Apply applies.
    void listFaultsSaidBeforeApply_data()
    {
        QTest::addColumn<bool>("helicopter");
        QTest::addColumn<QList<ButtonMapping>>("mappings");
        QTest::addColumn<QString>("fault");

        QTest::newRow("two mappings on one input")
            << false
            << QList<ButtonMapping> {mapping(QStringLiteral("Horn"), 2),
                   mapping(QStringLiteral("Lights"), 2, 5)}
            << QStringLiteral(
                   "\u201CHorn\u201D and \u201CLights\u201D act on the same inputs: a set of inputs takes "
                   "one mapping.");
        QTest::newRow("a helicopter's mapping on the rudder's CH4")
            << true
            << QList<ButtonMapping> {mapping(QStringLiteral("Horn"), 2, 6),
                   mapping(QStringLiteral("Flaps"), 3, 3)}
            << QStringLiteral(
                   "\u201CFlaps\u201D: CH4 is written by the rudder on every frame, so a button mapping "
                   "there would never act.");
    }

    void listFaultsSaidBeforeApply()
    {
        QFETCH(bool, helicopter);
        QFETCH(QList<ButtonMapping>, mappings);
        QFETCH(QString, fault);
        Fixture f;
        if (helicopter)
            f.rig.profiles().ensureActiveForVehicleType(
                QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        ModalBoxes boxes;
        ButtonConfigDialog& d = f.open();
        d.setMappings(listOf(mappings));
        auto* warning = f.find<QLabel>("listWarning");
        QVERIFY(!warning->isHidden());
        QCOMPARE(warning->text(), fault);

        f.click("applyBtn");
        QCOMPARE(d.result(), 0);
        QCOMPARE(boxes.titles(), QStringList {QStringLiteral("Mappings Not Applied")});
        QCOMPARE(boxes.seen().first().text, fault);

        f.selectRow(1);
        f.click("removeMappingBtn");
        QVERIFY(warning->isHidden());
        f.click("applyBtn");
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(boxes.count(), 1);
    }

    // On the helicopter the channels its own controls write (the collective
    // CH3, the rudder CH4, the motor and the arm switch where they are on)
    // are said as they are chosen, and Add refuses them; a channel they
    // leave free, and a car's CH3, are added.
    void helicopterChannelsSaidBeforeAdd_data()
    {
        QTest::addColumn<bool>("helicopter");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("writer"); // empty: added

        QTest::newRow("CH3") << true << 2 << "the collective";
        QTest::newRow("CH4") << true << 3 << "the rudder";
        QTest::newRow("the arm switch's CH5") << true << 4 << "the arm switch";
        QTest::newRow("the motor's CH6") << true << 5 << "the motor throttle";
        QTest::newRow("CH7, free") << true << 6 << "";
        QTest::newRow("a car's CH3") << false << 2 << "";
    }

    void helicopterChannelsSaidBeforeAdd()
    {
        QFETCH(bool, helicopter);
        QFETCH(int, channel);
        QFETCH(QString, writer);
        Fixture f;
        if (helicopter) {
            f.rig.profiles().ensureActiveForVehicleType(
                QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
            quorvex::HelicopterConfig config = f.rig.controller().helicopterConfig();
            config.throttleCurve.enabled = true; // the motor on CH6
            config.arm.enabled = true; // the arm switch on CH5
            QVERIFY(f.rig.controller().setHelicopterConfig(config));
        }
        ModalBoxes boxes;
        ButtonConfigDialog& d = f.open();
        f.settle();
        auto* channels = f.find<QComboBox>("channelCombo");
        channels->setCurrentIndex(channels->findData(channel));
        auto* warning = f.find<QLabel>("channelWarning");
        const QString said = writer.isEmpty()
            ? QString()
            : QStringLiteral(
                "CH%1 is written by %2 on every frame, so a button mapping there would never act.")
                  .arg(channel + 1)
                  .arg(writer);
        QCOMPARE(warning->isHidden(), said.isEmpty());
        QCOMPARE(warning->text(), said);

        f.press(11);
        f.setName(QStringLiteral("Flaps"));
        f.click("addMappingBtn");
        QCOMPARE(names(d.mappings()), said.isEmpty() ? QStringList {"Flaps"} : QStringList());
        QCOMPARE(boxes.count(), said.isEmpty() ? 0 : 1);
        if (!said.isEmpty())
            QCOMPARE(boxes.seen().first().text, said);
    }

    // A toggle on (a switch at a position, a ramp raised) on CH6 has its
    // mapping removed in Configure Buttons and a new one is added on CH6:
    // in the same dialog on another button, or applied in two dialogs on
    // the same button; the car driving, or stopped meanwhile. CH6 goes out
    // off (at the first value, at the start) until the new mapping's press.
    void newMappingOnAChannelStartsOff_data() { velt::test::addNewMappingRows("one dialog", "two dialogs"); }

    void newMappingOnAChannelStartsOff()
    {
        QFETCH(int, mode);
        QFETCH(bool, firstRoute);
        QFETCH(bool, driving);
        QFETCH(int, off);
        const bool oneDialog = firstRoute; // else two
        constexpr int kOld = 5;
        constexpr int kChannel = 5; // CH6
        DrivingCar car;
        QVERIFY(car.ok);
        ButtonMapping before = mapping(QStringLiteral("Lights"), kOld, kChannel, mode);
        before.outputValue = 2047;
        before.rateUnitsPerSec = 10235;
        before.startValue = 0;
        QVERIFY(car.c().setButtonMappings(listOf({before, mapping(QStringLiteral("Horn"), 6, 7)})));
        QVERIFY(car.start());
        car.tick(3);
        car.press(kOld);
        // On, at its position, raised 358.
        QVERIFY2(car.wire(kChannel) > 300, qPrintable(QStringLiteral("CH6 %1").arg(car.wire(kChannel))));
        if (!driving)
            car.stop();

        ButtonMapping after = before;
        after.name = QStringLiteral("Beam");
        after.outputValue = 1811;
        after.startValue = off;
        const int button = oneDialog ? 9 : kOld;
        auto removeFirst = [](ButtonConfigDialog& d) {
            d.findChild<QListWidget*>(QStringLiteral("mappingList"))->setCurrentRow(0);
            d.findChild<QPushButton*>(QStringLiteral("removeMappingBtn"))->click();
        };
        auto apply = [&car](ButtonConfigDialog& d) {
            d.findChild<QPushButton*>(QStringLiteral("applyBtn"))->click();
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QVERIFY(car.c().setButtonMappings(d.mappings()));
            if (car.c().isRunning())
                car.tick(2);
        };
        {
            ButtonConfigDialog d(&car.c());
            d.setMappings(car.c().buttonMappings());
            removeFirst(d);
            if (oneDialog)
                addByHand(d, car, button, after);
            apply(d);
        }
        if (!oneDialog) {
            ButtonConfigDialog d(&car.c());
            d.setMappings(car.c().buttonMappings());
            addByHand(d, car, button, after);
            apply(d);
        }
        QCOMPARE(names(car.c().buttonMappings()), (QStringList {"Horn", "Beam"}));
        if (!driving)
            QVERIFY(car.start());

        car.offUntilPressed(kChannel, off, button, mode == Mode::HoldToRaise ? -1 : 1811);
    }
};

VELT_TEST_MAIN(TestButtonConfigDialog)
#include "tst_buttonconfigdialog.moc"
