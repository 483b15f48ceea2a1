// Run by tst_windowplacementx11 on an X server with a window manager. Waits
// for the manager, builds the main window as the program does and, once it
// is shown, reports one line each (positions in screen pixels):
//   window <Qt's x> <Qt's y> <the server's x> <the server's y>
//   popup <chooser x> <chooser y> <chooser height> <list x> <list y> <list height>
//     (the transmitter chooser's list, opened; the list as the server has it)
//   dialog ... and dialogpopup ...: the same for a kit dialog with a chooser
//     opened from the window.

#include "app/mainwindow.h"
#include "link/quorvexserialport.h"
#include "platform/virtualgamecontrollerbackend.h"
#include "veltui/dialogchrome.h"
#include "x11probe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using velt::test::x11::connection;

// Where the server has the widget's top-left corner.
QPoint onServer(QWidget* widget)
{
    QWidget* window = widget->window();
    xcb_connection_t* c = connection();
    const auto id = xcb_window_t(window->winId());
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!geometry)
        return {-1, -1};
    xcb_translate_coordinates_reply_t* reply =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, geometry->root, 0, 0), nullptr);
    std::free(geometry);
    if (!reply)
        return {-1, -1};
    const QPoint corner(reply->dst_x, reply->dst_y);
    std::free(reply);
    return corner + widget->mapTo(window, QPoint(0, 0));
}

void report(const char* what, QWidget* window)
{
    const QPoint qt = window->mapToGlobal(QPoint(0, 0));
    const QPoint server = onServer(window);
    std::printf("%s %d %d %d %d\n", what, qt.x(), qt.y(), server.x(), server.y());
}

bool reportPopup(const char* what, QComboBox* combo)
{
    combo->showPopup();
    QWidget* list = combo->view()->window();
    if (!QTest::qWaitForWindowExposed(list->windowHandle(), 5000))
        return false;
    QTest::qWait(300);
    const QPoint chooser = onServer(combo);
    const QPoint shown = onServer(list);
    std::printf("%s %d %d %d %d %d %d\n", what, chooser.x(), chooser.y(), combo->height(), shown.x(),
        shown.y(), list->height());
    combo->hidePopup();
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    MainWindow::setApiPort(0);
    MainWindow::setMdnsPort(0);
    quorvex::GameControllerBackend::setCurrent(std::make_shared<quorvex::VirtualGameControllerBackend>());
    quorvex::QuorvexSerialPort::setPortLister([] { return QList<quorvex::SerialPortEntry>(); });
    QApplication app(argc, argv);
    if (!velt::test::x11::startAsTheProgram(app))
        return 3;

    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 10000))
        return 4;
    window.showPage(MainWindow::CarPage);
    QTest::qWait(1000);
    report("window", &window);
    if (!reportPopup("popup", window.findChild<QComboBox*>(QStringLiteral("transmitterCombo"))))
        return 5;

    QDialog dialog(&window);
    dialog.setWindowTitle(QStringLiteral("Chooser"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* combo = new QComboBox(&dialog);
    combo->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    layout->addWidget(combo);
    velt::applyDialogChrome(&dialog, QString());
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog, 10000))
        return 6;
    QTest::qWait(1000);
    report("dialog", &dialog);
    if (!reportPopup("dialogpopup", combo))
        return 7;
    std::fflush(stdout);
    return 0;
}
