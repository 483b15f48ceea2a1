/*
 * Shows a short message near the bottom of a window, reusing one toast per window. show() finds or
 * creates the toast and present() fades it in and starts the hold timer, whose timeout runs
 * fadeOut(). A single progress value from 0 to 1 drives both the opacity and the vertical
 * position, so a fade can be reversed midway.
 */
#include "veltui/toast.h"

#include "veltui/boxshadow.h"
#include "veltui/motion.h"
#include "veltui/theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace velt {

namespace {

const char kObjectName[] = "veltToast";

constexpr int kHoldMs = 1800;
constexpr int kFadeInMs = 350;
constexpr int kFadeOutMs = 250;
constexpr int kHeight = 64;
constexpr int kBottomGap = 28;
constexpr int kRise = 10;

} // namespace

void Toast::show(QWidget* anchor, const QString& text)
{
    if (!anchor)
        return;
    QWidget* window = anchor->window();
    Toast* toast = nullptr;
    // Only direct children are searched, since the toast is created as a child of the top-level
    // window, which also owns it.
    for (QObject* child : window->children()) {
        auto* candidate = dynamic_cast<Toast*>(child);
        if (candidate && candidate->objectName() == QLatin1String(kObjectName)) {
            toast = candidate;
            break;
        }
    }
    if (!toast)
        toast = new Toast(window);
    toast->present(text);
}

Toast::Toast(QWidget* parent)
    : QWidget(parent),
      anim(new QVariantAnimation(this)),
      holdTimer(new QTimer(this)),
      textFont(velt::font(13.5, 500))
{
    setObjectName(QLatin1String(kObjectName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    anim->setEasingCurve(kitEasingCurve());
    connect(anim, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setProgress(value.toDouble()); });
    connect(anim, &QVariantAnimation::finished, this, [this] {
        // The signal comes at the end of either fade; only after fading out is the progress near
        // 0, so a finished fade-in does not hide the toast.
        if (m_progress <= 0.01)
            hide();
    });
    holdTimer->setSingleShot(true);
    connect(holdTimer, &QTimer::timeout, this, &Toast::fadeOut);
}

void Toast::present(const QString& text)
{
    m_text = text;
    // Of the 56 extra pixels, 24 are the side margins left for the shadow in paintEvent(); the
    // other 32 give the text 16 on each side.
    resize(QFontMetrics(textFont).horizontalAdvance(text) + 56, kHeight);
    // Not show(): inside this class that names the static show() above.
    QWidget::show();
    raise();

    anim->stop();
    // On a hidden window nothing would be seen moving: jump instead.
    const int duration = isVisible() ? Motion::duration(kFadeInMs) : 0;
    if (duration == 0) {
        setProgress(1.0);
    } else {
        // Places the toast for its new width before the first animation step. Starting from the
        // current progress lets a message that interrupts a fade-out continue without a jump.
        setProgress(m_progress);
        anim->setDuration(duration);
        anim->setStartValue(m_progress);
        anim->setEndValue(1.0);
        anim->start();
    }
    // Starting a running timer restarts it, so a new message gets the full hold time; the fade-in
    // counts towards it.
    holdTimer->start(kHoldMs);
}

void Toast::fadeOut()
{
    anim->stop();
    const int duration = isVisible() ? Motion::duration(kFadeOutMs) : 0;
    if (duration == 0) {
        // Reset by hand as no animation runs here, so the next message fades in from nothing.
        m_progress = 0.0;
        hide();
        return;
    }
    anim->setDuration(duration);
    anim->setStartValue(m_progress);
    anim->setEndValue(0.0);
    anim->start();
}

void Toast::setProgress(double p)
{
    m_progress = p;
    if (QWidget* parent = parentWidget()) {
        const int x = (parent->width() - width()) / 2;
        // In a parent 600 high the toast rests at 600 - 64 - 28 = 508; at progress 0 it is 10
        // lower, so it rises while fading in.
        const int y = parent->height() - height() - kBottomGap + int(kRise * (1.0 - p));
        move(x, y);
    }
    update();
}

void Toast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_progress);
    // The larger margin below leaves room for the shadow; the pill is 64 - 24 = 40 high, with a
    // radius of 20.
    const QRectF pill = QRectF(rect()).adjusted(12, 6, -12, -18);
    const double radius = pill.height() / 2.0;
    QColor shadow = tokens::scrim;
    shadow.setAlphaF(0.5f);
    paintBoxShadow(painter, pill, radius, 10, 20, -10, shadow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokens::inverse);
    painter.drawRoundedRect(pill, radius, radius);
    painter.setFont(textFont);
    painter.setPen(tokens::onInverse);
    painter.drawText(pill, Qt::AlignCenter, m_text);
}

} // namespace velt
