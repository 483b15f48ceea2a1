/*
 * Converts the receiver's wanted settings and its reported capabilities to and from JSON, and
 * tells a V4 receiver from an older one. Reading replaces unlisted rates, while writing puts out
 * the members unchecked. Each key must be spelled the same in both directions, or a saved value is
 * not found again.
 */
#include "profiles/receiversettings.h"

#include "profiles/jsonfields.h"

namespace quorvex {

using namespace jsonfields;

ReceiverSettings ReceiverSettings::fromJson(const QJsonObject& o)
{
    ReceiverSettings s;
    s.initialized = readBool(o, "initialized", false);
    s.gpsEnabled = readBool(o, "gpsEnabled", true);
    s.gpsRateHz = readInt(o, "gpsRateHz", 0);
    switch (s.gpsRateHz) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
    case 10:
        break;
    // A stored 3 becomes 0, not the nearest listed rate.
    default:
        s.gpsRateHz = 0; // rates the receiver does not offer
    }
    s.gpsTelem = readBool(o, "gpsTelem", true);
    s.imuTelem = readBool(o, "imuTelem", true);
    s.motionTelem = readBool(o, "motionTelem", true);
    s.motionRateHz = readInt(o, "motionRateHz", 20);
    switch (s.motionRateHz) {
    case 5:
    case 10:
    case 20:
    case 25:
        break;
    // Likewise 15 becomes 20, the same value a new struct starts with.
    default:
        s.motionRateHz = 20;
    }
    s.osdEnabled = readBool(o, "osdEnabled", false);
    s.motionSensors = readBool(o, "motionSensors", false);
    return s;
}

QJsonObject ReceiverSettings::toJson() const
{
    QJsonObject o;
    o.insert(key("initialized"), initialized);
    o.insert(key("gpsEnabled"), gpsEnabled);
    o.insert(key("gpsRateHz"), gpsRateHz);
    o.insert(key("gpsTelem"), gpsTelem);
    o.insert(key("imuTelem"), imuTelem);
    o.insert(key("motionTelem"), motionTelem);
    o.insert(key("motionRateHz"), motionRateHz);
    o.insert(key("osdEnabled"), osdEnabled);
    o.insert(key("motionSensors"), motionSensors);
    return o;
}

bool ReceiverCaps::isV4() const
{
    // Either sensor settles it, whatever the firmware text says.
    if (imu || gps)
        return true;
    // "4.1.2" yields "4" and passes; empty text converts to 0 and so counts as older.
    return firmware.section(QLatin1Char('.'), 0, 0).toInt() >= 4;
}

ReceiverCaps ReceiverCaps::fromJson(const QJsonObject& o)
{
    ReceiverCaps c;
    c.imu = readBool(o, "imu", false);
    c.gps = readBool(o, "gps", false);
    c.firmware = readString(o, "firmware");
    c.osdOnBoard = readInt(o, "osdOnBoard", -1);
    return c;
}

QJsonObject ReceiverCaps::toJson() const
{
    QJsonObject o;
    o.insert(key("imu"), imu);
    o.insert(key("gps"), gps);
    if (!firmware.isEmpty())
        o.insert(key("firmware"), firmware);
    // Zero is a real report and is written; -1 is left out and comes back as the reader's
    // fallback.
    if (osdOnBoard >= 0)
        o.insert(key("osdOnBoard"), osdOnBoard);
    return o;
}

} // namespace quorvex
