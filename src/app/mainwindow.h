#pragma once

#include "app/carpagewidgets.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QTimer;
class QScrollArea;
class QVBoxLayout;

namespace quorvex {
class HelicopterSetupWidget;
class MotionSystemController;
class QuorvexController;
struct DeviceConnections;
struct LinkStatistics;
} // namespace quorvex

namespace velt {
class AmbientBackground;
class Card;
class PageHeader;
class PageStack;
class Pill;
class ResponsiveGrid;
class Sidebar;
class TitleBar;
} // namespace velt

// The program's only top-level window: a frameless shell (title bar,
// sidebar, page header with status pills, page stack) around seven pages. It
// owns the bridge controller, wires its signals to the pages and reopens the
// devices the active profile remembers.
//
// The implementation is split by topic: mainwindow.cpp (construction,
// controller wiring, auto-connect, shutdown), _shell (frame, navigation,
// theme switch), _pages (the motion pages), _heli (the helicopter page),
// _choosers (the product, vehicle and motion choosers), _info (the info
// page), _snapshots (the picture run), _api (the remote-control server's
// place) and _live (what the pages show of the controller). _motionactions
// opens the force-feedback and motion dialogs of the Configure card. The
// RC-car page: _carpage and _carcards (its cards), _devices (device rows and
// transmission start and stop), _status (pills, link labels, debug console)
// and _telemetry (pinned sensor tiles, the Location card).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Indices of the page stack, in their fixed order.
    enum Page {
        DashboardPage = 0,
        CarPage = 1,
        InfoPage = 2,
        VehicleChooserPage = 3,
        HelicopterPage = 4,
        MotionChooserPage = 5,
        MotionPanelPage = 6,
        PageCount = 7
    };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Switches to a page and sets the header, the sidebar and the header
    // pills for it.
    void showPage(int index);
    int currentPageIndex() const { return currentPage; }

    // Whether every device the saved connections name is open. A device
    // counts as named when something identifies it (a device path alone does
    // not); the transmitter when a port is saved.
    static bool allConfiguredDevicesConnected(
        const quorvex::DeviceConnections& saved, bool transmitter, bool wheelBase, bool pedals, bool shifter);
    bool allConfiguredDevicesConnected() const;

    // The TCP port the remote-control API listens on: 12345. Tests move it
    // (0 picks a free one) before they build a window.
    static quint16 apiPort();
    static void setApiPort(quint16 port);

    // The web pill for the remote-control API's state; updateWebStatus()
    // reads it from the API server.
    void setWebStatus(bool listening, int clients);

    // A vehicle card's choice: the vehicle's page behind the disclaimer, with
    // a profile of that vehicle type active. "motion_" ids go to
    // selectMotionSystem; ids without a page only say so.
    void selectVehicle(const QString& id);
    // A motion card's choice ("motion_2dof", "motion_3dof", "motion_5dof"):
    // the motion page for that platform; other ids change nothing.
    void selectMotionSystem(const QString& id);

    // The unattended picture run: shows every page (and, with
    // ZELVELT_SNAPSHOT_DIALOGS, every dialog of the snapshot list), saves
    // each as a PNG in dir and quits. Returns at once; the run needs the
    // event loop.
    void captureSnapshots(const QString& dir);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private Q_SLOTS:
    void onNavigate(int sidebarIndex);
    void onInfoButtonClicked();
    void onThemeToggle();
    void onOpenOnboarding();

    void onRefreshSerialPorts();
    void onRefreshInputDevices();
    void onConnectTransmitter();
    void onConnectReceiver();
    void onConnectWheelBase();
    void onConnectPedals();
    void onConnectShifter();
    void onStartStop();
    void onInputChanged();
    void onError(const QString& error);
    void onTelemetryReceived(const QByteArray& data);
    void onReceiverDataReceived(const QString& line);
    void onLinkStatisticsUpdated(const quorvex::LinkStatistics& stats);
    void onLogMessage(QtMsgType type, const QString& message);
    void onClearConsole();
    void onToggleDebugPanel();
    void updateWebStatus();
    void onOpenWheelFfb();
    void onOpenMotionOutput();
    void onOpenFfbMotionPreview();
    void rebuildTelemetryDashboard();
    void updateTelemetryDashboard();

private:
    // Shell and pages.
    void buildShell();
    void buildPages();
    QWidget* buildDashboardPage();
    QWidget* buildCarPage();
    QWidget* buildInfoPage();
    QWidget* buildVehicleChooserPage();
    QWidget* buildHelicopterPage();
    QWidget* buildMotionChooserPage();
    QWidget* buildMotionPanelPage();
    QString motionPanelTitle() const;
    // A resizable, frameless scroll area around a page's content, scrolling
    // only vertically.
    static QScrollArea* scrollingPage(QWidget* content);

    // The choosers.
    static QScrollArea* makeChooserPage(
        const QString& title, const QString& subtitle, QWidget** contentOut, velt::ResponsiveGrid** gridOut);
    velt::Card* makeVehicleCard(const QString& monogram, int kind, const QString& title,
        const QString& description, bool enabled, const QString& id);
    // Page 1, behind the disclaimer; the setup guide follows the first
    // acceptance.
    void enterCarPage();
    // Reloads the helicopter page from the controller when it is entered.
    void refreshHelicopterPage();

    // Construction steps.
    void connectController();
    void startAutoConnect();
    void createApiServer();
    void startApiServer();
    void stopApiServer();

    // The RC-car page's cards.
    static velt::Card* addCard(QWidget* page, int elevation, const char* objectName);
    QWidget* buildLiveControlCard(QWidget* page);
    QWidget* buildDevicesCard(QWidget* page);
    QWidget* buildTransmissionCard(QWidget* page);
    QWidget* buildTelemetryCard(QWidget* page);
    QWidget* buildLocationCard(QWidget* page);
    QWidget* buildConfigureCard(QWidget* page);
    QWidget* buildChannelCard(QWidget* page);
    QWidget* buildDebugCard(QWidget* page);
    void wireCarPage();
    void wireMotionActions();

    // Device rows and transmission.
    void refreshSerialPortCombos();
    void refreshInputDeviceCombos();
    // The connect slots' common path: disconnect when connected; else hand
    // the chosen entry's data to connectChoice, which connects it and
    // returns true, or returns false when it is no choice (a warning then).
    void toggleDevice(const char* comboName, const char* buttonName, bool connected,
        const QString& missingText, const std::function<bool(const QVariant&)>& connectChoice,
        const std::function<void()>& disconnect);
    static std::function<bool(const QVariant&)> inputDeviceChoice(std::function<void(int)> connectIndex);

    // What the pages show of the controller.
    void updateDeviceState();
    void updateStatusPills();
    void updatePitLimiterOverlay();
    void updateInputMonitor();
    void updateCarLinkStatus();
    void updateReceiverFeatures();
    void updateGpsCard();
    void showForceFeedbackLevel(float level);
    // Console lines arrive from the serial intakes, which must not format
    // or lay out text: they wait in a backlog that a timer flushes.
    enum class ConsoleSource { Log, Receiver, Transmitter };
    void queueConsoleLine(ConsoleSource source, QtMsgType type, const QString& text, const QByteArray& bytes);
    void flushConsole();
    void appendConsoleLine(const QString& line);
    bool motionControllerOnline() const;

    // Owned: deleted by the destructor after the transmission stopped.
    quorvex::QuorvexController* controller = nullptr;

    velt::AmbientBackground* ambient = nullptr;
    velt::TitleBar* titleBar = nullptr;
    velt::Sidebar* sidebar = nullptr;
    velt::PageHeader* header = nullptr;
    velt::PageStack* pageStack = nullptr;
    velt::Pill* transmitterPill = nullptr;
    velt::Pill* webPill = nullptr;
    velt::Pill* profilePill = nullptr;
    velt::Pill* controllerPill = nullptr;
    // The product cards' pills on the dashboard.
    velt::Pill* transmitterStatusPill = nullptr;
    velt::Pill* controllerStatusPill = nullptr;
    // The motion platform's link, made with the motion page; null before.
    quorvex::MotionSystemController* motionController = nullptr;
    QLabel* pitLimiterOverlay = nullptr;
    quorvex::HelicopterSetupWidget* heliPage = nullptr;
    int currentPage = DashboardPage;

    quorvex::CarPageWidgets car;
    // Value label of each pinned telemetry sensor, by sensor key.
    QHash<QString, QLabel*> tileValueLabels;
    bool debugPanelVisible = false;
    // Set while a firmware updater or the radio calibration runs: no error
    // boxes then.
    bool suppressErrorPopups = false;
    // What the live meters show, so a 16 ms tick rewrites only what moved.
    int shownPercent[4] = {-1, -1, -1, -1};
    int shownGear = -2;
    int shownMicroseconds[16] = {};
    // When the receiver rows were last refreshed for a motion frame.
    QElapsedTimer motionRefreshClock;

    struct ConsoleEntry {
        int msecsOfDay = 0;
        ConsoleSource source = ConsoleSource::Log;
        QtMsgType type = QtDebugMsg;
        QString text;
        QByteArray bytes;
    };
    QList<ConsoleEntry> consoleBacklog;
    QTimer* consoleFlushTimer = nullptr;
};
