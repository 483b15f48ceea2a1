/*
 * Builds the form that sets what one button mapping does and converts its values between the units
 * on screen and the CRSF units a mapping stores. The crsfUnits flag says which units the spin
 * boxes hold now, and the toCrsf/toShown pair reads it, so the flag, the box ranges and the box
 * values have to change together, as onUnitsChanged does. Values leave the form through
 * behaviour() and enter it through loadBehaviour(). The group is built in percent first, and
 * applyStoredUnits then switches it to the user's units. The chosen mode decides which rows show
 * and what the start value means.
 */
#include "dialogs/buttonconfigdialog.h"

#include "dialogs/dialoghelp.h"
#include "profiles/appsettings.h"
#include "veltui/elidingcombobox.h"
#include "veltui/messagebox.h"
#include "veltui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace quorvex {

namespace {

// Written by onUnitsChanged and read back by applyStoredUnits. With another key the stored choice
// would not be found and the dialog would open in percent.
const QString kUnitsKey = QStringLiteral("buttonConfig/crsfUnits");

} // namespace

// Creates the widgets in percent, matching crsfUnits, which starts as false. Signals are connected
// after the widgets their slots touch exist.
QGroupBox* ButtonConfigDialog::buildBehaviourGroup()
{
    auto* group = new QGroupBox(tr("Button Configuration"), this);
    // keyPressEvent asks whether this group is an ancestor of the focused widget to decide that
    // Return belongs to the mapping, so the fields must stay children of the group.
    behaviourGroup = group;
    behaviourGrid = new QGridLayout(group);
    behaviourGrid->setSpacing(8);
    QGridLayout* grid = behaviourGrid;

    // The label takes column 0 and the field columns 1 and 2. Rows 2 and 4 are not filled through
    // this helper: they hold the channel warning and the mode's explanation.
    auto addRow = [&](int row, QLabel* label, QWidget* field) {
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1, 1, 2);
    };

    nameEdit = new QLineEdit(group);
    nameEdit->setObjectName(QStringLiteral("actionNameEdit"));
    nameEdit->setPlaceholderText(tr("e.g., Shift Up, Horn, Lights..."));
    addRow(0, new QLabel(tr("Action Name:"), group), nameEdit);

    channelCombo = new velt::ElidingComboBox(group);
    channelCombo->setObjectName(QStringLiteral("channelCombo"));
    // The item data is the zero-based channel a mapping stores, while the text counts from one: 2
    // reads CH3 and 11 reads CH12. CH1 and CH2 are left out because they carry steering and
    // throttle/brake.
    for (int channel = 2; channel <= 11; ++channel)
        channelCombo->addItem(QStringLiteral("CH%1").arg(channel + 1), channel);
    addRow(1, new QLabel(tr("Output Channel:"), group), channelCombo);
    // Said as the channel is chosen, before Add.
    channelWarning = makeWarningLabel(QStringLiteral("channelWarning"), group);
    grid->addWidget(channelWarning, 2, 1, 1, 2);
    // Connected once the items are in, because adding the first item to an empty combo box already
    // changes its current index.
    connect(channelCombo, &QComboBox::currentIndexChanged, this, &ButtonConfigDialog::updateChannelWarning);

    modeCombo = new velt::ElidingComboBox(group);
    modeCombo->setObjectName(QStringLiteral("modeCombo"));
    // The item data is the mode number that behaviour() stores and loadBehaviour() searches for,
    // so the items can be reordered or translated without changing the meaning of saved mappings.
    modeCombo->addItem(tr("Press — send value while held"), int(ButtonMappingMode::Press));
    modeCombo->addItem(tr("Press to toggle — switches and stays"), int(ButtonMappingMode::Toggle));
    modeCombo->addItem(
        tr("Switch position — press to set value (multi-position)"), int(ButtonMappingMode::SwitchPosition));
    modeCombo->addItem(tr("Hold to raise value (e.g. throttle up)"), int(ButtonMappingMode::HoldToRaise));
    modeCombo->addItem(tr("Hold to lower value (e.g. throttle down)"), int(ButtonMappingMode::HoldToLower));
    addRow(3, new QLabel(tr("What does this button do?"), group), modeCombo);

    infoLabel = new QLabel(group);
    infoLabel->setObjectName(QStringLiteral("behaviourInfoLabel"));
    infoLabel->setWordWrap(true);
    infoLabel->setStyleSheet(QStringLiteral("color: #8A94A3; font-style: italic; padding: 0 4px 4px 4px;"));
    grid->addWidget(infoLabel, 4, 0, 1, 3);

    unitsCombo = new QComboBox(group);
    unitsCombo->setObjectName(QStringLiteral("unitsCombo"));
    // The data of an item is the value crsfUnits takes when it is chosen, and applyStoredUnits
    // finds the CRSF item by it.
    unitsCombo->addItem(tr("Percent (0-100 %)"), false);
    unitsCombo->addItem(tr("CRSF units (0-2047)"), true);
    unitsCombo->setToolTip(
        tr("CRSF units are the exact channel values sent over the air:\n0 = minimum, 2047 = "
           "maximum, 992 = CRSF-standard center (1500 µs).\nUse this if you know the exact "
           "value your receiver expects."));
    addRow(5, new QLabel(tr("Values in:"), group), unitsCombo);

    auto spin = [group](const char* name, int low, int high, int value, const QString& suffix) {
        auto* box = new QSpinBox(group);
        box->setObjectName(QString::fromLatin1(name));
        // The range has to come before the value: a new QSpinBox stops at 99, so a default of 100
        // set first would be cut to 99.
        box->setRange(low, high);
        box->setValue(value);
        box->setSuffix(suffix);
        return box;
    };
    valueLabel = new QLabel(group);
    valueSpin = spin("valueSpin", 0, 100, 100, tr(" %  (0 = off, 100 = on)"));
    addRow(6, valueLabel, valueSpin);
    rateLabel = new QLabel(tr("Speed:"), group);
    // The speed is a share of the full range per second, so it may exceed 100: 50 takes 100 / 50 =
    // 2 seconds for a full sweep, 500 takes 0.2. The minimum of 1 keeps a ramp from having no
    // speed.
    rateSpin = spin("rateSpin", 1, 500, 50, tr(" %/s  (50 = full sweep in 2s)"));
    rateSpin->setToolTip(
        tr("How fast the value changes while the button is held.\nHigher = moves faster. 50%/s "
           "= full range in 2 seconds."));
    addRow(7, rateLabel, rateSpin);
    minLabel = new QLabel(tr("Lowest value:"), group);
    minSpin = spin("minSpin", 0, 100, 0, QStringLiteral(" %"));
    minSpin->setToolTip(tr("The value won't go below this when decreasing."));
    addRow(8, minLabel, minSpin);
    maxLabel = new QLabel(tr("Highest value:"), group);
    maxSpin = spin("maxSpin", 0, 100, 100, QStringLiteral(" %"));
    maxSpin->setToolTip(tr("The value won't go above this when increasing."));
    addRow(9, maxLabel, maxSpin);
    startLabel = new QLabel(group);
    startSpin = spin("startSpin", 0, 100, 50, tr(" %  (0 = bottom, 50 = middle, 100 = top)"));
    startSpin->setToolTip(
        tr("Where the value sits when you start transmission, before you press any button."));
    addRow(10, startLabel, startSpin);

    // Independent of the mode: updateBehaviourPage does not hide this row.
    pitCheck = new QCheckBox(tr("Activate Pit Limiter when pressed"), group);
    pitCheck->setObjectName(QStringLiteral("pitLimiterCheck"));
    pitCheck->setStyleSheet(
        QStringLiteral("QCheckBox { color: #0F1720; } QCheckBox::indicator { width: 16px; height: 16px; }"));
    grid->addWidget(pitCheck, 11, 0, 1, 3);

    connect(modeCombo, &QComboBox::currentIndexChanged, this, &ButtonConfigDialog::updateBehaviourPage);

    addButton = new QPushButton(tr("Add Mapping"), group);
    addButton->setObjectName(QStringLiteral("addMappingBtn"));
    velt::setPropertyAndRepolish(addButton, "primary", true);
    velt::setPropertyAndRepolish(addButton, "danger", false);
    // Starts disabled because a mapping needs both a captured input and a name, and a new form has
    // neither.
    addButton->setEnabled(false);
    grid->addWidget(addButton, 12, 0, 1, 3);

    // The value, start and info labels were created without text. This first call fills them and
    // hides the rows the initial mode does not use.
    updateBehaviourPage();
    return group;
}

// The last step of building: the user's units turn the percent defaults into
// CRSF units; only then does the combo start converting.
void ButtonConfigDialog::applyStoredUnits()
{
    // Without a stored choice the form stays in percent. The conversion is called by hand because
    // the combo is not connected yet: the default 100 % becomes 2047 and the start value 50 %
    // becomes 1024.
    if (AppSettings::value(kUnitsKey, false).toBool()) {
        unitsCombo->setCurrentIndex(unitsCombo->findData(true));
        onUnitsChanged();
    }
    connect(unitsCombo, &QComboBox::currentIndexChanged, this, &ButtonConfigDialog::onUnitsChanged);
}

// Expects a number in the units crsfUnits names at the moment of the call. Percent is rounded to
// the nearest unit: 25 gives (25 * 2047 + 50) / 100 = 512.
int ButtonConfigDialog::toCrsf(int shown) const
{
    return crsfUnits ? shown : percentToCrsf(shown);
}

// The way back from toCrsf, though whole percents are coarser than CRSF units: 992 gives (99200 +
// 1023) / 2047 = 48, and 48 converts back to 983.
int ButtonConfigDialog::toShown(int crsf) const
{
    return crsfUnits ? crsf : crsfToPercent(crsf);
}

// Takes a stored CRSF value whatever the units on screen: 2047 becomes "100%" or "2047".
QString ButtonConfigDialog::formatValue(int crsf) const
{
    return crsfUnits ? QString::number(crsf) : QStringLiteral("%1%").arg(crsfToPercent(crsf));
}

// Label and field are hidden together so that the grid can close up the row; one left visible
// would keep it open.
void ButtonConfigDialog::setRowVisible(QLabel* label, QWidget* field, bool visible)
{
    label->setVisible(visible);
    field->setVisible(visible);
}

// Runs when the mode changes, and also after a change of units because the start box's suffix
// depends on both. It changes visibility and texts but no values, so a hidden box keeps its number
// for when its mode is chosen again.
void ButtonConfigDialog::updateBehaviourPage()
{
    const int mode = modeCombo->currentData().toInt();
    // The two hold modes move a value over time and need a speed and limits. The others send fixed
    // values and need the value row instead. The start row serves both kinds, with a label that
    // follows the mode.
    const bool ramp = mode == ButtonMappingMode::HoldToRaise || mode == ButtonMappingMode::HoldToLower;
    setRowVisible(valueLabel, valueSpin, !ramp);
    setRowVisible(rateLabel, rateSpin, ramp);
    setRowVisible(minLabel, minSpin, ramp);
    setRowVisible(maxLabel, maxSpin, ramp);

    const QString valueSuffix = crsfUnits ? tr("  (0 = off, 2047 = on)") : tr(" %  (0 = off, 100 = on)");
    const QString startSuffix = crsfUnits ? tr("  (0 = bottom, 1024 = middle, 2047 = top)")
                                          : tr(" %  (0 = bottom, 50 = middle, 100 = top)");
    const QString plainSuffix = crsfUnits ? QString() : QStringLiteral(" %");

    switch (mode) {
    case ButtonMappingMode::HoldToRaise:
    case ButtonMappingMode::HoldToLower:
        startLabel->setText(tr("Starts at:"));
        startSpin->setSuffix(startSuffix);
        infoLabel->setText(mode == ButtonMappingMode::HoldToRaise
                ? tr("Hold to slowly raise the value. Release to hold it at the current position. Good for: "
                     "motor speed up, gimbal up/right, camera zoom in.")
                : tr("Hold to slowly lower the value. Release to hold it at the current position. Good for: "
                     "motor speed down, gimbal down/left, camera zoom out."));
        break;
    // A toggle has no field of its own for OFF: the start value is the OFF value.
    case ButtonMappingMode::Toggle:
        valueLabel->setText(tr("Value when ON:"));
        startLabel->setText(tr("Value when OFF:"));
        startSpin->setSuffix(valueSuffix);
        infoLabel->setText(
            tr("First press switches to the ON value and stays. Next press switches back to OFF. "
               "Good for: light on/off, landing gear, arming, mode select."));
        break;
    case ButtonMappingMode::SwitchPosition:
        valueLabel->setText(tr("This position's value:"));
        startLabel->setText(tr("Default value (before any press):"));
        startSpin->setSuffix(plainSuffix);
        infoLabel->setText(tr("Press to set the channel to this position's value and hold it. Map several "
                              "buttons to the SAME channel with different values to make a multi-position "
                              "switch (e.g. motor Off / Idle-up 1 / Idle-up 2). Good for: motor RPM, flight "
                              "modes."));
        break;
    // Covers Press, where the start value is what the channel returns to on release.
    default:
        valueLabel->setText(tr("Value when pressed:"));
        startLabel->setText(tr("Value when released:"));
        startSpin->setSuffix(valueSuffix);
        infoLabel->setText(tr("Sends the \"pressed\" value while the button is held, then returns to the "
                              "\"released\" value on release. Good for: horn, lights, pit limiter."));
        break;
    }
}

// Converts the form in three steps whose order matters: read the boxes in the old units, switch
// the flag and ranges, then write the values in the new units. The choice is saved at once,
// whether or not the dialog is accepted later.
void ButtonConfigDialog::onUnitsChanged()
{
    // Both loops below use this order, and their count of 5 has to match it and the size of crsf.
    QSpinBox* const boxes[] = {valueSpin, rateSpin, minSpin, maxSpin, startSpin};
    int crsf[5];
    for (int i = 0; i < 5; ++i)
        crsf[i] = toCrsf(boxes[i]->value()); // in the units they were shown in
    // From here on toShown works in the new units. Switched before the loop above, a shown 50 %
    // would be taken for 50 CRSF units.
    crsfUnits = unitsCombo->currentData().toBool();

    if (crsfUnits) {
        for (QSpinBox* box : {valueSpin, minSpin, maxSpin, startSpin})
            box->setRange(0, 2047);
        // The upper end is the percent limit converted, (500 * 2047 + 50) / 100 = 10235, so a rate
        // that fits in percent also fits here.
        rateSpin->setRange(1, 10235);
        valueSpin->setSuffix(tr("  (0 = off, 2047 = on)"));
        rateSpin->setSuffix(tr(" /s  (1024 = full sweep in 2s)"));
        rateSpin->setToolTip(tr("How fast the value changes while the button is held, in CRSF units per "
                                "second.\nHigher = moves faster. 1024/s = full range in 2 seconds."));
        minSpin->setSuffix(QString());
        maxSpin->setSuffix(QString());
    } else {
        // Narrowing the range cuts larger numbers in the boxes to 100 for the moment. Nothing is
        // lost by that, since the values were already taken into crsf.
        for (QSpinBox* box : {valueSpin, minSpin, maxSpin, startSpin})
            box->setRange(0, 100);
        rateSpin->setRange(1, 500);
        valueSpin->setSuffix(tr(" %  (0 = off, 100 = on)"));
        rateSpin->setSuffix(tr(" %/s  (50 = full sweep in 2s)"));
        rateSpin->setToolTip(
            tr("How fast the value changes while the button is held.\nHigher = moves faster. "
               "50%/s = full range in 2 seconds."));
        minSpin->setSuffix(QStringLiteral(" %"));
        maxSpin->setSuffix(QStringLiteral(" %"));
    }
    // Has to follow the new ranges: 100 % becomes 2047, which the old limit of 100 would cut off.
    // A slow rate such as 5 units/s rounds to 0 % and is raised to the box's minimum of 1.
    for (int i = 0; i < 5; ++i)
        boxes[i]->setValue(toShown(crsf[i]));

    AppSettings::set(kUnitsKey, crsfUnits);
    // Also sets the start box's suffix, which the branches above leave out because it depends on
    // the mode.
    updateBehaviourPage();
    refreshMappingList();
}

// Reads hidden boxes too, so a Press mapping also carries the speed and limits last set. The
// result is in CRSF units whatever is on screen; formMapping() adds the name and inputs.
ButtonMapping ButtonConfigDialog::behaviour() const
{
    ButtonMapping m;
    m.channel = channelCombo->currentData().toInt();
    m.mode = modeCombo->currentData().toInt();
    m.outputValue = toCrsf(valueSpin->value());
    m.rateUnitsPerSec = toCrsf(rateSpin->value());
    m.minValue = toCrsf(minSpin->value());
    m.maxValue = toCrsf(maxSpin->value());
    m.startValue = toCrsf(startSpin->value());
    m.activatesPitLimiter = pitCheck->isChecked();
    return m;
}

// The counterpart of behaviour(): it leaves the name and captured inputs alone. A value outside a
// box's range is moved to the nearest end, so a rate of 0 shows as 1.
void ButtonConfigDialog::loadBehaviour(const ButtonMapping& m)
{
    // A stored channel or mode no item offers leaves the choice as it is.
    const int channelItem = channelCombo->findData(m.channel);
    if (channelItem >= 0)
        channelCombo->setCurrentIndex(channelItem);
    const int modeItem = modeCombo->findData(m.mode);
    if (modeItem >= 0)
        modeCombo->setCurrentIndex(modeItem);
    // Percent rounding means the form can read back differently from the stored mapping, 992 as
    // 983 for example. That is why mappingPending() compares with the form as loaded and not with
    // the list's entry.
    valueSpin->setValue(toShown(m.outputValue));
    rateSpin->setValue(toShown(m.rateUnitsPerSec));
    minSpin->setValue(toShown(m.minValue));
    maxSpin->setValue(toShown(m.maxValue));
    startSpin->setValue(toShown(m.startValue));
    pitCheck->setChecked(m.activatesPitLimiter);
    updateBehaviourPage();
}

// The other modes pass at once: their limits are hidden, and the user could not see what a refusal
// was about. The boxes share one unit, so they are compared as shown, without conversion.
bool ButtonConfigDialog::behaviourValid()
{
    const int mode = modeCombo->currentData().toInt();
    if (mode != ButtonMappingMode::HoldToRaise && mode != ButtonMappingMode::HoldToLower)
        return true;
    // Equal limits are refused as well, since they leave a ramp no room to move.
    if (maxSpin->value() <= minSpin->value()) {
        velt::MessageBox::warning(this, tr("Error"), tr("Min must be less than Max."));
        return false;
    }
    // The limits themselves are allowed: with 20 to 80, a start of 20 or 80 passes and 19 is
    // refused.
    if (startSpin->value() < minSpin->value() || startSpin->value() > maxSpin->value()) {
        velt::MessageBox::warning(this, tr("Error"), tr("Start must be between Min and Max."));
        return false;
    }
    return true;
}

void ButtonConfigDialog::onInfoClicked()
{
    // The text states the channel range in words, so a change to the channel combo's items has to
    // be made here too.
    showHelpBox(this, tr("About Button Mappings"),
        tr("<b>Button Mappings</b><br><br>Map buttons from your wheel base to RC car channels or special "
           "functions.<br><br><b>How to Map a Button:</b><br>1. Press a button on your wheel — it will be "
           "captured<br>2. Enter an action name (e.g., \"Shift Up\", \"Horn\", \"Motor Up\")<br>3. Select an "
           "output channel (CH3-CH12)<br>4. Choose what the button should do (see below)<br>5. Click \"Add "
           "Mapping\"<br><br><b>Button Behaviors:</b><br><b>Press</b> — sends the \"pressed\" value while "
           "held, returns to the \"released\" value on release. Use for on/off actions like horn, lights, "
           "pit "
           "limiter.<br><br><b>Press to toggle</b> — first press switches to the ON value and stays. Next "
           "press switches back to OFF. Use for light on/off, landing gear, arming, mode "
           "select.<br><br><b>Hold "
           "to raise</b> — while held, the channel value slowly climbs. Release to keep the current value. "
           "Use "
           "for motor forward, gimbal up, zoom in.<br><br><b>Hold to lower</b> — mirror of \"raise\". Use "
           "for "
           "motor reverse, gimbal down, zoom out.<br><br><b>Pairing buttons:</b> map one button as \"raise\" "
           "and a second button as \"lower\" to the same channel to get up/down control (e.g., throttle "
           "trim).<br><br><b>Output Channels:</b><br>Channels 1 and 2 carry steering and throttle/brake. Use "
           "channels 3-12 for buttons.<br><br><b>Pit Limiter:</b><br>Activates the pit limiter (speed limit) "
           "when the button is pressed."));
}

} // namespace quorvex
