/*
 * Presents collective range, expo, dual rates and start-up options as sliders, checks and a combo
 * over one HelicopterConfig copy. The constructor goes through three stages: it creates the
 * controls, gives the sliders their ranges, and only then connects them, so that a range moving a
 * slider cannot write to the copy. After that, user changes flow from a control to its field and
 * label, while setSettings goes the other way with signals blocked. Some fields are fractions and
 * others whole percent, and the conversion happens at the point where each slider is bound or
 * loaded.
 */
#include "heli/helicopterflysettingsdialog.h"

#include "heli/helidialogstyle.h"
#include "profiles/responselimits.h"
#include "veltui/dialogchrome.h"
#include "veltui/elidingcombobox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

namespace limits = responselimits;

// Takes low and high from the shared limits, so the dialog carries no bounds of its own.
void setRange(QSlider* slider, limits::Limits<int> range)
{
    slider->setRange(range.low, range.high);
}

// Inverse of the division by 100 in the change handlers. Rounding matters: 0.35f × 100 is slightly
// below 35 and truncation would show 34.
int percentOf(float fraction)
{
    return int(std::lround(double(fraction) * 100.0));
}

// The second percent sign is not followed by a digit, so arg leaves it as text: 35 gives "35%".
QString percentText(int value)
{
    return QStringLiteral("%1%").arg(value);
}

QString secondsText(int value)
{
    return QStringLiteral("%1 s").arg(value);
}

// Creating the grid on the group installs it there, which addSliderRow relies on to find the
// parent for its widgets. Column 1 holds the sliders and takes the spare width.
QGridLayout* groupGrid(QGroupBox* group)
{
    auto* grid = new QGridLayout(group);
    grid->setSpacing(8);
    grid->setColumnStretch(1, 1);
    return grid;
}

// Sets a slider and its label from a stored value without writing anything.
void load(QSlider* slider, QLabel* label, int value, const QString& text)
{
    // Blocking also silences the slot that normally updates the label, so the text is set here.
    // The slider clamps a value outside its range, while the label shows the text for the stored
    // value.
    const QSignalBlocker block(slider);
    slider->setValue(value);
    label->setText(text);
}

} // namespace

HelicopterFlySettingsDialog::HelicopterFlySettingsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Fly Settings"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* collective = new QGroupBox(tr("Collective Range"), this);
    auto* grid = groupGrid(collective);
    grid->addWidget(helistyle::hintLabel(
                        tr("Idle is the lowest collective sent; Max caps the top of the range."), collective),
        0, 0, 1, 3);
    idle = addSliderRow(grid, 1, tr("Idle"), QStringLiteral("idle"));
    // The collective limits are fractions, so they are scaled to the slider's whole percent.
    setRange(idle.slider, limits::scaled(limits::kCollectiveIdle, 100));
    max = addSliderRow(grid, 2, tr("Max"), QStringLiteral("max"));
    setRange(max.slider, limits::scaled(limits::kCollectiveMax, 100));
    layout->addWidget(collective);

    auto* expo = new QGroupBox(tr("Stick Expo"), this);
    // The same variable now points at the next group's grid; the previous one stays owned by its
    // group box.
    grid = groupGrid(expo);
    grid->addWidget(
        helistyle::hintLabel(tr("Softer response near center for finer control; full at the ends. "
                                "Typical: Aileron/Elevator 20–35%, Rudder 10–25%."),
            expo),
        0, 0, 1, 3);
    rollExpo = addSliderRow(grid, 1, tr("Aileron (Roll)"), QStringLiteral("rollExpo"));
    pitchExpo = addSliderRow(grid, 2, tr("Elevator (Pitch)"), QStringLiteral("pitchExpo"));
    rudderExpo = addSliderRow(grid, 3, tr("Rudder (Yaw)"), QStringLiteral("rudderExpo"));
    // The list copies the SliderRow structs, but the copied pointers still refer to the same
    // sliders.
    for (const SliderRow& row : {rollExpo, pitchExpo, rudderExpo})
        setRange(row.slider, limits::scaled(limits::kExpo, 100));
    layout->addWidget(expo);

    auto* rates = new QGroupBox(tr("Dual Rates"), this);
    grid = groupGrid(rates);
    dualRatesCheck = new QCheckBox(tr("Enable dual rates (cap cyclic + rudder authority)"), rates);
    dualRatesCheck->setObjectName(QStringLiteral("dualRatesCheck"));
    grid->addWidget(dualRatesCheck, 0, 0, 1, 3);
    grid->addWidget(
        helistyle::hintLabel(tr("Same stick, less or more aggressive. Switch live on Live Control."), rates),
        1, 0, 1, 3);
    beginner = addSliderRow(grid, 2, tr("Beginner"), QStringLiteral("beginner"));
    sport = addSliderRow(grid, 3, tr("Sport"), QStringLiteral("sport"));
    threeD = addSliderRow(grid, 4, tr("3D"), QStringLiteral("threeD"));
    // Dual rates are stored in whole percent already, so this limit is used unscaled.
    for (const SliderRow& row : {beginner, sport, threeD})
        setRange(row.slider, limits::kDualRatePercent);
    grid->addWidget(helistyle::textLabel(tr("Default mode"), rates), 5, 0);
    modeCombo = new velt::ElidingComboBox(rates);
    modeCombo->setObjectName(QStringLiteral("modeCombo"));
    // The order is part of the stored format: activeMode is the combo index, so 0 is Beginner, 1
    // is Sport and 2 is 3D.
    modeCombo->addItems({tr("Beginner"), tr("Sport"), tr("3D")});
    grid->addWidget(modeCombo, 5, 1, 1, 2);
    layout->addWidget(rates);

    auto* safety = new QGroupBox(tr("Throttle Safety"), this);
    auto* safetyLayout = new QVBoxLayout(safety);
    safetyLayout->setSpacing(8);
    armAtIdleCheck = new QCheckBox(tr("Arm at idle — refuse to start unless the collective is down"), safety);
    armAtIdleCheck->setObjectName(QStringLiteral("armAtIdleCheck"));
    softStartCheck = new QCheckBox(tr("Soft start — ramp the collective up gradually on start"), safety);
    softStartCheck->setObjectName(QStringLiteral("softStartCheck"));
    safetyLayout->addWidget(armAtIdleCheck);
    safetyLayout->addWidget(softStartCheck);
    auto* rampRow = new QHBoxLayout;
    rampRow->addWidget(helistyle::textLabel(tr("Ramp duration"), safety));
    // Built by hand because addSliderRow needs a grid and formats its label as percent, whereas
    // this row sits in a box layout and shows seconds.
    ramp.slider = new QSlider(Qt::Horizontal, safety);
    ramp.slider->setObjectName(QStringLiteral("rampSlider"));
    setRange(ramp.slider, limits::kSoftStartSec);
    rampRow->addWidget(ramp.slider, 1);
    // Placeholder text until setSettings loads the stored duration or the slider moves.
    ramp.value = helistyle::valueLabel(secondsText(3), safety);
    ramp.value->setObjectName(QStringLiteral("rampLabel"));
    rampRow->addWidget(ramp.value);
    safetyLayout->addLayout(rampRow);
    layout->addWidget(safety);

    layout->addLayout(helistyle::closingButtons(this));

    // Change handlers: each control writes its own field of the copy.
    bindPercent(idle, [this](int v) { m_settings.throttleConfig.minOutput = float(v) / 100.0f; });
    bindPercent(max, [this](int v) { m_settings.throttleConfig.maxOutput = float(v) / 100.0f; });
    bindPercent(rollExpo, [this](int v) { m_settings.rollConfig.expo = float(v) / 100.0f; });
    bindPercent(pitchExpo, [this](int v) { m_settings.pitchConfig.expo = float(v) / 100.0f; });
    bindPercent(rudderExpo, [this](int v) { m_settings.rudderConfig.expo = float(v) / 100.0f; });
    // No division from here on, because the dual rate fields hold the percent number itself.
    bindPercent(beginner, [this](int v) { m_settings.dualRates.beginnerPct = v; });
    bindPercent(sport, [this](int v) { m_settings.dualRates.sportPct = v; });
    bindPercent(threeD, [this](int v) { m_settings.dualRates.threeDPct = v; });
    connect(dualRatesCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.dualRates.enabled = on;
        setDualRateControlsEnabled(on);
    });
    connect(modeCombo, &QComboBox::currentIndexChanged, this,
        [this](int index) { m_settings.dualRates.activeMode = index; });
    connect(armAtIdleCheck, &QCheckBox::toggled, this, [this](bool on) { m_settings.armAtIdle = on; });
    // The ramp length has no use without soft start, so its slider follows the check. The stored
    // duration is kept while it is off.
    connect(softStartCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.softStart = on;
        ramp.slider->setEnabled(on);
    });
    connect(ramp.slider, &QSlider::valueChanged, this, [this](int v) {
        m_settings.softStartSec = v;
        ramp.value->setText(secondsText(v));
    });

    velt::applyDialogChrome(this, QString());
}

// Adds caption, slider and value label in columns 0 to 2 of the given row. The row is neither
// ranged nor connected yet: the caller sets the range and then calls bindPercent. The grid must
// already be installed on a widget, which becomes the parent of the new controls.
HelicopterFlySettingsDialog::SliderRow HelicopterFlySettingsDialog::addSliderRow(
    QGridLayout* grid, int row, const QString& text, const QString& name)
{
    QWidget* parent = grid->parentWidget();
    grid->addWidget(helistyle::textLabel(text, parent), row, 0);
    SliderRow r;
    r.slider = new QSlider(Qt::Horizontal, parent);
    r.slider->setObjectName(name + QStringLiteral("Slider"));
    grid->addWidget(r.slider, row, 1);
    r.value = helistyle::valueLabel(percentText(0), parent);
    r.value->setObjectName(name + QStringLiteral("Label"));
    r.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(r.value, row, 2);
    return r;
}

// Connects a slider so that each change first passes the whole percent to write and then updates
// the label. Scaling is left to write, which lets fraction fields and percent fields share this
// function.
void HelicopterFlySettingsDialog::bindPercent(const SliderRow& row, std::function<void(int)> write)
{
    QLabel* label = row.value;
    // The slot outlives this call, so it owns the moved function and a copy of the label pointer
    // instead of referring to the parameters.
    connect(row.slider, &QSlider::valueChanged, this, [label, write = std::move(write)](int v) {
        write(v);
        label->setText(percentText(v));
    });
}

// Covers the three rates and the default mode but not dualRatesCheck, which has to stay usable to
// turn them on again.
void HelicopterFlySettingsDialog::setDualRateControlsEnabled(bool on)
{
    for (const SliderRow& row : {beginner, sport, threeD})
        row.slider->setEnabled(on);
    modeCombo->setEnabled(on);
}

// Replaces the whole copy and then shows it. Signals are blocked for each control, so rounding and
// clamping affect the display and leave the stored values alone until the user moves something.
void HelicopterFlySettingsDialog::setSettings(const HelicopterConfig& settings)
{
    m_settings = settings;
    const HelicopterConfig& s = m_settings;

    auto loadPercent = [](const SliderRow& row, int value) {
        load(row.slider, row.value, value, percentText(value));
    };
    // Fraction fields go through percentOf: a stored 0.204 shows as 20%, and the copy keeps 0.204.
    loadPercent(idle, percentOf(s.throttleConfig.minOutput));
    loadPercent(max, percentOf(s.throttleConfig.maxOutput));
    loadPercent(rollExpo, percentOf(s.rollConfig.expo));
    loadPercent(pitchExpo, percentOf(s.pitchConfig.expo));
    loadPercent(rudderExpo, percentOf(s.rudderConfig.expo));

    const bool rates = s.dualRates.enabled;
    {
        const QSignalBlocker block(dualRatesCheck);
        dualRatesCheck->setChecked(rates);
    }
    // Already whole percent, so percentOf would be wrong here: it would turn 70 into 7000.
    loadPercent(beginner, s.dualRates.beginnerPct);
    loadPercent(sport, s.dualRates.sportPct);
    loadPercent(threeD, s.dualRates.threeDPct);
    {
        const QSignalBlocker block(modeCombo);
        // Keeps an out-of-range mode from leaving the combo without a selection: 7 shows as 3D and
        // -1 as Beginner, with the stored number unchanged.
        modeCombo->setCurrentIndex(std::clamp(s.dualRates.activeMode, 0, 2));
    }
    // The toggled slot was blocked above, so the dependent controls are switched here.
    setDualRateControlsEnabled(rates);

    {
        const QSignalBlocker blockArm(armAtIdleCheck);
        const QSignalBlocker blockSoft(softStartCheck);
        armAtIdleCheck->setChecked(s.armAtIdle);
        softStartCheck->setChecked(s.softStart);
    }
    // Seconds are stored as a whole number and need no conversion, only their own text.
    load(ramp.slider, ramp.value, s.softStartSec, secondsText(s.softStartSec));
    // Repeats what the blocked soft start slot would have done.
    ramp.slider->setEnabled(s.softStart);
}

} // namespace quorvex
