#include "platform/windowpositionsync.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cmath>

#if defined(VELT_HAVE_XCB) && QT_CONFIG(xcb)
#include <cstdlib>
#include <xcb/xcb.h>
#define VELT_ASK_X11 1
#endif

namespace quorvex {

WindowPositionSync::WindowPositionSync(QWindow* window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

bool WindowPositionSync::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Hide) {
        pending = true;
    } else if (event->type() == QEvent::Expose && pending && m_window->isExposed()) {
        pending = false;
        // After the exposure is handled: the manager has placed the window
        // by the time it shows it.
        QTimer::singleShot(0, this, &WindowPositionSync::check);
    }
    return false;
}

void WindowPositionSync::check()
{
#ifdef VELT_ASK_X11
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !m_window->isVisible())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return;
    const auto window = xcb_window_t(m_window->winId());
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry)
        return;
    const xcb_window_t root = geometry->root;
    const uint32_t size[] = {geometry->width, geometry->height};
    std::free(geometry);
    xcb_translate_coordinates_reply_t* onRoot = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (!onRoot)
        return;
    const QPoint real(onRoot->dst_x, onRoot->dst_y);
    std::free(onRoot);
    const qreal ratio = m_window->devicePixelRatio();
    const QPoint believed(int(std::lround(m_window->x() * ratio)), int(std::lround(m_window->y() * ratio)));
    if (real == believed)
        return;
    qInfo("Window position: %s thought it was at %d,%d, the X server has it at %d,%d; asking the window "
          "manager again",
        qPrintable(m_window->objectName()), believed.x(), believed.y(), real.x(), real.y());
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(connection);
#endif
}

} // namespace quorvex
