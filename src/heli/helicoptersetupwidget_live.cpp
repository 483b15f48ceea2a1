// What the page shows of the controller: the live preview of the four
// controls, the sixteen transmitted channels, the transmitter and
// transmission state, and the rate control.

#include "heli/helicoptersetupwidget.h"

#include "controller/heliinputs.h"
#include "controller/quorvexcontroller.h"
#include "heli/helicontrolgaugewidget.h"
#include "heli/helicopterelrsdialog.h"
#include "link/crsfprotocol.h"
#include "veltui/channelcell.h"
#include "veltui/meter.h"
#include "veltui/pill.h"
#include "veltui/segmented.h"
#include "veltui/theme.h"
#include "veltui/txbutton.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>

namespace quorvex {

namespace {

constexpr double kDimmedRowOpacity = 0.45;

} // namespace

// Runs on every input-monitor tick while the page is shown: it formats a
// label only when its value changed.
void HelicopterSetupWidget::onLiveUpdate()
{
    if (!isVisible())
        return;
    const HelicopterConfig& cfg = working;
    const InputDevice* joystick = controller->heliJoystick();
    const float scale = controller->heliRateScale();

    // The controls as the transmitted frame reads them: an untouched stick
    // is centred, and without a lever reading the collective is down.
    std::array<float, 4> v {};
    v[0] = QuorvexController::applyAxisCalibration(
               cfg.rollConfig, heliinput::stick(joystick, cfg.joystickXAxis), true)
        * scale;
    v[1] = QuorvexController::applyAxisCalibration(
               cfg.pitchConfig, heliinput::stick(joystick, cfg.joystickYAxis), true)
        * scale;
    float lever = 0.0f;
    const bool hasLever = heliinput::lever(controller->heliThrottle(), cfg.throttleAxis, &lever);
    if (cfg.pitchCurve.enabled) {
        // The curve replaces the collective range: it sees the lever's own travel.
        AxisConfig travel = cfg.throttleConfig;
        travel.minOutput = 0.0f;
        travel.maxOutput = 1.0f;
        const float stick = hasLever ? QuorvexController::applyAxisCalibration(travel, lever, false) : 0.0f;
        v[2] = QuorvexController::applyCurve(cfg.pitchCurve, stick);
    } else {
        v[2] = hasLever ? QuorvexController::applyAxisCalibration(cfg.throttleConfig, lever, false) : 0.0f;
    }
    v[3] = QuorvexController::applyAxisCalibration(
               cfg.rudderConfig, heliinput::rudder(cfg, controller->heliPedals()), true)
        * scale;
    // In flight the collective is the one the last frame sent, the soft
    // start's ramp included. A lever or pedals lost in flight, or back and
    // not counting yet: the page shows what goes out in their place, and
    // what the pilot has to do.
    const QuorvexController::WaitingHeliInputs waiting = controller->waitingHeliInputs();
    if (waiting.sent)
        v[2] = waiting.collective;
    if (waiting.pedals || waiting.pedalsLost)
        v[3] = waiting.yaw;
    gauge->setLeverWaiting(waiting.lever);
    gauge->setPedalsWaiting(waiting.pedals);
    gauge->setLeverLost(waiting.leverLost);
    gauge->setPedalsLost(waiting.pedalsLost);

    gauge->setRoll(v[0]);
    gauge->setPitch(v[1]);
    gauge->setCollective(v[2]);
    gauge->setYaw(v[3]);
    for (size_t slot = 0; slot < v.size(); ++slot) {
        const int crsf = slot == 2 ? CrsfProtocol::floatToCrsfUnipolar(v[slot])
                                   : CrsfProtocol::floatToCrsfBipolar(v[slot]);
        const int us = CrsfProtocol::crsfToUs(crsf);
        channelMeters[slot]->setValue((us - 1000) / 1000.0);
        if (us != shownUs[slot]) {
            shownUs[slot] = us;
            channelLabels[slot]->setText(QStringLiteral("%1 µs").arg(us));
        }
    }

    if (!controller->isRunning())
        return;
    for (int i = 0; i < QuorvexController::kChannelCount; ++i) {
        const int us = CrsfProtocol::crsfToUs(controller->channelValue(i));
        if (us != shownCellUs[size_t(i)]) {
            shownCellUs[size_t(i)] = us;
            channelCells[size_t(i)]->setMicroseconds(us);
        }
    }
}

void HelicopterSetupWidget::updateTransmissionUi()
{
    const bool serial = controller->isSerialConnected();
    const bool joystick = controller->isHeliJoystickConnected();
    const bool running = controller->isRunning();
    const bool gpio = controller->isGpioUartAvailable();
    const bool armed = controller->heliArmed();
    const HeliArmSwitch arm = controller->helicopterConfig().arm;

    connectButton->setText(serial ? tr("Disconnect") : tr("Connect"));
    const bool primary = !serial && (gpio || !portCombo->currentData().toString().isEmpty());
    if (connectButton->property("primary").toBool() != primary)
        velt::setPropertyAndRepolish(connectButton, "primary", primary);

    // As the window's header names it: an open port is all that is known
    // of the transmitter until it answers.
    const bool answered = serial && controller->hasTransmitterAnswered();
    transmitterPill->setTone(serial ? velt::Success : velt::Neutral);
    transmitterPill->setText(answered ? tr("Connected") : serial ? tr("Port open") : tr("Not connected"));
    transmitterPill->setToolTip(serial ? controller->serialPortName() : QString());
    portCombo->setEnabled(!serial && !gpio);

    // Two controls on one channel never start: the warning beside says which.
    const bool clash = !channelWarning->isHidden();
    txButton->setMode(running ? velt::Stop : (serial && joystick && !clash ? velt::Go : velt::Locked));

    armButton->setVisible(arm.enabled);
    armButton->setEnabled(running);
    // Values that arm the receiver while "safe", or never arm it, are not
    // called safe.
    const bool oddValues = !HelicopterElrsDialog::armValuesProblem(arm).isEmpty();
    armButton->setText(armed ? tr("Armed — motor live")
            : oddValues      ? tr("Arming: check arming values")
                             : tr("Arming: safe"));
    if (armButton->property("danger").toBool() != armed)
        velt::setPropertyAndRepolish(armButton, "danger", armed);
    {
        const QSignalBlocker block(armButton);
        armButton->setChecked(armed);
    }

    if (running)
        hintLabel->setText(tr("Sending CH1–CH4 to the receiver"));
    else if (!serial)
        hintLabel->setText(tr("Connect the ZEL Transmitter to start"));
    else if (clash)
        hintLabel->setText(groundedHint);
    else if (joystick)
        hintLabel->setText(tr("Ready to start"));
    else
        hintLabel->setText(tr("Connect a joystick to start"));

    channelActivitySubtitle->setText(
        running ? tr("Live output in µs") : tr("Start transmission to see output"));
    if (!running) {
        for (size_t i = 0; i < channelCells.size(); ++i) {
            channelCells[i]->setMicroseconds(-1);
            shownCellUs[i] = -1;
        }
    }

    for (QWidget* row : transmitterFirmwareRows) {
        if (serial) {
            row->setGraphicsEffect(nullptr);
        } else if (!row->graphicsEffect()) {
            auto* dim = new QGraphicsOpacityEffect(row);
            dim->setOpacity(kDimmedRowOpacity);
            row->setGraphicsEffect(dim);
        }
    }
    firmwareSubtitle->setText(
        serial ? tr("Update ZEL hardware over USB") : tr("Connect the ZEL Transmitter to update it"));
}

void HelicopterSetupWidget::refreshRateOptions()
{
    const HeliDualRates rates = controller->helicopterConfig().dualRates;
    updatingRateOptions = true;
    rateControl->setOptions({QStringLiteral("%1\n%2%").arg(tr("Beginner")).arg(rates.beginnerPct),
        QStringLiteral("%1\n%2%").arg(tr("Sport")).arg(rates.sportPct),
        QStringLiteral("%1\n%2%").arg(tr("3D")).arg(rates.threeDPct)});
    rateControl->setCurrentIndex(controller->heliRateMode(), true);
    rateControl->setEnabled(rates.enabled);
    rateControl->setToolTip(
        rates.enabled ? QString() : tr("Dual rates are off — enable them in Fly settings"));
    updatingRateOptions = false;
}

} // namespace quorvex
