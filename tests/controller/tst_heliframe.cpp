// The helicopter's channels, tick by tick: the transmit tick is run by hand
// where the program runs it (on its own thread in the "_thread" run), so
// every value follows from the sticks alone. Arming, rate modes and one
// flight through the transmitter simulator.

#include "support/testmain.h"

#include "api/wshelicopterhandler.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/spytexts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThread>

#include <functional>

using quorvex::ButtonMapping;
using quorvex::HelicopterConfig;
using quorvex::HeliCurve;
using quorvex::QuorvexController;
using velt::test::ControllerRig;
using velt::test::RcFrameRecord;
using velt::test::spyTexts;

namespace {

using Channels = QMap<int, int>; // channel index to value
using Inputs = QList<double>; // roll, pitch, lever, pedal, second pedal (raw, -1 .. 1)

enum Device { Throttle = 1, Pedals = 2 };

enum class Hazard {
    StartLeverRaised,
    StartLeverNeverMoved,
    AutoStartLeverRaised,
    SoftStartMotor,
    ArmLeverUp,
    CollectiveInverted,
    MotorCurveChanged,
    ThrottleConnectedRaised,
    ThrottleConnectedCentred,
    CollectiveMoved,
    CarBefore,
};

// Raw axes of the default configuration, and the second pedal of the
// differential rows.
constexpr int kRollAxis = 0;
constexpr int kPitchAxis = 4;
constexpr int kLeverAxis = 5;
constexpr int kPedalAxis = 3;
constexpr int kSecondPedalAxis = 6;

const QString kLowerCollective = QStringLiteral("Lower the collective before arming the motor.");

HeliCurve curve(std::array<float, 5> points)
{
    HeliCurve c;
    c.enabled = true;
    c.points = points;
    return c;
}

// A helicopter profile with joystick, throttle and rudder pedals, ready to
// start. With the ticked timing the transmit timer never fires: the test
// ticks.
class Heli {
public:
    explicit Heli(int devices = Throttle | Pedals, const quorvex::ControllerTiming& timing = tickedTiming())
        : rig(timing)
    {
        QuorvexController& c = rig.controller();
        rig.profiles().ensureActiveForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        joystick = rig.devices().plugJoystick();
        throttle = rig.devices().plugJoystick(QStringLiteral("Virtual Throttle"));
        pedals = rig.devices().plugJoystick(QStringLiteral("Virtual Rudder"));
        ok = c.isHelicopterMode() && rig.connectTransmitter()
            && c.connectHeliJoystick(rig.deviceIndex(joystick))
            && (!(devices & Throttle) || c.connectHeliThrottle(rig.deviceIndex(throttle)))
            && (!(devices & Pedals) || c.connectHeliPedals(rig.deviceIndex(pedals)));
    }

    static quorvex::ControllerTiming tickedTiming()
    {
        quorvex::ControllerTiming t = ControllerRig::fastTiming();
        t.transmitIntervalMs = 3600 * 1000;
        return t;
    }

    QuorvexController& c() { return rig.controller(); }

    void configure(const std::function<void(HelicopterConfig&)>& edit)
    {
        HelicopterConfig config = c().helicopterConfig();
        edit(config);
        c().setHelicopterConfig(config);
    }
    bool start()
    {
        c().start();
        return c().isRunning();
    }
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
    }
    int channel(int index) { return c().channelValue(index); }

    void roll(double v) { rig.devices().setRawAxis(joystick, kRollAxis, v); }
    void pitch(double v) { rig.devices().setRawAxis(joystick, kPitchAxis, v); }
    // -1 down (released) .. +1 fully raised.
    void lever(double v) { rig.devices().setRawAxis(throttle, kLeverAxis, v); }
    void pedal(double v) { rig.devices().setRawAxis(pedals, kPedalAxis, v); }
    void secondPedal(double v) { rig.devices().setRawAxis(pedals, kSecondPedalAxis, v); }
    void set(const Inputs& in)
    {
        roll(in.value(0));
        pitch(in.value(1));
        lever(in.value(2, -1.0));
        pedal(in.value(3));
        secondPedal(in.value(4, -1.0));
    }
    // The lever down and read, the transmission running, the motor armed.
    bool armed()
    {
        lever(-1.0);
        if (!c().isRunning() && !start())
            return false;
        tick();
        c().setHeliArmed(true);
        return c().heliArmed();
    }

    ControllerRig rig;
    int joystick = -1;
    int throttle = -1;
    int pedals = -1;
    bool ok = false;
};

// Dual rates, soft start and the arm switch as a row asks for them; the
// rest at the defaults.
HelicopterConfig flat()
{
    HelicopterConfig config;
    config.dualRates.enabled = false;
    return config;
}

// A change of what an input means, made in flight.
enum class InputChange {
    RollInverted,
    RollCentred,
    PitchExpo,
    RudderInverted,
    PedalsConnected,
    RateSwitched
};
// Where the change comes from: the dialogs' setter, the profile in memory (as
// the remote API stores it), a switch to another helicopter profile.
enum class ChangeVia { Setter, ProfileInMemory, ProfileSwitch };

// A settings change in flight that must not move the helicopter under the
// pilot's still hands.
enum class FlightChange {
    RollInverted,
    BeginnerRateRaised,
    RatesOff,
    DefaultModeSport,
    SportAtFullRate, // the default mode Sport, its rate 100 %
    PilotSportThenSave, // the pilot switches to Sport, then a save that keeps the default mode
    PitchCurve,
    MotorCurve,
    LeverAxisMoved,
    CollectiveInverted,
};
// The dialogs' setter or the remote API's "set_helicopter_config", with the
// transmit tick run by hand, or on its own thread while this thread is busy
// (no event runs here from the change to the end of the row).
enum class Route { Dialog, Api, DialogWhileBusy, ApiWhileBusy };
// The input a row moves; its channel is the row's.
enum class Moved { Roll, Pitch, Lever, OtherLever, Pedal };
constexpr int kOtherLeverAxis = 6;

// One step of a row: the moved input goes to `value` (kUnplugged: its
// controller goes away), `frames` frames follow, and the last of them
// carries `wire` on the row's channel.
struct Step {
    double value = 0.0;
    int frames = 1;
    int wire = 0;
};
const double kUnplugged = qQNaN();

} // namespace

Q_DECLARE_METATYPE(Hazard)
Q_DECLARE_METATYPE(InputChange)
Q_DECLARE_METATYPE(ChangeVia)
Q_DECLARE_METATYPE(FlightChange)
Q_DECLARE_METATYPE(Route)
Q_DECLARE_METATYPE(Moved)
Q_DECLARE_METATYPE(Step)

class TestHeliFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The first frame after a start, from the sticks and the configuration
    // (the lever down when the transmission starts).
    void frame_data()
    {
        QTest::addColumn<HelicopterConfig>("config");
        QTest::addColumn<Inputs>("inputs");
        QTest::addColumn<Channels>("expected");

        const HelicopterConfig rated; // dual rates on, beginner 60 %
        QTest::newRow("at rest") << rated << Inputs {0, 0, -1, 0}
                                 << Channels {{0, 992}, {1, 992}, {2, 172}, {3, 992}, {4, 0}, {5, 0}};
        QTest::newRow("beginner, full right roll") << rated << Inputs {1, 0, -1, 0} << Channels {{0, 1484}};
        HelicopterConfig sport;
        sport.dualRates.activeMode = quorvex::HeliRateMode::Sport;
        QTest::newRow("sport, full right roll") << sport << Inputs {1, 0, -1, 0} << Channels {{0, 1648}};
        QTest::newRow("sport scales pitch and rudder, not the collective")
            << sport << Inputs {0, -1, 1, 1} << Channels {{1, 336}, {2, 1811}, {3, 1648}};
        HelicopterConfig threeD;
        threeD.dualRates.activeMode = quorvex::HeliRateMode::ThreeD;
        QTest::newRow("3D, full left roll") << threeD << Inputs {-1, 0, -1, 0} << Channels {{0, 173}};
        QTest::newRow("dual rates off")
            << flat() << Inputs {1, 1, 1, -1} << Channels {{0, 1811}, {1, 1811}, {2, 1811}, {3, 173}};
        HelicopterConfig overfull = sport;
        overfull.dualRates.sportPct = 150;
        QTest::newRow("a rate above 100 % is full authority")
            << overfull << Inputs {1, 0, -1, 0} << Channels {{0, 1811}};
        HelicopterConfig negative = rated;
        negative.dualRates.beginnerPct = -20;
        QTest::newRow("a negative rate is none") << negative << Inputs {1, 0, -1, 0} << Channels {{0, 992}};

        HelicopterConfig range = flat();
        range.throttleConfig.maxOutput = 0.5f;
        QTest::newRow("the collective's own output range")
            << range << Inputs {0, 0, 1, 0} << Channels {{2, 992}};
        HelicopterConfig pitchCurve = range;
        pitchCurve.pitchCurve = curve({0.2f, 0.35f, 0.5f, 0.65f, 0.8f});
        QTest::newRow("pitch curve in place of the range, lever up")
            << pitchCurve << Inputs {0, 0, 1, 0} << Channels {{2, 1483}};
        QTest::newRow("pitch curve, lever down") << pitchCurve << Inputs {0, 0, -1, 0} << Channels {{2, 500}};
        HelicopterConfig motor = range;
        motor.throttleCurve = curve({0.1f, 0.3f, 0.5f, 0.7f, 0.9f});
        QTest::newRow("motor curve from the lever's travel")
            << motor << Inputs {0, 0, 1, 0} << Channels {{2, 992}, {5, 1647}};
        QTest::newRow("motor curve, lever down")
            << motor << Inputs {0, 0, -1, 0} << Channels {{2, 172}, {5, 336}};

        HelicopterConfig arm = flat();
        arm.arm.enabled = true;
        QTest::newRow("arm switch, disarmed") << arm << Inputs {0, 0, -1, 0} << Channels {{4, 173}};
        HelicopterConfig ownArm = arm;
        ownArm.arm.channel = 7;
        ownArm.arm.offUs = 1000;
        QTest::newRow("arm switch on CH8, its own safe value")
            << ownArm << Inputs {0, 0, -1, 0} << Channels {{4, 0}, {7, 192}};

        HelicopterConfig moved = flat();
        moved.rollChannel = 8;
        moved.pitchChannel = 9;
        moved.throttleChannel = 10;
        moved.rudderChannel = 11;
        QTest::newRow("channel assignment")
            << moved << Inputs {1, -1, 1, 1}
            << Channels {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {8, 1811}, {9, 173}, {10, 1811}, {11, 1811}};
        HelicopterConfig outside = flat();
        outside.rollChannel = 16;
        outside.pitchChannel = -1;
        QTest::newRow("channels outside CH1 .. CH16 are skipped")
            << outside << Inputs {1, 1, 1, 0} << Channels {{0, 0}, {1, 0}, {2, 1811}, {15, 0}};
        HelicopterConfig shared = flat();
        shared.pitchChannel = 0;
        QTest::newRow("a later write wins") << shared << Inputs {1, -1, -1, 0} << Channels {{0, 173}};
        HelicopterConfig armOnCollective = arm;
        armOnCollective.arm.channel = 2;
        armOnCollective.motorChannel = 2;
        armOnCollective.throttleCurve = curve({1, 1, 1, 1, 1});
        QTest::newRow("the arm value is written last")
            << armOnCollective << Inputs {0, 0, 1, 0} << Channels {{2, 173}};

        HelicopterConfig differential = flat();
        differential.pedalsDifferential = true;
        differential.pedalsAxis2 = kSecondPedalAxis;
        QTest::newRow("differential, first pedal pressed")
            << differential << Inputs {0, 0, -1, 1, -1} << Channels {{3, 173}};
        QTest::newRow("differential, second pedal pressed")
            << differential << Inputs {0, 0, -1, -1, 1} << Channels {{3, 1811}};
        QTest::newRow("differential, both released")
            << differential << Inputs {0, 0, -1, -1, -1} << Channels {{3, 992}};
        QTest::newRow("differential, both pressed")
            << differential << Inputs {0, 0, -1, 1, 1} << Channels {{3, 992}};
    }

    void frame()
    {
        QFETCH(HelicopterConfig, config);
        QFETCH(Inputs, inputs);
        QFETCH(Channels, expected);

        Heli heli;
        QVERIFY(heli.ok);
        heli.c().setHelicopterConfig(config);
        heli.lever(-1.0);
        QVERIFY(heli.start());
        heli.set(inputs);
        heli.tick();
        QCOMPARE(heli.c().frameCount(), 1u);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(heli.channel(it.key()), it.value());
    }

    // Inputs without a reading: a missing or unassigned lever is down (the
    // written rule read it as raw 0, half collective and half motor);
    // sticks and a single rudder axis are centred, also before they first
    // leave the centre band (where the device reads them fully one way).
    void inputsWithoutAReading_data()
    {
        QTest::addColumn<int>("devices");
        QTest::addColumn<HelicopterConfig>("config");
        QTest::addColumn<Inputs>("inputs");
        QTest::addColumn<Channels>("expected");

        HelicopterConfig base = flat();
        base.throttleCurve = curve({0.0f, 0.25f, 0.5f, 0.75f, 1.0f});
        const Inputs centred {0, 0, 0.05, 0, -1};
        QTest::newRow("no throttle") << int(Pedals) << base << centred << Channels {{2, 172}, {5, 172}};
        HelicopterConfig inverted = base;
        inverted.throttleConfig.inverted = true;
        QTest::newRow("no throttle, inverted lever")
            << int(Pedals) << inverted << centred << Channels {{2, 172}, {5, 172}};
        HelicopterConfig unassigned = base;
        unassigned.throttleAxis = -1;
        QTest::newRow("collective axis unassigned")
            << int(Throttle | Pedals) << unassigned << Inputs {0, 0, 1, 0} << Channels {{2, 172}, {5, 172}};
        HelicopterConfig curved = base;
        curved.pitchCurve = curve({0.2f, 0.35f, 0.5f, 0.65f, 0.8f});
        QTest::newRow("no throttle, pitch curve at its lowest point")
            << int(Pedals) << curved << centred << Channels {{2, 500}};

        HelicopterConfig rated; // beginner rates: a stick read fully one way shows as 500 or 1484
        QTest::newRow("sticks and rudder not moved since opening")
            << int(Throttle | Pedals) << rated << Inputs {0, 0, -1, 0.05, -1}
            << Channels {{0, 992}, {1, 992}, {2, 172}, {3, 992}};
        QTest::newRow("no pedals") << int(Throttle) << rated << Inputs {0, 0, -1, 1} << Channels {{3, 992}};
        HelicopterConfig differential = flat();
        differential.pedalsDifferential = true;
        differential.pedalsAxis2 = kSecondPedalAxis;
        QTest::newRow("no pedals, differential")
            << int(Throttle) << differential << Inputs {0, 0, -1, 1, 1} << Channels {{3, 992}};
        HelicopterConfig oneSided = differential;
        oneSided.pedalsAxis = -1;
        QTest::newRow("differential with one pedal unassigned")
            << int(Throttle | Pedals) << oneSided << Inputs {0, 0, -1, -1, -1} << Channels {{3, 992}};
    }

    void inputsWithoutAReading()
    {
        QFETCH(int, devices);
        QFETCH(HelicopterConfig, config);
        QFETCH(Inputs, inputs);
        QFETCH(Channels, expected);

        Heli heli(devices);
        QVERIFY(heli.ok);
        heli.c().setHelicopterConfig(config);
        heli.set(inputs);
        QVERIFY(heli.start());
        heli.tick(3);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(heli.channel(it.key()), it.value());
    }

    // A jump of more than 0.6 in one tick is held for up to four ticks.
    void spikeFilter_data()
    {
        QTest::addColumn<int>("axis"); // 0 roll, 2 collective
        QTest::addColumn<double>("to");
        QTest::addColumn<QList<int>>("ticks"); // the channel on each tick after the jump

        QTest::newRow("roll jump of 0.7") << 0 << 0.7 << QList<int> {992, 992, 992, 992, 1561, 1561};
        QTest::newRow("roll jump of 0.5") << 0 << 0.5 << QList<int> {1393, 1393};
        QTest::newRow("collective from down to up") << 2 << 1.0 << QList<int> {172, 172, 172, 172, 1811};
    }

    void spikeFilter()
    {
        QFETCH(int, axis);
        QFETCH(double, to);
        QFETCH(QList<int>, ticks);

        Heli heli;
        QVERIFY(heli.ok);
        heli.c().setHelicopterConfig(flat());
        heli.set({0, 0, -1, 0});
        QVERIFY(heli.start());
        heli.tick(3);
        if (axis == 0)
            heli.roll(to);
        else
            heli.lever(to);
        QList<int> seen;
        for (qsizetype i = 0; i < ticks.size(); ++i) {
            heli.tick();
            seen.append(heli.channel(axis));
        }
        QCOMPARE(seen, ticks);
    }

    // The filter starts afresh with every transmission: the first frame
    // takes the sticks as they are.
    void spikeFilterStartsAfresh()
    {
        Heli heli;
        QVERIFY(heli.ok);
        heli.c().setHelicopterConfig(flat());
        heli.set({-1, 0, -1, 0});
        QVERIFY(heli.start());
        heli.tick(3);
        QCOMPARE(heli.channel(0), 173);
        heli.c().stop();
        heli.roll(1.0);
        QVERIFY(heli.start());
        heli.tick();
        QCOMPARE(heli.channel(0), 1811);
    }

    // Soft start: the collective rises from 0 to the lever over the set
    // time; 0 s counts as 1 s.
    void softStart_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<Channels>("expected"); // tick number (1 = first frame) to collective

        QTest::newRow("off") << false << 3 << Channels {{1, 1811}};
        QTest::newRow("1 s") << true << 1
                             << Channels {{1, 172}, {2, 183}, {72, 987}, {143, 1801}, {144, 1811}};
        QTest::newRow("0 s acts as 1 s") << true << 0 << Channels {{1, 172}, {143, 1801}, {144, 1811}};
        QTest::newRow("3 s") << true << 3
                             << Channels {{1, 172}, {214, 987}, {429, 1809}, {430, 1811}, {600, 1811}};
    }

    void softStart()
    {
        QFETCH(bool, enabled);
        QFETCH(int, seconds);
        QFETCH(Channels, expected);

        Heli heli;
        QVERIFY(heli.ok);
        heli.configure([&](HelicopterConfig& config) {
            config = flat();
            config.softStart = enabled;
            config.softStartSec = seconds;
        });
        heli.set({1, 0, -1, 0});
        QVERIFY(heli.start());
        heli.lever(1.0); // raised before the first frame
        int done = 0;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            heli.tick(it.key() - done);
            done = it.key();
            QVERIFY2(heli.channel(2) == it.value(),
                qPrintable(QStringLiteral("tick %1: %2").arg(it.key()).arg(heli.channel(2))));
            QCOMPARE(heli.channel(0), 1811); // only the collective ramps
        }
    }

    void arming_data()
    {
        QTest::addColumn<bool>("armAtIdle");
        QTest::addColumn<int>("devices");
        QTest::addColumn<bool>("transmitting");
        QTest::addColumn<HelicopterConfig>("config");
        QTest::addColumn<double>("lever");
        QTest::addColumn<QString>("refusal"); // empty: arms

        const HelicopterConfig defaults;
        const int all = Throttle | Pedals;
        // Idle is judged on the lever's calibrated travel: 0.08 and 0.14 here.
        QTest::newRow("lever just below idle") << true << all << true << defaults << -0.8 << QString();
        QTest::newRow("lever just above idle") << true << all << true << defaults << -0.7 << kLowerCollective;
        QTest::newRow("lever just above idle, arm at idle off")
            << false << all << true << defaults << -0.7 << QString();
        QTest::newRow("lever down") << true << all << true << defaults << -1.0 << QString();
        QTest::newRow("lever up") << true << all << true << defaults << 1.0 << kLowerCollective;
        HelicopterConfig small; // the collective's range ends where idle would
        small.throttleConfig.maxOutput = 0.1f;
        QTest::newRow("lever up, collective range up to 0.1")
            << true << all << true << small << 1.0 << kLowerCollective;
        HelicopterConfig inverted;
        inverted.throttleConfig.inverted = true;
        QTest::newRow("inverted lever, down at +1") << true << all << true << inverted << 1.0 << QString();
        QTest::newRow("no throttle") << true << int(Pedals) << true << defaults << -1.0
                                     << QStringLiteral("Connect the throttle before arming the motor.");
        QTest::newRow("no throttle, arm at idle off")
            << false << int(Pedals) << true << defaults << -1.0 << QString();
        HelicopterConfig unassigned;
        unassigned.throttleAxis = -1;
        QTest::newRow("collective axis unassigned")
            << true << all << true << unassigned << -1.0
            << QStringLiteral("Choose the throttle's collective axis before arming the motor.");
        QTest::newRow("not transmitting") << true << all << false << defaults << -1.0
                                          << QStringLiteral("Start transmission before arming the motor.");
        QTest::newRow("not transmitting, arm at idle off")
            << false << all << false << defaults << -1.0 << QString();
    }

    void arming()
    {
        QFETCH(bool, armAtIdle);
        QFETCH(int, devices);
        QFETCH(bool, transmitting);
        QFETCH(HelicopterConfig, config);
        QFETCH(double, lever);
        QFETCH(QString, refusal);

        Heli heli(devices);
        QVERIFY(heli.ok);
        config.armAtIdle = armAtIdle;
        config.arm.enabled = true;
        heli.c().setHelicopterConfig(config);
        // The transmission starts with the lever at idle; then it moves.
        heli.lever(config.throttleConfig.inverted ? 1.0 : -1.0);
        if (transmitting) {
            QVERIFY(heli.start());
            heli.tick();
        }
        heli.lever(lever);
        heli.tick(2);
        QSignalSpy armedChanged(&heli.c(), &QuorvexController::heliArmedChanged);
        QSignalSpy errors(&heli.c(), &QuorvexController::errorOccurred);

        heli.c().setHeliArmed(true);

        const bool arms = refusal.isEmpty();
        QCOMPARE(heli.c().heliArmed(), arms);
        QCOMPARE(spyTexts(errors), arms ? QStringList() : QStringList {refusal});
        QCOMPARE(armedChanged.count(), arms ? 1 : 0);
        if (!transmitting) {
            heli.lever(-1.0);
            QVERIFY(heli.start());
        }
        heli.tick();
        QCOMPARE(heli.channel(4), arms ? 1811 : 173);
    }

    // Disarming is never refused, and a stop disarms.
    void disarming()
    {
        Heli heli;
        QVERIFY(heli.ok);
        heli.configure([](HelicopterConfig& config) { config.arm.enabled = true; });
        QVERIFY(heli.armed());
        heli.tick();
        QCOMPARE(heli.channel(4), 1811);
        QSignalSpy armedChanged(&heli.c(), &QuorvexController::heliArmedChanged);

        heli.lever(1.0);
        heli.tick();
        heli.c().setHeliArmed(false);
        QVERIFY(!heli.c().heliArmed());
        heli.c().setHeliArmed(false); // no change, no signal
        heli.tick();
        QCOMPARE(heli.channel(4), 173);

        heli.lever(-1.0);
        heli.tick();
        heli.c().setHeliArmed(true);
        QVERIFY(heli.c().heliArmed());
        heli.c().stop();
        QVERIFY(!heli.c().heliArmed());
        QCOMPARE(armedChanged.count(), 3);
        QCOMPARE(armedChanged.last().at(0).toBool(), false);
    }

    // A channel that carried the arm value and no longer does goes back to
    // the safe value: left as it was, the receiver would stay armed after a
    // disarm (or from the first frame of the next transmission).
    void armChannelLeftBehind_data()
    {
        QTest::addColumn<bool>("switchedOff");
        QTest::addColumn<bool>("restart");
        QTest::newRow("arm moved to CH7") << false << false;
        QTest::newRow("arm switched off") << true << false;
        QTest::newRow("arm switched off between two transmissions") << true << true;
    }

    void armChannelLeftBehind()
    {
        QFETCH(bool, switchedOff);
        QFETCH(bool, restart);

        Heli heli;
        QVERIFY(heli.ok);
        heli.configure([](HelicopterConfig& config) { config.arm.enabled = true; });
        QVERIFY(heli.armed());
        heli.tick();
        QCOMPARE(heli.channel(4), 1811);

        if (restart)
            heli.c().stop();
        heli.configure([&](HelicopterConfig& config) {
            if (switchedOff)
                config.arm.enabled = false;
            else
                config.arm.channel = 6;
        });
        if (restart)
            QVERIFY(heli.start());
        heli.tick(3);
        QCOMPARE(heli.channel(4), 173);
        if (!switchedOff) {
            QCOMPARE(heli.channel(6), 1811);
            heli.c().setHeliArmed(false);
            heli.tick();
            QCOMPARE(heli.channel(6), 173);
            QCOMPARE(heli.channel(4), 173);
        }
    }

    // The mappings fill CH5 .. CH16 from the joystick's, the throttle's and
    // the pedals' inputs (codes 0, 160 and 320 on); the arm value comes
    // after them.
    void mappedChannels()
    {
        Heli heli;
        QVERIFY(heli.ok);
        auto press = [](int code, int channel) {
            ButtonMapping m;
            m.buttonIndex = code;
            m.channel = channel;
            m.outputValue = 1900;
            m.startValue = 100;
            return m;
        };
        quorvex::ButtonMappings mappings;
        mappings.mappings = {press(1, 4), press(1, 6), press(160 + 2, 7), press(320 + 3, 8), press(128, 9),
            press(320 + 160, 10), press(2, 3)};
        heli.c().setButtonMappings(mappings);
        heli.configure([](HelicopterConfig& config) { config.arm.enabled = true; });
        heli.set({0, 0, -1, 0});
        QVERIFY(heli.start());

        auto& devices = heli.rig.devices();
        devices.setButton(heli.joystick, 1, true);
        devices.setButton(heli.joystick, 2, true);
        devices.setButton(heli.throttle, 2, true);
        devices.setButton(heli.pedals, 3, true);
        devices.setHat(heli.joystick, 0, 0);
        heli.tick(5); // past the debounce
        const Channels pressed {{3, 992}, {4, 173}, {6, 1900}, {7, 1900}, {8, 1900}, {9, 1900}, {10, 100}};
        for (auto it = pressed.cbegin(); it != pressed.cend(); ++it)
            QCOMPARE(heli.channel(it.key()), it.value());

        heli.c().setHeliArmed(true);
        heli.tick();
        QCOMPARE(heli.channel(4), 1811);

        // A throttle that is gone presses nothing.
        heli.c().disconnectHeliThrottle();
        QVERIFY(heli.start());
        heli.tick(2);
        QCOMPARE(heli.channel(7), 100);
        QCOMPARE(heli.channel(6), 1900);

        // Without an arm switch the mapping drives its channel.
        heli.configure([](HelicopterConfig& config) { config.arm.enabled = false; });
        heli.tick(2);
        QCOMPARE(heli.channel(4), 1900);
    }

    void rateModes()
    {
        Heli heli;
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        QSignalSpy changed(&c, &QuorvexController::heliRateModeChanged);

        c.setHeliRateMode(5);
        c.setHeliRateMode(2);
        c.setHeliRateMode(-3);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toInt(), 2);
        QCOMPARE(c.heliRateMode(), 0);
        QCOMPARE(c.heliRateScale(), 0.6f);

        // The configuration brings its rate mode, is saved at once and
        // leaves a running transmission running.
        heli.lever(-1.0);
        QVERIFY(heli.start());
        HelicopterConfig config = c.helicopterConfig();
        config.dualRates.activeMode = 9;
        config.dualRates.threeDPct = 90;
        config.rollChannel = 7;
        c.setHelicopterConfig(config);
        QVERIFY(c.isRunning());
        QCOMPARE(c.heliRateMode(), 2);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(c.heliRateScale(), 0.9f);
        QFile file(c.profileManager()->profileFilePath(c.profileManager()->activeProfileId()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const quorvex::Profile saved =
            quorvex::Profile::fromJson(QJsonDocument::fromJson(file.readAll()).object());
        QCOMPARE(saved.helicopterConfig.rollChannel, 7);
        QCOMPARE(saved.helicopterConfig.dualRates.threeDPct, 90);

        // Another profile does not bring its rate mode along.
        const QString other = c.profileManager()->duplicateProfile(c.profileManager()->activeProfileId());
        c.profileManager()->profile(other)->helicopterConfig.dualRates.activeMode = 1;
        QVERIFY(c.profileManager()->setActiveProfile(other));
        QCOMPARE(c.heliRateMode(), 2);
        QCOMPARE(changed.count(), 3);
    }

    // End to end: the transmitter receives the helicopter's frames as the
    // sticks move, and losing the joystick ends them.
    void flightThroughTheTransmitter()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        timing.keepaliveIdleMs = 600;
        Heli heli(Throttle | Pedals, timing);
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        auto& tx = heli.rig.transmitter();
        heli.configure([](HelicopterConfig& config) {
            config = flat();
            config.arm.enabled = true;
        });
        heli.set({0, 0, -1, 0});
        QVERIFY(heli.start());
        auto seen = [&tx](const std::function<bool(const RcFrameRecord&)>& test) {
            const QList<RcFrameRecord>& frames = tx.rcFrames();
            return std::any_of(frames.cbegin(), frames.cend(), test);
        };

        QTRY_VERIFY(seen([](const RcFrameRecord& f) {
            return f.channels[0] == 992 && f.channels[1] == 992 && f.channels[2] == 172
                && f.channels[4] == 173;
        }));
        heli.roll(1.0);
        heli.pitch(-1.0);
        QTRY_VERIFY(
            seen([](const RcFrameRecord& f) { return f.channels[0] == 1811 && f.channels[1] == 173; }));
        c.setHeliArmed(true);
        QVERIFY(c.heliArmed());
        QTRY_VERIFY(seen([](const RcFrameRecord& f) { return f.channels[4] == 1811; }));
        heli.lever(1.0);
        QTRY_VERIFY(
            seen([](const RcFrameRecord& f) { return f.channels[2] == 1811 && f.channels[4] == 1811; }));

        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        heli.rig.devices().unplug(heli.joystick);
        QTRY_VERIFY(!c.isRunning());
        QCOMPARE(spyTexts(errors), QStringList {QStringLiteral("Joystick disconnected")});
        QVERIFY(!c.heliArmed());
        QTRY_COMPARE(tx.commandTexts().count("STOP"), 1);
        QCOMPARE(tx.rcFrames().size(), qsizetype(c.frameCount()));
        QCOMPARE(tx.badFrames(), 0);
    }

    // Ways a frame could carry collective, motor or an arm value that the
    // pilot did not command. Each ends with the text the pilot gets (if
    // any), whether the transmission runs, and the last frame on the wire.
    void safety_data()
    {
        QTest::addColumn<Hazard>("hazard");
        QTest::addColumn<HelicopterConfig>("config");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<bool>("running");
        QTest::addColumn<Channels>("wire"); // the last frame the transmitter received; empty: none

        const QString lowerFirst = QStringLiteral("Lower the collective before starting transmission.");
        const HelicopterConfig base = flat();
        QTest::newRow("start with the lever raised")
            << Hazard::StartLeverRaised << base << lowerFirst << false << Channels();
        QTest::newRow("start with the lever never moved")
            << Hazard::StartLeverNeverMoved << base << lowerFirst << false << Channels();
        HelicopterConfig optedOut = base;
        optedOut.armAtIdle = false;
        QTest::newRow("start with the lever raised, arm at idle off")
            << Hazard::StartLeverRaised << optedOut << QString() << true << Channels {{2, 1811}};
        QTest::newRow("automatic start with the lever raised")
            << Hazard::AutoStartLeverRaised << base << lowerFirst << false << Channels();
        HelicopterConfig softMotor = base;
        softMotor.softStart = true;
        softMotor.softStartSec = 1;
        softMotor.throttleCurve = curve({0.3f, 0.4f, 0.5f, 0.6f, 0.7f});
        QTest::newRow("soft start ramps the motor")
            << Hazard::SoftStartMotor << softMotor << QString() << true << Channels {{2, 172}, {5, 664}};

        HelicopterConfig reduced = base;
        reduced.throttleConfig.maxOutput = 0.1f;
        reduced.throttleCurve = curve({0.0f, 0.25f, 0.5f, 0.75f, 1.0f});
        reduced.armAtIdle = true;
        reduced.arm.enabled = true;
        QTest::newRow("arming with a reduced collective range, lever up")
            << Hazard::ArmLeverUp << reduced << kLowerCollective << true
            << Channels {{2, 336}, {4, 173}, {5, 1811}};

        HelicopterConfig motor = base;
        motor.throttleCurve = curve({0.0f, 0.25f, 0.5f, 0.75f, 1.0f});
        QTest::newRow("collective inverted in flight")
            << Hazard::CollectiveInverted << base << QString() << true << Channels {{2, 309}};
        QTest::newRow("motor curve changed in flight")
            << Hazard::MotorCurveChanged << motor << QString() << true << Channels {{5, 493}};
        QTest::newRow("throttle connected in flight, lever raised")
            << Hazard::ThrottleConnectedRaised << motor << QString() << true << Channels {{2, 480}, {5, 480}};
        HelicopterConfig inverted = motor;
        inverted.throttleConfig.inverted = true;
        inverted.arm.enabled = true;
        QTest::newRow("throttle connected in flight, lever in its centre band, inverted")
            << Hazard::ThrottleConnectedCentred << inverted << kLowerCollective << true
            << Channels {{2, 172}, {4, 173}, {5, 172}};
        QTest::newRow("collective moved to another channel in flight")
            << Hazard::CollectiveMoved << base << QString() << true << Channels {{2, 172}, {7, 480}};

        QTest::newRow("a car's light toggle from the last run")
            << Hazard::CarBefore << base << QString() << true << Channels {{4, 0}};
    }

    void safety()
    {
        QFETCH(Hazard, hazard);
        QFETCH(HelicopterConfig, config);
        QFETCH(QString, message);
        QFETCH(bool, running);
        QFETCH(Channels, wire);

        const bool throttleLater =
            hazard == Hazard::ThrottleConnectedRaised || hazard == Hazard::ThrottleConnectedCentred;
        Heli heli(throttleLater ? int(Pedals) : int(Throttle | Pedals));
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        auto& tx = heli.rig.transmitter();
        auto& devices = heli.rig.devices();
        c.setHelicopterConfig(config);
        QSignalSpy sent(&c, &QuorvexController::frameSent);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        // A channel of the last frame on the wire, once it has every frame.
        auto onWire = [&](int index) { return tx.lastRcChannel(index, sent.count()); };
        auto flying = [&](double lever) {
            heli.set({0, 0, -1, 0});
            if (!heli.start())
                return false;
            heli.tick();
            heli.lever(lever);
            heli.tick(2);
            return true;
        };
        constexpr int kCollective = 2;
        constexpr int kMotor = 5;

        switch (hazard) {
        case Hazard::StartLeverRaised:
            heli.lever(1.0);
            if (heli.start())
                heli.tick();
            break;
        case Hazard::StartLeverNeverMoved:
            heli.start();
            break;
        case Hazard::AutoStartLeverRaised:
            heli.lever(1.0);
            c.setAutoStartEnabled(true);
            break;
        case Hazard::SoftStartMotor:
            heli.set({0, 0, -1, 0});
            QVERIFY(heli.start());
            heli.tick();
            QCOMPARE(onWire(kMotor), 172);
            heli.tick(143);
            break;
        case Hazard::ArmLeverUp:
            QVERIFY(flying(1.0));
            c.setHeliArmed(true);
            heli.tick();
            break;
        case Hazard::CollectiveInverted:
            QVERIFY(flying(-0.6));
            QCOMPARE(onWire(kCollective), 480);
            heli.configure([](HelicopterConfig& cfg) { cfg.throttleConfig.inverted = true; });
            heli.tick(10);
            QCOMPARE(onWire(kCollective), 480);
            // The lever brought to where the inverted response meets the
            // held value, and on: the collective follows from there once
            // the lever has been there for a few frames.
            for (double lever : {0.0, 0.6}) {
                heli.lever(lever);
                heli.tick();
                QCOMPARE(onWire(kCollective), 480);
            }
            heli.lever(0.8);
            heli.tick(2);
            break;
        case Hazard::MotorCurveChanged:
            QVERIFY(flying(-0.6));
            QCOMPARE(onWire(kMotor), 480);
            heli.configure([](HelicopterConfig& cfg) {
                cfg.throttleCurve = curve({0.0f, 0.1f, 0.2f, 0.3f, 0.4f});
            });
            heli.tick(10);
            QCOMPARE(onWire(kMotor), 480);
            heli.lever(-0.3);
            heli.tick();
            QCOMPARE(onWire(kMotor), 480);
            heli.lever(0.0);
            heli.tick(3);
            break;
        case Hazard::ThrottleConnectedRaised:
            QVERIFY(flying(-1.0));
            heli.lever(1.0);
            QVERIFY(c.connectHeliThrottle(heli.rig.deviceIndex(heli.throttle)));
            heli.tick(10);
            QCOMPARE(onWire(kCollective), 172);
            QCOMPARE(onWire(kMotor), 172);
            // Down for a few frames after the spike filter's.
            heli.lever(-1.0);
            heli.tick(7);
            heli.lever(-0.6);
            heli.tick();
            break;
        case Hazard::ThrottleConnectedCentred:
            heli.rig.devices().setRawAxis(heli.throttle, kLeverAxis, 0.05);
            QVERIFY(flying(0.05));
            QVERIFY(c.connectHeliThrottle(heli.rig.deviceIndex(heli.throttle)));
            heli.tick(3);
            c.setHeliArmed(true);
            heli.tick();
            break;
        case Hazard::CollectiveMoved:
            QVERIFY(flying(-0.6));
            QCOMPARE(onWire(kCollective), 480);
            heli.configure([](HelicopterConfig& cfg) { cfg.throttleChannel = 7; });
            heli.tick();
            break;
        case Hazard::CarBefore: {
            quorvex::ProfileManager& profiles = heli.rig.profiles();
            const QString heliProfile = profiles.activeProfileId();
            profiles.ensureActiveForVehicleType(QStringLiteral("rc_car"), QStringLiteral("Car"));
            const int wheel = devices.plugWheel();
            const int pedals = devices.plugPedals();
            QVERIFY(c.connectWheelBase(heli.rig.deviceIndex(wheel)));
            QVERIFY(c.connectPedals(heli.rig.deviceIndex(pedals)));
            ButtonMapping light;
            light.buttonIndex = 8;
            light.channel = 4;
            light.mode = quorvex::ButtonMappingMode::Toggle;
            light.outputValue = 2047;
            quorvex::ButtonMappings mappings;
            mappings.mappings = {light};
            c.setButtonMappings(mappings);
            QVERIFY(heli.start());
            devices.setButton(wheel, 8, true);
            heli.tick(5);
            QCOMPARE(onWire(4), 2047);
            c.stop();
            QVERIFY(profiles.setActiveProfile(heliProfile));
            QVERIFY(flying(-1.0));
            break;
        }
        }

        QCOMPARE(spyTexts(errors), message.isEmpty() ? QStringList() : QStringList {message});
        QCOMPARE(c.isRunning(), running);
        if (wire.isEmpty()) {
            QCOMPARE(tx.commandTexts().count("START"), 0);
            QVERIFY(tx.rcFrames().isEmpty());
            QCOMPARE(sent.count(), 0);
        }
        for (auto it = wire.cbegin(); it != wire.cend(); ++it)
            QCOMPARE(onWire(it.key()), it.value());
    }

    // An input that changes its meaning in flight with the pilot's hands
    // still: its channel stays where it was until the input, moved, brings
    // its new output back there, and follows from there on. The rate switch
    // is the pilot's own command and applies at once.
    void inputChangedInFlight_data()
    {
        QTest::addColumn<InputChange>("change");
        QTest::addColumn<ChangeVia>("via");
        QTest::addColumn<double>("position"); // of the changed input, held through the change
        QTest::addColumn<QList<double>>("moves"); // where it goes afterwards
        QTest::addColumn<QList<int>>("wire"); // its channel before, after the change, after each move

        const QList<int> heldThenFollows {1226, 1226, 1226, 1226, 1393};
        QTest::newRow("roll inverted") << InputChange::RollInverted << ChangeVia::Setter << 0.3
                                       << QList {0.0, -0.3, -0.5} << heldThenFollows;
        QTest::newRow("roll inverted in the profile in memory")
            << InputChange::RollInverted << ChangeVia::ProfileInMemory << 0.3 << QList {0.0, -0.3, -0.5}
            << heldThenFollows;
        QTest::newRow("roll centre set where the stick is")
            << InputChange::RollCentred << ChangeVia::ProfileInMemory << 0.3 << QList {0.45, 0.65}
            << QList {1226, 1226, 1226, 1393};
        QTest::newRow("pitch expo") << InputChange::PitchExpo << ChangeVia::Setter << 0.5 << QList {0.6, 0.8}
                                    << QList {1393, 1393, 1393, 1525};
        QTest::newRow("rudder inverted by a profile switch")
            << InputChange::RudderInverted << ChangeVia::ProfileSwitch << 0.3 << QList {0.0, -0.3, -0.5}
            << heldThenFollows;
        QTest::newRow("pedals connected with a pedal pushed")
            << InputChange::PedalsConnected << ChangeVia::Setter << 0.5 << QList {0.2, 0.03, 0.5}
            << QList {992, 992, 992, 1000, 1393};
        QTest::newRow("rate switch") << InputChange::RateSwitched << ChangeVia::ProfileInMemory << 0.5
                                     << QList<double>() << QList {1233, 1313};
    }

    void inputChangedInFlight()
    {
        QFETCH(InputChange, change);
        QFETCH(ChangeVia, via);
        QFETCH(double, position);
        QFETCH(QList<double>, moves);
        QFETCH(QList<int>, wire);

        const bool pedalsLater = change == InputChange::PedalsConnected;
        Heli heli(pedalsLater ? int(Throttle) : int(Throttle | Pedals));
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        HelicopterConfig config = flat();
        config.dualRates.enabled = change == InputChange::RateSwitched; // beginner 60 %, sport 80 %
        c.setHelicopterConfig(config);
        QSignalSpy sent(&c, &QuorvexController::frameSent);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        int channel = 0;
        std::function<void(double)> move = [&heli](double v) { heli.roll(v); };
        if (change == InputChange::PitchExpo) {
            channel = 1;
            move = [&heli](double v) { heli.pitch(v); };
        } else if (change == InputChange::RudderInverted || change == InputChange::PedalsConnected) {
            channel = 3;
            move = [&heli](double v) { heli.pedal(v); };
        }
        auto onWire = [&] { return heli.rig.transmitter().lastRcChannel(channel, sent.count()); };

        heli.set({0, 0, -1, 0});
        move(position);
        QVERIFY(heli.start());
        heli.tick(2);
        QCOMPARE(onWire(), wire.at(0));

        switch (change) {
        case InputChange::RollInverted:
            config.rollConfig.inverted = true;
            break;
        case InputChange::RollCentred:
            config.rollConfig.useCalibration = true;
            config.rollConfig.inputCenter = 0.3f;
            break;
        case InputChange::PitchExpo:
            config.pitchConfig.expo = 0.5f;
            break;
        case InputChange::RudderInverted:
            config.rudderConfig.inverted = true;
            break;
        case InputChange::PedalsConnected:
            QVERIFY(c.connectHeliPedals(heli.rig.deviceIndex(heli.pedals)));
            break;
        case InputChange::RateSwitched:
            c.setHeliRateMode(quorvex::HeliRateMode::Sport);
            break;
        }
        quorvex::ProfileManager& profiles = heli.rig.profiles();
        switch (via) {
        case ChangeVia::Setter:
            c.setHelicopterConfig(config);
            break;
        case ChangeVia::ProfileInMemory:
            c.applyHelicopterConfig(config);
            break;
        case ChangeVia::ProfileSwitch: {
            const QString other = profiles.duplicateProfile(profiles.activeProfileId());
            profiles.profile(other)->helicopterConfig = config;
            QVERIFY(profiles.setActiveProfile(other));
            break;
        }
        }
        heli.tick(3);
        QCOMPARE(onWire(), wire.at(1));

        // Each move held for the frames a release takes.
        for (qsizetype i = 0; i < moves.size(); ++i) {
            move(moves.at(i));
            heli.tick(3);
            QCOMPARE(onWire(), wire.at(i + 2));
        }
        QVERIFY(c.isRunning());
        QCOMPARE(spyTexts(errors), QStringList());
    }

    // Settings changed in flight from a dialog or the remote API, read from
    // the wire: what they would move stays where it was until the pilot's
    // input has been back at it (or past it) for a few frames, so a glitch
    // sample releases nothing; a rate edit is held like any other; a lost
    // lever drops the collective at once; the change reaches the frames
    // whole, also while this thread is busy.
    void changesInFlight_data()
    {
        QTest::addColumn<HelicopterConfig>("config");
        QTest::addColumn<FlightChange>("change");
        QTest::addColumn<Route>("route");
        QTest::addColumn<Moved>("moved");
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("position"); // of the moved input through the change
        QTest::addColumn<int>("before"); // the channel before the change
        QTest::addColumn<QList<Step>>("steps");

        const HelicopterConfig rated; // beginner 60 %, sport 80 %
        HelicopterConfig motor = flat();
        motor.throttleCurve = curve({0.0f, 0.25f, 0.5f, 0.75f, 1.0f});

        QTest::newRow("roll inverted, a glitch sample across the held value")
            << flat() << FlightChange::RollInverted << Route::Dialog << Moved::Roll << 0 << 0.3 << 1226
            << QList<Step> {
                   {0.3, 3, 1226}, {-0.6, 1, 1226}, {0.3, 3, 1226}, {-0.3, 3, 1226}, {-0.5, 3, 1393}};
        QTest::newRow("roll inverted, a glitch the spike filter lets through")
            << flat() << FlightChange::RollInverted << Route::Dialog << Moved::Roll << 0 << 0.1 << 1059
            << QList<Step> {{0.1, 3, 1059}, {-0.2, 1, 1059}, {0.1, 3, 1059}, {-0.1, 3, 1059}};
        QTest::newRow("beginner rate raised in the dialog")
            << rated << FlightChange::BeginnerRateRaised << Route::Dialog << Moved::Roll << 0 << 0.5 << 1233
            << QList<Step> {{0.5, 3, 1233}, {0.3, 3, 1226}, {0.5, 3, 1393}};
        QTest::newRow("beginner rate raised over the API")
            << rated << FlightChange::BeginnerRateRaised << Route::Api << Moved::Roll << 0 << 0.5 << 1233
            << QList<Step> {{0.5, 3, 1233}, {0.3, 3, 1226}, {0.5, 3, 1393}};
        QTest::newRow("dual rates switched off in the dialog")
            << rated << FlightChange::RatesOff << Route::Dialog << Moved::Pitch << 1 << 0.5 << 1233
            << QList<Step> {{0.5, 3, 1233}, {0.3, 3, 1226}, {0.5, 3, 1393}};
        QTest::newRow("saved with another default rate mode")
            << rated << FlightChange::DefaultModeSport << Route::Dialog << Moved::Pedal << 3 << 0.5 << 1233
            << QList<Step> {{0.5, 3, 1233}, {0.3, 3, 1179}, {0.5, 3, 1313}};
        QTest::newRow("the pilot's rate switch at once, kept by a save")
            << rated << FlightChange::PilotSportThenSave << Route::Dialog << Moved::Roll << 0 << 0.5 << 1233
            << QList<Step> {{0.5, 3, 1313}};
        QTest::newRow("pitch curve set in flight, a glitch sample")
            << flat() << FlightChange::PitchCurve << Route::Dialog << Moved::Lever << 2 << -0.2 << 821
            << QList<Step> {{-0.2, 3, 821}, {-1.0, 1, 821}, {-0.2, 3, 821}, {-0.3, 3, 808}, {0.0, 3, 1286}};
        QTest::newRow("pitch curve set over the API, a glitch sample")
            << flat() << FlightChange::PitchCurve << Route::Api << Moved::Lever << 2 << -0.2 << 821
            << QList<Step> {{-0.2, 3, 821}, {-1.0, 1, 821}, {-0.2, 3, 821}};
        QTest::newRow("motor curve changed in flight, a glitch sample")
            << motor << FlightChange::MotorCurve << Route::Dialog << Moved::Lever << 5 << -0.2 << 821
            << QList<Step> {{-0.2, 3, 821}, {1.0, 1, 821}, {-0.2, 3, 821}, {1.0, 3, 828}};
        QTest::newRow("collective moved to another lever axis, a glitch sample")
            << flat() << FlightChange::LeverAxisMoved << Route::Dialog << Moved::OtherLever << 2 << 0.6 << 821
            << QList<Step> {{0.6, 3, 821}, {-0.4, 1, 821}, {0.6, 3, 821}, {-0.2, 3, 821}, {0.0, 3, 975}};
        QTest::newRow("lever lost while its collective is held")
            << flat() << FlightChange::CollectiveInverted << Route::Dialog << Moved::Lever << 2 << 0.6 << 1470
            << QList<Step> {{0.6, 3, 1470}, {kUnplugged, 1, 172}};

        QTest::newRow("default mode and its rate changed while this thread is busy")
            << rated << FlightChange::SportAtFullRate << Route::DialogWhileBusy << Moved::Roll << 0 << 0.0
            << 992 << QList<Step> {{1.0, 30, 1811}};
        QTest::newRow("dual rates switched off over the API while this thread is busy")
            << rated << FlightChange::RatesOff << Route::ApiWhileBusy << Moved::Roll << 0 << 0.0 << 992
            << QList<Step> {{1.0, 30, 1811}};
    }

    void changesInFlight()
    {
        QFETCH(HelicopterConfig, config);
        QFETCH(FlightChange, change);
        QFETCH(Route, route);
        QFETCH(Moved, moved);
        QFETCH(int, channel);
        QFETCH(double, position);
        QFETCH(int, before);
        QFETCH(QList<Step>, steps);

        const bool busy = route == Route::DialogWhileBusy || route == Route::ApiWhileBusy;
        Heli heli(Throttle | Pedals, busy ? ControllerRig::fastTiming() : Heli::tickedTiming());
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        if (busy)
            c.setTransmitThread(true);
        quorvex::WsHelicopterHandler api(&c, nullptr);
        c.setHelicopterConfig(config);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        auto move = [&](double v) {
            switch (moved) {
            case Moved::Roll:
                return heli.roll(v);
            case Moved::Pitch:
                return heli.pitch(v);
            case Moved::Lever:
                return heli.lever(v);
            case Moved::OtherLever:
                return heli.rig.devices().setRawAxis(heli.throttle, kOtherLeverAxis, v);
            case Moved::Pedal:
                return heli.pedal(v);
            }
        };
        // Frames by hand, or on the tick's thread with this one busy: no
        // event runs here while they go out.
        auto run = [&](int frames) {
            if (!busy)
                return heli.tick(frames);
            const uint until = c.frameCount() + uint(frames);
            QDeadlineTimer limit(10000);
            while (c.frameCount() < until && !limit.hasExpired())
                QThread::msleep(1);
        };
        // The row's channel in frame n (1 = the first), once it is on the wire.
        auto wireAt = [&](uint n) {
            auto& tx = heli.rig.transmitter();
            if (n == 0 || !QTest::qWaitFor([&] { return tx.rcFrames().size() >= qsizetype(n); }))
                return -1;
            return tx.rcFrames().at(qsizetype(n) - 1).channels[size_t(channel)];
        };

        // The lever down for the start, then flying at 0.4 collective.
        heli.set({0, 0, -1, 0});
        heli.rig.devices().setRawAxis(heli.throttle, kOtherLeverAxis, 0.6);
        QVERIFY(heli.start());
        run(1);
        heli.lever(-0.2);
        move(position);
        run(5);
        QCOMPARE(wireAt(c.frameCount()), before);

        HelicopterConfig changed = c.helicopterConfig();
        switch (change) {
        case FlightChange::RollInverted:
            changed.rollConfig.inverted = true;
            break;
        case FlightChange::BeginnerRateRaised:
            changed.dualRates.beginnerPct = 100;
            break;
        case FlightChange::RatesOff:
            changed.dualRates.enabled = false;
            break;
        case FlightChange::DefaultModeSport:
            changed.dualRates.activeMode = quorvex::HeliRateMode::Sport;
            break;
        case FlightChange::SportAtFullRate:
            changed.dualRates.activeMode = quorvex::HeliRateMode::Sport;
            changed.dualRates.sportPct = 100;
            break;
        case FlightChange::PilotSportThenSave:
            c.setHeliRateMode(quorvex::HeliRateMode::Sport);
            changed.motorChannel = 9;
            break;
        case FlightChange::PitchCurve:
            changed.pitchCurve = curve({0.0f, 0.2f, 0.7f, 0.8f, 0.9f});
            break;
        case FlightChange::MotorCurve:
            changed.throttleCurve = curve({0.0f, 0.1f, 0.2f, 0.3f, 0.4f});
            break;
        case FlightChange::LeverAxisMoved:
            changed.throttleAxis = kOtherLeverAxis;
            break;
        case FlightChange::CollectiveInverted:
            changed.throttleConfig.inverted = true;
            break;
        }
        if (route == Route::Api || route == Route::ApiWhileBusy) {
            const QJsonObject reply =
                api.handleEvent(QStringLiteral("set_helicopter_config"), changed.toJson());
            QCOMPARE(reply.value(QStringLiteral("success")), QJsonValue(true));
        } else {
            c.setHelicopterConfig(changed);
        }

        QList<uint> ends;
        for (const Step& step : steps) {
            if (qIsNaN(step.value))
                heli.rig.devices().unplug(heli.throttle);
            else
                move(step.value);
            run(step.frames);
            ends.append(c.frameCount());
        }
        QList<int> seen;
        QList<int> expected;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            seen.append(wireAt(ends.at(i)));
            expected.append(steps.at(i).wire);
        }
        QCOMPARE(seen, expected);
        QVERIFY(c.isRunning());
        QCOMPARE(spyTexts(errors), QStringList());
        // The live rate mode: the new default where the default changed,
        // else the pilot's.
        const bool sport = change == FlightChange::DefaultModeSport || change == FlightChange::SportAtFullRate
            || change == FlightChange::PilotSportThenSave;
        QCOMPARE(c.heliRateMode(), sport ? quorvex::HeliRateMode::Sport : quorvex::HeliRateMode::Beginner);
    }
};

VELT_TEST_MAIN(TestHeliFrame)
#include "tst_heliframe.moc"
