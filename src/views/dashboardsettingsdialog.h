#pragma once

#include "views/dashboardsettings.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace quorvex {

// Edits a copy of the dashboard's settings; Save writes them to the
// settings store, Cancel writes nothing.
class DashboardSettingsDialog : public QDialog {
    Q_OBJECT

public:
    DashboardSettingsDialog(const DashboardSettings& settings, QWidget* parent = nullptr);
    ~DashboardSettingsDialog() override;

    // The edited copy, after exec() returned Accepted.
    DashboardSettings settings() const { return m_settings; }

private Q_SLOTS:
    void onUnitChanged(int index);
    void onAccept();

private:
    DashboardSettings m_settings;
    bool shownMph = false; // the unit the top-speed box shows now
    QComboBox* unitList = nullptr;
    QSpinBox* topSpeedBox = nullptr;
    QLabel* unitLabel = nullptr;
    QSlider* accelSlider = nullptr;
    QSlider* decelSlider = nullptr;
};

} // namespace quorvex
