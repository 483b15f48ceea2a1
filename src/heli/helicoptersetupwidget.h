#pragma once

#include "profiles/helicopterconfig.h"

#include <QList>
#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velt {
class BusyButton;
class ChannelCell;
class DeviceRow;
class Meter;
class Pill;
class Segmented;
class TxButton;
} // namespace velt

namespace quorvex {

class HeliControlGaugeWidget;
class QuorvexController;

// The RC-helicopter page: connects the joystick, throttle and pedals and the
// ZEL Transmitter, starts and stops transmission, arms the motor, switches
// the rate mode, shows the live control output and the sixteen transmitted
// channels, opens the helicopter dialogs, asks for firmware updates and
// saves the helicopter profile. Everything it changes goes through the
// controller and the profile store; its working copy of the helicopter
// section follows the active profile.
//
// Split by topic: helicoptersetupwidget.cpp (construction and the cards),
// _actions.cpp (devices, transmitter, arming, dialogs, saving), _live.cpp
// (the live preview, the transmission state and the rate control).
class HelicopterSetupWidget : public QWidget {
    Q_OBJECT

public:
    HelicopterSetupWidget(QuorvexController* controller, QWidget* parent = nullptr);
    ~HelicopterSetupWidget() override;

    // Reloads the working copy, the device lists of the roles not
    // connected, the device rows, the transmitter ports and the
    // transmission state.
    void refreshAll();

    // Where the keyboard lands when the page opens: a control that sends
    // nothing to the helicopter.
    QWidget* openingFocus() const;

    // The copy the live preview reads and "Save profile" writes.
    const HelicopterConfig& workingConfig() const { return working; }

Q_SIGNALS:
    void updateReceiverFirmwareRequested();
    void updateTransmitterFirmwareRequested();
    void updateTransmitterSocFirmwareRequested();

private Q_SLOTS:
    void onLiveUpdate();
    void updateTransmissionUi();

private:
    enum Role { JoystickRole = 0, ThrottleRole = 1, PedalsRole = 2 };

    // Cards
    QWidget* buildLiveControlSection();
    QWidget* buildDeviceSetupSection();
    QWidget* buildConfigureSection();
    QWidget* buildTransmitterSection();
    QWidget* buildFirmwareSection();
    QWidget* buildChannelActivitySection();
    QWidget* buildProfileSection();

    // Devices and transmitter
    void fillDeviceCombo(QComboBox* combo, const QString& placeholder);
    void refreshDeviceRows();
    void showDeviceInUse(QComboBox* combo, const QString& name, const char* placeholder);
    void onConnectDevice(int role);
    void refreshPorts();
    void onConnectTransmitter();
    void onStartStopTransmission();
    void onArmClicked();
    void onRefreshClicked();
    // A focused control that hides while the page shows leaves the
    // keyboard on the page itself.
    void onFocusChanged(QWidget* old, QWidget* now);

    // Rates, dialogs, profile
    void refreshRateOptions();
    // Each meter names the channel its control goes out on, as the working
    // copy has it.
    void showChannelNames();
    // The copy and what shows it follow every change of the active
    // profile, also those made elsewhere (the attitude indicator, the API).
    void onProfileChanged();
    // Names the control that keeps the helicopter on the ground: one on a
    // channel it may not use or on another's, as the profile came or as
    // it was set; else a button mapping on a channel it never acts on.
    void showChannelConflict();
    // The name field follows the active profile's name (a switch, a rename
    // elsewhere); with another vehicle's profile active it shows the
    // helicopter profile Save would use.
    void showProfileName();
    template<typename Dialog>
    bool runSettingsDialog(Dialog& dialog);
    // Shows why the helicopter's controls cannot change now: true when
    // `refusal` says they cannot.
    bool controlsRefused(const QString& refusal);
    void openChannelMapping();
    void openButtonMapping();
    void openFlySettings();
    void openCurves();
    void openArming();
    void openTelemetry();
    void openAttitudeIndicator();
    void onSaveProfile();

    bool roleConnected(int role) const;

    QuorvexController* const controller;
    HelicopterConfig working;
    bool updatingRateOptions = false;
    QString groundedHint; // what to do about what the warning names; empty without one

    std::array<velt::DeviceRow*, 3> deviceRows {};
    velt::BusyButton* refreshButton = nullptr;
    HeliControlGaugeWidget* gauge = nullptr;
    std::array<QLabel*, 4> channelNames {};
    std::array<velt::Meter*, 4> channelMeters {};
    std::array<QLabel*, 4> channelLabels {};
    std::array<int, 4> shownUs {-1, -1, -1, -1};
    velt::Segmented* rateControl = nullptr;
    std::array<velt::ChannelCell*, 16> channelCells {};
    std::array<int, 16> shownCellUs {};
    QLabel* channelActivitySubtitle = nullptr;
    QComboBox* portCombo = nullptr;
    QPushButton* connectButton = nullptr;
    velt::Pill* transmitterPill = nullptr;
    velt::TxButton* txButton = nullptr;
    QPushButton* armButton = nullptr;
    QLabel* hintLabel = nullptr;
    QLabel* channelWarning = nullptr;
    QLabel* firmwareSubtitle = nullptr;
    QList<QWidget*> transmitterFirmwareRows;
    QLineEdit* profileNameEdit = nullptr;
    QPushButton* saveButton = nullptr;
};

} // namespace quorvex
