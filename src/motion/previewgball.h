#pragma once

#include <QString>
#include <QWidget>

namespace quorvex {

// "Push you feel": the G-forces as a ball in a circle (1 g on the inner
// ring, 1.5 g on the outer one) and the heave as a bar beside it.
class PreviewGBall : public QWidget {
public:
    explicit PreviewGBall(QWidget* parent = nullptr);

    // In G; heave -1 .. 1; fresh: the G-forces are current. Repaints.
    void setState(float lateralG, float longitudinalG, float heave, bool fresh);

    float lateralG() const { return m_lateralG; }
    float longitudinalG() const { return m_longitudinalG; }
    float heave() const { return m_heave; }
    bool isFresh() const { return m_fresh; }
    QString valueText() const { return m_valueText; }

    // Where the ball sits for these values, in the panel's coordinates.
    QPointF ballCentre() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_lateralG = 0.0f;
    float m_longitudinalG = 0.0f;
    float m_heave = 0.0f;
    bool m_fresh = false;
    QString m_valueText;
};

} // namespace quorvex
