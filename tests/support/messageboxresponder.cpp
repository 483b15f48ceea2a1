#include "support/messageboxresponder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace velt::test {

MessageBoxResponder::MessageBoxResponder(QMessageBox::StandardButton answer) : m_answer(answer)
{
    qApp->installEventFilter(this);
}

MessageBoxResponder::~MessageBoxResponder()
{
    qApp->removeEventFilter(this);
}

QStringList MessageBoxResponder::titles() const
{
    QStringList out;
    for (const Box& box : m_boxes)
        out.append(box.title);
    return out;
}

bool MessageBoxResponder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            m_boxes.append(Box {box->windowTitle(), box->text(), box->icon()});
            const QMessageBox::StandardButton answer = m_answer;
            QPointer<QMessageBox> guard(box);
            // Once the box's own loop runs.
            QTimer::singleShot(0, box, [guard, answer] {
                if (!guard)
                    return;
                if (QAbstractButton* button = guard->button(answer))
                    button->click();
                else
                    guard->reject();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velt::test
