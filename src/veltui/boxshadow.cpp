/*
 * Draws soft rounded-rectangle shadows from small pre-blurred images that are stretched to fit. A
 * paint call turns its geometry into a whole-number radius and blur, which with the colour form
 * the key into a process-wide cache. On a miss the shape is drawn in black, its alpha is blurred,
 * and the colour is then laid through that alpha. The painter finally maps nine pieces of the
 * image onto the target, so the rectangle's size is never part of the key.
 */
#include "veltui/boxshadow.h"

#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace velt {

namespace {

// The look of a shadow image. A plain key keeps the lookup on the paint
// path free of allocations.
struct ShadowKey {
    int radius;
    int blur;
    QRgb rgba;

    bool operator==(const ShadowKey& other) const = default;
};

struct ShadowKeyHash {
    size_t operator()(const ShadowKey& key) const noexcept
    {
        return qHashMulti(0, key.radius, key.blur, key.rgba);
    }
};

// Node-based, so references handed out stay valid when entries are added.
using ShadowCache = std::unordered_map<ShadowKey, ShadowImageEntry, ShadowKeyHash>;

ShadowCache& shadowCache()
{
    static ShadowCache cache;
    return cache;
}

// Rounds halves away from zero.
int roundAway(double v)
{
    return int(std::lround(v));
}

} // namespace

void blurAlpha(QImage& image, double sigma)
{
    if (sigma <= 0.1 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);

    // Three sigmas either side hold nearly all of the Gaussian's weight. The blur runs as a
    // horizontal and then a vertical pass: for sigma 6, r is 18, so a pixel costs 2 * 37 samples
    // instead of 37 * 37.
    const int r = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<float> kernel(size_t(2 * r + 1));
    float sum = 0.0f;
    for (int i = -r; i <= r; ++i) {
        const float weight = float(std::exp(-double(i * i) / (2.0 * sigma * sigma)));
        kernel[size_t(i + r)] = weight;
        sum += weight;
    }
    // With weights summing to 1, an evenly filled area keeps its alpha instead of growing lighter
    // or darker.
    for (float& weight : kernel)
        weight /= sum;

    const int w = image.width();
    const int h = image.height();
    std::vector<float> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * size_t(w) + size_t(x)] = float(qAlpha(line[x]));
    }

    // Edge pixels repeat outwards, so a shape touching the border keeps its
    // full strength there.
    std::vector<float> horizontal(alpha.size());
    for (int y = 0; y < h; ++y) {
        const float* row = alpha.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            float value = 0.0f;
            for (int i = -r; i <= r; ++i)
                value += kernel[size_t(i + r)] * row[std::clamp(x + i, 0, w - 1)];
            horizontal[size_t(y) * size_t(w) + size_t(x)] = value;
        }
    }

    // This pass reads only the horizontal buffer, so overwriting the image row by row cannot feed
    // blurred values back in.
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float value = 0.0f;
            for (int i = -r; i <= r; ++i)
                value += kernel[size_t(i + r)]
                    * horizontal[size_t(std::clamp(y + i, 0, h - 1)) * size_t(w) + size_t(x)];
            const int a = std::min(255, std::max(0, int(value + 0.5f)));
            line[x] = qRgba(0, 0, 0, a);
        }
    }
}

const ShadowImageEntry& shadowImage(int radius, int blur, QRgb rgba)
{
    ShadowCache& cache = shadowCache();
    const ShadowKey key {radius, blur, rgba};
    const auto found = cache.find(key);
    if (found != cache.end())
        return found->second;

    const int pad = blur + 1;
    // The straight edge between two corner arcs is 2 * pad + 1 pixels long, which puts the middle
    // column pad pixels from either arc. Radius 8 and blur 12 give pad 13, inner 43, side 69 and
    // slice 34, and 2 * 34 + 1 is 69 again.
    const int inner = 2 * (pad + radius) + 1;
    const int side = inner + 2 * pad;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(pad, pad, inner, inner), radius, radius, Qt::AbsoluteSize);
    }
    // The painter above has to be finished by now, because the blur writes to the pixels directly.
    // With blur 0 this returns at once and the shape stays sharp.
    blurAlpha(image, blur * 0.5);
    {
        // The blurred shape takes the colour; its alpha scales by the colour's.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), QColor::fromRgba(rgba));
    }

    ShadowImageEntry entry;
    entry.image = image;
    entry.slice = radius + 2 * pad;
    entry.pad = pad;
    return cache.emplace(key, std::move(entry)).first->second;
}

void paintBoxShadow(QPainter& painter, const QRectF& rect, double radius, double dy, double blur,
    double spread, const QColor& colour)
{
    // A negative spread can use up the whole rectangle, in which case nothing is drawn.
    const QRectF r = rect.adjusted(-spread, -spread, spread, spread).translated(0.0, dy);
    if (r.width() <= 0.0 || r.height() <= 0.0)
        return;

    // Rounding lets close values share one image: radii 7.6 and 8.4 both use 8. The corner radius
    // follows the spread but stops at 0.
    const ShadowImageEntry& entry =
        shadowImage(std::max(roundAway(radius + spread), 0), std::max(roundAway(blur), 0), colour.rgba());
    // The shape sits pad pixels inside its image, so growing the target by pad puts the shape's
    // edge back on r.
    const QRectF t = r.adjusted(-entry.pad, -entry.pad, entry.pad, entry.pad);
    const double s = entry.slice;
    const double W = entry.image.width();
    // For slice 34 and a target 40 wide, cx is 20: both corners shrink to 20 and the middle column
    // gets no width, so the loop skips it.
    const double cx = std::min(s, t.width() / 2.0);
    const double cy = std::min(s, t.height() / 2.0);

    // Corners keep their size (squeezed when the target is smaller than two
    // slices); the one-pixel middle column and row stretch over the rest.
    const double xs[4] = {t.left(), t.left() + cx, t.right() - cx, t.right()};
    const double ys[4] = {t.top(), t.top() + cy, t.bottom() - cy, t.bottom()};
    const double src[4] = {0.0, s, W - s, W};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF target(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]);
            if (target.width() <= 0.0 || target.height() <= 0.0)
                continue;
            const QRectF source(src[col], src[row], src[col + 1] - src[col], src[row + 1] - src[row]);
            painter.drawImage(target, entry.image, source);
        }
    }
}

} // namespace velt
