#pragma once

#include <QIcon>
#include <QString>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace velt {

// The title row of a card section: an "h2" title, below it a word-wrapped
// "muted" subtitle unless subtitle is a null string (an empty one still
// makes the label), and an optional trailing widget at the top right. The
// layout has no parent; the out-pointers, when given, receive the labels
// (the subtitle's is null when there is none).
QHBoxLayout* sectionHeader(const QString& title, const QString& subtitle = QString(),
    QWidget* trailing = nullptr, QLabel** titleOut = nullptr, QLabel** subtitleOut = nullptr);

// A 1 px separator in the hairline colour.
QFrame* hairline(QWidget* parent = nullptr);

// A round checkable button that shows target while checked and hides it
// otherwise. With a settings key the state is read from the settings store
// (defaultShown when absent) and written back on every toggle.
QPushButton* revealButton(
    QWidget* target, bool defaultShown, const QString& settingsKey = QString(), QWidget* parent = nullptr);

// Keeps the control that takes the keyboard focus inside the scroll area in
// view, however the focus came to it (Tab from outside the area too, which
// the area itself does not follow).
void followFocus(QScrollArea* area);

// Closes `follower`, a window of its own, once `window` has closed; a close
// the window refuses and a minimised window leave it open. Make the follower
// a child of `window` too: a window without a parent would keep the program
// running once `window` is gone.
void closeWithWindow(QWidget* window, QWidget* follower);

// A 14 by 14 chevron pointing up when open, down otherwise, in the ink2
// colour of the moment, for device pixel ratios 1 and 2.
QIcon chevronIcon(bool open);

} // namespace velt
