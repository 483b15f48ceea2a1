#include "motion/previewheading.h"

#include "motion/previewpanel.h"
#include "veltui/tokens.h"

#include <QPainter>

namespace quorvex {

PreviewHeading::PreviewHeading(QWidget* parent) : QWidget(parent), m_valueText(preview::tr("no data")) { }

void PreviewHeading::setState(float yawDeg, bool fresh)
{
    if (yawDeg != m_yawDeg || fresh != m_fresh)
        m_valueText = fresh ? preview::signedText(yawDeg, 0, QStringLiteral("°")) : preview::tr("no data");
    m_yawDeg = yawDeg;
    m_fresh = fresh;
    update();
}

void PreviewHeading::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    static const QString title = preview::tr("Heading");
    preview::paintPanel(p, *this, title, m_valueText);

    p.translate(width() / 2.0, height() / 2.0 + 12.0);
    p.rotate(m_yawDeg);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fresh ? velt::tokens::inverse : velt::tokens::ink4);
    p.drawRoundedRect(QRectF(-12.0, -26.0, 24.0, 52.0), 7.0, 7.0);
    const QPointF nose[3] = {QPointF(0.0, -37.0), QPointF(-8.0, -26.0), QPointF(8.0, -26.0)};
    p.setBrush(velt::tokens::red);
    p.drawPolygon(nose, 3);
}

} // namespace quorvex
