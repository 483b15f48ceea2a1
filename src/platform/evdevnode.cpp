#include "platform/evdevnode.h"

#include "platform/evdeveffect.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>

namespace quorvex {

Q_LOGGING_CATEGORY(lcEvdev, "velt.input.evdev", QtInfoMsg)

std::atomic<unsigned> EvdevNode::grabsHeld {0};

namespace {

template<size_t N>
bool readBits(EvdevKernel& kernel, int fd, int type, std::bitset<N>* out)
{
    uint8_t buf[(N + 7) / 8] = {};
    if (kernel.ioctl(fd, EVIOCGBIT(type, sizeof buf), buf) < 0)
        return false;
    *out = evdevBits<N>(buf, sizeof buf);
    return true;
}

QString readText(EvdevKernel& kernel, int fd, unsigned long request, char* buf, size_t size)
{
    const int n = kernel.ioctl(fd, request, buf);
    if (n <= 0)
        return QString();
    return QString::fromUtf8(buf, qsizetype(strnlen(buf, std::min(size, size_t(n))))).trimmed();
}

} // namespace

EvdevNode::EvdevNode(std::shared_ptr<EvdevKernel> k, QString nodePath, QUuid id)
    : kernel(std::move(k)), path(std::move(nodePath)), identity(id)
{
}

EvdevNode::~EvdevNode()
{
    lose();
}

void EvdevNode::lose()
{
    if (fd >= 0)
        kernel->close(fd);
    fd = -1;
    uploaded.clear();
}

bool EvdevNode::open(EvdevCapabilities* caps)
{
    lose();
    bool canWrite = false;
    const int handle = openPath(*kernel, path, &canWrite);
    if (handle < 0) {
        lastError = -handle;
        return false;
    }
    if (!readCapabilities(*kernel, handle, caps) || EvdevLayout::instanceId(*caps) != identity) {
        kernel->close(handle);
        lastError = 0;
        return false;
    }
    fd = handle;
    writable = canWrite;
    autoCenterSent = -1;
    ++generation;
    return true;
}

JoyResult EvdevNode::send(uint16_t type, uint16_t code, int32_t value)
{
    if (fd < 0)
        return failure(joyresult::InputLost);
    input_event e {};
    e.type = type;
    e.code = code;
    e.value = value;
    const ssize_t n = kernel->write(fd, &e, sizeof e);
    if (n == ssize_t(sizeof e)) {
        if (type == EV_FF && code == FF_AUTOCENTER) {
            autoCenterSent = value;
            autoCenterWanted = value;
        } else if (type == EV_FF && code == FF_GAIN) {
            gainWanted = value;
        }
        return joyresult::Ok;
    }
    return kernelFailure(n < 0 ? int(n) : -EIO);
}

void EvdevNode::restoreForceFeedback()
{
    if (fd < 0 || !writable)
        return;
    if (autoCenterWanted >= 0)
        send(EV_FF, FF_AUTOCENTER, autoCenterWanted);
    if (gainWanted >= 0)
        send(EV_FF, FF_GAIN, gainWanted);
    for (EvdevEffect* effect : effects)
        effect->restore();
}

JoyResult EvdevNode::kernelFailure(int negativeErrno)
{
    lastError = -negativeErrno;
    return joyResultFromErrno(lastError);
}

int EvdevNode::openPath(EvdevKernel& kernel, const QString& path, bool* writable)
{
    int fd = kernel.open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    *writable = fd >= 0;
    if (fd == -EACCES || fd == -EPERM || fd == -EROFS)
        fd = kernel.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd;
}

bool EvdevNode::readCapabilities(EvdevKernel& kernel, int fd, EvdevCapabilities* caps)
{
    *caps = EvdevCapabilities();
    if (!readBits(kernel, fd, 0, &caps->events))
        return false;
    if (caps->events[EV_KEY])
        readBits(kernel, fd, EV_KEY, &caps->keys);
    if (caps->events[EV_REL])
        readBits(kernel, fd, EV_REL, &caps->rel);
    if (caps->events[EV_ABS])
        readBits(kernel, fd, EV_ABS, &caps->abs);
    if (caps->events[EV_FF])
        readBits(kernel, fd, EV_FF, &caps->ff);
    uint8_t props[(INPUT_PROP_CNT + 7) / 8] = {};
    if (kernel.ioctl(fd, EVIOCGPROP(sizeof props), props) >= 0)
        caps->props = evdevBits<INPUT_PROP_CNT>(props, sizeof props);
    kernel.ioctl(fd, EVIOCGID, &caps->id);
    char text[256] = {};
    caps->name = readText(kernel, fd, EVIOCGNAME(sizeof text - 1), text, sizeof text - 1);
    std::fill(std::begin(text), std::end(text), 0);
    caps->phys = readText(kernel, fd, EVIOCGPHYS(sizeof text - 1), text, sizeof text - 1);
    std::fill(std::begin(text), std::end(text), 0);
    caps->uniq = readText(kernel, fd, EVIOCGUNIQ(sizeof text - 1), text, sizeof text - 1);
    for (int code = 0; code < ABS_CNT; ++code) {
        if (caps->abs[size_t(code)])
            kernel.ioctl(fd, EVIOCGABS(code), &caps->absInfo[size_t(code)]);
    }
    return true;
}

JoyResult EvdevNode::probeGrab(EvdevKernel& kernel, int fd, int* error)
{
    *error = 0;
    const int r = kernel.ioctl(fd, EVIOCGRAB, evdevIoctlValue(1));
    if (r >= 0) {
        kernel.ioctl(fd, EVIOCGRAB, evdevIoctlValue(0));
        grabsHeld.fetch_add(1, std::memory_order_relaxed);
        return joyresult::Ok;
    }
    *error = -r;
    return joyResultFromErrno(-r);
}

} // namespace quorvex
