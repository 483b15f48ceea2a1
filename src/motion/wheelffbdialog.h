#pragma once

#include <QDialog>
#include <QPointer>

#include <array>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace quorvex {

class FfbBar;
class QuorvexController;
struct FfbCheck;

// "Wheel Force Feedback": checks how far the wheel base can take force
// feedback, switches the force from the car's telemetry on and off, sets
// its strength and the centring spring, sends short test pulses and shows
// the live force and whether the car's receiver sends the motion frames the
// force comes from. The force itself is the controller's; the dialog reads
// and sets its state. Works without a controller, doing nothing.
class WheelFfbDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kCheckRows = 5;
    static constexpr int kPulseMs = 450;
    static constexpr float kPulseShare = 0.25f; // of the chosen strength

    explicit WheelFfbDialog(QuorvexController* controller, QWidget* parent = nullptr);
    ~WheelFfbDialog() override;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void runCheck();
    void onEnableToggled(bool on);
    void onStrengthChanged(int pct);
    void onCenteringChanged(int pct);
    void pulse(float level);

private:
    void setRow(int index, bool ok, const QString& text);
    void updateReceiverRow();
    void showVerdict();
    void endPulse();

    // The controller outlives the dialog in the window; the guard covers a
    // window torn down while the dialog still exists.
    QPointer<QuorvexController> controller;
    QLabel* verdictLabel = nullptr;
    // The wheel's own verdict from the last check; the receiver's state can
    // still take "ready" back.
    bool wheelFull = false;
    QString wheelVerdict;
    QString wheelColor;
    std::array<QLabel*, kCheckRows> rowLabels {};
    QLabel* receiverLabel = nullptr;
    QPushButton* enableButton = nullptr;
    QPushButton* testLeftButton = nullptr;
    QPushButton* testRightButton = nullptr;
    QSlider* strengthSlider = nullptr;
    QLabel* strengthValueLabel = nullptr;
    QSlider* centeringSlider = nullptr;
    QLabel* centeringValueLabel = nullptr;
    FfbBar* ffbBar = nullptr;
    QTimer* pulseTimer = nullptr;
};

} // namespace quorvex
