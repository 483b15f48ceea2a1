#pragma once

#include "platform/lanaddress.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class QTimer;
class QUdpSocket;

namespace quorvex {

// Lets a phone find this computer by name: answers multicast-DNS questions
// for the A record of "<host>.local" with the computer's LAN address. It
// never announces itself unasked and answers nothing else.
//
// It listens on every network a phone could be on (up, running, with an
// IPv4 address, not a VPN or virtual adapter), and looks for new ones every
// few seconds: a program started before the Wi-Fi came up, or an adapter
// removed and added again, is found by name once the network is there.
class MdnsResponder : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 5353;
    static constexpr quint32 kTtlSeconds = 120;
    // How often the networks are looked at for one to join.
    static constexpr int kNetworkCheckMs = 2000;

    explicit MdnsResponder(const QString& hostName, QObject* parent = nullptr);
    ~MdnsResponder() override;

    // Binds the port (shared with other mDNS software) and joins the group
    // on the networks there are now, and on those that come later; true when
    // listening, also when it already was, and also with no network yet.
    bool start();
    void stop();
    bool isStarted() const { return socket != nullptr; }

    // The address announced, looked up anew for every answer; null when the
    // computer has no usable one.
    QHostAddress localIPv4Address() const;

    QString hostName() const { return m_hostName; }
    QByteArray fqdn() const { return m_fqdn; }
    QByteArray encodedName() const { return m_encodedName; }

    // The networks the group is joined on now, by the system's index.
    QSet<int> joinedNetworks() const { return joined; }

    // Seams for tests, set before start: the UDP port, the one interface the
    // group is joined and answered on (default: every network a phone could
    // be on), and where the announced address comes from.
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }
    void setInterface(const QNetworkInterface& iface) { m_interface = iface; }
    using AddressSource = std::function<QHostAddress()>;
    void setAddressSource(AddressSource source) { addressSource = std::move(source); }
    // Seam for tests: where the computer's networks come from, for the
    // senders answered and the networks joined (default: the system's list,
    // read again when older than a few seconds).
    using InterfaceSource = std::function<QList<LanAddress::Interface>()>;
    void setInterfaceSource(InterfaceSource source) { interfaceSource = std::move(source); }

    // The answer to one datagram that came from sender; empty when it gets
    // none: a sender off the computer's networks, a question for anything
    // else, or no address to give.
    QByteArray answerTo(const QHostAddress& sender, const QByteArray& datagram);

    static QHostAddress groupAddress();
    // "a.b" as DNS labels: a length byte and the bytes of each part, then a
    // zero byte. No compression.
    static QByteArray encodeDnsName(const QByteArray& name);
    // The multicast answer: id 0, one A record, cache-flush class, TTL
    // 120 s.
    static QByteArray buildResponse(const QByteArray& encodedName, const QHostAddress& address);
    // Whether a query datagram asks for the A (or ANY) record of the name,
    // written out or compressed. However many of its questions match, a
    // datagram is answered once. The work per datagram is bounded: a name
    // followed through more than a few pointers, or a question met after a
    // few thousand labels, pointers and questions, counts as not asking.
    static bool asksFor(const QByteArray& datagram, const QByteArray& encodedName);
    // A sender on one of the computer's own networks (or the computer
    // itself): the only ones answered.
    static bool isOnLink(const QHostAddress& sender, const QList<LanAddress::Interface>& interfaces);

private Q_SLOTS:
    void onReadyRead();

private:
    // The computer's networks, read again when older than a few seconds.
    const QList<LanAddress::Interface>& links();
    // Joins the group on each network a phone could be on that it is not
    // joined on yet. The system leaves the group of an adapter that goes,
    // so one that comes back under a new index is joined again.
    void joinNetworks();

    QString m_hostName;
    QByteArray m_fqdn;
    QByteArray m_encodedName;
    QUdpSocket* socket = nullptr;
    quint16 m_port = kDefaultPort;
    QNetworkInterface m_interface;
    AddressSource addressSource;
    InterfaceSource interfaceSource;
    QList<LanAddress::Interface> linkList;
    QElapsedTimer linksAge;
    QTimer* networkCheck = nullptr; // runs while started
    QSet<int> joined; // interface indexes, while the interface exists
    QSet<int> joinFailed; // said once in the log, tried again at each check
};

} // namespace quorvex
