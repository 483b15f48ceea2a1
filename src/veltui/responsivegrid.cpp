/*
 * A height-for-width Qt layout in which doLayout() does both the measuring and the placing. The
 * size queries reach it through heightForWidth() with testOnly set, and setGeometry() runs it
 * again to move the items, so the height promised and the height used come from the same
 * arithmetic. Items that isShownItem() rejects stay in the list but take no cell. The layout owns
 * its items.
 */
#include "veltui/responsivegrid.h"

#include "veltui/layoututils.h"

#include <algorithm>
#include <cmath>

namespace velt {

ResponsiveGrid::ResponsiveGrid(int minColumnWidth, int spacing, QWidget* parent)
    : QLayout(parent), minColumnWidth(minColumnWidth), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ResponsiveGrid::~ResponsiveGrid()
{
    // takeAt() gives null once the list is empty, which ends the loop. The items must go here,
    // since QLayout's own destructor can no longer reach these overrides.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ResponsiveGrid::setMaxColumns(int n)
{
    maxColumns = n;
    invalidate();
}

void ResponsiveGrid::addItem(QLayoutItem* item)
{
    items.append(item);
}

QLayoutItem* ResponsiveGrid::itemAt(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem* ResponsiveGrid::takeAt(int index)
{
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

int ResponsiveGrid::count() const
{
    return int(items.size());
}

QSize ResponsiveGrid::sizeHint() const
{
    const int shown = int(std::count_if(items.begin(), items.end(), isShownItem));
    const int columns = std::max(std::min(shown, 2), 1);
    // Room for one or two columns: with 3 shown items, a minimum of 200 and a spacing of 10 this
    // is 410, and doLayout() gets (410 + 10) / 210 = 2 columns back, unless an item needs more
    // width.
    const int width = columns * minColumnWidth + m_spacing;
    return {width, heightForWidth(width)};
}

QSize ResponsiveGrid::minimumSize() const
{
    int height = 0;
    for (QLayoutItem* item : items) {
        if (isShownItem(item))
            height = std::max(height, item->minimumSize().height());
    }
    return {std::min(minColumnWidth, 240), height};
}

Qt::Orientations ResponsiveGrid::expandingDirections() const
{
    return Qt::Horizontal;
}

void ResponsiveGrid::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

bool ResponsiveGrid::hasHeightForWidth() const
{
    return true;
}

int ResponsiveGrid::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

int ResponsiveGrid::doLayout(const QRect& rect, bool testOnly) const
{
    QList<QLayoutItem*> shown;
    shown.reserve(items.size());
    std::copy_if(items.begin(), items.end(), std::back_inserter(shown), isShownItem);
    if (shown.isEmpty())
        return 0;

    const int width = rect.width();
    // A zero or negative column step cannot divide the width: one column
    // then. Otherwise no column is narrower than the widest item needs.
    int step = minColumnWidth + m_spacing;
    if (step > 0) {
        for (QLayoutItem* item : shown)
            step = std::max(step, item->minimumSize().width() + m_spacing);
    }
    // n columns have n - 1 gaps, so one spacing is added to the width before dividing: 640 wide
    // with a step of 210 gives 650 / 210 = 3.
    int columns = step > 0 ? (width + m_spacing) / step : 1;
    columns = std::max(columns, 1);
    if (maxColumns >= 1)
        columns = std::min(columns, maxColumns);
    // No empty columns: a grid of a few items still spans its whole width,
    // as every chooser page's cards do.
    columns = std::min(columns, int(shown.size()));
    const double columnWidth = double(width - (columns - 1) * m_spacing) / columns;

    int y = rect.top();
    for (qsizetype first = 0; first < shown.size(); first += columns) {
        const qsizetype last = std::min<qsizetype>(first + columns, shown.size());
        int rowHeight = 0;
        for (qsizetype i = first; i < last; ++i)
            rowHeight = std::max(rowHeight, heightFor(shown.at(i), int(columnWidth)));
        if (!testOnly) {
            for (qsizetype i = first; i < last; ++i) {
                const double left = (m_spacing + columnWidth) * double(i - first);
                // Rounding both edges keeps the columns tiling the width exactly.
                const int x0 = int(std::lround(left)) + rect.left();
                // With 640 split in 3 and a spacing of 10, the edges are 0-207, 217-423 and
                // 433-640.
                const int x1 = int(std::lround(left + columnWidth)) + rect.left();
                shown.at(i)->setGeometry(QRect(x0, y, x1 - x0, rowHeight));
            }
        }
        y += rowHeight + m_spacing;
    }
    // Takes off the gap added after the last row.
    return y - m_spacing - rect.top();
}

} // namespace velt
