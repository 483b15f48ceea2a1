#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace quorvex {

// The 20 px round "?" that a configuration dialog's header row carries.
QPushButton* makeHelpButton(const QString& toolTip, QWidget* parent = nullptr);

// A red word-wrapped warning, hidden until it has something to say.
QLabel* makeWarningLabel(const QString& objectName, QWidget* parent);

// The information box the "?" opens: rich text in the dialogs' shared light
// look. Returns when the user closes it.
void showHelpBox(QWidget* parent, const QString& title, const QString& richText);

// "Button Already Used": asked before one button takes a job that another
// setting already gives it. True on Yes; No, the default answer, keeps what
// is there.
bool askButtonAlreadyUsed(QWidget* parent, const QString& text);

// A number typed into a number box counts once typing ends: Enter, the box
// losing focus, or the dialog's Apply, which takes every box's typed number
// with commitTypedNumbers(). A dialog closed any other way drops what is
// being typed with dropTypedNumbers(), so nothing of it is sent later
// (when the box loses focus to the closing). The boxes are made with
// keyboard tracking off; arrow keys, Page Up and Down and the wheel step
// them at once.
void commitTypedNumbers(QWidget* dialog);
void dropTypedNumbers(QWidget* dialog);

} // namespace quorvex
