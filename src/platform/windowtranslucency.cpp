#include "platform/windowtranslucency.h"

#include <QByteArray>
#include <QGuiApplication>

#if defined(VELT_HAVE_XCB) && QT_CONFIG(xcb)
#include <cstdlib>
#include <xcb/xcb.h>
#define VELT_ASK_X11 1
#endif

namespace quorvex {

namespace {

std::optional<bool>& forcedAnswer()
{
    static std::optional<bool> answer;
    return answer;
}

#ifdef VELT_ASK_X11
// A compositing manager owns the selection _NET_WM_CM_S<screen> for as long
// as it runs. When the server cannot be asked, the answer is no: a flat
// window looks right either way, a translucent one only with a compositor.
bool x11CompositorRunning(xcb_connection_t* connection)
{
    if (!connection || xcb_connection_has_error(connection))
        return false;
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        std::free(host);
    else
        screen = 0;
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(screen);
    // Only if it exists: an atom nobody ever made has no owner either.
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData());
    xcb_intern_atom_reply_t* atomReply = xcb_intern_atom_reply(connection, atomCookie, nullptr);
    if (!atomReply)
        return false;
    const xcb_atom_t atom = atomReply->atom;
    std::free(atomReply);
    if (atom == XCB_ATOM_NONE)
        return false;
    const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(connection, atom);
    xcb_get_selection_owner_reply_t* ownerReply =
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr);
    if (!ownerReply)
        return false;
    const bool owned = ownerReply->owner != XCB_NONE;
    std::free(ownerReply);
    return owned;
}
#endif

} // namespace

bool WindowTranslucency::available()
{
    if (forcedAnswer())
        return *forcedAnswer();
#ifdef VELT_ASK_X11
    // Only windows on the X11 platform itself: the offscreen one may still
    // hold an X connection of its own, but blends in memory.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 && x11CompositorRunning(x11->connection());
    }
#endif
    return true;
}

void WindowTranslucency::setOverrideForTesting(std::optional<bool> answer)
{
    forcedAnswer() = answer;
}

} // namespace quorvex
