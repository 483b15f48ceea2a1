// What arrives on the transmitter's and the receiver's USB links: raw bytes,
// text lines, CRSF frames and the telemetry they carry; and the two raw
// write paths to the devices.

#include "controller/quorvexcontroller.h"

#include <QDebug>
#include <QTimer>

namespace quorvex {

qlonglong QuorvexController::serialWrite(QByteArray data)
{
    transmit.lastWrite.restart();
    return transmitterPort->write(data);
}

qint64 QuorvexController::receiverWrite(const QByteArray& data)
{
    return receiverPort->write(data);
}

void QuorvexController::onSerialDataReceived(QByteArray data)
{
    Q_UNUSED(data)
}

void QuorvexController::onSerialError(QString error)
{
    // Failed attempts of the auto-reconnect are not the user's business.
    if (connections.reconnectTimer && connections.reconnectTimer->isActive()) {
        qDebug() << "Serial error during transmitter reconnect (suppressed):" << error;
        return;
    }
    Q_EMIT errorOccurred(error);
}

void QuorvexController::onReceiverDataReceived(QByteArray data)
{
    Q_UNUSED(data)
}

void QuorvexController::onReceiverError(QString error)
{
    Q_EMIT errorOccurred(tr("Receiver: %1").arg(error));
}

void QuorvexController::onCrsfTelemetryFrame(uint8_t type, QByteArray payload)
{
    Q_UNUSED(type)
    Q_UNUSED(payload)
}

void QuorvexController::onLinkStatisticsReceived(LinkStatistics stats)
{
    Q_UNUSED(stats)
}

void QuorvexController::onCarMotion(float lonG, float latG, float vertG)
{
    Q_UNUSED(lonG)
    Q_UNUSED(latG)
    Q_UNUSED(vertG)
}

int QuorvexController::batteryFrameMode() const
{
    return 0;
}

} // namespace quorvex
