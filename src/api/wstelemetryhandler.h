#pragma once

#include "api/wshandler.h"

class QTimer;

namespace quorvex {

// The car's telemetry over the API: link statistics, GPS, the sensor table
// and the pinned sensors, with pushes coalesced to at most one of each kind
// per tick however fast the car sends.
class WsTelemetryHandler : public WsHandler {
    Q_OBJECT

public:
    WsTelemetryHandler(QuorvexController* controller, QObject* parent);

private:
    QJsonObject getLinkStatistics(const QString& event, const QJsonObject& data);
    QJsonObject getGps(const QString& event, const QJsonObject& data);
    QJsonObject getSensors(const QString& event, const QJsonObject& data);
    QJsonObject getDashboard(const QString& event, const QJsonObject& data);
    QJsonObject setDashboard(const QString& event, const QJsonObject& data);
    QJsonObject setDiscovery(const QString& event, const QJsonObject& data);
    QJsonObject renameSensor(const QString& event, const QJsonObject& data);
    QJsonObject deleteSensor(const QString& event, const QJsonObject& data);
    QJsonObject clearSensors(const QString& event, const QJsonObject& data);

    void onPushTimer();
    QJsonObject linkObject() const;
    QJsonObject gpsObject() const;
    QJsonObject sensorsObject() const;
    QJsonObject dashboardObject() const;

    QTimer* pushTimer = nullptr;
    bool linkDirty = false;
    bool sensorsDirty = false;
    bool gpsDirty = false;
};

} // namespace quorvex
