#pragma once

#include "profiles/devicesettings.h"
#include "profiles/drivesettings.h"

#include <QDialog>
#include <QString>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace velt {
class Meter;
class Segmented;
} // namespace velt

namespace quorvex {

class InputDevice;
class QuorvexController;

// "Axis Configuration": which raw axis of the wheel base and the pedals feeds
// steering, throttle, brake and clutch (written to the controller at once),
// how each axis responds (a working copy the caller applies after Accepted),
// and the shifter's gear buttons and per-gear throttle limits (written at
// once).
//
// Split by view: axisconfigdialog.cpp (frame, mapping, axis detection),
// _calibration.cpp (response and calibration), _shifter.cpp (gears).
class AxisConfigDialog : public QDialog {
    Q_OBJECT

public:
    AxisConfigDialog(QuorvexController* controller, QWidget* parent = nullptr);
    ~AxisConfigDialog() override;

    // Loads the working record and every control of the Calibration view.
    void setSettings(const AxisSettings& settings);
    const AxisSettings& settings() const { return m_settings; }

    // An axis detection succeeds when a raw axis moved further than this from
    // where it was when listening began.
    static constexpr float kDetectThreshold = 0.3f;
    // The raw axis that moved furthest (the lower index on a tie), or -1 when
    // none moved further than kDetectThreshold.
    static int detectedAxis(const std::array<float, 8>& maxDeviation);
    // "lX" .. "Slider1" by raw axis index, "Unknown" for any other.
    static QString rawAxisName(int rawIndex);
    // The throttle channel value a per-gear limit of percent allows, from the
    // ESC end points the record selects.
    static int gearLimitCrsf(const AxisSettings& settings, int percent);

    // Closed without Apply, a limit being typed is dropped unwritten.
    void done(int result) override;

private Q_SLOTS:
    // Mapping view
    void onApply();
    void onPresetComboChanged(int index);
    void onResetAxisMapping();
    void onMappingDeviceChanged(int comboIndex);
    void onAxisInversionChanged(int logicalIndex, bool checked);
    void onCombinedPedalsChanged(bool checked);
    void onDetectAxis(int logicalIndex);
    void onDetectAxisTimeout(int logicalIndex);
    void onInputUpdated();
    // Calibration view
    void onInvertChanged(int index, bool checked);
    void onDeadzoneChanged(int index, int value);
    void onMinOutputChanged(int index, int value);
    void onMaxOutputChanged(int index, int value);
    void onCurveChanged(int index, int curveIndex);
    void onExponentChanged(int index, int value);
    void onCalibrationEnabledChanged(int index, bool checked);
    void onCalibrateMin(int index);
    void onCalibrateMax(int index);
    void onCalibrateCenter(int index);
    void onResetToDefaults();
    void onAxisSettingsInfoClicked();
    // Shifter page
    void onDetectShifterGear(int gearIndex);
    void onDetectShifterGearTimeout(int gearIndex);
    void onGearThrottleLimitEnabledChanged(bool checked);
    void onGearThrottleLimitChanged(int gearIndex, int percent);
    void onSetMaxThrottleClicked();
    void updateGearThrottleLimitLabels();

private:
    // The response and calibration controls of one logical axis; the
    // steering axis has no dead-zone, output, curve or exponent controls.
    struct AxisWidgets {
        QCheckBox* invert = nullptr;
        QSlider* deadzone = nullptr;
        QLabel* deadzoneLabel = nullptr;
        QSlider* minOutput = nullptr;
        QLabel* minOutputLabel = nullptr;
        QSlider* maxOutput = nullptr;
        QLabel* maxOutputLabel = nullptr;
        QComboBox* curve = nullptr;
        QSlider* exponent = nullptr;
        QLabel* exponentLabel = nullptr;
        QProgressBar* rawBar = nullptr;
        QProgressBar* outputBar = nullptr;
        QLabel* rawValue = nullptr;
        QLabel* outputValue = nullptr;
        QCheckBox* calibration = nullptr;
        QLabel* minValue = nullptr;
        QLabel* maxValue = nullptr;
        QLabel* centerValue = nullptr;
        QPushButton* setMin = nullptr;
        QPushButton* setMax = nullptr;
        QPushButton* setCenter = nullptr;
        // What the axis's output range breaks, and for the steering, whose
        // range no control here shows, the way back to its full range.
        QLabel* rangeWarning = nullptr;
        QPushButton* fullRange = nullptr;
    };

    struct MappingRow {
        QLabel* name = nullptr;
        QLabel* pill = nullptr;
        QCheckBox* invert = nullptr;
        QPushButton* detect = nullptr;
        QFrame* frame = nullptr;
        velt::Meter* meter = nullptr;
    };

    struct GearRow {
        QLabel* name = nullptr;
        QLabel* pill = nullptr;
        QPushButton* detect = nullptr;
    };

    enum class PillStyle { Neutral, Listening, Detected, Absent };

    // The per-gear limits show, and take edits, only while they are on.
    void showGearLimits(bool on);

    void buildUi();
    QWidget* createMappingRow(QWidget* parent, int logicalIndex, const QString& displayName);
    void refreshMappingUi();
    // The row's idle pill: its raw axis, marked when the connected device
    // does not have it.
    void showMappedAxis(int logicalIndex);
    QWidget* createAxisTab(int index);
    void updateAxisPreview(int index);
    void showRangeFault(int index);
    // Tells the first axis whose output range breaks its rule; true when
    // there is one, and nothing may be applied.
    bool rangesRefused();
    QWidget* buildShifterPage();
    void refreshShifterPage();
    // The gear row's idle pill: its button, marked when the connected
    // shifter does not have it.
    void showGearButton(int gearIndex);

    InputDevice* selectedDevice() const;
    void pushMapping();
    void markCustom();
    void selectPresetItem();
    void sampleAxisDetection();
    // Ends a listening axis detection without a result (its device went).
    void cancelAxisDetection();
    void sampleGearDetection(int gearIndex);
    // Writes the detected button for the position, marks it detected.
    void takeGearButton(int gearIndex, int button);
    // "Detected!" for a while, then the row's idle look unless it listens
    // again by then.
    void showDetected(QPushButton* detect, QLabel* pill, std::function<bool()> listeningAgain);
    // One detection at a time: every Detect button is off while one listens.
    void setDetectButtonsEnabled(bool enabled);
    bool detectionRunning() const { return detectingAxis >= 0 || detectingGear >= 0; }
    AxisConfig& axisConfig(int index);
    float currentInput(int index) const;
    void setCalibrationPoint(int index, float AxisConfig::*point, QLabel* AxisWidgets::*label);
    // Writes one per-gear field to the controller's record at once and to
    // the working copy, so Apply carries it too.
    template<typename Edit>
    void writeGearLimits(Edit edit);
    static void setPillStyle(QLabel* pill, PillStyle style);
    int pillColumnWidth();

    QuorvexController* const controller;
    AxisSettings m_settings;
    std::array<AxisWidgets, 4> axes;
    QTimer* refreshTimer = nullptr;

    // Shifter page
    std::array<GearRow, 9> gearRows;
    ShifterMapping shifterButtons;
    QCheckBox* gearLimitCheck = nullptr;
    std::array<QSpinBox*, 7> gearLimitSpins {};
    std::array<QLabel*, 7> gearCrsfLabels {};
    QPushButton* escInfoButton = nullptr;
    QWidget* gearLimitBar = nullptr;
    int detectingGear = -1;
    // The button the lever held at the last look, when another position has
    // it; -1 otherwise.
    int gearButtonElsewhere = -1;
    QTimer* gearSamplingTimer = nullptr;
    QTimer* gearTimeoutTimer = nullptr;

    // Mapping view
    std::array<MappingRow, 4> rows;
    int pillWidth = 0; // of every mapping row's pill: the meters after it line up
    QComboBox* presetCombo = nullptr;
    QCheckBox* combinedPedalsCheck = nullptr;
    QComboBox* deviceCombo = nullptr;
    QTabWidget* deviceTabs = nullptr;
    int detectingAxis = -1;
    InputDevice* detectingDevice = nullptr;
    std::array<float, 8> baseline {};
    std::array<float, 8> maxDeviation {};
    QTimer* timeoutTimer = nullptr; // axis detection only; gears have their own
    QTimer* samplingTimer = nullptr;
    AxisMapping mapping;
};

} // namespace quorvex
