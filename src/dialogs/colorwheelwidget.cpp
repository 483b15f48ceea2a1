#include "dialogs/colorwheelwidget.h"

#include "veltui/focusring.h"

#include <QConicalGradient>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvex {

namespace {

const QColor kOutline(40, 51, 66);

} // namespace

ColorWheelWidget::ColorWheelWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(200, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(tr("Arrow keys: hue and brightness; Page Up and Page Down: saturation"));
}

ColorWheelWidget::Quantized ColorWheelWidget::quantize(const QColor& color)
{
    Quantized q;
    q.r3 = color.red() >> 5;
    q.g3 = color.green() >> 5;
    q.b2 = color.blue() >> 6;
    q.shown = QColor((q.r3 * 255 + 3) / 7, (q.g3 * 255 + 3) / 7, (q.b2 * 255 + 1) / 3);
    return q;
}

void ColorWheelWidget::take(const Quantized& q)
{
    r3 = q.r3;
    g3 = q.g3;
    b2 = q.b2;
    m_color = q.shown;
}

void ColorWheelWidget::setColor(const QColor& color)
{
    take(quantize(color));
    // A grey has no hue (reported as negative): start the ring at red.
    m_hue = std::max(0.0, double(m_color.hsvHueF()));
    m_saturation = m_color.hsvSaturationF();
    m_value = m_color.valueF();
    rebuildSquareImage();
    update();
}

void ColorWheelWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const double c = std::min(width(), height()) * 0.5;
    center = QPointF(c, c);
    outerRadius = c - margin;
    innerRadius = outerRadius - ringWidth;
    const double side = innerRadius * 1.2;
    squareRect = QRectF(center.x() - side / 2, center.y() - side / 2, side, side);
    rebuildRingImage();
    rebuildSquareImage();
}

void ColorWheelWidget::rebuildRingImage()
{
    const int side = std::min(width(), height());
    if (side <= 0)
        return;
    ringImage = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    ringImage.fill(Qt::transparent);
    QPainter painter(&ringImage);
    painter.setRenderHint(QPainter::Antialiasing);

    QConicalGradient gradient(center, 0);
    for (int k = 0; k <= 36; ++k) {
        const double t = k * 10 / 360.0;
        gradient.setColorAt(t, QColor::fromHsvF(float(t), 1.0f, 1.0f, 1.0f));
    }
    QPainterPath ring;
    ring.addEllipse(center, outerRadius, outerRadius);
    QPainterPath hole;
    hole.addEllipse(center, innerRadius, innerRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(ring.subtracted(hole));

    painter.setPen(QPen(kOutline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(center, outerRadius, outerRadius);
    painter.drawEllipse(center, innerRadius, innerRadius);
}

void ColorWheelWidget::rebuildSquareImage()
{
    if (squareRect.isEmpty())
        return;
    const int w = int(squareRect.width());
    const int h = int(squareRect.height());
    if (w <= 0 || h <= 0)
        return;
    squareImage = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    const float hue = float(m_hue);
    for (int y = 0; y < h; ++y) {
        const float v = h > 1 ? 1.0f - float(y) / float(h - 1) : 1.0f;
        auto* line = reinterpret_cast<QRgb*>(squareImage.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float s = w > 1 ? float(x) / float(w - 1) : 0.0f;
            line[x] = QColor::fromHsvF(hue, s, v, 1.0f).rgba();
        }
    }
}

void ColorWheelWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!ringImage.isNull())
        painter.drawImage(QPointF(0, 0), ringImage);
    if (!squareImage.isNull())
        painter.drawImage(squareRect.topLeft(), squareImage);

    painter.setBrush(m_color);
    painter.setPen(QPen(kOutline, 2));
    const double s = innerRadius * 0.6;
    painter.drawRoundedRect(QRectF(center.x() - s / 2, center.y() - s / 2, s, s), 4, 4);

    painter.setBrush(Qt::NoBrush);
    const double a = -m_hue * 2 * std::numbers::pi;
    const double r = (outerRadius + innerRadius) / 2;
    const QPointF huePoint(center.x() + std::cos(a) * r, center.y() + std::sin(a) * r);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(huePoint, 7, 7);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(huePoint, 8, 8);

    const QPointF svPoint(squareRect.left() + m_saturation * squareRect.width(),
        squareRect.top() + (1 - m_value) * squareRect.height());
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(svPoint, 6, 6);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(svPoint, 7, 7);
    if (hasFocus()) {
        // Around the ring, in the margin left for it.
        const double r = outerRadius + margin;
        velt::paintFocusRing(painter, QRectF(center.x() - r, center.y() - r, 2 * r, 2 * r), r);
    }
}

void ColorWheelWidget::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    const double d = std::hypot(p.x() - center.x(), p.y() - center.y());
    if (d >= innerRadius && d <= outerRadius) {
        draggingRing = true;
        pickHue(p);
    } else if (squareRect.contains(p)) {
        draggingSquare = true;
        pickSaturationValue(p);
    }
}

void ColorWheelWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (draggingRing)
        pickHue(event->position());
    else if (draggingSquare)
        pickSaturationValue(event->position());
}

void ColorWheelWidget::mouseReleaseEvent(QMouseEvent*)
{
    draggingRing = false;
    draggingSquare = false;
}

void ColorWheelWidget::keyPressEvent(QKeyEvent* event)
{
    // A tenth of the ring's steps, and of the square's sides.
    constexpr double kHueStep = 1.0 / 36.0;
    constexpr double kStep = 0.05;
    double hue = m_hue;
    double saturation = m_saturation;
    double value = m_value;
    switch (event->key()) {
    case Qt::Key_Left:
        hue -= kHueStep;
        break;
    case Qt::Key_Right:
        hue += kHueStep;
        break;
    case Qt::Key_Up:
        value += kStep;
        break;
    case Qt::Key_Down:
        value -= kStep;
        break;
    case Qt::Key_PageUp:
        saturation += kStep;
        break;
    case Qt::Key_PageDown:
        saturation -= kStep;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    m_hue = hue - std::floor(hue);
    m_saturation = std::clamp(saturation, 0.0, 1.0);
    m_value = std::clamp(value, 0.0, 1.0);
    rebuildSquareImage();
    emitColor();
    update();
}

void ColorWheelWidget::pickHue(QPointF p)
{
    // Counter-clockwise from three o'clock, as the ring's gradient runs.
    double hue = -std::atan2(p.y() - center.y(), p.x() - center.x()) / (2 * std::numbers::pi);
    if (hue < 0)
        hue += 1;
    m_hue = hue;
    rebuildSquareImage();
    emitColor();
    update();
}

void ColorWheelWidget::pickSaturationValue(QPointF p)
{
    const double w = squareRect.width();
    const double h = squareRect.height();
    m_saturation = std::clamp(p.x() - squareRect.left(), 0.0, w) / w;
    m_value = 1 - std::clamp(p.y() - squareRect.top(), 0.0, h) / h;
    emitColor();
    update();
}

void ColorWheelWidget::emitColor()
{
    take(quantize(QColor::fromHsvF(float(m_hue), float(m_saturation), float(m_value), 1.0f)));
    Q_EMIT colorChanged(m_color);
}

} // namespace quorvex
