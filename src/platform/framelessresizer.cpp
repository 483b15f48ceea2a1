#include "platform/framelessresizer.h"

#include <QCursor>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>

namespace quorvex {

FramelessResizer::FramelessResizer(QWindow* window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

void FramelessResizer::setFrameMargins(const QMargins& margins)
{
    m_frameMargins = margins;
}

FrameHit FramelessResizer::hitAt(const QPoint& pos) const
{
    const bool maximized = m_window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (m_frameMargins.isNull())
        return frameHitTest(pos, m_window->size(), kBorder, maximized, QRect(), false);
    const int half = kBorder / 2;
    const QMargins outside(std::max(0, m_frameMargins.left() - half),
        std::max(0, m_frameMargins.top() - half), std::max(0, m_frameMargins.right() - half),
        std::max(0, m_frameMargins.bottom() - half));
    const QRect band = QRect(QPoint(0, 0), m_window->size()).marginsRemoved(outside);
    if (!band.contains(pos))
        return FrameHit::Client;
    return frameHitTest(pos - band.topLeft(), band.size(), kBorder, maximized, QRect(), false);
}

bool FramelessResizer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() == Qt::NoButton)
            showCursorFor(hitAt(mouse->position().toPoint()));
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const Qt::Edges edges = frameResizeEdges(hitAt(mouse->position().toPoint()));
        // The content does not see a press that became a resize.
        if (edges && startResize(edges))
            return true;
        break;
    }
    case QEvent::Leave:
        showCursorFor(FrameHit::Client);
        break;
    default:
        break;
    }
    return false;
}

bool FramelessResizer::startResize(Qt::Edges edges)
{
    return m_window->startSystemResize(edges);
}

void FramelessResizer::showCursorFor(FrameHit hit)
{
    if (frameResizeEdges(hit)) {
        m_window->setCursor(QCursor(frameResizeCursor(hit)));
        cursorShown = true;
    } else if (cursorShown) {
        // Back to whatever the widget under the pointer asks for.
        m_window->unsetCursor();
        cursorShown = false;
    }
}

} // namespace quorvex
