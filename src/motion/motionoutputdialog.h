#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace quorvex {

class MotionTelemetrySender;
class QuorvexController;

// "Motion Rig Output": the target and the on/off switch of the UDP motion
// stream for motion-rig software, with a status line twice a second. The
// stream, its target and its stored settings are the sender's; the dialog
// keeps no copy. Without a controller or sender it shows "Not available."
// and its controls do nothing.
class MotionOutputDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kStatusRefreshMs = 500;

    explicit MotionOutputDialog(QuorvexController* controller, QWidget* parent = nullptr);
    ~MotionOutputDialog() override;

    // The state of the car's telemetry in the status line for a G-force
    // sample ageMs old (-1: none yet), and its colour ("#RRGGBB"). After the
    // car link went (linkLost) a sample of any age is no longer live.
    static QString telemetryStateText(qint64 ageMs, bool transmitting, QString* color, bool linkLost = false);
    // Where the datagrams go: the address actually used and port, with the
    // host as typed when that is a name, or what keeps it from being used.
    static QString destinationText(const MotionTelemetrySender& sender);

private Q_SLOTS:
    void onEnableToggled(bool on);
    void applyTarget();
    void refreshStatus();

private:
    MotionTelemetrySender* sender() const;

    QPointer<QuorvexController> controller;
    QLineEdit* hostEdit = nullptr;
    QSpinBox* portSpin = nullptr;
    QPushButton* streamButton = nullptr;
    QLabel* statusLabel = nullptr;
    QTimer* statusTimer = nullptr;
};

} // namespace quorvex
