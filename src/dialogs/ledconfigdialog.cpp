/*
 * Edits one LED strip configuration as a working copy, m_settings, while `loaded` keeps the record
 * as setSettings received it. The constructor builds the groups of controls, setSettings then
 * fills them, and from there the slots write each edit straight into the copy. One colour wheel
 * serves the three modes: the mode decides whether a picked colour goes to the global colour, the
 * selected LED or the selected zone. A push to the receiver hands both records to the controller,
 * starts the transfer and ends in onLedPushFinished.
 */
#include "dialogs/ledconfigdialog.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/colorwheelwidget.h"
#include "dialogs/dialoghelp.h"
#include "link/devicecontract.h"
#include "veltui/dialogchrome.h"
#include "veltui/elidingcombobox.h"
#include "veltui/messagebox.h"
#include "veltui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quorvex {

namespace {

// Marked for translation here and translated by tr() where it is used, so the button's first text
// and the text put back after a push share one source string. The context given must stay the
// class name, or tr() looks it up in vain.
const char* const kPushText = QT_TRANSLATE_NOOP("quorvex::LedConfigDialog", "Apply to Receiver (USB)");

QColor toQColor(const RgbColor& c)
{
    return QColor(c.r, c.g, c.b);
}

// QColor gives each component as 0 to 255, so the casts lose nothing; alpha is dropped.
RgbColor toRgb(const QColor& c)
{
    return RgbColor {quint8(c.red()), quint8(c.green()), quint8(c.blue())};
}

// The name is read as Latin-1, so pass plain ASCII; the parent owns the button.
QPushButton* stepButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: #F7F9FB; border: 1px solid #E6EAF0; padding: 10px 20px; font-size: 11pt; }"
        "QPushButton:hover { background: #E6EAF0; border-color: #0F1720; }"
        "QPushButton:disabled { color: #8A94A3; }"));
    return button;
}

// Paints each zone on its own colour: the style sheet's item rule would
// otherwise paint over the item's background.
class ZoneColourDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The brush is the one refreshZoneList sets with setBackground. An item without one yields
        // an invalid variant, and the fill is skipped.
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QBrush>())
            painter->fillRect(option.rect, background.value<QBrush>());
        // After the fill, so that the text and the selection lie on top of the colour instead of
        // under it.
        QStyledItemDelegate::paint(painter, option, index);
    }
};

QLabel* noteLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt;"));
    return label;
}

} // namespace

LedConfigDialog::LedConfigDialog(QuorvexController* controller, QWidget* parent)
    : QDialog(parent), controller(controller)
{
    setWindowTitle(tr("Configure LED Strip"));
    setMinimumSize(420, 650);
    // Without a controller the dialog still edits its record; onTriggerConfig then returns at
    // once.
    if (controller) {
        pushConnection = connect(
            controller, &QuorvexController::ledConfigPushFinished, this, &LedConfigDialog::onLedPushFinished);
    }
    // The controls first show the defaults of m_settings. setSettings writes into these controls,
    // so it can only be called once they exist.
    buildUi();
    velt::applyDialogChrome(this, QString());
}

void LedConfigDialog::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 4);
    header->setSpacing(8);
    auto* title = new QLabel(tr("LED Strip Configuration"), this);
    title->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: bold; font-size: 10pt;"));
    header->addWidget(title);
    QPushButton* help = makeHelpButton(tr("About LED Strip Control"), this);
    help->setObjectName(QStringLiteral("helpBtn"));
    connect(help, &QPushButton::clicked, this, &LedConfigDialog::onInfoClicked);
    header->addWidget(help);
    header->addStretch(1);
    layout->addLayout(header);

    layout->addWidget(buildBasicGroup());
    layout->addWidget(buildColorGroup());
    layout->addWidget(buildLedGroup());
    layout->addWidget(buildZoneGroup());
    layout->addWidget(buildPushGroup());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* save = new QPushButton(tr("Save Settings"), this);
    save->setObjectName(QStringLiteral("saveSettingsBtn"));
    save->setDefault(true); // what Enter presses away from a button
    velt::setPropertyAndRepolish(save, "danger", false);
    velt::setPropertyAndRepolish(save, "primary", true);
    connect(save, &QPushButton::clicked, this, &LedConfigDialog::onApply);
    buttons->addWidget(save);
    layout->addLayout(buttons);
}

QGroupBox* LedConfigDialog::buildBasicGroup()
{
    auto* group = new QGroupBox(tr("Basic Settings"), this);
    auto* grid = new QGridLayout(group);
    grid->setSpacing(8);
    const QString valueStyle = QStringLiteral("color: #0F1720; font-weight: bold;");

    grid->addWidget(new QLabel(tr("LED Count:"), group), 0, 0);
    countSpin = new QSpinBox(group);
    countSpin->setObjectName(QStringLiteral("ledCountSpin"));
    // The receiver takes at most this many; a larger count would not be sent.
    countSpin->setRange(1, devicecontract::receiver::LedMaxCount);
    // The range has to be set first: a spin box clamps to its current range, which starts as 0 to
    // 99, and a larger stored count would be cut.
    countSpin->setValue(m_settings.ledCount);
    grid->addWidget(countSpin, 0, 1);

    powerCheck = new QCheckBox(tr("Power ON"), group);
    powerCheck->setObjectName(QStringLiteral("powerCheck"));
    powerCheck->setChecked(m_settings.powerOn);
    grid->addWidget(powerCheck, 1, 0, 1, 2);

    grid->addWidget(new QLabel(tr("Brightness:"), group), 2, 0);
    brightnessLabel = new QLabel(QStringLiteral("%1%").arg(m_settings.brightness), group);
    brightnessLabel->setObjectName(QStringLiteral("brightnessLabel"));
    brightnessLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    brightnessLabel->setStyleSheet(valueStyle);
    grid->addWidget(brightnessLabel, 2, 1);
    brightnessSlider = new QSlider(Qt::Horizontal, group);
    brightnessSlider->setObjectName(QStringLiteral("brightnessSlider"));
    brightnessSlider->setRange(0, 99);
    brightnessSlider->setValue(m_settings.brightness);
    grid->addWidget(brightnessSlider, 3, 0, 1, 2);

    grid->addWidget(new QLabel(tr("Active LEDs:"), group), 4, 0);
    activeLabel = new QLabel(QStringLiteral("%1%").arg(m_settings.activePercentage), group);
    activeLabel->setObjectName(QStringLiteral("activeLabel"));
    activeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    activeLabel->setStyleSheet(valueStyle);
    grid->addWidget(activeLabel, 4, 1);
    activeSlider = new QSlider(Qt::Horizontal, group);
    activeSlider->setObjectName(QStringLiteral("activeSlider"));
    // A slider's own maximum is 99, so without this a stored 100 would come back as 99.
    activeSlider->setRange(0, 100);
    activeSlider->setValue(m_settings.activePercentage);
    grid->addWidget(activeSlider, 5, 0, 1, 2);

    grid->addWidget(new QLabel(tr("Mode:"), group), 6, 0);
    modeCombo = new velt::ElidingComboBox(group);
    modeCombo->setObjectName(QStringLiteral("modeCombo"));
    // The order of the items matters: onModeChanged and setSettings work with the positions 0, 1
    // and 2, not with the strings attached here. Move an item and both must change with it.
    modeCombo->addItem(tr("Global (All LEDs same color)"), QStringLiteral("global"));
    modeCombo->addItem(tr("Per-LED (Individual colors)"), QStringLiteral("per_led"));
    modeCombo->addItem(tr("Range (Percentage zones)"), QStringLiteral("range"));
    grid->addWidget(modeCombo, 6, 1);

    grid->addWidget(new QLabel(tr("Power Button:"), group), 7, 0);
    powerButtonCombo = new velt::ElidingComboBox(group);
    powerButtonCombo->setObjectName(QStringLiteral("powerButtonCombo"));
    // The item data is the button number, with -1 for none. Button b therefore sits at position b
    // + 1, which is why the slot reads the data and not the index.
    powerButtonCombo->addItem(tr("None"), -1);
    for (int b = 0; b <= 31; ++b)
        powerButtonCombo->addItem(tr("Button %1").arg(b), b);
    grid->addWidget(powerButtonCombo, 7, 1);

    // Connected only after the values and items are in. Adding the first item to a combo box
    // already changes its index, and the slots use ledLabel, ledGroup and zoneGroup, which are
    // built later.
    connect(countSpin, &QSpinBox::valueChanged, this, &LedConfigDialog::onLedCountChanged);
    connect(powerCheck, &QCheckBox::toggled, this, &LedConfigDialog::onPowerToggled);
    connect(brightnessSlider, &QSlider::valueChanged, this, &LedConfigDialog::onBrightnessChanged);
    connect(activeSlider, &QSlider::valueChanged, this, &LedConfigDialog::onActivePercentageChanged);
    connect(modeCombo, &QComboBox::currentIndexChanged, this, &LedConfigDialog::onModeChanged);
    connect(powerButtonCombo, &QComboBox::currentIndexChanged, this, &LedConfigDialog::onPowerButtonChanged);
    return group;
}

QGroupBox* LedConfigDialog::buildColorGroup()
{
    auto* group = new QGroupBox(tr("Color"), this);
    auto* column = new QVBoxLayout(group);
    column->setSpacing(8);

    auto* wheelRow = new QHBoxLayout;
    wheelRow->addStretch(1);
    wheel = new ColorWheelWidget(group);
    wheel->setObjectName(QStringLiteral("colorWheel"));
    wheel->setFixedSize(200, 200);
    // Set before the signal is connected, so the starting colour is not taken for an edit.
    wheel->setColor(toQColor(m_settings.globalColor));
    wheelRow->addWidget(wheel);
    wheelRow->addStretch(1);
    column->addLayout(wheelRow);

    auto* swatchRow = new QHBoxLayout;
    swatch = new QFrame(group);
    swatch->setObjectName(QStringLiteral("swatchFrame"));
    swatch->setFixedSize(60, 40);
    // A fixed starting look; updateSwatch replaces both this and the label's text from the wheel's
    // colour.
    swatch->setStyleSheet(
        QStringLiteral("background: rgb(0, 255, 0); border: 2px solid #E6EAF0; border-radius: 6px;"));
    swatchRow->addWidget(swatch);
    rgbLabel = new QLabel(QStringLiteral("R: 0  G: 255  B: 0"), group);
    rgbLabel->setObjectName(QStringLiteral("rgbLabel"));
    rgbLabel->setStyleSheet(QStringLiteral("color: #0F1720; font-family: 'Geist Mono'; font-size: 10pt;"));
    swatchRow->addWidget(rgbLabel);
    swatchRow->addStretch(1);
    column->addLayout(swatchRow);

    connect(wheel, &ColorWheelWidget::colorChanged, this, &LedConfigDialog::onColorWheelChanged);
    return group;
}

QGroupBox* LedConfigDialog::buildLedGroup()
{
    ledGroup = new QGroupBox(tr("LED Selection"), this);
    ledGroup->setObjectName(QStringLiteral("ledSelectionGroup"));
    auto* row = new QHBoxLayout(ledGroup);
    row->setSpacing(12);
    previousButton = stepButton(tr("< Back"), "previousLedBtn", ledGroup);
    row->addWidget(previousButton);
    ledLabel = new QLabel(tr("LED %1 / %2").arg(1).arg(m_settings.ledCount), ledGroup);
    ledLabel->setObjectName(QStringLiteral("ledLabel"));
    ledLabel->setAlignment(Qt::AlignCenter);
    ledLabel->setStyleSheet(
        QStringLiteral("color: #0F1720; font-size: 14pt; font-weight: bold; padding: 0 20px;"));
    row->addWidget(ledLabel, 1);
    nextButton = stepButton(tr("Next >"), "nextLedBtn", ledGroup);
    row->addWidget(nextButton);
    // Hidden until showModeGroups finds the Per-LED mode.
    ledGroup->hide();
    // Needs the label and both buttons, so it runs after all three are created.
    updateLedLabel();

    connect(previousButton, &QPushButton::clicked, this, &LedConfigDialog::onPreviousLed);
    connect(nextButton, &QPushButton::clicked, this, &LedConfigDialog::onNextLed);
    return ledGroup;
}

QGroupBox* LedConfigDialog::buildZoneGroup()
{
    zoneGroup = new QGroupBox(tr("Range Zones"), this);
    zoneGroup->setObjectName(QStringLiteral("zoneGroup"));
    auto* column = new QVBoxLayout(zoneGroup);
    column->setSpacing(8);

    zoneList = new QListWidget(zoneGroup);
    zoneList->setObjectName(QStringLiteral("zoneList"));
    zoneList->setFixedHeight(120);
    // The view does not take ownership of a delegate; its parent, the list, deletes it.
    zoneList->setItemDelegate(new ZoneColourDelegate(zoneList));
    zoneList->setStyleSheet(QStringLiteral(
        "QListWidget { background: #F7F9FB; color: #0F1720; border: 1px solid #E6EAF0; border-radius: 4px; }"
        "QListWidget::item { padding: 6px; border-bottom: 1px solid #E6EAF0; }"
        "QListWidget::item:selected { background: #E3F2FC; }"
        "QListWidget::item:hover { background: #E6EAF0; }"));
    column->addWidget(zoneList);

    auto* buttons = new QHBoxLayout;
    addZoneButton = new QPushButton(tr("+ Add Zone"), zoneGroup);
    addZoneButton->setObjectName(QStringLiteral("addZoneBtn"));
    velt::setPropertyAndRepolish(addZoneButton, "primary", true);
    velt::setPropertyAndRepolish(addZoneButton, "danger", false);
    buttons->addWidget(addZoneButton);
    removeZoneButton = new QPushButton(tr("- Remove Zone"), zoneGroup);
    removeZoneButton->setObjectName(QStringLiteral("removeZoneBtn"));
    removeZoneButton->setStyleSheet(QStringLiteral("background: #FDE8E8;"));
    buttons->addWidget(removeZoneButton);
    column->addLayout(buttons);

    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(tr("Start %:"), zoneGroup));
    zoneStartSpin = new QSpinBox(zoneGroup);
    zoneStartSpin->setObjectName(QStringLiteral("zoneStartSpin"));
    zoneStartSpin->setRange(0, 100);
    zoneStartSpin->setValue(0);
    range->addWidget(zoneStartSpin);
    range->addWidget(new QLabel(tr("End %:"), zoneGroup));
    zoneEndSpin = new QSpinBox(zoneGroup);
    zoneEndSpin->setObjectName(QStringLiteral("zoneEndSpin"));
    zoneEndSpin->setRange(0, 100);
    zoneEndSpin->setValue(100);
    range->addWidget(zoneEndSpin);
    column->addLayout(range);

    column->addWidget(noteLabel(tr("Select a zone and use the color wheel to set its color."), zoneGroup));
    zoneGroup->hide();

    connect(zoneList, &QListWidget::currentRowChanged, this, &LedConfigDialog::onZoneSelected);
    connect(addZoneButton, &QPushButton::clicked, this, &LedConfigDialog::onAddZone);
    connect(removeZoneButton, &QPushButton::clicked, this, &LedConfigDialog::onRemoveZone);
    connect(zoneStartSpin, &QSpinBox::valueChanged, this, &LedConfigDialog::onZoneStartChanged);
    connect(zoneEndSpin, &QSpinBox::valueChanged, this, &LedConfigDialog::onZoneEndChanged);
    return zoneGroup;
}

QGroupBox* LedConfigDialog::buildPushGroup()
{
    auto* group = new QGroupBox(tr("Apply to Receiver"), this);
    auto* column = new QVBoxLayout(group);
    column->addWidget(noteLabel(tr("Click to send configuration to the LED strip receiver.\nThis triggers a "
                                   "20-second configuration window."),
        group));
    pushButton = new QPushButton(tr(kPushText), group);
    pushButton->setObjectName(QStringLiteral("pushToReceiverBtn"));
    pushButton->setStyleSheet(QStringLiteral("background: #E3F2FC; padding: 12px;"));
    column->addWidget(pushButton);
    connect(pushButton, &QPushButton::clicked, this, &LedConfigDialog::onTriggerConfig);
    return group;
}

// Loads a record into the controls and brings the copy into the ranges they can show. The order
// counts, because controls that change run their slots on the way, and those write to m_settings
// too.
void LedConfigDialog::setSettings(const LedSettings& settings)
{
    loaded = settings;
    m_settings = settings;
    // Kept aside because refreshZoneList selects a row, and onZoneSelected then overwrites the
    // selected index.
    const int storedZone = settings.selectedZoneIndex;

    // Not blocked: a control that differs runs its slot. A stored value a
    // control cannot show is taken into the record as the control shows it.
    countSpin->setValue(m_settings.ledCount);
    // Read back rather than left to the slot, which runs only on a change. With the box already at
    // 1, a stored count of 0 is clamped to 1 without a signal, and the record would keep the 0.
    m_settings.ledCount = countSpin->value();
    // The count is at least 1 by now, so the upper bound is never below 0, as std::clamp requires.
    m_settings.selectedLedIndex = std::clamp(m_settings.selectedLedIndex, 0, m_settings.ledCount - 1);
    brightnessSlider->setValue(m_settings.brightness);
    // A stored 100 becomes 99 here, the top of the slider. The label below is set by hand for the
    // same reason: an unchanged slider runs no slot.
    m_settings.brightness = brightnessSlider->value();
    brightnessLabel->setText(QStringLiteral("%1%").arg(m_settings.brightness));
    powerCheck->setChecked(m_settings.powerOn);
    activeSlider->setValue(m_settings.activePercentage);
    m_settings.activePercentage = activeSlider->value();
    activeLabel->setText(QStringLiteral("%1%").arg(m_settings.activePercentage));
    modeCombo->setCurrentIndex(m_settings.mode == LedMode::PerLed ? 1
            : m_settings.mode == LedMode::Range                   ? 2
                                                                  : 0);
    // Needed when the combo already stood on this mode: no signal comes then, and onModeChanged
    // does not run.
    showModeGroups();
    // Without a matching item the field keeps its value.
    const int powerItem = powerButtonCombo->findData(m_settings.powerButtonIndex);
    // findData gives -1 for a missing item. Passing that on would empty the combo, and
    // onPowerButtonChanged would store the 0 that an invalid variant converts to, which is Button
    // 0.
    if (powerItem >= 0)
        powerButtonCombo->setCurrentIndex(powerItem);
    updateLedLabel();
    refreshZoneList();

    // The list selected its first zone on the way; the dialog reopens on
    // the stored one.
    m_settings.selectedZoneIndex = storedZone;
    // Runs onZoneSelected if the row differs from the one the refresh chose, which also loads the
    // zone's start and end into the spin boxes.
    if (zoneValid())
        zoneList->setCurrentRow(storedZone);
    // The wheel is set last, since selecting a row above puts that zone's colour on it whatever
    // the mode.
    if (m_settings.mode == LedMode::Range && zoneValid())
        showZoneColour();
    else
        showOnWheel(m_settings.globalColor);
}

// At most one of the two groups is visible; in Global mode both are hidden.
void LedConfigDialog::showModeGroups()
{
    ledGroup->setVisible(m_settings.mode == LedMode::PerLed);
    zoneGroup->setVisible(m_settings.mode == LedMode::Range);
}

void LedConfigDialog::showOnWheel(const RgbColor& color)
{
    {
        // Blocked, so that a colour that is only being shown does not reach onColorWheelChanged
        // and get stored. Otherwise stepping to an LED without an entry would hand the global
        // colour to setLedColor as that LED's own.
        const QSignalBlocker blocker(wheel);
        wheel->setColor(toQColor(color));
    }
    // With the wheel's signal blocked no slot does this, so the swatch is brought up to date here.
    updateSwatch();
}

// An LED without an entry of its own shows the global colour, and so does Global mode. If an index
// occurs twice, the first entry counts.
void LedConfigDialog::showLedColour()
{
    RgbColor color = m_settings.globalColor;
    if (m_settings.mode == LedMode::PerLed) {
        // std::as_const keeps the loop from detaching a shared Qt container just to read it.
        for (const LedColorEntry& entry : std::as_const(m_settings.ledColors)) {
            if (entry.index == m_settings.selectedLedIndex) {
                color = entry.color;
                break;
            }
        }
    }
    showOnWheel(color);
}

// Without a valid zone the wheel keeps the colour it had.
void LedConfigDialog::showZoneColour()
{
    if (zoneValid())
        showOnWheel(m_settings.rangeZones.at(m_settings.selectedZoneIndex).color);
}

// Takes the colour from the wheel itself, so the wheel has to be set before this is called.
void LedConfigDialog::updateSwatch()
{
    const QColor c = wheel->color();
    swatch->setStyleSheet(QStringLiteral("background: rgb(%1, %2, %3); border: 2px solid #E6EAF0; "
                                         "border-radius: 6px;")
                              .arg(c.red())
                              .arg(c.green())
                              .arg(c.blue()));
    // Each number is padded to three places, so the text keeps its width in the monospaced font
    // while the colour changes.
    rgbLabel->setText(
        QStringLiteral("R: %1  G: %2  B: %3").arg(c.red(), 3).arg(c.green(), 3).arg(c.blue(), 3));
}

// The index counts from 0 and the text from 1. With 10 LEDs, index 0 reads "LED 1 / 10" with Back
// disabled, and index 9 reads "LED 10 / 10" with Next disabled.
void LedConfigDialog::updateLedLabel()
{
    ledLabel->setText(tr("LED %1 / %2").arg(m_settings.selectedLedIndex + 1).arg(m_settings.ledCount));
    previousButton->setEnabled(m_settings.selectedLedIndex >= 1);
    nextButton->setEnabled(m_settings.selectedLedIndex < m_settings.ledCount - 1);
}

// To be asked before rangeZones is indexed with the selection, which is -1 after the last zone has
// been removed.
bool LedConfigDialog::zoneValid() const
{
    return m_settings.selectedZoneIndex >= 0 && m_settings.selectedZoneIndex < m_settings.rangeZones.size();
}

// Rebuilds the list and selects the row that was current, or the first if that row is gone.
// Selecting runs onZoneSelected, so selectedZoneIndex, the wheel and the spin boxes follow; a
// caller that wants another zone must call selectZone afterwards.
void LedConfigDialog::refreshZoneList()
{
    // Read before clear(), which leaves the list without a current row.
    const int remembered = zoneList->currentRow();
    zoneList->clear();
    for (int i = 0; i < m_settings.rangeZones.size(); ++i) {
        const LedZone& zone = m_settings.rangeZones.at(i);
        // Created with the list as parent, the item is appended to it and owned by it.
        auto* item = new QListWidgetItem(
            tr("Zone %1: %2% - %3%").arg(i + 1).arg(zone.startPercent).arg(zone.endPercent), zoneList);
        item->setBackground(toQColor(zone.color));
        // Picks a readable text colour by the plain mean of the components. Yellow (255, 255, 0)
        // gives 170 and black text; blue (0, 0, 255) gives 85 and white text.
        const int average = (zone.color.r + zone.color.g + zone.color.b) / 3;
        item->setForeground(average < 129 ? Qt::white : Qt::black);
    }
    if (remembered >= 0 && remembered < zoneList->count())
        zoneList->setCurrentRow(remembered);
    else if (zoneList->count() > 0)
        zoneList->setCurrentRow(0);
    removeZoneButton->setEnabled(!m_settings.rangeZones.isEmpty());
    // The receiver shows no more, and the remote API takes no more.
    const bool room = m_settings.rangeZones.size() < devicecontract::receiver::LedMaxZones;
    addZoneButton->setEnabled(room);
    addZoneButton->setToolTip(
        room ? QString() : tr("At most %1 zones").arg(devicecontract::receiver::LedMaxZones));
}

void LedConfigDialog::selectZone(int index)
{
    // Set here as well as in onZoneSelected, because setCurrentRow sends no signal when the row is
    // already current, and -1 selects no row at all.
    m_settings.selectedZoneIndex = index;
    if (index >= 0 && index < zoneList->count())
        zoneList->setCurrentRow(index);
    showZoneColour();
}

void LedConfigDialog::onLedCountChanged(int value)
{
    m_settings.ledCount = value;
    // Keeps the selection on an existing LED: with index 7 selected, a count of 4 moves it to 3.
    // The entries in ledColors stay, so a colour set beyond a lowered count is found again when
    // the count is raised.
    if (m_settings.selectedLedIndex >= value)
        m_settings.selectedLedIndex = value - 1;
    updateLedLabel();
}

void LedConfigDialog::onPowerToggled(bool checked)
{
    m_settings.powerOn = checked;
}

void LedConfigDialog::onBrightnessChanged(int value)
{
    m_settings.brightness = value;
    brightnessLabel->setText(QStringLiteral("%1%").arg(value));
}

void LedConfigDialog::onActivePercentageChanged(int value)
{
    m_settings.activePercentage = value;
    activeLabel->setText(QStringLiteral("%1%").arg(value));
}

// The global colour, the LED entries and the zones are separate fields, so changing the mode loses
// none of the colours. An index other than 1 or 2, including -1, means Global.
void LedConfigDialog::onModeChanged(int index)
{
    m_settings.mode = index == 1 ? LedMode::PerLed : index == 2 ? LedMode::Range : LedMode::Global;
    showModeGroups();
    if (m_settings.mode == LedMode::Range) {
        refreshZoneList();
        // With no zones at all the wheel stays on the colour of the previous mode.
        showZoneColour();
    } else {
        showLedColour();
    }
}

void LedConfigDialog::onPowerButtonChanged(int index)
{
    m_settings.powerButtonIndex = powerButtonCombo->itemData(index).toInt();
}

// In Range mode a colour picked without a valid zone is not stored.
void LedConfigDialog::onColorWheelChanged(QColor color)
{
    const RgbColor rgb = toRgb(color);
    if (m_settings.mode == LedMode::PerLed) {
        m_settings.setLedColor(m_settings.selectedLedIndex, rgb);
    } else if (m_settings.mode == LedMode::Range) {
        if (zoneValid()) {
            m_settings.rangeZones[m_settings.selectedZoneIndex].color = rgb;
            // Repaints the row in its new colour. The rebuild leads through onZoneSelected back to
            // the wheel, and only the blocker in showOnWheel keeps that from calling this slot
            // again.
            refreshZoneList();
        }
    } else {
        m_settings.globalColor = rgb;
    }
    updateSwatch();
}

void LedConfigDialog::onPreviousLed()
{
    // The same limit as in updateLedLabel, kept here too so that the index cannot drop below 0
    // however the slot is called.
    if (m_settings.selectedLedIndex < 1)
        return;
    --m_settings.selectedLedIndex;
    updateLedLabel();
    showLedColour();
}

void LedConfigDialog::onNextLed()
{
    // The last LED has index ledCount - 1; stepping past it would select one the strip does not
    // have.
    if (m_settings.selectedLedIndex >= m_settings.ledCount - 1)
        return;
    ++m_settings.selectedLedIndex;
    updateLedLabel();
    showLedColour();
}

void LedConfigDialog::onZoneSelected(int row)
{
    // Clearing the list reports row -1. Ignoring it keeps the stored selection alive while
    // refreshZoneList rebuilds the rows.
    if (row < 0 || row >= m_settings.rangeZones.size())
        return;
    m_settings.selectedZoneIndex = row;
    showZoneColour();
    const LedZone& zone = m_settings.rangeZones.at(row);
    // Blocked, because setValue would otherwise run the start and end slots, and those rebuild the
    // list from within its own selection signal.
    const QSignalBlocker startBlocker(zoneStartSpin);
    const QSignalBlocker endBlocker(zoneEndSpin);
    zoneStartSpin->setValue(zone.startPercent);
    zoneEndSpin->setValue(zone.endPercent);
}

void LedConfigDialog::onAddZone()
{
    // A new zone begins where the last one ends and runs to 100: after 0 to 30 comes 30 to 100. If
    // the last zone already ends at 100, the new one is 100 to 100 until its start is changed.
    const int start = m_settings.rangeZones.isEmpty() ? 0 : m_settings.rangeZones.constLast().endPercent;
    // The number of zones is not tested here; the limit is kept by refreshZoneList, which disables
    // the button when the list is full.
    m_settings.rangeZones.append(LedZone {start, 100, m_settings.globalColor});
    refreshZoneList();
    // The refresh has kept the old row, so the new zone is selected explicitly.
    selectZone(int(m_settings.rangeZones.size()) - 1);
}

void LedConfigDialog::onRemoveZone()
{
    if (!zoneValid())
        return;
    // Copied first, since the refresh below rewrites selectedZoneIndex through onZoneSelected.
    const int removed = m_settings.selectedZoneIndex;
    m_settings.rangeZones.removeAt(removed);
    refreshZoneList();
    // Selects the zone that moved into the gap, or the new last one. Of three zones, removing
    // index 0 selects 0 and removing index 2 selects 1; removing the only zone gives -1, no
    // selection.
    selectZone(std::min(removed, int(m_settings.rangeZones.size()) - 1));
}

void LedConfigDialog::onZoneStartChanged(int value)
{
    if (!zoneValid())
        return;
    m_settings.rangeZones[m_settings.selectedZoneIndex].startPercent = value;
    // Renews the row's text. The same row is selected again and its values go back into the spin
    // boxes with signals blocked, so this slot is not entered twice.
    refreshZoneList();
}

void LedConfigDialog::onZoneEndChanged(int value)
{
    if (!zoneValid())
        return;
    m_settings.rangeZones[m_settings.selectedZoneIndex].endPercent = value;
    refreshZoneList();
}

void LedConfigDialog::onTriggerConfig()
{
    // One push at a time: while one is pending, a further click does nothing.
    if (!controller || controller->isLedPushPending())
        return;
    // Before the connection test, so the edits reach the controller even if the receiver still has
    // to be plugged in. `loaded` is not renewed, so a second press again compares against the
    // record the dialog opened with.
    controller->changeLedSettings(loaded, m_settings);
    if (!controller->isReceiverConnected()) {
        velt::MessageBox::warning(this, tr("Receiver Not Connected"),
            tr("Connect the ZEL Receiver via USB-C first.\n\nOpen Receiver settings on the RC Car page and, "
               "under USB cable, connect to the port labeled \"Arduino Nano RP2040 Connect\", then come back "
               "here and press Apply to Receiver again."));
        return;
    }
    // The button changes before the push starts. Were it the other way round, a result arriving
    // during the call would restore the button first and then leave it disabled.
    pushButton->setEnabled(false);
    pushButton->setText(tr("Pushing to receiver..."));
    controller->pushLedConfig();
}

void LedConfigDialog::onLedPushFinished(bool success, QString message)
{
    // Restored for success and failure alike, and ahead of the message box, so a failed push can
    // be tried again.
    pushButton->setEnabled(true);
    pushButton->setText(tr(kPushText));
    if (success)
        velt::MessageBox::information(this, tr("Configuration Saved"), message);
    else
        velt::MessageBox::warning(this, tr("Configuration Failed"), message);
}

void LedConfigDialog::onInfoClicked()
{
    // The adjacent literals form a single source string, so any change of wording needs a new
    // translation. The limits in the text are written out and do not follow LedMaxCount or the
    // slider ranges; change them together.
    showHelpBox(this, tr("About LED Strip Control"),
        tr("<b>LED Strip Control</b><br><br>Control an addressable LED strip (WS2812/NeoPixel) connected to "
           "the "
           "RP2040 receiver.<br><br><b>Basic Settings:</b><br>- <b>LED Count:</b> Number of LEDs in your "
           "strip "
           "(1-100)<br>- <b>Power:</b> Turn the LED strip ON/OFF<br>- <b>Brightness:</b> Overall brightness "
           "(0-99%)<br>- <b>Active LEDs:</b> Percentage of strip that lights up<br><br><b>Color "
           "Wheel:</b><br>- "
           "Click and drag on the outer ring to select hue<br>- Click and drag in the inner square to select "
           "saturation and brightness<br><br><b>Mode:</b><br>- <b>Global:</b> All LEDs show the same "
           "color<br>- <b>Per-LED:</b> Set individual colors for each LED using Back/Next buttons<br>- "
           "<b>Range:</b> Set colors for percentage zones (e.g., 0-30% red, 30-70% green, 70-100% "
           "blue)<br><br><b>Power Button:</b><br>Map a physical button to toggle the LEDs ON/OFF. The button "
           "state at power-up determines if LEDs start ON or OFF.<br><br><b>Apply to Receiver "
           "(USB):</b><br>Connect the ZEL Receiver via USB-C (Receiver settings on the RC Car page), then "
           "click "
           "\"Apply "
           "to Receiver (USB)\". The settings are written directly to the receiver's flash storage in under "
           "a "
           "second and persist across reboots. At runtime, CH12 toggles the strip ON/OFF — map a button to "
           "CH12 (or use the Power Button setting) to control power."));
}

// Nothing is left to collect, as the slots have kept m_settings current. Unlike onTriggerConfig,
// this hands nothing to the controller; it only closes the dialog as accepted.
void LedConfigDialog::onApply()
{
    accept();
}

} // namespace quorvex
