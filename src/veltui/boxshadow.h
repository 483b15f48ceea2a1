#pragma once

#include <QColor>
#include <QImage>

class QPainter;
class QRectF;

namespace velt {

// One blurred rounded rectangle, stored once per look and drawn as a
// nine-patch: four corner patches of slice by slice pixels around a single
// stretchable middle column and row (the image is 2 * slice + 1 square).
struct ShadowImageEntry {
    QImage image; // premultiplied ARGB32
    int slice = 0; // corner radius plus two pads
    int pad = 0; // blur plus 1
};

// Paints the soft shadow of a rounded rectangle: rect grown by spread on
// every side (shrunk when negative), moved down by dy and blurred by blur.
// Draws only cached images, so it costs nine image draws whatever the size.
void paintBoxShadow(QPainter& painter, const QRectF& rect, double radius, double dy, double blur,
    double spread, const QColor& colour);

// The cached shadow image of a look, rendered and blurred on the first
// request. Entries are never evicted; the reference stays valid for the
// life of the process. GUI thread only.
const ShadowImageEntry& shadowImage(int radius, int blur, QRgb rgba);

// Gaussian blur of the alpha channel in place; the pixels become black with
// the blurred alpha. A sigma of 0.1 or less leaves the image untouched.
void blurAlpha(QImage& image, double sigma);

} // namespace velt
