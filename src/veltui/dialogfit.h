#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QStackedWidget;
class QWidget;

namespace velt {

// The size a window opens at: what it was given, grown to what its layout
// asks for and needs, and then held inside the available area. A window
// whose content is taller than the area scrolls it, so the area wins over
// the layout's minimum.
QSize fittedWindowSize(const QWidget* window, const QRect& available);

// The height a window of the given width asks for, held inside the
// available area: what the window takes again when what it shows changes.
int fittedWindowHeight(const QWidget* window, int width, const QRect& available);

// The top-left corner that centres a window of size over the rectangle
// over, kept inside available. With no rectangle to centre over the window
// is centred in available.
QPoint centredWindowPos(const QSize& size, const QRect& over, const QRect& available);

// Makes the stack as tall as the page it shows, now and on every change of
// page (call it again after adding pages): the pages out of sight ask for no
// height. Its width still fits the widest page.
void sizeToShownPage(QStackedWidget* stack);

// The available area of the screen that holds anchor (or the primary one).
QRect availableAreaFor(const QWidget* anchor);

} // namespace velt
