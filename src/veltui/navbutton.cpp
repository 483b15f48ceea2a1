#include "veltui/navbutton.h"

#include "veltui/dot.h"
#include "veltui/focusring.h"
#include "veltui/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velt {

namespace {

constexpr int kDotSize = 6;

} // namespace

NavButton::NavButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reached by Tab; a click needs no ring left behind.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(text);
    dot = new Dot(this, kDotSize);
    dot->setColor(tokens::green);
    dot->hide();
}

QSize NavButton::sizeHint() const
{
    return {200, 40};
}

void NavButton::enterEvent(QEnterEvent* event)
{
    hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NavButton::leaveEvent(QEvent* event)
{
    hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void NavButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    dot->move(width() - 18, (height() - kDotSize) / 2);
}

void NavButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double cy = r.center().y();

    // A current page item paints no background: the sidebar's highlight
    // lies beneath it. The info item has no highlight and fills itself.
    painter.setPen(Qt::NoPen);
    if (current && icon == InfoIcon) {
        painter.setBrush(tokens::inverse);
        painter.drawRoundedRect(r, 10, 10);
    } else if (hovered && !current) {
        QColor tint = tokens::inverse;
        tint.setAlphaF(0.04f);
        painter.setBrush(tint);
        painter.drawRoundedRect(r, 10, 10);
    }
    if (hasFocus())
        paintFocusRing(painter, r, 10);

    painter.setBrush(Qt::NoBrush);
    QPen pen(tokens::ink3, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
    int labelX = 40;
    // Collapsed, the icons sit in the middle of the narrow column.
    const double ix = compact ? r.width() / 2.0 : 20.0;
    const bool pageItem = icon == PageIcon || icon >= DashboardIcon;
    if (pageItem && compact && icon != PageIcon) {
        // Collapsed, the glyph alone names the page: centred, in the
        // label's colour.
        pen.setColor(current ? tokens::onInverse : tokens::ink2);
        painter.setPen(pen);
        paintPageGlyph(painter, QPointF(ix, cy));
        return;
    }
    switch (pageItem ? int(PageIcon) : icon) {
    case PageIcon:
        pen.setColor(current ? tokens::accent : QColor(0xC3, 0xCA, 0xD4));
        painter.setPen(pen);
        painter.drawEllipse(QPointF(compact ? ix : 16.0, cy), 3.25, 3.25);
        labelX = 32;
        break;
    case InfoIcon: {
        pen.setColor(current ? tokens::onInverse : tokens::ink3);
        painter.setPen(pen);
        painter.drawEllipse(QPointF(ix, cy), 7.25, 7.25);
        painter.setFont(velt::font(10, 700));
        painter.drawText(QRectF(ix - 8, cy - 8, 16, 16), Qt::AlignCenter, QStringLiteral("i"));
        break;
    }
    case MoonIcon: {
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        QPainterPath disc;
        disc.addEllipse(QPointF(ix, cy), 7, 7);
        QPainterPath bite;
        bite.addEllipse(QPointF(ix + 4, cy - 3.5), 6, 6);
        painter.drawPath(disc.subtracted(bite));
        break;
    }
    default: {
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawEllipse(QPointF(ix, cy), 3.5, 3.5);
        for (int k = 0; k < 8; ++k) {
            const double a = k * M_PI / 4;
            painter.drawLine(QPointF(ix + 5.8 * std::cos(a), cy + 5.8 * std::sin(a)),
                QPointF(ix + 7.8 * std::cos(a), cy + 7.8 * std::sin(a)));
        }
        break;
    }
    }

    if (compact)
        return;
    painter.setFont(velt::font(14, 500));
    painter.setPen(current ? tokens::onInverse : tokens::inkHover);
    painter.drawText(
        QRectF(labelX, 0, r.width() - labelX - 24, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void NavButton::paintPageGlyph(QPainter& painter, const QPointF& c) const
{
    const double x = c.x();
    const double y = c.y();
    switch (icon) {
    case DashboardIcon:
        for (int i = 0; i < 4; ++i) {
            const double left = x - 7.5 + (i % 2) * 8.5;
            const double top = y - 7.5 + (i / 2) * 8.5;
            painter.drawRoundedRect(QRectF(left, top, 6.5, 6.5), 1.8, 1.8);
        }
        break;
    case MotionIcon:
        // A platform tilted on two legs over a base.
        painter.drawLine(QPointF(x - 8, y - 2.5), QPointF(x + 8, y - 5.5));
        painter.drawLine(QPointF(x - 4.5, y - 3), QPointF(x - 4.5, y + 6));
        painter.drawLine(QPointF(x + 4.5, y - 4.6), QPointF(x + 4.5, y + 6));
        painter.drawLine(QPointF(x - 8, y + 6.5), QPointF(x + 8, y + 6.5));
        break;
    default: {
        // A car from the side: body, cabin and two wheels.
        QPainterPath body;
        body.moveTo(x - 8.5, y + 3);
        body.lineTo(x - 8.5, y - 0.5);
        body.lineTo(x - 4.5, y - 1.5);
        body.lineTo(x - 2, y - 5.5);
        body.lineTo(x + 3.5, y - 5.5);
        body.lineTo(x + 6, y - 1.5);
        body.lineTo(x + 8.5, y - 0.5);
        body.lineTo(x + 8.5, y + 3);
        body.closeSubpath();
        painter.drawPath(body);
        painter.setBrush(painter.pen().color());
        painter.drawEllipse(QPointF(x - 4.5, y + 4), 2, 2);
        painter.drawEllipse(QPointF(x + 4.5, y + 4), 2, 2);
        painter.setBrush(Qt::NoBrush);
        break;
    }
    }
}

} // namespace velt
