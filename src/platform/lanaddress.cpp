/*
 * Picks the one IPv4 address of this computer to hand to a phone. The system's interfaces are
 * copied into plain records, the unusable ones are dropped by state and by name, and the remaining
 * addresses are scored; the best one becomes text. Choosing works on the records alone, so it can
 * run on made-up interfaces. Nothing is kept between calls, so forPhone() asks the system anew
 * each time.
 */
#include "platform/lanaddress.h"

#include <QNetworkInterface>

namespace quorvex {

namespace {

// VPN and virtual adapters: a phone cannot reach the computer through them.
// The first names are how Windows lists them; the prefixes are the Linux
// container, bridge and tunnel interfaces.
const char* const kSkippedNameParts[] = {
    "tailscale", "openvpn", "vethernet", "wsl", "hyper-v", "virtualbox", "vmware"};
// Matched at the start only, because short pieces like "tun" or "wg" could occur inside an
// unrelated name. "br-" needs its hyphen, so "br0" is kept.
const char* const kSkippedNamePrefixes[] = {"docker", "virbr", "veth", "br-", "tun", "wg"};

bool nameSkipped(const QString& name)
{
    // The tables are in lower case, so "vEthernet (WSL)" matches only once lowered.
    const QString lower = name.toLower();
    for (const char* part : kSkippedNameParts) {
        if (lower.contains(QLatin1String(part)))
            return true;
    }
    for (const char* prefix : kSkippedNamePrefixes) {
        if (lower.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

} // namespace

QList<LanAddress::Interface> LanAddress::systemInterfaces()
{
    QList<Interface> out;
    for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
        Interface iface;
        iface.name = ni.name();
        iface.humanReadableName = ni.humanReadableName();
        iface.index = ni.index();
        iface.up = ni.flags().testFlag(QNetworkInterface::IsUp);
        iface.running = ni.flags().testFlag(QNetworkInterface::IsRunning);
        iface.loopback = ni.flags().testFlag(QNetworkInterface::IsLoopBack);
        iface.entries = ni.addressEntries();
        out.append(iface);
    }
    return out;
}

bool LanAddress::isSkipped(const Interface& iface)
{
    if (iface.loopback || !iface.up || !iface.running)
        return true;
    return nameSkipped(iface.name) || nameSkipped(iface.humanReadableName);
}

int LanAddress::score(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return -1;
    const quint32 ip = address.toIPv4Address();
    const quint32 a = ip >> 24;
    const quint32 b = (ip >> 16) & 0xFF;
    if (a == 192 && b == 168)
        return 100;
    if (a == 10)
        return 90;
    if (a == 172 && b >= 16 && b <= 31)
        return 80;
    if (a == 100 && b >= 64 && b <= 127)
        return 10;
    return 50;
}

QHostAddress LanAddress::choose(const QList<Interface>& interfaces)
{
    QHostAddress best;
    int bestScore = -1;
    for (const Interface& iface : interfaces) {
        if (isSkipped(iface))
            continue;
        for (const QNetworkAddressEntry& entry : iface.entries) {
            const int s = score(entry.ip());
            // Strictly greater, so -1 never replaces the start value and an IPv6 address is never
            // chosen.
            if (s > bestScore) {
                bestScore = s;
                best = entry.ip();
            }
        }
    }
    return best;
}

QString LanAddress::chooseText(const QList<Interface>& interfaces)
{
    const QHostAddress address = choose(interfaces);
    return address.isNull() ? QStringLiteral("127.0.0.1") : address.toString();
}

QString LanAddress::forPhone()
{
    return chooseText(systemInterfaces());
}

} // namespace quorvex
