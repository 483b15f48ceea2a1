#include "motion/wheelffbdialog.h"

#include "controller/quorvexcontroller.h"
#include "motion/ffbbar.h"
#include "motion/motiondialogparts.h"
#include "veltui/dialogchrome.h"
#include "veltui/theme.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quorvex {

namespace {

// One row per field of the wheel's check, in the check's field order.
const char* const kRowNames[WheelFfbDialog::kCheckRows] = {
    QT_TRANSLATE_NOOP("quorvex::WheelFfbDialog", "Wheel detected"),
    QT_TRANSLATE_NOOP("quorvex::WheelFfbDialog", "Force feedback capable"),
    QT_TRANSLATE_NOOP("quorvex::WheelFfbDialog", "Exclusive access"),
    QT_TRANSLATE_NOOP("quorvex::WheelFfbDialog", "Steering FFB axis"),
    QT_TRANSLATE_NOOP("quorvex::WheelFfbDialog", "Constant-force effect"),
};

const QString kGood = QStringLiteral("#12A66A");
const QString kWarning = QStringLiteral("#D98A00");
const QString kBad = QStringLiteral("#E5262B");
const QString kMuted = QStringLiteral("#5B6675");

constexpr int kReceiverRefreshMs = 1000;

QString rowStyle(const QString& color)
{
    return QStringLiteral("color: %1; font-family: 'Geist Mono';").arg(color);
}

QString valueText(int pct)
{
    return QStringLiteral("%1%").arg(pct);
}

// A slider, its read-out and a title in one row of the grid whose columns
// the force bar shares: the bar and the sliders start and end together.
QSlider* addSliderRow(QGridLayout* grid, int row, QWidget* parent, const QString& title, const QString& name,
    int value, QLabel** valueLabel)
{
    grid->addWidget(new QLabel(title, parent), row, 0);
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name + QStringLiteral("Slider"));
    slider->setRange(0, 100);
    slider->setValue(value);
    grid->addWidget(slider, row, 1);
    auto* label = new QLabel(valueText(value), parent);
    label->setObjectName(name + QStringLiteral("Value"));
    label->setStyleSheet(QStringLiteral("color: #0F1720; min-width: 40px;"));
    grid->addWidget(label, row, 2);
    *valueLabel = label;
    return slider;
}

// The stored strengths as whole percent; rounded, so that 0.29 shows 29.
int percentOf(float value)
{
    return int(std::lround(value * 100.0f));
}

} // namespace

WheelFfbDialog::WheelFfbDialog(QuorvexController* controller, QWidget* parent)
    : QDialog(parent), controller(controller)
{
    setWindowTitle(tr("Wheel Force Feedback"));
    setMinimumWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    column->addWidget(velt::label(tr("Compatibility"), "h2", this));
    for (int i = 0; i < kCheckRows; ++i) {
        auto* row = new QLabel(QStringLiteral("•  %1").arg(tr(kRowNames[i])), this);
        row->setObjectName(QStringLiteral("checkRow%1").arg(i));
        row->setStyleSheet(rowStyle(kMuted));
        column->addWidget(row);
        rowLabels[i] = row;
    }

    verdictLabel = new QLabel(tr("Run a check…"), this);
    verdictLabel->setObjectName(QStringLiteral("verdictLabel"));
    verdictLabel->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold; color: #5B6675;"));
    verdictLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(verdictLabel);

    auto* recheck = new QPushButton(tr("Re-check"), this);
    recheck->setObjectName(QStringLiteral("recheckButton"));
    connect(recheck, &QPushButton::clicked, this, &WheelFfbDialog::runCheck);
    auto* recheckRow = new QHBoxLayout;
    recheckRow->addStretch(1);
    recheckRow->addWidget(recheck);
    recheckRow->addStretch(1);
    column->addLayout(recheckRow);

    // The verdict is the wheel's; whether the car sends what the force is
    // made from is a check of its own, below it.
    receiverLabel = new QLabel(this);
    receiverLabel->setObjectName(QStringLiteral("receiverLabel"));
    receiverLabel->setWordWrap(true);
    column->addWidget(receiverLabel);
    updateReceiverRow();

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E6EAF0;"));
    column->addWidget(line);

    auto* levels = new QGridLayout;
    levels->setHorizontalSpacing(12);
    levels->setVerticalSpacing(14);
    levels->setColumnStretch(1, 1);
    auto* forceTitle = new QLabel(tr("Force"), this);
    forceTitle->setStyleSheet(QStringLiteral("color: #5B6675;"));
    levels->addWidget(forceTitle, 0, 0);
    ffbBar = new FfbBar(this);
    ffbBar->setObjectName(QStringLiteral("ffbBar"));
    levels->addWidget(ffbBar, 0, 1);

    // Start values go in before the sliders are connected: opening the
    // dialog writes nothing to the controller.
    const int strength = controller ? percentOf(controller->wheelFfbStrength()) : 35;
    const int centering = controller ? percentOf(controller->wheelCentering()) : 50;
    strengthSlider = addSliderRow(
        levels, 1, this, tr("Strength"), QStringLiteral("strength"), strength, &strengthValueLabel);
    centeringSlider = addSliderRow(
        levels, 2, this, tr("Centering"), QStringLiteral("centering"), centering, &centeringValueLabel);
    column->addLayout(levels);

    motiondialog::addNote(column, tr("Return-to-center spring (replaces the wheel's built-in centering)."),
        QStringLiteral("color: #5B6675; font-size: 9pt;"), this);

    auto* testRow = new QHBoxLayout;
    testLeftButton = new QPushButton(tr("◀ Test Left"), this);
    testLeftButton->setObjectName(QStringLiteral("testLeftButton"));
    testRightButton = new QPushButton(tr("Test Right ▶"), this);
    testRightButton->setObjectName(QStringLiteral("testRightButton"));
    testRow->addWidget(testLeftButton);
    testRow->addWidget(testRightButton);
    column->addLayout(testRow);

    enableButton = new QPushButton(tr("Enable FFB from car telemetry"), this);
    enableButton->setObjectName(QStringLiteral("enableButton"));
    enableButton->setCheckable(true);
    velt::setPropertyAndRepolish(enableButton, "danger", false);
    velt::setPropertyAndRepolish(enableButton, "primary", true);
    if (controller && controller->ffbEnabled()) {
        enableButton->setChecked(true);
        enableButton->setText(tr("FFB ON — streaming from car (click to stop)"));
    }
    column->addWidget(enableButton);

    motiondialog::addNote(column,
        tr("Direct-drive bases are strong — start at low strength and increase gradually."),
        QStringLiteral("color: #D98A00; font-size: 9pt;"), this);
    motiondialog::addCloseRow(column, this);

    pulseTimer = new QTimer(this);
    pulseTimer->setSingleShot(true);
    pulseTimer->setInterval(kPulseMs);

    connect(strengthSlider, &QSlider::valueChanged, this, &WheelFfbDialog::onStrengthChanged);
    connect(centeringSlider, &QSlider::valueChanged, this, &WheelFfbDialog::onCenteringChanged);
    connect(enableButton, &QPushButton::toggled, this, &WheelFfbDialog::onEnableToggled);
    connect(testLeftButton, &QPushButton::clicked, this, [this] { pulse(-kPulseShare); });
    connect(testRightButton, &QPushButton::clicked, this, [this] { pulse(kPulseShare); });
    connect(pulseTimer, &QTimer::timeout, this, &WheelFfbDialog::endPulse);

    if (controller) {
        connect(controller, &QuorvexController::receiverFfbStateChanged, this,
            &WheelFfbDialog::updateReceiverRow);
        auto* receiverTimer = new QTimer(this);
        connect(receiverTimer, &QTimer::timeout, this, &WheelFfbDialog::updateReceiverRow);
        receiverTimer->start(kReceiverRefreshMs);
        // The level as the controller reports it, before the strength.
        FfbBar* bar = ffbBar;
        connect(
            controller, &QuorvexController::ffbLevelReceived, bar, [bar](float ffb) { bar->setLevel(ffb); });
    }

    velt::applyDialogChrome(this, QString());
}

WheelFfbDialog::~WheelFfbDialog()
{
    // Torn down without closing (the window went first): a test force must
    // still end.
    if (pulseTimer->isActive() && controller)
        controller->testWheelForce(0.0f);
}

void WheelFfbDialog::done(int r)
{
    // A test force never outlives the dialog. While streaming, the next
    // force-feedback tick takes the wheel over again.
    if (controller && (!controller->ffbEnabled() || pulseTimer->isActive())) {
        pulseTimer->stop();
        controller->testWheelForce(0.0f);
    }
    QDialog::done(r);
}

void WheelFfbDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    runCheck();
}

void WheelFfbDialog::runCheck()
{
    if (!controller)
        return;
    const FfbCheck check = controller->checkWheelFfb();
    setRow(0, check.enumerated, tr(kRowNames[0]));
    setRow(1, check.ffbCapable, tr(kRowNames[1]));
    setRow(2, check.exclusive, tr(kRowNames[2]));
    setRow(3, check.hasFfbAxis, tr(kRowNames[3]));
    setRow(4, check.constantForce,
        check.constantForce ? tr(kRowNames[4])
                            : QStringLiteral("%1  [err 0x%2]")
                                  .arg(tr(kRowNames[4]))
                                  .arg(quint32(check.errorCode), 8, 16, QLatin1Char('0')));

    const bool full =
        check.enumerated && check.ffbCapable && check.exclusive && check.hasFfbAxis && check.constantForce;
    QString verdict;
    QString color;
    if (full) {
        verdict = tr("FULL — the wheel is ready for force feedback");
        color = kGood;
    } else if (check.ffbCapable && !check.exclusive) {
        verdict = tr("PARTIAL — close other sim software (it holds the wheel)");
        color = kWarning;
    } else if (check.ffbCapable) {
        verdict = tr("PARTIAL — limited support");
        color = kWarning;
    } else if (check.enumerated) {
        verdict = tr("INCOMPATIBLE — no force feedback");
        color = kBad;
    } else {
        verdict = tr("No wheelbase connected");
        color = kBad;
    }
    if (!check.constantForce && !check.diag.isEmpty())
        verdict += QStringLiteral("\n%1").arg(check.diag);
    wheelFull = full;
    wheelVerdict = verdict;
    wheelColor = color;
    showVerdict();

    enableButton->setEnabled(full);
    testLeftButton->setEnabled(full);
    testRightButton->setEnabled(full);
}

void WheelFfbDialog::setRow(int index, bool ok, const QString& text)
{
    if (index < 0 || index >= kCheckRows)
        return;
    rowLabels[index]->setText(
        QStringLiteral("%1  %2").arg(ok ? QStringLiteral("✓") : QStringLiteral("✗"), text));
    rowLabels[index]->setStyleSheet(rowStyle(ok ? kGood : kBad));
}

void WheelFfbDialog::onEnableToggled(bool on)
{
    if (!controller)
        return;
    if (on) {
        if (controller->enableFfb()) {
            enableButton->setText(tr("FFB ON — streaming from car (click to stop)"));
        } else {
            enableButton->setChecked(false); // runs the off branch at once
            verdictLabel->setText(tr("Could not enable FFB — re-check the wheel."));
        }
        return;
    }
    controller->disableFfb();
    enableButton->setText(tr("Enable FFB from car telemetry"));
}

void WheelFfbDialog::onStrengthChanged(int pct)
{
    if (controller)
        controller->setWheelFfbStrength(float(pct) / 100.0f);
    strengthValueLabel->setText(valueText(pct));
}

void WheelFfbDialog::onCenteringChanged(int pct)
{
    if (controller)
        controller->setWheelCentering(float(pct) / 100.0f);
    centeringValueLabel->setText(valueText(pct));
}

void WheelFfbDialog::pulse(float level)
{
    if (!controller)
        return;
    controller->testWheelForce(float(strengthSlider->value()) / 100.0f * level);
    pulseTimer->start();
}

void WheelFfbDialog::endPulse()
{
    if (controller)
        controller->testWheelForce(0.0f);
}

void WheelFfbDialog::updateReceiverRow()
{
    const ReceiverFfbState state = controller ? controller->receiverFfbState() : ReceiverFfbState::Unknown;
    QString text;
    QString color = kMuted;
    switch (state) {
    case ReceiverFfbState::Unknown:
        text = tr("•  Receiver: start transmission to check");
        break;
    case ReceiverFfbState::Checking:
        text = tr("…  Receiver: waiting for car motion");
        break;
    case ReceiverFfbState::Detected:
        text = tr("✓  Receiver with FFB (car motion telemetry)");
        if (controller->motionFrameRate() > 0.0f) {
            text += tr(" · %1 frames/s · %2% lost")
                        .arg(std::lround(controller->motionFrameRate()))
                        .arg(std::lround(controller->motionLossPercent()));
        }
        color = kGood;
        break;
    case ReceiverFfbState::Missing:
        text =
            tr("✗  Receiver sends no car motion. On a ZEL receiver V4, connect it to this PC by USB once to "
               "switch it on.");
        color = kBad;
        break;
    }
    receiverLabel->setText(text);
    receiverLabel->setStyleSheet(rowStyle(color));
    showVerdict();
}

void WheelFfbDialog::showVerdict()
{
    if (wheelVerdict.isEmpty())
        return;
    QString verdict = wheelVerdict;
    QString color = wheelColor;
    // A ready wheel under a car that sends no motion has no force to play.
    if (wheelFull && controller && controller->receiverFfbState() == ReceiverFfbState::Missing) {
        verdict = tr("WHEEL READY — but the car sends no motion, so there is no force to feel yet");
        color = kWarning;
    }
    verdictLabel->setText(verdict);
    verdictLabel->setWordWrap(true);
    verdictLabel->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold; color: %1;").arg(color));
}

} // namespace quorvex
