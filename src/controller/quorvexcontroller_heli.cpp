// The helicopter's channel frame, arming and rate modes. The frame reads a
// fresh copy of the helicopter configuration on every tick, so an edit takes
// effect on the next frame; like the car tick it allocates nothing.

#include "controller/quorvexcontroller.h"

#include "link/devicecontract.h"
#include "profiles/profilemanager.h"

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr int kTickMs = devicecontract::transmitter::RcFrameIntervalMs;
constexpr int kMaxChannelValue = 2047;
// The helicopter's own channels come first; the mappings fill CH5 .. CH16.
constexpr int kFirstMappedChannel = 4;
constexpr int kLastMappedChannel = 15;
// Mapped input codes run over joystick, throttle and pedals in this order.
constexpr int kCodesPerDevice = 160;

// A sample this far from the last one is a glitch of the device for up to
// kSpikeHoldTicks ticks; a real movement is still there afterwards.
constexpr float kSpikeJump = 0.6f;
constexpr int kSpikeHoldTicks = 4;
enum SpikeAxis { Roll, Pitch, Collective, Yaw };

// The highest calibrated collective at which the motor may be armed.
constexpr float kIdleCollective = 0.1f;

bool validAxis(int rawIndex)
{
    return rawIndex >= 0 && rawIndex < InputDevice::kAxisCount;
}

bool validChannel(int index)
{
    return index >= 0 && index < QuorvexController::kChannelCount;
}

// A stick, centred when its controller is missing. The device reads an axis
// that has not left its centre band since it opened as a released pedal
// (-1); a stick there is centred.
float stickRaw(const InputDevice* device, int rawIndex)
{
    if (!device->isConnected() || !device->axisMoved(rawIndex))
        return 0.0f;
    return device->axisRaw(rawIndex);
}

// A pedal or lever, released (-1) when its controller or axis is missing.
float leverRaw(const InputDevice* device, int rawIndex)
{
    if (!device->isConnected() || !validAxis(rawIndex))
        return -1.0f;
    return device->axisRaw(rawIndex);
}

} // namespace

void QuorvexController::buildHelicopterChannels()
{
    const HelicopterConfig cfg = helicopterConfig();
    auto& channels = transmit.channels;

    // Inputs.
    const float r = stickRaw(m_heliJoystick, cfg.joystickXAxis);
    const float p = stickRaw(m_heliJoystick, cfg.joystickYAxis);
    float y;
    if (cfg.pedalsDifferential && cfg.pedalsAxis2 >= 0) {
        const float a1 = leverRaw(m_heliPedals, cfg.pedalsAxis);
        const float a2 = leverRaw(m_heliPedals, cfg.pedalsAxis2);
        y = std::clamp((a2 + 1.0f) / 2.0f - (a1 + 1.0f) / 2.0f, -1.0f, 1.0f);
    } else {
        y = stickRaw(m_heliPedals, cfg.pedalsAxis);
    }
    // Without a reading of the lever the collective is down, whatever the
    // response would make of a made-up raw value (an inverted lever would
    // read a released -1 as full).
    const bool lever = m_heliThrottle->isConnected() && validAxis(cfg.throttleAxis)
        && m_heliThrottle->axisMoved(cfg.throttleAxis);
    const float k = lever ? m_heliThrottle->axisRaw(cfg.throttleAxis) : -1.0f;

    // Response.
    std::array<float, 4> v {};
    v[Roll] = applyAxisCalibration(cfg.rollConfig, r, true);
    v[Pitch] = applyAxisCalibration(cfg.pitchConfig, p, true);
    v[Yaw] = applyAxisCalibration(cfg.rudderConfig, y, true);
    AxisConfig stickTravel = cfg.throttleConfig;
    stickTravel.minOutput = 0.0f;
    stickTravel.maxOutput = 1.0f;
    const float stick = lever ? applyAxisCalibration(stickTravel, k, false) : 0.0f;
    if (cfg.pitchCurve.enabled)
        v[Collective] = applyCurve(cfg.pitchCurve, stick);
    else
        v[Collective] = lever ? applyAxisCalibration(cfg.throttleConfig, k, false) : 0.0f;

    // Spike filter.
    for (size_t i = 0; i < v.size(); ++i) {
        if (heli.spikePrimed && std::fabs(v[i] - heli.spikeLast[i]) > kSpikeJump
            && heli.spikeRejects[i] < kSpikeHoldTicks) {
            ++heli.spikeRejects[i];
            v[i] = heli.spikeLast[i];
        } else {
            heli.spikeRejects[i] = 0;
            heli.spikeLast[i] = v[i];
        }
    }
    heli.spikePrimed = true;

    // Soft start: the first frame after a start carries no collective.
    if (heli.softStartActive) {
        const float durationMs = float(std::max(cfg.softStartSec, 1)) * 1000.0f;
        const float f = std::clamp(float(heli.softStartElapsedMs) / durationMs, 0.0f, 1.0f);
        v[Collective] *= f;
        heli.softStartElapsedMs += kTickMs;
        if (f >= 1.0f)
            heli.softStartActive = false;
    }

    // A channel that carried the arm value and no longer does (the arm
    // switch moved or was switched off) goes back to its safe value; left as
    // it was, it would keep the motor armed after a disarm. A mapping or a
    // write below may drive it from here on.
    const int armChannel = cfg.arm.enabled && validChannel(cfg.arm.channel) ? cfg.arm.channel : -1;
    if (heli.armChannelSent >= 0 && heli.armChannelSent != armChannel)
        channels[size_t(heli.armChannelSent)] = heli.armOffValue;

    const std::function<bool(int)> pressed = [this](int code) {
        const InputDevice* device = m_heliPedals;
        if (code < kCodesPerDevice) {
            device = m_heliJoystick;
        } else if (code < 2 * kCodesPerDevice) {
            device = m_heliThrottle;
            code -= kCodesPerDevice;
        } else {
            code -= 2 * kCodesPerDevice;
        }
        return device->isConnected() && mappedInputPressed(device, code);
    };
    updateMappedChannels(
        m_buttonMappings, channels.data(), kFirstMappedChannel, kLastMappedChannel, pressed, kTickMs);

    // The helicopter's own channels after the mappings, the arm value last:
    // no mapping can override the motor's safety.
    const float s = heliRateScale();
    auto write = [&channels](int channel, int value) {
        if (validChannel(channel))
            channels[size_t(channel)] = std::clamp(value, 0, kMaxChannelValue);
    };
    write(cfg.rollChannel, CrsfProtocol::floatToCrsfBipolar(v[Roll] * s));
    write(cfg.pitchChannel, CrsfProtocol::floatToCrsfBipolar(v[Pitch] * s));
    write(cfg.throttleChannel, CrsfProtocol::floatToCrsfUnipolar(v[Collective]));
    write(cfg.rudderChannel, CrsfProtocol::floatToCrsfBipolar(v[Yaw] * s));
    if (cfg.throttleCurve.enabled)
        write(cfg.motorChannel, CrsfProtocol::floatToCrsfUnipolar(applyCurve(cfg.throttleCurve, stick)));
    if (armChannel >= 0) {
        heli.armOffValue = CrsfProtocol::usToCrsf(cfg.arm.offUs);
        write(armChannel, heli.armed ? CrsfProtocol::usToCrsf(cfg.arm.onUs) : heli.armOffValue);
    }
    heli.armChannelSent = armChannel;
}

float QuorvexController::heliRateScale() const
{
    const HeliDualRates rates = helicopterConfig().dualRates;
    if (!rates.enabled)
        return 1.0f;
    int percent = rates.beginnerPct;
    if (heli.rateMode == HeliRateMode::Sport)
        percent = rates.sportPct;
    else if (heli.rateMode == HeliRateMode::ThreeD)
        percent = rates.threeDPct;
    return float(std::clamp(percent, 0, 100)) / 100.0f;
}

void QuorvexController::setHeliArmed(bool armed)
{
    if (armed == heli.armed)
        return;
    if (armed) {
        const HelicopterConfig cfg = helicopterConfig();
        if (cfg.armAtIdle) {
            QString refusal;
            // The collective is checked where the armed value goes out at
            // once: armed before a start, the first frame would carry it
            // with the lever wherever it has gone since.
            if (!transmit.running || !isHelicopterMode())
                refusal = tr("Start transmission before arming the motor.");
            else if (!m_heliThrottle->isConnected())
                refusal = tr("Connect the throttle before arming the motor.");
            else if (!validAxis(cfg.throttleAxis))
                refusal = tr("Choose the throttle's collective axis before arming the motor.");
            // A lever that has not left its centre band since it opened
            // is near the middle of its travel, not at idle.
            else if (!m_heliThrottle->axisMoved(cfg.throttleAxis)
                || applyAxisCalibration(cfg.throttleConfig, m_heliThrottle->axisRaw(cfg.throttleAxis), false)
                    > kIdleCollective)
                refusal = tr("Lower the collective before arming the motor.");
            if (!refusal.isEmpty()) {
                Q_EMIT errorOccurred(refusal);
                return;
            }
        }
    }
    heli.armed = armed;
    Q_EMIT heliArmedChanged(armed);
}

void QuorvexController::setHeliRateMode(int mode)
{
    mode = std::clamp(mode, int(HeliRateMode::Beginner), int(HeliRateMode::ThreeD));
    if (mode == heli.rateMode)
        return;
    heli.rateMode = mode;
    Q_EMIT heliRateModeChanged(mode);
}

void QuorvexController::setHelicopterConfig(const HelicopterConfig& config)
{
    // A running transmission goes on; its next frame uses the new settings.
    m_profileManager->setHelicopterConfig(config);
    m_profileManager->saveActiveProfile();
    setHeliRateMode(config.dualRates.activeMode);
}

} // namespace quorvex
