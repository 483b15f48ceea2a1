// The "Car" tab: throttle safety, smooth deceleration, pit limiter and
// reverse mode with the detection of its toggle button.

#include "dialogs/escconfigdialog.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/dialogtiming.h"
#include "link/inputdevice.h"
#include "veltui/messagebox.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// QLabel derives from QFrame, so a style sheet rule that gives frames a border would reach these
// labels too. The "border: none" in the styles below keeps the text plain inside a card.
const char* const kSettingTitleStyle = "color: #0F1720; font-weight: bold; font-size: 10pt; border: none;";
const char* const kSettingTextStyle = "color: #8A94A3; font-size: 9pt; border: none;";
const char* const kValueCaptionStyle = "color: #5B6675; font-size: 9pt; border: none;";
// The minimum width keeps the slider beside the label from changing length as the number gains or
// loses a digit, for example from 9% to 10%.
const char* const kValueStyle =
    "color: #0F1720; font-family: 'Geist Mono'; font-size: 10pt; border: none; min-width: 30px;";
// Wider for the pit limiter, whose value runs up to the four digits of 2047.
const char* const kWideValueStyle =
    "color: #0F1720; font-family: 'Geist Mono'; font-size: 10pt; border: none; min-width: 40px;";
const char* const kNoteStyle = "color: #8A94A3; font-size: 9pt; border: none;";
const char* const kItalicNoteStyle = "color: #8A94A3; font-size: 9pt; font-style: italic; border: none;";

// The parent owns the returned label. The style is read as Latin-1, so the constants above have to
// stay within that character set.
QLabel* styledLabel(const QString& text, const char* style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QLatin1String(style));
    return label;
}

// A title above a description, and the check box at the right end.
QCheckBox* addSettingRow(
    QWidget* card, QVBoxLayout* layout, const QString& title, const QString& text, const char* objectName)
{
    // The row is created without a parent and gets one from addLayout() at the end. The widgets
    // take the card as parent at once, so their ownership doesn't depend on that step.
    auto* row = new QHBoxLayout;
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(styledLabel(title, kSettingTitleStyle, card));
    column->addWidget(styledLabel(text, kSettingTextStyle, card));
    row->addLayout(column);
    // The stretch takes up the spare width, which pushes the check box to the right edge however
    // short the texts are.
    row->addStretch(1);
    auto* check = new QCheckBox(card);
    check->setObjectName(QLatin1String(objectName));
    row->addWidget(check);
    layout->addLayout(row);
    return check;
}

// A caption, a slider and its value as text.
QSlider* addValueRow(QWidget* card, QVBoxLayout* layout, const QString& caption, int minimum, int maximum,
    QLabel** valueLabel, const char* objectName, const char* valueStyle = kValueStyle)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* captionLabel = styledLabel(caption, kValueCaptionStyle, card);
    // The same caption width in all value rows makes their sliders start at the same x position.
    captionLabel->setFixedWidth(110);
    row->addWidget(captionLabel);
    auto* slider = new QSlider(Qt::Horizontal, card);
    slider->setObjectName(QLatin1String(objectName));
    // Raising the minimum above the slider's initial 0 moves its value: a range of 5 to 60 leaves
    // it at 5. No handler is connected yet, so this doesn't reach the settings.
    slider->setRange(minimum, maximum);
    row->addWidget(slider, 1);
    *valueLabel = styledLabel(QString(), valueStyle, card);
    (*valueLabel)
        ->setObjectName(
            QString::fromLatin1(objectName).replace(QLatin1String("Slider"), QLatin1String("Value")));
    (*valueLabel)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label is still empty here and gets its first text from loadCarTab(). Its object name
    // follows the slider's: "decelRateSlider" gives "decelRateValue".
    row->addWidget(*valueLabel);
    layout->addLayout(row);
    return slider;
}

} // namespace

// Works in three steps whose order matters: create the controls, fill them through loadCarTab(),
// then connect the handlers. With the handlers connected first, the initial values would run
// through them while the tab is still being loaded.
void EscConfigDialog::buildCarTab(QWidget* page, QVBoxLayout* layout)
{
    // Returns both the card and its layout because the row helpers need the two separately: the
    // card as parent of the widgets, the layout as the place to put them.
    auto newCard = [this, page, layout](const QString& title, const QString& subtitle) {
        QFrame* card = createCard(page);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(16, 12, 16, 14);
        cardLayout->setSpacing(8);
        addCardHeader(cardLayout, title, subtitle);
        layout->addWidget(card);
        return std::pair {card, cardLayout};
    };

    auto [safety, safetyLayout] =
        newCard(tr("Throttle Safety"), tr("Protection against hardware glitches and stuck inputs"));
    softStartCheck = addSettingRow(safety, safetyLayout, tr("Soft Start"),
        tr("Gradually ramps max throttle after transmission starts"), "softStartCheck");
    softStartDurationSlider = addValueRow(
        safety, safetyLayout, tr("Ramp Duration"), 5, 60, &softStartDurationLabel, "softStartDurationSlider");
    softStartFloorSlider = addValueRow(
        safety, safetyLayout, tr("Initial Speed"), 0, 50, &softStartFloorLabel, "softStartFloorSlider");
    safetyLayout->addSpacing(4);
    stuckThrottleCheck = addSettingRow(safety, safetyLayout, tr("Stuck Throttle Detection"),
        tr("Blocks throttle if pedal reads 100% immediately on start"), "stuckThrottleCheck");
    safetyLayout->addSpacing(4);
    spikeRejectionCheck = addSettingRow(safety, safetyLayout, tr("Throttle Spike Rejection"),
        tr("Rejects impossible instant throttle jumps (hardware glitch)"), "spikeRejectionCheck");
    safetyLayout->addWidget(styledLabel(
        tr("Brake always overrides throttle regardless of these settings"), kItalicNoteStyle, safety));

    auto [decel, decelLayout] = newCard(tr("Smooth Deceleration"), tr("Engine braking simulation settings"));
    smoothDecelCheck = addSettingRow(decel, decelLayout, tr("Enable Smooth Deceleration"),
        tr("Simulates natural deceleration when throttle is released"), "smoothDecelCheck");
    decelRateSlider =
        addValueRow(decel, decelLayout, tr("Deceleration Rate"), 1, 100, &decelRateLabel, "decelRateSlider");
    decelLayout->addWidget(
        styledLabel(tr("1% = 1 sec (fast stop), 100% = 15 sec (slow coast)"), kNoteStyle, decel));

    auto [pit, pitLayout] = newCard(tr("Pit Limiter"), tr("Speed limit for pit lane driving"));
    pitLimiterCheck = addSettingRow(
        pit, pitLayout, tr("Enable Pit Limiter"), tr("Activates via mapped button"), "pitLimiterCheck");
    pitLimiterSlider = addValueRow(
        pit, pitLayout, tr("Max CRSF Value"), 0, 2047, &pitLimiterLabel, "pitLimiterSlider", kWideValueStyle);

    auto [reverse, reverseLayout] =
        newCard(tr("Reverse Mode"), tr("Control reverse via H-shifter or button toggle"));
    reverseCheck = addSettingRow(reverse, reverseLayout, tr("Enable Reverse Mode"),
        tr("When enabled: Gas = backwards, Brake = stop (neutral)"), "reverseCheck");
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    buttonRow->addWidget(styledLabel(tr("Toggle Button:"), kValueCaptionStyle, reverse));
    reverseButtonSpin = new QSpinBox(reverse);
    reverseButtonSpin->setObjectName(QStringLiteral("reverseButtonSpin"));
    reverseButtonSpin->setRange(-1, 127);
    // Qt shows the special text in place of the minimum of the range, here -1. Moving the minimum
    // would tie "None (Shifter only)" to another index.
    reverseButtonSpin->setSpecialValueText(tr("None (Shifter only)"));
    reverseButtonSpin->setToolTip(tr("Button index to toggle reverse mode (-1 = use H-shifter only)"));
    buttonRow->addWidget(reverseButtonSpin);
    detectReverseButton = new QPushButton(tr("Detect"), reverse);
    detectReverseButton->setObjectName(QStringLiteral("detectReverseBtn"));
    detectReverseButton->setProperty("small", true);
    detectReverseButton->setToolTip(tr("Press a button on your wheel to detect its index"));
    buttonRow->addWidget(detectReverseButton);
    buttonRow->addStretch(1);
    reverseLayout->addLayout(buttonRow);
    auto* maxRow = new QHBoxLayout;
    maxRow->setSpacing(8);
    maxRow->addWidget(styledLabel(tr("Max Reverse Speed:"), kValueCaptionStyle, reverse));
    reverseMaxSpin = new QSpinBox(reverse);
    reverseMaxSpin->setObjectName(QStringLiteral("reverseMaxSpin"));
    reverseMaxSpin->setRange(0, 100);
    reverseMaxSpin->setSuffix(QStringLiteral("%"));
    reverseMaxSpin->setToolTip(tr("Maximum reverse throttle percentage (0-100%)"));
    maxRow->addWidget(reverseMaxSpin);
    maxRow->addStretch(1);
    reverseLayout->addLayout(maxRow);
    reverseLayout->addWidget(
        styledLabel(tr("Reverse mode activates via H-shifter reverse position or button toggle"),
            kItalicNoteStyle, reverse));

    // Every control starts from the working copy before its handler is
    // connected.
    loadCarTab();

    // The remaining connections use toggled and valueChanged, which also fire when code changes a
    // control. A later loadCarTab() therefore passes through these handlers, and each one stores
    // into its own setting only.
    connect(softStartCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.softStartEnabled = on;
        applyCarEnabling();
    });
    connect(softStartDurationSlider, &QSlider::valueChanged, this, [this](int v) {
        m_settings.softStartDurationSec = v;
        softStartDurationLabel->setText(QStringLiteral("%1s").arg(v));
    });
    // In "%1%" only the %1 is a placeholder and the last sign stays as text, so 30 reads "30%".
    connect(softStartFloorSlider, &QSlider::valueChanged, this, [this](int v) {
        m_settings.softStartFloorPercent = v;
        softStartFloorLabel->setText(QStringLiteral("%1%").arg(v));
    });
    connect(stuckThrottleCheck, &QCheckBox::toggled, this,
        [this](bool on) { m_settings.stuckThrottleDetectionEnabled = on; });
    connect(spikeRejectionCheck, &QCheckBox::toggled, this,
        [this](bool on) { m_settings.throttleSpikeRejectionEnabled = on; });
    connect(smoothDecelCheck, &QCheckBox::toggled, this, &EscConfigDialog::onSmoothDecelChanged);
    connect(decelRateSlider, &QSlider::valueChanged, this, &EscConfigDialog::onDecelRateChanged);
    connect(pitLimiterCheck, &QCheckBox::toggled, this, &EscConfigDialog::onPitLimiterChanged);
    connect(pitLimiterSlider, &QSlider::valueChanged, this, &EscConfigDialog::onPitLimiterSliderChanged);
    connect(reverseCheck, &QCheckBox::toggled, this, &EscConfigDialog::onReverseEnabledChanged);
    connect(reverseButtonSpin, &QSpinBox::valueChanged, this, &EscConfigDialog::onReverseButtonChanged);
    connect(reverseMaxSpin, &QSpinBox::valueChanged, this, &EscConfigDialog::onReverseMaxChanged);
    connect(detectReverseButton, &QPushButton::clicked, this, &EscConfigDialog::onDetectReverseButton);
}

// Can be called before and after the handlers are connected. A setter emits nothing if the value
// stays the same, and on the first call nobody listens, so the label texts and the enabling are
// set explicitly at the end instead of being left to the handlers.
void EscConfigDialog::loadCarTab()
{
    softStartCheck->setChecked(m_settings.softStartEnabled);
    softStartDurationSlider->setValue(m_settings.softStartDurationSec);
    softStartFloorSlider->setValue(m_settings.softStartFloorPercent);
    stuckThrottleCheck->setChecked(m_settings.stuckThrottleDetectionEnabled);
    spikeRejectionCheck->setChecked(m_settings.throttleSpikeRejectionEnabled);
    smoothDecelCheck->setChecked(m_settings.smoothDeceleration);
    decelRateSlider->setValue(m_settings.decelRate);
    pitLimiterCheck->setChecked(m_settings.pitLimiterEnabled);
    pitLimiterSlider->setValue(m_settings.pitLimiterValue);
    reverseCheck->setChecked(m_settings.reverseEnabled);
    reverseButtonSpin->setValue(m_settings.reverseButtonIndex);
    reverseMaxSpin->setValue(m_settings.reverseMaxPercent);
    // The texts are taken from the sliders and not from the settings, so they match what the
    // slider shows after clamping: a stored duration of 90 puts the slider at 60 and the label
    // reads "60s".
    softStartDurationLabel->setText(QStringLiteral("%1s").arg(softStartDurationSlider->value()));
    softStartFloorLabel->setText(QStringLiteral("%1%").arg(softStartFloorSlider->value()));
    decelRateLabel->setText(QStringLiteral("%1%").arg(decelRateSlider->value()));
    pitLimiterLabel->setText(QString::number(pitLimiterSlider->value()));
    applyCarEnabling();
}

// Derives the enabled state from the check boxes alone, so they must hold their new values before
// the call. Disabled controls keep their values and show them again when the option is switched
// back on.
void EscConfigDialog::applyCarEnabling()
{
    const bool softStart = softStartCheck->isChecked();
    softStartDurationSlider->setEnabled(softStart);
    softStartFloorSlider->setEnabled(softStart);
    smoothDecelCheck->setEnabled(true);
    decelRateSlider->setEnabled(smoothDecelCheck->isChecked());
    pitLimiterSlider->setEnabled(pitLimiterCheck->isChecked());
    const bool reverse = reverseCheck->isChecked();
    reverseButtonSpin->setEnabled(reverse);
    reverseMaxSpin->setEnabled(reverse);
    // Detect stays off while a detection is running, even if reverse mode is switched off and on
    // again meanwhile. endReverseDetection() gives it back.
    detectReverseButton->setEnabled(reverse && !reverseDetection);
}

void EscConfigDialog::onSmoothDecelChanged(bool checked)
{
    m_settings.smoothDeceleration = checked;
    decelRateSlider->setEnabled(checked);
}

void EscConfigDialog::onDecelRateChanged(int value)
{
    m_settings.decelRate = value;
    decelRateLabel->setText(QStringLiteral("%1%").arg(value));
}

void EscConfigDialog::onPitLimiterChanged(bool checked)
{
    m_settings.pitLimiterEnabled = checked;
    pitLimiterSlider->setEnabled(checked);
}

void EscConfigDialog::onPitLimiterSliderChanged(int value)
{
    m_settings.pitLimiterValue = value;
    pitLimiterLabel->setText(QString::number(value));
}

// Switching reverse mode off leaves the button index and the maximum in the working copy, so
// switching it on again brings the same values back.
void EscConfigDialog::onReverseEnabledChanged(bool checked)
{
    m_settings.reverseEnabled = checked;
    reverseButtonSpin->setEnabled(checked);
    reverseMaxSpin->setEnabled(checked);
    detectReverseButton->setEnabled(checked && !reverseDetection);
}

// Reached by typing as well as by detection. In the second case the index was already agreed
// through reverseButtonAgreed() before the spin box was set.
void EscConfigDialog::onReverseButtonChanged(int value)
{
    m_settings.reverseButtonIndex = value;
}

void EscConfigDialog::onReverseMaxChanged(int value)
{
    m_settings.reverseMaxPercent = value;
}

// Toggle-button detection ------------------------------------------------------------

void EscConfigDialog::onDetectReverseButton()
{
    // Both a null controller and a null wheel base are allowed for and end in the same warning,
    // before the button or the timer has been touched.
    InputDevice* wheel = controller ? controller->wheelBase() : nullptr;
    if (!wheel || !wheel->isConnected()) {
        velt::MessageBox::warning(this, tr("Wheel Base Not Connected"),
            tr("Please connect a wheel base to detect buttons."), QDialogButtonBox::Ok);
        return;
    }
    if (reverseDetection)
        return;
    // The button itself carries the prompt during the run. All ways out of the run go through
    // endReverseDetection(), which restores its text and state.
    detectReverseButton->setText(tr("Press button..."));
    detectReverseButton->setEnabled(false);

    // As a child of the dialog the timer is destroyed with it, which ends the polling if the
    // dialog goes away in the middle of a run.
    auto* run = new QTimer(this);
    reverseDetection = run;
    connect(run, &QTimer::timeout, this, [this, wheel] {
        // Losing the wheel base ends the run without a message, and the toggle button stays as it
        // was.
        if (!wheel->isConnected()) {
            endReverseDetection();
            return;
        }
        wheel->poll();
        // The scan goes upwards and stops at the first button that is down, so with 3 and 7 held
        // together index 3 is taken.
        for (int b = 0; b < InputDevice::kButtonCount; ++b) {
            if (wheel->button(b)) {
                // The run ends before the question is asked. Otherwise the timer could tick again
                // while a question is open and find the same button still held, and the time limit
                // could report that nothing was pressed.
                endReverseDetection();
                // The candidate goes into a copy, so a refusal leaves both the working copy and
                // the spin box unchanged. On agreement the spin box is set and
                // onReverseButtonChanged() stores the index.
                AxisSettings next = m_settings;
                next.reverseButtonIndex = b;
                if (reverseButtonAgreed(next))
                    reverseButtonSpin->setValue(b);
                return;
            }
        }
    });
    run->start(DialogTiming::current().liveRefreshMs);

    // The time limit belongs to this run alone: once the run is over it does
    // nothing, also when a later run is listening.
    const QPointer<QTimer> owner(run);
    // With the dialog as context the call is dropped if the dialog is destroyed first. The message
    // names 5 seconds in its own text, so a change to reverseButtonDetectMs has to be carried over
    // there.
    QTimer::singleShot(DialogTiming::current().reverseButtonDetectMs, this, [this, owner] {
        // Two checks are needed because a finished timer is deleted later: until then the pointer
        // is still set, and only isActive() tells that the run is over.
        if (!owner || !owner->isActive())
            return;
        // Ending the run before the message box opens stops the polling, so a button pressed while
        // the box is up is no longer taken.
        endReverseDetection();
        velt::MessageBox::information(this, tr("No Button Detected"),
            tr("No button press was detected within 5 seconds."), QDialogButtonBox::Ok);
    });
}

// Returns whether the index in the given settings may be used; the caller changes nothing on
// false. Without a controller it compares against an empty set of mappings. The text is handed
// over with %1 and %2 still unfilled.
bool EscConfigDialog::reverseButtonAgreed(const AxisSettings& next)
{
    return reverseAgreement.ask(this, controller, next,
        controller ? controller->buttonMappings() : ButtonMappings(),
        tr("The wheel base's %1 is already mapped to %2 in Configure Buttons. Make it the reverse toggle as "
           "well? Each press then does both."));
}

// Also works without a running timer, in which case it only restores the button.
void EscConfigDialog::endReverseDetection()
{
    if (QTimer* run = reverseDetection) {
        run->stop();
        // This can run inside the timer's own timeout handler, where deleting the timer directly
        // would destroy the sender and the lambda still executing.
        run->deleteLater();
    }
    // The QPointer would clear itself only once the timer is really destroyed. Clearing it now
    // lets a new detection start at once and keeps applyCarEnabling() from seeing a run that is
    // over.
    reverseDetection = nullptr;
    detectReverseButton->setText(tr("Detect"));
    // The check box is read again because reverse mode may have been switched off during the run.
    detectReverseButton->setEnabled(reverseCheck->isChecked());
}

} // namespace quorvex
