#include "veltui/focusring.h"

#include "veltui/tokens.h"

#include <QPainter>

namespace velt {

namespace {

constexpr double kRingWidth = 2.0;

} // namespace

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius)
{
    const double inset = kRingWidth / 2.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(tokens::accent, kRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    painter.restore();
}

} // namespace velt
