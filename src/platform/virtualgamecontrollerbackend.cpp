/*
 * Simulates game controllers in memory, with input, failures and force feedback scripted from
 * outside. Each plugged controller is one Model under shared ownership: the backend's scripting
 * calls change it, while the handles and effects opened on it read it and write back what the
 * program did. A handle must be acquired before state() gives input, and its cooperative level and
 * axis ranges can be set only while it is not acquired. Presence is checked on use, so a handle
 * learns of an unplugged controller from the result of its next call to acquire, poll, read or
 * create an effect.
 */
#include "platform/virtualgamecontrollerbackend.h"

#include <QMutexLocker>

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <array>
#include <mutex>

namespace quorvex {

namespace {

using Call = VirtualGameControllerBackend::Call;
// StartEffect has to stay the last enumerator: the failure table is sized from it and indexed by
// the call's number. It is 11 now, which gives 12 slots; a call added after it would index past
// the end.
constexpr int CallCount = int(Call::StartEffect) + 1;

// The program reads the controllers on its transmit thread while a test or
// a run without hardware scripts them on another: one lock for them all.
std::recursive_mutex& virtualLock()
{
    // Recursive because methods that hold it call others that take it again, as plugStandardSet()
    // does with plug() and setAxis(). With a plain mutex they would deadlock.
    static std::recursive_mutex lock;
    return lock;
}

// Namespace of the identities the virtual backend derives.
const QUuid VirtualNamespace(0x5d3c0f4e, 0x2a71, 0x4b8e, 0x9c, 0x36, 0x0e, 0x4f, 0x7a, 0x21, 0xd8, 0x95);

QString hex(JoyResult r)
{
    return QStringLiteral("0x%1").arg(quint32(r), 8, 16, QLatin1Char('0'));
}

// A bare entry means the call succeeded; only a failure gets its code appended, so "acquire"
// worked and "acquire=0x80070005" did not.
QString withResult(const QString& text, JoyResult r)
{
    return joySucceeded(r) ? text : text + u'=' + hex(r);
}

QString typeName(JoyEffectType t)
{
    return t == JoyEffectType::Spring ? QStringLiteral("spring") : QStringLiteral("constant");
}

QString coopName(uint32_t flags)
{
    return QString::fromLatin1(flags & joycoop::Foreground ? "fg" : "bg")
        + QString::fromLatin1(flags & joycoop::Exclusive ? "-excl" : "-shared");
}

// The script for one kind of call. With remaining at 0 nothing is pending and result is not looked
// at.
struct Failure {
    JoyResult result = joyresult::Ok;
    int remaining = 0; // < 0: always
};

// Uses up one scripted result. With remaining 2 the first two calls get the result and the third
// gets Ok; a negative count is never lowered, so it lasts until it is cleared or replaced.
JoyResult take(Failure& f)
{
    if (f.remaining == 0)
        return joyresult::Ok;
    if (f.remaining > 0)
        --f.remaining;
    return f.result;
}

// An object id holds the ordinal above the low byte and a mark for the kind in the low byte, so
// equal ordinals of different kinds do not collide: axis 2 is 0x202, button 2 is 0x20C. For an
// axis the ordinal is its place in the spec's list, not its JoyAxis value.
uint32_t axisId(int ordinal)
{
    return uint32_t(ordinal) << 8 | 0x02;
}
uint32_t buttonId(int i)
{
    return uint32_t(i) << 8 | 0x0C;
}
uint32_t povId(int i)
{
    return uint32_t(i) << 8 | 0x10;
}

} // namespace

// The state of one controller, owned jointly by the backend and the handles and effects opened on
// it, so it outlives the backend while any of those remain. Its own methods take no lock.
struct VirtualGameControllerBackend::Model {
    VirtualControllerSpec spec;
    bool plugged = true;
    JoyState input;
    std::array<Failure, CallCount> failures;
    bool refuseBackground = false;
    bool refuseForeground = false;
    EffectRule rule;
    QStringList log;
    // One record is added per created effect and stays after the release, so a test can still look
    // at it.
    std::vector<std::shared_ptr<EffectRecord>> effects;
    // Handles not yet destroyed; acquiredHandles counts those among them that are acquired and
    // moves only in setAcquired().
    int handles = 0;
    int acquiredHandles = 0;
    int layout = 0; // counts the changes of its inputs
    QThread* poller = nullptr;
    uint32_t lastCoop = 0;
    uint32_t autoCenterGain = joyeffect::Nominal;
    uint32_t gain = joyeffect::Nominal; // the device's overall force gain

    // Each call here may consume a scripted failure. Callers therefore test for a missing device
    // first: acquiring an unplugged controller leaves the script as it was.
    JoyResult fail(Call c) { return take(failures[size_t(c)]); }

    void record(const QString& entry)
    {
        // Drops the oldest entry at the limit, so a long run keeps its latest 2000 entries.
        if (log.size() >= MaxLogEntries)
            log.removeFirst();
        log.append(entry);
    }

    // -1 when the controller does not have the axis.
    int axisOrdinal(JoyAxis a) const { return int(spec.axes.indexOf(a)); }

    // Accepts one or two axes, and each must name an actuator in the form the flags announce. On a
    // wheel whose only axis and actuator is X, the value must be 0x02 with ObjectIds set and X's
    // offset without it.
    JoyResult defaultEffectRule(const JoyEffectDesc& d) const
    {
        if (!spec.forceFeedback)
            return joyresult::Unsupported;
        if (d.axisCount < 1 || d.axisCount > 2)
            return joyresult::InvalidParameter;
        for (int i = 0; i < d.axisCount; ++i) {
            const bool found = std::any_of(spec.ffActuators.begin(), spec.ffActuators.end(), [&](JoyAxis a) {
                const int ordinal = axisOrdinal(a);
                // An actuator missing from the axis list cannot match, not even by offset.
                if (ordinal < 0)
                    return false;
                return (d.flags & joyeffect::ObjectIds) ? d.axes[i] == axisId(ordinal)
                                                        : d.axes[i] == joyAxisOffset(a);
            });
            if (!found)
                return joyresult::InvalidParameter;
        }
        return joyresult::Ok;
    }
};

namespace {

using Model = VirtualGameControllerBackend::Model;
using EffectRecord = VirtualGameControllerBackend::EffectRecord;

// The program's side of one effect. It shares its record with the model's list, so changes made
// here show up in effects().
class VirtualEffect : public GameControllerEffect {
public:
    VirtualEffect(std::shared_ptr<Model> model, std::shared_ptr<EffectRecord> record)
        : m_model(std::move(model)), m_record(std::move(record))
    {
    }
    ~VirtualEffect() override
    {
        // The record outlives the effect: it is marked released and no longer playing, but stays
        // in the model's list.
        const QMutexLocker lock(&virtualLock());
        m_record->playing = false;
        m_record->released = true;
        m_model->record(QStringLiteral("release ") + typeName(m_record->type));
    }

    JoyResult setParameters(const JoyEffectDesc& desc, uint32_t flags) override
    {
        const QMutexLocker lock(&virtualLock());
        // The text is built before the outcome is known, so a refused call is logged too, with the
        // values it tried to set.
        QString entry = QStringLiteral("params ") + typeName(m_record->type);
        if (flags & joyeffect::ParamTypeSpecific) {
            if (m_record->type == JoyEffectType::ConstantForce)
                entry += QStringLiteral(" magnitude=%1").arg(desc.magnitude);
            else
                entry += QStringLiteral(" coefficient=%1").arg(desc.condition.positiveCoefficient);
        }
        if (flags & joyeffect::ParamGain)
            entry += QStringLiteral(" gain=%1").arg(desc.gain);
        if (flags & joyeffect::ParamStart)
            entry += QStringLiteral(" start");
        // An unplugged controller answers InputLost and leaves the scripted failure for a later
        // call.
        JoyResult r = m_model->plugged ? m_model->fail(Call::SetParameters) : joyresult::InputLost;
        m_model->record(withResult(entry, r));
        if (joyFailed(r))
            return r;
        // Only the groups named in flags are copied; the others keep the values from creation or
        // an earlier call. After a failure nothing is copied.
        if (flags & joyeffect::ParamTypeSpecific) {
            m_record->desc.magnitude = desc.magnitude;
            m_record->desc.condition = desc.condition;
        }
        if (flags & joyeffect::ParamGain)
            m_record->desc.gain = desc.gain;
        // Starting through the parameters bypasses start(), so it writes no "start" entry of its
        // own and does not meet a failure scripted for StartEffect.
        if (flags & joyeffect::ParamStart)
            m_record->playing = true;
        return joyresult::Ok;
    }

    // Both arguments are ignored; only the fact of starting is recorded.
    JoyResult start(uint32_t, uint32_t) override
    {
        const QMutexLocker lock(&virtualLock());
        JoyResult r = m_model->plugged ? m_model->fail(Call::StartEffect) : joyresult::InputLost;
        m_model->record(withResult(QStringLiteral("start ") + typeName(m_record->type), r));
        if (joySucceeded(r))
            m_record->playing = true;
        return r;
    }

    // Cannot be made to fail: Call has no entry for it, and it succeeds on an unplugged controller
    // as well.
    JoyResult stop() override
    {
        const QMutexLocker lock(&virtualLock());
        m_model->record(QStringLiteral("stop ") + typeName(m_record->type));
        m_record->playing = false;
        return joyresult::Ok;
    }

private:
    std::shared_ptr<Model> m_model;
    std::shared_ptr<EffectRecord> m_record;
};

// One open handle. Acquisition, cooperative level and axis ranges belong to the handle, so two
// handles on one controller can differ in them.
class VirtualController : public GameController {
public:
    explicit VirtualController(std::shared_ptr<Model> model)
        : m_model(std::move(model)), m_layout(m_model->layout)
    {
        // The layout was read before this lock is taken; create() already holds it while it builds
        // the handle.
        const QMutexLocker lock(&virtualLock());
        ++m_model->handles;
        // An axis whose range is never set is reported in the default range.
        for (auto& r : m_ranges)
            r = {JoyDefaultRangeMin, JoyDefaultRangeMax};
    }
    ~VirtualController() override
    {
        const QMutexLocker lock(&virtualLock());
        // Gives the acquisition back first, or isAcquired() would go on counting a handle that no
        // longer exists. No "unacquire" is logged for this.
        setAcquired(false);
        --m_model->handles;
    }

    JoyResult capabilities(JoyCaps* caps) override
    {
        const QMutexLocker lock(&virtualLock());
        const JoyResult r = m_model->fail(Call::Capabilities);
        if (joyFailed(r))
            return r;
        caps->axes = int(m_model->spec.axes.size());
        caps->buttons = m_model->spec.buttons;
        caps->povs = m_model->spec.povs;
        caps->forceFeedback = m_model->spec.forceFeedback;
        return joyresult::Ok;
    }

    // Has no scripted failure and does not need the device plugged, since the spec stays in the
    // model.
    JoyResult instance(JoyInstance* out) override
    {
        const QMutexLocker lock(&virtualLock());
        out->instanceId = m_model->spec.instanceId;
        out->productId = m_model->spec.productId;
        out->instanceName = m_model->spec.instanceName;
        out->productName = m_model->spec.productName;
        return joyresult::Ok;
    }

    JoyResult objects(QList<JoyObject>* out) override
    {
        const QMutexLocker lock(&virtualLock());
        const JoyResult r = m_model->fail(Call::Objects);
        if (joyFailed(r))
            return r;
        // Cleared only after the failure check, so a failed call leaves the caller's list alone.
        // The order is axes, hats, buttons.
        out->clear();
        const VirtualControllerSpec& s = m_model->spec;
        for (int i = 0; i < s.axes.size(); ++i) {
            const JoyAxis a = s.axes[i];
            // The id follows the place in the list while the name shows the JoyAxis value, so the
            // two numbers can differ.
            out->append({JoyObjectKind::Axis, axisId(i), joyAxisOffset(a), s.ffActuators.contains(a),
                QStringLiteral("Axis %1").arg(int(a))});
        }
        for (int i = 0; i < s.povs; ++i)
            out->append({JoyObjectKind::Pov, povId(i), uint32_t(offsetof(JoyState, rgdwPOV) + 4 * i), false,
                QStringLiteral("Hat %1").arg(i)});
        for (int i = 0; i < s.buttons; ++i)
            out->append({JoyObjectKind::Button, buttonId(i), uint32_t(offsetof(JoyState, rgbButtons) + i),
                false, QStringLiteral("Button %1").arg(i)});
        return joyresult::Ok;
    }

    JoyResult setCooperativeLevel(quintptr, uint32_t flags) override
    {
        const QMutexLocker lock(&virtualLock());
        // While acquired, the call is refused without touching the scripted failure, but it is
        // still logged. The level in force changes only on success.
        JoyResult r = m_acquired ? joyresult::Acquired : m_model->fail(Call::CooperativeLevel);
        m_model->record(withResult(QStringLiteral("coop ") + coopName(flags), r));
        if (joySucceeded(r)) {
            m_coop = flags;
            m_model->lastCoop = flags;
        }
        return r;
    }

    JoyResult setAxisRange(uint32_t objectId, int32_t min, int32_t max) override
    {
        const QMutexLocker lock(&virtualLock());
        if (m_acquired)
            return joyresult::Acquired;
        // An empty or reversed range is refused.
        if (min >= max)
            return joyresult::InvalidParameter;
        const VirtualControllerSpec& s = m_model->spec;
        for (int i = 0; i < s.axes.size(); ++i) {
            if (axisId(i) == objectId) {
                // Stored by axis rather than by ordinal, because state() looks the range up by
                // axis.
                m_ranges[size_t(s.axes[i])] = {min, max};
                return joyresult::Ok;
            }
        }
        return joyresult::NotFound;
    }

    JoyResult acquire() override
    {
        const QMutexLocker lock(&virtualLock());
        JoyResult r = present() ? m_model->fail(Call::Acquire) : joyresult::InputLost;
        // Only exclusive access can be refused this way, and a scripted failure takes precedence.
        // The foreground flag of this handle's level selects which of the two switches applies.
        if (joySucceeded(r) && (m_coop & joycoop::Exclusive)) {
            const bool refused =
                (m_coop & joycoop::Foreground) ? m_model->refuseForeground : m_model->refuseBackground;
            if (refused)
                r = joyresult::OtherAppHasPriority;
        }
        m_model->record(withResult(QStringLiteral("acquire"), r));
        // A failed attempt also ends an acquisition the handle already had.
        setAcquired(joySucceeded(r));
        return r;
    }

    JoyResult unacquire() override
    {
        const QMutexLocker lock(&virtualLock());
        // Returns before the log, so "unacquire" appears only when something was given up.
        if (!m_acquired)
            return joyresult::NoEffect;
        m_model->record(QStringLiteral("unacquire"));
        setAcquired(false);
        return joyresult::Ok;
    }

    JoyResult poll() override
    {
        const QMutexLocker lock(&virtualLock());
        // Noted ahead of the checks, so a poll that fails still tells which thread made it.
        m_model->poller = QThread::currentThread();
        if (!present()) {
            setAcquired(false);
            return joyresult::InputLost;
        }
        const JoyResult r = m_model->fail(Call::Poll);
        // A scripted InputLost ends the acquisition just as an unplugged device does, and the
        // program has to acquire again. Other failures leave it in place.
        if (r == joyresult::InputLost)
            setAcquired(false);
        if (joyFailed(r))
            return r;
        return m_acquired ? joyresult::Ok : joyresult::NotAcquired;
    }

    JoyResult state(JoyState* out) override
    {
        const QMutexLocker lock(&virtualLock());
        // Unlike poll(), this leaves the acquired flag alone when the device is gone. On each
        // failing path the caller's state is not written.
        if (!present())
            return joyresult::InputLost;
        const JoyResult r = m_model->fail(Call::State);
        if (joyFailed(r))
            return r;
        if (!m_acquired)
            return joyresult::NotAcquired;
        *out = JoyState();
        const VirtualControllerSpec& s = m_model->spec;
        for (JoyAxis a : s.axes) {
            const auto& range = m_ranges[size_t(a)];
            // The model keeps device units and scales on reading, so handles with different ranges
            // can share one input.
            joyAxisValue(*out, a) = joyScaleAxis(joyAxisValue(m_model->input, a), JoyDefaultRangeMin,
                JoyDefaultRangeMax, range.first, range.second);
        }
        for (int i = 0; i < s.povs; ++i)
            out->rgdwPOV[i] = m_model->input.rgdwPOV[i];
        // Limited to the spec's count: a button set beyond it is stored in the model but not
        // reported.
        for (int i = 0; i < s.buttons; ++i)
            out->rgbButtons[i] = m_model->input.rgbButtons[i];
        return joyresult::Ok;
    }

    JoyResult setAutoCenter(uint32_t gain) override
    {
        const QMutexLocker lock(&virtualLock());
        // Strength is capped at Nominal before logging, so an excessive value is logged as plain
        // "autocenter on".
        gain = std::min<uint32_t>(gain, joyeffect::Nominal);
        if (gain == 0)
            m_model->record(QStringLiteral("autocenter off"));
        else if (gain == joyeffect::Nominal)
            m_model->record(QStringLiteral("autocenter on"));
        else
            m_model->record(QStringLiteral("autocenter on gain=%1").arg(gain));
        m_model->autoCenterGain = gain;
        return joyresult::Ok;
    }

    JoyResult resetForceFeedback() override
    {
        const QMutexLocker lock(&virtualLock());
        // Logged before the support check, so the attempt shows even on a controller without force
        // feedback.
        m_model->record(QStringLiteral("reset"));
        if (!m_model->spec.forceFeedback)
            return joyresult::Unsupported;
        // Effects are stopped, not released, and can be started again. The overall gain returns to
        // full; the auto-centre strength is left as it was.
        for (const auto& e : m_model->effects)
            e->playing = false;
        m_model->gain = joyeffect::Nominal;
        return joyresult::Ok;
    }

    JoyResult createEffect(
        JoyEffectType type, const JoyEffectDesc& desc, std::unique_ptr<GameControllerEffect>* effect) override
    {
        QString entry =
            QStringLiteral("create %1 %2 [")
                .arg(typeName(type),
                    (desc.flags & joyeffect::ObjectIds) ? QStringLiteral("ids") : QStringLiteral("offsets"));
        // The count comes from the caller and has not been checked yet, so it is clamped to the
        // two axes read here. A count of 5 logs two values and is then refused by the default
        // rule.
        for (int i = 0; i < std::clamp(desc.axisCount, 0, 2); ++i)
            entry += (i ? QStringLiteral(",") : QString()) + QString::number(desc.axes[i]);
        entry += u']';

        JoyResult r = present() ? m_model->fail(Call::CreateEffect) : joyresult::InputLost;
        // Reached only if the device is present and no failure was scripted. A custom rule
        // replaces the default one entirely, so it can accept effects on a controller without
        // force feedback.
        if (joySucceeded(r))
            r = m_model->rule ? m_model->rule(type, desc) : m_model->defaultEffectRule(desc);
        m_model->record(withResult(entry, r));
        if (joyFailed(r))
            return r;
        // One record shared by the model's list and the new effect, which starts out not playing.
        auto record = std::make_shared<EffectRecord>();
        record->type = type;
        record->desc = desc;
        m_model->effects.push_back(record);
        *effect = std::make_unique<VirtualEffect>(m_model, record);
        return joyresult::Ok;
    }

private:
    // The device this handle opened is there, with the inputs it had.
    bool present() const { return m_model->plugged && m_model->layout == m_layout; }

    void setAcquired(bool on)
    {
        const QMutexLocker lock(&virtualLock());
        // Counts changes only, so acquiring twice in a row adds one, not two.
        if (on != m_acquired)
            m_model->acquiredHandles += on ? 1 : -1;
        m_acquired = on;
    }

    std::shared_ptr<Model> m_model;
    // Fixed at opening. A replug with new inputs raises the model's count, and this handle then
    // never counts as present again; a plain replug leaves the count alone and the handle is
    // present once more.
    const int m_layout;
    // Applies until the program sets a level, so exclusive refusals do not touch a handle that
    // never asked for one.
    uint32_t m_coop = joycoop::Background | joycoop::NonExclusive;
    bool m_acquired = false;
    std::array<std::pair<int32_t, int32_t>, JoyAxisCount> m_ranges;
};

} // namespace

VirtualGameControllerBackend::VirtualGameControllerBackend() = default;
VirtualGameControllerBackend::~VirtualGameControllerBackend() = default;

QString VirtualGameControllerBackend::name() const
{
    const QMutexLocker lock(&virtualLock());
    return QStringLiteral("virtual");
}

JoyResult VirtualGameControllerBackend::initialise()
{
    const QMutexLocker lock(&virtualLock());
    // The backend's own failures live in plain fields, so they are put into a Failure for take()
    // and the lowered count is written back.
    Failure f {m_initialiseFailure, m_initialiseFailures};
    const JoyResult r = take(f);
    m_initialiseFailures = f.remaining;
    return r;
}

JoyResult VirtualGameControllerBackend::enumerate(QList<JoyInstance>* instances)
{
    int waitMs = 0;
    {
        const QMutexLocker lock(&virtualLock());
        Failure f {m_enumerateFailure, m_enumerateFailures};
        const JoyResult r = take(f);
        m_enumerateFailures = f.remaining;
        if (joyFailed(r))
            return r;
        instances->clear();
        for (const auto& m : m_models) {
            if (m->plugged)
                instances->append(
                    {m->spec.instanceId, m->spec.productId, m->spec.instanceName, m->spec.productName});
        }
        // Copied under the lock because it is used after the lock is gone.
        waitMs = m_listingWaitMs;
    }
    // The system's wait holds up the listing, not the controllers.
    if (waitMs > 0)
        QThread::msleep(ulong(waitMs) * ulong(instances->size()));
    return joyresult::Ok;
}

JoyResult VirtualGameControllerBackend::create(
    const QUuid& instanceId, std::unique_ptr<GameController>* controller)
{
    const QMutexLocker lock(&virtualLock());
    for (const auto& m : m_models) {
        // An unplugged controller is passed over, so its id gives NotFound and its scripted
        // failure is kept.
        if (m->plugged && m->spec.instanceId == instanceId) {
            const JoyResult r = m->fail(Call::Create);
            if (joyFailed(r))
                return r;
            *controller = std::make_unique<VirtualController>(m);
            return joyresult::Ok;
        }
    }
    return joyresult::NotFound;
}

// The number returned is the index in the list. Entries are never removed, so it stays valid for
// the backend's lifetime.
int VirtualGameControllerBackend::plug(const VirtualControllerSpec& spec)
{
    const QMutexLocker lock(&virtualLock());
    auto m = std::make_shared<Model>();
    m->spec = spec;
    m->spec.buttons = std::clamp(spec.buttons, 0, JoyMaxButtons);
    m->spec.povs = std::clamp(spec.povs, 0, JoyMaxPovs);
    // Has to come before the product id, which is derived from this name.
    if (m->spec.productName.isEmpty())
        m->spec.productName = spec.instanceName;
    // The plug position is part of the hashed text, so two controllers of the same name get
    // different ids, while the same plug order gives the same ids on every run.
    if (m->spec.instanceId.isNull())
        m->spec.instanceId = QUuid::createUuidV5(
            VirtualNamespace, QStringLiteral("%1/%2").arg(m_models.size()).arg(spec.instanceName));
    if (m->spec.productId.isNull())
        m->spec.productId = QUuid::createUuidV5(VirtualNamespace, m->spec.productName);
    // Axes start in the middle; plugStandardSet() moves the pedals from there.
    for (JoyAxis a : m->spec.axes)
        joyAxisValue(m->input, a) = AxisCentre;
    m_models.push_back(std::move(m));
    return int(m_models.size()) - 1;
}

// Only clears the flag. Open handles stay valid objects, and the input, log and scripted failures
// are kept for a replug.
void VirtualGameControllerBackend::unplug(int device)
{
    const QMutexLocker lock(&virtualLock());
    if (Model* m = model(device))
        m->plugged = false;
}

void VirtualGameControllerBackend::replug(int device)
{
    const QMutexLocker lock(&virtualLock());
    if (Model* m = model(device))
        m->plugged = true;
}

void VirtualGameControllerBackend::replug(int device, const QList<JoyAxis>& axes, int buttons, int povs)
{
    const QMutexLocker lock(&virtualLock());
    Model* m = model(device);
    if (!m)
        return;
    m->spec.axes = axes;
    m->spec.buttons = std::clamp(buttons, 0, JoyMaxButtons);
    m->spec.povs = std::clamp(povs, 0, JoyMaxPovs);
    // Actuators are cut down to the new axes, so objects() and the effect rule do not refer to an
    // axis that is gone.
    m->spec.ffActuators.removeIf([&axes](JoyAxis a) { return !axes.contains(a); });
    // This is what cuts off the handles opened earlier; new ones take over the raised count.
    ++m->layout;
    m->plugged = true;
}

int VirtualGameControllerBackend::deviceCount() const
{
    const QMutexLocker lock(&virtualLock());
    return int(m_models.size());
}

// A copy with the derived ids and clamped counts filled in; a default spec for an unknown number.
VirtualControllerSpec VirtualGameControllerBackend::spec(int device) const
{
    const QMutexLocker lock(&virtualLock());
    const Model* m = model(device);
    return m ? m->spec : VirtualControllerSpec();
}

void VirtualGameControllerBackend::setListingWaitMs(int ms)
{
    const QMutexLocker lock(&virtualLock());
    m_listingWaitMs = ms;
}

void VirtualGameControllerBackend::plugStandardSet()
{
    const QMutexLocker lock(&virtualLock());
    VirtualControllerSpec wheel;
    wheel.instanceName = QStringLiteral("Virtual Wheel");
    wheel.axes = {JoyAxis::X};
    wheel.buttons = 24;
    wheel.forceFeedback = true;
    wheel.ffActuators = {JoyAxis::X};
    plug(wheel);

    // Pedals rest fully released; the generic preset reads these axes inverted.
    VirtualControllerSpec pedals;
    pedals.instanceName = QStringLiteral("Virtual Pedals");
    pedals.axes = {JoyAxis::Y, JoyAxis::Z, JoyAxis::Rz};
    pedals.buttons = 0;
    pedals.povs = 0;
    // The number is taken from plug(), since other controllers may have been plugged before this
    // set.
    const int p = plug(pedals);
    for (JoyAxis a : pedals.axes)
        setAxis(p, a, JoyDefaultRangeMax);

    VirtualControllerSpec shifter;
    shifter.instanceName = QStringLiteral("Virtual Shifter");
    shifter.axes = {};
    shifter.buttons = 16;
    shifter.povs = 0;
    plug(shifter);
}

void VirtualGameControllerBackend::setAxis(int device, JoyAxis axis, int32_t value)
{
    const QMutexLocker lock(&virtualLock());
    if (Model* m = model(device))
        joyAxisValue(m->input, axis) = std::clamp(value, JoyDefaultRangeMin, JoyDefaultRangeMax);
}

void VirtualGameControllerBackend::setButton(int device, int button, bool pressed)
{
    const QMutexLocker lock(&virtualLock());
    Model* m = model(device);
    // Bounded by the size of the state, not by the spec's button count.
    if (m && button >= 0 && button < JoyMaxButtons)
        m->input.rgbButtons[button] = pressed ? 0x80 : 0x00;
}

void VirtualGameControllerBackend::setPov(int device, int pov, uint32_t hundredths)
{
    const QMutexLocker lock(&virtualLock());
    Model* m = model(device);
    if (m && pov >= 0 && pov < JoyMaxPovs)
        m->input.rgdwPOV[pov] = hundredths;
}

// Replaces whatever was scripted for that call; scripts do not queue up.
void VirtualGameControllerBackend::failNext(int device, Call call, JoyResult result, int times)
{
    const QMutexLocker lock(&virtualLock());
    if (call == Call::Initialise) {
        m_initialiseFailure = result;
        m_initialiseFailures = times;
    } else if (call == Call::Enumerate) {
        m_enumerateFailure = result;
        m_enumerateFailures = times;
    } else if (Model* m = model(device)) {
        // Each device-level call has its own slot, so a failure for Poll does not affect State.
        m->failures[size_t(call)] = {result, times};
    }
}

void VirtualGameControllerBackend::clearFailures(int device)
{
    const QMutexLocker lock(&virtualLock());
    // The backend's own failures are cleared whichever device is named, even an unknown one. An
    // effect rule stays in force.
    m_initialiseFailures = 0;
    m_enumerateFailures = 0;
    if (Model* m = model(device)) {
        m->failures = {};
        m->refuseBackground = m->refuseForeground = false;
    }
}

void VirtualGameControllerBackend::refuseExclusive(int device, bool background, bool foreground)
{
    const QMutexLocker lock(&virtualLock());
    if (Model* m = model(device)) {
        m->refuseBackground = background;
        m->refuseForeground = foreground;
    }
}

// An empty rule brings the default one back.
void VirtualGameControllerBackend::setEffectRule(int device, EffectRule rule)
{
    const QMutexLocker lock(&virtualLock());
    if (Model* m = model(device))
        m->rule = std::move(rule);
}

QStringList VirtualGameControllerBackend::callLog(int device) const
{
    const QMutexLocker lock(&virtualLock());
    const Model* m = model(device);
    return m ? m->log : QStringList();
}

void VirtualGameControllerBackend::clearCallLog(int device)
{
    const QMutexLocker lock(&virtualLock());
    if (Model* m = model(device))
        m->log.clear();
}

// The pointer serves to compare threads; the thread may have ended since the poll.
QThread* VirtualGameControllerBackend::lastPoller(int device) const
{
    const QMutexLocker lock(&virtualLock());
    const Model* m = model(device);
    return m ? m->poller : nullptr;
}

void VirtualGameControllerBackend::forgetPollers()
{
    const QMutexLocker lock(&virtualLock());
    for (const auto& m : m_models)
        m->poller = nullptr;
}

// Copies made under the lock: the result does not follow later changes.
QList<VirtualGameControllerBackend::EffectRecord> VirtualGameControllerBackend::effects(int device) const
{
    const QMutexLocker lock(&virtualLock());
    QList<EffectRecord> out;
    if (const Model* m = model(device)) {
        for (const auto& e : m->effects)
            out.append(*e);
    }
    return out;
}

bool VirtualGameControllerBackend::isAcquired(int device) const
{
    const QMutexLocker lock(&virtualLock());
    const Model* m = model(device);
    return m && m->acquiredHandles > 0;
}

uint32_t VirtualGameControllerBackend::cooperativeLevel(int device) const
{
    const QMutexLocker lock(&virtualLock());
    const Model* m = model(device);
    return m ? m->lastCoop : 0;
}

// Any strength above 0 counts as on.
bool VirtualGameControllerBackend::autoCenter(int device) const
{
    const QMutexLocker lock(&virtualLock());
    return autoCenterGain(device) > 0;
}

uint32_t VirtualGameControllerBackend::autoCenterGain(int device) const
{
    const QMutexLocker lock(&virtualLock());
    const Model* m = model(device);
    return m ? m->autoCenterGain : 0;
}

uint32_t VirtualGameControllerBackend::gain(int device) const
{
    const QMutexLocker lock(&virtualLock());
    const Model* m = model(device);
    return m ? m->gain : 0;
}

// Not logged, because it stands for another program's doing and the log holds this program's
// calls.
void VirtualGameControllerBackend::setGain(int device, uint32_t gain)
{
    const QMutexLocker lock(&virtualLock());
    if (Model* m = model(device))
        m->gain = std::min<uint32_t>(gain, joyeffect::Nominal);
}

// Includes handles whose controller has been unplugged, until they are destroyed.
int VirtualGameControllerBackend::openHandles(int device) const
{
    const QMutexLocker lock(&virtualLock());
    const Model* m = model(device);
    return m ? m->handles : 0;
}

// Turns a number into its model. An unknown one gives a warning and null, which callers answer by
// doing nothing or returning a default. The pointer is not owned.
VirtualGameControllerBackend::Model* VirtualGameControllerBackend::model(int device) const
{
    const QMutexLocker lock(&virtualLock());
    if (device < 0 || device >= int(m_models.size())) {
        qWarning() << "VirtualGameControllerBackend: no controller" << device;
        return nullptr;
    }
    return m_models[size_t(device)].get();
}

} // namespace quorvex
