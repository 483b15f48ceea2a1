#include "dialogs/steeringrangepreview.h"

#include "dialogs/crsfrangepreview.h"
#include "veltui/tokens.h"

#include <QEvent>
#include <QPainter>

namespace quorvex {

namespace {

// Fixed colours: the same in both themes.
const QColor kEndColour(76, 194, 255);
const QColor kCenterColour(18, 166, 106);

} // namespace

SteeringRangePreview::SteeringRangePreview(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(30);
    setFixedHeight(30);
    updateTexts();
}

void SteeringRangePreview::setValues(int left, int center, int right)
{
    m_left = left;
    m_center = center;
    m_right = right;
    updateTexts();
    update();
}

void SteeringRangePreview::updateTexts()
{
    rightText = QString::number(m_right);
    textFont = font();
    textFont.setPointSize(8);
}

void SteeringRangePreview::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateTexts();
    QWidget::changeEvent(event);
}

QSize SteeringRangePreview::sizeHint() const
{
    return {400, 40};
}

QSize SteeringRangePreview::minimumSizeHint() const
{
    return {200, 30};
}

void SteeringRangePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(textFont);
    const int w = width();
    const int track = w - 4;
    p.setPen(Qt::NoPen);
    p.setBrush(velt::tokens::hairline);
    p.drawRoundedRect(QRect(2, 4, track, 6), 3, 3);

    const int xL = CrsfRangePreview::fillWidth(track, m_left);
    const int xR = CrsfRangePreview::fillWidth(track, m_right);
    const int xC = CrsfRangePreview::fillWidth(track, m_center);
    QColor band = kEndColour;
    band.setAlpha(80);
    p.setBrush(band);
    p.drawRect(QRect(xL + 2, 5, xR - xL, 4));
    p.setBrush(kEndColour);
    p.drawRoundedRect(QRect(xL, 1, 4, 12), 2, 2);
    p.drawRoundedRect(QRect(xR, 1, 4, 12), 2, 2);
    p.setBrush(kCenterColour);
    p.drawRoundedRect(QRect(xC, 1, 4, 12), 2, 2);
    p.setPen(velt::tokens::ink3);
    p.drawText(QRect(w - 42, 14, 40, 16), Qt::AlignRight, rightText);
}

} // namespace quorvex
