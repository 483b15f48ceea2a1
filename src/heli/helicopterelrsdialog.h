#pragma once

#include "profiles/buttonmapping.h"
#include "profiles/helicopterconfig.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace quorvex {

// "Arming & Safety": the arm channel an ExpressLRS receiver treats as the
// motor's safety switch: whether it is driven, which channel, and the pulse
// widths sent while armed and while safe. Edits a working copy of the
// helicopter section; the opener takes settings() after Accepted. Odd
// values are allowed but warned about in red; an arm switch in use on a
// channel another control in use or a button mapping already carries is
// shown in red too, also one the profile came with, and Apply keeps the
// dialog open until it is changed.
class HelicopterElrsDialog : public QDialog {
    Q_OBJECT

public:
    // An ExpressLRS 3.x receiver runs the motor above this pulse width.
    static constexpr int kArmThresholdUs = 1500;

    explicit HelicopterElrsDialog(QWidget* parent = nullptr);

    void setSettings(const HelicopterConfig& settings);
    const HelicopterConfig& settings() const { return m_settings; }
    // The profile's button mappings, whose channels the arm switch may not take.
    void setButtonMappings(const ButtonMappings& mappings);

    // What is wrong with an enabled arm switch's values, one sentence per
    // problem; empty when the switch is off or its values are sound.
    static QString armValuesProblem(const HeliArmSwitch& arm);

    void accept() override;

private:
    void setControlsEnabled(bool on);
    void updateWarning();
    // True while a conflict shows.
    bool updateChannelWarning();

    HelicopterConfig m_settings;
    ButtonMappings mappings;
    QCheckBox* armCheck = nullptr;
    QComboBox* channelCombo = nullptr;
    QSpinBox* armedSpin = nullptr;
    QSpinBox* safeSpin = nullptr;
    QLabel* warning = nullptr;
    QLabel* channelWarning = nullptr;
};

} // namespace quorvex
