#include "veltui/wraprow.h"

#include "veltui/layoututils.h"

#include <QVarLengthArray>
#include <QWidgetItem>

#include <algorithm>

namespace velt {

WrapRow::WrapRow(int spacing, QWidget* parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapRow::~WrapRow()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapRow::add(QWidget* widget, int stretch, int minWidth)
{
    addChildWidget(widget);
    items.append({new QWidgetItem(widget), stretch, minWidth});
    invalidate();
}

void WrapRow::add(QLayout* layout, int stretch, int minWidth)
{
    addChildLayout(layout);
    items.append({layout, stretch, minWidth});
    invalidate();
}

void WrapRow::addItem(QLayoutItem* item)
{
    items.append({item, 1, 0});
}

QLayoutItem* WrapRow::itemAt(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index).item : nullptr;
}

QLayoutItem* WrapRow::takeAt(int index)
{
    return index >= 0 && index < items.size() ? items.takeAt(index).item : nullptr;
}

int WrapRow::count() const
{
    return int(items.size());
}

QSize WrapRow::sizeHint() const
{
    int width = 0;
    for (const Item& entry : items) {
        if (isShownItem(entry.item))
            width += entry.minWidth + m_spacing;
    }
    return {width, heightForWidth(width)};
}

QSize WrapRow::minimumSize() const
{
    QSize size(0, 0);
    for (const Item& entry : items) {
        if (isShownItem(entry.item))
            size = size.expandedTo(entry.item->minimumSize());
    }
    return size;
}

Qt::Orientations WrapRow::expandingDirections() const
{
    return Qt::Horizontal;
}

void WrapRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

void WrapRow::setFirstWhenStacked(int index)
{
    m_firstWhenStacked = index;
    invalidate();
}

bool WrapRow::hasHeightForWidth() const
{
    return true;
}

int WrapRow::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

int WrapRow::doLayout(const QRect& rect, bool testOnly) const
{
    QList<Item> shown;
    shown.reserve(items.size());
    std::copy_if(items.begin(), items.end(), std::back_inserter(shown),
        [](const Item& entry) { return isShownItem(entry.item); });
    if (shown.isEmpty())
        return 0;

    const int width = rect.width();
    const int n = int(shown.size());
    int minTotal = std::max(n - 1, 0) * m_spacing;
    for (Item& entry : shown) {
        // What an item's own content needs wins over the width it was given.
        entry.minWidth = std::max(entry.minWidth, entry.item->minimumSize().width());
        minTotal += entry.minWidth;
    }

    if (width < minTotal) {
        if (m_firstWhenStacked >= 0 && m_firstWhenStacked < items.size()) {
            QLayoutItem* first = items.at(m_firstWhenStacked).item;
            const auto found = std::find_if(
                shown.begin(), shown.end(), [first](const Item& entry) { return entry.item == first; });
            if (found != shown.end())
                std::rotate(shown.begin(), found, found + 1);
        }
        int y = rect.top();
        for (const Item& entry : shown) {
            const int h = heightFor(entry.item, width);
            if (!testOnly)
                entry.item->setGeometry(QRect(rect.left(), y, width, h));
            y += h + m_spacing;
        }
        return y - m_spacing - rect.top();
    }

    // The width is shared by stretch; an item whose share is below its
    // minimum gets its minimum and the others share what is left.
    const int avail = width - (n - 1) * m_spacing;
    QVarLengthArray<bool, 8> atMinimum(n);
    std::fill(atMinimum.begin(), atMinimum.end(), false);
    int freeWidth = avail;
    int freeStretch = 0;
    for (bool changed = true; changed;) {
        changed = false;
        freeWidth = avail;
        freeStretch = 0;
        for (int i = 0; i < n; ++i) {
            if (atMinimum[i])
                freeWidth -= shown.at(i).minWidth;
            else
                freeStretch += std::max(shown.at(i).stretch, 0);
        }
        for (int i = 0; i < n; ++i) {
            const int share =
                freeStretch > 0 ? freeWidth * std::max(shown.at(i).stretch, 0) / freeStretch : 0;
            if (!atMinimum[i] && share < shown.at(i).minWidth) {
                atMinimum[i] = true;
                changed = true;
            }
        }
    }
    QVarLengthArray<int, 8> widths(n);
    int given = 0;
    int lastFree = -1;
    for (int i = 0; i < n; ++i) {
        widths[i] = atMinimum[i]
            ? shown.at(i).minWidth
            : (freeStretch > 0 ? freeWidth * std::max(shown.at(i).stretch, 0) / freeStretch : 0);
        given += widths[i];
        if (!atMinimum[i])
            lastFree = i;
    }
    // Rounding leftovers go to the last item that is not held at its minimum.
    if (lastFree >= 0)
        widths[lastFree] += std::max(avail - given, 0);

    int rowHeight = 0;
    for (int i = 0; i < n; ++i)
        rowHeight = std::max(rowHeight, heightFor(shown.at(i).item, widths[i]));

    if (!testOnly) {
        int x = rect.left();
        for (int i = 0; i < n; ++i) {
            QLayoutItem* item = shown.at(i).item;
            // Child layouts fill the row; widgets keep their own height, top-aligned.
            const int h = item->layout() ? rowHeight : heightFor(item, widths[i]);
            item->setGeometry(QRect(x, rect.top(), widths[i], h));
            x += widths[i] + m_spacing;
        }
    }
    return rowHeight;
}

} // namespace velt
