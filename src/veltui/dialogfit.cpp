#include "veltui/dialogfit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace velt {

QSize fittedWindowSize(const QWidget* window, const QRect& available)
{
    QSize size = window->size();
    size = size.expandedTo(window->sizeHint()).expandedTo(window->minimumSizeHint());
    size = size.expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
    if (const QLayout* layout = window->layout(); layout && layout->hasHeightForWidth())
        size.setHeight(std::max(size.height(), layout->totalHeightForWidth(size.width())));
    if (available.isValid())
        size = size.boundedTo(available.size());
    return size;
}

QPoint centredWindowPos(const QSize& size, const QRect& over, const QRect& available)
{
    const QRect target = over.isValid() ? over : available;
    QPoint pos(
        target.x() + (target.width() - size.width()) / 2, target.y() + (target.height() - size.height()) / 2);
    if (!available.isValid())
        return pos;
    pos.setX(std::clamp(
        pos.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    pos.setY(std::clamp(
        pos.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    return pos;
}

QRect availableAreaFor(const QWidget* anchor)
{
    QScreen* screen = anchor ? anchor->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace velt
