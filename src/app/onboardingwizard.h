#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QUuid;
class QVBoxLayout;

namespace quorvex {

class InputDevice;
struct InputDeviceInfo;
class QuorvexController;

// The first-run setup guide: seven pages from powering the transmitter to
// the first start, with the connection state and the inputs read live from
// the controller. It asks the window for the two things it cannot do itself
// (the axis dialog, the start behind the pedal check) through its signals.
// Accepted after "Start Transmission"; rejected by "Skip setup" or closing.
class OnboardingWizard : public QDialog {
    Q_OBJECT

public:
    enum PageIndex {
        WelcomePage = 0,
        PowerPage = 1,
        TransmitterPage = 2,
        ControlsPage = 3,
        MappingPage = 4,
        InputsPage = 5,
        ReadyPage = 6,
        PageCount = 7
    };

    // How often the connection state and the bars are read.
    static constexpr int kTickMs = 50;

    OnboardingWizard(QuorvexController* controller, QWidget* parent = nullptr);
    ~OnboardingWizard() override;

    int currentPage() const;

Q_SIGNALS:
    void requestStartTransmission();
    void requestOpenAxisConfig();

private Q_SLOTS:
    void onNext();
    void onBack();
    void onSkip();
    void onTick();
    void onConnectTransmitterClicked();
    void onRefreshPorts();
    void onConnectWheelClicked();
    void onConnectPedalsClicked();
    void onConnectShifterClicked();
    void onRefreshDevices();

private:
    struct DeviceCard {
        QComboBox* combo = nullptr;
        QPushButton* button = nullptr;
        QLabel* status = nullptr;
        QString failure; // the last connect's failure, until the next try
    };

    void setupUi();
    QWidget* buildWelcomePage();
    QWidget* buildPowerPage();
    QWidget* buildConnectTransmitterPage();
    QWidget* buildConnectControlsPage();
    QWidget* buildMapControlsPage();
    QWidget* buildVerifyInputsPage();
    QWidget* buildReadyPage();
    QWidget* newPage(int spacing, QVBoxLayout** layout);
    DeviceCard addDeviceCard(
        QVBoxLayout* layout, const QString& caption, const char* name, void (OnboardingWizard::*action)());
    QProgressBar* addBarRow(QVBoxLayout* layout, const QString& caption, const char* name, bool bipolar);
    void fillDeviceCombo(QComboBox* combo, const QList<InputDeviceInfo>& devices, InputDevice* device,
        const QString& placeholder);
    void lockChoosers();
    void showPortInUse();
    void showDeviceInUse(QComboBox* combo, InputDevice* device, const QString& placeholder);
    void toggleDevice(bool connected, DeviceCard& card,
        bool (QuorvexController::*connectDevice)(const QUuid&), void (QuorvexController::*disconnectDevice)(),
        const QString& failure);
    static void setConnectionState(DeviceCard& card, bool open, const QString& name);
    bool pedalsInWheelBase() const;
    QString startLockReason() const;
    void updateReadyStatus();

    bool canAdvance() const;
    // Where a keyboard user starts on the current step.
    QWidget* mainAction() const;
    void moveOnFrom(QWidget* pressed);
    void updateButtons();
    void updateStepLabel();
    void goTo(int index);

    QuorvexController* controller; // not owned
    QStackedWidget* stack = nullptr;
    QLabel* stepLabel = nullptr;
    QPushButton* backButton = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* skipButton = nullptr;
    QCheckBox* powerCheck = nullptr;
    QComboBox* portCombo = nullptr;
    QPushButton* connectTransmitterButton = nullptr;
    QLabel* transmitterStatus = nullptr;
    QString transmitterFailure; // the last connect's failure, until the next try
    QStringList notUsbPorts; // of the last listing
    bool portsListed = false; // the port chooser holds ports, not its "none found" entry
    bool devicesListed = false; // likewise the device choosers
    DeviceCard wheel;
    DeviceCard pedals;
    DeviceCard shifter;
    QLabel* presetLabel = nullptr;
    QLabel* readyStatus = nullptr;
    bool startRefused = false; // the last Start Transmission did not start
    QProgressBar* steeringBar = nullptr;
    QProgressBar* throttleBar = nullptr;
    QProgressBar* brakeBar = nullptr;
    QProgressBar* clutchBar = nullptr;
    QTimer* tickTimer = nullptr;
};

} // namespace quorvex
