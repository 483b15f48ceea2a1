#include "veltui/ambientbackground.h"

#include "veltui/card.h"
#include "veltui/motion.h"
#include "veltui/tokens.h"

#include <QApplication>
#include <QDateTime>
#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace velt {

namespace {

constexpr int kTickMs = 50;
// The glows are soft enough to be computed at an eighth of the resolution
// and scaled up without a visible difference.
constexpr int kGlowScaleDown = 8;
// A glow is redrawn once it could have changed a pixel by this many colour
// levels; smaller steps of a slow, soft glow are not seen.
constexpr double kGlowStepLevels = 3.0;
// The curves are laid out in this space and stretched to the widget.
constexpr double kDesignWidth = 1600.0;
constexpr double kDesignHeight = 1000.0;
// The bands repainted along a curve: about this long, with room for the pen,
// its caps and the antialiasing. Longer bands mean fewer rectangles to clip
// against but more pixels to copy.
constexpr double kBandLength = 128.0;
constexpr int kBandMargin = 3;

struct BlobKey {
    double at;
    double dx;
    double dy;
    double scale;
};

struct Glow {
    QRgb colour;
    double peakAlpha;
    double period;
    double size;
    // Top-left corner of the glow's square: (fx * W + x, fy * H + y).
    double fx, x, fy, y;
    int keyCount;
    BlobKey keys[4];
};

const Glow kGlows[3] = {
    {0xFF4CC2FF, 0.48, 16, 620, 1.0, -480, 0.0, -180, 4,
        {{0, 0, 0, 1.0}, {0.33, -260, 160, 1.25}, {0.66, -80, 260, 0.95}, {1.0, 0, 0, 1.0}}},
    {0xFF4CC2FF, 0.32, 20, 520, 0.0, 180, 1.0, -300, 3,
        {{0, 0, 0, 1.0}, {0.5, 320, -180, 1.2}, {1.0, 0, 0, 1.0}}},
    {0xFFFF2F2C, 0.16, 13, 380, 0.78, -380, 0.92, -380, 3,
        {{0, 0, 0, 1.0}, {0.5, -220, -160, 1.3}, {1.0, 0, 0, 1.0}}},
};

struct CurveLook {
    QRgb colour;
    double width;
    double dash; // px
    double gap; // px
    double loopSeconds; // the dashes travel kDashTravel px per loop
    double direction;
};

const CurveLook kCurveLooks[2] = {
    {0xFF9FC4E3, 1.4, 6, 14, 40, 1.0},
    {0xFFBCD0E2, 1.2, 2, 18, 60, -1.0},
};
constexpr double kCurveOpacity = 0.9;
// A whole number of dash periods, so the loop wraps without a jump.
constexpr double kDashTravel = 2400.0;

QPainterPath curvePath(int index)
{
    QPainterPath path;
    if (index == 0) {
        path.moveTo(-40, 760);
        path.cubicTo(300, 640, 520, 900, 820, 720);
        path.cubicTo(1120, 540, 1300, 420, 1660, 560);
    } else {
        path.moveTo(-40, 820);
        path.cubicTo(340, 700, 560, 960, 860, 780);
        path.cubicTo(1160, 600, 1320, 500, 1660, 640);
    }
    return path;
}

// The largest channel difference between a glow's colour and the window
// background: the colour levels a glow at full strength changes.
double contrast(QRgb colour)
{
    const QRgb bg = tokens::bg.rgb();
    return qMax(qAbs(qRed(colour) - qRed(bg)),
        qMax(qAbs(qGreen(colour) - qGreen(bg)), qAbs(qBlue(colour) - qBlue(bg))));
}

// Paints one glow over an RGB32 image: a radial gradient from the colour at
// the peak alpha in the centre to nothing at the radius.
void paintGlow(QImage& image, const QPointF& centre, double radius, QRgb colour, double peak)
{
    if (radius <= 0)
        return;
    const int top = qMax(0, int(std::floor(centre.y() - radius)));
    const int bottom = qMin(image.height() - 1, int(std::ceil(centre.y() + radius)));
    const int left = qMax(0, int(std::floor(centre.x() - radius)));
    const int right = qMin(image.width() - 1, int(std::ceil(centre.x() + radius)));
    const double red = qRed(colour), green = qGreen(colour), blue = qBlue(colour);
    for (int y = top; y <= bottom; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double dy = y + 0.5 - centre.y();
        for (int x = left; x <= right; ++x) {
            const double dx = x + 0.5 - centre.x();
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (distance >= radius)
                continue;
            const double a = peak * (1.0 - distance / radius);
            const QRgb under = line[x];
            line[x] = qRgb(int(qRed(under) + (red - qRed(under)) * a + 0.5),
                int(qGreen(under) + (green - qGreen(under)) * a + 0.5),
                int(qBlue(under) + (blue - qBlue(under)) * a + 0.5));
        }
    }
}

// Bilinear scaling by eight of an RGB32 image into the target rectangle of
// dst. Destination pixel d samples the source at d / 8 - 7 / 16 (between
// pixel centres), so it reads source pixels up to d / 8 + 1. The weights are
// sixteenths: the sums stay within 16 bits and the inner loop vectorises.
// rows is scratch space kept by the caller.
void scaleUpEightfold(const QImage& src, QImage& dst, const QRect& target, std::vector<quint16>& rows)
{
    const int width = target.width();
    const int bytes = 4 * width;
    rows.resize(size_t(2 * bytes));
    quint16* rowSlots[2] = {rows.data(), rows.data() + bytes};
    int slotRow[2] = {-1, -1};
    // The source index on the near side and the far neighbour's weight.
    auto locate = [](int d, int& s0, int& weight) {
        const int k = d >> 3;
        const int j = d & 7;
        if (j < 4) {
            s0 = k - 1;
            weight = 2 * j + 9;
        } else {
            s0 = k;
            weight = 2 * j - 7;
        }
        if (s0 < 0) {
            s0 = 0;
            weight = 0;
        }
    };
    // A source row scaled horizontally, in sixteenths; the last two stay.
    auto sourceRow = [&](int sy) -> const quint16* {
        for (int s = 0; s < 2; ++s) {
            if (slotRow[s] == sy)
                return rowSlots[s];
        }
        const int slot = slotRow[0] < slotRow[1] ? 0 : 1;
        slotRow[slot] = sy;
        quint16* out = rowSlots[slot];
        const uchar* line = src.constScanLine(sy);
        for (int i = 0; i < width; ++i) {
            int x0, weight;
            locate(target.left() + i, x0, weight);
            const uchar* a = line + 4 * x0;
            for (int c = 0; c < 4; ++c)
                out[4 * i + c] = quint16(a[c] * (16 - weight) + a[c + 4] * weight);
        }
        return out;
    };
    for (int y = target.top(); y <= target.bottom(); ++y) {
        int y0, weight;
        locate(y, y0, weight);
        const quint16* upper = sourceRow(y0);
        const quint16* lower = sourceRow(y0 + 1);
        const quint16 upperWeight = quint16(16 - weight);
        const quint16 lowerWeight = quint16(weight);
        uchar* out = dst.scanLine(y) + 4 * target.left();
        for (int i = 0; i < bytes; ++i)
            out[i] =
                uchar(quint16(quint16(upper[i] * upperWeight) + quint16(lower[i] * lowerWeight) + 128) >> 8);
    }
}

qint64 g_fixedClock = 0;

// A card's opaque area: its rectangle (the border is opaque too) without
// the rounded corners, whose arcs strips of rows follow from inside.
QRegion cardSurface(const QRect& r)
{
    const double radius = kCardCornerRadius;
    const int corner = int(std::ceil(radius));
    QRegion surface(r.adjusted(corner, 0, -corner, 0));
    surface += r.adjusted(0, corner, 0, -corner);
    const int rows[4] = {1, 4, 9, corner};
    for (int k = 0; k < 3; ++k) {
        // Where the arc is at the strip's outer row, and a pixel for the
        // antialiasing.
        const double rise = radius - rows[k];
        const int inset = int(std::ceil(radius - std::sqrt(radius * radius - rise * rise))) + 1;
        const int height = rows[k + 1] - rows[k];
        surface += QRect(r.left() + inset, r.top() + rows[k], r.width() - 2 * inset, height);
        surface += QRect(r.left() + inset, r.bottom() + 1 - rows[k + 1], r.width() - 2 * inset, height);
    }
    return surface;
}

// Adds the surfaces of the visible cards among the descendants of parent
// (at offset, clipped to clip, both in the background's coordinates).
// Hidden subtrees are skipped, and so is anything faded through a graphics
// effect (its own or a sliding page's), which hides nothing.
void addCardSurfaces(const QWidget* parent, const QPoint& offset, const QRect& clip, QRegion& region)
{
    const int corner = int(std::ceil(kCardCornerRadius));
    for (const QObject* child : parent->children()) {
        if (!child->isWidgetType())
            continue;
        const auto* widget = static_cast<const QWidget*>(child);
        if (widget->isHidden() || widget->isWindow() || widget->graphicsEffect())
            continue;
        const QRect r = widget->geometry().translated(offset);
        const QRect visible = r & clip;
        if (visible.isEmpty())
            continue;
        if (qobject_cast<const Card*>(widget)) {
            if (r.width() > 2 * corner && r.height() > 2 * corner)
                region += cardSurface(r).intersected(visible);
            continue;
        }
        addCardSurfaces(widget, r.topLeft(), visible, region);
    }
}

qint64 nowMs()
{
    return g_fixedClock != 0 ? g_fixedClock : QDateTime::currentMSecsSinceEpoch();
}

} // namespace

AmbientBackground::AmbientBackground(QWidget* parent)
    : QWidget(parent), timer(new QTimer(this)), startMs(nowMs())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer->setInterval(kTickMs);
    connect(timer, &QTimer::timeout, this, &AmbientBackground::tick);
    connect(Motion::instance(), &Motion::reducedChanged, this, [this] {
        syncTimer();
        update();
    });
    // Any input to the program shows someone is there; the window's state
    // and exposure come by the same way.
    qApp->installEventFilter(this);
}

AmbientBackground::GlowPlace AmbientBackground::placeGlow(int index, double t, const QSizeF& size)
{
    const Glow& glow = kGlows[qBound(0, index, 2)];
    const double p = std::fmod(t, glow.period) / glow.period;
    double dx = 0, dy = 0, scale = 1.0;
    for (int i = 0; i + 1 < glow.keyCount; ++i) {
        const BlobKey& a = glow.keys[i];
        const BlobKey& b = glow.keys[i + 1];
        if (a.at <= p && p <= b.at) {
            static const QEasingCurve sine(QEasingCurve::InOutSine);
            const double e = sine.valueForProgress((p - a.at) / (b.at - a.at));
            dx = a.dx + (b.dx - a.dx) * e;
            dy = a.dy + (b.dy - a.dy) * e;
            scale = a.scale + (b.scale - a.scale) * e;
            break;
        }
    }
    const double left = glow.fx * size.width() + glow.x;
    const double top = glow.fy * size.height() + glow.y;
    return {QPointF(left + glow.size / 2 + dx, top + glow.size / 2 + dy), glow.size / 2 * scale};
}

void AmbientBackground::setClockForTesting(qint64 msSinceEpoch)
{
    g_fixedClock = msSinceEpoch;
}

bool AmbientBackground::onScreen() const
{
    return !window()->isMinimized() && !unexposed;
}

// Whether the frames follow the clock; otherwise the still frame at t = 0.
bool AmbientBackground::showsMotion() const
{
    return isVisible() && Motion::enabled();
}

void AmbientBackground::syncTimer()
{
    const bool seen = isVisible() && Motion::enabled() && onScreen();
    // Coming back into view is the user's doing: it ends the rest.
    if (!seen && resting)
        endRest(nowMs());
    const bool run = seen && !resting;
    if (run && !timer->isActive()) {
        // Resume at the phase of the clock, not at the one last shown.
        const qint64 now = nowMs();
        lastInputMs = now;
        const double phase = double(now - startMs - restedMs) / 1000.0;
        if (phase != seconds)
            update();
        seconds = phase;
        curveSeconds = seconds;
        for (double& t : glowSeconds)
            t = seconds;
        timer->start();
    } else if (!run && timer->isActive()) {
        timer->stop();
    }
}

void AmbientBackground::noteInput()
{
    lastInputMs = nowMs();
    if (resting) {
        endRest(lastInputMs);
        syncTimer();
    }
}

// The time spent resting does not count on the animation's clock.
void AmbientBackground::endRest(qint64 now)
{
    resting = false;
    restedMs += now - restStartMs;
}

// The application's event filter sees the events of these two as well.
void AmbientBackground::watchWindow()
{
    watchedWidget = window();
    watchedWindow = watchedWidget->windowHandle();
}

bool AmbientBackground::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        noteInput();
        break;
    case QEvent::Expose:
        if (watched == watchedWindow) {
            unexposed = !watchedWindow->isExposed();
            syncTimer();
        }
        break;
    case QEvent::WindowStateChange:
        if (watched == watchedWidget)
            syncTimer();
        break;
    default:
        break;
    }
    return false;
}

void AmbientBackground::tick()
{
    if (!onScreen()) {
        syncTimer();
        return;
    }
    const qint64 now = nowMs();
    seconds = double(now - startMs - restedMs) / 1000.0;
    if (now - lastInputMs >= kRestAfterMs) {
        // This frame is the one it rests on; the next input goes on from it.
        resting = true;
        restStartMs = now;
        timer->stop();
        for (double& t : glowSeconds)
            t = seconds;
        update();
        return;
    }

    // A glow's alpha falls linearly to its rim, so moving it by d px (centre
    // and radius together) changes a pixel's alpha by at most peak * d / r.
    QRegion moved;
    for (int i = 0; i < 3; ++i) {
        const GlowPlace now = placeGlow(i, seconds, size());
        const GlowPlace shown = placeGlow(i, glowSeconds[i], size());
        const double shift = QLineF(now.centre, shown.centre).length() + std::abs(now.radius - shown.radius);
        const double levels = kGlows[i].peakAlpha * contrast(kGlows[i].colour) * shift
            / qMax(1.0, qMin(now.radius, shown.radius));
        if (levels >= kGlowStepLevels) {
            moved += glowBounds(i, glowSeconds[i]);
            moved += glowBounds(i, seconds);
            glowSeconds[i] = seconds;
        }
    }
    // What cards hide need not be repainted: the cards and everything on
    // them would be repainted with it.
    hidden = hiddenByCards();
    if (!moved.isEmpty())
        update(moved.subtracted(hidden));
    updateCurves();
}

// Repaints where the dashes were and where they are now, unless they have
// not moved since the last repaint.
void AmbientBackground::updateCurves()
{
    const bool resized = curveSize != size();
    prepareCurves();
    QRegion region = resized ? curveRegion : QRegion();
    for (int i = 0; i < 2 && !resized; ++i) {
        const CurveLook& look = kCurveLooks[i];
        const double period = look.dash + look.gap;
        // The pattern repeats every period, so only the shift within one
        // period tells where the dashes were.
        const double shift = std::remainder(dashOffset(i, seconds) - dashOffset(i, curveSeconds), period);
        addDashSweeps(curves[i], look.dash, period, dashOffset(i, seconds), shift, region);
    }
    curveSeconds = seconds;
    if (!region.isEmpty())
        update(region.subtracted(hidden));
}

// The dash offset of curve i at t seconds, in px along the curve.
double AmbientBackground::dashOffset(int curve, double t)
{
    const CurveLook& look = kCurveLooks[curve];
    return look.direction * std::fmod(t, look.loopSeconds) / look.loopSeconds * kDashTravel;
}

// Adds the area each dash sweeps when the pattern's phase moves by shift to
// offset. A dash from s to s + dash came from s + shift.
void AmbientBackground::addDashSweeps(
    const Curve& curve, double dash, double period, double offset, double shift, QRegion& region) const
{
    const int count = int(curve.points.size());
    if (count < 2 || shift == 0)
        return;
    const double total = curve.lengths.last();
    const double phase = offset - std::floor(offset / period) * period;
    const double back = qMin(shift, 0.0);
    const double ahead = qMax(shift, 0.0);
    int segment = 0;
    for (double s = -phase - period; s + back < total; s += period) {
        const double a = qMax(s + back, 0.0);
        const double b = qMin(s + ahead + dash, total);
        if (b <= a)
            continue;
        while (segment + 2 < count && curve.lengths[segment + 1] < a)
            ++segment;
        // The swept part of the curve: its ends and the points between.
        auto pointAt = [&curve](int k, double at) {
            const double from = curve.lengths[k];
            const double span = curve.lengths[k + 1] - from;
            const double f = span > 0 ? qBound(0.0, (at - from) / span, 1.0) : 0.0;
            return curve.points[k] + (curve.points[k + 1] - curve.points[k]) * f;
        };
        QPointF p = pointAt(segment, a);
        double left = p.x(), right = p.x(), top = p.y(), bottom = p.y();
        int k = segment;
        while (k + 2 < count && curve.lengths[k + 1] < b) {
            ++k;
            const QPointF q = curve.points[k];
            left = qMin(left, q.x());
            right = qMax(right, q.x());
            top = qMin(top, q.y());
            bottom = qMax(bottom, q.y());
        }
        p = pointAt(k, b);
        left = qMin(left, p.x());
        right = qMax(right, p.x());
        top = qMin(top, p.y());
        bottom = qMax(bottom, p.y());
        region += QRectF(QPointF(left, top), QPointF(right, bottom))
                      .toAlignedRect()
                      .adjusted(-kBandMargin, -kBandMargin, kBandMargin, kBandMargin)
                      .intersected(rect());
    }
}

// The widget area the visible cards above cover with their opaque surface,
// clipped by the widgets they lie in (a scroll area's viewport).
QRegion AmbientBackground::hiddenByCards() const
{
    QRegion region;
    addCardSurfaces(this, QPoint(0, 0), rect(), region);
    return region;
}

// The widget pixels one glow can touch at t: its circle and the reach of the
// scaling from the small layer.
QRect AmbientBackground::glowBounds(int glow, double t) const
{
    const GlowPlace place = placeGlow(glow, t, size());
    const double reach = place.radius + 2 * kGlowScaleDown + 2;
    return QRectF(place.centre.x() - reach, place.centre.y() - reach, 2 * reach, 2 * reach)
        .toAlignedRect()
        .intersected(rect());
}

// Brings the glow layer to the times the glows are shown at where the
// paint needs it. Where a glow moved, the layer is marked stale; a stale
// part is scaled up only when it is painted, so the parts under the cards
// cost nothing until they are uncovered. Returns the widget area that
// changed.
QRegion AmbientBackground::updateGlowLayer(const QRegion& needed)
{
    const bool animating = showsMotion();
    double wanted[3];
    for (int i = 0; i < 3; ++i)
        wanted[i] = animating ? glowSeconds[i] : 0.0;

    const double dpr = devicePixelRatio();
    const QSize device = (QSizeF(size()) * dpr).toSize();
    QRegion changed;
    bool moved = false;
    if (glowLayer.size() != device || glowLayer.devicePixelRatio() != dpr) {
        glowLayer = QImage(device, QImage::Format_RGB32);
        glowLayer.setDevicePixelRatio(dpr);
        changed = rect();
        moved = true;
    } else {
        for (int i = 0; i < 3; ++i) {
            if (layerSeconds[i] != wanted[i]) {
                changed += glowBounds(i, layerSeconds[i]);
                changed += glowBounds(i, wanted[i]);
                moved = true;
            }
        }
    }

    // The small layer covers the widget's device pixels at an eighth of the
    // resolution, with one pixel more past the far edges for the scaling.
    const double scale = dpr / kGlowScaleDown;
    if (moved) {
        const QSize small(device.width() / kGlowScaleDown + 2, device.height() / kGlowScaleDown + 2);
        if (glowSmall.size() != small)
            glowSmall = QImage(small, QImage::Format_RGB32);
        glowSmall.fill(tokens::bg.rgb());
        for (int i = 0; i < 3; ++i) {
            const GlowPlace place = placeGlow(i, wanted[i], size());
            paintGlow(
                glowSmall, place.centre * scale, place.radius * scale, kGlows[i].colour, kGlows[i].peakAlpha);
            layerSeconds[i] = wanted[i];
        }
        layerStale += changed;
    }

    const QRegion scaleNow = layerStale.intersected(needed);
    if (!scaleNow.isEmpty()) {
        const QRect deviceRect(QPoint(0, 0), device);
        for (const QRect& r : scaleNow) {
            const QRect target = QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr)
                                     .toAlignedRect()
                                     .intersected(deviceRect);
            if (!target.isEmpty())
                scaleUpEightfold(glowSmall, glowLayer, target, scaleRows);
        }
        layerStale -= scaleNow;
    }
    return changed;
}

void AmbientBackground::prepareCurves()
{
    if (curveSize == size())
        return;
    curveSize = size();
    const QTransform toWidget = QTransform::fromScale(width() / kDesignWidth, height() / kDesignHeight);
    QList<QRect> bands;
    for (int i = 0; i < 2; ++i) {
        Curve& curve = curves[i];
        const QList<QPolygonF> polygons = curvePath(i).toSubpathPolygons(toWidget);
        curve.points = polygons.isEmpty() ? QPolygonF() : polygons.first();
        curve.lengths.resize(curve.points.size());
        double length = 0;
        double bandLength = 0;
        double left = 0, top = 0, right = 0, bottom = 0;
        for (int k = 0; k < curve.points.size(); ++k) {
            const QPointF p = curve.points[k];
            if (k == 0) {
                left = right = p.x();
                top = bottom = p.y();
            } else {
                const double step = QLineF(curve.points[k - 1], p).length();
                length += step;
                bandLength += step;
                left = qMin(left, p.x());
                right = qMax(right, p.x());
                top = qMin(top, p.y());
                bottom = qMax(bottom, p.y());
            }
            curve.lengths[k] = length;
            if (k > 0 && (bandLength >= kBandLength || k + 1 == curve.points.size())) {
                bands.append(QRectF(QPointF(left, top), QPointF(right, bottom))
                                 .toAlignedRect()
                                 .adjusted(-kBandMargin, -kBandMargin, kBandMargin, kBandMargin));
                // The next band starts where this one ends.
                left = right = p.x();
                top = bottom = p.y();
                bandLength = 0;
            }
        }
    }
    curveRegion = QRegion();
    for (const QRect& band : bands)
        curveRegion += band.intersected(rect());
}

// The dashes along one curve at a dash offset, as chords of the flattened
// curve: a square-capped pen extends each by half its width on both ends, as
// the pen's own dashing would. offset is the pattern's phase at the curve's
// start.
void AmbientBackground::collectDashes(const Curve& curve, double dash, double period, double offset)
{
    dashes.clear();
    const int count = int(curve.points.size());
    if (count < 2)
        return;
    const double total = curve.lengths.last();
    int segment = 0;
    auto pointAt = [&](double s) {
        while (segment + 2 < count && curve.lengths[segment + 1] < s)
            ++segment;
        const double from = curve.lengths[segment];
        const double span = curve.lengths[segment + 1] - from;
        const double f = span > 0 ? qBound(0.0, (s - from) / span, 1.0) : 0.0;
        return curve.points[segment] + (curve.points[segment + 1] - curve.points[segment]) * f;
    };
    const double phase = offset - std::floor(offset / period) * period;
    for (double s = -phase; s < total; s += period) {
        const double a = qMax(s, 0.0);
        const double b = qMin(s + dash, total);
        if (b <= a)
            continue;
        // In this order: pointAt only walks forward.
        const QPointF from = pointAt(a);
        const QPointF to = pointAt(b);
        dashes.append(QLineF(from, to));
    }
}

void AmbientBackground::paintEvent(QPaintEvent* event)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    const QRegion changed = updateGlowLayer(event->region());
    // A paint that did not ask for changed pixels still has to show them
    // (what the cards hide is scaled up when it is uncovered).
    const QRegion missed = changed.subtracted(event->region()).subtracted(hidden);
    if (!missed.isEmpty())
        update(missed);
    const double dpr = devicePixelRatio();
    for (const QRect& r : event->region()) {
        const QRectF source(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr);
        painter.drawImage(QPointF(r.topLeft()), glowLayer, source);
    }

    prepareCurves();
    // A repaint for a widget above rarely reaches the curves.
    if (!event->region().intersects(curveRegion))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = showsMotion() ? seconds : 0.0;
    for (int i = 0; i < 2; ++i) {
        const CurveLook& look = kCurveLooks[i];
        collectDashes(curves[i], look.dash, look.dash + look.gap, dashOffset(i, t));
        QColor colour = QColor::fromRgba(look.colour);
        colour.setAlphaF(float(kCurveOpacity));
        painter.setPen(QPen(colour, look.width, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
        painter.drawLines(dashes);
    }
}

void AmbientBackground::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Until the window system says otherwise a shown window counts as seen.
    if (!event->spontaneous())
        unexposed = false;
    watchWindow();
    syncTimer();
}

void AmbientBackground::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    syncTimer();
}

void AmbientBackground::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}

} // namespace velt
