#include "motion/previewwheel.h"

#include "motion/previewpanel.h"
#include "veltui/tokens.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr float kForceArcDeg = 60.0f; // full force sweeps this far from the top
constexpr float kNoForce = 0.005f;

QString angleText(float angle)
{
    if (std::fabs(angle) < 1.0f)
        return preview::tr("centred");
    return QStringLiteral("%1° %2")
        .arg(std::lround(std::fabs(angle)))
        .arg(angle > 0.0f ? preview::tr("right") : preview::tr("left"));
}

} // namespace

PreviewWheel::PreviewWheel(QWidget* parent) : QWidget(parent)
{
    m_valueText = angleText(0.0f);
    m_outputText = QStringLiteral("0%");
}

void PreviewWheel::setState(float angle, float force, float output, bool live)
{
    if (angle != m_angle)
        m_valueText = angleText(angle);
    if (output != m_output)
        m_outputText = QStringLiteral("%1%").arg(std::lround(output * 100.0f));
    m_angle = angle;
    m_force = force;
    m_output = output;
    m_live = live;
    update();
}

void PreviewWheel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    static const QString title = preview::tr("Wheel");
    preview::paintPanel(p, *this, title, m_valueText);

    const QPointF c(width() / 2.0, height() / 2.0 + 14.0);
    const int radius = (std::min(height() - 30, width()) - 24) / 2;
    const qreal R = radius;
    const QRectF square(c.x() - R, c.y() - R, 2.0 * R, 2.0 * R);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(velt::tokens::hairline, 8.0, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(square, 30 * 16, 120 * 16);
    if (std::fabs(m_force) > kNoForce) {
        // Positive force sweeps clockwise, to the right.
        const int span = int(-std::clamp(m_force, -1.0f, 1.0f) * kForceArcDeg * 16.0f);
        p.setPen(QPen(m_live ? velt::tokens::red : velt::tokens::ink3, 8.0, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(square, 90 * 16, span);
    }

    p.save();
    p.translate(c);
    p.rotate(m_angle);
    const qreal r = R - 18.0;
    p.setPen(QPen(velt::tokens::inverse, 14.0, Qt::SolidLine, Qt::SquareCap));
    p.drawEllipse(QPointF(0.0, 0.0), r, r);
    p.setPen(QPen(velt::tokens::inverse, 10.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-r, 0.0), QPointF(-0.3 * r, 0.0));
    p.drawLine(QPointF(r, 0.0), QPointF(0.3 * r, 0.0));
    p.drawLine(QPointF(0.0, 0.3 * r), QPointF(0.0, r));
    p.setPen(Qt::NoPen);
    p.setBrush(velt::tokens::inverse);
    p.drawEllipse(QPointF(0.0, 0.0), 0.32 * r, 0.32 * r);
    p.setBrush(velt::tokens::red);
    p.drawRoundedRect(QRectF(-5.0, -r - 7.0, 10.0, 14.0), 3.0, 3.0);
    p.restore();

    p.setPen(velt::tokens::onInverse);
    p.setFont(preview::fonts().wheelCentre);
    p.drawText(QRectF(c.x() - 40.0, c.y() - 12.0, 80.0, 24.0), Qt::AlignCenter, m_outputText);
}

} // namespace quorvex
