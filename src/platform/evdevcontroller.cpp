#include "platform/evdevcontroller.h"

#include "platform/evdeveffect.h"
#include "platform/evdevforcefeedback.h"
#include "platform/evdevscanner.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace quorvex {

EvdevController::EvdevController(
    std::shared_ptr<EvdevNode> node, const EvdevCapabilities& caps, const QUuid& instanceId)
    : m_node(std::move(node)), m_layout(caps), m_decoder(m_layout)
{
    m_instance.instanceId = instanceId;
    m_instance.productId = EvdevLayout::productId(caps);
    m_instance.instanceName = caps.name;
    m_instance.productName = caps.name;
    resync();
}

JoyResult EvdevController::capabilities(JoyCaps* caps)
{
    *caps = m_layout.capabilities(m_node->writable);
    return joyresult::Ok;
}

JoyResult EvdevController::instance(JoyInstance* out)
{
    *out = m_instance;
    return joyresult::Ok;
}

JoyResult EvdevController::objects(QList<JoyObject>* out)
{
    *out = m_layout.objects();
    return joyresult::Ok;
}

JoyResult EvdevController::setCooperativeLevel(quintptr, uint32_t flags)
{
    if (m_acquired)
        return m_node->failure(joyresult::Acquired);
    m_coop = flags;
    return joyresult::Ok;
}

JoyResult EvdevController::setAxisRange(uint32_t objectId, int32_t min, int32_t max)
{
    if (m_acquired)
        return joyresult::Acquired;
    if (min >= max)
        return joyresult::InvalidParameter;
    for (int i = 0; i < JoyAxisCount; ++i) {
        const JoyAxis a = JoyAxis(i);
        if (m_layout.axisCode(a) >= 0 && m_layout.axisObjectId(a) == objectId) {
            m_decoder.setRange(a, min, max);
            return joyresult::Ok;
        }
    }
    return joyresult::NotFound;
}

JoyResult EvdevController::acquire()
{
    if (m_acquired)
        return joyresult::NoEffect;
    m_node->lastError = 0;
    if (m_node->fd < 0 && !reopen())
        return joyresult::InputLost; // with the reason the node would not open
    m_reopenTried = false;
    // Shared or exclusive alike: nothing reaches us through another's grab.
    const JoyResult grab = checkGrab();
    if (joyFailed(grab))
        return grab;
    // Events queued while unacquired are stale; start from the device's values.
    bool ignored = false;
    const JoyResult r = drain(false, &ignored);
    if (joyFailed(r))
        return r;
    resync();
    m_grabsSeen = EvdevNode::grabsHeld.load(std::memory_order_relaxed);
    m_acquired = true;
    m_quietSinceMs = m_node->kernel->monotonicMs();
    return joyresult::Ok;
}

JoyResult EvdevController::unacquire()
{
    if (!m_acquired)
        return joyresult::NoEffect;
    m_acquired = false;
    return joyresult::Ok;
}

JoyResult EvdevController::poll()
{
    if (m_node->fd < 0) {
        m_acquired = false;
        return joyresult::InputLost;
    }
    if (!m_acquired)
        return joyresult::NotAcquired;
    bool gotEvents = false;
    const JoyResult r = drain(true, &gotEvents);
    if (joyFailed(r))
        return r;
    if (m_decoder.needsResync())
        resync();
    // A grab elsewhere, a program's or one of our own listing's probes,
    // keeps events from us while the device's values move on: a pedal
    // released meanwhile would read pressed. So whenever the device's
    // values differ from ours, we take the device's. After a probe of ours
    // we compare at once; otherwise once the device has gone quiet, and
    // then a mismatch may be another program's grab, which starves us.
    const int64_t now = m_node->kernel->monotonicMs();
    const unsigned grabs = EvdevNode::grabsHeld.load(std::memory_order_relaxed);
    const bool probed = grabs != m_grabsSeen;
    if (gotEvents)
        m_quietSinceMs = now;
    if (probed || now - m_quietSinceMs >= GrabCheckIdleMs) {
        if (!gotEvents)
            m_quietSinceMs = now;
        m_grabsSeen = grabs;
        std::array<int32_t, ABS_CNT> abs {};
        std::bitset<KEY_CNT> keys;
        readValues(&abs, &keys);
        if (m_decoder.differsFrom(abs, keys)) {
            if (!probed) {
                // An event may have come in since the read: then it is no grab.
                const JoyResult grab = checkGrab();
                if (joyFailed(grab)) {
                    m_acquired = false;
                    return grab;
                }
            }
            // Events still queued are applied over these at the next poll
            // and end at the device's latest values.
            m_decoder.resync(abs, keys);
        }
    }
    return joyresult::Ok;
}

JoyResult EvdevController::state(JoyState* out)
{
    if (m_node->fd < 0)
        return joyresult::InputLost;
    if (!m_acquired)
        return joyresult::NotAcquired;
    m_decoder.fill(out);
    return joyresult::Ok;
}

JoyResult EvdevController::setAutoCenter(uint32_t gain)
{
    if (m_node->fd < 0)
        return m_node->failure(joyresult::InputLost);
    if (!m_node->writable || !m_layout.hasAutoCenter())
        return m_node->failure(joyresult::Unsupported);
    const int64_t level = int64_t(std::min<uint32_t>(gain, joyeffect::Nominal)) * 0xFFFF / joyeffect::Nominal;
    return m_node->send(EV_FF, FF_AUTOCENTER, int32_t(level));
}

JoyResult EvdevController::resetForceFeedback()
{
    if (m_node->fd < 0)
        return m_node->failure(joyresult::InputLost);
    if (!m_node->writable || !m_layout.forceFeedback())
        return m_node->failure(joyresult::Unsupported);
    for (EvdevEffect* effect : m_node->effects) {
        if (effect->isUploaded())
            effect->stop();
    }
    // The kernel keeps one gain per device for every program: a game that
    // left it at half would halve our forces.
    return m_layout.hasGain() ? m_node->send(EV_FF, FF_GAIN, 0xFFFF) : joyresult::Ok;
}

JoyResult EvdevController::createEffect(
    JoyEffectType type, const JoyEffectDesc& desc, std::unique_ptr<GameControllerEffect>* effect)
{
    if (m_node->fd < 0)
        return m_node->failure(joyresult::InputLost);
    if (!m_node->writable || !m_layout.forceFeedback())
        return m_node->failure(joyresult::Unsupported);
    if (desc.axisCount < 1 || desc.axisCount > 2)
        return m_node->failure(joyresult::InvalidParameter);
    const uint32_t actuator =
        (desc.flags & joyeffect::ObjectIds) ? m_layout.axisObjectId(JoyAxis::X) : joyAxisOffset(JoyAxis::X);
    for (int i = 0; i < desc.axisCount; ++i) {
        if (!m_layout.isActuator(JoyAxis::X) || desc.axes[i] != actuator)
            return m_node->failure(joyresult::InvalidParameter);
    }
    if (type == JoyEffectType::Spring && !m_layout.hasSpring()) {
        if (!m_layout.hasAutoCenter())
            return m_node->failure(joyresult::Unsupported);
        *effect = std::make_unique<EvdevEffect>(m_node, type, desc, EvdevEffect::Kind::AutoCenter);
        return joyresult::Ok;
    }
    ff_effect e = evdevff::toKernelEffect(type, desc, -1);
    const int r = m_node->kernel->ioctl(m_node->fd, EVIOCSFF, &e);
    if (r < 0)
        return m_node->kernelFailure(r);
    m_node->uploaded.push_back(e.id);
    *effect = std::make_unique<EvdevEffect>(m_node, type, desc, EvdevEffect::Kind::Uploaded, e.id);
    return joyresult::Ok;
}

QString EvdevController::systemErrorText() const
{
    return m_node->lastError ? qt_error_string(m_node->lastError) : QString();
}

JoyResult EvdevController::lost(int negativeErrno)
{
    const JoyResult r = m_node->kernelFailure(negativeErrno);
    m_node->lose();
    m_acquired = false;
    return r;
}

JoyResult EvdevController::checkGrab()
{
    int error = 0;
    const JoyResult r = EvdevNode::probeGrab(*m_node->kernel, m_node->fd, &error);
    if (r == joyresult::OtherAppHasPriority) {
        m_node->lastError = error;
        if (!m_grabReported) {
            qCWarning(lcEvdev).noquote()
                << "Game controllers:" << m_instance.productName << "at" << m_node->path
                << "is held by another program (an input remapper?); "
                   "its input does not reach us until that program lets go";
            m_grabReported = true;
        }
        return r;
    }
    if (joyFailed(r))
        return lost(-error);
    if (m_grabReported) {
        qCInfo(lcEvdev).noquote() << "Game controllers:" << m_instance.productName << "is free again";
        m_grabReported = false;
    }
    return joyresult::Ok;
}

// Reads every queued event; bounded so a flooding device cannot hold the caller.
JoyResult EvdevController::drain(bool apply, bool* gotEvents)
{
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = m_node->kernel->read(m_node->fd, m_events, sizeof m_events);
        if (n == -EAGAIN || n == -EWOULDBLOCK)
            return joyresult::Ok;
        if (n < 0)
            return lost(int(n));
        if (n == 0)
            return lost(-ENODEV);
        *gotEvents = true;
        if (apply)
            m_decoder.feed(m_events, size_t(n) / sizeof(input_event));
        if (size_t(n) < sizeof m_events)
            return joyresult::Ok;
    }
    return joyresult::Ok;
}

// The device's current values of the axes and hats it has, and its keys.
void EvdevController::readValues(std::array<int32_t, ABS_CNT>* abs, std::bitset<KEY_CNT>* keys)
{
    auto read = [this, abs](int code) {
        input_absinfo info {};
        if (code >= 0 && m_node->kernel->ioctl(m_node->fd, EVIOCGABS(code), &info) == 0)
            (*abs)[size_t(code)] = info.value;
    };
    for (int i = 0; i < JoyAxisCount; ++i)
        read(m_layout.axisCode(JoyAxis(i)));
    for (int pov = 0; pov < m_layout.povCount(); ++pov) {
        read(ABS_HAT0X + 2 * m_layout.hatNumber(pov));
        read(ABS_HAT0Y + 2 * m_layout.hatNumber(pov));
    }
    uint8_t bits[(KEY_CNT + 7) / 8] = {};
    m_node->kernel->ioctl(m_node->fd, EVIOCGKEY(sizeof bits), bits);
    *keys = evdevBits<KEY_CNT>(bits, sizeof bits);
}

void EvdevController::resync()
{
    std::array<int32_t, ABS_CNT> abs {};
    std::bitset<KEY_CNT> keys;
    readValues(&abs, &keys);
    m_decoder.resync(abs, keys);
}

// After a loss: the old node first, then any node with the same device
// behind it, since the kernel often numbers a returning device anew (a hub
// reset, a wheel that re-enumerates when it switches mode, another device
// plugged meanwhile). Rate-limited: the poll retries on every tick.
bool EvdevController::reopen()
{
    EvdevKernel& kernel = *m_node->kernel;
    const int64_t now = kernel.monotonicMs();
    if (m_reopenTried && now - m_lastReopenMs < RescanIntervalMs)
        return false;
    m_reopenTried = true;
    m_lastReopenMs = now;
    EvdevCapabilities caps;
    if (m_node->open(&caps) && sameInputs(caps)) {
        m_node->restoreForceFeedback();
        return true;
    }
    const QString oldPath = m_node->path;
    for (const EvdevScanner::Found& f :
        EvdevScanner::scan(kernel, EvdevScanner::Detail::Controllers).controllers) {
        if (f.identity != m_node->identity || f.path == oldPath)
            continue;
        m_node->path = f.path;
        if (m_node->open(&caps) && sameInputs(caps)) {
            qCInfo(lcEvdev).noquote()
                << "Game controllers:" << m_instance.productName << "is back at" << f.path;
            m_node->restoreForceFeedback();
            return true;
        }
    }
    m_node->path = oldPath;
    return false;
}

// A device back with other inputs (another mode, other firmware) would have
// its values read through the old layout: an axis it no longer has would
// read as its minimum, a full deflection. It stays lost; opening it afresh
// takes its new inputs.
bool EvdevController::sameInputs(const EvdevCapabilities& caps)
{
    if (EvdevLayout(caps).sameInputs(m_layout)) {
        m_otherInputsReported = false;
        return true;
    }
    m_node->lose();
    if (!m_otherInputsReported) {
        qCWarning(lcEvdev).noquote() << "Game controllers:" << m_instance.productName
                                     << "is back with other "
                                        "inputs; open it again to use them";
        m_otherInputsReported = true;
    }
    return false;
}

} // namespace quorvex
