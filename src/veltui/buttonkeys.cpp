#include "veltui/buttonkeys.h"

#include "veltui/toggle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

namespace velt {

namespace {

bool takesEnter(const QAbstractButton* button)
{
    if (qobject_cast<const QDialog*>(button->window()))
        return false;
    if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)
        || qobject_cast<const Toggle*>(button))
        return false;
    // A default button takes Enter itself.
    const auto* push = qobject_cast<const QPushButton*>(button);
    return !push || (!push->autoDefault() && !push->isDefault());
}

} // namespace

void ButtonKeys::install()
{
    static ButtonKeys* keys = nullptr;
    if (keys || !qApp)
        return;
    keys = new ButtonKeys(qApp);
    qApp->installEventFilter(keys);
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & ~Qt::KeypadModifier))
        return QObject::eventFilter(watched, event);
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->hasFocus() || !takesEnter(button))
        return QObject::eventFilter(watched, event);
    // The button's own Space: down while held, one click on the release,
    // none when the focus leaves first. A dialog the click opens does not
    // get the held key's repeats.
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
    QCoreApplication::sendEvent(button, &space);
    return true;
}

} // namespace velt
