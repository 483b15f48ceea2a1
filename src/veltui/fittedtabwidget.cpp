#include "veltui/fittedtabwidget.h"

#include "veltui/dialogfit.h"

#include <QEvent>
#include <QLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include <algorithm>

namespace velt {

namespace {

// A page's height at its wanted width, its least height included.
int pageHint(const QWidget* page)
{
    return page->sizeHint().expandedTo(page->minimumSizeHint()).height();
}

} // namespace

FittedTabWidget::FittedTabWidget(QWidget* parent) : QTabWidget(parent)
{
    tabBar()->installEventFilter(this);
}

// The base class hands its focus to the bar. A hidden bar takes none, and
// the focus chain then stops at this widget: Tab would never reach a
// control of the page.
void FittedTabWidget::followBar(bool shown)
{
    setFocusProxy(shown ? tabBar() : nullptr);
    setFocusPolicy(shown ? Qt::TabFocus : Qt::NoFocus);
}

bool FittedTabWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tabBar()) {
        if (event->type() == QEvent::HideToParent)
            followBar(false);
        else if (event->type() == QEvent::ShowToParent)
            followBar(true);
    }
    return QTabWidget::eventFilter(watched, event);
}

// The page stack's least height then is the shown page's.
void FittedTabWidget::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    sizeToShownPage(findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// The base class's hints count the tab bar even while it is hidden (a
// dialog that switches pages with its own control hides it); the layout
// then gives that band to the page, which leaves it blank. (No corner
// widgets here: they would keep part of the band.)
int FittedTabWidget::hiddenBarHeight(bool least) const
{
    const QTabBar* bar = tabBar();
    if (bar->isVisibleTo(this) || tabBarAutoHide() || (tabPosition() != North && tabPosition() != South))
        return 0;
    return (least ? bar->minimumSizeHint() : bar->sizeHint()).height();
}

int FittedTabWidget::tallestPageHint() const
{
    int tallest = 0;
    for (int i = 0; i < count(); ++i)
        tallest = std::max(tallest, widget(i)->sizeHint().height());
    return tallest;
}

// The base class measures the tallest page; the shown one is put in its
// place, with the bar and the frame as they are.
QSize FittedTabWidget::sizeHint() const
{
    QSize hint = QTabWidget::sizeHint();
    if (const QWidget* page = currentWidget())
        hint.setHeight(hint.height() - tallestPageHint() + pageHint(page));
    hint.setHeight(hint.height() - hiddenBarHeight());
    return hint;
}

QSize FittedTabWidget::minimumSizeHint() const
{
    QSize least = QTabWidget::minimumSizeHint();
    least.setHeight(least.height() - hiddenBarHeight(true));
    return least;
}

int FittedTabWidget::heightForWidth(int width) const
{
    const int all = QTabWidget::heightForWidth(width);
    const QWidget* page = currentWidget();
    auto* stack = page ? qobject_cast<QStackedWidget*>(page->parentWidget()) : nullptr;
    if (all < 0 || !stack)
        return all < 0 ? all : all - hiddenBarHeight();
    QStyleOptionTabWidgetFrame opt;
    initStyleOption(&opt);
    opt.state = QStyle::State_None;
    const int pageWidth =
        width - style()->sizeFromContents(QStyle::CT_TabWidget, &opt, QSize(), this).width();
    const int stackAll = stack->heightForWidth(pageWidth);
    if (stackAll < 0)
        return all;
    const int least = stack->layout() ? stack->layout()->minimumSize().height() : 0;
    const int shown =
        std::max(page->hasHeightForWidth() ? page->heightForWidth(pageWidth) : pageHint(page), least);
    return all - stackAll + shown - hiddenBarHeight();
}

} // namespace velt
