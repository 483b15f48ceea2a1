// Run by tst_errorboxx11 on an X server with a window manager: the window as
// the program builds it, on the rig's transmitter simulator and virtual
// controllers, meets an error as a user does. The first argument says which:
//   idle-noport     the transmitter is unplugged; the profile names no port
//   running-noport  the same while transmitting
//   running-port    while transmitting, with the port in the profile: the
//                   stop is told, then the reconnect gives up
//   burst           two errors come one right after the other
//   two-boxes       an error and a box of another kind open at once
// The second argument, when given, is a PNG file for a picture of the screen
// with the box up. Waits (within a deadline) for the box or boxes the mode
// ends in and for the window manager to hand it the keyboard, then reports
// one line each:
//   focus <1: Qt's active window is the box, its focus inside> <1: the X
//         input focus is on the box's window>
//   kept <the same, a second later>
//   boxes <message boxes shown then>
//   text <the box's text, line breaks as "|">
//   closed <1: a Return key sent to the window with the X input focus
//          closed the box>
//   then <focus as above, on the box left open, if any>

#include "app/mainwindow.h"
#include "controller/controllertiming.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "veltui/messagebox.h"
#include "x11probe.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using velt::test::x11::connection;
using velt::test::x11::inputFocus;
using velt::test::x11::keycodeOf;
using velt::test::x11::serverFocusOn;

// A key pressed and released where the keyboard goes: the window that has
// the X input focus.
void pressKey(uint32_t keysym)
{
    xcb_connection_t* c = connection();
    const xcb_window_t target = inputFocus();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = type;
        event.detail = keycodeOf(keysym);
        event.root = screen->root;
        event.event = target;
        event.child = XCB_WINDOW_NONE;
        event.same_screen = 1;
        event.time = XCB_CURRENT_TIME;
        xcb_send_event(c, 1, target,
            type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
            reinterpret_cast<const char*>(&event));
    }
    xcb_flush(c);
}

QList<velt::MessageBox*> shownBoxes()
{
    QList<velt::MessageBox*> shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<velt::MessageBox*>(w); box && box->isVisible())
            shown.append(box);
    }
    return shown;
}

bool qtFocusOn(QWidget* window)
{
    QWidget* focus = QApplication::focusWidget();
    return QApplication::activeWindow() == window && focus && window->isAncestorOf(focus);
}

// Qt's focus and the server's: both on the box.
void reportFocus(const char* what, velt::MessageBox* box)
{
    std::printf("%s %d %d\n", what, qtFocusOn(box) ? 1 : 0, serverFocusOn(box) ? 1 : 0);
}

// The mode has run its course: its box is up with its last words (the
// reconnect's giving up, the second error), or both boxes are.
bool boxesUp(const QByteArray& mode)
{
    const QList<velt::MessageBox*> boxes = shownBoxes();
    if (mode == "two-boxes")
        return boxes.size() >= 2;
    if (boxes.isEmpty())
        return false;
    const QString text = boxes.last()->text();
    if (mode == "running-port")
        return text.contains(QLatin1String("could not reconnect"));
    if (mode == "burst")
        return text.contains(QLatin1String("Pedals disconnected"));
    return true;
}

// Generous: a busy machine under the sanitizers; nothing waits this long
// unless something is wrong.
constexpr int kDeadlineMs = 30000;

} // namespace

int main(int argc, char* argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("idle-noport");
    const QString picture = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    MainWindow::setApiPort(0);
    MainWindow::setMdnsPort(0);
    QApplication app(argc, argv);
    if (!velt::test::x11::startAsTheProgram(app))
        return 3;

    // A reconnect that gives up within a second.
    quorvex::ControllerTiming timing = velt::test::ControllerRig::fastTiming();
    timing.reconnectIntervalMs = 150;
    timing.reconnectAttempts = 6;
    velt::test::ControllerRig rig(timing);
    const int wheel = rig.devices().plugWheel();
    const int pedals = rig.devices().plugPedals();

    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowActive(&window, 10000))
        return 4;
    window.showPage(MainWindow::CarPage);
    // The window manager has given the window the keyboard.
    if (!QTest::qWaitFor([&window] { return serverFocusOn(&window); }, kDeadlineMs))
        return 8;
    auto* controller = window.findChild<quorvex::QuorvexController*>();
    if (mode == "burst" || mode == "two-boxes") {
        QMetaObject::invokeMethod(&window, "onError", Qt::QueuedConnection,
            Q_ARG(QString, QStringLiteral("Wheel base disconnected")));
        if (mode == "burst") {
            QMetaObject::invokeMethod(&window, "onError", Qt::QueuedConnection,
                Q_ARG(QString, QStringLiteral("Pedals disconnected")));
        } else {
            QTimer::singleShot(0, &window, [&window] {
                auto* other = new velt::MessageBox(velt::MessageBox::Warning, QStringLiteral("Profile Files"),
                    QStringLiteral("Failed to save profile"), QDialogButtonBox::Ok, &window);
                other->setAttribute(Qt::WA_DeleteOnClose);
                other->setModal(false);
                other->open();
            });
        }
    } else {
        if (!controller->connectSerial(rig.transmitter().portName(), 115200))
            return 5;
        if (mode != "running-port")
            controller->profileManager()->setBridgeConnection(QString(), 115200);
        // The port is up: the program has written to it (its keep-alive).
        if (!QTest::qWaitFor([&rig] { return !rig.transmitter().commands().isEmpty(); }, kDeadlineMs))
            return 9;
        if (mode.startsWith("running")) {
            if (!controller->connectWheelBase(rig.deviceIndex(wheel))
                || !controller->connectPedals(rig.deviceIndex(pedals)))
                return 6;
            controller->start();
            if (!controller->isRunning())
                return 7;
            // Frames reach the transmitter.
            if (!QTest::qWaitFor([&rig] { return rig.transmitter().rcFrames().size() >= 3; }, kDeadlineMs))
                return 10;
        }
        rig.transmitter().hangUp();
    }
    // Whether they come, and say what they should, is for the report.
    const bool up = QTest::qWaitFor([&mode] { return boxesUp(mode); }, kDeadlineMs);
    const QList<velt::MessageBox*> boxes = shownBoxes();
    if (!up)
        std::printf("settled 0\n");
    if (boxes.isEmpty()) {
        std::printf("boxes 0\n");
        return 0;
    }
    // The newest box, at the top of the modal ones, is the one to answer.
    auto* box = qobject_cast<velt::MessageBox*>(QApplication::activeModalWidget());
    if (!box)
        box = boxes.last();
    // The window manager has had its say; where the focus is then is what
    // the report tells.
    if (!QTest::qWaitFor([box] { return qtFocusOn(box) && serverFocusOn(box); }, kDeadlineMs))
        std::printf("waited for the focus in vain\n");
    reportFocus("focus", box);
    if (!picture.isEmpty())
        window.screen()->grabWindow(0).save(picture);
    // A second on: the box keeps the keyboard, and no other box comes.
    QTest::qWait(1000);
    reportFocus("kept", box);
    std::printf("boxes %d\n", int(shownBoxes().size()));
    std::printf("text %s\n", qPrintable(box->text().replace(QLatin1Char('\n'), QLatin1Char('|'))));

    const QPointer<velt::MessageBox> watched(box);
    pressKey(0xff0d); // Return
    const bool closed = QTest::qWaitFor([&watched] { return !watched || !watched->isVisible(); }, 2000);
    std::printf("closed %d\n", closed ? 1 : 0);
    if (const QList<velt::MessageBox*> left = shownBoxes(); closed && !left.isEmpty()) {
        QTest::qWait(1000);
        reportFocus("then", left.last());
    }
    std::fflush(stdout);
    return 0;
}
