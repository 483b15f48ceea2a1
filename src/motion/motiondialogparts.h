#pragma once

#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Pieces the force-feedback and motion dialogs share.
namespace quorvex::motiondialog {

// A word-wrapped note with a fixed style sheet, appended to the column.
QLabel* addNote(QVBoxLayout* column, const QString& text, const QString& styleSheet, QWidget* parent);

// A right-aligned "Close" button that accepts the dialog, appended to the
// column; Enter away from a button presses it.
QPushButton* addCloseRow(QVBoxLayout* column, QDialog* dialog);

} // namespace quorvex::motiondialog
