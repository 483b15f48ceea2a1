#pragma once

#include <QString>
#include <QWidget>

namespace quorvex {

// The steering wheel of the preview: turned to its angle, with the force
// as an arc over the top and the force at the wheel on its hub.
class PreviewWheel : public QWidget {
public:
    explicit PreviewWheel(QWidget* parent = nullptr);

    // angle: degrees, positive to the right; force: the level before the
    // strength, -1 .. 1; output: the force at the wheel; live: the car's
    // receiver delivers motion frames. Repaints.
    void setState(float angle, float force, float output, bool live);

    float angle() const { return m_angle; }
    float force() const { return m_force; }
    float output() const { return m_output; }
    bool isLive() const { return m_live; }
    QString valueText() const { return m_valueText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_angle = 0.0f;
    float m_force = 0.0f;
    float m_output = 0.0f;
    bool m_live = false;
    // Texts follow the values, so that painting formats nothing.
    QString m_valueText;
    QString m_outputText;
};

} // namespace quorvex
