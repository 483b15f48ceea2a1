#include "profiles/profile.h"

#include "profiles/jsonfields.h"
#include "profiles/outputrange.h"

#include <QJsonArray>
#include <QUuid>

namespace quorvex {

using namespace jsonfields;

namespace {

const QString kHelicopter = QStringLiteral("rc_helicopter");

// Pinned sensors saved under the ids older versions used.
QString renamedSensorId(const QString& id)
{
    if (id == QLatin1String("LonG"))
        return QStringLiteral("GLon");
    if (id == QLatin1String("LatG"))
        return QStringLiteral("GLat");
    if (id == QLatin1String("VrtG"))
        return QStringLiteral("GVrt");
    return id;
}

} // namespace

Profile Profile::create(const QString& name)
{
    Profile p;
    p.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    p.name = name;
    p.createdAt = QDateTime::currentDateTime();
    p.modifiedAt = p.createdAt;
    return p;
}

Profile Profile::fromJson(const QJsonObject& o)
{
    Profile p;
    p.id = readString(o, "id");
    p.name = readString(o, "name");
    p.vehicleType = readString(o, "vehicleType", p.vehicleType);
    p.createdAt = readDate(o, "createdAt");
    p.modifiedAt = readDate(o, "modifiedAt");

    if (has(o, "axisSettings"))
        p.axisSettings.fromJson(readObject(o, "axisSettings"));
    if (has(o, "buttonMappings"))
        p.buttonMappings.fromJson(readArray(o, "buttonMappings"));
    if (has(o, "deviceConnections"))
        p.deviceConnections = DeviceConnections::fromJson(readObject(o, "deviceConnections"));
    if (has(o, "ledSettings"))
        p.ledSettings = LedSettings::fromJson(readObject(o, "ledSettings"));
    if (has(o, "autoStartEnabled"))
        p.autoStartEnabled = readBool(o, "autoStartEnabled", false);

    if (has(o, "telemetryDashboard")) {
        for (const QJsonValue& v : readArray(o, "telemetryDashboard"))
            p.telemetryDashboard.append(renamedSensorId(v.toString()));
    }
    for (const QJsonValue& v : readArray(o, "telemetrySensors")) {
        const QJsonObject sensor = v.toObject();
        const QString id = readString(sensor, "id");
        if (id.isEmpty())
            continue;
        p.telemetrySensors.append(
            TelemetrySensorEntry {id, readString(sensor, "label"), readString(sensor, "name")});
    }
    p.telemetryDiscover = readBool(o, "telemetryDiscover", true);

    if (has(o, "helicopterConfig"))
        p.helicopterConfig = HelicopterConfig::fromJson(readObject(o, "helicopterConfig"));
    if (has(o, "receiverSettings"))
        p.receiverSettings = ReceiverSettings::fromJson(readObject(o, "receiverSettings"));
    if (has(o, "receiverCaps"))
        p.receiverCaps = ReceiverCaps::fromJson(readObject(o, "receiverCaps"));
    return p;
}

QJsonObject Profile::toJson() const
{
    QJsonObject o;
    o.insert(key("version"), 2);
    o.insert(key("id"), id);
    o.insert(key("name"), name);
    o.insert(key("vehicleType"), vehicleType);
    o.insert(key("createdAt"), dateToText(createdAt));
    o.insert(key("modifiedAt"), dateToText(modifiedAt));
    o.insert(key("axisSettings"), axisSettings.toJson());
    QJsonArray mappings;
    for (const ButtonMapping& m : buttonMappings.mappings)
        mappings.append(m.toJson());
    o.insert(key("buttonMappings"), mappings);
    o.insert(key("deviceConnections"), deviceConnections.toJson());
    o.insert(key("ledSettings"), ledSettings.toJson());
    o.insert(key("autoStartEnabled"), autoStartEnabled);
    o.insert(key("telemetryDashboard"), QJsonArray::fromStringList(telemetryDashboard));
    QJsonArray sensors;
    for (const TelemetrySensorEntry& s : telemetrySensors) {
        QJsonObject sensor {{QStringLiteral("id"), s.id}, {QStringLiteral("label"), s.label}};
        if (!s.name.isEmpty())
            sensor.insert(key("name"), s.name);
        sensors.append(sensor);
    }
    o.insert(key("telemetrySensors"), sensors);
    o.insert(key("telemetryDiscover"), telemetryDiscover);
    o.insert(key("receiverSettings"), receiverSettings.toJson());
    o.insert(key("receiverCaps"), receiverCaps.toJson());
    // Only a helicopter carries its section; a car drops one it read.
    if (vehicleType == kHelicopter)
        o.insert(key("helicopterConfig"), helicopterConfig.toJson());
    return o;
}

QString Profile::groundedNotice() const
{
    if (vehicleType == kHelicopter)
        return helicopterConfig.groundedNotice(buttonMappings);
    const auto fault = outputRangeFault(axisSettings);
    return fault ? fault->notice() : QString();
}

} // namespace quorvex
