#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QWidget>

class QVariantAnimation;

namespace velt {

// A round status light of size by size pixels. It can pulse (breathing
// opacity) and send out a ripple ring; both share one phase and run only
// while the dot is visible and motion is on.
class Dot : public QWidget {
    Q_OBJECT

public:
    explicit Dot(QWidget* parent = nullptr, int size = 8);

    QColor color() const { return m_color; }
    int dotSize() const { return m_size; }
    bool hasPulse() const { return pulse; }
    bool hasRipple() const { return ripple; }
    // 0..1 through one period; 0 at rest.
    double phase() const { return m_phase; }

    void setColor(const QColor& color);
    void setPulse(bool on, int periodMs = 1200);
    void setRipple(bool on, int periodMs = 2400);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool animating() const;
    void updateAnimation(bool visible);

    QColor m_color;
    int m_size = 8;
    bool pulse = false;
    bool ripple = false;
    int pulseMs = 1200;
    int rippleMs = 2400;
    double m_phase = 0.0;
    QVariantAnimation* anim = nullptr;
    QElapsedTimer lastFrame; // the last repaint of the loop
};

} // namespace velt
