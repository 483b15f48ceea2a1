// Start and stop of a transmission, the transmitter's configuration mode, the
// keepalive, the automatic start and the safety stop.

#include "controller/quorvexcontroller.h"

#include "controller/elrsparametermanager.h"
#include "controller/firmwareupdateguard.h"
#include "controller/frameclock.h"
#include "link/devicecontract.h"
#include "profiles/outputrange.h"
#include "profiles/profilemanager.h"

#include <QTimer>

namespace quorvex {

namespace {

namespace tx = devicecontract::transmitter;

constexpr int kStandardEscNeutral = 992;
// A pedal reading above this counts as pressed when a transmission starts.
constexpr float kPedalReleased = 0.05f;

} // namespace

void QuorvexController::writeCommand(const char* command)
{
    const auto fs = frameState.lock();
    fs->transmit.lastWrite.restart();
    transmitterPort->write(QByteArray(command));
}

void QuorvexController::start()
{
    startTransmission(false);
}

void QuorvexController::startTransmission(bool automatic)
{
    // A stop the tick's thread decided is told before anything starts.
    finishHalt();
    const auto fs = frameState.lock();
    if (connections.shuttingDown || fs->transmit.running || (automatic && fs->transmit.autoStartBlocked))
        return;
    // A device being updated restarts and drops the radio link.
    if (FirmwareUpdateGuard::isBusy()) {
        announce(&QuorvexController::errorOccurred,
            tr("A firmware update is running. Wait for it to finish before starting transmission."));
        return;
    }
    if (fs->transmit.configMode) {
        announce(&QuorvexController::errorOccurred, tr("Stop configuring before starting transmission"));
        return;
    }
    if (!transmitterPort->isConnected()) {
        announce(&QuorvexController::errorOccurred, tr("ZEL Transmitter not connected"));
        return;
    }
    // The checks read the controllers as they are now: one opened a moment
    // ago has not been read by the monitor yet.
    pollInputs();
    if (const QString absent = absentInputError(); !absent.isEmpty()) {
        announce(&QuorvexController::errorOccurred, absent);
        return;
    }
    const bool helicopter = isHelicopterMode();
    if (helicopter) {
        if (!m_heliJoystick->isConnected()) {
            announce(&QuorvexController::errorOccurred, tr("Joystick not connected"));
            return;
        }
        // Two controls on one channel go out one over the other (the arm
        // pulse on the motor's ESC), however the profile came.
        if (const auto conflict = fs->heliConfig.channelConflict()) {
            announce(&QuorvexController::errorOccurred,
                tr("%1 Move it to another channel before starting transmission.").arg(conflict->text()));
            return;
        }
        // Nor does a stored mapping the frame writes over ("Kill" on the
        // motor's channel would kill nothing).
        if (const auto fault = fs->heliConfig.mappingFault(fs->buttonMappings)) {
            announce(&QuorvexController::errorOccurred,
                tr("%1 Move the mapping to another channel before starting transmission.")
                    .arg(fault->text()));
            return;
        }
        // A stick whose range does not rest at its centre would roll,
        // pitch or yaw with the stick at rest.
        if (const auto fault = outputRangeFault(fs->heliConfig)) {
            announce(&QuorvexController::errorOccurred, fault->refusal());
            return;
        }
        // Soft start and the arm switch are optional: a raised lever would
        // go out as collective (and motor) with the first frame. A lever
        // that never left its centre band is near mid travel, not at idle.
        // The arm-at-idle setting promises this check.
        const HelicopterConfig cfg = helicopterConfig();
        float lever = 0.0f;
        const bool leverRead = collectiveLever(cfg, &lever);
        const bool leverAssigned = m_heliThrottle->isConnected() && cfg.throttleAxis >= 0
            && cfg.throttleAxis < InputDevice::kAxisCount;
        if (cfg.armAtIdle && leverAssigned && (!leverRead || lever > kIdleCollective)) {
            announce(
                &QuorvexController::errorOccurred, tr("Lower the collective before starting transmission."));
            return;
        }
    } else {
        if (!m_wheelBase->isConnected()) {
            announce(&QuorvexController::errorOccurred, tr("Wheel base not connected"));
            return;
        }
        // A steering range off its centre steers with the wheel at rest; a
        // pedal's upside down gives the most at the first press.
        if (const auto fault = outputRangeFault(fs->axisSettings)) {
            announce(&QuorvexController::errorOccurred, fault->refusal());
            return;
        }
        const QString pedals = pedalReleaseError();
        if (!pedals.isEmpty()) {
            announce(&QuorvexController::errorOccurred, pedals);
            return;
        }
    }

    // A reverse toggled in an earlier run would turn the first press of
    // the throttle into reverse.
    setReverseMode(false);

    fs->transmit.running = true;
    if (!automatic)
        fs->transmit.autoStartBlocked = false;
    fs->transmit.helicopter = helicopter;
    fs->transmit.frameCount = 0;
    // Nothing of an earlier run (another vehicle's toggles, a value set
    // while idle) goes out with this one.
    resetChannels();
    fs->car.smoothedPrimed = false;
    resetMappingState(fs->buttonMappings);
    // Nor does a button held as it starts act as a press: whatever acts on
    // a press counts only once it has been read released.
    if (helicopter) {
        takePresentInputs(
            fs->buttonMappings, [this](int code) { return heliInputPressed(code); },
            [this](int code) { return heliInputAnswers(code); });
    } else {
        takePresentInputs(
            fs->buttonMappings, [this](int code) { return mappedInputPressed(m_wheelBase, code); });
    }
    const int reverseCode = fs->axisSettings.reverseEnabled ? fs->axisSettings.reverseButtonIndex : -1;
    fs->car.reverseButton = {reverseCode, mappedInputPressed(m_wheelBase, reverseCode)};
    const int ledCode = fs->ledSettings.powerButtonIndex;
    fs->car.ledButton = {ledCode, mappedInputPressed(m_wheelBase, ledCode)};

    fs->car.softStartActive = fs->axisSettings.softStartEnabled;
    fs->car.softStartElapsedMs = 0;
    fs->heli.softStartActive = helicopter && helicopterConfig().softStart;
    fs->heli.softStartElapsedMs = 0;
    fs->heli.spikeRejects = {};
    fs->heli.spikePrimed = false;
    fs->heli.lever = InputPickup();
    fs->heli.pedals = InputPickup();
    // A lever or pedals still lost here, or found after this reading,
    // come back under the first frame's pickup like any in flight.
    noteHeliInputsRead();

    fs->car.stuckCheckActive = fs->axisSettings.stuckThrottleDetectionEnabled;
    fs->car.throttleBlocked = false;
    fs->car.brakeBlocked = false;
    fs->car.stuckCheckTicks = 0;
    fs->car.previousThrottle = 0.0f;
    fs->car.smoothedOutput = float(
        fs->axisSettings.escMode != EscMode::Standard ? fs->axisSettings.escNeutral : kStandardEscNeutral);

    writeCommand(tx::Start);
    publishedFrameCount = 0;
    if (frameClock) {
        frameClock->start(timing.transmitIntervalMs);
        framePublisher->start();
    } else {
        fs->transmit.timer->start(timing.transmitIntervalMs);
    }

    onTransmissionStartedForFfb();

    announce(&QuorvexController::runningChanged, true);
}

void QuorvexController::stop()
{
    const auto fs = frameState.lock();
    // A stop the tick's thread decided is completed with its reason: the
    // user learns why it stopped, whoever asked to stop.
    if (!fs->transmit.running && fs->transmit.stopPending) {
        finishHalt();
        return;
    }
    endTransmission();
}

void QuorvexController::endTransmission()
{
    const auto fs = frameState.lock();
    if (!fs->transmit.running && !fs->transmit.stopPending)
        return;
    // The tick's thread said "STOP" itself when it ended the frames.
    const bool sayStop = fs->transmit.running;
    fs->transmit.running = false;
    fs->transmit.stopPending = false;
    fs->transmit.timer->stop();
    if (frameClock) {
        frameClock->stop();
        framePublisher->stop();
        // The last frames are announced before the stop is.
        frameState.later([this] { publishFrames(); });
    }
    if (sayStop && transmitterPort->isConnected())
        writeCommand(tx::Stop);

    onTransmissionStoppedForFfb();

    resetMappingState(fs->buttonMappings);
    if (fs->heli.armed) {
        fs->heli.armed = false;
        announce(&QuorvexController::heliArmedChanged, false);
    }
    announce(&QuorvexController::runningChanged, false);
}

void QuorvexController::shutDown()
{
    const auto fs = frameState.lock();
    connections.shuttingDown = true;
    stop();
}

void QuorvexController::stopForSafety(const QString& reason)
{
    const auto fs = frameState.lock();
    if (!fs->transmit.running)
        return;
    stop();
    fs->transmit.autoStartBlocked = true;
    announce(&QuorvexController::errorOccurred, safetyStopText(reason));
}

void QuorvexController::holdAutoStart()
{
    const auto fs = frameState.lock();
    fs->transmit.autoStartBlocked = true;
}

QString QuorvexController::safetyStopText(const QString& reason)
{
    return tr("Transmission stopped for safety: %1. Verify the pedals and press Start Transmission again.")
        .arg(reason);
}

void QuorvexController::onTransmitPathLost(const QString& reason)
{
    const auto fs = frameState.lock();
    if (!fs->transmit.running)
        return;
    // Frames to a closed port go nowhere, and a reconnected port must not
    // find the car driving on without "START".
    if (!transmitterPort->isConnected()) {
        stop();
        announce(&QuorvexController::errorOccurred,
            tr("Transmission stopped: %1. Press Start Transmission again once the transmitter is back.")
                .arg(reason));
        return;
    }
    // Lost pedals would leave throttle and brake to whatever the wheel
    // base's own axes read. The helicopter does not use them.
    if (!isHelicopterMode() && !m_pedals->isConnected())
        stopForSafety(reason);
}

void QuorvexController::startConfigMode()
{
    const auto fs = frameState.lock();
    if (fs->transmit.configMode)
        return;
    if (fs->transmit.running || fs->transmit.stopPending) {
        announce(&QuorvexController::errorOccurred, tr("Stop transmission before configuring"));
        return;
    }
    if (!transmitterPort->isConnected()) {
        announce(&QuorvexController::errorOccurred, tr("ZEL Transmitter not connected"));
        return;
    }
    writeCommand(tx::ConfigModeOn);
    fs->transmit.configMode = true;
    frameState.later([this] { m_elrsParameterManager->setConfigMode(true); });
    announce(&QuorvexController::configModeChanged, true);
}

void QuorvexController::stopConfigMode()
{
    const auto fs = frameState.lock();
    if (!fs->transmit.configMode)
        return;
    if (transmitterPort->isConnected())
        writeCommand(tx::ConfigModeOff);
    fs->transmit.configMode = false;
    frameState.later([this] { m_elrsParameterManager->setConfigMode(false); });
    announce(&QuorvexController::configModeChanged, false);
}

void QuorvexController::onTransmitterConnectedForConfigMode(bool connected)
{
    const auto fs = frameState.lock();
    // The transmitter leaves its configuration mode when the port goes; a
    // later start must not be refused for a mode it no longer has.
    if (!connected)
        stopConfigMode();
}

bool QuorvexController::isReadyToTransmit() const
{
    const auto fs = frameState.lock();
    if (!transmitterPort->isConnected())
        return false;
    if (isHelicopterMode())
        return m_heliJoystick->isConnected();
    return m_wheelBase->isConnected()
        && (m_wheelBase->axisMapping().combinedPedals || m_pedals->isConnected());
}

QString QuorvexController::pedalReleaseError() const
{
    const auto fs = frameState.lock();
    const float t = applyAxisCalibration(fs->axisSettings.throttle, throttle(), false);
    const float b = applyAxisCalibration(fs->axisSettings.brake, brake(), false);
    const bool throttlePressed = t > kPedalReleased;
    const bool brakePressed = b > kPedalReleased;
    if (throttlePressed && brakePressed) {
        return tr("Release the %1 and %2 pedals before starting transmission.")
            .arg(tr("throttle"), tr("brake"));
    }
    if (throttlePressed || brakePressed) {
        return tr("Release the %1 pedal before starting transmission.")
            .arg(throttlePressed ? tr("throttle") : tr("brake"));
    }
    return QString();
}

bool QuorvexController::setAutoStartEnabled(bool enabled)
{
    {
        const auto fs = frameState.lock();
        if (enabled == fs->transmit.autoStartEnabled)
            return true;
        fs->transmit.autoStartEnabled = enabled;
    }
    Q_EMIT autoStartEnabledChanged(enabled);
    // The disk write holds no frame back.
    m_profileManager->setAutoStartEnabled(enabled);
    const bool saved = m_profileManager->saveActiveProfile();
    if (enabled)
        onAutoStartCheck();
    return saved;
}

void QuorvexController::onAutoStartCheck()
{
    {
        const auto fs = frameState.lock();
        if (!fs->transmit.autoStartEnabled || fs->transmit.autoStartBlocked || fs->transmit.running
            || !transmitterPort->isConnected())
            return;
        if (isHelicopterMode()) {
            if (!m_heliJoystick->isConnected())
                return;
        } else if (!m_wheelBase->isConnected()
            || (!m_wheelBase->axisMapping().combinedPedals && !m_pedals->isConnected())) {
            return;
        }
    }
    // The start makes its own checks and may still refuse, with a message.
    startTransmission(true);
}

void QuorvexController::onConnectedForAutoStart(bool connected)
{
    // Disconnecting separate pedals while the wheel's own pedals are mapped
    // leaves everything "ready": the user stopped, and it stays stopped.
    if (connected && !connections.openingCarDevice)
        onAutoStartCheck();
}

void QuorvexController::onKeepaliveTimer()
{
    const auto fs = frameState.lock();
    if (connections.shuttingDown || !transmitterPort->isConnected()
        || fs->transmit.lastWrite.elapsed() < timing.keepaliveIdleMs)
        return;
    writeCommand(tx::KeepAlive);
}

} // namespace quorvex
