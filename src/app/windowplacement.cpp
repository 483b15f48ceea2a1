/*
 * Computes the main window's opening rectangle from plain rectangles, without asking the screens
 * itself. The remembered and the centred case both end in fitInto, which keeps the result inside
 * one area.
 */
#include "app/windowplacement.h"

#include <algorithm>

namespace quorvex {

namespace {

QRect fitInto(const QRect& wanted, const QRect& area, const QSize& minimum)
{
    QSize size = wanted.size().expandedTo(minimum).boundedTo(area.size());
    // QRect's right() is left + width - 1, hence the + 1: in an area from 0 to 1919 a window 800
    // wide starts at 1120 at most. The size is bounded first, because std::clamp needs a lower
    // limit not above the upper one.
    const int x = std::clamp(wanted.x(), area.left(), area.right() + 1 - size.width());
    const int y = std::clamp(wanted.y(), area.top(), area.bottom() + 1 - size.height());
    return {QPoint(x, y), size};
}

} // namespace

QRect placeMainWindow(
    const QRect& remembered, const QList<QRect>& areas, const QSize& preferred, const QSize& minimum)
{
    if (areas.isEmpty())
        return {QPoint(0, 0), preferred};
    if (remembered.isValid()) {
        for (const QRect& area : areas) {
            if (area.contains(remembered.center()))
                return fitInto(remembered, area, minimum);
        }
    }
    const QRect& primary = areas.first();
    const QSize size = preferred.expandedTo(minimum).boundedTo(primary.size());
    const QPoint corner(primary.x() + (primary.width() - size.width()) / 2,
        primary.y() + (primary.height() - size.height()) / 2);
    return fitInto(QRect(corner, size), primary, minimum);
}

} // namespace quorvex
