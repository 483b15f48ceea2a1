#include "motion/motionrunbutton.h"

#include "veltui/tokens.h"

#include <QPainter>

#include <algorithm>

namespace quorvex {

void MotionRunButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (progress <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = velt::tokens::accent;
    fill.setAlphaF(0.35f);
    painter.setBrush(fill);
    // The button's rounded shape, cut off where the progress ends.
    painter.setClipRect(QRectF(0, 0, width() * std::min(progress, 1.0), height()));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

} // namespace quorvex
