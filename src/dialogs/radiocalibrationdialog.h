#pragma once

#include "controller/radiocalibrationmeter.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWidget;

namespace quorvex {

class QuorvexController;

// "Radio Calibration Wizard": measures the user's own hobby radio through
// the ZEL Receiver's USB console. The radio's receiver is bridged into the
// ZEL Receiver's CH1 and CH2; the wizard puts the receiver into its
// calibration mode, records six CRSF values while the user holds throttle
// and steering in six positions, gives the receiver a failsafe of steering
// centre and throttle neutral, and leaves the calibration mode. It is
// complete, and Finish accepts, once that failsafe went to a receiver that
// was answering and stayed connected: confirmed when the receiver says so,
// otherwise with a note on how to check it. When it cannot have reached the
// receiver, or the receiver refused it, the wizard offers to send it again.
// The values go back to the opener after an accepted exec(); nothing is
// stored here.
class RadioCalibrationDialog : public QDialog {
    Q_OBJECT

public:
    explicit RadioCalibrationDialog(QuorvexController* controller, QWidget* parent = nullptr);
    ~RadioCalibrationDialog() override;

    int throttleMax() const { return recorded[0]; }
    int throttleNeutral() const { return recorded[1]; }
    int throttleReverse() const { return recorded[2]; }
    int steeringLeft() const { return recorded[3]; }
    int steeringCenter() const { return recorded[4]; }
    int steeringRight() const { return recorded[5]; }

    int currentStep() const { return step; }

protected:
    void closeEvent(QCloseEvent* event) override;

public Q_SLOTS:
    void reject() override;

private Q_SLOTS:
    void onNextStep();
    void onPrevStep();
    void onReceiverData(QString line);
    void onCountdownTick();
    void onRetry();
    void onReceiverRefreshPorts();
    void onReceiverConnectClicked();
    void onReceiverConnectionChanged(bool connected);
    void onFailsafeConfirmed();
    void onFailsafeUnconfirmed();
    void onFailsafeFailed(const QString& reason);

private:
    void setupUi();
    QWidget* createCapturePage(const QString& title, const QString& instruction);
    QWidget* createIntroPage();
    QWidget* createWiringPage();
    QWidget* createCompletePage();
    static QString completeText();
    QWidget* createTextPage(const QString& title, const QString& instruction, QLabel** summary);
    void startCapture();
    void captureDone(RadioCalibrationMeter::Tick result);
    void advance();
    void goToStep(int next);
    void finishCalibration();
    void sendFailsafe();
    void showFailsafe(const QString& problem);
    void parseReceiverLine(const QString& line);
    void enterCalibrationMode();
    void exitCalibrationMode();
    void exitCalibrationModeOnCancel();
    void updateNavigation();
    void updateReceiverCard();
    bool isCaptureStep() const { return step >= 2 && step <= 7; }
    bool failsafeCompletes() const
    {
        return failsafe == Failsafe::Confirmed || failsafe == Failsafe::Unconfirmed;
    }
    // CH2 for the throttle steps, CH1 for the steering steps.
    int stepChannel() const { return step <= 4 ? 2 : 1; }
    template<typename T>
    T* onPage(const char* name) const;

    QPointer<QuorvexController> controller;
    int recorded[6] = {0, 0, 0, 0, 0, 0};

    QLabel* stepCaption = nullptr;
    QFrame* receiverCard = nullptr;
    QComboBox* portCombo = nullptr;
    QPushButton* refreshButton = nullptr;
    QPushButton* connectButton = nullptr;
    QLabel* receiverStatus = nullptr;
    QStackedWidget* pages = nullptr;
    QPushButton* backButton = nullptr;
    QPushButton* nextButton = nullptr;
    QLabel* summaryLabel = nullptr;

    bool openedReceiverPort = false;
    QTimer* countdownTimer = nullptr;
    int step = 0;
    bool capturing = false;
    bool captureFailed = false; // the last capture of this step had nothing to record
    bool advancePending = false; // a step was recorded; the next page follows shortly
    bool calibrationModeActive = false;
    // "EXIT_CALIB" could not be written: the receiver may still be in its
    // calibration mode.
    bool calibrationExitOwed = false;
    // The failsafe of the complete page. Confirmed and Unconfirmed (sent to
    // a receiver that was answering, no word back) complete.
    enum class Failsafe { Unsent, Pending, Confirmed, Unconfirmed, Failed };
    Failsafe failsafe = Failsafe::Unsent;
    // The receiver's console lines when the last position was recorded: the
    // failsafe reached it only if it has spoken since.
    quint64 linesAtLastCapture = 0;
    RadioCalibrationMeter meter;
};

} // namespace quorvex
