#pragma once

#include <QString>

class QLabel;
class QWidget;

// The look the helicopter dialogs share. Colours are the light palette's;
// the dark theme's style-sheet rewriting translates them.
namespace quorvex::helistyle {

// A small grey word-wrapped explanation.
QLabel* hintLabel(const QString& text, QWidget* parent);
// A row caption in the ink colour.
QLabel* textLabel(const QString& text, QWidget* parent);
// A value read-out in the mono font, at least 44 px wide.
QLabel* valueLabel(const QString& text, QWidget* parent);
// A value read-out in the mono font.
QLabel* monoLabel(const QString& text, QWidget* parent);
// A thin live-value bar (QProgressBar).
QString valueBarStyle();
// Flat OK and Cancel buttons.
QString buttonBoxStyle();

} // namespace quorvex::helistyle
