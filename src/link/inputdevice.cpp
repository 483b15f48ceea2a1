#include "link/inputdevice.h"

#include <QDebug>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace quorvex {

namespace {

constexpr double kAxisCentre = 32767.5;
constexpr float kNeverMovedBand = 0.1f; // an axis must once leave this band to count as moved
constexpr int kCombinedCheckPolls = 30;
constexpr float kCombinedCentreLimit = 0.95f;
constexpr float kCombinedMisfit = 0.5f;
constexpr float kRestStableDelta = 0.05f;
constexpr int kRestStablePolls = 15;
constexpr int kRestStableCap = 1000;
constexpr float kRestNearCentre = 0.3f;
constexpr float kRestAtEnd = 0.85f;
constexpr int kNominal = joyeffect::Nominal;
constexpr uint32_t kConstantForceLengthUs = uint32_t(InputDevice::kConstantForceLengthMs) * 1000;

struct CoopLevel {
    const char* name;
    uint32_t flags;
};
constexpr CoopLevel kEffectLevels[] = {
    {"bg", joycoop::Background | joycoop::Exclusive},
    {"fg", joycoop::Foreground | joycoop::Exclusive},
};
constexpr uint32_t kShared = joycoop::Background | joycoop::NonExclusive;
constexpr uint32_t kExclusive = joycoop::Background | joycoop::Exclusive;

QString hex(int32_t r)
{
    return QStringLiteral("%1").arg(quint32(r), 8, 16, QLatin1Char('0'));
}

// The description both effects are created with.
JoyEffectDesc effectDesc(JoyEffectType type, uint32_t flags, int axisCount, const uint32_t axes[2])
{
    JoyEffectDesc d;
    d.flags = flags;
    d.durationUs = type == JoyEffectType::ConstantForce ? kConstantForceLengthUs : joyeffect::Infinite;
    d.gain = kNominal;
    d.axisCount = axisCount;
    d.axes[0] = axes[0];
    d.axes[1] = axisCount > 1 ? axes[1] : 0;
    d.directions[0] = axisCount > 1 ? 1 : 0;
    d.directions[1] = 0;
    d.startDelayUs = 0;
    d.magnitude = 0;
    d.condition = JoyCondition(); // offset 0, coefficients and saturations 10000, no dead band
    return d;
}

// NaN would turn into an undefined integer below; treat it as no force.
float finiteOr0(float v)
{
    return std::isnan(v) ? 0.0f : v;
}

bool validAxis(int r)
{
    return r >= 0 && r < InputDevice::kAxisCount;
}

uint32_t autoCenterGain(float strength)
{
    if (!(strength > 0.0f))
        return 0;
    return std::max(1u, uint32_t(std::min(strength, 1.0f) * float(kNominal)));
}

QString& accessProblemText()
{
    static QString text;
    return text;
}

} // namespace

quintptr InputDevice::mainWindow = 0;

InputDevice::InputDevice(QObject* parent) : QObject(parent) { }

InputDevice::~InputDevice()
{
    // No signals from a dying device: its owner may be half destroyed, and
    // receivers would call back into it.
    const QSignalBlocker quiet(this);
    close();
    backend.reset();
}

QList<InputDeviceInfo> InputDevice::enumerateDevices()
{
    QList<InputDeviceInfo> list;
    const std::shared_ptr<GameControllerBackend> b = GameControllerBackend::current();
    if (!b || joyFailed(b->initialise()))
        return list;
    QList<JoyInstance> instances;
    if (joyFailed(b->enumerate(&instances)))
        return list;
    // Said once, not on every listing: the window shows it beside its lists.
    const QString problem = describeAccess(b->accessReport());
    if (problem != accessProblemText()) {
        accessProblemText() = problem;
        if (!problem.isEmpty())
            qWarning().noquote() << "Game controllers:" << problem;
    }
    for (const JoyInstance& instance : instances) {
        InputDeviceInfo info;
        info.index = int(list.size());
        info.instanceName = instance.instanceName;
        info.productName = instance.productName;
        info.guidInstance = instance.instanceId;
        info.guidProduct = instance.productId;
        std::unique_ptr<GameController> c;
        JoyCaps caps;
        if (joySucceeded(b->create(instance.instanceId, &c)) && joySucceeded(c->capabilities(&caps))) {
            info.numAxes = caps.axes;
            info.numButtons = caps.buttons;
            info.numPovs = caps.povs;
            info.forceFeedback = caps.forceFeedback;
        }
        list.append(info);
    }
    return list;
}

QString InputDevice::accessProblem()
{
    return accessProblemText();
}

QString InputDevice::describeAccess(const JoyAccessReport& report)
{
    const QString remedy = tr("Add your user to the \"input\" group, or give the device a udev rule with "
                              "TAG+=\"uaccess\", then plug it in again.");
    QStringList lines;
    if (!report.refused.isEmpty())
        lines << tr("No permission to open %n game controller(s): %1 (pedal sets without buttons are often "
                    "left without access).",
                     nullptr, int(report.refused.size()))
                     .arg(report.refused.join(QStringLiteral(", ")))
                + u' ' + remedy;
    if (!report.readOnly.isEmpty())
        lines << tr("%1: force feedback needs write access.").arg(report.readOnly.join(QStringLiteral(", ")))
                + u' ' + remedy;
    if (!report.grabbed.isEmpty())
        lines << tr("%1: held by another program (an input remapper?), so its input does not reach "
                    "Drovane Velt. Close that program or have it let go of the device.")
                     .arg(report.grabbed.join(QStringLiteral(", ")));
    return lines.join(u'\n');
}

void InputDevice::setHwnd(quintptr window)
{
    mainWindow = window;
}

bool InputDevice::initDirectInput()
{
    const QMutexLocker lock(m_guard);
    if (!backend) {
        std::shared_ptr<GameControllerBackend> b = GameControllerBackend::current();
        if (b && joySucceeded(b->initialise()))
            backend = std::move(b);
    }
    return bool(backend);
}

bool InputDevice::open(int index)
{
    // The listing probes every controller and waits on the system: it
    // holds no lock.
    return open(index, enumerateDevices());
}

bool InputDevice::open(int index, const QList<InputDeviceInfo>& devices)
{
    return open(index, devices, createController(index, devices));
}

std::unique_ptr<GameController> InputDevice::createController(
    int index, const QList<InputDeviceInfo>& devices)
{
    std::unique_ptr<GameController> created;
    if (index < 0 || index >= devices.size() || !initDirectInput())
        return created;
    // Only this thread uses the backend; the lock guards the open device.
    if (joyFailed(backend->create(devices[index].guidInstance, &created)))
        created.reset();
    return created;
}

bool InputDevice::open(
    int index, const QList<InputDeviceInfo>& devices, std::unique_ptr<GameController> created)
{
    const QMutexLocker lock(m_guard);
    // One that cannot be had leaves the open device as it is.
    if (index < 0 || index >= devices.size() || !created)
        return false;
    close();
    device = std::move(created);
    if (joyFailed(device->setCooperativeLevel(mainWindow, kShared))) {
        device.reset();
        return false;
    }
    QList<JoyObject> objects;
    if (joySucceeded(device->objects(&objects))) {
        for (const JoyObject& o : objects) {
            if (o.kind == JoyObjectKind::Axis)
                device->setAxisRange(o.id, 0, kAxisRangeMax);
        }
    } else {
        objects.clear(); // inputs nobody listed are not there
    }
    takeInputs(objects);
    device->acquire(); // a failure is fine: the first poll acquires again

    JoyCaps caps;
    if (joySucceeded(device->capabilities(&caps))) {
        m_info.numAxes = caps.axes;
        m_info.numButtons = caps.buttons;
        m_info.numPovs = caps.povs;
        m_info.forceFeedback = caps.forceFeedback;
        ffbReadOnly = caps.forceFeedbackReadOnly;
    }
    if (m_info.forceFeedback) {
        device->unacquire();
        exclusive = joySucceeded(device->setCooperativeLevel(mainWindow, kExclusive))
            && joySucceeded(device->acquire());
        if (!exclusive) {
            device->setCooperativeLevel(mainWindow, kShared);
            device->acquire();
        }
    }

    JoyInstance instance;
    if (joyFailed(device->instance(&instance))) {
        instance.instanceName = devices[index].instanceName;
        instance.productName = devices[index].productName;
        instance.instanceId = devices[index].guidInstance;
        instance.productId = devices[index].guidProduct;
    }
    m_deviceName = instance.instanceName;
    m_info.instanceName = instance.instanceName;
    m_info.productName = instance.productName;
    m_info.guidInstance = instance.instanceId;
    m_info.guidProduct = instance.productId;
    m_info.index = index;
    m_state.connected = true;

    m_axisMapping = guessAxisMapping(m_info.productName);
    markMappedAxesMoved();
    combinedPollCount = 0;
    combinedCheckDone = false;

    later([](InputDevice* self) {
        Q_EMIT self->connectedChanged(true);
        Q_EMIT self->deviceNameChanged(self->deviceName());
    });
    return true;
}

void InputDevice::close()
{
    const QMutexLocker lock(m_guard);
    if (springEffect && springPlaying)
        springEffect->stop();
    if (constantEffect && constantPlaying)
        constantEffect->stop();
    springEffect.reset();
    constantEffect.reset();
    springPlaying = false;
    constantPlaying = false;
    wheelTakenOver = false;
    const bool wasOpen = bool(device);
    if (device) {
        device->unacquire();
        device.reset();
    }
    // Nothing is held any more, exclusively or not.
    exclusive = false;
    ffbReadOnly = false;
    // A loss the tick found belongs to the device that was open: a closed or
    // reopened one is not lost.
    quietLoss = false;
    m_state = InputState();
    m_info = InputDeviceInfo();
    m_deviceName.clear();
    // A device that was not open reports nothing: its owner would act on a
    // change that did not happen.
    if (!wasOpen)
        return;
    later([](InputDevice* self) {
        Q_EMIT self->connectedChanged(false);
        Q_EMIT self->deviceNameChanged(QString());
    });
}

void InputDevice::shutdown()
{
    const QMutexLocker lock(m_guard);
    close();
    backend.reset();
}

QStringList InputDevice::axisPresetNames()
{
    return {QStringLiteral("MOZA / Fanatec"), QStringLiteral("Logitech"),
        QStringLiteral("Logitech (PS3/PS4)"), QStringLiteral("Thrustmaster"), QStringLiteral("Generic")};
}

std::optional<AxisMapping> InputDevice::axisPreset(const QString& presetName)
{
    AxisMapping m;
    m.presetName = presetName;
    m.combinedPedals = false;
    m.combinedPedalsCenter = 0.0f;
    if (presetName == QLatin1String("MOZA / Fanatec")) {
        m.map = {0, 1, 2, 3};
        m.inverted = {false, false, false, false};
    } else if (presetName == QLatin1String("Logitech (PS3/PS4)")) {
        m.map = {0, 4, 4, -1};
        m.inverted = {false, false, false, false};
        m.combinedPedals = true;
    } else if (presetName == QLatin1String("Thrustmaster")) {
        m.map = {0, 4, 3, 6};
        m.inverted = {false, true, true, true};
    } else if (presetName == QLatin1String("Logitech") || presetName == QLatin1String("Generic")) {
        m.map = {0, 5, 3, 4};
        m.inverted = {false, true, true, true};
    } else {
        return std::nullopt;
    }
    return m;
}

AxisMapping InputDevice::guessAxisMapping(const QString& productName)
{
    const QString name = productName.toLower();
    auto has = [&name](const char* word) { return name.contains(QLatin1String(word)); };
    const bool logitech = has("logitech") || has("g29") || has("g920") || has("g923") || has("g27")
        || has("g25") || has("dfgt") || has("driving force");
    const bool thrustmaster = has("thrustmaster") || has("t300") || has("t150") || has("t-gt") || has("t248")
        || has("t500") || has("tx ") || has("tmx");

    QString preset = QStringLiteral("Generic");
    if (has("moza") || has("fanatec"))
        preset = QStringLiteral("MOZA / Fanatec");
    else if (logitech && has("ps3"))
        preset = QStringLiteral("Logitech (PS3/PS4)");
    else if (logitech)
        preset = QStringLiteral("Logitech");
    else if (thrustmaster)
        preset = QStringLiteral("Thrustmaster");
    return *axisPreset(preset);
}

void InputDevice::setAxisMapping(const AxisMapping& mapping)
{
    const QMutexLocker lock(m_guard);
    m_axisMapping = mapping;
    markMappedAxesMoved();
    combinedPollCount = 0;
    combinedCheckDone = false;
}

// What the device listed, by the place of each input's value in the state
// record. An index it did not list reads as missing: a profile made for
// another controller must not turn an input that is not there into a full
// deflection.
void InputDevice::takeInputs(const QList<JoyObject>& objects)
{
    axisPresent.fill(false);
    buttonPresent.fill(false);
    povPresent.fill(false);
    constexpr uint32_t firstPov = offsetof(JoyState, rgdwPOV);
    constexpr uint32_t firstButton = offsetof(JoyState, rgbButtons);
    for (const JoyObject& o : objects) {
        if (o.kind == JoyObjectKind::Axis) {
            for (int i = 0; i < kAxisCount; ++i) {
                if (joyAxisOffset(JoyRawAxisOrder[i]) == o.offset)
                    axisPresent[size_t(i)] = true;
            }
        } else if (o.kind == JoyObjectKind::Pov && o.offset >= firstPov && o.offset < firstButton) {
            povPresent[size_t((o.offset - firstPov) / 4)] = true;
        } else if (o.kind == JoyObjectKind::Button && o.offset >= firstButton
            && o.offset < firstButton + uint32_t(kButtonCount)) {
            buttonPresent[size_t(o.offset - firstButton)] = true;
        }
    }
}

void InputDevice::markMappedAxesMoved()
{
    const QMutexLocker lock(m_guard);
    // The mapped steering axis (and a shared pedal axis) reads its true
    // value from the start, even at rest in the centre band.
    if (validAxis(m_axisMapping.map[0]))
        moved[size_t(m_axisMapping.map[0])] = true;
    if (m_axisMapping.combinedPedals && validAxis(m_axisMapping.map[1]))
        moved[size_t(m_axisMapping.map[1])] = true;
}

bool InputDevice::isConnected() const
{
    const QMutexLocker lock(m_guard);
    return device && m_state.connected;
}

bool InputDevice::isLost() const
{
    const QMutexLocker lock(m_guard);
    return device && !m_state.connected;
}

int InputDevice::returnCount() const
{
    const QMutexLocker lock(m_guard);
    return returns;
}

void InputDevice::poll()
{
    const QMutexLocker lock(m_guard);
    // Polled every tick: nothing is queued for a signal nobody hears, and
    // one announcement waiting covers every change until it is made.
    if (readState() && isSignalConnected(QMetaMethod::fromSignal(&InputDevice::stateChanged))
        && !stateAnnouncing.exchange(true)) {
        later([](InputDevice* self) { Q_EMIT self->stateChanged(); });
    }
}

void InputDevice::pollQuietly()
{
    const QMutexLocker lock(m_guard);
    quietPoll = true;
    readState();
    quietPoll = false;
}

void InputDevice::lookForReturn()
{
    {
        const QMutexLocker lock(m_guard);
        if (!device || m_state.connected)
            return;
    }
    // Unguarded: the device is lost, so the tick leaves it alone, and only
    // this thread opens or closes it.
    JoyResult r = device->acquire();
    for (int attempt = 1; r == joyresult::InputLost && attempt < kReacquireAttempts; ++attempt)
        r = device->acquire();
    if (joyFailed(r))
        return;
    poll();
}

void InputDevice::announceQuietLoss()
{
    bool lost = false;
    {
        const QMutexLocker lock(m_guard);
        lost = std::exchange(quietLoss, false);
    }
    if (lost)
        later([](InputDevice* self) { Q_EMIT self->deviceDisconnected(); });
}

// False when there was nothing to read.
bool InputDevice::readState()
{
    if (!device) {
        m_state.connected = false;
        return false;
    }
    if (joyFailed(device->poll())) {
        JoyResult r = device->acquire();
        for (int attempt = 1; r == joyresult::InputLost && attempt < kReacquireAttempts; ++attempt)
            r = device->acquire();
        if (joyFailed(r) || joyFailed(device->poll())) {
            pollFailed();
            return false;
        }
    }
    if (joyFailed(device->state(&rawState))) {
        pollFailed();
        return false;
    }
    // Open and not connected: its last read failed.
    if (!m_state.connected)
        ++returns;
    m_state.connected = true;

    for (int i = 0; i < kAxisCount; ++i) {
        if (!axisPresent[size_t(i)]) {
            m_state.axes[size_t(i)] = 0.0f;
            continue;
        }
        const int32_t raw = joyAxisValue(rawState, JoyRawAxisOrder[i]);
        float v = float((double(raw) - kAxisCentre) / kAxisCentre);
        v = applyDeadzone(std::clamp(v, -1.0f, 1.0f), kPollDeadZone);
        if (!moved[size_t(i)]) {
            if (std::fabs(v) <= kNeverMovedBand)
                v = -1.0f; // never left the centre band: read as fully released
            else
                moved[size_t(i)] = true;
        }
        m_state.axes[size_t(i)] = v;
    }

    if (m_axisMapping.combinedPedals && !combinedCheckDone) {
        if (++combinedPollCount >= kCombinedCheckPolls) {
            const int r = m_axisMapping.map[1];
            if (validAxis(r)) {
                const float c = std::clamp(
                    m_axisMapping.combinedPedalsCenter, -kCombinedCentreLimit, kCombinedCentreLimit);
                const float rest = m_state.axes[size_t(r)];
                if (std::fabs(rest - c) > kCombinedMisfit) {
                    qWarning() << "InputDevice: combinedPedals disabled — axis" << r << "rests at" << rest
                               << "but preset declares center" << c << "(preset likely misapplied)";
                    m_axisMapping.combinedPedals = false;
                }
            }
            combinedCheckDone = true;
        }
    }

    for (int b = 0; b < kButtonCount; ++b) {
        const bool pressed = buttonPresent[size_t(b)] && (rawState.rgbButtons[b] & 0x80) != 0;
        if (pressed == m_state.buttons[size_t(b)]) {
            debounceCount[size_t(b)] = 0;
        } else if (++debounceCount[size_t(b)] > kDebouncePolls) {
            m_state.buttons[size_t(b)] = pressed;
            debounceCount[size_t(b)] = 0;
        }
    }

    for (int h = 0; h < kPovCount; ++h) {
        const uint32_t pov = povPresent[size_t(h)] ? rawState.rgdwPOV[h] : JoyPovCentred;
        m_state.povs[size_t(h)] = (pov & 0xFFFF) == 0xFFFF ? -1 : int(pov / 100);
    }

    for (int i = 0; i < kAxisCount; ++i) {
        if (!moved[size_t(i)] || !axisPresent[size_t(i)])
            continue;
        const float v = m_state.axes[size_t(i)];
        if (std::fabs(v - lastValue[size_t(i)]) < kRestStableDelta) {
            stableReads[size_t(i)] = std::min(stableReads[size_t(i)] + 1, kRestStableCap);
            if (stableReads[size_t(i)] >= kRestStablePolls) {
                if (std::fabs(v) < kRestNearCentre)
                    restsNearCenter[size_t(i)] = true;
                else if (std::fabs(v) > kRestAtEnd)
                    restsNearCenter[size_t(i)] = false;
            }
        } else {
            stableReads[size_t(i)] = 0;
        }
        lastValue[size_t(i)] = v;
    }

    return true;
}

void InputDevice::pollFailed()
{
    // The device stays open; reconnecting is the owner's decision.
    m_state.connected = false;
    if (quietPoll) {
        quietLoss = true;
        return;
    }
    later([](InputDevice* self) { Q_EMIT self->deviceDisconnected(); });
}

void InputDevice::later(void (*announce)(InputDevice*))
{
    if (!m_guard) {
        stateAnnouncing = false;
        announce(this);
        return;
    }
    // A device closed in its destructor announces nothing.
    if (signalsBlocked()) {
        stateAnnouncing = false;
        return;
    }
    m_guard->later([self = QPointer<InputDevice>(this), announce] {
        if (!self)
            return;
        // Whatever is announced now, a later change is announced again.
        self->stateAnnouncing = false;
        if (!self->signalsBlocked())
            announce(self);
    });
}

float InputDevice::axis(int index) const
{
    const QMutexLocker lock(m_guard);
    if (index >= 4 && index < kAxisCount)
        return m_state.axes[size_t(index)];
    if (index < 0 || index >= 4)
        return 0.0f;
    const int r = m_axisMapping.map[size_t(index)];
    if (!validAxis(r) || !axisPresent[size_t(r)])
        return 0.0f;
    const float v = m_state.axes[size_t(r)];
    if (m_axisMapping.combinedPedals && (index == 1 || index == 2)) {
        const float c =
            std::clamp(m_axisMapping.combinedPedalsCenter, -kCombinedCentreLimit, kCombinedCentreLimit);
        // Not inverted: the throttle is the travel above the centre, the
        // brake the travel below; each reads -1 at the centre.
        const bool belowCentre = (index == 1) == m_axisMapping.inverted[1];
        const float t =
            belowCentre ? std::max(0.0f, (c - v) / (c + 1.0f)) : std::max(0.0f, (v - c) / (1.0f - c));
        return std::clamp(2.0f * t - 1.0f, -1.0f, 1.0f);
    }
    return m_axisMapping.inverted[size_t(index)] ? -v : v;
}

float InputDevice::axisRaw(int index) const
{
    const QMutexLocker lock(m_guard);
    return hasAxis(index) ? m_state.axes[size_t(index)] : 0.0f;
}

bool InputDevice::button(int index) const
{
    const QMutexLocker lock(m_guard);
    return hasButton(index) && m_state.buttons[size_t(index)];
}

int InputDevice::pov(int index) const
{
    const QMutexLocker lock(m_guard);
    return hasPov(index) ? m_state.povs[size_t(index)] : -1;
}

bool InputDevice::axisMoved(int rawIndex) const
{
    const QMutexLocker lock(m_guard);
    return hasAxis(rawIndex) && moved[size_t(rawIndex)];
}

bool InputDevice::axisRestsNearCenter(int rawIndex) const
{
    const QMutexLocker lock(m_guard);
    return hasAxis(rawIndex) && restsNearCenter[size_t(rawIndex)];
}

bool InputDevice::hasAxis(int rawIndex) const
{
    const QMutexLocker lock(m_guard);
    return validAxis(rawIndex) && axisPresent[size_t(rawIndex)];
}

bool InputDevice::hasButton(int index) const
{
    const QMutexLocker lock(m_guard);
    return index >= 0 && index < kButtonCount && buttonPresent[size_t(index)];
}

bool InputDevice::hasPov(int index) const
{
    const QMutexLocker lock(m_guard);
    return index >= 0 && index < kPovCount && povPresent[size_t(index)];
}

bool InputDevice::hasLogicalAxis(int index) const
{
    const QMutexLocker lock(m_guard);
    return index >= 0 && index < 4 && hasAxis(m_axisMapping.map[size_t(index)]);
}

QString InputDevice::rawAxisName(int rawIndex)
{
    static const char* const names[] = {"lX", "lRx", "lRy", "lRz", "lY", "lZ", "Slider0", "Slider1"};
    if (!validAxis(rawIndex))
        return QStringLiteral("Unknown");
    return QString::fromLatin1(names[rawIndex]);
}

float InputDevice::applyDeadzone(float v, float deadZone)
{
    const float a = std::fabs(v);
    if (a < deadZone)
        return 0.0f;
    if (deadZone >= 1.0f)
        return 0.0f; // nothing is left outside a full dead zone
    return std::copysign((a - deadZone) / (1.0f - deadZone), v);
}

// ---- Force feedback ----

bool InputDevice::supportsForceFeedback() const
{
    const QMutexLocker lock(m_guard);
    return device && m_info.forceFeedback;
}

QString InputDevice::resultText(JoyResult r) const
{
    const QString system = joyFailed(r) && device ? device->systemErrorText() : QString();
    return system.isEmpty() ? hex(r) : QStringLiteral("%1 (%2)").arg(hex(r), system);
}

int InputDevice::findActuatorAxes()
{
    const QMutexLocker lock(m_guard);
    ffbAxisCount = 0;
    ffbAxisOffsets[0] = ffbAxisOffsets[1] = 0;
    ffbAxisIds[0] = ffbAxisIds[1] = 0;
    QList<JoyObject> objects;
    if (joyFailed(device->objects(&objects)))
        return 0;
    for (const JoyObject& o : objects) {
        if (o.kind == JoyObjectKind::Axis && o.ffActuator && ffbAxisCount < 2) {
            ffbAxisOffsets[ffbAxisCount] = o.offset;
            ffbAxisIds[ffbAxisCount] = o.id;
            ++ffbAxisCount;
        }
    }
    return ffbAxisCount;
}

bool InputDevice::createConstantForceEffect()
{
    return createConstantEffect(true);
}

bool InputDevice::createConstantEffect(bool takeOver)
{
    const QMutexLocker lock(m_guard);
    if (!supportsForceFeedback())
        return false;

    struct Binding {
        const char* name;
        uint32_t flags;
        int axisCount;
        uint32_t axes[2];
    };
    const uint32_t offsets = joyeffect::ObjectOffsets | joyeffect::Cartesian;
    const uint32_t ids = joyeffect::ObjectIds | joyeffect::Cartesian;

    JoyResult result = joyresult::Fail;
    QStringList trail;
    for (const CoopLevel& level : kEffectLevels) {
        if (joySucceeded(result))
            break;
        const QString levelName = QLatin1String(level.name);
        device->unacquire();
        JoyResult r = device->setCooperativeLevel(mainWindow, level.flags);
        if (joySucceeded(r))
            r = device->acquire();
        if (joyFailed(r)) {
            trail << QStringLiteral("acq:%1=0x%2").arg(levelName, resultText(r));
            continue;
        }
        exclusive = true;
        if (takeOver) {
            device->setAutoCenter(0);
            device->resetForceFeedback();
        }

        if (findActuatorAxes() == 0) {
            trail << QStringLiteral("%1:noaxis").arg(levelName);
            continue;
        }
        Binding bindings[5] = {
            {"X/offset", offsets, 1, {joyAxisOffset(JoyAxis::X), 0}},
            {"enum0/offset", offsets, 1, {ffbAxisOffsets[0], 0}},
            {"enum0/id", ids, 1, {ffbAxisIds[0], 0}},
            {"enum2/offset", offsets, 2, {ffbAxisOffsets[0], ffbAxisOffsets[1]}},
            {"enum2/id", ids, 2, {ffbAxisIds[0], ffbAxisIds[1]}},
        };
        const int bindingCount = ffbAxisCount == 2 ? 5 : 3;
        trail << QStringLiteral("%1 axes=%2 ofs=[%3,%4]")
                     .arg(levelName)
                     .arg(ffbAxisCount)
                     .arg(ffbAxisOffsets[0])
                     .arg(ffbAxisOffsets[1]);
        for (int i = 0; i < bindingCount; ++i) {
            const Binding& b = bindings[i];
            const QString bindingName = QLatin1String(b.name);
            result = device->createEffect(JoyEffectType::ConstantForce,
                effectDesc(JoyEffectType::ConstantForce, b.flags, b.axisCount, b.axes), &constantEffect);
            trail << QStringLiteral("%1=0x%2").arg(bindingName, resultText(result));
            if (joySucceeded(result) && constantEffect) {
                effectFlags = b.flags;
                effectAxisCount = b.axisCount;
                effectAxes[0] = b.axes[0];
                effectAxes[1] = b.axes[1];
                effectReady = true;
                trail << QStringLiteral("OK via %1/%2").arg(levelName, bindingName);
                break;
            }
        }
    }

    if (joyFailed(result)) {
        // Keep the wheel working as an input device.
        exclusive = false;
        device->unacquire();
        device->setCooperativeLevel(mainWindow, kShared);
        device->acquire();
    }
    m_lastEffectResult = result;
    m_ffbDiagnostic = trail.join(QStringLiteral("  "));
    qWarning().noquote() << "[FFB]" << m_info.productName << m_ffbDiagnostic;

    if (joySucceeded(result) && takeOver) {
        wheelTakenOver = true;
        if (!springPlaying)
            startCenteringSpring(m_springStrength);
    }
    return joySucceeded(result);
}

bool InputDevice::setConstantForce(float force)
{
    const QMutexLocker lock(m_guard);
    if (!supportsForceFeedback())
        return false;
    // An effect made for a test found the wheel as it was; this one takes it over.
    if (constantEffect && !wheelTakenOver) {
        constantEffect.reset();
        constantPlaying = false;
    }
    if (!constantEffect && !createConstantForceEffect())
        return false;
    return playConstantForce(force);
}

bool InputDevice::setTestForce(float force)
{
    const QMutexLocker lock(m_guard);
    if (!supportsForceFeedback())
        return false;
    if (!constantEffect && !createConstantEffect(false))
        return false;
    return playConstantForce(force);
}

void InputDevice::endTestForce()
{
    const QMutexLocker lock(m_guard);
    stopConstantForce();
    if (!wheelTakenOver)
        constantEffect.reset();
}

bool InputDevice::playConstantForce(float force)
{
    JoyEffectDesc params;
    params.magnitude = int32_t(std::clamp(finiteOr0(force), -1.0f, 1.0f) * float(kNominal));
    constantPlaying = joySucceeded(
        constantEffect->setParameters(params, joyeffect::ParamTypeSpecific | joyeffect::ParamStart));
    return constantPlaying;
}

void InputDevice::stopConstantForce()
{
    const QMutexLocker lock(m_guard);
    if (constantEffect && constantPlaying) {
        constantEffect->stop();
        constantPlaying = false;
    }
}

bool InputDevice::startCenteringSpring(float strength)
{
    const QMutexLocker lock(m_guard);
    if (!supportsForceFeedback())
        return false;
    if (!springEffect) {
        device->setAutoCenter(0);
        uint32_t flags = effectFlags;
        int axisCount = effectAxisCount;
        uint32_t axes[2] = {effectAxes[0], effectAxes[1]};
        if (!effectReady) {
            if (findActuatorAxes() == 0)
                return false;
            flags = joyeffect::ObjectOffsets | joyeffect::Cartesian;
            axisCount = 1;
            axes[0] = ffbAxisOffsets[0];
            axes[1] = 0;
        }
        if (joyFailed(device->createEffect(JoyEffectType::Spring,
                effectDesc(JoyEffectType::Spring, flags, axisCount, axes), &springEffect))
            || !springEffect) {
            springEffect.reset();
            return false;
        }
    }
    const float s = std::clamp(finiteOr0(strength), 0.0f, 1.0f);
    m_springStrength = s;
    JoyEffectDesc params;
    params.gain = uint32_t(s * float(kNominal));
    springEffect->setParameters(params, joyeffect::ParamGain);
    if (joyFailed(springEffect->start(1, 0)))
        return false;
    springPlaying = true;
    return true;
}

void InputDevice::stopCenteringSpring()
{
    const QMutexLocker lock(m_guard);
    if (springEffect && springPlaying) {
        springEffect->stop();
        springPlaying = false;
    }
}

void InputDevice::setWheelAutoCenter(float strength)
{
    const QMutexLocker lock(m_guard);
    if (device)
        device->setAutoCenter(autoCenterGain(strength));
}

void InputDevice::tryAcquireExclusive(quintptr window)
{
    const QMutexLocker lock(m_guard);
    if (!device)
        return;
    device->unacquire();
    if (joySucceeded(device->setCooperativeLevel(window, kExclusive)) && joySucceeded(device->acquire())) {
        exclusive = true;
        return;
    }
    exclusive = false;
    device->setCooperativeLevel(window, kShared);
    device->acquire();
}

FfbCheck InputDevice::checkForceFeedback()
{
    const QMutexLocker lock(m_guard);
    FfbCheck check;
    check.enumerated = device && m_state.connected;
    check.ffbCapable = supportsForceFeedback();
    if (check.ffbCapable && !exclusive && device)
        tryAcquireExclusive(mainWindow);
    check.exclusive = exclusive;
    if (!check.ffbCapable) {
        if (device && ffbReadOnly)
            check.diag = tr("force feedback needs write access");
        return check;
    }
    check.hasFfbAxis = findActuatorAxes() > 0;
    if (constantEffect) {
        check.constantForce = true;
        return check;
    }
    // Looking changes nothing on the wheel: the effect is made without
    // taking the wheel over, and goes again.
    if (!createConstantEffect(false)) {
        check.constantForce = false;
        check.errorCode = m_lastEffectResult;
        check.diag = m_ffbDiagnostic;
        return check;
    }
    constantEffect.reset();
    check.constantForce = true;
    return check;
}

AxisMapping InputDevice::axisMapping() const
{
    const QMutexLocker lock(m_guard);
    return m_axisMapping;
}

QString InputDevice::deviceName() const
{
    const QMutexLocker lock(m_guard);
    return m_deviceName;
}

InputDeviceInfo InputDevice::info() const
{
    const QMutexLocker lock(m_guard);
    return m_info;
}

InputState InputDevice::state() const
{
    const QMutexLocker lock(m_guard);
    return m_state;
}

bool InputDevice::isExclusive() const
{
    const QMutexLocker lock(m_guard);
    return exclusive;
}

float InputDevice::springStrength() const
{
    const QMutexLocker lock(m_guard);
    return m_springStrength;
}

int32_t InputDevice::lastEffectResult() const
{
    const QMutexLocker lock(m_guard);
    return m_lastEffectResult;
}

QString InputDevice::ffbDiagnostic() const
{
    const QMutexLocker lock(m_guard);
    return m_ffbDiagnostic;
}

} // namespace quorvex
