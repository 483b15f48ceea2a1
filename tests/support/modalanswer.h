#pragma once

#include "veltui/messagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QObject>
#include <QString>
#include <QTest>
#include <QTimer>

#include <functional>

namespace velt::test {

// Answers the next message box that runs modally: once one is open, runs
// `onOpen`, records the box's title and text and clicks the button whose text
// (without '&') is `button`; "Return" and "keypad Enter" press that key where
// the box has the focus instead. Create it before the call that opens the box.
class ModalAnswer : public QObject {
public:
    explicit ModalAnswer(const QString& button, std::function<void()> onOpen = {})
        : wanted(button), opened(std::move(onOpen))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { tryAnswer(); });
        timer.start();
    }

    bool answered() const { return m_answered; }
    QString title() const { return m_title; }
    QString text() const { return m_text; }
    // The texts of the box's buttons, in the box's order.
    QStringList buttons() const { return m_buttons; }

private:
    void tryAnswer()
    {
        auto* box = qobject_cast<MessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer.stop();
        if (opened)
            opened();
        m_title = box->windowTitle();
        m_text = box->text();
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            const QString text = b->text().remove(QLatin1Char('&'));
            m_buttons.append(text);
            if (text == wanted)
                target = b;
        }
        const bool keypad = wanted == QLatin1String("keypad Enter");
        if (keypad || wanted == QLatin1String("Return")) {
            m_answered = true;
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box,
                keypad ? Qt::Key_Enter : Qt::Key_Return, keypad ? Qt::KeypadModifier : Qt::NoModifier);
        } else if (target) {
            m_answered = true;
            target->click();
        } else {
            box->reject();
        }
    }

    QString wanted;
    std::function<void()> opened;
    QTimer timer;
    bool m_answered = false;
    QString m_title;
    QString m_text;
    QStringList m_buttons;
};

} // namespace velt::test
