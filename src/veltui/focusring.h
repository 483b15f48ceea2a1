#pragma once

class QPainter;
class QRectF;

namespace velt {

// The kit's mark of the keyboard focus on a painted control: a 2 px ring in
// the accent colour along the inside of `rect`, with `radius` corners. The
// accent reads on the surfaces of both themes.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius);

} // namespace velt
