#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Where the released firmware lives and how its version files read. Every
// product has a folder under one base address, which the setting
// "firmware/releaseBaseUrl" may change (tests point it at a loopback server
// or a local folder).
namespace quorvex::firmwarerelease {

inline constexpr char kBaseUrlKey[] = "firmware/releaseBaseUrl";
inline constexpr char kDefaultBaseUrl[] = "https://releases.drovane.app/firmware";

// The base address without a trailing slash.
QString baseUrl();

QUrl receiverVersionUrl();
QUrl receiverFirmwareUrl();
QUrl transmitterVersionUrl();
QUrl transmitterFirmwareUrl();
QUrl socVersionUrl();
// The V4 receiver's release folder, ending in a slash, and a file in it.
QUrl v4BaseUrl();
QUrl v4FileUrl(const QString& fileName);

// The version a release file announces: its text, trimmed, when that is one
// line such as "1.2.3", "v1.2.3" or "1.2.3-rc1"; empty for anything else (an
// error page, a second line), which must never reach the device's console.
QString parseVersionText(const QByteArray& body);

// Equal once trimmed and without a leading "v".
bool sameVersion(const QString& a, const QString& b);
// -1, 0 or 1 by dotted numeric parts, without a leading "v" ("1.2" =
// "1.2.0", "1.10" > "1.9"; a part that is not a number, such as "0-beta",
// reads as 0).
int compareVersions(const QString& a, const QString& b);

} // namespace quorvex::firmwarerelease
