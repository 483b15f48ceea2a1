// Transmission and telemetry over the API, with the transmitter simulator
// and the virtual game controllers behind a real server.

#include "support/testmain.h"

#include "api/apitiming.h"
#include "api/wstelemetryhandler.h"
#include "api/wstransmissionhandler.h"
#include "apijson.h"
#include "apirig.h"
#include "controller/elrsparametermanager.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"
#include "support/refusedrequests.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>

#include <cmath>

using quorvex::JoyAxis;
using quorvex::QuorvexController;
using velt::test::ApiClient;
using velt::test::ApiRig;
using velt::test::containsJson;
using velt::test::ControllerRig;
using velt::test::dataOf;
using velt::test::json;
using velt::test::TransmitterSimulator;

namespace {

// Reads the newest push, so a later push hides an earlier one; a test that needs the first calls
// first() on the list itself. At least one push of the event must have arrived, because last() on
// an empty list is not allowed.
QJsonObject pushData(const ApiClient& client, const QString& event)
{
    return client.pushes(event).last().value("data").toObject();
}

// Fields not set here keep the defaults of ApiTiming. Tests pass 100 to have the parameter walk
// start by itself soon after configuration mode is entered, and 600000 (ten minutes) to keep it
// from starting, so that they can start it by hand at a chosen moment.
quorvex::ApiTiming shortTiming(int elrsConfigDelayMs, int telemetryPushMs = 250)
{
    quorvex::ApiTiming t;
    t.elrsConfigDelayMs = elrsConfigDelayMs;
    t.telemetryPushMs = telemetryPushMs;
    return t;
}

// The rig with both handlers of this test and a car's devices plugged.
struct TransmissionApi {
    ApiRig api;
    // The numbers the virtual devices return when plugged, not the indexes the controller connects
    // by; connectCar() translates them with deviceIndex() at the time of connecting. Both are -1
    // until the constructor body has plugged the devices.
    int wheel = -1;
    int pedals = -1;

    // Plugs wheel and pedals but connects nothing, so a test begins with an idle controller and
    // can check the refusals that come before any connection. Tests that need a car ready to drive
    // call connectCar() next.
    explicit TransmissionApi(const quorvex::ControllerTiming& timing = ControllerRig::fastTiming())
        : api(timing)
    {
        api.addHandler<quorvex::WsTransmissionHandler>();
        api.addHandler<quorvex::WsTelemetryHandler>();
        wheel = rig().devices().plugWheel();
        pedals = rig().devices().plugPedals();
    }
    ApiClient& client() { return api.client(); }
    ControllerRig& rig() { return api.rig(); }
    QuorvexController& c() { return api.controller(); }
    // Connects transmitter, wheel base and pedals in that order and stops at the first that fails,
    // so false leaves the later ones unconnected. Callers wrap it in QVERIFY, as the rest of a
    // test makes no sense on a half connected car.
    bool connectCar()
    {
        return rig().connectTransmitter() && c().connectWheelBase(rig().deviceIndex(wheel))
            && c().connectPedals(rig().deviceIndex(pedals));
    }
    // The active profile's file as raw bytes, so that comparing two readings notices any change to
    // what is stored, not just a change in the fields a test thinks of. A file that cannot be
    // opened gives an empty array.
    QByteArray profileFile()
    {
        QFile file(rig().profiles().profileFilePath(rig().profiles().activeProfileId()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Waits until the monitor has read the controllers as they are now.
    void settleInputs()
    {
        // The spy counts only signals emitted after it is made, so readings from before the call
        // do not end the wait. Call this after the last change to a virtual device. The QVERIFY
        // below returns from this helper alone: after a timeout the calling test runs on, already
        // marked as failed.
        QSignalSpy monitor(&c(), &QuorvexController::inputChanged);
        QVERIFY(QTest::qWaitFor([&] { return monitor.count() >= 2; }, 10000));
    }
};

// The reply to a parameter write the manager refused, with its reason.
QJsonObject writeRefused(const char* reason)
{
    // Tests compare this with the whole reply, so any extra member in the reply, such as data,
    // makes the comparison fail as well as a different reason.
    return {{"event", "set_elrs_param"}, {"success", false},
        {"message", QStringLiteral("Write rejected: %1").arg(QLatin1String(reason))}};
}

// PARAMETER_WRITE frames the transmitter received, as {field, value}.
QList<QPair<int, int>> parameterWrites(const TransmitterSimulator& tx)
{
    // Lists the writes in the order they were received. The size check comes before the bytes are
    // read, and the casts to uchar matter where char is signed: field 200 would otherwise read as
    // -56 and match no expected pair.
    QList<QPair<int, int>> out;
    for (const velt::test::CrsfFrameRecord& f : tx.frames()) {
        if (f.type == quorvex::CrsfFrameType::PARAMETER_WRITE && f.payload.size() >= 4)
            out.append({uchar(f.payload[2]), uchar(f.payload[3])});
    }
    return out;
}

// What stands in the way of a start. Nothing and HeliNothing leave the devices unconnected under a
// car and a helicopter profile; Throttle and Configuring connect the car first, so that the pedal
// or the configuration mode is the one thing left to refuse.
enum class Situation { Nothing, HeliNothing, Throttle, Configuring };

} // namespace

// Lets a test data column hold a Situation. The macro specialises a Qt template, so it has to
// stand outside the anonymous namespace and before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(Situation)

class TestApiTransmission : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A client starts, sets a channel it sees in the next frame, and stops.
    void startSetStop()
    {
        TransmissionApi t;
        QVERIFY(t.connectCar());
        // The start's pedal check reads the pedals as the monitor last did.
        t.settleInputs();
        ApiClient& client = t.client();
        client.subscribe({"event_running_changed", "event_frame_sent"});
        // The whole status object is compared, so a member added to the reply has to be added here
        // too. readyToTransmit is already true while running is false: connected devices and
        // released pedals are enough.
        QCOMPARE(dataOf(client.request("get_transmission_status")),
            QJsonObject({{"running", false}, {"frameCount", 0}, {"readyToTransmit", true},
                {"autoStartEnabled", false}, {"throttleHeld", false}, {"brakeHeld", false},
                {"pedalHoldMessage", ""}}));

        QCOMPARE(client.request("action_start"), json(R"({"event":"action_start","success":true})"));
        QCOMPARE(pushData(client, "event_running_changed"), QJsonObject({{"running", true}}));
        // Starting twice is not an error: the second request succeeds with a note, and the single
        // START counted below shows that it did not reach the transmitter as a second command.
        QCOMPARE(client.request("action_start"),
            json(R"({"event":"action_start","success":true,"message":"Already running"})"));
        QCOMPARE(t.rig().transmitter().commandTexts().count("START"), 1);

        // Channel 15 is not the car tick's: what the client sets goes out.
        QCOMPARE(client.request("set_channel", {{"index", 14}, {"value", 1500}}),
            json(R"({"event":"set_channel","success":true})"));
        // The reply only says the value was accepted, so the test waits until a frame carries it.
        // Index 14 is channel 15, as indexes count from 0. The empty check has to come first,
        // because last() needs a frame.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto& frames = t.rig().transmitter().rcFrames();
                return !frames.isEmpty() && frames.last().channels[14] == 1500;
            },
            10000));
        QCOMPARE(dataOf(client.request("get_channels")).value("channels").toArray().at(14), QJsonValue(1500));
        QVERIFY(client.waitForPushes("event_frame_sent", 3));
        const QList<QJsonObject> frames = client.pushes("event_frame_sent");
        // Frame numbers are checked against each other and not against a fixed start: if the first
        // push carries 1, the second has to carry 2. A lost or repeated push would break the step
        // of one.
        const int first = frames.first().value("data").toObject().value("frameNumber").toInt();
        QVERIFY(first >= 1);
        QCOMPARE(frames.at(1).value("data").toObject().value("frameNumber").toInt(), first + 1);
        // Three pushes have been seen by now, so the count is at least 3; it may be higher, since
        // frames go on being sent while the request is answered.
        QVERIFY(dataOf(client.request("get_frame_count")).value("frameCount").toInt() >= 3);

        QCOMPARE(client.request("action_stop"), json(R"({"event":"action_stop","success":true})"));
        QCOMPARE(pushData(client, "event_running_changed"), QJsonObject({{"running", false}}));
        // The client has its answer without the transmitter having to have read the command yet,
        // so STOP is waited for and not expected at once.
        QVERIFY(
            QTest::qWaitFor([&] { return t.rig().transmitter().commandTexts().contains("STOP"); }, 10000));
    }

    // A start that cannot happen is answered as such, with the reason.
    void startRefusals_data()
    {
        QTest::addColumn<Situation>("situation");
        QTest::addColumn<QString>("message");

        QTest::newRow("car not ready")
            << Situation::Nothing
            << "Not ready to transmit. Ensure serial port and wheel base are connected.";
        QTest::newRow("helicopter not ready")
            << Situation::HeliNothing
            << "Not ready to transmit. Ensure serial port and joystick are connected.";
        QTest::newRow("throttle pressed")
            << Situation::Throttle << "Release the throttle pedal before starting transmission.";
        QTest::newRow("configuring") << Situation::Configuring
                                     << "Stop configuring before starting transmission";
    }

    void startRefusals()
    {
        QFETCH(Situation, situation);
        QFETCH(QString, message);
        TransmissionApi t;
        // Only the active profile differs from the row before. With nothing connected, the vehicle
        // type decides whether the message names the wheel base or the joystick.
        if (situation == Situation::HeliNothing)
            t.rig().profiles().ensureActiveForVehicleType("rc_helicopter", "Heli");
        if (situation == Situation::Throttle || situation == Situation::Configuring)
            QVERIFY(t.connectCar());
        // An axis value of -1.0 is a fully pressed pedal, as the virtual pedals read inverted. It
        // is set after connecting and before settleInputs(), so the start below sees the pedal as
        // pressed.
        if (situation == Situation::Throttle)
            t.rig().devices().setAxis(t.pedals, JoyAxis::Z, -1.0);
        if (situation == Situation::Configuring)
            t.c().startConfigMode();
        t.settleInputs();
        t.client().subscribe({"event_running_changed"});

        QCOMPARE(t.client().request("action_start"),
            QJsonObject({{"event", "action_start"}, {"success", false}, {"message", message}}));
        QVERIFY(!t.c().isRunning());
        // A refusal must leave no trace: no running state, no push to the subscribed client and no
        // START on the wire. The subscription is made before the request, so a wrongly sent push
        // would be caught.
        QVERIFY(t.client().pushes("event_running_changed").isEmpty());
        QCOMPARE(t.rig().transmitter().commandTexts().count("START"), 0);
    }

    // While a pedal is held (a change turned the car around under it) the
    // status says which one and that releasing it ends the hold; once it is
    // released the status says nothing more.
    void heldPedalsInStatus_data()
    {
        // Both pedals are given as travel from 0.0 (released) to 1.0 (fully pressed); press() in
        // the test turns travel into axis values.
        QTest::addColumn<double>("throttle");
        QTest::addColumn<double>("brake");
        QTest::addColumn<QString>("message");

        QTest::newRow("throttle") << 0.5 << 0.0 << "Throttle on hold · release the pedal to drive again";
        QTest::newRow("brake") << 0.0 << 0.5 << "Brake on hold · release the pedal to brake again";
        QTest::newRow("both") << 0.5 << 0.5
                              << "Throttle and brake on hold · release both pedals to drive again";
    }

    void heldPedalsInStatus()
    {
        QFETCH(double, throttle);
        QFETCH(double, brake);
        QFETCH(QString, message);

        TransmissionApi t;
        const int shifter = t.rig().devices().plugShifter();
        QVERIFY(t.connectCar() && t.c().connectShifter(t.rig().deviceIndex(shifter)));
        // Reverse is switched on so that switching it off later can turn the car around under a
        // pressed pedal. Soft start and spike rejection are off, so that the wait below can expect
        // the throttle to match the pressed travel.
        quorvex::AxisSettings reverse = t.c().axisSettings();
        reverse.reverseEnabled = true;
        reverse.softStartEnabled = false;
        reverse.throttleSpikeRejectionEnabled = false;
        t.c().setAxisSettings(reverse);
        // The shifter button stays down for the rest of the test. The car then leaves reverse
        // because of the changed settings and not because of a gear change, which is the case
        // under test.
        t.rig().devices().setButton(shifter, t.c().shifterMapping().buttonIndex[1], true);
        t.settleInputs();
        QCOMPARE(t.client().request("action_start"), json(R"({"event":"action_start","success":true})"));
        // The virtual pedals read inverted.
        auto press = [&t](double throttleTravel, double brakeTravel) {
            // Travel 0.0 gives axis 1.0, half travel gives 0.0 and full travel gives -1.0.
            t.rig().devices().setAxis(t.pedals, JoyAxis::Z, 1.0 - 2.0 * throttleTravel);
            t.rig().devices().setAxis(t.pedals, JoyAxis::Rz, 1.0 - 2.0 * brakeTravel);
        };
        press(throttle, brake);
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The controller reports pedals from -1 (released) upwards: travel 0.5 is expected
                // as 2 * 0.5 - 1 = 0, travel 0.0 as -1. The settings may change only once reverse
                // is active and the press has been read; otherwise no pedal would be down when the
                // car turns around, and nothing would be held.
                return t.c().isReverseModeActive() && std::abs(t.c().throttle() - (2 * throttle - 1)) < 0.01
                    && std::abs(t.c().brake() - (2 * brake - 1)) < 0.01;
            },
            10000));

        quorvex::AxisSettings forward = reverse;
        forward.reverseEnabled = false;
        t.c().setAxisSettings(forward);
        QJsonObject status = dataOf(t.client().request("get_transmission_status"));
        // Only a pedal that was down at the change is held, so in the throttle row brakeHeld stays
        // false. The status is asked for once, without a retry: the hold has to show in the first
        // reply after the settings changed.
        QCOMPARE(status.value("throttleHeld").toBool(), throttle > 0.0);
        QCOMPARE(status.value("brakeHeld").toBool(), brake > 0.0);
        QCOMPARE(status.value("pedalHoldMessage").toString(), message);

        press(0.0, 0.0);
        // The lambda stores each reply in status, so the checks after the wait judge the very
        // reply that ended it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                status = dataOf(t.client().request("get_transmission_status"));
                return !status.value("throttleHeld").toBool() && !status.value("brakeHeld").toBool();
            },
            10000));
        QCOMPARE(status.value("pedalHoldMessage").toString(), QString());
        // Neither the hold nor its end stops the transmission; only the pedal was without effect
        // in between.
        QVERIFY(status.value("running").toBool());
    }

    void setChannelBounds_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("message"); // empty: accepted

        const QString index = QStringLiteral("Invalid channel index. Must be 0-15.");
        const QString value = QStringLiteral("Invalid channel value. Must be 0-2047.");
        QTest::newRow("index 16") << R"({"index":16,"value":100})" << index;
        QTest::newRow("negative index") << R"({"index":-1,"value":100})" << index;
        // With both members missing the reply names index, so index is looked at before value.
        QTest::newRow("no data") << R"({})"
                                 << "Missing 'index' parameter";
        QTest::newRow("no value") << R"({"index":3})"
                                  << "Missing 'value' parameter";
        QTest::newRow("index as text") << R"({"index":"3","value":100})"
                                       << "'index' must be a whole number";
        QTest::newRow("value null") << R"({"index":3,"value":null})"
                                    << "'value' must be a whole number";
        QTest::newRow("negative value") << R"({"index":3,"value":-5})" << value;
        QTest::newRow("value 2048") << R"({"index":3,"value":2048})" << value;
        // A fraction is refused and not cut down to 100, with the same message that text and null
        // get.
        QTest::newRow("fractional value") << R"({"index":3,"value":100.5})"
                                          << "'value' must be a whole number";
        // The two accepted rows are the limits themselves: 2047 is the highest value and 2048
        // above is refused, while index 15 is the last channel and 16 is refused. Value 0 is valid
        // and must not be taken for a missing one.
        QTest::newRow("value 2047") << R"({"index":3,"value":2047})" << QString();
        QTest::newRow("channel 16, value 0") << R"({"index":15,"value":0})" << QString();
    }

    void setChannelBounds()
    {
        QFETCH(QString, data);
        QFETCH(QString, message);
        TransmissionApi t;
        const QJsonObject d = json(data);
        const QJsonObject reply = t.client().request("set_channel", d, true);
        if (message.isEmpty()) {
            QCOMPARE(reply, json(R"({"event":"set_channel","success":true})"));
            // No car is connected in this test, so an accepted value can be seen only in the
            // controller: setting a channel works without a running transmission.
            QCOMPARE(t.c().channelValue(d.value("index").toInt()), d.value("value").toInt());
        } else {
            QCOMPARE(
                reply, QJsonObject({{"event", "set_channel"}, {"success", false}, {"message", message}}));
        }
    }

    // A channel the vehicle's own frame writes on every tick would never
    // carry a value set from outside: refused with what writes it, idle or
    // driving. The others take the value, and a driving car sends it.
    void setChannelWrittenByTheFrame_data()
    {
        QTest::addColumn<QString>("setup"); // car, car mapped, helicopter, helicopter armed
        QTest::addColumn<bool>("driving");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("message"); // empty: accepted

        // Messages count channels from 1 while requests count from 0, so a row with index 11
        // expects CH12. The channel is passed here as the user reads it.
        const auto refused = [](int channel, const char* writer) {
            return QStringLiteral(
                "CH%1 is written by %2 on every frame, so a value set on it would not be sent.")
                .arg(channel)
                .arg(QLatin1String(writer));
        };
        // Each car row is made twice, idle and driving, because the answer must not depend on
        // whether frames are being sent at the moment. The state is part of the row name, as two
        // rows may not be told apart otherwise.
        for (const bool driving : {false, true}) {
            const char* when = driving ? "driving" : "idle";
            QTest::addRow("car CH1, %s", when) << "car" << driving << 0 << refused(1, "the steering");
            QTest::addRow("car CH2, %s", when)
                << "car" << driving << 1 << refused(2, "the throttle and brake");
            QTest::addRow("car CH3, %s", when)
                << "car" << driving << 2 << refused(3, "the car's frame, which holds it at 0");
            QTest::addRow("car CH12, %s", when) << "car" << driving << 11 << refused(12, "the LED power");
            QTest::addRow("car CH6 mapped, %s", when)
                << "car mapped" << driving << 5 << refused(6, "a button mapping");
            QTest::addRow("car CH6, %s", when) << "car" << driving << 5 << QString();
            QTest::addRow("car CH13, %s", when) << "car" << driving << 12 << QString();
        }
        // The helicopter rows are idle only, since the driving branch of the test connects a car.
        // CH5 appears twice: free while arming is off, refused once the arm switch uses it, so the
        // same index changes its answer with the configuration.
        QTest::newRow("helicopter CH1") << "helicopter" << false << 0 << refused(1, "the roll");
        QTest::newRow("helicopter CH3") << "helicopter" << false << 2 << refused(3, "the collective");
        QTest::newRow("helicopter CH5") << "helicopter" << false << 4 << QString();
        QTest::newRow("helicopter CH5 arming")
            << "helicopter armed" << false << 4 << refused(5, "the arm switch");
    }

    void setChannelWrittenByTheFrame()
    {
        QFETCH(QString, setup);
        QFETCH(bool, driving);
        QFETCH(int, index);
        QFETCH(QString, message);
        TransmissionApi t;
        // The arm switch is set in both helicopter setups, off for "helicopter" and on for
        // "helicopter armed", so the rows do not lean on its default.
        if (setup.startsWith("helicopter")) {
            t.rig().profiles().ensureActiveForVehicleType("rc_helicopter", "Heli");
            quorvex::HelicopterConfig config = t.c().helicopterConfig();
            config.arm.enabled = setup.endsWith("armed");
            QVERIFY(t.c().setHelicopterConfig(config));
        }
        // The mapping's channel counts from 0 like the request's index: 5 is CH6. The plain car
        // row for CH6 is accepted, so the refusal comes from this mapping and not from the channel
        // itself.
        if (setup == "car mapped") {
            quorvex::ButtonMappings mappings;
            quorvex::ButtonMapping horn;
            horn.buttonIndex = 3;
            horn.channel = 5;
            mappings.mappings = {horn};
            QVERIFY(t.c().setButtonMappings(mappings));
        }
        // A reference to the simulator's own list, not a copy: it grows as frames arrive, which is
        // why the waits below can look at its size.
        const auto& frames = t.rig().transmitter().rcFrames();
        if (driving) {
            QVERIFY(t.connectCar());
            t.settleInputs();
            QCOMPARE(t.client().request("action_start").value("success"), QJsonValue(true));
            // Several frames go out before the value is read below, so the vehicle's own frame has
            // already written its channels and "before" is what a driving car really sends.
            QVERIFY(QTest::qWaitFor([&] { return frames.size() >= 5; }, 10000));
        }
        // Taken just before the request, as a refused request has to leave this value in the
        // controller and, when driving, in the frames that follow.
        const int before = t.c().channelValue(index);

        const QJsonObject reply = t.client().request("set_channel", {{"index", index}, {"value", 1700}});
        if (!message.isEmpty()) {
            QCOMPARE(
                reply, QJsonObject({{"event", "set_channel"}, {"success", false}, {"message", message}}));
            QCOMPARE(t.c().channelValue(index), before);
        } else {
            QCOMPARE(reply, json(R"({"event":"set_channel","success":true})"));
            QCOMPARE(t.c().channelValue(index), 1700);
        }
        if (driving) {
            // Only frames from here on are judged, since earlier ones were sent before the request
            // was answered. The controls are not touched meanwhile, so a refused channel has to go
            // on carrying its old value and an accepted one 1700, in each of the new frames.
            const qsizetype from = frames.size();
            QVERIFY(QTest::qWaitFor([&] { return frames.size() >= from + 5; }, 10000));
            for (qsizetype i = from; i < frames.size(); ++i)
                QCOMPARE(frames.at(i).channels[size_t(index)], message.isEmpty() ? 1700 : before);
            QVERIFY(t.c().isRunning());
        }
    }

    void autoStart()
    {
        TransmissionApi t;
        t.client().subscribe({"event_auto_start_changed"});
        QCOMPARE(t.client().request("set_auto_start", {{"enabled", true}}),
            json(R"({"event":"set_auto_start","success":true,"data":{"enabled":true}})"));
        // No wait here: the push has to be in by the time the reply is. The count is taken after
        // the first request, before auto start is switched off again.
        QCOMPARE(t.client().pushes("event_auto_start_changed").size(), 1);
        QCOMPARE(dataOf(t.client().request("get_auto_start")), QJsonObject({{"enabled", true}}));
        QCOMPARE(t.client().request("set_auto_start", {{"enabled", false}}),
            json(R"({"event":"set_auto_start","success":true,"data":{"enabled":false}})"));
    }

    // Requests of this suite with a member of the wrong type, or without the
    // value they are for, are refused with the member named; nothing is
    // stored, pushed or sent, and a driving car drives on.
    void malformed_data()
    {
        // The rows are of two kinds, a missing member and a member of the wrong type. For a list
        // the message also names the place, counted from 0: in ["Battery",5] the number is
        // 'pinned[1]'. The test reads the columns event, data, message and driving.
        velt::test::addRefusedEvents("driving", "driving",
            {
                {"auto start without a value", "set_auto_start", "{}", "Missing 'enabled' parameter"},
                {"auto start as text", "set_auto_start", R"({"enabled":"true"})",
                    "'enabled' must be true or false"},
                {"channel value as text", "set_channel", R"({"index":14,"value":"1500"})",
                    "'value' must be a whole number"},
                {"pins as text", "set_telemetry_dashboard", R"({"pinned":"x"})", "'pinned' must be an array"},
                {"a pin as a number", "set_telemetry_dashboard", R"({"pinned":["Battery",5]})",
                    "'pinned[1]' must be a string"},
                {"pins missing", "set_telemetry_dashboard", "{}", "Missing 'pinned' parameter"},
                {"discovery without a value", "set_telemetry_discovery", "{}", "Missing 'enabled' parameter"},
                {"discovery null", "set_telemetry_discovery", R"({"enabled":null})",
                    "'enabled' must be true or false"},
                {"rename without a name", "action_telemetry_sensor_rename", R"({"id":"Battery"})",
                    "Missing 'name' parameter"},
                {"rename, name as a number", "action_telemetry_sensor_rename", R"({"id":"Battery","name":5})",
                    "'name' must be a string"},
                {"rename without a sensor", "action_telemetry_sensor_rename", R"({"name":"Pack"})",
                    "Missing 'id' parameter"},
                {"delete without a sensor", "action_telemetry_sensor_delete", "{}", "Missing 'id' parameter"},
                {"delete, sensor as a number", "action_telemetry_sensor_delete", R"({"id":3})",
                    "'id' must be a string"},
            });
    }

    void malformed()
    {
        QFETCH(QString, event);
        QFETCH(QString, data);
        QFETCH(QString, message);
        QFETCH(bool, driving);
        TransmissionApi t;
        QVERIFY(t.connectCar());
        // A pinned sensor with a label of its own.
        t.rig().transmitter().send(TransmitterSimulator::batteryFrame(7.4, 1.5, 320, 81));
        // Sensors exist only once a frame of theirs has been read, so the first() below depends on
        // this wait.
        QVERIFY(QTest::qWaitFor([&] { return !t.c().telemetrySensors().isEmpty(); }, 10000));
        const QString sensor = t.c().telemetrySensors().first().id;
        // Pinning and renaming give the dashboard and the label values that differ from an
        // untouched profile. A refused request that cleared or reset them would then show in the
        // comparison.
        QVERIFY(t.c().setTelemetryDashboard({sensor}));
        QVERIFY(t.c().renameTelemetrySensor(sensor, QStringLiteral("Pack")));
        // Auto start on, with the controls read, starts the car at once; an
        // idle car is one the user stopped after that, so nothing starts it
        // again while the request is judged.
        t.settleInputs();
        QVERIFY(t.c().setAutoStartEnabled(true));
        QVERIFY(t.c().isRunning());
        const auto& frames = t.rig().transmitter().rcFrames();
        if (driving)
            QVERIFY(QTest::qWaitFor([&] { return frames.size() >= 5; }, 10000));
        else
            QCOMPARE(t.client().request("action_stop").value("success"), QJsonValue(true));
        ApiClient& client = t.client();
        // Collects over the API what the requests of this suite could change: auto start, the
        // channels, the pins, discovery and the first sensor's label. It is called once before and
        // once after the request and the two arrays have to be equal, so nothing here may be a
        // value that changes by itself.
        const auto state = [&] {
            return QJsonArray {dataOf(client.request("get_auto_start")),
                dataOf(client.request("get_channels")), dataOf(client.request("get_telemetry_dashboard")),
                dataOf(client.request("get_telemetry_sensors")).value("discover"),
                dataOf(client.request("get_telemetry_sensors"))
                    .value("sensors")
                    .toArray()
                    .first()
                    .toObject()
                    .value("label")};
        };
        const QJsonArray before = state();
        // Read after the setup has stored its own changes, so that the later comparison sees only
        // what the refused request did.
        QFile file(t.rig().profiles().profileFilePath(t.rig().profiles().activeProfileId()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        // The same QFile is opened again after the request. An open file cannot be opened a second
        // time, and reopening starts again at the beginning.
        file.close();
        // Subscribed only now, so that switching auto start on and pinning the sensor during setup
        // do not count as pushes of the refused request.
        client.subscribe({"event_auto_start_changed", "event_telemetry_dashboard"});

        const QJsonObject reply = client.request(event, json(data), true);
        QCOMPARE(reply.value("success"), QJsonValue(false));
        QCOMPARE(reply.value("message"), QJsonValue(message));
        QCOMPARE(state(), before);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), stored);
        QVERIFY(client.pushes("event_auto_start_changed").isEmpty());
        QVERIFY(client.pushes("event_telemetry_dashboard").isEmpty());
        if (driving) {
            const qsizetype from = frames.size();
            QVERIFY(QTest::qWaitFor([&] { return frames.size() >= from + 3; }, 10000));
            // Compares the newest frame with the last one sent before this check. Index 14 is the
            // channel the set_channel row aims at. frames.at(from - 1) exists because a driving
            // row has already waited for five frames.
            QCOMPARE(frames.last().channels[14], frames.at(from - 1).channels[14]);
            QVERIFY(t.c().isRunning());
        }
    }

    // Configuration mode starts the parameter walk after its delay; the
    // parameters come back, and one is written by its field number.
    void configurationMode()
    {
        // Made before the rig, so the short timing is in place when the handlers are built and is
        // given up only after they are gone, as locals are destroyed in reverse order. The other
        // tests that shorten the timing keep the same order.
        velt::test::ApiTimingScope timing(shortTiming(100));
        TransmissionApi t;
        QVERIFY(t.connectCar());
        ApiClient& client = t.client();
        client.subscribe({"event_elrs_state", "event_elrs_params", "event_elrs_param_updated"});

        // Before configuration mode even a well formed write is refused, and for the mode alone:
        // field 1 with option 0 would be valid later in this test.
        QCOMPARE(client.request("set_elrs_param", {{"id", 1}, {"valueIndex", 0}}),
            json(R"({"event":"set_elrs_param","success":false,"message":"Not in config mode."})"));
        // Refused while transmitting; the start itself needs the pedals read.
        t.settleInputs();
        QCOMPARE(client.request("action_start"), json(R"({"event":"action_start","success":true})"));
        QCOMPARE(client.request("action_elrs_start_config"),
            json(R"({"event":"action_elrs_start_config","success":false,
                     "message":"Could not enter config mode. Stop transmission and ensure the bridge is connected."})"));
        // Configuration mode and transmission exclude each other, so the running car has to be
        // stopped before the same request can succeed.
        client.request("action_stop");

        QCOMPARE(client.request("action_elrs_start_config"),
            json(R"({"event":"action_elrs_start_config","success":true})"));
        // The first push is looked at and not the last: configuration mode has to be reported at
        // once, before the delay has passed and the walk adds states of its own.
        QVERIFY(
            client.pushes("event_elrs_state").first().value("data").toObject().value("configMode").toBool());
        // Covers both the delay before the walk and the walk itself; the list is pushed when the
        // parameters have been read.
        QVERIFY(client.waitForPushes("event_elrs_params"));
        // By now the walk is over and the newest state no longer says discovering, so all states
        // received are searched for one that did.
        bool walked = false;
        for (const QJsonObject& p : client.pushes("event_elrs_state"))
            walked |= p.value("data").toObject().value("discovering").toBool();
        QVERIFY(walked);
        const QJsonObject state = dataOf(client.request("get_elrs_state"));
        QCOMPARE(state.value("ready"), QJsonValue(true));
        QCOMPARE(state.value("discovering"), QJsonValue(false));
        QCOMPARE(state.value("manualMode"), QJsonValue(false));

        const QJsonArray params = dataOf(client.request("get_elrs_params")).value("params").toArray();
        // A client that asks and a client that listens must get the same list in the same order,
        // as arrays are compared element by element.
        QCOMPARE(params, pushData(client, "event_elrs_params").value("params").toArray());
        // Looked up by field number, so the checks do not depend on the order of the list. A
        // missing number gives an empty object, and the comparison then fails with a readable
        // value.
        QHash<int, QJsonObject> byId;
        for (const QJsonValue& p : params)
            byId.insert(p.toObject().value("id").toInt(), p.toObject());
        // One parameter of each kind is checked. Folders and their contents come as one flat list:
        // field 6 names its folder, field 5, as its parent.
        QCOMPARE(byId.value(1).value("kind"), QJsonValue("enum"));
        QCOMPARE(byId.value(1).value("options").toArray().size(), 10);
        QCOMPARE(byId.value(5).value("kind"), QJsonValue("folder"));
        QCOMPARE(byId.value(6).value("parent"), QJsonValue(5));
        QCOMPARE(byId.value(9).value("kind"), QJsonValue("command"));
        QCOMPARE(byId.value(11).value("kind"), QJsonValue("info"));

        // By field number: the parameter's name is found and written.
        const QString rateName = byId.value(1).value("name").toString();
        QCOMPARE(client.request("set_elrs_param", {{"id", 1}, {"valueIndex", 2}}),
            json(R"({"event":"set_elrs_param","success":true})"));
        QVERIFY(client.waitForPushes("event_elrs_param_updated"));
        QCOMPARE(pushData(client, "event_elrs_param_updated"), QJsonObject({{"id", 1}, {"currentValue", 2}}));
        // A field number the module does not list: a raw write.
        t.rig().transmitter().clearRecords();
        // The records were cleared just before, so the write to field 1 cannot be mistaken for
        // this one. The module gives no options for field 42, so no range can be checked beyond
        // what fits a byte, and the frame on the wire is the proof.
        QCOMPARE(client.request("set_elrs_param", {{"id", 42}, {"valueIndex", 7}}),
            json(R"({"event":"set_elrs_param","success":true})"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const velt::test::CrsfFrameRecord& f : t.rig().transmitter().frames()) {
                    // 0x2D is the CRSF parameter write frame. Byte 2 of the payload is the field
                    // number and byte 3 the value, as in parameterWrites() above.
                    if (f.type == 0x2D && f.payload.size() >= 4 && uchar(f.payload[2]) == 42
                        && f.payload[3] == 7)
                        return true;
                }
                return false;
            },
            10000));

        // A refused write says why.
        const struct {
            // Each entry fails for one reason, and the reply is compared as a whole. Option 256 is
            // one more than a byte holds and would go out as 0, so it is refused although field 42
            // has no known range. An id sent as text is refused by its type, while a valueIndex
            // sent as text counts as missing.
            QJsonObject data;
            QString message;
        } refusals[] = {
            {{{"id", 1}}, "Missing or invalid valueIndex."},
            {{{"id", 1}, {"valueIndex", -3}}, "Missing or invalid valueIndex."},
            {{{"valueIndex", 1}}, "Missing param id/name."},
            {{{"name", "No Such Setting"}, {"valueIndex", 1}},
                "Write rejected: Unknown ELRS parameter: No Such Setting"},
            {{{"name", rateName}, {"valueIndex", 99}},
                "Write rejected: Option index 99 out of range for 'Packet Rate'."},
            // One byte on the wire: 300 would write field 44.
            {{{"id", 300}, {"valueIndex", 1}}, "Write rejected: ELRS field numbers are 0-255, not 300."},
            {{{"id", 42}, {"valueIndex", 256}}, "Write rejected: ELRS option index 256 out of byte range."},
            // A name that is no text is no name: field 1 is not written instead.
            {{{"id", 1}, {"name", 5}, {"valueIndex", 1}}, "'name' must be a string"},
            {{{"id", "1"}, {"valueIndex", 1}}, "'id' must be a whole number"},
            {{{"id", 1}, {"valueIndex", "1"}}, "Missing or invalid valueIndex."},
        };
        for (const auto& r : refusals) {
            QCOMPARE(client.request("set_elrs_param", r.data),
                QJsonObject({{"event", "set_elrs_param"}, {"success", false}, {"message", r.message}}));
        }

        QCOMPARE(client.request("action_elrs_stop_config"),
            json(R"({"event":"action_elrs_stop_config","success":true})"));
        // Leaving the mode is pushed as well, so a second client that only listens learns that
        // writes are refused again.
        QCOMPARE(pushData(client, "event_elrs_state").value("configMode"), QJsonValue(false));
    }

    // Two folders each hold a "Mode": by its number the field asked for is
    // written and reported, and no other; the shared name alone is refused,
    // naming the folders.
    void sameNameInTwoFolders()
    {
        velt::test::ApiTimingScope timing(shortTiming(100));
        TransmissionApi t;
        // Set before the configuration starts, because the walk lists whatever fields the
        // simulator has at that time.
        t.rig().transmitter().setWalkFields(TransmitterSimulator::twoModesWalkFields());
        QVERIFY(t.connectCar());
        ApiClient& client = t.client();
        client.subscribe({"event_elrs_params", "event_elrs_param_updated"});
        QCOMPARE(client.request("action_elrs_start_config").value("success"), QJsonValue(true));
        QVERIFY(client.waitForPushes("event_elrs_params"));

        // The refusal lists each match with its folder and field number, which is what the client
        // needs to ask again by id, as the next request does with 21.
        QCOMPARE(client.request("set_elrs_param", {{"name", "Mode"}, {"valueIndex", 1}}),
            writeRefused("More than one ELRS parameter is named 'Mode': in Backpack (field 21), VTX "
                         "Administrator (field 23). Choose one by its field number."));
        QCOMPARE(client.request("set_elrs_param", {{"id", 21}, {"valueIndex", 1}}),
            json(R"({"event":"set_elrs_param","success":true})"));
        QVERIFY(client.waitForPushes("event_elrs_param_updated"));
        QCOMPARE(
            pushData(client, "event_elrs_param_updated"), QJsonObject({{"id", 21}, {"currentValue", 1}}));

        auto writes = [&] { return parameterWrites(t.rig().transmitter()); };
        // The push about the new value may come before the simulator has read the frame, so the
        // frame is waited for separately.
        QVERIFY(QTest::qWaitFor([&] { return !writes().isEmpty(); }, 10000));
        // The whole list is compared, not just searched for the pair: a write to field 23 or one
        // from the refused request would show here.
        QCOMPARE(writes(), (QList<QPair<int, int>> {{21, 1}}));
        // The list the client gets must show the change in field 21 alone. Field 23 has the same
        // name and stays at 0, so the value was stored by number and not by name.
        QHash<int, int> values;
        for (const QJsonValue& p : dataOf(client.request("get_elrs_params")).value("params").toArray())
            values.insert(p.toObject().value("id").toInt(), p.toObject().value("currentValue").toInt());
        QCOMPARE(values.value(21), 1);
        QCOMPARE(values.value(23), 0);
    }

    // A walk that timed out after listing fields: a listed field is
    // written by its number, as the module listed it; by name it is
    // refused, as the list may lack a second field of that name.
    void writeToAWalkCutShort()
    {
        velt::test::ApiTimingScope timing(shortTiming(100));
        TransmissionApi t;
        // With a line of the listing lost the walk cannot complete, so it ends by its timeout and
        // leaves a partial list. That is a different state from a finished walk and from one that
        // found nothing.
        t.rig().transmitter().setWalkLinesLost(1);
        QVERIFY(t.connectCar());
        ApiClient& client = t.client();
        quorvex::ElrsParameterManager* elrs = t.c().elrsParameterManager();
        QCOMPARE(client.request("action_elrs_start_config").value("success"), QJsonValue(true));
        // Asked of the manager itself, because the API's ready flag is false both before the walk
        // and after a cut short one and could not tell when the walk has ended.
        QVERIFY(QTest::qWaitFor([&] { return elrs->walkCutShort(); }, 10000));
        QCOMPARE(dataOf(client.request("get_elrs_state")).value("ready"), QJsonValue(false));

        QCOMPARE(client.request("set_elrs_param", {{"name", "Max Power"}, {"valueIndex", 4}}),
            writeRefused("ELRS parameters are not yet discovered."));
        // Even from a partial list the range of a listed field is known and kept: option 9 of
        // field 6 is refused, option 4 below is taken.
        QCOMPARE(client.request("set_elrs_param", {{"id", 6}, {"valueIndex", 9}}),
            writeRefused("Option index 9 out of range for 'Max Power'."));
        QCOMPARE(client.request("set_elrs_param", {{"id", 6}, {"valueIndex", 4}}),
            json(R"({"event":"set_elrs_param","success":true})"));
        auto writes = [&] { return parameterWrites(t.rig().transmitter()); };
        QVERIFY(QTest::qWaitFor([&] { return !writes().isEmpty(); }, 10000));
        // Only the accepted write is on the wire; the refusal by name and the one for option 9
        // sent nothing.
        QCOMPARE(writes(), (QList<QPair<int, int>> {{6, 4}}));
    }

    // A second walk empties the list it refills: a write to a field the
    // module listed is refused while the walk runs, and keeps its range
    // after the walk gave up; the module never gets a value it does not have.
    // Each refusal says which reason it is.
    void writeDuringASecondWalk()
    {
        velt::test::ApiTimingScope timing(shortTiming(100));
        TransmissionApi t;
        QVERIFY(t.connectCar());
        ApiClient& client = t.client();
        client.subscribe({"event_elrs_params"});
        QCOMPARE(client.request("action_elrs_start_config").value("success"), QJsonValue(true));
        QVERIFY(client.waitForPushes("event_elrs_params"));
        quorvex::ElrsParameterManager* elrs = t.c().elrsParameterManager();
        const QJsonObject outOfRange = writeRefused("Option index 99 out of range for 'Packet Rate'.");
        const QJsonObject reading =
            writeRefused("ELRS parameters are being read; try again when they are listed.");
        // The replies expected below are built once, so that each step shows only which of the
        // three answers it must get: out of range, being read, or written.
        const QJsonObject written {{"event", "set_elrs_param"}, {"success", true}};
        // Packet Rate (field 1) has ten rates.
        QCOMPARE(client.request("set_elrs_param", {{"id", 1}, {"valueIndex", 99}}), outOfRange);

        // The module stays silent this time: the walk waits, then gives up.
        t.rig().transmitter().setWalkSilent(true);
        // Asking again while already in configuration mode succeeds and leads to another walk
        // after the delay.
        QCOMPARE(client.request("action_elrs_start_config").value("success"), QJsonValue(true));
        QVERIFY(QTest::qWaitFor([&] { return elrs->isDiscovering(); }, 10000));
        // Options 99 and 3 get the same refusal although only 99 is out of range: while the walk
        // runs, its state is judged before the value.
        QCOMPARE(client.request("set_elrs_param", {{"id", 1}, {"valueIndex", 99}}), reading);
        QCOMPARE(client.request("set_elrs_param", {{"id", 1}, {"valueIndex", 3}}), reading);
        QVERIFY(QTest::qWaitFor([&] { return !elrs->isDiscovering(); }, 10000));
        // The silent walk leaves an empty list, so a name can no longer be looked up. By number
        // the range from the first walk still holds: ten options are 0 to 9, so 99 is refused and
        // 3 is taken.
        QVERIFY(elrs->parameters().isEmpty());
        QCOMPARE(client.request("set_elrs_param", {{"name", "Packet Rate"}, {"valueIndex", 3}}),
            writeRefused("ELRS parameters are not yet discovered."));
        QCOMPARE(client.request("set_elrs_param", {{"id", 1}, {"valueIndex", 99}}), outOfRange);
        QCOMPARE(client.request("set_elrs_param", {{"id", 1}, {"valueIndex", 3}}), written);

        // Collects the values written to field 1, in order, and leaves out writes to other fields
        // and other frame types.
        auto writesOfField1 = [&] {
            QList<int> values;
            for (const velt::test::CrsfFrameRecord& f : t.rig().transmitter().frames()) {
                if (f.type == 0x2D && f.payload.size() >= 4 && uchar(f.payload[2]) == 1)
                    values.append(uchar(f.payload[3]));
            }
            return values;
        };
        // Of all the requests in this test one was accepted, and it reaches the transmitter as
        // three frames here. Comparing the full list then shows that no 99 and no earlier 3 went
        // out with them.
        QVERIFY(QTest::qWaitFor([&] { return writesOfField1().size() >= 3; }, 10000));
        QCOMPARE(writesOfField1(), QList<int>({3, 3, 3}));
    }

    // Before the first walk has ended nothing is known of a field's range:
    // a write is refused before the walk starts and while it runs, and
    // nothing reaches the module.
    void writeBeforeTheFirstWalk()
    {
        // The delay is far longer than the test, so the walk begins only at startDiscovery() below
        // and the time before it can be checked without a race.
        velt::test::ApiTimingScope timing(shortTiming(600000));
        TransmissionApi t;
        QVERIFY(t.connectCar());
        ApiClient& client = t.client();
        quorvex::ElrsParameterManager* elrs = t.c().elrsParameterManager();
        const QJsonObject reading =
            writeRefused("ELRS parameters are being read; try again when they are listed.");
        QCOMPARE(client.request("action_elrs_start_config").value("success"), QJsonValue(true));
        QCOMPARE(client.request("set_elrs_param", {{"id", 1}, {"valueIndex", 99}}),
            writeRefused("ELRS parameters are not yet discovered."));

        // Silenced before the walk starts, so that the walk stays in progress while the two
        // requests are made.
        t.rig().transmitter().setWalkSilent(true);
        elrs->startDiscovery();
        QVERIFY(elrs->isDiscovering());
        QCOMPARE(client.request("set_elrs_param", {{"id", 1}, {"valueIndex", 99}}), reading);
        // A field the module does not list may be written raw after a walk, but while one runs
        // nobody knows yet whether 42 will be listed, so it is refused like field 1.
        QCOMPARE(client.request("set_elrs_param", {{"id", 42}, {"valueIndex", 0}}), reading);

        // The walk gives up: what was sent is there to see.
        QVERIFY(QTest::qWaitFor([&] { return !elrs->isDiscovering(); }, 10000));
        // Finding no write proves something only if the simulator has caught up with what was
        // sent. Once it has recorded the command of the walk, a write sent before that would have
        // been recorded too.
        QVERIFY(
            QTest::qWaitFor([&] { return t.rig().transmitter().commandTexts().contains("WALKRF"); }, 10000));
        for (const velt::test::CrsfFrameRecord& f : t.rig().transmitter().frames())
            QVERIFY(f.type != quorvex::CrsfFrameType::PARAMETER_WRITE);
    }

    // "ready" is what a write would find: a configuration session entered
    // again has its parameters walked first, and until that walk has ended
    // neither the reply nor the push says ready.
    void readyOnlyWhenAWriteIsTaken()
    {
        velt::test::ApiTimingScope timing(shortTiming(600000));
        TransmissionApi t;
        QVERIFY(t.connectCar());
        ApiClient& client = t.client();
        quorvex::ElrsParameterManager* elrs = t.c().elrsParameterManager();
        client.subscribe({"event_elrs_state", "event_elrs_params"});
        QCOMPARE(client.request("action_elrs_start_config").value("success"), QJsonValue(true));
        // Stands in for the delay, which will not run out during the test. This makes the moment
        // between entering the mode and starting the walk long enough to look at.
        elrs->startDiscovery();
        QVERIFY(client.waitForPushes("event_elrs_params"));
        QCOMPARE(dataOf(client.request("get_elrs_state")).value("ready"), QJsonValue(true));

        client.request("action_elrs_stop_config");
        // Leaving the mode takes ready back, although the parameters had been read completely.
        QCOMPARE(pushData(client, "event_elrs_state").value("ready"), QJsonValue(false));
        // Drops the pushes of the first session. Without this the state read below could be an old
        // one, and the later wait for event_elrs_params would end at once on the first walk's
        // list.
        client.clear();
        QCOMPARE(client.request("action_elrs_start_config").value("success"), QJsonValue(true));
        const QJsonObject pushed = pushData(client, "event_elrs_state");
        QCOMPARE(pushed.value("configMode"), QJsonValue(true));
        QCOMPARE(pushed.value("ready"), QJsonValue(false));
        QCOMPARE(dataOf(client.request("get_elrs_state")).value("ready"), QJsonValue(false));
        // The name was known in the first session, but that list does not count for the new one:
        // the write agrees with the ready flag and is refused.
        QCOMPARE(client.request("set_elrs_param", {{"name", "Packet Rate"}, {"valueIndex", 3}}),
            writeRefused("ELRS parameters are not yet discovered."));

        // Only the second walk makes the parameters usable again, and from then on the push and
        // the write agree that they are.
        elrs->startDiscovery();
        QVERIFY(client.waitForPushes("event_elrs_params"));
        QCOMPARE(pushData(client, "event_elrs_state").value("ready"), QJsonValue(true));
        QCOMPARE(client.request("set_elrs_param", {{"name", "Packet Rate"}, {"valueIndex", 3}}),
            QJsonObject({{"event", "set_elrs_param"}, {"success", true}}));
    }

    // Leaving configuration mode before the delay cancels the walk.
    void configurationLeftEarly()
    {
        velt::test::ApiTimingScope timing(shortTiming(600000));
        TransmissionApi t;
        QVERIFY(t.connectCar());
        // The handler is found as a child of the server and its delay timer as a child of the
        // handler. findChild returns one match, so a further QTimer inside the handler could be
        // returned in place of the delay.
        auto* handler = t.api.server().findChild<quorvex::WsTransmissionHandler*>();
        QTimer* delay = handler->findChild<QTimer*>();
        QCOMPARE(t.client().request("action_elrs_start_config").value("success"), QJsonValue(true));
        QVERIFY(delay->isActive());
        // Asking again restarts the delay.
        QCOMPARE(t.client().request("action_elrs_start_config").value("success"), QJsonValue(true));
        QVERIFY(delay->isActive());
        QCOMPARE(t.client().request("action_elrs_stop_config").value("success"), QJsonValue(true));
        // A stopped timer is the proof that no walk can follow: with a delay of ten minutes the
        // test could not wait to see that nothing happens.
        QVERIFY(!delay->isActive());
        QVERIFY(!t.c().isConfigMode());
    }

    // A progress report without a total keeps the last total.
    void discoveryProgress()
    {
        TransmissionApi t;
        quorvex::ElrsParameterManager* elrs = t.c().elrsParameterManager();
        t.client().subscribe({"event_elrs_state"});
        // The test emits the manager's signals itself, so it needs neither a transmitter nor a
        // real walk to bring about a report without a total.
        Q_EMIT elrs->discoveryProgress(3, 12);
        Q_EMIT elrs->discoveryProgress(5, 0);
        const QJsonObject state = dataOf(t.client().request("get_elrs_state"));
        // The second report, 5 of 0, updates the count to 5 and leaves the 12 of the first one, so
        // a client's progress does not jump to an unknown total. Both reports are pushed, which
        // makes two.
        QCOMPARE(state.value("progressDone"), QJsonValue(5));
        QCOMPARE(state.value("progressTotal"), QJsonValue(12));
        QCOMPARE(t.client().pushes("event_elrs_state").size(), 2);
        // A new walk starts counting at 0; otherwise the client would see the 5 of the previous
        // one until the first report.
        Q_EMIT elrs->discoveryStarted();
        QCOMPARE(dataOf(t.client().request("get_elrs_state")).value("progressDone"), QJsonValue(0));
    }

    // Ten link frames within one tick are one push with the last values;
    // the other kinds are pushed only when they changed.
    void telemetryCoalesced()
    {
        // Telemetry is pushed every 300 ms here, long enough for a burst sent in one piece to fall
        // within a single tick.
        velt::test::ApiTimingScope timing(shortTiming(100, 300));
        quorvex::ControllerTiming controllerTiming = ControllerRig::fastTiming();
        controllerTiming.carLinkTimeoutMs = 600000; // the car stays linked
        TransmissionApi t(controllerTiming);
        QVERIFY(t.rig().connectTransmitter());
        ApiClient& client = t.client();
        client.subscribe({"event_link_statistics", "event_gps", "event_telemetry_sensors"});

        // All ten frames are joined and sent with one call, so they arrive together. Rssi1 runs
        // from -41 to -50 and link quality from 91 to 100; the push has to show the last pair, -50
        // and 100.
        QByteArray burst;
        for (int i = 1; i <= 10; ++i) {
            quorvex::LinkStatistics s;
            s.uplinkRssi1 = -40 - i;
            s.uplinkRssi2 = -50;
            s.uplinkLinkQuality = quint8(90 + i);
            s.uplinkSnr = -3;
            s.rfMode = 4;
            s.downlinkRssi = -60;
            s.downlinkLinkQuality = 88;
            s.downlinkSnr = 5;
            burst += TransmitterSimulator::linkStatisticsFrame(s);
        }
        t.rig().transmitter().send(burst);
        QVERIFY(client.waitForPushes("event_link_statistics"));
        // Compared as a whole object. antenna and txPower are not set in the loop and so are
        // expected at 0.
        QCOMPARE(pushData(client, "event_link_statistics"),
            QJsonObject({{"hasLink", true}, {"carLinked", true}, {"uplinkRssi1", -50}, {"uplinkRssi2", -50},
                {"linkQuality", 100}, {"snr", -3}, {"antenna", 0}, {"rfMode", 4}, {"txPower", 0},
                {"downlinkRssi", -60}, {"downlinkLinkQuality", 88}, {"downlinkSnr", 5}}));
        // No GPS frame has been sent yet, so the tick that pushed the link must not have pushed an
        // empty position along with it.
        QVERIFY(client.pushes("event_gps").isEmpty());

        t.rig().transmitter().send(TransmitterSimulator::gpsFrame(48.5, 11.25, 36.0, 90.0, 520, 9));
        QVERIFY(client.waitForPushes("event_gps"));
        // The GPS push came with a later tick, and the link had not changed since the first one,
        // so the count of link pushes is still 1.
        QCOMPARE(client.pushes("event_link_statistics").size(), 1);
        const QJsonObject gps = pushData(client, "event_gps");
        QCOMPARE(gps.value("hasFix"), QJsonValue(true));
        QCOMPARE(gps.value("latitude").toDouble(), 48.5);
        QCOMPARE(gps.value("altitudeM"), QJsonValue(520));
        QCOMPARE(gps.value("satellites"), QJsonValue(9));
    }

    // The car link going away alone pushes the link and then the sensors.
    void carLinkLost()
    {
        // Uses the fast timing with its short car link timeout, unlike telemetryCoalesced(): one
        // statistics frame brings the link up, and the silence after it takes the link down.
        TransmissionApi t;
        QVERIFY(t.rig().connectTransmitter());
        quorvex::LinkStatistics s;
        s.uplinkLinkQuality = 100;
        t.rig().transmitter().send(TransmitterSimulator::linkStatisticsFrame(s));
        QVERIFY(QTest::qWaitFor([&] { return t.c().isCarLinked(); }, 10000));
        // Subscribed only once the car is linked, so the pushes to be ordered are not those of the
        // frame that made the link.
        t.client().subscribe({"event_link_statistics", "event_telemetry_sensors"});
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The order of the two conditions matters. pushData() needs a link push to exist,
                // and as the sensors are pushed after the link, a sensor push means that one is
                // there.
                return !t.client().pushes("event_telemetry_sensors").isEmpty()
                    && !pushData(t.client(), "event_link_statistics").value("carLinked").toBool();
            },
            10000));
        // Positions in the order of arrival. The link push has to be present and to stand before
        // the sensors, so a client that gets the sensors already knows the car is gone.
        const int link = t.client().indexOf("event_link_statistics");
        QVERIFY(link >= 0 && link < t.client().indexOf("event_telemetry_sensors"));
    }

    // Statistics go with the transmitter's port: a client is told, and
    // asked again, there is no link, also beside a transmitter that has not
    // answered since it was connected.
    void linkStatisticsGoWithThePort()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        // Ten minutes keep the link from timing out by itself, so the disconnected port is the
        // only thing that can clear the statistics here.
        timing.carLinkTimeoutMs = 600000;
        TransmissionApi t(timing);
        QVERIFY(t.rig().connectTransmitter());
        ApiClient& client = t.client();
        client.subscribe({"event_link_statistics"});
        quorvex::LinkStatistics s;
        s.uplinkRssi1 = -50;
        s.uplinkLinkQuality = 100;
        t.rig().transmitter().send(TransmitterSimulator::linkStatisticsFrame(s));
        QVERIFY(client.waitFor(
            [&] { return dataOf(client.request("get_link_statistics")).value("hasLink").toBool(); }));

        // The request right after it must already say there is no link, with the numbers back at 0
        // and not at their last values. The push may take until the next telemetry tick, so it is
        // waited for below.
        t.c().disconnectSerial();
        const QJsonObject gone = dataOf(client.request("get_link_statistics"));
        QCOMPARE(gone.value("hasLink"), QJsonValue(false));
        QCOMPARE(gone.value("linkQuality"), QJsonValue(0));
        QCOMPARE(gone.value("uplinkRssi1"), QJsonValue(0));
        QVERIFY(client.waitFor([&] {
            return !client.pushes("event_link_statistics").isEmpty()
                && !pushData(client, "event_link_statistics").value("hasLink").toBool();
        }));

        // The port is open again but no frame has been sent since, so the statistics from before
        // the disconnect must not come back.
        QVERIFY(t.rig().connectTransmitter());
        QCOMPARE(dataOf(client.request("get_link_statistics")).value("hasLink"), QJsonValue(false));
    }

    void gpsBeforeAnyFrame()
    {
        TransmissionApi t;
        // ageMs and searchingSatellites are -1 and not 0 before any frame: an age of 0 would mean
        // a position that has just come in, and 0 satellites would be a real count.
        QCOMPARE(dataOf(t.client().request("get_gps")),
            QJsonObject(
                {{"hasFix", false}, {"latitude", 0}, {"longitude", 0}, {"speedKmh", 0}, {"headingDeg", 0},
                    {"altitudeM", 0}, {"satellites", 0}, {"searchingSatellites", -1}, {"ageMs", -1}}));
        const QJsonObject link = dataOf(t.client().request("get_link_statistics"));
        QCOMPARE(link.value("hasLink"), QJsonValue(false));
        QCOMPARE(link.value("carLinked"), QJsonValue(false));
    }

    // Sensors: staleness, pinning (pushed at once), discovery, rename,
    // delete and clear.
    void sensors()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        // The battery frame is sent once, so the stale time is made longer than the test; the
        // sensor would otherwise turn stale while the checks go on.
        timing.sensorStaleMs = 600000;
        TransmissionApi t(timing);
        QVERIFY(t.rig().connectTransmitter());
        ApiClient& client = t.client();
        t.rig().transmitter().send(TransmitterSimulator::batteryFrame(7.4, 1.5, 320, 81));
        QJsonArray rows;
        // rows keeps the reply that ended the wait. Its size is used again further down, to check
        // that deleting takes away exactly one sensor.
        QVERIFY(QTest::qWaitFor(
            [&] {
                rows = dataOf(client.request("get_telemetry_sensors")).value("sensors").toArray();
                return !rows.isEmpty();
            },
            10000));
        const QJsonObject first = rows.first().toObject();
        const QString id = first.value("id").toString();
        QCOMPARE(first.value("stale"), QJsonValue(false));
        QCOMPARE(first.value("pinned"), QJsonValue(false));
        QCOMPARE(first.value("label"), first.value("defaultLabel"));

        client.subscribe({"event_telemetry_dashboard"});
        // Cleared after subscribing, so position 0 in the check below can only be the first
        // message that the pin request caused.
        client.clear();
        QCOMPARE(client.request("set_telemetry_dashboard", {{"pinned", QJsonArray {id, "GSpd"}}}),
            QJsonObject({{"event", "set_telemetry_dashboard"}, {"success", true},
                {"data", QJsonObject {{"pinned", QJsonArray {id, "GSpd"}}}}}));
        QCOMPARE(client.indexOf("event_telemetry_dashboard"), 0); // pushed before the reply
        QCOMPARE(t.c().telemetryDashboard(), QStringList({id, QStringLiteral("GSpd")}));

        // The reply carries the sensor list as it is after the change, so no second request is
        // needed. The name is stored without the spaces around it, " Pack " becoming "Pack", and
        // the pin stays, as pins go by id and not by label.
        QJsonObject sensors =
            dataOf(client.request("action_telemetry_sensor_rename", {{"id", id}, {"name", " Pack "}}));
        QCOMPARE(sensors.value("sensors").toArray().first().toObject().value("label"), QJsonValue("Pack"));
        QCOMPARE(sensors.value("sensors").toArray().first().toObject().value("pinned"), QJsonValue(true));
        QCOMPARE(dataOf(client.request("set_telemetry_discovery", {{"enabled", false}})).value("discover"),
            QJsonValue(false));
        QCOMPARE(dataOf(client.request("set_telemetry_discovery", {{"enabled", true}})).value("discover"),
            QJsonValue(true));
        // A sensor that is not there: deleted already.
        QCOMPARE(client.request("action_telemetry_sensor_delete", {{"id", "nope"}}).value("success"),
            QJsonValue(true));
        // Deleting a pinned sensor takes its pin away too, so the dashboard keeps no tile for a
        // sensor that is gone.
        sensors = dataOf(client.request("action_telemetry_sensor_delete", {{"id", id}}));
        QCOMPARE(int(sensors.value("sensors").toArray().size()), int(rows.size()) - 1);
        QVERIFY(!t.c().telemetryDashboard().contains(id));
        sensors = dataOf(client.request("action_telemetry_sensors_clear"));
        QCOMPARE(sensors.value("sensors").toArray(), QJsonArray());
    }

    // What can be pinned: the sensors the car sends or lists, each once, no
    // more than there are. Anything else is refused with its reason and
    // changes nothing.
    void pins_data()
    {
        QTest::addColumn<QJsonArray>("pinned");
        QTest::addColumn<QString>("message"); // empty: taken

        // These 28 ids are also the limit in the bound message. A sensor added to what the car
        // sends changes this list, the number in that message and the row that goes one over it.
        const QStringList everySensor {"1RSS", "2RSS", "RQly", "RSNR", "ANT", "RFMD", "TPWR", "TRSS", "TQly",
            "TSNR", "GPS", "GSpd", "Hdg", "GAlt", "Sats", "GLon", "GLat", "GVrt", "Ptch", "Roll", "Yaw",
            "RxBt", "Curr", "Capa", "Bat%", "latA", "yawR", "jerk"};
        QTest::newRow("sensors not heard from yet") << QJsonArray {"Sats", "GSpd"} << "";
        // Temp is not among the ids above; it can be pinned because pins() puts it in the
        // profile's own sensor list.
        QTest::newRow("a sensor of the car's list") << QJsonArray {"Temp", "RxBt"} << "";
        QTest::newRow("every sensor the car sends") << QJsonArray::fromStringList(everySensor) << "";
        QTest::newRow("none") << QJsonArray {} << "";

        const QString bound =
            QStringLiteral("At most 28 sensors can be pinned, one tile for each sensor the car "
                           "sends; the list holds %1");
        // The 28 ids and Temp make 29. Each name is valid by itself, so the number alone is the
        // reason for the refusal.
        QTest::newRow("more sensors than the car sends")
            << QJsonArray::fromStringList(everySensor + QStringList {"Temp"}) << bound.arg(29);
        // None of these names is a sensor either, yet the message speaks of the number: the size
        // of the list is checked before its names, so a huge list is turned away without looking
        // each name up.
        QJsonArray names;
        for (int i = 0; i < 20000; ++i)
            names.append(QStringLiteral("S%1").arg(i));
        QTest::newRow("twenty thousand names") << names << bound.arg(20000);
        QTest::newRow("a name of no sensor")
            << QJsonArray {"GSpd", "Speed"} << "Unknown sensor 'Speed': pin sensors by their id";
        QTest::newRow("a sensor's id in lower case")
            << QJsonArray {"gspd"} << "Unknown sensor 'gspd': pin sensors by their id";
        QTest::newRow("an empty name")
            << QJsonArray {"GSpd", ""} << "Unknown sensor '': pin sensors by their id";
        // The name is cut to its first 32 characters with an ellipsis, so a client's text of 5000
        // does not come back in full.
        QTest::newRow("a long name, shortened")
            << QJsonArray {QString(5000, QLatin1Char('x'))}
            << QStringLiteral("Unknown sensor '%1…': pin sensors by their id")
                   .arg(QString(32, QLatin1Char('x')));
        // Both names are known and three entries are well below the limit, so what is refused is
        // the second GSpd, which would make two tiles for one sensor.
        QTest::newRow("a sensor twice") << QJsonArray {"GSpd", "Sats", "GSpd"}
                                        << "Sensor 'GSpd' is in the list twice: pin each sensor once";
    }

    void pins()
    {
        QFETCH(QJsonArray, pinned);
        QFETCH(QString, message);
        TransmissionApi t;
        quorvex::ProfileManager& profiles = t.rig().profiles();
        // Written straight into the profile, saved, and then loaded into the controller, so the
        // test starts with one sensor of the car's own list and one pin. GLat is in none of the
        // refused lists' expected results by chance: it is the pin that has to survive.
        profiles.activeProfile()->telemetrySensors = {{"Temp", "Temp · Motor temperature", ""}};
        profiles.activeProfile()->telemetryDashboard = {QStringLiteral("GLat")};
        QVERIFY(profiles.saveActiveProfile());
        t.c().loadTelemetrySensors();
        ApiClient& client = t.client();
        client.subscribe({"event_telemetry_dashboard"});
        client.clear();
        // Read after the save above, as the state that a refused request must leave byte for byte.
        const QByteArray file = t.profileFile();

        const QJsonObject reply = client.request("set_telemetry_dashboard", {{"pinned", pinned}});
        if (message.isEmpty()) {
            QCOMPARE(reply,
                QJsonObject({{"event", "set_telemetry_dashboard"}, {"success", true},
                    {"data", QJsonObject {{"pinned", pinned}}}}));
            // The pins are read back from the saved profile and not from the controller, in the
            // order the client sent them, so they outlast a restart.
            QCOMPARE(QJsonArray::fromStringList(t.rig().savedProfile().telemetryDashboard), pinned);
            QCOMPARE(client.pushes("event_telemetry_dashboard").size(), 1);
            return;
        }
        // A refusal also returns the pins that still hold, so a client that has already drawn its
        // own choice can go back to them without asking.
        QCOMPARE(reply,
            QJsonObject({{"event", "set_telemetry_dashboard"}, {"success", false}, {"message", message},
                {"data", QJsonObject {{"pinned", QJsonArray {"GLat"}}}}}));
        QCOMPARE(t.c().telemetryDashboard(), QStringList {QStringLiteral("GLat")});
        QCOMPARE(t.profileFile(), file);
        QVERIFY(client.pushes("event_telemetry_dashboard").isEmpty());
        // The client is answered as before.
        QCOMPARE(dataOf(client.request("get_telemetry_dashboard")),
            QJsonObject({{"pinned", QJsonArray {"GLat"}}}));
    }

    // A sensor not updated for longer than the stale time reads stale.
    void staleSensor()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        // One millisecond, so the sensor of the single frame below is out of date almost at once;
        // sensors() uses a long time for the opposite case.
        timing.sensorStaleMs = 1;
        TransmissionApi t(timing);
        QVERIFY(t.rig().connectTransmitter());
        t.rig().transmitter().send(TransmitterSimulator::batteryFrame(7.4, 1.5, 320, 81));
        QVERIFY(QTest::qWaitFor(
            [&] {
                // An empty list means the frame has not been read yet and lets the wait go on,
                // which also keeps first() away from an empty array.
                const QJsonArray rows =
                    dataOf(t.client().request("get_telemetry_sensors")).value("sensors").toArray();
                return !rows.isEmpty() && rows.first().toObject().value("stale").toBool();
            },
            10000));
    }
};

// The test class with its Q_OBJECT stands in a source file and not in a header, so the moc file
// has to be included at the end, after the class. Without it the meta-object that finds the test
// slots would be missing at link time.
VELT_TEST_MAIN(TestApiTransmission)
#include "tst_apitransmission.moc"
