#pragma once

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// Small builders for the cards, headings, notes and info buttons of the
// application's dialogs, so they all look alike.
namespace quorvex {

// A card inside a dialog: a frame named "card" that the style sheet draws
// as one (property "dlgCard").
QFrame* makeCard(QWidget* parent);

// A card's title in the "h2" text style.
QLabel* makeHeading(const QString& text, QWidget* parent);

// A round 24 px "i" button that opens help.
QPushButton* makeInfoButton(QWidget* parent);

// A small grey word-wrapped explanation.
QLabel* makeNoteLabel(const QString& text, QWidget* parent);

} // namespace quorvex
