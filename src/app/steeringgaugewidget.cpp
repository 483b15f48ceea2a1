/*
 * Shows a steering value from -1 to 1 as an arc and as whole degrees, drawn over a cached picture
 * of the parts that do not depend on the value. setValue stores the value and asks for a repaint
 * only when the arc or the text would differ. paintEvent first brings the cached rectangles,
 * fonts, glyphs and picture up to date with the widget's size and pixel ratio, then draws from
 * them. They are filled at the first paint, not in the constructor, because laidOutFor starts as
 * an invalid size that no widget has.
 */
#include "app/steeringgaugewidget.h"

#include "veltui/theme.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string>

namespace quorvex {

namespace {

// Below this the arc would be a dot.
constexpr float kArcThreshold = 0.002f;

// Toward zero, so small negative values read "0°", not "-0°".
int angleDegrees(float value)
{
    return int(double(value) * 180.0);
}

QString angleTextFor(float value)
{
    return QString::number(angleDegrees(value)) + QChar(0x00B0);
}

// The arc as drawn, in sixteenths of a degree; 0 when none is drawn. A
// change smaller than that is not seen.
int arcSpan(float value)
{
    // Half lock to the right, 0.5, gives -1440 sixteenths: a quarter circle clockwise.
    return std::abs(value) > kArcThreshold ? int(-double(value) * 180.0 * 16.0) : 0;
}

} // namespace

SteeringGaugeWidget::SteeringGaugeWidget(QWidget* parent)
    : QWidget(parent), m_label(QStringLiteral("Steering")), m_angleText(angleTextFor(0.0f))
{
    setMinimumSize(120, 120);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize SteeringGaugeWidget::sizeHint() const
{
    return {140, 140};
}

QSize SteeringGaugeWidget::minimumSizeHint() const
{
    return {120, 120};
}

void SteeringGaugeWidget::setValue(float value)
{
    const float v = std::clamp(value, -1.0f, 1.0f);
    // The comparison is relative, so next to 0 only 0 itself counts as equal; tiny moves around
    // the centre are judged by the visibility test instead.
    if (qFuzzyCompare(v, m_value))
        return;
    // From 0.5 to 0.5001 the span stays at -1440 and the angle at 90, so nothing is repainted.
    const bool visible = arcSpan(v) != arcSpan(m_value) || angleDegrees(v) != angleDegrees(m_value);
    // Stored even when nothing is redrawn: the span and angle of the stored value still equal
    // those on screen, so the next comparison holds.
    m_value = v;
    if (!visible)
        return;
    m_angleText = angleTextFor(v);
    update();
}

void SteeringGaugeWidget::layoutFor(const QSize& size)
{
    laidOutFor = size;
    const double s = std::min(size.width(), size.height());
    // Sizes are proportions of a side of 140: at 280 the stroke is 16.
    const double stroke = s * 8.0 / 140.0;
    const QPointF centre = QRectF(QPointF(0, 0), QSizeF(size)).center();
    // The pen straddles the outline, so the ring is one stroke smaller to keep its outer edge
    // inside the widget.
    const double side = s - stroke;
    ring = QRectF(centre.x() - side / 2.0, centre.y() - side / 2.0, side, side);

    trackPen = QPen(velt::tokens::hairline, stroke, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    arcPen = QPen(velt::tokens::accent, stroke, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
    anglePen = QPen(velt::tokens::ink);
    captionPen = QPen(velt::tokens::ink3);

    angleFont = velt::font(s * 30.0 / 140.0, 600);
    angleFont.setStyleStrategy(QFont::PreferAntialias);
    captionFont = velt::font(s * 12.0 / 140.0, 400);

    const int h = QFontMetrics(angleFont).height();
    const int cy = QRect(QPoint(0, 0), size).center().y();
    angleRect = QRectF(0, cy - h * 0.62, size.width(), h);
    captionRect = QRectF(0, angleRect.bottom() - 2, size.width(), s * 0.14);

    const QFontMetricsF metrics(angleFont);
    for (int i = 0; i < kAngleCharCount; ++i) {
        const QChar c = QChar(uchar(kAngleChars[i]));
        angleGlyphs[i].setText(QString(c));
        angleGlyphs[i].setTextFormat(Qt::PlainText);
        angleGlyphs[i].setPerformanceHint(QStaticText::AggressiveCaching);
        angleGlyphs[i].prepare(QTransform(), angleFont);
        angleAdvances[i] = metrics.horizontalAdvance(c);
    }
    // Comes last, as the picture uses the pens, font and rectangles set above.
    paintFace();
}

void SteeringGaugeWidget::paintFace()
{
    const double dpr = devicePixelRatioF();
    // The picture is sized in device pixels, 140 at a ratio of 1.5 giving 210, while drawing stays
    // in the widget's logical coordinates.
    face = QPixmap((QSizeF(laidOutFor) * dpr).toSize());
    face.setDevicePixelRatio(dpr);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(trackPen);
    p.drawEllipse(ring);
    p.setPen(captionPen);
    p.setFont(captionFont);
    p.drawText(captionRect, Qt::AlignHCenter | Qt::AlignTop, m_label);
}

void SteeringGaugeWidget::paintEvent(QPaintEvent*)
{
    if (laidOutFor != size())
        layoutFor(size());
    else if (face.devicePixelRatio() != devicePixelRatioF())
        paintFace();

    QPainter p(this);
    p.drawPixmap(QPointF(0, 0), face);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);

    if (std::abs(m_value) > kArcThreshold) {
        p.setPen(arcPen);
        // From 12 o'clock; Qt counts positive spans counter-clockwise, so a
        // right turn (positive value) sweeps with a negative span.
        p.drawArc(ring, 90 * 16, arcSpan(m_value));
    }

    // Centred in its rectangle as drawText would place it, character by
    // character.
    int glyphs[8];
    int count = 0;
    double width = 0;
    for (const QChar c : std::as_const(m_angleText)) {
        // Fits every text angleTextFor makes: the longest, "-180°", has five characters.
        if (c.unicode() > 0xFF || count == 8)
            continue;
        const char* at = std::char_traits<char>::find(kAngleChars, kAngleCharCount, char(c.unicode()));
        if (!at)
            continue;
        glyphs[count] = int(at - kAngleChars);
        width += angleAdvances[glyphs[count]];
        ++count;
    }
    p.setPen(anglePen);
    p.setFont(angleFont);
    double x = angleRect.left() + (angleRect.width() - width) / 2.0;
    for (int i = 0; i < count; ++i) {
        p.drawStaticText(QPointF(x, angleRect.top()), angleGlyphs[glyphs[i]]);
        x += angleAdvances[glyphs[i]];
    }
}

} // namespace quorvex
