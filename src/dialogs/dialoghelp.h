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

} // namespace quorvex
