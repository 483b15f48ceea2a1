// The Calibration tab: captured range, reverse, dead zone and sensitivity
// of each function; and loading a record into both tabs.

#include "heli/helicopterconfigdialog.h"

#include "heli/helidialogstyle.h"

#include "controller/heliinputs.h"
#include "controller/quorvexcontroller.h"
#include "dialogs/dialoghelp.h"
#include "profiles/outputrange.h"
#include "profiles/responselimits.h"
#include "veltui/layoututils.h"
#include "veltui/messagebox.h"
#include "veltui/toast.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace quorvex {

namespace {

// The controls of the groups, in their order.
constexpr HeliControl kControls[] = {
    HeliControl::Roll, HeliControl::Pitch, HeliControl::Collective, HeliControl::Rudder};

// Above this sensitivity the response is an exponential curve; at or below
// it stays linear.
constexpr int kLinearSensitivityMax = 105;

// Rounds for the label only; the record keeps the value as it was read.
QString captureText(float v)
{
    return QString::number(double(v), 'f', 2);
}

QString deadzoneText(int percent)
{
    return QStringLiteral("%1%").arg(percent);
}

QString sensitivityText(int value)
{
    // The value is in hundredths: 150 reads "1.5x". With one decimal, neighbours such as 148 and
    // 150 read the same.
    return QStringLiteral("%1x").arg(double(value) / 100.0, 0, 'f', 1);
}

} // namespace

QWidget* HelicopterConfigDialog::buildCalibrationTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // In line with the view switch above it.
    velt::clearSideMargins(layout);
    layout->setSpacing(10);
    layout->addWidget(
        helistyle::hintLabel(tr("Move each control to its limits and set the min/center/max. Use "
                                "reverse, deadzone and sensitivity to fine-tune the response."),
            page));
    captureLockHint = helistyle::hintLabel(tr("Stop transmission before capturing calibration points"), page);
    captureLockHint->setObjectName(QStringLiteral("captureLockHint"));
    layout->addWidget(captureLockHint);
    layout->addWidget(buildCalibrationBlock(Roll, tr("Roll (Joystick X)"), true, page));
    layout->addWidget(buildCalibrationBlock(Pitch, tr("Pitch (Joystick Y)"), true, page));
    // The throttle has no centre point, and with that no range warning either; the pointers to
    // those widgets stay null.
    layout->addWidget(buildCalibrationBlock(Throttle, tr("Throttle"), false, page));
    layout->addWidget(buildCalibrationBlock(Rudder, tr("Rudder (Pedals)"), true, page));
    layout->addStretch(1);
    // Comes after the four blocks, because they fill the list of capture buttons that this call
    // enables or disables. It sets the state for a dialog opened in flight; later changes arrive
    // through runningChanged.
    updateCaptureLock();
    return page;
}

QGroupBox* HelicopterConfigDialog::buildCalibrationBlock(
    int fn, const QString& title, bool hasCenter, QWidget* parent)
{
    // Adds the calibration widgets to the entry that buildMappingGroup() began, so this may not
    // replace the entry as a whole.
    FunctionWidgets& w = functions[size_t(fn)];
    const QString n = QString::number(fn);
    auto* group = new QGroupBox(title, parent);
    // Captions, then what they name across the card, then its value: the
    // same three columns in every block, with or without a centre point.
    auto* grid = new QGridLayout(group);
    grid->setSpacing(8);
    grid->setColumnStretch(1, 1);

    grid->addWidget(new QLabel(tr("Input"), group), 0, 0);
    w.calibrationBar = new QProgressBar(group);
    w.calibrationBar->setObjectName(QStringLiteral("calibrationBar_") + n);
    w.calibrationBar->setRange(0, 1000);
    w.calibrationBar->setTextVisible(false);
    w.calibrationBar->setFixedHeight(10);
    w.calibrationBar->setStyleSheet(helistyle::valueBarStyle());
    grid->addWidget(w.calibrationBar, 0, 1, 1, 2);

    auto* captures = new QHBoxLayout;
    captures->setSpacing(8);
    grid->addLayout(captures, 1, 0, 1, 3);
    // One helper builds the button and the label of a capture point; the member pointer says which
    // field of the record the button sets. The click handler copies what it needs, as the locals
    // are gone when it runs.
    auto addCapture = [&](const QString& text, const QString& name, float AxisConfig::*point) {
        auto* button = new QPushButton(text, group);
        button->setObjectName(name + QStringLiteral("Btn_") + n);
        QLabel* label = helistyle::monoLabel(QStringLiteral("--"), group);
        label->setObjectName(name + QStringLiteral("Label_") + n);
        captureButtons.append(button);
        captures->addWidget(button);
        captures->addWidget(label);
        captures->addSpacing(8);
        connect(button, &QPushButton::clicked, this, [this, fn, point, label] { capture(fn, point, label); });
        return label;
    };
    w.minLabel = addCapture(tr("Set Min"), QStringLiteral("setMin"), &AxisConfig::inputMin);
    if (hasCenter)
        w.centerLabel = addCapture(tr("Set Center"), QStringLiteral("setCenter"), &AxisConfig::inputCenter);
    w.maxLabel = addCapture(tr("Set Max"), QStringLiteral("setMax"), &AxisConfig::inputMax);
    captures->addStretch(1);

    w.reverse = new QCheckBox(tr("Reverse direction"), group);
    w.reverse->setObjectName(QStringLiteral("reverseCheck_") + n);
    grid->addWidget(w.reverse, 2, 0, 1, 3);
    connect(w.reverse, &QCheckBox::toggled, this, [this, fn](bool on) { record(fn).inverted = on; });

    grid->addWidget(new QLabel(tr("Deadzone"), group), 3, 0);
    w.deadzone = new QSlider(Qt::Horizontal, group);
    w.deadzone->setObjectName(QStringLiteral("deadzoneSlider_") + n);
    // Sliders work in whole numbers, so the limits and values are held in hundredths: position 15
    // stores 0.15. Taking the range from the shared limits keeps the slider within them.
    constexpr auto deadzone = responselimits::scaled(responselimits::kDeadzone, 100);
    w.deadzone->setRange(deadzone.low, deadzone.high);
    grid->addWidget(w.deadzone, 3, 1);
    w.deadzoneLabel = helistyle::monoLabel(deadzoneText(0), group);
    w.deadzoneLabel->setObjectName(QStringLiteral("deadzoneLabel_") + n);
    grid->addWidget(w.deadzoneLabel, 3, 2);
    // Writes the setting and its label together. setSettings() blocks this signal and has to set
    // the label itself.
    connect(w.deadzone, &QSlider::valueChanged, this, [this, fn](int k) {
        record(fn).deadzone = float(k) / 100.0f;
        functions[size_t(fn)].deadzoneLabel->setText(deadzoneText(k));
    });

    grid->addWidget(new QLabel(tr("Sensitivity"), group), 4, 0);
    w.sensitivity = new QSlider(Qt::Horizontal, group);
    w.sensitivity->setObjectName(QStringLiteral("sensitivitySlider_") + n);
    // The same scale of hundredths as the dead zone: 100 stands for an exponent of 1.0.
    constexpr auto sensitivity = responselimits::scaled(responselimits::kCurveExponent, 100);
    w.sensitivity->setRange(sensitivity.low, sensitivity.high);
    grid->addWidget(w.sensitivity, 4, 1);
    w.sensitivityLabel = helistyle::monoLabel(sensitivityText(100), group);
    w.sensitivityLabel->setObjectName(QStringLiteral("sensitivityLabel_") + n);
    grid->addWidget(w.sensitivityLabel, 4, 2);
    connect(w.sensitivity, &QSlider::valueChanged, this, [this, fn](int k) { setSensitivity(fn, k); });

    if (hasCenter) {
        // The warning and the button under it belong together: showRangeFault() shows or hides
        // both, and leaves functions without them alone.
        w.rangeWarning = makeWarningLabel(QStringLiteral("rangeWarning_") + n, group);
        grid->addWidget(w.rangeWarning, 5, 0, 1, 3);
        w.fullRange = new QPushButton(tr("Use the full range"), group);
        w.fullRange->setObjectName(QStringLiteral("fullRangeBtn_") + n);
        w.fullRange->hide();
        // Restores the output range to 0 .. 1 and then asks the check again, so the warning goes
        // away because the fault is gone and not because the button was pressed.
        connect(w.fullRange, &QPushButton::clicked, this, [this, fn] {
            record(fn).minOutput = 0.0f;
            record(fn).maxOutput = 1.0f;
            showRangeFault(fn);
        });
        grid->addWidget(w.fullRange, 6, 0, 1, 1, Qt::AlignLeft);
    }
    return group;
}

void HelicopterConfigDialog::showRangeFault(int fn)
{
    const FunctionWidgets& w = functions[size_t(fn)];
    if (!w.rangeWarning)
        return;
    // kControls turns the function number into the control the check expects, so its order has to
    // match the Function enum. No fault gives an empty result, which hides both widgets.
    const auto fault = outputRangeFault(m_settings, kControls[fn]);
    w.rangeWarning->setText(fault ? fault->text() : QString());
    w.rangeWarning->setVisible(bool(fault));
    w.fullRange->setVisible(bool(fault));
}

void HelicopterConfigDialog::accept()
{
    // The remote API refuses such a range too, and the helicopter would not
    // start with it.
    if (const auto fault = outputRangeFault(m_settings)) {
        velt::MessageBox::warning(this, tr("Output Range"), fault->text());
        // Without QDialog::accept() the dialog stays open with the working copy intact, so the
        // range can be put right and accepted again.
        return;
    }
    QDialog::accept();
}

// In flight the sticks are wherever the pilot holds them: a point taken
// there would leave a centred stick commanding a roll once saved.
bool HelicopterConfigDialog::captureAllowed() const
{
    // The lock needs both conditions: capturing stays open while transmission is stopped, while
    // another mode is running, and without a controller.
    return !controller || !(controller->isRunning() && controller->isHelicopterMode());
}

void HelicopterConfigDialog::updateCaptureLock()
{
    const bool allowed = captureAllowed();
    // as_const keeps the loop from detaching the Qt list just to read it.
    for (QPushButton* button : std::as_const(captureButtons))
        button->setEnabled(allowed);
    if (captureLockHint)
        captureLockHint->setVisible(!allowed);
}

void HelicopterConfigDialog::capture(int fn, float AxisConfig::*point, QLabel* label)
{
    // Asked again at the click, since the buttons' state is refreshed only when runningChanged
    // arrives, while this depends on the mode as well.
    if (!captureAllowed())
        return;
    // A device that is not there, or an axis it has not reported since it
    // opened, has no position to take: the bar shows a stand-in.
    const QString problem = heliinput::captureProblem(m_settings, heliinput::Control(fn), deviceFor(fn));
    if (!problem.isEmpty()) {
        velt::Toast::show(this, problem);
        return;
    }
    // The same reading that drives the bars, so the stored point is the position the pilot sees
    // there.
    const float v = readValue(fn);
    AxisConfig& r = record(fn);
    r.*point = v;
    // One captured point is enough to switch the function's calibration on. The other points keep
    // the values the record already holds.
    r.useCalibration = true;
    label->setText(captureText(v));
}

void HelicopterConfigDialog::setSensitivity(int fn, int value)
{
    AxisConfig& r = record(fn);
    r.curveExponent = float(value) / 100.0f;
    // At 150 the exponent is 1.5 and the curve is on; at 105 the exponent is stored as 1.05 but
    // the curve stays off. The small band above 100 keeps a slider just off its middle linear.
    r.curve = value > kLinearSensitivityMax ? 1 : 0;
    functions[size_t(fn)].sensitivityLabel->setText(sensitivityText(value));
}

// Loading ----------------------------------------------------------------------------

void HelicopterConfigDialog::setSettings(const HelicopterConfig& settings)
{
    // The copy comes first, because record() and axisField() below read from it. The signals are
    // then blocked while the widgets take their values; otherwise loading would write the rounded
    // widget values back into the copy.
    m_settings = settings;
    for (int fn = 0; fn < 4; ++fn) {
        FunctionWidgets& w = functions[size_t(fn)];
        const AxisConfig& r = record(fn);
        {
            // An axis no entry offers leaves the combo as it was; the copy keeps it.
            const QSignalBlocker block(w.axisCombo);
            const int index = w.axisCombo->findData(axisField(fn));
            if (index >= 0)
                w.axisCombo->setCurrentIndex(index);
        }
        {
            const QSignalBlocker block(w.reverse);
            w.reverse->setChecked(r.inverted);
        }
        {
            const QSignalBlocker block(w.deadzone);
            // A dead zone of 0.123 shows as 12, and an unblocked slider would store 0.12 in its
            // place.
            const int percent = int(std::lround(double(r.deadzone) * 100.0));
            w.deadzone->setValue(percent);
            // Set by hand because the blocked signal would have done it. The label gives the
            // record's percentage even where the slider stops at its limit.
            w.deadzoneLabel->setText(deadzoneText(percent));
        }
        {
            const QSignalBlocker block(w.sensitivity);
            // A linear record shows 100, whatever exponent it carries; the exponent itself stays
            // in the copy until the slider is moved.
            const int value = r.curve != 0 ? int(std::lround(double(r.curveExponent) * 100.0)) : 100;
            w.sensitivity->setValue(value);
            w.sensitivityLabel->setText(sensitivityText(value));
        }
        // Until calibration is in use the points were not captured here, so dashes stand in for
        // their numbers.
        const QString none = QStringLiteral("--");
        w.minLabel->setText(r.useCalibration ? captureText(r.inputMin) : none);
        // Null for the throttle, which has no centre point.
        if (w.centerLabel)
            w.centerLabel->setText(r.useCalibration ? captureText(r.inputCenter) : none);
        w.maxLabel->setText(r.useCalibration ? captureText(r.inputMax) : none);
        showRangeFault(fn);
    }
    {
        // The toggled handler would also fill a negative second pedal axis from the combo, and
        // loading must leave the record as it came.
        const QSignalBlocker block(twoPedalsCheck);
        twoPedalsCheck->setChecked(m_settings.pedalsDifferential);
    }
    // A negative axis has no entry, so the combo keeps its selection; that becomes the setting
    // once the two pedal option is ticked.
    if (m_settings.pedalsAxis2 >= 0) {
        const QSignalBlocker block(rightPedalCombo);
        const int index = rightPedalCombo->findData(m_settings.pedalsAxis2);
        if (index >= 0)
            rightPedalCombo->setCurrentIndex(index);
    }
    // Needed here because the blocked checkbox did not report its new state; shows or hides the
    // right pedal row to match the loaded record.
    updatePedalLabels();
}

} // namespace quorvex
