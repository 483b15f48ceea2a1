#pragma once

#include "veltui/theme.h"

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <xcb/xcb.h>

// What the X11 probes ask the server directly.
namespace velt::test::x11 {

inline xcb_connection_t* connection()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// A window manager has announced itself on the root window.
inline bool windowManagerRuns()
{
    xcb_connection_t* c = connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const QByteArray name("_NET_SUPPORTING_WM_CHECK");
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t check = atom->atom;
    std::free(atom);
    if (check == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool set = property && xcb_get_property_value_length(property) > 0;
    std::free(property);
    return set;
}

// The program's names and theme on the application, once a window manager
// runs; false when none comes.
inline bool startAsTheProgram(QApplication& app)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
    QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt"));
    velt::applyTheme(app);
    return QTest::qWaitFor(windowManagerRuns, 15000);
}

} // namespace velt::test::x11
