#include "heli/curvepreviewwidget.h"

#include "veltui/tokens.h"

#include <QPainter>

#include <algorithm>

namespace quorvex {

CurvePreviewWidget::CurvePreviewWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(200, 130);
}

void CurvePreviewWidget::setPoints(const Points& points)
{
    m_points = points;
    update();
}

QSize CurvePreviewWidget::sizeHint() const
{
    return {200, 130};
}

QRectF CurvePreviewWidget::plotArea() const
{
    return QRectF(rect()).adjusted(6, 6, -6, -6);
}

QPointF CurvePreviewWidget::pointPosition(int i) const
{
    const QRectF r = plotArea();
    const float y = std::clamp(m_points[size_t(std::clamp(i, 0, 4))], 0.0f, 1.0f);
    return {r.left() + r.width() * i * 0.25, r.bottom() - double(y) * r.height()};
}

void CurvePreviewWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), velt::tokens::bg);

    const QRectF r = plotArea();
    // Border and curve in the theme's border and ink: fixed light colours
    // would leave the curve invisible on the dark background.
    p.setPen(QPen(velt::tokens::border, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);

    p.setPen(QPen(velt::tokens::surface2, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    for (int i = 1; i <= 3; ++i) {
        const double x = r.left() + r.width() * i * 0.25;
        const double y = r.top() + r.height() * i * 0.25;
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }

    QPointF line[5];
    for (int i = 0; i < 5; ++i)
        line[i] = pointPosition(i);
    p.setPen(QPen(velt::tokens::ink, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawPolyline(line, 5);

    p.setPen(Qt::NoPen);
    p.setBrush(velt::tokens::ink);
    for (const QPointF& point : line)
        p.drawEllipse(point, 3.0, 3.0);
}

} // namespace quorvex
