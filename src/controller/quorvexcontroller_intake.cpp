// What arrives on the transmitter's and the receiver's USB links: raw bytes,
// text lines, CRSF frames and the telemetry they carry; and the two raw
// write paths to the devices.
// Only the raw write to the transmitter shares state with the transmit tick
// and takes the frame lock; the intake itself needs none.

#include "controller/quorvexcontroller.h"

#include "controller/receiverconfigmanager.h"
#include "profiles/profilemanager.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include <utility>

namespace quorvex {

namespace {

// Text the transmitter sends between its frames. The buffer is capped so
// that a stream without line feeds cannot grow it without end.
constexpr qsizetype kTransmitterLineLimit = 8192;
constexpr qsizetype kTransmitterLineKeep = 4096;
// Room for a full buffer plus a large read, reserved once.
constexpr qsizetype kTransmitterLineReserve = 4 * kTransmitterLineLimit;

// The receiver's motion frame, wrapped in a frame type of its own.
constexpr uint8_t kWrappedFrameType = 0x50;
constexpr uint8_t kWrappedMotionMarker = 0xCA;
constexpr int kWrappedMotionMinSize = 9;

constexpr int kGpsMinSize = 15;
constexpr int kAttitudeMinSize = 6;
constexpr int kOldMotionMinSize = 6;

constexpr float kRadToDeg = 57.29578f;
constexpr float kStandardGravity = 9.80665f;

int signed16(const QByteArray& payload, int offset)
{
    return static_cast<int16_t>(CrsfProtocol::be16(payload, offset));
}

bool keptOnTransmitterLine(char c)
{
    const auto b = static_cast<uint8_t>(c);
    return b == '\n' || b == '\r' || (b >= 32 && b <= 126);
}

void reserveOnce(QByteArray& buffer, qsizetype bytes)
{
    if (buffer.capacity() < bytes)
        buffer.reserve(bytes);
}

// Hands on every complete line of the buffer without its line feed and one
// trailing carriage return; empty lines are skipped. Each line leaves the
// buffer before it is handed on, so a receiver that feeds more bytes in the
// meantime finds the buffer consistent.
template<typename Emit>
void takeLines(QByteArray& buffer, qsizetype searchFrom, Emit emitLine)
{
    qsizetype end;
    while ((end = buffer.indexOf('\n', searchFrom)) >= 0) {
        qsizetype length = end;
        if (length > 0 && buffer.at(length - 1) == '\r')
            --length;
        const QString line = QString::fromUtf8(buffer.constData(), length);
        buffer.remove(0, end + 1);
        searchFrom = 0;
        if (!line.isEmpty())
            emitLine(line);
    }
}

void capLineBuffer(QByteArray& buffer, qsizetype limit, qsizetype keep)
{
    if (buffer.size() > limit)
        buffer.remove(0, buffer.size() - keep);
}

} // namespace

qlonglong QuorvexController::serialWrite(QByteArray data)
{
    const auto fs = frameState.lock();
    if (!transmitterPort->isConnected())
        return -1;
    fs->transmit.lastWrite.start();
    return transmitterPort->write(data);
}

qint64 QuorvexController::receiverWrite(const QByteArray& data)
{
    return receiverPort->write(data);
}

void QuorvexController::onSerialDataReceived(QByteArray data)
{
    if (!intake.transmitterAnswered && !data.isEmpty()) {
        intake.transmitterAnswered = true;
        Q_EMIT transmitterAnswered();
    }
    Q_EMIT telemetryReceived(data);
    crsf->parseData(data);

    // Frames and text share the link; every printable byte goes to the
    // lines, frame bytes included.
    QByteArray& buffer = intake.transmitterLineBuffer;
    reserveOnce(buffer, kTransmitterLineReserve);
    const qsizetype searchFrom = buffer.size();
    char kept[256];
    int count = 0;
    for (const char c : std::as_const(data)) {
        if (!keptOnTransmitterLine(c))
            continue;
        kept[count++] = c;
        if (count == int(sizeof kept)) {
            buffer.append(kept, count);
            count = 0;
        }
    }
    buffer.append(kept, count);

    takeLines(buffer, searchFrom, [this](const QString& line) { Q_EMIT transmitterLineReceived(line); });
    capLineBuffer(intake.transmitterLineBuffer, kTransmitterLineLimit, kTransmitterLineKeep);
}

void QuorvexController::onSerialError(QString error)
{
    const bool reconnecting = connections.reconnectTimer && connections.reconnectTimer->isActive();
    // The error that closed the port on a lost device. The loss is told
    // once, in the user's words: by the stop of the transmission it ended,
    // by the end of the reconnect, or here. The system's words (an errno
    // text) go to the log.
    if (std::exchange(connections.lossErrorPending, false)) {
        qWarning().noquote() << "ZEL Transmitter lost:" << error;
        if (!connections.lossTold && !reconnecting)
            Q_EMIT errorOccurred(
                tr("Lost connection to the ZEL Transmitter. Check the USB cable and press Connect."));
        return;
    }
    // Failed attempts of the auto-reconnect are not the user's business.
    if (reconnecting) {
        qDebug() << "Serial error during transmitter reconnect (suppressed):" << error;
        return;
    }
    Q_EMIT errorOccurred(error);
}

void QuorvexController::onReceiverDataReceived(QByteArray data)
{
    intake.receiverConsole.append(data);
    takeReceiverLines();
}

void QuorvexController::onReceiverFrameWaitOver()
{
    intake.receiverConsole.giveUpFrame();
    takeReceiverLines();
}

void QuorvexController::takeReceiverLines()
{
    QString line;
    while (intake.receiverConsole.takeLine(line))
        Q_EMIT receiverDataReceived(line);
    // A frame's bytes come together: when the rest stops coming, it was cut.
    if (intake.receiverConsole.awaitsFrame())
        intake.receiverFrameWait->start();
    else
        intake.receiverFrameWait->stop();
}

void QuorvexController::onReceiverError(QString error)
{
    // A board told "DFU" restarts and its port goes at once: part of the
    // update, which tells its own progress and failures.
    if (connections.receiverLossExpected) {
        qInfo().noquote() << "Receiver port during a firmware update:" << error;
        return;
    }
    Q_EMIT errorOccurred(tr("Receiver: %1").arg(error));
}

void QuorvexController::onCrsfTelemetryFrame(uint8_t type, QByteArray payload)
{
    if (type == kWrappedFrameType) {
        if (payload.size() >= kWrappedMotionMinSize && uint8_t(payload.at(1)) == kWrappedMotionMarker)
            onCrsfTelemetryFrame(CrsfFrameType::CAR_MOTION, payload.mid(2));
        return;
    }

    Q_EMIT crsfFrameReceived(type, payload);
    if (m_receiverConfigManager)
        m_receiverConfigManager->onCrsfFrame(type);

    const int batteryMode = batteryFrameMode();
    const QList<TelemetryRow> rows = CrsfProtocol::decodeTelemetry(type, payload, batteryMode);
    if (!rows.isEmpty()) {
        intake.lastPayloadSize.insert(type, int(payload.size()));
        mergeTelemetryRows(rows);
    }

    switch (type) {
    case CrsfFrameType::GPS: {
        if (payload.size() < kGpsMinSize)
            break;
        const GpsFix fix = CrsfProtocol::parseGps(payload);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        intake.latestGpsSatellites = fix.satellites;
        intake.latestGpsTimeMs = now;
        // A frame without a position repeats the last good one.
        if (fix.valid) {
            intake.gpsFix = fix;
            intake.gpsFixTimeMs = now;
        }
        Q_EMIT gpsUpdated(intake.gpsFix);
        break;
    }
    case CrsfFrameType::ATTITUDE: {
        if (payload.size() < kAttitudeMinSize)
            break;
        const float pitch = float(signed16(payload, 0)) / 10000.0f * kRadToDeg;
        const float roll = float(signed16(payload, 2)) / 10000.0f * kRadToDeg;
        const float yaw = float(signed16(payload, 4)) / 10000.0f * kRadToDeg;
        // The inversion is for the helicopter's display only.
        const Profile* profile = m_profileManager ? m_profileManager->activeProfile() : nullptr;
        const bool invertPitch = profile && profile->helicopterConfig.invertPitch;
        const bool invertRoll = profile && profile->helicopterConfig.invertRoll;
        const bool invertYaw = profile && profile->helicopterConfig.invertYaw;
        intake.attitude.pitchDeg = invertPitch ? -pitch : pitch;
        intake.attitude.rollDeg = invertRoll ? -roll : roll;
        intake.attitude.yawDeg = invertYaw ? -yaw : yaw;
        intake.attitude.received = true;
        Q_EMIT heliAttitudeReceived(
            intake.attitude.pitchDeg, intake.attitude.rollDeg, intake.attitude.yawDeg);
        m_motionTelemetrySender->updateAttitude(pitch, roll, yaw);
        Q_EMIT carAttitudeReceived(pitch, roll, yaw);
        break;
    }
    case CrsfFrameType::CAR_MOTION: {
        const CarMotion motion = CrsfProtocol::parseMotion(payload);
        if (motion.valid)
            onCarMotion(motion.longitudinalG, motion.lateralG, motion.verticalG, motion.sequence);
        break;
    }
    case CrsfFrameType::BATTERY_SENSOR: {
        // Older car firmware sends lateral acceleration (m/s²) and yaw rate
        // in the battery frame.
        if (batteryMode != 0 || payload.size() < kOldMotionMinSize)
            break;
        m_motionTelemetrySender->updateYawRate(float(signed16(payload, 2)) / 100.0f);
        const float lateral = float(signed16(payload, 0)) / 100.0f;
        onCarMotion(0.0f, -lateral / kStandardGravity, 0.0f, -1);
        break;
    }
    default:
        break;
    }
}

void QuorvexController::onLinkStatisticsReceived(LinkStatistics stats)
{
    intake.linkStatistics = stats;
    intake.hasLinkStatistics = true;
    // A frame without uplink quality neither links the car nor keeps it
    // linked; the watchdog decides the loss.
    if (stats.uplinkLinkQuality > 0) {
        intake.linkClock.start();
        setCarLinked(true);
    }
    Q_EMIT linkStatisticsUpdated(stats);
}

// Statistics from before the port closed or opened again may be of another
// transmitter, or of none at all.
void QuorvexController::onTransmitterConnectedForLink(bool)
{
    clearLinkStatistics();
}

void QuorvexController::clearLinkStatistics()
{
    if (!intake.hasLinkStatistics)
        return;
    intake.linkStatistics = LinkStatistics();
    intake.hasLinkStatistics = false;
    Q_EMIT linkStatisticsCleared();
}

void QuorvexController::onCarMotion(float lonG, float latG, float vertG, int sequence)
{
    if (sequence >= 0) {
        if (intake.lastMotionSequence >= 0) {
            // The counter wraps at 256; the same number again is a repeat.
            const int gap = (sequence - intake.lastMotionSequence - 1) & 0xFF;
            if (gap != 0xFF)
                intake.motionFramesLost += gap;
        }
        intake.lastMotionSequence = sequence;
    }
    intake.motionLonG = lonG;
    intake.motionLatG = latG;
    intake.motionVertG = vertG;
    intake.hasMotion = true;
    intake.lastMotion.start();
    ++intake.motionFrames;
    if (!intake.motionWindow.isValid())
        intake.motionWindow.start();

    sensors.receiverFfbWaitTimer->stop();
    setReceiverFfbState(ReceiverFfbState::Detected);

    m_motionTelemetrySender->updateGForces(lonG, latG, vertG);
    Q_EMIT carMotionReceived(lonG, latG, vertG);

    if (!ffb.timer->isActive())
        ffb.timer->start();
}

int QuorvexController::batteryFrameMode() const
{
    const Profile* profile = m_profileManager ? m_profileManager->activeProfile() : nullptr;
    if (!profile)
        return 0;
    const ReceiverCaps& caps = profile->receiverCaps;
    // Only an older car receiver puts its motion in the battery frame; any
    // other vehicle's battery frame carries its battery.
    const bool car = profile->vehicleType == QLatin1String("rc_car");
    if (car && !caps.imu && !caps.gps) {
        // Receivers before firmware 4 report neither and send motion values.
        const QStringView firmware(caps.firmware);
        const qsizetype dot = firmware.indexOf(QLatin1Char('.'));
        bool ok = false;
        const int major = (dot < 0 ? firmware : firmware.left(dot)).toInt(&ok);
        if (!ok || major < 4)
            return 0;
    }
    return m_receiverConfigManager && m_receiverConfigManager->gForcesAsBattery() ? 2 : 1;
}

} // namespace quorvex
