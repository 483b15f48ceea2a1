#pragma once

class QKeyEvent;
class QPainter;
class QRectF;

namespace velt {

// The kit's mark of the keyboard focus on a painted control: a 2 px ring in
// the accent colour along the inside of `rect`, with `radius` corners. The
// accent reads on the surfaces of both themes.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius);

// What a key does to a painted control that acts on a click, as a push
// button takes it: Enter and Return click at once, Space presses and its
// release clicks.
enum class ClickKey { Other, Press, Click };
ClickKey clickKeyPress(const QKeyEvent* event);
ClickKey clickKeyRelease(const QKeyEvent* event);

} // namespace velt
