/*
 * Shows the helicopter's control positions as a dot in a round field, a vertical bar and two text
 * read-outs. The value setters clamp their input, store it, rebuild the text that depends on it
 * and ask for a repaint; paintEvent() then works from the stored values and texts. The layout
 * hangs together from left to right: cyclicField() places the field, collectiveTrack() starts from
 * its right edge, and the read-outs start from the bar's right edge. The waiting and lost flags
 * choose the notes under the read-outs and leave the values alone.
 */
#include "heli/helicontrolgaugewidget.h"

#include "veltui/theme.h"
#include "veltui/tokens.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr double kFieldSize = 180.0;
// Field 180, gap 28, bar 14 and gap 24 make 246, which leaves 130 for the read-outs. Centring
// rests on this sum, so a changed gap or bar width has to be carried over here.
constexpr double kContentWidth = 376.0; // field, bar and read-outs
// At full deflection the halo of radius 15 ends 75 + 15 = 90 from the centre, exactly on the rim
// of the 180 wide field.
constexpr double kStickTravel = 75.0;
constexpr double kBarWidth = 14.0;

// Full deflection counts as 180 degrees: 0.5 gives 90 and -0.25 gives -45. lround() takes halves
// away from zero, so left and right read alike.
int degrees(float v)
{
    return int(std::lround(double(v) * 180.0));
}

} // namespace

HeliControlGaugeWidget::HeliControlGaugeWidget(QWidget* parent)
    : QWidget(parent),
      collectiveCaption(tr("Collective")),
      yawCaption(tr("Yaw")),
      leverNote(tr("lever to idle")),
      pedalsNote(tr("bring the pedals through the centre")),
      leverLostNote(tr("lost · lever down")),
      pedalsLostNote(tr("lost · yaw centred")),
      captionFont(velt::font(12, 400)),
      readoutCaptionFont(velt::font(13, 400)),
      readoutValueFont(velt::font(26, 600)),
      noteFont(velt::font(12, 500))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(210);
    // The texts need their first values here, because a setter called with the initial 0 returns
    // before it would build one.
    updateCyclicText();
    collectiveText = QStringLiteral("0%");
    yawText = QStringLiteral("0°");
}

QSize HeliControlGaugeWidget::sizeHint() const
{
    return {360, 240};
}

QSize HeliControlGaugeWidget::minimumSizeHint() const
{
    return {300, 210};
}

QRectF HeliControlGaugeWidget::cyclicField() const
{
    // Centres the whole content, not just the field: a width of 476 puts the left edge at 50.
    // Below 376 the edge stays at 0 and the right side gives way.
    const double x0 = std::max(0.0, (width() - kContentWidth) * 0.5);
    return {x0, 0.0, kFieldSize, kFieldSize};
}

QRectF HeliControlGaugeWidget::collectiveTrack() const
{
    return {cyclicField().right() + 28.0, 0.0, kBarWidth, kFieldSize};
}

void HeliControlGaugeWidget::setRoll(float v)
{
    // Clamping comes before the comparison, so an input that stays beyond the limit, such as 1.2
    // after 1.0, counts as unchanged and costs no repaint.
    v = std::clamp(v, -1.0f, 1.0f);
    if (v == m_roll)
        return;
    m_roll = v;
    updateCyclicText();
    update();
}

void HeliControlGaugeWidget::setPitch(float v)
{
    v = std::clamp(v, -1.0f, 1.0f);
    if (v == m_pitch)
        return;
    m_pitch = v;
    updateCyclicText();
    update();
}

void HeliControlGaugeWidget::setYaw(float v)
{
    v = std::clamp(v, -1.0f, 1.0f);
    if (v == m_yaw)
        return;
    m_yaw = v;
    yawText = QStringLiteral("%1°").arg(degrees(v));
    update();
}

void HeliControlGaugeWidget::setCollective(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    if (v == m_collective)
        return;
    m_collective = v;
    collectiveText = QStringLiteral("%1%").arg(std::lround(double(v) * 100.0));
    update();
}

void HeliControlGaugeWidget::setLeverWaiting(bool waiting)
{
    if (waiting == leverWaiting)
        return;
    leverWaiting = waiting;
    update();
}

void HeliControlGaugeWidget::setPedalsWaiting(bool waiting)
{
    if (waiting == pedalsWaiting)
        return;
    pedalsWaiting = waiting;
    update();
}

void HeliControlGaugeWidget::setLeverLost(bool lost)
{
    if (lost == leverLost)
        return;
    // Kept apart from leverWaiting: the lost note hides the waiting one, and clearing this flag
    // brings the waiting note back if that flag is still set.
    leverLost = lost;
    update();
}

void HeliControlGaugeWidget::setPedalsLost(bool lost)
{
    if (lost == pedalsLost)
        return;
    pedalsLost = lost;
    update();
}

void HeliControlGaugeWidget::updateCyclicText()
{
    // Pitch keeps its own sign here; the flip that moves the dot up is made in paintEvent() alone.
    captionText = tr("Cyclic · roll %1° · pitch %2°").arg(degrees(m_roll)).arg(degrees(m_pitch));
}

void HeliControlGaugeWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF field = cyclicField();
    const QPointF c = field.center();

    // Field, cross hairs and the inner ring.
    p.setPen(QPen(velt::tokens::border, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(velt::tokens::bg);
    // Half a pixel inwards, so that the one pixel outline stays inside the field's rectangle.
    p.drawEllipse(field.adjusted(0.5, 0.5, -0.5, -0.5));
    p.drawLine(QPointF(field.left() + 14, c.y()), QPointF(field.right() - 14, c.y()));
    p.drawLine(QPointF(c.x(), field.top() + 14), QPointF(c.x(), field.bottom() - 14));
    QPen ring(velt::tokens::borderStrong, 1, Qt::CustomDashLine, Qt::SquareCap, Qt::BevelJoin);
    static const QList<qreal> dashes {3, 4};
    ring.setDashPattern(dashes);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 45.0, 45.0);

    // The stick, held on the unit circle so a diagonal does not reach the corner.
    double dx = m_roll;
    // Widget coordinates grow downwards, so a positive pitch has to be negated to move the dot up.
    double dy = -m_pitch;
    const double length = std::hypot(dx, dy);
    // Roll 1 and pitch 1 have length 1.41, so both shrink to 0.71 and the dot sits 53 pixels out
    // on either axis. The stored values and the caption keep the full deflection.
    if (length > 1.0) {
        dx /= length;
        dy /= length;
    }
    const QPointF dot(c.x() + kStickTravel * dx, c.y() + kStickTravel * dy);
    p.setPen(Qt::NoPen);
    QColor halo = velt::tokens::accent;
    halo.setAlphaF(0.35f);
    p.setBrush(halo);
    p.drawEllipse(dot, 15.0, 15.0);
    p.setBrush(velt::tokens::inverse);
    p.drawEllipse(dot, 9.0, 9.0);

    p.setFont(captionFont);
    p.setPen(velt::tokens::ink3);
    p.drawText(
        QRectF(field.left() - 20, field.bottom() + 8, 220, 18), Qt::AlignHCenter | Qt::AlignTop, captionText);

    // Collective bar.
    const QRectF bar = collectiveTrack();
    p.setPen(Qt::NoPen);
    p.setBrush(velt::tokens::hairline);
    p.drawRoundedRect(bar, 7, 7);
    const double fill = double(m_collective) * kFieldSize;
    // A fill of half a pixel or less is left out. The rest grows from the bottom: 0.5 fills the
    // lower 90 of 180 pixels.
    if (fill > 0.5) {
        // The corner radius may not exceed half the height: a fill of 6 pixels gets a radius of 3.
        const double radius = std::min(7.0, fill * 0.5);
        p.setBrush(velt::tokens::inverse);
        p.drawRoundedRect(QRectF(bar.left(), bar.bottom() - fill, kBarWidth, fill), radius, radius);
    }

    // Read-outs.
    const double x = bar.right() + 24;
    // A waiting input's note goes under its value, wrapped within the
    // widget: one line above the yaw, the rest of the height under it.
    const double noteWidth = std::max(0.0, width() - x - 4.0);
    // A block is 54 high, 18 for the caption and 36 for the value, with the note below. The
    // collective's note thus runs from 74 to 100, where the yaw block begins.
    auto readout = [&](double y, const QString& caption, const QString& value, const QString& note,
                       double noteHeight) {
        p.setFont(readoutCaptionFont);
        p.setPen(velt::tokens::ink3);
        p.drawText(QRectF(x, y, 160, 18), Qt::AlignLeft | Qt::AlignVCenter, caption);
        p.setFont(readoutValueFont);
        p.setPen(velt::tokens::ink);
        p.drawText(QRectF(x, y + 18, 160, 36), Qt::AlignLeft | Qt::AlignVCenter, value);
        if (note.isEmpty())
            return;
        p.setFont(noteFont);
        p.setPen(velt::tokens::warningInk);
        p.drawText(
            QRectF(x, y + 54, noteWidth, noteHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, note);
    };
    readout(20, collectiveCaption, collectiveText, collectiveNote(), 26);
    // The yaw note starts at 100 + 54 = 154, which leaves 56 of the fixed height of 210.
    readout(100, yawCaption, yawText, yawNote(), std::max(56.0, height() - 154.0));
}

} // namespace quorvex
