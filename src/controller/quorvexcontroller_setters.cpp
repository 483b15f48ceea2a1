// The table of what a change may do to a running transmission, and the
// setters of the drive settings and mappings that ask it: the safety stop
// where a change alters how a driving car reads its pedals or steering. The
// working copies change under the frame lock, on a frame boundary; the store
// belongs to this thread alone, so it is updated and written after the lock,
// and the disk write holds no frame back.

#include "controller/quorvexcontroller.h"

#include "profiles/profilemanager.h"

#include <algorithm>

namespace quorvex {

namespace {

// Exact comparison; a NaN on either side counts as a change.
bool same(float a, float b)
{
    return a == b;
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Whether the steering's response leaves the wheel's travel as it is: then
// custom end points, which take no response, steer alike. A range that only
// reverses the travel is a matter of sides.
bool plainResponse(const AxisConfig& a)
{
    const bool fullRange =
        (a.minOutput == 0.0f && a.maxOutput == 1.0f) || (a.minOutput == 1.0f && a.maxOutput == 0.0f);
    return !(a.deadzone > 0.0f) && a.curve != 1 && a.curve != 2 && !(a.expo > 0.0f) && fullRange;
}

} // namespace

// Which way each half of the wheel moves the servo from where the wheel
// centred puts it, as the tick computes it: standard full left and right go
// through the whole axis response (inversion, output range), whatever the
// centre; custom ones through the calibrated position and the inversion
// only.
std::pair<int, int> QuorvexController::steeringSides(const AxisSettings& s)
{
    const AxisConfig& a = s.steering;
    const bool calibrated = a.useCalibration;
    const int centre = steeringChannel(s, calibrated ? a.inputCenter : 0.0f);
    return {sign(steeringChannel(s, calibrated ? a.inputMin : -1.0f) - centre),
        sign(steeringChannel(s, calibrated ? a.inputMax : 1.0f) - centre)};
}

QuorvexController::Verdict QuorvexController::changeVerdict(Change change) const
{
    const auto fs = frameState.lock();
    if (!fs->transmit.running)
        return Verdict::Apply;
    const bool helicopter = fs->transmit.helicopter;
    switch (change) {
    case Change::CarInputs:
        return helicopter ? Verdict::Apply : Verdict::StopCar;
    case Change::HeliControls:
    case Change::Channels:
        return helicopter ? Verdict::Refuse : Verdict::Apply;
    case Change::Link:
        return helicopter ? Verdict::Refuse : Verdict::StopCar;
    }
    return Verdict::Refuse;
}

QString QuorvexController::changeRefusal(Change change) const
{
    if (changeVerdict(change) != Verdict::Refuse)
        return QString();
    if (change == Change::Link)
        return tr("Stop transmission before connecting the transmitter on another port.");
    return tr("Stop transmission to change the helicopter's controls.");
}

bool QuorvexController::admitChange(Change change, const QString& reason)
{
    const auto fs = frameState.lock();
    switch (changeVerdict(change)) {
    case Verdict::Refuse:
        return false;
    case Verdict::StopCar:
        stopForSafety(reason);
        break;
    case Verdict::Apply:
        break;
    }
    return true;
}

bool QuorvexController::sameAxisResponse(const AxisConfig& a, const AxisConfig& b)
{
    return a.inverted == b.inverted && same(a.deadzone, b.deadzone) && same(a.minOutput, b.minOutput)
        && same(a.maxOutput, b.maxOutput) && a.curve == b.curve && same(a.curveExponent, b.curveExponent)
        && a.useCalibration == b.useCalibration && same(a.inputMin, b.inputMin)
        && same(a.inputMax, b.inputMax) && same(a.inputCenter, b.inputCenter);
}

// Whether the change alters how the pedals or the steering are read, or
// what the ESC is sent for them. Steering end points on the same sides of
// their centre are a trim; end points that swap a side turn the wheel round
// as an inverted axis would, and end points that take the steering's
// response away (or bring it in) change how much the wheel steers.
bool QuorvexController::changesDriveResponse(const AxisSettings& a, const AxisSettings& b)
{
    return !sameAxisResponse(a.steering, b.steering) || !sameAxisResponse(a.throttle, b.throttle)
        || !sameAxisResponse(a.brake, b.brake) || !sameAxisResponse(a.clutch, b.clutch)
        || a.escMode != b.escMode || a.escNeutral != b.escNeutral || a.escFullForward != b.escFullForward
        || a.escFullReverse != b.escFullReverse || steeringSides(a) != steeringSides(b)
        || (shapedSteering(a) != shapedSteering(b)
            && !(plainResponse(a.steering) && plainResponse(b.steering)));
}

bool QuorvexController::setAxisSettings(const AxisSettings& settings)
{
    {
        const auto fs = frameState.lock();
        if (changesDriveResponse(fs->axisSettings, settings))
            admitChange(Change::CarInputs, tr("axis calibration changed"));
        const DriveLimits before = driveLimits();
        fs->axisSettings = settings;
        holdPedalsIfLoosened(before);
    }
    m_profileManager->setAxisSettings(settings);
    return m_profileManager->saveActiveProfile();
}

QString QuorvexController::buttonMappingsRefusal(const ButtonMappings& mappings) const
{
    if (const QString fault = buttonMappingsFault(mappings); !fault.isEmpty())
        return fault;
    const auto fs = frameState.lock();
    return mappings.mappings == fs->buttonMappings.mappings ? QString() : changeRefusal(Change::Channels);
}

QString QuorvexController::buttonMappingsFault(const ButtonMappings& mappings) const
{
    const auto named = [&mappings](qsizetype i) {
        const QString name = mappings.mappings.at(i).name;
        return name.isEmpty() ? tr("Mapping %1").arg(i + 1) : QStringLiteral("\u201C%1\u201D").arg(name);
    };
    for (qsizetype i = 0; i < mappings.mappings.size(); ++i) {
        if (const QString why = mappingChannelFault(mappings.mappings.at(i).channel); !why.isEmpty())
            return tr("%1: %2").arg(named(i), why);
    }
    // Stored with one dropped, or kept with only one of them to edit, a
    // mapping would be lost without a word.
    if (const auto [first, second] = mappings.sharedInputs(); first >= 0)
        return tr("%1 and %2 act on the same inputs: a set of inputs takes one mapping.")
            .arg(named(first), named(second));
    return QString();
}

QString QuorvexController::mappingChannelFault(int channel) const
{
    // The helicopter's frame writes its own channels after the mappings.
    return isHelicopterMode() ? helicopterConfig().mappingChannelFault(channel) : QString();
}

QList<ButtonMapping> QuorvexController::newReverseButtonJobs(const AxisSettings& beforeDrive,
    const ButtonMappings& beforeMappings, const AxisSettings& nextDrive,
    const ButtonMappings& nextMappings) const
{
    // The engine skips a mapping without a first input. The toggle is a
    // wheel base input, as the inputs of the car's mappings are.
    auto onToggle = [](const AxisSettings& drive, const ButtonMappings& mappings) {
        QList<ButtonMapping> on;
        const int code = drive.reverseEnabled ? drive.reverseButtonIndex : -1;
        for (const ButtonMapping& m : mappings.mappings) {
            if (code >= 0 && m.buttonIndex >= 0 && buttonsForMapping(m).contains(code))
                on.append(m);
        }
        return on;
    };
    if (isHelicopterMode())
        return {};
    QList<ButtonMapping> jobs = onToggle(nextDrive, nextMappings);
    if (beforeDrive.reverseButtonIndex != nextDrive.reverseButtonIndex)
        return jobs;
    const QList<ButtonMapping> paired = onToggle(beforeDrive, beforeMappings);
    jobs.removeIf([&paired](const ButtonMapping& m) {
        return std::any_of(paired.cbegin(), paired.cend(),
            [&m](const ButtonMapping& p) { return p.channel == m.channel && p.sharesInputsWith(m); });
    });
    return jobs;
}

QString QuorvexController::mappingJobs(const QList<ButtonMapping>& mappings)
{
    QStringList jobs;
    for (const ButtonMapping& m : mappings) {
        jobs.append(m.name.isEmpty()
                ? tr("an unnamed mapping (CH%1)").arg(m.channel + 1)
                : tr("\u201C%1\u201D (CH%2)").arg(m.name, QString::number(m.channel + 1)));
    }
    return jobs.join(QStringLiteral(", "));
}

bool QuorvexController::setButtonMappings(const ButtonMappings& mappings, QString* refusal)
{
    {
        const auto fs = frameState.lock();
        if (const QString why = buttonMappingsRefusal(mappings); !why.isEmpty()) {
            if (refusal)
                *refusal = why;
            return false;
        }
        // In flight the list is the one in use: its switches keep their state.
        if (changeVerdict(Change::Channels) == Verdict::Apply) {
            const ButtonMappings before = fs->buttonMappings;
            const DriveLimits limitsBefore = driveLimits();
            // What the caller copied may be old by now (a dialog copies it
            // when it opens): the channels it leaves as they are go on as
            // they are.
            fs->buttonMappings = mappings;
            const bool helicopter = isHelicopterMode();
            carryMappingState(fs->buttonMappings, before, [this, helicopter](int code) {
                return helicopter ? heliInputPressed(code) : mappedInputPressed(m_wheelBase, code);
            });
            holdPedalsIfLoosened(limitsBefore);
            releaseUnmappedChannels(before);
        }
    }
    m_profileManager->setButtonMappings(mappings);
    return m_profileManager->saveActiveProfile();
}

bool QuorvexController::mappingRecord(CarRole role, DeviceConfig* record, QString* refusal)
{
    const auto fs = frameState.lock();
    *record = carRecord(m_profileManager->deviceConnections(), role);
    InputDevice* device = carDevice(role);
    if (device->isConnected()) {
        // The mapping is the open device's: a record of another product has
        // nothing of it, and a record without identity would not be written.
        const InputDeviceInfo info = device->info();
        if (record->productName != info.productName)
            *record = DeviceConfig();
        record->productName = info.productName;
        record->instanceGuid = guidText(info.guidInstance);
        return true;
    }
    if (record->hasIdentity())
        return true;
    switch (role) {
    case CarRole::WheelBase:
        refuse(tr("Connect the wheel base in this profile first: its mapping is saved with the device."),
            refusal);
        break;
    case CarRole::Pedals:
        refuse(
            tr("Connect the pedals in this profile first: their mapping is saved with the device."), refusal);
        break;
    case CarRole::Shifter:
        refuse(
            tr("Connect the shifter in this profile first: its mapping is saved with the device."), refusal);
        break;
    }
    return false;
}

bool QuorvexController::setCarAxisMapping(
    CarRole role, const AxisMapping& mapping, const QString& reason, QString* refusal)
{
    DeviceConfig record;
    {
        const auto fs = frameState.lock();
        if (!mappingRecord(role, &record, refusal))
            return false;
        admitChange(Change::CarInputs, reason);
        carDevice(role)->setAxisMapping(mapping);
    }
    record.axisMapping = mapping;
    record.hasCustomAxisMapping = true;
    rememberCarRecord(role, record);
    return m_profileManager->saveActiveProfile();
}

bool QuorvexController::setWheelBaseAxisMapping(const AxisMapping& mapping, QString* refusal)
{
    return setCarAxisMapping(CarRole::WheelBase, mapping, tr("wheel base mapping changed"), refusal);
}

bool QuorvexController::setPedalsAxisMapping(const AxisMapping& mapping, QString* refusal)
{
    return setCarAxisMapping(CarRole::Pedals, mapping, tr("pedals mapping changed"), refusal);
}

bool QuorvexController::setShifterAxisMapping(const AxisMapping& mapping, QString* refusal)
{
    return setCarAxisMapping(CarRole::Shifter, mapping, tr("shifter mapping changed"), refusal);
}

bool QuorvexController::setShifterMapping(const ShifterMapping& mapping, QString* refusal)
{
    DeviceConfig record;
    {
        const auto fs = frameState.lock();
        if (!mappingRecord(CarRole::Shifter, &record, refusal))
            return false;
        watchShifterChange();
        fs->shifterMapping = mapping;
    }
    record.shifterMapping = mapping;
    record.hasCustomShifterMapping = true;
    rememberCarRecord(CarRole::Shifter, record);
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
    AxisSettings next = fs->axisSettings;
    next.steeringLeft = left;
    next.steeringCenter = center;
    next.steeringRight = right;
    if (steeringSides(fs->axisSettings) != steeringSides(next))
        admitChange(Change::CarInputs, tr("steering direction changed"));
    else if (changesDriveResponse(fs->axisSettings, next))
        admitChange(Change::CarInputs, tr("steering response changed"));
    fs->axisSettings = next;
}

} // namespace quorvex
