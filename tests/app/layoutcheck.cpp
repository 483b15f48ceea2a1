#include "layoutcheck.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QStackedLayout>
#include <QWidget>

namespace velt::test {

namespace {

QString describe(const QWidget* widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QLatin1Char('#') + widget->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(label->text().left(40));
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget);
        button && !button->text().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(button->text().left(40));
    return text;
}

bool shown(const QWidget* widget, const QWidget* window)
{
    return widget && (widget == window || widget->isVisibleTo(window));
}

// Where an item's shown widgets lie, in the coordinates of the layout's
// widget; an empty rectangle when nothing of it shows.
QRect footprint(QLayoutItem* item, const QWidget* window, QString* name)
{
    if (QWidget* widget = item->widget()) {
        if (!shown(widget, window))
            return {};
        *name = describe(widget);
        return widget->geometry();
    }
    QRect area;
    if (QLayout* layout = item->layout()) {
        for (int i = 0; i < layout->count(); ++i) {
            QString inner;
            const QRect part = footprint(layout->itemAt(i), window, &inner);
            if (part.isEmpty())
                continue;
            if (name->isEmpty())
                *name = QStringLiteral("layout with ") + inner;
            area = area.united(part);
        }
    }
    return area;
}

void checkLayout(QLayout* layout, const QWidget* window, QStringList* problems)
{
    QList<QPair<QRect, QString>> parts;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget(); widget && shown(widget, window)) {
            const QSize least = item->minimumSize();
            if (widget->width() + 1 < least.width() || widget->height() + 1 < least.height()) {
                problems->append(QStringLiteral("%1 is %2x%3, below its minimum %4x%5")
                                     .arg(describe(widget))
                                     .arg(widget->width())
                                     .arg(widget->height())
                                     .arg(least.width())
                                     .arg(least.height()));
            } else if (item->hasHeightForWidth()) {
                const int needed = item->heightForWidth(widget->width());
                if (widget->height() + 1 < needed) {
                    problems->append(QStringLiteral("%1 is %2 px high, its %3 px wide text needs %4")
                                         .arg(describe(widget))
                                         .arg(widget->height())
                                         .arg(widget->width())
                                         .arg(needed));
                }
            }
        }
        QString name;
        const QRect area = footprint(item, window, &name);
        if (!area.isEmpty())
            parts.append({area, name});
    }
    if (qobject_cast<QStackedLayout*>(layout))
        return;
    for (int a = 0; a < parts.size(); ++a) {
        for (int b = a + 1; b < parts.size(); ++b) {
            if (parts[a].first.intersects(parts[b].first)) {
                problems->append(QStringLiteral("%1 overlaps %2").arg(parts[a].second, parts[b].second));
            }
        }
    }
}

} // namespace

QStringList layoutProblems(const QWidget* window)
{
    QStringList problems;
    QList<QLayout*> layouts = window->findChildren<QLayout*>();
    if (window->layout() && !layouts.contains(window->layout()))
        layouts.prepend(window->layout());
    for (QLayout* layout : layouts) {
        QWidget* owner = layout->parentWidget();
        if (!owner || !shown(owner, window) || !layout->isEnabled())
            continue;
        // Only a layout in charge of its widget: a nested one is checked as
        // part of its parent, and through its own pass here.
        checkLayout(layout, window, &problems);
    }
    problems.removeDuplicates();
    return problems;
}

namespace {

// A widget that shows something of its own, unlike a bare holder of others.
bool drawsItself(const QWidget* widget)
{
    const QByteArray kind = widget->metaObject()->className();
    // Page stacks of any kind only hold their pages.
    return kind != "QWidget" && !widget->inherits("QStackedWidget") && kind != "QScrollArea"
        && !kind.startsWith("Qt") && !widget->inherits("QScrollBar");
}

QRect boundsOf(const QWidget* root, const QWidget* frame, const QWidget* window)
{
    QRect bounds;
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->width() <= 0 || widget->height() <= 0
            || !drawsItself(widget))
            continue;
        // Inside an inner scroll area only what lies in its view shows.
        bounds |= QRect(widget->mapTo(frame, QPoint(0, 0)), widget->size());
    }
    return bounds;
}

} // namespace

QRect shownBounds(const QWidget* dialog, const QString& part)
{
    const auto* holder = dialog->findChild<QWidget*>(part);
    return holder && holder->isVisibleTo(dialog) ? boundsOf(holder, dialog, dialog) : QRect();
}

QRect dialogCard(const QWidget* dialog)
{
    const QLayout* root = dialog->layout();
    return root ? dialog->rect().marginsRemoved(root->contentsMargins()) : dialog->rect();
}

int blankBandBelowContent(const QWidget* dialog)
{
    const auto* content = dialog->findChild<QWidget*>(QStringLiteral("veltDialogContent"));
    if (!content || !content->layout())
        return 0;
    const QRect shown = boundsOf(content, content, dialog);
    if (shown.isEmpty())
        return 0;
    return content->height() - content->layout()->contentsMargins().bottom() - (shown.bottom() + 1);
}

bool fitsInto(const QWidget* window, const QRect& available)
{
    return available.contains(window->frameGeometry());
}

bool centredOver(const QWidget* window, const QRect& over, const QRect& available)
{
    const QRect frame = window->frameGeometry();
    const auto axisOk = [](int start, int length, int overStart, int overLength, int areaStart,
                            int areaLength) {
        const int offset = (start * 2 + length) - (overStart * 2 + overLength);
        if (qAbs(offset) <= 4)
            return true;
        // Pushed back inside the screen: it then touches the edge.
        return (offset > 0 && start == areaStart) || (offset < 0 && start + length == areaStart + areaLength);
    };
    return axisOk(frame.x(), frame.width(), over.x(), over.width(), available.x(), available.width())
        && axisOk(frame.y(), frame.height(), over.y(), over.height(), available.y(), available.height());
}

} // namespace velt::test
