// The Calibration view: per-axis response and input calibration, edited in
// the working record and previewed through the transmit loop's own shaping.

#include "dialogs/axisconfigdialog.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/dialoghelp.h"
#include "profiles/outputrange.h"
#include "profiles/responselimits.h"
#include "veltui/elidingcombobox.h"
#include "veltui/messagebox.h"
#include "veltui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace quorvex {

namespace {

const char* const kValueStyle = "color: #0F1720; font-family: 'Geist Mono';";
// The output number and the output bar's chunk share one green, so the two read as a pair; change
// both colours together.
const char* const kOutputValueStyle = "color: #12A66A; font-family: 'Geist Mono';";
const char* const kOutputChunk = "QProgressBar::chunk { background: #12A66A; }";

QString percentText(int value)
{
    // The second percent sign has no digit after it, so arg() leaves it as plain text: 15 becomes
    // "15%".
    return QStringLiteral("%1%").arg(value);
}

QString decimals(double value, int places)
{
    return QString::number(value, 'f', places);
}

QLabel* valueLabel(const QString& text, const char* style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QLatin1String(style));
    // A fixed minimum width keeps the column from jumping when a live value changes length, such
    // as from "0.500" to "-0.500".
    label->setMinimumWidth(60);
    return label;
}

// Objects named "<role>_<axis>", for the snapshot list and tests.
void nameFor(QObject* object, const char* role, int axis)
{
    // The brake's raw bar, for example, becomes "rawBar_2". Renaming a role changes what a lookup
    // by object name finds.
    object->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(role)).arg(axis));
}

QProgressBar* previewBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // A progress bar holds whole numbers, so values are shown in thousandths. This signed range is
    // a starting point; updateAxisPreview() sets the one that fits the axis before each value.
    bar->setRange(-1000, 1000);
    bar->setValue(0);
    bar->setFormat(QString());
    bar->setTextVisible(false);
    return bar;
}

} // namespace

// Returns a reference into the working record, so assigning through it edits what settings() hands
// out. An index outside 0 to 2 falls through to the clutch instead of failing, so a caller with an
// unchecked index has to test it first, as setCalibrationPoint() does.
AxisConfig& AxisConfigDialog::axisConfig(int index)
{
    switch (index) {
    case 0:
        return m_settings.steering;
    case 1:
        return m_settings.throttle;
    case 2:
        return m_settings.brake;
    default:
        return m_settings.clutch;
    }
}

// Reads the controller's present value for the axis, before the working record's response is
// applied. Unlike axisConfig(), an unknown index gives a neutral 0 here.
float AxisConfigDialog::currentInput(int index) const
{
    switch (index) {
    case 0:
        return controller->steering();
    case 1:
        return controller->throttle();
    case 2:
        return controller->brake();
    case 3:
        return controller->clutch();
    default:
        return 0.0f;
    }
}

// Builds one page and stores its controls in axes[i], which the slots and setSettings() then use.
// Each control gets its value before its signal is connected: a slot running this early would
// reach updateAxisPreview() while the preview bars, made last, are still null. The page is
// returned without a parent, so the caller has to take ownership.
QWidget* AxisConfigDialog::createAxisTab(int i)
{
    AxisWidgets& w = axes[size_t(i)];
    const AxisConfig& cfg = axisConfig(i);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("axisTab_%1").arg(i));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);

    auto* settingsBox = new QGroupBox(tr("Settings"), page);
    auto* grid = new QGridLayout(settingsBox);
    grid->setSpacing(8);
    w.invert = new QCheckBox(tr("Invert Axis"), settingsBox);
    nameFor(w.invert, "invertAxisCheck", i);
    w.invert->setChecked(cfg.inverted);
    connect(w.invert, &QCheckBox::toggled, this, [this, i](bool on) { onInvertChanged(i, on); });
    grid->addWidget(w.invert, 0, 0, 1, 3);
    // For the steering these pointers stay null, which is why setSettings() tests deadzone and the
    // slots test their label or slider before use.
    if (i != 0) {
        // Creates a caption, slider and value label in one grid row. The slider and label
        // parameters are references to the pointers in axes[i], so the call fills them in. The
        // connected lambda copies i and slot because it outlives this function, while the helper
        // itself may capture by reference.
        auto addSlider = [&](int row, const QString& caption, int min, int max, int value, QSlider*& slider,
                             QLabel*& label, const QString& text, void (AxisConfigDialog::*slot)(int, int),
                             const char* role) {
            grid->addWidget(new QLabel(caption, settingsBox), row, 0);
            slider = new QSlider(Qt::Horizontal, settingsBox);
            nameFor(slider, role, i);
            // The range has to come before the value. A new QSlider spans 0 to 99, so a value of
            // 100 set first would be cut to 99.
            slider->setRange(min, max);
            slider->setValue(value);
            grid->addWidget(slider, row, 1);
            label = new QLabel(text, settingsBox);
            label->setObjectName(QStringLiteral("%1Label_%2").arg(QLatin1String(role)).arg(i));
            label->setMinimumWidth(40);
            grid->addWidget(label, row, 2);
            connect(slider, &QSlider::valueChanged, this, [this, i, slot](int v) { (this->*slot)(i, v); });
        };
        // The ranges the remote API holds a client to as well.
        constexpr auto deadzoneRange = responselimits::scaled(responselimits::kDeadzone, 100);
        constexpr auto outputRange = responselimits::scaled(responselimits::kOutput, 100);
        // The exponent slider counts in tenths because QSlider has no fractions: 2.5 is position
        // 25. onExponentChanged() divides by the same 10, so the two factors must change together.
        constexpr auto exponentRange = responselimits::scaled(responselimits::kCurveExponent, 10);
        // Rounded to the nearest whole percent, so a stored 0.127 shows as 13%. Building the page
        // leaves the record at 0.127, since the slider is not connected yet.
        const int deadzone = qRound(cfg.deadzone * 100);
        addSlider(1, tr("Deadzone:"), deadzoneRange.low, deadzoneRange.high, deadzone, w.deadzone,
            w.deadzoneLabel, percentText(deadzone), &AxisConfigDialog::onDeadzoneChanged, "deadzoneSlider");
        const int minOutput = qRound(cfg.minOutput * 100);
        addSlider(2, tr("Min Output:"), outputRange.low, outputRange.high, minOutput, w.minOutput,
            w.minOutputLabel, percentText(minOutput), &AxisConfigDialog::onMinOutputChanged,
            "minOutputSlider");
        const int maxOutput = qRound(cfg.maxOutput * 100);
        addSlider(3, tr("Max Output:"), outputRange.low, outputRange.high, maxOutput, w.maxOutput,
            w.maxOutputLabel, percentText(maxOutput), &AxisConfigDialog::onMaxOutputChanged,
            "maxOutputSlider");

        grid->addWidget(new QLabel(tr("Curve:"), settingsBox), 4, 0);
        w.curve = new velt::ElidingComboBox(settingsBox);
        nameFor(w.curve, "curveCombo", i);
        // The position in this list is the number stored in AxisConfig::curve, so entries must not
        // be reordered. Index 0, Linear, is also the one that switches the exponent slider off.
        w.curve->addItems({tr("Linear"), tr("Exponential"), tr("Logarithmic")});
        w.curve->setCurrentIndex(cfg.curve);
        connect(w.curve, &QComboBox::currentIndexChanged, this, [this, i](int c) { onCurveChanged(i, c); });
        grid->addWidget(w.curve, 4, 1, 1, 2);

        addSlider(5, tr("Exponent:"), exponentRange.low, exponentRange.high, qRound(cfg.curveExponent * 10),
            w.exponent, w.exponentLabel, decimals(cfg.curveExponent, 1), &AxisConfigDialog::onExponentChanged,
            "exponentSlider");
        // The exponent has no part in a linear curve. onCurveChanged() and setSettings() keep the
        // same rule.
        w.exponent->setEnabled(cfg.curve != 0);
    }
    w.rangeWarning = makeWarningLabel(QStringLiteral("rangeWarning_%1").arg(i), settingsBox);
    grid->addWidget(w.rangeWarning, 6, 0, 1, 3);
    if (i == 0) {
        w.fullRange = new QPushButton(tr("Use the full range"), settingsBox);
        nameFor(w.fullRange, "fullRangeBtn", i);
        connect(w.fullRange, &QPushButton::clicked, this, [this, i] {
            // The steering has no output sliders, so the button writes the record directly. The
            // fault is then worked out again from the new range, which decides whether the warning
            // and this button stay visible.
            AxisConfig& steering = axisConfig(i);
            steering.minOutput = 0.0f;
            steering.maxOutput = 1.0f;
            showRangeFault(i);
            updateAxisPreview(i);
        });
        grid->addWidget(w.fullRange, 7, 0, 1, 1, Qt::AlignLeft);
    }
    // Has to follow the creation of the warning label and, for the steering, the button, since it
    // sets the visibility of both.
    showRangeFault(i);
    layout->addWidget(settingsBox);

    auto* calibrationBox = new QGroupBox(tr("Input Calibration"), page);
    auto* calGrid = new QGridLayout(calibrationBox);
    calGrid->setSpacing(8);
    w.calibration = new QCheckBox(tr("Enable Input Calibration"), calibrationBox);
    nameFor(w.calibration, "calibrationCheck", i);
    w.calibration->setChecked(cfg.useCalibration);
    connect(
        w.calibration, &QCheckBox::toggled, this, [this, i](bool on) { onCalibrationEnabledChanged(i, on); });
    calGrid->addWidget(w.calibration, 0, 0, 1, 4);
    // Creates a caption, value label and capture button in one row, filling the pointers in
    // axes[i] through the reference parameters. It returns the caption, which has no field in
    // AxisWidgets, so that the centre row can be hidden as a whole.
    auto addCalibrationRow = [&](int row, const QString& caption, float value, QLabel*& label,
                                 QPushButton*& button, const QString& buttonText,
                                 void (AxisConfigDialog::*slot)(int), const char* role) {
        auto* captionLabel = new QLabel(caption, calibrationBox);
        calGrid->addWidget(captionLabel, row, 0);
        label = valueLabel(decimals(value, 3), kValueStyle, calibrationBox);
        nameFor(label, role, i);
        calGrid->addWidget(label, row, 1);
        button = new QPushButton(buttonText, calibrationBox);
        button->setObjectName(QStringLiteral("%1Btn_%2").arg(QLatin1String(role)).arg(i));
        // The points can be captured only while calibration is on; onCalibrationEnabledChanged()
        // and setSettings() update this later.
        button->setEnabled(cfg.useCalibration);
        connect(button, &QPushButton::clicked, this, [this, i, slot] { (this->*slot)(i); });
        calGrid->addWidget(button, row, 2);
        return captionLabel;
    };
    addCalibrationRow(1, tr("Min:"), cfg.inputMin, w.minValue, w.setMin, tr("Set Min"),
        &AxisConfigDialog::onCalibrateMin, "calibrationMin");
    addCalibrationRow(2, tr("Max:"), cfg.inputMax, w.maxValue, w.setMax, tr("Set Max"),
        &AxisConfigDialog::onCalibrateMax, "calibrationMax");
    QLabel* centerCaption = addCalibrationRow(3, tr("Center:"), cfg.inputCenter, w.centerValue, w.setCenter,
        tr("Set Center"), &AxisConfigDialog::onCalibrateCenter, "calibrationCenter");
    // Only a centred axis has a centre to calibrate.
    for (QWidget* centerWidget : {static_cast<QWidget*>(centerCaption), static_cast<QWidget*>(w.centerValue),
             static_cast<QWidget*>(w.setCenter)})
        centerWidget->setVisible(i == 0);
    layout->addWidget(calibrationBox);

    auto* previewBox = new QGroupBox(tr("Live Preview"), page);
    auto* previewGrid = new QGridLayout(previewBox);
    previewGrid->setSpacing(8);
    previewGrid->setColumnStretch(1, 1);
    previewGrid->addWidget(new QLabel(tr("Raw Input:"), previewBox), 0, 0);
    w.rawBar = previewBar(previewBox);
    nameFor(w.rawBar, "rawBar", i);
    previewGrid->addWidget(w.rawBar, 0, 1);
    w.rawValue = valueLabel(QStringLiteral("0.000"), kValueStyle, previewBox);
    nameFor(w.rawValue, "rawValue", i);
    previewGrid->addWidget(w.rawValue, 0, 2);
    previewGrid->addWidget(new QLabel(tr("Output:"), previewBox), 1, 0);
    w.outputBar = previewBar(previewBox);
    nameFor(w.outputBar, "outputBar", i);
    w.outputBar->setStyleSheet(w.outputBar->styleSheet() + QLatin1String(kOutputChunk));
    previewGrid->addWidget(w.outputBar, 1, 1);
    w.outputValue = valueLabel(QStringLiteral("0.000"), kOutputValueStyle, previewBox);
    nameFor(w.outputValue, "outputValue", i);
    previewGrid->addWidget(w.outputValue, 1, 2);
    layout->addWidget(previewBox);
    layout->addStretch(1);
    return page;
}

// Shows the axis's present input and what the working record makes of it, so an edit is visible
// before it is applied. The edit slots call this after writing the record; called earlier, it
// would show the old response.
void AxisConfigDialog::updateAxisPreview(int i)
{
    if (i < 0 || i > 3)
        return;
    const AxisWidgets& w = axes[size_t(i)];
    const float raw = currentInput(i);
    const bool steering = i == 0;
    const float out = QuorvexController::applyAxisCalibration(axisConfig(i), raw, steering);
    // The range is set before the value because QProgressBar ignores a value outside its range.
    // Steering is signed on both bars: -0.25 gives -250.
    if (steering) {
        w.rawBar->setRange(-1000, 1000);
        w.outputBar->setRange(-1000, 1000);
        w.rawBar->setValue(int(raw * 1000.0f));
    } else {
        w.rawBar->setRange(0, 1000);
        w.outputBar->setRange(0, 1000);
        // A pedal's raw value runs from -1 to 1 and is moved onto 0 to 1000: -1 gives 0, 0 gives
        // 500 and 1 gives 1000. The number beside the bar keeps the unshifted value, so a
        // half-filled bar reads "0.000".
        w.rawBar->setValue(int((raw + 1.0f) * 0.5f * 1000.0f));
    }
    // No shift is needed here, even for a pedal: its shaped output is drawn on a scale from 0 to
    // 1, so 0.25 gives 250.
    w.outputBar->setValue(int(out * 1000.0f));
    w.rawValue->setText(decimals(raw, 3));
    w.outputValue->setText(decimals(out, 3));
}

// Checks the one axis against the working record, so the caller must have stored the new value
// already. Without a fault the text is cleared and the label hidden.
void AxisConfigDialog::showRangeFault(int i)
{
    const AxisWidgets& w = axes[size_t(i)];
    const auto fault = outputRangeFault(m_settings, i);
    w.rangeWarning->setText(fault ? fault->text() : QString());
    w.rangeWarning->setVisible(bool(fault));
    // Null for the pedals, whose sliders already let the user correct the range.
    if (w.fullRange)
        w.fullRange->setVisible(bool(fault));
}

bool AxisConfigDialog::rangesRefused()
{
    // The remote API refuses these too: nothing stores a range that breaks
    // its rule.
    const auto fault = outputRangeFault(m_settings);
    // Checks the whole record rather than one axis, so a fault on a tab that is not in view is
    // reported too.
    if (fault)
        velt::MessageBox::warning(this, tr("Output Range"), fault->text());
    return bool(fault);
}

// Edits ------------------------------------------------------------------------

void AxisConfigDialog::onInvertChanged(int index, bool checked)
{
    axisConfig(index).inverted = checked;
    updateAxisPreview(index);
}

void AxisConfigDialog::onDeadzoneChanged(int index, int value)
{
    // The slider counts whole percents and the record holds a fraction: 15 is stored as 0.15.
    axisConfig(index).deadzone = float(value) / 100.0f;
    if (QLabel* label = axes[size_t(index)].deadzoneLabel)
        label->setText(percentText(value));
    updateAxisPreview(index);
}

void AxisConfigDialog::onMinOutputChanged(int index, int value)
{
    // The value is stored even when it breaks the range rule. Minimum and maximum move one at a
    // time, so a pair may be wrong for a moment on the way to a good one; the warning marks it,
    // and rangesRefused() reports it.
    axisConfig(index).minOutput = float(value) / 100.0f;
    if (QLabel* label = axes[size_t(index)].minOutputLabel)
        label->setText(percentText(value));
    showRangeFault(index);
    updateAxisPreview(index);
}

void AxisConfigDialog::onMaxOutputChanged(int index, int value)
{
    axisConfig(index).maxOutput = float(value) / 100.0f;
    if (QLabel* label = axes[size_t(index)].maxOutputLabel)
        label->setText(percentText(value));
    // Comes after the write above, as the check reads the range from the record.
    showRangeFault(index);
    updateAxisPreview(index);
}

void AxisConfigDialog::onCurveChanged(int index, int curveIndex)
{
    axisConfig(index).curve = curveIndex;
    // Only the slider is switched off for a linear curve. The stored exponent stays, and counts
    // again when another curve is chosen.
    if (QSlider* exponent = axes[size_t(index)].exponent)
        exponent->setEnabled(curveIndex != 0);
    updateAxisPreview(index);
}

void AxisConfigDialog::onExponentChanged(int index, int value)
{
    AxisConfig& cfg = axisConfig(index);
    cfg.curveExponent = float(value) / 10.0f;
    // The label is written from the stored value, so position 25 reads "2.5".
    if (QLabel* label = axes[size_t(index)].exponentLabel)
        label->setText(decimals(cfg.curveExponent, 1));
    updateAxisPreview(index);
}

void AxisConfigDialog::onCalibrationEnabledChanged(int index, bool checked)
{
    axisConfig(index).useCalibration = checked;
    const AxisWidgets& w = axes[size_t(index)];
    // The centre button exists on every tab and is merely hidden for the pedals, so none of the
    // three is null. Switching calibration off leaves the captured points in the record.
    for (QPushButton* button : {w.setMin, w.setMax, w.setCenter})
        button->setEnabled(checked);
    updateAxisPreview(index);
}

// Shared by the three capture buttons: the member pointers choose which field of the record and
// which label take the value. The input is read at the moment of the click, so the user has to be
// holding the control at that position.
void AxisConfigDialog::setCalibrationPoint(int index, float AxisConfig::*point, QLabel* AxisWidgets::*label)
{
    if (index < 0 || index > 3)
        return;
    // Taken as it is: no order between minimum, centre and maximum is kept.
    const float value = currentInput(index);
    // The record keeps full precision while the label shows three places: 0.12345 is stored as it
    // is and reads "0.123".
    axisConfig(index).*point = value;
    (axes[size_t(index)].*label)->setText(decimals(value, 3));
    updateAxisPreview(index);
}

void AxisConfigDialog::onCalibrateMin(int index)
{
    setCalibrationPoint(index, &AxisConfig::inputMin, &AxisWidgets::minValue);
}

void AxisConfigDialog::onCalibrateMax(int index)
{
    setCalibrationPoint(index, &AxisConfig::inputMax, &AxisWidgets::maxValue);
}

void AxisConfigDialog::onCalibrateCenter(int index)
{
    setCalibrationPoint(index, &AxisConfig::inputCenter, &AxisWidgets::centerValue);
}

// Loading ------------------------------------------------------------------------

void AxisConfigDialog::setSettings(const AxisSettings& settings)
{
    // The record is replaced before any control is touched. The controls' slots write into it and
    // draw their preview from it, so assigning it last would undo what they wrote.
    m_settings = settings;
    // The controls write back what they can show (whole percents, tenths of
    // the exponent), so a loaded value ends up as the control holds it.
    for (int i = 0; i < 4; ++i) {
        // A copy, not a reference: the setters below run slots that change the record, while this
        // keeps the values as loaded.
        const AxisConfig cfg = axisConfig(i);
        const AxisWidgets& w = axes[size_t(i)];
        w.invert->setChecked(cfg.inverted);
        if (w.deadzone) {
            w.deadzone->setValue(qRound(cfg.deadzone * 100));
            // Set here as well because setValue() emits nothing when the slider already stands at
            // that value, and the slot would then not refresh the label. Reading the slider back
            // also shows a value cut to its range.
            w.deadzoneLabel->setText(percentText(w.deadzone->value()));
            w.minOutput->setValue(qRound(cfg.minOutput * 100));
            w.minOutputLabel->setText(percentText(w.minOutput->value()));
            w.maxOutput->setValue(qRound(cfg.maxOutput * 100));
            w.maxOutputLabel->setText(percentText(w.maxOutput->value()));
            w.curve->setCurrentIndex(cfg.curve);
            w.exponent->setValue(qRound(cfg.curveExponent * 10));
            // Read from the record rather than the copy, since the slider's slot may just have
            // rounded it: a loaded 2.34 puts the slider at 23 and the record at 2.3.
            w.exponentLabel->setText(decimals(axisConfig(i).curveExponent, 1));
            w.exponent->setEnabled(cfg.curve != 0);
        }
        nameFor(w.calibration, "calibrationCheck", i);
        w.calibration->setChecked(cfg.useCalibration);
        w.minValue->setText(decimals(cfg.inputMin, 3));
        w.maxValue->setText(decimals(cfg.inputMax, 3));
        w.centerValue->setText(decimals(cfg.inputCenter, 3));
        for (QPushButton* button : {w.setMin, w.setMax, w.setCenter})
            button->setEnabled(cfg.useCalibration);
        // Needed even though the output sliders' slots check too: they do not run when no slider
        // moves, and the steering has none.
        showRangeFault(i);
    }
}

void AxisConfigDialog::onResetToDefaults()
{
    for (int i = 0; i < 4; ++i) {
        AxisConfig& cfg = axisConfig(i);
        // Every field but the name returns to its default, calibration points included. The new
        // value is built before the assignment, so the name is read in time.
        cfg = AxisConfig {.name = cfg.name};
    }
    // The rest of the record, outside the four axes, is carried over unchanged. The copy keeps the
    // argument separate from the record that setSettings() and the slots write to.
    const AxisSettings reset = m_settings;
    setSettings(reset);
}

void AxisConfigDialog::onAxisSettingsInfoClicked()
{
    velt::MessageBox box(velt::MessageBox::Information, tr("About Axis Settings"),
        tr("<b>Axis Settings</b><br><br>Configure how each axis (Steering, Throttle, Brake, Clutch) responds "
           "to your input.<br><br><b>Invert Axis:</b><br>Reverses the direction of the axis input.<br><br>"
           "<b>Deadzone:</b><br>Ignores small inputs near the center/rest position. Helps eliminate jitter."
           "<br><br><b>Min Output / Max Output:</b><br>Limits the output range. Use Min Output to reduce "
           "sensitivity, Max Output to limit maximum travel.<br><br><b>Curve:</b><br>- Linear: Direct 1:1 "
           "response<br>- Exponential: Fine control at low inputs, faster at high inputs<br>- Logarithmic: "
           "Fast response at low inputs, finer at high inputs<br><br><b>Exponent:</b><br>Controls curve "
           "intensity (only for Exponential/Logarithmic curves).<br><br><b>Input Calibration:</b><br>"
           "Compensates for hardware that doesn't reach full range. Set Min, Max, and Center (steering only) "
           "values by moving your hardware to those positions.")
            + tr("<br><br><b>Presets:</b><br>The presets on the Mapping tab follow the axis order these "
                 "wheels "
                 "report on other systems. On Linux the same wheel may report its axes in another order: if "
                 "a control does not move its meter, use Detect to find the axis it uses."),
        QDialogButtonBox::Ok, this);
    // The text is written with HTML tags, so the format is stated instead of left to detection.
    box.setTextFormat(Qt::RichText);
    box.exec();
}

} // namespace quorvex
