#include "dialogs/escconfigdialog.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/crsfrangepreview.h"
#include "dialogs/dialoghelp.h"
#include "dialogs/profilebinding.h"
#include "dialogs/steeringrangepreview.h"
#include "profiles/profilemanager.h"
#include "veltui/dialogchrome.h"
#include "veltui/elidingcombobox.h"
#include "veltui/fittedtabwidget.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quorvex {

namespace {

constexpr int kCrsfMax = 2047;
constexpr int kCenterDefault = 1024;
constexpr int kTrimRange = 512;

const char* const kCardTitleStyle = "color: #0F1720; font-weight: bold; font-size: 11pt; border: none;";
const char* const kEscModeTitleStyle = "color: #0F1720; font-weight: bold; font-size: 12pt; border: none;";
const char* const kCardSubtitleStyle = "color: #8A94A3; font-size: 9pt; border: none;";
const char* const kCaptionStyle =
    "color: #8A94A3; font-size: 9pt; font-weight: bold; letter-spacing: 1px; border: none;";
const char* const kNoteStyle = "color: #8A94A3; font-size: 9pt; border: none;";
const char* const kRadioCalibrationStyle = "QPushButton { font-size: 10pt; padding: 6px 12px; background: "
                                           "#E3F2FC; } QPushButton:hover { background: #CDEBFF; }";
const char* const kTrimButtonStyle = "QPushButton { background:#E6EAF0; color:#0F1720; border:none; "
                                     "border-radius:4px; padding:4px; font-weight:bold; }QPushButton:hover { "
                                     "background:#CFD6DF; }QPushButton:focus { background:#CDEBFF; "
                                     "color:#0B7FD0; }";
const char* const kSpinStyle =
    "QSpinBox { color: #0F1720; font-family: 'Geist Mono'; font-size: 10pt; "
    "background: #F7F9FB; border: 1px solid #E6EAF0; border-radius: 4px; padding: "
    "2px 4px; }QSpinBox::up-button, QSpinBox::down-button { width: 0; height: 0; }";

QLabel* styledLabel(const QString& text, const char* style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QLatin1String(style));
    return label;
}

} // namespace

EscConfigDialog::EscConfigDialog(QuorvexController* controller, QWidget* parent)
    : QDialog(parent), controller(controller)
{
    setWindowTitle(tr("Drive Settings"));
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
        & ~Qt::WindowSystemMenuHint);
    setMinimumSize(780, 600);
    resize(820, 650);
    if (controller) {
        const AxisSettings& live = controller->axisSettings();
        savedSteeringLeft = live.steeringLeft;
        savedSteeringCenter = live.steeringCenter;
        savedSteeringRight = live.steeringRight;
        reverseAgreement.reset(live, controller->buttonMappings());
        // Its live steering belongs to this profile (see done()).
        ProfileBinding::bind(this, controller);
    }
    setupUi();
    velt::applyDialogChrome(this, QString());
}

EscConfigDialog::~EscConfigDialog() = default;

// Building ---------------------------------------------------------------------

QFrame* EscConfigDialog::createCard(QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setProperty("dlgCard", true);
    return card;
}

void EscConfigDialog::addCardHeader(
    QVBoxLayout* card, const QString& title, const QString& subtitle, bool escModeCard, bool trailingStretch)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(styledLabel(title, escModeCard ? kEscModeTitleStyle : kCardTitleStyle, nullptr));
    column->addWidget(styledLabel(subtitle, kCardSubtitleStyle, nullptr));
    if (trailingStretch) {
        auto* row = new QHBoxLayout;
        row->addLayout(column);
        row->addStretch(1);
        card->addLayout(row);
    } else {
        card->addLayout(column);
    }
    if (!escModeCard)
        card->addSpacing(4);
}

QSlider* EscConfigDialog::addSliderRow(QWidget* parent, const QString& text, int minimum, int maximum,
    int value, const QString& colour, QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    layout->addLayout(row);
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 10pt; border: none;").arg(colour));
    label->setFixedWidth(110);
    row->addWidget(label);
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    row->addWidget(slider, 1);
    auto* spin = new QSpinBox(parent);
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    spin->setFixedWidth(65);
    spin->setAlignment(Qt::AlignRight);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setStyleSheet(QLatin1String(kSpinStyle));
    // A number being typed counts once it is whole: the steering rows
    // drive the car live, never one keystroke at a time.
    spin->setKeyboardTracking(false);
    row->addWidget(spin);
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    slider->setProperty("_spinBox", QVariant::fromValue(spin));
    return slider;
}

void EscConfigDialog::setSliderRowEnabled(QSlider* slider, bool enabled)
{
    slider->setEnabled(enabled);
    if (auto* spin = slider->property("_spinBox").value<QSpinBox*>())
        spin->setEnabled(enabled);
}

// Sets a row's slider and spin box without running the slider's handler.
void EscConfigDialog::setSliderRowValue(QSlider* slider, int value)
{
    const QSignalBlocker block(slider);
    slider->setValue(value);
    if (auto* spin = slider->property("_spinBox").value<QSpinBox*>())
        spin->setValue(slider->value());
}

void EscConfigDialog::setupUi()
{
    // The dialog's frame scrolls the tabs on a short screen and keeps the
    // buttons below them in view.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 8, 22, 16);
    outer->setSpacing(12);
    auto* tabs = new velt::FittedTabWidget(this);
    tabs->setObjectName(QStringLiteral("driveTabs"));
    outer->addWidget(tabs, 1);

    auto addTab = [tabs](const QString& title, auto build) {
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(12);
        build(page, layout);
        layout->addStretch(1);
        tabs->addTab(page, title);
    };
    addTab(tr("Throttle / Brake"),
        [this](QWidget* page, QVBoxLayout* layout) { buildThrottleTab(page, layout); });
    addTab(tr("Steering"), [this](QWidget* page, QVBoxLayout* layout) { buildSteeringTab(page, layout); });
    addTab(tr("Car"), [this](QWidget* page, QVBoxLayout* layout) { buildCarTab(page, layout); });

    auto* footerRow = new QHBoxLayout;
    auto* reset = new QPushButton(tr("Reset to defaults"), this);
    reset->setObjectName(QStringLiteral("resetDefaultsBtn"));
    reset->setProperty("ghost", true);
    connect(reset, &QPushButton::clicked, this, &EscConfigDialog::onResetToDefaults);
    footerRow->addWidget(reset);
    footerRow->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    // A click on Cancel leaves a number being typed unfinished: taking the
    // focus from its box would send it for as long as the button is held.
    cancel->setFocusPolicy(Qt::TabFocus);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footerRow->addWidget(cancel);
    auto* apply = new QPushButton(tr("Apply"), this);
    apply->setObjectName(QStringLiteral("applyBtn"));
    apply->setDefault(true); // what Enter presses away from a button
    apply->setProperty("primary", true);
    connect(apply, &QPushButton::clicked, this, &EscConfigDialog::onApply);
    footerRow->addWidget(apply);
    outer->addLayout(footerRow);

    applyEscMode();
}

void EscConfigDialog::applyEscMode()
{
    // The end points are the user's to edit only in the custom mode; the
    // standard mode has its fixed ones.
    crsfCard->show();
    const bool custom = m_settings.escMode == EscMode::Custom;
    for (QSlider* slider : {neutralSlider, forwardSlider, reverseSlider})
        setSliderRowEnabled(slider, custom);
    applyCarEnabling();
    updatePresetButtons();
}

void EscConfigDialog::buildThrottleTab(QWidget* page, QVBoxLayout* layout)
{
    QFrame* modeCard = createCard(page);
    auto* modeLayout = new QVBoxLayout(modeCard);
    modeLayout->setContentsMargins(16, 12, 16, 14);
    modeLayout->setSpacing(6);
    addCardHeader(modeLayout, tr("ESC Mode"), tr("How throttle and brake channels are combined"), true);
    escModeCombo = new velt::ElidingComboBox(modeCard);
    escModeCombo->setObjectName(QStringLiteral("escModeCombo"));
    populateEscModeCombo();
    connect(escModeCombo, &QComboBox::currentIndexChanged, this, &EscConfigDialog::onEscModeChanged);
    modeLayout->addWidget(escModeCombo);
    layout->addWidget(modeCard);
    if (controller && controller->profileManager()) {
        connect(controller->profileManager(), &ProfileManager::escPresetsChanged, this,
            &EscConfigDialog::onEscPresetsChanged);
    }

    crsfCard = createCard(page);
    crsfCard->setObjectName(QStringLiteral("crsfValuesCard"));
    auto* crsfLayout = new QVBoxLayout(crsfCard);
    crsfLayout->setContentsMargins(16, 12, 16, 14);
    crsfLayout->setSpacing(8);
    addCardHeader(crsfLayout, tr("CRSF Values"), tr("CRSF values for motor control"));
    const QString ink = QStringLiteral("#0F1720");
    neutralSlider =
        addSliderRow(crsfCard, tr("Neutral"), 0, kCrsfMax, m_settings.escNeutral, ink, crsfLayout);
    neutralSlider->setObjectName(QStringLiteral("neutralSlider"));
    forwardSlider =
        addSliderRow(crsfCard, tr("Full Forward"), 0, kCrsfMax, m_settings.escFullForward, ink, crsfLayout);
    forwardSlider->setObjectName(QStringLiteral("forwardSlider"));
    reverseSlider =
        addSliderRow(crsfCard, tr("Full Reverse"), 0, kCrsfMax, m_settings.escFullReverse, ink, crsfLayout);
    reverseSlider->setObjectName(QStringLiteral("reverseSlider"));
    connect(neutralSlider, &QSlider::valueChanged, this, &EscConfigDialog::onNeutralSliderChanged);
    connect(forwardSlider, &QSlider::valueChanged, this, &EscConfigDialog::onForwardSliderChanged);
    connect(reverseSlider, &QSlider::valueChanged, this, &EscConfigDialog::onReverseSliderChanged);
    crsfLayout->addSpacing(4);
    crsfLayout->addWidget(styledLabel(tr("CRSF RANGE PREVIEW"), kCaptionStyle, crsfCard));
    crsfPreview = new CrsfRangePreview(crsfCard);
    crsfPreview->setObjectName(QStringLiteral("crsfPreview"));
    refreshCrsfPreview();
    crsfLayout->addWidget(crsfPreview);

    auto* presetRow = new QHBoxLayout;
    presetRow->setSpacing(8);
    savePresetButton = new QPushButton(tr("Save as Preset..."), crsfCard);
    savePresetButton->setObjectName(QStringLiteral("savePresetBtn"));
    savePresetButton->setProperty("small", true);
    connect(savePresetButton, &QPushButton::clicked, this, &EscConfigDialog::onSavePreset);
    presetRow->addWidget(savePresetButton);
    deletePresetButton = new QPushButton(tr("Delete Preset"), crsfCard);
    deletePresetButton->setObjectName(QStringLiteral("deletePresetBtn"));
    deletePresetButton->setProperty("danger", true);
    connect(deletePresetButton, &QPushButton::clicked, this, &EscConfigDialog::onDeletePreset);
    presetRow->addWidget(deletePresetButton);
    presetRow->addStretch(1);
    radioCalibrationButton = new QPushButton(tr("Radio Calibration"), crsfCard);
    radioCalibrationButton->setObjectName(QStringLiteral("radioCalibrationBtn"));
    radioCalibrationButton->setStyleSheet(QLatin1String(kRadioCalibrationStyle));
    connect(radioCalibrationButton, &QPushButton::clicked, this, &EscConfigDialog::onRadioCalibration);
    presetRow->addWidget(radioCalibrationButton);
    crsfLayout->addLayout(presetRow);
    layout->addWidget(crsfCard);
}

void EscConfigDialog::buildSteeringTab(QWidget* page, QVBoxLayout* layout)
{
    QFrame* trimCard = createCard(page);
    auto* trimLayout = new QVBoxLayout(trimCard);
    trimLayout->setContentsMargins(16, 12, 16, 14);
    trimLayout->setSpacing(8);
    addCardHeader(trimLayout, tr("Steering Trim"), tr("Center the car — adjust until it drives straight"),
        false, false);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* caption = styledLabel(tr("Trim"), "color: #0F1720; font-size: 10pt; border: none;", trimCard);
    caption->setFixedWidth(50);
    row->addWidget(caption);
    auto trimButton = [trimCard](const QString& text, const char* name) {
        auto* button = new QPushButton(text, trimCard);
        button->setObjectName(QLatin1String(name));
        button->setFixedWidth(32);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QLatin1String(kTrimButtonStyle));
        return button;
    };
    QPushButton* minus = trimButton(QStringLiteral("\u2212"), "trimMinusBtn");
    row->addWidget(minus);
    trimSlider = new QSlider(Qt::Horizontal, trimCard);
    trimSlider->setObjectName(QStringLiteral("trimSlider"));
    trimSlider->setRange(-kTrimRange, kTrimRange);
    trimSlider->setValue(m_settings.steeringCenter - kCenterDefault);
    row->addWidget(trimSlider, 1);
    QPushButton* plus = trimButton(QStringLiteral("+"), "trimPlusBtn");
    row->addWidget(plus);
    trimLabel = styledLabel(
        QString(), "color: #0F1720; font-family:'Geist Mono'; font-size:10pt; border:none;", trimCard);
    trimLabel->setObjectName(QStringLiteral("trimLabel"));
    trimLabel->setFixedWidth(150);
    trimLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(trimLabel);
    trimLayout->addLayout(row);
    auto* note =
        styledLabel(tr("Move the trim and the car responds live. Press Apply to save, or close to discard."),
            kNoteStyle, trimCard);
    note->setWordWrap(true);
    trimLayout->addWidget(note);
    layout->addWidget(trimCard);
    connect(trimSlider, &QSlider::valueChanged, this, &EscConfigDialog::onSteeringTrimChanged);

    QFrame* endpointsCard = createCard(page);
    auto* endpointsLayout = new QVBoxLayout(endpointsCard);
    endpointsLayout->setContentsMargins(16, 12, 16, 14);
    endpointsLayout->setSpacing(8);
    addCardHeader(endpointsLayout, tr("Steering Endpoints"), tr("CRSF values for servo control"));
    const QString ink = QStringLiteral("#0F1720");
    steeringLeftSlider = addSliderRow(
        endpointsCard, tr("Full Left"), 0, kCrsfMax, m_settings.steeringLeft, ink, endpointsLayout);
    steeringLeftSlider->setObjectName(QStringLiteral("steeringLeftSlider"));
    steeringCenterSlider = addSliderRow(
        endpointsCard, tr("Center"), 0, kCrsfMax, m_settings.steeringCenter, ink, endpointsLayout);
    steeringCenterSlider->setObjectName(QStringLiteral("steeringCenterSlider"));
    steeringRightSlider = addSliderRow(
        endpointsCard, tr("Full Right"), 0, kCrsfMax, m_settings.steeringRight, ink, endpointsLayout);
    steeringRightSlider->setObjectName(QStringLiteral("steeringRightSlider"));
    connect(steeringLeftSlider, &QSlider::valueChanged, this, &EscConfigDialog::onSteeringLeftSliderChanged);
    connect(
        steeringCenterSlider, &QSlider::valueChanged, this, &EscConfigDialog::onSteeringCenterSliderChanged);
    connect(
        steeringRightSlider, &QSlider::valueChanged, this, &EscConfigDialog::onSteeringRightSliderChanged);
    endpointsLayout->addSpacing(4);
    endpointsLayout->addWidget(styledLabel(tr("STEERING RANGE"), kCaptionStyle, endpointsCard));
    steeringPreview = new SteeringRangePreview(endpointsCard);
    steeringPreview->setObjectName(QStringLiteral("steeringPreview"));
    refreshSteeringPreview();
    endpointsLayout->addWidget(steeringPreview);
    endpointsLayout->addStretch(1);
    layout->addWidget(endpointsCard);

    // The buttons step the centre itself: a trim step never moves the
    // steering by more than one unit, also where the centre lies beyond the
    // trim slider's reach.
    connect(minus, &QPushButton::clicked, this,
        [this] { steeringCenterSlider->setValue(steeringCenterSlider->value() - 1); });
    connect(plus, &QPushButton::clicked, this,
        [this] { steeringCenterSlider->setValue(steeringCenterSlider->value() + 1); });
    updateTrimLabel(m_settings.steeringCenter);
}

// CRSF values ----------------------------------------------------------------------

void EscConfigDialog::refreshCrsfPreview()
{
    crsfPreview->setValues(m_settings.escFullReverse, m_settings.escNeutral, m_settings.escFullForward);
}

void EscConfigDialog::onNeutralSliderChanged(int value)
{
    m_settings.escNeutral = value;
    refreshCrsfPreview();
}

void EscConfigDialog::onForwardSliderChanged(int value)
{
    m_settings.escFullForward = value;
    refreshCrsfPreview();
}

void EscConfigDialog::onReverseSliderChanged(int value)
{
    m_settings.escFullReverse = value;
    refreshCrsfPreview();
}

// Steering -------------------------------------------------------------------------

void EscConfigDialog::refreshSteeringPreview()
{
    steeringPreview->setValues(m_settings.steeringLeft, m_settings.steeringCenter, m_settings.steeringRight);
}

void EscConfigDialog::pushSteeringLive()
{
    if (controller)
        controller->setSteeringEndpoints(
            m_settings.steeringLeft, m_settings.steeringCenter, m_settings.steeringRight);
}

void EscConfigDialog::updateTrimLabel(int center)
{
    const int trim = center - kCenterDefault;
    trimLabel->setText(QStringLiteral("center %1  (%2%3)")
                           .arg(center)
                           .arg(trim >= 0 ? QStringLiteral("+") : QString())
                           .arg(trim));
}

void EscConfigDialog::onSteeringLeftSliderChanged(int value)
{
    m_settings.steeringLeft = value;
    refreshSteeringPreview();
    pushSteeringLive();
}

void EscConfigDialog::onSteeringRightSliderChanged(int value)
{
    m_settings.steeringRight = value;
    refreshSteeringPreview();
    pushSteeringLive();
}

void EscConfigDialog::onSteeringCenterSliderChanged(int value)
{
    m_settings.steeringCenter = value;
    refreshSteeringPreview();
    pushSteeringLive();
    if (!trimSyncGuard) {
        trimSyncGuard = true;
        trimSlider->setValue(value - kCenterDefault);
        trimSyncGuard = false;
    }
    updateTrimLabel(value);
}

void EscConfigDialog::onSteeringTrimChanged(int trim)
{
    if (trimSyncGuard)
        return;
    trimSyncGuard = true;
    steeringCenterSlider->setValue(trim + kCenterDefault);
    trimSyncGuard = false;
}

// Load, reset, close ---------------------------------------------------------------

void EscConfigDialog::setSettings(const AxisSettings& settings)
{
    m_settings = settings;
    settlePresetLink();
    populateEscModeCombo();
    setSliderRowValue(neutralSlider, m_settings.escNeutral);
    setSliderRowValue(forwardSlider, m_settings.escFullForward);
    setSliderRowValue(reverseSlider, m_settings.escFullReverse);
    refreshCrsfPreview();
    setSliderRowValue(steeringLeftSlider, m_settings.steeringLeft);
    setSliderRowValue(steeringCenterSlider, m_settings.steeringCenter);
    setSliderRowValue(steeringRightSlider, m_settings.steeringRight);
    refreshSteeringPreview();
    trimSyncGuard = true;
    trimSlider->setValue(m_settings.steeringCenter - kCenterDefault);
    trimSyncGuard = false;
    updateTrimLabel(m_settings.steeringCenter);
    pushSteeringLive();
    loadCarTab();
    applyEscMode();
}

void EscConfigDialog::onResetToDefaults()
{
    // The per-axis response and the per-gear limits belong to the axis
    // dialog and stay as they are.
    const AxisSettings defaults;
    AxisSettings reset = m_settings;
    reset.escMode = defaults.escMode;
    reset.escPresetId.clear();
    reset.escNeutral = defaults.escNeutral;
    reset.escFullForward = defaults.escFullForward;
    reset.escFullReverse = defaults.escFullReverse;
    reset.steeringLeft = defaults.steeringLeft;
    reset.steeringCenter = defaults.steeringCenter;
    reset.steeringRight = defaults.steeringRight;
    reset.smoothDeceleration = defaults.smoothDeceleration;
    reset.decelRate = defaults.decelRate;
    reset.pitLimiterEnabled = defaults.pitLimiterEnabled;
    reset.pitLimiterValue = defaults.pitLimiterValue;
    reset.reverseEnabled = defaults.reverseEnabled;
    reset.reverseButtonIndex = defaults.reverseButtonIndex;
    reset.reverseMaxPercent = defaults.reverseMaxPercent;
    reset.softStartEnabled = defaults.softStartEnabled;
    reset.softStartDurationSec = defaults.softStartDurationSec;
    reset.softStartFloorPercent = defaults.softStartFloorPercent;
    reset.stuckThrottleDetectionEnabled = defaults.stuckThrottleDetectionEnabled;
    reset.throttleSpikeRejectionEnabled = defaults.throttleSpikeRejectionEnabled;
    setSettings(reset);
}

void EscConfigDialog::done(int result)
{
    // Closed for another profile: the live end points are that profile's.
    if (result == QDialog::Accepted) {
        followPreset();
    } else {
        dropTypedNumbers(this);
        if (controller && !ProfileBinding::lost(this))
            controller->setSteeringEndpoints(savedSteeringLeft, savedSteeringCenter, savedSteeringRight);
    }
    QDialog::done(result);
}

void EscConfigDialog::onApply()
{
    commitTypedNumbers(this);
    if (!reverseButtonAgreed(m_settings))
        return;
    accept();
}

void EscConfigDialog::onRadioCalibration()
{
    Q_EMIT radioCalibrationRequested();
}

} // namespace quorvex
