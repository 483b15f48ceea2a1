#include "veltui/flowlayout.h"

#include "veltui/layoututils.h"

#include <QWidget>

#include <algorithm>

namespace velt {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing(hSpacing), vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

int FlowLayout::count() const
{
    return int(items.size());
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : items) {
        if (!isShownItem(item))
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width() + hSpacing;
        height = std::max(height, hint.height());
    }
    return {std::max(width - hSpacing, 0), height};
}

QSize FlowLayout::minimumSize() const
{
    // Hidden items count here too, so showing one never needs a wider minimum.
    QSize size;
    for (QLayoutItem* item : items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const
{
    const QMargins m = contentsMargins();
    const QRect r = rect.marginsRemoved(m);
    int x = r.x();
    int y = r.y();
    int lineHeight = 0;
    for (QLayoutItem* item : items) {
        if (!isShownItem(item))
            continue;
        const QSize size = item->sizeHint();
        // The first item of a line stays on it even when it is wider than the line.
        if (x + size.width() > r.right() + 1 && lineHeight > 0) {
            x = r.x();
            y += vSpacing + lineHeight;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + hSpacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace velt
