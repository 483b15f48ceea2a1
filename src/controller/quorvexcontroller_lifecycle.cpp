// Start and stop of a transmission, the transmitter's configuration mode, the
// keepalive, the automatic start and the safety stop.

#include "controller/quorvexcontroller.h"

#include "controller/elrsparametermanager.h"
#include "controller/frameclock.h"
#include "link/devicecontract.h"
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
    const QMutexLocker lock(&frameLock);
    transmit.lastWrite.restart();
    transmitterPort->write(QByteArray(command));
}

void QuorvexController::start()
{
    const QMutexLocker lock(&frameLock);
    if (transmit.running || connections.shuttingDown)
        return;
    if (transmit.configMode) {
        Q_EMIT errorOccurred(tr("Stop configuring before starting transmission"));
        return;
    }
    if (!transmitterPort->isConnected()) {
        Q_EMIT errorOccurred(tr("ZEL Transmitter not connected"));
        return;
    }
    // The checks read the controllers as they are now: one opened a moment
    // ago has not been read by the monitor yet.
    pollInputs();
    const bool helicopter = isHelicopterMode();
    if (helicopter) {
        if (!m_heliJoystick->isConnected()) {
            Q_EMIT errorOccurred(tr("Joystick not connected"));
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
            Q_EMIT errorOccurred(tr("Lower the collective before starting transmission."));
            return;
        }
    } else {
        if (!m_wheelBase->isConnected()) {
            Q_EMIT errorOccurred(tr("Wheel base not connected"));
            return;
        }
        const QString pedals = pedalReleaseError();
        if (!pedals.isEmpty()) {
            Q_EMIT errorOccurred(pedals);
            return;
        }
    }

    // A reverse toggled in an earlier run would turn the first press of
    // the throttle into reverse.
    setReverseMode(false);

    transmit.running = true;
    transmit.helicopter = helicopter;
    transmit.frameCount = 0;
    // Nothing of an earlier run (another vehicle's toggles, a value set
    // while idle) goes out with this one.
    resetChannels();
    car.smoothedPrimed = false;
    resetMappingState(m_buttonMappings);

    car.softStartActive = m_axisSettings.softStartEnabled;
    car.softStartElapsedMs = 0;
    heli.softStartActive = helicopter && helicopterConfig().softStart;
    heli.softStartElapsedMs = 0;
    heli.spikeRejects = {};
    heli.spikePrimed = false;
    heli.replaced = 0;
    heli.holds = {};
    heli.motorHold = OutputHold();
    heli.rateSwitched = false;

    car.stuckCheckActive = m_axisSettings.stuckThrottleDetectionEnabled;
    car.throttleBlocked = false;
    car.brakeBlocked = false;
    car.stuckCheckTicks = 0;
    car.previousThrottle = 0.0f;
    car.smoothedOutput =
        float(m_axisSettings.escMode != EscMode::Standard ? m_axisSettings.escNeutral : kStandardEscNeutral);

    transmit.halted = false;
    writeCommand(tx::Start);
    if (frameClock) {
        publishedFrameCount = 0;
        frameClock->start(timing.transmitIntervalMs);
        framePublisher->start();
    } else {
        transmit.timer->start(timing.transmitIntervalMs);
    }

    onTransmissionStartedForFfb();

    Q_EMIT runningChanged(true);
}

void QuorvexController::stop()
{
    const QMutexLocker lock(&frameLock);
    if (!transmit.running)
        return;
    transmit.timer->stop();
    if (frameClock) {
        frameClock->stop();
        framePublisher->stop();
        publishFrames();
    }
    // The tick's thread says "STOP" itself when it ends the frames.
    if (transmitterPort->isConnected() && !transmit.halted)
        writeCommand(tx::Stop);
    transmit.halted = false;
    transmit.running = false;

    onTransmissionStoppedForFfb();

    resetMappingState(m_buttonMappings);
    if (heli.armed) {
        heli.armed = false;
        Q_EMIT heliArmedChanged(false);
    }
    Q_EMIT runningChanged(false);
}

void QuorvexController::shutDown()
{
    const QMutexLocker lock(&frameLock);
    connections.shuttingDown = true;
    stop();
}

void QuorvexController::stopForSafety(const QString& reason)
{
    const QMutexLocker lock(&frameLock);
    if (!transmit.running)
        return;
    stop();
    Q_EMIT errorOccurred(
        tr("Transmission stopped for safety: %1. Verify the pedals and press Start Transmission again.")
            .arg(reason));
}

void QuorvexController::onTransmitPathLost(const QString& reason)
{
    const QMutexLocker lock(&frameLock);
    if (!transmit.running)
        return;
    // Frames to a closed port go nowhere, and a reconnected port must not
    // find the car driving on without "START".
    if (!transmitterPort->isConnected()) {
        stop();
        Q_EMIT errorOccurred(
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
    const QMutexLocker lock(&frameLock);
    if (transmit.configMode)
        return;
    if (transmit.running) {
        Q_EMIT errorOccurred(tr("Stop transmission before configuring"));
        return;
    }
    if (!transmitterPort->isConnected()) {
        Q_EMIT errorOccurred(tr("ZEL Transmitter not connected"));
        return;
    }
    writeCommand(tx::ConfigModeOn);
    transmit.configMode = true;
    m_elrsParameterManager->setConfigMode(true);
    Q_EMIT configModeChanged(true);
}

void QuorvexController::stopConfigMode()
{
    const QMutexLocker lock(&frameLock);
    if (!transmit.configMode)
        return;
    if (transmitterPort->isConnected())
        writeCommand(tx::ConfigModeOff);
    transmit.configMode = false;
    m_elrsParameterManager->setConfigMode(false);
    Q_EMIT configModeChanged(false);
}

void QuorvexController::onTransmitterConnectedForConfigMode(bool connected)
{
    const QMutexLocker lock(&frameLock);
    // The transmitter leaves its configuration mode when the port goes; a
    // later start must not be refused for a mode it no longer has.
    if (!connected)
        stopConfigMode();
}

bool QuorvexController::isReadyToTransmit() const
{
    const QMutexLocker lock(&frameLock);
    if (!transmitterPort->isConnected())
        return false;
    if (isHelicopterMode())
        return m_heliJoystick->isConnected();
    return m_wheelBase->isConnected()
        && (m_wheelBase->axisMapping().combinedPedals || m_pedals->isConnected());
}

QString QuorvexController::pedalReleaseError() const
{
    const QMutexLocker lock(&frameLock);
    const float t = applyAxisCalibration(m_axisSettings.throttle, throttle(), false);
    const float b = applyAxisCalibration(m_axisSettings.brake, brake(), false);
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
        const QMutexLocker lock(&frameLock);
        if (enabled == transmit.autoStartEnabled)
            return true;
        transmit.autoStartEnabled = enabled;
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
    const QMutexLocker lock(&frameLock);
    if (!transmit.autoStartEnabled || transmit.running || !transmitterPort->isConnected())
        return;
    if (isHelicopterMode()) {
        if (!m_heliJoystick->isConnected())
            return;
    } else if (!m_wheelBase->isConnected()
        || (!m_wheelBase->axisMapping().combinedPedals && !m_pedals->isConnected())) {
        return;
    }
    // start() makes its own checks and may still refuse, with a message.
    start();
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
    const QMutexLocker lock(&frameLock);
    if (connections.shuttingDown || !transmitterPort->isConnected()
        || transmit.lastWrite.elapsed() < timing.keepaliveIdleMs)
        return;
    writeCommand(tx::KeepAlive);
}

} // namespace quorvex
