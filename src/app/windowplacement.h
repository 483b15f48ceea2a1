#pragma once

#include <QList>
#include <QRect>
#include <QSize>

namespace quorvex {

// Where the main window opens. The areas are the available areas of the
// screens, the first being the primary one. A remembered rectangle is used
// on the screen that now holds its centre, shrunk and moved to fit there;
// otherwise, or when no screen holds it any more, the preferred size
// (shrunk to fit, never below the minimum unless the screen is smaller
// still) is centred on the primary screen.
QRect placeMainWindow(
    const QRect& remembered, const QList<QRect>& areas, const QSize& preferred, const QSize& minimum);

} // namespace quorvex
