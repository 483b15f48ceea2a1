#pragma once

#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QRegion>
#include <QWidget>

#include <vector>

class QTimer;
class QWindow;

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
// where the curves' dashes were and are now.
//
// Nobody sees it move while the window is minimized or not exposed, so it
// stops then; and after a minute without keyboard, mouse or wheel input to
// the program it comes to rest on its present frame and carries on from
// there at the next input.
class AmbientBackground : public QWidget {
    Q_OBJECT

public:
    explicit AmbientBackground(QWidget* parent = nullptr);

    // Runs the timer exactly while the widget is visible, motion is on, the
    // window is shown on screen (not minimized, exposed) and the user has
    // not been away for the rest spell.
    void syncTimer();

    // Without input for this long the animation rests.
    static constexpr qint64 kRestAfterMs = 60000;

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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Curve {
        QPolygonF points; // flattened, in widget coordinates
        QList<double> lengths; // arc length at each point
    };

    void tick();
    bool onScreen() const;
    bool showsMotion() const;
    void watchWindow();
    void noteInput();
    void endRest(qint64 now);
    QRect glowBounds(int glow, double t) const;
    QRegion hiddenByCards() const;
    QRegion updateGlowLayer(const QRegion& needed);
    void prepareCurves();
    void updateCurves();
    static double dashOffset(int curve, double t);
    void addDashSweeps(
        const Curve& curve, double dash, double period, double offset, double shift, QRegion& region) const;
    void collectDashes(const Curve& curve, double dash, double period, double offset);

    QTimer* timer = nullptr;
    qint64 startMs = 0;
    double seconds = 0.0;
    // The time spent at rest; the animation's clock leaves it out so that
    // it goes on from the frame it rested on.
    qint64 restedMs = 0;
    qint64 restStartMs = 0;
    bool resting = false;
    qint64 lastInputMs = 0;
    // The top-level widget and its window whose state and exposure decide
    // whether anyone can see the motion.
    QPointer<QWidget> watchedWidget;
    QPointer<QWindow> watchedWindow;
    bool unexposed = false; // as the window system last said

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
    double curveSeconds = 0.0; // the time of the dashes last repainted
    QRegion hidden; // under the cards, as of the last tick
    QList<QLineF> dashes; // reused by every paint
};

} // namespace velt
