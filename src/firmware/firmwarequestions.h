#pragma once

#include <QString>

class QWidget;

// The questions both update windows ask before they install.
namespace quorvex::firmwarequestions {

// Yes or No; versions and notes come from outside, so the text is never
// read as markup.
bool ask(QWidget* parent, const QString& title, const QString& text, bool yesByDefault);

// A release older than what the device runs, asked as what it is; No by
// default. device: how the text names the device ("receiver").
bool installOlder(QWidget* parent, const QString& device, const QString& running, const QString& offered);

} // namespace quorvex::firmwarequestions
