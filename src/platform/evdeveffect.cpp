/*
 * Plays one force feedback effect on a shared node, either as an effect uploaded to the kernel or
 * as the device's single auto-centre level. An uploaded id is good only for the node generation it
 * was made in; after that, the next start, update or restore uploads again under a new id. The
 * stored description is what makes this possible, so updates change it first and then send it.
 */
#include "platform/evdeveffect.h"

#include "platform/evdevforcefeedback.h"

#include <algorithm>
#include <climits>

namespace quorvex {

// An id passed in must come from an upload in the node's present generation, since that is the one
// recorded here. The node keeps a plain pointer to this object until the destructor removes it.
EvdevEffect::EvdevEffect(
    std::shared_ptr<EvdevNode> node, JoyEffectType type, const JoyEffectDesc& desc, Kind kind, int16_t id)
    : m_node(std::move(node)),
      m_type(type),
      m_desc(desc),
      m_kind(kind),
      m_id(id),
      m_generation(m_node->generation)
{
    m_node->effects.push_back(this);
}

EvdevEffect::~EvdevEffect()
{
    auto& live = m_node->effects;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (m_kind == Kind::AutoCenter) {
        if (m_playing)
            m_node->send(EV_FF, FF_AUTOCENTER, 0);
        return;
    }
    // A stale id is left alone: the kernel may have no such effect, or have given the number to
    // another one.
    if (!current())
        return;
    m_node->send(EV_FF, uint16_t(m_id), 0);
    m_node->kernel->ioctl(m_node->fd, EVIOCRMFF, evdevIoctlValue(m_id));
    auto& ids = m_node->uploaded;
    ids.erase(std::remove(ids.begin(), ids.end(), m_id), ids.end());
}

int32_t EvdevEffect::autoCenterLevel(const JoyEffectDesc& desc)
{
    // Auto-centre has one strength for both sides, so the larger coefficient counts, and negative
    // ones become 0. Half of nominal for both coefficient and gain gives a quarter of 0xFFFF,
    // 16383.
    const int64_t coefficient =
        std::clamp<int64_t>(std::max(desc.condition.positiveCoefficient, desc.condition.negativeCoefficient),
            0, joyeffect::Nominal);
    const int64_t gain = std::min<int64_t>(desc.gain, joyeffect::Nominal);
    return int32_t(coefficient * gain * 0xFFFF / (int64_t(joyeffect::Nominal) * joyeffect::Nominal));
}

JoyResult EvdevEffect::setParameters(const JoyEffectDesc& desc, uint32_t flags)
{
    if (flags & joyeffect::ParamTypeSpecific) {
        m_desc.magnitude = desc.magnitude;
        m_desc.condition = desc.condition;
    }
    if (flags & joyeffect::ParamGain)
        m_desc.gain = desc.gain;
    // A spring that is not playing only stores its values; they go out when it starts.
    if (flags & (joyeffect::ParamTypeSpecific | joyeffect::ParamGain)) {
        // An update reaches a playing effect at once.
        const JoyResult r =
            m_kind == Kind::AutoCenter ? (m_playing ? playAutoCenter() : joyresult::Ok) : upload();
        if (joyFailed(r))
            return r;
    }
    return (flags & joyeffect::ParamStart) ? start(1, 0) : joyresult::Ok;
}

JoyResult EvdevEffect::start(uint32_t iterations, uint32_t)
{
    if (m_kind == Kind::AutoCenter)
        return playAutoCenter();
    if (!current()) {
        const JoyResult r = upload();
        if (joyFailed(r))
            return r;
    }
    // At least 1, because a play event with value 0 stops the effect; at most INT32_MAX, because
    // the event value is signed.
    m_iterations = std::clamp<uint32_t>(iterations, 1, INT32_MAX);
    const JoyResult r = m_node->send(EV_FF, uint16_t(m_id), int32_t(m_iterations));
    m_playing = joySucceeded(r);
    const int64_t length = evdevff::toKernelEffect(m_type, m_desc, m_id).replay.length;
    // Length 0 plays without end. Otherwise 500 ms played 3 times ends 1500 ms from now, which
    // restore() checks.
    m_playsUntilMs = length == 0 ? INT64_MAX : m_node->kernel->monotonicMs() + length * m_iterations;
    return r;
}

void EvdevEffect::restore()
{
    if (!m_playing)
        return;
    if (m_kind == Kind::AutoCenter) {
        playAutoCenter();
        return;
    }
    if (m_node->kernel->monotonicMs() >= m_playsUntilMs) {
        m_playing = false; // ran out meanwhile
        return;
    }
    if (joySucceeded(upload()))
        m_node->send(EV_FF, uint16_t(m_id), int32_t(m_iterations));
}

JoyResult EvdevEffect::stop()
{
    if (m_kind == Kind::AutoCenter) {
        if (!m_playing)
            return joyresult::Ok;
        m_playing = false;
        return m_node->send(EV_FF, FF_AUTOCENTER, 0);
    }
    // Cleared even when the kernel no longer has the effect, so that restore() does not bring it
    // back.
    m_playing = false;
    return current() ? m_node->send(EV_FF, uint16_t(m_id), 0) : joyresult::Ok;
}

JoyResult EvdevEffect::playAutoCenter()
{
    // The device has one auto-centre: write only what it does not hold yet.
    const int32_t level = autoCenterLevel(m_desc);
    // The level last sent counts only while this effect plays; a first start writes even an equal
    // one.
    if (m_playing && level == m_node->autoCenterSent)
        return joyresult::Ok;
    const JoyResult r = m_node->send(EV_FF, FF_AUTOCENTER, level);
    m_playing = joySucceeded(r);
    return r;
}

bool EvdevEffect::current() const
{
    return m_node->fd >= 0 && m_generation == m_node->generation && m_id >= 0;
}

// Loads the effect, in place when the kernel still has it.
JoyResult EvdevEffect::upload()
{
    if (m_node->fd < 0)
        return m_node->failure(joyresult::InputLost);
    const bool fresh = !current();
    // Id -1 asks the kernel for a new effect, whose id comes back in e.id. After a failure the old
    // id and generation stay.
    ff_effect e = evdevff::toKernelEffect(m_type, m_desc, fresh ? int16_t(-1) : m_id);
    const int r = m_node->kernel->ioctl(m_node->fd, EVIOCSFF, &e);
    if (r < 0)
        return m_node->kernelFailure(r);
    if (fresh) {
        m_id = e.id;
        m_generation = m_node->generation;
        m_node->uploaded.push_back(m_id);
    }
    return joyresult::Ok;
}

} // namespace quorvex
