// The telemetry sensor table, the car-link watchdog, the GPS status getters
// and the receiver's force-feedback readiness.

#include "controller/quorvexcontroller.h"

namespace quorvex {

QList<TelemetryRow> QuorvexController::telemetrySensors() const
{
    return {};
}

TelemetryRow QuorvexController::telemetrySensor(const QString& key) const
{
    Q_UNUSED(key)
    return TelemetryRow();
}

QStringList QuorvexController::telemetryDashboard() const
{
    return {};
}

void QuorvexController::setTelemetryDashboard(const QStringList& keys)
{
    Q_UNUSED(keys)
}

bool QuorvexController::telemetryDiscoverEnabled() const
{
    return true;
}

void QuorvexController::setTelemetryDiscoverEnabled(bool on)
{
    Q_UNUSED(on)
}

void QuorvexController::renameTelemetrySensor(const QString& key, const QString& name)
{
    Q_UNUSED(key)
    Q_UNUSED(name)
}

void QuorvexController::removeTelemetrySensor(const QString& key)
{
    Q_UNUSED(key)
}

void QuorvexController::clearTelemetrySensors() { }

void QuorvexController::loadTelemetrySensors() { }

void QuorvexController::saveTelemetrySensors() { }

void QuorvexController::mergeTelemetryRows(const QList<TelemetryRow>& rows)
{
    Q_UNUSED(rows)
}

void QuorvexController::setCarLinked(bool linked)
{
    Q_UNUSED(linked)
}

void QuorvexController::onLinkWatchdog() { }

qint64 QuorvexController::gpsFixAgeMs() const
{
    return -1;
}

int QuorvexController::gpsSatellites() const
{
    return -1;
}

QString QuorvexController::receiverFfbStateName(ReceiverFfbState state)
{
    Q_UNUSED(state)
    return QStringLiteral("unknown");
}

void QuorvexController::onReceiverFfbWaitTimeout() { }

void QuorvexController::onTransmitterConnectedForFfb(bool connected)
{
    Q_UNUSED(connected)
}

} // namespace quorvex
