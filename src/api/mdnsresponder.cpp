#include "api/mdnsresponder.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>

#include <netinet/in.h>
#include <sys/socket.h>

namespace quorvex {

namespace {

constexpr int kHeaderSize = 12;
constexpr quint16 kTypeA = 1;
constexpr quint16 kTypeAny = 255;
constexpr quint16 kClassIn = 1;
constexpr quint16 kCacheFlush = 0x8000;
// A name is followed through at most this many compression pointers: an
// honest one needs one or two.
constexpr int kMaxPointerJumps = 16;
// Labels, pointers and questions looked at in one datagram, all questions
// together: more than any honest query of a full-size datagram holds, and
// what a hostile one can cost at most.
constexpr int kMaxStepsPerDatagram = 4096;
// How long the list of the computer's networks, against which every sender
// is checked, is used before it is read again.
constexpr qint64 kInterfacesMaxAgeMs = 2000;

quint16 read16(const uchar* p)
{
    return quint16((p[0] << 8) | p[1]);
}

void append16(QByteArray& out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

void append32(QByteArray& out, quint32 v)
{
    append16(out, quint16(v >> 16));
    append16(out, quint16(v & 0xFFFF));
}

uchar foldCase(uchar c)
{
    return (c >= 'A' && c <= 'Z') ? uchar(c - 'A' + 'a') : c;
}

bool isPointer(uchar length)
{
    return (length & 0xC0) == 0xC0;
}

// Whether the name at offset, its labels followed through compression
// pointers, is the wire-form name ignoring ASCII case. A pointer must lead
// backwards and a chain of them ends after a few, so a loop ends and a chain
// costs little; every label and pointer takes a step of the budget.
bool nameAt(const uchar* p, qsizetype size, qsizetype offset, const QByteArray& name, int& budget)
{
    const auto* want = reinterpret_cast<const uchar*>(name.constData());
    qsizetype matched = 0;
    int jumps = 0;
    while (offset < size && --budget >= 0) {
        const uchar length = p[offset];
        if (isPointer(length)) {
            if (offset + 1 >= size || ++jumps > kMaxPointerJumps)
                return false;
            const qsizetype target = ((length & 0x3F) << 8) | p[offset + 1];
            if (target >= offset)
                return false;
            offset = target;
            continue;
        }
        if (length & 0xC0)
            return false; // a label type DNS no longer uses
        if (offset + 1 + length > size || matched + 1 + length > name.size() || want[matched] != length)
            return false;
        for (qsizetype i = 1; i <= length; ++i) {
            if (foldCase(p[offset + i]) != foldCase(want[matched + i]))
                return false;
        }
        matched += 1 + length;
        if (length == 0)
            return matched == name.size();
        offset += 1 + length;
    }
    return false;
}

// Where the question's type begins: past the labels written at offset, up
// to the end byte or a pointer; -1 when the name runs past the datagram or
// the budget.
qsizetype pastName(const uchar* p, qsizetype size, qsizetype offset, int& budget)
{
    while (offset < size && --budget >= 0) {
        const uchar length = p[offset];
        if (length == 0)
            return offset + 1;
        if (isPointer(length))
            return offset + 2 <= size ? offset + 2 : -1;
        offset += 1 + length;
    }
    return -1;
}

// Multicast for the groups this socket joined, on the networks it joined
// them on, and no other: what another program joined must not decide where
// the name is answered.
void receiveOnlyJoinedGroups(QUdpSocket* socket)
{
#ifdef IP_MULTICAST_ALL
    const int off = 0;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
#else
    Q_UNUSED(socket);
#endif
}

} // namespace

MdnsResponder::MdnsResponder(const QString& hostName, QObject* parent)
    : QObject(parent),
      m_hostName(hostName),
      m_fqdn(hostName.toUtf8() + ".local"),
      m_encodedName(encodeDnsName(m_fqdn))
{
}

MdnsResponder::~MdnsResponder()
{
    stop();
}

QHostAddress MdnsResponder::groupAddress()
{
    static const QHostAddress group(QStringLiteral("224.0.0.251"));
    return group;
}

bool MdnsResponder::start()
{
    if (socket)
        return true;
    socket = new QUdpSocket(this);
    if (!socket->bind(
            QHostAddress::AnyIPv4, m_port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        qWarning().noquote() << "MdnsResponder: failed to bind port" << m_port << socket->errorString();
        delete socket;
        socket = nullptr;
        return false;
    }
    receiveOnlyJoinedGroups(socket);
    if (m_interface.isValid())
        socket->setMulticastInterface(m_interface);
    // Link-local traffic: receivers may drop mDNS packets with a lower TTL.
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(255));
    connect(socket, &QUdpSocket::readyRead, this, &MdnsResponder::onReadyRead);
    qInfo().noquote() << "MdnsResponder: advertising" << QString::fromUtf8(m_fqdn);
    joinNetworks();
    if (joined.isEmpty())
        qInfo().noquote() << "MdnsResponder: no network to answer on yet; answering once one comes up";
    networkCheck = new QTimer(this);
    connect(networkCheck, &QTimer::timeout, this, &MdnsResponder::joinNetworks);
    networkCheck->start(kNetworkCheckMs);
    return true;
}

void MdnsResponder::joinNetworks()
{
    if (!socket)
        return;
    QList<QNetworkInterface> wanted;
    QSet<int> existing;
    if (m_interface.isValid()) {
        wanted.append(m_interface);
        existing.insert(m_interface.index());
    } else {
        const auto isIPv4 = [](const QNetworkAddressEntry& e) {
            return e.ip().protocol() == QAbstractSocket::IPv4Protocol;
        };
        for (const LanAddress::Interface& iface : links()) {
            existing.insert(iface.index);
            if (!LanAddress::isSkipped(iface) && !joined.contains(iface.index)
                && std::any_of(iface.entries.cbegin(), iface.entries.cend(), isIPv4))
                wanted.append(QNetworkInterface::interfaceFromIndex(iface.index));
        }
    }
    // An adapter that went took its membership with it.
    joined &= existing;
    joinFailed &= existing;
    for (const QNetworkInterface& iface : std::as_const(wanted)) {
        if (!iface.isValid() || joined.contains(iface.index()))
            continue;
        if (socket->joinMulticastGroup(groupAddress(), iface)) {
            joined.insert(iface.index());
            joinFailed.remove(iface.index());
            qInfo().noquote() << "MdnsResponder: answering on" << iface.name();
        } else if (!joinFailed.contains(iface.index())) {
            joinFailed.insert(iface.index());
            qWarning().noquote() << "MdnsResponder: failed to join multicast group on" << iface.name()
                                 << socket->errorString();
        }
    }
}

void MdnsResponder::stop()
{
    if (!socket)
        return;
    delete networkCheck;
    networkCheck = nullptr;
    joined.clear();
    joinFailed.clear();
    // Closing leaves every group the socket joined.
    socket->close();
    delete socket;
    socket = nullptr;
}

QHostAddress MdnsResponder::localIPv4Address() const
{
    if (addressSource)
        return addressSource();
    return LanAddress::choose(LanAddress::systemInterfaces());
}

QByteArray MdnsResponder::encodeDnsName(const QByteArray& name)
{
    QByteArray out;
    for (const QByteArray& part : name.split('.')) {
        out.append(char(part.size()));
        out.append(part);
    }
    out.append('\0');
    return out;
}

QByteArray MdnsResponder::buildResponse(const QByteArray& encodedName, const QHostAddress& address)
{
    QByteArray out;
    out.reserve(kHeaderSize + encodedName.size() + 14);
    append16(out, 0); // multicast answers carry no query id
    out.append(char(0x84)); // response, authoritative
    out.append('\0');
    append16(out, 0); // questions
    append16(out, 1); // answers
    append16(out, 0); // authority
    append16(out, 0); // additional
    out.append(encodedName);
    append16(out, kTypeA);
    append16(out, kCacheFlush | kClassIn);
    append32(out, kTtlSeconds);
    append16(out, 4);
    append32(out, address.toIPv4Address());
    return out;
}

bool MdnsResponder::asksFor(const QByteArray& datagram, const QByteArray& encodedName)
{
    const qsizetype size = datagram.size();
    if (size < kHeaderSize || encodedName.isEmpty())
        return false;
    const auto* p = reinterpret_cast<const uchar*>(datagram.constData());
    if (p[2] & 0x80)
        return false; // a response
    const int questions = read16(p + 4);
    int budget = kMaxStepsPerDatagram;
    qsizetype offset = kHeaderSize;
    for (int q = 0; q < questions && offset < size && --budget >= 0; ++q) {
        const qsizetype name = offset;
        offset = pastName(p, size, offset, budget);
        if (offset < 0 || size - offset < 4)
            return false;
        const quint16 type = read16(p + offset);
        const quint16 cls = read16(p + offset + 2) & ~kCacheFlush; // the unicast-response bit
        offset += 4;
        if ((type == kTypeA || type == kTypeAny) && cls == kClassIn
            && nameAt(p, size, name, encodedName, budget))
            return true;
    }
    return false;
}

bool MdnsResponder::isOnLink(const QHostAddress& sender, const QList<LanAddress::Interface>& interfaces)
{
    if (sender.isLoopback())
        return true;
    for (const LanAddress::Interface& iface : interfaces) {
        if (!iface.up)
            continue;
        for (const QNetworkAddressEntry& entry : iface.entries) {
            if (entry.prefixLength() >= 0 && sender.isInSubnet(entry.ip(), entry.prefixLength()))
                return true;
        }
    }
    return false;
}

const QList<LanAddress::Interface>& MdnsResponder::links()
{
    if (interfaceSource) {
        linkList = interfaceSource();
    } else if (!linksAge.isValid() || linksAge.elapsed() > kInterfacesMaxAgeMs) {
        linkList = LanAddress::systemInterfaces();
        linksAge.start();
    }
    return linkList;
}

void MdnsResponder::onReadyRead()
{
    while (socket && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        const QByteArray answer = answerTo(datagram.senderAddress(), datagram.data());
        if (answer.isEmpty())
            continue;
        // Back onto the network the question came from.
        QNetworkDatagram out(answer, groupAddress(), m_port);
        if (!m_interface.isValid())
            out.setInterfaceIndex(datagram.interfaceIndex());
        socket->writeDatagram(out);
    }
}

QByteArray MdnsResponder::answerTo(const QHostAddress& sender, const QByteArray& datagram)
{
    // A datagram routed in from elsewhere (sent straight to the port) is not
    // ours to answer, nor to spend any parsing on.
    if (!isOnLink(sender, links()) || !asksFor(datagram, m_encodedName))
        return QByteArray();
    const QHostAddress address = localIPv4Address();
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol)
        return QByteArray();
    return buildResponse(m_encodedName, address);
}

} // namespace quorvex
