// The helicopter's channel frame, arming and rate modes. The frame reads the
// helicopter configuration on every tick; while a helicopter transmits the
// configuration cannot change, so what goes out moves only with the pilot's
// sticks, lever, pedals, rate switch and arming. Like the car tick it
// allocates nothing.

#include "controller/quorvexcontroller.h"

#include "link/devicecontract.h"
#include "profiles/profilemanager.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

// A lever or pedals that come back in flight take over their output once
// what they command has met it (this close) for kAgreeingFrames frames in a
// row: one or two glitch samples take over nothing. Pedals also meet it by
// passing through it, as a pilot's push does: at once when they moved from
// one frame to the next no further than a foot can (kFootStep) for as many
// frames; at any pace (a stomp, toe pedals swapped, a device that reports
// every other frame) once they have stayed past it, or settled at it, for
// as many frames. A sample or two across the output that go back to where
// the pedals came from are a glitch or a stale reading.
constexpr float kOutputAgrees = 0.02f;
constexpr int kAgreeingFrames = 3;
constexpr float kFootStep = 0.15f;

bool validAxis(int rawIndex)
{
    return rawIndex >= 0 && rawIndex < InputDevice::kAxisCount;
}

bool validChannel(int index)
{
    return index >= 0 && index < QuorvexController::kChannelCount;
}

// Where a stick or the rudder rests: the calibrated centre, which is where
// the response reads no deflection.
float restingRaw(const AxisConfig& cfg)
{
    return cfg.useCalibration ? cfg.inputCenter : 0.0f;
}

// A stick, resting when its controller or axis is missing (an axis the
// controller does not have never moves). The device reads an axis that has
// not left its centre band since it opened as a released pedal (-1); a
// stick there rests.
float stickRaw(const InputDevice* device, int rawIndex, const AxisConfig& cfg)
{
    if (!device->isConnected() || !device->hasAxis(rawIndex) || !device->axisMoved(rawIndex))
        return restingRaw(cfg);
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

QString QuorvexController::heliChannelWriter(int index) const
{
    const auto fs = frameState.lock();
    if (const auto writer = fs->heliConfig.writerOf(index))
        return HelicopterConfig::writerName(*writer);
    const bool mapped =
        index >= kFirstMappedChannel && index <= kLastMappedChannel && fs->buttonMappings.drives(index);
    return mapped ? tr("a button mapping") : QString();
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
    const float r = stickRaw(m_heliJoystick, cfg.joystickXAxis, cfg.rollConfig);
    const float p = stickRaw(m_heliJoystick, cfg.joystickYAxis, cfg.pitchConfig);
    const bool pedals = m_heliPedals->isConnected();
    // Without the pedals the rudder rests, differential or not.
    float y = stickRaw(m_heliPedals, cfg.pedalsAxis, cfg.rudderConfig);
    if (pedals && cfg.pedalsDifferential && cfg.pedalsAxis2 >= 0) {
        const float a1 = leverRaw(m_heliPedals, cfg.pedalsAxis);
        const float a2 = leverRaw(m_heliPedals, cfg.pedalsAxis2);
        y = std::clamp((a2 + 1.0f) / 2.0f - (a1 + 1.0f) / 2.0f, -1.0f, 1.0f);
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
    const float leverDown = cfg.pitchCurve.enabled ? applyCurve(cfg.pitchCurve, 0.0f) : 0.0f;
    if (cfg.pitchCurve.enabled)
        v[Collective] = applyCurve(cfg.pitchCurve, stick);
    else if (lever)
        v[Collective] =
            applyAxisCalibration(cfg.throttleConfig, m_heliThrottle->axisRaw(cfg.throttleAxis), false);
    const float motorDown = cfg.throttleCurve.enabled ? applyCurve(cfg.throttleCurve, 0.0f) : 0.0f;
    float motor = cfg.throttleCurve.enabled ? applyCurve(cfg.throttleCurve, stick) : 0.0f;
    // Centred is what the pedals at their calibrated rest send: no yaw.
    const float pedalsCentred = applyAxisCalibration(cfg.rudderConfig, restingRaw(cfg.rudderConfig), true);

    // A lost lever or pedals put their outputs where the lever down and the
    // pedals centred would. Read again, they count from there: the
    // calibrated input is compared with what goes out. Read again means
    // read now and not by the frame before (the start's check before the
    // first), or back from a loss that frame never saw, whoever found it:
    // the monitor in flight or on the ground, a dialog's poll.
    const int leverReturns = m_heliThrottle->returnCount();
    const int pedalsReturns = m_heliPedals->returnCount();
    const bool leverLost = fs->heli.leverRead && !lever;
    const bool pedalsLost = fs->heli.pedalsRead && !pedals;
    const bool leverBack = lever && (!fs->heli.leverRead || leverReturns != fs->heli.leverReturns);
    const bool pedalsBack = pedals && (!fs->heli.pedalsRead || pedalsReturns != fs->heli.pedalsReturns);
    if (leverBack)
        fs->heli.lever = InputPickup {true, 0};
    if (pedalsBack)
        fs->heli.pedals = InputPickup {true, 0};
    fs->heli.leverRead = lever;
    fs->heli.pedalsRead = pedals;
    fs->heli.leverReturns = leverReturns;
    fs->heli.pedalsReturns = pedalsReturns;
    // The lever waits at lever down, the bottom of its travel.
    if (fs->heli.lever.waiting
        && !pickUp(fs->heli.lever,
            std::fabs(v[Collective] - leverDown) <= kOutputAgrees
                && std::fabs(motor - motorDown) <= kOutputAgrees)) {
        v[Collective] = leverDown;
        motor = motorDown;
    }
    if (fs->heli.pedals.waiting && !pickUpPassing(fs->heli.pedals, v[Yaw] - pedalsCentred))
        v[Yaw] = pedalsCentred;

    // Spike filter. An input that went away, or came back, drops to its
    // safe value at once: that jump is no glitch.
    std::array<bool, 4> fresh {};
    fresh[Collective] = leverLost || leverBack;
    fresh[Yaw] = pedalsLost || pedalsBack;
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
    fs->heli.spikePrimed = true;

    // Dual rates on the cyclic and yaw, not on the collective.
    const float s = rateScale(cfg.dualRates, fs->heli.rateMode);
    v[Roll] *= s;
    v[Pitch] *= s;
    v[Yaw] *= s;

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

    const std::function<bool(int)> pressed = [this](int code) { return heliInputPressed(code); };
    const std::function<bool(int)> answers = [this](int code) { return heliInputAnswers(code); };
    updateMappedChannels(fs->buttonMappings, channels.data(), kFirstMappedChannel, kLastMappedChannel,
        pressed, kTickMs, answers);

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
    fs->heli.sentCollective = v[Collective];
    fs->heli.sentYaw = v[Yaw];
    if (cfg.arm.enabled)
        write(cfg.arm.channel, CrsfProtocol::usToCrsf(fs->heli.armed ? cfg.arm.onUs : cfg.arm.offUs));
}

const InputDevice* QuorvexController::heliInputDevice(int& code) const
{
    if (code < kCodesPerDevice)
        return m_heliJoystick;
    if (code < 2 * kCodesPerDevice) {
        code -= kCodesPerDevice;
        return m_heliThrottle;
    }
    code -= 2 * kCodesPerDevice;
    return m_heliPedals;
}

bool QuorvexController::heliInputPressed(int code) const
{
    const InputDevice* device = heliInputDevice(code);
    return device->isConnected() && mappedInputPressed(device, code);
}

bool QuorvexController::heliInputAnswers(int code) const
{
    return heliInputDevice(code)->isConnected();
}

bool QuorvexController::pickUp(InputPickup& pickup, bool meets)
{
    pickup.meeting = meets ? pickup.meeting + 1 : 0;
    if (pickup.meeting < kAgreeingFrames)
        return false;
    pickup.waiting = false;
    return true;
}

bool QuorvexController::pickUpPassing(InputPickup& pickup, float offset)
{
    const bool meets = std::fabs(offset) <= kOutputAgrees;
    const int side = meets ? 0 : (offset > 0.0f ? 1 : -1);
    const bool step = pickup.read && std::fabs(offset - pickup.last) <= kFootStep;
    pickup.steady = step ? pickup.steady + 1 : 0;
    pickup.last = offset;
    pickup.read = true;
    // The side they came back on stays until they pass: a crossing that
    // goes back there was no pass, and a pass after it is still one.
    if (pickup.side == 0)
        pickup.side = side;
    const bool farSide = side != 0 && side == -pickup.side;
    pickup.across = farSide || (meets && pickup.across > 0) ? pickup.across + 1 : 0;
    // From one side of the output to the other, with or without frames
    // within it between: at a foot's pace all the way the input went
    // through it; quicker, it did once it has stayed off its side.
    const bool passed = (farSide && pickup.steady >= kAgreeingFrames) || pickup.across >= kAgreeingFrames;
    if (passed) {
        pickup.waiting = false;
        return true;
    }
    return pickUp(pickup, meets);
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

QuorvexController::WaitingHeliInputs QuorvexController::waitingHeliInputs() const
{
    const auto fs = frameState.lock();
    if (!fs->transmit.running || !fs->transmit.helicopter)
        return {};
    return {fs->heli.lever.waiting, fs->heli.pedals.waiting, m_heliThrottle->isLost(), m_heliPedals->isLost(),
        fs->transmit.frameCount > 0, fs->heli.sentCollective, fs->heli.sentYaw};
}

// A lost lever or pedals (a USB glitch, a cable knocked) are looked for by
// the input monitor, in flight and on the ground: the device acquires them
// again, also at a new node after a re-plug, and the frames hand them back
// their output by the pickup rules, whenever they were found. The
// joystick's loss ends a flight; on the ground it is looked for too.
bool QuorvexController::lookedForAgain(const InputDevice* device) const
{
    const auto fs = frameState.lock();
    if (!device->isLost())
        return false;
    if (device == m_heliJoystick)
        return !fs->transmit.running && !fs->transmit.stopPending;
    return device == m_heliThrottle || device == m_heliPedals;
}

void QuorvexController::noteHeliInputsRead()
{
    const auto fs = frameState.lock();
    float lever = 0.0f;
    fs->heli.leverRead = collectiveLever(fs->heliConfig, &lever);
    fs->heli.pedalsRead = m_heliPedals->isConnected();
    fs->heli.leverReturns = m_heliThrottle->returnCount();
    fs->heli.pedalsReturns = m_heliPedals->returnCount();
}

void QuorvexController::announceHeliLosses()
{
    const auto fs = frameState.lock();
    using Signal = void (QuorvexController::*)(bool);
    const std::pair<const InputDevice*, Signal> roles[] = {
        {m_heliJoystick, &QuorvexController::heliJoystickConnectedChanged},
        {m_heliThrottle, &QuorvexController::heliThrottleConnectedChanged},
        {m_heliPedals, &QuorvexController::heliPedalsConnectedChanged}};
    for (size_t role = 0; role < connections.heliLost.size(); ++role) {
        const auto [device, changed] = roles[role];
        const bool lost = device->isLost();
        if (lost == std::exchange(connections.heliLost[role], lost))
            continue;
        if (lost || device->isConnected())
            announce(changed, !lost);
    }
}

bool QuorvexController::isHeliJoystickLost() const
{
    return m_heliJoystick->isLost();
}

bool QuorvexController::isHeliThrottleLost() const
{
    return m_heliThrottle->isLost();
}

bool QuorvexController::isHeliPedalsLost() const
{
    return m_heliPedals->isLost();
}

void QuorvexController::setHeliArmed(bool armed)
{
    const auto fs = frameState.lock();
    if (armed == fs->heli.armed)
        return;
    if (armed) {
        const HelicopterConfig cfg = helicopterConfig();
        // The arm value would go out over another control, or that control
        // over it.
        if (const auto conflict = cfg.channelConflict()) {
            announce(&QuorvexController::errorOccurred,
                tr("%1 Move it to another channel before arming the motor.").arg(conflict->text()));
            return;
        }
        // A "Kill" the frame writes over would not stop the motor it arms.
        if (const auto fault = cfg.mappingFault(fs->buttonMappings)) {
            announce(&QuorvexController::errorOccurred,
                tr("%1 Move the mapping to another channel before arming the motor.").arg(fault->text()));
            return;
        }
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
        // The pilot's own switch acts at once, as on a radio.
        fs->heli.rateMode = mode;
    }
    Q_EMIT heliRateModeChanged(mode);
}

QString QuorvexController::heliConfigRefusal(const HelicopterConfig& config) const
{
    const auto fs = frameState.lock();
    HelicopterConfig display = fs->heliConfig;
    display.invertPitch = config.invertPitch;
    display.invertRoll = config.invertRoll;
    display.invertYaw = config.invertYaw;
    return config == display ? QString() : heliControlsRefusal();
}

int QuorvexController::takeHelicopterConfig(const HelicopterConfig& config, bool modeFollows)
{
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

bool QuorvexController::setHelicopterConfig(const HelicopterConfig& config, QString* refusal)
{
    int mode = -1;
    {
        // Checked and taken in one hold: no start comes between.
        const auto fs = frameState.lock();
        if (const QString why = heliConfigRefusal(config); !why.isEmpty()) {
            if (refusal)
                *refusal = why;
            return false;
        }
        mode = takeHelicopterConfig(config, true);
    }
    // The store's signal and the disk write outside the lock: they hold no
    // frame back.
    m_profileManager->setHelicopterConfig(config);
    if (mode >= 0)
        Q_EMIT heliRateModeChanged(mode);
    return m_profileManager->saveActiveProfile();
}

bool QuorvexController::applyHelicopterConfig(const HelicopterConfig& config, QString* refusal)
{
    {
        const auto fs = frameState.lock();
        if (const QString why = heliConfigRefusal(config); !why.isEmpty()) {
            if (refusal)
                *refusal = why;
            return false;
        }
        takeHelicopterConfig(config, false);
    }
    m_profileManager->setHelicopterConfig(config);
    return true;
}

} // namespace quorvex
