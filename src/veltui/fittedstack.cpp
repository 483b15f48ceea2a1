#include "veltui/fittedstack.h"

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
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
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
