#include "veltui/dot.h"

#include "veltui/motion.h"
#include "veltui/tokens.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

// The loop redraws at most this often, about the rate a person can follow.
constexpr int kLoopFrameMs = 33;

} // namespace

namespace velt {

Dot::Dot(QWidget* parent, int size) : QWidget(parent), m_color(tokens::green), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Dot::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void Dot::setPulse(bool on, int periodMs)
{
    pulse = on;
    pulseMs = periodMs;
    updateAnimation(isVisible());
    update();
}

void Dot::setRipple(bool on, int periodMs)
{
    ripple = on;
    rippleMs = periodMs;
    updateAnimation(isVisible());
    update();
}

bool Dot::animating() const
{
    return anim && anim->state() == QAbstractAnimation::Running;
}

void Dot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    // Large dots and rippling ones leave room around the core for the ring.
    const double ringCore = m_size * 22.0 / 52.0 / 2.0;
    const bool running = animating();

    // The colour's own alpha scales both effects, so a transparent dot stays
    // invisible while it pulses.
    if (ripple && running) {
        QColor ring = m_color;
        ring.setAlphaF(float(m_color.alphaF() * 0.55 * (1.0 - m_phase)));
        painter.setBrush(ring);
        const double r = (0.6 + 1.8 * m_phase) * ringCore;
        painter.drawEllipse(centre, r, r);
    }

    QColor core = m_color;
    if (pulse && running)
        core.setAlphaF(float(m_color.alphaF() * (1.0 - 0.65 * std::sin(M_PI * m_phase))));
    painter.setBrush(core);
    const double r = (ripple || m_size >= 30) ? ringCore : m_size / 2.0;
    painter.drawEllipse(centre, r, r);
}

void Dot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateAnimation(true);
}

void Dot::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateAnimation(false);
}

void Dot::updateAnimation(bool visible)
{
    const bool active = (pulse || ripple) && visible && Motion::enabled();
    // Pulse and ripple share one phase; the ripple sets the pace.
    const int period = ripple ? rippleMs : pulseMs;
    if (active && !anim) {
        anim = new QVariantAnimation(this);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setDuration(period);
        anim->setLoopCount(-1);
        connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_phase = value.toDouble();
            if (lastFrame.isValid() && lastFrame.elapsed() < kLoopFrameMs)
                return;
            lastFrame.start();
            update();
        });
    }
    if (!anim)
        return;
    anim->setDuration(period);
    if (!active) {
        anim->stop();
        m_phase = 0.0;
    } else if (anim->state() != QAbstractAnimation::Running) {
        anim->start();
    }
}

} // namespace velt
