#include "app/mainwindow.h"

#include "app/restarter.h"
#include "app/windowtiming.h"
#include "controller/quorvexcontroller.h"
#include "link/inputdevice.h"
#include "profiles/profilemanager.h"
#include "veltui/sidebar.h"
#include "veltui/wheelguard.h"

#include <QDebug>
#include <QIcon>
#include <QScopedValueRollback>
#include <QTimer>

using quorvex::QuorvexController;

namespace {

quint16 configuredApiPort = 12345;
bool snapshotRun = false;

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    // Before any chooser is shown: the wheel scrolls pages, not devices.
    velt::WheelGuard::install();
    controller = new QuorvexController(this);
    // The program's own restart (the theme switch) leaves a stopped vehicle
    // stopped: before any device connects, the automatic start waits for
    // the user's start.
    if (quorvex::Restarter::takeRestartMark())
        controller->holdAutoStart();
    // The frames keep their cadence whatever this window, its dialogs and
    // the API do on this thread.
    controller->setTransmitThread(true);
    createApiServer();
    setWindowTitle(QStringLiteral("Drovane Velt"));
    setWindowIcon(QIcon(QStringLiteral(":/images/drovane-logo.png")));

    buildShell();
    buildPages();
    wireProfilePill();
    wireSettingsProblems();
    wireSetupGuide();
    connect(sidebar, &velt::Sidebar::navigate, this, &MainWindow::onNavigate);
    connect(sidebar, &velt::Sidebar::infoRequested, this, &MainWindow::onInfoButtonClicked);
    connect(sidebar, &velt::Sidebar::themeToggleRequested, this, &MainWindow::onThemeToggle);

    // Before the auto-connect below can open a device.
    quorvex::InputDevice::setHwnd(winId());

    connectController();
    if (quorvex::ProfileManager* profiles = controller->profileManager()) {
        connect(profiles, &quorvex::ProfileManager::activeProfileChanged, this,
            &MainWindow::rebuildTelemetryDashboard);
        connect(
            profiles, &quorvex::ProfileManager::activeProfileChanged, this, &MainWindow::followActiveVehicle);
    }
    rebuildTelemetryDashboard();

    showPage(DashboardPage);
    updateStatusPills();

    // A snapshot run only draws: it opens no device and serves nothing.
    if (snapshotRun)
        return;
    startApiServer();
    startAutoConnect();

    if (QuorvexController::isGpioUartAvailable() && controller->connectGpioUart(115200))
        qDebug().noquote() << "Connected to GPIO UART:" << controller->serialPortName();
}

void MainWindow::setSnapshotRun(bool on)
{
    snapshotRun = on;
}

bool MainWindow::isSnapshotRun()
{
    return snapshotRun;
}

MainWindow::~MainWindow()
{
    // The vehicle first: "STOP" goes out before anything else is taken down,
    // and nothing starts it again.
    if (controller)
        controller->shutDown();
    stopApiServer();
    closeDashboards();
    if (!controller)
        return;
    // Closing ports and saving profiles while the controller goes emit
    // signals; none may reach this window, which is going too.
    QuorvexController* doomed = controller;
    controller = nullptr;
    disconnect(doomed, nullptr, this, nullptr);
    for (QObject* child : doomed->findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
    delete doomed;
}

quint16 MainWindow::apiPort()
{
    return configuredApiPort;
}

void MainWindow::setApiPort(quint16 port)
{
    configuredApiPort = port;
}

// Every argument the controller's signals carry is read afresh by the
// receiving function, so most connections drop them.
void MainWindow::connectController()
{
    QuorvexController* c = controller;
    connect(c, &QuorvexController::inputChanged, this, &MainWindow::onInputChanged);
    // Queued: a refusal raised inside a controller call shows after the
    // caller has refreshed the page.
    connect(c, &QuorvexController::errorOccurred, this, &MainWindow::onError, Qt::QueuedConnection);
    // Marks the failures of the automatic attempts before onError sees them.
    connect(c, &QuorvexController::errorOccurred, this, [this](const QString& error) {
        if (autoConnectAttempt)
            autoConnectErrors.append(error);
    });
    connect(c, &QuorvexController::runningChanged, this, &MainWindow::updateDeviceState);
    connect(c, &QuorvexController::serialConnectedChanged, this, &MainWindow::updateDeviceState);
    connect(c, &QuorvexController::transmitterAnswered, this, &MainWindow::updateDeviceState);
    connect(c, &QuorvexController::receiverConnectedChanged, this, &MainWindow::updateDeviceState);
    connect(c, &QuorvexController::receiverDataReceived, this, &MainWindow::onReceiverDataReceived);
    connect(c, &QuorvexController::wheelBaseConnectedChanged, this, &MainWindow::updateDeviceState);
    connect(c, &QuorvexController::pedalsConnectedChanged, this, &MainWindow::updateDeviceState);
    connect(c, &QuorvexController::shifterConnectedChanged, this, &MainWindow::updateDeviceState);
    connect(c, &QuorvexController::telemetryReceived, this, &MainWindow::onTelemetryReceived);
    connect(c, &QuorvexController::linkStatisticsUpdated, this, &MainWindow::onLinkStatisticsUpdated);
    connect(c, &QuorvexController::linkStatisticsCleared, this, &MainWindow::onLinkStatisticsCleared);
    connect(c, &QuorvexController::telemetryDashboardChanged, this, &MainWindow::rebuildTelemetryDashboard);
    connect(c, &QuorvexController::telemetrySensorsUpdated, this, &MainWindow::updateTelemetryDashboard);
}

// Device auto-connect --------------------------------------------------------------

bool MainWindow::allConfiguredDevicesConnected(
    const quorvex::DeviceConnections& saved, bool transmitter, bool wheelBase, bool pedals, bool shifter)
{
    if (!saved.portName.isEmpty() && !transmitter)
        return false;
    if (saved.wheelBase.hasIdentity() && !wheelBase)
        return false;
    if (saved.pedals.hasIdentity() && !pedals)
        return false;
    if (saved.shifter.hasIdentity() && !shifter)
        return false;
    return true;
}

bool MainWindow::allConfiguredDevicesConnected() const
{
    const quorvex::ProfileManager* profiles = controller ? controller->profileManager() : nullptr;
    if (!profiles)
        return true;
    return allConfiguredDevicesConnected(profiles->deviceConnections(), controller->isSerialConnected(),
        controller->isWheelBaseConnected(), controller->isPedalsConnected(),
        controller->isShifterConnected());
}

void MainWindow::runAutoConnectAttempt()
{
    const QScopedValueRollback<bool> marking(autoConnectAttempt, true);
    controller->autoConnectDevices(QuorvexController::AutoConnect::OnItsOwn);
}

// One attempt now; while something remembered is still missing (a device
// plugged in a little after the start), a retry every second for a while.
void MainWindow::startAutoConnect()
{
    runAutoConnectAttempt();
    const quorvex::WindowTiming& timing = quorvex::WindowTiming::current();
    if (allConfiguredDevicesConnected() || timing.autoConnectRetries <= 0)
        return;
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("autoConnectTimer"));
    timer->setInterval(timing.autoConnectRetryMs);
    connect(timer, &QTimer::timeout, this, [this, timer, retriesLeft = timing.autoConnectRetries]() mutable {
        if (controller)
            runAutoConnectAttempt();
        if (!controller || allConfiguredDevicesConnected() || --retriesLeft <= 0) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}
