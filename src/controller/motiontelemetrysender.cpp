#include "controller/motiontelemetrysender.h"

#include <QTimer>
#include <QUdpSocket>

namespace quorvex {

MotionTelemetrySender::MotionTelemetrySender(QObject* parent)
    : QObject(parent),
      timing(ControllerTiming::current()),
      socket(new QUdpSocket(this)),
      tickTimer(new QTimer(this))
{
    tickTimer->setInterval(timing.motionSenderIntervalMs);
    tickTimer->setTimerType(Qt::PreciseTimer);
    connect(tickTimer, &QTimer::timeout, this, &MotionTelemetrySender::tick);
    loadSettings();
}

void MotionTelemetrySender::loadSettings() { }

void MotionTelemetrySender::saveSettings() { }

void MotionTelemetrySender::setEnabled(bool on)
{
    Q_UNUSED(on)
}

void MotionTelemetrySender::setTarget(const QString& host, quint16 port)
{
    Q_UNUSED(host)
    Q_UNUSED(port)
}

void MotionTelemetrySender::acquirePreview() { }

void MotionTelemetrySender::releasePreview() { }

MotionTelemetrySender::PreviewState MotionTelemetrySender::previewState() const
{
    return PreviewState();
}

qint64 MotionTelemetrySender::telemetryAgeMs() const
{
    return -1;
}

void MotionTelemetrySender::updateGForces(float x, float y, float z)
{
    Q_UNUSED(x)
    Q_UNUSED(y)
    Q_UNUSED(z)
}

void MotionTelemetrySender::updateAttitude(float pitchDeg, float rollDeg, float yawDeg)
{
    Q_UNUSED(pitchDeg)
    Q_UNUSED(rollDeg)
    Q_UNUSED(yawDeg)
}

void MotionTelemetrySender::updateYawRate(float radPerSec)
{
    Q_UNUSED(radPerSec)
}

void MotionTelemetrySender::setControlsProvider(ControlsProvider provider)
{
    controlsProvider = std::move(provider);
}

void MotionTelemetrySender::tick() { }

} // namespace quorvex
