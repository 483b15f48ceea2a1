#include "veltui/vmeter.h"

#include "veltui/motion.h"
#include "veltui/tokens.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velt {

namespace {

constexpr int kGlideMs = 300;

} // namespace

VMeter::VMeter(QWidget* parent, int width)
    : QWidget(parent), fill(tokens::accent), track(tokens::border), m_radius(width / 2)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    if (width > 0)
        setFixedWidth(width);
}

void VMeter::setValue(double value)
{
    const double v = std::clamp(value, 0.0, 1.0);
    if (qFuzzyCompare(v + 1.0, m_target + 1.0))
        return;
    m_target = v;
    if (!animated || !Motion::enabled() || !isVisible()) {
        if (anim)
            anim->stop();
        // A move of less than a quarter pixel is not seen.
        const bool visible = shownStep(v) != shownStep(m_shown);
        m_shown = v;
        if (visible)
            update();
        return;
    }
    if (!anim) {
        anim = new QVariantAnimation(this);
        anim->setDuration(kGlideMs);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& shown) {
            m_shown = shown.toDouble();
            update();
        });
    }
    anim->stop();
    anim->setStartValue(m_shown);
    anim->setEndValue(v);
    anim->start();
}

// The bar's top as drawn, in quarter pixels; 0 when no bar is drawn.
int VMeter::shownStep(double v) const
{
    const double h = (height() - 2 * m_inset) * v;
    return h > 0.5 ? int(std::lround(h * 4.0)) : 0;
}

void VMeter::setTrackColor(const QColor& color)
{
    track = color;
    update();
}

void VMeter::setFillColor(const QColor& color)
{
    fill = color;
    update();
}

void VMeter::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void VMeter::setInset(int inset)
{
    m_inset = inset;
    update();
}

void VMeter::setMarker(double fraction, const QColor& color)
{
    m_marker = fraction;
    m_markerColor = color;
    update();
}

void VMeter::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (anim && anim->state() == QAbstractAnimation::Running) {
        anim->stop();
        m_shown = m_target;
    }
}

void VMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF r(rect());
    painter.setBrush(track);
    painter.drawRoundedRect(r, m_radius, m_radius);

    const QRectF inner = r.adjusted(m_inset, m_inset, -m_inset, -m_inset);
    const double h = inner.height() * m_shown;
    if (h > 0.5) {
        painter.setBrush(isEnabled() ? fill : tokens::ink4);
        const double barRadius = std::min(double(std::max(m_radius - m_inset, 0)), h / 2.0);
        painter.drawRoundedRect(
            QRectF(inner.left(), inner.bottom() - h, inner.width(), h), barRadius, barRadius);
    }

    if (m_marker >= 0) {
        painter.setPen(QPen(m_markerColor, 1.5));
        const double y = inner.bottom() - inner.height() * m_marker;
        painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
}

} // namespace velt
