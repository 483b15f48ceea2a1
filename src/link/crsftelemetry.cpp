// Payload decoders, the telemetry describer and unit conversions of
// CrsfProtocol. Everything here is pure. Numbers are formatted with
// QString::number, which ignores the system locale ("0.50 g" everywhere).

#include "link/crsfprotocol.h"

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

uint8_t u8(const QByteArray& d, int i) { return static_cast<uint8_t>(d[i]); }

int s16(const QByteArray& d, int i) { return static_cast<int16_t>(CrsfProtocol::be16(d, i)); }

uint32_t u24(const QByteArray& d, int i)
{
    return (uint32_t(u8(d, i)) << 16) | (uint32_t(u8(d, i + 1)) << 8) | uint32_t(u8(d, i + 2));
}

int32_t s24(const QByteArray& d, int i)
{
    const uint32_t v = u24(d, i);
    return (v & 0x800000u) ? static_cast<int32_t>(v | 0xFF000000u) : static_cast<int32_t>(v);
}

int32_t s32(const QByteArray& d, int i)
{
    return static_cast<int32_t>((uint32_t(u8(d, i)) << 24) | (uint32_t(u8(d, i + 1)) << 16)
                                | (uint32_t(u8(d, i + 2)) << 8) | uint32_t(u8(d, i + 3)));
}

// RSSI bytes: 0 stays 0, negative is used as is, positive is negated.
int32_t rssi(uint8_t byte)
{
    const int v = static_cast<int8_t>(byte);
    return v > 0 ? -v : v;
}

bool allFF(const QByteArray& d, int from, int count)
{
    for (int i = from; i < from + count; ++i) {
        if (u8(d, i) != 0xFF)
            return false;
    }
    return true;
}

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

TelemetryRow row(const char* id, const char* description, const QString& value)
{
    TelemetryRow r;
    r.id = QString::fromLatin1(id);
    r.defaultLabel = r.id + QStringLiteral(" \u00B7 ") + QString::fromUtf8(description);
    r.value = value;
    return r;
}

QString withUnit(const QString& number, const char* unit)
{
    return number + QLatin1Char(' ') + QString::fromUtf8(unit);
}

constexpr double kRadToDeg = 57.29577951308232;
constexpr int kPowerTable[] = {0, 10, 25, 100, 500, 1000, 2000, 250, 50};

void appendBatteryRows(QList<TelemetryRow>& rows, const QByteArray& p, bool gForces)
{
    if (!allFF(p, 0, 2)) {
        rows.append(gForces ? row("RxBt", "Longitudinal G (radio copy)", withUnit(fixed(s16(p, 0) / 10.0, 1), "g"))
                            : row("RxBt", "Battery voltage", withUnit(fixed(CrsfProtocol::be16(p, 0) / 10.0, 1), "V")));
    }
    if (!allFF(p, 2, 2)) {
        rows.append(gForces ? row("Curr", "Lateral G (radio copy)", withUnit(fixed(s16(p, 2) / 10.0, 1), "g"))
                            : row("Curr", "Current", withUnit(fixed(CrsfProtocol::be16(p, 2) / 10.0, 1), "A")));
    }
    if (!allFF(p, 4, 3)) {
        rows.append(gForces ? row("Capa", "Vertical G (radio copy)", withUnit(fixed(s24(p, 4) / 1000.0, 2), "g"))
                            : row("Capa", "Used capacity", withUnit(QString::number(u24(p, 4)), "mAh")));
    }
    if (!allFF(p, 7, 1))
        rows.append(row("Bat%", "Battery", withUnit(QString::number(u8(p, 7)), "%")));
}

// Older receivers put lateral acceleration, yaw rate and jerk here.
void appendOldMotionRows(QList<TelemetryRow>& rows, const QByteArray& p)
{
    rows.append(row("latA", "Lateral accel", withUnit(fixed(s16(p, 0) / 100.0, 2), "m/s\u00B2")));
    rows.append(row("yawR", "Yaw rate", withUnit(fixed(s16(p, 2) / 100.0, 2), "rad/s")));
    rows.append(row("jerk", "Lateral jerk", withUnit(fixed(s16(p, 4) / 10.0, 1), "m/s\u00B3")));
    if (p.size() >= 8)
        rows.append(row("Curr", "Current", withUnit(fixed(u8(p, 7) / 10.0, 1), "A")));
}

} // namespace

int CrsfProtocol::be16(const QByteArray& data, int offset)
{
    if (offset < 0 || data.size() - offset < 2)
        return 0;
    return (int(u8(data, offset)) << 8) | int(u8(data, offset + 1));
}

LinkStatistics CrsfProtocol::parseLinkStatistics(const QByteArray& p)
{
    LinkStatistics s;
    if (p.size() < 10)
        return s;
    s.uplinkRssi1 = rssi(u8(p, 0));
    s.uplinkRssi2 = rssi(u8(p, 1));
    s.uplinkLinkQuality = u8(p, 2);
    s.uplinkSnr = static_cast<int8_t>(u8(p, 3));
    s.activeAntenna = u8(p, 4);
    s.rfMode = u8(p, 5);
    s.uplinkTxPower = u8(p, 6);
    s.downlinkRssi = rssi(u8(p, 7));
    s.downlinkLinkQuality = u8(p, 8);
    s.downlinkSnr = static_cast<int8_t>(u8(p, 9));
    return s;
}

GpsFix CrsfProtocol::parseGps(const QByteArray& p)
{
    GpsFix g;
    if (p.size() < 15)
        return g;
    const int32_t rawLat = s32(p, 0);
    const int32_t rawLon = s32(p, 4);
    g.latitude = rawLat / 10000000.0;
    g.longitude = rawLon / 10000000.0;
    g.groundSpeedKmh = static_cast<float>(be16(p, 8) / 10.0);
    g.headingDeg = static_cast<float>(be16(p, 10) / 100.0);
    g.altitudeM = be16(p, 12) - 1000;
    g.satellites = u8(p, 14);
    g.valid = !(rawLat == 0 && rawLon == 0) && std::fabs(g.latitude) <= 90.0
              && std::fabs(g.longitude) <= 180.0;
    return g;
}

CarMotion CrsfProtocol::parseMotion(const QByteArray& p)
{
    CarMotion m;
    if (p.size() < 7)
        return m;
    m.sequence = u8(p, 0);
    m.longitudinalG = static_cast<float>(s16(p, 1) / 1000.0);
    m.lateralG = static_cast<float>(s16(p, 3) / 1000.0);
    m.verticalG = static_cast<float>(s16(p, 5) / 1000.0);
    m.valid = true;
    return m;
}

BatterySensor CrsfProtocol::parseBattery(const QByteArray& p)
{
    BatterySensor b;
    if (p.size() < 8)
        return b;
    b.voltage = static_cast<float>(be16(p, 0) / 10.0);
    b.current = static_cast<float>(be16(p, 2) / 10.0);
    b.capacity = u24(p, 4);
    b.remaining = u8(p, 7);
    return b;
}

int CrsfProtocol::txPowerMilliwatts(int index)
{
    return (index >= 0 && index < int(std::size(kPowerTable))) ? kPowerTable[index] : -1;
}

QList<TelemetryRow> CrsfProtocol::decodeTelemetry(uint8_t frameType, const QByteArray& p,
                                                   int batteryMode)
{
    QList<TelemetryRow> rows;
    switch (frameType) {
    case CrsfFrameType::LINK_STATISTICS: {
        if (p.size() < 10)
            break;
        const LinkStatistics s = parseLinkStatistics(p);
        const int mw = txPowerMilliwatts(s.uplinkTxPower);
        rows.append(row("1RSS", "Up RSSI ant1", withUnit(QString::number(s.uplinkRssi1), "dBm")));
        rows.append(row("2RSS", "Up RSSI ant2", withUnit(QString::number(s.uplinkRssi2), "dBm")));
        rows.append(row("RQly", "Up link quality", withUnit(QString::number(s.uplinkLinkQuality), "%")));
        rows.append(row("RSNR", "Up SNR", withUnit(QString::number(s.uplinkSnr), "dB")));
        rows.append(row("ANT", "Active antenna", QString::number(s.activeAntenna)));
        rows.append(row("RFMD", "RF mode", QString::number(s.rfMode)));
        rows.append(row("TPWR", "TX power",
                        mw >= 0 ? withUnit(QString::number(mw), "mW") : QString::number(s.uplinkTxPower)));
        rows.append(row("TRSS", "Down RSSI", withUnit(QString::number(s.downlinkRssi), "dBm")));
        rows.append(row("TQly", "Down link quality", withUnit(QString::number(s.downlinkLinkQuality), "%")));
        rows.append(row("TSNR", "Down SNR", withUnit(QString::number(s.downlinkSnr), "dB")));
        break;
    }
    case CrsfFrameType::GPS: {
        if (p.size() < 15)
            break;
        const GpsFix g = parseGps(p);
        rows.append(row("GPS", "Position",
                        g.valid ? fixed(g.latitude, 6) + QStringLiteral(", ") + fixed(g.longitude, 6)
                                : QStringLiteral("No fix")));
        rows.append(row("GSpd", "GPS speed", withUnit(fixed(g.groundSpeedKmh, 1), "km/h")));
        rows.append(row("Hdg", "Course", withUnit(fixed(g.headingDeg, 0), "\u00B0")));
        rows.append(row("GAlt", "Altitude", withUnit(QString::number(g.altitudeM), "m")));
        rows.append(row("Sats", "Satellites", QString::number(g.satellites)));
        break;
    }
    case CrsfFrameType::CAR_MOTION:
        if (p.size() < 7)
            break;
        rows.append(row("GLon", "Longitudinal G", withUnit(fixed(s16(p, 1) / 1000.0, 2), "g")));
        rows.append(row("GLat", "Lateral G", withUnit(fixed(s16(p, 3) / 1000.0, 2), "g")));
        rows.append(row("GVrt", "Vertical G", withUnit(fixed(s16(p, 5) / 1000.0, 2), "g")));
        break;
    case CrsfFrameType::ATTITUDE:
        if (p.size() < 6)
            break;
        rows.append(row("Ptch", "Pitch", withUnit(fixed(s16(p, 0) / 10000.0 * kRadToDeg, 1), "\u00B0")));
        rows.append(row("Roll", "Roll", withUnit(fixed(s16(p, 2) / 10000.0 * kRadToDeg, 1), "\u00B0")));
        rows.append(row("Yaw", "Yaw", withUnit(fixed(s16(p, 4) / 10000.0 * kRadToDeg, 1), "\u00B0")));
        break;
    case CrsfFrameType::BATTERY_SENSOR:
        if (batteryMode != 0 && p.size() >= 8)
            appendBatteryRows(rows, p, batteryMode == 2);
        else if (p.size() >= 6)
            appendOldMotionRows(rows, p);
        break;
    default:
        break;
    }
    return rows;
}

const QStringList& CrsfProtocol::telemetrySensorIds()
{
    static const QStringList ids {QStringLiteral("1RSS"), QStringLiteral("2RSS"), QStringLiteral("RQly"),
        QStringLiteral("RSNR"), QStringLiteral("ANT"), QStringLiteral("RFMD"), QStringLiteral("TPWR"),
        QStringLiteral("TRSS"), QStringLiteral("TQly"), QStringLiteral("TSNR"), QStringLiteral("GPS"),
        QStringLiteral("GSpd"), QStringLiteral("Hdg"), QStringLiteral("GAlt"), QStringLiteral("Sats"),
        QStringLiteral("GLon"), QStringLiteral("GLat"), QStringLiteral("GVrt"), QStringLiteral("Ptch"),
        QStringLiteral("Roll"), QStringLiteral("Yaw"), QStringLiteral("RxBt"), QStringLiteral("Curr"),
        QStringLiteral("Capa"), QStringLiteral("Bat%"), QStringLiteral("latA"), QStringLiteral("yawR"),
        QStringLiteral("jerk")};
    return ids;
}

int CrsfProtocol::crsfToUs(int value)
{
    return static_cast<int>(std::lround(double(value) * 5 * 0.125 + 880));
}

int CrsfProtocol::usToCrsf(int value)
{
    return std::clamp(static_cast<int>(std::lround((double(value) - 880) * 8 / 5)), 0, 2047);
}

int CrsfProtocol::floatToChannel(float v)
{
    return static_cast<int>((v + 1) * 1023.5);
}

int CrsfProtocol::floatToCrsfBipolar(float v)
{
    const float c = std::clamp(v, -1.0f, 1.0f);
    return std::clamp(static_cast<int>(std::lround(c * 819.5f + 992.0f)), 172, 1811);
}

int CrsfProtocol::floatToCrsfUnipolar(float v)
{
    const float c = std::clamp(v, 0.0f, 1.0f);
    return static_cast<int>(std::lround(c * 1639.0f + 172.0f));
}

} // namespace quorvex
