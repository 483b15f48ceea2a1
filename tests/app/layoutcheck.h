#pragma once

#include <QRect>
#include <QStringList>

class QWidget;

namespace velt::test {

// What is wrong with a shown window's layout, one line each: a shown
// control smaller than its layout's minimum for it (or a wrapped text
// shorter than its lines need), or two shown items of one layout on top of
// each other.
QStringList layoutProblems(const QWidget* window);

// The box around what a part of a kit dialog ("veltDialogContent",
// "veltDialogFooter") shows, in the dialog's coordinates: every shown
// control, label, list, card or scroll bar, not the bare containers that only
// hold them. Empty when the part is missing or shows nothing.
QRect shownBounds(const QWidget* dialog, const QString& part);

// The dialog's card: the dialog less the room of its shadow.
QRect dialogCard(const QWidget* dialog);

// How far the content area's lowest shown control stops short of the end
// of the content (its layout's bottom margin left out): a blank band a
// person scrolls into or sees above the buttons.
int blankBandBelowContent(const QWidget* dialog);

// Whether the window's frame lies inside the available area.
bool fitsInto(const QWidget* window, const QRect& available);

// Whether the window is centred over the rectangle over, within a pixel or
// two, on each axis where the available area left room for it.
bool centredOver(const QWidget* window, const QRect& over, const QRect& available);

} // namespace velt::test
