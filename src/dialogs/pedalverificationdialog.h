#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace quorvex {

class QuorvexController;

// The check before every start of a transmission: the throttle, brake and
// clutch as live bars, a mark on each pedal once it was pressed, and a
// confirmation the user ticks before "Start Transmission" can be pressed.
// Accepted means start; anything else means do not.
class PedalVerificationDialog : public QDialog {
    Q_OBJECT

public:
    PedalVerificationDialog(QuorvexController* controller, QWidget* parent = nullptr);
    ~PedalVerificationDialog() override;

private Q_SLOTS:
    void onPollTimer();
    void onConfirmToggled(bool checked);

private:
    enum Pedal { Throttle = 0, Brake = 1, Clutch = 2, PedalCount = 3 };

    struct PedalRow {
        QProgressBar* bar = nullptr;
        QLabel* badge = nullptr;
    };

    void buildUi();
    PedalRow createPedalRow(const QString& name, const QString& tone, const QString& objectPrefix);
    // value is the pedal's travel, 0..1.
    static void updatePedalBar(QProgressBar* bar, QLabel* badge, bool& latch, double value);

    QuorvexController* controller; // not owned
    QTimer* pollTimer = nullptr;
    PedalRow rows[PedalCount];
    QCheckBox* confirmCheck = nullptr;
    QPushButton* startButton = nullptr;
    bool moved[PedalCount] = {false, false, false};
};

} // namespace quorvex
