#include "veltui/wheelguard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>

namespace velt {

namespace {

bool isChooser(const QObject* o)
{
    // A scroll bar is a slider too, and the wheel is its job.
    return (qobject_cast<const QComboBox*>(o) || qobject_cast<const QAbstractSpinBox*>(o)
               || qobject_cast<const QAbstractSlider*>(o))
        && !qobject_cast<const QScrollBar*>(o);
}

bool insideScrollArea(const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
        if (p->isWindow())
            break;
    }
    return false;
}

} // namespace

void WheelGuard::install()
{
    static WheelGuard* guard = nullptr;
    if (guard || !qApp)
        return;
    guard = new WheelGuard(qApp);
    qApp->installEventFilter(guard);
}

bool WheelGuard::passesWheelOn(const QWidget* w)
{
    return w && isChooser(w) && !w->hasFocus() && insideScrollArea(w);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // A wheel over a WheelFocus widget focuses it before it sees the
        // event; click and Tab still do.
        if (auto* w = qobject_cast<QWidget*>(watched);
            w && isChooser(w) && w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
        break;
    case QEvent::Wheel:
        if (passesWheelOn(qobject_cast<QWidget*>(watched))) {
            // Unaccepted, the event goes on to the parents: the page scrolls.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velt
