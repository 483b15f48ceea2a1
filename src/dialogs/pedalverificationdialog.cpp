/*
 * Polls the controller's three pedal values on a timer and draws them as bars, so the user can see
 * that each pedal drives its own axis. Each tick turns a value into a travel of 0 to 1, moves the
 * bar and latches a badge once the pedal has gone far enough. The badges only inform: the start
 * button follows the confirmation box alone. The dialog starts nothing itself, as its accepted or
 * rejected result is the answer for the caller.
 */
#include "dialogs/pedalverificationdialog.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/dialogtiming.h"
#include "veltui/dialogchrome.h"
#include "veltui/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

// A pedal counts as pressed once it travelled past a tenth.
constexpr double kMovedThreshold = 0.1;

} // namespace

PedalVerificationDialog::PedalVerificationDialog(QuorvexController* controller, QWidget* parent)
    : QDialog(parent), controller(controller)
{
    // Parented to the dialog, so it is destroyed along with it and no tick can outlive the bars.
    pollTimer = new QTimer(this);
    buildUi();
    connect(pollTimer, &QTimer::timeout, this, &PedalVerificationDialog::onPollTimer);
    // Started after buildUi, because onPollTimer uses the bars and badges in rows without checking
    // them for null.
    pollTimer->start(DialogTiming::current().liveRefreshMs);
    velt::applyDialogChrome(this, QString());
}

PedalVerificationDialog::~PedalVerificationDialog() = default;

void PedalVerificationDialog::buildUi()
{
    setWindowTitle(tr("Verify pedals before transmitting"));
    setMinimumWidth(420);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);

    auto* explanation = new QLabel(tr("Press each pedal once and make sure the right bar lights up.\n"
                                      "Do not continue if a pedal triggers the wrong axis."),
        this);
    explanation->setWordWrap(true);
    explanation->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 10pt;"));
    layout->addWidget(explanation);

    rows[Throttle] = createPedalRow(tr("Throttle"), QStringLiteral("green"), QStringLiteral("throttle"));
    rows[Brake] = createPedalRow(tr("Brake"), QStringLiteral("red"), QStringLiteral("brake"));
    rows[Clutch] = createPedalRow(tr("Clutch"), QStringLiteral("blue"), QStringLiteral("clutch"));
    // createPedalRow returns only the bar and the badge. The bar's parent is the row widget that
    // holds both, so that widget is what goes into the layout.
    for (const PedalRow& row : rows)
        layout->addWidget(row.bar->parentWidget());

    confirmCheck = new QCheckBox(tr("I confirm the pedals are working as I expect."), this);
    confirmCheck->setObjectName(QStringLiteral("confirmCheck"));
    confirmCheck->setStyleSheet(
        QStringLiteral("QCheckBox { padding: 12px 14px; background: #F7F9FB; border-radius: 12px; }"));
    connect(confirmCheck, &QCheckBox::toggled, this, &PedalVerificationDialog::onConfirmToggled);
    layout->addWidget(confirmCheck);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    startButton = new QPushButton(tr("Start Transmission"), this);
    startButton->setObjectName(QStringLiteral("startButton"));
    // Matches the unticked box: toggled is emitted only on a change, so the starting state has to
    // be set here.
    startButton->setEnabled(false);
    velt::setPropertyAndRepolish(startButton, "danger", false);
    velt::setPropertyAndRepolish(startButton, "primary", true);
    connect(startButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(startButton);
    layout->addLayout(buttons);
}

PedalVerificationDialog::PedalRow PedalVerificationDialog::createPedalRow(
    const QString& name, const QString& tone, const QString& objectPrefix)
{
    auto* row = new QWidget(this);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* heading = new QHBoxLayout;
    auto* nameLabel = new QLabel(name, row);
    nameLabel->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: bold;"));
    heading->addWidget(nameLabel);
    auto* badge = new QLabel(tr("moved"), row);
    badge->setObjectName(objectPrefix + QStringLiteral("MovedBadge"));
    badge->setStyleSheet(QStringLiteral("color: #12A66A; font-size: 8pt; letter-spacing: 1px;"));
    badge->hide();
    heading->addWidget(badge);
    heading->addStretch(1);
    column->addLayout(heading);

    auto* bar = new QProgressBar(row);
    bar->setObjectName(objectPrefix + QStringLiteral("Bar"));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setFormat(QStringLiteral("0%"));
    bar->setTextVisible(false);
    bar->setProperty("tone", tone);
    column->addWidget(bar);
    return {bar, badge};
}

void PedalVerificationDialog::onPollTimer()
{
    // Without a controller the bars stay at 0 and no badge appears.
    if (!controller)
        return;
    // The order must match the Pedal enum, since the same index picks the row and the moved latch.
    const float inputs[PedalCount] = {controller->throttle(), controller->brake(), controller->clutch()};
    for (int i = 0; i < PedalCount; ++i) {
        // Maps an input of -1..1 to a travel of 0..1: -1 gives 0, -0.5 gives 0.25 and 1 gives 1.
        // The clamp keeps an input beyond that range inside the bar's 0 to 100.
        const double travel = std::clamp((double(inputs[i]) + 1.0) * 0.5, 0.0, 1.0);
        updatePedalBar(rows[i].bar, rows[i].badge, moved[i], travel);
    }
}

// The latch is the dialog's own moved entry, passed by reference so that it lasts from one tick to
// the next.
void PedalVerificationDialog::updatePedalBar(QProgressBar* bar, QLabel* badge, bool& latch, double value)
{
    const int percent = int(std::lround(value * 100.0));
    // A travel of 0.456 rounds to 46; the bar is touched only when the whole percent changes, not
    // on every tick.
    if (bar->value() != percent) {
        bar->setValue(percent);
        bar->setFormat(QStringLiteral("%1%").arg(percent));
    }
    // Stays marked when the pedal is let go: it showed it works.
    if (!latch && value > kMovedThreshold) {
        latch = true;
        badge->show();
    }
}

void PedalVerificationDialog::onConfirmToggled(bool checked)
{
    startButton->setEnabled(checked);
}

} // namespace quorvex
