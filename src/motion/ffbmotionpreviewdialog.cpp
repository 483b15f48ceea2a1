#include "motion/ffbmotionpreviewdialog.h"

#include "controller/motiontelemetrysender.h"
#include "controller/quorvexcontroller.h"
#include "motion/motionoutputdialog.h"
#include "motion/previewactuators.h"
#include "motion/previewgball.h"
#include "motion/previewheading.h"
#include "motion/previewrig3d.h"
#include "motion/previewwheel.h"
#include "veltui/dialogchrome.h"
#include "veltui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr float kFullLockDeg = 450.0f;
constexpr float kSpringStiffness = 60.0f;
constexpr float kSpringDamping = 12.0f;
constexpr float kMinCentering = 0.15f; // even a spring set to 0 holds the simulated wheel a little
constexpr float kDegPerOutput = 180.0f;

// How the motion stream mixes the car onto the platform.
constexpr float kDegPerG = 6.0f;
constexpr float kMaxTiltDeg = 10.0f;
constexpr float kHeavePerVelocity = 2.0f;
constexpr float kHeaveShare = 0.5f;

QString percentText(float share)
{
    return QString::number(std::lround(share * 100.0f));
}

} // namespace

float FfbMotionPreviewDialog::SimulatedWheel::restingAngle(float output, float centering)
{
    return std::clamp(
        output / std::max(kMinCentering, centering) * kDegPerOutput, -kFullLockDeg, kFullLockDeg);
}

void FfbMotionPreviewDialog::SimulatedWheel::step(float output, float centering)
{
    // Semi-implicit Euler: the new velocity moves the wheel.
    const float target = restingAngle(output, centering);
    velocity += ((target - angle) * kSpringStiffness - velocity * kSpringDamping) * kStepSeconds;
    angle += velocity * kStepSeconds;
}

FfbMotionPreviewDialog::RigMix FfbMotionPreviewDialog::mixRig(
    float longitudinalG, float lateralG, float heaveVelocity, float pitchDeg, float rollDeg)
{
    RigMix m;
    // Accelerating tilts you back, a turn leans you outwards.
    m.pitch = std::clamp(longitudinalG * kDegPerG + pitchDeg, -kMaxTiltDeg, kMaxTiltDeg);
    m.roll = std::clamp(rollDeg - lateralG * kDegPerG, -kMaxTiltDeg, kMaxTiltDeg);
    m.heave = std::clamp(heaveVelocity * kHeavePerVelocity, -1.0f, 1.0f);
    const float p = m.pitch / kMaxTiltDeg;
    const float r = m.roll / kMaxTiltDeg;
    const float h = m.heave * kHeaveShare;
    m.extension = {p + r + h, p - r + h, -p + r + h, -p - r + h};
    for (float& e : m.extension)
        e = std::clamp(e, -1.0f, 1.0f);
    return m;
}

FfbMotionPreviewDialog::FfbMotionPreviewDialog(QuorvexController* controller, QWidget* parent)
    : QDialog(parent), controller(controller)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("FFB and Motion Preview"));
    setMinimumWidth(820);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* intro =
        new QLabel(tr("What the car's telemetry does to the steering wheel and a 3DOF motion system, "
                      "live. Start transmission with the car on; no wheel or rig needed."),
            this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    column->addLayout(row, 1);

    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    left->addWidget(velt::label(tr("Steering wheel (FFB)"), "h2", this));
    wheelPanel = new PreviewWheel(this);
    wheelPanel->setObjectName(QStringLiteral("wheelPanel"));
    wheelPanel->setMinimumSize(230, 230);
    left->addWidget(wheelPanel, 1);
    forceLabel = new QLabel(this);
    forceLabel->setObjectName(QStringLiteral("forceLabel"));
    forceLabel->setFont(velt::monoFont(12.5, 400));
    left->addWidget(forceLabel);
    wheelNote = velt::label(QString(), "muted", this);
    wheelNote->setObjectName(QStringLiteral("wheelNote"));
    wheelNote->setWordWrap(true);
    left->addWidget(wheelNote);
    row->addLayout(left, 2);

    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    right->addWidget(velt::label(tr("Motion system (3DOF)"), "h2", this));
    rigPanel = new PreviewRig3D(this);
    rigPanel->setObjectName(QStringLiteral("rigPanel"));
    rigPanel->setMinimumSize(380, 300);
    right->addWidget(rigPanel, 3);
    auto* small = new QHBoxLayout;
    small->setSpacing(10);
    headingPanel = new PreviewHeading(this);
    headingPanel->setObjectName(QStringLiteral("headingPanel"));
    gBallPanel = new PreviewGBall(this);
    gBallPanel->setObjectName(QStringLiteral("gBallPanel"));
    actuatorsPanel = new PreviewActuators(this);
    actuatorsPanel->setObjectName(QStringLiteral("actuatorsPanel"));
    for (QWidget* panel : {static_cast<QWidget*>(headingPanel), static_cast<QWidget*>(gBallPanel),
             static_cast<QWidget*>(actuatorsPanel)}) {
        // Wide enough for "Push you feel" beside "no data".
        panel->setMinimumSize(170, 130);
        small->addWidget(panel);
    }
    right->addLayout(small, 2);
    rigStatusLabel = new QLabel(this);
    rigStatusLabel->setObjectName(QStringLiteral("rigStatusLabel"));
    rigStatusLabel->setTextFormat(Qt::RichText);
    rigStatusLabel->setWordWrap(true);
    right->addWidget(rigStatusLabel);
    auto* mixNote = velt::label(
        tr("The rig follows the car's pitch and roll plus the G-forces (accelerating tilts you back, a turn "
           "leans you outwards), mixed onto the four actuators like the ZEL 3DOF. Your motion software's "
           "settings decide how far the real rig moves."),
        "muted", this);
    mixNote->setWordWrap(true);
    right->addWidget(mixNote);
    row->addLayout(right, 3);

    if (controller) {
        connect(controller, &QuorvexController::ffbLevelReceived, this,
            [this](float ffb) { lastFfbLevel = ffb; });
        if (MotionTelemetrySender* sender = controller->motionTelemetrySender()) {
            sender->acquirePreview();
            previewSender = sender;
        }
    }

    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &FfbMotionPreviewDialog::refresh);
    refreshTimer->start(kRefreshMs);
    refresh();

    velt::applyDialogChrome(this, QString());
}

FfbMotionPreviewDialog::~FfbMotionPreviewDialog()
{
    // Given back only to a sender that still exists.
    if (previewSender)
        previewSender->releasePreview();
}

void FfbMotionPreviewDialog::refresh()
{
    if (!controller)
        return;
    const float level = lastFfbLevel;
    const float out = controller->wheelFfbOutput(level);

    float angle = 0.0f;
    if (controller->isWheelBaseConnected() && controller->isWheelFfbCapable()) {
        angle = controller->steering() * kFullLockDeg;
        wheelNote->setText(controller->ffbEnabled()
                ? tr("Your wheel: turns as you steer. FFB is on.")
                : tr("Your wheel: turns as you steer. FFB is off (Force feedback → Enable)."));
    } else {
        sim.step(out, controller->wheelCentering());
        angle = sim.angle;
        wheelNote->setText(
            tr("No force-feedback wheel (a gamepad has none): simulated with hands off. The force "
               "turns it against the centering spring (Strength %1%, Centering %2%).")
                .arg(percentText(controller->wheelFfbStrength()), percentText(controller->wheelCentering())));
    }
    const bool receiverLive =
        controller->receiverFfbState() == ReceiverFfbState::Detected && controller->motionFrameRate() > 0.0f;
    wheelPanel->setState(angle, level, out, receiverLive);
    forceLabel->setText(tr("Force %1%2% → at the wheel %3%\nG-force frames %4/s")
                            .arg(level > 0.005f ? QStringLiteral("+") : QString())
                            .arg(std::lround(level * 100.0f))
                            .arg(std::lround(out * 100.0f))
                            .arg(std::lround(controller->motionFrameRate())));

    MotionTelemetrySender* sender = controller->motionTelemetrySender();
    if (!sender)
        return;
    const MotionTelemetrySender::PreviewState s = sender->previewState();
    const bool live = s.gFresh || s.attitudeFresh;
    const RigMix mix = mixRig(s.gx, s.gy, s.heaveVelocity, s.pitchDeg, s.rollDeg);
    rigPanel->setState(mix.extension, angle, mix.pitch, mix.roll, mix.heave, live);
    headingPanel->setState(s.yawDeg, s.attitudeFresh);
    gBallPanel->setState(s.gy, s.gx, mix.heave, s.gFresh);
    actuatorsPanel->setState(mix.extension, live);

    const QString liveText = tr("live");
    const QString noData = tr("no data");
    // Named by where the packets really go, as the output dialog does.
    const QString stream = sender->enabled() ? tr("on → %1").arg(MotionOutputDialog::destinationText(*sender))
                                             : tr("off (preview only)");
    rigStatusLabel->setText(
        tr("%1 Attitude %2   %3 G-forces %4   %5 Rig stream %6")
            .arg(statusDot(s.attitudeFresh), s.attitudeFresh ? liveText : noData, statusDot(s.gFresh),
                s.gFresh ? liveText : noData, statusDot(sender->enabled()), stream.toHtmlEscaped()));
}

QString FfbMotionPreviewDialog::statusDot(bool on)
{
    return QStringLiteral("<span style='color:%1'>●</span>")
        .arg(velt::hex(on ? velt::tokens::green : velt::tokens::ink3));
}

} // namespace quorvex
