#include "motion/ffbbar.h"

#include "veltui/tokens.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvex {

FfbBar::FfbBar(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(22);
}

void FfbBar::setLevel(float level)
{
    level = std::clamp(level, -1.0f, 1.0f);
    if (level == m_level)
        return;
    m_level = level;
    update();
}

void FfbBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    const qreal t = std::min<qreal>(10.0, h);
    const QRectF track(0.0, (h - t) / 2.0, w, t);
    const qreal radius = t / 2.0;

    // Theme colours: the light ones of a fixed palette would show an empty
    // track as a full light bar on a dark card, and hide the fill in it.
    p.setPen(Qt::NoPen);
    p.setBrush(velt::tokens::hairline);
    p.drawRoundedRect(track, radius, radius);

    const qreal cx = track.center().x();
    const qreal fill = w / 2.0 * std::fabs(m_level);
    if (fill > 0.5) {
        const qreal left = m_level > 0.0f ? cx : cx - fill;
        p.setBrush(velt::tokens::ink);
        p.drawRoundedRect(QRectF(left, track.top(), fill, t), radius, radius);
    }

    const qreal x = std::round(cx) + 0.5;
    p.setPen(QPen(velt::tokens::ink4, 2.0));
    p.drawLine(QPointF(x, track.top() - 2.0), QPointF(x, track.bottom() + 2.0));
}

} // namespace quorvex
