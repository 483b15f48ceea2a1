#include "veltui/dialogscrollarea.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace velt {

DialogScrollArea::DialogScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("veltDialogScroll"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // A keyboard stop only while there is something to scroll, never taken
    // by a click; the style sheet rings it while it has focus.
    setProperty("focusRing", true);
    setFocusPolicy(Qt::NoFocus);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
        [this](int, int maximum) { setFocusPolicy(maximum > 0 ? Qt::TabFocus : Qt::NoFocus); });
    // The control that takes the focus comes into view, however it got it:
    // Tab from the header or the buttons below lands in the content without
    // passing through this area.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && widget() && widget()->isAncestorOf(now))
            ensureWidgetVisible(now, 0, 8);
    });
}

void DialogScrollArea::setContentFloor(const QSize& floor)
{
    contentFloor = floor;
    updateGeometry();
}

void DialogScrollArea::setContent(QWidget* content)
{
    setWidget(content);
    content->installEventFilter(this);
}

// Room for the vertical scroll bar is kept in the width either way, so its
// showing up never squeezes the content below its minimum.
static int barWidth(const QScrollArea* area)
{
    return area->verticalScrollBar()->sizeHint().width();
}

QSize DialogScrollArea::sizeHint() const
{
    const QWidget* content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    QSize hint = content->sizeHint().expandedTo(content->minimumSizeHint()).expandedTo(contentFloor);
    if (content->hasHeightForWidth())
        hint.setHeight(std::max(hint.height(), content->heightForWidth(hint.width())));
    // The frame is the focus ring's room.
    const int frame = 2 * frameWidth();
    return {hint.width() + barWidth(this) + frame, hint.height() + frame};
}

QSize DialogScrollArea::minimumSizeHint() const
{
    const QWidget* content = widget();
    if (!content)
        return QScrollArea::minimumSizeHint();
    const QSize least = content->minimumSizeHint().expandedTo(contentFloor);
    const int frame = 2 * frameWidth();
    return {least.width() + barWidth(this) + frame, std::min(least.height(), int(kMinimumHeight)) + frame};
}

// A resize sets the scroll range at once but Qt shows or hides the bar for
// it only on a queued call: a dialog fitted to its content would paint its
// first frame with a bar and nothing to scroll. Lay the bar out now.
void DialogScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    const QScrollBar* bar = verticalScrollBar();
    if ((bar->maximum() > bar->minimum()) != bar->isVisibleTo(this)) {
        QEvent request(QEvent::LayoutRequest);
        QScrollArea::event(&request);
    }
}

// The content's layout changed: the dialog's layout must ask again, and
// the content must not stay below its new minimum.
bool DialogScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                updateGeometry();
                setWidgetResizable(true);
            },
            Qt::QueuedConnection);
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace velt
