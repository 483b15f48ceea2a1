// The RC-car page's device rows and start/stop button: filling the choosers,
// connecting and disconnecting, the pedal check before every start, and one
// box for each error the controller reports.

#include "app/mainwindow.h"

#include "app/carpagetexts.h"

#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"
#include "dialogs/pedalverificationdialog.h"
#include "dialogs/profilebinding.h"
#include "link/portchoice.h"
#include "profiles/profilemanager.h"
#include "veltui/busybutton.h"
#include "veltui/devicerow.h"
#include "veltui/messagebox.h"
#include "veltui/toast.h"
#include "veltui/txbutton.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QUuid>

using quorvex::QuorvexController;

namespace {

constexpr int kSerialBaudRate = 115200;
// How long the refresh button says it is scanning.
constexpr int kScanPulseMs = 600;

// Both requests of a row go to one slot, which decides from the controller's
// state whether to connect or disconnect.
void connectDeviceRow(velt::DeviceRow* row, MainWindow* window, void (MainWindow::*slot)())
{
    QObject::connect(row, &velt::DeviceRow::connectRequested, window, slot);
    QObject::connect(row, &velt::DeviceRow::disconnectRequested, window, slot);
}

void fillInputDeviceCombo(
    const QList<quorvex::InputDeviceInfo>& devices, QComboBox* combo, const QString& placeholder)
{
    if (!combo)
        return;
    combo->clear();
    combo->addItem(placeholder, -1);
    // An entry carries the device's id, not its place: a device before it
    // unplugged moves it up the list.
    for (const quorvex::InputDeviceInfo& device : devices) {
        combo->addItem(quorvex::carpagetexts::inputDeviceEntryText(
                           device.instanceName, device.numAxes, device.numButtons, device.forceFeedback),
            device.guidInstance);
    }
}

void fillPortCombo(const QList<quorvex::SerialPortEntry>& ports, QComboBox* combo, const QString& placeholder)
{
    combo->clear();
    combo->addItem(placeholder, QString());
    for (const quorvex::SerialPortEntry& port : ports)
        combo->addItem(quorvex::portChoiceText(port), port.portName);
    combo->setEnabled(true);
}

} // namespace

// Called once the page's widgets exist.
void MainWindow::wireCarPage()
{
    connect(car.refreshButton, &QPushButton::clicked, this, &MainWindow::onRefreshSerialPorts);
    connect(car.refreshButton, &QPushButton::clicked, this, &MainWindow::onRefreshInputDevices);
    connectDeviceRow(car.transmitterRow, this, &MainWindow::onConnectTransmitter);
    connectDeviceRow(car.wheelBaseRow, this, &MainWindow::onConnectWheelBase);
    connectDeviceRow(car.pedalsRow, this, &MainWindow::onConnectPedals);
    connectDeviceRow(car.shifterRow, this, &MainWindow::onConnectShifter);
    connect(car.startStopButton, &QPushButton::clicked, this, &MainWindow::onStartStop);
    wireActions();
    wireMotionActions();
    // runningChanged reaches updateDeviceState through connectController().
    connect(controller, &QuorvexController::configModeChanged, this, &MainWindow::updateDeviceState);

    connect(controller, &QuorvexController::carLinkChanged, this, [this] {
        updateCarLinkStatus();
        updateReceiverFeatures();
    });
    connect(controller, &QuorvexController::runningChanged, this, &MainWindow::updateCarLinkStatus);
    // The Motion row shows the rate of motion frames; once a second is
    // enough for that, however fast they come.
    connect(controller, &QuorvexController::carMotionReceived, this, [this] {
        if (motionRefreshClock.isValid() && motionRefreshClock.elapsed() < 1000)
            return;
        motionRefreshClock.start();
        updateReceiverFeatures();
    });
    if (quorvex::ReceiverConfigManager* receiver = controller->receiverConfigManager()) {
        using quorvex::ReceiverConfigManager;
        connect(receiver, &ReceiverConfigManager::settingsChanged, this, &MainWindow::updateReceiverFeatures);
        connect(receiver, &ReceiverConfigManager::capsChanged, this, &MainWindow::updateReceiverFeatures);
        connect(receiver, &ReceiverConfigManager::stateChanged, this, &MainWindow::updateReceiverFeatures);
    }
    if (quorvex::ProfileManager* profiles = controller->profileManager()) {
        connect(profiles, &quorvex::ProfileManager::activeProfileChanged, this, [this] {
            autoConnectShown.clear(); // another profile's devices
            if (!isSnapshotRun())
                runAutoConnectAttempt();
            updateDeviceState();
        });
    }
    QTimer::singleShot(0, this, &MainWindow::updateReceiverFeatures);
    QTimer::singleShot(0, this, &MainWindow::updateCarLinkStatus);

    refreshSerialPortCombos();
    refreshInputDeviceCombos();
    updateDeviceState();
}

// Choosers -------------------------------------------------------------------------

// A connected device's chooser keeps its list and choice.
void MainWindow::refreshSerialPortCombos()
{
    auto* transmitter = findChild<QComboBox*>(QStringLiteral("transmitterCombo"));
    auto* receiver = findChild<QComboBox*>(QStringLiteral("receiverCombo"));
    const bool refillTransmitter = transmitter && !controller->isSerialConnected();
    const bool refillReceiver = receiver && !controller->isReceiverConnected();
    if (!refillTransmitter && !refillReceiver)
        return;
    const QList<quorvex::SerialPortEntry> ports = controller->availableSerialPorts();
    if (refillTransmitter)
        fillPortCombo(ports, transmitter, tr("Choose ZEL Transmitter"));
    if (refillReceiver)
        fillPortCombo(ports, receiver, tr("Choose ZEL Receiver"));
}

void MainWindow::refreshInputDeviceCombos()
{
    const QList<quorvex::InputDeviceInfo> devices = controller->availableInputDevices();
    if (!controller->isWheelBaseConnected())
        fillInputDeviceCombo(
            devices, findChild<QComboBox*>(QStringLiteral("wheelBaseCombo")), tr("Choose wheel base"));
    if (!controller->isPedalsConnected())
        fillInputDeviceCombo(
            devices, findChild<QComboBox*>(QStringLiteral("pedalsCombo")), tr("Choose pedals"));
    if (!controller->isShifterConnected())
        fillInputDeviceCombo(
            devices, findChild<QComboBox*>(QStringLiteral("shifterCombo")), tr("Choose shifter"));
}

void MainWindow::showPortInUse(QComboBox* combo, const QString& portName)
{
    if (!combo || portName.isEmpty())
        return;
    int entry = combo->findData(portName);
    if (entry < 0) {
        // Opened elsewhere (the setup guide, the API, at start): the list
        // may predate the port.
        fillPortCombo(controller->availableSerialPorts(), combo, tr("Choose ZEL Transmitter"));
        entry = combo->findData(portName);
    }
    if (entry < 0) {
        combo->addItem(portName, portName);
        entry = combo->count() - 1;
    }
    combo->setCurrentIndex(entry);
}

void MainWindow::showDeviceInUse(QComboBox* combo, const QString& deviceName, const QString& placeholder)
{
    if (!combo || deviceName.isEmpty())
        return;
    const auto select = [combo, &deviceName] {
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i).startsWith(deviceName)) {
                combo->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    };
    if (select())
        return;
    // Plugged after the list was made and opened by the auto-connect or the
    // API: list again.
    fillInputDeviceCombo(controller->availableInputDevices(), combo, placeholder);
    if (select())
        return;
    combo->addItem(deviceName, -1);
    combo->setCurrentIndex(combo->count() - 1);
}

void MainWindow::onRefreshSerialPorts()
{
    refreshSerialPortCombos();
    if (car.refreshButton && !car.refreshButton->isBusy()) {
        car.refreshButton->pulse(tr("Scanning…"), kScanPulseMs);
        QTimer::singleShot(
            kScanPulseMs, this, [this] { velt::Toast::show(this, tr("Device list updated")); });
    }
}

void MainWindow::onRefreshInputDevices()
{
    refreshInputDeviceCombos();
}

// Connecting -----------------------------------------------------------------------

void MainWindow::toggleDevice(const char* comboName, const char* buttonName, bool connected,
    const QString& missingText, const std::function<bool(const QVariant&)>& connectChoice,
    const std::function<void()>& disconnect)
{
    auto* combo = findChild<QComboBox*>(QLatin1String(comboName));
    if (!combo || !findChild<QPushButton*>(QLatin1String(buttonName)))
        return;
    if (connected) {
        disconnect();
    } else if (!connectChoice(combo->currentData())) {
        velt::MessageBox::warning(this, QStringLiteral("Error"), missingText);
        return;
    }
    // A failed connect was reported by the controller through errorOccurred.
    updateDeviceState();
}

// A game controller's entry carries its id; the placeholder -1, and an
// empty chooser nothing at all: neither is a choice.
std::function<bool(const QVariant&)> MainWindow::inputDeviceChoice(
    std::function<void(const QUuid&)> connectDevice)
{
    return [connectDevice = std::move(connectDevice)](const QVariant& data) {
        const QUuid device = data.toUuid();
        if (device.isNull())
            return false;
        connectDevice(device);
        return true;
    };
}

void MainWindow::onConnectTransmitter()
{
    toggleDevice(
        "transmitterCombo", "connectTransmitterBtn", controller->isSerialConnected(),
        QStringLiteral("Please select a ZEL Transmitter"),
        [this](const QVariant& data) {
            const QString port = data.toString();
            if (port.isEmpty())
                return false;
            controller->connectSerial(port, kSerialBaudRate);
            return true;
        },
        [this] { controller->disconnectSerial(); });
}

void MainWindow::onConnectReceiver()
{
    toggleDevice(
        "receiverCombo", "connectReceiverBtn", controller->isReceiverConnected(),
        QStringLiteral("Please select a ZEL Receiver"),
        [this](const QVariant& data) {
            const QString port = data.toString();
            if (port.isEmpty())
                return false;
            quorvex::ReceiverConfigManager* receiver = controller->receiverConfigManager();
            if (controller->connectReceiver(port, kSerialBaudRate) && receiver)
                receiver->syncOverUsb();
            return true;
        },
        [this] { controller->disconnectReceiver(); });
}

void MainWindow::onConnectWheelBase()
{
    toggleDevice("wheelBaseCombo", "connectWheelBaseBtn", controller->isWheelBaseConnected(),
        QStringLiteral("Please select a wheel base"),
        inputDeviceChoice([this](const QUuid& device) { controller->connectWheelBase(device); }),
        [this] { controller->disconnectWheelBase(); });
}

void MainWindow::onConnectPedals()
{
    toggleDevice("pedalsCombo", "connectPedalsBtn", controller->isPedalsConnected(),
        QStringLiteral("Please select pedals"),
        inputDeviceChoice([this](const QUuid& device) { controller->connectPedals(device); }),
        [this] { controller->disconnectPedals(); });
}

void MainWindow::onConnectShifter()
{
    toggleDevice("shifterCombo", "connectShifterBtn", controller->isShifterConnected(),
        QStringLiteral("Please select a shifter"),
        inputDeviceChoice([this](const QUuid& device) { controller->connectShifter(device); }),
        [this] { controller->disconnectShifter(); });
}

// Transmission ---------------------------------------------------------------------

// Every start passes the pedal check first; the controller then makes its
// own checks and reports a refusal through errorOccurred.
void MainWindow::onStartStop()
{
    if (controller->isRunning()) {
        controller->stop();
        updateDeviceState();
        velt::Toast::show(this, tr("Transmission stopped"));
        return;
    }
    // This page's Start is the car's: with a helicopter profile active the
    // controller would fly the helicopter, past no check of its own.
    if (controller->isHelicopterMode()) {
        velt::Toast::show(this, tr("A helicopter profile is active: choose the RC car to drive it"));
        updateDeviceState();
        return;
    }
    bool accepted = false;
    {
        // The check is for the profile active now: another one made active
        // meanwhile (from the API, say) ends it, and nothing starts.
        quorvex::PedalVerificationDialog check(controller, this);
        accepted = quorvex::ProfileBinding::exec(check, controller, quorvex::ProfileBinding::Purpose::Start)
            == QDialog::Accepted;
    }
    if (accepted)
        controller->start();
    updateDeviceState();
    if (accepted && controller->isRunning())
        velt::Toast::show(this, tr("Transmission started"));
}

// Only ever stops: a click that lands just after the transmission ended
// must not open the pedal check.
void MainWindow::onHeaderStop()
{
    if (!controller->isRunning())
        return;
    controller->stop();
    updateDeviceState();
    velt::Toast::show(this, tr("Transmission stopped"));
}

// The monitor ticks faster than a screen refreshes.
void MainWindow::onInputChanged()
{
    liveInputPending = true;
    scheduleLiveRefresh();
}

// Arrives queued, so a refusal raised inside a controller call shows after
// the page has been brought up to date.
void MainWindow::onError(const QString& error)
{
    const bool automatic = autoConnectErrors.removeOne(error);
    if (suppressErrorPopups)
        return;
    updateDeviceState();
    if (automatic && autoConnectShown.contains(error)) {
        qInfo().noquote() << "Auto-connect:" << error;
        return;
    }
    if (automatic)
        autoConnectShown.insert(error);
    // One box at a time: what goes wrong while it is open joins it, so that
    // one event's messages (a stop, then the reconnect's end) are one box,
    // and the keyboard stays in the box there is to answer.
    if (errorBox) {
        const QString shown = errorBox->text();
        if (!shown.split(QStringLiteral("\n\n")).contains(error))
            errorBox->setText(shown + QStringLiteral("\n\n") + error);
        return;
    }
    errorBox = new velt::MessageBox(
        velt::MessageBox::Warning, tr("Quorvex Error"), error, QDialogButtonBox::Ok, this);
    errorBox->setObjectName(QStringLiteral("errorBox"));
    // The text comes from the controller, the system or a device: never
    // markup.
    errorBox->setTextFormat(Qt::PlainText);
    errorBox->setAttribute(Qt::WA_DeleteOnClose);
    errorBox->setModal(false);
    errorBox->open();
}
