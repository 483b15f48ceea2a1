#pragma once

#include "platform/lanaddress.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QStringList>

namespace velt::test {

// A made-up network interface for the address choosers. flags: "u" up,
// "r" running, "l" loopback.
inline quorvex::LanAddress::Interface iface(
    const QString& name, const QString& flags, const QStringList& addresses)
{
    quorvex::LanAddress::Interface i;
    i.name = name;
    i.humanReadableName = name;
    i.up = flags.contains(QLatin1Char('u'));
    i.running = flags.contains(QLatin1Char('r'));
    i.loopback = flags.contains(QLatin1Char('l'));
    for (const QString& a : addresses) {
        QNetworkAddressEntry entry;
        entry.setIp(QHostAddress(a));
        i.entries.append(entry);
    }
    return i;
}

} // namespace velt::test
