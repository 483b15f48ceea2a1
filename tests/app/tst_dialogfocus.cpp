// Every dialog and every page of the window as a keyboard user meets it:
// a dialog takes the focus when it opens, Tab walks to each control that
// acts on a click (painted cards, pills and switches too), each showing
// that it has the focus, and each acts on its keys; the window's buttons,
// each Stop among them, take Return and keypad Enter as they take Space, a
// second press after the header's Stop starts nothing, and the helicopter
// page opens on a control that sends nothing. A first
// run goes from the dashboard through the vehicle chooser and the terms
// into the setup guide by the keyboard alone. On the terms dialog the round
// close button is a stop, says what it does, and declining by it is told.

#include "app/disclaimerdialog.h"
#include "app/mainwindow.h"
#include "app/onboardingwizard.h"
#include "app/snapshotlist.h"
#include "controller/quorvexcontroller.h"
#include "dialogs/axisconfigdialog.h"
#include "dialogs/colorwheelwidget.h"
#include "dialogs/pedalverificationdialog.h"
#include "fitscreen.h"
#include "heli/helicoptersetupwidget.h"
#include "profiles/appsettings.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/focusprobe.h"
#include "support/heldkey.h"
#include "veltui/card.h"
#include "veltui/mapview.h"
#include "veltui/pagestack.h"
#include "veltui/pill.h"
#include "veltui/segmented.h"
#include "veltui/theme.h"
#include "veltui/titlebar.h"
#include "veltui/toast.h"
#include "veltui/toggle.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>

using velt::test::FocusStop;

namespace {

// Acts on a click of the mouse: buttons of every kind, choosers, sliders,
// segmented switches, clickable cards and pills, the colour wheel, the map
// with its controls, and whatever offers the pointing hand.
bool actsOnClick(const QWidget* w)
{
    if (const auto* card = qobject_cast<const velt::Card*>(w))
        return card->isClickable();
    if (const auto* pill = qobject_cast<const velt::Pill*>(w))
        return pill->isClickable();
    // A scroll bar's keys are its scroll area's, a tab bar's scroll arrows
    // its own; the window's caption buttons are the window system's, as
    // on any window (its keys close and move it).
    const QWidget* parent = w->parentWidget();
    if (qobject_cast<const QScrollBar*>(w) || qobject_cast<const QTabBar*>(parent)
        || qobject_cast<const velt::TitleBar*>(parent))
        return false;
    if (const auto* map = qobject_cast<const velt::MapView*>(w))
        return map->hasFix(); // its controls come with the first fix
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const velt::Segmented*>(w)
        || qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w)
        || qobject_cast<const quorvex::ColorWheelWidget*>(w)
        || (w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor);
}

// What a keyboard user must be able to reach in a dialog as it opens: every
// shown, enabled control that takes the focus by Tab or acts on a click (a
// widget that hands its focus on is reached through the one it hands it
// to).
QList<QWidget*> keyboardControls(QWidget* dialog)
{
    QList<QWidget*> found;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (w->isVisibleTo(dialog) && w->isEnabled() && !w->focusProxy()
            && ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus || actsOnClick(w)))
            found.append(w);
    }
    return found;
}

QString describe(const QWidget* w)
{
    QString text = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        text += QLatin1Char(' ') + w->objectName();
    return text;
}

// Handles what the last input asked for: posted events, layouts, repaints.
void flush()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Presses a control as its keys do, without letting the press act: a
// button, card or pill is held down by Space (the focus leaving lets go of
// it without a click), a segmented switch moves by an arrow and back. The
// standard choosers, fields and sliders take their keys as Qt made them.
QString pressProblem(QWidget* control)
{
    auto* segmented = qobject_cast<velt::Segmented*>(control);
    auto* button = qobject_cast<QAbstractButton*>(control);
    auto* card = qobject_cast<velt::Card*>(control);
    auto* pill = qobject_cast<velt::Pill*>(control);
    if ((!segmented || segmented->count() < 2) && !button && !card && !pill)
        return QString();
    control->setFocus(Qt::TabFocusReason);
    flush();
    if (segmented) {
        const int before = segmented->currentIndex();
        const bool last = before == segmented->count() - 1;
        QTest::keyClick(segmented, last ? Qt::Key_Left : Qt::Key_Right);
        const bool moved = segmented->currentIndex() != before;
        QTest::keyClick(segmented, last ? Qt::Key_Right : Qt::Key_Left);
        flush();
        return moved ? QString() : QStringLiteral("the arrow keys do not move");
    }
    const auto isDown = [button, card, pill] {
        return button ? button->isDown() : card ? card->isPressed() : pill->isPressed();
    };
    QTest::keyPress(control, Qt::Key_Space);
    const bool down = isDown();
    control->clearFocus();
    if (!QTest::qWaitFor([&isDown] { return !isDown(); }))
        return QStringLiteral("the focus leaving does not let go of it");
    return down ? QString() : QStringLiteral("Space does not press it");
}

// Walks the dialog's Tab chain once: the controls it does not reach, the
// stops that do not show the focus, and a chromed dialog's close button
// that is no stop; then presses each stop by its keys.
QStringList keyboardProblems(QWidget* dialog, const QString& where)
{
    const QList<QWidget*> controls = keyboardControls(dialog);
    QList<QPointer<QWidget>> reached;
    QStringList problems;
    for (const FocusStop& stop : velt::test::focusStops(dialog, 300)) {
        reached.append(stop.widget);
        if (stop.changedPixels < velt::test::kVisibleFocusPixels)
            problems.append(QStringLiteral("%1: focus not seen on %2").arg(where, stop.describe()));
    }
    for (QWidget* control : controls) {
        if (!reached.contains(control))
            problems.append(QStringLiteral("%1: Tab never reaches %2").arg(where, describe(control)));
    }
    auto* close = dialog->findChild<QPushButton*>(QStringLiteral("veltDialogClose"));
    if (close && !reached.contains(close))
        problems.append(QStringLiteral("%1: Tab never reaches the close button").arg(where));
    for (const QPointer<QWidget>& stop : reached) {
        if (!stop || !stop->isVisible() || !stop->isEnabled())
            continue;
        if (const QString problem = pressProblem(stop); !problem.isEmpty())
            problems.append(QStringLiteral("%1: %2 on %3").arg(where, problem, describe(stop)));
    }
    return problems;
}

// Shows a tab page, and the pages of outer tab widgets that hold it.
bool showTab(QWidget* dialog, QTabWidget* tabs, int index)
{
    for (QWidget* w = tabs; w && w != dialog; w = w->parentWidget()) {
        QWidget* stack = w->parentWidget();
        if (auto* outer = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr)
            outer->setCurrentWidget(w);
    }
    tabs->setCurrentIndex(index);
    QWidget* page = tabs->currentWidget();
    return QTest::qWaitFor([page] {
        flush();
        return page && page->isVisible();
    });
}

// Presses Tab in the active window until `target` has the focus; false
// when the chain comes round without it.
bool tabTo(QWidget* target)
{
    if (!target)
        return false;
    for (int i = 0; i < 300 && QApplication::focusWidget() != target; ++i) {
        QWidget* at =
            QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if (!at)
            return false;
        QTest::keyClick(at, Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
}

// The button a dialog of the picture run is for: what Return may press
// there (OK, Apply, Save, Close); none where Return presses nothing. A
// dialog that opens on its Close button closes on Return.
QString mainButtonOf(const QString& dialog)
{
    static const QHash<QString, QString> mains = {{QStringLiteral("axis"), QStringLiteral("Apply")},
        {QStringLiteral("drive"), QStringLiteral("Apply")},
        {QStringLiteral("buttons"), QStringLiteral("Apply")},
        {QStringLiteral("led"), QStringLiteral("Save Settings")},
        {QStringLiteral("ffb"), QStringLiteral("Close")},
        {QStringLiteral("motion-output"), QStringLiteral("Close")},
        {QStringLiteral("onboarding"), QStringLiteral("Next")},
        {QStringLiteral("fw-soc-v2"), QStringLiteral("Close")},
        {QStringLiteral("web-status"), QStringLiteral("Close")},
        {QStringLiteral("heli-config"), QStringLiteral("Apply")},
        {QStringLiteral("heli-fly"), QStringLiteral("Apply")},
        {QStringLiteral("heli-curves"), QStringLiteral("Apply")},
        {QStringLiteral("heli-arming"), QStringLiteral("Apply")},
        {QStringLiteral("dash-settings"), QStringLiteral("Save")},
        {QStringLiteral("motion-web"), QStringLiteral("Close")},
        {QStringLiteral("msgbox"), QStringLiteral("OK")}};
    return mains.value(dialog);
}

// The first check box or switch a keyboard user can reach in the dialog.
QAbstractButton* firstCheckBox(QWidget* dialog)
{
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
        if ((qobject_cast<QCheckBox*>(b) || qobject_cast<velt::Toggle*>(b)) && b->isVisibleTo(dialog)
            && b->isEnabled())
            return b;
    }
    return nullptr;
}

// The texts of the buttons of `dialog` clicked while `act` runs, and the
// titles of the boxes they opened (answered at once).
QStringList pressedBy(QWidget* dialog, const std::function<void()>& act)
{
    QList<std::pair<QString, std::shared_ptr<QSignalSpy>>> spies;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        spies.append({b->text(), std::make_shared<QSignalSpy>(b, &QAbstractButton::clicked)});
    QStringList pressed;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&pressed, dialog] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (box && box != dialog) {
            pressed.append(QStringLiteral("box ") + box->windowTitle());
            box->reject();
        }
    });
    answer.start(20);
    act();
    flush();
    for (const auto& [text, spy] : spies) {
        if (spy->count() > 0)
            pressed.append(text);
    }
    return pressed;
}

// The clickable card that shows `title`.
velt::Card* cardHolding(QWidget* window, const QString& title)
{
    for (auto* card : window->findChildren<velt::Card*>()) {
        if (!card->isClickable())
            continue;
        for (auto* label : card->findChildren<QLabel*>()) {
            if (label->text() == title)
                return card;
        }
    }
    return nullptr;
}

// The window on the controller rig's doubles, its transmitter connected and
// the car's wheel and pedals or the helicopter's joystick too, showing the
// vehicle's page.
struct DrivenWindow {
    explicit DrivenWindow(bool helicopter) : helicopter(helicopter)
    {
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        const int joystick = rig.devices().plugJoystick();
        window = std::make_unique<MainWindow>();
        window->show();
        controller = window->findChild<quorvex::QuorvexController*>();
        ready = QTest::qWaitForWindowActive(window.get())
            && controller->connectSerial(rig.transmitter().portName(), 115200);
        if (helicopter) {
            controller->profileManager()->ensureActiveForVehicleType(
                QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
            ready = ready && controller->connectHeliJoystick(rig.deviceIndex(joystick));
            window->showPage(MainWindow::HelicopterPage);
        } else {
            ready = ready && controller->connectWheelBase(rig.deviceIndex(wheel))
                && controller->connectPedals(rig.deviceIndex(pedals));
            window->showPage(MainWindow::CarPage);
        }
    }

    const bool helicopter;
    velt::test::ControllerRig rig;
    std::unique_ptr<MainWindow> window;
    quorvex::QuorvexController* controller = nullptr;
    bool ready = false;
};

// Runs `act` and answers the dialog it opens modally: its class, after it
// was rejected; empty when none opened.
QString dialogOpenedBy(const std::function<void()>& act)
{
    QString opened;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&opened, &driver] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            driver.stop();
            opened = QString::fromLatin1(dialog->metaObject()->className());
            dialog->reject();
        }
    });
    driver.start(20);
    act();
    return opened;
}

} // namespace

class TestDialogFocus : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window; // the dialogs' parent
    std::unique_ptr<DrivenWindow> driven; // for the rows of one test function
    QByteArray drivenFor;

    // A dialog of the picture run over the window, opened as the program
    // opens it.
    std::unique_ptr<QWidget> openDialog(int row)
    {
        if (!window) {
            window = std::make_unique<MainWindow>();
            window->show();
            QTest::qWaitForWindowExposed(window.get());
        }
        const quorvex::SnapshotContext context {
            window.get(), window->findChild<quorvex::QuorvexController*>()};
        std::unique_ptr<QWidget> dialog(quorvex::snapshotDialogs()[row].make(context));
        if (auto* opened = qobject_cast<QDialog*>(dialog.get()))
            opened->open();
        return dialog;
    }

    DrivenWindow& drive(bool helicopter)
    {
        if (!driven || driven->helicopter != helicopter) {
            driven.reset();
            // One window on the rig's doubles at a time.
            window.reset();
            driven = std::make_unique<DrivenWindow>(helicopter);
            drivenFor = QTest::currentTestFunction();
        }
        return *driven;
    }

private Q_SLOTS:
    void init()
    {
        if (driven && drivenFor != QTest::currentTestFunction())
            driven.reset();
    }

    void initTestCase()
    {
        QSettings settings;
        settings.setValue(QStringLiteral("ui/reduceMotion"), true);
        // Release checks stay on this machine: a closed loopback port.
        settings.setValue(QStringLiteral("firmware/releaseBaseUrl"), QStringLiteral("http://127.0.0.1:9/"));
        settings.setValue(QStringLiteral("map/tileBaseUrl"), QStringLiteral("http://127.0.0.1:9/"));
        velt::applyTheme(*qApp);
    }

    void cleanupTestCase()
    {
        driven.reset();
        window.reset();
    }

    // Each dialog of the picture run, opened as the program opens it: the
    // focus is inside at once, and on each page of its tab widgets Tab
    // reaches every control, each stop showing that it has the focus.
    void everyDialogWorksByKeyboard_data() { velt::test::addSnapshotDialogRows(); }

    void everyDialogWorksByKeyboard()
    {
        QFETCH(int, row);
        const std::unique_ptr<QWidget> dialog = openDialog(row);
        QVERIFY(qobject_cast<QDialog*>(dialog.get()));
        QVERIFY(QTest::qWaitFor([&dialog] { return QApplication::activeWindow() == dialog.get(); }));
        const bool focusInside = QTest::qWaitFor([&dialog] {
            QWidget* focus = QApplication::focusWidget();
            return focus && dialog->isAncestorOf(focus);
        });
        QWidget* first = QApplication::focusWidget();
        QVERIFY2(focusInside,
            qPrintable(first ? QStringLiteral("focus on ") + describe(first) : QStringLiteral("no focus")));

        // As opened, then every other page of its tab widgets.
        QStringList problems = keyboardProblems(dialog.get(), QStringLiteral("as opened"));
        for (QTabWidget* tabs : dialog->findChildren<QTabWidget*>()) {
            const int opened = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i) {
                if (i == opened)
                    continue;
                QVERIFY(showTab(dialog.get(), tabs, i));
                problems += keyboardProblems(dialog.get(), QStringLiteral("on %1").arg(tabs->tabText(i)));
            }
            QVERIFY(showTab(dialog.get(), tabs, opened));
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // Return where each dialog puts the focus as it opens, and on its first
    // check box: the dialog's main button, or nothing; never a button that
    // resets, deletes, detects or creates, and the check box as it was.
    void returnPressesTheMainButtonOrNothing_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("onCheckBox");
        QTest::addColumn<QString>("main");
        const QList<quorvex::SnapshotDialog>& dialogs = quorvex::snapshotDialogs();
        for (int i = 0; i < dialogs.size(); ++i) {
            if (!dialogs[i].make)
                continue;
            const QString main = mainButtonOf(QString::fromLatin1(dialogs[i].name));
            QTest::addRow("%s, as opened", dialogs[i].name) << i << false << main;
            // The buttons dialog's check box belongs to the mapping being
            // made, whose Return adds it (here nothing is captured yet).
            const bool formBox = qstrcmp(dialogs[i].name, "buttons") == 0;
            QTest::addRow("%s, on a check box", dialogs[i].name) << i << true << (formBox ? QString() : main);
        }
    }

    void returnPressesTheMainButtonOrNothing()
    {
        QFETCH(int, row);
        QFETCH(bool, onCheckBox);
        QFETCH(QString, main);
        const std::unique_ptr<QWidget> dialog = openDialog(row);
        QVERIFY(QTest::qWaitFor([&dialog] {
            QWidget* focus = QApplication::focusWidget();
            return QApplication::activeWindow() == dialog.get() && focus && dialog->isAncestorOf(focus);
        }));
        QWidget* target = QApplication::focusWidget();
        QAbstractButton* box = onCheckBox ? firstCheckBox(dialog.get()) : nullptr;
        if (onCheckBox && !box)
            QSKIP("no check box as it opens");
        if (box) {
            box->setFocus(Qt::TabFocusReason);
            target = box;
        }
        const bool checked = box && box->isChecked();
        const QStringList pressed =
            pressedBy(dialog.get(), [target] { QTest::keyClick(target, Qt::Key_Return); });
        QCOMPARE(pressed, main.isEmpty() ? QStringList() : QStringList {main});
        if (box)
            QCOMPARE(box->isChecked(), checked);
    }

    // Axis Configuration over pedals mapped by hand: Return where the dialog
    // puts the focus, or on an Invert check box, then Cancel if it is still
    // open: the pedals and the profile keep the hand-made mapping.
    void axisConfigurationKeepsAHandMadeMapping_data()
    {
        QTest::addColumn<QString>("focus"); // an object name; empty: as opened
        QTest::newRow("as opened") << QString();
        QTest::newRow("on an Invert check box") << "invertCheck_3";
    }

    void axisConfigurationKeepsAHandMadeMapping()
    {
        QFETCH(QString, focus);
        DrivenWindow& w = drive(false);
        QVERIFY(w.ready);
        w.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        quorvex::AxisMapping custom = w.controller->pedals()->axisMapping();
        custom.inverted[3] = !custom.inverted[3];
        custom.presetName = QStringLiteral("Custom");
        w.controller->setPedalsAxisMapping(custom);
        QCOMPARE(w.controller->profileManager()->deviceConnections().pedals.axisMapping.presetName,
            QStringLiteral("Custom"));

        auto* configure = w.window->findChild<QWidget*>(QStringLiteral("configureContent"));
        if (!configure->isVisibleTo(w.window.get()))
            w.window->findChild<QPushButton*>(QStringLiteral("configureRevealBtn"))->click();
        w.window->findChild<velt::Segmented*>(QStringLiteral("configureTabs"))->setCurrentIndex(0);
        QStringList pressed;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<quorvex::AxisConfigDialog*>(QApplication::activeModalWidget());
            QWidget* at = QApplication::focusWidget();
            if (!dialog || QApplication::activeWindow() != dialog || !at || !dialog->isAncestorOf(at))
                return;
            driver.stop();
            if (!focus.isEmpty()) {
                at = dialog->findChild<QWidget*>(focus);
                at->setFocus(Qt::TabFocusReason);
            }
            pressed = pressedBy(dialog, [at] { QTest::keyClick(at, Qt::Key_Return); });
            if (dialog->isVisible())
                dialog->findChild<QPushButton*>(QStringLiteral("cancelBtn"))->click();
        });
        driver.start(20);
        w.window->findChild<QAbstractButton*>(QStringLiteral("axisConfigRow"))->click();
        QVERIFY(!driver.isActive());
        QCOMPARE(pressed, QStringList {QStringLiteral("Apply")});
        const quorvex::DeviceConfig stored = w.controller->profileManager()->deviceConnections().pedals;
        QVERIFY(stored.hasCustomAxisMapping);
        QCOMPARE(stored.axisMapping.presetName, QStringLiteral("Custom"));
        QCOMPARE(stored.axisMapping.map, custom.map);
        QCOMPARE(stored.axisMapping.inverted, custom.inverted);
        QCOMPARE(w.controller->pedals()->axisMapping().inverted, custom.inverted);
    }

    // Configure Buttons from the car page: a wheel button captured and a
    // name typed, Return in the name field, a value box or the mapping list
    // adds the mapping and the dialog stays open; Apply then stores it.
    void configureButtonsKeepsTheMappingBeingMade_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("name field") << "actionNameEdit";
        QTest::newRow("value box") << "valueSpin";
        QTest::newRow("mapping list") << "mappingList";
    }

    void configureButtonsKeepsTheMappingBeingMade()
    {
        QFETCH(QString, field);
        DrivenWindow& w = drive(false);
        QVERIFY(w.ready);
        w.controller->setButtonMappings(quorvex::ButtonMappings());
        w.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        auto* configure = w.window->findChild<QWidget*>(QStringLiteral("configureContent"));
        if (!configure->isVisibleTo(w.window.get()))
            w.window->findChild<QPushButton*>(QStringLiteral("configureRevealBtn"))->click();
        w.window->findChild<velt::Segmented*>(QStringLiteral("configureTabs"))->setCurrentIndex(0);
        const int wheel = 0; // the rig's first plugged device

        enum class Step { Capture, Name, Return, Apply, Done };
        Step step = Step::Capture;
        int waited = 0;
        QStringList pressed;
        int rowsAfterReturn = -1;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || QApplication::activeWindow() != dialog)
                return;
            auto* capture = dialog->findChild<QLabel*>(QStringLiteral("captureLabel"));
            switch (step) {
            case Step::Capture:
                // Pressed once the dialog has seen it released.
                if (++waited < 5)
                    break;
                w.rig.devices().setButton(wheel, 9, true);
                if (capture->text().startsWith(QStringLiteral("Button 9")))
                    step = Step::Name;
                break;
            case Step::Name: {
                w.rig.devices().setButton(wheel, 9, false);
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("actionNameEdit"));
                name->setFocus(Qt::TabFocusReason);
                QTest::keyClicks(name, QStringLiteral("Horn"));
                step = Step::Return;
                break;
            }
            case Step::Return: {
                auto* at = dialog->findChild<QWidget*>(field);
                at->setFocus(Qt::TabFocusReason);
                pressed = pressedBy(dialog, [at] { QTest::keyClick(at, Qt::Key_Return); });
                rowsAfterReturn = dialog->isVisible()
                    ? dialog->findChild<QListWidget*>(QStringLiteral("mappingList"))->count()
                    : -1;
                step = Step::Apply;
                break;
            }
            case Step::Apply:
                driver.stop();
                step = Step::Done;
                dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"))->click();
                break;
            case Step::Done:
                break;
            }
        });
        driver.start(40);
        w.window->findChild<QAbstractButton*>(QStringLiteral("buttonMappingRow"))->click();
        QVERIFY(!driver.isActive());
        QCOMPARE(pressed, QStringList());
        QCOMPARE(rowsAfterReturn, 1);
        const quorvex::ButtonMappings stored = w.controller->profileManager()->buttonMappings();
        QCOMPARE(stored.mappings.size(), 1);
        QCOMPARE(stored.mappings.first().name, QStringLiteral("Horn"));
        QCOMPARE(stored.mappings.first().buttonIndex, 9);
    }

    // Each page of the window as a keyboard user meets it: from the sidebar
    // and the header to the page's own cards, pills and switches, every
    // control that acts on a click is a stop that shows the focus and takes
    // its keys.
    void everyPageWorksByKeyboard_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("configureTab"); // the car page's Configure card open on it; -1 closed
        QTest::newRow("dashboard") << int(MainWindow::DashboardPage) << -1;
        QTest::newRow("RC car") << int(MainWindow::CarPage) << -1;
        QTest::newRow("RC car, Car setup") << int(MainWindow::CarPage) << 0;
        QTest::newRow("RC car, Extras") << int(MainWindow::CarPage) << 1;
        QTest::newRow("RC car, Firmware") << int(MainWindow::CarPage) << 2;
        QTest::newRow("info") << int(MainWindow::InfoPage) << -1;
        QTest::newRow("vehicle chooser") << int(MainWindow::VehicleChooserPage) << -1;
        QTest::newRow("helicopter") << int(MainWindow::HelicopterPage) << -1;
        QTest::newRow("motion chooser") << int(MainWindow::MotionChooserPage) << -1;
        QTest::newRow("motion panel") << int(MainWindow::MotionPanelPage) << -1;
    }

    void everyPageWorksByKeyboard()
    {
        QFETCH(int, page);
        QFETCH(int, configureTab);
        if (!window) {
            window = std::make_unique<MainWindow>();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        }
        window->showPage(page);
        auto* configure = window->findChild<QWidget*>(QStringLiteral("configureContent"));
        QVERIFY(configure);
        if ((configureTab >= 0) != configure->isVisibleTo(window.get()))
            window->findChild<QPushButton*>(QStringLiteral("configureRevealBtn"))->click();
        if (configureTab >= 0)
            window->findChild<velt::Segmented*>(QStringLiteral("configureTabs"))
                ->setCurrentIndex(configureTab);
        auto* stack = window->findChild<velt::PageStack*>(QStringLiteral("contentStack"));
        QVERIFY(QTest::qWaitFor([&] {
            flush();
            return stack->currentIndex() == page && stack->currentWidget()->isVisible()
                && (configureTab >= 0) == configure->isVisibleTo(window.get());
        }));
        const QStringList problems = keyboardProblems(window.get(), QTest::currentDataTag());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The window's other buttons take Return as they take Space: a sidebar
    // item, a Configure row of the car page, a tile of the helicopter page.
    void windowButtonsActOnReturn_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button"); // object name, or the text of a sidebar item
        QTest::addColumn<int>("pageAfter");
        QTest::addColumn<QString>("dialog"); // the dialog it opens; empty: none
        QTest::newRow("sidebar item") << int(MainWindow::DashboardPage) << "Motion System"
                                      << int(MainWindow::MotionChooserPage) << QString();
        QTest::newRow("Configure row") << int(MainWindow::CarPage) << "axisConfigRow"
                                       << int(MainWindow::CarPage) << "quorvex::AxisConfigDialog";
        QTest::newRow("helicopter tile")
            << int(MainWindow::HelicopterPage) << "configureTile_2" << int(MainWindow::HelicopterPage)
            << "quorvex::HelicopterFlySettingsDialog";
    }

    void windowButtonsActOnReturn()
    {
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(int, pageAfter);
        QFETCH(QString, dialog);
        if (!window) {
            window = std::make_unique<MainWindow>();
            window->show();
        }
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->showPage(page);
        if (page == MainWindow::CarPage) {
            auto* configure = window->findChild<QWidget*>(QStringLiteral("configureContent"));
            if (!configure->isVisibleTo(window.get()))
                window->findChild<QPushButton*>(QStringLiteral("configureRevealBtn"))->click();
            window->findChild<velt::Segmented*>(QStringLiteral("configureTabs"))->setCurrentIndex(0);
        }
        QAbstractButton* target = window->findChild<QAbstractButton*>(button);
        for (auto* item : window->findChildren<QAbstractButton*>()) {
            if (!target && item->text() == button && item->isVisible())
                target = item;
        }
        QVERIFY(tabTo(target));
        const QString opened = dialogOpenedBy([target] { QTest::keyClick(target, Qt::Key_Return); });
        QCOMPARE(opened, dialog);
        QCOMPARE(window->currentPageIndex(), pageAfter);
    }

    // Transmitting, each Stop reached by Tab stops the transmission on
    // Return and keypad Enter as on Space: the transmitter is told and no
    // frame follows the last one counted.
    void stopsActOnEnterAsOnSpace_data()
    {
        QTest::addColumn<bool>("helicopter");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const struct {
            const char* name;
            bool helicopter;
            const char* object;
        } stops[] = {{"car page, header Stop", false, "headerStopBtn"},
            {"car page, start/stop", false, "startStopBtn"},
            {"helicopter page, header Stop", true, "headerStopBtn"},
            {"helicopter page, start/stop", true, "txButton"}};
        for (const auto& stop : stops) {
            for (const auto& key : velt::test::kPressKeys)
                QTest::addRow("%s, %s", stop.name, key.name)
                    << stop.helicopter << stop.object << key.key << key.modifiers;
        }
    }

    void stopsActOnEnterAsOnSpace()
    {
        QFETCH(bool, helicopter);
        QFETCH(QString, stop);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        DrivenWindow& w = drive(helicopter);
        QVERIFY(w.ready);
        velt::test::TransmitterSimulator& tx = w.rig.transmitter();
        if (w.controller->isRunning()) {
            // Left running by a row that failed.
            w.controller->stop();
            QTRY_VERIFY(tx.commandTexts().contains("STOP"));
        }
        tx.clearRecords();
        w.controller->start();
        QVERIFY(w.controller->isRunning());
        QTRY_VERIFY(tx.rcFrames().size() >= 3);

        auto* button = w.window->findChild<QAbstractButton*>(stop);
        QVERIFY(tabTo(button));
        QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!w.controller->isRunning());
        QTRY_COMPARE(tx.commandTexts().count("STOP"), 1);
        const uint frames = w.controller->frameCount();
        QTRY_COMPARE(tx.rcFrames().size(), qsizetype(frames));
        QCOMPARE(w.controller->frameCount(), frames);
    }

    // Transmitting, the header's Stop pressed twice "to be sure", 80 ms or
    // a second apart, with Return, keypad Enter or Space: one STOP, and the
    // second press where the keyboard went starts nothing, opens nothing
    // and, like a Down after it, changes no rate. Tab still leads to the
    // page's Start/Stop.
    void headerStopPressedTwiceStopsOnce_data()
    {
        QTest::addColumn<bool>("helicopter");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("gapMs");
        for (const bool helicopter : {true, false}) {
            for (const auto& k : velt::test::kPressKeys) {
                for (const int gap : {80, 1000})
                    QTest::addRow(
                        "%s, %s, %d ms apart", helicopter ? "helicopter page" : "RC-car page", k.name, gap)
                        << helicopter << k.key << k.modifiers << gap;
            }
        }
    }

    void headerStopPressedTwiceStopsOnce()
    {
        QFETCH(bool, helicopter);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, gapMs);
        DrivenWindow& w = drive(helicopter);
        QVERIFY(w.ready);
        w.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        velt::test::TransmitterSimulator& tx = w.rig.transmitter();
        if (w.controller->isRunning()) {
            // Left running by a row that failed.
            w.controller->stop();
            QTRY_VERIFY(tx.commandTexts().contains("STOP"));
        }
        tx.clearRecords();
        w.controller->start();
        QVERIFY(w.controller->isRunning());
        QTRY_VERIFY(tx.commandTexts().contains("START") && tx.rcFrames().size() >= 3);
        tx.clearRecords();
        auto* rates = w.window->findChild<velt::Segmented*>(QStringLiteral("rateSegmented"));
        QVERIFY(rates->isEnabled());
        const int rate = w.controller->heliRateMode();
        QStringList opened;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&opened] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                opened.append(QString::fromLatin1(dialog->metaObject()->className()));
                dialog->reject();
            }
        });
        answer.start(10);

        auto* stop = w.window->findChild<QAbstractButton*>(QStringLiteral("headerStopBtn"));
        QVERIFY(tabTo(stop));
        velt::test::HeldKey press(key, Qt::KeyboardModifiers(modifiers), velt::test::HeldKey::NoPair);
        QVERIFY(press.tap(0));
        QVERIFY(!w.controller->isRunning());
        QVERIFY(stop->isHidden());
        QVERIFY(press.tap(gapMs));
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : w.window.get(), Qt::Key_Down);
        flush();
        answer.stop();
        QCOMPARE(opened, QStringList());
        QVERIFY(!w.controller->isRunning());
        QCOMPARE(w.controller->heliRateMode(), rate);
        QCOMPARE(rates->currentIndex(), rate);
        QTRY_COMPARE(tx.commandTexts().count("STOP"), 1);
        QCOMPARE(tx.commandTexts().count("START"), 0);
        QVERIFY(tabTo(w.window->findChild<QWidget*>(
            helicopter ? QStringLiteral("txButton") : QStringLiteral("startStopBtn"))));
    }

    // A key held on the car page's Start, as X11 delivers it: the pedal
    // check opens once and is still open when the key comes up, its
    // confirmation never touched; nothing starts.
    void heldKeyOpensOnePedalCheck_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("flagged");
        for (const auto& k : velt::test::kPressKeys) {
            QTest::addRow("%s, no pair flagged", k.name)
                << k.key << k.modifiers << int(velt::test::HeldKey::NoPair);
            QTest::addRow("%s, every other pair flagged", k.name)
                << k.key << k.modifiers << int(velt::test::HeldKey::EveryOtherPair);
        }
    }

    void heldKeyOpensOnePedalCheck()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, flagged);
        DrivenWindow& w = drive(false);
        QVERIFY(w.ready);
        w.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        auto* start = w.window->findChild<QAbstractButton*>(QStringLiteral("startStopBtn"));
        QVERIFY(tabTo(start));
        velt::test::HeldKey held(
            key, Qt::KeyboardModifiers(modifiers), velt::test::HeldKey::Flagged(flagged));
        int opened = 0;
        int toggles = 0;
        bool openWhenUp = false;
        QPointer<quorvex::PedalVerificationDialog> last;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            auto* check = qobject_cast<quorvex::PedalVerificationDialog*>(QApplication::activeModalWidget());
            if (check && check != last) {
                ++opened;
                last = check;
                connect(check->findChild<QCheckBox*>(QStringLiteral("confirmCheck")), &QCheckBox::toggled,
                    this, [&toggles] { ++toggles; });
            }
            // The key has come up: away with the check.
            if (check && !held.isDown()) {
                openWhenUp = true;
                check->reject();
            }
        });
        watch.start(10);
        QVERIFY(held.hold());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        watch.stop();
        QCOMPARE(opened, 1);
        QVERIFY(openWhenUp);
        QCOMPARE(toggles, 0);
        QVERIFY(!w.controller->isRunning());
    }

    // Opened from the keyboard, the helicopter page puts the focus on a
    // control that sends nothing: a Down key there leaves the rate as it
    // was (the rate switch, first on the page, would change it). The same
    // when the terms are asked on the way in and accepted by the keyboard:
    // the focus comes back to the window once they close.
    void helicopterPageOpensOnNothingThatSends_data()
    {
        QTest::addColumn<bool>("termsAsked");
        QTest::newRow("terms accepted before") << false;
        QTest::newRow("terms asked on the way in") << true;
    }

    void helicopterPageOpensOnNothingThatSends()
    {
        QFETCH(bool, termsAsked);
        quorvex::AppSettings::set(QStringLiteral("disclaimer/accepted"), !termsAsked);
        driven.reset(); // where the focus was before matters
        DrivenWindow& w = drive(true);
        QVERIFY(w.ready);
        w.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        w.window->showPage(MainWindow::VehicleChooserPage);
        auto* card = w.window->findChild<velt::Card*>(QStringLiteral("vehicleCard_rc_helicopter"));
        QVERIFY(tabTo(card));
        bool agreed = false;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&agreed] {
            auto* terms = qobject_cast<quorvex::DisclaimerDialog*>(QApplication::activeModalWidget());
            if (!terms || QApplication::activeWindow() != terms)
                return;
            agreed = tabTo(terms->findChild<QPushButton*>(QStringLiteral("acceptBtn")));
            if (agreed)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            else
                terms->reject();
        });
        driver.start(20);
        QTest::keyClick(card, Qt::Key_Space);
        driver.stop();
        QCOMPARE(agreed, termsAsked);
        QCOMPARE(w.window->currentPageIndex(), int(MainWindow::HelicopterPage));
        // As the window manager gives the keyboard back once the terms close.
        w.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        flush();
        auto* rates = w.window->findChild<velt::Segmented*>(QStringLiteral("rateSegmented"));
        QVERIFY(rates->isEnabled());
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && w.window->findChild<quorvex::HelicopterSetupWidget*>()->isAncestorOf(focus));
        const int rate = w.controller->heliRateMode();
        QTest::keyClick(focus, Qt::Key_Down);
        QCOMPARE(w.controller->heliRateMode(), rate);
        QCOMPARE(rates->currentIndex(), rate);
    }

    // A first run by the keyboard alone: from the dashboard's product card
    // to "What are you driving?", the RC car card, the terms, and the setup
    // guide, which starts on its first step's main action.
    void firstRunByKeyboard()
    {
        QSettings().remove(QStringLiteral("disclaimer/accepted"));
        QSettings().remove(QStringLiteral("ui"));
        MainWindow first;
        first.show();
        QVERIFY(QTest::qWaitForWindowActive(&first));
        auto* product = cardHolding(&first, QStringLiteral("Drovane Quorvex"));
        QVERIFY(product);
        QVERIFY(tabTo(product));
        QTest::keyClick(product, Qt::Key_Space);
        QCOMPARE(first.currentPageIndex(), int(MainWindow::VehicleChooserPage));
        auto* car = first.findChild<velt::Card*>(QStringLiteral("vehicleCard_rc_car"));
        QVERIFY(car);
        QVERIFY(tabTo(car));

        bool agreed = false;
        QString guideFocus;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* terms = qobject_cast<quorvex::DisclaimerDialog*>(modal);
                terms && !agreed && QApplication::activeWindow() == terms) {
                agreed = tabTo(terms->findChild<QPushButton*>(QStringLiteral("acceptBtn")));
                if (agreed)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
                else
                    terms->reject();
            } else if (auto* guide = qobject_cast<quorvex::OnboardingWizard*>(modal);
                       guide && QApplication::activeWindow() == guide) {
                driver.stop();
                QWidget* focus = QApplication::focusWidget();
                guideFocus = focus ? focus->objectName() : QStringLiteral("nothing");
                QTest::keyClick(focus ? focus : guide, Qt::Key_Escape);
            }
        });
        driver.start(20);
        QTest::keyClick(car, Qt::Key_Space);
        QTRY_VERIFY(!driver.isActive());
        QVERIFY(agreed);
        QCOMPARE(first.currentPageIndex(), int(MainWindow::CarPage));
        QCOMPARE(guideFocus, QStringLiteral("nextButton"));
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

    // Tab reaches the round close button of the terms, which is named for
    // what it does there.
    void termsCloseIsAStopNamedDecline()
    {
        quorvex::DisclaimerDialog terms(nullptr);
        terms.show();
        QVERIFY(QTest::qWaitForWindowExposed(&terms));
        auto* close = terms.findChild<QPushButton*>(QStringLiteral("veltDialogClose"));
        QVERIFY(close);
        QCOMPARE(close->toolTip(), QStringLiteral("Decline"));
        QCOMPARE(close->accessibleName(), QStringLiteral("Decline"));
        bool reached = false;
        for (const FocusStop& stop : velt::test::focusStops(&terms))
            reached = reached || stop.widget == close;
        QVERIFY(reached);
    }

    // Space on that button declines the terms, and the window says so.
    void decliningIsTold()
    {
        QSettings().remove(QStringLiteral("disclaimer/accepted"));
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool pressed = false;
        QTimer::singleShot(0, this, [&pressed] {
            const auto terms = [] {
                return qobject_cast<quorvex::DisclaimerDialog*>(QApplication::activeModalWidget());
            };
            if (!QTest::qWaitFor([&] { return terms() != nullptr; }))
                return;
            auto* close = terms()->findChild<QPushButton*>(QStringLiteral("veltDialogClose"));
            if (!close) {
                terms()->reject();
                return;
            }
            close->setFocus(Qt::TabFocusReason);
            QTest::keyClick(close, Qt::Key_Space);
            pressed = true;
        });
        window.selectVehicle(QStringLiteral("rc_car"));
        QVERIFY(pressed);
        QVERIFY(!quorvex::DisclaimerDialog::isAccepted());
        QVERIFY(window.currentPageIndex() != int(MainWindow::CarPage));
        auto* toast = window.findChild<velt::Toast*>(QStringLiteral("veltToast"));
        QVERIFY(toast);
        QCOMPARE(toast->text(), QStringLiteral("Terms declined: the RC pages open once you accept them"));
    }
};

// On the smallest screen the window is made for (VELT_FIT_SCREEN), where
// the most dialogs scroll.
int main(int argc, char* argv[])
{
    return velt::test::runOnFitScreen<TestDialogFocus>(argc, argv);
}
#include "tst_dialogfocus.moc"
