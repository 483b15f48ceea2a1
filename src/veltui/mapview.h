#pragma once

#include <QCache>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;

namespace velt {

// The small slippy map of the car page: web-mercator raster tiles around the
// car's GPS position, the driven trail, the car marker and three painted
// controls (zoom in, zoom out, follow the car). Tiles come from the server
// in the setting "map/tileBaseUrl" through a disk cache and a memory cache;
// painting only draws what is cached and asks for the rest. Once there is a
// fix it is a stop of the keyboard's Tab chain: + and - zoom, the arrows
// move the map, Space or Enter follows the car again.
class MapView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinZoom = 3;
    static constexpr int kMaxZoom = 19;
    static constexpr int kTileSize = 256;
    static constexpr int kMaxTrailPoints = 3000;

    explicit MapView(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // One GPS fix; moving draws the heading arrow instead of the dot.
    void setFix(double latitude, double longitude, double headingDeg, bool moving);

    // World pixel position at the current zoom.
    QPointF toWorld(double latitude, double longitude) const;
    // Changes the zoom, keeping the world point under anchor (a widget point)
    // in place unless the view follows the car.
    void setZoomAt(int zoom, const QPointF& anchor);
    // Starts one tile download unless it is pending or has failed.
    void requestTile(int z, int x, int y);
    // The painted control under pos (0 zoom in, 1 zoom out, 2 follow), or -1.
    int controlAt(const QPointF& pos) const;
    // Zoom in, zoom out or follow (0, 1, 2), as a click on that control;
    // false for any other number.
    bool pressControl(int control);
    // Moves the view by `delta` pixels; the map no longer follows the car.
    void panBy(const QPointF& delta);

    static QString tileKey(int z, int x, int y);

    int zoom() const { return m_zoom; }
    QPointF center() const { return m_center; }
    bool follow() const { return m_follow; }
    bool hasFix() const { return m_hasFix; }
    // Driven positions as (longitude, latitude), oldest first.
    const QList<QPointF>& trail() const { return m_trail; }
    // Tiles on their way from the server or the disk cache.
    int pendingTileCount() const { return int(pending.size()); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Tiles are looked up by a packed (z, x, y) so painting formats no text.
    using TileId = quint64;
    static TileId tileId(int z, int x, int y);

    void onTileFinished(QNetworkReply* reply, TileId id);
    QRectF controlRect(int index) const;
    void paintWaiting(QPainter& painter);
    void paintTiles(QPainter& painter, const QPointF& topLeft);
    void paintTrail(QPainter& painter, const QPointF& topLeft);
    void paintMarker(QPainter& painter, const QPointF& topLeft);
    void paintControls(QPainter& painter);
    void paintAttribution(QPainter& painter);

    QNetworkAccessManager* nam;
    QCache<TileId, QPixmap> tileCache;
    QSet<TileId> pending;
    QSet<TileId> failed;
    bool m_hasFix = false;
    double latitude = 0.0;
    double longitude = 0.0;
    double heading = 0.0;
    bool moving = false;
    QList<QPointF> m_trail;
    int m_zoom = 16;
    QPointF m_center;
    bool m_follow = true;
    bool dragging = false;
    QPointF lastDragPos;
    int hoverControl = -1;

    QString tileBaseUrl;
    QByteArray userAgent;
    QFont attributionFont;
    QSizeF attributionSize;
    QList<QPointF> trailPoints; // reused by every paint
};

} // namespace velt
