#include "veltui/fittedstack.h"

#include <QEvent>

#include <algorithm>

namespace velt {

namespace {

int verticalMargins(const QWidget* w)
{
    const QMargins m = w->contentsMargins();
    return m.top() + m.bottom();
}

} // namespace

FittedStack::FittedStack(QWidget* parent) : QStackedWidget(parent)
{
    connect(this, &QStackedWidget::currentChanged, this, [this] {
        holdToShownPage();
        updateGeometry();
    });
}

// A layout around the stack asks its stacked layout for the height at a
// width, and that takes the tallest page, shown or not: the guide stayed as
// tall as its tallest step. The layout around holds that to this widget's
// maximum, which follows the shown page.
void FittedStack::holdToShownPage()
{
    const QWidget* page = currentWidget();
    const int height = page && page->hasHeightForWidth() ? heightForWidth(width()) : -1;
    setMaximumHeight(height > 0 ? height : QWIDGETSIZE_MAX);
}

// The shown page asks for another height (its text changed): held to it
// again, so the window around it can follow.
bool FittedStack::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        holdToShownPage();
    return QStackedWidget::event(event);
}

void FittedStack::resizeEvent(QResizeEvent* event)
{
    QStackedWidget::resizeEvent(event);
    holdToShownPage();
}

// Before the window around it measures itself for the first time.
void FittedStack::showEvent(QShowEvent* event)
{
    QStackedWidget::showEvent(event);
    holdToShownPage();
}

QSize FittedStack::sizeHint() const
{
    QSize hint = QStackedWidget::sizeHint();
    if (const QWidget* page = currentWidget())
        hint.setHeight(page->sizeHint().expandedTo(page->minimumSizeHint()).height() + verticalMargins(this));
    return hint;
}

QSize FittedStack::minimumSizeHint() const
{
    QSize least = QStackedWidget::minimumSizeHint();
    if (const QWidget* page = currentWidget())
        least.setHeight(page->minimumSizeHint().height() + verticalMargins(this));
    return least;
}

int FittedStack::heightForWidth(int width) const
{
    const QWidget* page = currentWidget();
    if (!page || !page->hasHeightForWidth())
        return QStackedWidget::heightForWidth(width);
    const QMargins m = contentsMargins();
    return std::max(page->heightForWidth(width - m.left() - m.right()), page->minimumSizeHint().height())
        + m.top() + m.bottom();
}

} // namespace velt
