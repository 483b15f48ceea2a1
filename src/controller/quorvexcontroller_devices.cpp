// Connecting, remembering and finding again the serial ports and game
// controllers, the transmitter's auto-reconnect and the loss of a device.

#include "controller/quorvexcontroller.h"

#include "link/devicecontract.h"
#include "profiles/profilemanager.h"

#include <QDebug>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

namespace quorvex {

QList<SerialPortEntry> QuorvexController::availableSerialPorts() const
{
    return QuorvexSerialPort::availablePorts();
}

QList<InputDeviceInfo> QuorvexController::availableInputDevices() const
{
    return InputDevice::enumerateDevices();
}

QList<InputDeviceInfo> QuorvexController::listInputDevicesForClients()
{
    connections.clientDevices = InputDevice::enumerateDevices();
    connections.clientDevicesGiven = true;
    return connections.clientDevices;
}

bool QuorvexController::clientListedDevice(int index, InputDeviceInfo* device) const
{
    // A client's list is its contract: an index names what that list said,
    // not what sits there since a device before it was unplugged.
    const QList<InputDeviceInfo> listed =
        connections.clientDevicesGiven ? connections.clientDevices : InputDevice::enumerateDevices();
    if (index < 0 || index >= listed.size())
        return false;
    *device = listed[index];
    return true;
}

int QuorvexController::listedAt(const QUuid& device, const QList<InputDeviceInfo>& listed)
{
    if (device.isNull())
        return -1;
    for (int i = 0; i < listed.size(); ++i) {
        if (listed[i].guidInstance == device)
            return i;
    }
    return -1;
}

QString QuorvexController::guidText(const QUuid& id)
{
    return id.toString(QUuid::WithBraces).toUpper();
}

QUuid QuorvexController::guidFromText(const QString& text)
{
    return QUuid::fromString(text);
}

// Transmitter and receiver ports ------------------------------------------------------

QString QuorvexController::portRefusal(bool transmitter, const QString& portName, int baudRate) const
{
    // Opening closes what is open first: a port that cannot work would
    // take the working link down with it.
    if (!QuorvexSerialPort::offersBaudRate(baudRate)) {
        return transmitter ? tr("Baud rate %1 is not supported: the ZEL Transmitter runs at %2 baud.")
                                 .arg(baudRate)
                                 .arg(devicecontract::transmitter::BaudRate)
                           : tr("Baud rate %1 is not supported: the ZEL Receiver runs at %2 baud.")
                                 .arg(baudRate)
                                 .arg(devicecontract::receiver::ConsoleBaudRate);
    }
    // The port is ours already: opening it again would only wait for it.
    if (transmitter && receiverPort->isOpenOnDevice(portName)) {
        return tr("%1 is the ZEL Receiver's port. Choose the ZEL Transmitter's port, or disconnect the "
                  "receiver first.")
            .arg(portName);
    }
    if (!transmitter && transmitterPort->isOpenOnDevice(portName)) {
        return tr("%1 is the ZEL Transmitter's port. Choose the ZEL Receiver's port, or disconnect the "
                  "transmitter first.")
            .arg(portName);
    }
    return QString();
}

void QuorvexController::refuse(const QString& why, QString* refusal)
{
    if (refusal)
        *refusal = why;
    else
        announce(&QuorvexController::errorOccurred, why);
}

bool QuorvexController::connectSerial(const QString& portName, int baudRate, QString* refusal)
{
    // The port paths are looked at before the lock: no frame waits for them.
    if (const QString why = portRefusal(true, portName, baudRate); !why.isEmpty()) {
        refuse(why, refusal);
        return false;
    }
    bool open = false;
    {
        const auto fs = frameState.lock();
        // Opening closes an open port first: on the link in use that would
        // cut the frames under a running vehicle for nothing.
        open = transmitterPort->isOpenOn(portName, baudRate);
        if (!open) {
            if (transmitterPort->isConnected()
                && !admitChange(Change::Link, tr("the transmitter was connected on another port"))) {
                refuse(changeRefusal(Change::Link), refusal);
                return false;
            }
            connections.userDisconnected = false;
            connections.lossErrorPending = false;
            intake.transmitterLineBuffer.clear();
        }
    }
    // A busy port is retried for seconds, and the store writes its file at
    // once: neither may hold a frame back. The port guards its own writes.
    if (!open && !transmitterPort->open(portName, baudRate))
        return false;
    // Also for the port already open: the active profile may have been
    // switched since it was opened, and its reconnect reads this record.
    m_profileManager->setBridgeConnection(portName, baudRate);
    return true;
}

void QuorvexController::disconnectSerial()
{
    {
        const auto fs = frameState.lock();
        connections.userDisconnected = true;
        if (connections.reconnectTimer)
            connections.reconnectTimer->stop();
        stop();
        connections.gpioUart = false;
    }
    // The port announces its close: not under the lock.
    transmitterPort->close();
}

bool QuorvexController::isSerialConnected() const
{
    const auto fs = frameState.lock();
    return transmitterPort->isConnected();
}

QString QuorvexController::serialPortName() const
{
    const auto fs = frameState.lock();
    return transmitterPort->portName();
}

QStringList QuorvexController::transmitterPorts() const
{
    QStringList ports;
    if (isSerialConnected())
        ports << serialPortName();
    const QString recorded = m_profileManager->deviceConnections().portName;
    if (!recorded.isEmpty() && !ports.contains(recorded))
        ports << recorded;
    return ports;
}

bool QuorvexController::connectReceiver(const QString& portName, int baudRate, QString* refusal)
{
    if (const QString why = portRefusal(false, portName, baudRate); !why.isEmpty()) {
        refuse(why, refusal);
        return false;
    }
    {
        const auto fs = frameState.lock();
        // A reopen would drop what the receiver is in the middle of saying.
        if (receiverPort->isOpenOn(portName, baudRate))
            return true;
        intake.receiverConsole.clear();
    }
    // Retried for seconds while busy: no frame waits for it.
    return receiverPort->open(portName, baudRate);
}

void QuorvexController::disconnectReceiver()
{
    receiverPort->close();
    intake.receiverConsole.clear();
}

bool QuorvexController::isReceiverConnected() const
{
    const auto fs = frameState.lock();
    return receiverPort->isConnected();
}

QString QuorvexController::receiverPortName() const
{
    const auto fs = frameState.lock();
    return receiverPort->portName();
}

bool QuorvexController::connectGpioUart(const QString& device)
{
    Q_UNUSED(device)
    Q_EMIT errorOccurred(tr("GPIO UART is not available on this system"));
    return false;
}

bool QuorvexController::connectGpioUart(int baudRate)
{
    Q_UNUSED(baudRate)
    return connectGpioUart(QString());
}

// Game controllers ----------------------------------------------------------------------

InputDevice* QuorvexController::carDevice(CarRole role) const
{
    const auto fs = frameState.lock();
    switch (role) {
    case CarRole::WheelBase:
        return m_wheelBase;
    case CarRole::Pedals:
        return m_pedals;
    case CarRole::Shifter:
        break;
    }
    return m_shifter;
}

bool QuorvexController::initCarInput(CarRole role)
{
    if (carDevice(role)->initDirectInput())
        return true;
    switch (role) {
    case CarRole::WheelBase:
        Q_EMIT errorOccurred(tr("Failed to initialize input system for wheel base"));
        break;
    case CarRole::Pedals:
        Q_EMIT errorOccurred(tr("Failed to initialize input system for pedals"));
        break;
    case CarRole::Shifter:
        Q_EMIT errorOccurred(tr("Failed to initialize input system for shifter"));
        break;
    }
    return false;
}

bool QuorvexController::connectCarDevice(CarRole role, const QUuid& id)
{
    if (!initCarInput(role))
        return false;
    // The listing probes every controller and the opening of one waits on
    // the system: the transmit tick must not wait for either.
    const QList<InputDeviceInfo> listed = InputDevice::enumerateDevices();
    // Another device may sit where the chosen one was listed: never that.
    const int index = listedAt(id, listed);
    if (index < 0) {
        switch (role) {
        case CarRole::WheelBase:
            Q_EMIT errorOccurred(tr("The wheel base chosen is no longer attached: the device list changed. "
                                    "Refresh the list and choose again."));
            break;
        case CarRole::Pedals:
            Q_EMIT errorOccurred(tr("The pedals chosen are no longer attached: the device list changed. "
                                    "Refresh the list and choose again."));
            break;
        case CarRole::Shifter:
            Q_EMIT errorOccurred(tr("The shifter chosen is no longer attached: the device list changed. "
                                    "Refresh the list and choose again."));
            break;
        }
        return false;
    }
    return connectCarDevice(role, index, listed);
}

bool QuorvexController::connectCarDevice(CarRole role, int deviceIndex, const QList<InputDeviceInfo>& listed)
{
    InputDevice* device = carDevice(role);
    if (isOpenAs(device, deviceIndex, listed))
        return true;
    DeviceConfig record;
    bool opened = false;
    {
        // The device reports itself connected before the opening applies its
        // saved mapping: the automatic start judges the pedals by that one.
        const QScopedValueRollback<bool> applying(connections.openingCarDevice, true);
        opened =
            openCarDevice(role, deviceIndex, listed, device->createController(deviceIndex, listed), &record);
    }
    if (!opened)
        return false;
    // The store writes its file at once: no frame waits for it.
    rememberCarRecord(role, record);
    if (role != CarRole::Shifter)
        onAutoStartCheck();
    return true;
}

void QuorvexController::announceCarOpenFailure(CarRole role)
{
    switch (role) {
    case CarRole::WheelBase:
        announce(&QuorvexController::errorOccurred, tr("Failed to open wheel base device"));
        break;
    case CarRole::Pedals:
        announce(&QuorvexController::errorOccurred, tr("Failed to open pedals device"));
        break;
    case CarRole::Shifter:
        announce(&QuorvexController::errorOccurred, tr("Failed to open shifter device"));
        break;
    }
}

bool QuorvexController::openCarDevice(CarRole role, int deviceIndex, const QList<InputDeviceInfo>& listed,
    std::unique_ptr<GameController> created, DeviceConfig* record)
{
    InputDevice* device = carDevice(role);
    const auto fs = frameState.lock();
    // A device that cannot be had (gone, not listed) changes nothing: the
    // one open in the role stays, and a car driving with it drives on.
    if (!created) {
        announceCarOpenFailure(role);
        return false;
    }
    // Opening closes what was open in this role. Mid-run, another wheel base
    // or pedals would drive at once with whatever they read (a pedal held
    // half down); another shifter may be in any gear. (A transmission that
    // the opening itself started, automatically, has made its own checks.)
    const bool driving = changeVerdict(Change::CarInputs) == Verdict::StopCar;
    if (driving && role == CarRole::Shifter)
        watchShifterChange();
    const bool opened = device->open(deviceIndex, listed, std::move(created));
    if (driving && fs->transmit.running) {
        if (role == CarRole::WheelBase)
            stopForSafety(tr("wheel base changed"));
        else if (role == CarRole::Pedals)
            stopForSafety(tr("pedals changed"));
    }
    if (!opened) {
        announceCarOpenFailure(role);
        return false;
    }

    connections.carUserDisconnected[size_t(role)] = false;
    *record = takeCarRecord(role, carRecord(m_profileManager->deviceConnections(), role));
    return true;
}

DeviceConfig QuorvexController::carRecord(const DeviceConnections& saved, CarRole role)
{
    switch (role) {
    case CarRole::WheelBase:
        return saved.wheelBase;
    case CarRole::Pedals:
        return saved.pedals;
    case CarRole::Shifter:
        break;
    }
    return saved.shifter;
}

void QuorvexController::rememberCarRecord(CarRole role, const DeviceConfig& record)
{
    switch (role) {
    case CarRole::WheelBase:
        m_profileManager->setWheelBaseDevice(record);
        break;
    case CarRole::Pedals:
        m_profileManager->setPedalsDevice(record);
        break;
    case CarRole::Shifter:
        m_profileManager->setShifterDevice(record);
        break;
    }
}

DeviceConfig QuorvexController::takeCarRecord(CarRole role, const DeviceConfig& saved)
{
    InputDevice* device = carDevice(role);
    const auto fs = frameState.lock();
    const InputDeviceInfo info = device->info();
    // A saved mapping belongs to one product; another product gets what it
    // gets by itself.
    const bool sameProduct = saved.productName == info.productName;

    DeviceConfig record;
    record.productName = info.productName;
    record.instanceGuid = guidText(info.guidInstance);
    // The shifter's own axis mapping is not taken from its record.
    record.hasCustomAxisMapping = role != CarRole::Shifter && saved.hasCustomAxisMapping && sameProduct;
    device->setAxisMapping(
        record.hasCustomAxisMapping ? saved.axisMapping : InputDevice::guessAxisMapping(info.productName));
    record.axisMapping = device->axisMapping();
    if (role == CarRole::Shifter) {
        record.hasCustomShifterMapping = saved.hasCustomShifterMapping && sameProduct;
        // Not the gear buttons of whatever was in use before: another
        // profile's or shifter's would put reverse where this one has a gear.
        record.shifterMapping = record.hasCustomShifterMapping ? saved.shifterMapping : ShifterMapping();
        if (fs->shifterMapping != record.shifterMapping) {
            fs->shifterMapping = record.shifterMapping;
            announce(&QuorvexController::shifterMappingChanged);
        }
    }
    return record;
}

void QuorvexController::takeCarRecords(const QList<InputDeviceInfo>& listed)
{
    const auto fs = frameState.lock();
    const DeviceConnections saved = m_profileManager->deviceConnections();
    for (const CarRole role : {CarRole::WheelBase, CarRole::Pedals, CarRole::Shifter}) {
        InputDevice* device = carDevice(role);
        const DeviceConfig record = carRecord(saved, role);
        // A lost device is still open: when it answers again it drives with
        // this profile's record too.
        bool open = device->isConnected() || device->isLost();
        // What a start on this car's profile would not open takes no part
        // in it: another profile's pedal set would outrank the wheel's own
        // pedals with a guessed mapping, its shifter put reverse on a button
        // this profile never chose. The user connects it here to use it; the
        // records on disk stay as they are. A helicopter's profile drives no
        // car: the next car profile judges what is open.
        if (open && !fs->vehicleHelicopter && !recordNames(record, device->info(), listed)) {
            qInfo().noquote() << "Profile switch: closing" << device->deviceName()
                              << "- the active profile has no record of it in this role";
            device->shutdown();
            open = false;
        }
        if (open)
            takeCarRecord(role, record);
        else if (role == CarRole::Shifter && fs->shifterMapping != ShifterMapping()) {
            // Its next opening starts from here, as at a start.
            fs->shifterMapping = ShifterMapping();
            announce(&QuorvexController::shifterMappingChanged);
        }
    }
}

bool QuorvexController::recordNames(
    const DeviceConfig& record, const InputDeviceInfo& info, const QList<InputDeviceInfo>& listed)
{
    if (const int found = findDeviceIndex(record, listed); found >= 0)
        return listed[found].guidInstance == info.guidInstance;
    // Not listed (lost): as a list of itself would be read.
    return findDeviceIndex(record, {info}) == 0;
}

// No lock in the connects: the device listing inside waits for no frame.
bool QuorvexController::connectWheelBase(int deviceIndex)
{
    return initCarInput(CarRole::WheelBase)
        && connectCarDevice(CarRole::WheelBase, deviceIndex, InputDevice::enumerateDevices());
}

bool QuorvexController::connectPedals(int deviceIndex)
{
    return initCarInput(CarRole::Pedals)
        && connectCarDevice(CarRole::Pedals, deviceIndex, InputDevice::enumerateDevices());
}

bool QuorvexController::connectShifter(int deviceIndex)
{
    return initCarInput(CarRole::Shifter)
        && connectCarDevice(CarRole::Shifter, deviceIndex, InputDevice::enumerateDevices());
}

bool QuorvexController::connectWheelBase(const QUuid& device)
{
    return connectCarDevice(CarRole::WheelBase, device);
}

bool QuorvexController::connectPedals(const QUuid& device)
{
    return connectCarDevice(CarRole::Pedals, device);
}

bool QuorvexController::connectShifter(const QUuid& device)
{
    return connectCarDevice(CarRole::Shifter, device);
}

// A car's controller left over from an earlier drive is nothing a
// helicopter in flight reads: stopping it would be a crash. The user's own
// disconnect stops a driving car without a safety message.
void QuorvexController::disconnectWheelBase()
{
    const auto fs = frameState.lock();
    if (changeVerdict(Change::CarInputs) == Verdict::StopCar)
        stop();
    connections.carUserDisconnected[size_t(CarRole::WheelBase)] = true;
    m_wheelBase->shutdown();
}

void QuorvexController::disconnectPedals()
{
    const auto fs = frameState.lock();
    if (changeVerdict(Change::CarInputs) == Verdict::StopCar)
        stop();
    connections.carUserDisconnected[size_t(CarRole::Pedals)] = true;
    m_pedals->shutdown();
}

void QuorvexController::disconnectShifter()
{
    const auto fs = frameState.lock();
    // Gear buttons are not needed to drive on: without a gear the gear
    // limits lock the throttle in neutral. Reverse, though, would turn into
    // forward under the driver's foot.
    if (shifterHoldsReverse())
        stopForSafety(tr("shifter disconnected"));
    connections.carUserDisconnected[size_t(CarRole::Shifter)] = true;
    m_shifter->shutdown();
}

bool QuorvexController::isWheelBaseConnected() const
{
    const auto fs = frameState.lock();
    return m_wheelBase->isConnected();
}

bool QuorvexController::isPedalsConnected() const
{
    const auto fs = frameState.lock();
    return m_pedals->isConnected();
}

bool QuorvexController::isShifterConnected() const
{
    const auto fs = frameState.lock();
    return m_shifter->isConnected();
}

QString QuorvexController::wheelBaseName() const
{
    const auto fs = frameState.lock();
    return m_wheelBase->deviceName();
}

QString QuorvexController::pedalsName() const
{
    const auto fs = frameState.lock();
    return m_pedals->deviceName();
}

QString QuorvexController::shifterName() const
{
    const auto fs = frameState.lock();
    return m_shifter->deviceName();
}

// Helicopter controllers -------------------------------------------------------------------

InputDevice* QuorvexController::heliDevice(HeliRole role) const
{
    const auto fs = frameState.lock();
    switch (role) {
    case HeliRole::Joystick:
        return m_heliJoystick;
    case HeliRole::Throttle:
        return m_heliThrottle;
    case HeliRole::Pedals:
        break;
    }
    return m_heliPedals;
}

bool QuorvexController::isOpenAs(
    const InputDevice* device, int deviceIndex, const QList<InputDeviceInfo>& listed)
{
    if (!device->isConnected())
        return false;
    return std::any_of(listed.cbegin(), listed.cend(), [device, deviceIndex](const InputDeviceInfo& info) {
        return info.index == deviceIndex && info.guidInstance == device->info().guidInstance;
    });
}

DeviceConfig QuorvexController::heliDeviceConfig(const InputDevice& device)
{
    DeviceConfig config;
    config.productName = device.info().productName;
    config.instanceGuid = guidText(device.info().guidInstance);
    return config;
}

bool QuorvexController::initHeliInput(HeliRole role)
{
    if (heliDevice(role)->initDirectInput())
        return true;
    switch (role) {
    case HeliRole::Joystick:
        Q_EMIT errorOccurred(tr("Failed to initialize input system for joystick"));
        break;
    case HeliRole::Throttle:
        Q_EMIT errorOccurred(tr("Failed to initialize input system for throttle"));
        break;
    case HeliRole::Pedals:
        Q_EMIT errorOccurred(tr("Failed to initialize input system for pedals"));
        break;
    }
    return false;
}

bool QuorvexController::connectHeliDevice(HeliRole role, const QUuid& id)
{
    if (!initHeliInput(role))
        return false;
    // The listing probes every controller and the opening of one waits on
    // the system: the transmit tick must not wait for either.
    const QList<InputDeviceInfo> listed = InputDevice::enumerateDevices();
    // Another device may sit where the chosen one was listed: never that.
    const int index = listedAt(id, listed);
    if (index < 0) {
        switch (role) {
        case HeliRole::Joystick:
            Q_EMIT errorOccurred(tr("The joystick chosen is no longer attached: the device list changed. "
                                    "Refresh the list and choose again."));
            break;
        case HeliRole::Throttle:
            Q_EMIT errorOccurred(tr("The throttle chosen is no longer attached: the device list changed. "
                                    "Refresh the list and choose again."));
            break;
        case HeliRole::Pedals:
            Q_EMIT errorOccurred(tr("The pedals chosen are no longer attached: the device list changed. "
                                    "Refresh the list and choose again."));
            break;
        }
        return false;
    }
    return connectHeliDevice(role, index, listed);
}

bool QuorvexController::connectHeliDevice(
    HeliRole role, int deviceIndex, const QList<InputDeviceInfo>& listed)
{
    InputDevice* device = heliDevice(role);
    if (isOpenAs(device, deviceIndex, listed))
        return true;
    if (changeVerdict(Change::HeliControls) == Verdict::Refuse)
        return false;
    std::unique_ptr<GameController> created = device->createController(deviceIndex, listed);
    HelicopterConfig config;
    {
        const auto fs = frameState.lock();
        if (!openHeliDevice(role, deviceIndex, listed, std::move(created), &config))
            return false;
    }
    // Kept in memory; the next save of the profile writes it.
    m_profileManager->setHelicopterConfig(config);
    return true;
}

bool QuorvexController::openHeliDevice(HeliRole role, int deviceIndex, const QList<InputDeviceInfo>& listed,
    std::unique_ptr<GameController> created, HelicopterConfig* config)
{
    InputDevice* device = heliDevice(role);
    const auto fs = frameState.lock();
    // Another controller in flight would command at once whatever it reads.
    if (!admitChange(Change::HeliControls))
        return false;
    // One that cannot be had leaves the role's device open, as it was.
    if (!device->open(deviceIndex, listed, std::move(created))) {
        switch (role) {
        case HeliRole::Joystick:
            announce(&QuorvexController::errorOccurred, tr("Failed to open joystick device"));
            break;
        case HeliRole::Throttle:
            announce(&QuorvexController::errorOccurred, tr("Failed to open throttle device"));
            break;
        case HeliRole::Pedals:
            announce(&QuorvexController::errorOccurred, tr("Failed to open pedals device"));
            break;
        }
        return false;
    }

    *config = fs->heliConfig;
    switch (role) {
    case HeliRole::Joystick:
        config->joystickDevice = heliDeviceConfig(*device);
        break;
    case HeliRole::Throttle:
        config->throttleDevice = heliDeviceConfig(*device);
        break;
    case HeliRole::Pedals:
        config->pedalsDevice = heliDeviceConfig(*device);
        break;
    }
    takeHelicopterConfig(*config, false);
    return true;
}

// No lock in the connects: the device listing inside waits for no frame.
bool QuorvexController::connectHeliJoystick(int deviceIndex)
{
    return initHeliInput(HeliRole::Joystick)
        && connectHeliDevice(HeliRole::Joystick, deviceIndex, InputDevice::enumerateDevices());
}

bool QuorvexController::connectHeliThrottle(int deviceIndex)
{
    return initHeliInput(HeliRole::Throttle)
        && connectHeliDevice(HeliRole::Throttle, deviceIndex, InputDevice::enumerateDevices());
}

bool QuorvexController::connectHeliPedals(int deviceIndex)
{
    return initHeliInput(HeliRole::Pedals)
        && connectHeliDevice(HeliRole::Pedals, deviceIndex, InputDevice::enumerateDevices());
}

bool QuorvexController::connectHeliJoystick(const QUuid& device)
{
    return connectHeliDevice(HeliRole::Joystick, device);
}

bool QuorvexController::connectHeliThrottle(const QUuid& device)
{
    return connectHeliDevice(HeliRole::Throttle, device);
}

bool QuorvexController::connectHeliPedals(const QUuid& device)
{
    return connectHeliDevice(HeliRole::Pedals, device);
}

bool QuorvexController::disconnectHeliDevice(HeliRole role)
{
    const auto fs = frameState.lock();
    // In flight the helicopter would lose a control, or stop: a crash. A car
    // reads none of them and drives on.
    if (!admitChange(Change::HeliControls))
        return false;
    heliDevice(role)->shutdown();
    return true;
}

bool QuorvexController::disconnectHeliJoystick()
{
    return disconnectHeliDevice(HeliRole::Joystick);
}

bool QuorvexController::disconnectHeliThrottle()
{
    return disconnectHeliDevice(HeliRole::Throttle);
}

bool QuorvexController::disconnectHeliPedals()
{
    return disconnectHeliDevice(HeliRole::Pedals);
}

bool QuorvexController::isHeliJoystickConnected() const
{
    const auto fs = frameState.lock();
    return m_heliJoystick->isConnected();
}

bool QuorvexController::isHeliThrottleConnected() const
{
    const auto fs = frameState.lock();
    return m_heliThrottle->isConnected();
}

bool QuorvexController::isHeliPedalsConnected() const
{
    const auto fs = frameState.lock();
    return m_heliPedals->isConnected();
}

QString QuorvexController::heliJoystickName() const
{
    const auto fs = frameState.lock();
    return m_heliJoystick->deviceName();
}

QString QuorvexController::heliThrottleName() const
{
    const auto fs = frameState.lock();
    return m_heliThrottle->deviceName();
}

QString QuorvexController::heliPedalsName() const
{
    const auto fs = frameState.lock();
    return m_heliPedals->deviceName();
}

// Finding remembered devices again -------------------------------------------------------

int QuorvexController::findDeviceIndex(const DeviceConfig& config) const
{
    if (!config.hasIdentity())
        return -1;
    return findDeviceIndex(config, availableInputDevices());
}

int QuorvexController::findDeviceIndex(const DeviceConfig& config, const QList<InputDeviceInfo>& listed)
{
    if (!config.hasIdentity())
        return -1;
    // The instance id holds while the device stays on the same port.
    if (!config.instanceGuid.isEmpty()) {
        if (const int found = listedAt(guidFromText(config.instanceGuid), listed); found >= 0)
            return found;
    }
    if (config.productName.isEmpty())
        return -1;
    for (int i = 0; i < listed.size(); ++i) {
        if (listed[i].productName.compare(config.productName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void QuorvexController::autoConnectDevices(AutoConnect why)
{
    const DeviceConnections saved = m_profileManager->deviceConnections();
    // What the user disconnected stays so until the user connects it: the
    // program connecting it again would, with the automatic start, drive.
    bool transmitterLeftAlone = false;
    std::array<bool, 3> leftAlone {};
    if (why == AutoConnect::OnItsOwn) {
        const auto fs = frameState.lock();
        transmitterLeftAlone = connections.userDisconnected;
        leftAlone = connections.carUserDisconnected;
    }

    if (!saved.portName.isEmpty() && !transmitterPort->isConnected() && !transmitterLeftAlone) {
        const QList<SerialPortEntry> ports = availableSerialPorts();
        const bool listed = std::any_of(ports.cbegin(), ports.cend(),
            [&saved](const SerialPortEntry& p) { return p.portName == saved.portName; });
        if (listed)
            connectSerial(saved.portName, saved.baudRate);
    }

    // Each is opened from the listing it was found in: by its id, never by
    // whatever sits at its place in a later one.
    const QList<InputDeviceInfo> listed = availableInputDevices();
    for (const CarRole role : {CarRole::WheelBase, CarRole::Pedals, CarRole::Shifter}) {
        const DeviceConfig record = carRecord(saved, role);
        if (!record.hasIdentity() || carDevice(role)->isConnected() || leftAlone[size_t(role)])
            continue;
        if (const int index = findDeviceIndex(record, listed); index >= 0 && initCarInput(role))
            connectCarDevice(role, index, listed);
    }
}

// Device loss -------------------------------------------------------------------------------

void QuorvexController::onWheelBaseDisconnected()
{
    const auto fs = frameState.lock();
    // Only a car drives on the wheel base. A stop the tick decided for this
    // loss is completed here, with this message.
    if (!fs->transmit.helicopter)
        endTransmission();
    announce(&QuorvexController::errorOccurred, tr("Wheel base disconnected"));
}

void QuorvexController::onPedalsDisconnected()
{
    const auto fs = frameState.lock();
    announce(&QuorvexController::errorOccurred, tr("Pedals disconnected"));
    announce(&QuorvexController::transmitPathLost, tr("pedals disconnected"));
}

void QuorvexController::onShifterDisconnected()
{
    const auto fs = frameState.lock();
    announce(&QuorvexController::errorOccurred, tr("Shifter disconnected"));
    // The gear is still the one engaged before the loss (see
    // disconnectShifter). From the tick's own thread this comes late: a
    // shifter connected again since has a gear of its own, and the tick
    // has already stopped for the lost one.
    if (!m_shifter->isConnected() && shifterHoldsReverse())
        stopForSafety(tr("shifter disconnected"));
}

// Transmitter auto-reconnect -------------------------------------------------------------

void QuorvexController::onTransmitterConnectedChanged(bool connected)
{
    const auto fs = frameState.lock();
    intake.transmitterAnswered = false;
    connections.lossErrorPending = false;
    if (connected) {
        if (connections.reconnectTimer)
            connections.reconnectTimer->stop();
        return;
    }
    if (connections.userDisconnected)
        return;
    connections.lossErrorPending = true;
    connections.lossTold = fs->transmit.running || fs->transmit.stopPending;
    announce(&QuorvexController::transmitPathLost, tr("transmitter connection lost"));

    if (connections.gpioUart || m_profileManager->deviceConnections().portName.isEmpty())
        return;
    if (!connections.reconnectTimer) {
        connections.reconnectTimer = new QTimer(this);
        connections.reconnectTimer->setInterval(timing.reconnectIntervalMs);
        connect(connections.reconnectTimer, &QTimer::timeout, this, &QuorvexController::onReconnectTick);
    }
    connections.reconnectAttemptsLeft = timing.reconnectAttempts;
    if (!connections.reconnectTimer->isActive()) {
        qDebug() << "Transmitter connection lost — starting auto-reconnect";
        connections.reconnectTimer->start();
    }
}

void QuorvexController::onReconnectTick()
{
    // The port listing and the open wait on the system: no lock here.
    if (transmitterPort->isConnected()) {
        connections.reconnectTimer->stop();
        return;
    }
    if (--connections.reconnectAttemptsLeft <= 0) {
        connections.reconnectTimer->stop();
        Q_EMIT errorOccurred(
            tr("Lost connection to the ZEL Transmitter and could not reconnect. Check the USB "
               "cable and press Connect."));
        return;
    }
    const DeviceConnections saved = m_profileManager->deviceConnections();
    if (saved.portName.isEmpty()) {
        connections.reconnectTimer->stop();
        return;
    }
    const QList<SerialPortEntry> ports = availableSerialPorts();
    for (const SerialPortEntry& p : ports) {
        if (p.portName == saved.portName) {
            qDebug() << "Transmitter dropped — reconnecting to" << saved.portName;
            // Like a failed open, a refused attempt is not the user's business.
            QString refusal;
            if (!connectSerial(saved.portName, saved.baudRate, &refusal) && !refusal.isEmpty())
                qDebug().noquote() << "Transmitter reconnect refused:" << refusal;
            return;
        }
    }
}

} // namespace quorvex
