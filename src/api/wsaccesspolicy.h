#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorvex {

// Who may open the remote API. A phone app sends no Origin, or one naming
// the host it connected to; a web page of another site sends its own, and a
// page that reached this computer through a rebinding DNS name sends a Host
// that is not one of this computer's. Both are refused.
class WsAccessPolicy {
public:
    WsAccessPolicy(const QStringList& names, const QList<QHostAddress>& addresses);
    // This computer's names ("localhost", its host name, that name and the
    // advertised one with ".local") and its addresses, read now.
    static WsAccessPolicy forThisComputer(const QString& advertisedHostName);

    // At the handshake: no Origin, or one whose host is this computer.
    bool originAllowed(const QString& origin) const;
    // Once connected: empty when the client may stay, else why not. The
    // Host header must name this computer and an Origin, when present, the
    // same host.
    QString refusal(const QByteArray& hostHeader, const QString& origin) const;

    // The host part of a Host header ("[::1]:80" gives "::1").
    static QString hostOfHeader(const QByteArray& hostHeader);
    bool isThisComputer(const QString& host) const;

private:
    static bool sameHost(const QString& a, const QString& b);

    QStringList names; // lower case
    QList<QHostAddress> addresses;
};

} // namespace quorvex
