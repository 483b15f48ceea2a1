#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class QCheckBox;
class QPushButton;
class QTimer;

namespace quorvex {

class QuorvexController;

// A full-screen artificial horizon from the helicopter's attitude
// telemetry: pitch ladder, roll scale and a fixed aircraft symbol, smoothed
// on a 33 ms tick, veiled when no attitude has come for about a second.
// Three switches invert the attitude; they are stored in the helicopter
// section of the active profile, which the controller applies to every
// attitude it reports. A window of its own over its parent's; it holds the
// controller weakly, as the main window deletes its controller before its
// children.
class AttitudeIndicatorWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTickMs = 33;
    // Each tick moves the drawing this share of the way to the target.
    static constexpr float kSmoothing = 0.35f;

    explicit AttitudeIndicatorWidget(QuorvexController* controller, QWidget* parent = nullptr);

    // What is drawn, in degrees.
    float shownPitch() const { return pitch; }
    float shownRoll() const { return roll; }
    // The no-telemetry veil covers the horizon.
    bool isStale() const;
    // The pitch and roll line at the bottom.
    QString readoutText() const { return readout; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private Q_SLOTS:
    void onAttitude(float pitchDeg, float rollDeg, float yawDeg);
    void onTick();

private:
    void onInvertToggled();
    void updateReadout();
    void paintHorizon(QPainter& p, double pixelsPerDegree);
    void paintRollScale(QPainter& p, double radius);
    void paintAircraft(QPainter& p, double radius);

    QPointer<QuorvexController> controller;
    QPushButton* closeButton = nullptr;
    QTimer* tickTimer = nullptr;
    QCheckBox* invertPitchCheck = nullptr;
    QCheckBox* invertRollCheck = nullptr;
    QCheckBox* invertYawCheck = nullptr;
    float pitch = 0.0f;
    float roll = 0.0f;
    float targetPitch = 0.0f;
    float targetRoll = 0.0f;
    int ticksSinceUpdate = 0;
    bool hasAttitude = false;

    // Built once (the ladder font with the size), so painting only draws.
    QString readout;
    std::array<QString, 8> ladderLabels; // 10 .. 80
    QFont ladderFont;
    const QFont titleFont;
    const QFont subtitleFont;
    const QFont readoutFont;
    const QFont warningFont;
    const QString title;
    const QString subtitle;
    const QString warningText;
};

} // namespace quorvex
