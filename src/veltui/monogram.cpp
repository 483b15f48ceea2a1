#include "veltui/monogram.h"

#include "veltui/theme.h"

#include <QPainter>

namespace velt {

namespace {

int radiusFor(int size)
{
    return size < 52 ? 12 : size < 56 ? 15 : 16;
}

QFont letterFontFor(int size)
{
    QFont f = velt::font(size >= 52 ? 18 : size >= 40 ? 13 : 12, 700);
    f.setLetterSpacing(QFont::PercentageSpacing, 98);
    return f;
}

} // namespace

Monogram::Monogram(const QString& text, int kind, int size, QWidget* parent)
    : QWidget(parent),
      m_text(text),
      m_kind(kind),
      m_size(size),
      m_radius(radiusFor(size)),
      letterFont(letterFontFor(size))
{
    setFixedSize(size, size);
}

void Monogram::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void Monogram::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void Monogram::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor* fill = &tokens::dangerSoft;
    const QColor* letters = &tokens::dangerInk;
    switch (m_kind) {
    case 1:
        fill = &tokens::infoSoft;
        letters = &tokens::info;
        break;
    case 2:
        fill = &tokens::neutralSoft;
        letters = &tokens::ink3;
        break;
    case 3:
        fill = &tokens::surface;
        letters = &tokens::ink;
        break;
    default:
        break;
    }
    if (m_textColor.isValid())
        letters = &m_textColor;

    if (m_kind == 3)
        painter.setPen(QPen(tokens::border, 1));
    else
        painter.setPen(Qt::NoPen);
    painter.setBrush(*fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);

    painter.setFont(letterFont);
    painter.setPen(*letters);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace velt
