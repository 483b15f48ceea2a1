// The Shifter page: which shifter button stands for each gear position, and
// the per-gear throttle limits. Both are written to the controller at once.

#include "dialogs/axisconfigdialog.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/dialoghelp.h"
#include "dialogs/dialogtiming.h"
#include "link/inputdevice.h"
#include "veltui/messagebox.h"
#include "veltui/theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace quorvex {

namespace {

// Builds one row per gear position and runs two flows behind them. A Detect click starts a
// sampling timer and a time limit: a free button goes through takeGearButton into shifterButtons
// and on to the controller, while one belonging to another position waits for the time limit and a
// question. Limit edits pass through writeGearLimits, after which the CRSF labels are worked out
// again from the controller's record. detectingGear holds the position being listened for and goes
// back to -1 when listening ends. buildShifterPage has to run first, as the other methods use its
// widgets.
constexpr int kGearPositions = 9; // neutral, reverse, gears 1 to 7

// Positions 0 and 1 have names of their own, so gear numbers lag the position by one: position 2
// is "Gear 1" and position 8 is "Gear 7".
QString gearName(int position)
{
    switch (position) {
    case 0:
        return AxisConfigDialog::tr("Neutral");
    case 1:
        return AxisConfigDialog::tr("Reverse");
    default:
        return AxisConfigDialog::tr("Gear %1").arg(position - 1);
    }
}

// A negative index means that no button is set. Other numbers are shown as stored, so the first
// button reads "Button 0".
QString buttonText(int button)
{
    return button < 0 ? AxisConfigDialog::tr("None") : AxisConfigDialog::tr("Button %1").arg(button);
}

// The two channel values that stand for 0% and 100% throttle in the limit calculation.
struct EscReference {
    int neutral;
    int forward;
};

EscReference escReference(const AxisSettings& settings)
{
    // The stored neutral and full forward values count only outside Standard mode; in Standard
    // mode they are ignored in favour of the fixed pair below.
    if (settings.escMode != EscMode::Standard)
        return {settings.escNeutral, settings.escFullForward};
    return {992, 1811};
}

} // namespace

// Places the percentage on the straight line from neutral to full forward. With 992 and 1811, 50%
// gives 992 + int(409.5) = 1401, and 100% gives exactly 1811. The cast drops the fraction, so a
// limit is rounded towards neutral, also when full forward lies below neutral.
int AxisConfigDialog::gearLimitCrsf(const AxisSettings& settings, int percent)
{
    const EscReference esc = escReference(settings);
    return esc.neutral + int(percent / 100.0 * double(esc.forward - esc.neutral));
}

QWidget* AxisConfigDialog::buildShifterPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("shifterPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(6);
    // Loaded before the loop because showGearButton reads this copy for each row.
    shifterButtons = controller->shifterMapping();
    const AxisSettings& current = controller->axisSettings();

    for (int g = 0; g < kGearPositions; ++g) {
        GearRow& row = gearRows[size_t(g)];
        auto* frame = new QFrame(page);
        frame->setProperty("row", true);
        auto* box = new QHBoxLayout(frame);
        box->setContentsMargins(14, 8, 10, 8);
        box->setSpacing(12);

        row.name = new QLabel(gearName(g), frame);
        row.name->setFont(velt::font(14.5, 600));
        row.name->setMinimumWidth(80);
        box->addWidget(row.name);
        row.pill = new QLabel(frame);
        row.pill->setObjectName(QStringLiteral("gearPill_%1").arg(g));
        // Needs row.pill to be set already, as it finds the label through gearRows.
        showGearButton(g);
        box->addWidget(row.pill);
        box->addStretch(1);

        // Neutral and Reverse get no limit. Limits are indexed by gear from zero, so position 2
        // uses entry 0 and position 8 uses entry 6.
        if (g >= 2) {
            const int gear = g - 2;
            // The limit with its name and the channel value it comes to; shown
            // only while the limits are on, as nothing of it acts otherwise.
            auto* limit = new QWidget(frame);
            limit->setObjectName(QStringLiteral("gearLimitBox_%1").arg(gear));
            auto* limitRow = new QHBoxLayout(limit);
            limitRow->setContentsMargins(0, 0, 0, 0);
            limitRow->setSpacing(8);
            limitRow->addWidget(velt::label(tr("Max throttle"), "muted", limit));
            auto* spin = new QSpinBox(limit);
            spin->setObjectName(QStringLiteral("gearLimitSpin_%1").arg(gear));
            // Set before the value: a spin box clamps to its range, and the default maximum of 99
            // would turn a stored 100 into 99.
            spin->setRange(0, 100);
            spin->setSuffix(QStringLiteral("%"));
            spin->setValue(current.gearThrottleLimitPercent[size_t(gear)]);
            spin->setToolTip(tr("Max throttle % for %1").arg(gearName(g)));
            // Written at once: a limit being typed goes in once it is whole.
            spin->setKeyboardTracking(false);
            // Connected after setValue, so that filling in the stored limit does not write it back
            // to the controller.
            connect(spin, &QSpinBox::valueChanged, this,
                [this, gear](int percent) { onGearThrottleLimitChanged(gear, percent); });
            limitRow->addWidget(spin);
            gearLimitSpins[size_t(gear)] = spin;

            limitRow->addWidget(velt::label(tr("CRSF"), "muted", limit));
            auto* crsf = velt::label(QString(), "mono", limit);
            crsf->setObjectName(QStringLiteral("gearCrsfLabel_%1").arg(gear));
            crsf->setMinimumWidth(48);
            crsf->setToolTip(tr("Calculated CRSF value"));
            limitRow->addWidget(crsf);
            gearCrsfLabels[size_t(gear)] = crsf;
            box->addWidget(limit);
        }

        row.detect = new QPushButton(tr("Detect"), frame);
        row.detect->setObjectName(QStringLiteral("detectGearBtn_%1").arg(g));
        row.detect->setProperty("small", true);
        row.detect->setCursor(Qt::PointingHandCursor);
        row.detect->setToolTip(tr("Press the %1 position to detect which button it uses").arg(gearName(g)));
        // g is captured by value, since the click comes long after the loop variable is gone.
        connect(row.detect, &QPushButton::clicked, this, [this, g] { onDetectShifterGear(g); });
        box->addWidget(row.detect);
        layout->addWidget(frame);
    }

    gearLimitBar = new QWidget(page);
    auto* bar = new QHBoxLayout(gearLimitBar);
    bar->setContentsMargins(0, 8, 0, 0);
    bar->setSpacing(8);
    gearLimitCheck = new QCheckBox(tr("Enable Per-Gear Throttle Limits"), gearLimitBar);
    gearLimitCheck->setObjectName(QStringLiteral("gearLimitCheck"));
    gearLimitCheck->setToolTip(
        tr("Limit maximum throttle based on current gear (like rev limiters per gear)"));
    // Set before the signal is connected, so building the page writes nothing. The limit boxes
    // therefore have to be shown or hidden by the direct call to showGearLimits further down.
    gearLimitCheck->setChecked(current.gearThrottleLimitEnabled);
    connect(gearLimitCheck, &QCheckBox::toggled, this, &AxisConfigDialog::onGearThrottleLimitEnabledChanged);
    bar->addWidget(gearLimitCheck);
    escInfoButton = new QPushButton(tr("ESC Info"), gearLimitBar);
    escInfoButton->setObjectName(QStringLiteral("escInfoBtn"));
    escInfoButton->setToolTip(tr("Show ESC configuration reference (what 100% means)"));
    connect(escInfoButton, &QPushButton::clicked, this, &AxisConfigDialog::onSetMaxThrottleClicked);
    bar->addWidget(escInfoButton);
    bar->addStretch(1);
    layout->addWidget(gearLimitBar);

    // Runs after the loop, when the seven CRSF labels exist; they were created empty.
    updateGearThrottleLimitLabels();
    showGearLimits(gearLimitCheck->isChecked());
    layout->addStretch(1);
    return page;
}

// Replaces the working copy with the controller's mapping, so the pills and the next detection
// start from what is in force. The limit spin boxes and the check box keep what they show.
void AxisConfigDialog::refreshShifterPage()
{
    shifterButtons = controller->shifterMapping();
    for (int g = 0; g < kGearPositions; ++g)
        showGearButton(g);
    updateGearThrottleLimitLabels();
}

void AxisConfigDialog::showGearButton(int g)
{
    QLabel* pill = gearRows[size_t(g)].pill;
    const int button = shifterButtons.buttonIndex[size_t(g)];
    const InputDevice* shifter = controller->shifter();
    // A button the shifter does not have is never pressed: that gear cannot
    // be selected, and the car does not start with it mapped.
    if (button >= 0 && shifter->isConnected() && !shifter->hasButton(button)) {
        pill->setText(tr("%1 · not on this device").arg(buttonText(button)));
        setPillStyle(pill, PillStyle::Absent);
        return;
    }
    pill->setText(buttonText(button));
    setPillStyle(pill, PillStyle::Neutral);
}

// Gear detection ----------------------------------------------------------------

void AxisConfigDialog::onDetectShifterGear(int gearIndex)
{
    // Only one detection runs at a time, because the timers, detectingGear and gearButtonElsewhere
    // are shared by the rows.
    if (gearIndex < 0 || gearIndex >= kGearPositions || detectionRunning())
        return;
    InputDevice* shifter = controller->shifter();
    if (!shifter->isConnected()) {
        velt::MessageBox::warning(
            this, tr("No Device"), tr("No shifter device is connected."), QDialogButtonBox::Ok);
        return;
    }
    // Set before the timers start: both timer handlers return at once unless detectingGear matches
    // their own gear.
    detectingGear = gearIndex;
    gearButtonElsewhere = -1;
    setDetectButtonsEnabled(false);
    gearRows[size_t(gearIndex)].detect->setText(tr("Press gear..."));

    if (!gearSamplingTimer)
        gearSamplingTimer = new QTimer(this);
    gearSamplingTimer->stop();
    // The timer is reused between detections. Without this, each run would add another handler,
    // still bound to the gear of an earlier run.
    gearSamplingTimer->disconnect();
    connect(gearSamplingTimer, &QTimer::timeout, this, [this, gearIndex] { sampleGearDetection(gearIndex); });
    gearSamplingTimer->start(DialogTiming::current().liveRefreshMs);

    if (!gearTimeoutTimer) {
        gearTimeoutTimer = new QTimer(this);
        gearTimeoutTimer->setSingleShot(true);
    }
    gearTimeoutTimer->disconnect();
    connect(gearTimeoutTimer, &QTimer::timeout, this,
        [this, gearIndex] { onDetectShifterGearTimeout(gearIndex); });
    gearTimeoutTimer->start(DialogTiming::current().gearDetectMs);
}

void AxisConfigDialog::sampleGearDetection(int gearIndex)
{
    if (detectingGear != gearIndex)
        return;
    const InputDevice* shifter = controller->shifter();
    int pressed = -1;
    // Stops at the lowest-numbered pressed button: with 2 and 5 both down, 2 is the one
    // considered.
    for (int b = 0; b < InputDevice::kButtonCount && pressed < 0; ++b) {
        if (shifter->button(b))
            pressed = b;
    }
    // Another position's button is not taken while listening: the lever
    // may still be on its way. Should it stay there, the time limit asks.
    gearButtonElsewhere =
        pressed >= 0 && shifterButtons.otherPositionWith(pressed, gearIndex) >= 0 ? pressed : -1;
    // Sampling goes on in both cases. gearButtonElsewhere is set afresh on each tick, so a lever
    // that has moved on leaves no stale button behind for the time limit.
    if (pressed < 0 || gearButtonElsewhere >= 0)
        return;

    // Listening is fully ended before the button is taken, so the time limit cannot fire for a
    // gear that is already settled.
    gearSamplingTimer->stop();
    gearTimeoutTimer->stop();
    detectingGear = -1;
    setDetectButtonsEnabled(true);
    takeGearButton(gearIndex, pressed);
}

// The common end of both ways to a button: found free while sampling, or moved from another
// position after the question. It writes the whole mapping, so a previous holder must have been
// cleared before the call.
void AxisConfigDialog::takeGearButton(int gearIndex, int button)
{
    shifterButtons.buttonIndex[size_t(gearIndex)] = button;
    GearRow& row = gearRows[size_t(gearIndex)];
    row.pill->setText(buttonText(button));
    setPillStyle(row.pill, PillStyle::Detected);
    controller->setShifterMapping(shifterButtons);
    // The condition is evaluated when it is called, not here. detectingGear is already -1, so it
    // turns true only if detection of this same gear is started again.
    showDetected(row.detect, row.pill, [this, gearIndex] { return detectingGear == gearIndex; });
}

void AxisConfigDialog::onDetectShifterGearTimeout(int gearIndex)
{
    if (detectingGear != gearIndex)
        return;
    // The time limit is single-shot and has just run out, so only sampling needs stopping. This
    // and the state reset come before any message box, so no sample is taken while the user reads
    // it.
    gearSamplingTimer->stop();
    detectingGear = -1;
    setDetectButtonsEnabled(true);
    gearRows[size_t(gearIndex)].detect->setText(tr("Detect"));
    // Takes the waiting button and clears the member in one step, so it cannot carry over into
    // another detection.
    const int button = std::exchange(gearButtonElsewhere, -1);
    const int holder = shifterButtons.otherPositionWith(button, gearIndex);
    if (holder < 0) {
        velt::MessageBox::information(this, tr("No Button Detected"),
            tr("No button press was detected. Try again and hold the gear position."), QDialogButtonBox::Ok);
        return;
    }
    // One button stands for one position: it moves only when the user says
    // so, and the position it leaves has none.
    if (!askButtonAlreadyUsed(this,
            tr("%1 is already set for %2. Use it for %3 instead? %2 then has no button.")
                .arg(buttonText(button), gearName(holder), gearName(gearIndex))))
        return;
    // Cleared before takeGearButton, so that its single write carries both changes and the
    // controller is not handed a mapping with this button in both places.
    shifterButtons.buttonIndex[size_t(holder)] = -1;
    showGearButton(holder);
    takeGearButton(gearIndex, button);
}

// Per-gear throttle limits --------------------------------------------------------

template<typename Edit>
void AxisConfigDialog::writeGearLimits(Edit edit)
{
    // The edit is applied to a fresh copy of the controller's record, so other values in
    // m_settings are not sent along, and then to m_settings to keep the two in step. As it runs
    // twice, it must assign values rather than add to them.
    AxisSettings record = controller->axisSettings();
    edit(record);
    controller->setAxisSettings(record);
    edit(m_settings);
}

void AxisConfigDialog::onGearThrottleLimitEnabledChanged(bool checked)
{
    writeGearLimits([checked](AxisSettings& s) { s.gearThrottleLimitEnabled = checked; });
    showGearLimits(checked);
}

// The parent of each spin box is the box holding its captions and CRSF label too, so hiding that
// hides the whole group. The limits keep their values.
void AxisConfigDialog::showGearLimits(bool on)
{
    for (QSpinBox* spin : gearLimitSpins) {
        if (!spin)
            continue;
        spin->setEnabled(on);
        spin->parentWidget()->setVisible(on);
    }
}

void AxisConfigDialog::onGearThrottleLimitChanged(int gearIndex, int percent)
{
    // This is the gear index from zero, not the row position: 0 is Gear 1 and 6 is Gear 7.
    if (gearIndex < 0 || gearIndex > 6)
        return;
    writeGearLimits(
        [gearIndex, percent](AxisSettings& s) { s.gearThrottleLimitPercent[size_t(gearIndex)] = percent; });
    // Must follow the write, since the labels are computed from the controller's record and not
    // from the spin boxes.
    updateGearThrottleLimitLabels();
}

void AxisConfigDialog::updateGearThrottleLimitLabels()
{
    const AxisSettings& current = controller->axisSettings();
    for (int i = 0; i < 7; ++i) {
        if (QLabel* label = gearCrsfLabels[size_t(i)])
            label->setText(
                QString::number(gearLimitCrsf(current, current.gearThrottleLimitPercent[size_t(i)])));
    }
}

// Changes no setting: it shows the same pair of values that gearLimitCrsf calculates with.
void AxisConfigDialog::onSetMaxThrottleClicked()
{
    const EscReference esc = escReference(controller->axisSettings());
    velt::MessageBox::information(this, tr("ESC Configuration Reference"),
        tr("Current ESC Configuration:\n\nNeutral: %1\nFull Forward (100%%): %2\n\nGear throttle limits are "
           "calculated as:\nLimit = Neutral + (Percent × (FullForward - Neutral))")
            .arg(esc.neutral)
            .arg(esc.forward));
}

} // namespace quorvex
