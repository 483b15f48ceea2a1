#include "support/modalboxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace velt::test {

ModalBoxes::ModalBoxes()
{
    qApp->installEventFilter(this);
}

ModalBoxes::~ModalBoxes()
{
    qApp->removeEventFilter(this);
}

void ModalBoxes::answerNext(QDialogButtonBox::StandardButton button)
{
    buttons.append(button);
}

void ModalBoxes::answerNextText(const QString& text)
{
    texts.append(text);
}

QStringList ModalBoxes::titles() const
{
    QStringList list;
    for (const Seen& s : m_seen)
        list.append(s.title);
    return list;
}

bool ModalBoxes::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && qobject_cast<MessageBox*>(watched)) {
        // Answered from the box's own event loop, once it runs.
        QPointer<QWidget> box(static_cast<QWidget*>(watched));
        QTimer::singleShot(0, this, [this, box] {
            if (box && box->isVisible())
                answer(box);
        });
    }
    return QObject::eventFilter(watched, event);
}

void ModalBoxes::answer(QWidget* widget)
{
    auto* box = static_cast<MessageBox*>(widget);
    m_seen.append({box->windowTitle(), box->text(), box->textFormat(), box->isPrompt(), box->textValue()});
    if (box->isPrompt()) {
        const QString text = texts.isEmpty() ? QString() : texts.takeFirst();
        if (text.isNull()) {
            box->reject();
        } else {
            box->setTextValue(text);
            box->accept();
        }
        return;
    }
    QAbstractButton* button = buttons.isEmpty() ? nullptr : box->button(buttons.takeFirst());
    if (button) {
        button->click();
    } else {
        // As the Escape key: the box picks its own cancelling button.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &escape);
    }
}

} // namespace velt::test
