/*
 * A segmented control drawn by hand: optionRect() splits the widget into equal cells, on which hit
 * testing, the highlight and the text are based. Clicks, keys and setCurrentIndex() meet in
 * select(), which stores the index, moves the highlight and then emits. The painted position is
 * m_highlightX, kept apart from the index so that the animation can carry it between cells; a
 * change to the cells has to snap it back into place.
 */
#include "veltui/segmented.h"

#include "veltui/boxshadow.h"
#include "veltui/focusring.h"
#include "veltui/motion.h"
#include "veltui/theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace velt {

namespace {

constexpr double kPad = 4.0;
constexpr double kTrackRadius = 14.0;
constexpr double kHighlightRadius = 11.0;
constexpr int kSlideMs = 380;

} // namespace

Segmented::Segmented(const QStringList& options, QWidget* parent)
    : QWidget(parent),
      anim(new QVariantAnimation(this)),
      oneLineFont(velt::font(14, 600)),
      firstLineFont(velt::font(14.5, 600)),
      secondLineFont(velt::font(12, 400))
{
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab; a click needs no ring left behind.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    anim->setDuration(kSlideMs);
    anim->setEasingCurve(kitEasingCurve());
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlightX = value.toDouble();
        update();
    });
    // Last, because it stops the animation and reads the highlight's cell, so anim must exist.
    setOptions(options);
}

void Segmented::setOptions(const QStringList& options)
{
    m_options = options;
    lines.clear();
    lines.reserve(options.size());
    anyTwoLines = false;
    for (const QString& option : options) {
        // The first break splits the text; further ones stay in the second part. lines gets one
        // entry per option in the same order, as paintEvent() looks both up by one index.
        const qsizetype br = option.indexOf(QLatin1Char('\n'));
        Lines l;
        if (br < 0) {
            l.first = option;
        } else {
            l.first = option.left(br);
            l.second = option.mid(br + 1);
            l.twoLines = true;
            anyTwoLines = true;
        }
        lines.append(l);
    }
    // With no options the index still becomes 0, so code that uses it has to check count() first.
    if (m_currentIndex < 0 || m_currentIndex >= count())
        m_currentIndex = 0;
    if (m_hoverIndex >= count())
        m_hoverIndex = -1;
    snapHighlight();
    updateGeometry();
}

void Segmented::setCurrentIndex(int index, bool animate)
{
    if (index < 0 || index >= count())
        return;
    select(index, animate);
}

// The index is stored before the signal goes out, so a slot reads the new value. Choosing the
// current option again emits nothing but still sends the highlight to its cell.
void Segmented::select(int index, bool animate)
{
    const int previous = m_currentIndex;
    m_currentIndex = index;
    moveHighlight(index, animate);
    if (index != previous)
        Q_EMIT currentIndexChanged(index);
}

QRectF Segmented::optionRect(int index) const
{
    // A width of 308 with 3 options gives cells of (308 - 8) / 3 = 100, starting at 4, 104 and
    // 204. The max() avoids dividing by zero when there are no options.
    const double w = (width() - 2 * kPad) / std::max(1, count());
    return {kPad + index * w, kPad, w, height() - 2 * kPad};
}

int Segmented::indexAt(const QPointF& pos) const
{
    // QRectF::contains() includes the edges, so on a shared edge the left option wins. The padding
    // around the cells gives -1.
    for (int i = 0; i < count(); ++i) {
        if (optionRect(i).contains(pos))
            return i;
    }
    return -1;
}

QSize Segmented::sizeHint() const
{
    const QFontMetrics metrics(oneLineFont);
    // First lines of 50 and 70 px give 8 + 82 + 102 = 192; second lines do not count towards the
    // width.
    int width = 2 * int(kPad);
    for (const Lines& l : lines)
        width += metrics.horizontalAdvance(l.first) + 32;
    return {width, anyTwoLines ? 60 : 52};
}

QSize Segmented::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return {std::min(hint.width(), 240), hint.height()};
}

void Segmented::mousePressEvent(QMouseEvent* event)
{
    const int i = indexAt(event->position());
    if (i < 0 || !isEnabled())
        return;
    select(i, true);
}

void Segmented::mouseMoveEvent(QMouseEvent* event)
{
    const int i = indexAt(event->position());
    if (i != m_hoverIndex) {
        m_hoverIndex = i;
        update();
    }
}

void Segmented::keyPressEvent(QKeyEvent* event)
{
    int index = -1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        index = m_currentIndex - 1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        index = m_currentIndex + 1;
        break;
    case Qt::Key_Home:
        index = 0;
        break;
    case Qt::Key_End:
        index = count() - 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // The ends stop the arrows; the key stays here either way, so that a
    // scroll area around does not take it.
    if (index >= 0 && index < count() && isEnabled())
        select(index, true);
}

void Segmented::leaveEvent(QEvent* event)
{
    m_hoverIndex = -1;
    update();
    QWidget::leaveEvent(event);
}

void Segmented::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cells change with the width, so a running slide would head for an old position.
    snapHighlight();
}

void Segmented::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Ends a slide at its target, so the highlight is in place when the widget shows again.
    if (anim->state() == QAbstractAnimation::Running)
        snapHighlight();
}

void Segmented::moveHighlight(int index, bool animate)
{
    const double x = optionRect(index).left();
    // Stopping leaves m_highlightX where it is, so a slide begun during another carries on from
    // that point.
    anim->stop();
    if (!isVisible() || !animate || !Motion::enabled()) {
        m_highlightX = x;
        update();
        return;
    }
    anim->setStartValue(m_highlightX);
    anim->setEndValue(x);
    anim->start();
}

void Segmented::snapHighlight()
{
    anim->stop();
    m_highlightX = optionRect(m_currentIndex).left();
    update();
}

void Segmented::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokens::bg);
    painter.drawRoundedRect(QRectF(rect()), kTrackRadius, kTrackRadius);
    if (m_options.isEmpty())
        return;

    const bool enabled = isEnabled();
    // The size comes from the current cell and the left edge from the animation, so the text
    // colours switch at once while the highlight is still under way.
    QRectF highlight = optionRect(m_currentIndex);
    highlight.moveLeft(m_highlightX);
    if (enabled) {
        QColor shadow = tokens::scrim;
        shadow.setAlphaF(0.08f);
        paintBoxShadow(painter, highlight, kHighlightRadius, 1, 2, 0, shadow);
        shadow.setAlphaF(0.2f);
        paintBoxShadow(painter, highlight, kHighlightRadius, 6, 14, -6, shadow);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(velt::isDark() ? tokens::borderStrong : tokens::onChecked);
    painter.drawRoundedRect(highlight, kHighlightRadius, kHighlightRadius);

    for (int i = 0; i < count(); ++i) {
        const QRectF r = optionRect(i);
        const QColor& ink = !enabled ? tokens::ink4
            : i == m_currentIndex    ? tokens::ink
            : i == m_hoverIndex      ? tokens::inkHover
                                     : tokens::ink2;
        const Lines& l = lines.at(i);
        painter.setPen(ink);
        if (!l.twoLines) {
            painter.setFont(oneLineFont);
            painter.drawText(r, Qt::AlignCenter, l.first);
            continue;
        }
        // In a widget 60 px high the cell runs from 4 to 56 with its centre at 30: the first
        // line's box ends at 32, the second's starts at 33.
        const double cy = r.center().y();
        painter.setFont(firstLineFont);
        painter.drawText(QRectF(r.left(), r.top(), r.width(), cy + 2 - r.top()),
            Qt::AlignHCenter | Qt::AlignBottom, l.first);
        painter.setFont(secondLineFont);
        painter.setPen(enabled ? tokens::ink3 : tokens::ink4);
        painter.drawText(QRectF(r.left(), cy + 3, r.width(), r.bottom() - (cy + 3)),
            Qt::AlignHCenter | Qt::AlignTop, l.second);
    }
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), kTrackRadius);
}

} // namespace velt
