#include "motion/previewgball.h"

#include "motion/previewpanel.h"
#include "veltui/tokens.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr float kOuterG = 1.5f; // the outer ring

struct Frame {
    QPointF centre;
    qreal radius;
};

Frame frameOf(const QWidget& panel)
{
    const QRectF r(panel.rect());
    const int radius = std::min(panel.height() - 44, panel.width() - 60) / 2;
    return {QPointF(r.center().x() - 12.0, r.center().y() + 12.0), qreal(radius)};
}

} // namespace

PreviewGBall::PreviewGBall(QWidget* parent) : QWidget(parent), m_valueText(preview::tr("no data")) { }

void PreviewGBall::setState(float lateralG, float longitudinalG, float heave, bool fresh)
{
    if (lateralG != m_lateralG || longitudinalG != m_longitudinalG || fresh != m_fresh) {
        m_valueText = fresh ? QStringLiteral("%1 g").arg(std::hypot(lateralG, longitudinalG), 0, 'f', 2)
                            : preview::tr("no data");
    }
    m_lateralG = lateralG;
    m_longitudinalG = longitudinalG;
    m_heave = heave;
    m_fresh = fresh;
    update();
}

QPointF PreviewGBall::ballCentre() const
{
    const Frame f = frameOf(*this);
    // Cornering pushes you to the outside: the lateral value enters reversed.
    return f.centre
        + QPointF(std::clamp(-m_lateralG / kOuterG, -1.0f, 1.0f) * f.radius,
            std::clamp(m_longitudinalG / kOuterG, -1.0f, 1.0f) * f.radius);
}

void PreviewGBall::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    static const QString title = preview::tr("Push you feel");
    preview::paintPanel(p, *this, title, m_valueText);

    const Frame f = frameOf(*this);
    const QPointF c = f.centre;
    const qreal R = f.radius;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(velt::tokens::border, 1.5));
    p.drawEllipse(c, R, R);
    p.drawEllipse(c, R / 1.5, R / 1.5);
    p.drawLine(QPointF(c.x() - R, c.y()), QPointF(c.x() + R, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - R), QPointF(c.x(), c.y() + R));

    p.setPen(Qt::NoPen);
    p.setBrush(m_fresh ? velt::tokens::red : velt::tokens::ink4);
    p.drawEllipse(ballCentre(), 7.0, 7.0);

    const qreal x = width() - 26.0;
    p.setBrush(velt::tokens::hairline);
    p.drawRoundedRect(QRectF(x, c.y() - R, 10.0, 2.0 * R), 5.0, 5.0);
    const qreal hv = std::clamp(m_heave, -1.0f, 1.0f) * R;
    const qreal h = std::fabs(hv);
    p.setBrush(m_fresh ? velt::tokens::accent : velt::tokens::ink4);
    p.drawRoundedRect(QRectF(x, hv > 0.0 ? c.y() - h : c.y(), 10.0, h), 4.0, 4.0);
}

} // namespace quorvex
