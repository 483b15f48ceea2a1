// Run by tst_heldkeysx11 on an X server with a window manager: the window as
// the program builds it, on the rig's transmitter simulator and virtual
// controllers, with keys held down through the server's XTest extension, so
// that the server's own auto-repeat delivers them as it delivers a key a
// user holds. The first argument says where:
//   heli  the helicopter page, transmitting: Start/Stop held (it stops),
//         held again (it starts), Arm held (it arms), held again (it
//         disarms), the header's Stop held (it stops), and the key held
//         once more where the keyboard went (nothing)
//   car   the RC-car page: Start held (the pedal check opens)
// the second which key: Return, KP_Enter or space; a third, Shift_L or
// Control_L, a modifier held down around each hold. Each hold lasts 1.5 s.
// Reports one line per hold:
//   stop|start|header|again <STOPs sent> <STARTs sent> <1: transmitting after>
//                     [header: the object name of the focus widget after,
//                     "page" for the page shown itself]
//   arm|disarm <changes of the armed state> <1: armed after>
//   check <pedal checks opened> <1: one is open after the hold> <1: transmitting>
// and what the server sent and Qt made of it:
//   repeats <presses Qt flagged as repeats> <presses it did not flag>

#include "app/mainwindow.h"
#include "controller/quorvexcontroller.h"
#include "dialogs/pedalverificationdialog.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "veltui/pagestack.h"
#include "x11probe.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <xcb/xtest.h>

namespace {

using velt::test::x11::connection;
using velt::test::x11::serverFocusOn;

// Generous: a busy machine under the sanitizers.
constexpr int kDeadlineMs = 30000;
constexpr int kHoldMs = 1500;

// Counts what the server's repeats became: presses flagged as repeats, and
// presses that came unflagged with the time stamp of the release before
// them. Seen at the window, before any widget.
class RepeatCounter : public QObject {
public:
    explicit RepeatCounter(int key) : key(key) { }
    int flagged = 0;
    int unflagged = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool press = event->type() == QEvent::KeyPress;
        if (!watched->isWindowType() || (!press && event->type() != QEvent::KeyRelease))
            return false;
        const auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() != key)
            return false;
        if (!press)
            releasedAt = k->timestamp();
        else if (k->isAutoRepeat())
            ++flagged;
        else if (k->timestamp() == releasedAt)
            ++unflagged;
        return false;
    }

private:
    const int key;
    quint64 releasedAt = 0;
};

// Counts the pedal checks that open.
class CheckCounter : public QObject {
public:
    int opened = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<quorvex::PedalVerificationDialog*>(watched))
            ++opened;
        return false;
    }
};

void fakeKey(uint8_t type, xcb_keycode_t code)
{
    xcb_test_fake_input(connection(), type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection());
}

// Holds the key down where the X input focus is, for kHoldMs, and lets what
// follows settle. A timer lets go, so a dialog the key opens (run modally)
// does not keep the key down; `afterRelease` runs then, inside it.
// The modifier held around each hold; 0 for none.
xcb_keycode_t modifierCode = 0;

void hold(xcb_keycode_t code, const std::function<void()>& afterRelease = {})
{
    bool released = false;
    if (modifierCode)
        fakeKey(XCB_KEY_PRESS, modifierCode);
    fakeKey(XCB_KEY_PRESS, code);
    QTimer::singleShot(kHoldMs, qApp, [&released, code, afterRelease] {
        fakeKey(XCB_KEY_RELEASE, code);
        if (modifierCode)
            fakeKey(XCB_KEY_RELEASE, modifierCode);
        QTimer::singleShot(500, qApp, [&released, afterRelease] {
            if (afterRelease)
                afterRelease();
            released = true;
        });
    });
    QTest::qWaitFor([&released] { return released; }, kDeadlineMs);
}

int count(velt::test::TransmitterSimulator& tx, const char* command)
{
    return int(tx.commandTexts().count(QByteArray(command)));
}

} // namespace

int main(int argc, char* argv[])
{
    const QByteArray where = argc > 1 ? QByteArray(argv[1]) : QByteArray("heli");
    const QByteArray keyName = argc > 2 ? QByteArray(argv[2]) : QByteArray("Return");
    const QByteArray modifierName = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    MainWindow::setApiPort(0);
    MainWindow::setMdnsPort(0);
    QApplication app(argc, argv);
    if (!velt::test::x11::startAsTheProgram(app))
        return 3;
    QSettings().setValue(QStringLiteral("ui/reduceMotion"), true);
    QSettings().setValue(QStringLiteral("disclaimer/accepted"), true);
    const uint32_t keysym = keyName == "space" ? 0x20 : keyName == "KP_Enter" ? 0xff8d : 0xff0d;
    const xcb_keycode_t code = velt::test::x11::keycodeOf(keysym);
    if (!code)
        return 4;
    if (!modifierName.isEmpty()) {
        modifierCode = velt::test::x11::keycodeOf(modifierName == "Control_L" ? 0xffe3 : 0xffe1);
        if (!modifierCode)
            return 4;
    }
    RepeatCounter repeats(keyName == "space" ? Qt::Key_Space
            : keyName == "KP_Enter"          ? Qt::Key_Enter
                                             : Qt::Key_Return);
    app.installEventFilter(&repeats);

    velt::test::ControllerRig rig;
    const int joystick = rig.devices().plugJoystick();
    const int throttle = rig.devices().plugJoystick(QStringLiteral("Virtual Throttle"));
    const int wheel = rig.devices().plugWheel();
    const int pedals = rig.devices().plugPedals();
    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowActive(&window, 10000))
        return 5;
    auto* controller = window.findChild<quorvex::QuorvexController*>();
    velt::test::TransmitterSimulator& tx = rig.transmitter();
    if (!controller->connectSerial(tx.portName(), 115200))
        return 6;

    if (where == "car") {
        if (!controller->connectWheelBase(rig.deviceIndex(wheel))
            || !controller->connectPedals(rig.deviceIndex(pedals)))
            return 7;
        window.showPage(MainWindow::CarPage);
    } else {
        controller->profileManager()->ensureActiveForVehicleType(
            QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        if (!controller->connectHeliJoystick(rig.deviceIndex(joystick))
            || !controller->connectHeliThrottle(rig.deviceIndex(throttle)))
            return 7;
        quorvex::HelicopterConfig config = controller->helicopterConfig();
        config.arm.enabled = true;
        if (!controller->setHelicopterConfig(config))
            return 8;
        // The collective lever down, where arming is allowed.
        rig.devices().setRawAxis(throttle, config.throttleAxis, -1.0);
        window.showPage(MainWindow::HelicopterPage);
    }
    // The window manager has given the window the keyboard.
    if (!QTest::qWaitFor([&window] { return serverFocusOn(&window); }, kDeadlineMs))
        return 9;
    const auto focusOn = [&window](const char* name) {
        auto* button = window.findChild<QWidget*>(QString::fromLatin1(name));
        if (!button || !button->isVisible())
            return false;
        button->setFocus(Qt::TabFocusReason);
        return QTest::qWaitFor([button] { return button->hasFocus(); }, kDeadlineMs);
    };
    const auto report = [&](const char* hold, bool header) {
        std::printf(
            "%s %d %d %d", hold, count(tx, "STOP"), count(tx, "START"), controller->isRunning() ? 1 : 0);
        if (header) {
            QWidget* focus = QApplication::focusWidget();
            const bool page = focus && focus == window.findChild<velt::PageStack*>()->currentWidget();
            std::printf(" %s", page ? "page" : focus ? qPrintable(focus->objectName()) : "none");
        }
        std::printf("\n");
        tx.clearRecords();
    };

    if (where == "car") {
        CheckCounter checks;
        app.installEventFilter(&checks);
        if (!focusOn("startStopBtn"))
            return 10;
        bool open = false;
        hold(code, [&open] {
            auto* check = qobject_cast<quorvex::PedalVerificationDialog*>(QApplication::activeModalWidget());
            open = check != nullptr;
            if (check)
                check->reject();
        });
        std::printf("check %d %d %d\n", checks.opened, open ? 1 : 0, controller->isRunning() ? 1 : 0);
    } else {
        controller->start();
        if (!controller->isRunning()
            || !QTest::qWaitFor([&tx] { return tx.rcFrames().size() >= 3; }, kDeadlineMs))
            return 11;
        tx.clearRecords();
        if (!focusOn("txButton"))
            return 12;
        hold(code);
        report("stop", false);
        hold(code);
        report("start", false);
        if (!focusOn("armBtn"))
            return 13;
        int changes = 0;
        QObject::connect(
            controller, &quorvex::QuorvexController::heliArmedChanged, [&changes] { ++changes; });
        hold(code);
        std::printf("arm %d %d\n", changes, controller->heliArmed() ? 1 : 0);
        changes = 0;
        hold(code);
        std::printf("disarm %d %d\n", changes, controller->heliArmed() ? 1 : 0);
        tx.clearRecords();
        if (!controller->isRunning() || !focusOn("headerStopBtn"))
            return 14;
        hold(code);
        report("header", true);
        // Again, "to be sure".
        hold(code);
        report("again", false);
    }
    std::printf("repeats %d %d\n", repeats.flagged, repeats.unflagged);
    std::fflush(stdout);
    return 0;
}
