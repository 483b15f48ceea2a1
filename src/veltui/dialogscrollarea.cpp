#include "veltui/dialogscrollarea.h"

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
    return {hint.width() + barWidth(this), hint.height()};
}

QSize DialogScrollArea::minimumSizeHint() const
{
    const QWidget* content = widget();
    if (!content)
        return QScrollArea::minimumSizeHint();
    const QSize least = content->minimumSizeHint().expandedTo(contentFloor);
    return {least.width() + barWidth(this), std::min(least.height(), int(kMinimumHeight))};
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
