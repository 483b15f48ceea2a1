#include "veltui/toggle.h"

#include "veltui/motion.h"
#include "veltui/tokens.h"

#include <QPainter>
#include <QVariantAnimation>

namespace velt {

namespace {

constexpr int kWidth = 34;
constexpr int kHeight = 20;
constexpr int kKnob = 16;
constexpr int kTravel = kWidth - kKnob - 4;
constexpr int kSlideMs = 220;

int mix(int from, int to, double t)
{
    return int(from + (to - from) * t);
}

} // namespace

Toggle::Toggle(QWidget* parent) : QAbstractButton(parent), anim(new QVariantAnimation(this))
{
    setCheckable(true);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    anim->setEasingCurve(kitEasingCurve());
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_knob = value.toDouble();
        update();
    });
}

QSize Toggle::sizeHint() const
{
    return {kWidth, kHeight};
}

void Toggle::checkStateSet()
{
    QAbstractButton::checkStateSet();
    animateTo(isChecked());
}

void Toggle::nextCheckState()
{
    QAbstractButton::nextCheckState();
    animateTo(isChecked());
}

void Toggle::hideEvent(QHideEvent* event)
{
    QAbstractButton::hideEvent(event);
    // Nothing is seen sliding: settle at the end now.
    if (anim->state() == QAbstractAnimation::Running) {
        anim->stop();
        m_knob = isChecked() ? 1.0 : 0.0;
    }
}

void Toggle::animateTo(bool checked)
{
    const double end = checked ? 1.0 : 0.0;
    anim->stop();
    const int duration = Motion::duration(kSlideMs);
    anim->setDuration(duration);
    if (duration != 0 && isVisible()) {
        anim->setStartValue(m_knob);
        anim->setEndValue(end);
        anim->start();
    } else {
        m_knob = end;
        update();
    }
}

void Toggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const QColor& off = tokens::handle;
    const QColor& on = tokens::checkedFill;
    QColor track(mix(off.red(), on.red(), m_knob), mix(off.green(), on.green(), m_knob),
        mix(off.blue(), on.blue(), m_knob));
    if (!isEnabled())
        track.setAlphaF(0.45f);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(0, 0, kWidth, kHeight), kHeight / 2.0, kHeight / 2.0);
    if (hasFocus()) {
        // The kit's focus colour as a ring inside the track; on a track
        // filled with that colour, the ink's.
        const bool on = m_knob > 0.5;
        painter.setPen(QPen(on && tokens::checkedFill == tokens::accent ? tokens::ink : tokens::accent, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(1, 1, kWidth - 2, kHeight - 2), kHeight / 2.0 - 1, kHeight / 2.0 - 1);
        painter.setPen(Qt::NoPen);
    }

    const double x = m_knob * kTravel + 2;
    QColor shadow = tokens::scrim;
    shadow.setAlphaF(0.18f);
    painter.setBrush(shadow);
    painter.drawEllipse(QRectF(x, 2.6, kKnob, kKnob));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, 2, kKnob, kKnob));
}

} // namespace velt
