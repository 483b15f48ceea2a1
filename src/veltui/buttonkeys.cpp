#include "veltui/buttonkeys.h"

#include "veltui/toggle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>

namespace velt {

namespace {

// Return, keypad Enter and Space, with any modifier: Qt's buttons take
// Space with Shift or Ctrl held as they take it alone.
bool isPressKey(const QKeyEvent* key)
{
    const int k = key->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space;
}

// The same keys alone.
bool isActivationKey(const QKeyEvent* key)
{
    return isPressKey(key) && !(key->modifiers() & ~Qt::KeypadModifier);
}

// A held Space types one blank after another there.
bool typesText(const QObject* watched)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(watched))
        return !line->isReadOnly();
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return widget && widget->testAttribute(Qt::WA_InputMethodEnabled);
}

bool takesEnter(const QAbstractButton* button)
{
    return !qobject_cast<const QCheckBox*>(button) && !qobject_cast<const QRadioButton*>(button)
        && !qobject_cast<const Toggle*>(button);
}

bool inDialog(const QWidget* widget)
{
    return qobject_cast<const QDialog*>(widget->window());
}

// Qt would make such a button the dialog's default when it is the first one
// after the focus as the dialog shows, or when it takes the focus.
void dropAutoDefault(QPushButton* button)
{
    if (button->autoDefault())
        button->setAutoDefault(false);
}

// A dialog opens on its default button rather than on another button that
// happens to come first (Qt's own rule for this misses where a label that
// takes a click comes first): Return there would press that one.
void openOnDefault(QDialog* dialog)
{
    if (dialog->focusWidget())
        return;
    QPushButton* main = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->isDefault() && button->window() == dialog && button->isVisible() && button->isEnabled())
            main = button;
    }
    if (!main)
        return;
    QWidget* first = dialog->nextInFocusChain();
    while (first != dialog
        && !(first->isVisible() && first->isEnabled() && (first->focusPolicy() & Qt::TabFocus)))
        first = first->nextInFocusChain();
    if (first != main && qobject_cast<QPushButton*>(first))
        main->setFocus(Qt::OtherFocusReason);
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
    switch (event->type()) {
    case QEvent::Show:
        if (auto* dialog = qobject_cast<QDialog*>(watched)) {
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                dropAutoDefault(button);
            openOnDefault(dialog);
        }
        break;
    case QEvent::FocusIn:
        if (auto* button = qobject_cast<QPushButton*>(watched); button && inDialog(button))
            dropAutoDefault(button);
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Key events reach the window before its focus widget: the widget
        // decides. A release counts as the window sees it, also one a modal
        // dialog keeps from the window's widgets.
        if (!watched->isWidgetType()) {
            if (event->type() == QEvent::KeyRelease && isPressKey(key))
                noteRelease(key);
        } else if (event != forwarded && onKey(watched, key)) {
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ButtonKeys::noteRelease(const QKeyEvent* key)
{
    releasedKey = key->key();
    releasedAt = key->timestamp();
}

bool ButtonKeys::isRepeat(const QKeyEvent* key) const
{
    return key->isAutoRepeat()
        || (key->timestamp() != 0 && key->key() == releasedKey && key->timestamp() == releasedAt);
}

bool ButtonKeys::onKey(QObject* watched, QKeyEvent* key)
{
    if (!isPressKey(key))
        return false;
    if (key->type() == QEvent::KeyRelease)
        noteRelease(key);
    else if (isRepeat(key) && !(key->key() == Qt::Key_Space && typesText(watched))) {
        // Wherever the focus went with the first press (a button hidden, a
        // dialog opened), the held key acts there no more, whatever
        // modifier is held with it.
        return true;
    }
    // With a modifier each key is Qt's own.
    if (key->key() == Qt::Key_Space || !isActivationKey(key))
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->hasFocus() || !takesEnter(button))
        return false;
    // The button's own Space: down while held, one click on the release,
    // none when the focus leaves first.
    QKeyEvent space(key->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
    space.setTimestamp(key->timestamp());
    const QScopedValueRollback<const QEvent*> forwarding(forwarded, &space);
    QCoreApplication::sendEvent(button, &space);
    return true;
}

} // namespace velt
