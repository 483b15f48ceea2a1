// Setters of the drive settings and mappings, with the safety stop where a
// change alters how the pedals or the steering are read. The working copies
// change under the frame lock, on a frame boundary; the store belongs to
// this thread alone, so it is updated and written after the lock, and the
// disk write holds no frame back.

#include "controller/quorvexcontroller.h"

#include "profiles/profilemanager.h"

namespace quorvex {

namespace {

// Exact comparison; a NaN on either side counts as a change.
bool same(float a, float b)
{
    return a == b;
}

} // namespace

bool QuorvexController::sameAxisResponse(const AxisConfig& a, const AxisConfig& b)
{
    return a.inverted == b.inverted && same(a.deadzone, b.deadzone) && same(a.minOutput, b.minOutput)
        && same(a.maxOutput, b.maxOutput) && a.curve == b.curve && same(a.curveExponent, b.curveExponent)
        && a.useCalibration == b.useCalibration && same(a.inputMin, b.inputMin)
        && same(a.inputMax, b.inputMax) && same(a.inputCenter, b.inputCenter);
}

// Whether the change alters how the pedals or the steering are read, or
// what the ESC is sent for them.
bool QuorvexController::changesDriveResponse(const AxisSettings& a, const AxisSettings& b)
{
    return !sameAxisResponse(a.steering, b.steering) || !sameAxisResponse(a.throttle, b.throttle)
        || !sameAxisResponse(a.brake, b.brake) || !sameAxisResponse(a.clutch, b.clutch)
        || a.escMode != b.escMode || a.escNeutral != b.escNeutral || a.escFullForward != b.escFullForward
        || a.escFullReverse != b.escFullReverse;
}

bool QuorvexController::setAxisSettings(const AxisSettings& settings)
{
    {
        const auto fs = frameState.lock();
        if (fs->transmit.running && changesDriveResponse(fs->axisSettings, settings))
            stopForSafety(tr("axis calibration changed"));
        const DriveLimits before = driveLimits();
        fs->axisSettings = settings;
        holdPedalsIfLoosened(before);
    }
    m_profileManager->setAxisSettings(settings);
    return m_profileManager->saveActiveProfile();
}

QString QuorvexController::buttonMappingsRefusal(const ButtonMappings& mappings) const
{
    const auto fs = frameState.lock();
    return mappings.mappings == fs->buttonMappings.mappings ? QString() : heliControlsRefusal();
}

bool QuorvexController::setButtonMappings(const ButtonMappings& mappings)
{
    {
        const auto fs = frameState.lock();
        if (!buttonMappingsRefusal(mappings).isEmpty())
            return false;
        // In flight the list is the one in use: its switches keep their state.
        if (heliControlsRefusal().isEmpty()) {
            const ButtonMappings before = fs->buttonMappings;
            const DriveLimits limitsBefore = driveLimits();
            fs->buttonMappings = mappings;
            holdPedalsIfLoosened(limitsBefore);
            releaseUnmappedChannels(before);
        }
    }
    m_profileManager->setButtonMappings(mappings);
    return m_profileManager->saveActiveProfile();
}

bool QuorvexController::setWheelBaseAxisMapping(const AxisMapping& mapping)
{
    {
        const auto fs = frameState.lock();
        stopForSafety(tr("wheel base mapping changed"));
        m_wheelBase->setAxisMapping(mapping);
    }
    DeviceConfig entry = m_profileManager->deviceConnections().wheelBase;
    entry.axisMapping = mapping;
    entry.hasCustomAxisMapping = true;
    m_profileManager->setWheelBaseDevice(entry);
    return m_profileManager->saveActiveProfile();
}

bool QuorvexController::setPedalsAxisMapping(const AxisMapping& mapping)
{
    {
        const auto fs = frameState.lock();
        stopForSafety(tr("pedals mapping changed"));
        m_pedals->setAxisMapping(mapping);
    }
    DeviceConfig entry = m_profileManager->deviceConnections().pedals;
    entry.axisMapping = mapping;
    entry.hasCustomAxisMapping = true;
    m_profileManager->setPedalsDevice(entry);
    return m_profileManager->saveActiveProfile();
}

bool QuorvexController::setShifterAxisMapping(const AxisMapping& mapping)
{
    {
        const auto fs = frameState.lock();
        stopForSafety(tr("shifter mapping changed"));
        m_shifter->setAxisMapping(mapping);
    }
    DeviceConfig entry = m_profileManager->deviceConnections().shifter;
    entry.axisMapping = mapping;
    entry.hasCustomAxisMapping = true;
    m_profileManager->setShifterDevice(entry);
    return m_profileManager->saveActiveProfile();
}

bool QuorvexController::setShifterMapping(const ShifterMapping& mapping)
{
    {
        const auto fs = frameState.lock();
        watchShifterChange();
        fs->shifterMapping = mapping;
    }
    DeviceConfig entry = m_profileManager->deviceConnections().shifter;
    entry.shifterMapping = mapping;
    entry.hasCustomShifterMapping = true;
    m_profileManager->setShifterDevice(entry);
    const bool saved = m_profileManager->saveActiveProfile();
    Q_EMIT shifterMappingChanged();
    return saved;
}

void QuorvexController::setReverseMode(bool on)
{
    const auto fs = frameState.lock();
    if (on == fs->car.reverseToggle)
        return;
    fs->car.reverseToggle = on;
    announce(&QuorvexController::reverseModeChanged, isReverseModeActive());
}

void QuorvexController::setSteeringEndpoints(int left, int center, int right)
{
    const auto fs = frameState.lock();
    // A live preview for the dialogs: the profile keeps its own values.
    fs->axisSettings.steeringLeft = left;
    fs->axisSettings.steeringCenter = center;
    fs->axisSettings.steeringRight = right;
}

} // namespace quorvex
