// Run by tst_dialogchromex11 against a bare X server.
//   x11chromeprobe claim   stands in for a compositing manager: owns the
//                          manager selection until its input closes.
//   x11chromeprobe show    opens a kit dialog and reports what the screen
//                          shows of it.
//   x11chromeprobe box [picture.png]
//                          the same for the kit's message box over a
//                          window; with a file name, the screen saved.
// Report lines: "translucent 0|1", "size <w> <h>", "black <pixels shown
// black>", "corner <#rrggbb>" for each corner of the window, "surface
// <#rrggbb>" and "border <#rrggbb>" (the theme's card colours). The box
// adds "decorated 0|1" (whether the window manager is asked for a frame),
// "icons <buttons with an icon>" and "stock 0|1" (whether this platform puts
// icons on a plain button box's buttons).

#include "veltui/dialogchrome.h"
#include "veltui/messagebox.h"
#include "veltui/theme.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextStream>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>

#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

int claimManagerSelection()
{
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen; ++i)
        xcb_screen_next(&it);
    const xcb_window_t owner = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, owner, it.data->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return 1;
    xcb_set_selection_owner(connection, owner, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    // A round trip, so the selection is owned before we say so.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::puts("claimed");
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
    xcb_disconnect(connection);
    return 0;
}

// What the window system shows of a shown dialog.
int report(QDialog& dialog)
{
    if (!QTest::qWaitForWindowExposed(&dialog))
        return 1;
    // Past the show animation, and the window system has drawn it.
    QTest::qWait(600);
    const QImage shot = dialog.screen()
                            ->grabWindow(0, dialog.x(), dialog.y(), dialog.width(), dialog.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    int black = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if ((shot.pixel(x, y) & 0xFFFFFF) == 0)
                ++black;
        }
    }
    QTextStream out(stdout);
    out << "translucent " << (dialog.testAttribute(Qt::WA_TranslucentBackground) ? 1 : 0) << '\n';
    out << "size " << shot.width() << ' ' << shot.height() << '\n';
    out << "black " << black << '\n';
    const QRect r = shot.rect();
    for (const QPoint& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        out << "corner " << shot.pixelColor(corner).name() << '\n';
    out << "surface " << velt::tokens::surface.name() << '\n';
    out << "border " << velt::tokens::border.name() << '\n';
    return 0;
}

int showDialog(int argc, char** argv)
{
    QApplication app(argc, argv);
    velt::applyTheme(app);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Wheel Force Feedback"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Strength")));
    layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
    velt::applyDialogChrome(&dialog);
    dialog.show();
    return report(dialog);
}

// Whether the window asks the window manager for a frame: the Motif hints
// a frameless window sets with no decorations.
bool decorated(QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return true;
    xcb_connection_t* connection = x11->connection();
    const QByteArray name = QByteArrayLiteral("_MOTIF_WM_HINTS");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return true;
    xcb_get_property_reply_t* hints = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, xcb_window_t(window.winId()), atom->atom, atom->atom, 0, 5), nullptr);
    std::free(atom);
    bool framed = true;
    if (hints && xcb_get_property_value_length(hints) >= int(3 * sizeof(uint32_t))) {
        const auto* words = static_cast<const uint32_t*>(xcb_get_property_value(hints));
        const uint32_t decorationsFlag = 1u << 1;
        framed = !(words[0] & decorationsFlag) || words[2] != 0;
    }
    std::free(hints);
    return framed;
}

int showBox(int argc, char** argv)
{
    QApplication app(argc, argv);
    velt::applyTheme(app);
    QDialogButtonBox plain(QDialogButtonBox::Ok);
    // A window to open it from, as the program does.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Drovane Velt"));
    window.setAutoFillBackground(true);
    window.resize(900, 560);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    velt::MessageBox box(velt::MessageBox::Question, QStringLiteral("Switch to dark mode"),
        QStringLiteral("Drovane Velt restarts to change its colours."), QDialogButtonBox::NoButton, &window);
    box.addButton(QStringLiteral("Restart now"), QDialogButtonBox::AcceptRole);
    box.addButton(QStringLiteral("Next time"), QDialogButtonBox::ActionRole);
    box.addButton(QDialogButtonBox::Cancel);
    box.show();
    const int failed = report(box);
    if (failed)
        return failed;
    int icons = 0;
    for (QAbstractButton* button : box.buttons())
        icons += button->icon().isNull() ? 0 : 1;
    QTextStream out(stdout);
    out << "decorated " << (decorated(box) ? 1 : 0) << '\n';
    out << "icons " << icons << '\n';
    out << "stock " << (plain.button(QDialogButtonBox::Ok)->icon().isNull() ? 0 : 1) << '\n';
    // With a file name, the whole screen for a person to look at.
    if (argc > 2)
        box.screen()->grabWindow(0).save(QString::fromLocal8Bit(argv[2]));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "claim")
        return claimManagerSelection();
    if (mode == "show")
        return showDialog(argc, argv);
    if (mode == "box")
        return showBox(argc, argv);
    std::fputs("usage: x11chromeprobe claim|show|box\n", stderr);
    return 2;
}
