// The helicopter page inside the window, the Configure card's
// force-feedback and motion rows with the dialogs they open, these
// dialogs in the snapshot run, and the motion platform at the window's end.

#include "support/testmain.h"

#include "app/mainwindow.h"
#include "app/snapshotlist.h"
#include "controller/firmwareupdateguard.h"
#include "controller/quorvexcontroller.h"
#include "heli/attitudeindicatorwidget.h"
#include "heli/helicopterconfigdialog.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "heli/helicoptersetupwidget.h"
#include "link/quorvexserialport.h"
#include "motion/ffbmotionpreviewdialog.h"
#include "motion/motionoutputdialog.h"
#include "motion/motionsystemcontroller.h"
#include "motion/motionsystemwidget.h"
#include "motion/wheelffbdialog.h"
#include "support/controllerrig.h"
#include "support/modalanswer.h"
#include "support/motionboardsimulator.h"
#include "support/motionrig.h"
#include "support/transmitterwire.h"
#include "veltui/card.h"
#include "veltui/devicerow.h"
#include "veltui/listrow.h"
#include "veltui/pagestack.h"
#include "veltui/pill.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

using quorvex::HelicopterSetupWidget;
using velt::test::ControllerRig;

namespace {

// Searches all descendants of the parent and returns a match only when exactly one object of type
// T has the name. Null therefore means either missing or duplicate, so a plain null check also
// tests that the name is unique.
template<typename T = QWidget>
T* named(const QObject& parent, const QString& name)
{
    const QList<T*> found = parent.findChildren<T*>(name);
    return found.size() == 1 ? found.first() : nullptr;
}

// What a modal dialog looked like while it ran.
struct ModalSeen {
    // Kept as text because the dialog is gone by the time the test compares it.
    QString className;
    // Compared only as an address after the dialog has closed; the window it points to is still
    // alive then.
    QWidget* parent = nullptr;
    bool modal = false;
};

// The helicopter section a snapshot dialog was loaded with; none for the
// others.
std::optional<quorvex::HelicopterConfig> heliSettings(QWidget* dialog)
{
    // The four helicopter dialogs are tried one after another, and the first cast that succeeds
    // supplies the settings. A dialog of another class fails all four and falls through to
    // nullopt, which snapshotDialogs() expects for "ffb" and "motion-output".
    if (auto* d = qobject_cast<quorvex::HelicopterConfigDialog*>(dialog))
        return d->settings();
    if (auto* d = qobject_cast<quorvex::HelicopterFlySettingsDialog*>(dialog))
        return d->settings();
    if (auto* d = qobject_cast<quorvex::HelicopterCurvesDialog*>(dialog))
        return d->settings();
    if (auto* d = qobject_cast<quorvex::HelicopterElrsDialog*>(dialog))
        return d->settings();
    return std::nullopt;
}

} // namespace

// Each test builds its own ControllerRig and then a MainWindow, and reaches the window's parts
// through findChild and object names. The rig is declared first so that it outlives the window
// using its transmitter. Slots ending in _data supply the rows for the test of the same name.
class TestHeliAndMotionWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Connects through the helicopter page's own combo and button, then reads the result from the
    // window's controller, the header pill and the car page's row. A page with a private
    // controller would connect and still fail here.
    void helicopterPageDrivesTheWindowsController()
    {
        ControllerRig rig;
        MainWindow window;
        auto* stack = window.findChild<velt::PageStack*>(QStringLiteral("contentStack"));
        auto* scroll = qobject_cast<QScrollArea*>(stack->widget(MainWindow::HelicopterPage));
        QVERIFY(scroll);
        QVERIFY(scroll->widgetResizable());
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        const QList<HelicopterSetupWidget*> pages = window.findChildren<HelicopterSetupWidget*>();
        // Exactly one page, and it must lie below the scroll area's content widget: isAncestorOf
        // is false for the widget itself.
        QCOMPARE(pages.size(), 1);
        QVERIFY(scroll->widget()->isAncestorOf(pages.first()));

        // Names the window's code and tests look up stay unique with the
        // page inside.
        for (const char* name : {"transmitterPill", "transmitterCombo", "connectTransmitterBtn"})
            QVERIFY2(named(window, QLatin1String(name)), name);

        window.resize(1440, 900);
        // Both steps are needed before the check: isVisible() is true only when the widget and all
        // its ancestors up to the window are shown.
        window.show();
        window.showPage(MainWindow::HelicopterPage);
        QVERIFY(pages.first()->isVisible());

        // The page's transmitter is the window's: the car page and the
        // header see it connected.
        auto* ports = named<QComboBox>(*pages.first(), QStringLiteral("portCombo"));
        QVERIFY(ports);
        const int port = ports->findData(rig.transmitter().portName());
        // findData gives -1 for a port that is not listed, and setCurrentIndex(-1) would just
        // clear the selection.
        QVERIFY(port >= 0);
        ports->setCurrentIndex(port);
        named<QPushButton>(*pages.first(), QStringLiteral("connectBtn"))->click();
        auto* controller = window.findChild<quorvex::QuorvexController*>();
        QVERIFY(controller->isSerialConnected());
        QCOMPARE(controller->serialPortName(), rig.transmitter().portName());
        QCOMPARE(named<velt::Pill>(window, QStringLiteral("transmitterPill"))->value(),
            QStringLiteral("Port open"));
        // The row has no name to look up here, so the loop climbs from the combo inside it to the
        // nearest DeviceRow. It ends at the first hit or, past the top-level window, at null.
        velt::DeviceRow* carRow = nullptr;
        for (QWidget* w = named(window, QStringLiteral("transmitterCombo")); w && !carRow; w = w->parentWidget())
            carRow = qobject_cast<velt::DeviceRow*>(w);
        QVERIFY(carRow);
        QCOMPARE(carRow->state(), velt::Connected);
    }

    // The chooser's helicopter card refreshes the page: a transmitter
    // plugged in after the window was built is offered.
    void choosingTheHelicopterRefreshesThePage()
    {
        ControllerRig rig;
        QSettings().setValue(QStringLiteral("disclaimer/accepted"), true);
        // The lister captures this flag by reference, so changing it later changes what the next
        // port listing returns. It is declared before the window and so outlives it.
        bool plugged = false;
        const QString port = rig.transmitter().portName();
        // Installed before the window is built, so that the page starts from an empty list.
        quorvex::QuorvexSerialPort::setPortLister([&plugged, port] {
            QList<quorvex::SerialPortEntry> ports;
            if (plugged) {
                quorvex::SerialPortEntry entry;
                entry.portName = port;
                ports.append(entry);
            }
            return ports;
        });
        MainWindow window;
        auto* ports = named<QComboBox>(*window.findChild<HelicopterSetupWidget*>(), QStringLiteral("portCombo"));
        // Fixes the starting point: without it, a port offered from the beginning would pass the
        // last check with no refresh at all.
        QCOMPARE(ports->findData(port), -1);

        // The flag alone notifies nobody; the combo can only learn of the port if selectVehicle
        // makes the page list the ports again.
        plugged = true;
        window.selectVehicle(QStringLiteral("rc_helicopter"));
        QCOMPARE(window.currentPageIndex(), int(MainWindow::HelicopterPage));
        QVERIFY(ports->findData(port) >= 0);
    }

    void configureRowsOpenTheirDialogs_data()
    {
        // The first column is the row's object name, the second the class name as the meta-object
        // reports it, namespace included.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("force feedback") << "forceFeedbackRow" << "quorvex::WheelFfbDialog";
        QTest::newRow("motion output") << "motionOutputRow" << "quorvex::MotionOutputDialog";
    }
    void configureRowsOpenTheirDialogs()
    {
        QFETCH(QString, row);
        QFETCH(QString, dialog);
        ControllerRig rig;
        MainWindow window;
        window.show();
        window.showPage(MainWindow::CarPage);

        ModalSeen seen;
        // The click further down blocks in the dialog's own event loop, so the dialog has to be
        // inspected and closed from a timer running inside that loop. The timer must be started
        // before the click; started after it, nothing would ever close the dialog.
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            // Null until the dialog is up; the timer then simply tries again 5 ms later.
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // Stopped before closing, so that a later tick cannot overwrite what was recorded.
            poll.stop();
            seen.className = QString::fromLatin1(modal->metaObject()->className());
            seen.parent = modal->parentWidget();
            seen.modal = modal->isModal();
            modal->close();
        });
        poll.start();
        named<velt::ListRow>(window, row)->click();

        // Back from the click only once the dialog closed; nothing of it is
        // left over.
        QCOMPARE(seen.className, dialog);
        QCOMPARE(seen.parent, &window);
        QVERIFY(seen.modal);
        // A dialog merely hidden on closing would still be a child of the window and be found
        // here.
        QVERIFY(!window.findChild<QDialog*>());
    }

    // The preview stays beside the window while pages change, goes when
    // closed, and a window closed under it takes it along.
    void previewRowOpensAWindowThatStays()
    {
        // Follows two previews through the two ways they can go: the first is closed by itself,
        // the second is taken along when its window is destroyed.
        ControllerRig rig;
        auto window = std::make_unique<MainWindow>();
        window->show();
        window->showPage(MainWindow::CarPage);
        auto* row = named<velt::ListRow>(*window, QStringLiteral("motionPreviewRow"));
        // Two clicks give two separate previews; the row does not bring an open one back to the
        // front.
        row->click();
        row->click();
        const QList<quorvex::FfbMotionPreviewDialog*> previews =
            window->findChildren<quorvex::FfbMotionPreviewDialog*>();
        QCOMPARE(previews.size(), 2);
        // QPointer turns null when its object is destroyed, which is how the checks below tell a
        // deleted preview from a hidden one.
        QPointer<quorvex::FfbMotionPreviewDialog> first(previews.first());
        QPointer<quorvex::FfbMotionPreviewDialog> second(previews.last());
        QVERIFY(first->isVisible());
        QVERIFY(!first->isModal());
        QVERIFY(!QApplication::activeModalWidget());

        window->showPage(MainWindow::DashboardPage);
        QVERIFY(first->isVisible());
        first->close();
        // Polled because the deletion may wait for the event loop after close() has returned.
        QTRY_VERIFY(!first);
        QVERIFY(second && second->isVisible());

        // Destroying the window deletes its child widgets at once, so the next check needs no
        // waiting.
        window.reset();
        QVERIFY(!second);
    }

    // The attitude indicator, opened from the helicopter page, is a window
    // of the main window's: closing the main window ends the program as it
    // does without the indicator, on the ground and in flight ("STOP" the
    // last the transmitter hears), and takes the indicator along. While an
    // update runs closing asks first; kept running, nothing changes.
    void attitudeIndicatorGoesWithTheWindow_data()
    {
        QTest::addColumn<bool>("flying");
        QTest::addColumn<bool>("indicator");
        QTest::addColumn<bool>("updating");
        QTest::newRow("on the ground") << false << false << false;
        QTest::newRow("on the ground, indicator open") << false << true << false;
        QTest::newRow("in flight") << true << false << false;
        QTest::newRow("in flight, indicator open") << true << true << false;
        QTest::newRow("in flight, indicator open, an update running") << true << true << true;
    }

    // Goes through the program's end in order: close the window, let the event loop finish,
    // destroy the window. The window is held by a unique_ptr so that the last step can be taken on
    // its own, as the frames after "STOP" matter there.
    void attitudeIndicatorGoesWithTheWindow()
    {
        QFETCH(bool, flying);
        QFETCH(bool, indicator);
        QFETCH(bool, updating);
        ControllerRig rig;
        const int joystick = rig.devices().plugJoystick();
        velt::test::TransmitterWire wire(rig.transmitter());
        auto window = std::make_unique<MainWindow>();
        auto* controller = window->findChild<quorvex::QuorvexController*>();
        // The helicopter profile is made active before the joystick and transmitter are connected
        // and before anything starts.
        controller->profileManager()->ensureActiveForVehicleType(
            QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        window->show();
        window->showPage(MainWindow::HelicopterPage);
        QVERIFY(controller->connectSerial(rig.transmitter().portName(), 115200));
        QVERIFY(controller->connectHeliJoystick(rig.deviceIndex(joystick)));
        if (flying) {
            controller->start();
            QVERIFY(controller->isRunning());
            // Waits for five "RC" entries, so the window is closed while frames really flow and
            // not just after start() was called.
            QTRY_VERIFY(wire.heard.count(QStringLiteral("RC")) >= 5);
        }

        QPointer<quorvex::AttitudeIndicatorWidget> shown;
        // A window left over by a failed row would keep later ones running.
        const auto leftOver = qScopeGuard([&shown] { delete shown; });
        if (indicator) {
            named<velt::ListRow>(*window, QStringLiteral("configureTile_6"))->click();
            // Searched among all top-level widgets of the application, because the indicator is a
            // window of its own.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<quorvex::AttitudeIndicatorWidget*>(w))
                    shown = found;
            }
            QVERIFY(shown && shown->isVisible());
        }

        // Only the address of this variable matters: it identifies the holder of the update guard.
        // The scope guard below gives it back even when a failed check leaves the test early, so
        // later rows do not find an update running.
        const int token = 0;
        const auto release = qScopeGuard([&token] { quorvex::FirmwareUpdateGuard::release(&token); });
        // An optional, because this second answer must outlive the block that creates it: the
        // question it answers comes up only inside exec() below.
        std::optional<velt::test::ModalAnswer> closeAnyway;
        if (updating) {
            QVERIFY(quorvex::FirmwareUpdateGuard::acquire(&token));
            {
                // Must exist before close(), which does not return until the question is answered.
                // The inner scope ends this helper before the one for "Close anyway" is set up.
                velt::test::ModalAnswer keep(QStringLiteral("Keep running"));
                QVERIFY(!window->close());
                QVERIFY(keep.answered());
            }
            QVERIFY(window->isVisible());
            QVERIFY(shown && shown->isVisible());
            QCOMPARE(controller->isRunning(), flying);
            closeAnyway.emplace(QStringLiteral("Close anyway"));
        }

        // The program's event loop ends with the window (the guard only
        // stops a loop that would never end).
        QTimer::singleShot(0, window.get(), [&window] { window->close(); });
        QTimer stuck;
        stuck.setSingleShot(true);
        connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stuck.start(30000);
        // 0 means the loop ended because the window closed; 1 means the 30 s timer had to end it.
        QCOMPARE(QCoreApplication::exec(), 0);
        if (closeAnyway)
            QVERIFY(closeAnyway->answered());
        QVERIFY(!window->isVisible());
        // At this point the indicator may be either deleted or just hidden; only after the
        // window's destruction must it be gone.
        QVERIFY(!shown || !shown->isVisible());

        // What the program does once its loop has ended.
        window.reset();
        QVERIFY(!shown);
        if (flying) {
            QTRY_VERIFY(wire.heard.contains(QStringLiteral("STOP")));
            // Three checks: "STOP" arrived, no frame followed it, and it was sent once, not once
            // on closing and again on destruction.
            QCOMPARE(wire.heard.last(), QStringLiteral("STOP"));
            QCOMPARE(wire.heard.count(QStringLiteral("STOP")), 1);
        } else {
            // On the ground nothing was started, so not a single "RC" may have been sent at any
            // time.
            QVERIFY(!wire.heard.contains(QStringLiteral("RC")));
        }
    }

    // Each dialog of the snapshot run is a window of the main window's; the
    // helicopter ones show the controller's current helicopter section.
    void snapshotDialogs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("ffb") << "ffb" << "quorvex::WheelFfbDialog";
        QTest::newRow("motion-output") << "motion-output" << "quorvex::MotionOutputDialog";
        QTest::newRow("heli-config") << "heli-config" << "quorvex::HelicopterConfigDialog";
        QTest::newRow("heli-fly") << "heli-fly" << "quorvex::HelicopterFlySettingsDialog";
        QTest::newRow("heli-curves") << "heli-curves" << "quorvex::HelicopterCurvesDialog";
        QTest::newRow("heli-arming") << "heli-arming" << "quorvex::HelicopterElrsDialog";
    }
    void snapshotDialogs()
    {
        QFETCH(QString, name);
        QFETCH(QString, dialog);
        ControllerRig rig;
        MainWindow window;
        auto* controller = window.findChild<quorvex::QuorvexController*>();
        // Starts from the controller's current section and changes parts that belong to different
        // dialogs: axis, arming, pitch curve and motor. The whole section is compared below, so a
        // dialog must also carry along the parts it does not show.
        quorvex::HelicopterConfig config = controller->helicopterConfig();
        config.joystickXAxis = 2;
        config.arm.enabled = true;
        config.arm.channel = 9;
        config.pitchCurve.enabled = true;
        config.pitchCurve.points[2] = 0.4f;
        config.motorChannel = 8;
        config.softStart = true;
        controller->setHelicopterConfig(config);
        // Makes sure the controller took the values unchanged; otherwise a mismatch below could
        // not be blamed on the dialog.
        QCOMPARE(controller->helicopterConfig(), config);

        const QList<quorvex::SnapshotDialog>& dialogs = quorvex::snapshotDialogs();
        const auto entry = std::find_if(dialogs.begin(), dialogs.end(),
            [&](const quorvex::SnapshotDialog& d) { return name == QLatin1String(d.name); });
        QVERIFY(entry != dialogs.end());
        QVERIFY(entry->make);
        // The pointer owns a dialog that also has a parent. Being declared after the window, it is
        // destroyed first and removes itself from the parent, so it is not deleted twice.
        std::unique_ptr<QWidget> made(entry->make({&window, controller}));
        QCOMPARE(QString::fromLatin1(made->metaObject()->className()), dialog);
        QCOMPARE(made->parentWidget(), &window);
        // Having a parent alone would make it a widget inside the window; it must also be a window
        // of its own.
        QVERIFY(made->isWindow());
        const std::optional<quorvex::HelicopterConfig> shown = heliSettings(made.get());
        // Ties the helper's answer to the name: a value for the four "heli-" entries, none for the
        // other two.
        QCOMPARE(shown.has_value(), name.startsWith(QLatin1String("heli-")));
        if (shown)
            QVERIFY(*shown == config);
    }

    // The motion page never offers the port the transmitter holds (opened
    // after the page was made, as the auto-connect does); picked by hand,
    // Connect refuses it in view, naming the program's own use of it.
    void motionPageLeavesTheTransmittersPort()
    {
        ControllerRig rig;
        MainWindow window;
        window.resize(1366, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* controller = window.findChild<quorvex::QuorvexController*>();
        QVERIFY(controller->connectSerial(rig.transmitter().portName(), 115200));
        window.showPage(MainWindow::MotionPanelPage);
        auto* page = window.findChild<quorvex::MotionSystemWidget*>();
        auto* ports = named<QComboBox>(*page, QStringLiteral("portCombo"));
        // The transmitter's port stays in the list; it is just not the one preselected.
        QVERIFY(ports->findData(rig.transmitter().portName()) >= 0);
        QVERIFY(ports->currentData().toString() != rig.transmitter().portName());

        ports->setCurrentIndex(ports->findData(rig.transmitter().portName()));
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the signal is sent by hand to make this count as picked.
        Q_EMIT ports->activated(ports->currentIndex());
        named<QPushButton>(*page, QStringLiteral("connectButton"))->click();
        auto* motion = window.findChild<quorvex::MotionSystemController*>();
        QVERIFY(!motion->isConnected());
        QVERIFY(controller->isSerialConnected());
        auto* failure = named<QLabel>(*page, QStringLiteral("connectFailure"));
        QVERIFY(failure && failure->isVisible());
        QVERIFY2(failure->text().contains(QStringLiteral("this program for the ZEL Transmitter")),
            qPrintable(failure->text()));
        // In view with the button that was pressed, not below the fold.
        auto* scroll = qobject_cast<QScrollArea*>(
            window.findChild<velt::PageStack*>(QStringLiteral("contentStack"))->currentWidget());
        // The label's rectangle is moved into viewport coordinates, where the visible area starts
        // at 0,0. The whole label has to fit, not only its top edge.
        const QRect shown(failure->mapTo(scroll->viewport(), QPoint(0, 0)), failure->size());
        QVERIFY(scroll->viewport()->rect().contains(shown));
    }

    // A platform card chosen while the platform moves is refused with the
    // reason: the test runs on with its own actuator mix, no set-point
    // stepping further between two frames than the sine itself does.
    void platformChosenWhileItMoves_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("motion");
        QTest::addColumn<QString>("refusal"); // empty: the platform changes
        const QString testRuns = "A test is running: stop it before choosing another platform.";
        QTest::newRow("3DOF to 2DOF during a sine test") << 3 << 2 << "sine" << testRuns;
        QTest::newRow("2DOF to 3DOF during a sine test") << 2 << 3 << "sine" << testRuns;
        QTest::newRow("5DOF to 3DOF right after a hand move")
            << 5 << 3 << "move"
            << "An actuator is moving: wait until it stops before choosing another platform.";
        QTest::newRow("3DOF to 2DOF while nothing moves") << 3 << 2 << ""
                                                          << "";
    }

    // Sets the platform in motion, or not, then clicks another platform's card. The refusal text
    // decides everything expected after it: empty means the change goes through to the control
    // panel, otherwise the old platform and the chooser page stay.
    void platformChosenWhileItMoves()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, motion);
        QFETCH(QString, refusal);
        ControllerRig rig;
        velt::test::MotionBoardSimulator board;
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.selectMotionSystem(QStringLiteral("motion_%1dof").arg(from));
        auto* page = window.findChild<quorvex::MotionSystemWidget*>();
        auto* link = window.findChild<quorvex::MotionSystemController*>();
        QVERIFY(velt::test::greetMotionBoard(*link, board));
        // 0.5 Hz at full travel for 2 s: its steps are at most 32767 × 2π × 0.5 × 0.02.
        const int ownStep = int(std::ceil(32767.0 * 2.0 * M_PI * 0.5 * 0.02));
        // A 2DOF platform is tested on yaw, the 3DOF one on pitch. Ten frames at 0.02 s are about
        // 0.2 s, so the click falls well inside the 2 s test.
        if (motion == "sine") {
            QVERIFY(link->startTest(
                from == 2 ? quorvex::MotionSystemController::Yaw : quorvex::MotionSystemController::Pitch,
                100, 50, 2));
            QTRY_VERIFY(board.framesOf('6').size() >= 10);
        } else if (motion == "move") {
            QVERIFY(link->moveAxis(2, 120));
        }

        window.showPage(MainWindow::MotionChooserPage);
        // Set up before the click because a refusal blocks in a message box. Without one it stays
        // unanswered with an empty text, which matches the empty refusal of the last row.
        velt::test::ModalAnswer answer(QStringLiteral("OK"));
        auto* card = named<velt::Card>(window, QStringLiteral("motionCard_motion_%1dof").arg(to));
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        QCOMPARE(answer.answered(), !refusal.isEmpty());
        QCOMPARE(answer.text(), refusal);
        const int platform = refusal.isEmpty() ? to : from;
        // The page and the link each report a platform, and both must agree: one changing without
        // the other would pair the wrong controls with the actuator mix.
        QCOMPARE(page->platformDof(), platform);
        QCOMPARE(link->platformDof(), platform);
        QCOMPARE(window.currentPageIndex(),
            int(refusal.isEmpty() ? MainWindow::MotionPanelPage : MainWindow::MotionChooserPage));
        if (motion != "sine")
            return;

        // Lets the 2 s test run to its end, so that the frames after the refused click are checked
        // too.
        QTRY_VERIFY_WITH_TIMEOUT(!link->testRunning(), 10000);
        // Starts at the centre value 32767, so the very first frame is also held to the step
        // limit.
        std::array<int, 6> last {32767, 32767, 32767, 32767, 32767, 32767};
        int largest = 0;
        // Keeps the largest change of any of the six set-points between neighbouring frames. A
        // jump from 32767 to 40000, for example, gives 7233.
        for (const velt::test::MotionFrameRecord& f : board.framesOf('6')) {
            const std::array<int, 6> p = f.setPoints();
            for (int i = 0; i < 6; ++i)
                largest = std::max(largest, std::abs(p[i] - last[i]));
            last = p;
        }
        // The limit works out at 2058.8, rounded up to 2059. Changing the amplitude or frequency
        // passed to startTest means changing ownStep as well.
        QVERIFY2(largest <= ownStep, qPrintable(QStringLiteral("%1 > %2").arg(largest).arg(ownStep)));
    }

    // Closing the window ends the program: the platform the sine test was
    // moving gets the centre frame before the motion link closes.
    void closingTheWindowCentresThePlatform()
    {
        ControllerRig rig;
        velt::test::MotionBoardSimulator board;
        auto window = std::make_unique<MainWindow>();
        window->show();
        auto* motion = window->findChild<quorvex::MotionSystemController*>();
        QVERIFY(motion);
        QVERIFY(velt::test::greetMotionBoard(*motion, board));
        // The test is given 30 s, far longer than this takes, so it is still running when the
        // window closes and cannot have centred the platform by ending on its own.
        QVERIFY(motion->startTest(quorvex::MotionSystemController::Pitch, 50, 100, 30));
        QTRY_VERIFY(board.framesOf('6').size() >= 3);

        window->close();
        window.reset();
        const std::array<int, 6> centre {32767, 32767, 32767, 32767, 32767, 32767};
        // Polled, since the board may receive the last frame only after the window is gone. The
        // last frame of any kind counts, not just those of type '6'.
        QTRY_COMPARE(board.frames().last().setPoints(), centre);
        // Shows that the platform had left the centre at all; without this a test that never moved
        // it would pass.
        QVERIFY(board.framesOf('6').first().setPoints() != centre);
    }
};

VELT_TEST_MAIN(TestHeliAndMotionWindow)
#include "tst_heliandmotionwindow.moc"
