#include "api/mdnsresponder.h"

#include <QDebug>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QVariant>

namespace quorvex {

namespace {

constexpr int kHeaderSize = 12;
constexpr quint16 kTypeA = 1;
constexpr quint16 kTypeAny = 255;
constexpr quint16 kClassIn = 1;
constexpr quint16 kCacheFlush = 0x8000;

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

bool equalIgnoringCase(const uchar* a, const QByteArray& b)
{
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (foldCase(a[i]) != foldCase(uchar(b[i])))
            return false;
    }
    return true;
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
    const bool joined = m_interface.isValid() ? socket->joinMulticastGroup(groupAddress(), m_interface)
                                              : socket->joinMulticastGroup(groupAddress());
    if (!joined) {
        qWarning().noquote() << "MdnsResponder: failed to join multicast group" << socket->errorString();
        delete socket;
        socket = nullptr;
        return false;
    }
    if (m_interface.isValid())
        socket->setMulticastInterface(m_interface);
    // Link-local traffic: receivers may drop mDNS packets with a lower TTL.
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(255));
    connect(socket, &QUdpSocket::readyRead, this, &MdnsResponder::onReadyRead);
    qInfo().noquote() << "MdnsResponder: advertising" << QString::fromUtf8(m_fqdn);
    return true;
}

void MdnsResponder::stop()
{
    if (!socket)
        return;
    if (m_interface.isValid())
        socket->leaveMulticastGroup(groupAddress(), m_interface);
    else
        socket->leaveMulticastGroup(groupAddress());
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

QByteArray MdnsResponder::buildResponse(
    quint16 id, const QByteArray& encodedName, const QHostAddress& address)
{
    QByteArray out;
    out.reserve(kHeaderSize + encodedName.size() + 14);
    append16(out, id);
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

bool MdnsResponder::asksFor(const QByteArray& datagram, const QByteArray& encodedName, quint16* id)
{
    const qsizetype size = datagram.size();
    if (size < kHeaderSize || encodedName.isEmpty())
        return false;
    const auto* p = reinterpret_cast<const uchar*>(datagram.constData());
    if (p[2] & 0x80)
        return false; // a response
    const int questions = read16(p + 4);
    qsizetype offset = kHeaderSize;
    for (int q = 0; q < questions && offset < size; ++q) {
        if (size - offset >= encodedName.size() && equalIgnoringCase(p + offset, encodedName)) {
            offset += encodedName.size();
            if (size - offset < 4)
                return false;
            const quint16 type = read16(p + offset);
            const quint16 cls = read16(p + offset + 2) & ~kCacheFlush; // the unicast-response bit
            offset += 4;
            if ((type == kTypeA || type == kTypeAny) && cls == kClassIn) {
                if (id)
                    *id = read16(p);
                return true;
            }
            continue;
        }
        // Another name: walk its labels to the question's type and class.
        bool ended = false;
        while (offset < size) {
            const uchar length = p[offset];
            if (length == 0) {
                offset += 1;
                ended = true;
                break;
            }
            if ((length & 0xC0) == 0xC0) {
                offset += 2;
                ended = true;
                break;
            }
            offset += 1 + length;
        }
        if (!ended)
            return false;
        offset += 4;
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

void MdnsResponder::onReadyRead()
{
    while (socket && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        quint16 id = 0;
        if (!asksFor(datagram.data(), m_encodedName, &id))
            continue;
        // A query routed in from elsewhere is not ours to answer.
        if (!isOnLink(datagram.senderAddress(), LanAddress::systemInterfaces()))
            continue;
        const QHostAddress address = localIPv4Address();
        if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        socket->writeDatagram(buildResponse(id, m_encodedName, address), groupAddress(), m_port);
    }
}

} // namespace quorvex
