#pragma once

#include "profiles/helicopterconfig.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

namespace quorvex {

class InputDevice;
class QuorvexController;

// "Channel Mapping & Calibration": which raw axis of the joystick, throttle
// and pedals feeds roll, pitch, collective and rudder (picked by hand or
// found by sweeping the control), and each function's captured range,
// reverse, dead zone and sensitivity. Edits a working copy of the
// helicopter section; the opener takes settings() after Accepted. The
// dialog reads the controller's three helicopter devices, polling them
// itself.
//
// Split by tab: helicopterconfigdialog.cpp (frame, mapping, detection,
// polling), _calibration.cpp (calibration and loading).
class HelicopterConfigDialog : public QDialog {
    Q_OBJECT

public:
    // Functions, in the order of the tabs' groups.
    enum Function { Roll = 0, Pitch = 1, Throttle = 2, Rudder = 3 };

    static constexpr int kPollMs = 33;
    // A detection watches this many polls (about 3 s).
    static constexpr int kDetectTicks = 90;
    // A detected axis must have moved over more than this range.
    static constexpr float kDetectMinRange = 0.4f;

    HelicopterConfigDialog(QuorvexController* controller, QWidget* parent = nullptr);
    ~HelicopterConfigDialog() override;

    void setSettings(const HelicopterConfig& settings);
    const HelicopterConfig& settings() const { return m_settings; }

    bool isDetecting() const { return detection.device != nullptr; }
    // The axis whose range (high - low) is widest and above kDetectMinRange,
    // the lower index on a tie; -1 when none is.
    static int widestAxis(const std::array<float, 8>& low, const std::array<float, 8>& high);

    // Refused, saying why, while a stick's output range is off its centre.
    void accept() override;

private Q_SLOTS:
    void onPollTick();
    void onDetectAxis(int fn);

private:
    struct FunctionWidgets {
        QComboBox* axisCombo = nullptr;
        QProgressBar* mappingBar = nullptr;
        QLabel* status = nullptr;
        QProgressBar* calibrationBar = nullptr;
        QLabel* minLabel = nullptr;
        QLabel* centerLabel = nullptr; // none for the throttle
        QLabel* maxLabel = nullptr;
        QCheckBox* reverse = nullptr;
        QSlider* deadzone = nullptr;
        QLabel* deadzoneLabel = nullptr;
        QSlider* sensitivity = nullptr;
        QLabel* sensitivityLabel = nullptr;
        // A stick's output range off its centre, which no control here
        // shows, and the way back to its full range; none for the throttle.
        QLabel* rangeWarning = nullptr;
        QPushButton* fullRange = nullptr;
    };

    struct Detection {
        int ticksLeft = 0;
        QComboBox* combo = nullptr;
        InputDevice* device = nullptr;
        QLabel* status = nullptr;
        std::array<float, 8> low {};
        std::array<float, 8> high {};
    };

    QWidget* buildMappingTab();
    QGroupBox* buildMappingGroup(int fn, QWidget* parent);
    QWidget* buildCalibrationTab();
    QGroupBox* buildCalibrationBlock(int fn, const QString& title, bool hasCenter, QWidget* parent);
    QComboBox* makeAxisCombo(QWidget* parent);

    InputDevice* deviceFor(int fn) const;
    float readValue(int fn) const;
    int& axisField(int fn);
    AxisConfig& record(int fn);
    void capture(int fn, float AxisConfig::*point, QLabel* label);
    bool captureAllowed() const;
    void updateCaptureLock();
    void setSensitivity(int fn, int value);
    void showRangeFault(int fn);
    void updatePedalLabels();
    // Marks the entries of axes the connected device does not have.
    static void markAbsentAxes(QComboBox* combo, const InputDevice* device);
    // The function's axes the connected device does not have, as "Axis 6";
    // empty when it has them (or is not connected).
    QString absentAxes(int fn) const;
    void startDetection(QComboBox* combo, InputDevice* device, QLabel* status);
    void stepDetection();

    QuorvexController* const controller;
    HelicopterConfig m_settings;
    std::array<FunctionWidgets, 4> functions;
    QCheckBox* twoPedalsCheck = nullptr;
    QLabel* rudderAxisCaption = nullptr;
    QWidget* rightPedalRow = nullptr;
    QComboBox* rightPedalCombo = nullptr;
    QTimer* pollTimer = nullptr;
    QList<QPushButton*> captureButtons;
    QLabel* captureLockHint = nullptr;
    Detection detection;
};

} // namespace quorvex
