#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace velt::test {

// One stop of a window's Tab chain, and how many pixels of it (with a few
// pixels around it, where a ring may be drawn) change when focus arrives.
struct FocusStop {
    QPointer<QWidget> widget;
    int changedPixels = 0;
    QString describe() const;
};

// Walks the Tab chain of an active window once, by Tab presses as a
// keyboard user does, and measures each stop. Stops after `limit` stops.
QList<FocusStop> focusStops(QWidget* window, int limit = 100);

// Enough changed pixels to see: about a 1 px ring along one edge of a
// small button.
inline constexpr int kVisibleFocusPixels = 24;

} // namespace velt::test
