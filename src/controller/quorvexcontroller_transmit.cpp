// The 7 ms transmit tick of the car: steering, the throttle channel with its
// safety checks, the mapped auxiliary channels and the frame written to the
// transmitter. The tick works on the working copies only and allocates
// nothing; the one exception is the periodic debug line.

#include "controller/quorvexcontroller.h"

#include "link/devicecontract.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace quorvex {

// The periodic drive diagnostic is off unless asked for with
// QT_LOGGING_RULES="quorvex.transmit.debug=true".
Q_LOGGING_CATEGORY(lcTransmit, "quorvex.transmit", QtInfoMsg)

namespace {

constexpr int kTickMs = devicecontract::transmitter::RcFrameIntervalMs;

// Channel layout of the car (0-based).
constexpr int kSteeringChannel = 0;
constexpr int kThrottleChannel = 1;
constexpr int kFirstAuxChannel = 2;
constexpr int kLastAuxChannel = 11;
constexpr int kLedChannel = 11;
constexpr int kChannelOn = 2047;

constexpr int kStandardSteeringLeft = 0;
constexpr int kStandardSteeringCenter = 1024;
constexpr int kStandardSteeringRight = 2047;
constexpr int kStandardEscNeutral = 992;
constexpr int kStandardEscForward = 1811;
constexpr int kStandardEscReverse = 172;

// Pedal travel that counts as nothing: 50 of 2047 channel units.
constexpr float kEscDeadBand = 0.024425989f;
constexpr float kEscLiveTravel = 0.975574f; // 1 - kEscDeadBand
// Below it the brake only blends the throttle out; from it on it brakes.
constexpr float kBrakeThreshold = 0.1f;
constexpr float kBrakeTravel = 0.9f; // 1 - kBrakeThreshold
constexpr float kStuckThrottle = 0.9f;
constexpr float kReleasedThrottle = 0.1f;
constexpr int kStuckCheckTicks = 3;
// A held pedal counts again once it has read let go for this many frames
// in a row: one stray reading is no release.
constexpr int kReleaseFrames = 5;
constexpr float kSpikeBefore = 0.1f;
constexpr float kSpikeNow = 0.8f;
// Coasting snaps to neutral within this factor of it.
constexpr float kNeutralSnap = 1.075f;
constexpr int kDiagnosticEvery = 50;
constexpr int kGearCount = 7;

// Where each pedal starts to move the car: the throttle past the dead band,
// the brake from its threshold (below it, it only eases the throttle off).
// A pedal is held from there and let go below it.
bool throttleMoves(float t)
{
    return t > kEscDeadBand;
}

bool brakeMoves(float b)
{
    return b >= kBrakeThreshold;
}

// Settings the dialogs keep in range but the remote API passes on as they
// come: outside these ranges they would move the car on their own.
int decelRatePercent(const AxisSettings& s)
{
    return std::clamp(s.decelRate, 1, 100);
}

int gearLimitPercent(const AxisSettings& s, int gear)
{
    return std::clamp(s.gearThrottleLimitPercent[size_t(gear - 1)], 0, 100);
}

struct EscEndPoints {
    int neutral;
    int forward;
    int reverse;
};

EscEndPoints escEndPoints(const AxisSettings& s)
{
    if (s.escMode == EscMode::Standard)
        return {kStandardEscNeutral, kStandardEscForward, kStandardEscReverse};
    return {s.escNeutral, s.escFullForward, s.escFullReverse};
}

// The pit limit lies between neutral and full forward, whatever the setting
// says: on the other side it would brake or reverse the car.
int pitLimit(const AxisSettings& s, const EscEndPoints& esc)
{
    return std::clamp(
        s.pitLimiterValue, std::min(esc.neutral, esc.forward), std::max(esc.neutral, esc.forward));
}

} // namespace

bool QuorvexController::standardSteering(const AxisSettings& s)
{
    return s.steeringLeft == kStandardSteeringLeft && s.steeringCenter == kStandardSteeringCenter
        && s.steeringRight == kStandardSteeringRight;
}

bool QuorvexController::shapedSteering(const AxisSettings& s)
{
    return s.steeringLeft == kStandardSteeringLeft && s.steeringRight == kStandardSteeringRight;
}

int QuorvexController::steeringChannel(const AxisSettings& s, float raw)
{
    if (standardSteering(s))
        return CrsfProtocol::floatToChannel(applyAxisCalibration(s.steering, raw, true));
    float x = 0.0f;
    if (shapedSteering(s)) {
        // A trim moves the centre only: the wheel keeps its dead zone,
        // curve, expo and output range.
        x = applyAxisCalibration(s.steering, raw, true);
    } else {
        // Custom end points take the calibrated position only: they are the
        // car's own travel, set by the radio calibration.
        x = applyRawRange(s.steering, raw, true);
        if (s.steering.inverted)
            x = -x;
    }
    x = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
    const float value = x < 0.0f ? s.steeringCenter - (s.steeringLeft - s.steeringCenter) * x
                                 : s.steeringCenter + (s.steeringRight - s.steeringCenter) * x;
    return static_cast<int>(value);
}

void QuorvexController::onTransmitTimer()
{
    // The same tick as on its own thread, announced once it has let go of
    // the frame lock.
    onFrameClockTick();
    publishFrames();
}

void QuorvexController::buildCarChannels()
{
    const auto fs = frameState.lock();
    const AxisSettings& s = fs->axisSettings;
    auto& channels = fs->transmit.channels;
    const float rawSteering = steering();
    const float rawThrottle = throttle();
    const float rawBrake = brake();

    channels[kSteeringChannel] = steeringChannel(s, rawSteering);

    // Throttle and brake, 0 .. 1.
    float t = applyAxisCalibration(s.throttle, rawThrottle, false);
    float b = applyAxisCalibration(s.brake, rawBrake, false);

    // A throttle already held when the transmission began stays blocked
    // until it is let go; so does one whose meaning changed under the foot
    // (holdPedalsUntilReleased).
    if (fs->car.stuckCheckActive) {
        if (t < kReleasedThrottle) {
            fs->car.stuckCheckActive = false;
        } else if (fs->car.stuckCheckTicks == 0 && t > kStuckThrottle) {
            fs->car.stuckCheckActive = false;
            fs->car.throttleBlocked = true;
            fs->car.throttleReleasedFrames = 0;
        }
        if (++fs->car.stuckCheckTicks >= kStuckCheckTicks)
            fs->car.stuckCheckActive = false;
    }
    // Any press restarts the count; the pedal keeps its reading on the frame
    // that ends the block.
    auto blocked = [](bool& block, int& releasedFrames, bool pressed) {
        if (!block)
            return false;
        releasedFrames = pressed ? 0 : releasedFrames + 1;
        block = releasedFrames < kReleaseFrames;
        return block;
    };
    if (blocked(fs->car.throttleBlocked, fs->car.throttleReleasedFrames, throttleMoves(t)))
        t = 0.0f;
    // A held brake neither brakes nor lets the throttle past it: with both
    // feet down the car stays at neutral.
    const bool brakeHeld = blocked(fs->car.brakeBlocked, fs->car.brakeReleasedFrames, brakeMoves(b));
    const bool brakeHeldDown = brakeHeld && b > kEscDeadBand;
    if (brakeHeld)
        b = 0.0f;

    // No foot goes from rest to nearly full throttle within one tick: such a
    // reading is a glitch of the device, and the transmission stops.
    if (s.throttleSpikeRejectionEnabled && fs->car.previousThrottle < kSpikeBefore && t > kSpikeNow) {
        t = 0.0f;
        b = 0.0f;
        fs->car.spikeStop = true;
    }
    fs->car.previousThrottle = t;
    // After the spike check, which judges the foot on the throttle.
    if (brakeHeldDown)
        t = 0.0f;

    if (fs->car.softStartActive) {
        fs->car.softStartElapsedMs += kTickMs;
        const float durationMs = float(s.softStartDurationSec) * 1000.0f;
        const float f =
            durationMs > 0.0f ? std::min(float(fs->car.softStartElapsedMs) / durationMs, 1.0f) : 1.0f;
        const float floor = float(s.softStartFloorPercent) / 100.0f;
        t = std::min(f * (1.0f - floor) + floor, t);
        if (float(fs->car.softStartElapsedMs) >= durationMs)
            fs->car.softStartActive = false;
    }

    const bool pitLimiter = isPitLimiterActive();

    const EscEndPoints esc = escEndPoints(s);
    const int neutral = esc.neutral;
    const int forward = esc.forward;
    const int reverse = esc.reverse;
    // A car radio with a reversed throttle channel puts full forward below
    // neutral: every cap and the coasting work from neutral towards forward.
    const int dir = forward >= neutral ? 1 : -1;
    auto ahead = [dir](float a, float b) { return dir > 0 ? a > b : a < b; };
    auto leastAhead = [dir](auto a, auto b) { return dir > 0 ? std::min(a, b) : std::max(a, b); };

    if (pressedAfresh(s.reverseEnabled ? s.reverseButtonIndex : -1, fs->car.reverseButton)) {
        fs->car.reverseToggle = !fs->car.reverseToggle;
        fs->car.reverseNews = true;
    }
    if (!s.reverseEnabled && fs->car.reverseToggle) {
        fs->car.reverseToggle = false;
        fs->car.reverseNews = true;
    }
    const bool inReverse = isReverseModeActive();

    // ESC mapping, in single precision and in this order of operations.
    const float n = float(neutral);
    const float fwd = float(forward);
    const float rev = float(reverse);
    float mapped = n;
    if (inReverse) {
        if (b <= kEscDeadBand && t > kEscDeadBand) {
            const float limit = float(std::clamp(s.reverseMaxPercent, 0, 100)) / 100.0f;
            mapped = n + (rev - n) * std::min(limit, (t - kEscDeadBand) / kEscLiveTravel);
        }
    } else if (b >= kBrakeThreshold) {
        mapped = n + (rev - n) * (b - kBrakeThreshold) / kBrakeTravel;
    } else if (b > kEscDeadBand) {
        const float blended = (1.0f - b / kBrakeThreshold) * t;
        if (blended > kEscDeadBand)
            mapped = n + (fwd - n) * (blended - kEscDeadBand) / kEscLiveTravel;
    } else if (t > kEscDeadBand) {
        mapped = n + (fwd - n) * (t - kEscDeadBand) / kEscLiveTravel;
    }
    const int target = static_cast<int>(mapped);
    const bool hasThrottle = t > kEscDeadBand;
    const bool hasBrake = b > kEscDeadBand;

    const bool inGear = fs->currentGear >= 1 && fs->currentGear <= kGearCount;
    const bool neutralLock = s.gearThrottleLimitEnabled && inNeutral(fs->currentGear);
    float capped = float(target);
    if (!inReverse && s.gearThrottleLimitEnabled && inGear)
        capped = float(leastAhead(
            double(target), neutral + (forward - neutral) * gearLimitPercent(s, fs->currentGear) / 100.0));

    if (++fs->car.diagnosticTicks % kDiagnosticEvery == 0) {
        qCDebug(lcTransmit) << "SmoothDecel: hasThrottle=" << hasThrottle << "hasBrake=" << hasBrake
                            << "gear=" << fs->currentGear << "currentOut=" << fs->car.smoothedOutput
                            << "target=" << target << "decelTarget=" << n << "neutral=" << neutral
                            << "smoothDecel=" << s.smoothDeceleration;
    }

    // Smooth deceleration: releasing the throttle coasts the output down
    // instead of cutting it.
    float& current = fs->car.smoothedOutput;
    const float step =
        float(std::abs(forward - neutral)) * 99.0f / (float(decelRatePercent(s) * 14 + 85) * 143.0f);
    // Coasting snaps to neutral this close to it, on the forward side.
    const float snapEdge = dir > 0 ? n * kNeutralSnap : n - (n * kNeutralSnap - n);
    float out = current;
    auto settle = [&](float value) {
        current = value;
        out = value;
        fs->car.smoothedPrimed = true;
    };
    if (!s.smoothDeceleration) {
        // Neutral holds back the throttle, never the brake.
        settle(neutralLock && !hasBrake ? n : capped);
    } else if (hasBrake) {
        settle(capped);
    } else if (hasThrottle && !neutralLock) {
        if (ahead(capped, current) || !fs->car.smoothedPrimed) {
            settle(capped);
        } else if (ahead(current, capped)) {
            current -= step * float(dir);
            if (ahead(capped, current))
                current = capped;
            out = current;
        }
    } else if (!fs->car.smoothedPrimed) {
        settle(neutralLock ? n : capped);
    } else {
        // Coast down to neutral and snap to it when close; on the far side
        // of neutral (after braking or reversing) return to it at once.
        if (ahead(current, n)) {
            if (!ahead(current, snapEdge))
                current = n;
            else
                current -= step * float(dir);
        }
        if (ahead(n, current))
            current = n;
        out = current;
    }

    channels[kThrottleChannel] = static_cast<int>(out);
    channels[kFirstAuxChannel] = 0;
    if (!inReverse) {
        if (pitLimiter)
            channels[kThrottleChannel] = leastAhead(channels[kThrottleChannel], pitLimit(s, esc));
        if (s.gearThrottleLimitEnabled && inGear) {
            const int cap = neutral
                + static_cast<int>((forward - neutral) * gearLimitPercent(s, fs->currentGear) / 100.0);
            channels[kThrottleChannel] = leastAhead(channels[kThrottleChannel], cap);
        }
    }

    const std::function<bool(int)> onWheel = [this](
                                                 int code) { return mappedInputPressed(m_wheelBase, code); };
    updateMappedChannels(
        fs->buttonMappings, channels.data(), kFirstAuxChannel, kLastAuxChannel, onWheel, kTickMs);

    LedSettings& led = fs->ledSettings;
    if (pressedAfresh(led.powerButtonIndex, fs->car.ledButton)) {
        led.powerOn = !led.powerOn;
        fs->car.ledNews = true;
    }
    if (!fs->buttonMappings.drives(kLedChannel))
        channels[kLedChannel] = led.powerOn ? kChannelOn : 0;
}

bool QuorvexController::pressedAfresh(int code, ButtonEdge& edge) const
{
    const bool pressed = mappedInputPressed(m_wheelBase, code);
    // The state last read belongs to the button it was read from: another
    // button, or one just assigned, has no press to compare with yet.
    const bool press = pressed && !edge.pressed && code >= 0 && code == edge.code;
    edge.code = code;
    edge.pressed = pressed;
    return press;
}

void QuorvexController::sendChannels()
{
    const auto fs = frameState.lock();
    CrsfProtocol::packRcChannels(fs->transmit.channels.data(), fs->transmit.frame.data());
    fs->transmit.lastWrite.restart();
    // A closed port refuses the write; the frame still counts. A device that
    // falls behind gets the newest frame, never a backlog of old ones.
    transmitterPort->writeLatest(
        QByteArray::fromRawData(fs->transmit.frame.data(), qsizetype(fs->transmit.frame.size())));
    ++fs->transmit.frameCount; // announced by publishFrames()
}

void QuorvexController::holdPedalsUntilReleased(PedalHold pedals)
{
    const auto fs = frameState.lock();
    if (!fs->transmit.running || fs->transmit.helicopter)
        return;
    // A foot already off its pedal meets the change with its next press.
    // A new hold counts the release afresh.
    if (throttleMoves(applyAxisCalibration(fs->axisSettings.throttle, throttle(), false))) {
        fs->car.throttleBlocked = true;
        fs->car.throttleReleasedFrames = 0;
    }
    if (pedals == PedalHold::ThrottleAndBrake
        && brakeMoves(applyAxisCalibration(fs->axisSettings.brake, brake(), false))) {
        fs->car.brakeBlocked = true;
        fs->car.brakeReleasedFrames = 0;
    }
}

QuorvexController::HeldPedals QuorvexController::heldPedals() const
{
    const auto fs = frameState.lock();
    if (!fs->transmit.running || fs->transmit.helicopter)
        return {};
    return {fs->car.throttleBlocked, fs->car.brakeBlocked};
}

QString QuorvexController::heldPedalsText(const HeldPedals& held)
{
    if (held.throttle && held.brake)
        return tr("Throttle and brake on hold · release both pedals to drive again");
    if (held.throttle)
        return tr("Throttle on hold · release the pedal to drive again");
    if (held.brake)
        return tr("Brake on hold · release the pedal to brake again");
    return QString();
}

QuorvexController::DriveLimits QuorvexController::driveLimits() const
{
    const auto fs = frameState.lock();
    return driveLimits(fs->currentGear);
}

QuorvexController::DriveLimits QuorvexController::driveLimits(int gear) const
{
    const auto fs = frameState.lock();
    const AxisSettings& s = fs->axisSettings;
    DriveLimits limits;
    limits.reverse = reverseInGear(gear);
    if (limits.reverse) {
        limits.share = float(std::clamp(s.reverseMaxPercent, 0, 100)) / 100.0f;
        return limits;
    }
    if (s.gearThrottleLimitEnabled && inNeutral(gear))
        limits.share = 0.0f; // neutral lock
    else if (s.gearThrottleLimitEnabled && gear >= 1 && gear <= kGearCount)
        limits.share = float(gearLimitPercent(s, gear)) / 100.0f;
    const EscEndPoints esc = escEndPoints(s);
    if (isPitLimiterActive() && esc.forward != esc.neutral) {
        const float pit = float(pitLimit(s, esc) - esc.neutral) / float(esc.forward - esc.neutral);
        limits.share = std::min(limits.share, pit);
    }
    return limits;
}

void QuorvexController::holdPedalsIfLoosened(const DriveLimits& before)
{
    const auto fs = frameState.lock();
    const DriveLimits now = driveLimits();
    if (now.reverse != before.reverse)
        holdPedalsUntilReleased(PedalHold::ThrottleAndBrake);
    else if (now.share > before.share)
        holdPedalsUntilReleased(PedalHold::Throttle);
}

int QuorvexController::safeChannelValue(int index) const
{
    const auto fs = frameState.lock();
    if (isHelicopterMode()) {
        int value = 0;
        for (const auto& [channel, safe] : heliOwnChannels(helicopterConfig())) {
            if (channel == index)
                value = safe; // the frame's last write to a shared channel wins
        }
        return value;
    }
    const AxisSettings& s = fs->axisSettings;
    switch (index) {
    case kSteeringChannel:
        return standardSteering(s) ? CrsfProtocol::floatToChannel(0.0f) : s.steeringCenter;
    case kThrottleChannel:
        return escEndPoints(s).neutral;
    default:
        return 0;
    }
}

QString QuorvexController::channelWrittenByFrame(int index) const
{
    const auto fs = frameState.lock();
    if (index < 0 || index >= kChannelCount)
        return QString();
    QString writer;
    if (isHelicopterMode()) {
        writer = heliChannelWriter(index);
    } else if (index == kSteeringChannel) {
        writer = tr("the steering");
    } else if (index == kThrottleChannel) {
        writer = tr("the throttle and brake");
    } else if (index >= kFirstAuxChannel && index <= kLastAuxChannel) {
        if (fs->buttonMappings.drives(index))
            writer = tr("a button mapping");
        else if (index == kFirstAuxChannel)
            writer = tr("the car's frame, which holds it at 0");
        else if (index == kLedChannel)
            writer = tr("the LED power");
    }
    if (writer.isEmpty())
        return QString();
    return tr("CH%1 is written by %2 on every frame, so a value set on it would not be sent.")
        .arg(index + 1)
        .arg(writer);
}

bool QuorvexController::isPitLimiterActive() const
{
    const auto fs = frameState.lock();
    if (fs->axisSettings.pitLimiterEnabled)
        return true;
    if (!m_wheelBase->isConnected())
        return false;
    return isPitButtonHeld(
        fs->buttonMappings, [this](int code) { return mappedInputPressed(m_wheelBase, code); });
}

bool QuorvexController::isPitButtonHeld(
    const ButtonMappings& mappings, const std::function<bool(int)>& pressed)
{
    return std::any_of(
        mappings.mappings.cbegin(), mappings.mappings.cend(), [&pressed](const ButtonMapping& m) {
            if (!m.activatesPitLimiter || m.buttonIndex < 0)
                return false;
            if (pressed(m.buttonIndex))
                return true;
            return std::any_of(m.extraButtons.cbegin(), m.extraButtons.cend(),
                [&pressed](int code) { return code >= 0 && pressed(code); });
        });
}

bool QuorvexController::isReverseModeActive() const
{
    const auto fs = frameState.lock();
    return reverseInGear(fs->currentGear);
}

bool QuorvexController::inNeutral(int gear) const
{
    const auto fs = frameState.lock();
    // Without reverse mode the lever's reverse drives nowhere: it is a
    // neutral, never a gear without its limit.
    return gear == 0 || (gear == -1 && !fs->axisSettings.reverseEnabled);
}

bool QuorvexController::reverseInGear(int gear) const
{
    const auto fs = frameState.lock();
    return fs->axisSettings.reverseEnabled && (gear == -1 || fs->car.reverseToggle);
}

} // namespace quorvex
