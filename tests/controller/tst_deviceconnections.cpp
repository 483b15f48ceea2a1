#include "support/testmain.h"

#include "controller/firmwareupdateguard.h"
#include "controller/quorvexcontroller.h"
#include "link/devicecontract.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/spytexts.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>

using quorvex::DeviceConfig;
using quorvex::InputDevice;
using quorvex::JoyAxis;
using quorvex::QuorvexController;
using quorvex::VirtualControllerSpec;
using velt::test::ControllerRig;
using Call = quorvex::VirtualGameControllerBackend::Call;

namespace {

const QUuid kIdAlpha(QStringLiteral("{6f1c2a10-0000-4000-8000-000000000001}"));
const QUuid kIdWheel(QStringLiteral("{6f1c2a10-0000-4000-8000-000000000002}"));
const QUuid kIdWheelTwin(QStringLiteral("{6f1c2a10-0000-4000-8000-000000000003}"));
const QUuid kIdMoved(QStringLiteral("{6f1c2a10-0000-4000-8000-000000000004}"));

VirtualControllerSpec wheelSpec(const QString& instanceName, const QUuid& id, const QString& productName = {})
{
    VirtualControllerSpec spec;
    spec.instanceName = instanceName;
    spec.productName = productName;
    spec.instanceId = id;
    spec.axes = {JoyAxis::X};
    spec.buttons = 24;
    return spec;
}

// What the program wrote, without the keepalive's bare line feeds.
QList<QByteArray> withoutKeepalives(QList<QByteArray> lines)
{
    lines.removeAll(QByteArray());
    return lines;
}

QStringList texts(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& args : spy)
        out.append(args.at(0).toString());
    return out;
}

enum class Role { WheelBase, Pedals, Shifter, Joystick, Throttle, HeliPedals };

bool connectRole(QuorvexController& c, Role role, int index)
{
    switch (role) {
    case Role::WheelBase:
        return c.connectWheelBase(index);
    case Role::Pedals:
        return c.connectPedals(index);
    case Role::Shifter:
        return c.connectShifter(index);
    case Role::Joystick:
        return c.connectHeliJoystick(index);
    case Role::Throttle:
        return c.connectHeliThrottle(index);
    case Role::HeliPedals:
        break;
    }
    return c.connectHeliPedals(index);
}

InputDevice* roleDevice(QuorvexController& c, Role role)
{
    switch (role) {
    case Role::WheelBase:
        return c.wheelBase();
    case Role::Pedals:
        return c.pedals();
    case Role::Shifter:
        return c.shifter();
    case Role::Joystick:
        return c.heliJoystick();
    case Role::Throttle:
        return c.heliThrottle();
    case Role::HeliPedals:
        break;
    }
    return c.heliPedals();
}

// A car driving on the rig's transmitter: wheel and pedals connected and
// read at rest, transmission started.
bool driveCar(ControllerRig& rig)
{
    QuorvexController& c = rig.controller();
    const int wheel = rig.devices().plugWheel();
    const int pedals = rig.devices().plugPedals();
    if (!c.connectWheelBase(rig.deviceIndex(wheel)) || !c.connectPedals(rig.deviceIndex(pedals)))
        return false;
    QSignalSpy monitor(&c, &QuorvexController::inputChanged);
    if (!QTest::qWaitFor([&] { return monitor.count() >= 2; }, 10000))
        return false;
    c.start();
    return c.isRunning();
}

const QString kGiveUp = QStringLiteral(
    "Lost connection to the ZEL Transmitter and could not reconnect. Check the USB cable and press Connect.");

} // namespace

Q_DECLARE_METATYPE(Role)

class TestDeviceConnections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Only the receiver a firmware update told to restart goes without a
    // word; a receiver lost while another device is updated is told.
    void receiverLossDuringAnUpdate_data()
    {
        QTest::addColumn<bool>("toldToRestart");
        QTest::newRow("told to restart") << true;
        QTest::newRow("another device updated") << false;
    }

    void receiverLossDuringAnUpdate()
    {
        QFETCH(bool, toldToRestart);
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QVERIFY(rig.connectReceiver());
        const int update = 0;
        QVERIFY(quorvex::FirmwareUpdateGuard::acquire(&update));
        if (toldToRestart)
            c.expectReceiverLoss();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        rig.receiver().hangUp();
        QTRY_VERIFY(!c.isReceiverConnected());
        QTest::qWait(50);
        quorvex::FirmwareUpdateGuard::release(&update);
        const QStringList told = velt::test::spyTexts(errors);
        QCOMPARE(told.filter(QStringLiteral("Receiver: ")).size(), toldToRestart ? 0 : 1);

        // Open again, its next loss is told.
        if (toldToRestart) {
            QVERIFY(rig.receiver().comeBack());
            QVERIFY(rig.connectReceiver());
            errors.clear();
            rig.receiver().hangUp();
            QTRY_COMPARE(velt::test::spyTexts(errors).filter(QStringLiteral("Receiver: ")).size(), 1);
        }
    }

    // Rows of pure tables share one rig (see SharedRig).
    void init() { shared.keepFor(QTest::currentTestFunction()); }
    void cleanupTestCase() { shared.keepFor(""); }

    void connectingRemembersTheDevices()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        const int shifter = rig.devices().plugShifter();
        const int joystick = rig.devices().plugJoystick();
        QSignalSpy wheelSignal(&c, &QuorvexController::wheelBaseConnectedChanged);
        QSignalSpy serialSignal(&c, &QuorvexController::serialConnectedChanged);

        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        QVERIFY(c.connectShifter(rig.deviceIndex(shifter)));
        QVERIFY(c.connectHeliJoystick(rig.deviceIndex(joystick)));

        QVERIFY(c.isSerialConnected() && c.isWheelBaseConnected() && c.isPedalsConnected()
            && c.isShifterConnected() && c.isHeliJoystickConnected());
        QCOMPARE(serialSignal.count(), 1);
        QCOMPARE(serialSignal.at(0).at(0).toBool(), true);
        QCOMPARE(c.serialPortName(), rig.transmitter().portName());
        QVERIFY(!wheelSignal.isEmpty());
        QCOMPARE(wheelSignal.last().at(0).toBool(), true);
        QCOMPARE(c.wheelBaseName(), QStringLiteral("Virtual Wheel"));
        QCOMPARE(c.heliJoystickName(), QStringLiteral("Virtual Joystick"));

        // The car's devices and the transmitter are written to the file at once.
        const quorvex::DeviceConnections saved = rig.savedProfile().deviceConnections;
        QCOMPARE(saved.portName, rig.transmitter().portName());
        QCOMPARE(saved.baudRate, quorvex::devicecontract::transmitter::BaudRate);
        QCOMPARE(saved.wheelBase.productName, QStringLiteral("Virtual Wheel"));
        const QString wheelGuid = saved.wheelBase.instanceGuid;
        QVERIFY2(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
                     .match(wheelGuid)
                     .hasMatch(),
            qPrintable(wheelGuid));
        QCOMPARE(QUuid::fromString(wheelGuid), rig.devices().backend().spec(wheel).instanceId);
        QVERIFY(!saved.wheelBase.hasCustomAxisMapping);
        // The file keeps only a custom mapping; the record holds the automatic one.
        QCOMPARE(rig.profiles().deviceConnections().wheelBase.axisMapping,
            InputDevice::guessAxisMapping(QStringLiteral("Virtual Wheel")));
        QCOMPARE(saved.pedals.productName, QStringLiteral("Virtual Pedals"));
        QCOMPARE(saved.shifter.productName, QStringLiteral("Virtual Shifter"));
        QCOMPARE(saved.shifter.shifterMapping, quorvex::ShifterMapping());
        QVERIFY(!saved.shifter.hasCustomShifterMapping);

        // The helicopter's devices are kept in memory until the next save.
        const DeviceConfig heli = c.helicopterConfig().joystickDevice;
        QCOMPARE(heli.productName, QStringLiteral("Virtual Joystick"));
        QCOMPARE(QUuid::fromString(heli.instanceGuid), rig.devices().backend().spec(joystick).instanceId);
        QVERIFY(rig.savedProfile().helicopterConfig.joystickDevice.productName.isEmpty());

        // Disconnecting forgets nothing.
        c.disconnectWheelBase();
        QVERIFY(!c.isWheelBaseConnected());
        QCOMPARE(wheelSignal.last().at(0).toBool(), false);
        QCOMPARE(rig.savedProfile().deviceConnections.wheelBase.instanceGuid, wheelGuid);
    }

    void connectFailures_data()
    {
        QTest::addColumn<Role>("role");
        QTest::addColumn<bool>("inputSystemFails"); // else the device index is not attached
        QTest::addColumn<QString>("message");

        const struct {
            Role role;
            const char* name;
            const char* word;
        } roles[] = {
            {Role::WheelBase, "wheel base", "wheel base"},
            {Role::Pedals, "pedals", "pedals"},
            {Role::Shifter, "shifter", "shifter"},
            {Role::Joystick, "joystick", "joystick"},
            {Role::Throttle, "throttle", "throttle"},
            {Role::HeliPedals, "helicopter pedals", "pedals"},
        };
        for (const auto& r : roles) {
            QTest::addRow("%s, input system", r.name)
                << r.role << true << QStringLiteral("Failed to initialize input system for %1").arg(r.word);
            QTest::addRow("%s, no such device", r.name)
                << r.role << false << QStringLiteral("Failed to open %1 device").arg(r.word);
        }
    }

    void connectFailures()
    {
        QFETCH(Role, role);
        QFETCH(bool, inputSystemFails);
        QFETCH(QString, message);

        ControllerRig rig;
        QuorvexController& c = rig.controller();
        const int device = rig.devices().plugWheel();
        int index = rig.deviceIndex(device);
        if (inputSystemFails)
            rig.devices().backend().failNext(device, Call::Initialise, quorvex::joyresult::Fail);
        else
            index = 5;
        const quorvex::Profile before = rig.savedProfile();
        const quorvex::HelicopterConfig heliBefore = c.helicopterConfig();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        QVERIFY(!connectRole(c, role, index));

        QCOMPARE(texts(errors), QStringList {message});
        QVERIFY(!roleDevice(c, role)->isConnected());
        QCOMPARE(rig.savedProfile(), before);
        QCOMPARE(c.helicopterConfig(), heliBefore);
    }

    void findDeviceIndex_data()
    {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("expected"); // plug position: 0 alpha, 1 wheel, 2 its twin; -1 none

        const QString unknown = QStringLiteral("{6F1C2A10-0000-4000-8000-0000000000FF}");
        QTest::newRow("instance id") << QuorvexController::guidText(kIdWheel) << QString() << 1;
        QTest::newRow("instance id in lower case") << kIdWheel.toString() << QString() << 1;
        QTest::newRow("instance id before the product name")
            << QuorvexController::guidText(kIdWheelTwin) << QStringLiteral("Virtual Wheel") << 2;
        QTest::newRow("unknown id: product name ignoring case")
            << unknown << QStringLiteral("VIRTUAL WHEEL") << 1;
        QTest::newRow("unknown id and no product name") << unknown << QString() << -1;
        QTest::newRow("id that does not parse: product name")
            << QStringLiteral("not a guid") << QStringLiteral("wheel alpha") << 0;
        QTest::newRow("product not attached") << QString() << QStringLiteral("Other Wheel") << -1;
        QTest::newRow("nothing to find it by") << QString() << QString() << -1;
    }

    void findDeviceIndex()
    {
        QFETCH(QString, guid);
        QFETCH(QString, product);
        QFETCH(int, expected);

        ControllerRig& rig = shared.get(ControllerRig::fastTiming(), [](ControllerRig& r) {
            r.devices().plug(wheelSpec(QStringLiteral("Wheel Alpha"), kIdAlpha));
            r.devices().plug(wheelSpec(QStringLiteral("Virtual Wheel"), kIdWheel));
            r.devices().plug(wheelSpec(QStringLiteral("Virtual Wheel"), kIdWheelTwin));
        });
        QuorvexController& c = rig.controller();
        const int plugged[] = {0, 1, 2}; // in plug order
        DeviceConfig config;
        config.instanceGuid = guid;
        config.productName = product;

        QCOMPARE(c.findDeviceIndex(config), expected < 0 ? -1 : rig.deviceIndex(plugged[expected]));
    }

    // At the next start the remembered devices are found again even when one
    // sits on another USB port (a new instance id) and reports its product
    // name in other letter case.
    void foundAgainAtStart()
    {
        ControllerRig rig;
        const int wheel = rig.devices().plug(wheelSpec(QStringLiteral("Virtual Wheel"), kIdWheel));
        const int pedals = rig.devices().plugPedals();
        rig.devices().plugShifter();
        {
            QuorvexController& c = rig.controller();
            QVERIFY(rig.connectTransmitter());
            QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
            QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        }
        rig.destroyController();
        rig.devices().unplug(wheel);
        rig.devices().plug(
            wheelSpec(QStringLiteral("Virtual Wheel (port 2)"), kIdMoved, QStringLiteral("VIRTUAL WHEEL")));

        QuorvexController& c = rig.controller();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        c.autoConnectDevices();

        QVERIFY(c.isSerialConnected());
        QVERIFY(c.isWheelBaseConnected());
        QCOMPARE(c.wheelBaseName(), QStringLiteral("Virtual Wheel (port 2)"));
        QVERIFY(c.isPedalsConnected());
        QVERIFY(!c.isShifterConnected()); // never connected, so not remembered
        QVERIFY(errors.isEmpty());
        const quorvex::DeviceConnections saved = rig.savedProfile().deviceConnections;
        QCOMPARE(saved.wheelBase.instanceGuid, QuorvexController::guidText(kIdMoved));
        QCOMPARE(saved.wheelBase.productName, QStringLiteral("VIRTUAL WHEEL"));

        // What is open already is left alone; a port that is not listed is
        // not tried.
        c.disconnectSerial();
        rig.transmitter().hangUp();
        QSignalSpy wheelSignal(&c, &QuorvexController::wheelBaseConnectedChanged);
        c.autoConnectDevices();
        QVERIFY(wheelSignal.isEmpty());
        QVERIFY(!c.isSerialConnected());
        QVERIFY(errors.isEmpty());
    }

    void savedMappingFollowsTheProduct_data()
    {
        QTest::addColumn<Role>("role");
        QTest::addColumn<QString>("savedProduct");
        QTest::addColumn<bool>("savedCustom");
        QTest::addColumn<bool>("applied");

        QTest::newRow("wheel base, same product") << Role::WheelBase << "Virtual Wheel" << true << true;
        QTest::newRow("wheel base, other product") << Role::WheelBase << "Other Wheel" << true << false;
        QTest::newRow("wheel base, product in other case")
            << Role::WheelBase << "virtual wheel" << true << false;
        QTest::newRow("wheel base, no custom mapping")
            << Role::WheelBase << "Virtual Wheel" << false << false;
        QTest::newRow("pedals, other product") << Role::Pedals << "Other Pedals" << true << false;
        QTest::newRow("pedals, same product") << Role::Pedals << "Virtual Pedals" << true << true;
        QTest::newRow("shifter, same product") << Role::Shifter << "Virtual Shifter" << true << true;
        QTest::newRow("shifter, other product") << Role::Shifter << "Other Shifter" << true << false;
    }

    void savedMappingFollowsTheProduct()
    {
        QFETCH(Role, role);
        QFETCH(QString, savedProduct);
        QFETCH(bool, savedCustom);
        QFETCH(bool, applied);

        ControllerRig rig;
        QuorvexController& c = rig.controller();
        quorvex::AxisMapping custom;
        custom.map = {3, 2, 1, 0};
        custom.inverted = {true, false, true, false};
        custom.presetName = QStringLiteral("Mine");
        quorvex::ShifterMapping customShifter;
        customShifter.buttonIndex = {9, 8, 7, 6, 5, 4, 3, 2, 1};

        DeviceConfig record;
        record.productName = savedProduct;
        record.axisMapping = custom;
        record.hasCustomAxisMapping = savedCustom;
        record.shifterMapping = customShifter;
        record.hasCustomShifterMapping = savedCustom;
        int device = -1;
        switch (role) {
        case Role::WheelBase:
            rig.profiles().setWheelBaseDevice(record);
            device = rig.devices().plugWheel();
            break;
        case Role::Pedals:
            rig.profiles().setPedalsDevice(record);
            device = rig.devices().plugPedals();
            break;
        default:
            rig.profiles().setShifterDevice(record);
            device = rig.devices().plugShifter();
            break;
        }

        QVERIFY(connectRole(c, role, rig.deviceIndex(device)));

        const quorvex::DeviceConnections saved = rig.savedProfile().deviceConnections;
        if (role == Role::Shifter) {
            const quorvex::ShifterMapping expected = applied ? customShifter : quorvex::ShifterMapping();
            QCOMPARE(c.shifterMapping(), expected);
            QCOMPARE(saved.shifter.shifterMapping, expected);
            QCOMPARE(saved.shifter.hasCustomShifterMapping, applied);
            return;
        }
        InputDevice* input = roleDevice(c, role);
        const quorvex::DeviceConnections inStore = rig.profiles().deviceConnections();
        const DeviceConfig& entry = role == Role::WheelBase ? inStore.wheelBase : inStore.pedals;
        const DeviceConfig& written = role == Role::WheelBase ? saved.wheelBase : saved.pedals;
        const quorvex::AxisMapping expected =
            applied ? custom : InputDevice::guessAxisMapping(input->info().productName);
        QCOMPARE(input->axisMapping(), expected);
        QCOMPARE(entry.axisMapping, expected);
        QCOMPARE(written.hasCustomAxisMapping, applied);
        QCOMPARE(written.productName, input->info().productName);
    }

    void transmitterDropReconnects()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QVERIFY(rig.connectTransmitter());
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        QSignalSpy connected(&c, &QuorvexController::serialConnectedChanged);
        QSignalSpy lost(&c, &QuorvexController::transmitPathLost);
        const int listingsBefore = rig.portListings();

        rig.transmitter().hangUp();
        QTRY_VERIFY(!c.isSerialConnected());
        QCOMPARE(texts(lost), QStringList {"transmitter connection lost"});
        // Unplugged: each attempt looks for the port and does not find it.
        QTRY_VERIFY(rig.portListings() >= listingsBefore + 3);
        QVERIFY(!c.isSerialConnected());

        QVERIFY(rig.transmitter().comeBack());
        QTRY_VERIFY(c.isSerialConnected());
        QCOMPARE(connected.count(), 2);
        QCOMPARE(connected.at(1).at(0).toBool(), true);
        // The port's own error about the hang-up is not shown while reconnecting.
        QVERIFY2(errors.isEmpty(), qPrintable(texts(errors).join('\n')));

        // Reconnected for real: bytes reach the transmitter again, and the
        // attempts have stopped.
        QCOMPARE(c.serialWrite(QByteArray("PING\n")), 5);
        QTRY_COMPARE(withoutKeepalives(rig.transmitter().commandTexts()), QList<QByteArray> {"PING"});
        const int listingsAfter = rig.portListings();
        QSignalSpy polls(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(polls.count() >= 10);
        QCOMPARE(rig.portListings(), listingsAfter);
    }

    // A transmitter lost while nothing is sent: one message in the user's
    // words, at once when no reconnect will try (the profile names no port),
    // else only when the reconnect gives up. The port's own error text (an
    // errno text) is never the message.
    void transmitterLostWhileIdle_data()
    {
        QTest::addColumn<bool>("portInProfile");
        QTest::addColumn<QStringList>("atOnce");
        QTest::newRow("port in the profile") << true << QStringList();
        QTest::newRow("no port in the profile")
            << false
            << QStringList {"Lost connection to the ZEL Transmitter. Check "
                            "the USB cable and press Connect."};
    }

    void transmitterLostWhileIdle()
    {
        QFETCH(bool, portInProfile);
        QFETCH(QStringList, atOnce);
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QVERIFY(rig.connectTransmitter());
        if (!portInProfile)
            rig.profiles().setBridgeConnection(QString(), 115200);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        rig.transmitter().hangUp();
        QTRY_VERIFY(!c.isSerialConnected());
        QSignalSpy polls(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(polls.count() >= 5);
        QCOMPARE(texts(errors), atOnce);
        if (portInProfile) {
            QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
            QCOMPARE(texts(errors), QStringList {kGiveUp});
        }

        // A failed open of the user's own is still told as the system says it.
        errors.clear();
        QVERIFY(!c.connectSerial(QStringLiteral("/dev/nonexistent-velt-port"), 115200));
        QCOMPARE(errors.count(), 1);
        QVERIFY(!texts(errors).first().startsWith(QStringLiteral("Lost connection")));
    }

    void transmitterGivesUpAfterTheLastAttempt()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QVERIFY(rig.connectTransmitter());
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        const int listingsBefore = rig.portListings();

        rig.transmitter().hangUp();

        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
        QCOMPARE(texts(errors), QStringList {kGiveUp});
        // Attempts 1 to 19 look for the port; the 20th gives up.
        const int attempts = ControllerRig::fastTiming().reconnectAttempts;
        QCOMPARE(rig.portListings() - listingsBefore, attempts - 1);

        // Given up for good: a device that comes back now waits for the user.
        QVERIFY(rig.transmitter().comeBack());
        QSignalSpy polls(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(polls.count() >= 10);
        QVERIFY(!c.isSerialConnected());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(rig.portListings() - listingsBefore, attempts - 1);
    }

    void noReconnectAfterTheUserDisconnects()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QVERIFY(rig.connectTransmitter());
        QSignalSpy lost(&c, &QuorvexController::transmitPathLost);

        c.disconnectSerial();
        QVERIFY(!c.isSerialConnected());
        rig.transmitter().hangUp();
        QVERIFY(rig.transmitter().comeBack());
        const int listingsBefore = rig.portListings();
        QSignalSpy polls(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(polls.count() >= 10);
        QVERIFY(!c.isSerialConnected());
        QCOMPARE(rig.portListings(), listingsBefore);
        QVERIFY(lost.isEmpty());

        // The start-up reconnection still finds the remembered port, and
        // after it a drop is retried again.
        c.autoConnectDevices();
        QVERIFY(c.isSerialConnected());
        rig.transmitter().hangUp();
        QTRY_VERIFY(!c.isSerialConnected());
        QVERIFY(rig.transmitter().comeBack());
        QTRY_VERIFY(c.isSerialConnected());
    }

    // A connect that cannot work is refused with its reason before anything
    // is closed, asked once with a reply wanted and once as the window asks
    // (the reason told through errorOccurred): the transmitter and the
    // receiver stay open, a driving car drives on, nothing is stored.
    void connectThatCannotWorkIsRefused_data()
    {
        QTest::addColumn<bool>("asTransmitter"); // else as the receiver
        QTest::addColumn<QString>("port"); // "tx", "rx", or "rx terminal": its device by another path
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<bool>("driving");
        QTest::addColumn<QString>("reason"); // %1: the port's name

        const QString txBaud =
            QStringLiteral("Baud rate %1 is not supported: the ZEL Transmitter runs at 115200 baud.");
        const QString rxBaud =
            QStringLiteral("Baud rate %1 is not supported: the ZEL Receiver runs at 115200 baud.");
        const QString rxHeld = QStringLiteral(
            "%1 is the ZEL Receiver's port. Choose the ZEL Transmitter's port, or disconnect the receiver "
            "first.");
        const QString txHeld = QStringLiteral(
            "%1 is the ZEL Transmitter's port. Choose the ZEL Receiver's port, or disconnect the "
            "transmitter first.");
        for (const bool driving : {false, true}) {
            const char* when = driving ? "car driving" : "idle";
            QTest::addRow("transmitter's open port at 0 baud, %s", when)
                << true << "tx" << 0 << driving << txBaud.arg(0);
            QTest::addRow("transmitter's open port at -115200 baud, %s", when)
                << true << "tx" << -115200 << driving << txBaud.arg(-115200);
            QTest::addRow("transmitter's open port at 12345 baud, %s", when)
                << true << "tx" << 12345 << driving << txBaud.arg(12345);
            QTest::addRow("receiver's port as the transmitter's, %s", when)
                << true << "rx" << 115200 << driving << rxHeld;
            QTest::addRow("receiver's terminal as the transmitter's, %s", when)
                << true << "rx terminal" << 115200 << driving << rxHeld;
            QTest::addRow("receiver's open port at 0 baud, %s", when)
                << false << "rx" << 0 << driving << rxBaud.arg(0);
            QTest::addRow("transmitter's port as the receiver's, %s", when)
                << false << "tx" << 115200 << driving << txHeld;
        }
    }

    void connectThatCannotWorkIsRefused()
    {
        QFETCH(bool, asTransmitter);
        QFETCH(QString, port);
        QFETCH(int, baudRate);
        QFETCH(bool, driving);
        QFETCH(QString, reason);

        ControllerRig rig;
        QuorvexController& c = rig.controller();
        velt::test::TransmitterSimulator& tx = rig.transmitter();
        QVERIFY(rig.connectTransmitter());
        QVERIFY(rig.connectReceiver());
        std::array<int, 16> channels {};
        if (driving) {
            QVERIFY(driveCar(rig));
            QTRY_VERIFY(tx.rcFrames().size() >= 5);
            channels = tx.rcFrames().last().channels;
        }
        const QString name = port == QLatin1String("tx") ? tx.portName()
            : port == QLatin1String("rx")                ? rig.receiver().portName()
                                                         : rig.receiver().pty().slavePath();
        reason.replace(QStringLiteral("%1"), name);
        const quorvex::Profile before = rig.savedProfile();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        QSignalSpy txConnected(&c, &QuorvexController::serialConnectedChanged);
        QSignalSpy rxConnected(&c, &QuorvexController::receiverConnectedChanged);
        QSignalSpy lost(&c, &QuorvexController::transmitPathLost);
        QSignalSpy running(&c, &QuorvexController::runningChanged);
        const qsizetype frames = tx.rcFrames().size();

        // Pressed twice, as the window connects: the reason is told through
        // errorOccurred. The API's connect is handed it instead.
        for (int press = 0; press < 2; ++press)
            QVERIFY(!(asTransmitter ? c.connectSerial(name, baudRate) : c.connectReceiver(name, baudRate)));
        QCOMPARE(texts(errors), QStringList({reason, reason}));
        if (asTransmitter) {
            QString said;
            QVERIFY(!c.connectSerial(name, baudRate, &said));
            QCOMPARE(said, reason);
            QCOMPARE(errors.size(), 2);
        }

        QVERIFY(txConnected.isEmpty());
        QVERIFY(rxConnected.isEmpty());
        QCOMPARE(c.serialPortName(), tx.portName());
        QCOMPARE(c.receiverPortName(), rig.receiver().portName());
        QVERIFY(lost.isEmpty());
        QVERIFY(running.isEmpty());
        QCOMPARE(c.isRunning(), driving);
        QCOMPARE(rig.savedProfile(), before);
        // The same link carries on: the frames of the drive, and what is written.
        if (driving) {
            QTRY_VERIFY(tx.rcFrames().size() >= frames + 20);
            QVERIFY(tx.rcFrames().last().channels == channels);
        }
        QCOMPARE(c.serialWrite(QByteArray("PING\n")), 5);
        QTRY_VERIFY(tx.commandTexts().contains("PING"));
        QVERIFY(!tx.commandTexts().contains("STOP"));
        QCOMPARE(c.receiverWrite(QByteArray("VER\n")), 4);
        QTRY_VERIFY(rig.receiver().commandTexts().contains("VER"));
    }

    // A connect to the transmitter's port already open keeps the link as it
    // is and is remembered as any connect: a profile made active since then
    // has its port, and with it the automatic reconnect.
    void connectToTheOpenPortIsRemembered()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        quorvex::ProfileManager& profiles = rig.profiles();
        QVERIFY(rig.connectTransmitter());
        const QString other = profiles.createProfile(QStringLiteral("Second"));
        QVERIFY(profiles.setActiveProfile(other));
        QVERIFY(rig.savedProfile().deviceConnections.portName.isEmpty());
        QSignalSpy connected(&c, &QuorvexController::serialConnectedChanged);

        for (int press = 0; press < 2; ++press)
            QVERIFY(c.connectSerial(rig.transmitter().portName(), 115200));
        QVERIFY(connected.isEmpty());
        const quorvex::DeviceConnections saved = rig.savedProfile().deviceConnections;
        QCOMPARE(saved.portName, rig.transmitter().portName());
        QCOMPARE(saved.baudRate, 115200);

        rig.transmitter().hangUp();
        QTRY_VERIFY(!c.isSerialConnected());
        QVERIFY(rig.transmitter().comeBack());
        QTRY_VERIFY(c.isSerialConnected());
        QCOMPARE(c.serialPortName(), rig.transmitter().portName());
    }

    void receiverPort()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        const quorvex::DeviceConnections before = rig.savedProfile().deviceConnections;
        QSignalSpy connected(&c, &QuorvexController::receiverConnectedChanged);

        QVERIFY(rig.connectReceiver());
        QVERIFY(c.isReceiverConnected());
        QCOMPARE(c.receiverPortName(), rig.receiver().portName());
        QCOMPARE(c.receiverWrite(QByteArray("VER\n")), 4);
        QTRY_COMPARE(rig.receiver().commandTexts(), QList<QByteArray> {"VER"});

        // A connect to the port already open keeps it, and what the receiver
        // is in the middle of saying.
        QSignalSpy lines(&c, &QuorvexController::receiverDataReceived);
        rig.receiver().send("VERSION 4.");
        QTest::qWait(100);
        QVERIFY(rig.connectReceiver());
        rig.receiver().send("2\n");
        QTRY_VERIFY(velt::test::spyTexts(lines).contains(QStringLiteral("VERSION 4.2")));
        QCOMPARE(connected.count(), 1);

        c.disconnectReceiver();
        QVERIFY(!c.isReceiverConnected());
        QCOMPARE(c.receiverWrite(QByteArray("VER\n")), -1);
        QCOMPARE(connected.count(), 2);
        QCOMPARE(rig.savedProfile().deviceConnections, before);

        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        QVERIFY(!c.connectReceiver(QStringLiteral("/nonexistent/ttyNONE"), 115200));
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("Receiver: ")));
    }

    void gpioUartIsNotAvailable()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        QVERIFY(!QuorvexController::isGpioUartAvailable());
        QVERIFY(!c.connectGpioUart(QStringLiteral("/dev/ttyAMA0")));
        QVERIFY(!c.connectGpioUart(115200));

        const QString message = QStringLiteral("GPIO UART is not available on this system");
        QCOMPARE(texts(errors), QStringList({message, message}));
        QVERIFY(!c.isSerialConnected());
        QVERIFY(c.gpioUartError().isEmpty());
    }

private:
    velt::test::SharedRig shared;
};

VELT_TEST_MAIN(TestDeviceConnections)
#include "tst_deviceconnections.moc"
