#include "veltui/meter.h"

#include "veltui/tokens.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velt {

Meter::Meter(QWidget* parent, const QColor& fill) : QWidget(parent), fill(fill), centerMark(tokens::ink4)
{
    setFixedHeight(m_thickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Meter::setValue(double value)
{
    const double v = bipolar ? std::clamp(value, -1.0, 1.0) : std::clamp(value, 0.0, 1.0);
    if (qFuzzyCompare(v + 2.0, m_value + 2.0))
        return;
    const bool visible = shownStep(v) != shownStep(m_value);
    m_value = v;
    if (visible)
        update();
}

// Where the bar's end is drawn, in quarter pixels (signed for bipolar
// meters), 0 when no bar is drawn: a smaller move is not seen.
int Meter::shownStep(double v) const
{
    const double w = bipolar ? width() / 2.0 * std::abs(v) : width() * v;
    if (w <= 0.5)
        return 0;
    const int step = int(std::lround(w * 4.0));
    return bipolar && v < 0 ? -step : step;
}

void Meter::setBipolar(bool on)
{
    bipolar = on;
    update();
}

void Meter::setCenterMark(bool show, const QColor& color)
{
    showCenter = show;
    centerMark = color;
    update();
}

void Meter::setThickness(int px)
{
    m_thickness = px;
    setFixedHeight(px);
    updateGeometry();
    update();
}

QSize Meter::sizeHint() const
{
    return {120, m_thickness};
}

void Meter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF r(rect());
    const double h = r.height();
    const double radius = h / 2.0;

    painter.setBrush(tokens::hairline);
    painter.drawRoundedRect(r, radius, radius);

    painter.setBrush(isEnabled() ? fill : tokens::ink4);
    const double cx = r.center().x();
    if (bipolar) {
        const double w = r.width() / 2.0 * std::abs(m_value);
        if (w > 0.5) {
            const QRectF bar = m_value > 0 ? QRectF(cx, 0, w, h) : QRectF(cx - w, 0, w, h);
            painter.drawRoundedRect(bar, radius, radius);
        }
    } else {
        const double w = r.width() * m_value;
        if (w > 0.5)
            painter.drawRoundedRect(QRectF(0, 0, std::max(h, w), h), radius, radius);
    }

    if (showCenter || bipolar) {
        painter.setPen(QPen(centerMark, 2));
        const double x = std::round(cx) + 0.5;
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
    }
}

} // namespace velt
