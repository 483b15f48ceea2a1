/*
 * Builds the dialog's frame and its mapping tab, and runs the timer that keeps both tabs live. A
 * function number from 0 to 3 ties everything together: it indexes the tables below, the widget
 * array and the object names. Edits go from a widget's signal straight into the working copy
 * m_settings. On a timer tick the devices are polled first, then a running detection samples them,
 * then the bars and status lines are refreshed. A detection ends by selecting an entry in an axis
 * combo, so its result reaches the settings along the same path as a pick by hand.
 */
#include "heli/helicopterconfigdialog.h"

#include "controller/heliinputs.h"
#include "controller/quorvexcontroller.h"
#include "heli/helidialogstyle.h"
#include "link/inputdevice.h"
#include "veltui/dialogchrome.h"
#include "veltui/elidingcombobox.h"
#include "veltui/fittedtabwidget.h"
#include "veltui/layoututils.h"
#include "veltui/segmented.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvex {

namespace {

// Marked for the translators here and translated by tr() when a group is built. The order has to
// follow the Function enum, since the function number is the index.
const char* const kGroupTitles[] = {
    QT_TRANSLATE_NOOP("quorvex::HelicopterConfigDialog", "Roll (Joystick X)"),
    QT_TRANSLATE_NOOP("quorvex::HelicopterConfigDialog", "Pitch (Joystick Y)"),
    QT_TRANSLATE_NOOP("quorvex::HelicopterConfigDialog", "Throttle"),
    QT_TRANSLATE_NOOP("quorvex::HelicopterConfigDialog", "Rudder (Pedals)"),
};

// Roll and pitch share a name because deviceFor() gives both the same joystick.
const char* const kRoleNames[] = {
    QT_TRANSLATE_NOOP("quorvex::HelicopterConfigDialog", "Joystick"),
    QT_TRANSLATE_NOOP("quorvex::HelicopterConfigDialog", "Joystick"),
    QT_TRANSLATE_NOOP("quorvex::HelicopterConfigDialog", "Throttle"),
    QT_TRANSLATE_NOOP("quorvex::HelicopterConfigDialog", "Pedals"),
};

// Where each function's axis and response live in the record.
constexpr int HelicopterConfig::*kAxisFields[] = {
    &HelicopterConfig::joystickXAxis,
    &HelicopterConfig::joystickYAxis,
    &HelicopterConfig::throttleAxis,
    &HelicopterConfig::pedalsAxis,
};

// Pointers to members let one function number reach its part of any HelicopterConfig. An entry out
// of order would write one control's calibration into another's record.
constexpr AxisConfig HelicopterConfig::*kRecords[] = {
    &HelicopterConfig::rollConfig,
    &HelicopterConfig::pitchConfig,
    &HelicopterConfig::throttleConfig,
    &HelicopterConfig::rudderConfig,
};

// Axes count from 0 in the settings and from 1 on screen: index 5 reads "Axis 6". The class's tr()
// is borrowed because a free function has none of its own.
QString axisName(int axis)
{
    return HelicopterConfigDialog::tr("Axis %1").arg(axis + 1);
}

} // namespace

HelicopterConfigDialog::HelicopterConfigDialog(QuorvexController* controller, QWidget* parent)
    : QDialog(parent), controller(controller), pollTimer(new QTimer(this))
{
    setWindowTitle(tr("Channel Mapping & Calibration"));
    setMinimumSize(560, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    // The car's axis dialog switches its views the same way.
    auto* viewSwitch = new velt::Segmented({tr("Mapping"), tr("Calibration")}, this);
    viewSwitch->setObjectName(QStringLiteral("configSwitch"));
    viewSwitch->setMaximumWidth(340);
    auto* tabs = new velt::FittedTabWidget(this);
    tabs->setObjectName(QStringLiteral("configTabs"));
    // The segmented switch above takes over the tab bar's work; the tab widget just holds the
    // pages.
    tabs->tabBar()->hide();
    // Both tabs have to exist before the first onPollTick() below, which writes to the bars and
    // labels of both without testing them for null.
    tabs->addTab(buildMappingTab(), tr("Mapping"));
    tabs->addTab(buildCalibrationTab(), tr("Calibration"));
    connect(viewSwitch, &velt::Segmented::currentIndexChanged, tabs, &QTabWidget::setCurrentIndex);
    // The way back, for a page changed by other means than the switch. The two connections do not
    // chase each other, as QTabWidget emits currentChanged only when the index really changes.
    connect(tabs, &QTabWidget::currentChanged, viewSwitch,
        [viewSwitch](int index) { viewSwitch->setCurrentIndex(index, false); });
    layout->addWidget(viewSwitch);
    layout->addWidget(tabs, 1);

    layout->addLayout(helistyle::closingButtons(this));

    pollTimer->setObjectName(QStringLiteral("pollTimer"));
    connect(pollTimer, &QTimer::timeout, this, &HelicopterConfigDialog::onPollTick);
    pollTimer->start(kPollMs);
    // Device names and live bars from the first frame, not one poll later.
    onPollTick();
    // The dialog also works without a controller: deviceFor() then gives null and captureAllowed()
    // sees no flight to wait for.
    if (controller)
        connect(
            controller, &QuorvexController::runningChanged, this, &HelicopterConfigDialog::updateCaptureLock);

    velt::applyDialogChrome(this, QString());
}

HelicopterConfigDialog::~HelicopterConfigDialog() = default;

// Building ---------------------------------------------------------------------

QComboBox* HelicopterConfigDialog::makeAxisCombo(QWidget* parent)
{
    auto* combo = new velt::ElidingComboBox(parent);
    // The axis number travels as item data. Readers go by that and not by the text, which
    // markAbsentAxes() rewrites.
    for (int axis = 0; axis < InputDevice::kAxisCount; ++axis)
        combo->addItem(axisName(axis), axis);
    return combo;
}

void HelicopterConfigDialog::markAbsentAxes(QComboBox* combo, const InputDevice* device)
{
    // Without a connected device nothing is known about its axes, so the entries go back to their
    // plain names.
    const bool known = device && device->isConnected();
    for (int i = 0; i < combo->count(); ++i) {
        const int axis = combo->itemData(i).toInt();
        // An absent axis is renamed and not removed: the rows, the selection and the stored
        // mapping stay as they are while devices come and go.
        const QString text = known && !device->hasAxis(axis)
            ? tr("%1 (not on this device)").arg(axisName(axis))
            : axisName(axis);
        // This runs on the poll timer, about 30 times a second, so the combo is touched only when
        // a text differs.
        if (combo->itemText(i) != text)
            combo->setItemText(i, text);
    }
}

QString HelicopterConfigDialog::absentAxes(int fn) const
{
    const InputDevice* device = deviceFor(fn);
    if (!device || !device->isConnected())
        return QString();
    QStringList absent;
    // A negative axis means that none is chosen, which is not a missing one.
    auto check = [&](int axis) {
        if (axis >= 0 && !device->hasAxis(axis))
            absent << axisName(axis);
    };
    check(m_settings.*kAxisFields[fn]);
    // The second pedal's axis stays stored when the two pedal option is switched off, so it counts
    // only while that is on. With axes 2 and 4 both missing the result is "Axis 3 and Axis 5".
    if (fn == Rudder && m_settings.pedalsDifferential)
        check(m_settings.pedalsAxis2);
    return absent.join(tr(" and "));
}

QWidget* HelicopterConfigDialog::buildMappingTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // In line with the view switch above it.
    velt::clearSideMargins(layout);
    layout->setSpacing(10);
    layout->addWidget(helistyle::hintLabel(
        tr("To map an axis: press Detect, then move ONLY that control through its full range (e.g. push the "
           "main "
           "stick fully forward and back for Pitch). It auto-selects the axis that moved the most. You can "
           "also "
           "pick the axis manually — the bar shows the live value of the selected axis."),
        page));
    for (int fn = 0; fn < 4; ++fn)
        layout->addWidget(buildMappingGroup(fn, page));
    layout->addStretch(1);
    return page;
}

QGroupBox* HelicopterConfigDialog::buildMappingGroup(int fn, QWidget* parent)
{
    // Fills the mapping part of this function's widgets; buildCalibrationBlock() fills the rest of
    // the same entry.
    FunctionWidgets& w = functions[size_t(fn)];
    auto* group = new QGroupBox(tr(kGroupTitles[fn]), parent);
    auto* grid = new QGridLayout(group);
    grid->setSpacing(8);
    grid->setColumnStretch(1, 1);

    w.status = helistyle::hintLabel(QString(), group);
    w.status->setObjectName(QStringLiteral("statusLabel_%1").arg(fn));
    grid->addWidget(w.status, 0, 0, 1, 3);

    auto* caption = new QLabel(tr("Axis"), group);
    grid->addWidget(caption, 1, 0);
    w.axisCombo = makeAxisCombo(group);
    w.axisCombo->setObjectName(QStringLiteral("axisCombo_%1").arg(fn));
    grid->addWidget(w.axisCombo, 1, 1);
    auto* detect = new QPushButton(tr("Detect"), group);
    detect->setObjectName(QStringLiteral("detectBtn_%1").arg(fn));
    grid->addWidget(detect, 1, 2);

    w.mappingBar = new QProgressBar(group);
    w.mappingBar->setObjectName(QStringLiteral("mappingBar_%1").arg(fn));
    // Matches the scale onPollTick() uses, where -1 is 0 and +1 is 1000.
    w.mappingBar->setRange(0, 1000);
    w.mappingBar->setTextVisible(false);
    w.mappingBar->setFixedHeight(10);
    w.mappingBar->setStyleSheet(helistyle::valueBarStyle());
    grid->addWidget(w.mappingBar, 2, 0, 1, 3);

    // Connected after the combo was filled: the first entry added to an empty combo becomes
    // current, and that signal would store axis 0 over the setting. Later both a pick by hand and
    // a finished detection come through here.
    connect(w.axisCombo, &QComboBox::currentIndexChanged, this,
        [this, fn](int index) { axisField(fn) = functions[size_t(fn)].axisCombo->itemData(index).toInt(); });
    connect(detect, &QPushButton::clicked, this, [this, fn] { onDetectAxis(fn); });

    if (fn == Rudder) {
        // Kept because this caption turns into "Left pedal" when there are two pedals; the same
        // combo serves both cases.
        rudderAxisCaption = caption;
        twoPedalsCheck = new QCheckBox(tr("I have two separate pedals (one for each direction)"), group);
        twoPedalsCheck->setObjectName(QStringLiteral("twoPedalsCheck"));
        grid->addWidget(twoPedalsCheck, 3, 0, 1, 3);

        rightPedalRow = new QWidget(group);
        rightPedalRow->setObjectName(QStringLiteral("rightPedalRow"));
        auto* row = new QGridLayout(rightPedalRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->setColumnStretch(1, 1);
        row->addWidget(new QLabel(tr("Right pedal"), rightPedalRow), 0, 0);
        rightPedalCombo = makeAxisCombo(rightPedalRow);
        rightPedalCombo->setObjectName(QStringLiteral("rightPedalCombo"));
        row->addWidget(rightPedalCombo, 0, 1);
        auto* rightDetect = new QPushButton(tr("Detect"), rightPedalRow);
        rightDetect->setObjectName(QStringLiteral("rightPedalDetectBtn"));
        row->addWidget(rightDetect, 0, 2);
        grid->addWidget(rightPedalRow, 4, 0, 1, 3);

        connect(twoPedalsCheck, &QCheckBox::toggled, this, [this](bool on) {
            m_settings.pedalsDifferential = on;
            // The combo signals only changes. Without this, a pilot content with the axis already
            // shown would leave the setting at its negative "none".
            if (on && m_settings.pedalsAxis2 < 0)
                m_settings.pedalsAxis2 = rightPedalCombo->currentData().toInt();
            updatePedalLabels();
        });
        connect(rightPedalCombo, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_settings.pedalsAxis2 = rightPedalCombo->itemData(index).toInt(); });
        // The right pedal sits on the same device as the left and shares the rudder group's status
        // line, but the result goes to its own combo.
        connect(rightDetect, &QPushButton::clicked, this,
            [this] { startDetection(rightPedalCombo, deviceFor(Rudder), functions[Rudder].status); });
        // Brings the row and the caption in line with the default settings, before setSettings()
        // has loaded a record.
        updatePedalLabels();
    }
    return group;
}

void HelicopterConfigDialog::updatePedalLabels()
{
    rightPedalRow->setVisible(m_settings.pedalsDifferential);
    rudderAxisCaption->setText(m_settings.pedalsDifferential ? tr("Left pedal") : tr("Axis"));
}

// Reading ------------------------------------------------------------------------

InputDevice* HelicopterConfigDialog::deviceFor(int fn) const
{
    if (!controller)
        return nullptr;
    // The result can be null, and callers that use the device test it first. Roll and pitch are
    // two axes of one joystick.
    switch (fn) {
    case Roll:
    case Pitch:
        return controller->heliJoystick();
    case Throttle:
        return controller->heliThrottle();
    default:
        return controller->heliPedals();
    }
}

int& HelicopterConfigDialog::axisField(int fn)
{
    // A reference into the working copy, so an assignment to the result changes the mapping
    // itself.
    return m_settings.*kAxisFields[fn];
}

AxisConfig& HelicopterConfigDialog::record(int fn)
{
    return m_settings.*kRecords[fn];
}

float HelicopterConfigDialog::readValue(int fn) const
{
    // The cast below needs both enums to number the controls alike. The check stops the build if
    // the rudder or the collective, called Throttle here, moves in either of them.
    static_assert(
        int(heliinput::Control::Rudder) == Rudder && int(heliinput::Control::Collective) == Throttle);
    return heliinput::calibrationSample(m_settings, heliinput::Control(fn), deviceFor(fn));
}

// Detection and polling -------------------------------------------------------------

int HelicopterConfigDialog::widestAxis(const std::array<float, 8>& low, const std::array<float, 8>& high)
{
    int winner = -1;
    // Starting at the threshold makes small movements lose without a separate test: ranges of 0.3,
    // 1.2 and 1.2 give axis 1, as the later equal range is not greater.
    float best = kDetectMinRange;
    for (size_t axis = 0; axis < low.size(); ++axis) {
        const float range = high[axis] - low[axis];
        if (range > best) {
            winner = int(axis);
            best = range;
        }
    }
    return winner;
}

void HelicopterConfigDialog::onDetectAxis(int fn)
{
    if (fn < 0 || fn >= 4)
        return;
    startDetection(functions[size_t(fn)].axisCombo, deviceFor(fn), functions[size_t(fn)].status);
}

void HelicopterConfigDialog::startDetection(QComboBox* combo, InputDevice* device, QLabel* status)
{
    if (!combo || !device || !device->isConnected())
        return;
    // A sweep already running is simply replaced: its combo keeps its selection, and its status
    // line returns to the device name on the next tick.
    detection.combo = combo;
    detection.device = device;
    detection.status = status;
    detection.ticksLeft = kDetectTicks;
    // The ranges open at the present position, so an axis resting at -1 starts with range 0.
    // Starting from 0 it would show a range of 1 without being touched. The arrays hold 8 entries,
    // which kAxisCount must not exceed.
    for (int axis = 0; axis < InputDevice::kAxisCount; ++axis)
        detection.low[size_t(axis)] = detection.high[size_t(axis)] = heliinput::stick(device, axis);
}

void HelicopterConfigDialog::stepDetection()
{
    // Called only while isDetecting() holds, so the device pointer is set.
    InputDevice* device = detection.device;
    // A device that went away leaves the ranges as they were; the sweep
    // still ends on time.
    if (device->isConnected()) {
        for (int axis = 0; axis < InputDevice::kAxisCount; ++axis) {
            // An axis that has not left its centre band is there, not at -1.
            const float v = heliinput::stick(device, axis);
            detection.low[size_t(axis)] = std::min(detection.low[size_t(axis)], v);
            detection.high[size_t(axis)] = std::max(detection.high[size_t(axis)], v);
        }
    }
    detection.status->setText(tr("Detecting… sweep this control through its full range"));
    // One tick per poll: 90 polls of 33 ms end the sweep after about 3 seconds.
    if (--detection.ticksLeft > 0)
        return;

    const int winner = widestAxis(detection.low, detection.high);
    // The combo is taken out before the reset clears it. Resetting first also ends isDetecting()
    // and frees the status line, which then shows the device again in this same tick.
    QComboBox* combo = detection.combo;
    detection = Detection();
    // Nothing moved far enough, so the mapping stays as it was.
    if (winner < 0)
        return;
    const int index = combo->findData(winner);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

void HelicopterConfigDialog::onPollTick()
{
    if (controller) {
        for (InputDevice* device :
            {controller->heliJoystick(), controller->heliThrottle(), controller->heliPedals()}) {
            if (device && device->isConnected())
                device->poll();
        }
    }
    // After the poll, so that the sweep samples fresh positions.
    if (isDetecting())
        stepDetection();

    for (int fn = 0; fn < 4; ++fn) {
        FunctionWidgets& w = functions[size_t(fn)];
        // Maps -1 .. 1 onto 0 .. 1000: a centred control reads 500 and 0.25 reads 625. Both tabs
        // show the same sample.
        const int bar = int((readValue(fn) + 1.0f) * 500.0f);
        w.mappingBar->setValue(bar);
        w.calibrationBar->setValue(bar);
        // Leaves the "Detecting…" text in place during a sweep. With none running detection.status
        // is null and matches no label.
        if (w.status == detection.status)
            continue;
        const InputDevice* device = deviceFor(fn);
        const QString name = device && device->isConnected() ? device->deviceName() : tr("not connected");
        // A mapping the device cannot serve says so: the function would
        // read centred or down, and transmission would not start.
        const QString absent = absentAxes(fn);
        // Handing over the arguments together fills the markers in one pass, so a device name that
        // happens to contain "%2" is not taken for a marker.
        w.status->setText(absent.isEmpty() ? QStringLiteral("%1: %2").arg(tr(kRoleNames[fn]), name)
                                           : tr("%1: %2 has no %3").arg(tr(kRoleNames[fn]), name, absent));
        markAbsentAxes(w.axisCombo, device);
        if (fn == Rudder)
            markAbsentAxes(rightPedalCombo, device);
    }
}

} // namespace quorvex
