#include "veltui/dialogfit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QStackedWidget>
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

int fittedWindowHeight(const QWidget* window, int width, const QRect& available)
{
    int height = window->sizeHint().expandedTo(window->minimumSizeHint()).height();
    if (const QLayout* layout = window->layout(); layout && layout->hasHeightForWidth())
        height = std::max(height, layout->totalHeightForWidth(width));
    height = std::clamp(
        height, window->minimumHeight(), std::max(window->minimumHeight(), window->maximumHeight()));
    if (available.isValid())
        height = std::min(height, available.height());
    return height;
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

namespace {

void followShownPage(QStackedWidget* stack)
{
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* page = stack->widget(i);
        QSizePolicy policy = page->sizePolicy();
        policy.setVerticalPolicy(
            page == stack->currentWidget() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        page->setSizePolicy(policy);
    }
    stack->updateGeometry();
}

} // namespace

void sizeToShownPage(QStackedWidget* stack)
{
    if (!stack)
        return;
    followShownPage(stack);
    if (stack->property("veltShownPage").toBool())
        return;
    stack->setProperty("veltShownPage", true);
    QObject::connect(stack, &QStackedWidget::currentChanged, stack, [stack] { followShownPage(stack); });
}

QRect availableAreaFor(const QWidget* anchor)
{
    QScreen* screen = anchor ? anchor->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace velt
