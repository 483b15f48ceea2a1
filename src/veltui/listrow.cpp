#include "veltui/listrow.h"

#include "veltui/focusring.h"
#include "veltui/theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace velt {

ListRow::ListRow(const QString& text, QWidget* parent)
    : QAbstractButton(parent),
      titleFont(velt::font(14, 500)),
      subtitleFont(velt::font(12.5, 400)),
      valueFont(velt::monoFont(12, 400))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reached by Tab; a click needs no ring left behind.
    setFocusPolicy(Qt::TabFocus);
}

void ListRow::setSubtitle(const QString& subtitle)
{
    m_subtitle = subtitle;
    elidedWidth = -1;
    updateGeometry();
    update();
}

void ListRow::setValue(const QString& value)
{
    m_value = value;
    update();
}

QSize ListRow::sizeHint() const
{
    return {200, m_subtitle.isEmpty() ? 44 : 56};
}

void ListRow::enterEvent(QEnterEvent* event)
{
    hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ListRow::leaveEvent(QEvent* event)
{
    hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ListRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const bool enabled = isEnabled();

    if (enabled && (hovered || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? tokens::hairline : tokens::bg);
        painter.drawRoundedRect(r, 10, 10);
    }
    if (hasFocus())
        paintFocusRing(painter, r, 10);

    double right = r.right() - 12;
    const double cy = r.center().y();
    QPen chevron(enabled ? tokens::ink3 : tokens::ink4, 1.6);
    chevron.setCapStyle(Qt::RoundCap);
    chevron.setJoinStyle(Qt::RoundJoin);
    painter.setPen(chevron);
    painter.setBrush(Qt::NoBrush);
    const QPointF points[] = {{right - 4, cy - 4.5}, {right, cy}, {right - 4, cy + 4.5}};
    painter.drawPolyline(points, 3);
    right -= 16;

    if (!m_value.isEmpty()) {
        painter.setFont(valueFont);
        painter.setPen(tokens::ink3);
        painter.drawText(QRectF(r.left(), r.top(), right - r.left(), r.height()),
            Qt::AlignRight | Qt::AlignVCenter, m_value);
    }

    painter.setPen(enabled ? tokens::ink : tokens::ink4);
    painter.setFont(titleFont);
    if (m_subtitle.isEmpty()) {
        painter.drawText(r.adjusted(12, 0, -40, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        return;
    }
    const double textWidth = r.width() - 52;
    painter.drawText(QRectF(12, 0, textWidth, r.height() / 2 + 1), Qt::AlignLeft | Qt::AlignBottom, text());
    if (elidedWidth != int(textWidth)) {
        elidedWidth = int(textWidth);
        elided = QFontMetrics(subtitleFont).elidedText(m_subtitle, Qt::ElideRight, elidedWidth);
    }
    painter.setFont(subtitleFont);
    painter.setPen(tokens::ink3);
    painter.drawText(
        QRectF(12, r.height() / 2 + 3, textWidth, r.height() / 2), Qt::AlignLeft | Qt::AlignTop, elided);
}

} // namespace velt
