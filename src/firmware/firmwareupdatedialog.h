#pragma once

#include "firmware/firmwareupdateengine.h"

#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace quorvex {

class QuorvexController;

// The modal window in which the user updates the ZEL Receiver's or the ZEL
// Transmitter's board firmware, or the transmitter's system software: per
// target instructions before the first start, the receiver's connect card,
// and the engine's status, detail and progress. Created on the stack and run
// with exec().
class FirmwareUpdateDialog : public QDialog, private FirmwareUpdateEngine::Observer {
    Q_OBJECT

public:
    using Target = FirmwareUpdateEngine::Target;
    using State = FirmwareUpdateEngine::State;

    FirmwareUpdateDialog(QuorvexController* controller, int target, QWidget* parent = nullptr);
    ~FirmwareUpdateDialog() override;

    FirmwareUpdateEngine* engine() const { return m_engine; }
    // Refused while the run holds the device (engine's holdsDevice): from
    // "DFU" the board waits in its boot loader and only the run brings it
    // back; while the transmitter installs its system software no
    // transmission may start.
    void reject() override;
    static QString findRp2Drive() { return FirmwareUpdateEngine::findRp2Drive(); }
    static QString instructionsHtml(int target);

private Q_SLOTS:
    void onStart();
    void onReceiverRefreshPorts();
    void onReceiverConnectClicked();

private:
    void buildUi();
    void updateReceiverCard();
    void setProgress(int value);
    void setReceiverStatus(const QString& text, const char* colour);
    void setCloseLocked(bool locked);

    void firmwareStep(FirmwareUpdateEngine::Step step) override;
    bool firmwareConfirm(FirmwareUpdateEngine::Question question) override;
    void firmwareFinished(bool success) override;

    QuorvexController* controller;
    const int target;
    FirmwareUpdateEngine* m_engine;
    bool openedReceiverPort = false;
    bool closeLocked = false;

    QLabel* titleLabel = nullptr;
    QFrame* instructionsCard = nullptr;
    QLabel* instructionsLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* detailLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* closeButton = nullptr;
    QFrame* receiverCard = nullptr;
    QComboBox* receiverPortCombo = nullptr;
    QPushButton* receiverRefreshButton = nullptr;
    QPushButton* receiverConnectButton = nullptr;
    QLabel* receiverStatusLabel = nullptr;
};

} // namespace quorvex
