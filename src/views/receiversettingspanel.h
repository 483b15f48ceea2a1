#pragma once

#include "profiles/receiversettings.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velt {
class Toggle;
}

namespace quorvex {

class QuorvexController;
class ReceiverConfigManager;

// The car receiver's settings: how it is reached (its USB cable or the
// radio link), its features, telemetry frames and rates, and, under
// Advanced, the IMU tools, the USB cable tools and the receiver console.
// It keeps nothing of its own: every edit goes to the receiver
// configuration manager, and every change there redraws the panel.
//
// receiversettingspanel.cpp builds the settings; _tools the advanced tools
// and the console.
class ReceiverSettingsPanel : public QWidget {
    Q_OBJECT

public:
    ReceiverSettingsPanel(QuorvexController* controller, QWidget* parent = nullptr);
    // Tells the receiver to stop the debug streams this panel started.
    ~ReceiverSettingsPanel() override;

    // The on-screen display's help, modal.
    static void showOsdHelp(QWidget* parent);

private:
    static QPushButton* makeToolButton(const QString& text, QWidget* parent);
    static QLabel* makeSectionLabel(const QString& text, QWidget* parent);

    // Settings (receiversettingspanel.cpp).
    void buildConnectionCard(QWidget* card);
    void buildFeaturesCard(QWidget* card);
    void buildAdvancedCard(QWidget* card);
    QWidget* makeToggleRow(QWidget* parent, const QString& title, const QString& subtitle,
        velt::Toggle** toggleOut, QPushButton** infoOut = nullptr);
    QHBoxLayout* makeValueRow(const QString& title, QWidget* value, QWidget* parent);
    void refresh();
    void refreshPorts();
    void toggleUsbConnection();
    // Edits a copy of the manager's settings and hands it back.
    void editSettings(const std::function<void(ReceiverSettings&)>& change);
    void onToggleClicked(velt::Toggle* toggle, const std::function<void(ReceiverSettings&, bool)>& set);

    // Advanced tools and console (receiversettingspanel_tools.cpp).
    void buildImuSection(QWidget* container);
    void buildUsbTools(QWidget* container);
    void refreshTools(bool v4, bool connected);
    void toggleAdvanced();
    QPushButton* addToolButton(
        QHBoxLayout* row, const QString& text, const QString& command, const QString& toolTip);
    void appendConsole(const QString& line);
    void sendCommand(const QString& command);
    void onConsoleReturn();
    void confirmGyroCalibration();
    void startMountingDetection();
    void onMountingChanged();
    void setMountingByHand();

    QuorvexController* controller = nullptr;
    // The destructor still talks to it; the controller may go first.
    QPointer<ReceiverConfigManager> manager;

    // Connection.
    QComboBox* portList = nullptr;
    QPushButton* connectButton = nullptr;
    QLabel* usbStatus = nullptr;
    QLabel* elrsStatus = nullptr;
    QPushButton* searchButton = nullptr;

    // Features.
    QLabel* featuresNote = nullptr;
    velt::Toggle* osdToggle = nullptr;
    velt::Toggle* gpsToggle = nullptr;
    velt::Toggle* motionToggle = nullptr;

    // Advanced: settings.
    QWidget* advancedContainer = nullptr;
    QPushButton* advancedSwitch = nullptr;
    QComboBox* gpsRateList = nullptr;
    QLabel* gpsStatusValue = nullptr;
    velt::Toggle* gpsFrameToggle = nullptr;
    velt::Toggle* attitudeFrameToggle = nullptr;
    velt::Toggle* gForceFrameToggle = nullptr;
    QComboBox* gForceRateList = nullptr;
    velt::Toggle* radioScreensToggle = nullptr;

    // Advanced: tools.
    QLabel* mountingValue = nullptr;
    QPushButton* gyroButton = nullptr;
    QLabel* gyroNote = nullptr;
    QPushButton* detectButton = nullptr;
    QLabel* mountingNote = nullptr;
    bool mountingFlowActive = false;
    QPushButton* rawNmeaButton = nullptr;
    QPushButton* liveStreamButton = nullptr;
    QList<QWidget*> usbTools;
    QPlainTextEdit* consoleView = nullptr;
    QLineEdit* consoleInput = nullptr;
};

} // namespace quorvex
