#pragma once

#include "veltui/messagebox.h"

#include <QList>
#include <QObject>
#include <QString>

namespace velt::test {

// Answers the message boxes and prompts (velt::MessageBox) that the code
// under test runs modally, so a test never blocks in their exec(). While it
// lives, every one that is shown is recorded and answered: with the next
// queued answer, else a message box with its escape button (the safe "No"
// or the only "OK") and a prompt with Cancel.
class ModalBoxes : public QObject {
    Q_OBJECT

public:
    struct Seen {
        QString title;
        QString text; // a message box's text or a prompt's label
        Qt::TextFormat format = Qt::AutoText;
        bool input = false; // a prompt
        QString value; // a prompt's text as it opened
    };

    ModalBoxes();
    ~ModalBoxes() override;

    // The next message box is answered with this button.
    void answerNext(QDialogButtonBox::StandardButton button);
    // The next prompt gets this text and OK; a null string cancels it.
    void answerNextText(const QString& text);

    const QList<Seen>& seen() const { return m_seen; }
    int count() const { return int(m_seen.size()); }
    // The titles in the order the boxes came.
    QStringList titles() const;
    void clear() { m_seen.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answer(QWidget* box);

    QList<Seen> m_seen;
    QList<QDialogButtonBox::StandardButton> buttons;
    QList<QString> texts;
};

} // namespace velt::test
