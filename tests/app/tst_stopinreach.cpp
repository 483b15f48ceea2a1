// While a transmission or a platform test runs a Stop stays in view on
// every page, wherever the page is scrolled, on each screen size
// (VELT_FIT_SCREEN; CTest runs this once per size).

#include "app/mainwindow.h"
#include "controller/quorvexcontroller.h"
#include "fitscreen.h"
#include "motion/motionsystemcontroller.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/motionboardsimulator.h"
#include "support/motionrig.h"
#include "veltui/pagestack.h"

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

#include <memory>

using velt::test::ControllerRig;

namespace {

// A page's index is also its index in the stack. The cast gives null for a page that is not itself
// a QScrollArea, and the tests call verticalScrollBar() on the result directly, so a page added to
// their tables must be one.
QScrollArea* pageScroll(MainWindow& window, int page)
{
    auto* stack = window.findChild<velt::PageStack*>(QStringLiteral("contentStack"));
    return qobject_cast<QScrollArea*>(stack->widget(page));
}

// Shown, inside the window and the screen, and not covered by anything
// else of the window.
bool inView(MainWindow& window, QWidget* control)
{
    // isVisible() stays true for a widget that is scrolled away or covered, so it only rules out
    // the hidden case; the geometry below decides the rest.
    if (!control || !control->isVisible())
        return false;
    // Two coordinate systems: the window's own, and the desktop's. A control can lie inside the
    // window while the window itself hangs over the screen's edge, so both are tested.
    const QRect inWindow(control->mapTo(&window, QPoint(0, 0)), control->size());
    const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
    if (!window.rect().contains(inWindow) || !window.screen()->geometry().contains(onScreen))
        return false;
    // childAt() returns the deepest child at the point, so a hit on something inside the control
    // counts too. Only the centre is probed: a cover over a corner alone goes unnoticed.
    return window.childAt(inWindow.center()) == control
        || control->isAncestorOf(window.childAt(inWindow.center()));
}

// With VELT_FIT_PICTURES naming a folder, the window as shown goes there
// for a person to look at.
void savePicture(QWidget& window, const QString& name)
{
    const QString dir = qEnvironmentVariable("VELT_FIT_PICTURES");
    if (dir.isEmpty())
        return;
    // QPixmap::save() creates no folders. Its result is not checked, so a picture that can't be
    // written fails no test.
    QDir().mkpath(dir);
    const QString theme = velt::isDark() ? QStringLiteral("dark") : QStringLiteral("light");
    // Spaces become hyphens in the file name only, not in the folder: the row "RC car" at the top
    // in the dark theme ends in "RC-car-scrolled-top-dark.png".
    window.grab().save(QDir(dir).filePath(QStringLiteral("stop-%1-%2-%3.png")
                                              .arg(velt::test::fitScreenName(), name, theme)
                                              .replace(u' ', u'-')));
}

} // namespace

class TestStopInReach : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before each data row, so the setting is stored before a row builds its
    // MainWindow.
    void init() { QSettings().setValue(QStringLiteral("ui/reduceMotion"), true); }

    // The car runs from the car page, the helicopter from its own; the
    // user then goes anywhere.
    void stopStaysInView_data()
    {
        QTest::addColumn<int>("page");
        // Chooses the vehicle that transmits, not the page: the motion panel is tried with both.
        QTest::addColumn<bool>("helicopter");
        QTest::newRow("dashboard") << int(MainWindow::DashboardPage) << false;
        QTest::newRow("RC car") << int(MainWindow::CarPage) << false;
        QTest::newRow("info") << int(MainWindow::InfoPage) << false;
        QTest::newRow("vehicles") << int(MainWindow::VehicleChooserPage) << false;
        QTest::newRow("helicopter") << int(MainWindow::HelicopterPage) << true;
        QTest::newRow("motion chooser") << int(MainWindow::MotionChooserPage) << false;
        QTest::newRow("motion panel") << int(MainWindow::MotionPanelPage) << false;
        QTest::newRow("motion panel, helicopter") << int(MainWindow::MotionPanelPage) << true;
    }

    void stopStaysInView()
    {
        QFETCH(int, page);
        QFETCH(bool, helicopter);
        // Declared before the window, so it is destroyed after it: the simulated devices and the
        // serial port outlast the controller that uses them.
        ControllerRig rig;
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        const int joystick = rig.devices().plugJoystick();
        MainWindow window; // placed as the program places it on this screen
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The page is already open when the transmission starts, so the Stop has to appear on it
        // without a page change.
        window.showPage(page);
        auto* controller = window.findChild<quorvex::QuorvexController*>();
        QVERIFY(controller->connectSerial(rig.transmitter().portName(), 115200));
        if (!helicopter) {
            QVERIFY(controller->connectWheelBase(rig.deviceIndex(wheel)));
            QVERIFY(controller->connectPedals(rig.deviceIndex(pedals)));
        } else {
            controller->profileManager()->ensureActiveForVehicleType(
                QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
            QVERIFY(controller->connectHeliJoystick(rig.deviceIndex(joystick)));
        }
        controller->start();
        // A start that was refused shows up here, before the Stop is looked for.
        QVERIFY(controller->isRunning());

        auto* stop = window.findChild<QPushButton*>(QStringLiteral("headerStopBtn"));
        QVERIFY(stop);
        QScrollBar* bar = pageScroll(window, page)->verticalScrollBar();
        // The range is read once: a maximum of 300 gives 0, 150 and 300. A page that fits without
        // scrolling has maximum 0, so the top is checked three times and its picture overwritten.
        for (const int position : {0, bar->maximum() / 2, bar->maximum()}) {
            bar->setValue(position);
            // Lets the event loop handle the scroll's layout and paint events before positions are
            // read.
            QTest::qWait(20);
            // Saved before the check, because a failing QVERIFY2 leaves the function and the
            // picture of the failure would be lost.
            savePicture(window,
                QStringLiteral("%1-scrolled-%2")
                    .arg(QString::fromLatin1(QTest::currentDataTag()))
                    .arg(position == 0 ? QStringLiteral("top") : QString::number(position)));
            QVERIFY2(inView(window, stop), qPrintable(QStringLiteral("scrolled to %1").arg(position)));
        }

        // It stops the transmission, and goes away with it.
        QTest::mouseClick(stop, Qt::LeftButton);
        // Checked without waiting: the click must stop the transmission and hide the button before
        // it returns. mouseClick() sends its events straight to the button, covered or not, so
        // only inView() proves a user could reach it.
        QVERIFY(!controller->isRunning());
        QVERIFY(!stop->isVisible());
    }

    // A platform test, started on the motion page or from the phone, is
    // stopped from any page: the Stop is in view wherever the page is
    // scrolled, takes a click or a key, sends the platform back to the
    // centre and goes with the test.
    void platformTestStopInView_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("dashboard") << int(MainWindow::DashboardPage) << false;
        QTest::newRow("RC car, by key") << int(MainWindow::CarPage) << true;
        QTest::newRow("info") << int(MainWindow::InfoPage) << false;
        QTest::newRow("helicopter, by key") << int(MainWindow::HelicopterPage) << true;
        QTest::newRow("motion chooser") << int(MainWindow::MotionChooserPage) << false;
        QTest::newRow("motion panel, by key") << int(MainWindow::MotionPanelPage) << true;
    }

    void platformTestStopInView()
    {
        QFETCH(int, page);
        QFETCH(bool, keyboard);
        ControllerRig rig;
        // Like the rig, the board must outlive the window whose controller talks to it.
        velt::test::MotionBoardSimulator board;
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* motion = window.findChild<quorvex::MotionSystemController*>();
        QVERIFY(velt::test::greetMotionBoard(*motion, board));
        auto* stop = window.findChild<QPushButton*>(QStringLiteral("motionTestStopBtn"));
        QVERIFY(stop);
        // Hidden before the test starts, so its later appearance is due to the test.
        QVERIFY(!stop->isVisible());
        // The test has to last through all the scrolling below, since the Stop goes when it ends.
        QVERIFY(motion->startTest(quorvex::MotionSystemController::Pitch, 30, 50, 30));
        window.showPage(page);

        QScrollBar* bar = pageScroll(window, page)->verticalScrollBar();
        for (const int position : {0, bar->maximum() / 2, bar->maximum()}) {
            bar->setValue(position);
            QTest::qWait(20);
            savePicture(window,
                QStringLiteral("platform-%1-scrolled-%2")
                    .arg(QString::fromLatin1(QTest::currentDataTag()))
                    .arg(position == 0 ? QStringLiteral("top") : QString::number(position)));
            QVERIFY2(inView(window, stop), qPrintable(QStringLiteral("scrolled to %1").arg(position)));
        }

        if (keyboard) {
            // Focus is set directly, so this shows that Space presses the button, not that Tab
            // reaches it.
            stop->setFocus(Qt::TabFocusReason);
            QTest::keyClick(stop, Qt::Key_Space);
        } else {
            QTest::mouseClick(stop, Qt::LeftButton);
        }
        // The test must have ended by the time the click or key returns; the button may take a few
        // turns of the event loop to hide.
        QVERIFY(!motion->testRunning());
        QTRY_VERIFY(!stop->isVisible());
        const std::array<int, 6> centre {32767, 32767, 32767, 32767, 32767, 32767};
        // Waits for a first frame, because last() in the next check must not be called on an empty
        // list.
        QTRY_VERIFY(!board.framesOf('6').isEmpty());
        // The frames are fetched again at each poll, so earlier ones on the way may differ; the
        // latest must have all six set points at the centre.
        QTRY_COMPARE(board.framesOf('6').last().setPoints(), centre);
    }

    // Nothing to stop, no Stop, on any page.
    void onlyWhileTransmitting()
    {
        ControllerRig rig;
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showPage(MainWindow::CarPage);
        auto* stop = window.findChild<QPushButton*>(QStringLiteral("headerStopBtn"));
        QVERIFY(stop);
        QVERIFY(!stop->isVisible());
        auto* controller = window.findChild<quorvex::QuorvexController*>();
        QVERIFY(controller->connectSerial(rig.transmitter().portName(), 115200));
        QVERIFY(controller->connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(controller->connectPedals(rig.deviceIndex(pedals)));
        controller->start();
        QVERIFY(controller->isRunning());
        QVERIFY(stop->isVisible());
        window.showPage(MainWindow::DashboardPage);
        // Stopped through the controller and from another page than it was started on: the button
        // has to follow the transmission's state, not just its own click.
        controller->stop();
        QVERIFY(!stop->isVisible());
        // Changing pages must not bring the button back.
        for (int page = 0; page < MainWindow::PageCount; ++page) {
            window.showPage(page);
            QVERIFY2(!stop->isVisible(), qPrintable(QString::number(page)));
        }
    }
};

int main(int argc, char* argv[])
{
    return velt::test::runOnFitScreen<TestStopInReach>(argc, argv);
}

#include "tst_stopinreach.moc"
