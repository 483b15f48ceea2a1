// What the page's buttons and tiles do: devices, the transmitter, start and
// stop, arming, the helicopter dialogs and saving the profile.

#include "heli/helicoptersetupwidget.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/profilebinding.h"
#include "heli/attitudeindicatorwidget.h"
#include "heli/helicopterconfigdialog.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "link/portchoice.h"
#include "profiles/namerules.h"
#include "profiles/profilemanager.h"
#include "veltui/busybutton.h"
#include "veltui/devicerow.h"
#include "veltui/kithelpers.h"
#include "veltui/messagebox.h"
#include "veltui/pill.h"
#include "veltui/toast.h"
#include "veltui/txbutton.h"
#include "views/transmissionview.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace quorvex {

namespace {

const QString kHelicopter = QStringLiteral("rc_helicopter");
constexpr int kTransmitterBaud = 115200;
constexpr int kRefreshPulseMs = 600;
const char* const kPlaceholders[] = {QT_TRANSLATE_NOOP("quorvex::HelicopterSetupWidget", "Choose joystick"),
    QT_TRANSLATE_NOOP("quorvex::HelicopterSetupWidget", "Choose throttle"),
    QT_TRANSLATE_NOOP("quorvex::HelicopterSetupWidget", "Choose pedals")};

} // namespace

bool HelicopterSetupWidget::roleConnected(int role) const
{
    switch (role) {
    case JoystickRole:
        return controller->isHeliJoystickConnected();
    case ThrottleRole:
        return controller->isHeliThrottleConnected();
    default:
        return controller->isHeliPedalsConnected();
    }
}

void HelicopterSetupWidget::refreshAll()
{
    working = controller->helicopterConfig();
    for (int role = 0; role < 3; ++role) {
        // A connected role keeps its list, so its entry stays selected; one
        // connected before the page first listed anything gets a list.
        QComboBox* combo = deviceRows[size_t(role)]->devices;
        if (!roleConnected(role) || combo->count() == 0)
            fillDeviceCombo(combo, tr(kPlaceholders[role]));
    }
    refreshDeviceRows();
    refreshPorts();
    showChannelNames();
    showChannelConflict(); // before the Start it locks
    updateTransmissionUi();
}

QWidget* HelicopterSetupWidget::openingFocus() const
{
    return refreshButton;
}

void HelicopterSetupWidget::onFocusChanged(QWidget* old, QWidget* now)
{
    // Qt hands the focus of a control that hides to the next one: the rate
    // switch, whose arrow keys change what the helicopter flies, or
    // Start/Stop, where a second press of the key that hid the control
    // would start. The page itself takes no key; Tab leads on from it. A
    // whole page leaving hides no control of its own.
    if (!old || !old->isHidden() || old->window() != window() || !isVisible())
        return;
    if (now && now->window() != window())
        return; // a dialog that opened has it
    if (now != this)
        setFocus(Qt::OtherFocusReason);
}

void HelicopterSetupWidget::onProfileChanged()
{
    working = controller->helicopterConfig();
    refreshRateOptions();
    showChannelNames();
    showChannelConflict(); // before the Start it locks
    updateTransmissionUi();
}

void HelicopterSetupWidget::showChannelNames()
{
    const int channels[] = {
        working.rollChannel, working.pitchChannel, working.throttleChannel, working.rudderChannel};
    const QString controls[] = {tr("Roll"), tr("Pitch"), tr("Throttle"), tr("Rudder")};
    for (size_t i = 0; i < channelNames.size(); ++i)
        channelNames[i]->setText(tr("CH%1 %2").arg(channels[i] + 1).arg(controls[i]));
}

void HelicopterSetupWidget::showChannelConflict()
{
    const bool helicopter = controller->isHelicopterMode();
    const HelicopterConfig config = controller->helicopterConfig();
    const ButtonMappings mappings = controller->buttonMappings();
    const QString grounded = helicopter ? config.groundedNotice(mappings) : QString();
    groundedHint = grounded.isEmpty()   ? QString()
        : config.channelConflict()      ? tr("Move the control named below to start")
        : config.mappingFault(mappings) ? tr("Move the button mapping named below to start")
                                        : tr("Change the output range named below to start");
    channelWarning->setText(grounded);
    channelWarning->setVisible(!grounded.isEmpty());
}

// Devices -----------------------------------------------------------------------------

void HelicopterSetupWidget::fillDeviceCombo(QComboBox* combo, const QString& placeholder)
{
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(placeholder, -1);
    // An entry carries the device's id, not its place: a device before it
    // unplugged moves it up the list.
    for (const InputDeviceInfo& info : controller->availableInputDevices())
        combo->addItem(info.numAxes == 1
                ? tr("%1 (1 axis)").arg(info.instanceName)
                : tr("%1 (%2 axes)").arg(info.instanceName, QString::number(info.numAxes)),
            info.guidInstance);
}

// A connected row names the device in use and keeps its chooser locked
// until the device is disconnected: a pick there would name a device the
// controller does not use. A lost one says so: in flight the lever and
// pedals are looked for, with what goes out meanwhile; on the ground it
// waits for the user to connect it again.
void HelicopterSetupWidget::refreshDeviceRows()
{
    const QString names[] = {
        controller->heliJoystickName(), controller->heliThrottleName(), controller->heliPedalsName()};
    const bool lost[] = {
        controller->isHeliJoystickLost(), controller->isHeliThrottleLost(), controller->isHeliPedalsLost()};
    const bool flying = controller->isRunning() && controller->isHelicopterMode();
    for (int role = 0; role < 3; ++role) {
        velt::DeviceRow* row = deviceRows[size_t(role)];
        const bool connected = roleConnected(role);
        const bool sought = flying && lost[role] && role != JoystickRole;
        if (connected || lost[role])
            showDeviceInUse(row->devices, names[role], kPlaceholders[role]);
        row->setLocked(connected || sought);
        if (sought)
            row->setState(velt::Connecting,
                role == ThrottleRole ? tr("Lost · lever down") : tr("Lost · pedals centred"));
        else if (lost[role])
            row->setState(velt::NotConnected, tr("Lost"));
        else
            row->setState(connected ? velt::Connected : velt::NotConnected, QString());
        row->status->setToolTip(connected || lost[role] ? names[role] : QString());
        row->refreshAction();
    }
}

void HelicopterSetupWidget::showDeviceInUse(QComboBox* combo, const QString& name, const char* placeholder)
{
    if (name.isEmpty())
        return;
    const QSignalBlocker block(combo);
    const auto select = [combo, &name] {
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i).startsWith(name, Qt::CaseSensitive)) {
                combo->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    };
    if (select())
        return;
    // Plugged after the list was made and opened elsewhere (the API, the
    // car page): list again.
    fillDeviceCombo(combo, tr(placeholder));
    if (select())
        return;
    combo->addItem(name, -1);
    combo->setCurrentIndex(combo->count() - 1);
}

void HelicopterSetupWidget::onConnectDevice(int role)
{
    if (const QString refusal = controller->heliControlsRefusal(); !refusal.isEmpty()) {
        velt::Toast::show(this, refusal);
        return;
    }
    if (roleConnected(role)) {
        if (role == JoystickRole)
            controller->disconnectHeliJoystick();
        else if (role == ThrottleRole)
            controller->disconnectHeliThrottle();
        else
            controller->disconnectHeliPedals();
        refreshDeviceRows();
        return;
    }
    const QUuid device = deviceRows[size_t(role)]->devices->currentData().toUuid();
    if (device.isNull())
        return;
    // Failures are reported by the controller.
    if (role == JoystickRole)
        controller->connectHeliJoystick(device);
    else if (role == ThrottleRole)
        controller->connectHeliThrottle(device);
    else
        controller->connectHeliPedals(device);
    working = controller->helicopterConfig();
    refreshDeviceRows();
}

void HelicopterSetupWidget::onRefreshClicked()
{
    refreshButton->pulse(tr("Scanning…"), kRefreshPulseMs);
    refreshAll();
    QTimer::singleShot(kRefreshPulseMs, this, [this] { velt::Toast::show(this, tr("Device list updated")); });
}

// Transmitter and transmission ------------------------------------------------------------

void HelicopterSetupWidget::refreshPorts()
{
    const QSignalBlocker block(portCombo);
    const QString chosen = portCombo->currentData().toString();
    portCombo->clear();
    if (controller->isGpioUartAvailable()) {
        portCombo->addItem(tr("ZEL Transmitter (GPIO UART)"), QString());
        return;
    }
    portCombo->addItem(tr("Choose ZEL Transmitter"), QString());
    for (const SerialPortEntry& port : controller->availableSerialPorts())
        portCombo->addItem(portChoiceText(port), port.portName);
    // The open port is the one named, whoever opened it; else the user's
    // pick stays.
    const QString shown = controller->isSerialConnected() ? controller->serialPortName() : chosen;
    int entry = portCombo->findData(shown);
    if (entry < 0 && controller->isSerialConnected() && !shown.isEmpty()) {
        portCombo->addItem(shown, shown);
        entry = portCombo->count() - 1;
    }
    portCombo->setCurrentIndex(std::max(0, entry));
}

void HelicopterSetupWidget::onConnectTransmitter()
{
    if (controller->isSerialConnected()) {
        controller->disconnectSerial();
    } else if (controller->isGpioUartAvailable()) {
        if (!controller->connectGpioUart(kTransmitterBaud)) {
            velt::MessageBox::warning(
                this, tr("ZEL Transmitter"), tr("Failed to connect to ZEL Transmitter."));
            return;
        }
    } else {
        const QString portName = portCombo->currentData().toString();
        if (portName.isEmpty()) {
            velt::MessageBox::warning(this, tr("ZEL Transmitter"), tr("Please select a ZEL Transmitter."));
            return;
        }
        controller->connectSerial(portName, kTransmitterBaud);
    }
    updateTransmissionUi();
}

void HelicopterSetupWidget::onStartStopTransmission()
{
    // The controller reports a refused start itself.
    if (controller->isRunning()) {
        controller->stop();
    } else if (!controller->isHelicopterMode()) {
        // The controller would drive the car, past its pedal check.
        velt::Toast::show(this, tr("An RC car profile is active: choose the helicopter to fly it"));
    } else {
        controller->start();
    }
    updateTransmissionUi();
}

void HelicopterSetupWidget::onArmClicked()
{
    // A refused arm (collective up) leaves the controller disarmed; the
    // update puts the button back.
    controller->setHeliArmed(armButton->isChecked());
    updateTransmissionUi();
}

// Dialogs --------------------------------------------------------------------------------

bool HelicopterSetupWidget::controlsRefused(const QString& refusal)
{
    if (refusal.isEmpty())
        return false;
    velt::MessageBox::information(this, tr("Helicopter Controls"), refusal);
    return true;
}

template<typename Dialog>
bool HelicopterSetupWidget::runSettingsDialog(Dialog& dialog)
{
    if (controlsRefused(controller->heliControlsRefusal()))
        return false;
    dialog.setSettings(controller->helicopterConfig());
    if (ProfileBinding::exec(dialog, controller) != QDialog::Accepted)
        return false;
    // A transmission started while the dialog was open keeps what it flies:
    // the controller refuses, and the page keeps what it had.
    QString refusal;
    if (!controller->setHelicopterConfig(dialog.settings(), &refusal) && controlsRefused(refusal))
        return false;
    working = dialog.settings();
    return true;
}

void HelicopterSetupWidget::openChannelMapping()
{
    if (!controller->isHeliJoystickConnected()) {
        velt::MessageBox::warning(this, tr("Joystick Required"),
            tr("Please connect a joystick before mapping and calibrating inputs."));
        return;
    }
    HelicopterConfigDialog dialog(controller, this);
    runSettingsDialog(dialog);
}

void HelicopterSetupWidget::openFlySettings()
{
    HelicopterFlySettingsDialog dialog(this);
    if (runSettingsDialog(dialog))
        refreshRateOptions();
}

void HelicopterSetupWidget::openCurves()
{
    HelicopterCurvesDialog dialog(this);
    dialog.setButtonMappings(controller->buttonMappings());
    runSettingsDialog(dialog);
}

void HelicopterSetupWidget::openArming()
{
    HelicopterElrsDialog dialog(this);
    dialog.setButtonMappings(controller->buttonMappings());
    if (runSettingsDialog(dialog))
        updateTransmissionUi();
}

void HelicopterSetupWidget::openTelemetry()
{
    TransmissionView view(controller, this);
    view.exec();
}

void HelicopterSetupWidget::openAttitudeIndicator()
{
    // A window of the main window's: it goes when that one closes, and never
    // keeps the program running once it has.
    auto* indicator = new AttitudeIndicatorWidget(controller, window());
    indicator->setAttribute(Qt::WA_DeleteOnClose);
    velt::closeWithWindow(window(), indicator);
    indicator->showFullScreen();
    indicator->setFocus();
}

// Profile ------------------------------------------------------------------------------------

void HelicopterSetupWidget::showProfileName()
{
    const ProfileManager* profiles = controller->profileManager();
    const Profile* shown = profiles->activeProfile();
    if (!shown || shown->vehicleType != kHelicopter)
        shown = profiles->profile(profiles->preferredProfileForVehicleType(kHelicopter, tr("RC Helicopter")));
    profileNameEdit->setText(shown ? shown->name : tr("RC Helicopter"));
}

// The name is the user's: Save renames only to a name typed that differs;
// an empty field keeps it, and a profile Save has to make is called
// "RC Helicopter".
void HelicopterSetupWidget::onSaveProfile()
{
    const QString typed = profileNameEdit->text().trimmed();
    if (!typed.isEmpty()) {
        if (const QString problem = NameRules::problem(typed, NameRules::Kind::Profile); !problem.isEmpty()) {
            velt::Toast::show(this, problem);
            return;
        }
    }
    ProfileManager* profiles = controller->profileManager();
    const QString id =
        profiles->ensureActiveForVehicleType(kHelicopter, typed.isEmpty() ? tr("RC Helicopter") : typed);
    // A helicopter profile that could not be made leaves another vehicle's
    // active, which keeps its name and settings. A failed save is shown by
    // the window.
    const Profile* profile = profiles->profile(id);
    if (!profile || profile->vehicleType != kHelicopter) {
        // Refused while transmitting: another vehicle's profile is in use.
        if (const QString refusal = profiles->switchRefusal(); !refusal.isEmpty())
            velt::Toast::show(this, refusal);
        return;
    }
    const QString name = typed.isEmpty() ? profile->name : typed;
    if (controlsRefused(controller->heliConfigRefusal(working)))
        return;
    if (name != profile->name && !profiles->renameProfile(id, name))
        return;
    controller->applyHelicopterConfig(working);
    if (profiles->saveActiveProfile())
        velt::Toast::show(this, tr("Saved “%1”").arg(name));
}

} // namespace quorvex
