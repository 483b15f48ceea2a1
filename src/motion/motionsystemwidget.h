#pragma once

#include "motion/motionsystemsettings.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QPushButton;
class QLabel;
class QTextEdit;
class QTimer;
class QVBoxLayout;

namespace velt {
class BusyButton;
class Dot;
class Pill;
class Segmented;
class SliderRow;
class VMeter;
} // namespace velt

namespace quorvex {

class MotionRunButton;
class MotionSystemController;
class MotionWebPanel;

// The motion platform page of the main window: the controller card (port,
// connect, state), the motion test card with the actuator jog rows, the live
// actuator meters, the platform settings and the controller's log, and the
// switch of the phone panel. Everything it does goes through the motion
// controller, which it does not own.
//
// Split by topic: motionsystemwidget.cpp (the page, controller card,
// settings, log and phone panel) and motionsystemwidget_tests.cpp (the test
// card, jog rows, meters and the platform's degrees of freedom).
class MotionSystemWidget : public QWidget {
    Q_OBJECT

public:
    explicit MotionSystemWidget(MotionSystemController* controller, QWidget* parent = nullptr);
    ~MotionSystemWidget() override;

    // 2, 3 or 5: the page's tests, jog rows and meters follow, and the
    // controller learns it too. False, with the controller's reason in
    // `refusal` and in the log, while a test or a hand move runs: the page
    // keeps its platform.
    bool setPlatformDof(int dof, QString* refusal = nullptr);
    int platformDof() const { return m_platformDof; }

    MotionWebPanel* webPanel() const { return m_webPanel; }
    // The first port the phone panel tries (tests move it off the fixed range).
    void setWebPanelBasePort(quint16 port) { webBasePort = port; }
    // What opens the phone panel's address dialog; tests replace it.
    void setWebDialogOpener(std::function<void()> open) { openWebDialog = std::move(open); }
    // What else of the program holds a port: its name ("the ZEL
    // Transmitter"), empty for a free port. Such a port is never picked for
    // the user, nor opened.
    void setPortUser(std::function<QString(const QString& port)> user) { portUser = std::move(user); }

    // One coloured, time-stamped entry on top of the log.
    void appendLog(const QString& line);
    int logEntries() const { return logCount; }

    // Run button, buttons, jog sliders, hint and meters from the controller.
    void updateTestButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void onRefreshPorts();
    void onConnectClicked();
    void onTestClicked();
    void onSaveSettings();

private:
    struct TestTarget {
        int kind = 0; // 0 one degree of freedom, 1 a free actuator, 2 the full system
        int value = 2; // the degree of freedom of kind 0
        QString label;
    };
    struct AxisRow {
        velt::SliderRow* row = nullptr;
        QLabel* position = nullptr;
    };
    struct ActuatorMeter {
        velt::VMeter* meter = nullptr;
        QLabel* label = nullptr;
        int lastMm = -1;
    };

    QWidget* buildControllerCard();
    QWidget* buildSettingsCard();
    QWidget* buildLogCard();
    QWidget* buildTestCard();
    QWidget* buildActuatorsCard();
    void wireController();

    void onWebToggled(bool on);
    void showConnectFailure(const QString& text);
    void restoreSliders(const MotionSystemSettings& s);
    // Settings applied by any route: a slider the user has not moved shows
    // them, one the user moved keeps the move.
    void followSettings(const MotionSystemSettings& s);
    void setSliders(const MotionSystemSettings& s);
    MotionSystemSettings sliderSettings() const;
    void updateDirty();
    void updateControllerState();
    // Every state text the page names the controller's state with.
    static QStringList stateTexts();

    // The page's tests, jog rows and meters for a platform of `dof`.
    void showPlatform(int dof);
    void onModeChanged(int index);
    void rebuildTestTargets();
    void ensureAxisRow(int actuator);
    void onAxisPositions(const QMap<int, int>& mmByAxis);
    void rebuildMeters(int count);
    void refreshMeters();
    static QPushButton* createDotButton(const QString& text, velt::Dot** dot, QWidget* parent);
    bool isConnected() const;

    QPointer<MotionSystemController> controller; // not owned
    int m_platformDof = 5;

    velt::Dot* stateDot = nullptr;
    QLabel* stateLabel = nullptr;
    QComboBox* portCombo = nullptr;
    velt::BusyButton* refreshButton = nullptr;
    QPushButton* connectButton = nullptr;
    MotionWebPanel* m_webPanel = nullptr;
    QPushButton* webButton = nullptr;
    QLabel* urlLabel = nullptr;
    QLabel* connectFailure = nullptr; // why the last Connect failed, until the next pick
    bool portPicked = false; // the chooser's entry is the user's pick, not ours
    std::function<QString(const QString&)> portUser;
    std::function<void()> openWebDialog;
    quint16 webBasePort;
    velt::SliderRow* intensityRow = nullptr;
    velt::SliderRow* travelMmRow = nullptr;
    velt::SliderRow* speedPctRow = nullptr;
    velt::SliderRow* accelPctRow = nullptr;
    velt::SliderRow* parkRow = nullptr;
    // The controller's settings the sliders were last set from: a slider
    // that differs from them is a move of the user's.
    MotionSystemSettings shownSettings;
    QLabel* dirtyLabel = nullptr;
    QPushButton* revertButton = nullptr;
    QPushButton* saveButton = nullptr;
    QTextEdit* logView = nullptr;
    velt::Pill* logCountPill = nullptr;
    int logCount = 0;

    velt::Segmented* targetSelector = nullptr;
    QList<TestTarget> testTargets;
    int currentTarget = 0;
    int selectedDof = 2; // Pitch
    velt::SliderRow* travelRow = nullptr;
    velt::SliderRow* speedRow = nullptr;
    velt::SliderRow* durationRow = nullptr;
    QWidget* singleBox = nullptr;
    MotionRunButton* runButton = nullptr;
    QPushButton* homeButton = nullptr;
    QPushButton* calibrationButton = nullptr;
    QPushButton* releaseButton = nullptr;
    velt::Dot* homeDot = nullptr;
    velt::Dot* calibrationDot = nullptr;
    QLabel* hintLabel = nullptr;
    QTimer* testRefreshTimer = nullptr;
    QWidget* freeBox = nullptr;
    QVBoxLayout* axisRowsLayout = nullptr;
    velt::Segmented* actuatorSelector = nullptr;
    int selectedActuator = -1;
    QMap<int, AxisRow> axisRows;
    QWidget* fullBox = nullptr;
    velt::SliderRow* totalTimeRow = nullptr;
    velt::Pill* dofPill = nullptr;
    QWidget* metersBox = nullptr;
    QList<ActuatorMeter> meters;
};

} // namespace quorvex
