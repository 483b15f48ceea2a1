#pragma once

#include <QDialog>
#include <QPointer>

#include <array>

class QLabel;
class QTimer;

namespace quorvex {

class MotionTelemetrySender;
class PreviewActuators;
class PreviewGBall;
class PreviewHeading;
class PreviewRig3D;
class PreviewWheel;
class QuorvexController;

// "FFB and Motion Preview": what the car's telemetry does to the steering
// wheel and to a 3DOF motion platform, live, with neither attached. A
// non-modal window that deletes itself when closed. While it exists it
// holds a preview on the motion-telemetry sender, so the sender's
// smoothing runs without a stream.
class FfbMotionPreviewDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 33;

    // A wheel without force feedback, held only by the centring spring and
    // turned by the force: a spring-damper stepped at the refresh rate.
    struct SimulatedWheel {
        static constexpr float kStepSeconds = 0.033f;
        float angle = 0.0f; // degrees
        float velocity = 0.0f; // degrees per second

        // Where the force holds the wheel, within ±450 degrees.
        static float restingAngle(float output, float centering);
        void step(float output, float centering);
    };

    // The platform from the car's motion: degrees, a heave share and the
    // four actuator extensions (FL, FR, RL, RR, -1 .. 1).
    struct RigMix {
        float pitch = 0.0f;
        float roll = 0.0f;
        float heave = 0.0f;
        std::array<float, 4> extension {};
    };
    static RigMix mixRig(
        float longitudinalG, float lateralG, float heaveVelocity, float pitchDeg, float rollDeg);

    explicit FfbMotionPreviewDialog(QuorvexController* controller, QWidget* parent = nullptr);
    ~FfbMotionPreviewDialog() override;

private:
    void refresh();
    static QString statusDot(bool on);

    // The window owns the controller and may delete it while a preview is
    // still open (at quit): both are guarded.
    QPointer<QuorvexController> controller;
    QPointer<MotionTelemetrySender> previewSender; // the one holding our preview
    QTimer* refreshTimer = nullptr;
    PreviewWheel* wheelPanel = nullptr;
    PreviewRig3D* rigPanel = nullptr;
    PreviewHeading* headingPanel = nullptr;
    PreviewGBall* gBallPanel = nullptr;
    PreviewActuators* actuatorsPanel = nullptr;
    QLabel* wheelNote = nullptr;
    QLabel* forceLabel = nullptr;
    QLabel* rigStatusLabel = nullptr;
    float lastFfbLevel = 0.0f;
    SimulatedWheel sim;
};

} // namespace quorvex
