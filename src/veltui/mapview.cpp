#include "veltui/mapview.h"

#include "profiles/appsettings.h"
#include "veltui/focusring.h"
#include "veltui/theme.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velt {

namespace {

const QString kTileBaseUrlKey = QStringLiteral("map/tileBaseUrl");
// Any server of the OpenStreetMap z/x/y scheme can take its place.
const QString kDefaultTileBaseUrl = QStringLiteral("https://tile.openstreetmap.org");
constexpr qint64 kDiskCacheBytes = 200LL * 1024 * 1024;
constexpr int kMemoryCacheTiles = 256;
constexpr double kMaxLatitude = 85.05112878;
constexpr double kTrailStepDeg = 1e-5;
constexpr double kCornerRadius = 12.0;

QString attributionText()
{
    return QStringLiteral("© OpenStreetMap contributors");
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// Floor division for tile columns and rows left of or above the origin.
int floorDiv(double value, int size)
{
    return int(std::floor(value / size));
}

} // namespace

MapView::MapView(QWidget* parent)
    : QWidget(parent),
      nam(new QNetworkAccessManager(this)),
      tileCache(kMemoryCacheTiles),
      attributionFont(velt::font(10.5, 400))
{
    setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);

    auto* diskCache = new QNetworkDiskCache(nam);
    diskCache->setCacheDirectory(
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/map-tiles"));
    diskCache->setMaximumCacheSize(kDiskCacheBytes);
    nam->setCache(diskCache);

    tileBaseUrl = quorvex::AppSettings::value(kTileBaseUrlKey, kDefaultTileBaseUrl).toString().trimmed();
    while (tileBaseUrl.endsWith(QLatin1Char('/')))
        tileBaseUrl.chop(1);
    userAgent = QStringLiteral("DrovaneVelt/%1 (RC car GPS map)")
                    .arg(QCoreApplication::applicationVersion())
                    .toUtf8();

    const QFontMetricsF metrics(attributionFont);
    attributionSize = QSizeF(metrics.horizontalAdvance(attributionText()) + 12, metrics.height() + 4);
    trailPoints.reserve(kMaxTrailPoints);
}

QSize MapView::sizeHint() const
{
    return {320, 240};
}

QSize MapView::minimumSizeHint() const
{
    return {200, 160};
}

QString MapView::tileKey(int z, int x, int y)
{
    return QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
}

MapView::TileId MapView::tileId(int z, int x, int y)
{
    // x and y stay below 2^19 at the deepest zoom.
    return (TileId(quint32(z)) << 48) | (TileId(quint32(x) & 0xFFFFFF) << 24) | TileId(quint32(y) & 0xFFFFFF);
}

void MapView::setFix(double latitude, double longitude, double headingDeg, bool moving)
{
    const bool hadFix = m_hasFix;
    this->latitude = latitude;
    this->longitude = longitude;
    heading = headingDeg;
    this->moving = moving;
    m_hasFix = true;

    if (m_trail.isEmpty() || std::abs(m_trail.last().x() - longitude) > kTrailStepDeg
        || std::abs(m_trail.last().y() - latitude) > kTrailStepDeg) {
        m_trail.append(QPointF(longitude, latitude));
        if (m_trail.size() > kMaxTrailPoints)
            m_trail.remove(0, m_trail.size() - kMaxTrailPoints);
    }

    if (!hadFix) {
        m_follow = true;
        // The controls are there now, and the keys that do their work.
        setFocusPolicy(Qt::TabFocus);
    }
    if (m_follow)
        m_center = toWorld(latitude, longitude);
    update();
}

QPointF MapView::toWorld(double latitude, double longitude) const
{
    const double size = std::ldexp(double(kTileSize), m_zoom);
    const double lat = std::clamp(latitude, -kMaxLatitude, kMaxLatitude);
    const double phi = lat * std::numbers::pi / 180.0;
    return {(longitude + 180.0) / 360.0 * size,
        (1.0 - std::asinh(std::tan(phi)) / std::numbers::pi) * 0.5 * size};
}

void MapView::setZoomAt(int zoom, const QPointF& anchor)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == m_zoom)
        return;
    const double factor = std::ldexp(1.0, zoom - m_zoom);
    m_zoom = zoom;
    if (m_follow && m_hasFix) {
        m_center = toWorld(latitude, longitude);
    } else {
        const QPointF half(width() / 2.0, height() / 2.0);
        m_center = (m_center - half + anchor) * factor - anchor + half;
    }
    update();
}

void MapView::requestTile(int z, int x, int y)
{
    const TileId id = tileId(z, x, y);
    if (pending.contains(id) || failed.contains(id))
        return;
    pending.insert(id);

    QNetworkRequest request(QUrl(tileBaseUrl + QLatin1Char('/') + tileKey(z, x, y) + QStringLiteral(".png")));
    request.setRawHeader("User-Agent", userAgent);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply* reply = nam->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, id] { onTileFinished(reply, id); });
}

void MapView::onTileFinished(QNetworkReply* reply, TileId id)
{
    reply->deleteLater();
    pending.remove(id);
    if (reply->error() == QNetworkReply::NoError) {
        QImage image;
        if (image.loadFromData(reply->readAll())) {
            tileCache.insert(id, new QPixmap(QPixmap::fromImage(std::move(image))), 1);
            update();
            return;
        }
    }
    // Not asked for again while this view lives; its parent or the background shows instead.
    failed.insert(id);
}

QRectF MapView::controlRect(int index) const
{
    return {width() - 40.0, 10.0 + 36.0 * index, 30.0, 30.0};
}

int MapView::controlAt(const QPointF& pos) const
{
    if (!m_hasFix)
        return -1;
    for (int i = 0; i < 3; ++i) {
        if (controlRect(i).contains(pos))
            return i;
    }
    return -1;
}

void MapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF pos = event->position();
    if (pressControl(controlAt(pos)))
        return;
    if (m_hasFix) {
        dragging = true;
        lastDragPos = pos;
        setCursor(Qt::ClosedHandCursor);
    }
}

bool MapView::pressControl(int control)
{
    const QPointF middle(width() / 2.0, height() / 2.0);
    switch (control) {
    case 0:
        setZoomAt(m_zoom + 1, middle);
        return true;
    case 1:
        setZoomAt(m_zoom - 1, middle);
        return true;
    case 2:
        m_follow = true;
        if (m_hasFix)
            m_center = toWorld(latitude, longitude);
        update();
        return true;
    default:
        return false;
    }
}

void MapView::panBy(const QPointF& delta)
{
    m_center += delta;
    m_follow = false;
    update();
}

void MapView::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
    if (dragging) {
        dragging = false;
        setCursor(Qt::OpenHandCursor);
    }
}

void MapView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_hasFix)
        return;
    // A quick second click on a control counts as another press of it.
    if (controlAt(event->position()) >= 0) {
        mousePressEvent(event);
        return;
    }
    setZoomAt(m_zoom + 1, event->position());
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    if (dragging) {
        const QPointF delta = pos - lastDragPos;
        lastDragPos = pos;
        if (!delta.isNull())
            panBy(-delta);
        return;
    }
    const int control = controlAt(pos);
    if (control != hoverControl) {
        hoverControl = control;
        setCursor(control >= 0 ? Qt::PointingHandCursor : Qt::OpenHandCursor);
        update();
    }
}

void MapView::wheelEvent(QWheelEvent* event)
{
    if (!m_hasFix) {
        event->ignore(); // the page around may scroll instead
        return;
    }
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        setZoomAt(m_zoom + steps, event->position());
    event->accept();
}

void MapView::keyPressEvent(QKeyEvent* event)
{
    // The painted controls' keys, and the arrows for a drag.
    constexpr double kPanStep = 64.0;
    switch (m_hasFix ? event->key() : Qt::Key_unknown) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        pressControl(0);
        return;
    case Qt::Key_Minus:
        pressControl(1);
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pressControl(2);
        return;
    case Qt::Key_Left:
        panBy({-kPanStep, 0});
        return;
    case Qt::Key_Right:
        panBy({kPanStep, 0});
        return;
    case Qt::Key_Up:
        panBy({0, -kPanStep});
        return;
    case Qt::Key_Down:
        panBy({0, kPanStep});
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
}

void MapView::leaveEvent(QEvent* event)
{
    if (hoverControl != -1) {
        hoverControl = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

void MapView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QPainterPath clip;
    clip.addRoundedRect(area, kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);
    painter.fillRect(area, tokens::surface2);

    if (!m_hasFix) {
        paintWaiting(painter);
        return;
    }

    const QPointF topLeft = m_center - QPointF(width() / 2.0, height() / 2.0);
    paintTiles(painter, topLeft);
    if (velt::isDark())
        painter.fillRect(area, withAlpha(tokens::bg, 0.35));
    paintTrail(painter, topLeft);
    paintMarker(painter, topLeft);
    paintControls(painter);
    paintAttribution(painter);
    if (hasFocus()) {
        painter.setClipping(false);
        paintFocusRing(painter, area, kCornerRadius);
    }
}

void MapView::paintWaiting(QPainter& painter)
{
    const QRect r = rect();
    painter.setPen(tokens::ink2);
    painter.setFont(velt::font(14, 500));
    painter.drawText(r.adjusted(16, 0, -16, -14), Qt::AlignCenter, tr("Waiting for a GPS fix"));
    painter.setPen(tokens::ink3);
    painter.setFont(velt::font(12.5, 400));
    painter.drawText(r.adjusted(16, 30, -16, 0), Qt::AlignCenter | Qt::TextWordWrap,
        tr("The car appears here once the receiver has a fix"));
}

void MapView::paintTiles(QPainter& painter, const QPointF& topLeft)
{
    const int n = 1 << m_zoom;
    const int firstColumn = floorDiv(topLeft.x(), kTileSize);
    const int lastColumn = floorDiv(topLeft.x() + width(), kTileSize);
    const int firstRow = floorDiv(topLeft.y(), kTileSize);
    const int lastRow = floorDiv(topLeft.y() + height(), kTileSize);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);

    for (int row = firstRow; row <= lastRow; ++row) {
        if (row < 0 || row >= n)
            continue; // above and below the world the background shows
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const int x = ((column % n) + n) % n; // the world repeats sideways
            const QRectF target(column * double(kTileSize) - topLeft.x(),
                row * double(kTileSize) - topLeft.y(), kTileSize, kTileSize);
            if (const QPixmap* tile = tileCache.object(tileId(m_zoom, x, row))) {
                painter.drawPixmap(target.topLeft(), *tile);
                continue;
            }
            requestTile(m_zoom, x, row);
            // Until the tile arrives, the matching quarter of its parent stands in.
            if (const QPixmap* parentTile = tileCache.object(tileId(m_zoom - 1, x / 2, row / 2))) {
                const QRectF quarter((x % 2) * 128.0, (row % 2) * 128.0, 128.0, 128.0);
                painter.drawPixmap(target, *parentTile, quarter);
            }
        }
    }
}

void MapView::paintTrail(QPainter& painter, const QPointF& topLeft)
{
    if (m_trail.size() < 2)
        return;
    trailPoints.clear();
    for (const QPointF& point : std::as_const(m_trail))
        trailPoints.append(toWorld(point.y(), point.x()) - topLeft);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(Qt::white, 0.8), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(trailPoints.constData(), int(trailPoints.size()));
    painter.setPen(QPen(tokens::accent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(trailPoints.constData(), int(trailPoints.size()));
}

void MapView::paintMarker(QPainter& painter, const QPointF& topLeft)
{
    const QPointF at = toWorld(latitude, longitude) - topLeft;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(tokens::red, 0.18));
    painter.drawEllipse(at, 20.0, 20.0);

    painter.setPen(QPen(Qt::white, 2.5));
    painter.setBrush(tokens::red);
    if (moving) {
        static const QPointF arrow[] = {{0, -11}, {8, 9}, {0, 4}, {-8, 9}};
        painter.save();
        painter.translate(at);
        painter.rotate(heading);
        painter.drawPolygon(arrow, 4);
        painter.restore();
    } else {
        painter.drawEllipse(at, 7.5, 7.5);
    }
}

void MapView::paintControls(QPainter& painter)
{
    for (int i = 0; i < 3; ++i) {
        const QRectF box = controlRect(i);
        painter.setPen(QPen(tokens::border, 1));
        painter.setBrush(i == hoverControl ? tokens::surface2 : tokens::surface);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);

        const QColor glyph = (i == 2 && m_follow) ? tokens::accent : tokens::ink;
        painter.setPen(QPen(glyph, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        const QPointF c = box.center();
        if (i <= 1)
            painter.drawLine(c + QPointF(-6, 0), c + QPointF(6, 0));
        if (i == 0)
            painter.drawLine(c + QPointF(0, -6), c + QPointF(0, 6));
        if (i == 2) {
            painter.drawEllipse(c, 5.5, 5.5);
            painter.drawLine(c + QPointF(0, -7), c + QPointF(0, -10));
            painter.drawLine(c + QPointF(0, 7), c + QPointF(0, 10));
            painter.drawLine(c + QPointF(-7, 0), c + QPointF(-10, 0));
            painter.drawLine(c + QPointF(7, 0), c + QPointF(10, 0));
            painter.setPen(Qt::NoPen);
            painter.setBrush(glyph);
            painter.drawEllipse(c, 2.0, 2.0);
        }
    }
}

void MapView::paintAttribution(QPainter& painter)
{
    const QRectF box(
        QPointF(width() - attributionSize.width(), height() - attributionSize.height()), attributionSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(tokens::surface, 0.8));
    painter.drawRect(box);
    painter.setFont(attributionFont);
    painter.setPen(tokens::ink2);
    painter.drawText(box, Qt::AlignCenter, attributionText());
}

} // namespace velt
