/*
 * Plays the Linux evdev interface in memory, with failures returned as negative errno values.
 * Devices are addressed by a fixed index from plug(), programs by descriptors from open(), and a
 * handle links the two. Input travels from push() through deliver() into the device's state and
 * the queues of its live handles, where read() collects it. Force feedback travels the other way,
 * through ioctl() and write(), and leaves readable lines in the device's log. Unplugging keeps the
 * device's slot but kills its handles, so a replugged device has to be opened again.
 */
#include "support/fakeevdevkernel.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <utility>

namespace velt::test {

namespace {

const QString InputDirectory = QStringLiteral("/dev/input");

// Bit i lands in byte i / 8 at position i % 8, the layout of the kernel's bit arrays on a
// little-endian machine. Bit 10, for example, sets 0x04 in byte 1.
template<size_t N>
std::vector<uint8_t> bytesOf(const std::bitset<N>& bits)
{
    std::vector<uint8_t> bytes((N + 7) / 8, 0);
    for (size_t i = 0; i < N; ++i) {
        if (bits[i])
            bytes[i / 8] |= uint8_t(1u << (i % 8));
    }
    return bytes;
}

// As the kernel prints a bit array: words of a long, the highest non-zero
// one first.
template<size_t N>
QByteArray printed(const std::bitset<N>& bits)
{
    constexpr size_t WordBits = sizeof(long) * 8;
    const size_t words = (N + WordBits - 1) / WordBits;
    std::vector<unsigned long> value(words, 0);
    for (size_t i = 0; i < N; ++i) {
        if (bits[i])
            value[i / WordBits] |= 1ul << (i % WordBits);
    }
    // Stops at word 0 even when that is zero, so an empty set prints as "0" and not as nothing.
    size_t top = words - 1;
    while (top > 0 && value[top] == 0)
        --top;
    QByteArray out;
    // Words below the top one are printed even when zero, since their position gives their
    // meaning. With 64-bit words, bits 0 and 128 print as "1 0 1".
    for (size_t i = top + 1; i-- > 0;) {
        out += QByteArray::number(qulonglong(value[i]), 16);
        if (i > 0)
            out += ' ';
    }
    return out;
}

QString effectType(uint16_t type)
{
    // These names go into the log lines that upload() writes; other types appear by number.
    switch (type) {
    case FF_CONSTANT:
        return QStringLiteral("constant");
    case FF_SPRING:
        return QStringLiteral("spring");
    default:
        return QStringLiteral("type%1").arg(type);
    }
}

QString describe(const ff_effect& e)
{
    // Only the first condition's right coefficient stands for a spring, and types other than these
    // two show just their direction. The direction is padded to four hex digits: 16384 becomes
    // 0x4000.
    QString text;
    if (e.type == FF_CONSTANT)
        text = QStringLiteral("level=%1 length=%2").arg(e.u.constant.level).arg(e.replay.length);
    else if (e.type == FF_SPRING)
        text = QStringLiteral("coefficient=%1").arg(e.u.condition[0].right_coeff);
    return text + QStringLiteral(" direction=0x%1").arg(e.direction, 4, 16, QLatin1Char('0'));
}

} // namespace

FakeEvdevKernel::FakeEvdevKernel() = default;

quorvex::EvdevCapabilities FakeEvdevKernel::capabilities(const QString& name, uint16_t product,
    std::initializer_list<Abs> axes, std::initializer_list<int> keys, std::initializer_list<int> ff)
{
    quorvex::EvdevCapabilities caps;
    caps.name = name;
    caps.id = {BUS_USB, 0x046d, product, 0x0111};
    // The port number is the low four bits of the product id in decimal, so a product ending in
    // hex b gets port 11.
    caps.phys = QStringLiteral("usb-0000:00:14.0-%1/input0").arg(product & 0xF);
    caps.events.set(EV_SYN);
    // The event type bits follow from the lists: an empty list leaves its type unset, and
    // deviceListText() then omits that line.
    if (axes.size() > 0)
        caps.events.set(EV_ABS);
    for (const Abs& a : axes) {
        caps.abs.set(size_t(a.code));
        // The order is that of input_absinfo: value, minimum, maximum, then fuzz, flat and
        // resolution, which stay zero.
        caps.absInfo[size_t(a.code)] = {a.value, a.min, a.max, 0, 0, 0};
    }
    if (keys.size() > 0)
        caps.events.set(EV_KEY);
    for (int k : keys)
        caps.keys.set(size_t(k));
    if (ff.size() > 0)
        caps.events.set(EV_FF);
    for (int f : ff)
        caps.ff.set(size_t(f));
    return caps;
}

input_event FakeEvdevKernel::event(uint16_t type, uint16_t code, int32_t value)
{
    // Value-initialized, so the timestamp is zero.
    input_event e {};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

int FakeEvdevKernel::plug(int node, const quorvex::EvdevCapabilities& caps)
{
    Device d;
    d.caps = caps;
    d.node = node;
    // The live position starts at the value in the capabilities and then changes apart from them;
    // caps keeps the limits, d.abs the current value.
    for (int code = 0; code < ABS_CNT; ++code)
        d.abs[size_t(code)] = caps.absInfo[size_t(code)].value;
    m_devices.push_back(d);
    // The result is the index that the other calls take, not the event node number. Slots are not
    // removed, so it stays valid after unplug().
    return int(m_devices.size()) - 1;
}

void FakeEvdevKernel::unplug(int device)
{
    Device& d = m_devices[size_t(device)];
    // Without a node the device can't be opened and is left out of both listings.
    d.node = -1;
    // Dead handles stay in the map, so their descriptors answer ENODEV until closed, rather than
    // EBADF. Events still in their queues can no longer be read.
    for (auto& [fd, h] : m_handles) {
        if (h.device == device)
            h.dead = true;
    }
    // Effects vanish with the device without any "erase" lines in the log. Axis positions and keys
    // are kept.
    d.effects.clear();
    d.effectOwner.clear();
    d.playing.clear();
    d.grabbedBy = -1;
}

void FakeEvdevKernel::replug(int device, int node)
{
    // Only the node comes back; handles from before the unplug remain dead.
    m_devices[size_t(device)].node = node;
}

void FakeEvdevKernel::push(int device, std::initializer_list<input_event> events)
{
    deliver(device, events.begin(), events.size());
}

void FakeEvdevKernel::deliver(int device, const input_event* events, size_t count)
{
    Device& d = m_devices[size_t(device)];
    for (size_t i = 0; i < count; ++i) {
        const input_event& e = events[i];
        // State is updated before the grab checks, so a later state query sees the new values even
        // when no handle receives the events.
        if (e.type == EV_ABS && e.code < ABS_CNT)
            d.abs[e.code] = e.value;
        else if (e.type == EV_KEY && e.code < KEY_CNT)
            d.keys[e.code] = e.value != 0;
    }
    // A grab by another program takes the events away from all handles here.
    if (d.grabbedElsewhere)
        return;
    for (auto& [fd, h] : m_handles) {
        // While one handle holds the grab, the others on the same device get nothing.
        if (h.device != device || h.dead || (d.grabbedBy >= 0 && d.grabbedBy != fd))
            continue;
        // Events are queued just as given. No sync event is added, so the caller's list has to
        // include one where the reader expects it.
        h.queue.insert(h.queue.end(), events, events + count);
    }
}

int FakeEvdevKernel::openHandles(int device) const
{
    // Handles that died in an unplug are not counted, even before they are closed.
    return int(std::count_if(m_handles.begin(), m_handles.end(),
        [device](const auto& entry) { return entry.second.device == device && !entry.second.dead; }));
}

bool FakeEvdevKernel::grabbedByUs(int device) const
{
    return m_devices[size_t(device)].grabbedBy >= 0;
}

QByteArray FakeEvdevKernel::deviceListText() const
{
    QByteArray text;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const Device& d = m_devices[i];
        // Skipped devices still use up their index: with device 0 unplugged, device 1 remains js1
        // and input1.
        if (d.node < 0)
            continue;
        const quorvex::EvdevCapabilities& c = d.caps;
        text += QStringLiteral("I: Bus=%1 Vendor=%2 Product=%3 Version=%4\n")
                    .arg(c.id.bustype, 4, 16, QLatin1Char('0'))
                    .arg(c.id.vendor, 4, 16, QLatin1Char('0'))
                    .arg(c.id.product, 4, 16, QLatin1Char('0'))
                    .arg(c.id.version, 4, 16, QLatin1Char('0'))
                    .toUtf8();
        text += "N: Name=\"" + c.name.toUtf8() + "\"\n";
        text += "P: Phys=" + c.phys.toUtf8() + '\n';
        text += "S: Sysfs=/devices/virtual/input/input" + QByteArray::number(qulonglong(i)) + '\n';
        text += "U: Uniq=" + c.uniq.toUtf8() + '\n';
        text += "H: Handlers=js" + QByteArray::number(qulonglong(i)) + " event" + QByteArray::number(d.node)
            + " \n";
        text += "B: PROP=" + printed(c.props) + '\n';
        text += "B: EV=" + printed(c.events) + '\n';
        // The capability lines depend on the event type bits, so keys set without EV_KEY would not
        // be listed.
        if (c.events[EV_KEY])
            text += "B: KEY=" + printed(c.keys) + '\n';
        if (c.events[EV_REL])
            text += "B: REL=" + printed(c.rel) + '\n';
        if (c.events[EV_ABS])
            text += "B: ABS=" + printed(c.abs) + '\n';
        if (c.events[EV_FF])
            text += "B: FF=" + printed(c.ff) + '\n';
        // A blank line ends each device's block, as in the real list.
        text += '\n';
    }
    return text;
}

FakeEvdevKernel::Handle* FakeEvdevKernel::handle(int fd)
{
    const auto it = m_handles.find(fd);
    return it == m_handles.end() ? nullptr : &it->second;
}

int FakeEvdevKernel::open(const QString& path, int flags)
{
    // Only event nodes can be opened; a js or by-id path listed by entries() gives ENOENT.
    static const QRegularExpression eventPath(QStringLiteral("^/dev/input/event([0-9]+)$"));
    const QRegularExpressionMatch m = eventPath.match(path);
    if (!m.hasMatch())
        return -ENOENT;
    const int node = m.captured(1).toInt();
    for (size_t i = 0; i < m_devices.size(); ++i) {
        Device& d = m_devices[i];
        // The first device with this node number wins, so plugged devices need distinct nodes.
        if (d.node != node)
            continue;
        // An error set for the device comes before the permission check and applies to read-only
        // opens too.
        if (d.openError)
            return -d.openError;
        // O_RDWR counts as writing as well, so a read-only device refuses it with EACCES but still
        // opens with O_RDONLY.
        const bool write = (flags & O_ACCMODE) != O_RDONLY;
        if (write && d.readOnly)
            return -EACCES;
        // Numbers count upwards and are not handed out again, so a descriptor used after close()
        // cannot reach a newer handle.
        const int fd = m_nextFd++;
        m_handles[fd] = Handle {int(i), write, false, {}};
        ++d.opens;
        return fd;
    }
    return -ENOENT;
}

void FakeEvdevKernel::close(int fd)
{
    Handle* h = handle(fd);
    if (!h)
        return;
    Device& d = m_devices[size_t(h->device)];
    // The kernel erases the effects a handle uploaded when it closes.
    std::vector<int16_t> owned;
    // The ids are collected first because erase() removes entries from effectOwner, the very map
    // this loop walks.
    for (const auto& [id, owner] : d.effectOwner) {
        if (owner == fd)
            owned.push_back(id);
    }
    for (int16_t id : owned)
        erase(d, id);
    // Closing the holder also ends its grab, so other handles receive events again.
    if (d.grabbedBy == fd)
        d.grabbedBy = -1;
    m_handles.erase(fd);
}

ssize_t FakeEvdevKernel::read(int fd, void* buffer, size_t size)
{
    Handle* h = handle(fd);
    if (!h)
        return -EBADF;
    // Checked before the queue, so an unplugged device reports ENODEV even with events waiting.
    if (h->dead)
        return -ENODEV;
    if (size < sizeof(input_event))
        return -EINVAL;
    // An empty queue answers at once, as a descriptor opened with O_NONBLOCK does.
    if (h->queue.empty())
        return -EAGAIN;
    size_t n = 0;
    auto* out = static_cast<input_event*>(buffer);
    // Only whole events are copied. With 24-byte events, a 100-byte buffer takes four and the rest
    // stay queued.
    while (!h->queue.empty() && (n + 1) * sizeof(input_event) <= size) {
        out[n++] = h->queue.front();
        h->queue.pop_front();
    }
    // The unplug comes after the copy, so this read still delivers its events and the next one
    // gets ENODEV. The exchange clears the flag, so a replugged device isn't pulled again. The
    // handle stays valid, since unplug() only marks it.
    if (std::exchange(m_devices[size_t(h->device)].goneAfterRead, false))
        unplug(h->device);
    return ssize_t(n * sizeof(input_event));
}

ssize_t FakeEvdevKernel::write(int fd, const void* data, size_t size)
{
    Handle* h = handle(fd);
    if (!h)
        return -EBADF;
    if (h->dead)
        return -ENODEV;
    // A handle opened read-only gives EBADF, as a write to such a descriptor does.
    if (!h->writable)
        return -EBADF;
    Device& d = m_devices[size_t(h->device)];
    const auto* events = static_cast<const input_event*>(data);
    for (size_t i = 0; i < size / sizeof(input_event); ++i) {
        const input_event& e = events[i];
        if (e.type != EV_FF)
            continue;
        // As the kernel: requests the device cannot take are dropped quietly.
        if (e.code == FF_GAIN) {
            // The cast turns a negative value into a large one, so a single comparison refuses
            // both -1 and 0x10000.
            if (d.caps.ff[FF_GAIN] && uint32_t(e.value) <= 0xFFFF) {
                d.gain = e.value;
                d.log << QStringLiteral("gain %1").arg(e.value);
            }
        } else if (e.code == FF_AUTOCENTER) {
            if (d.caps.ff[FF_AUTOCENTER] && uint32_t(e.value) <= 0xFFFF) {
                d.autoCenter = e.value;
                d.log << QStringLiteral("autocenter %1").arg(e.value);
            }
        } else if (d.effects.count(int16_t(e.code))) {
            // The event code is the effect id here. A positive value plays and zero or less stops;
            // an id that isn't uploaded is passed over without a log line.
            if (e.value > 0) {
                d.playing.insert(int16_t(e.code));
                d.log << QStringLiteral("play #%1").arg(e.code);
            } else {
                d.playing.erase(int16_t(e.code));
                d.log << QStringLiteral("stop #%1").arg(e.code);
            }
        }
    }
    // Reports the full size even when requests were dropped, so the writer can't tell from the
    // result.
    return ssize_t(size);
}

int FakeEvdevKernel::copyBits(const uint8_t* bits, size_t byteCount, void* arg, size_t size)
{
    // The shorter length wins, and the result says how many bytes were filled; the rest of a
    // larger buffer is left untouched.
    const size_t n = std::min(byteCount, size);
    std::memcpy(arg, bits, n);
    return int(n);
}

int FakeEvdevKernel::upload(int fd, Device& d, ff_effect* effect)
{
    // An error set for the device fails new uploads and updates alike, before the effect is looked
    // at.
    if (d.uploadError)
        return -d.uploadError;
    if (effect->type >= FF_CNT || !d.caps.ff[effect->type])
        return -EINVAL;
    // An id of -1 asks for a new effect; any other id updates an existing one.
    const bool fresh = effect->id == -1;
    if (fresh) {
        // Takes the lowest free id: with 0 and 2 in use, the next upload gets 1. Ids stay below
        // maxEffects, and ENOSPC reports that none is left.
        int16_t id = 0;
        while (id < d.maxEffects && d.effects.count(id))
            ++id;
        if (id >= d.maxEffects)
            return -ENOSPC;
        // Written back into the caller's struct, which is how the caller learns the id for later
        // updates, playing and removal.
        effect->id = id;
    } else if (!d.effects.count(effect->id) || d.effectOwner[effect->id] != fd) {
        // An effect can be updated only through the handle that uploaded it.
        return -EINVAL;
    }
    // The playing set is not touched, so an update to a running effect leaves it running.
    d.effects[effect->id] = *effect;
    d.effectOwner[effect->id] = fd;
    // A line reads, for example, "upload constant #0 level=8000 length=0 direction=0x4000".
    d.log << QStringLiteral("%1 %2 #%3 %4")
                 .arg(fresh ? QStringLiteral("upload") : QStringLiteral("update"), effectType(effect->type))
                 .arg(effect->id)
                 .arg(describe(*effect));
    return 0;
}

void FakeEvdevKernel::erase(Device& d, int16_t id)
{
    // Ownership is not checked here; close() and the EVIOCRMFF branch do that before calling. A
    // playing effect ends without a "stop" line of its own.
    d.effects.erase(id);
    d.effectOwner.erase(id);
    d.playing.erase(id);
    d.log << QStringLiteral("erase #%1").arg(id);
}

int FakeEvdevKernel::ioctl(int fd, unsigned long request, void* arg)
{
    Handle* h = handle(fd);
    if (!h)
        return -EBADF;
    if (h->dead)
        return -ENODEV;
    Device& d = m_devices[size_t(h->device)];
    const quorvex::EvdevCapabilities& c = d.caps;
    if (_IOC_TYPE(request) != 'E')
        return -ENOTTY;
    // Number and buffer size are taken apart because the requests for texts and bit arrays carry
    // the caller's buffer size, so their whole value varies. The fixed requests just below can be
    // compared whole.
    const unsigned nr = _IOC_NR(request);
    const size_t size = _IOC_SIZE(request);

    if (request == EVIOCGID) {
        std::memcpy(arg, &c.id, sizeof c.id);
        return 0;
    }
    if (request == EVIOCSFF)
        return upload(fd, d, static_cast<ff_effect*>(arg));
    if (request == EVIOCRMFF) {
        // For this request and EVIOCGRAB the pointer argument itself holds an integer and must not
        // be dereferenced.
        const auto id = int16_t(reinterpret_cast<intptr_t>(arg));
        if (!d.effects.count(id) || d.effectOwner[id] != fd)
            return -EINVAL;
        erase(d, id);
        return 0;
    }
    if (request == EVIOCGRAB) {
        if (reinterpret_cast<intptr_t>(arg)) {
            // A second grab is refused even when it comes from the handle that already holds the
            // first.
            if (d.grabbedElsewhere || d.grabbedBy >= 0)
                return -EBUSY;
            d.grabbedBy = fd;
            // Simulates input arriving while the grab is being made. The grab is already recorded,
            // so only the new holder receives these events, and the exchange makes them arrive
            // once.
            if (!d.whileWeGrab.empty()) {
                const std::vector<input_event> events = std::exchange(d.whileWeGrab, {});
                deliver(h->device, events.data(), events.size());
            }
            return 0;
        }
        // Only the holder can release; a handle without the grab gets EINVAL.
        if (d.grabbedBy != fd)
            return -EINVAL;
        d.grabbedBy = -1;
        return 0;
    }
    // The requests that send data to the device are handled above, so just the queries remain from
    // here on.
    if (_IOC_DIR(request) != _IOC_READ)
        return -EINVAL;
    auto text = [&](const QString& value) {
        const QByteArray bytes = value.toUtf8();
        if (bytes.isEmpty())
            return -ENOENT;
        // Counts the terminating zero when it fits. "Pad" gives 4 with a large buffer; with a
        // 2-byte buffer it gives 2, "Pa" and no terminator.
        const size_t n = std::min(size, size_t(bytes.size()) + 1);
        std::memcpy(arg, bytes.constData(), std::min(n, size_t(bytes.size())));
        if (n > size_t(bytes.size()))
            static_cast<char*>(arg)[bytes.size()] = 0;
        return int(n);
    };
    if (nr == _IOC_NR(EVIOCGNAME(0)))
        return text(c.name);
    if (nr == _IOC_NR(EVIOCGPHYS(0)))
        return text(c.phys);
    if (nr == _IOC_NR(EVIOCGUNIQ(0)))
        return text(c.uniq);
    if (nr == _IOC_NR(EVIOCGPROP(0))) {
        const auto bytes = bytesOf(c.props);
        return copyBits(bytes.data(), bytes.size(), arg, size);
    }
    if (nr == _IOC_NR(EVIOCGKEY(0))) {
        // The keys held down now, from the device's state; the keys it has at all come from the
        // EV_KEY case below.
        const auto bytes = bytesOf(d.keys);
        return copyBits(bytes.data(), bytes.size(), arg, size);
    }
    // The event type is encoded as an offset in the request number, so a single range covers one
    // query per type.
    if (nr >= _IOC_NR(EVIOCGBIT(0, 0)) && nr < _IOC_NR(EVIOCGBIT(0, 0)) + EV_CNT) {
        std::vector<uint8_t> bytes;
        switch (nr - _IOC_NR(EVIOCGBIT(0, 0))) {
        // Type 0 asks for the set of supported event types, not for the codes of one type.
        case 0:
            bytes = bytesOf(c.events);
            break;
        case EV_KEY:
            bytes = bytesOf(c.keys);
            break;
        case EV_REL:
            bytes = bytesOf(c.rel);
            break;
        case EV_ABS:
            bytes = bytesOf(c.abs);
            break;
        case EV_FF:
            bytes = bytesOf(c.ff);
            break;
        default:
            // Types not modelled here answer with one zero byte, meaning no codes, instead of an
            // error.
            bytes.assign(1, 0);
            break;
        }
        return copyBits(bytes.data(), bytes.size(), arg, size);
    }
    // The axis code is the offset from the first request number. Only a buffer of exactly one
    // input_absinfo is accepted; other sizes fall through to EINVAL.
    if (nr >= _IOC_NR(EVIOCGABS(0)) && nr < _IOC_NR(EVIOCGABS(0)) + ABS_CNT
        && size == sizeof(input_absinfo)) {
        const size_t code = nr - _IOC_NR(EVIOCGABS(0));
        if (!c.events[EV_ABS])
            return -EINVAL;
        // Limits come from the capabilities, while the value is replaced by the axis's current
        // position.
        input_absinfo info = c.absInfo[code];
        info.value = d.abs[code];
        std::memcpy(arg, &info, sizeof info);
        return 0;
    }
    return -EINVAL;
}

QStringList FakeEvdevKernel::entries(const QString& directory)
{
    // The text must match exactly; with a trailing slash the list is empty.
    if (directory != InputDirectory)
        return {};
    // What a real folder holds besides the event nodes.
    QStringList names {QStringLiteral("by-id"), QStringLiteral("by-path"), QStringLiteral("mice")};
    for (size_t i = 0; i < m_devices.size(); ++i) {
        // The event number is the node and the js number the device index, so one device can be
        // listed as event5 and js0.
        if (m_devices[i].node >= 0)
            names << QStringLiteral("event%1").arg(m_devices[i].node) << QStringLiteral("js%1").arg(i);
    }
    return names;
}

QByteArray FakeEvdevKernel::readFile(const QString& path)
{
    // An unreadable device list gives the same empty result as an unknown path.
    if (path == QLatin1String("/proc/bus/input/devices") && m_deviceListReadable)
        return deviceListText();
    return QByteArray();
}

} // namespace velt::test
