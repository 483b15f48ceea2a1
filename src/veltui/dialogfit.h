#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace velt {

// The size a window opens at: what it was given, grown to what its layout
// asks for and needs, and then held inside the available area. A window
// whose content is taller than the area scrolls it, so the area wins over
// the layout's minimum.
QSize fittedWindowSize(const QWidget* window, const QRect& available);

// The top-left corner that centres a window of size over the rectangle
// over, kept inside available. With no rectangle to centre over the window
// is centred in available.
QPoint centredWindowPos(const QSize& size, const QRect& over, const QRect& available);

// The available area of the screen that holds anchor (or the primary one).
QRect availableAreaFor(const QWidget* anchor);

} // namespace velt
