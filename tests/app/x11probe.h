#pragma once

#include "veltui/theme.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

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

// The window that has the server's input focus, where keys go.
inline xcb_window_t inputFocus()
{
    xcb_connection_t* c = connection();
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return focus;
}

inline bool serverFocusOn(QWidget* window)
{
    return inputFocus() == xcb_window_t(window->winId());
}

// The key code the server gives a key symbol, from its keyboard map.
inline xcb_keycode_t keycodeOf(uint32_t keysym)
{
    xcb_connection_t* c = connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
    if (!map)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t found = 0;
    for (int i = 0; i < count && !found; ++i) {
        for (int j = 0; j < map->keysyms_per_keycode; ++j) {
            if (syms[i * map->keysyms_per_keycode + j] == keysym) {
                found = xcb_keycode_t(setup->min_keycode + i);
                break;
            }
        }
    }
    std::free(map);
    return found;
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
