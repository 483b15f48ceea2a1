#include "platform/evdevcontroller.h"

#include "platform/evdeveffect.h"
#include "platform/evdevforcefeedback.h"
#include "platform/evdevscanner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace quorvex {

EvdevController::EvdevController(
    std::shared_ptr<EvdevNode> node, const EvdevCapabilities& caps, const QUuid& instanceId)
    : m_node(std::move(node)), m_layout(caps), m_decoder(m_layout)
{
    m_instance.instanceId = instanceId;
    m_instance.productId = EvdevLayout::productId(caps);
    m_instance.instanceName = caps.name;
    m_instance.productName = caps.name;
    resync(); // gone already: lost, and the first acquisition looks for it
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
    const JoyResult synced = resync();
    if (joyFailed(synced))
        return synced;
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
    if (m_decoder.needsResync()) {
        const JoyResult synced = resync();
        if (joyFailed(synced))
            return synced;
    }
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
        const JoyResult read = readValues(&abs, &keys);
        if (joyFailed(read))
            return read;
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
// A read that fails is a device gone since its events were read: its
// values are unknown, and a zero would read as a full deflection.
JoyResult EvdevController::readValues(std::array<int32_t, ABS_CNT>* abs, std::bitset<KEY_CNT>* keys)
{
    EvdevKernel& kernel = *m_node->kernel;
    auto read = [&](int code) {
        input_absinfo info {};
        const int r = kernel.ioctl(m_node->fd, EVIOCGABS(code), &info);
        if (r >= 0)
            (*abs)[size_t(code)] = info.value;
        return r;
    };
    for (int i = 0; i < JoyAxisCount; ++i) {
        const int code = m_layout.axisCode(JoyAxis(i));
        if (code < 0)
            continue;
        if (const int r = read(code); r < 0)
            return lost(r);
    }
    for (int pov = 0; pov < m_layout.povCount(); ++pov) {
        for (const int code :
            {ABS_HAT0X + 2 * m_layout.hatNumber(pov), ABS_HAT0Y + 2 * m_layout.hatNumber(pov)}) {
            if (const int r = read(code); r < 0)
                return lost(r);
        }
    }
    uint8_t bits[(KEY_CNT + 7) / 8] = {};
    if (const int r = kernel.ioctl(m_node->fd, EVIOCGKEY(sizeof bits), bits); r < 0)
        return lost(r);
    *keys = evdevBits<KEY_CNT>(bits, sizeof bits);
    return joyresult::Ok;
}

JoyResult EvdevController::resync()
{
    std::array<int32_t, ABS_CNT> abs {};
    std::bitset<KEY_CNT> keys;
    const JoyResult r = readValues(&abs, &keys);
    if (joySucceeded(r))
        m_decoder.resync(abs, keys);
    return r;
}

// After a loss the device is looked for by its identity among all nodes,
// since the kernel often numbers a returning device anew (a hub reset, a
// wheel that re-enumerates when it switches mode, another device plugged
// meanwhile). Two nodes can share every identity we read (an adapter the
// kernel splits into several joystick nodes, a remapper's virtual
// devices), and nothing else tells them apart: a node there when the loss
// was found is another device, and with two that could be it we cannot
// say which. Then it stays lost until it is opened again. Rate-limited:
// the poll retries on every tick.
bool EvdevController::reopen()
{
    if (m_twinned)
        return false;
    EvdevKernel& kernel = *m_node->kernel;
    const int64_t now = kernel.monotonicMs();
    if (m_reopenTried && now - m_lastReopenMs < RescanIntervalMs)
        return false;
    // The first look comes from the poll that found the loss: too soon
    // for the device to be back.
    const bool atTheLoss = !m_reopenTried;
    m_reopenTried = true;
    m_lastReopenMs = now;
    QString found;
    int alike = 0;
    for (const EvdevScanner::Found& f :
        EvdevScanner::scan(kernel, EvdevScanner::Detail::Controllers).controllers) {
        if (f.identity == m_node->identity) {
            found = f.path;
            ++alike;
        }
    }
    if (alike > 1 || (alike == 1 && atTheLoss)) {
        m_twinned = true;
        qCWarning(lcEvdev).noquote() << "Game controllers:" << m_instance.productName
                                     << "is gone, and another device has the same identity; "
                                        "open it again to go on with it";
        return false;
    }
    if (alike == 0)
        return false;
    const QString oldPath = std::exchange(m_node->path, found);
    EvdevCapabilities caps;
    if (m_node->open(&caps) && sameInputs(caps)) {
        if (found != oldPath)
            qCInfo(lcEvdev).noquote()
                << "Game controllers:" << m_instance.productName << "is back at" << found;
        m_node->restoreForceFeedback();
        return true;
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
