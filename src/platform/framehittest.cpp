#include "platform/framehittest.h"

namespace quorvex {

FrameHit frameHitTest(const QPoint& pos, const QSize& windowSize, int border, bool maximized,
    const QRect& captionRect, bool overCaptionButton)
{
    if (!maximized) {
        const bool top = pos.y() < border;
        const bool left = pos.x() < border;
        const bool right = pos.x() >= windowSize.width() - border;
        const bool bottom = pos.y() >= windowSize.height() - border;
        if (top && left)
            return FrameHit::TopLeft;
        if (top && right)
            return FrameHit::TopRight;
        if (!bottom && left)
            return FrameHit::Left;
        if (!bottom && right)
            return FrameHit::Right;
        if (bottom && left)
            return FrameHit::BottomLeft;
        if (bottom && right)
            return FrameHit::BottomRight;
        if (top)
            return FrameHit::Top;
        if (bottom)
            return FrameHit::Bottom;
    }
    if (captionRect.contains(pos) && !overCaptionButton)
        return FrameHit::Caption;
    return FrameHit::Client;
}

Qt::Edges frameResizeEdges(FrameHit hit)
{
    switch (hit) {
    case FrameHit::Left:
        return Qt::LeftEdge;
    case FrameHit::Right:
        return Qt::RightEdge;
    case FrameHit::Top:
        return Qt::TopEdge;
    case FrameHit::Bottom:
        return Qt::BottomEdge;
    case FrameHit::TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case FrameHit::TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case FrameHit::BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case FrameHit::BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    case FrameHit::Client:
    case FrameHit::Caption:
        break;
    }
    return {};
}

Qt::CursorShape frameResizeCursor(FrameHit hit)
{
    switch (hit) {
    case FrameHit::Left:
    case FrameHit::Right:
        return Qt::SizeHorCursor;
    case FrameHit::Top:
    case FrameHit::Bottom:
        return Qt::SizeVerCursor;
    case FrameHit::TopLeft:
    case FrameHit::BottomRight:
        return Qt::SizeFDiagCursor;
    case FrameHit::TopRight:
    case FrameHit::BottomLeft:
        return Qt::SizeBDiagCursor;
    case FrameHit::Client:
    case FrameHit::Caption:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace quorvex
