#pragma once

#include "app/carpagewidgets.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QTimer;
class QScrollArea;
class QUuid;
class QVBoxLayout;

namespace quorvex {
class HelicopterSetupWidget;
class MotionSystemController;
class EscConfigDialog;
class MotionSystemWidget;
class QuorvexController;
class WebSocketServer;
struct DeviceConnections;
struct LinkStatistics;
} // namespace quorvex

namespace velt {
class AmbientBackground;
class Card;
class MessageBox;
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
// theme switch), _pages (the pages' scroll area), _heli (the helicopter page), _motion (the motion
// platform page), _choosers (the
// product, vehicle and motion choosers), _info (the info page), _snapshots
// (the picture run), _geometry (opening size and place), _api (the remote-control server's place and the web
// pill's dialog), _firmware (the firmware updaters) and _live (what the pages show of the controller). The
// RC-car page: _carpage and _carcards (its cards), _devices (device rows and transmission start and stop),
// _status (pills, link labels, debug console) and _telemetry (pinned sensor tiles, the Location card). The
// header's profile pill and menu: _profiles; the setup guide: _guide. _actions opens the configuration
// dialogs and windows; _motionactions the force-feedback and motion dialogs of the Configure card.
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
    // Set before the window is built for a snapshot run: the window then
    // opens no remembered device and starts no API server or responder.
    static void setSnapshotRun(bool on);
    static bool isSnapshotRun();
    // The UDP port of the API's mDNS responder: 5353. Tests set 0, which
    // starts none.
    static quint16 mdnsPort();
    static void setMdnsPort(quint16 port);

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
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void onNavigate(int sidebarIndex);
    void onInfoButtonClicked();
    void onThemeToggle();

    void onRefreshSerialPorts();
    void onRefreshInputDevices();
    void onConnectTransmitter();
    void onConnectReceiver();
    void onConnectWheelBase();
    void onConnectPedals();
    void onConnectShifter();
    void onStartStop();
    void onHeaderStop();
    void onInputChanged();
    void onError(const QString& error);
    void onTelemetryReceived(const QByteArray& data);
    void onReceiverDataReceived(const QString& line);
    void onLinkStatisticsUpdated(const quorvex::LinkStatistics& stats);
    void onLinkStatisticsCleared();
    void onLogMessage(QtMsgType type, const QString& message);
    void onClearConsole();
    void onToggleDebugPanel();
    void updateWebStatus();
    void onWebStatusClicked();
    void onUpdateReceiverFirmware();
    void onUpdateReceiverV4Firmware();
    void onUpdateTransmitterFirmware();
    void onUpdateTransmitterSocFirmware();
    void onUpdateTransmitterSocFirmwareV2();
    void onOpenWheelFfb();
    void onOpenMotionOutput();
    void onOpenFfbMotionPreview();
    void rebuildTelemetryDashboard();
    void updateTelemetryDashboard();

    // Profile pill and setup guide.
    void updateProfilePill();
    void showProfileMenu();
    void onOpenOnboarding();
    // Dialogs and windows. A configuration dialog edits a copy of the
    // controller's record, which is handed back only when it is accepted.
    void onInputMonitorInfoClicked();
    void onConfigureAxes();
    void onConfigureEsc();
    void onConfigureButtons();
    void onConfigureLed();
    void onConfigureTransmission(bool rfSettings);
    void onConfigureTransmission();
    void onConfigureReceiver();
    void onOpenDashboard();

private:
    // Shell and pages.
    void buildShell();
    // The opening size and place (_geometry): the remembered ones when the
    // user changed them, else fitting the screen.
    void placeWindow();
    void rememberGeometry();
    QRect placedGeometry;
    bool geometryRemembered = true;
    bool closing = false; // nobody is left to read a box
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
    void termsDeclined();
    // A vehicle page shown follows the active profile's vehicle, whatever
    // made it active (the profile menu, Manage Profiles, a client): a page
    // never shows one vehicle while its Start would start the other.
    void followActiveVehicle();
    // Reloads the helicopter page from the controller when it is entered.
    void refreshHelicopterPage();

    // Construction steps.
    void connectController();
    void wireProfilePill();
    // One box for the profile files that could not be written or read: a
    // further problem while it is open adds its line, a repeated one nothing.
    void showFileProblem(const QString& text);
    void openFileProblem(const QString& title, const QString& text);
    // The first refused write of the settings file in a run is shown in that
    // box, later ones are only logged.
    void wireSettingsProblems();
    bool settingsProblemShown = false;
    void wireSetupGuide();
    void startAutoConnect();
    void runAutoConnectAttempt();
    void createApiServer();
    void startApiServer();
    void stopApiServer();
    // Runs a firmware updater modally with the window's error boxes held
    // back, since a rebooting device raises errors.
    void runFirmwareUpdater(QDialog& dialog, bool refreshCarPage);
    void wireFirmwareRows();
    // Whether the program may end: while an update runs (one a client of
    // the API started), only when the user says so. Every way out of the
    // window asks it once.
    bool mayCloseDuringUpdate();
    bool endingAnswered = false; // asked already on the way out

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
    // Select the entry of the device in use in a connected row's chooser,
    // listing the devices anew when the chooser does not have it.
    void showPortInUse(QComboBox* combo, const QString& portName);
    void showDeviceInUse(QComboBox* combo, const QString& deviceName, const QString& placeholder);
    // The connect slots' common path: disconnect when connected; else hand
    // the chosen entry's data to connectChoice, which connects it and
    // returns true, or returns false when it is no choice (a warning then).
    void toggleDevice(const char* comboName, const char* buttonName, bool connected,
        const QString& missingText, const std::function<bool(const QVariant&)>& connectChoice,
        const std::function<void()>& disconnect);
    static std::function<bool(const QVariant&)> inputDeviceChoice(
        std::function<void(const QUuid&)> connectDevice);

    // Dialogs and windows: the Configure card's rows and the page's buttons
    // that open them.
    void wireActions();
    // Runs the radio calibration for an open drive-settings dialog and loads
    // its six end points into the dialog's working copy (not stored).
    void runRadioCalibration(quorvex::EscConfigDialog& drive);
    // exec() with no error boxes meanwhile: an updater or the calibration
    // makes devices drop and reconnect on purpose.
    int execWithoutErrorBoxes(QDialog& dialog);
    // Before the controller goes: a dashboard reads it on every tick.
    void closeDashboards();

    // What the pages show of the controller.
    void updateDeviceState();
    void updateStatusPills();
    // The header's Stop, in reach whatever the page's scroll position.
    void updateHeaderStop();
    void updatePitLimiterOverlay();
    void updateInputMonitor();
    void updateCarLinkStatus();
    void updateReceiverFeatures();
    void updateGpsCard();
    void showForceFeedbackLevel(float level);
    // Live values arrive faster than a screen shows them: they are marked
    // pending and drawn together by one short timer.
    void scheduleLiveRefresh();
    void refreshLiveValues();
    // Console lines arrive from the serial intakes, which must not format
    // or lay out text: they wait in a backlog that a timer flushes.
    enum class ConsoleSource { Log, Receiver, Transmitter };
    void queueConsoleLine(ConsoleSource source, QtMsgType type, const QString& text, const QByteArray& bytes);
    void flushConsole();
    void appendConsoleLine(const QString& line);
    bool motionControllerOnline() const;
    QString portUser(const QString& port) const;

    // Owned: deleted by the destructor after the transmission stopped.
    quorvex::QuorvexController* controller = nullptr;
    // The remote-control API, a child of the window.
    quorvex::WebSocketServer* server = nullptr;

    velt::AmbientBackground* ambient = nullptr;
    velt::TitleBar* titleBar = nullptr;
    velt::Sidebar* sidebar = nullptr;
    velt::PageHeader* header = nullptr;
    velt::PageStack* pageStack = nullptr;
    velt::Pill* transmitterPill = nullptr;
    velt::Pill* webPill = nullptr;
    velt::Pill* profilePill = nullptr;
    velt::Pill* controllerPill = nullptr;
    // Shown on every page while transmitting.
    QPushButton* headerStopButton = nullptr;
    // The product cards' pills on the dashboard.
    velt::Pill* transmitterStatusPill = nullptr;
    velt::Pill* controllerStatusPill = nullptr;
    // The motion platform's link, made with the motion page; null before.
    quorvex::MotionSystemController* motionController = nullptr;
    // The motion platform page, made with the link; null before.
    quorvex::MotionSystemWidget* motionWidget = nullptr;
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
    // The automatic connect attempts report a failure once; the retries
    // that fail alike go on quietly.
    bool autoConnectAttempt = false;
    QStringList autoConnectErrors; // raised by an attempt, not yet shown
    QSet<QString> autoConnectShown;
    QPointer<velt::MessageBox> fileProblemBox;
    // The controller's errors while it is open join it (see onError).
    QPointer<velt::MessageBox> errorBox;
    // What the live meters show, so a 16 ms tick rewrites only what moved.
    int shownPercent[4] = {-1, -1, -1, -1};
    int shownGear = -2;
    int shownMicroseconds[16] = {};
    bool shownThrottleHeld = false;
    bool shownBrakeHeld = false;
    QTimer* liveRefreshTimer = nullptr;
    bool liveInputPending = false;
    bool forceFeedbackPending = false;
    float pendingForceFeedback = 0.0f;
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
