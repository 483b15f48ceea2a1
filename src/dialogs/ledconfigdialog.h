#pragma once

#include "profiles/ledsettings.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;

namespace quorvex {

class ColorWheelWidget;
class QuorvexController;

// "Configure LED Strip": the car's LED strip (count, power, brightness, the
// share that lights, one colour, a colour per LED or percentage zones, and a
// wheel-base button that switches it). Edits a copy: the opener stores the
// changes made in it after an accepted exec(). "Apply to Receiver (USB)" is
// the exception: it stores them and writes the settings to the receiver at
// once.
class LedConfigDialog : public QDialog {
    Q_OBJECT

public:
    explicit LedConfigDialog(QuorvexController* controller, QWidget* parent = nullptr);

    void setSettings(const LedSettings& settings);
    LedSettings settings() const { return m_settings; }
    // The record setSettings loaded: the user's changes are the fields in
    // which settings() differs from it. The opener stores only those
    // (QuorvexController::changeLedSettings), so what changed elsewhere
    // meanwhile, the driver's light switch among it, stays.
    LedSettings loadedSettings() const { return loaded; }

private Q_SLOTS:
    void onLedCountChanged(int value);
    void onPowerToggled(bool checked);
    void onBrightnessChanged(int value);
    void onActivePercentageChanged(int value);
    void onModeChanged(int index);
    void onPowerButtonChanged(int index);
    void onColorWheelChanged(QColor color);
    void onPreviousLed();
    void onNextLed();
    void onZoneSelected(int row);
    void onAddZone();
    void onRemoveZone();
    void onZoneStartChanged(int value);
    void onZoneEndChanged(int value);
    void onTriggerConfig();
    void onLedPushFinished(bool success, QString message);
    void onInfoClicked();
    void onApply();

private:
    void buildUi();
    QGroupBox* buildBasicGroup();
    QGroupBox* buildColorGroup();
    QGroupBox* buildLedGroup();
    QGroupBox* buildZoneGroup();
    QGroupBox* buildPushGroup();
    void showModeGroups();
    void showLedColour();
    void showZoneColour();
    void showOnWheel(const RgbColor& color);
    void updateSwatch();
    void updateLedLabel();
    void refreshZoneList();
    void selectZone(int index);
    bool zoneValid() const;

    QPointer<QuorvexController> controller;
    LedSettings m_settings;
    LedSettings loaded;
    QMetaObject::Connection pushConnection;

    QSpinBox* countSpin = nullptr;
    QCheckBox* powerCheck = nullptr;
    QLabel* brightnessLabel = nullptr;
    QSlider* brightnessSlider = nullptr;
    QLabel* activeLabel = nullptr;
    QSlider* activeSlider = nullptr;
    QComboBox* modeCombo = nullptr;
    QComboBox* powerButtonCombo = nullptr;
    ColorWheelWidget* wheel = nullptr;
    QFrame* swatch = nullptr;
    QLabel* rgbLabel = nullptr;
    QGroupBox* ledGroup = nullptr;
    QPushButton* previousButton = nullptr;
    QLabel* ledLabel = nullptr;
    QPushButton* nextButton = nullptr;
    QGroupBox* zoneGroup = nullptr;
    QListWidget* zoneList = nullptr;
    QPushButton* addZoneButton = nullptr;
    QPushButton* removeZoneButton = nullptr;
    QSpinBox* zoneStartSpin = nullptr;
    QSpinBox* zoneEndSpin = nullptr;
    QPushButton* pushButton = nullptr;
};

} // namespace quorvex
