#include "veltui/navbutton.h"

#include "veltui/dot.h"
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

    painter.setBrush(Qt::NoBrush);
    QPen pen(tokens::ink3, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
    int labelX = 40;
    switch (icon) {
    case PageIcon:
        pen.setColor(current ? tokens::accent : QColor(0xC3, 0xCA, 0xD4));
        painter.setPen(pen);
        painter.drawEllipse(QPointF(16, cy), 3.25, 3.25);
        labelX = 32;
        break;
    case InfoIcon: {
        pen.setColor(current ? tokens::onInverse : tokens::ink3);
        painter.setPen(pen);
        painter.drawEllipse(QPointF(20, cy), 7.25, 7.25);
        painter.setFont(velt::font(10, 700));
        painter.drawText(QRectF(12, cy - 8, 16, 16), Qt::AlignCenter, QStringLiteral("i"));
        break;
    }
    case MoonIcon: {
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        QPainterPath disc;
        disc.addEllipse(QPointF(20, cy), 7, 7);
        QPainterPath bite;
        bite.addEllipse(QPointF(24, cy - 3.5), 6, 6);
        painter.drawPath(disc.subtracted(bite));
        break;
    }
    default: {
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawEllipse(QPointF(20, cy), 3.5, 3.5);
        for (int k = 0; k < 8; ++k) {
            const double a = k * M_PI / 4;
            painter.drawLine(QPointF(20 + 5.8 * std::cos(a), cy + 5.8 * std::sin(a)),
                QPointF(20 + 7.8 * std::cos(a), cy + 7.8 * std::sin(a)));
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

} // namespace velt
