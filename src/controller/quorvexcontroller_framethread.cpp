// The transmit tick, on a thread of its own as the program runs it or on
// this object's thread. The tick holds the frame lock for a whole tick; it
// reads the game controllers, builds and writes the frame, emits nothing and
// leaves to this object's thread everything that belongs to it: the
// announcements, timers, the stop's signals, the messages. A transmission
// that must end stops sending at once ("STOP" goes out from the tick) and is
// completed there.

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
    if (on == bool(frameClock) || isRunning() || frameState.lock()->transmit.stopPending)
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
    return frameClock && QThread::currentThread() == frameClock->workerThread();
}

void QuorvexController::refreshFrameProfile()
{
    const auto fs = frameState.lock();
    fs->vehicleHelicopter = m_profileManager->vehicleType() == QLatin1String("rc_helicopter");
    fs->heliConfig = m_profileManager->helicopterConfig();
}

void QuorvexController::onFrameClockTick()
{
    const auto fs = frameState.lock();
    if (!fs->transmit.running)
        return;
    // What the slots for a lost controller decide on this object's thread
    // (they run there later) is decided here, before a frame goes out.
    const bool pedalsBefore = m_pedals->isConnected();
    const bool shifterBefore = m_shifter->isConnected();
    const bool reverseByShifter = shifterHoldsReverse();
    pollInputs();
    // On this object's thread the slot of a lost controller ran inside the
    // poll and may have stopped.
    if (!fs->transmit.running)
        return;

    const bool helicopter = isHelicopterMode();
    if (helicopter != fs->transmit.helicopter) {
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
    if (std::exchange(fs->car.spikeStop, false))
        haltFromFrameThread(tr("impossible throttle spike detected"), true);
}

void QuorvexController::tickNow()
{
    if (!frameClock) {
        onTransmitTimer();
        return;
    }
    frameClock->runNow();
    publishFrames();
}

void QuorvexController::haltFromFrameThread(const QString& reason, bool safety)
{
    const auto fs = frameState.lock();
    // Every reader sees the transmission stopped from here on; this object's
    // thread completes the stop and tells why.
    fs->transmit.running = false;
    fs->transmit.stopPending = true;
    fs->transmit.haltReason = reason;
    fs->transmit.haltSafety = safety;
    if (safety)
        fs->transmit.autoStartBlocked = true;
    if (frameClock)
        frameClock->stop();
    else
        fs->transmit.timer->stop();
    if (transmitterPort->isConnected())
        writeCommand(devicecontract::transmitter::Stop);
    QMetaObject::invokeMethod(this, "finishHalt", Qt::QueuedConnection);
}

void QuorvexController::finishHalt()
{
    // A controller whose loss ended the frames is announced first: its own
    // slot completes the stop and tells it.
    announceQuietLosses();
    const auto fs = frameState.lock();
    // Finished already: by a start, or by a stop that came first (the slot
    // for a lost controller), which told its own reason.
    if (!fs->transmit.stopPending)
        return;
    const QString reason = fs->transmit.haltReason;
    const bool safety = fs->transmit.haltSafety;
    endTransmission();
    announce(&QuorvexController::errorOccurred, safety ? safetyStopText(reason) : reason);
}

void QuorvexController::publishFrames()
{
    uint count = 0;
    bool reverseNews = false;
    bool reverseActive = false;
    bool ledNews = false;
    {
        const auto fs = frameState.lock();
        count = fs->transmit.frameCount;
        reverseNews = std::exchange(fs->car.reverseNews, false);
        reverseActive = isReverseModeActive();
        ledNews = std::exchange(fs->car.ledNews, false);
    }
    if (count != publishedFrameCount) {
        // Every frame is announced, late ones together after a busy spell.
        const uint from = count > publishedFrameCount ? publishedFrameCount + 1 : 1;
        publishedFrameCount = count;
        Q_EMIT frameCountChanged(count);
        for (uint n = from; n <= count; ++n)
            Q_EMIT frameSent(n);
    }
    if (reverseNews)
        Q_EMIT reverseModeChanged(reverseActive);
    if (ledNews)
        Q_EMIT ledSettingsChanged();
    // Controllers the tick found gone, after the frames sent before.
    announceQuietLosses();
}

void QuorvexController::announceQuietLosses()
{
    for (InputDevice* device :
        {m_wheelBase, m_pedals, m_shifter, m_heliJoystick, m_heliThrottle, m_heliPedals})
        device->announceQuietLoss();
}

} // namespace quorvex
