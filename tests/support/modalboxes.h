#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>

namespace velt::test {

// Answers the message boxes and input dialogs that the code under test runs
// modally, so a test never blocks in their exec(). While it lives, every
// QMessageBox or QInputDialog that is shown is recorded and answered: with
// the next queued answer, else a message box with its escape button (the
// safe "No" or the only "OK") and an input dialog with Cancel.
class ModalBoxes : public QObject {
    Q_OBJECT

public:
    struct Seen {
        QString title;
        QString text; // a message box's text or an input dialog's label
        Qt::TextFormat format = Qt::AutoText;
        bool input = false; // an input dialog
        QString value; // an input dialog's text as it opened
    };

    ModalBoxes();
    ~ModalBoxes() override;

    // The next message box is answered with this button.
    void answerNext(QMessageBox::StandardButton button);
    // The next input dialog gets this text and OK; a null string cancels it.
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
    QList<QMessageBox::StandardButton> buttons;
    QList<QString> texts;
};

} // namespace velt::test
