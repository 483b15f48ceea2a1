#pragma once

#include "profiles/helicopterconfig.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QSlider;

namespace quorvex {

// "Fly Settings": collective range, stick expo, dual rates with their
// default mode, arm at idle and the soft-start ramp. Edits a working copy
// of the helicopter section and nothing else; the opener takes settings()
// after Accepted. A stored value outside a slider's range is shown at the
// slider's end, its label shows the stored value, and the copy keeps it
// until that slider is moved.
class HelicopterFlySettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit HelicopterFlySettingsDialog(QWidget* parent = nullptr);

    void setSettings(const HelicopterConfig& settings);
    const HelicopterConfig& settings() const { return m_settings; }

private:
    struct SliderRow {
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
    };

    SliderRow addSliderRow(QGridLayout* grid, int row, const QString& text, const QString& name);
    // Connects a percentage row to the field it writes.
    void bindPercent(const SliderRow& row, std::function<void(int)> write);
    void setDualRateControlsEnabled(bool on);

    HelicopterConfig m_settings;
    SliderRow idle;
    SliderRow max;
    SliderRow rollExpo;
    SliderRow pitchExpo;
    SliderRow rudderExpo;
    QCheckBox* dualRatesCheck = nullptr;
    SliderRow beginner;
    SliderRow sport;
    SliderRow threeD;
    QComboBox* modeCombo = nullptr;
    QCheckBox* armAtIdleCheck = nullptr;
    QCheckBox* softStartCheck = nullptr;
    SliderRow ramp;
};

} // namespace quorvex
