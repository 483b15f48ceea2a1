#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>

namespace quorvex {

// A 3DOF motion platform in 3-D: four actuators under a plate with a seat,
// a backrest and a steering column, seen from behind on the left. The
// plate follows the four actuator extensions; the wheel turns with the
// steering. Everything is rebuilt and drawn as plain polygons on every
// paint.
class PreviewRig3D : public QWidget {
public:
    static constexpr int kActuators = 4; // FL, FR, RL, RR

    // Model space: x to the driver's right, y forward, z up.
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
    };
    // The plate's attitude from the actuators.
    struct Pose {
        float cosRoll = 1.0f;
        float sinRoll = 0.0f;
        float cosPitch = 1.0f;
        float sinPitch = 0.0f;
        float lift = 0.0f;
    };

    explicit PreviewRig3D(QWidget* parent = nullptr);

    // extension: -1 .. 1 per actuator; wheelAngle in degrees; pitch and roll
    // in degrees and heave -1 .. 1 for the header; live: the car's data is
    // current. Repaints.
    void setState(const std::array<float, kActuators>& extension, float wheelAngle, float pitch, float roll,
        float heave, bool live);

    const std::array<float, kActuators>& extension() const { return m_extension; }
    float wheelAngle() const { return m_wheelAngle; }
    bool isLive() const { return m_live; }
    QString valueText() const { return m_valueText; }

    // Each actuator stands 0.45 .. 1.05 high; the plate rests on the four.
    static Pose poseFor(const std::array<float, kActuators>& extension);
    // A point of the platform (plate, seat, wheel) placed by the pose.
    static Point posed(const Pose& pose, const Point& p);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Face;
    static constexpr int kMaxFaces = 18; // the seat, backrest and column

    // Projection of this paint: pixels per model unit and the origin.
    float depth(const Point& p) const;
    QPointF project(const Point& p) const;
    void addBox(Face* faces, int* count, const Pose& pose, const Point& lo, const Point& hi,
        const QColor& color) const;
    void drawFaces(QPainter& p, Face* faces, int count) const;

    std::array<float, kActuators> m_extension {};
    float m_wheelAngle = 0.0f;
    float m_pitch = 0.0f;
    float m_roll = 0.0f;
    float m_heave = 0.0f;
    bool m_live = false;
    QString m_valueText;
    float scale = 60.0f;
    QPointF center;
};

} // namespace quorvex
