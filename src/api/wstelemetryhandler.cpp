#include "api/wstelemetryhandler.h"

#include "api/apitiming.h"
#include "api/requestreader.h"
#include "controller/quorvexcontroller.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimer>

namespace quorvex {

namespace {

// Every reply carries the state it leaves, a refusal's too.
QJsonObject withData(QJsonObject reply, const QJsonObject& data)
{
    reply.insert(QStringLiteral("data"), data);
    return reply;
}

} // namespace

WsTelemetryHandler::WsTelemetryHandler(QuorvexController* controller_, QObject* parent)
    : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in telemetry handler"));
    addPush("event_link_statistics");
    addPush("event_gps");
    addPush("event_telemetry_sensors");
    addPush("event_telemetry_dashboard");
    addEvent("get_link_statistics", &WsTelemetryHandler::getLinkStatistics);
    addEvent("get_gps", &WsTelemetryHandler::getGps);
    addEvent("get_telemetry_sensors", &WsTelemetryHandler::getSensors);
    addEvent("get_telemetry_dashboard", &WsTelemetryHandler::getDashboard);
    addEvent("set_telemetry_dashboard", &WsTelemetryHandler::setDashboard);
    addEvent("set_telemetry_discovery", &WsTelemetryHandler::setDiscovery);
    addEvent("action_telemetry_sensor_rename", &WsTelemetryHandler::renameSensor);
    addEvent("action_telemetry_sensor_delete", &WsTelemetryHandler::deleteSensor);
    addEvent("action_telemetry_sensors_clear", &WsTelemetryHandler::clearSensors);

    connect(controller, &QuorvexController::linkStatisticsUpdated, this, [this] { linkDirty = true; });
    connect(controller, &QuorvexController::linkStatisticsCleared, this, [this] { linkDirty = true; });
    connect(controller, &QuorvexController::telemetrySensorsUpdated, this, [this] { sensorsDirty = true; });
    connect(controller, &QuorvexController::carLinkChanged, this, [this] {
        linkDirty = true;
        sensorsDirty = true;
    });
    connect(controller, &QuorvexController::gpsUpdated, this, [this] { gpsDirty = true; });
    connect(controller, &QuorvexController::telemetryDashboardChanged, this,
        [this] { Q_EMIT pushEvent(QStringLiteral("event_telemetry_dashboard"), dashboardObject()); });

    pushTimer = new QTimer(this);
    pushTimer->setInterval(ApiTiming::current().telemetryPushMs);
    connect(pushTimer, &QTimer::timeout, this, &WsTelemetryHandler::onPushTimer);
    pushTimer->start();
}

void WsTelemetryHandler::onPushTimer()
{
    if (linkDirty) {
        linkDirty = false;
        Q_EMIT pushEvent(QStringLiteral("event_link_statistics"), linkObject());
    }
    if (gpsDirty) {
        gpsDirty = false;
        Q_EMIT pushEvent(QStringLiteral("event_gps"), gpsObject());
    }
    if (sensorsDirty) {
        sensorsDirty = false;
        Q_EMIT pushEvent(QStringLiteral("event_telemetry_sensors"), sensorsObject());
    }
}

QJsonObject WsTelemetryHandler::linkObject() const
{
    const LinkStatistics s = controller->lastLinkStatistics();
    return {{QStringLiteral("hasLink"), controller->hasLinkStatistics()},
        {QStringLiteral("carLinked"), controller->isCarLinked()},
        {QStringLiteral("uplinkRssi1"), int(s.uplinkRssi1)},
        {QStringLiteral("uplinkRssi2"), int(s.uplinkRssi2)},
        {QStringLiteral("linkQuality"), int(s.uplinkLinkQuality)}, {QStringLiteral("snr"), int(s.uplinkSnr)},
        {QStringLiteral("antenna"), int(s.activeAntenna)}, {QStringLiteral("rfMode"), int(s.rfMode)},
        {QStringLiteral("txPower"), int(s.uplinkTxPower)},
        {QStringLiteral("downlinkRssi"), int(s.downlinkRssi)},
        {QStringLiteral("downlinkLinkQuality"), int(s.downlinkLinkQuality)},
        {QStringLiteral("downlinkSnr"), int(s.downlinkSnr)}};
}

QJsonObject WsTelemetryHandler::gpsObject() const
{
    const GpsFix fix = controller->gpsFix();
    const int searching = controller->gpsSatellites();
    return {{QStringLiteral("hasFix"), fix.valid}, {QStringLiteral("latitude"), fix.latitude},
        {QStringLiteral("longitude"), fix.longitude},
        {QStringLiteral("speedKmh"), double(fix.groundSpeedKmh)},
        {QStringLiteral("headingDeg"), double(fix.headingDeg)},
        {QStringLiteral("altitudeM"), int(fix.altitudeM)},
        {QStringLiteral("satellites"), searching >= 0 ? searching : int(fix.satellites)},
        {QStringLiteral("searchingSatellites"), searching},
        {QStringLiteral("ageMs"), controller->gpsFixAgeMs()}};
}

QJsonObject WsTelemetryHandler::sensorsObject() const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 staleMs = ControllerTiming::current().sensorStaleMs;
    const QStringList pinned = controller->telemetryDashboard();
    QJsonArray sensors;
    for (const TelemetryRow& row : controller->telemetrySensors()) {
        sensors.append(QJsonObject {{QStringLiteral("id"), row.id},
            {QStringLiteral("label"), row.label.isEmpty() ? row.defaultLabel : row.label},
            {QStringLiteral("defaultLabel"), row.defaultLabel}, {QStringLiteral("value"), row.value},
            {QStringLiteral("stale"), row.updatedMs == 0 || now - row.updatedMs > staleMs},
            {QStringLiteral("pinned"), pinned.contains(row.id)}});
    }
    return {{QStringLiteral("sensors"), sensors},
        {QStringLiteral("discover"), controller->telemetryDiscoverEnabled()}};
}

QJsonObject WsTelemetryHandler::dashboardObject() const
{
    return {{QStringLiteral("pinned"), QJsonArray::fromStringList(controller->telemetryDashboard())}};
}

QJsonObject WsTelemetryHandler::getLinkStatistics(const QString& event, const QJsonObject&)
{
    return dataReply(event, linkObject());
}

QJsonObject WsTelemetryHandler::getGps(const QString& event, const QJsonObject&)
{
    return dataReply(event, gpsObject());
}

QJsonObject WsTelemetryHandler::getSensors(const QString& event, const QJsonObject&)
{
    return dataReply(event, sensorsObject());
}

QJsonObject WsTelemetryHandler::getDashboard(const QString& event, const QJsonObject&)
{
    return dataReply(event, dashboardObject());
}

QJsonObject WsTelemetryHandler::setDashboard(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QJsonArray pinned = in.requiredArray("pinned");
    QStringList keys;
    for (qsizetype i = 0; i < pinned.size(); ++i)
        keys.append(in.stringAt(pinned, "pinned", i));
    if (!in.ok())
        return withData(failure(event, in.firstError()), dashboardObject());
    QString error;
    const bool taken = controller->setTelemetryDashboard(keys, &error);
    return withData(taken ? reply(event, true) : failure(event, error), dashboardObject());
}

QJsonObject WsTelemetryHandler::setDiscovery(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const bool enabled = in.requiredBoolean("enabled");
    if (!in.ok())
        return withData(failure(event, in.firstError()), sensorsObject());
    const bool saved = controller->setTelemetryDiscoverEnabled(enabled);
    return savedReply(event, saved, sensorsObject());
}

QJsonObject WsTelemetryHandler::renameSensor(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString id = in.requiredString("id");
    // Empty is a name: it brings the default label back.
    if (!in.has("name"))
        in.fail(QStringLiteral("Missing '%1' parameter").arg(in.name("name")));
    const QString name = in.string("name");
    if (!in.ok())
        return withData(failure(event, in.firstError()), sensorsObject());
    QString error;
    const bool renamed = controller->renameTelemetrySensor(id, name, &error);
    return withData(renamed ? reply(event, true) : failure(event, error), sensorsObject());
}

QJsonObject WsTelemetryHandler::deleteSensor(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString id = in.requiredString("id");
    if (!in.ok())
        return withData(failure(event, in.firstError()), sensorsObject());
    const bool saved = controller->removeTelemetrySensor(id);
    return savedReply(event, saved, sensorsObject());
}

QJsonObject WsTelemetryHandler::clearSensors(const QString& event, const QJsonObject&)
{
    const bool saved = controller->clearTelemetrySensors();
    return savedReply(event, saved, sensorsObject());
}

} // namespace quorvex
