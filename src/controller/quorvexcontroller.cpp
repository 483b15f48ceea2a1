#include "controller/quorvexcontroller.h"

#include "controller/elrsparametermanager.h"
#include "controller/frameclock.h"
#include "controller/receiverconfigmanager.h"
#include "profiles/profilemanager.h"

#include <QTimer>

#include <algorithm>

namespace quorvex {

namespace {

constexpr int kShifterNeutral = 0;
constexpr int kShifterReverse = 1;
constexpr int kShifterFirstGear = 2; // position of gear 1; gears 1 .. 7 follow
constexpr int kGearCount = 7;
constexpr float kShifterAxisThreshold = 0.5f;
constexpr int kCentreChannelValue = 1024;
constexpr int kMaxChannelValue = 2047;

QTimer* makeTimer(QObject* parent, int intervalMs, bool singleShot)
{
    auto* timer = new QTimer(parent);
    timer->setInterval(intervalMs);
    timer->setSingleShot(singleShot);
    return timer;
}

} // namespace

QuorvexController::QuorvexController(QObject* parent) : QObject(parent), timing(ControllerTiming::current())
{
    // The children in their fixed order.
    m_profileManager = new ProfileManager(this);
    transmitterPort = new QuorvexSerialPort(this);
    receiverPort = new QuorvexSerialPort(this);
    m_wheelBase = new InputDevice(this);
    m_pedals = new InputDevice(this);
    m_shifter = new InputDevice(this);
    m_heliJoystick = new InputDevice(this);
    m_heliThrottle = new InputDevice(this);
    m_heliPedals = new InputDevice(this);
    for (InputDevice* device :
        {m_wheelBase, m_pedals, m_shifter, m_heliJoystick, m_heliThrottle, m_heliPedals})
        device->setGuard(&frameState.mutex());
    crsf = new CrsfProtocol(this);
    m_motionTelemetrySender = new MotionTelemetrySender(this);

    const auto fs = frameState.lock();
    fs->transmit.timer = makeTimer(this, timing.transmitIntervalMs, false);
    fs->transmit.timer->setTimerType(Qt::PreciseTimer);
    monitorTimer = makeTimer(this, timing.inputMonitorIntervalMs, false);
    monitorTimer->setTimerType(Qt::PreciseTimer);

    m_motionTelemetrySender->setControlsProvider([this] { return motionControls(); });

    loadActiveProfile({}); // nothing is open yet
    fs->transmit.autoStartEnabled = m_profileManager->autoStartEnabled();
    loadedProfileId = m_profileManager->activeProfileId();
    // Another profile under a moving vehicle would change what it sends
    // with nobody touching a control.
    m_profileManager->setSwitchGuard(
        [this] { return isRunning() ? tr("Stop transmission to switch profiles.") : QString(); });

    // Where one signal has several receivers here, their order is the order
    // in which they run.
    connect(m_profileManager, &ProfileManager::activeProfileChanged, this,
        &QuorvexController::onActiveProfileChanged);

    connect(transmitterPort, &QuorvexSerialPort::connectedChanged, this,
        &QuorvexController::serialConnectedChanged);
    connect(transmitterPort, &QuorvexSerialPort::portNameChanged, this,
        &QuorvexController::serialPortNameChanged);
    connect(
        transmitterPort, &QuorvexSerialPort::dataReceived, this, &QuorvexController::onSerialDataReceived);
    connect(transmitterPort, &QuorvexSerialPort::errorOccurred, this, &QuorvexController::onSerialError);
    connect(transmitterPort, &QuorvexSerialPort::connectedChanged, this,
        &QuorvexController::onTransmitterConnectedChanged);

    connect(receiverPort, &QuorvexSerialPort::connectedChanged, this,
        &QuorvexController::receiverConnectedChanged);
    connect(receiverPort, &QuorvexSerialPort::connectedChanged, this, [this](bool open) {
        if (open)
            connections.receiverLossExpected = false;
    });
    connect(
        receiverPort, &QuorvexSerialPort::portNameChanged, this, &QuorvexController::receiverPortNameChanged);
    connect(receiverPort, &QuorvexSerialPort::dataReceived, this, &QuorvexController::onReceiverDataReceived);
    intake.receiverFrameWait = makeTimer(this, timing.receiverFrameWaitMs, true);
    connect(intake.receiverFrameWait, &QTimer::timeout, this, &QuorvexController::onReceiverFrameWaitOver);
    connect(receiverPort, &QuorvexSerialPort::errorOccurred, this, &QuorvexController::onReceiverError);

    connect(m_wheelBase, &InputDevice::connectedChanged, this, &QuorvexController::wheelBaseConnectedChanged);
    connect(m_wheelBase, &InputDevice::deviceDisconnected, this, &QuorvexController::onWheelBaseDisconnected);
    connect(m_pedals, &InputDevice::connectedChanged, this, &QuorvexController::pedalsConnectedChanged);
    connect(m_pedals, &InputDevice::deviceDisconnected, this, &QuorvexController::onPedalsDisconnected);
    connect(m_shifter, &InputDevice::connectedChanged, this, &QuorvexController::shifterConnectedChanged);
    connect(m_shifter, &InputDevice::deviceDisconnected, this, &QuorvexController::onShifterDisconnected);
    connect(m_heliJoystick, &InputDevice::connectedChanged, this,
        &QuorvexController::heliJoystickConnectedChanged);
    connect(m_heliThrottle, &InputDevice::connectedChanged, this,
        &QuorvexController::heliThrottleConnectedChanged);
    connect(
        m_heliPedals, &InputDevice::connectedChanged, this, &QuorvexController::heliPedalsConnectedChanged);

    connect(transmitterPort, &QuorvexSerialPort::connectedChanged, this,
        &QuorvexController::onConnectedForAutoStart);
    connect(m_wheelBase, &InputDevice::connectedChanged, this, &QuorvexController::onConnectedForAutoStart);
    // Separate pedals and the helicopter joystick are usually connected after
    // the transmitter and the wheel base; without these the automatic start
    // would never see its devices ready.
    connect(m_pedals, &InputDevice::connectedChanged, this, &QuorvexController::onConnectedForAutoStart);
    connect(
        m_heliJoystick, &InputDevice::connectedChanged, this, &QuorvexController::onConnectedForAutoStart);

    connect(crsf, &CrsfProtocol::linkStatisticsReceived, this, &QuorvexController::onLinkStatisticsReceived);
    connect(crsf, &CrsfProtocol::frameReceived, this, &QuorvexController::onCrsfTelemetryFrame);

    m_elrsParameterManager = new ElrsParameterManager(crsf, this);
    m_receiverConfigManager = new ReceiverConfigManager(this, this);
    // A gyro calibration resets the receiver's heading to 0 while the car
    // stands: the motion rig must not turn with it.
    connect(m_receiverConfigManager, &ReceiverConfigManager::gyroCalChanged, this, [this] {
        m_motionTelemetrySender->holdYawReference(
            m_receiverConfigManager->gyroCalState() == ReceiverConfigManager::GyroCalRunning);
    });

    sensors.watchdogTimer = makeTimer(this, timing.linkWatchdogIntervalMs, false);
    connect(sensors.watchdogTimer, &QTimer::timeout, this, &QuorvexController::onLinkWatchdog);
    sensors.watchdogTimer->start();
    sensors.saveTimer = makeTimer(this, timing.sensorSaveDelayMs, true);
    connect(sensors.saveTimer, &QTimer::timeout, this, &QuorvexController::saveTelemetrySensors);
    // Announced: after the lock.
    frameState.later([this] { loadTelemetrySensors(); });

    ffb.timer = makeTimer(this, timing.ffbIntervalMs, false);
    ffb.timer->setTimerType(Qt::PreciseTimer);
    connect(ffb.timer, &QTimer::timeout, this, &QuorvexController::onFfbTick);
    sensors.receiverFfbWaitTimer = makeTimer(this, timing.receiverFfbWaitMs, true);
    connect(
        sensors.receiverFfbWaitTimer, &QTimer::timeout, this, &QuorvexController::onReceiverFfbWaitTimeout);
    connect(transmitterPort, &QuorvexSerialPort::connectedChanged, this,
        &QuorvexController::onTransmitterConnectedForFfb);

    connect(this, &QuorvexController::transmitterLineReceived, m_elrsParameterManager,
        &ElrsParameterManager::onTransmitterLine);

    connect(fs->transmit.timer, &QTimer::timeout, this, &QuorvexController::onTransmitTimer);
    connect(monitorTimer, &QTimer::timeout, this, &QuorvexController::onMonitorTimer);
    monitorTimer->start();
    fs->transmit.lastWrite.start();

    fs->transmit.keepaliveTimer = makeTimer(this, timing.keepaliveIntervalMs, false);
    connect(fs->transmit.keepaliveTimer, &QTimer::timeout, this, &QuorvexController::onKeepaliveTimer);
    fs->transmit.keepaliveTimer->start();
    ledPush.confirmTimer = makeTimer(this, timing.ledConfirmTimeoutMs, true);
    connect(ledPush.confirmTimer, &QTimer::timeout, this, &QuorvexController::onLedConfirmTimeout);

    connect(this, &QuorvexController::transmitPathLost, this, &QuorvexController::onTransmitPathLost);
    connect(transmitterPort, &QuorvexSerialPort::connectedChanged, this,
        &QuorvexController::onTransmitterConnectedForConfigMode);
    connect(transmitterPort, &QuorvexSerialPort::connectedChanged, this,
        &QuorvexController::onTransmitterConnectedForLink);
}

QuorvexController::~QuorvexController()
{
    shutDown();
    // The tick's thread ends first: nothing below may be read from it.
    delete frameClock;
    frameClock = nullptr;
    m_shifter->shutdown();
    m_pedals->shutdown();
    m_wheelBase->shutdown();
    // No reconnect may start while the ports close.
    connections.userDisconnected = true;
    if (connections.reconnectTimer)
        connections.reconnectTimer->stop();
    transmitterPort->close();
    receiverPort->close();
    intake.transmitterLineBuffer.clear();
    // The controllers go with the children, after the lock.
    for (InputDevice* device :
        {m_wheelBase, m_pedals, m_shifter, m_heliJoystick, m_heliThrottle, m_heliPedals})
        device->setGuard(nullptr);
}

// Profile change ----------------------------------------------------------------

void QuorvexController::onActiveProfileChanged(const QString& id)
{
    // The same profile under a new name: its settings are the ones in use.
    if (id == std::exchange(loadedProfileId, id)) {
        Q_EMIT profileChanged(id);
        return;
    }
    // Which open controller the new profile's records name depends on what
    // is attached; the listing waits on the system, so not under the lock.
    const ProfileReload reload = reloadActiveProfile(InputDevice::enumerateDevices());
    // Outside the lock: the store's signals, the sensor table's file and the
    // disk write hold no frame back.
    if (reload.autoStartChanged)
        m_profileManager->setAutoStartEnabled(reload.autoStart);
    loadTelemetrySensors();
    // A vehicle that cannot start as it came says so as it loads; its file
    // stays as it is until the user changes what the notice names.
    if (const Profile* active = m_profileManager->activeProfile()) {
        if (const QString grounded = active->groundedNotice(); !grounded.isEmpty())
            Q_EMIT errorOccurred(tr("“%1”: %2").arg(active->name, grounded));
    }
    Q_EMIT profileChanged(id);
    if (reload.autoStartChanged)
        m_profileManager->saveActiveProfile();
    // Only now, with everything of the new profile in place, may it start
    // by itself; never after it stopped for safety (see autoStartBlocked).
    if (reload.autoStartChanged && reload.autoStart)
        onAutoStartCheck();
}

void QuorvexController::loadActiveProfile(const QList<InputDeviceInfo>& listed)
{
    const auto fs = frameState.lock();
    fs->axisSettings = m_profileManager->axisSettings();
    fs->buttonMappings = m_profileManager->buttonMappings();
    fs->ledSettings = m_profileManager->ledSettings();
    // The vehicle type and the helicopter's settings with the rest, in the
    // same hold: nothing may judge the new profile by the old one's.
    refreshFrameProfile();
    // Devices left open from the previous profile drive as this profile
    // would open them, or not at all: another profile's inverted steering or
    // swapped pedals would send the other way.
    takeCarRecords(listed);
}

QuorvexController::ProfileReload QuorvexController::reloadActiveProfile(const QList<InputDeviceInfo>& listed)
{
    const auto fs = frameState.lock();
    // No transmission runs here: the store refuses a switch while one does.
    endDetectionsForSwitch();
    loadActiveProfile(listed);
    resetChannels();

    ProfileReload reload;
    reload.autoStart = m_profileManager->autoStartEnabled();
    reload.autoStartChanged = reload.autoStart != fs->transmit.autoStartEnabled;
    if (reload.autoStartChanged) {
        fs->transmit.autoStartEnabled = reload.autoStart;
        announce(&QuorvexController::autoStartEnabledChanged, reload.autoStart);
    }
    return reload;
}

// Input monitor --------------------------------------------------------------------

void QuorvexController::onMonitorTimer()
{
    // Lost controllers are looked for here, outside the frame lock: the
    // search goes to the file system, which no tick may wait on.
    for (InputDevice* device : {m_heliJoystick, m_heliThrottle, m_heliPedals}) {
        if (lookedForAgain(device))
            device->lookForReturn();
    }
    {
        const auto fs = frameState.lock();
        pollInputs();
        announceHeliLosses();
    }
    Q_EMIT inputChanged();
}

void QuorvexController::pollInputs()
{
    const auto fs = frameState.lock();
    for (InputDevice* device :
        {m_wheelBase, m_pedals, m_shifter, m_heliJoystick, m_heliThrottle, m_heliPedals}) {
        if (!device->isConnected())
            continue;
        if (onFrameThread())
            device->pollQuietly();
        else
            device->poll();
    }

    const bool answering = m_shifter->isConnected();
    // A shifter that answers again (or is connected) mid-run may be in any
    // gear.
    if (answering && !fs->shifterAnswered)
        watchShifterChange();
    fs->shifterAnswered = answering;
    fs->currentGear = answering ? shifterGear() : 0;
    if (fs->shifterSettlePolls > 0) {
        --fs->shifterSettlePolls;
        holdPedalsIfLoosened(driveLimits(fs->shifterGearBefore));
    }
}

void QuorvexController::watchShifterChange()
{
    const auto fs = frameState.lock();
    // Changes in a row are judged against the gear before the first.
    if (fs->shifterSettlePolls == 0)
        fs->shifterGearBefore = fs->currentGear;
    // A button held through the change shows after the debounce.
    fs->shifterSettlePolls = InputDevice::kDebouncePolls + 1;
}

int QuorvexController::shifterGear() const
{
    const auto fs = frameState.lock();
    const auto& buttons = fs->shifterMapping.buttonIndex;
    auto pressed = [this](int button) { return button >= 0 && m_shifter->button(button); };
    if (pressed(buttons[kShifterNeutral]))
        return 0;
    // A reverse button that another position has too means either: the
    // lever may stand in a forward gear, so it is no reverse but a neutral.
    if (pressed(buttons[kShifterReverse]))
        return fs->shifterMapping.otherPositionWith(buttons[kShifterReverse], kShifterReverse) < 0 ? -1 : 0;
    bool gearButtonMapped = false;
    for (int gear = 1; gear <= kGearCount; ++gear) {
        const int button = buttons[size_t(kShifterFirstGear + gear - 1)];
        if (button < 0)
            continue;
        gearButtonMapped = true;
        if (m_shifter->button(button))
            return gear;
    }
    if (gearButtonMapped)
        return 0;

    // A shifter without gear buttons selects gear 1 and reverse with its
    // second axis. Until that axis has moved once it reads as fully one way,
    // which is no gear at all.
    if (!m_shifter->axisMoved(1))
        return 0;
    const float lever = m_shifter->axisRaw(1);
    if (lever < -kShifterAxisThreshold)
        return 1;
    if (lever > kShifterAxisThreshold)
        return -1;
    return 0;
}

// Accessors ------------------------------------------------------------------------

float QuorvexController::steering() const
{
    const auto fs = frameState.lock();
    return m_wheelBase->isConnected() ? m_wheelBase->axis(0) : 0.0f;
}

const InputDevice* QuorvexController::pedalSource() const
{
    const auto fs = frameState.lock();
    if (m_pedals->isConnected())
        return m_pedals;
    return m_wheelBase->isConnected() ? m_wheelBase : nullptr;
}

// A pedal without its axis is released: the device would read it as 0, half
// pressed.
float QuorvexController::throttle() const
{
    const auto fs = frameState.lock();
    const InputDevice* source = pedalSource();
    return source && source->hasLogicalAxis(1) ? source->axis(1) : -1.0f;
}

float QuorvexController::brake() const
{
    const auto fs = frameState.lock();
    const InputDevice* source = pedalSource();
    return source && source->hasLogicalAxis(2) ? source->axis(2) : -1.0f;
}

float QuorvexController::clutch() const
{
    const auto fs = frameState.lock();
    const InputDevice* source = pedalSource();
    return source && source->hasLogicalAxis(3) ? source->axis(3) : -1.0f;
}

void QuorvexController::resetChannels()
{
    const auto fs = frameState.lock();
    for (int i = 0; i < kChannelCount; ++i)
        fs->transmit.channels[size_t(i)] = std::clamp(safeChannelValue(i), 0, kMaxChannelValue);
}

void QuorvexController::releaseUnmappedChannels(const ButtonMappings& before)
{
    const auto fs = frameState.lock();
    auto mapped = [](const ButtonMappings& mappings, int channel) {
        return std::any_of(mappings.mappings.cbegin(), mappings.mappings.cend(),
            [channel](const ButtonMapping& m) { return m.buttonIndex >= 0 && m.channel == channel; });
    };
    for (int i = 0; i < kChannelCount; ++i) {
        if (mapped(before, i) && !mapped(fs->buttonMappings, i))
            fs->transmit.channels[size_t(i)] = std::clamp(safeChannelValue(i), 0, kMaxChannelValue);
    }
}

bool QuorvexController::shifterHoldsReverse() const
{
    const auto fs = frameState.lock();
    return fs->transmit.running && !fs->transmit.helicopter && fs->axisSettings.reverseEnabled
        && fs->currentGear == -1;
}

int QuorvexController::channelValue(int index) const
{
    const auto fs = frameState.lock();
    if (index < 0 || index >= kChannelCount)
        return kCentreChannelValue;
    return fs->transmit.channels[size_t(index)];
}

bool QuorvexController::setChannelValue(int index, int value, QString* refusal)
{
    const auto fs = frameState.lock();
    if (index < 0 || index >= kChannelCount)
        return false;
    if (!admitChange(Change::Channels)) {
        if (refusal)
            *refusal = changeRefusal(Change::Channels);
        return false;
    }
    fs->transmit.channels[size_t(index)] = std::clamp(value, 0, kMaxChannelValue);
    return true;
}

QString QuorvexController::vehicleType() const
{
    const auto fs = frameState.lock();
    return m_profileManager->vehicleType();
}

bool QuorvexController::isHelicopterMode() const
{
    const auto fs = frameState.lock();
    if (onFrameThread())
        return fs->vehicleHelicopter;
    return vehicleType() == QLatin1String("rc_helicopter");
}

HelicopterConfig QuorvexController::helicopterConfig() const
{
    const auto fs = frameState.lock();
    return fs->heliConfig;
}

} // namespace quorvex
