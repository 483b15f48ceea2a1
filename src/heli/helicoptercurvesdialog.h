#pragma once

#include "profiles/buttonmapping.h"
#include "profiles/helicopterconfig.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;

namespace quorvex {

class CurvePreviewWidget;

// "Curves": the pitch curve (collective stick to the blade-pitch channel),
// the throttle curve (the same stick to the motor channel) and the motor
// channel. Edits a working copy of the helicopter section and nothing else;
// the opener takes settings() after Accepted. A stored point or channel the
// controls cannot show is shown at the nearest value the control offers and
// kept in the copy until the user changes that control. A motor in use on a
// channel another control in use or a button mapping already carries is
// shown in red, also one the profile came with, and Apply keeps the dialog
// open until it is changed.
class HelicopterCurvesDialog : public QDialog {
    Q_OBJECT

public:
    explicit HelicopterCurvesDialog(QWidget* parent = nullptr);

    void setSettings(const HelicopterConfig& settings);
    const HelicopterConfig& settings() const { return m_settings; }
    // The profile's button mappings, whose channels the motor may not take.
    void setButtonMappings(const ButtonMappings& mappings);

    void accept() override;

private:
    struct CurveGroup {
        QGroupBox* group = nullptr;
        QCheckBox* enable = nullptr;
        CurvePreviewWidget* preview = nullptr;
        std::array<QSpinBox*, 5> points {};
    };

    CurveGroup buildCurveGroup(const QString& title, const QString& hint, const QString& name);
    void connectCurveGroup(const CurveGroup& group, HeliCurve HelicopterConfig::*curve);
    void refreshCurveGroup(bool pitch);
    // True while a conflict shows.
    bool updateChannelWarning();

    HelicopterConfig m_settings;
    ButtonMappings mappings;
    CurveGroup pitch;
    CurveGroup throttle;
    QComboBox* motorChannelCombo = nullptr;
    QLabel* channelWarning = nullptr;
};

} // namespace quorvex
