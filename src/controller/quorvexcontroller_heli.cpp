// The helicopter's channel frame, arming and rate modes. The frame reads the
// helicopter configuration on every tick, and every change replaces it under
// the frame lock, so an edit takes effect whole on the next frame; like the
// car tick it allocates nothing.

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

// An output on its way to a changed input's new value follows the input
// at once when the input, after the spike filter, has met it (this close)
// for kAgreeingFrames frames in a row: one or two glitch samples release
// nothing.
constexpr float kOutputAgrees = 0.02f;
constexpr int kAgreeingFrames = 3;

bool validAxis(int rawIndex)
{
    return rawIndex >= 0 && rawIndex < InputDevice::kAxisCount;
}

bool validChannel(int index)
{
    return index >= 0 && index < QuorvexController::kChannelCount;
}

// A stick, centred when its controller or axis is missing (an axis the
// controller does not have never moves). The device reads an axis that has
// not left its centre band since it opened as a released pedal (-1); a
// stick there is centred.
float stickRaw(const InputDevice* device, int rawIndex)
{
    if (!device->isConnected() || !device->hasAxis(rawIndex) || !device->axisMoved(rawIndex))
        return 0.0f;
    return device->axisRaw(rawIndex);
}

// A pedal or lever, released (-1) when its controller or axis is missing.
float leverRaw(const InputDevice* device, int rawIndex)
{
    if (!device->isConnected() || !device->hasAxis(rawIndex))
        return -1.0f;
    return device->axisRaw(rawIndex);
}

} // namespace

std::array<std::pair<int, int>, 6> QuorvexController::heliOwnChannels(const HelicopterConfig& cfg)
{
    const int centred = CrsfProtocol::floatToCrsfBipolar(0.0f);
    const int down = CrsfProtocol::floatToCrsfUnipolar(0.0f);
    return {{{cfg.rollChannel, centred}, {cfg.pitchChannel, centred}, {cfg.throttleChannel, down},
        {cfg.rudderChannel, centred}, {cfg.throttleCurve.enabled ? cfg.motorChannel : -1, down},
        {cfg.arm.enabled ? cfg.arm.channel : -1, CrsfProtocol::usToCrsf(cfg.arm.offUs)}}};
}

bool QuorvexController::collectiveLever(const HelicopterConfig& cfg, float* position) const
{
    const auto fs = frameState.lock();
    if (!m_heliThrottle->isConnected() || !m_heliThrottle->hasAxis(cfg.throttleAxis)
        || !m_heliThrottle->axisMoved(cfg.throttleAxis))
        return false;
    // The lever's own travel: the collective's output range and the curves
    // come after it.
    AxisConfig travel = cfg.throttleConfig;
    travel.minOutput = 0.0f;
    travel.maxOutput = 1.0f;
    *position = applyAxisCalibration(travel, m_heliThrottle->axisRaw(cfg.throttleAxis), false);
    return true;
}

void QuorvexController::buildHelicopterChannels()
{
    const auto fs = frameState.lock();
    const HelicopterConfig cfg = helicopterConfig();
    auto& channels = fs->transmit.channels;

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
    float stick = 0.0f;
    const bool lever = collectiveLever(cfg, &stick);

    // Response.
    std::array<float, 4> v {};
    v[Roll] = applyAxisCalibration(cfg.rollConfig, r, true);
    v[Pitch] = applyAxisCalibration(cfg.pitchConfig, p, true);
    v[Yaw] = applyAxisCalibration(cfg.rudderConfig, y, true);
    if (cfg.pitchCurve.enabled)
        v[Collective] = applyCurve(cfg.pitchCurve, stick);
    else if (lever)
        v[Collective] =
            applyAxisCalibration(cfg.throttleConfig, m_heliThrottle->axisRaw(cfg.throttleAxis), false);
    float motor = cfg.throttleCurve.enabled ? applyCurve(cfg.throttleCurve, stick) : 0.0f;

    // Spike filter. An input that changed its meaning or went away starts
    // afresh: its jump is no glitch, and the blend below or its safe value
    // decides what goes out.
    const HeliChanges changes = heliInputChanges(cfg, lever);
    std::array<bool, 4> fresh = changes.meaning;
    fresh[Collective] = fresh[Collective] || changes.leverLost;
    fresh[Yaw] = fresh[Yaw] || changes.pedalsLost;
    for (size_t i = 0; i < v.size(); ++i) {
        if (fs->heli.spikePrimed && !fresh[i] && std::fabs(v[i] - fs->heli.spikeLast[i]) > kSpikeJump
            && fs->heli.spikeRejects[i] < kSpikeHoldTicks) {
            ++fs->heli.spikeRejects[i];
            v[i] = fs->heli.spikeLast[i];
        } else {
            fs->heli.spikeRejects[i] = 0;
            fs->heli.spikeLast[i] = v[i];
        }
    }

    // Dual rates on the cyclic and yaw, not on the collective. A rate that
    // changes other than by the pilot's switch (a dialog, the remote API,
    // another profile) is blended like any other new response.
    const float s = rateScale(cfg.dualRates, fs->heli.rateMode);
    v[Roll] *= s;
    v[Pitch] *= s;
    v[Yaw] *= s;
    const bool rateChanged = fs->heli.spikePrimed && !fs->heli.rateSwitched && s != fs->heli.lastRateScale;
    fs->heli.rateSwitched = false;
    fs->heli.lastRateScale = s;
    holdChangedOutputs(changes, rateChanged, v, motor);
    fs->heli.spikePrimed = true;

    // Soft start: the first frame after a start carries no collective and
    // no motor.
    if (fs->heli.softStartActive) {
        const float durationMs = float(std::max(cfg.softStartSec, 1)) * 1000.0f;
        const float f = std::clamp(float(fs->heli.softStartElapsedMs) / durationMs, 0.0f, 1.0f);
        v[Collective] *= f;
        motor *= f;
        fs->heli.softStartElapsedMs += kTickMs;
        if (f >= 1.0f)
            fs->heli.softStartActive = false;
    }

    // The channels this frame writes from the helicopter's own values, each
    // with its safe value. One that the last frame wrote and this one does
    // not (the arm switch moved or was switched off, the collective moved to
    // another channel) goes back to its safe value: left as it was, it would
    // keep the motor armed after a disarm, say. A mapping or a write below
    // may drive it from here on.
    const auto own = heliOwnChannels(cfg);
    quint16 ownNow = 0;
    for (const auto& [channel, safe] : own) {
        if (validChannel(channel))
            ownNow |= quint16(1u << channel);
    }
    for (int i = 0; i < kChannelCount; ++i) {
        if ((fs->heli.ownChannels & (1u << i)) && !(ownNow & (1u << i)))
            channels[size_t(i)] = fs->heli.ownSafeValues[size_t(i)];
    }
    fs->heli.ownChannels = ownNow;
    for (const auto& [channel, safe] : own) {
        if (validChannel(channel))
            fs->heli.ownSafeValues[size_t(channel)] = safe; // a later entry wins, as its write does
    }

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
        fs->buttonMappings, channels.data(), kFirstMappedChannel, kLastMappedChannel, pressed, kTickMs);

    // The helicopter's own channels after the mappings, the arm value last:
    // no mapping can override the motor's safety.
    auto write = [&channels](int channel, int value) {
        if (validChannel(channel))
            channels[size_t(channel)] = std::clamp(value, 0, kMaxChannelValue);
    };
    write(cfg.rollChannel, CrsfProtocol::floatToCrsfBipolar(v[Roll]));
    write(cfg.pitchChannel, CrsfProtocol::floatToCrsfBipolar(v[Pitch]));
    write(cfg.throttleChannel, CrsfProtocol::floatToCrsfUnipolar(v[Collective]));
    write(cfg.rudderChannel, CrsfProtocol::floatToCrsfBipolar(v[Yaw]));
    if (cfg.throttleCurve.enabled)
        write(cfg.motorChannel, CrsfProtocol::floatToCrsfUnipolar(motor));
    if (cfg.arm.enabled)
        write(cfg.arm.channel, CrsfProtocol::usToCrsf(fs->heli.armed ? cfg.arm.onUs : cfg.arm.offUs));
}

// A new meaning of an input in flight (another response, curve, axis or
// controller, a controller that appears) would move its output at once with
// the pilot's hands still: the helicopter would roll, pitch, yaw or climb on
// its own. Each such output moves over to its new value instead (see
// holdChangedOutputs). A lost lever or pedal still drops its output to its
// safe value.
QuorvexController::HeliChanges QuorvexController::heliInputChanges(const HelicopterConfig& cfg, bool lever)
{
    const auto fs = frameState.lock();
    HeliChanges changes;
    const bool pedals = m_heliPedals->isConnected();
    if (fs->heli.spikePrimed) {
        const HelicopterConfig& last = fs->heli.lastConfig;
        auto replaced = [&fs](HeliRole role) { return (fs->heli.replaced & (1u << int(role))) != 0; };
        auto sameStick = [](const AxisConfig& a, const AxisConfig& b) {
            return sameAxisResponse(a, b) && a.expo == b.expo; // expo shapes a stick, not a lever
        };
        auto differential = [](const HelicopterConfig& c) {
            return c.pedalsDifferential && c.pedalsAxis2 >= 0;
        };

        std::array<bool, 4>& changed = changes.meaning;
        const bool joystick = replaced(HeliRole::Joystick);
        changed[Roll] = joystick || cfg.joystickXAxis != last.joystickXAxis
            || !sameStick(cfg.rollConfig, last.rollConfig);
        changed[Pitch] = joystick || cfg.joystickYAxis != last.joystickYAxis
            || !sameStick(cfg.pitchConfig, last.pitchConfig);
        const bool leverSource = (lever && !fs->heli.leverPresent) || replaced(HeliRole::Throttle)
            || cfg.throttleAxis != last.throttleAxis
            || !sameAxisResponse(cfg.throttleConfig, last.throttleConfig);
        changed[Collective] = leverSource || !(cfg.pitchCurve == last.pitchCurve);
        changes.motorMeaning = leverSource || !(cfg.throttleCurve == last.throttleCurve);
        changed[Yaw] = (pedals && !fs->heli.pedalsPresent) || replaced(HeliRole::Pedals)
            || cfg.pedalsAxis != last.pedalsAxis || differential(cfg) != differential(last)
            || (differential(cfg) && cfg.pedalsAxis2 != last.pedalsAxis2)
            || !sameStick(cfg.rudderConfig, last.rudderConfig);

        if (!lever && fs->heli.leverPresent) {
            changes.leverLost = true;
            changed[Collective] = false;
            changes.motorMeaning = false;
        }
        if (!pedals && fs->heli.pedalsPresent) {
            changes.pedalsLost = true;
            changed[Yaw] = false;
        }
    }
    fs->heli.lastConfig = cfg;
    fs->heli.leverPresent = lever;
    fs->heli.pedalsPresent = pedals;
    fs->heli.replaced = 0;
    return changes;
}

void QuorvexController::holdChangedOutputs(
    const HeliChanges& changes, bool rateChanged, std::array<float, 4>& v, float& motor)
{
    const auto fs = frameState.lock();
    if (fs->heli.spikePrimed) {
        if (changes.leverLost) {
            fs->heli.holds[Collective].active = false;
            fs->heli.motorHold.active = false;
        }
        if (changes.pedalsLost)
            fs->heli.holds[Yaw].active = false;

        // `now` is the input after the spike filter. The output goes from
        // where it was to `now` in a straight blend that ends after
        // kHeliHoldReleaseMs whatever the pilot does: the new setting may
        // never reach the old value (a lower rate, curve or range), and a
        // frozen cyclic or collective is no safe value in flight. Each frame
        // moves it by the gap's share of the blend plus what the pilot moves.
        // Another change during a blend starts a new one from the value sent.
        auto follow = [](OutputHold& hold, float now, float previous, bool change) {
            if (change) {
                hold.active = true;
                hold.from = previous;
                hold.elapsedMs = 0;
                hold.agreeing = 0;
            }
            if (!hold.active)
                return now;
            const float w = std::min(float(hold.elapsedMs) / float(kHeliHoldReleaseMs), 1.0f);
            const float out = hold.from + (now - hold.from) * w;
            // The pilot who has met the output takes it over; leaving it
            // jumps no more than the agreement's width.
            hold.agreeing = std::fabs(now - out) <= kOutputAgrees ? hold.agreeing + 1 : 0;
            if (w >= 1.0f || hold.agreeing >= kAgreeingFrames) {
                hold.active = false;
                return now;
            }
            hold.elapsedMs += kTickMs;
            return out;
        };
        for (size_t i = 0; i < v.size(); ++i) {
            const bool rated = i != Collective && rateChanged;
            v[i] = follow(fs->heli.holds[i], v[i], fs->heli.lastOutputs[i], changes.meaning[i] || rated);
        }
        motor = follow(fs->heli.motorHold, motor, fs->heli.lastMotor, changes.motorMeaning);
    }
    fs->heli.lastOutputs = v;
    fs->heli.lastMotor = motor;
}

float QuorvexController::rateScale(const HeliDualRates& rates, int mode)
{
    if (!rates.enabled)
        return 1.0f;
    int percent = rates.beginnerPct;
    if (mode == HeliRateMode::Sport)
        percent = rates.sportPct;
    else if (mode == HeliRateMode::ThreeD)
        percent = rates.threeDPct;
    return float(std::clamp(percent, 0, 100)) / 100.0f;
}

float QuorvexController::heliRateScale() const
{
    const auto fs = frameState.lock();
    return rateScale(fs->heliConfig.dualRates, fs->heli.rateMode);
}

void QuorvexController::setHeliArmed(bool armed)
{
    const auto fs = frameState.lock();
    if (armed == fs->heli.armed)
        return;
    if (armed) {
        const HelicopterConfig cfg = helicopterConfig();
        if (cfg.armAtIdle) {
            QString refusal;
            // The collective is checked where the armed value goes out at
            // once: armed before a start, the first frame would carry it
            // with the lever wherever it has gone since.
            if (!fs->transmit.running || !isHelicopterMode())
                refusal = tr("Start transmission before arming the motor.");
            else if (!m_heliThrottle->isConnected())
                refusal = tr("Connect the throttle before arming the motor.");
            else if (!validAxis(cfg.throttleAxis))
                refusal = tr("Choose the throttle's collective axis before arming the motor.");
            // Idle is where the lever is, not what the collective's range
            // or the motor curve make of it. A lever that has not left its
            // centre band since it opened is near mid travel.
            else if (float lever = 0.0f; !collectiveLever(cfg, &lever) || lever > kIdleCollective)
                refusal = tr("Lower the collective before arming the motor.");
            if (!refusal.isEmpty()) {
                announce(&QuorvexController::errorOccurred, refusal);
                return;
            }
            // Armed at idle, the motor follows the lever from here, also
            // where it was on its way from an older value.
            fs->heli.motorHold.active = false;
        }
    }
    fs->heli.armed = armed;
    announce(&QuorvexController::heliArmedChanged, armed);
}

void QuorvexController::setHeliRateMode(int mode)
{
    mode = std::clamp(mode, int(HeliRateMode::Beginner), int(HeliRateMode::ThreeD));
    {
        const auto fs = frameState.lock();
        if (mode == fs->heli.rateMode)
            return;
        fs->heli.rateMode = mode;
        // The pilot's own switch acts at once, as on a radio.
        fs->heli.rateSwitched = true;
    }
    Q_EMIT heliRateModeChanged(mode);
}

int QuorvexController::takeHelicopterConfig(const HelicopterConfig& config, bool modeFollows)
{
    // A running transmission goes on; its next frame uses the new settings
    // and the rate mode that goes with them, blending over what they would
    // move under the pilot (holdChangedOutputs).
    const auto fs = frameState.lock();
    int announce = -1;
    if (modeFollows && config.dualRates.activeMode != fs->heliConfig.dualRates.activeMode) {
        const int mode =
            std::clamp(config.dualRates.activeMode, int(HeliRateMode::Beginner), int(HeliRateMode::ThreeD));
        if (mode != fs->heli.rateMode) {
            fs->heli.rateMode = mode;
            announce = mode;
        }
    }
    fs->heliConfig = config;
    return announce;
}

bool QuorvexController::setHelicopterConfig(const HelicopterConfig& config)
{
    const int mode = takeHelicopterConfig(config, true);
    // The store's signal and the disk write outside the lock: they hold no
    // frame back.
    m_profileManager->setHelicopterConfig(config);
    if (mode >= 0)
        Q_EMIT heliRateModeChanged(mode);
    return m_profileManager->saveActiveProfile();
}

void QuorvexController::applyHelicopterConfig(const HelicopterConfig& config)
{
    takeHelicopterConfig(config, false);
    m_profileManager->setHelicopterConfig(config);
}

} // namespace quorvex
