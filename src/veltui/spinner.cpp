/*
 * Draws a faint ring with a stronger quarter arc on top, turned by an endless animation. Showing
 * the widget starts the animation and hiding it stops it. Each animation step stores the new angle
 * and asks for a repaint, so painting only reads state.
 */
#include "veltui/spinner.h"

#include "veltui/motion.h"
#include "veltui/tokens.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace velt {

Spinner::Spinner(QWidget* parent) : QWidget(parent), m_color(tokens::ink2)
{
    setFixedSize(m_size, m_size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool Spinner::isTurning() const
{
    return anim && anim->state() == QAbstractAnimation::Running;
}

QSize Spinner::sizeHint() const
{
    return {m_size, m_size};
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 11 this gives 11 / 7, about 1.57; the lower bound of 1.5 matters only for smaller
    // sizes.
    const double w = std::max(m_size / 7.0, 1.5);
    // The pen is centred on the outline, so half its width is taken off each side to keep the
    // stroke inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);

    QColor ring = m_color;
    ring.setAlphaF(0.22f);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ring, w));
    painter.drawEllipse(circle);

    // A quarter turn clockwise from the top, rotated by the angle.
    painter.setPen(QPen(m_color, w, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, hence 90
    // for the top and a negative span. At an angle of 90 the arc starts at 0 and runs down to six
    // o'clock.
    painter.drawArc(circle, qRound((90.0 - m_angle) * 16.0), -90 * 16);
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!Motion::enabled())
        return;
    // Created on the first show with motion on and reused afterwards; with motion off the arc
    // simply stands still.
    if (!anim) {
        anim = new QVariantAnimation(this);
        anim->setStartValue(0.0);
        anim->setEndValue(360.0);
        anim->setDuration(700);
        anim->setLoopCount(-1);
        QObject::connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_angle = value.toDouble();
            update();
        });
    }
    anim->start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (anim)
        anim->stop();
}

} // namespace velt
