#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>

namespace velt::test {

// Answers the message boxes that the code under test opens while it lives:
// each box is recorded when it shows and closed at once with the chosen
// button (a box without that button is rejected), so a modal exec() returns
// without a person. Boxes open inside their own event loop, which the
// answer waits for; nothing polls.
class MessageBoxResponder : public QObject {
    Q_OBJECT

public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    explicit MessageBoxResponder(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~MessageBoxResponder() override;

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    const QList<Box>& boxes() const { return m_boxes; }
    QStringList titles() const;
    void clear() { m_boxes.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMessageBox::StandardButton m_answer;
    QList<Box> m_boxes;
};

} // namespace velt::test
