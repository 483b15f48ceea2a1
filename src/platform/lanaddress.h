#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QString>

namespace quorvex {

// The computer's address as a phone on the same network should use it: the
// motion panel, the mDNS responder and the web connection dialog all show
// or announce this one.
class LanAddress {
public:
    // One network interface as the platform lists it.
    struct Interface {
        QString name; // "wlan0", "docker0", ...
        QString humanReadableName; // the same on Linux
        int index = 0; // the system's number for it; 0 when unknown
        bool up = false;
        bool running = false;
        bool loopback = false;
        QList<QNetworkAddressEntry> entries;
    };

    // The interfaces of this computer, in the platform's order.
    static QList<Interface> systemInterfaces();

    // Loopback, down or not running, or a VPN or virtual adapter by name.
    static bool isSkipped(const Interface& iface);
    // Preference of an IPv4 address: 192.168/16 100, 10/8 90, 172.16/12 80,
    // 100.64/10 (carrier-grade NAT) 10, any other 50; -1 for a non-IPv4 one.
    static int score(const QHostAddress& address);
    // The best-scored IPv4 address of the interfaces not skipped; the first
    // one met wins a tie. Null when there is none.
    static QHostAddress choose(const QList<Interface>& interfaces);
    // As dotted text, "127.0.0.1" when there is none.
    static QString chooseText(const QList<Interface>& interfaces);
    // chooseText over the system's interfaces.
    static QString forPhone();
};

} // namespace quorvex
