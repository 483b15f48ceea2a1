#include "api/wsaccesspolicy.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QUrl>

namespace quorvex {

namespace {

QHostAddress plain(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
}

QString originHost(const QString& origin)
{
    return QUrl(origin).host();
}

} // namespace

WsAccessPolicy::WsAccessPolicy(const QStringList& names_, const QList<QHostAddress>& addresses_)
{
    for (const QString& n : names_) {
        if (!n.isEmpty())
            names.append(n.toLower());
    }
    for (const QHostAddress& a : addresses_)
        addresses.append(plain(a));
}

WsAccessPolicy WsAccessPolicy::forThisComputer(const QString& advertisedHostName)
{
    const QString host = QHostInfo::localHostName();
    QStringList names {QStringLiteral("localhost"), host, host + QStringLiteral(".local")};
    if (!advertisedHostName.isEmpty())
        names.append(advertisedHostName + QStringLiteral(".local"));
    return WsAccessPolicy(names, QNetworkInterface::allAddresses());
}

QString WsAccessPolicy::hostOfHeader(const QByteArray& hostHeader)
{
    const QString text = QString::fromLatin1(hostHeader.trimmed());
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        return close < 0 ? QString() : text.mid(1, close - 1);
    }
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && text.indexOf(QLatin1Char(':')) == colon)
        return text.left(colon);
    return text;
}

bool WsAccessPolicy::isThisComputer(const QString& host) const
{
    if (host.isEmpty())
        return false;
    const QHostAddress address(host);
    if (!address.isNull()) {
        const QHostAddress a = plain(address);
        if (a.isLoopback())
            return true;
        for (const QHostAddress& own : addresses) {
            if (own.isEqual(a))
                return true;
        }
        return false;
    }
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return names.contains(name);
}

bool WsAccessPolicy::sameHost(const QString& a, const QString& b)
{
    const QHostAddress aa(a);
    const QHostAddress ba(b);
    if (!aa.isNull() || !ba.isNull())
        return !aa.isNull() && !ba.isNull() && plain(aa).isEqual(plain(ba));
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool WsAccessPolicy::originAllowed(const QString& origin) const
{
    return origin.isEmpty() || isThisComputer(originHost(origin));
}

QString WsAccessPolicy::refusal(const QByteArray& hostHeader, const QString& origin) const
{
    const QString host = hostOfHeader(hostHeader);
    if (!isThisComputer(host))
        return QStringLiteral("Host not allowed");
    if (!origin.isEmpty() && !sameHost(originHost(origin), host))
        return QStringLiteral("Origin not allowed");
    return QString();
}

} // namespace quorvex
