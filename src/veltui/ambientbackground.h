#pragma once

#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRegion>
#include <QWidget>

#include <vector>

class QTimer;

namespace velt {

// The window background behind the title bar, sidebar, header and pages:
// the background colour with three soft glows drifting on their own loops
// and two thin dashed curves whose dashes flow along them. It animates
// while visible with motion on and shows one still frame otherwise.
//
// Repainting the whole window 20 times a second would cost a tenth of a
// core. Instead the glows are computed at an eighth of the resolution and
// scaled up into a cached layer; a glow is redrawn there (and the window
// repainted) only where it has moved by a visible step, and otherwise only
// the narrow bands along the curves are repainted.
class AmbientBackground : public QWidget {
    Q_OBJECT

public:
    explicit AmbientBackground(QWidget* parent = nullptr);

    // Runs the timer exactly while the widget is visible and motion is on.
    void syncTimer();

    // Where glow 0, 1 or 2 sits at t seconds in a widget of the given size.
    struct GlowPlace {
        QPointF centre;
        double radius = 0.0;
    };
    static GlowPlace placeGlow(int glow, double t, const QSizeF& size);

    // Lets tests fix the clock (milliseconds since the epoch); 0 returns to
    // the real one.
    static void setClockForTesting(qint64 msSinceEpoch);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Curve {
        QPolygonF points; // flattened, in widget coordinates
        QList<double> lengths; // arc length at each point
    };

    void tick();
    QRect glowBounds(int glow, double t) const;
    QRegion hiddenByCards() const;
    QRegion updateGlowLayer(const QRegion& needed);
    void prepareCurves();
    void collectDashes(const Curve& curve, double dash, double period, double offset);

    QTimer* timer = nullptr;
    qint64 startMs = 0;
    double seconds = 0.0;

    // The time each glow is shown at while animating; it follows seconds in
    // visible steps.
    double glowSeconds[3] = {0.0, 0.0, 0.0};
    // The background colour and the glows at layerSeconds, at device
    // resolution, scaled up from glowSmall.
    QImage glowLayer;
    QImage glowSmall;
    double layerSeconds[3] = {-1.0, -1.0, -1.0};
    QRegion layerStale; // where glowLayer is behind glowSmall
    std::vector<quint16> scaleRows; // scratch of the scaling

    QSize curveSize;
    Curve curves[2];
    QRegion curveRegion; // the bands the dashes can touch
    QRegion hidden; // under the cards, as of the last tick
    QList<QLineF> dashes; // reused by every paint
};

} // namespace velt
