#include "veltui/pill.h"

#include "veltui/focusring.h"
#include "veltui/keyclick.h"
#include "veltui/motion.h"
#include "veltui/theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

// The pill's left part, where the dot is drawn in both variants.
constexpr int kDotSlice = 24;
// The pulse redraws at most this often, about the rate a person can follow.
constexpr int kLoopFrameMs = 33;

} // namespace

namespace velt {

Pill::Pill(QWidget* parent, int variant)
    : QWidget(parent),
      m_variant(variant == 1 ? 1 : 0),
      m_height(variant == 1 ? 34 : 28),
      labelFont(velt::font(13, 400)),
      valueFont(velt::font(13, 500))
{
    textFont = velt::font(small() ? 12 : 12.5, 500);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void Pill::setLabelValue(const QString& label, const QString& value)
{
    if (label == m_label && value == m_value)
        return;
    m_label = label;
    m_value = value;
    updateGeometry();
    update();
}

void Pill::setTone(Tone tone)
{
    if (tone == m_tone)
        return;
    m_tone = tone;
    update();
}

void Pill::setDot(bool on)
{
    dot = on;
    updateGeometry();
    update();
}

void Pill::setPulse(bool on)
{
    if (on == pulse)
        return;
    pulse = on;
    updateAnimation(isVisible());
    update();
}

void Pill::setPulseDuration(int ms)
{
    pulseMs = ms;
    // A running pulse takes the new period without restarting.
    if (pulseAnim)
        pulseAnim->setDuration(ms);
}

void Pill::setHeight(int px)
{
    m_height = px;
    textFont = velt::font(small() ? 12 : 12.5, 500);
    updateGeometry();
    update();
}

void Pill::setClickable(bool on)
{
    clickable = on;
    setAttribute(Qt::WA_Hover, on);
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Reached by Tab; a click needs no ring left behind.
    setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
    if (!keys) {
        keys = new KeyClick(this);
        connect(keys, &KeyClick::clicked, this, &Pill::clicked);
    }
    keys->setEnabled(on);
}

bool Pill::isPressed() const
{
    return keys && keys->isPressed();
}

QSize Pill::sizeHint() const
{
    if (m_variant == 1) {
        int width = QFontMetrics(labelFont).horizontalAdvance(m_label) + (dot ? 29 : 14) + 14;
        if (!m_value.isEmpty())
            width += QFontMetrics(valueFont).horizontalAdvance(m_value) + 6;
        return {width, m_height};
    }
    const int width = (small() ? 18 : 22) + QFontMetrics(textFont).horizontalAdvance(m_text) + (dot ? 13 : 0);
    return {width, m_height};
}

QSize Pill::minimumSizeHint() const
{
    return sizeHint();
}

void Pill::mouseReleaseEvent(QMouseEvent* event)
{
    if (clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void Pill::enterEvent(QEnterEvent* event)
{
    hovered = true;
    if (clickable)
        update();
    QWidget::enterEvent(event);
}

void Pill::leaveEvent(QEvent* event)
{
    hovered = false;
    if (clickable)
        update();
    QWidget::leaveEvent(event);
}

void Pill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = outline.height() / 2.0;
    const double cy = rect().height() / 2.0;

    if (m_variant == 1) {
        const bool lit = clickable && hovered;
        QColor fill = tokens::surface;
        fill.setAlphaF(lit ? 1.0f : 0.8f);
        painter.setPen(QPen(lit ? tokens::borderStrong : tokens::border, 1.0));
        painter.setBrush(fill);
        painter.drawRoundedRect(outline, radius, radius);

        double x = 14;
        if (dot) {
            QColor c = toneSolid(m_tone);
            c.setAlphaF(float(opacity));
            painter.setPen(Qt::NoPen);
            painter.setBrush(c);
            painter.drawEllipse(QPointF(17.5, cy), 3.5, 3.5);
            x = 29;
        }
        const int labelAdvance = QFontMetrics(labelFont).horizontalAdvance(m_label);
        painter.setFont(labelFont);
        painter.setPen(tokens::ink2);
        painter.drawText(QRectF(x, 0, labelAdvance + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
        if (!m_value.isEmpty()) {
            const double valueX = x + labelAdvance + 6;
            painter.setFont(valueFont);
            painter.setPen(tokens::ink);
            painter.drawText(
                QRectF(valueX, 0, width() - valueX, height()), Qt::AlignLeft | Qt::AlignVCenter, m_value);
        }
        if (clickable && hasFocus())
            paintFocusRing(painter, QRectF(rect()), radius + 0.5);
        return;
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(toneSoft(m_tone));
    painter.drawRoundedRect(outline, radius, radius);

    const QColor ink = toneText(m_tone);
    double x = small() ? 9 : 11;
    if (dot) {
        QColor c = ink;
        c.setAlphaF(float(opacity));
        painter.setBrush(c);
        painter.drawEllipse(QPointF(x + 3, cy), 3.0, 3.0);
        x += 13;
    }
    painter.setFont(textFont);
    painter.setPen(ink);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    if (clickable && hasFocus())
        paintFocusRing(painter, QRectF(rect()), radius + 0.5);
}

void Pill::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateAnimation(true);
}

void Pill::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateAnimation(false);
}

void Pill::updateAnimation(bool visible)
{
    const bool active = pulse && visible && Motion::enabled();
    if (active && !pulseAnim) {
        pulseAnim = new QVariantAnimation(this);
        pulseAnim->setStartValue(0.0);
        pulseAnim->setEndValue(1.0);
        pulseAnim->setDuration(pulseMs);
        pulseAnim->setLoopCount(-1);
        connect(pulseAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            opacity = 1.0 - 0.65 * std::sin(M_PI * value.toDouble());
            if (lastFrame.isValid() && lastFrame.elapsed() < kLoopFrameMs)
                return;
            lastFrame.start();
            // Only the dot pulses.
            update(QRect(0, 0, kDotSlice, height()));
        });
    }
    if (!pulseAnim)
        return;
    if (!active) {
        pulseAnim->stop();
        opacity = 1.0;
    } else if (pulseAnim->state() != QAbstractAnimation::Running) {
        pulseAnim->start();
    }
}

} // namespace velt
