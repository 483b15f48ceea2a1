#include "platform/evdevscanner.h"

#include "platform/evdevnode.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace quorvex {

namespace {

int nodeNumber(const QString& name)
{
    return name.mid(5).toInt();
}

// A bit array as the kernel prints it: hexadecimal words of the size of a
// long, the most significant first.
template<size_t N>
std::bitset<N> parseBitmap(const QByteArray& text)
{
    constexpr size_t WordBits = sizeof(long) * CHAR_BIT;
    std::bitset<N> bits;
    const QList<QByteArray> words = text.simplified().split(' ');
    for (qsizetype i = 0; i < words.size(); ++i) {
        const quint64 word = words[words.size() - 1 - i].toULongLong(nullptr, 16);
        for (size_t b = 0; b < WordBits && b < 64; ++b) {
            const size_t bit = size_t(i) * WordBits + b;
            if (bit < N && ((word >> b) & 1))
                bits.set(bit);
        }
    }
    return bits;
}

QByteArray field(const QByteArray& line, const char* key)
{
    const QByteArray k = QByteArray(key) + '=';
    const qsizetype at = line.indexOf(k);
    if (at < 0)
        return QByteArray();
    const qsizetype start = at + k.size();
    const qsizetype end = line.indexOf(' ', start);
    return line.mid(start, end < 0 ? -1 : end - start);
}

QString quoted(const QByteArray& line)
{
    // N: Name="..."
    const qsizetype open = line.indexOf('"');
    const qsizetype close = line.lastIndexOf('"');
    if (open < 0 || close <= open)
        return QString::fromUtf8(line.mid(line.indexOf('=') + 1)).trimmed();
    return QString::fromUtf8(line.mid(open + 1, close - open - 1));
}

} // namespace

EvdevScanner::Result EvdevScanner::scan(EvdevKernel& kernel, Detail detail)
{
    static const QRegularExpression eventNode(QStringLiteral("^event[0-9]+$"));
    QStringList names = kernel.entries(QString::fromLatin1(InputDirectory)).filter(eventNode);
    std::sort(names.begin(), names.end(),
        [](const QString& a, const QString& b) { return nodeNumber(a) < nodeNumber(b); });

    const bool report = detail == Detail::WithAccessReport;
    Result result;
    QHash<QString, EvdevCapabilities> listed;
    bool listedRead = false;
    for (const QString& name : names) {
        const QString path = QString::fromLatin1(InputDirectory) + u'/' + name;
        bool writable = false;
        const int fd = EvdevNode::openPath(kernel, path, &writable);
        if (fd < 0) {
            qCDebug(lcEvdev) << "skipping" << path << ":" << qt_error_string(-fd);
            if (report && (fd == -EACCES || fd == -EPERM)) {
                // Only controllers count: keyboards and mice are refused on
                // most desktops, and nobody needs to hear about them.
                if (!listedRead) {
                    listed = parseDeviceList(kernel.readFile(QString::fromLatin1(DeviceList)));
                    listedRead = true;
                }
                const auto known = listed.constFind(name);
                if (known == listed.constEnd())
                    result.access.refused << name; // cannot tell what it is
                else if (EvdevLayout::looksLikeGameController(*known))
                    result.access.refused << (known->name.isEmpty() ? name : known->name);
            }
            continue;
        }
        Found f {path, {}, {}, {}};
        const bool ok = EvdevNode::readCapabilities(kernel, fd, &f.caps);
        if (ok && EvdevLayout::looksLikeGameController(f.caps) && report) {
            if (!writable && EvdevLayout::hasForceFeedback(f.caps))
                result.access.readOnly << f.caps.name;
            int error = 0;
            if (EvdevNode::probeGrab(kernel, fd, &error) == joyresult::OtherAppHasPriority)
                result.access.grabbed << f.caps.name;
        }
        kernel.close(fd);
        if (!ok || !EvdevLayout::looksLikeGameController(f.caps))
            continue;
        f.identity = EvdevLayout::instanceId(f.caps);
        f.id = f.identity;
        // Two identical devices without a physical path or serial: tell
        // them apart by node so each entry opens its own device.
        if (std::any_of(result.controllers.begin(), result.controllers.end(),
                [&](const Found& o) { return o.id == f.id; }))
            f.id = QUuid::createUuidV5(f.id, path);
        result.controllers.append(f);
    }
    return result;
}

QHash<QString, EvdevCapabilities> EvdevScanner::parseDeviceList(const QByteArray& text)
{
    QHash<QString, EvdevCapabilities> devices;
    EvdevCapabilities caps;
    QString node;
    auto finish = [&] {
        if (!node.isEmpty())
            devices.insert(node, caps);
        caps = EvdevCapabilities();
        node.clear();
    };
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty()) {
            finish();
            continue;
        }
        if (line.size() < 3 || line[1] != ':')
            continue;
        const QByteArray body = line.mid(3);
        switch (line[0]) {
        case 'I':
            caps.id.bustype = quint16(field(body, "Bus").toUInt(nullptr, 16));
            caps.id.vendor = quint16(field(body, "Vendor").toUInt(nullptr, 16));
            caps.id.product = quint16(field(body, "Product").toUInt(nullptr, 16));
            caps.id.version = quint16(field(body, "Version").toUInt(nullptr, 16));
            break;
        case 'N':
            caps.name = quoted(body).trimmed();
            break;
        case 'P':
            caps.phys = QString::fromUtf8(body.mid(body.indexOf('=') + 1)).trimmed();
            break;
        case 'U':
            caps.uniq = QString::fromUtf8(body.mid(body.indexOf('=') + 1)).trimmed();
            break;
        case 'H':
            for (const QByteArray& handler : body.mid(body.indexOf('=') + 1).simplified().split(' ')) {
                if (handler.startsWith("event"))
                    node = QString::fromLatin1(handler);
            }
            break;
        case 'B': {
            const qsizetype eq = body.indexOf('=');
            if (eq < 0)
                break;
            const QByteArray kind = body.left(eq);
            const QByteArray bits = body.mid(eq + 1);
            if (kind == "PROP")
                caps.props = parseBitmap<INPUT_PROP_CNT>(bits);
            else if (kind == "EV")
                caps.events = parseBitmap<EV_CNT>(bits);
            else if (kind == "KEY")
                caps.keys = parseBitmap<KEY_CNT>(bits);
            else if (kind == "REL")
                caps.rel = parseBitmap<REL_CNT>(bits);
            else if (kind == "ABS")
                caps.abs = parseBitmap<ABS_CNT>(bits);
            else if (kind == "FF")
                caps.ff = parseBitmap<FF_CNT>(bits);
            break;
        }
        default:
            break;
        }
    }
    finish();
    return devices;
}

} // namespace quorvex
