// What a change made while a vehicle transmits does to it, route by route:
// the controller's setters as the window and its dialogs call them, and the
// remote API. Each change is made once with a car driving and once with a
// helicopter flying, both vehicles' controllers open, and read off the wire
// frame by frame: a change about the other vehicle neither stops the one
// that runs nor moves a channel of it; a change of the car's own inputs
// stops the car for safety; the helicopter's own controls and channels wait
// for the stop.

#include "support/testmain.h"

#include "api/wsaxishandler.h"
#include "api/wsbuttonhandler.h"
#include "api/wsdevicehandler.h"
#include "api/wshelicopterhandler.h"
#include "api/wsledhandler.h"
#include "api/wstransmissionhandler.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/drivingcar.h"
#include "support/spytexts.h"
#include "support/togglemapping.h"

#include <QJsonArray>
#include <QSignalSpy>

using quorvex::AxisSettings;
using quorvex::HelicopterConfig;
using quorvex::JoyAxis;
using quorvex::QuorvexController;
using velt::test::ControllerRig;
using velt::test::spyTexts;

namespace {

// Picks the profile that is active while the change is made. In changeWhileTransmitting the
// controllers of both vehicles are connected either way, so a change can be about the vehicle that
// is not running.
enum class Vehicle { Car, Helicopter };
// Controller calls the setter directly as the window does. Api hands the matching JSON event to a
// Ws handler built on the same controller, so both routes end in the same state and can share one
// set of checks.
enum class Via { Controller, Api };

// The changes, each about one vehicle or about the channels.
enum class What {
    // The car's inputs.
    SteeringDeadZone,
    EscCustom,
    SteeringReversed, // stored end points that swap left and right
    SteeringPreviewReversed, // the same as a live preview
    WheelBaseMapping,
    PedalsMapping,
    ShifterAxisMapping,
    WheelBaseDisconnected,
    PedalsDisconnected,
    OtherWheelBaseConnected,
    OtherPedalsConnected,
    // What is already so.
    WheelBaseConnectedAgain,
    JoystickConnectedAgain,
    TransmitterConnectedAgain,
    // The link of the running vehicle.
    TransmitterOnAnotherPort,
    // The helicopter's controls.
    RollInverted,
    JoystickDisconnected,
    CalibrationCaptured,
    // The channels.
    ButtonMapped,
    ChannelWritten,
};

// Runs and Refused share the frame-by-frame comparison, while the two stops end the test early.
// Refused is the one outcome that expects a failure report: a change that stops the car is still
// taken.
enum class Outcome {
    Runs, // taken; the running vehicle sends what it sent, but for `moved`
    Refused, // not taken, with the reason
    SafetyStop, // the car stopped for safety, with the reason
    Stop, // the car stopped, nothing said (the user's own disconnect)
};

using Channels = QMap<int, int>; // channel index to value

// Checked against the message of the API's reply. On the controller route the helicopter's setters
// report a plain false, so there the test checks the refusal but not its wording.
const QString kHeliRefusal = QStringLiteral("Stop transmission to change the helicopter's controls.");
// A car profile has no helicopter to change: the API stores nothing there.
const QString kNotAHelicopter =
    QStringLiteral("Select the helicopter first: the active profile is not a helicopter profile");
const QString kLinkRefusal =
    QStringLiteral("Stop transmission before connecting the transmitter on another port.");
// The reason of a row replaces %1, and the result must equal the one text the controller emitted,
// so a second or a differently worded message fails the row.
const QString kSafetyText = QStringLiteral(
    "Transmission stopped for safety: %1. Verify the pedals and press Start Transmission again.");

// Raw axes of the helicopter's default configuration.
constexpr int kRollAxis = 0;
// The lever is moved through its raw axis before the start, so its position is the same in the
// first frame as in the compared ones.
constexpr int kLeverAxis = 5;
// A channel neither vehicle's frame writes, and the helicopter's first
// mapped channel.
constexpr int kFreeChannel = 13;
// Channel indexes count from 0, so 7 is the channel the comments call CH8. The same channel
// carries the toggle in the drop-out test further down.
constexpr int kHeliMappedChannel = 7;
// A mapped channel of the car that nothing else drives.
constexpr int kFreeMapped = 9;

// One hour between transmissions keeps the controller's own timer from sending during a test, so
// frames go out when the test ticks the rig. Without it, an extra frame could slip in between a
// change and the check that counts frames after it.
quorvex::ControllerTiming tickedTiming()
{
    quorvex::ControllerTiming timing = ControllerRig::fastTiming();
    timing.transmitIntervalMs = 3600 * 1000;
    return timing;
}

// Must hold the same values as customMappingRequest(): the test sends either one, depending on the
// route, and compares the device's mapping with this one in both cases.
quorvex::AxisMapping customMapping()
{
    quorvex::AxisMapping mapping;
    mapping.map = {0, 4, 5, -1};
    mapping.inverted = {false, true, false, false};
    mapping.presetName = QStringLiteral("Custom");
    return mapping;
}

// The same as the API's request data.
QJsonObject customMappingRequest()
{
    return {{"map", QJsonArray {0, 4, 5, -1}}, {"inverted", QJsonArray {false, true, false, false}},
        {"presetName", "Custom"}};
}

// The functions a wheel button works by its press.
enum class OnPress { Reverse, LedPower, Toggle, SwitchPosition };

// How the steering's response shapes the wheel's travel.
struct Shape {
    // The curve is 0 in the linear shape and 1 in the exponential ones, where the exponent then
    // bends the travel. The defaults describe an unshaped steering, which is why kLinear needs no
    // values.
    int curve = 0;
    float exponent = 2.0f;
    float deadzone = 0.0f;
    float minOutput = 0.0f;
    float maxOutput = 1.0f;
};

const Shape kLinear;
const Shape kCubic {1, 3.0f};
const Shape kSquare {1, 2.0f};
// With the wheel held half right the linear steering sends 1524, which is 500 of the 1023 units
// right of centre, or about 0.489. Taking off the dead zone gives (0.489 - 0.2) / 0.8 = 0.361, and
// 1024 + 0.361 * 1023 is about 1394, the first value of its trim row.
const Shape kDeadZone {0, 2.0f, 0.2f};
const Shape kHalfRange {0, 2.0f, 0.0f, 0.25f, 0.75f};

// Steering end points: left, centre, right.
using EndPoints = std::array<int, 3>;
// Left 0 with right 2047 is the pair that keeps the steering shaped, with the centre free to move.
// endPointsOffTheShapedPath leaves this pair or returns to it.
constexpr EndPoints kStandardEnds {0, 1024, 2047};

// Where an end-point change comes from: the live preview of the dialogs
// and the API's live trim, or stored settings.
enum class EndPointsVia { Preview, LiveTrimApi, Stored, StoredApi };

// A car driving on `ends` with its steering shaped, the wheel held half
// right.
struct DrivingCar {
    // Brings the car to a steady state with the wheel turned. Each step is chained into ok, so a
    // failed one skips those after it in the chain and leaves ok false. A test has to check ok
    // before it trusts steering().
    DrivingCar(const Shape& shape, const EndPoints& ends) : rig(tickedTiming())
    {
        QuorvexController& c = rig.controller();
        rig.profiles().ensureActiveForVehicleType(QStringLiteral("rc_car"), QStringLiteral("Car"));
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        ok = rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(wheel))
            && c.connectPedals(rig.deviceIndex(pedals));
        // The settings go in before start(), because setting a new dead zone or new stored end
        // points on a running car stops it. Soft start is off so that no start-up ramp can reach
        // the frames that are compared.
        AxisSettings s = c.axisSettings();
        s.softStartEnabled = false;
        s.steering.curve = shape.curve;
        s.steering.curveExponent = shape.exponent;
        s.steering.deadzone = shape.deadzone;
        s.steering.minOutput = shape.minOutput;
        s.steering.maxOutput = shape.maxOutput;
        s.steeringLeft = ends[0];
        s.steeringCenter = ends[1];
        s.steeringRight = ends[2];
        ok = ok && c.setAxisSettings(s);
        c.start();
        // The first frame goes out with the wheel still centred and the wheel turns only then. Six
        // more frames let the reading settle, so that steering() no longer changes from frame to
        // frame unless a test changes something.
        ok = ok && c.isRunning() && tick(1);
        rig.devices().setAxis(wheel, JoyAxis::X, 0.5);
        ok = ok && tick(6);
    }
    // Stops at the first tick that fails and reports it to the caller, which can turn it into a
    // test failure with its own message.
    bool tick(int times)
    {
        for (int i = 0; i < times; ++i) {
            if (!rig.tick())
                return false;
        }
        return true;
    }
    // Channel 0 carries the steering. The frame count goes along so that the value belongs to the
    // latest frame the controller sent and not to an older one still at hand.
    int steering() { return rig.transmitter().lastRcChannel(0, rig.controller().frameCount()); }

    // The rig owns the controller, the profiles, the devices and the transmitter, so references
    // taken from it are valid just as long as this object lives.
    ControllerRig rig;
    bool ok = false;
};

} // namespace

// QtTest stores the columns as QVariant, which needs these types declared, and the macro has to
// stand at global scope, outside the unnamed namespace. Channels and QList<int> need no line here,
// since Qt registers containers of known types by itself.
Q_DECLARE_METATYPE(Shape)
Q_DECLARE_METATYPE(EndPoints)
Q_DECLARE_METATYPE(EndPointsVia)
Q_DECLARE_METATYPE(OnPress)
Q_DECLARE_METATYPE(Vehicle)
Q_DECLARE_METATYPE(Via)
Q_DECLARE_METATYPE(What)
Q_DECLARE_METATYPE(Outcome)

class TestChangeRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Builds the table from one list of changes. A change with both routes yields four tests, two
    // vehicles by two routes; one with a single route, such as the shifter mapping, yields two.
    void changeWhileTransmitting_data()
    {
        QTest::addColumn<Vehicle>("vehicle");
        QTest::addColumn<What>("what");
        QTest::addColumn<Via>("via");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("message"); // the refusal or the safety stop's reason
        QTest::addColumn<Channels>("moved");

        // One change with what it does to each vehicle. The two flags name the routes that exist
        // for it, and carMoved lists the channels it sets on the car; the helicopter's tests are
        // always given an empty map.
        struct Row {
            const char* name;
            What what;
            bool controller;
            bool api;
            Outcome car;
            QString carMessage;
            Outcome helicopter;
            QString helicopterMessage;
            Channels carMoved;
        };
        // Shared by the dead zone, the ESC mode and the stored end points, which all go through
        // the stored axis settings. The live preview has a reason of its own.
        const QString calibration = QStringLiteral("axis calibration changed");
        const Row rows[] = {
            {"steering dead zone", What::SteeringDeadZone, true, true, Outcome::SafetyStop, calibration,
                Outcome::Runs, {}, {}},
            {"ESC custom", What::EscCustom, true, true, Outcome::SafetyStop, calibration, Outcome::Runs, {},
                {}},
            {"steering end points reversed", What::SteeringReversed, true, true, Outcome::SafetyStop,
                calibration, Outcome::Runs, {}, {}},
            {"steering preview reversed", What::SteeringPreviewReversed, true, true, Outcome::SafetyStop,
                QStringLiteral("steering direction changed"), Outcome::Runs, {}, {}},
            {"wheel base mapping", What::WheelBaseMapping, true, true, Outcome::SafetyStop,
                QStringLiteral("wheel base mapping changed"), Outcome::Runs, {}, {}},
            {"pedals mapping", What::PedalsMapping, true, true, Outcome::SafetyStop,
                QStringLiteral("pedals mapping changed"), Outcome::Runs, {}, {}},
            {"shifter axis mapping", What::ShifterAxisMapping, true, false, Outcome::SafetyStop,
                QStringLiteral("shifter mapping changed"), Outcome::Runs, {}, {}},
            {"wheel base disconnected", What::WheelBaseDisconnected, true, true, Outcome::Stop, {},
                Outcome::Runs, {}, {}},
            {"pedals disconnected", What::PedalsDisconnected, true, true, Outcome::Stop, {}, Outcome::Runs,
                {}, {}},
            {"another wheel base connected", What::OtherWheelBaseConnected, true, true, Outcome::SafetyStop,
                QStringLiteral("wheel base changed"), Outcome::Runs, {}, {}},
            {"other pedals connected", What::OtherPedalsConnected, true, true, Outcome::SafetyStop,
                QStringLiteral("pedals changed"), Outcome::Runs, {}, {}},
            {"the wheel base connected again", What::WheelBaseConnectedAgain, true, true, Outcome::Runs, {},
                Outcome::Runs, {}, {}},
            {"the helicopter joystick connected again", What::JoystickConnectedAgain, true, true,
                Outcome::Runs, {}, Outcome::Runs, {}, {}},
            {"the transmitter connected on its port", What::TransmitterConnectedAgain, true, true,
                Outcome::Runs, {}, Outcome::Runs, {}, {}},
            {"the transmitter connected on another port", What::TransmitterOnAnotherPort, true, true,
                Outcome::SafetyStop, QStringLiteral("the transmitter was connected on another port"),
                Outcome::Refused, kLinkRefusal, {}},
            {"helicopter roll inverted", What::RollInverted, true, false, Outcome::Runs, {}, Outcome::Refused,
                kHeliRefusal, {}},
            {"helicopter roll inverted", What::RollInverted, false, true, Outcome::Refused, kNotAHelicopter,
                Outcome::Refused, kHeliRefusal, {}},
            {"helicopter joystick disconnected", What::JoystickDisconnected, true, true, Outcome::Runs, {},
                Outcome::Refused, kHeliRefusal, {}},
            {"helicopter calibration point", What::CalibrationCaptured, false, true, Outcome::Refused,
                kNotAHelicopter, Outcome::Refused,
                QStringLiteral("Stop transmission before capturing calibration points"), {}},
            {"a button mapped", What::ButtonMapped, true, true, Outcome::Runs, {}, Outcome::Refused,
                kHeliRefusal, {}},
            {"a channel written", What::ChannelWritten, true, true, Outcome::Runs, {}, Outcome::Refused,
                kHeliRefusal, {{kFreeChannel, 1500}}},
        };
        for (const Row& row : rows) {
            for (const Via via : {Via::Controller, Via::Api}) {
                // A route without a branch in the test's switch must stay off here. The shifter
                // mapping ignores the route and calls the setter, so switching on its API flag
                // would add a test named API that never touches the API.
                if ((via == Via::Controller && !row.controller) || (via == Via::Api && !row.api))
                    continue;
                const char* route = via == Via::Api ? "API" : "controller";
                QTest::addRow("car drives, %s, %s", row.name, route)
                    << Vehicle::Car << row.what << via << row.car << row.carMessage << row.carMoved;
                QTest::addRow("helicopter flies, %s, %s", row.name, route)
                    << Vehicle::Helicopter << row.what << via << row.helicopter << row.helicopterMessage
                    << Channels();
            }
        }
    }

    // Starts one vehicle with the controllers of both connected, records all channels, makes one
    // change by one route, and then expects either a stop with its reason or twelve frames equal
    // to the record.
    void changeWhileTransmitting()
    {
        QFETCH(Vehicle, vehicle);
        QFETCH(What, what);
        QFETCH(Via, via);
        QFETCH(Outcome, outcome);
        QFETCH(QString, message);
        QFETCH(Channels, moved);

        // Declared first, so it is destroyed after the handlers and the signal spy below, which
        // hold pointers to its controller.
        ControllerRig rig(tickedTiming());
        QuorvexController& c = rig.controller();
        quorvex::ProfileManager& profiles = rig.profiles();
        auto& tx = rig.transmitter();
        // QVERIFY2 returns from the lambda and not from the test. A failed tick is recorded as a
        // failure, yet the lines after the call still run.
        auto tick = [&rig](int times) {
            for (int i = 0; i < times; ++i)
                QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
        };

        // Both vehicles' controllers open, as after a drive and a flight.
        profiles.ensureActiveForVehicleType(QStringLiteral("rc_car"), QStringLiteral("Car"));
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        const int shifter = rig.devices().plugShifter();
        // The spares are plugged in but not connected. They are the other devices that the two
        // swap changes connect, and their names are how the test later tells that the swap took
        // place.
        const int spareWheel = rig.devices().plugWheel(QStringLiteral("Spare Wheel"));
        const int sparePedals = rig.devices().plugPedals(QStringLiteral("Spare Pedals"));
        const int joystick = rig.devices().plugJoystick();
        const int lever = rig.devices().plugJoystick(QStringLiteral("Virtual Throttle"));
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        QVERIFY(c.connectShifter(rig.deviceIndex(shifter)));
        QVERIFY(c.connectHeliJoystick(rig.deviceIndex(joystick)));
        QVERIFY(c.connectHeliThrottle(rig.deviceIndex(lever)));
        // Done while the car profile is active, before the switch to the helicopter, so the
        // settings belong to the car in both kinds of rows.
        AxisSettings drive = c.axisSettings();
        drive.softStartEnabled = false;
        QVERIFY(c.setAxisSettings(drive));
        // The car's devices stay connected across the switch of profile. That is the situation
        // under test: a change to an idle wheel base must not reach the flying helicopter.
        if (vehicle == Vehicle::Helicopter) {
            profiles.ensureActiveForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
            HelicopterConfig h = c.helicopterConfig();
            // Dual rates off keeps the stick's deflection from being scaled. Arming is enabled but
            // not tied to idle, since the lever stands at -0.6 when the test arms.
            h.dualRates.enabled = false;
            h.armAtIdle = false;
            h.arm.enabled = true;
            QVERIFY(c.setHelicopterConfig(h));
        }
        QCOMPARE(c.isHelicopterMode(), vehicle == Vehicle::Helicopter);
        rig.devices().setRawAxis(lever, kLeverAxis, -0.6);

        // Running: the wheel half right, the stick half right, armed.
        c.start();
        QVERIFY(c.isRunning());
        tick(1);
        if (vehicle == Vehicle::Helicopter) {
            c.setHeliArmed(true);
            QVERIFY(c.heliArmed());
        }
        // Both the wheel and the stick are deflected, whichever vehicle runs. Six frames then let
        // the readings settle before the record is taken.
        rig.devices().setAxis(wheel, JoyAxis::X, 0.5);
        rig.devices().setRawAxis(joystick, kRollAxis, 0.5);
        tick(6);
        // The reference for all later frames: every channel, not just the steering, so a change
        // that leaks into an unrelated channel is found too.
        std::array<int, QuorvexController::kChannelCount> before {};
        for (int i = 0; i < QuorvexController::kChannelCount; ++i)
            before[size_t(i)] = tx.lastRcChannel(i, c.frameCount());
        // At centre, a reversed or disconnected input would send nearly the same value as before
        // and the comparison would pass without proving anything.
        QVERIFY(before[0] != 992 && before[0] != 1024); // steering or roll off centre
        // Created after the setup, so it holds only what the change and the frames after it make
        // the controller say.
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        quorvex::WsAxisHandler axisApi(&c, nullptr);
        quorvex::WsButtonHandler buttonApi(&c, nullptr);
        quorvex::WsDeviceHandler deviceApi(&c, nullptr);
        quorvex::WsHelicopterHandler heliApi(&c, nullptr);
        quorvex::WsTransmissionHandler transmissionApi(&c, nullptr);
        const quorvex::ButtonMappings mappings = velt::test::toggleMapping(3, kHeliMappedChannel);
        const bool api = via == Via::Api;
        // Each route writes its own result and leaves the other at success, so a single check
        // covers both. Setters called below without storing their result leave taken at true,
        // which is enough as long as no row expects them to refuse.
        QJsonObject reply {{"success", true}};
        bool taken = true;
        QString said; // the controller's own refusal
        // Connects a wheel base or pedals by either route. On the controller route the ending of
        // the event name makes the choice: "wheelbase" means the wheel base and anything else the
        // pedals, so a third kind of device would need a branch of its own.
        auto connectCar = [&](const char* event, int device) {
            const int index = rig.deviceIndex(device);
            if (api)
                reply = deviceApi.handleEvent(QString::fromLatin1(event), {{"deviceIndex", index}});
            else
                taken = QByteArray(event).endsWith("wheelbase") ? c.connectWheelBase(index)
                                                                : c.connectPedals(index);
        };
        // The one controller route here that also hands back the text of its refusal, which is
        // compared with the expected message further down.
        auto connectTransmitter = [&](const QString& port) {
            if (api)
                reply = deviceApi.handleEvent("action_connect_transmitter", {{"port", port}});
            else
                taken = c.connectSerial(port, 115200, &said);
        };
        switch (what) {
        // The API sends a list of axes, and its first entry is the steering. Both routes set 0.1,
        // so one comparison with the stored dead zone serves them both.
        case What::SteeringDeadZone: {
            AxisSettings s = c.axisSettings();
            s.steering.deadzone = 0.1f;
            if (api)
                reply = axisApi.handleEvent(
                    "set_axis_settings", {{"axes", QJsonArray {QJsonObject {{"deadzone", 0.1}}}}});
            else
                c.setAxisSettings(s);
            break;
        }
        case What::EscCustom: {
            AxisSettings s = c.axisSettings();
            s.escMode = quorvex::EscMode::Custom;
            s.escNeutral = 1000;
            if (api)
                reply = axisApi.handleEvent("set_esc_mode", {{"mode", "custom"}, {"neutral", 1000}});
            else
                c.setAxisSettings(s);
            break;
        }
        // Left above right swaps the directions: 1900, 1000, 100 instead of rising values. A car
        // whose wheel is half right would suddenly steer left, which is why the car must stop
        // first.
        case What::SteeringReversed: {
            AxisSettings s = c.axisSettings();
            s.steeringLeft = 1900;
            s.steeringCenter = 1000;
            s.steeringRight = 100;
            if (api)
                reply = axisApi.handleEvent("set_axis_settings",
                    {{"steeringLeft", 1900}, {"steeringCenter", 1000}, {"steeringRight", 100}});
            else
                c.setAxisSettings(s);
            break;
        }
        // The same three values as the stored change, but through the live setter. The car must
        // stop here as well, with the reason that names the direction rather than the calibration.
        case What::SteeringPreviewReversed:
            if (api)
                reply = axisApi.handleEvent("set_steering_trim_live",
                    {{"steeringLeft", 1900}, {"steeringCenter", 1000}, {"steeringRight", 100}});
            else
                c.setSteeringEndpoints(1900, 1000, 100);
            break;
        case What::WheelBaseMapping:
            if (api)
                reply = axisApi.handleEvent("set_wheelbase_axis_mapping", customMappingRequest());
            else
                c.setWheelBaseAxisMapping(customMapping());
            break;
        case What::PedalsMapping:
            if (api)
                reply = axisApi.handleEvent("set_pedals_axis_mapping", customMappingRequest());
            else
                c.setPedalsAxisMapping(customMapping());
            break;
        case What::ShifterAxisMapping:
            c.setShifterAxisMapping(customMapping());
            break;
        case What::WheelBaseDisconnected:
            if (api)
                reply = deviceApi.handleEvent("action_disconnect_wheelbase", {});
            else
                c.disconnectWheelBase();
            break;
        case What::PedalsDisconnected:
            if (api)
                reply = deviceApi.handleEvent("action_disconnect_pedals", {});
            else
                c.disconnectPedals();
            break;
        case What::OtherWheelBaseConnected:
            connectCar("action_connect_wheelbase", spareWheel);
            break;
        case What::OtherPedalsConnected:
            connectCar("action_connect_pedals", sparePedals);
            break;
        // Connecting the device that is already connected has to leave the run alone. The spare
        // wheel, through the same call, stops the car.
        case What::WheelBaseConnectedAgain:
            connectCar("action_connect_wheelbase", wheel);
            break;
        case What::JoystickConnectedAgain:
            if (api)
                reply = heliApi.handleEvent("action_connect_helicopter_device",
                    {{"role", "joystick"}, {"index", rig.deviceIndex(joystick)}});
            else
                taken = c.connectHeliJoystick(rig.deviceIndex(joystick));
            break;
        case What::TransmitterConnectedAgain:
            connectTransmitter(tx.portName());
            break;
        // The receiver's port stands in for the other port, being a real one that can be opened
        // while the transmitter's own stays in use.
        case What::TransmitterOnAnotherPort:
            connectTransmitter(rig.receiver().portName());
            break;
        // The whole configuration is read, altered in one field and sent back, so nothing but the
        // roll direction differs from what flies.
        case What::RollInverted: {
            HelicopterConfig h = c.helicopterConfig();
            h.rollConfig.inverted = true;
            if (api)
                reply = heliApi.handleEvent("set_helicopter_config", h.toJson());
            else
                taken = c.setHelicopterConfig(h);
            break;
        }
        case What::JoystickDisconnected:
            if (api)
                reply = heliApi.handleEvent("action_disconnect_helicopter_device", {{"role", "joystick"}});
            else
                taken = c.disconnectHeliJoystick();
            break;
        // This change exists as an API event only; the table therefore offers no controller row
        // for it.
        case What::CalibrationCaptured:
            reply = heliApi.handleEvent(
                "action_capture_helicopter_calibration", {{"function", "roll"}, {"point", "center"}});
            break;
        // Button 3 becomes a toggle on channel 7. The car's row lists no moved channel, so the
        // toggle's resting value has to be what that channel already sent.
        case What::ButtonMapped:
            if (api)
                reply = buttonApi.handleEvent("set_button_mappings",
                    {{"mappings",
                        QJsonArray {quorvex::WsButtonHandler::mappingToJson(mappings.mappings.first())}}});
            else
                taken = c.setButtonMappings(mappings);
            break;
        case What::ChannelWritten:
            if (api)
                reply =
                    transmissionApi.handleEvent("set_channel", {{"index", kFreeChannel}, {"value", 1500}});
            else
                taken = c.setChannelValue(kFreeChannel, 1500);
            break;
        }

        const bool refused = outcome == Outcome::Refused;
        // Holds for the stops as well: connecting other pedals succeeds and stops the car, so
        // success is expected there, and failure in the refused rows alone.
        QCOMPARE(taken && reply.value("success").toBool(), !refused);
        if (api && refused)
            QCOMPARE(reply.value("message").toString(), message);
        if (!api && !said.isEmpty())
            QCOMPARE(said, message);

        // No frames follow a stop, so these rows end here. That changes to the car's inputs are in
        // place is checked by the helicopter's rows, where the same changes run on to the end.
        if (outcome == Outcome::SafetyStop || outcome == Outcome::Stop) {
            QVERIFY(!c.isRunning());
            // The command travels over the link, so the test waits for it to arrive. Exactly one
            // is expected, and on the first transmitter even when the change was a connection to
            // another port.
            QTRY_COMPARE(tx.commandTexts().count("STOP"), 1);
            // A disconnect is the user's own act and must raise no message. A stop for safety must
            // raise exactly one, so the lists are compared whole.
            QCOMPARE(spyTexts(errors),
                outcome == Outcome::Stop ? QStringList() : QStringList {kSafetyText.arg(message)});
            return;
        }

        // Twelve more frames, each one as before but for what the change
        // itself moves.
        for (int frame = 1; frame <= 12; ++frame) {
            tick(1);
            const QString off = tx.rcFrameDiffers(c.frameCount(), before, moved);
            QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("frame %1, %2").arg(frame).arg(off)));
        }
        QVERIFY(c.isRunning());
        QCOMPARE(tx.commandTexts().count("STOP"), 0);
        QCOMPARE(spyTexts(errors), QStringList());
        // Being armed is not tied to one channel in this test, so it is asked of the controller as
        // well: the change must not have disarmed the helicopter.
        if (vehicle == Vehicle::Helicopter)
            QVERIFY(c.heliArmed());

        // What was taken is in place for the vehicle it is about.
        if (!refused) {
            // Reading back proves that a change which moved nothing was really taken and not
            // silently dropped. Each case looks where the change belongs: the profile for stored
            // settings, the device for its mapping.
            switch (what) {
            case What::SteeringDeadZone:
                QCOMPARE(profiles.axisSettings().steering.deadzone, 0.1f);
                break;
            case What::EscCustom:
                QCOMPARE(profiles.axisSettings().escMode, quorvex::EscMode::Custom);
                break;
            case What::SteeringReversed:
                QCOMPARE(profiles.axisSettings().steeringLeft, 1900);
                break;
            // A preview is asked of the controller and not of the profile, because it is live and
            // not a stored setting. The case above it reads the profile.
            case What::SteeringPreviewReversed:
                QCOMPARE(c.axisSettings().steeringLeft, 1900);
                break;
            case What::WheelBaseMapping:
                QCOMPARE(c.wheelBase()->axisMapping(), customMapping());
                break;
            case What::PedalsMapping:
                QCOMPARE(c.pedals()->axisMapping(), customMapping());
                break;
            case What::ShifterAxisMapping:
                QCOMPARE(c.shifter()->axisMapping(), customMapping());
                break;
            case What::WheelBaseDisconnected:
                QVERIFY(!c.isWheelBaseConnected());
                break;
            case What::PedalsDisconnected:
                QVERIFY(!c.isPedalsConnected());
                break;
            case What::OtherWheelBaseConnected:
                QCOMPARE(c.wheelBaseName(), QStringLiteral("Spare Wheel"));
                break;
            case What::OtherPedalsConnected:
                QCOMPARE(c.pedalsName(), QStringLiteral("Spare Pedals"));
                break;
            case What::WheelBaseConnectedAgain:
                QVERIFY(c.isWheelBaseConnected());
                break;
            case What::JoystickConnectedAgain:
                QVERIFY(c.isHeliJoystickConnected());
                break;
            case What::TransmitterConnectedAgain:
            case What::TransmitterOnAnotherPort:
                QCOMPARE(c.serialPortName(), tx.portName());
                break;
            case What::RollInverted:
                QVERIFY(c.helicopterConfig().rollConfig.inverted);
                break;
            case What::JoystickDisconnected:
                QVERIFY(!c.isHeliJoystickConnected());
                break;
            case What::CalibrationCaptured:
                QVERIFY(c.helicopterConfig().rollConfig.useCalibration);
                break;
            case What::ButtonMapped:
                QCOMPARE(c.buttonMappings().mappings, mappings.mappings);
                break;
            // The frames have proved this already: moved holds 1500 for channel 13 in the car's
            // rows, so each of the twelve had to carry it.
            case What::ChannelWritten:
                break;
            }
        }
    }

    // A client detects the button the driver holds and assigns it at once,
    // while the car drives: the held button is no press. Only the next one
    // acts.
    void buttonAssignedWhileHeld_data()
    {
        QTest::addColumn<OnPress>("function");
        QTest::addColumn<Via>("via");
        // Only reverse has a row with the pedal pressed. There a wrongly counted press would
        // change the direction of a car already under way, and not just set a flag.
        QTest::addColumn<bool>("throttleHeld"); // when the request lands
        for (const Via via : {Via::Controller, Via::Api}) {
            const char* route = via == Via::Api ? "API" : "controller";
            QTest::addRow("reverse, %s", route) << OnPress::Reverse << via << false;
            QTest::addRow("reverse with the throttle held, %s", route) << OnPress::Reverse << via << true;
            QTest::addRow("LED power, %s", route) << OnPress::LedPower << via << false;
            QTest::addRow("toggle, %s", route) << OnPress::Toggle << via << false;
            QTest::addRow("switch position, %s", route) << OnPress::SwitchPosition << via << false;
        }
    }

    // Presses the button while it has no function, assigns the function with the button still
    // down, and expects no effect until it has been let go and pressed again.
    void buttonAssignedWhileHeld()
    {
        QFETCH(OnPress, function);
        QFETCH(Via, via);
        QFETCH(bool, throttleHeld);
        constexpr int kButton = 5;
        constexpr int kMappedChannel = 4; // CH5
        constexpr int kLedChannel = 11; // CH12
        constexpr int kSwitchDefault = 172;

        ControllerRig rig(tickedTiming());
        QuorvexController& c = rig.controller();
        auto& tx = rig.transmitter();
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        AxisSettings drive = c.axisSettings();
        drive.softStartEnabled = false;
        // The throttle goes from 0 to 0.3 in a single step here, which must count as real travel
        // and not be filtered out as a spike.
        drive.throttleSpikeRejectionEnabled = false;
        QVERIFY(c.setAxisSettings(drive));
        c.start();
        QVERIFY(c.isRunning());
        auto tick = [&rig](int times) {
            for (int i = 0; i < times; ++i)
                QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
        };
        auto wire = [&](int channel) { return tx.lastRcChannel(channel, c.frameCount()); };
        // Turns travel into the pedal's axis value, which falls as the pedal goes down: 0 gives
        // 1.0, released, 0.3 gives 0.4, and full travel gives -1.0.
        auto throttle = [&](double travel) { rig.devices().setAxis(pedals, JoyAxis::Z, 1.0 - 2.0 * travel); };
        auto button = [&](bool down) {
            rig.devices().setButton(wheel, kButton, down);
            tick(5); // past the debounce
        };
        tick(3);
        // Above 992 means forward on CH2. Checking it here makes sure that the row really has the
        // car under way when the request lands.
        if (throttleHeld) {
            throttle(0.3);
            tick(5);
            QVERIFY(wire(1) > 992);
        }
        // Pressed and past the debounce before the request, so the controller already knows the
        // button as down when its function arrives.
        button(true);

        quorvex::WsAxisHandler axisApi(&c, nullptr);
        quorvex::WsButtonHandler buttonApi(&c, nullptr);
        quorvex::WsLedHandler ledApi(&c, nullptr);
        const bool api = via == Via::Api;
        QJsonObject reply {{"success", true}};
        // For reverse and LED power this stays the value CH5 has now. A mapping replaces it with
        // its own start value, because assigning it moves the channel to rest by itself; that is
        // no sign of a press.
        int mappedRest = wire(kMappedChannel); // what the channel carries with no press
        switch (function) {
        case OnPress::Reverse:
            if (api) {
                reply = axisApi.handleEvent(
                    "set_axis_settings", {{"reverseEnabled", true}, {"reverseButtonIndex", kButton}});
            } else {
                AxisSettings s = c.axisSettings();
                s.reverseEnabled = true;
                s.reverseButtonIndex = kButton;
                QVERIFY(c.setAxisSettings(s));
            }
            break;
        case OnPress::LedPower:
            if (api) {
                reply = ledApi.handleEvent("set_power_button", {{"buttonIndex", kButton}});
            } else {
                quorvex::LedSettings led = c.ledSettings();
                led.powerButtonIndex = kButton;
                QVERIFY(c.setLedSettings(led));
            }
            break;
        case OnPress::Toggle:
        case OnPress::SwitchPosition: {
            quorvex::ButtonMappings mappings = velt::test::toggleMapping(kButton, kMappedChannel);
            // The switch rests at 172 and goes to 1811 when pressed. Values unlike the toggle's
            // 2047 make a wrong mode show up as a wrong number.
            if (function == OnPress::SwitchPosition) {
                mappings.mappings[0].mode = quorvex::ButtonMappingMode::SwitchPosition;
                mappings.mappings[0].outputValue = 1811;
                mappings.mappings[0].startValue = kSwitchDefault;
                mappedRest = kSwitchDefault;
            } else {
                mappedRest = mappings.mappings[0].startValue;
            }
            if (api)
                reply = buttonApi.handleEvent("set_button_mappings",
                    {{"mappings",
                        QJsonArray {quorvex::WsButtonHandler::mappingToJson(mappings.mappings.first())}}});
            else
                QVERIFY(c.setButtonMappings(mappings));
            break;
        }
        }
        QVERIFY(reply.value("success").toBool());

        // Held through the request, then let go: nothing changes.
        const int throttleBefore = wire(1);
        const int ledBefore = wire(kLedChannel);
        // What differs from before the request; empty when nothing does.
        auto changed = [&] {
            QStringList out;
            if (c.isReverseModeActive())
                out << QStringLiteral("reverse engaged");
            if (wire(1) != throttleBefore)
                out << QStringLiteral("CH2 %1").arg(wire(1));
            if (wire(kLedChannel) != ledBefore)
                out << QStringLiteral("CH12 %1").arg(wire(kLedChannel));
            if (wire(kMappedChannel) != mappedRest)
                out << QStringLiteral("CH5 %1").arg(wire(kMappedChannel));
            return out.join(QStringLiteral(", "));
        };
        // One frame more than the five ticks allowed for the debounce, so an edge that is
        // recognised late is caught as well.
        for (int frame = 1; frame <= 6; ++frame) {
            tick(1);
            QVERIFY2(
                changed().isEmpty(), qPrintable(QStringLiteral("frame %1: %2").arg(frame).arg(changed())));
        }
        // Letting go must do nothing either: the release ends the held state and is not half of a
        // press.
        button(false);
        QVERIFY2(changed().isEmpty(), qPrintable(QStringLiteral("let go: %1").arg(changed())));
        // By the next check the pedal is at 0.3 in all rows. CH2 above 992 then shows that the car
        // drives forward, so reverse did not engage unseen while the pedal was up.
        if (!throttleHeld) {
            throttle(0.3);
            tick(5);
        }
        QVERIFY2(wire(1) > 992, qPrintable(QStringLiteral("CH2 %1: not forward").arg(wire(1))));

        // The next press acts.
        button(true);
        switch (function) {
        case OnPress::Reverse:
            QVERIFY(c.isReverseModeActive());
            break;
        case OnPress::LedPower:
            // Compared with the value before and not with a fixed one, because the test leaves the
            // power setting as it found it and a press may switch it either way.
            QVERIFY(wire(kLedChannel) != ledBefore);
            break;
        case OnPress::Toggle:
            QCOMPARE(wire(kMappedChannel), 2047);
            break;
        case OnPress::SwitchPosition:
            QCOMPARE(wire(kMappedChannel), 1811);
            break;
        }
        QVERIFY(c.isRunning());
    }

    // A trim while the car drives moves the steering's centre and keeps its
    // shape: "+" twice, then back, each at once and without a stop, from
    // the window's setter and the API's live trim.
    void trimWhileDriving_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<bool>("api");
        QTest::addColumn<QList<int>>("wire"); // before, after each "+", after the revert
        // The exponential 3 row worked through: the linear steering covers 500 of 1023 units,
        // about 0.489; cubed that is 0.117, or 119 units, hence 1143. A trim that lost the shape
        // would jump to about 1525 instead of moving by one or two units.
        const struct {
            const char* name;
            Shape shape;
            QList<int> wire;
        } rows[] = {
            {"exponential 3", kCubic, {1143, 1145, 1145, 1143}},
            {"exponential 2", kSquare, {1269, 1270, 1270, 1269}},
            {"dead zone 0.2", kDeadZone, {1394, 1395, 1395, 1394}},
            {"output 25 .. 75 %", kHalfRange, {1274, 1275, 1276, 1274}},
            {"linear", kLinear, {1524, 1525, 1526, 1524}},
        };
        for (const auto& row : rows) {
            QTest::addRow("%s, controller", row.name) << row.shape << false << row.wire;
            QTest::addRow("%s, API", row.name) << row.shape << true << row.wire;
        }
    }

    void trimWhileDriving()
    {
        QFETCH(Shape, shape);
        QFETCH(bool, api);
        QFETCH(QList<int>, wire);

        DrivingCar car(shape, kStandardEnds);
        QVERIFY(car.ok);
        QuorvexController& c = car.rig.controller();
        QCOMPARE(car.steering(), wire[0]);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        quorvex::WsAxisHandler axisApi(&c, nullptr);

        // Steps 1 and 2 set the centre to 1025 and 1026, step 3 goes back to 1024. The step also
        // indexes wire, whose entry 0 is the value before the first trim.
        for (int step = 1; step <= 3; ++step) {
            const int centre = step == 3 ? 1024 : 1024 + step;
            QJsonObject reply {{"success", true}};
            // The revert carries no value. The API has to find 1024 by itself, which works only if
            // the two live trims did not replace the centre it goes back to.
            if (api && step == 3)
                reply = axisApi.handleEvent("revert_steering_trim", {});
            else if (api)
                reply = axisApi.handleEvent("set_steering_trim_live", {{"steeringCenter", centre}});
            else
                c.setSteeringEndpoints(0, centre, 2047);
            QVERIFY(reply.value("success").toBool());
            QCOMPARE(c.axisSettings().steeringCenter, centre);
            // The first frame shows that the trim acts at once, the next two that it stays and
            // does not creep on.
            for (int frame = 1; frame <= 3; ++frame) {
                QVERIFY2(car.tick(1), velt::test::kTickOffItsThread);
                QVERIFY2(car.steering() == wire[step],
                    qPrintable(QStringLiteral("centre %1, frame %2: %3, wanted %4")
                                   .arg(centre)
                                   .arg(frame)
                                   .arg(car.steering())
                                   .arg(wire[step])));
            }
        }
        QVERIFY(c.isRunning());
        QCOMPARE(car.rig.transmitter().commandTexts().count("STOP"), 0);
        QCOMPARE(spyTexts(errors), QStringList());
    }

    // End points that move the steering off the path that shapes it (or
    // onto it) while the car drives: a shaped steering would change how
    // much the wheel steers, so the car stops for safety first; a linear
    // one only moves its limits, at once.
    void endPointsOffTheShapedPath_data()
    {
        // A row crosses the line between left 0 with right 2047 and other end points. The centre
        // alone does not cross it: trimWhileDriving moves it from 1024 to 1026 and the car drives
        // on, while left from 0 to 1 stops a shaped car.
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<EndPoints>("from");
        QTest::addColumn<EndPoints>("to");
        QTest::addColumn<EndPointsVia>("via");
        // 0 can mark the stop because none of the rows expects a running car to send it: the wheel
        // is held half right and the linear values lie between 1512 and 1528.
        QTest::addColumn<int>("live"); // the steering afterwards; 0: stopped for safety

        const EndPoints leftInByOne {1, 1024, 2047};
        const EndPoints custom {100, 1000, 1900};
        const struct {
            const char* name;
            Shape shape;
            EndPoints from;
            EndPoints to;
            int linear; // what the linear steering sends on `to`
        } rows[] = {
            {"full left in by one", kCubic, kStandardEnds, leftInByOne, 1525},
            {"a trim, then full left in by one", kDeadZone, {0, 1030, 2047}, {1, 1030, 2047}, 1528},
            {"custom end points back to the standard ones", kCubic, custom, kStandardEnds, 1524},
            {"custom end points onto the standard left and right", kHalfRange, custom, {0, 1000, 2047}, 1512},
        };
        const struct {
            const char* name;
            EndPointsVia via;
        } routes[] = {{"preview", EndPointsVia::Preview}, {"API live trim", EndPointsVia::LiveTrimApi},
            {"stored", EndPointsVia::Stored}, {"stored by the API", EndPointsVia::StoredApi}};
        for (const auto& row : rows) {
            for (const auto& route : routes) {
                // Each row runs twice per route, first with its own shape, which must stop the
                // car, then with the linear one on the same end points, which must drive on. Four
                // routes make eight tests of one row.
                QTest::addRow("%s, shaped, %s", row.name, route.name)
                    << row.shape << row.from << row.to << route.via << 0;
                QTest::addRow("%s, linear, %s", row.name, route.name)
                    << kLinear << row.from << row.to << route.via << row.linear;
            }
        }
    }

    // Starts a car on one set of end points, moves it to another by one of four routes, and
    // expects a stop before the first changed frame if the steering is shaped, or the new value at
    // once if it is linear.
    void endPointsOffTheShapedPath()
    {
        QFETCH(Shape, shape);
        QFETCH(EndPoints, from);
        QFETCH(EndPoints, to);
        QFETCH(EndPointsVia, via);
        QFETCH(int, live);

        DrivingCar car(shape, from);
        QVERIFY(car.ok);
        QuorvexController& c = car.rig.controller();
        auto& tx = car.rig.transmitter();
        const int before = car.steering();
        // Shows that the wheel is really turned. The cubic car on the standard end points sends
        // 1143, while the centres used here lie between 1000 and 1030.
        QVERIFY(before > 1100);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        quorvex::WsAxisHandler axisApi(&c, nullptr);
        const QJsonObject ends {{"steeringLeft", to[0]}, {"steeringCenter", to[1]}, {"steeringRight", to[2]}};
        QJsonObject reply {{"success", true}};
        // Copied from the controller so that the end points are the only difference. Any other
        // changed setting could cause the stop by itself and hide what the row tests.
        AxisSettings stored = c.axisSettings();
        stored.steeringLeft = to[0];
        stored.steeringCenter = to[1];
        stored.steeringRight = to[2];
        switch (via) {
        case EndPointsVia::Preview:
            c.setSteeringEndpoints(to[0], to[1], to[2]);
            break;
        case EndPointsVia::LiveTrimApi:
            reply = axisApi.handleEvent("set_steering_trim_live", ends);
            break;
        case EndPointsVia::Stored:
            QVERIFY(c.setAxisSettings(stored));
            break;
        case EndPointsVia::StoredApi:
            reply = axisApi.handleEvent("set_axis_settings", ends);
            break;
        }
        QVERIFY(reply.value("success").toBool());
        const AxisSettings now = c.axisSettings();
        // The new end points are in force even when the car has stopped, so the next start uses
        // them. The inner parentheses keep the commas of the braces from splitting the macro's
        // arguments.
        QCOMPARE((EndPoints {now.steeringLeft, now.steeringCenter, now.steeringRight}), to);

        if (live == 0) {
            QVERIFY(!c.isRunning());
            QTRY_COMPARE(tx.commandTexts().count("STOP"), 1);
            // Both live routes report the changed response, both stored ones the changed
            // calibration, so the message depends on the kind of change and not on whether the API
            // was used.
            const bool preview = via == EndPointsVia::Preview || via == EndPointsVia::LiveTrimApi;
            QCOMPARE(spyTexts(errors),
                QStringList {kSafetyText.arg(preview ? QStringLiteral("steering response changed")
                                                     : QStringLiteral("axis calibration changed"))});
            // Nothing steered the car the new way before the stop.
            QCOMPARE(tx.rcFrames().last().channels[0], before);
            return;
        }
        // The linear steering has no shape to lose, so the first frame already carries the new
        // value, such as 1512 for a move from 100, 1000, 1900 to 0, 1000, 2047.
        for (int frame = 1; frame <= 3; ++frame) {
            QVERIFY2(car.tick(1), velt::test::kTickOffItsThread);
            QCOMPARE(car.steering(), live);
        }
        QVERIFY(c.isRunning());
        QCOMPARE(tx.commandTexts().count("STOP"), 0);
        QCOMPARE(spyTexts(errors), QStringList());
    }

    // A car drives with a toggle on (CH5), a ramp raised (CH6) and a switch
    // at a position (CH7) when a list of mappings comes back: the list as
    // read, or one that changes another channel, leaves these three where
    // they are, whatever state the caller copied; a channel whose mappings
    // change starts afresh with a whole new list, and keeps its state through
    // an added or removed mapping.
    void mappingsSentBackWhileDriving_data()
    {
        // The change is chosen by its text in the test below. A misspelt one would match no branch
        // and send nothing, and a row with no moved channels would then pass without testing
        // anything.
        QTest::addColumn<QString>("change");
        QTest::addColumn<Channels>("moved");
        QTest::newRow("the list as read, API") << "as read" << Channels {};
        QTest::newRow("the list as read, twice, API") << "as read twice" << Channels {};
        QTest::newRow("the list copied before the presses, controller") << "stale copy" << Channels {};
        // The new mapping starts at 0, so its channel goes to 0 without a press while the other
        // three keep their values.
        QTest::newRow("a mapping added, API") << "added" << Channels {{kFreeMapped, 0}};
        QTest::newRow("a mapping renamed, API") << "renamed" << Channels {};
        QTest::newRow("a mapping added one by one, API") << "action add" << Channels {{kFreeMapped, 0}};
        // A changed ON value makes the mapping count as a new one: CH5 falls from 2047 to off
        // instead of jumping to 1500, which no press has asked for.
        QTest::newRow("the toggle's ON value changed, API") << "toggle changed" << Channels {{4, 0}};
    }

    void mappingsSentBackWhileDriving()
    {
        QFETCH(QString, change);
        QFETCH(Channels, moved);
        // These are button numbers. kAdded is 9 and so is the channel kFreeMapped, which is a
        // coincidence; the two must not be swapped.
        enum : int { kToggle = 5, kRaise = 6, kPosition = 7, kOtherPosition = 8, kAdded = 9 };

        ControllerRig rig(tickedTiming());
        QuorvexController& c = rig.controller();
        auto& tx = rig.transmitter();
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        auto tick = [&rig](int times) {
            for (int i = 0; i < times; ++i)
                QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
        };
        auto press = [&](int button, int ticks = 5) {
            rig.devices().setButton(wheel, button, true);
            tick(ticks);
            rig.devices().setButton(wheel, button, false);
            tick(5);
        };

        // The toggle has to stay first in the list, since the renaming and the changed ON value
        // below both edit entry 0.
        quorvex::ButtonMappings mappings = velt::test::toggleMapping(kToggle, 4);
        quorvex::ButtonMapping raise;
        raise.name = QStringLiteral("Winch");
        raise.buttonIndex = kRaise;
        raise.channel = 5;
        // Rises from 1024 at 10235 units per second while held, so the 1023 units up to 2047 take
        // about 100 ms. The button is held for four ticks only, to leave the ramp somewhere on its
        // way.
        raise.mode = quorvex::ButtonMappingMode::HoldToRaise;
        raise.rateUnitsPerSec = 10235;
        raise.startValue = 1024;
        quorvex::ButtonMapping position;
        position.buttonIndex = kPosition;
        position.channel = 6;
        position.mode = quorvex::ButtonMappingMode::SwitchPosition;
        position.outputValue = 1811;
        position.startValue = 172;
        // A second position on the same channel. The last press goes to it and shows that the
        // switch still works after the list has come back.
        quorvex::ButtonMapping otherPosition = position;
        otherPosition.buttonIndex = kOtherPosition;
        otherPosition.outputValue = 992;
        mappings.mappings << raise << position << otherPosition;
        QVERIFY(c.setButtonMappings(mappings));

        c.start();
        QVERIFY(c.isRunning());
        tick(3);
        // Taken while all channels are still at rest. Sending it back later must not return them
        // there: the controller's own state counts, not the one in the caller's copy.
        const quorvex::ButtonMappings copied = c.buttonMappings();
        press(kToggle);
        press(kRaise, 4);
        press(kPosition);
        // Makes sure that all three channels are away from rest before the record is taken; if
        // they were not, a reset would go unnoticed.
        QCOMPARE(tx.lastRcChannel(4, c.frameCount()), 2047);
        QVERIFY(tx.lastRcChannel(5, c.frameCount()) > 1024);
        QCOMPARE(tx.lastRcChannel(6, c.frameCount()), 1811);
        std::array<int, QuorvexController::kChannelCount> before {};
        for (int i = 0; i < QuorvexController::kChannelCount; ++i)
            before[size_t(i)] = tx.lastRcChannel(i, c.frameCount());

        quorvex::WsButtonHandler buttonApi(&c, nullptr);
        // Sends the list in the form in which a client reads it, turned to JSON entry by entry. As
        // with tick, a failed check leaves the lambda and not the test.
        auto send = [&](const QList<quorvex::ButtonMapping>& list) {
            QJsonArray array;
            for (const quorvex::ButtonMapping& m : list)
                array.append(quorvex::WsButtonHandler::mappingToJson(m));
            const QJsonObject reply = buttonApi.handleEvent("set_button_mappings", {{"mappings", array}});
            QVERIFY2(reply.value("success").toBool(), qPrintable(reply.value("message").toString()));
        };
        quorvex::ButtonMapping added;
        added.buttonIndex = kAdded;
        added.channel = kFreeMapped;
        added.startValue = 0;
        QList<quorvex::ButtonMapping> list = c.buttonMappings().mappings;
        if (change == QLatin1String("as read")) {
            send(list);
        } else if (change == QLatin1String("as read twice")) {
            // The frame in between lets the first list take effect, so the second one meets a
            // state that has already been carried over once.
            send(list);
            tick(1);
            send(list);
        } else if (change == QLatin1String("stale copy")) {
            // Goes through the setter and not through JSON, so the copy reaches the controller
            // with whatever state it was read with.
            QVERIFY(c.setButtonMappings(copied));
        } else if (change == QLatin1String("added")) {
            send(list << added);
        } else if (change == QLatin1String("renamed")) {
            list[0].name = QStringLiteral("Lights");
            send(list);
        } else if (change == QLatin1String("action add")) {
            // Adds one mapping without sending the others, and must leave them alone just as the
            // whole list with one more entry does.
            const QJsonObject reply = buttonApi.handleEvent("action_add_button_mapping",
                {{"buttonIndex", kAdded}, {"channel", kFreeMapped}, {"startValue", 0}});
            QVERIFY(reply.value("success").toBool());
        } else if (change == QLatin1String("toggle changed")) {
            list[0].outputValue = 1500;
            send(list);
        }

        // moved gives the new value of a channel that is allowed to change. Everything else, the
        // raised ramp included, has to equal the record exactly.
        for (int frame = 1; frame <= 6; ++frame) {
            tick(1);
            const QString off = tx.rcFrameDiffers(c.frameCount(), before, moved);
            QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("frame %1, %2").arg(frame).arg(off)));
        }
        // The presses that follow act from where the channels are.
        press(kToggle);
        // A toggle that kept its state is on, so this press switches it off, to 0. The changed one
        // started afresh and is off, so the same press switches it on, to its new value 1500.
        QCOMPARE(tx.lastRcChannel(4, c.frameCount()), moved.contains(4) ? 1500 : 0);
        press(kOtherPosition);
        QCOMPARE(tx.lastRcChannel(6, c.frameCount()), 992);
        QVERIFY(c.isRunning());
    }

    // A toggle on (a switch at a position, a ramp raised) on CH6 has its
    // mapping removed and a new one is added on the same input and channel,
    // through the API's remove and add or two whole lists, the car driving
    // or stopped meanwhile: CH6 goes out off (at the first value, at the
    // start) until the new mapping's first press.
    void newMappingOnAChannelStartsOff_data()
    {
        velt::test::addNewMappingRows("remove and add", "two lists");
    }

    void newMappingOnAChannelStartsOff()
    {
        // The columns are filled by addNewMappingRows: the mode of the mapping, which of the two
        // routes is taken, whether the car drives meanwhile, and the value the channel must send
        // until the new mapping is pressed.
        QFETCH(int, mode);
        QFETCH(bool, firstRoute);
        QFETCH(bool, driving);
        QFETCH(int, off);
        const bool actions = firstRoute; // else whole lists
        constexpr int kButton = 5;
        constexpr int kChannel = 5; // CH6
        // The namespace is needed: the plain name would mean the struct at the top of this
        // document's test, which has other members and a constructor that takes a shape and end
        // points.
        velt::test::DrivingCar car;
        QVERIFY(car.ok);

        quorvex::ButtonMapping before;
        before.buttonIndex = kButton;
        before.channel = kChannel;
        before.mode = mode;
        before.outputValue = 2047;
        before.rateUnitsPerSec = 10235;
        before.startValue = 0;
        // Has a button and a channel of its own. It keeps the list from becoming empty when the
        // first mapping goes, so removing one mapping is what is tested and not clearing them all.
        quorvex::ButtonMapping bystander;
        bystander.buttonIndex = 6;
        bystander.channel = 7;
        quorvex::ButtonMappings first;
        first.mappings = {before, bystander};
        QVERIFY(car.c().setButtonMappings(first));
        QVERIFY(car.start());
        car.tick(3);
        // The threshold of 300 fits all modes. For the ramp, 358 units at 10235 per second are
        // about 35 ms of holding, which leaves some room below.
        car.press(kButton);
        // On, at its position, raised 358.
        QVERIFY2(
            car.wire(kChannel) > 300, qPrintable(QStringLiteral("CH6 %1 before").arg(car.wire(kChannel))));

        // Same button, channel and mode as before, so that old state could be mistaken for its
        // own. The ON value is 1811 instead of 2047, which tells the new mapping's press from a
        // leftover of the old one.
        quorvex::ButtonMapping after = before;
        after.outputValue = 1811;
        after.startValue = off;
        if (!driving)
            car.stop();
        quorvex::WsButtonHandler api(&car.c(), nullptr);
        // Turns a reply into a text that is empty on success, so both routes can be checked in the
        // same way and a failure shows the API's reason.
        auto refusal = [](const QJsonObject& reply) {
            return reply.value("success").toBool() ? QString() : reply.value("message").toString();
        };
        auto list = [](const QList<quorvex::ButtonMapping>& mappings) {
            QJsonArray array;
            for (const quorvex::ButtonMapping& m : mappings)
                array.append(quorvex::WsButtonHandler::mappingToJson(m));
            return QJsonObject {{"mappings", array}};
        };
        // Index 0 is the old mapping; the bystander after it moves up. The whole list reaches the
        // same end by simply leaving the old mapping out.
        const QString removed = actions
            ? refusal(api.handleEvent("action_remove_button_mapping", {{"index", 0}}))
            : refusal(api.handleEvent("set_button_mappings", list({bystander})));
        QVERIFY2(removed.isEmpty(), qPrintable(removed));
        // While driving, two frames go out without the mapping before the new one comes. In the
        // stopped rows no frame separates the two, so state kept across the stop would show at the
        // next start.
        if (driving)
            car.tick(2);
        const QString added = actions
            ? refusal(
                api.handleEvent("action_add_button_mapping", quorvex::WsButtonHandler::mappingToJson(after)))
            : refusal(api.handleEvent("set_button_mappings", list({bystander, after})));
        QVERIFY2(added.isEmpty(), qPrintable(added));
        if (!driving)
            QVERIFY(car.start());

        car.offUntilPressed(
            kChannel, off, kButton, mode == quorvex::ButtonMappingMode::HoldToRaise ? -1 : 1811);
    }

    // A button held through something that reads it afresh is no press: a
    // start of the transmission (the first one or a later one), or the
    // helicopter's lever or pedals dropping out and answering again. Only
    // a press after it has been read released acts.
    void buttonHeldThroughARestart_data()
    {
        QTest::addColumn<OnPress>("function");
        // The two cases differ in what was known before the button went down: nothing in the first
        // run, a released button from an earlier run in the second.
        QTest::addColumn<bool>("laterRun");
        for (const bool later : {false, true}) {
            const char* run = later ? "a later run" : "the first run";
            QTest::addRow("reverse, %s", run) << OnPress::Reverse << later;
            QTest::addRow("LED power, %s", run) << OnPress::LedPower << later;
            QTest::addRow("toggle, %s", run) << OnPress::Toggle << later;
            QTest::addRow("switch position, %s", run) << OnPress::SwitchPosition << later;
        }
    }

    // Holds the button down before the start and expects eight frames without effect, then none on
    // release, then the effect on the next press.
    void buttonHeldThroughARestart()
    {
        QFETCH(OnPress, function);
        QFETCH(bool, laterRun);
        constexpr int kButton = 5;
        constexpr int kMappedChannel = 4; // CH5
        constexpr int kLedChannel = 11; // CH12

        ControllerRig rig(tickedTiming());
        QuorvexController& c = rig.controller();
        auto& tx = rig.transmitter();
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        AxisSettings drive = c.axisSettings();
        drive.softStartEnabled = false;
        // Only the function under test is tied to the button. The others are turned off or set to
        // -1, so one press cannot set off two of them.
        drive.reverseEnabled = function == OnPress::Reverse;
        drive.reverseButtonIndex = kButton;
        QVERIFY(c.setAxisSettings(drive));
        quorvex::LedSettings led = c.ledSettings();
        // Starting with the LED off lets acted() take 2047 on CH12 as proof of a press.
        led.powerOn = false;
        led.powerButtonIndex = function == OnPress::LedPower ? kButton : -1;
        QVERIFY(c.setLedSettings(led));
        quorvex::ButtonMappings mappings = velt::test::toggleMapping(kButton, kMappedChannel);
        if (function == OnPress::SwitchPosition) {
            mappings.mappings[0].mode = quorvex::ButtonMappingMode::SwitchPosition;
            mappings.mappings[0].outputValue = 1811;
            mappings.mappings[0].startValue = 172;
        }
        if (function == OnPress::Toggle || function == OnPress::SwitchPosition)
            QVERIFY(c.setButtonMappings(mappings));
        auto tick = [&rig](int times) {
            for (int i = 0; i < times; ++i)
                QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
        };
        auto wire = [&](int channel) { return tx.lastRcChannel(channel, c.frameCount()); };
        // Read as the window's input monitor reads it between runs.
        auto hold = [&](bool down) {
            rig.devices().setButton(wheel, kButton, down);
            for (int i = 0; i < 5; ++i)
                c.wheelBase()->poll();
        };
        // One question for all functions: has a press taken effect? It must read false up to the
        // second press and true after it.
        auto acted = [&] {
            switch (function) {
            case OnPress::Reverse:
                return c.isReverseModeActive();
            case OnPress::LedPower:
                return wire(kLedChannel) == 2047;
            case OnPress::Toggle:
                return wire(kMappedChannel) == 2047;
            case OnPress::SwitchPosition:
                return wire(kMappedChannel) == 1811;
            }
            return false;
        };

        if (laterRun) {
            // A run that read the button, ended with it released.
            c.start();
            QVERIFY(c.isRunning());
            tick(3);
            QVERIFY(!acted());
            // Reading the latest frame here waits for the run's last one. A late frame arriving
            // after clearRecords() would otherwise be counted to the next run.
            QVERIFY(wire(0) >= 0); // every frame of this run in
            c.stop();
            QVERIFY(!c.isRunning());
            tx.clearRecords();
        }
        hold(true);
        // The button counts as down before the start. Without this check, the frames without
        // effect could be due to the debounce alone.
        QVERIFY(c.wheelBase()->button(kButton));
        c.start();
        QVERIFY(c.isRunning());
        for (int frame = 1; frame <= 8; ++frame) {
            tick(1);
            QVERIFY2(!acted(), qPrintable(QStringLiteral("frame %1").arg(frame)));
        }
        hold(false);
        // The polls in hold() update the wheel, and the ticks then let the controller see the
        // released button. Without frames in between, the next press would look like the old one
        // still held.
        tick(5);
        QVERIFY(!acted());
        hold(true);
        tick(5);
        QVERIFY(acted());
        QVERIFY(c.isRunning());
    }

    // The helicopter's throttle lever and rudder pedals each carry a toggle
    // (CH8). Pressed once and held, the controller drops out and answers
    // again while held: one change. A controller away at the start counts
    // alike once it answers.
    void buttonHeldThroughADropOut_data()
    {
        QTest::addColumn<bool>("pedals"); // else the lever
        // In flight the toggle is on when the controller drops out and must stay on. Away at the
        // start, the held button has not acted yet and must not act when the controller returns.
        QTest::addColumn<bool>("awayAtStart"); // else lost in flight
        QTest::newRow("lever") << false << false;
        QTest::newRow("pedals") << true << false;
        QTest::newRow("lever away at the start") << false << true;
        QTest::newRow("pedals away at the start") << true << true;
    }

    // Presses the toggle's button, unplugs its controller with the button held, plugs it in again
    // and checks that the toggle changes neither when the controller goes nor when it returns.
    void buttonHeldThroughADropOut()
    {
        QFETCH(bool, pedals);
        QFETCH(bool, awayAtStart);
        constexpr int kButton = 2;

        ControllerRig rig(tickedTiming());
        QuorvexController& c = rig.controller();
        auto& tx = rig.transmitter();
        rig.profiles().ensureActiveForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        const int joystick = rig.devices().plugJoystick();
        const int lever = rig.devices().plugJoystick(QStringLiteral("Virtual Throttle"));
        const int rudder = rig.devices().plugJoystick(QStringLiteral("Virtual Rudder"));
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.connectHeliJoystick(rig.deviceIndex(joystick)));
        QVERIFY(c.connectHeliThrottle(rig.deviceIndex(lever)));
        QVERIFY(c.connectHeliPedals(rig.deviceIndex(rudder)));
        HelicopterConfig h = c.helicopterConfig();
        h.armAtIdle = false;
        QVERIFY(c.setHelicopterConfig(h));
        // Two views of the same controller: device is the rig's handle, used to unplug it and
        // press its button, and input is the object the application reads it through.
        const int device = pedals ? rudder : lever;
        quorvex::InputDevice* input = pedals ? c.heliPedals() : c.heliThrottle();
        // Codes run over joystick, throttle and pedals, 160 each.
        const int code = (pedals ? 320 : 160) + kButton;
        QVERIFY(c.setButtonMappings(velt::test::toggleMapping(code, kHeliMappedChannel)));
        auto tick = [&rig](int times) {
            for (int i = 0; i < times; ++i)
                QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
        };
        auto wire = [&] { return tx.lastRcChannel(kHeliMappedChannel, c.frameCount()); };
        auto button = [&](bool down) {
            rig.devices().setButton(device, kButton, down);
            tick(5); // past the debounce
        };
        // The value CH8 must keep through the drop-out, the return and the release: 0 if the
        // controller was away at the start, 2047 if the press came first. The last press turns it
        // over.
        int on = 0; // what the toggle reads while held
        if (awayAtStart) {
            rig.devices().setButton(device, kButton, true);
            // Read while it is still plugged in, so the input already knows the button as held
            // when the controller vanishes.
            for (int i = 0; i < 5; ++i)
                input->poll();
            // Lost as the start reads the controllers, and away a while.
            rig.devices().unplug(device);
            c.start();
            QVERIFY(c.isRunning());
        } else {
            c.start();
            QVERIFY(c.isRunning());
            tick(3);
            QCOMPARE(wire(), 0);
            button(true);
            QCOMPARE(wire(), 2047);
            on = 2047;
            // Lost as a frame reads the controllers, and away a while.
            rig.devices().unplug(device);
        }
        tick(3);
        // Three frames are enough to notice the loss. The toggle has to keep its value although
        // its button can no longer be read.
        QVERIFY(!input->isConnected());
        QCOMPARE(wire(), on);
        // The frames leave it alone: looking for it goes to the file system.
        rig.devices().clearCallLog(device);
        tick(10);
        // Ten frames without one attempt to open the controller again. Such a search in the
        // frame's path could delay the transmission itself.
        QCOMPARE(rig.devices().callLog(device, QStringLiteral("acquire")).size(), 0);
        // Plugged in again, still held: the input monitor looks for it in
        // flight, and the frames read it again.
        rig.devices().replug(device);
        // Waits with the event loop running, because the search for the controller is the
        // monitor's work and not that of a frame. No tick runs here, so the first frame after the
        // return is still ahead.
        QTRY_VERIFY(input->isConnected());
        for (int frame = 1; frame <= 8; ++frame) {
            tick(1);
            QVERIFY2(wire() == on, qPrintable(QStringLiteral("frame %1: CH8 %2").arg(frame).arg(wire())));
        }
        // Seen released, the button is ready for a new press; the toggle itself must not move on
        // the release.
        button(false);
        QCOMPARE(wire(), on);
        button(true);
        // A real press still works after the drop-out: the toggle that was off goes to 2047, the
        // one that was on goes to 0.
        QCOMPARE(wire(), on == 0 ? 2047 : 0);
        QVERIFY(c.isRunning());
    }
};

// Provides the program's entry point. The class with Q_OBJECT is declared in a source file and not
// in a header, so its moc output has to be included after it, as the next line does.
VELT_TEST_MAIN(TestChangeRules)
#include "tst_changerules.moc"
