#pragma once

#include "controller/controllertiming.h"
#include "controller/monotonicclock.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class QHostInfo;
class QTimer;
class QUdpSocket;

namespace quorvex {

// Streams the real car's motion to motion-rig software as the UDP telemetry
// of DiRT Rally (66 little-endian floats, 264 bytes) every 16 ms while
// enabled. The same smoothed values feed the on-screen motion preview, which
// can keep the tick running while streaming is off.
class MotionTelemetrySender : public QObject {
    Q_OBJECT

public:
    // The driver's controls of the moment, from the controller.
    struct Controls {
        float steering = 0.0f; // -1 .. 1
        float throttle = 0.0f; // 0 .. 1
        float brake = 0.0f;
        float clutch = 0.0f;
        int gear = 0; // -1 reverse, 0 neutral, 1 .. 7
    };

    struct PreviewState {
        float gx = 0.0f; // smoothed longitudinal, lateral and vertical G
        float gy = 0.0f;
        float gz = 0.0f;
        float heaveVelocity = 0.0f;
        float pitchDeg = 0.0f;
        float rollDeg = 0.0f;
        float yawDeg = 0.0f;
        bool gFresh = false;
        bool attitudeFresh = false;
    };

    using ControlsProvider = std::function<Controls()>;

    static constexpr int kPacketFloats = 66;
    static constexpr int kPacketSize = kPacketFloats * 4;
    static constexpr quint16 kDefaultPort = 20777;

    explicit MotionTelemetrySender(QObject* parent = nullptr);

    // Settings group "motionTelemetry": "enabled", "host", "port".
    // A host given by name is looked up in the background; until the answer
    // comes nothing is sent, and a name that does not resolve falls back to
    // the local host with a warning.
    void loadSettings();
    // False when the settings file could not be written (the window is told).
    bool saveSettings();

    void setEnabled(bool on);
    void setTarget(const QString& host, quint16 port);
    bool enabled() const { return m_enabled; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    qint64 packetsSent() const { return m_packetsSent; }
    // Where the datagrams go; null while a host name is being looked up.
    QHostAddress targetAddress() const { return m_targetAddress; }
    bool isResolvingHost() const { return resolvingHost; }
    // The host name did not resolve: the datagrams go to the local host.
    bool isHostUnresolved() const { return hostUnresolved; }

    void acquirePreview();
    void releasePreview();
    PreviewState previewState() const;
    // Milliseconds since the last G-force sample; -1 before the first.
    qint64 telemetryAgeMs() const;
    // The car link went since the last G-force sample: the output is at rest.
    bool isTelemetryLost() const { return telemetryLost; }

    // Fed by the controller.
    void updateGForces(float x, float y, float z);
    void updateAttitude(float pitchDeg, float rollDeg, float yawDeg);
    void updateYawRate(float radPerSec);
    // The car link is gone: the motion comes to rest at once, as after a gap
    // in the data, and the heading stays where it is.
    void carLinkLost();
    // The receiver is resetting its heading reference (a gyro calibration):
    // while held, and for a short while after, each heading it reports is
    // the new reference, not a turn.
    void holdYawReference(bool hold);
    void setControlsProvider(ControlsProvider provider);

Q_SIGNALS:
    void enabledChanged(bool on);

private Q_SLOTS:
    void tick();
    // Named slot, not a functor: Qt 6.4 leaks a functor whose lookup is
    // aborted or still running at exit.
    void onHostLookedUp(const QHostInfo& info);

private:
    void updateTickTimer();
    void restartSmoothing();
    void resolveTarget();
    void useTarget(const QHostAddress& address);
    void buildPacket();

    const ControllerTiming timing;
    QUdpSocket* socket = nullptr;
    QTimer* tickTimer = nullptr;
    MonotonicClock::Timer sinceEnable;
    MonotonicClock::Timer gClock;
    MonotonicClock::Timer tickClock;
    bool hasG = false;
    bool telemetryLost = false; // until the next G-force sample
    bool m_enabled = false;
    QString m_host;
    quint16 m_port = kDefaultPort;
    QHostAddress m_targetAddress;
    bool resolvingHost = false;
    bool hostUnresolved = false;
    int hostLookupId = -1; // the lookup in flight; answers to others are dropped
    float rawG[3] = {0.0f, 0.0f, 0.0f};
    float smoothedG[3] = {0.0f, 0.0f, 0.0f};
    float heaveVelocity = 0.0f;
    MonotonicClock::Timer attitudeClock;
    bool hasAttitude = false;
    bool yawInitialised = false;
    float lastYawDeg = 0.0f;
    bool yawHeld = false;
    MonotonicClock::Timer yawReleaseClock;
    float targetPitch = 0.0f; // radians
    float targetRoll = 0.0f;
    float targetYaw = 0.0f; // unwrapped
    float smoothedPitch = 0.0f;
    float smoothedRoll = 0.0f;
    float smoothedYaw = 0.0f;
    float yawRate = 0.0f; // rad/s
    float smoothedYawRate = 0.0f;
    qint64 m_packetsSent = 0;
    int previewCount = 0;
    ControlsProvider controlsProvider;
    std::array<char, kPacketSize> packet {}; // reused by every tick
};

} // namespace quorvex
