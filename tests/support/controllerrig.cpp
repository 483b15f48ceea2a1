/*
 * Wires a controller to simulated serial devices and virtual game controllers, and drives it step
 * by step for tests. Making a rig changes state that the whole process shares: the current timing,
 * the serial port lister and the stored profiles; destroying it restores the timing and empties
 * the lister. The controller itself is made by the first call that needs it, so profiles(), tick()
 * and the connect functions also create one. SharedRig keeps a rig alive between calls until
 * another test function name arrives.
 */
#include "support/controllerrig.h"

#include "link/devicecontract.h"
#include "link/inputdevice.h"
#include "link/quorvexserialport.h"
#include "profiles/profilemanager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

namespace velt::test {

namespace contract = quorvex::devicecontract;

// The simulators are listed with a USB vendor id (the RP2040's), as the
// transmitter and the receiver's cable are USB devices.
constexpr uint16_t kUsbVendorId = 0x2E8A;

ControllerRig::ControllerRig(const quorvex::ControllerTiming& timing)
    : previousTiming(quorvex::ControllerTiming::current())
{
    // Set before a controller exists, so one made later starts with these values; the old ones
    // were saved in the initializer list for the destructor.
    quorvex::ControllerTiming::setCurrent(timing);

    // A fresh store: the controller creates its default profile again.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/profiles"))
        .removeRecursively();
    QSettings().remove(QStringLiteral("motionTelemetry"));

    // The lister captures this rig, so it must not outlive it; the destructor replaces it with an
    // empty one.
    quorvex::QuorvexSerialPort::setPortLister([this] {
        ++m_portListings;
        QList<quorvex::SerialPortEntry> ports;
        for (SimulatedDevice* device :
            {static_cast<SimulatedDevice*>(&m_transmitter), static_cast<SimulatedDevice*>(&m_receiver)}) {
            // Checked at each listing, so a simulator whose port goes down is absent from the next
            // list.
            if (device->pty().isUp()) {
                quorvex::SerialPortEntry entry;
                entry.portName = device->portName();
                entry.vendorId = kUsbVendorId; // USB devices, as the real ones are
                ports.append(entry);
            }
        }
        return ports;
    });
}

ControllerRig::~ControllerRig()
{
    // The controller goes first, while its simulators, the port lister and the shortened timing
    // are still in place.
    destroyController();
    quorvex::QuorvexSerialPort::setPortLister({});
    quorvex::ControllerTiming::setCurrent(previousTiming);
}

quorvex::ControllerTiming ControllerRig::fastTiming()
{
    // Fields not assigned below keep the defaults of ControllerTiming.
    quorvex::ControllerTiming t;
    t.keepaliveIntervalMs = 100;
    t.keepaliveIdleMs = 200;
    t.linkWatchdogIntervalMs = 50;
    t.carLinkTimeoutMs = 150;
    t.sensorStaleMs = 200;
    t.sensorSaveDelayMs = 100;
    t.gpsFrameMaxAgeMs = 300;
    t.receiverFfbWaitMs = 500;
    t.motionRateWindowMs = 100;
    t.ledConfirmTimeoutMs = 500;
    t.buttonDetectionTimeoutMs = 1000;
    t.shifterDetectionTimeoutMs = 500;
    t.reconnectIntervalMs = 50;
    t.elrsWalkTimeoutMs = 1000;
    t.elrsWalkFirstReplyMs = 1000;
    t.receiverUsbSyncWatchdogMs = 1500; // longer than a pass: its commands go out 120 ms apart
    t.receiverGpsRefreshMs = 800;
    t.receiverMountingStepMs = 600;
    t.receiverGyroElrsLimitMs = 1500;
    t.receiverGyroUsbDoneMs = 250;
    t.receiverOlderOsdWriteDelayMs = 150;
    t.receiverGpsFixRecentMs = 300;
    t.receiverPingIntervalsMs[0] = 150;
    t.receiverPingIntervalsMs[1] = 300;
    t.receiverPingIntervalsMs[2] = 500;
    t.receiverPingIntervalsMs[3] = 800;
    t.receiverPingIntervalsMs[4] = 300;
    t.receiverSearchRetryMs = 6000;
    t.receiverSearchRetryNewFirmwareMs = 1000;
    t.receiverRequestTimeoutMs = 150;
    t.receiverAliveCheckMs = 100;
    t.receiverSilenceMs = 500;
    return t;
}

quorvex::QuorvexController& ControllerRig::controller()
{
    // The environment variable is read only here, at creation, so a controller made after
    // destroyController() reads it again.
    if (!m_controller) {
        m_controller = std::make_unique<quorvex::QuorvexController>();
        // The suites that pin the transmission down run a second time with
        // the tick on its own thread, as the program runs it.
        if (qEnvironmentVariableIsSet("VELT_TRANSMIT_THREAD"))
            m_controller->setTransmitThread(true);
    }
    return *m_controller;
}

void ControllerRig::destroyController()
{
    m_controller.reset();
}

quorvex::ProfileManager& ControllerRig::profiles()
{
    return *controller().profileManager();
}

quorvex::Profile ControllerRig::savedProfile()
{
    // Read from disk, not from the controller's memory, so a change not yet written does not show.
    QFile file(profiles().profileFilePath(profiles().activeProfileId()));
    if (!file.open(QIODevice::ReadOnly))
        return quorvex::Profile();
    return quorvex::Profile::fromJson(QJsonDocument::fromJson(file.readAll()).object());
}

int ControllerRig::deviceIndex(int device) const
{
    // The virtual device number and the index in the enumeration are separate numberings; the
    // instance id ties them together.
    const QUuid id = m_devices.backend().spec(device).instanceId;
    for (const quorvex::InputDeviceInfo& info : quorvex::InputDevice::enumerateDevices()) {
        if (info.guidInstance == id)
            return info.index;
    }
    return -1;
}

bool ControllerRig::tick()
{
    VirtualControllers::Backend& backend = m_devices.backend();
    // Cleared first, so that a poll recorded before this tick cannot decide the answer below.
    backend.forgetPollers();
    QMetaObject::invokeMethod(&controller(), "tickNow", Qt::DirectConnection);
    if (!controller().hasTransmitThread())
        return true;
    for (int device = 0; device < backend.deviceCount(); ++device) {
        if (backend.lastPoller(device) == QThread::currentThread())
            return false;
    }
    return true;
}

bool ControllerRig::connectTransmitter()
{
    return controller().connectSerial(m_transmitter.portName(), contract::transmitter::BaudRate);
}

bool ControllerRig::connectReceiver()
{
    return controller().connectReceiver(m_receiver.portName(), contract::receiver::ConsoleBaudRate);
}

void SharedRig::keepFor(const char* testFunction)
{
    // Compares the text of the name, not the pointer. Dropping the old rig before a new one is
    // made matters: its destructor would otherwise clear the new rig's port lister and timing.
    if (function != testFunction)
        rig.reset();
    function = testFunction;
}

ControllerRig& SharedRig::get(
    const quorvex::ControllerTiming& timing, const std::function<void(ControllerRig&)>& setup)
{
    // While a rig exists, both arguments are ignored; they count again only after keepFor() has
    // dropped it.
    if (!rig) {
        rig = std::make_unique<ControllerRig>(timing);
        if (setup)
            setup(*rig);
    }
    return *rig;
}

} // namespace velt::test
