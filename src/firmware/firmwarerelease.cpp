#include "firmware/firmwarerelease.h"

#include "profiles/appsettings.h"

#include <QRegularExpression>

namespace quorvex::firmwarerelease {

namespace {

QUrl fileUrl(const QString& folder, const QString& fileName)
{
    return QUrl(baseUrl() + QLatin1Char('/') + folder + QLatin1Char('/') + fileName);
}

QString withoutV(const QString& text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('v')) || t.startsWith(QLatin1Char('V')))
        return t.mid(1);
    return t;
}

} // namespace

QString baseUrl()
{
    QString url =
        AppSettings::value(QLatin1String(kBaseUrlKey), QLatin1String(kDefaultBaseUrl)).toString().trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QUrl receiverVersionUrl()
{
    return fileUrl(QStringLiteral("receiver"), QStringLiteral("VERSION.md"));
}

QUrl receiverFirmwareUrl()
{
    return fileUrl(QStringLiteral("receiver"), QStringLiteral("firmware.uf2"));
}

QUrl transmitterVersionUrl()
{
    return fileUrl(QStringLiteral("transmitter"), QStringLiteral("VERSION.md"));
}

QUrl transmitterFirmwareUrl()
{
    return fileUrl(QStringLiteral("transmitter"), QStringLiteral("firmware.uf2"));
}

QUrl socVersionUrl()
{
    return fileUrl(QStringLiteral("transmitter-software"), QStringLiteral("VERSION.md"));
}

QUrl v4BaseUrl()
{
    return QUrl(baseUrl() + QStringLiteral("/receiver-v4/"));
}

QUrl v4FileUrl(const QString& fileName)
{
    return v4BaseUrl().resolved(QUrl(fileName));
}

QString parseVersionText(const QByteArray& body)
{
    static const QRegularExpression pattern(QStringLiteral("^v?\\d+(\\.\\d+){1,3}([-+][0-9A-Za-z.-]+)?$"));
    const QString text = QString::fromUtf8(body).trimmed();
    // $ also matches before a final line feed; the trim has removed that one,
    // so any line break left is inside the text.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return QString();
    return pattern.match(text).hasMatch() ? text : QString();
}

bool sameVersion(const QString& a, const QString& b)
{
    return withoutV(a) == withoutV(b);
}

int compareVersions(const QString& a, const QString& b)
{
    const QStringList left = withoutV(a).split(QLatin1Char('.'));
    const QStringList right = withoutV(b).split(QLatin1Char('.'));
    for (qsizetype i = 0; i < qMax(left.size(), right.size()); ++i) {
        const int x = left.value(i).toInt();
        const int y = right.value(i).toInt();
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

} // namespace quorvex::firmwarerelease
