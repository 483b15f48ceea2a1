/*
 * Draws one vertical bar per actuator, filled by how far it is extended, with the percentage above
 * and the name below. setState() stores the new values, refreshes the cached texts and asks for a
 * repaint; paintEvent() then derives track, fill and colour from the stored state.
 */
#include "motion/previewactuators.h"

#include "motion/previewpanel.h"
#include "veltui/tokens.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr float kNearEnd = 0.9f;
const char* const kNames[PreviewActuators::kCount] = {"FL", "FR", "RL", "RR"};

// Maps -1..1 to 0..1, clamping first so that a bar can't outgrow its track: -1 gives 0, 0 gives
// 0.5, and 1.3 gives 1.
float fillShare(float extension)
{
    return (std::clamp(extension, -1.0f, 1.0f) + 1.0f) / 2.0f;
}

QString shareText(float extension)
{
    return QString::number(std::lround(fillShare(extension) * 100.0f));
}

} // namespace

PreviewActuators::PreviewActuators(QWidget* parent) : QWidget(parent)
{
    // setState() skips values equal to the stored ones, so the centre text "50" has to be there
    // from the start.
    for (int i = 0; i < kCount; ++i)
        m_barTexts[i] = shareText(0.0f);
}

void PreviewActuators::setState(const std::array<float, kCount>& extension, bool live)
{
    for (int i = 0; i < kCount; ++i) {
        // Must compare before m_extension is overwritten below, or no text would ever be renewed.
        if (extension[i] != m_extension[i])
            m_barTexts[i] = shareText(extension[i]);
    }
    m_extension = extension;
    m_live = live;
    update();
}

QColor PreviewActuators::barColor(int i) const
{
    if (!m_live)
        return velt::tokens::ink4;
    // The magnitude counts, so a nearly empty bar (-0.95) turns red like a nearly full one;
    // exactly kNearEnd does not.
    return std::fabs(m_extension[i]) > kNearEnd ? velt::tokens::red : velt::tokens::accent;
}

QRectF PreviewActuators::barTrack(int i) const
{
    const qreal top = rect().top() + 48;
    const qreal bottom = rect().bottom() - 22;
    // With a width of 220 each column is 50 wide, and the first bar is centred at 10 + 25 = 35.
    const qreal column = (width() - 20) / 4.0;
    const qreal cx = rect().left() + 10 + (i + 0.5) * column;
    return QRectF(cx - 6.0, top, 12.0, bottom - top);
}

QRectF PreviewActuators::barFill(int i) const
{
    const QRectF track = barTrack(i);
    const qreal h = fillShare(m_extension[i]) * track.height();
    // Measured up from the track's bottom, so the bar grows upwards.
    return QRectF(track.left(), track.bottom() - h, track.width(), h);
}

void PreviewActuators::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    static const QString title = preview::tr("Actuators");
    static const QString unit = QStringLiteral("%");
    preview::paintPanel(p, *this, title, unit);

    static const QString names[kCount] = {QString::fromLatin1(kNames[0]), QString::fromLatin1(kNames[1]),
        QString::fromLatin1(kNames[2]), QString::fromLatin1(kNames[3])};
    for (int i = 0; i < kCount; ++i) {
        const QRectF track = barTrack(i);
        const qreal cx = track.center().x();
        // The previous round left a text pen set, which would outline the bars.
        p.setPen(Qt::NoPen);
        p.setBrush(velt::tokens::hairline);
        p.drawRoundedRect(track, 6.0, 6.0);
        p.setBrush(barColor(i));
        p.drawRoundedRect(barFill(i), 6.0, 6.0);

        p.setPen(velt::tokens::ink2);
        p.setFont(preview::fonts().barName);
        p.drawText(QRectF(cx - 20.0, track.bottom() + 2.0, 40.0, 16.0), Qt::AlignCenter, names[i]);
        p.setPen(velt::tokens::ink);
        p.setFont(preview::fonts().barValue);
        p.drawText(QRectF(cx - 20.0, track.top() - 16.0, 40.0, 14.0), Qt::AlignCenter, m_barTexts[i]);
    }
}

} // namespace quorvex
