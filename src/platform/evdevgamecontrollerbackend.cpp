#include "platform/evdevgamecontrollerbackend.h"

#include "platform/evdevdecoder.h"
#include "platform/evdevforcefeedback.h"
#include "platform/evdevlayout.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace quorvex {

namespace {

Q_LOGGING_CATEGORY(lcEvdev, "velt.input.evdev", QtInfoMsg)

const char InputDirectory[] = "/dev/input";

template<size_t N>
bool readBits(int fd, int type, std::bitset<N>* out)
{
    uint8_t buf[(N + 7) / 8] = {};
    if (::ioctl(fd, EVIOCGBIT(type, sizeof buf), buf) < 0)
        return false;
    *out = evdevBits<N>(buf, sizeof buf);
    return true;
}

QString readText(int fd, unsigned long request, char* buf, size_t size)
{
    const int n = ::ioctl(fd, request, buf);
    if (n <= 0)
        return QString();
    return QString::fromUtf8(buf, qsizetype(strnlen(buf, std::min(size, size_t(n))))).trimmed();
}

bool readCapabilities(int fd, EvdevCapabilities* caps)
{
    *caps = EvdevCapabilities();
    if (!readBits(fd, 0, &caps->events))
        return false;
    if (caps->events[EV_KEY])
        readBits(fd, EV_KEY, &caps->keys);
    if (caps->events[EV_ABS])
        readBits(fd, EV_ABS, &caps->abs);
    if (caps->events[EV_FF])
        readBits(fd, EV_FF, &caps->ff);
    uint8_t props[(INPUT_PROP_CNT + 7) / 8] = {};
    if (::ioctl(fd, EVIOCGPROP(sizeof props), props) >= 0)
        caps->props = evdevBits<INPUT_PROP_CNT>(props, sizeof props);
    ::ioctl(fd, EVIOCGID, &caps->id);
    char text[256] = {};
    caps->name = readText(fd, EVIOCGNAME(sizeof text - 1), text, sizeof text - 1);
    std::fill(std::begin(text), std::end(text), 0);
    caps->phys = readText(fd, EVIOCGPHYS(sizeof text - 1), text, sizeof text - 1);
    std::fill(std::begin(text), std::end(text), 0);
    caps->uniq = readText(fd, EVIOCGUNIQ(sizeof text - 1), text, sizeof text - 1);
    for (int code = 0; code < ABS_CNT; ++code) {
        if (caps->abs[size_t(code)])
            ::ioctl(fd, EVIOCGABS(code), &caps->absInfo[size_t(code)]);
    }
    return true;
}

int openNode(const QString& path, int access)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), access | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

struct Found {
    QString path;
    EvdevCapabilities caps;
    QUuid id;
};

// The game controllers among the event nodes, in node-number order.
QList<Found> scan()
{
    QDir dir(QString::fromLatin1(InputDirectory));
    QStringList names =
        dir.entryList({QStringLiteral("event*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(),
        [](const QString& a, const QString& b) { return a.mid(5).toInt() < b.mid(5).toInt(); });
    QList<Found> found;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const int fd = openNode(path, O_RDONLY);
        if (fd < 0) {
            qCDebug(lcEvdev) << "skipping" << path << ":" << strerror(errno);
            continue;
        }
        Found f {path, {}, {}};
        const bool ok = readCapabilities(fd, &f.caps);
        ::close(fd);
        if (!ok || !EvdevLayout::looksLikeGameController(f.caps))
            continue;
        f.id = EvdevLayout::instanceId(f.caps);
        // Two identical devices without a physical path or serial: tell
        // them apart by node so each entry opens its own device.
        if (std::any_of(found.begin(), found.end(), [&](const Found& o) { return o.id == f.id; }))
            f.id = QUuid::createUuidV5(f.id, path);
        found.append(f);
    }
    return found;
}

// One open event node, shared by a controller and its effects.
struct Node {
    QString path;
    QUuid identity; // the device's own id, checked when the node is reopened
    int fd = -1;
    bool writable = false;
    int generation = 0; // counts reopenings; effects of an older one are gone
    std::vector<int16_t> uploaded;

    ~Node() { lose(); }

    void lose()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        uploaded.clear();
    }

    bool open()
    {
        int handle = openNode(path, O_RDWR);
        bool canWrite = true;
        if (handle < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            handle = openNode(path, O_RDONLY);
            canWrite = false;
        }
        if (handle < 0)
            return false;
        fd = handle;
        writable = canWrite;
        ++generation;
        return true;
    }

    JoyResult send(uint16_t type, uint16_t code, int32_t value)
    {
        if (fd < 0)
            return joyresult::InputLost;
        input_event e {};
        e.type = type;
        e.code = code;
        e.value = value;
        ssize_t n;
        do {
            n = ::write(fd, &e, sizeof e);
        } while (n < 0 && errno == EINTR);
        if (n == ssize_t(sizeof e))
            return joyresult::Ok;
        return joyresult::fromErrno(n < 0 ? errno : EIO);
    }
};

class EvdevEffect : public GameControllerEffect {
public:
    EvdevEffect(std::shared_ptr<Node> node, JoyEffectType type, const JoyEffectDesc& desc, int16_t id)
        : m_node(std::move(node)), m_type(type), m_desc(desc), m_id(id), m_generation(m_node->generation)
    {
    }

    ~EvdevEffect() override
    {
        if (!current())
            return;
        m_node->send(EV_FF, uint16_t(m_id), 0);
        ::ioctl(m_node->fd, EVIOCRMFF, int(m_id));
        auto& ids = m_node->uploaded;
        ids.erase(std::remove(ids.begin(), ids.end(), m_id), ids.end());
    }

    JoyResult setParameters(const JoyEffectDesc& desc, uint32_t flags) override
    {
        if (flags & joyeffect::ParamTypeSpecific) {
            m_desc.magnitude = desc.magnitude;
            m_desc.condition = desc.condition;
        }
        if (flags & joyeffect::ParamGain)
            m_desc.gain = desc.gain;
        if (flags & (joyeffect::ParamTypeSpecific | joyeffect::ParamGain)) {
            const JoyResult r = upload();
            if (joyFailed(r))
                return r;
        }
        return (flags & joyeffect::ParamStart) ? start(1, 0) : joyresult::Ok;
    }

    JoyResult start(uint32_t iterations, uint32_t) override
    {
        if (!current()) {
            const JoyResult r = upload();
            if (joyFailed(r))
                return r;
        }
        return m_node->send(EV_FF, uint16_t(m_id), int32_t(std::clamp<uint32_t>(iterations, 1, INT32_MAX)));
    }

    JoyResult stop() override { return current() ? m_node->send(EV_FF, uint16_t(m_id), 0) : joyresult::Ok; }

private:
    bool current() const { return m_node->fd >= 0 && m_generation == m_node->generation && m_id >= 0; }

    // Loads the effect, in place when the kernel still has it; the update
    // takes effect at once on a playing effect.
    JoyResult upload()
    {
        if (m_node->fd < 0)
            return joyresult::InputLost;
        const bool fresh = !current();
        ff_effect e = evdevff::toKernelEffect(m_type, m_desc, fresh ? int16_t(-1) : m_id);
        if (::ioctl(m_node->fd, EVIOCSFF, &e) < 0)
            return joyresult::fromErrno(errno);
        if (fresh) {
            m_id = e.id;
            m_generation = m_node->generation;
            m_node->uploaded.push_back(m_id);
        }
        return joyresult::Ok;
    }

    std::shared_ptr<Node> m_node;
    JoyEffectType m_type;
    JoyEffectDesc m_desc;
    int16_t m_id;
    int m_generation;
};

class EvdevController : public GameController {
public:
    EvdevController(std::shared_ptr<Node> node, const EvdevCapabilities& caps, const QUuid& instanceId)
        : m_node(std::move(node)), m_layout(caps), m_decoder(m_layout)
    {
        m_instance.instanceId = instanceId;
        m_instance.productId = EvdevLayout::productId(caps);
        m_instance.instanceName = caps.name;
        m_instance.productName = caps.name;
        resync();
    }

    JoyResult capabilities(JoyCaps* caps) override
    {
        *caps = m_layout.capabilities(m_node->writable);
        return joyresult::Ok;
    }

    JoyResult instance(JoyInstance* out) override
    {
        *out = m_instance;
        return joyresult::Ok;
    }

    JoyResult objects(QList<JoyObject>* out) override
    {
        *out = m_layout.objects();
        return joyresult::Ok;
    }

    JoyResult setCooperativeLevel(quintptr, uint32_t flags) override
    {
        if (m_acquired)
            return joyresult::Acquired;
        m_coop = flags;
        return joyresult::Ok;
    }

    JoyResult setAxisRange(uint32_t objectId, int32_t min, int32_t max) override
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

    JoyResult acquire() override
    {
        if (m_acquired)
            return joyresult::NoEffect;
        if (m_node->fd < 0 && !reopen())
            return joyresult::InputLost;
        if (m_coop & joycoop::Exclusive) {
            // A probe: take the grab and give it back at once.
            if (::ioctl(m_node->fd, EVIOCGRAB, 1) < 0) {
                const int error = errno;
                if (error == EBUSY)
                    return joyresult::OtherAppHasPriority;
                return lost(error);
            }
            ::ioctl(m_node->fd, EVIOCGRAB, 0);
        }
        // Events queued while unacquired are stale; start from the device's values.
        const JoyResult r = drain(false);
        if (joyFailed(r))
            return r;
        resync();
        m_acquired = true;
        return joyresult::Ok;
    }

    JoyResult unacquire() override
    {
        if (!m_acquired)
            return joyresult::NoEffect;
        m_acquired = false;
        return joyresult::Ok;
    }

    JoyResult poll() override
    {
        if (m_node->fd < 0) {
            m_acquired = false;
            return joyresult::InputLost;
        }
        if (!m_acquired)
            return joyresult::NotAcquired;
        const JoyResult r = drain(true);
        if (joyFailed(r))
            return r;
        if (m_decoder.needsResync())
            resync();
        return joyresult::Ok;
    }

    JoyResult state(JoyState* out) override
    {
        if (m_node->fd < 0)
            return joyresult::InputLost;
        if (!m_acquired)
            return joyresult::NotAcquired;
        m_decoder.fill(out);
        return joyresult::Ok;
    }

    JoyResult setAutoCenter(bool on) override
    {
        if (m_node->fd < 0)
            return joyresult::InputLost;
        if (!m_node->writable || !m_layout.hasAutoCenter())
            return joyresult::Unsupported;
        return m_node->send(EV_FF, FF_AUTOCENTER, on ? 0xFFFF : 0);
    }

    JoyResult resetForceFeedback() override
    {
        if (m_node->fd < 0)
            return joyresult::InputLost;
        if (!m_node->writable || !m_layout.forceFeedback())
            return joyresult::Unsupported;
        for (int16_t id : m_node->uploaded)
            m_node->send(EV_FF, uint16_t(id), 0);
        return joyresult::Ok;
    }

    JoyResult createEffect(
        JoyEffectType type, const JoyEffectDesc& desc, std::unique_ptr<GameControllerEffect>* effect) override
    {
        if (m_node->fd < 0)
            return joyresult::InputLost;
        if (!m_node->writable || !m_layout.forceFeedback())
            return joyresult::Unsupported;
        if (desc.axisCount < 1 || desc.axisCount > 2)
            return joyresult::InvalidParameter;
        const uint32_t actuator = (desc.flags & joyeffect::ObjectIds) ? m_layout.axisObjectId(JoyAxis::X)
                                                                      : joyAxisOffset(JoyAxis::X);
        for (int i = 0; i < desc.axisCount; ++i) {
            if (!m_layout.isActuator(JoyAxis::X) || desc.axes[i] != actuator)
                return joyresult::InvalidParameter;
        }
        ff_effect e = evdevff::toKernelEffect(type, desc, -1);
        if (::ioctl(m_node->fd, EVIOCSFF, &e) < 0)
            return joyresult::fromErrno(errno);
        m_node->uploaded.push_back(e.id);
        *effect = std::make_unique<EvdevEffect>(m_node, type, desc, e.id);
        return joyresult::Ok;
    }

private:
    JoyResult lost(int error)
    {
        m_node->lose();
        m_acquired = false;
        return error == ENODEV ? joyresult::InputLost : joyresult::fromErrno(error);
    }

    // Reads every queued event; bounded so a flooding device cannot hold
    // the caller.
    JoyResult drain(bool apply)
    {
        for (int round = 0; round < 16; ++round) {
            const ssize_t n = ::read(m_node->fd, m_events, sizeof m_events);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return joyresult::Ok;
                return lost(errno);
            }
            if (n == 0)
                return lost(ENODEV);
            if (apply)
                m_decoder.feed(m_events, size_t(n) / sizeof(input_event));
            if (size_t(n) < sizeof m_events)
                return joyresult::Ok;
        }
        return joyresult::Ok;
    }

    void resync()
    {
        std::array<int32_t, ABS_CNT> abs {};
        for (int code = 0; code < ABS_CNT; ++code) {
            input_absinfo info {};
            if (::ioctl(m_node->fd, EVIOCGABS(code), &info) == 0)
                abs[size_t(code)] = info.value;
        }
        uint8_t keys[(KEY_CNT + 7) / 8] = {};
        ::ioctl(m_node->fd, EVIOCGKEY(sizeof keys), keys);
        m_decoder.resync(abs, evdevBits<KEY_CNT>(keys, sizeof keys));
    }

    // The node came back after a loss: the same device must sit behind it.
    bool reopen()
    {
        if (!m_node->open())
            return false;
        EvdevCapabilities caps;
        if (!readCapabilities(m_node->fd, &caps) || EvdevLayout::instanceId(caps) != m_node->identity) {
            m_node->lose();
            return false;
        }
        return true;
    }

    std::shared_ptr<Node> m_node;
    EvdevLayout m_layout;
    EvdevDecoder m_decoder;
    JoyInstance m_instance;
    uint32_t m_coop = joycoop::Background | joycoop::NonExclusive;
    bool m_acquired = false;
    input_event m_events[64];
};

} // namespace

QString EvdevGameControllerBackend::name() const
{
    return QStringLiteral("evdev");
}

JoyResult EvdevGameControllerBackend::initialise()
{
    return joyresult::Ok;
}

JoyResult EvdevGameControllerBackend::enumerate(QList<JoyInstance>* instances)
{
    instances->clear();
    seen.clear();
    for (const Found& f : scan()) {
        instances->append({f.id, EvdevLayout::productId(f.caps), f.caps.name, f.caps.name});
        seen.insert(f.id, {f.path, EvdevLayout::instanceId(f.caps)});
    }
    return joyresult::Ok;
}

JoyResult EvdevGameControllerBackend::create(
    const QUuid& instanceId, std::unique_ptr<GameController>* controller)
{
    const auto known = seen.constFind(instanceId);
    if (known != seen.constEnd() && joySucceeded(openNodeAs(*known, instanceId, controller)))
        return joyresult::Ok;
    // Gone from its node since the listing: look again.
    for (const Found& f : scan()) {
        if (f.id == instanceId)
            return openNodeAs({f.path, EvdevLayout::instanceId(f.caps)}, instanceId, controller);
    }
    return joyresult::NotFound;
}

JoyResult EvdevGameControllerBackend::openNodeAs(
    const Seen& where, const QUuid& instanceId, std::unique_ptr<GameController>* controller)
{
    auto node = std::make_shared<Node>();
    node->path = where.path;
    node->identity = where.identity;
    if (!node->open())
        return joyresult::fromErrno(errno);
    EvdevCapabilities caps;
    if (!readCapabilities(node->fd, &caps) || EvdevLayout::instanceId(caps) != node->identity)
        return joyresult::NotFound;
    *controller = std::make_unique<EvdevController>(std::move(node), caps, instanceId);
    return joyresult::Ok;
}

} // namespace quorvex
