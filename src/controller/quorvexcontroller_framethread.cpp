// The transmit tick on a thread of its own. The tick's thread holds the
// frame lock for a whole tick; it reads the game controllers, builds and
// writes the frame as the tick on this object's thread does, and leaves to
// this object's thread everything that belongs to it: timers, the stop's
// signals, the messages. A transmission that must end stops sending at once
// ("STOP" goes out from the tick's thread) and is completed there.

#include "controller/frameclock.h"
#include "controller/quorvexcontroller.h"

#include "link/devicecontract.h"
#include "profiles/profilemanager.h"

#include <QThread>
#include <QTimer>

#include <utility>

namespace quorvex {

void QuorvexController::setTransmitThread(bool on)
{
    // No lock here: the clock's end waits for its thread, which may be
    // waiting for the lock.
    if (on == bool(frameClock) || isRunning())
        return;
    transmitterPort->setWriteFromAnyThread(on);
    if (!on) {
        delete frameClock;
        frameClock = nullptr;
        delete framePublisher;
        framePublisher = nullptr;
        return;
    }
    frameClock = new FrameClock([this] { onFrameClockTick(); }, this);
    framePublisher = new QTimer(this);
    framePublisher->setInterval(timing.transmitIntervalMs);
    connect(framePublisher, &QTimer::timeout, this, &QuorvexController::publishFrames);
}

bool QuorvexController::onFrameThread() const
{
    return frameClock && QThread::currentThread() == frameClock->thread();
}

void QuorvexController::refreshFrameProfile()
{
    const QMutexLocker lock(&frameLock);
    frameVehicleHelicopter = m_profileManager->vehicleType() == QLatin1String("rc_helicopter");
    frameHeliConfig = m_profileManager->helicopterConfig();
}

void QuorvexController::onFrameClockTick()
{
    const QMutexLocker lock(&frameLock);
    if (!transmit.running || transmit.halted)
        return;
    // What the slots for a lost controller decide on this object's thread
    // (they run there later) is decided here, before a frame goes out.
    const bool pedalsBefore = m_pedals->isConnected();
    const bool shifterBefore = m_shifter->isConnected();
    const bool reverseByShifter = shifterHoldsReverse();
    pollInputs();

    const bool helicopter = isHelicopterMode();
    if (helicopter != transmit.helicopter) {
        haltFromFrameThread(tr("vehicle type changed"), true);
        return;
    }
    if (helicopter) {
        if (!m_heliJoystick->isConnected()) {
            haltFromFrameThread(tr("Joystick disconnected"), false);
            return;
        }
        buildHelicopterChannels();
    } else {
        if (!m_wheelBase->isConnected()) {
            haltFromFrameThread(tr("Wheel base disconnected"), false);
            return;
        }
        if (pedalsBefore && !m_pedals->isConnected()) {
            haltFromFrameThread(tr("pedals disconnected"), true);
            return;
        }
        if (shifterBefore && !m_shifter->isConnected() && reverseByShifter) {
            haltFromFrameThread(tr("shifter disconnected"), true);
            return;
        }
        buildCarChannels();
    }
    sendChannels();
    if (std::exchange(car.spikeStop, false))
        haltFromFrameThread(tr("impossible throttle spike detected"), true);
}

void QuorvexController::haltFromFrameThread(const QString& reason, bool safety)
{
    transmit.halted = true;
    frameClock->stop();
    if (transmitterPort->isConnected())
        writeCommand(devicecontract::transmitter::Stop);
    QMetaObject::invokeMethod(
        this, [this, reason, safety] { finishHalt(reason, safety); }, Qt::QueuedConnection);
}

void QuorvexController::finishHalt(const QString& reason, bool safety)
{
    const QMutexLocker lock(&frameLock);
    // A slot for the lost controller may have stopped it already.
    if (!transmit.running || !transmit.halted)
        return;
    if (safety) {
        stopForSafety(reason);
        return;
    }
    stop();
    Q_EMIT errorOccurred(reason);
}

void QuorvexController::publishFrames()
{
    uint count = 0;
    {
        const QMutexLocker lock(&frameLock);
        count = transmit.frameCount;
    }
    if (count == publishedFrameCount)
        return;
    // Every frame is announced, late ones together after a busy spell.
    const uint from = count > publishedFrameCount ? publishedFrameCount + 1 : 1;
    publishedFrameCount = count;
    Q_EMIT frameCountChanged(count);
    for (uint n = from; n <= count; ++n)
        Q_EMIT frameSent(n);
}

} // namespace quorvex
