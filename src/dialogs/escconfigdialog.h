#pragma once

#include "dialogs/reversebuttonagreement.h"
#include "profiles/drivesettings.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class QVBoxLayout;

namespace quorvex {

class CrsfRangePreview;
class QuorvexController;
class SteeringRangePreview;

// "Drive Settings": the ESC mode with its three CRSF end points and the
// stored presets, the steering servo's trim and end points, and the drive
// assists and throttle safety. Edits a copy of the drive settings that the
// owner hands to the controller after Accepted; steering changes act on the
// car at once and are taken back unless the dialog is applied.
//
// Split by topic: escconfigdialog.cpp (frame, throttle and steering tabs,
// load and cancel), _presets.cpp (ESC mode and presets), _car.cpp (assists).
class EscConfigDialog : public QDialog {
    Q_OBJECT

public:
    EscConfigDialog(QuorvexController* controller, QWidget* parent = nullptr);
    ~EscConfigDialog() override;

    // Replaces the working copy and loads every control; the steering end
    // points go live at once.
    void setSettings(const AxisSettings& settings);
    const AxisSettings& settings() const { return m_settings; }

    // Anything but Accepted puts the controller's live steering end points
    // back to what they were when the dialog was made.
    void done(int result) override;

Q_SIGNALS:
    // "Radio Calibration" was clicked; the owner runs the calibration and
    // loads its result back through setSettings().
    void radioCalibrationRequested();

private Q_SLOTS:
    void onEscModeChanged(int modeIndex);
    void onSmoothDecelChanged(bool checked);
    void onDecelRateChanged(int value);
    void onNeutralSliderChanged(int value);
    void onForwardSliderChanged(int value);
    void onReverseSliderChanged(int value);
    void onSteeringLeftSliderChanged(int value);
    void onSteeringCenterSliderChanged(int value);
    void onSteeringRightSliderChanged(int value);
    void onSteeringTrimChanged(int trim);
    void onPitLimiterChanged(bool checked);
    void onPitLimiterSliderChanged(int value);
    void onReverseEnabledChanged(bool checked);
    void onReverseButtonChanged(int value);
    void onReverseMaxChanged(int value);
    void onDetectReverseButton();
    void onResetToDefaults();
    void onApply();
    void onSavePreset();
    void onDeletePreset();
    void onEscPresetsChanged();
    void onRadioCalibration();

private:
    void setupUi();
    QFrame* createCard(QWidget* parent);
    // A card's title above its subtitle; the "ESC Mode" card has the larger
    // title and no gap after the header.
    void addCardHeader(QVBoxLayout* card, const QString& title, const QString& subtitle,
        bool escModeCard = false, bool trailingStretch = true);
    QSlider* addSliderRow(QWidget* parent, const QString& text, int minimum, int maximum, int value,
        const QString& colour, QVBoxLayout* layout);
    void setSliderRowEnabled(QSlider* slider, bool enabled);
    static void setSliderRowValue(QSlider* slider, int value);
    void populateEscModeCombo();
    // The CRSF rows, the car tab's enabling and the preset buttons as the
    // ESC mode asks.
    void applyEscMode();
    void updatePresetButtons();
    // Forgets the chosen preset where the end points no longer follow it:
    // gone from the store, or changed elsewhere (another profile, a phone)
    // since the dialog took its values. The values stay, as custom ones.
    void settlePresetLink();
    // A selected preset takes the three values when the dialog is applied,
    // only where they were edited here.
    void followPreset();
    void refreshCrsfPreview();
    void refreshSteeringPreview();
    void pushSteeringLive();
    void updateTrimLabel(int center);

    void buildThrottleTab(QWidget* page, QVBoxLayout* layout);
    void buildSteeringTab(QWidget* page, QVBoxLayout* layout);
    void buildCarTab(QWidget* page, QVBoxLayout* layout);
    void loadCarTab();
    void applyCarEnabling();
    void endReverseDetection();
    // Whether the reverse toggle of `next` may share its button with the
    // mappings there (asked when not agreed yet).
    bool reverseButtonAgreed(const AxisSettings& next);

    QuorvexController* const controller;
    AxisSettings m_settings;
    // Neutral, full forward and full reverse as the chosen preset held them
    // when the dialog last agreed with it; nothing without a preset.
    std::optional<std::array<int, 3>> presetTaken;

    // Throttle / Brake
    QComboBox* escModeCombo = nullptr;
    QFrame* crsfCard = nullptr;
    QSlider* neutralSlider = nullptr;
    QSlider* forwardSlider = nullptr;
    QSlider* reverseSlider = nullptr;
    CrsfRangePreview* crsfPreview = nullptr;
    QPushButton* savePresetButton = nullptr;
    QPushButton* deletePresetButton = nullptr;
    QPushButton* radioCalibrationButton = nullptr;

    // Steering
    QSlider* trimSlider = nullptr;
    QLabel* trimLabel = nullptr;
    QSlider* steeringLeftSlider = nullptr;
    QSlider* steeringCenterSlider = nullptr;
    QSlider* steeringRightSlider = nullptr;
    SteeringRangePreview* steeringPreview = nullptr;

    // Car
    QCheckBox* softStartCheck = nullptr;
    QSlider* softStartDurationSlider = nullptr;
    QLabel* softStartDurationLabel = nullptr;
    QSlider* softStartFloorSlider = nullptr;
    QLabel* softStartFloorLabel = nullptr;
    QCheckBox* stuckThrottleCheck = nullptr;
    QCheckBox* spikeRejectionCheck = nullptr;
    QCheckBox* smoothDecelCheck = nullptr;
    QSlider* decelRateSlider = nullptr;
    QLabel* decelRateLabel = nullptr;
    QCheckBox* pitLimiterCheck = nullptr;
    QSlider* pitLimiterSlider = nullptr;
    QLabel* pitLimiterLabel = nullptr;
    QCheckBox* reverseCheck = nullptr;
    QSpinBox* reverseButtonSpin = nullptr;
    QSpinBox* reverseMaxSpin = nullptr;
    QPushButton* detectReverseButton = nullptr;
    QPointer<QTimer> reverseDetection; // the running detection's poll timer
    ReverseButtonAgreement reverseAgreement; // from what was stored at opening

    bool trimSyncGuard = false;
    int savedSteeringLeft = 0;
    int savedSteeringCenter = 1024;
    int savedSteeringRight = 2047;
};

} // namespace quorvex
