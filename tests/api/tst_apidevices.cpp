// Devices and inputs over the API, with the transmitter simulator and the
// virtual game controllers behind a real server.

#include "support/testmain.h"

#include "api/wsdevicehandler.h"
#include "api/wshelicopterhandler.h"
#include "api/wsinputhandler.h"
#include "apijson.h"
#include "apirig.h"
#include "controller/quorvexcontroller.h"
#include "support/ptypair.h"
#include "support/refusedrequests.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <functional>

using quorvex::JoyAxis;
using velt::test::ApiClient;
using velt::test::ApiRig;
using velt::test::containsJson;
using velt::test::dataOf;
using velt::test::json;

namespace {

// The rig with both handlers of this test.
struct DeviceApi {
    // Each test builds its own DeviceApi as a local, so each data row starts with its own rig. The
    // references that client() and rig() hand out belong to this member and must not outlive the
    // struct.
    ApiRig api;
    // Both handlers are registered in the constructor, so they are in place before a test can call
    // client() and send its first request. A test that needs a further handler adds it itself,
    // before it sends anything.
    DeviceApi()
    {
        api.addHandler<quorvex::WsDeviceHandler>();
        api.addHandler<quorvex::WsInputHandler>();
    }
    ApiClient& client() { return api.client(); }
    velt::test::ControllerRig& rig() { return api.rig(); }
    // Takes the number a plug call returned, not a list position: deviceIndex() looks the position
    // up at the moment of the call, so connecting again after a replug uses the current one. The
    // role becomes part of the event name, so "shifter" sends action_connect_shifter. Nothing is
    // checked here; the caller has to look at "success" in the reply.
    QJsonObject connect(const char* role, int device)
    {
        return client().request(QStringLiteral("action_connect_%1").arg(QLatin1String(role)),
            {{"deviceIndex", rig().deviceIndex(device)}});
    }
};

} // namespace

class TestApiDevices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One session played in order, where later steps lean on earlier ones: the status replies need
    // the connects before them, and the auto-connect at the end can only bring back what was
    // connected here. Moving a step changes what the following ones should see.
    void listsAndConnects()
    {
        DeviceApi t;
        const int wheel = t.rig().devices().plugWheel();
        const int shifter = t.rig().devices().plugShifter();
        ApiClient& client = t.client();

        const QJsonObject ports = dataOf(client.request("get_serial_ports"));
        QCOMPARE(ports.value("isLinuxGpioMode"), QJsonValue(false));
        const QString txPort = t.rig().transmitter().portName();
        // The simulator's port is searched for by name instead of being expected at a position, so
        // the list may hold other ports too. Every entry must still say that it is not a GPIO
        // UART.
        bool listed = false;
        for (const QJsonValue& p : ports.value("ports").toArray()) {
            listed |= p.toObject().value("name").toString() == txPort;
            QCOMPARE(p.toObject().value("isGpioUart"), QJsonValue(false));
        }
        // This also catches an empty port list, for which the loop above would check nothing at
        // all.
        QVERIFY(listed);

        // Exactly the two plugged controllers are expected, in the order they were plugged: the
        // wheel at index 0 and the shifter at index 1. Only the wheel reports force feedback.
        const QJsonArray devices = dataOf(client.request("get_input_devices")).value("devices").toArray();
        QCOMPARE(devices.size(), 2);
        const QJsonObject first = devices.at(0).toObject();
        QCOMPARE(first.value("index"), QJsonValue(0));
        QCOMPARE(first.value("name"), QJsonValue("Virtual Wheel"));
        QCOMPARE(first.value("numButtons"), QJsonValue(24));
        QCOMPARE(first.value("numPovs"), QJsonValue(1));
        QCOMPARE(first.value("supportsFfb"), QJsonValue(true));
        QCOMPARE(devices.at(1).toObject().value("supportsFfb"), QJsonValue(false));

        // The whole reply object is compared here and in the status checks below, so a field that
        // is added, renamed or dropped fails the test, not just a wrong value.
        QCOMPARE(client.request("action_connect_transmitter", {{"port", txPort}}),
            json(R"({"event":"action_connect_transmitter","success":true,"isGpioUart":false})"));
        QCOMPARE(dataOf(client.request("get_transmitter_status")),
            QJsonObject({{"connected", true}, {"portName", txPort}, {"deviceName", "ZEL Transmitter"},
                {"isGpioUart", false}, {"isLinuxGpioMode", false}}));
        QCOMPARE(t.connect("wheelbase", wheel).value("success"), QJsonValue(true));
        QCOMPARE(dataOf(client.request("get_wheelbase_status")),
            QJsonObject({{"connected", true}, {"deviceName", "Virtual Wheel"}}));
        // The pedals are left out on purpose of the sequence: a role that was not connected
        // answers its status request with false and an empty name, not with an error.
        QCOMPARE(t.connect("shifter", shifter).value("success"), QJsonValue(true));
        QCOMPARE(dataOf(client.request("get_pedals_status")),
            QJsonObject({{"connected", false}, {"deviceName", ""}}));
        QCOMPARE(dataOf(client.request("get_app_mode")), QJsonObject({{"mode", "pc"}}));

        // What was connected is remembered: the auto-connect brings it back.
        client.request("action_disconnect_transmitter");
        // The shifter stays connected here. The auto-connect must therefore report true both for
        // the two devices it reopens and for one that was open all along, false for the pedals
        // that were never connected, and still succeed as a whole.
        client.request("action_disconnect_wheelbase");
        QCOMPARE(client.request("action_auto_connect"), json(R"({"event":"action_auto_connect","success":true,
                     "data":{"transmitter":true,"wheelbase":true,"pedals":false,"shifter":true}})"));
    }

    void connectFailures_data()
    {
        // Both columns hold complete JSON texts. The request is sent as written, so a row can
        // leave out "data" or give a field the wrong type, and the reply is parsed and compared as
        // a whole.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");

        QTest::newRow("pedals without an index") << R"({"event":"action_connect_pedals"})"
                                                 << R"({"event":"action_connect_pedals","success":false,
                    "message":"Missing or invalid 'deviceIndex' parameter"})";
        // A whole number below zero gets the same message as a missing index, while the text in
        // the next row gets a message of its own about the type.
        QTest::newRow("negative index") << R"({"event":"action_connect_wheelbase","data":{"deviceIndex":-2}})"
                                        << R"({"event":"action_connect_wheelbase","success":false,
                    "message":"Missing or invalid 'deviceIndex' parameter"})";
        QTest::newRow("index as text") << R"({"event":"action_connect_shifter","data":{"deviceIndex":"0"}})"
                                       << R"({"event":"action_connect_shifter","success":false,
                    "message":"'deviceIndex' must be a whole number"})";
        // The test plugs one wheel, so the list holds index 0 only. The request is well formed and
        // fails at the connecting step, which is why the message names the index.
        QTest::newRow("index beyond the list")
            << R"({"event":"action_connect_pedals","data":{"deviceIndex":9}})"
            << R"({"event":"action_connect_pedals","success":false,
                    "message":"Failed to connect pedals at index 9"})";
        QTest::newRow("transmitter without a port")
            << R"({"event":"action_connect_transmitter"})"
            << R"({"event":"action_connect_transmitter","success":false,
                    "message":"Missing 'port' parameter"})";
        // A client names only ports the program lists, never a path of its own.
        QTest::newRow("a path as the transmitter port")
            << R"({"event":"action_connect_transmitter","data":{"port":"/dev/null"}})"
            << R"({"event":"action_connect_transmitter","success":false,"isGpioUart":false,
                    "message":"Failed to connect to /dev/null"})";
        QTest::newRow("a relative path")
            << R"({"event":"action_connect_transmitter","data":{"port":"../../dev/zero"}})"
            << R"({"event":"action_connect_transmitter","success":false,"isGpioUart":false,
                    "message":"Failed to connect to ../../dev/zero"})";
        // Replies about the receiver carry no "isGpioUart" field. The transmitter's failures do
        // carry it, but only once a port was given: the row without a port has none either.
        QTest::newRow("receiver without a port") << R"({"event":"action_connect_receiver"})"
                                                 << R"({"event":"action_connect_receiver","success":false,
                    "message":"Missing 'port' parameter"})";
        QTest::newRow("a path as the receiver port")
            << R"({"event":"action_connect_receiver","data":{"port":"/dev/tty"}})"
            << R"({"event":"action_connect_receiver","success":false,
                    "message":"Failed to connect receiver to /dev/tty"})";
        // %1: a terminal that would open, but that the program does not list.
        QTest::newRow("an unlisted terminal as the transmitter port")
            << R"({"event":"action_connect_transmitter","data":{"port":"%1"}})"
            << R"({"event":"action_connect_transmitter","success":false,"isGpioUart":false,
                    "message":"Failed to connect to %1"})";
        QTest::newRow("an unlisted terminal as the receiver port")
            << R"({"event":"action_connect_receiver","data":{"port":"%1"}})"
            << R"({"event":"action_connect_receiver","success":false,
                    "message":"Failed to connect receiver to %1"})";
        // Disconnecting is answered with success even when nothing was open, so a client can send
        // it without asking for the status first.
        QTest::newRow("disconnecting what is not connected")
            << R"({"event":"action_disconnect_transmitter"})"
            << R"({"event":"action_disconnect_transmitter","success":true})";
    }

    void connectFailures()
    {
        QFETCH(QString, request);
        QFETCH(QString, reply);
        DeviceApi t;
        // With a wheel at index 0, the row that sends "0" as text names a device that exists, so
        // it can only be refused for the type. The row with index 9 likewise fails for being past
        // the end, not because the list is empty.
        t.rig().devices().plugWheel();
        // The terminal pair is a local of the test and has to stay alive until the request was
        // answered, as the rows with %1 point at its path.
        velt::test::PtyPair unlisted(QStringLiteral("ttyUNLISTED"));
        QVERIFY(unlisted.isUp());
        // The path must exist, otherwise those rows would be refused for a missing file and would
        // prove nothing about ports that are not listed.
        QVERIFY(QFile::exists(unlisted.slavePath()));
        // The path is known only at run time. A plain replace leaves the rows without %1
        // untouched, and request and expected reply get the same path.
        request.replace(QStringLiteral("%1"), unlisted.slavePath());
        reply.replace(QStringLiteral("%1"), unlisted.slavePath());
        QCOMPARE(t.client().sendText(request), json(reply));
        // The reply alone could claim a failure while a port was opened, so the controller is
        // asked directly. This holds for the disconnect row as well, where nothing was connected
        // to begin with.
        QVERIFY(!t.api.controller().isSerialConnected());
        QVERIFY(!t.api.controller().isReceiverConnected());
    }

    // A request the device handler cannot take as it is, or a connect that
    // cannot work, is refused with the reason, idle and with a car driving:
    // every device stays connected, the car drives on with the same
    // frames, nothing is pushed and the profile file stays as it was.
    void refusedConnectsChangeNothing_data()
    {
        // In the data, %tx and %rx stand for the ports in use.
        velt::test::addRefusedEvents("driving", "car driving",
            {
                {"transmitter, rate as text", "action_connect_transmitter",
                    R"({"port":"%tx","baudRate":"115200"})", "'baudRate' must be a whole number"},
                {"transmitter, rate a fraction", "action_connect_transmitter",
                    R"({"port":"%tx","baudRate":115200.5})", "'baudRate' must be a whole number"},
                {"transmitter, rate null", "action_connect_transmitter", R"({"port":"%tx","baudRate":null})",
                    "'baudRate' must be a whole number"},
                {"transmitter, port a number", "action_connect_transmitter", R"({"port":3})",
                    "'port' must be a string"},
                {"transmitter, port null", "action_connect_transmitter", R"({"port":null})",
                    "'port' must be a string"},
                {"transmitter, no port", "action_connect_transmitter", R"({"baudRate":115200})",
                    "Missing 'port' parameter"},
                {"transmitter, open port at 0 baud", "action_connect_transmitter",
                    R"({"port":"%tx","baudRate":0})",
                    "Baud rate 0 is not supported: the ZEL Transmitter runs at 115200 baud."},
                {"transmitter, open port at 12345 baud", "action_connect_transmitter",
                    R"({"port":"%tx","baudRate":12345})",
                    "Baud rate 12345 is not supported: the ZEL Transmitter runs at 115200 baud."},
                {"transmitter on the receiver's port", "action_connect_transmitter", R"({"port":"%rx"})",
                    "%rx is the ZEL Receiver's port. Choose the ZEL Transmitter's port, or disconnect the "
                    "receiver "
                    "first."},
                {"receiver, port a list", "action_connect_receiver", R"({"port":["%rx"]})",
                    "'port' must be a string"},
                {"receiver, rate as text", "action_connect_receiver", R"({"port":"%rx","baudRate":"fast"})",
                    "'baudRate' must be a whole number"},
                {"receiver, open port at -1 baud", "action_connect_receiver",
                    R"({"port":"%rx","baudRate":-1})",
                    "Baud rate -1 is not supported: the ZEL Receiver runs at 115200 baud."},
                {"receiver on the transmitter's port", "action_connect_receiver", R"({"port":"%tx"})",
                    "%tx is the ZEL Transmitter's port. Choose the ZEL Receiver's port, or disconnect the "
                    "transmitter first."},
                {"wheel base, index as text", "action_connect_wheelbase", R"({"deviceIndex":"1"})",
                    "'deviceIndex' must be a whole number"},
                {"pedals, index null", "action_connect_pedals", R"({"deviceIndex":null})",
                    "'deviceIndex' must be a whole number"},
                {"shifter, index a fraction", "action_connect_shifter", R"({"deviceIndex":0.5})",
                    "'deviceIndex' must be a whole number"},
                // A client's list that is out of date names entries the program does not list.
                {"wheel base, index beyond the list", "action_connect_wheelbase", R"({"deviceIndex":9})",
                    "Failed to connect wheelbase at index 9"},
                {"pedals, index beyond the list", "action_connect_pedals", R"({"deviceIndex":9})",
                    "Failed to connect pedals at index 9"},
            });
    }

    // Connects the transmitter, receiver, wheel base and pedals, starts the car when the row asks
    // for it, and takes its snapshots. Then it sends the refused request twice and compares
    // connections, port names, running state, frames, pushes and the profile file with what was
    // there before.
    void refusedConnectsChangeNothing()
    {
        QFETCH(QString, event);
        QFETCH(QString, data);
        QFETCH(QString, message);
        QFETCH(bool, driving);

        DeviceApi t;
        quorvex::QuorvexController& c = t.api.controller();
        velt::test::ControllerRig& rig = t.rig();
        velt::test::TransmitterSimulator& tx = rig.transmitter();
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        // Both ports are really open from here on. That is what the rows naming %tx or %rx need: a
        // refusal must come back without the open port being closed and opened again on the way.
        QVERIFY(rig.connectTransmitter() && rig.connectReceiver());
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)) && c.connectPedals(rig.deviceIndex(pedals)));
        // Filled only in the driving rows and compared only there; the idle rows leave it at zeros
        // and do not read it.
        std::array<int, 16> channels {};
        if (driving) {
            // Two ticks of the input monitor are awaited before start(), so that inputs are
            // already being processed when the car begins to drive.
            QSignalSpy monitor(&c, &quorvex::QuorvexController::inputChanged);
            QVERIFY(QTest::qWaitFor([&] { return monitor.count() >= 2; }, 10000));
            c.start();
            QVERIFY(c.isRunning());
            // The channels are taken from the fifth frame or a later one. No axis or button is
            // moved after this, so frames sent after the refusals must carry the same 16 values.
            QVERIFY(QTest::qWaitFor([&] { return tx.rcFrames().size() >= 5; }, 10000));
            channels = tx.rcFrames().last().channels;
        }
        // The loop runs over pointers so that both strings are changed in place. The expected
        // message needs the real port names just as the request does, since some refusals quote
        // the port.
        for (QString* text : {&data, &message}) {
            text->replace(QStringLiteral("%tx"), tx.portName());
            text->replace(QStringLiteral("%rx"), rig.receiver().portName());
        }
        // The file is read only after the devices were connected, because a successful connect
        // records the device in the profile. A snapshot taken earlier would differ for that reason
        // alone.
        QFile file(rig.profiles().profileFilePath(rig.profiles().activeProfileId()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        file.close();
        ApiClient& client = t.client();
        client.subscribe({"event_device_disconnected"});
        // The spies are created after start(), so the change to running made by the test itself is
        // not counted and the list must stay empty.
        QSignalSpy running(&c, &quorvex::QuorvexController::runningChanged);
        QSignalSpy errors(&c, &quorvex::QuorvexController::errorOccurred);
        const qsizetype frames = tx.rcFrames().size();

        // Twice, as a client that got no answer asks again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The row's text is parsed only now, after the port names were filled in. Both
            // attempts must give the same refusal, so the first one may not leave anything behind
            // that changes the second answer.
            const QJsonObject reply = client.request(event, QJsonDocument::fromJson(data.toUtf8()).object());
            QCOMPARE(reply.value("success"), QJsonValue(false));
            QCOMPARE(reply.value("message").toString(), message);
        }

        QVERIFY(c.isSerialConnected() && c.isReceiverConnected() && c.isWheelBaseConnected()
            && c.isPedalsConnected());
        // Being connected is not enough: a connect that moved a link to another port would pass
        // the check above, so the port names are compared too.
        QCOMPARE(c.serialPortName(), tx.portName());
        QCOMPARE(c.receiverPortName(), rig.receiver().portName());
        QVERIFY(running.isEmpty());
        QCOMPARE(c.isRunning(), driving);
        if (driving) {
            // Waits for 20 frames more than were counted before the requests; with 7 frames
            // counted, it waits until there are 27. This shows that the car goes on driving, which
            // the running flag alone would not.
            QVERIFY(QTest::qWaitFor([&] { return tx.rcFrames().size() >= frames + 20; }, 10000));
            QVERIFY(tx.rcFrames().last().channels == channels);
        }
        QVERIFY(!tx.commandTexts().contains("STOP"));
        // Other errors are let through here; only one that says the car was stopped fails the
        // test, and its text is then shown in the test's output.
        for (const QList<QVariant>& error : errors)
            QVERIFY2(!error.first().toString().contains(QStringLiteral("stopped for safety")),
                qPrintable(error.first().toString()));
        QCOMPARE(client.pushes("event_device_disconnected"), QList<QJsonObject>());
        // Opened anew so that reading starts at the beginning of the file. The content is compared
        // byte for byte, so even a rewrite that only reorders the fields would be noticed.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), saved);
    }

    // A client's device index names the entry of the list the program last
    // gave out, wherever that device sits now: with a device listed before
    // it unplugged since, the connect opens the device the entry named, and
    // the reply (and the helicopter's push) name it. An entry whose device
    // has gone is refused saying the list changed, with nothing opened and
    // nothing recorded.
    void indexMeansTheListGivenOut_data()
    {
        QTest::addColumn<QString>("request"); // role for the helicopter, else the car's event
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("unplugged"); // the entry of the list unplugged since
        QTest::addColumn<QString>("message"); // empty: the entry's device opens

        // The list given out is A, B, C at 0, 1, 2. Unplugging A moves B to 0 and C to 1, yet
        // index 1 must still open Device B. A lookup in the current list would open Device C
        // instead.
        QTest::newRow("pedals, the wheel before them unplugged") << "action_connect_pedals" << 1 << 0 << "";
        QTest::newRow("shifter, the wheel before it unplugged") << "action_connect_shifter" << 2 << 0 << "";
        // The counterpart to the rows above: the device that goes sits behind the chosen one, so
        // index 0 means Device A in the old list and in the new one.
        QTest::newRow("wheel base, the last entry unplugged") << "action_connect_wheelbase" << 0 << 2 << "";
        // Once B is gone, Device C sits at index 1. The request must be refused with Device B's
        // name and must not fall through to the device that moved into its place.
        QTest::newRow("pedals, unplugged themselves")
            << "action_connect_pedals" << 1 << 1
            << "Failed to connect pedals at index 1: Device B is no longer attached (the device list "
               "changed). Ask for the device list again.";
        QTest::newRow("helicopter throttle, the joystick before it unplugged") << "throttle" << 1 << 0 << "";
        QTest::newRow("helicopter pedals, the joystick before them unplugged") << "pedals" << 2 << 0 << "";
        QTest::newRow("helicopter throttle, unplugged itself")
            << "throttle" << 1 << 1
            << "Failed to connect throttle at index 1: Device B is no longer attached (the device list "
               "changed). Ask for the device list again.";
    }

    void indexMeansTheListGivenOut()
    {
        QFETCH(QString, request);
        QFETCH(int, index);
        QFETCH(int, unplugged);
        QFETCH(QString, message);
        // The helicopter rows give a bare role, the car rows a full event name, so the prefix
        // decides which list request, connect request and record the row uses.
        const bool helicopter = !request.startsWith(QStringLiteral("action_"));

        DeviceApi t;
        t.api.addHandler<quorvex::WsHelicopterHandler>();
        quorvex::QuorvexController& c = t.api.controller();
        velt::test::ControllerRig& rig = t.rig();
        const QStringList names = {
            QStringLiteral("Device A"), QStringLiteral("Device B"), QStringLiteral("Device C")};
        int plugged[3] = {};
        // The three names differ, so a name is enough to tell which device was opened. The
        // returned numbers are kept because unplug() takes those and not list positions.
        for (int i = 0; i < 3; ++i)
            plugged[i] = rig.devices().plugJoystick(names[i]);
        // The helicopter profile is made active before the snapshots below are taken, so that they
        // describe the profile the connect request works on.
        if (helicopter)
            rig.profiles().ensureActiveForVehicleType(
                QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        const quorvex::Profile before = rig.savedProfile();
        const quorvex::HelicopterConfig heliBefore = c.helicopterConfig();
        ApiClient& client = t.client();
        client.subscribe({"event_helicopter_device_changed", "event_device_disconnected"});

        // This request is part of the scenario and not just a check: it sets the list that the
        // index refers to. It must come before the unplugging, and the list must not be asked for
        // again before the connect, or the index would mean an entry of the newer list.
        const QJsonArray listed =
            dataOf(client.request(helicopter ? "get_helicopter_devices" : "get_input_devices"))
                .value("devices")
                .toArray();
        QCOMPARE(listed.size(), 3);
        QCOMPARE(listed.at(index).toObject().value("name"), QJsonValue(names[index]));
        rig.devices().unplug(plugged[unplugged]);

        const QJsonObject reply = helicopter
            ? client.request("action_connect_helicopter_device", {{"role", request}, {"index", index}})
            : client.request(request, {{"deviceIndex", index}});
        // Gives the name of the device open in the row's role, or a null string when none is. The
        // exact comparison with "pedals" has to come before the endsWith() tests, since the
        // helicopter role "pedals" also ends in "pedals" and would be taken for the car's.
        auto openedName = [&]() -> QString {
            if (request == QLatin1String("throttle"))
                return c.isHeliThrottleConnected() ? c.heliThrottleName() : QString();
            if (request == QLatin1String("pedals"))
                return c.isHeliPedalsConnected() ? c.heliPedalsName() : QString();
            if (request.endsWith(QLatin1String("wheelbase")))
                return c.isWheelBaseConnected() ? c.wheelBaseName() : QString();
            if (request.endsWith(QLatin1String("pedals")))
                return c.isPedalsConnected() ? c.pedalsName() : QString();
            return c.isShifterConnected() ? c.shifterName() : QString();
        };

        if (!message.isEmpty()) {
            QCOMPARE(reply.value("success"), QJsonValue(false));
            QCOMPARE(reply.value("message").toString(), message);
            QCOMPARE(openedName(), QString());
            // Profile and helicopter configuration are compared as a whole, so a refused connect
            // may not record the device under another role either.
            QCOMPARE(rig.savedProfile(), before);
            QCOMPARE(c.helicopterConfig(), heliBefore);
            // A push that must not come cannot be waited for, so the test gives a mistaken one 50
            // ms to arrive before it looks.
            QTest::qWait(50);
            QCOMPARE(client.pushes("event_helicopter_device_changed"), QList<QJsonObject>());
            return;
        }
        QCOMPARE(reply.value("success"), QJsonValue(true));
        QCOMPARE(openedName(), names[index]);
        QCOMPARE(dataOf(reply),
            QJsonObject({{"device", QJsonObject({{"name", names[index]}, {"productName", names[index]}})}}));
        if (helicopter) {
            // The configuration is kept in a local because the record below is a reference into
            // it; binding that reference to a temporary's member through the choice would leave it
            // dangling.
            const quorvex::HelicopterConfig config = c.helicopterConfig();
            const quorvex::DeviceConfig& record =
                request == QLatin1String("throttle") ? config.throttleDevice : config.pedalsDevice;
            QCOMPARE(record.productName, names[index]);
            QVERIFY(client.waitForPushes("event_helicopter_device_changed"));
            QCOMPARE(dataOf(client.pushes("event_helicopter_device_changed").last()),
                QJsonObject({{"role", request}, {"connected", true}, {"name", names[index]}}));
        } else {
            // Read back from the saved profile, so this shows that the device was stored and not
            // merely opened. The local copy also keeps the reference below valid.
            const quorvex::DeviceConnections saved = rig.savedProfile().deviceConnections;
            const quorvex::DeviceConfig& record = request.endsWith(QLatin1String("wheelbase"))
                ? saved.wheelBase
                : request.endsWith(QLatin1String("pedals")) ? saved.pedals
                                                            : saved.shifter;
            QCOMPARE(record.productName, names[index]);
        }
    }

    // A port the program lists with a name of the test's choosing is opened.
    void listedPortOpens()
    {
        DeviceApi t;
        const QString rxPort = t.rig().receiver().portName();
        // The rate is given explicitly and is the one the receiver runs at, so it must be accepted
        // just like a request without a rate.
        QCOMPARE(t.client().request("action_connect_receiver", {{"port", rxPort}, {"baudRate", 115200}}),
            json(R"({"event":"action_connect_receiver","success":true})"));
        QCOMPARE(dataOf(t.client().request("get_receiver_status")),
            QJsonObject({{"connected", true}, {"portName", rxPort}, {"deviceName", "ZEL Receiver"}}));
        // The receiver is asked who it is.
        QVERIFY(QTest::qWaitFor([&] { return t.rig().receiver().commandTexts().contains("VER"); }, 10000));
    }

    // A device that drops is pushed once; connecting it (again) pushes
    // nothing.
    void lostDevicePushed()
    {
        DeviceApi t;
        const int wheel = t.rig().devices().plugWheel();
        ApiClient& client = t.client();
        // Subscribed before the first connect, so a push wrongly made by connecting would be
        // counted as well.
        client.subscribe({"event_device_disconnected"});
        QCOMPARE(t.connect("wheelbase", wheel).value("success"), QJsonValue(true));

        t.rig().devices().unplug(wheel);
        QVERIFY(client.waitForPushes("event_device_disconnected"));
        // The lost wheel fails poll after poll; it is still one drop.
        QSignalSpy ticks(&t.api.controller(), &quorvex::QuorvexController::inputChanged);
        // Three more ticks let the polling meet the missing wheel several times before the pushes
        // are counted at the end.
        QVERIFY(QTest::qWaitFor([&] { return ticks.count() >= 3; }, 10000));
        // The same wheel comes back and is connected twice: once after the loss, and once while it
        // is already open. Neither may add a push, so the list below must hold just the one from
        // the unplugging.
        t.rig().devices().replug(wheel);
        QCOMPARE(t.connect("wheelbase", wheel).value("success"), QJsonValue(true));
        QCOMPARE(t.connect("wheelbase", wheel).value("success"), QJsonValue(true));
        QCOMPARE(client.pushes("event_device_disconnected"),
            QList<QJsonObject>(
                {json(R"({"event":"event_device_disconnected","data":{"device":"wheelbase"}})")}));

        // The transmitter's disconnect is pushed before the reply.
        client.request("action_connect_transmitter", {{"port", t.rig().transmitter().portName()}});
        // Emptied so that positions count from the disconnect request: index 0 means the push
        // arrived ahead of the reply.
        client.clear();
        client.request("action_disconnect_transmitter");
        QCOMPARE(client.indexOf("event_device_disconnected"), 0);
        QCOMPARE(client.pushes("event_device_disconnected").first().value("data").toObject().value("device"),
            QJsonValue("transmitter"));
        // An unplugged receiver too.
        client.request("action_connect_receiver", {{"port", t.rig().receiver().portName()}});
        client.clear();
        // The link ends from the device's side here, without a disconnect request, and must still
        // be reported to the client.
        t.rig().receiver().hangUp();
        QVERIFY(client.waitForPushes("event_device_disconnected"));
        QCOMPARE(client.pushes("event_device_disconnected").first().value("data").toObject().value("device"),
            QJsonValue("receiver"));
    }

    // A device opened again through the controller (as the window does)
    // closes inside the opening: the client is told nothing, since the
    // device ends connected. A real drop is still pushed.
    void reopenedDeviceStaysConnected_data()
    {
        // The device name serves three purposes: it picks the branch in the test, completes the
        // status request, as in get_shifter_status, and is the value expected in the push.
        QTest::addColumn<QString>("device");
        for (const char* device : {"shifter", "wheelbase", "pedals", "transmitter", "receiver"})
            QTest::newRow(device) << QString::fromLatin1(device);
    }

    void reopenedDeviceStaysConnected()
    {
        QFETCH(QString, device);
        DeviceApi t;
        quorvex::QuorvexController& c = t.api.controller();
        velt::test::ControllerRig& rig = t.rig();
        // Opening and closing are kept as functions so that the five devices share one sequence
        // below. They call the controller directly and bypass the API, which is the case under
        // test.
        std::function<bool()> open;
        std::function<void()> close;
        if (device == QLatin1String("transmitter")) {
            open = [&] { return c.connectSerial(rig.transmitter().portName(), 115200); };
            close = [&] { c.disconnectSerial(); };
        } else if (device == QLatin1String("receiver")) {
            open = [&] { return c.connectReceiver(rig.receiver().portName(), 115200); };
            close = [&] { c.disconnectReceiver(); };
        } else if (device == QLatin1String("wheelbase")) {
            const int wheel = rig.devices().plugWheel();
            // The wheel's number is captured by value because it is a local of this branch and is
            // gone when open() runs. The controller and the rig are captured by reference, as they
            // live until the end of the test.
            open = [&, wheel] { return c.connectWheelBase(rig.deviceIndex(wheel)); };
            close = [&] { c.disconnectWheelBase(); };
        } else if (device == QLatin1String("pedals")) {
            const int pedals = rig.devices().plugPedals();
            open = [&, pedals] { return c.connectPedals(rig.deviceIndex(pedals)); };
            close = [&] { c.disconnectPedals(); };
        } else {
            // The shifter is the remaining case, so a new row in the data needs a branch of its
            // own above or it would be tested as a shifter.
            const int shifter = rig.devices().plugShifter();
            open = [&, shifter] { return c.connectShifter(rig.deviceIndex(shifter)); };
            close = [&] { c.disconnectShifter(); };
        }
        ApiClient& client = t.client();
        const QString status = QStringLiteral("get_%1_status").arg(device);
        QVERIFY(open());
        client.subscribe({"event_device_disconnected"});
        QCOMPARE(dataOf(client.request(status)).value("connected"), QJsonValue(true));

        // The second opening happens with the device still connected, which makes the controller
        // close it inside the call.
        QVERIFY(open());
        // A push made for the reopening would come before this reply.
        QCOMPARE(dataOf(client.request(status)).value("connected"), QJsonValue(true));
        QCOMPARE(client.pushes("event_device_disconnected"), QList<QJsonObject>());

        close();
        QVERIFY(client.waitForPushes("event_device_disconnected"));
        // Compared as a complete list: one push for the real drop, and none left over from the
        // reopening.
        QCOMPARE(client.pushes("event_device_disconnected"),
            QList<QJsonObject>({QJsonObject(
                {{"event", "event_device_disconnected"}, {"data", QJsonObject({{"device", device}})}})}));
    }

    void inputState()
    {
        DeviceApi t;
        const QJsonObject state = dataOf(t.client().request("get_input_state"));
        // With nothing connected, steering rests at 0, the middle of its range, while throttle,
        // brake and clutch rest at -1 and not at 0.
        QCOMPARE(state.value("steering"), QJsonValue(0));
        QCOMPARE(state.value("throttle"), QJsonValue(-1));
        QCOMPARE(state.value("brake"), QJsonValue(-1));
        QCOMPARE(state.value("clutch"), QJsonValue(-1));
        QCOMPARE(state.value("gear"), QJsonValue(0));
        QCOMPARE(state.value("pitLimiterActive"), QJsonValue(false));
        QCOMPARE(state.value("channels").toArray().size(), 16);

        // Every monitor tick is pushed to a subscriber.
        const int wheel = t.rig().devices().plugWheel();
        t.connect("wheelbase", wheel);
        t.rig().devices().setAxis(wheel, JoyAxis::X, 0.5);
        t.client().subscribe({"event_input_changed"});
        // Early pushes may still carry the old wheel position, so the wait looks at the latest one
        // each time. The axis is set to 0.5 and anything above 0.4 is accepted, which leaves room
        // for a value that is not exactly the same.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<QJsonObject> pushes = t.client().pushes("event_input_changed");
                return !pushes.isEmpty()
                    && pushes.last().value("data").toObject().value("steering").toDouble() > 0.4;
            },
            10000));
        QCOMPARE(t.client()
                     .pushes("event_input_changed")
                     .last()
                     .value("data")
                     .toObject()
                     .value("channels")
                     .toArray()
                     .size(),
            16);
    }

    void deviceErrors_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("message");

        // Both requests must refuse a bad device with the same texts, so each case is added once
        // per event. The name is matched by case: "Wheelbase" is refused although "wheelbase" is
        // valid.
        for (const char* event : {"get_raw_input_state", "get_button_states"}) {
            QTest::addRow("%s, capital letter", event)
                << event << "Wheelbase"
                << "Invalid 'device' parameter. Must be 'wheelbase', 'pedals', or 'shifter'.";
            // A null string stands for a request without the field; the test tells it apart from a
            // text and does not insert "device" at all.
            QTest::addRow("%s, missing", event)
                << event << QString()
                << "Invalid 'device' parameter. Must be 'wheelbase', 'pedals', or 'shifter'.";
            QTest::addRow("%s, shifter not connected", event) << event << "shifter"
                                                              << "shifter is not connected";
        }
    }

    void deviceErrors()
    {
        QFETCH(QString, event);
        QFETCH(QString, device);
        QFETCH(QString, message);
        DeviceApi t;
        QJsonObject data;
        // Tested with isNull() and not isEmpty(), so a row with an empty text would still send the
        // field.
        if (!device.isNull())
            data.insert("device", device);
        // These refusals have another shape than those of the connect actions: the event is
        // "error", "source" names the request, and there is no "success" field.
        QCOMPARE(t.client().request(event, data),
            QJsonObject({{"event", "error"}, {"source", event}, {"message", message}}));
    }

    // A controller with 12 buttons and one hat gives 12 and 1 entries, and
    // always eight axes.
    void rawState()
    {
        DeviceApi t;
        const int stick = t.rig().devices().plugJoystick();
        // The joystick is connected in the wheel base role: the role is the client's choice, and
        // the number of buttons and hats comes from the device that fills it.
        QCOMPARE(t.connect("wheelbase", stick).value("success"), QJsonValue(true));
        t.rig().devices().setButton(stick, 3, true);
        t.rig().devices().setHat(stick, 0, 90);
        t.rig().devices().setRawAxis(stick, 4, -1.0);

        QJsonObject states;
        // The new states show up only once the device has been read, so the request is repeated
        // until button 3 is seen pressed. The last reply is kept for the checks that follow.
        QVERIFY(QTest::qWaitFor(
            [&] {
                states = dataOf(t.client().request("get_button_states", {{"device", "wheelbase"}}));
                return states.value("buttons").toArray().at(3).toBool();
            },
            10000));
        QCOMPARE(states.value("device"), QJsonValue("wheelbase"));
        QCOMPARE(states.value("buttons").toArray().size(), 12);

        // Button, hat and axis were all set before the wait, so the raw state is asked for only
        // after the button has shown up.
        const QJsonObject raw = dataOf(t.client().request("get_raw_input_state", {{"device", "wheelbase"}}));
        QCOMPARE(raw.value("axes").toArray().size(), 8);
        QCOMPARE(raw.value("axes").toArray().at(4), QJsonValue(-1));
        QCOMPARE(raw.value("buttons").toArray().size(), 12);
        QCOMPARE(raw.value("buttons").toArray().at(3), QJsonValue(true));
        QCOMPARE(raw.value("povs").toArray(), QJsonArray({90}));
    }

    // Follows the limiter through a mapped wheel button. The reply keeps two things apart:
    // "active" is the state the button switches, "enabledInSettings" and "limitValue" come from
    // the axis settings.
    void pitLimiter()
    {
        DeviceApi t;
        const int wheel = t.rig().devices().plugWheel();
        t.connect("wheelbase", wheel);
        quorvex::QuorvexController& c = t.api.controller();
        quorvex::ButtonMappings mappings;
        quorvex::ButtonMapping pit;
        pit.buttonIndex = 5; // the wheel's button 5
        pit.channel = 4;
        pit.activatesPitLimiter = true;
        mappings.mappings.append(pit);
        // The mapping is in place before the button is pressed, since the press has to find it to
        // switch the limiter.
        c.setButtonMappings(mappings);

        QCOMPARE(dataOf(t.client().request("get_pit_limiter")),
            QJsonObject({{"active", false}, {"enabledInSettings", false}, {"limitValue", 1200}}));
        // The limiter becomes active although it is still disabled in the settings: the button
        // alone decides what "active" reports.
        t.rig().devices().setButton(wheel, 5, true);
        QVERIFY(QTest::qWaitFor(
            [&] { return dataOf(t.client().request("get_pit_limiter")).value("active").toBool(); }, 10000));

        // The current settings are read, changed in two fields and set again as a whole, so the
        // other axis settings keep their values.
        quorvex::AxisSettings s = c.axisSettings();
        s.pitLimiterEnabled = true;
        s.pitLimiterValue = 1300;
        c.setAxisSettings(s);
        // Letting go of the button is not expected to switch the limiter off: "active" stays true.
        // The same reply must already show the new settings, with the limit at 1300 instead of
        // 1200.
        t.rig().devices().setButton(wheel, 5, false);
        QCOMPARE(dataOf(t.client().request("get_pit_limiter")),
            QJsonObject({{"active", true}, {"enabledInSettings", true}, {"limitValue", 1300}}));
    }
};

VELT_TEST_MAIN(TestApiDevices)
#include "tst_apidevices.moc"
