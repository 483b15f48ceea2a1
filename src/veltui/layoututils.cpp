#include "veltui/layoututils.h"

#include <QLayout>
#include <QLayoutItem>
#include <QWidget>

#include <algorithm>

namespace velt {

int heightFor(QLayoutItem* item, int width)
{
    const int minimum = item->minimumSize().height();
    if (item->hasHeightForWidth())
        return std::max(minimum, item->heightForWidth(width));
    return std::max(minimum, item->sizeHint().height());
}

bool isShownItem(QLayoutItem* item)
{
    // A widget inside a hidden parent still counts; only its own hide() removes it.
    if (const QWidget* w = item->widget(); w && w->isHidden())
        return false;
    return !(item->isEmpty() && !item->layout());
}

void clearSideMargins(QLayout* layout)
{
    const QMargins m = layout->contentsMargins();
    layout->setContentsMargins(0, m.top(), 0, m.bottom());
}

} // namespace velt
