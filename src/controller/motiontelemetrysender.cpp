#include "controller/motiontelemetrysender.h"

#include "profiles/appsettings.h"

#include <QDebug>
#include <QHostInfo>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <cmath>

namespace quorvex {

namespace {

const QString kGroup = QStringLiteral("motionTelemetry/");
const QString kEnabledKey = QStringLiteral("enabled");
const QString kHostKey = QStringLiteral("host");
const QString kPortKey = QStringLiteral("port");
const QString kDefaultHost = QStringLiteral("127.0.0.1");

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kGravity = 9.80665f; // m/s² per G

// Per-tick smoothing; fixed factors, the tick is steady enough.
constexpr float kGSmoothing = 0.25f;
constexpr float kAttitudeSmoothing = 0.08f;
constexpr float kYawRateSmoothing = 0.25f;
// Lets the integrated heave velocity drift back to rest.
constexpr float kHeaveDecay = 0.97f;

// Where the motion software reads each value (float index in the datagram).
enum PacketIndex : int {
    TimeIndex = 0,
    LapTimeIndex = 1,
    HeaveVelocityIndex = 9,
    RollVectorXIndex = 11,
    RollVectorYIndex = 12,
    RollVectorZIndex = 13,
    PitchVectorXIndex = 14,
    PitchVectorYIndex = 15,
    PitchVectorZIndex = 16,
    ThrottleIndex = 29,
    SteeringIndex = 30,
    BrakeIndex = 31,
    ClutchIndex = 32,
    GearIndex = 33,
    LateralGIndex = 34,
    LongitudinalGIndex = 35,
    EngineRateIndex = 37,
    MaxEngineRateIndex = 63,
    IdleEngineRateIndex = 64,
    GearCountIndex = 65,
};

// Engine rates are in the format's unit of rpm / 10.
constexpr float kIdleEngineRate = 100.0f;
constexpr float kMaxEngineRate = 800.0f;
constexpr float kGearCount = 6.0f;
constexpr float kReverseGear = 10.0f; // how the format marks reverse

} // namespace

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
    if (m_enabled)
        sinceEnable.start();
    updateTickTimer();
}

void MotionTelemetrySender::loadSettings()
{
    m_enabled = AppSettings::value(kGroup + kEnabledKey, false).toBool();
    m_host = AppSettings::value(kGroup + kHostKey, kDefaultHost).toString();
    m_port = quint16(AppSettings::value(kGroup + kPortKey, uint(kDefaultPort)).toUInt());
    resolveTarget();
}

bool MotionTelemetrySender::saveSettings()
{
    return AppSettings::set(
        {{kGroup + kEnabledKey, m_enabled}, {kGroup + kHostKey, m_host}, {kGroup + kPortKey, uint(m_port)}});
}

void MotionTelemetrySender::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (on) {
        sinceEnable.restart();
        m_packetsSent = 0;
    }
    updateTickTimer();
    saveSettings();
    Q_EMIT enabledChanged(on);
}

void MotionTelemetrySender::setTarget(const QString& host, quint16 port)
{
    m_host = host;
    m_port = port;
    resolveTarget();
    saveSettings();
}

void MotionTelemetrySender::acquirePreview()
{
    ++previewCount;
    updateTickTimer();
}

void MotionTelemetrySender::releasePreview()
{
    if (previewCount > 0)
        --previewCount;
    updateTickTimer();
}

void MotionTelemetrySender::updateTickTimer()
{
    const bool wanted = m_enabled || previewCount > 0;
    if (wanted && !tickTimer->isActive()) {
        restartSmoothing();
        tickClock.restart();
        tickTimer->start();
    } else if (!wanted && tickTimer->isActive()) {
        tickTimer->stop();
    }
}

// Nothing ticked while the stream was off and no preview was open: what the
// smoothing holds is the car as it was then. Start from rest, as the first
// start does, so that nothing the car did meanwhile is played to the rig;
// the heading stays where it was shown.
void MotionTelemetrySender::restartSmoothing()
{
    for (float& g : smoothedG)
        g = 0.0f;
    heaveVelocity = 0.0f;
    smoothedPitch = 0.0f;
    smoothedRoll = 0.0f;
    smoothedYawRate = 0.0f;
    targetYaw = smoothedYaw;
}

void MotionTelemetrySender::resolveTarget()
{
    if (hostLookupId >= 0)
        QHostInfo::abortHostLookup(hostLookupId);
    hostLookupId = -1;
    resolvingHost = false;
    hostUnresolved = false;

    const QString text = m_host.trimmed();
    QHostAddress numeric;
    if (numeric.setAddress(text)) {
        useTarget(numeric);
        return;
    }
    if (text.isEmpty()) {
        useTarget(QHostAddress(QHostAddress::LocalHost));
        return;
    }

    // A name: nothing goes out until it resolves, so that no packet lands on
    // a machine the user did not choose.
    useTarget(QHostAddress());
    resolvingHost = true;
    // The answer always comes through the event loop, after the id is kept.
    hostLookupId = QHostInfo::lookupHost(text, this, SLOT(onHostLookedUp(QHostInfo)));
}

void MotionTelemetrySender::onHostLookedUp(const QHostInfo& info)
{
    if (info.lookupId() != hostLookupId)
        return;
    resolvingHost = false;
    hostLookupId = -1;

    // Motion software listens on IPv4 as a rule; take an IPv6 address only
    // when the name has nothing else.
    QHostAddress chosen;
    if (info.error() == QHostInfo::NoError) {
        const QList<QHostAddress> addresses = info.addresses();
        for (const QHostAddress& address : addresses) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                chosen = address;
                break;
            }
        }
        if (chosen.isNull() && !addresses.isEmpty())
            chosen = addresses.first();
    }
    if (chosen.isNull()) {
        hostUnresolved = true;
        useTarget(QHostAddress(QHostAddress::LocalHost));
        qWarning().noquote() << QStringLiteral("Motion telemetry: cannot resolve the host \"%1\" (%2); "
                                               "sending to %3 instead")
                                    .arg(m_host.trimmed(), info.errorString(), m_targetAddress.toString());
        return;
    }
    useTarget(chosen);
}

void MotionTelemetrySender::useTarget(const QHostAddress& address)
{
    // The socket is connected to the target, so that every tick is a plain
    // write: a datagram write to a loose address allocates inside Qt.
    m_targetAddress = address;
    socket->abort();
    if (!address.isNull())
        socket->connectToHost(address, m_port, QIODevice::WriteOnly);
}

MotionTelemetrySender::PreviewState MotionTelemetrySender::previewState() const
{
    PreviewState s;
    s.gx = smoothedG[0];
    s.gy = smoothedG[1];
    s.gz = smoothedG[2];
    s.heaveVelocity = heaveVelocity;
    s.pitchDeg = smoothedPitch * kRadToDeg;
    s.rollDeg = smoothedRoll * kRadToDeg;
    s.yawDeg = smoothedYaw * kRadToDeg;
    s.gFresh = hasG && !telemetryLost && gClock.elapsed() <= timing.motionSenderGStaleMs;
    s.attitudeFresh = hasAttitude && attitudeClock.elapsed() <= timing.motionSenderAttitudeStaleMs;
    return s;
}

qint64 MotionTelemetrySender::telemetryAgeMs() const
{
    return hasG ? gClock.elapsed() : -1;
}

void MotionTelemetrySender::updateGForces(float x, float y, float z)
{
    rawG[0] = x;
    rawG[1] = y;
    rawG[2] = z;
    hasG = true;
    telemetryLost = false;
    gClock.restart();
}

void MotionTelemetrySender::carLinkLost()
{
    // The next tick levels what goes out, as for stale samples. No sample
    // of its own: a zero heading would turn the rig round to it.
    telemetryLost = hasG;
    hasAttitude = false;
}

void MotionTelemetrySender::updateAttitude(float pitchDeg, float rollDeg, float yawDeg)
{
    targetPitch = pitchDeg * kDegToRad;
    targetRoll = rollDeg * kDegToRad;
    // The reset may show in the reports that follow the hold's end.
    const bool yawSettling = yawReleaseClock.elapsed() < timing.motionSenderYawSettleMs;
    if (!yawInitialised) {
        // After a gap the heading carries on from where it is shown now.
        targetYaw = smoothedYaw;
        yawInitialised = true;
    } else if (!yawHeld && !yawSettling) {
        // Follow the shortest way round, so that crossing ±180° is no spin.
        float d = yawDeg - lastYawDeg;
        while (d > 180.0f)
            d -= 360.0f;
        while (d < -180.0f)
            d += 360.0f;
        targetYaw += d * kDegToRad;
    }
    // Otherwise the receiver's reference moved, not the car: the heading
    // shown stays and this report is the new reference.
    lastYawDeg = yawDeg;
    hasAttitude = true;
    attitudeClock.restart();
}

void MotionTelemetrySender::updateYawRate(float radPerSec)
{
    yawRate = radPerSec;
}

void MotionTelemetrySender::holdYawReference(bool hold)
{
    if (hold == yawHeld)
        return;
    yawHeld = hold;
    if (!hold)
        yawReleaseClock.restart();
}

void MotionTelemetrySender::setControlsProvider(ControlsProvider provider)
{
    controlsProvider = std::move(provider);
}

void MotionTelemetrySender::tick()
{
    const float dt = float(tickClock.restart()) / 1000.0f;

    if (!hasG || telemetryLost || gClock.elapsed() > timing.motionSenderGStaleMs) {
        rawG[0] = rawG[1] = rawG[2] = 0.0f;
        yawRate = 0.0f;
    }
    if (!hasAttitude || attitudeClock.elapsed() > timing.motionSenderAttitudeStaleMs) {
        targetPitch = 0.0f;
        targetRoll = 0.0f;
        hasAttitude = false;
        yawInitialised = false;
    }

    for (int i = 0; i < 3; ++i)
        smoothedG[i] += (rawG[i] - smoothedG[i]) * kGSmoothing;
    smoothedPitch += (targetPitch - smoothedPitch) * kAttitudeSmoothing;
    smoothedRoll += (targetRoll - smoothedRoll) * kAttitudeSmoothing;

    if (yawInitialised) {
        smoothedYaw += (targetYaw - smoothedYaw) * kAttitudeSmoothing;
    } else {
        smoothedYawRate += (yawRate - smoothedYawRate) * kYawRateSmoothing;
        smoothedYaw += smoothedYawRate * dt;
    }
    if (smoothedYaw > kPi) {
        smoothedYaw -= kTwoPi;
        targetYaw -= kTwoPi;
    } else if (smoothedYaw < -kPi) {
        smoothedYaw += kTwoPi;
        targetYaw += kTwoPi;
    }

    heaveVelocity = smoothedG[2] * kGravity * dt + heaveVelocity * kHeaveDecay;

    if (!m_enabled)
        return;

    buildPacket();
    // Nothing goes out while a host name is still being looked up.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (socket->write(packet.data(), kPacketSize) > 0)
        ++m_packetsSent;
}

void MotionTelemetrySender::buildPacket()
{
    float values[kPacketFloats] = {};
    const float seconds = float(sinceEnable.elapsed()) / 1000.0f;
    values[TimeIndex] = seconds;
    values[LapTimeIndex] = seconds;
    values[HeaveVelocityIndex] = heaveVelocity;

    const float cosPitch = std::cos(smoothedPitch);
    const float sinPitch = std::sin(smoothedPitch);
    const float cosRoll = std::cos(smoothedRoll);
    const float sinRoll = std::sin(smoothedRoll);
    const float cosYaw = std::cos(smoothedYaw);
    const float sinYaw = std::sin(smoothedYaw);
    // The car's right and forward vectors in the format's world axes (y up).
    values[RollVectorXIndex] = cosRoll * cosYaw;
    values[RollVectorYIndex] = -sinRoll;
    values[RollVectorZIndex] = -sinYaw * cosRoll;
    values[PitchVectorXIndex] = cosPitch * sinYaw;
    values[PitchVectorYIndex] = sinPitch;
    values[PitchVectorZIndex] = cosPitch * cosYaw;

    values[LateralGIndex] = smoothedG[1];
    values[LongitudinalGIndex] = smoothedG[0];
    values[EngineRateIndex] = kIdleEngineRate;
    values[MaxEngineRateIndex] = kMaxEngineRate;
    values[IdleEngineRateIndex] = kIdleEngineRate;
    values[GearCountIndex] = kGearCount;

    if (controlsProvider) {
        const Controls c = controlsProvider();
        values[ThrottleIndex] = c.throttle;
        values[SteeringIndex] = c.steering;
        values[BrakeIndex] = c.brake;
        values[ClutchIndex] = c.clutch;
        values[GearIndex] = c.gear < 0 ? kReverseGear : float(c.gear);
        values[EngineRateIndex] = c.throttle * (kMaxEngineRate - kIdleEngineRate) + kIdleEngineRate;
    }

    for (int i = 0; i < kPacketFloats; ++i)
        qToLittleEndian<float>(values[i], packet.data() + 4 * i);
}

} // namespace quorvex
