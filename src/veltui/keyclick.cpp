#include "veltui/keyclick.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <utility>

namespace velt {

KeyClick::KeyClick(QWidget* control) : QObject(control)
{
    control->installEventFilter(this);
}

void KeyClick::setEnabled(bool on)
{
    enabled = on;
    if (!on)
        pressed = false;
}

bool KeyClick::eventFilter(QObject* watched, QEvent* event)
{
    if (!enabled || watched != parent())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~Qt::KeypadModifier)
            break;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Q_EMIT clicked();
            return true;
        }
        if (key->key() == Qt::Key_Space) {
            pressed = true;
            return true;
        }
        break;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Space || key->isAutoRepeat())
            break;
        if (std::exchange(pressed, false))
            Q_EMIT clicked();
        return true;
    }
    case QEvent::FocusOut:
        pressed = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velt
