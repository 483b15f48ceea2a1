// Start and stop of a transmission, the transmitter's configuration mode, the
// keepalive, the automatic start and the safety stop.

#include "controller/quorvexcontroller.h"

#include "link/devicecontract.h"

#include <QTimer>

namespace quorvex {

void QuorvexController::start()
{
    // Nothing starts until the checks before a start are in place.
}

void QuorvexController::stop()
{
    if (!transmit.running)
        return;
    transmit.timer->stop();
    if (transmitterPort->isConnected())
        serialWrite(QByteArray(devicecontract::transmitter::Stop));
    transmit.running = false;
    Q_EMIT runningChanged(false);
}

void QuorvexController::stopForSafety(const QString& reason)
{
    if (!transmit.running)
        return;
    stop();
    Q_EMIT errorOccurred(
        tr("Transmission stopped for safety: %1. Verify the pedals and press Start Transmission again.")
            .arg(reason));
}

void QuorvexController::onTransmitPathLost(const QString& reason)
{
    stopForSafety(reason);
}

void QuorvexController::startConfigMode() { }

void QuorvexController::stopConfigMode() { }

bool QuorvexController::isReadyToTransmit() const
{
    return false;
}

QString QuorvexController::pedalReleaseError() const
{
    return QString();
}

void QuorvexController::setAutoStartEnabled(bool enabled)
{
    Q_UNUSED(enabled)
}

void QuorvexController::onAutoStartCheck() { }

void QuorvexController::onKeepaliveTimer() { }

} // namespace quorvex
