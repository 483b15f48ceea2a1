/*
 * Lets the user assign raw device axes to steering, throttle, brake and clutch, and set each
 * axis's range on a second page. The hidden device combo decides which device is edited: the tabs
 * drive it, and `mapping` is a working copy of that device's assignment. Presets, hand edits and
 * detection change the copy and hand it whole to the controller through pushMapping, without
 * waiting for Apply. Detection takes a baseline, samples for a fixed time and picks the axis that
 * moved furthest. Widgets are filled with signals blocked or not yet connected, so that showing a
 * mapping is not taken for an edit.
 */
#include "dialogs/axisconfigdialog.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/dialoghelp.h"
#include "dialogs/dialogtiming.h"
#include "link/inputdevice.h"
#include "veltui/dialogchrome.h"
#include "veltui/elidingcombobox.h"
#include "veltui/fittedtabwidget.h"
#include "veltui/layoututils.h"
#include "veltui/messagebox.h"
#include "veltui/meter.h"
#include "veltui/segmented.h"
#include "veltui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

// The name stored in a mapping and in the combo's item data. It is not translated, so lookups work
// in any language; only the item's text goes through tr().
const QString kCustom = QStringLiteral("Custom");

// The looks differ in font as well as colour, so one text can need different widths;
// pillColumnWidth measures for that reason.
const char* const kPillNeutral = "QLabel { background: #F3F5F8; color: #0F1720; border-radius: 9px; "
                                 "padding: 3px 10px; font-family: 'Geist Mono'; font-size: 9.375pt; }";
const char* const kPillListening = "QLabel { background: #FDF1DC; color: #B06F00; border-radius: 9px; "
                                   "padding: 3px 10px; font-size: 9.375pt; font-weight: 500; }";
const char* const kPillDetected = "QLabel { background: #E3F6EC; color: #0D8A57; border-radius: 9px; "
                                  "padding: 3px 10px; font-family: 'Geist Mono'; font-size: 9.375pt; }";
const char* const kPillAbsent = "QLabel { background: #FDE8E8; color: #C81F24; border-radius: 9px; "
                                "padding: 3px 10px; font-size: 9.375pt; font-weight: 500; }";

} // namespace

// The controller must not be null, as buildUi reads its devices at once. The timer starts after
// buildUi because each tick touches the combo, the rows and the meters.
AxisConfigDialog::AxisConfigDialog(QuorvexController* controller, QWidget* parent)
    : QDialog(parent), controller(controller), refreshTimer(new QTimer(this))
{
    setWindowTitle(tr("Axis Configuration"));
    setMinimumSize(460, 400);
    buildUi();
    connect(refreshTimer, &QTimer::timeout, this, &AxisConfigDialog::onInputUpdated);
    refreshTimer->start(DialogTiming::current().liveRefreshMs);
    velt::applyDialogChrome(this, tr("Map each control to an input, then calibrate its range"));
}

AxisConfigDialog::~AxisConfigDialog() = default;

int AxisConfigDialog::detectedAxis(const std::array<float, 8>& deviation)
{
    // Starting from 0 with a strict comparison, the lowest index wins a tie and an input that did
    // not move gives -1. With deviations of 0.2, 0.9 and 0.9 on axes 0 to 2, axis 1 leads, and it
    // is returned only if 0.9 is above kDetectThreshold.
    int best = -1;
    float bestDeviation = 0.0f;
    for (int k = 0; k < int(deviation.size()); ++k) {
        if (deviation[size_t(k)] > bestDeviation) {
            best = k;
            bestDeviation = deviation[size_t(k)];
        }
    }
    return best >= 0 && bestDeviation > kDetectThreshold ? best : -1;
}

QString AxisConfigDialog::rawAxisName(int rawIndex)
{
    return InputDevice::rawAxisName(rawIndex);
}

void AxisConfigDialog::setPillStyle(QLabel* pill, PillStyle style)
{
    switch (style) {
    case PillStyle::Neutral:
        pill->setStyleSheet(QLatin1String(kPillNeutral));
        break;
    case PillStyle::Listening:
        pill->setStyleSheet(QLatin1String(kPillListening));
        break;
    case PillStyle::Detected:
        pill->setStyleSheet(QLatin1String(kPillDetected));
        break;
    case PillStyle::Absent:
        pill->setStyleSheet(QLatin1String(kPillAbsent));
        break;
    }
}

// Building ---------------------------------------------------------------------

void AxisConfigDialog::buildUi()
{
    // The order of building matters: the device combo comes first, then the mapping loaded for it,
    // then the rows that show this mapping, and last the first full refresh, which touches every
    // row.
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* views = new velt::FittedTabWidget(this);
    views->setObjectName(QStringLiteral("viewTabs"));
    // The segmented switch takes the place of the tab bar and selects pages by index, so its
    // entries and the addTab calls must keep the same order.
    views->tabBar()->hide();
    auto* viewSwitch = new velt::Segmented({tr("Mapping"), tr("Calibration")}, this);
    viewSwitch->setObjectName(QStringLiteral("viewSwitch"));
    viewSwitch->setMaximumWidth(340);
    connect(viewSwitch, &velt::Segmented::currentIndexChanged, views, &QTabWidget::setCurrentIndex);

    // Mapping view.
    auto* mappingPage = new QWidget;
    auto* mappingLayout = new QVBoxLayout(mappingPage);
    // In line with the view switch above it.
    velt::clearSideMargins(mappingLayout);
    mappingLayout->setSpacing(12);

    deviceCombo = new velt::ElidingComboBox(mappingPage);
    deviceCombo->setObjectName(QStringLiteral("deviceCombo"));
    // Never shown, but it holds the current device for the whole dialog. Its indexes, 0 wheel
    // base, 1 pedals and 2 shifter, are also those of the device tabs, selectedDevice, pushMapping
    // and the reload on connection changes.
    deviceCombo->hide();
    int initialDevice = 0;
    {
        const QSignalBlocker block(deviceCombo);
        deviceCombo->addItem(tr("Wheel Base"), 0);
        deviceCombo->addItem(tr("Pedals"), 1);
        deviceCombo->addItem(tr("Shifter"), 2);
        // The dialog opens on the pedals when they are connected, otherwise on the wheel base,
        // connected or not.
        if (controller->pedals()->isConnected())
            initialDevice = 1;
        deviceCombo->setCurrentIndex(initialDevice);
    }
    // Loaded before the rows and the shared axis check box are created, since they take their
    // first state from it.
    if (InputDevice* device = selectedDevice(); device && device->isConnected())
        mapping = device->axisMapping();

    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(new QLabel(tr("Preset:"), mappingPage));
    presetCombo = new velt::ElidingComboBox(mappingPage);
    presetCombo->setObjectName(QStringLiteral("presetCombo"));
    // The text shown is translated while the data keeps the plain name, which onPresetComboChanged
    // and selectPresetItem look up.
    for (const QString& name : InputDevice::axisPresetNames())
        presetCombo->addItem(tr(name.toUtf8().constData()), name);
    // Custom has to stay the last item: selectPresetItem falls back to the last one for a name it
    // does not find.
    presetCombo->addItem(tr("Custom"), kCustom);
    // Selected before the signal is connected; otherwise opening the dialog would apply the preset
    // and push it to the device.
    selectPresetItem();
    connect(presetCombo, &QComboBox::currentIndexChanged, this, &AxisConfigDialog::onPresetComboChanged);
    presetRow->addWidget(presetCombo);
    presetRow->addStretch(1);
    auto* resetPreset = new QPushButton(tr("Reset to preset"), mappingPage);
    resetPreset->setObjectName(QStringLiteral("resetPresetBtn"));
    resetPreset->setProperty("small", true);
    resetPreset->setToolTip(tr("Reset axis mapping to auto-detected preset for this device"));
    connect(resetPreset, &QPushButton::clicked, this, &AxisConfigDialog::onResetAxisMapping);
    presetRow->addWidget(resetPreset);
    mappingLayout->addLayout(presetRow);

    deviceTabs = new velt::FittedTabWidget(mappingPage);
    deviceTabs->setObjectName(QStringLiteral("deviceTabs"));

    auto* wheelPage = new QWidget;
    auto* wheelLayout = new QVBoxLayout(wheelPage);
    wheelLayout->setSpacing(6);
    // The number is the logical axis, used as the index into rows, mapping.map and
    // mapping.inverted: 0 steering, 1 throttle, 2 brake, 3 clutch.
    wheelLayout->addWidget(createMappingRow(wheelPage, 0, tr("Steering")));
    wheelLayout->addWidget(
        velt::label(tr("Press Detect, then move the control you want to assign."), "muted"));
    wheelLayout->addStretch(1);
    deviceTabs->addTab(wheelPage, tr("Wheel Base"));

    auto* pedalsPage = new QWidget;
    auto* pedalsLayout = new QVBoxLayout(pedalsPage);
    pedalsLayout->setSpacing(6);
    combinedPedalsCheck = new QCheckBox(tr("Throttle and brake share a single axis"), pedalsPage);
    combinedPedalsCheck->setObjectName(QStringLiteral("combinedPedalsCheck"));
    combinedPedalsCheck->setToolTip(
        tr("Enable this if your pedals report both throttle and brake on a single axis that rests at "
           "center (e.g. Logitech G29 in PS3/PS4 mode). Gas increases the axis, brake decreases it."));
    // Set before the connection below, so that a mapping with a shared axis is not turned into
    // Custom just by being shown.
    combinedPedalsCheck->setChecked(mapping.combinedPedals);
    connect(combinedPedalsCheck, &QCheckBox::toggled, this, &AxisConfigDialog::onCombinedPedalsChanged);
    pedalsLayout->addWidget(combinedPedalsCheck);
    pedalsLayout->addWidget(createMappingRow(pedalsPage, 1, tr("Throttle")));
    pedalsLayout->addWidget(createMappingRow(pedalsPage, 2, tr("Brake")));
    pedalsLayout->addWidget(createMappingRow(pedalsPage, 3, tr("Clutch")));
    pedalsLayout->addStretch(1);
    deviceTabs->addTab(pedalsPage, tr("Pedals"));

    deviceTabs->addTab(buildShifterPage(), tr("Shifter"));

    // A change of tab runs through the combo to onMappingDeviceChanged, so the combo is already
    // right when selectedDevice() is asked.
    connect(deviceTabs, &QTabWidget::currentChanged, deviceCombo, &QComboBox::setCurrentIndex);
    connect(deviceCombo, &QComboBox::currentIndexChanged, this, &AxisConfigDialog::onMappingDeviceChanged);
    deviceTabs->setCurrentIndex(initialDevice);
    // Called by hand because the combo already stands at initialDevice, so selecting the tab makes
    // it emit nothing.
    onMappingDeviceChanged(initialDevice);
    mappingLayout->addWidget(deviceTabs, 1);
    views->addTab(mappingPage, tr("Mapping"));

    // Calibration view.
    auto* calibrationPage = new QWidget;
    auto* calibrationLayout = new QVBoxLayout(calibrationPage);
    // In line with the view switch above it.
    velt::clearSideMargins(calibrationLayout);
    calibrationLayout->setSpacing(12);
    auto* header = new QWidget(calibrationPage);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 4);
    headerRow->setSpacing(8);
    headerRow->addWidget(velt::label(tr("Axis Settings"), "h2", header));
    auto* info = new QPushButton(QStringLiteral("?"), header);
    info->setObjectName(QStringLiteral("axisSettingsInfoBtn"));
    info->setProperty("iconRound", true);
    info->setToolTip(tr("What are Axis Settings?"));
    connect(info, &QPushButton::clicked, this, &AxisConfigDialog::onAxisSettingsInfoClicked);
    headerRow->addWidget(info);
    headerRow->addStretch(1);
    calibrationLayout->addWidget(header);
    auto* axisTabs = new velt::FittedTabWidget(calibrationPage);
    axisTabs->setObjectName(QStringLiteral("axisTabs"));
    // The same four logical axes as in the mapping rows, in the same order.
    for (int i = 0; i < 4; ++i)
        axisTabs->addTab(createAxisTab(i), axisConfig(i).name);
    calibrationLayout->addWidget(axisTabs, 1);
    views->addTab(calibrationPage, tr("Calibration"));

    layout->addWidget(viewSwitch);
    layout->addWidget(views, 1);

    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(tr("Reset to defaults"), this);
    reset->setObjectName(QStringLiteral("resetDefaultsBtn"));
    reset->setProperty("ghost", true);
    connect(reset, &QPushButton::clicked, this, &AxisConfigDialog::onResetToDefaults);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    // A click on Cancel leaves a limit being typed unfinished.
    cancel->setFocusPolicy(Qt::TabFocus);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* apply = new QPushButton(tr("Apply"), this);
    apply->setObjectName(QStringLiteral("applyBtn"));
    apply->setDefault(true); // what Enter presses away from a button
    velt::setPropertyAndRepolish(apply, "danger", false);
    velt::setPropertyAndRepolish(apply, "primary", true);
    connect(apply, &QPushButton::clicked, this, &AxisConfigDialog::onApply);
    buttons->addWidget(apply);
    layout->addLayout(buttons);

    // A device plugged in or lost while the dialog is open: show what it
    // maps now.
    auto reloadIf = [this](int device) {
        // Makes one handler per device. It reloads only when that device is the one on view; the
        // others are loaded when their tab is opened.
        return [this, device] {
            if (deviceCombo->currentIndex() == device)
                onMappingDeviceChanged(device);
        };
    };
    connect(controller, &QuorvexController::wheelBaseConnectedChanged, this, reloadIf(0));
    connect(controller, &QuorvexController::pedalsConnectedChanged, this, reloadIf(1));
    connect(controller, &QuorvexController::shifterConnectedChanged, this, reloadIf(2));
}

QWidget* AxisConfigDialog::createMappingRow(QWidget* parent, int i, const QString& displayName)
{
    // The row's widgets are kept in `rows` for the later refreshes, so each logical index must be
    // created exactly once before refreshMappingUi runs.
    MappingRow& row = rows[size_t(i)];
    row.frame = new QFrame(parent);
    row.frame->setObjectName(QStringLiteral("mappingRow_%1").arg(i));
    row.frame->setProperty("row", true);
    auto* box = new QHBoxLayout(row.frame);
    box->setContentsMargins(14, 10, 10, 10);
    box->setSpacing(12);

    // The name and the pill take one width on every row, whatever they
    // say, so the meters start in one place.
    row.name = new QLabel(displayName, row.frame);
    row.name->setFont(velt::font(14.5, 600));
    const QFontMetrics nameMetrics(row.name->font());
    int nameWidth = 72;
    for (const QString& name : {tr("Steering"), tr("Throttle"), tr("Brake"), tr("Clutch")})
        nameWidth = std::max(nameWidth, nameMetrics.horizontalAdvance(name));
    row.name->setMinimumWidth(nameWidth);
    box->addWidget(row.name);

    row.pill = new QLabel(rawAxisName(mapping.map[size_t(i)]), row.frame);
    row.pill->setObjectName(QStringLiteral("axisPill_%1").arg(i));
    row.pill->setAlignment(Qt::AlignCenter);
    row.pill->setMinimumWidth(pillColumnWidth());
    setPillStyle(row.pill, PillStyle::Neutral);
    box->addWidget(row.pill);

    row.meter = new velt::Meter(row.frame, velt::tokens::inverse);
    row.meter->setObjectName(QStringLiteral("axisMeter_%1").arg(i));
    row.meter->setThickness(6);
    row.meter->setMinimumWidth(60);
    box->addWidget(row.meter, 1);

    row.invert = new QCheckBox(tr("Invert"), row.frame);
    row.invert->setObjectName(QStringLiteral("invertCheck_%1").arg(i));
    // Checked before toggled is connected, as the first state is no edit.
    row.invert->setChecked(mapping.inverted[size_t(i)]);
    row.invert->setToolTip(tr("Hardware inversion (for pedals that rest at max value)"));
    connect(row.invert, &QCheckBox::toggled, this, [this, i](bool on) { onAxisInversionChanged(i, on); });
    box->addWidget(row.invert);

    row.detect = new QPushButton(tr("Detect"), row.frame);
    row.detect->setObjectName(QStringLiteral("detectAxisBtn_%1").arg(i));
    row.detect->setProperty("small", true);
    row.detect->setCursor(Qt::PointingHandCursor);
    row.detect->setMinimumWidth(92);
    row.detect->setToolTip(tr("Move the %1 input to detect which raw axis it uses").arg(displayName));
    connect(row.detect, &QPushButton::clicked, this, [this, i] { onDetectAxis(i); });
    box->addWidget(row.detect);
    return row.frame;
}

// The widest a pill gets: any raw axis name, or listening, in any of its looks.
int AxisConfigDialog::pillColumnWidth()
{
    // Measured once and kept, since every row asks for it; 0 means not measured yet.
    if (pillWidth > 0)
        return pillWidth;
    QLabel probe;
    QStringList texts = {tr("Listening…")};
    // Raw axes are 0 to 7; -1 is measured as well, because a mapping can hold a negative index and
    // its name is shown in the pill too.
    for (int raw = -1; raw < 8; ++raw)
        texts.append(rawAxisName(raw));
    // The Absent look is not measured. Its text is longer, and as the width is set only as a
    // minimum, such a pill can grow past the column.
    for (const PillStyle style : {PillStyle::Neutral, PillStyle::Listening, PillStyle::Detected}) {
        setPillStyle(&probe, style);
        // The probe is never shown, so its style sheet has to be applied by hand before sizeHint()
        // takes the font and padding into account.
        probe.ensurePolished();
        for (const QString& text : std::as_const(texts)) {
            probe.setText(text);
            pillWidth = std::max(pillWidth, probe.sizeHint().width());
        }
    }
    return pillWidth;
}

// Mapping ------------------------------------------------------------------------

InputDevice* AxisConfigDialog::selectedDevice() const
{
    // Gives null when the combo has no such index; an existing device may still be unplugged, so
    // callers check isConnected() as well.
    switch (deviceCombo->currentIndex()) {
    case 0:
        return controller->wheelBase();
    case 1:
        return controller->pedals();
    case 2:
        return controller->shifter();
    default:
        return nullptr;
    }
}

void AxisConfigDialog::pushMapping()
{
    // The whole mapping goes to the device on view. The cases must match those of
    // selectedDevice(), or a mapping read from one device would be written to another.
    switch (deviceCombo->currentIndex()) {
    case 0:
        controller->setWheelBaseAxisMapping(mapping);
        break;
    case 1:
        controller->setPedalsAxisMapping(mapping);
        break;
    case 2:
        controller->setShifterAxisMapping(mapping);
        break;
    default:
        break;
    }
}

void AxisConfigDialog::selectPresetItem()
{
    // A mapping without a preset name counts as Custom. This can emit currentIndexChanged, so it
    // is called with the combo's signals blocked or before they are connected.
    const QString name = mapping.presetName.isEmpty() ? kCustom : mapping.presetName;
    const int index = presetCombo->findData(name);
    presetCombo->setCurrentIndex(index >= 0 ? index : presetCombo->count() - 1);
}

void AxisConfigDialog::markCustom()
{
    // Turns the working copy into a custom one after a hand edit. It does not push, so the caller
    // does that afterwards and the new name goes along.
    mapping.presetName = kCustom;
    // The shared axis survives a hand edit only while its check box is ticked.
    if (!combinedPedalsCheck || !combinedPedalsCheck->isChecked())
        mapping.combinedPedals = false;
    // Without the block the selection would run onPresetComboChanged, which redraws the rows in
    // the middle of an edit.
    const QSignalBlocker block(presetCombo);
    presetCombo->setCurrentIndex(presetCombo->findData(kCustom));
}

void AxisConfigDialog::onMappingDeviceChanged(int comboIndex)
{
    // A detection listens to the device it started on; its result must not
    // land in another device's mapping.
    cancelAxisDetection();
    // An absent device shows a default mapping. It is not pushed, so it does not overwrite
    // anything.
    InputDevice* device = selectedDevice();
    mapping = device && device->isConnected() ? device->axisMapping() : AxisMapping();
    if (comboIndex == 2)
        refreshShifterPage();
    refreshMappingUi();
}

void AxisConfigDialog::refreshMappingUi()
{
    InputDevice* device = selectedDevice();
    const bool connected = device && device->isConnected();
    {
        // The blocks keep the widgets' slots from taking this refresh for edits, which would
        // rename the mapping to Custom and push it.
        const QSignalBlocker block(presetCombo);
        presetCombo->setEnabled(connected);
        if (connected)
            selectPresetItem();
    }
    {
        const QSignalBlocker block(combinedPedalsCheck);
        combinedPedalsCheck->setChecked(mapping.combinedPedals);
        // Only a device that is there can be edited: the mapping shown for an
        // absent one is the default, not what its profile entry holds.
        combinedPedalsCheck->setEnabled(connected);
    }
    for (int i = 0; i < 4; ++i) {
        MappingRow& row = rows[size_t(i)];
        // A row that is listening keeps its pill. This matters when a preset is chosen during a
        // detection, which does not cancel it.
        if (detectingAxis != i)
            showMappedAxis(i);
        const QSignalBlocker block(row.invert);
        row.invert->setChecked(mapping.inverted[size_t(i)]);
        row.invert->setEnabled(connected);
    }
}

void AxisConfigDialog::showMappedAxis(int i)
{
    QLabel* pill = rows[size_t(i)].pill;
    const int raw = mapping.map[size_t(i)];
    const InputDevice* device = selectedDevice();
    // An axis the device does not have reads as released or centred, and
    // the car does not start with it mapped. Rows of another device's tab
    // are not this device's to judge.
    const bool onItsTab = deviceCombo->currentIndex() == (i == 0 ? 0 : 1);
    if (onItsTab && raw >= 0 && device && device->isConnected() && !device->hasAxis(raw)) {
        pill->setText(tr("%1 · not on this device").arg(rawAxisName(raw)));
        pill->setToolTip(tr("The connected device has no axis %1: press Detect and move the control.")
                             .arg(rawAxisName(raw)));
        setPillStyle(pill, PillStyle::Absent);
        return;
    }
    pill->setText(rawAxisName(raw));
    // Clears the hint that an earlier missing axis may have left.
    pill->setToolTip(QString());
    setPillStyle(pill, PillStyle::Neutral);
}

void AxisConfigDialog::onPresetComboChanged(int index)
{
    // A known preset replaces the whole mapping, inversions and shared axis included, and is
    // pushed at once.
    const auto preset = InputDevice::axisPreset(presetCombo->itemData(index).toString());
    if (preset) {
        mapping = *preset;
        pushMapping();
    } else {
        // Choosing Custom keeps the axes as they are and pushes nothing by itself; the name goes
        // out with the next push.
        mapping.presetName = kCustom;
    }
    refreshMappingUi();
}

void AxisConfigDialog::onResetAxisMapping()
{
    InputDevice* device = selectedDevice();
    if (!device || !device->isConnected())
        return;
    // The guess is made from the product name, so it needs a connected device. It replaces every
    // hand edit, and the refresh below then selects the guessed preset's item.
    mapping = InputDevice::guessAxisMapping(device->info().productName);
    pushMapping();
    refreshMappingUi();
}

void AxisConfigDialog::onAxisInversionChanged(int logicalIndex, bool checked)
{
    if (logicalIndex < 0 || logicalIndex > 3)
        return;
    mapping.inverted[size_t(logicalIndex)] = checked;
    // Marked before the push, so the controller does not get an edited mapping under a preset's
    // name.
    markCustom();
    pushMapping();
}

void AxisConfigDialog::onCombinedPedalsChanged(bool checked)
{
    // The member is set from the argument first, so what is pushed below agrees with the check
    // box.
    mapping.combinedPedals = checked;
    mapping.presetName = kCustom;
    {
        const QSignalBlocker block(presetCombo);
        presetCombo->setCurrentIndex(presetCombo->findData(kCustom));
    }
    // The centre belongs to the shared axis, so it goes back to 0 when throttle and brake are
    // separate again.
    if (!checked)
        mapping.combinedPedalsCenter = 0.0f;
    pushMapping();
}

// Axis detection -------------------------------------------------------------------

void AxisConfigDialog::setDetectButtonsEnabled(bool enabled)
{
    // Axis and gear rows are locked together, as only one detection may run at a time.
    for (MappingRow& row : rows)
        row.detect->setEnabled(enabled);
    for (GearRow& row : gearRows)
        row.detect->setEnabled(enabled);
}

void AxisConfigDialog::onDetectAxis(int logicalIndex)
{
    // detectionRunning() is asked here too, although the buttons are disabled meanwhile, since a
    // second start would overwrite the baseline of the first.
    if (logicalIndex < 0 || logicalIndex > 3 || detectionRunning())
        return;
    // An absent device reads every axis as 0 and ends without a result.
    InputDevice* device = selectedDevice();
    // Deviations are measured from where each axis stands now, so a pedal that rests at an end of
    // its range does not count as moved.
    for (int k = 0; k < 8; ++k) {
        baseline[size_t(k)] = device ? device->axisRaw(k) : 0.0f;
        maxDeviation[size_t(k)] = 0.0f;
    }
    detectingAxis = logicalIndex;
    // The device is remembered, so sampling does not depend on what the combo shows.
    detectingDevice = device;

    MappingRow& row = rows[size_t(logicalIndex)];
    setDetectButtonsEnabled(false);
    row.detect->setText(tr("Listening…"));
    row.pill->setText(tr("Listening…"));
    setPillStyle(row.pill, PillStyle::Listening);
    velt::setPropertyAndRepolish(row.frame, "listening", true);

    if (!samplingTimer)
        samplingTimer = new QTimer(this);
    // The timer is reused. Without dropping the old connection, each further detection would add
    // another sampling call per tick.
    samplingTimer->disconnect();
    connect(samplingTimer, &QTimer::timeout, this, &AxisConfigDialog::sampleAxisDetection);
    samplingTimer->start(DialogTiming::current().liveRefreshMs);

    if (!timeoutTimer) {
        timeoutTimer = new QTimer(this);
        timeoutTimer->setSingleShot(true);
    }
    // The old connection carries the row of an earlier run, so it must go before the new row is
    // bound.
    timeoutTimer->disconnect();
    connect(
        timeoutTimer, &QTimer::timeout, this, [this, logicalIndex] { onDetectAxisTimeout(logicalIndex); });
    // The detection runs for its full time even after a clear movement, so that the axis moved
    // furthest wins and not the first to stir.
    timeoutTimer->start(DialogTiming::current().axisDetectMs);
}

void AxisConfigDialog::sampleAxisDetection()
{
    // Does nothing once a detection has ended or when it was started without a device; the
    // deviations then stay at 0 and the time-out finds no axis.
    if (detectingAxis < 0 || !detectingDevice)
        return;
    for (int k = 0; k < 8; ++k) {
        // The peak is kept, so a control may be let go before the time is up. An axis resting at
        // -1.0 that reached 0.2 and returned still counts with 1.2.
        const float d = std::fabs(detectingDevice->axisRaw(k) - baseline[size_t(k)]);
        if (d > maxDeviation[size_t(k)])
            maxDeviation[size_t(k)] = d;
    }
}

void AxisConfigDialog::onDetectAxisTimeout(int logicalIndex)
{
    // Only the row that is still listening may finish; a cancelled detection has set detectingAxis
    // to -1.
    if (detectingAxis != logicalIndex)
        return;
    sampleAxisDetection(); // the state as it is now counts too
    MappingRow& row = rows[size_t(logicalIndex)];
    velt::setPropertyAndRepolish(row.frame, "listening", false);
    samplingTimer->stop();
    // Cleared before the result is shown, so the predicate handed to showDetected is false unless
    // the row starts listening again.
    detectingAxis = -1;
    detectingDevice = nullptr;
    setDetectButtonsEnabled(true);

    const int winner = detectedAxis(maxDeviation);
    if (winner >= 0) {
        mapping.map[size_t(logicalIndex)] = winner;
        // Before the push, so the new axis goes out under the name Custom.
        markCustom();
        row.pill->setText(rawAxisName(winner));
        setPillStyle(row.pill, PillStyle::Detected);
        pushMapping();
        showDetected(row.detect, row.pill, [this, logicalIndex] { return detectingAxis == logicalIndex; });
        return;
    }
    // Without a winner the mapping is untouched: the pill returns to the axis it had, or to the
    // notice that the device lacks it, before the message opens.
    showMappedAxis(logicalIndex);
    row.detect->setText(tr("Detect"));
    velt::MessageBox::information(this, tr("No Movement Detected"),
        tr("No significant axis movement was detected. Try again and move the input further."),
        QDialogButtonBox::Ok);
}

void AxisConfigDialog::showDetected(QPushButton* detect, QLabel* pill, std::function<bool()> listeningAgain)
{
    detect->setText(tr("Detected!"));
    // With `this` as the context the call is dropped if the dialog is destroyed first, so the two
    // widget pointers are not used after it.
    QTimer::singleShot(
        DialogTiming::current().detectedFeedbackMs, this, [this, detect, pill, listeningAgain] {
            // If Detect was pressed again within the delay, the button and pill already say that
            // they are listening and must be left so.
            if (listeningAgain())
                return;
            // Only the button's text and the pill's look go back; the pill keeps the name of the
            // detected axis.
            detect->setText(tr("Detect"));
            setPillStyle(pill, PillStyle::Neutral);
        });
}

void AxisConfigDialog::cancelAxisDetection()
{
    // A value of 0 or more means that onDetectAxis has run, so both timers exist and can be
    // stopped below.
    if (detectingAxis < 0)
        return;
    // The reference is taken while detectingAxis still holds the row; the index is worked out from
    // it again further down.
    MappingRow& row = rows[size_t(detectingAxis)];
    detectingAxis = -1;
    detectingDevice = nullptr;
    samplingTimer->stop();
    timeoutTimer->stop();
    velt::setPropertyAndRepolish(row.frame, "listening", false);
    // The mapping was not changed while listening, so this brings back the assignment from before
    // the detection.
    showMappedAxis(int(&row - rows.data()));
    row.detect->setText(tr("Detect"));
    setDetectButtonsEnabled(true);
}

// Live refresh and the buttons ---------------------------------------------------

void AxisConfigDialog::onInputUpdated()
{
    // Both pages are updated on each tick, whichever of them is on view.
    for (int i = 0; i < 4; ++i)
        updateAxisPreview(i);
    InputDevice* device = selectedDevice();
    const bool connected = device && device->isConnected();
    for (int i = 0; i < 4; ++i) {
        // The reading the controller gets: the row's Invert and a shared
        // pedal axis applied, so a pedal at rest shows empty.
        const bool mapped = connected && device->hasLogicalAxis(i);
        // Turns the range -1 to 1 into the meter's 0 to 1: -1 gives 0, a centred wheel at 0 gives
        // 0.5, and 1 gives 1. An axis that is not mapped, or whose device is absent, shows empty.
        const double level = mapped ? (device->axis(i) + 1.0) / 2.0 : 0.0;
        rows[size_t(i)].meter->setValue(level);
    }
}

void AxisConfigDialog::done(int result)
{
    // QDialog's accept() and reject() both come through here, so numbers still being typed are
    // dropped however the dialog is dismissed. It has to happen before the base class closes the
    // dialog.
    if (result != QDialog::Accepted)
        dropTypedNumbers(this);
    QDialog::done(result);
}

void AxisConfigDialog::onApply()
{
    // Typed numbers are committed first, so that rangesRefused() judges what the user sees in the
    // fields. If it refuses, the dialog stays open and can be corrected.
    commitTypedNumbers(this);
    if (!rangesRefused())
        accept();
}

} // namespace quorvex
