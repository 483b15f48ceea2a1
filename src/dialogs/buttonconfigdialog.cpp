/*
 * Lets the user press inputs, name them and turn them into channel mappings. A timer polls the
 * devices and gathers new presses in capturedCodes; onAddMapping joins these with the name and
 * behaviour form into a mapping, checks it and stores it in editedMappings, which the list shows.
 * Selecting a row loads its mapping back into the same form, with editingIndex holding the row, or
 * -1 for a new mapping. Edits stay in this working copy, which mappings() combines with the
 * controller's current state. Inputs are single numbers made of device position and local code, so
 * the device order gives them their meaning.
 */
#include "dialogs/buttonconfigdialog.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/dialoghelp.h"
#include "dialogs/dialogtiming.h"
#include "link/inputdevice.h"
#include "veltui/dialogchrome.h"
#include "veltui/messagebox.h"
#include "veltui/theme.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// Size of the code block each device gets: code 165 is local code 5 on the second device. Within a
// block, codes below 128 are buttons, 128 to 143 hat directions and 144 to 159 axis directions.
// Mappings hold these combined codes, so another block size would make those of later devices
// point at different inputs.
constexpr int kCodesPerDevice = 160;

const QString kCapturedStyle =
    QStringLiteral("color: #12A66A; font-size: 11pt; font-weight: bold; padding: 10px;");
const QString kWaitingStyle =
    QStringLiteral("color: #0F1720; font-size: 12pt; font-weight: bold; padding: 12px;");

} // namespace

ButtonConfigDialog::ButtonConfigDialog(QuorvexController* controller, QWidget* parent)
    : QDialog(parent), controller(controller), pollTimer(new QTimer(this))
{
    // The wheel base is the only device until setInputDevices replaces the list. Without a
    // controller the list stays empty and polling does nothing.
    if (controller)
        devices = {controller->wheelBase()};
    setWindowTitle(tr("Configure Buttons"));
    setMinimumSize(400, 420);
    buildUi();
    connect(pollTimer, &QTimer::timeout, this, &ButtonConfigDialog::onPollButtons);
    pollTimer->start(DialogTiming::current().liveRefreshMs);
    // Setting this after starting the timer is fine, as timeouts are delivered only once the event
    // loop runs.
    capturing = true;
    velt::applyDialogChrome(this, QString());
}

void ButtonConfigDialog::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 4);
    header->setSpacing(8);
    auto* title = new QLabel(tr("Button Mappings"), this);
    title->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: bold; font-size: 10pt;"));
    header->addWidget(title);
    QPushButton* help = makeHelpButton(tr("What are Button Mappings?"), this);
    help->setObjectName(QStringLiteral("helpBtn"));
    connect(help, &QPushButton::clicked, this, &ButtonConfigDialog::onInfoClicked);
    header->addWidget(help);
    header->addStretch(1);
    layout->addLayout(header);

    auto* captureGroup = new QGroupBox(tr("Capture Button"), this);
    auto* captureColumn = new QVBoxLayout(captureGroup);
    captureLabel = new QLabel(tr("Press a button on your wheel..."), captureGroup);
    captureLabel->setObjectName(QStringLiteral("captureLabel"));
    captureLabel->setAlignment(Qt::AlignCenter);
    captureLabel->setWordWrap(true);
    captureLabel->setStyleSheet(kWaitingStyle);
    captureColumn->addWidget(captureLabel);
    auto* captureButtons = new QHBoxLayout;
    captureButtons->addStretch(1);
    auto* clearButtons = new QPushButton(tr("Clear Buttons"), captureGroup);
    clearButtons->setObjectName(QStringLiteral("clearButtonsBtn"));
    auto* resetCapture = new QPushButton(tr("Reset / Capture Another"), captureGroup);
    resetCapture->setObjectName(QStringLiteral("resetCaptureBtn"));
    for (QPushButton* b : {clearButtons, resetCapture}) {
        b->setStyleSheet(QStringLiteral("QPushButton { background: #F7F9FB; border: 1px solid #E6EAF0; }"
                                        "QPushButton:focus { border-color: #4CC2FF; }"));
        captureButtons->addWidget(b);
    }
    captureButtons->addStretch(1);
    captureColumn->addLayout(captureButtons);
    layout->addWidget(captureGroup);

    // Has to come before the connections at the end, which use addButton, a widget this method
    // does not create itself.
    layout->addWidget(buildBehaviourGroup());

    auto* listGroup = new QGroupBox(tr("Configured Buttons"), this);
    auto* listColumn = new QVBoxLayout(listGroup);
    mappingList = new QListWidget(listGroup);
    mappingList->setObjectName(QStringLiteral("mappingList"));
    mappingList->setSelectionMode(QAbstractItemView::SingleSelection);
    listColumn->addWidget(mappingList);
    listWarning = makeWarningLabel(QStringLiteral("listWarning"), listGroup);
    listColumn->addWidget(listWarning);
    auto* listButtons = new QHBoxLayout;
    removeButton = new QPushButton(tr("Remove Selected"), listGroup);
    removeButton->setObjectName(QStringLiteral("removeMappingBtn"));
    // Stays disabled until a row is selected; onMappingSelected switches it.
    removeButton->setEnabled(false);
    clearAllButton = new QPushButton(tr("Clear All"), listGroup);
    clearAllButton->setObjectName(QStringLiteral("clearAllBtn"));
    for (QPushButton* b : {removeButton, clearAllButton}) {
        b->setStyleSheet(QStringLiteral("background: #FDE8E8;"));
        listButtons->addWidget(b);
    }
    listButtons->addStretch(1);
    listColumn->addLayout(listButtons);
    layout->addWidget(listGroup);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    footer->addWidget(cancel);
    auto* apply = new QPushButton(tr("Apply"), this);
    apply->setObjectName(QStringLiteral("applyBtn"));
    apply->setDefault(true); // what Enter presses away from a button
    velt::setPropertyAndRepolish(apply, "primary", true);
    velt::setPropertyAndRepolish(apply, "danger", false);
    footer->addWidget(apply);
    layout->addLayout(footer);

    connect(clearButtons, &QPushButton::clicked, this, &ButtonConfigDialog::onClearCapturedButtons);
    connect(resetCapture, &QPushButton::clicked, this, &ButtonConfigDialog::onResetCapture);
    connect(addButton, &QPushButton::clicked, this, &ButtonConfigDialog::onAddMapping);
    connect(mappingList, &QListWidget::itemSelectionChanged, this, &ButtonConfigDialog::onMappingSelected);
    connect(removeButton, &QPushButton::clicked, this, &ButtonConfigDialog::onRemoveMapping);
    connect(clearAllButton, &QPushButton::clicked, this, &ButtonConfigDialog::onClearAll);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &ButtonConfigDialog::onApply);

    applyStoredUnits();
    updateChannelWarning();
}

// A device's place in the list becomes part of each code, so the order must match the one the
// mappings were made with. Names are paired by position, and a device beyond the end of the names
// is labelled by its number.
void ButtonConfigDialog::setInputDevices(const QList<InputDevice*>& list, const QStringList& names)
{
    devices = list;
    m_deviceNames = names;
}

void ButtonConfigDialog::setMappings(const ButtonMappings& mappings)
{
    editedMappings = mappings;
    // The reverse agreement starts over from the controller's settings and the mappings just
    // loaded, before any edit is made.
    if (controller)
        reverseAgreement.reset(controller->axisSettings(), mappings);
    // A row being edited belonged to the old list, so its position means nothing in the new one.
    endEdit();
    refreshMappingList();
}

ButtonMappings ButtonConfigDialog::mappings() const
{
    // The state copied at opening is old by now: a car may have driven on.
    ButtonMappings result = controller ? controller->buttonMappings() : editedMappings;
    // Only the list of mappings comes from the dialog; everything else in the result stays as the
    // controller has it.
    result.mappings = editedMappings.mappings;
    return result;
}

// Capture -------------------------------------------------------------------

bool ButtonConfigDialog::anyDeviceConnected() const
{
    for (const InputDevice* device : devices) {
        if (device && device->isConnected())
            return true;
    }
    return false;
}

// Skips null and disconnected entries. The const view keeps the loop from detaching the shared
// list.
void ButtonConfigDialog::pollDevices()
{
    for (InputDevice* device : std::as_const(devices)) {
        if (device && device->isConnected())
            device->poll();
    }
}

// Codes run from 0 to one below this: two devices give 320, so the last code is 319.
int ButtonConfigDialog::codeCount() const
{
    return kCodesPerDevice * int(devices.size());
}

bool ButtonConfigDialog::isCodePressed(int code) const
{
    const int deviceIndex = code / kCodesPerDevice;
    // The negative test is needed on its own: -1 / 160 is 0 in C++, which would pass as the first
    // device.
    if (code < 0 || deviceIndex >= devices.size())
        return false;
    const InputDevice* device = devices.at(deviceIndex);
    // An input on an unplugged device counts as released, so the next capture pass drops it from
    // heldCodes.
    if (!device || !device->isConnected())
        return false;
    // The mapping engine's own test, so what is captured is what it drives.
    return QuorvexController::mappedInputPressed(device, code - deviceIndex * kCodesPerDevice);
}

// Records what is down at this moment, so that capture ignores it until it has been released and
// pressed again. Without this, a latched switch or a button still held after a reset would be
// captured on the next tick.
void ButtonConfigDialog::snapshotHeldCodes()
{
    heldCodes.clear();
    if (!anyDeviceConnected())
        return;
    pollDevices();
    for (int code = 0; code < codeCount(); ++code) {
        if (isCodePressed(code))
            heldCodes.insert(code);
    }
}

void ButtonConfigDialog::onPollButtons()
{
    if (!anyDeviceConnected())
        return;
    pollDevices();
    // A one-time pass that only notes what is already down, done on the first tick with a device
    // connected. It returns without capturing, so inputs that rest in the pressed state are not
    // taken for presses.
    if (snapshotPending) {
        snapshotPending = false;
        for (int code = 0; code < codeCount(); ++code) {
            if (isCodePressed(code))
                heldCodes.insert(code);
        }
        return;
    }
    if (!capturing)
        return;
    bool added = false;
    for (int code = 0; code < codeCount(); ++code) {
        // A release removes the code from heldCodes, which is what lets a later press count as
        // new. A code that stays down is skipped below, so one press is handled once however many
        // ticks it lasts.
        if (!isCodePressed(code)) {
            heldCodes.remove(code);
            continue;
        }
        if (heldCodes.contains(code))
            continue;
        // Pressing a captured input again does not list it twice, but it is still marked as held.
        if (!capturedCodes.contains(code)) {
            capturedCodes.append(code);
            added = true;
        }
        heldCodes.insert(code);
    }
    // The label and button are touched only when something new came in, not on each tick.
    if (added) {
        updateCaptureLabel();
        addButton->setEnabled(true);
    }
}

QString ButtonConfigDialog::codeName(int local)
{
    // Tested from the highest range down, so each test needs only a lower bound. Axes take two
    // codes each, plus first: 147 gives (147 - 144) / 2 = 1 with remainder 1, which reads as the
    // minus side of Axis 2.
    if (local >= 144) {
        const int axis = (local - 144) / 2;
        return tr("Axis %1 %2")
            .arg(axis + 1)
            .arg((local - 144) % 2 == 0 ? QStringLiteral("+") : QStringLiteral("\u2212"));
    }
    // Four directions per hat: 133 is 5 past the start, so 5 / 4 + 1 gives Hat 2 and 5 % 4 picks
    // "Right". The words are only marked for translation in the table and translated when used.
    if (local >= 128) {
        static const char* const directions[] = {
            QT_TR_NOOP("Up"), QT_TR_NOOP("Right"), QT_TR_NOOP("Down"), QT_TR_NOOP("Left")};
        return tr("Hat %1 %2").arg((local - 128) / 4 + 1).arg(tr(directions[(local - 128) % 4]));
    }
    // Buttons keep their number from zero, while hats and axes are counted from one.
    return tr("Button %1").arg(local);
}

QString ButtonConfigDialog::codeLabel(int code) const
{
    const int deviceIndex = code / kCodesPerDevice;
    const QString name = codeName(code - deviceIndex * kCodesPerDevice);
    // With a single device its name would add nothing. With two unnamed devices, code 165 reads
    // "Device 2 · Button 5".
    if (devices.size() <= 1)
        return name;
    const QString device = deviceIndex < m_deviceNames.size() ? m_deviceNames.at(deviceIndex)
                                                              : tr("Device %1").arg(deviceIndex + 1);
    return QStringLiteral("%1 \u00B7 %2").arg(device, name);
}

QString ButtonConfigDialog::mappingInputsLabel(const ButtonMapping& mapping) const
{
    QStringList labels;
    for (const int code : QuorvexController::buttonsForMapping(mapping))
        labels.append(codeLabel(code));
    return labels.isEmpty() ? tr("(none)") : labels.join(QStringLiteral(" / "));
}

void ButtonConfigDialog::updateCaptureLabel()
{
    if (capturedCodes.isEmpty()) {
        captureLabel->setText(devices.size() < 2
                ? tr("Press a button or hat on your wheel...")
                : tr("Press a button or hat on your joystick or throttle..."));
        captureLabel->setStyleSheet(kWaitingStyle);
        return;
    }
    QStringList labels;
    for (const int code : std::as_const(capturedCodes))
        labels.append(codeLabel(code));
    QString text = tr("%1  (press more to add)").arg(labels.join(QStringLiteral("  +  ")));
    // editingIndex must be up to date before this method is called, as the prefix depends on it.
    if (editingIndex >= 0)
        text.prepend(tr("Editing — "));
    captureLabel->setText(text);
    captureLabel->setStyleSheet(kCapturedStyle);
}

// Clears the inputs only. Unlike onResetCapture it keeps the name and editingIndex, so an edit
// continues and can be given other buttons.
void ButtonConfigDialog::onClearCapturedButtons()
{
    capturedCodes.clear();
    snapshotHeldCodes();
    addButton->setEnabled(false);
    updateCaptureLabel();
}

// Drops the mapping being made, its name too: a name left in the field
// would still count as a mapping being made.
void ButtonConfigDialog::onResetCapture()
{
    capturedCodes.clear();
    nameEdit->clear();
    editingIndex = -1;
    capturing = true;
    // Buttons still held from the dropped capture must not enter the next one.
    snapshotHeldCodes();
    addButton->setEnabled(false);
    // onMappingSelected changes this text to "Update Mapping"; a reset goes back to adding.
    addButton->setText(tr("Add Mapping"));
    updateCaptureLabel();
}

// An edit names a row by its position: once rows go, no later Update may
// land on whatever mapping took that position.
void ButtonConfigDialog::endEdit()
{
    // Outside an edit nothing is reset, so a new mapping in the making survives the removal of
    // rows.
    if (editingIndex >= 0)
        onResetCapture();
}

// Mapping list ----------------------------------------------------------------

QString ButtonConfigDialog::mappingRowText(const ButtonMapping& m) const
{
    const QString name = m.name;
    const QString inputs = mappingInputsLabel(m);
    // Channels are stored from zero and shown from one: a stored 4 reads CH5.
    const int channel = m.channel + 1;
    QString text;
    switch (m.mode) {
    case ButtonMappingMode::HoldToRaise:
    case ButtonMappingMode::HoldToLower:
        // Each arg call fills the lowest place numbers still open: name and inputs take %1 and %2,
        // the channel %3, and the four formatted values %4 to %7. The order of the calls must
        // therefore follow the numbering in the text.
        text = (m.mode == ButtonMappingMode::HoldToRaise ? tr("%1 - %2 -> CH%3 (+%4/s, %5..%6, start %7)")
                                                         : tr("%1 - %2 -> CH%3 (-%4/s, %5..%6, start %7)"))
                   .arg(name, inputs)
                   .arg(channel)
                   .arg(formatValue(m.rateUnitsPerSec), formatValue(m.minValue), formatValue(m.maxValue),
                       formatValue(m.startValue));
        break;
    case ButtonMappingMode::Toggle:
        text = tr("%1 - %2 -> CH%3 (Toggle: %4 / %5)")
                   .arg(name, inputs)
                   .arg(channel)
                   .arg(formatValue(m.startValue), formatValue(m.outputValue));
        break;
    case ButtonMappingMode::SwitchPosition:
        text = tr("%1 - %2 -> CH%3 (Position: %4)")
                   .arg(name, inputs)
                   .arg(channel)
                   .arg(formatValue(m.outputValue));
        break;
    // Any mode without a case of its own is described as momentary: outputValue while pressed,
    // startValue once released.
    default:
        text = tr("%1 - %2 -> CH%3 (press %4, release %5)")
                   .arg(name, inputs)
                   .arg(channel)
                   .arg(formatValue(m.outputValue), formatValue(m.startValue));
        break;
    }
    if (m.activatesPitLimiter)
        text += QStringLiteral(" [PIT]");
    return text;
}

// Adds one row per mapping in list order, so a row number is also an index into
// editedMappings.mappings. Selection and removal rely on this.
void ButtonConfigDialog::refreshMappingList()
{
    mappingList->clear();
    for (const ButtonMapping& m : std::as_const(editedMappings.mappings))
        mappingList->addItem(mappingRowText(m));
    removeButton->setEnabled(false);
    updateListWarning();
}

// The checks run from captured inputs to name, behaviour and the finished mapping. Each one that
// fails returns with the form and the list untouched, so the user can correct the entry and try
// again.
void ButtonConfigDialog::onAddMapping()
{
    if (capturedCodes.isEmpty())
        return;
    const QString name = nameEdit->text().trimmed();
    if (name.isEmpty()) {
        velt::MessageBox::warning(this, tr("Error"), tr("Please enter an action name."));
        return;
    }
    if (!behaviourValid())
        return;
    const ButtonMapping mapping = formMapping();
    if (const QString why = formRefusal(mapping); !why.isEmpty()) {
        velt::MessageBox::warning(this, tr("Error"), why);
        return;
    }

    // The change is made on a copy, because reverseButtonAgreed needs to see the complete result
    // and may still refuse it; editedMappings is replaced only afterwards.
    ButtonMappings next = editedMappings;
    // An edit keeps its place in the list. A new mapping, or an index outside the list, goes
    // through addOrReplace.
    if (editingIndex >= 0 && editingIndex < next.mappings.size())
        next.mappings[editingIndex] = mapping;
    else
        next.addOrReplace(mapping);
    if (!reverseButtonAgreed(next))
        return;
    editedMappings = next;

    refreshMappingList();
    // Unticked here because onResetCapture leaves this box alone, and the next mapping would
    // otherwise take over the setting.
    pitCheck->setChecked(false);
    onResetCapture();
}

void ButtonConfigDialog::onMappingSelected()
{
    const QList<QListWidgetItem*> selected = mappingList->selectedItems();
    removeButton->setEnabled(!selected.isEmpty());
    // Losing the selection only disables removal; an edit already begun stays open.
    if (selected.isEmpty())
        return;
    const int row = mappingList->row(selected.first());
    if (row < 0 || row >= editedMappings.mappings.size())
        return;
    const ButtonMapping& mapping = editedMappings.mappings.at(row);
    editingIndex = row;
    // Starts from the mapping's own inputs, so further presses add to them; Clear Buttons empties
    // them first.
    capturedCodes = QuorvexController::buttonsForMapping(mapping);
    nameEdit->setText(mapping.name);
    loadBehaviour(mapping);
    // Keeps a button that is down while the row is clicked from being added to the loaded mapping.
    snapshotHeldCodes();
    addButton->setText(tr("Update Mapping"));
    addButton->setEnabled(true);
    updateCaptureLabel();
    // Taken last, once codes, name and behaviour are in place, and read back from the form, so it
    // holds the mapping as the form itself expresses it.
    loadedForm = formMapping();
}

void ButtonConfigDialog::onRemoveMapping()
{
    const QList<QListWidgetItem*> selected = mappingList->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = mappingList->row(selected.first());
    if (row < 0 || row >= editedMappings.mappings.size())
        return;
    editedMappings.mappings.removeAt(row);
    // Selecting the row also opened it for editing, so that edit has to end: after row 1 is
    // removed, the former row 2 would be overwritten by an Update.
    endEdit();
    refreshMappingList();
}

void ButtonConfigDialog::onClearAll()
{
    if (editedMappings.mappings.isEmpty())
        return;
    // No is the default answer, so pressing Enter by habit keeps the mappings.
    const auto answer = velt::MessageBox::question(this, tr("Clear All"),
        tr("Are you sure you want to remove all button mappings?"),
        QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No);
    if (answer != QDialogButtonBox::Yes)
        return;
    // Resets the whole working copy, not just its list. With a controller, mappings() still takes
    // only the now empty list from it.
    editedMappings = ButtonMappings();
    endEdit();
    refreshMappingList();
}

} // namespace quorvex
