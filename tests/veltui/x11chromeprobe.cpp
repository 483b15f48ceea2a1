// Run by tst_dialogchromex11 against a bare X server.
//   x11chromeprobe claim   stands in for a compositing manager: owns the
//                          manager selection until its input closes.
//   x11chromeprobe show    opens a kit dialog and reports what the screen
//                          shows of it.
// Report lines: "translucent 0|1", "size <w> <h>", "black <pixels shown
// black>", "corner <#rrggbb>" for each corner of the window, "surface
// <#rrggbb>" and "border <#rrggbb>" (the theme's card colours).

#include "veltui/dialogchrome.h"
#include "veltui/theme.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTextStream>
#include <QVBoxLayout>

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

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "claim")
        return claimManagerSelection();
    if (mode == "show")
        return showDialog(argc, argv);
    std::fputs("usage: x11chromeprobe claim|show\n", stderr);
    return 2;
}
