#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace velt {

// A vertical level bar filling upward for 0..1, with an optional horizontal
// marker line. When animated, changes glide over 300 ms while it is visible
// and motion is on.
class VMeter : public QWidget {
public:
    // width 0 leaves the width to the layout.
    explicit VMeter(QWidget* parent = nullptr, int width = 0);

    // The value last set.
    double target() const { return m_target; }
    // The value drawn; differs from target() while gliding.
    double shown() const { return m_shown; }
    double marker() const { return m_marker; }
    int radius() const { return m_radius; }
    int inset() const { return m_inset; }
    QColor fillColor() const { return fill; }
    QColor trackColor() const { return track; }
    QColor markerColor() const { return m_markerColor; }

    // Clamped to 0..1.
    void setValue(double value);
    void setTrackColor(const QColor& color);
    void setFillColor(const QColor& color);
    void setRadius(int radius);
    void setInset(int inset);
    // A negative fraction removes the marker.
    void setMarker(double fraction, const QColor& color);
    void setAnimated(bool on) { animated = on; }

    // Whether setValue() glides; set through setAnimated() or directly.
    bool animated = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int shownStep(double v) const;

    QColor fill;
    QColor track;
    QColor m_markerColor;
    double m_target = 0.0;
    double m_shown = 0.0;
    double m_marker = -1.0;
    int m_radius = 0;
    int m_inset = 0;
    QVariantAnimation* anim = nullptr;
};

} // namespace velt
