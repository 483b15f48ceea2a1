/*
 * Edits the arm switch of a HelicopterConfig copy and judges it in two separate ways. Pulse widths
 * go through armValuesProblem, whose text is shown but does not stop the dialog from closing; the
 * channel goes through a conflict check against the other controls and the button mappings, and
 * that one does. Slots write the changed field into the copy first and then refresh the warnings,
 * which read the copy and not the widgets. setSettings loads the controls with signals blocked and
 * refreshes the same state by hand.
 */
#include "heli/helicopterelrsdialog.h"

#include "dialogs/dialoghelp.h"
#include "heli/helidialogstyle.h"
#include "profiles/responselimits.h"
#include "veltui/dialogchrome.h"
#include "veltui/elidingcombobox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// Zero-based like the stored value, so the combo offers twelve entries from index 4 to 15.
constexpr int kFirstArmChannel = 4; // CH5
constexpr int kLastChannel = 15; // CH16
constexpr int kMinUs = responselimits::kArmPulseUs.low;
constexpr int kMaxUs = responselimits::kArmPulseUs.high;

// Both pulse fields share one range, which extends to either side's values: the spin boxes do not
// enforce the threshold, armValuesProblem reports it instead. Setting the range may move the
// initial value, which is harmless because nothing is connected yet.
QSpinBox* pulseSpin(QWidget* parent, const QString& name)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(kMinUs, kMaxUs);
    spin->setSingleStep(1);
    return spin;
}

} // namespace

HelicopterElrsDialog::HelicopterElrsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Arming & Safety"));
    setMinimumWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(helistyle::hintLabel(tr("Configure the channels your ExpressLRS/CRSF receiver expects. "
                                              "ELRS 3.x treats the arm channel as a motor "
                                              "safety switch: it must be above 1500 µs to run the motor."),
        this));

    auto* group = new QGroupBox(tr("Arm Switch"), this);
    auto* grid = new QGridLayout(group);
    grid->setSpacing(8);
    grid->setColumnStretch(1, 1);
    armCheck = new QCheckBox(tr("Enable arm channel"), group);
    armCheck->setObjectName(QStringLiteral("armCheck"));
    grid->addWidget(armCheck, 0, 0, 1, 2);
    grid->addWidget(new QLabel(tr("Channel"), group), 1, 0);
    channelCombo = new velt::ElidingComboBox(group);
    channelCombo->setObjectName(QStringLiteral("armChannelCombo"));
    // Item data carries the zero-based channel and the text adds one, so 4 reads "CH5".
    for (int channel = kFirstArmChannel; channel <= kLastChannel; ++channel)
        channelCombo->addItem(tr("CH%1").arg(channel + 1), channel);
    grid->addWidget(channelCombo, 1, 1);
    grid->addWidget(new QLabel(tr("Armed value (µs)"), group), 2, 0);
    armedSpin = pulseSpin(group, QStringLiteral("armedSpin"));
    grid->addWidget(armedSpin, 2, 1);
    grid->addWidget(new QLabel(tr("Safe value (µs)"), group), 3, 0);
    safeSpin = pulseSpin(group, QStringLiteral("safeSpin"));
    grid->addWidget(safeSpin, 3, 1);
    auto* note =
        new QLabel(tr("Armed must be > 1500 µs (e.g. 2012). Safe ≤ 1500 µs (e.g. 988). Arm/disarm from the "
                      "Transmission card while flying."),
            group);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:#5B6675;font-size:8pt;font-style:italic;"));
    grid->addWidget(note, 4, 0, 1, 2);
    warning = makeWarningLabel(QStringLiteral("armWarningLabel"), group);
    grid->addWidget(warning, 5, 0, 1, 2);
    channelWarning = makeWarningLabel(QStringLiteral("channelWarningLabel"), group);
    grid->addWidget(channelWarning, 6, 0, 1, 2);
    helistyle::revealOnOpen(this, channelWarning, channelCombo);
    layout->addWidget(group);

    layout->addLayout(helistyle::closingButtons(this));

    // The flag and channel are written before the warnings are refreshed, because both checks read
    // m_settings. Switching off also clears the pulse warning, since armValuesProblem returns
    // nothing for a disabled switch.
    connect(armCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.arm.enabled = on;
        // A stored channel the combo cannot show: the arm value goes where
        // the combo says it does.
        if (on && channelCombo->findData(m_settings.arm.channel) < 0)
            m_settings.arm.channel = channelCombo->currentData().toInt();
        setControlsEnabled(on);
        updateWarning();
        updateChannelWarning();
    });
    connect(channelCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_settings.arm.channel = channelCombo->itemData(index).toInt();
        updateChannelWarning();
    });
    // Pulse widths have no bearing on the channel conflict, so only the value warning is refreshed
    // here and in the safe value's slot.
    connect(armedSpin, &QSpinBox::valueChanged, this, [this](int us) {
        m_settings.arm.onUs = us;
        updateWarning();
    });
    connect(safeSpin, &QSpinBox::valueChanged, this, [this](int us) {
        m_settings.arm.offUs = us;
        updateWarning();
    });

    velt::applyDialogChrome(this, QString());
}

// Tests each rule on its own and joins the findings with line breaks. Armed 2012 with safe 988
// gives an empty string; armed 1700 with safe 1600 gives the first sentence only; armed 1400 with
// safe 1600 gives all three.
QString HelicopterElrsDialog::armValuesProblem(const HeliArmSwitch& arm)
{
    if (!arm.enabled)
        return {};
    QStringList problems;
    // Exactly 1500 counts as safe: it passes here and fails the armed test below.
    if (arm.offUs > kArmThresholdUs)
        problems.append(
            tr("The safe value is above 1500 µs: the receiver would arm the motor on every frame."));
    if (arm.onUs <= kArmThresholdUs)
        problems.append(tr("The armed value is not above 1500 µs: the receiver would not arm the motor."));
    // Cannot fail alone, because an armed value above 1500 and a safe value of at most 1500 are
    // already in order. It adds the comparison when another rule is broken, as with 1500 for both.
    if (arm.onUs <= arm.offUs)
        problems.append(tr("The armed value must be above the safe value."));
    return problems.join(QLatin1Char('\n'));
}

// Leaves armCheck out, since it must stay usable to switch the others back on.
void HelicopterElrsDialog::setControlsEnabled(bool on)
{
    channelCombo->setEnabled(on);
    armedSpin->setEnabled(on);
    safeSpin->setEnabled(on);
}

// Hides the label when there is no problem, so that it takes no room in the grid.
void HelicopterElrsDialog::updateWarning()
{
    const QString problem = armValuesProblem(m_settings.arm);
    warning->setText(problem);
    warning->setVisible(!problem.isEmpty());
}

bool HelicopterElrsDialog::updateChannelWarning()
{
    return helistyle::showChannelConflict(channelWarning, m_settings, mappings, HeliControl::Arm);
}

// Rechecks at once, so it does not matter whether the mappings or the settings arrive first.
void HelicopterElrsDialog::setButtonMappings(const ButtonMappings& list)
{
    mappings = list;
    updateChannelWarning();
}

// Only a channel conflict holds the dialog open. Questionable pulse widths pass through to the
// caller with nothing but the red text.
void HelicopterElrsDialog::accept()
{
    // Two on one channel: the one written last would drive it alone.
    if (!updateChannelWarning())
        QDialog::accept();
}

// Loads the controls without letting their slots run, so m_settings stays exactly as passed in,
// even where a control has to show something else.
void HelicopterElrsDialog::setSettings(const HelicopterConfig& settings)
{
    m_settings = settings;
    const HeliArmSwitch& arm = m_settings.arm;
    {
        const QSignalBlocker block(armCheck);
        armCheck->setChecked(arm.enabled);
    }
    {
        const QSignalBlocker block(channelCombo);
        // A channel outside the list gives -1 and falls back to the first entry, CH5, in the
        // display only.
        const int index = channelCombo->findData(arm.channel);
        channelCombo->setCurrentIndex(index >= 0 ? index : 0);
    }
    {
        // A spin box clamps a value outside its range. With signals blocked, the clamped number is
        // not written back, and the warning below still judges the stored one.
        const QSignalBlocker blockArmed(armedSpin);
        const QSignalBlocker blockSafe(safeSpin);
        armedSpin->setValue(arm.onUs);
        safeSpin->setValue(arm.offUs);
    }
    // These three calls stand in for the blocked toggled slot.
    setControlsEnabled(arm.enabled);
    updateWarning();
    updateChannelWarning();
}

} // namespace quorvex
