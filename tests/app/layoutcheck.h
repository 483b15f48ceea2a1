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

// Whether the window's frame lies inside the available area.
bool fitsInto(const QWidget* window, const QRect& available);

// Whether the window is centred over the rectangle over, within a pixel or
// two, on each axis where the available area left room for it.
bool centredOver(const QWidget* window, const QRect& over, const QRect& available);

} // namespace velt::test
