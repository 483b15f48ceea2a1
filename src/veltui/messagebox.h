#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QList>
#include <QPushButton>
#include <QString>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velt {

// The program's message box and one-line prompt, in the kit's dialog chrome:
// frameless, the title in the header, the round close button, and a row of
// themed buttons without icons (the accepting one primary, on the right).
//
// Standard buttons answer as a QMessageBox's do: exec() returns the clicked
// standard button (NoButton for a button added by text); Escape and the
// close button take the escape button (the Cancel, else the No, else the
// only button).
class MessageBox : public QDialog {
    Q_OBJECT

public:
    enum Icon { NoIcon, Information, Warning, Critical, Question };
    using StandardButton = QDialogButtonBox::StandardButton;
    using StandardButtons = QDialogButtonBox::StandardButtons;

    MessageBox(Icon icon, const QString& title, const QString& text,
        StandardButtons buttons = QDialogButtonBox::NoButton, QWidget* parent = nullptr);

    Icon icon() const { return m_icon; }
    QString text() const;
    void setText(const QString& text);
    Qt::TextFormat textFormat() const;
    void setTextFormat(Qt::TextFormat format);

    // Ok, Cancel, Yes, No, Close or Apply.
    QPushButton* addButton(StandardButton which);
    QPushButton* addButton(const QString& text, QDialogButtonBox::ButtonRole role);
    QPushButton* button(StandardButton which) const;
    // In the order of the row, left to right.
    QList<QAbstractButton*> buttons() const;
    StandardButton standardButton(const QAbstractButton* button) const;
    void setDefaultButton(QPushButton* button);
    void setDefaultButton(StandardButton which);
    QPushButton* defaultButton() const;
    // The button that closed the box; null while open or when closed
    // without one.
    QAbstractButton* clickedButton() const { return m_clicked; }

    // A prompt: the text is the label above a line edit.
    bool isPrompt() const { return lineEdit != nullptr; }
    QString textValue() const;
    void setTextValue(const QString& value);

    void setVisible(bool visible) override;

    static StandardButton information(QWidget* parent, const QString& title, const QString& text,
        StandardButtons buttons = QDialogButtonBox::Ok);
    static StandardButton warning(QWidget* parent, const QString& title, const QString& text,
        StandardButtons buttons = QDialogButtonBox::Ok);
    // A question that destroys something takes the safe answer as its
    // default, so that Enter keeps what is there.
    static StandardButton question(QWidget* parent, const QString& title, const QString& text,
        StandardButtons buttons = QDialogButtonBox::Yes | QDialogButtonBox::No,
        StandardButton defaultButton = QDialogButtonBox::NoButton);
    // The typed text after OK; a null string after Cancel (ok false).
    static QString getText(QWidget* parent, const QString& title, const QString& label,
        const QString& text = QString(), bool* ok = nullptr);

public Q_SLOTS:
    // As the default button (else the first accepting one).
    void accept() override;
    // As the escape button.
    void reject() override;

private:
    struct Entry {
        QPushButton* button;
        QDialogButtonBox::ButtonRole role;
        StandardButton standard;
    };

    QPushButton* insertButton(
        const QString& text, QDialogButtonBox::ButtonRole role, StandardButton standard);
    void makePrompt(const QString& value);
    const Entry* entryOf(const QAbstractButton* button) const;
    void onClicked(QPushButton* button);
    QPushButton* escapeButton() const;
    QPushButton* acceptingButton() const;
    void fitTextWidth();

    Icon m_icon;
    QLabel* label = nullptr;
    QVBoxLayout* column = nullptr;
    QLineEdit* lineEdit = nullptr;
    QHBoxLayout* row = nullptr;
    QList<Entry> entries;
    QAbstractButton* m_clicked = nullptr;
    bool chromed = false;
};

} // namespace velt
