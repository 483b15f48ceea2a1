#include "app/carpagetexts.h"

#include "link/crsfprotocol.h"
#include "link/crsftypes.h"
#include "profiles/profile.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace quorvex::carpagetexts {

namespace {

constexpr int kMinShownMicroseconds = 880;
constexpr int kMaxShownMicroseconds = 2120;
// A fix this old is no longer live (this age already counts).
constexpr qint64 kFixLiveMs = 3000;

const QString kDash = QStringLiteral("—");

QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

QString dbmOrDashes(int rssi)
{
    return rssi == 0 ? QStringLiteral("--") : QString::number(rssi);
}

} // namespace

int channelMicroseconds(int crsf)
{
    return std::clamp(CrsfProtocol::crsfToUs(crsf), kMinShownMicroseconds, kMaxShownMicroseconds);
}

double pedalTravel(float reading)
{
    return (double(reading) + 1.0) * 0.5;
}

int percent(double fraction)
{
    return int(std::lround(fraction * 100.0));
}

QString gearText(int gear)
{
    if (gear < 0)
        return QStringLiteral("R");
    if (gear == 0)
        return QStringLiteral("N");
    return QString::number(gear);
}

QString forceFeedbackText(float level)
{
    const QString sign = level > 0.005f ? QStringLiteral("+") : QString();
    return QStringLiteral("%1%2%").arg(sign).arg(percent(double(level)));
}

QString fixAgeText(qint64 ageMs)
{
    const qint64 s = ageMs / 1000;
    if (s < 60)
        return tr("%1 s ago").arg(s);
    if (s >= 3600)
        return tr("%1 h ago").arg(s / 3600);
    return tr("%1 min ago").arg(s / 60);
}

GpsCardTexts gpsCardTexts(const GpsFix& fix, qint64 ageMs, int satellites, bool gpsEnabled)
{
    if (!gpsEnabled)
        return {tr("GPS is turned off on the receiver (Telemetry card)"), kDash, kDash};
    const QString seen = satellites < 0 ? kDash : QString::number(satellites);
    if (!fix.valid || ageMs < 0) {
        return {
            satellites < 0 ? tr("Waiting for a GPS fix") : tr("Searching for satellites (needs open sky)"),
            kDash, seen};
    }
    if (ageMs >= kFixLiveMs)
        return {tr("Last known position · %1").arg(fixAgeText(ageMs)), kDash, seen};
    return {tr("Live · %1, %2").arg(fix.latitude, 0, 'f', 5).arg(fix.longitude, 0, 'f', 5),
        tr("%1 km/h").arg(double(fix.groundSpeedKmh), 0, 'f', 1), QString::number(fix.satellites)};
}

QString rssiLabelText(const LinkStatistics& stats)
{
    return tr("RSSI: %1/%2 dBm").arg(dbmOrDashes(stats.uplinkRssi1), dbmOrDashes(stats.uplinkRssi2));
}

QString lqLabelText(const LinkStatistics& stats)
{
    return tr("LQ: %1%").arg(int(stats.uplinkLinkQuality));
}

QString snrLabelText(const LinkStatistics& stats)
{
    return tr("SNR: %1 dB").arg(int(stats.uplinkSnr));
}

QString rfModeLabelText(const LinkStatistics& stats)
{
    return tr("RF Mode: %1").arg(int(stats.rfMode));
}

QString signalTileText(const LinkStatistics& stats)
{
    return stats.uplinkRssi1 != 0 ? tr("%1 dBm").arg(stats.uplinkRssi1) : kDash;
}

QString linkQualityTileText(const LinkStatistics& stats)
{
    if (stats.uplinkLinkQuality == 0 && stats.uplinkRssi1 == 0)
        return kDash;
    return QStringLiteral("%1%").arg(int(stats.uplinkLinkQuality));
}

QString inputDeviceEntryText(const QString& name, int axes, int buttons, bool forceFeedback)
{
    // Without a translation tr() has no plural forms to pick from.
    const QString axesText = axes == 1 ? tr("1 axis") : tr("%1 axes").arg(axes);
    // One pass, so a name with a "%" in it stays as it is.
    QString text = QStringLiteral("%1 (%2, %3 btn)").arg(name, axesText, QString::number(buttons));
    if (forceFeedback)
        text += QStringLiteral(" [FFB]");
    return text;
}

namespace {

bool hasDevices(const DeviceConnections& d)
{
    return !d.portName.isEmpty() || d.wheelBase.hasIdentity() || d.pedals.hasIdentity()
        || d.shifter.hasIdentity();
}

} // namespace

QString profileDevicesHint(const QList<Profile>& profiles, const QString& activeId)
{
    const auto active = std::find_if(
        profiles.cbegin(), profiles.cend(), [&activeId](const Profile& p) { return p.id == activeId; });
    if (active == profiles.cend() || hasDevices(active->deviceConnections))
        return QString();
    // The one changed last is the likeliest to hold the devices in use.
    const Profile* other = nullptr;
    for (const Profile& p : profiles) {
        if (p.id == activeId || p.vehicleType != active->vehicleType || !hasDevices(p.deviceConnections))
            continue;
        if (!other || p.modifiedAt > other->modifiedAt)
            other = &p;
    }
    if (!other)
        return QString();
    return tr("This profile has no devices yet. The profile \u201c%1\u201d has them: switch to it with the "
              "Profile button at the top, or choose the devices here.")
        .arg(other->name);
}

QString hexBytes(const QByteArray& data)
{
    return QString::fromLatin1(data.toHex(' ').toUpper());
}

} // namespace quorvex::carpagetexts
