#pragma once

#include <QString>

namespace quorvex {
struct ButtonMappings;
struct HelicopterConfig;
enum class HeliControl;
} // namespace quorvex

class QDialog;
class QHBoxLayout;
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
// The closing row of the car dialogs: Cancel, then Apply as the primary
// button on the right; Apply accepts the dialog (and is what Enter presses
// away from a button), Cancel rejects it.
QHBoxLayout* closingButtons(QDialog* dialog);
// When `label` has something to say as `dialog` opens, `control` (the one
// to change) takes the focus and, on a screen too short for the dialog, the
// label is scrolled into view.
void revealOnOpen(QDialog* dialog, QLabel* label, QWidget* control);
// Shows in `label` why `control` cannot go out as `settings` has it (on a
// channel it may not use, another control's or a button mapping's), or
// hides it. True when one is shown.
bool showChannelConflict(
    QLabel* label, const HelicopterConfig& settings, const ButtonMappings& mappings, HeliControl control);

} // namespace quorvex::helistyle
