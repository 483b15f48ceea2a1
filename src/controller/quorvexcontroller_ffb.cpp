// Wheel force feedback from the car's motion, its switches and settings, and
// the driver's controls handed to the motion-telemetry sender.

#include "controller/quorvexcontroller.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

// The tick integrates with its nominal step; a late timer only stretches it.
constexpr float kTickSeconds = 0.02f;

// First-order lags, factor 1 - exp(-dt / tau).
float lagFactor(float tauSeconds)
{
    return 1.0f - std::exp(-kTickSeconds / tauSeconds);
}
const float kPlanarFollow = lagFactor(0.06f);
const float kVerticalFollow = lagFactor(0.03f);
const float kDecay = lagFactor(0.25f);
const float kVerticalSlowFollow = lagFactor(0.5f);

// Below this uplink link quality (percent) the car's samples are not trusted.
constexpr int kMinUsableLinkQuality = 20;

constexpr float kWeightGain = 0.35f; // longitudinal G times steering angle
constexpr float kLongitudinalLimit = 1.5f;
constexpr float kAlignGain = -0.6f; // lateral G pulls the wheel like aligning torque
constexpr float kBumpThreshold = 0.05f; // vertical jolt in G before the wheel buzzes
constexpr float kBumpGain = 0.8f;
constexpr float kBumpLimit = 0.35f;

constexpr float kSettledLevel = 0.002f;
constexpr float kSettledMotion = 0.005f;
constexpr float kPublishStep = 0.002f;
constexpr float kSendStep = 0.003f;
constexpr quint32 kRefreshTicks = 25; // re-send the force every 500 ms

// Small forces rise steeply so that light corners overcome the wheel's own
// friction.
constexpr float kKneeInput = 0.02f;
constexpr float kKneeOutput = 0.08f;
constexpr float kLinearGain = 0.92f;

void follow(float& value, float target, float factor)
{
    value += (target - value) * factor;
}

} // namespace

void QuorvexController::onFfbTick()
{
    // The frame lock only for the steering and the run state: the level's
    // announcement and the wheel's effect go out without it.
    float s = 0.0f;
    bool running = false;
    {
        const auto fs = frameState.lock();
        s = applyAxisCalibration(fs->axisSettings.steering, steering(), true);
        running = fs->transmit.running;
    }
    if (intake.motionWindow.isValid()) {
        const qint64 elapsedMs = intake.motionWindow.elapsed();
        if (elapsedMs >= timing.motionRateWindowMs && elapsedMs > 0) {
            ffb.motionRate = float(intake.motionFrames) * 1000.0f / float(elapsedMs);
            const int expected = intake.motionFrames + intake.motionFramesLost;
            ffb.motionLoss = expected > 0 ? float(intake.motionFramesLost) * 100.0f / float(expected) : 0.0f;
            intake.motionFrames = 0;
            intake.motionFramesLost = 0;
            intake.motionWindow.restart();
        }
    }

    const bool linkUsable =
        !intake.hasLinkStatistics || intake.linkStatistics.uplinkLinkQuality >= kMinUsableLinkQuality;
    const bool fresh = intake.hasMotion && intake.lastMotion.isValid()
        && intake.lastMotion.elapsed() <= timing.ffbFreshMs && linkUsable;

    if (fresh) {
        follow(ffb.lateral, intake.motionLatG, kPlanarFollow);
        follow(ffb.longitudinal, intake.motionLonG, kPlanarFollow);
        follow(ffb.verticalFast, intake.motionVertG, kVerticalFollow);
    } else {
        follow(ffb.lateral, 0.0f, kDecay);
        follow(ffb.longitudinal, 0.0f, kDecay);
        follow(ffb.verticalFast, 0.0f, kDecay);
    }
    follow(ffb.verticalSlow, ffb.verticalFast, kVerticalSlowFollow);

    ++ffb.tickCounter;
    const float weight = std::clamp(ffb.longitudinal, -kLongitudinalLimit, kLongitudinalLimit)
        * std::clamp(s, -1.0f, 1.0f) * kWeightGain;
    const float align = kAlignGain * ffb.lateral;
    // A jolt alternates its sign every tick: a 25 Hz buzz.
    float bump = std::min(kBumpLimit,
        kBumpGain * std::max(0.0f, std::fabs(ffb.verticalFast - ffb.verticalSlow) - kBumpThreshold));
    if (ffb.tickCounter % 2 == 0)
        bump = -bump;
    float level = std::clamp(weight + align + bump, -1.0f, 1.0f);

    const bool settled = !fresh && std::fabs(level) < kSettledLevel
        && std::fabs(ffb.lateral) + std::fabs(ffb.longitudinal) + std::fabs(ffb.verticalFast)
            < kSettledMotion;
    if (settled)
        level = 0.0f;

    if (std::fabs(level - ffb.lastEmittedLevel) > kPublishStep
        || (level == 0.0f && ffb.lastEmittedLevel != 0.0f)) {
        ffb.lastEmittedLevel = level;
        Q_EMIT ffbLevelReceived(level);
    }

    if (ffb.enabled && isWheelFfbCapable()) {
        const float out = wheelFfbOutput(level);
        if (std::fabs(out - ffb.lastSentForce) > kSendStep || ffb.tickCounter % kRefreshTicks == 0
            || (out == 0.0f && ffb.lastSentForce != 0.0f)) {
            m_wheelBase->setConstantForce(out);
            ffb.lastSentForce = out;
        }
    }

    // While transmitting the tick keeps running; otherwise it waits for the
    // next motion sample.
    if (settled && !running) {
        ffb.lateral = 0.0f;
        ffb.longitudinal = 0.0f;
        ffb.verticalFast = 0.0f;
        ffb.verticalSlow = 0.0f;
        ffb.motionRate = 0.0f;
        ffb.motionLoss = 0.0f;
        intake.motionFrames = 0;
        intake.motionFramesLost = 0;
        // The next burst starts a count of its own, not a gap.
        intake.lastMotionSequence = -1;
        intake.motionWindow.invalidate();
        ffb.timer->stop();
    }
}

bool QuorvexController::enableFfb()
{
    const auto fs = frameState.lock();
    if (!isWheelFfbCapable())
        return false;
    if (!m_wheelBase->setConstantForce(0.0f)) {
        // Creating the effect switches the wheel's own centring off and
        // starts our spring; a wheel that refuses the force gets its own
        // centring back, alone.
        if (!ffb.enabled) {
            m_wheelBase->stopCenteringSpring();
            m_wheelBase->setWheelAutoCenter(ffb.nativeCentering);
        }
        return false;
    }
    ffb.lastSentForce = 0.0f;
    m_wheelBase->setWheelAutoCenter(0.0f);
    if (ffb.centering > 0.0f)
        m_wheelBase->startCenteringSpring(ffb.centering);
    else
        m_wheelBase->stopCenteringSpring();
    ffb.enabled = true;
    return true;
}

void QuorvexController::disableFfb()
{
    const auto fs = frameState.lock();
    ffb.enabled = false;
    m_wheelBase->stopConstantForce();
    m_wheelBase->stopCenteringSpring();
    m_wheelBase->setWheelAutoCenter(ffb.nativeCentering);
}

void QuorvexController::setWheelFfbStrength(float strength)
{
    const auto fs = frameState.lock();
    ffb.strength = std::clamp(strength, 0.0f, 1.0f);
}

void QuorvexController::setWheelCentering(float strength)
{
    const auto fs = frameState.lock();
    ffb.centering = std::clamp(strength, 0.0f, 1.0f);
    if (!ffb.enabled)
        return;
    if (ffb.centering > 0.0f)
        m_wheelBase->startCenteringSpring(ffb.centering);
    else
        m_wheelBase->stopCenteringSpring();
}

void QuorvexController::setWheelNativeCentering(float strength)
{
    const auto fs = frameState.lock();
    ffb.nativeCentering = std::clamp(strength, 0.0f, 1.0f);
    if (!ffb.enabled)
        m_wheelBase->setWheelAutoCenter(ffb.nativeCentering);
}

float QuorvexController::wheelFfbOutput(float level) const
{
    const auto fs = frameState.lock();
    const float y = std::fabs(level) * ffb.strength;
    if (!(y > 0.0f))
        return 0.0f;
    const float out = std::min(1.0f, std::min(1.0f, y / kKneeInput) * kKneeOutput + kLinearGain * y);
    return std::copysign(out, level);
}

bool QuorvexController::testWheelForce(float level)
{
    const auto fs = frameState.lock();
    if (!isWheelFfbCapable())
        return false;
    const float force = std::clamp(level, -1.0f, 1.0f);
    // While streaming, the tick's force takes the wheel over again.
    if (ffb.enabled)
        return m_wheelBase->setConstantForce(force);
    // Otherwise the wheel keeps its own centring, gain and effects: only
    // the force plays, and level 0 ends the test without a trace.
    if (force == 0.0f) {
        m_wheelBase->endTestForce();
        return true;
    }
    return m_wheelBase->setTestForce(force);
}

FfbCheck QuorvexController::checkWheelFfb() const
{
    const auto fs = frameState.lock();
    return m_wheelBase->checkForceFeedback();
}

bool QuorvexController::isWheelFfbCapable() const
{
    const auto fs = frameState.lock();
    return m_wheelBase->isConnected() && m_wheelBase->supportsForceFeedback();
}

MotionTelemetrySender::Controls QuorvexController::motionControls() const
{
    const auto fs = frameState.lock();
    MotionTelemetrySender::Controls c;
    c.steering = applyAxisCalibration(fs->axisSettings.steering, steering(), true);
    c.throttle = applyAxisCalibration(fs->axisSettings.throttle, throttle(), false);
    c.brake = applyAxisCalibration(fs->axisSettings.brake, brake(), false);
    c.clutch = applyAxisCalibration(fs->axisSettings.clutch, clutch(), false);
    c.gear = fs->currentGear;
    return c;
}

} // namespace quorvex
