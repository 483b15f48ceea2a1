#include "veltui/focusring.h"

#include "veltui/tokens.h"

#include <QKeyEvent>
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

ClickKey clickKeyPress(const QKeyEvent* event)
{
    if (event->modifiers() & ~Qt::KeypadModifier)
        return ClickKey::Other;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ClickKey::Click;
    case Qt::Key_Space:
        return ClickKey::Press;
    default:
        return ClickKey::Other;
    }
}

ClickKey clickKeyRelease(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        return ClickKey::Click;
    return ClickKey::Other;
}

} // namespace velt
