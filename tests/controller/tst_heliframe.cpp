// The helicopter's channels, tick by tick: the transmit tick is run by hand
// where the program runs it (on its own thread in the "_thread" run), so
// every value follows from the sticks alone. Arming, rate modes and one
// flight through the transmitter simulator.

#include "support/testmain.h"

#include "api/wshelicopterhandler.h"
#include "controller/quorvexcontroller.h"
#include "link/devicecontract.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/spytexts.h"
#include "support/togglemapping.h"
#include "support/transmittersimulator.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>

using quorvex::ButtonMapping;
using quorvex::HelicopterConfig;
using quorvex::HeliCurve;
using quorvex::QuorvexController;
using velt::test::ControllerRig;
using velt::test::RcFrameRecord;
using velt::test::spyTexts;
using velt::test::TransmitterSimulator;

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

// How a row ends: the text the pilot got (none when empty), whether the
// transmission runs, and the last frame on the wire once it has every frame
// (none at all when empty). A controller lost on the tick's thread is
// announced on this one a moment later.
void expectOutcome(Heli& heli, const QSignalSpy& errors, const QSignalSpy& sent, const QString& message,
    bool running, const Channels& wire)
{
    auto& tx = heli.rig.transmitter();
    QTRY_COMPARE(spyTexts(errors), message.isEmpty() ? QStringList() : QStringList {message});
    QTRY_COMPARE(heli.c().isRunning(), running);
    if (wire.isEmpty()) {
        QCOMPARE(tx.commandTexts().count("START"), 0);
        QVERIFY(tx.rcFrames().isEmpty());
        QCOMPARE(sent.count(), 0);
    }
    for (auto it = wire.cbegin(); it != wire.cend(); ++it)
        QCOMPARE(tx.lastRcChannel(it.key(), sent.count()), it.value());
}

// Dual rates, soft start and the arm switch as a row asks for them; the
// rest at the defaults.
HelicopterConfig flat()
{
    HelicopterConfig config;
    config.dualRates.enabled = false;
    return config;
}

// Which controller has fewer inputs than the profile maps, and when that
// shows: at the start, or in flight when the controller comes back from a
// replug with other inputs.
enum class Absent { Joystick, Throttle, Pedals };
enum class AbsentWhen { AtStart, InFlight };

// A change of what an input means, made in flight.
enum class InputChange {
    RollInverted,
    RollCentred,
    PitchExpo,
    RudderInverted,
    PedalsConnected,
    PedalsBack, // lost, then answering a poll again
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
    // Settings under which the output can no longer come back to where it was.
    BeginnerRateLowered, // 100 % to 60 %
    DefaultModeBeginner, // saved while flying 3D
    RatesOn, // beginner 60 %
    RollRangeNarrowed, // output 0.25 .. 0.75
    PitchCurveLowered, // at most 0.4
    MotorCurveLowered, // at most 0.4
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
// carries `wire` on the row's channel (-1: not looked at), or with
// `towards` a value strictly between `wire` and `towards`: still on its way.
struct Step {
    double value = 0.0;
    int frames = 1;
    int wire = 0;
    int towards = -1;
};
const double kUnplugged = qQNaN();

// Strictly between a and b, either way round.
bool between(int seen, int a, int b)
{
    return seen > std::min(a, b) && seen < std::max(a, b);
}

bool meets(const Step& step, int seen)
{
    if (step.towards < 0)
        return step.wire < 0 || seen == step.wire;
    return between(seen, step.wire, step.towards);
}

QString describe(const QList<Step>& steps, const QList<int>& seen)
{
    QStringList out;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps.at(i);
        const QString wanted = step.towards < 0 ? QString::number(step.wire)
                                                : QStringLiteral("%1..%2").arg(step.wire).arg(step.towards);
        out.append(QStringLiteral("step %1: %2 (wanted %3)").arg(i).arg(seen.value(i)).arg(wanted));
    }
    return out.join(QStringLiteral("; "));
}

constexpr int kTickMs = quorvex::devicecontract::transmitter::RcFrameIntervalMs;

// Frames from the first after a change up to the first that must carry the
// input's new value: the blend's time, counted from the change's frame.
constexpr int kBlendFrames = (QuorvexController::kHeliHoldReleaseMs + kTickMs - 1) / kTickMs + 1;

// A row's channel frame by frame on the wire. An output on its way to a
// changed input's new value moves from one frame to the next by at most its
// share of the blend (the whole travel over the blend's time, and one for
// rounding) plus what the pilot moved into that frame: a sweep its raw step
// (a stick at full rate, or the lever, moves its channel about 840 per unit
// of raw travel), a move in one go or a switch any amount over the frames
// that may show it (the spike filter holds a jump back for up to four).
class WireWatch {
public:
    WireWatch(TransmitterSimulator& tx, int channel) : tx(tx), channel(channel) { }

    // The channel in frame n (1 = the first after the start), once it is on
    // the wire; -1 when it never comes.
    int at(uint n)
    {
        if (n == 0 || !QTest::qWaitFor([&] { return tx.rcFrames().size() >= qsizetype(n); }))
            return -1;
        return tx.rcFrames().at(qsizetype(n) - 1).channels[size_t(channel)];
    }
    void jumped(uint first, uint last)
    {
        for (uint n = first; n <= last + kSpikeFrames; ++n)
            allowed[n] = kAnything;
    }
    void swept(uint n, double raw) { allowed[n] = std::max(allowed.value(n), std::fabs(raw) * kPerRaw); }
    // Frames after `from` up to `to` that moved further, as "frame: a -> b".
    QStringList jumps(uint from, uint to)
    {
        QStringList out;
        for (uint n = from + 1; n <= to; ++n) {
            const int a = at(n - 1);
            const int b = at(n);
            if (std::abs(b - a) > kBlendStep + std::ceil(allowed.value(n)))
                out.append(QStringLiteral("%1: %2 -> %3").arg(n).arg(a).arg(b));
        }
        return out;
    }

private:
    static constexpr int kTravel = 1639;
    static constexpr int kBlendStep = (kTravel * kTickMs + QuorvexController::kHeliHoldReleaseMs - 1)
            / QuorvexController::kHeliHoldReleaseMs
        + 1;
    static constexpr double kPerRaw = 840.0;
    static constexpr double kAnything = 4096.0;
    static constexpr uint kSpikeFrames = 4;

    TransmitterSimulator& tx;
    int channel;
    QHash<uint, double> allowed;
};

} // namespace

Q_DECLARE_METATYPE(Hazard)
Q_DECLARE_METATYPE(Absent)
Q_DECLARE_METATYPE(AbsentWhen)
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
            heli.tick();
            QCOMPARE(onWire(kCollective), 480);
            // On its way to what the inverted lever commands, not there.
            heli.tick(9);
            QVERIFY(between(onWire(kCollective), 480, 1470));
            heli.lever(0.0);
            heli.tick();
            QVERIFY(between(onWire(kCollective), 480, 975));
            // The lever brought to where the inverted response meets the
            // value it left, for a few frames: the collective follows the
            // lever from there.
            heli.lever(0.6);
            heli.tick(3);
            heli.lever(0.8);
            heli.tick();
            break;
        case Hazard::MotorCurveChanged:
            QVERIFY(flying(-0.6));
            QCOMPARE(onWire(kMotor), 480);
            heli.configure([](HelicopterConfig& cfg) {
                cfg.throttleCurve = curve({0.0f, 0.1f, 0.2f, 0.3f, 0.4f});
            });
            heli.tick();
            QCOMPARE(onWire(kMotor), 480);
            heli.tick(9);
            QVERIFY(between(onWire(kMotor), 480, 295));
            heli.lever(-0.3);
            heli.tick();
            QVERIFY(between(onWire(kMotor), 480, 398));
            heli.lever(0.0);
            heli.tick(3);
            break;
        case Hazard::ThrottleConnectedRaised:
            QVERIFY(flying(-1.0));
            heli.lever(1.0);
            QVERIFY(c.connectHeliThrottle(heli.rig.deviceIndex(heli.throttle)));
            heli.tick();
            QCOMPARE(onWire(kCollective), 172);
            QCOMPARE(onWire(kMotor), 172);
            heli.tick(9);
            QVERIFY(between(onWire(kCollective), 172, 1811));
            QVERIFY(between(onWire(kMotor), 172, 1811));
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

        expectOutcome(heli, errors, sent, message, running, wire);
    }

    // An axis the profile maps that the controller does not have. It reads
    // as missing: the start is refused naming it, and one that goes in
    // flight counts as a lost controller, with its safe value.
    void absentAxes_data()
    {
        QTest::addColumn<Absent>("device");
        QTest::addColumn<QList<quorvex::JoyAxis>>("axes"); // what the controller has
        QTest::addColumn<AbsentWhen>("when");
        QTest::addColumn<HelicopterConfig>("config");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<bool>("running");
        QTest::addColumn<Channels>("wire"); // the last frame on the wire; empty: none

        using quorvex::JoyAxis;
        const HelicopterConfig base = flat();
        const QString again =
            QStringLiteral(" Choose it again in Channel Mapping before starting transmission.");
        // A stick with one axis chosen as the joystick: pitch (Axis 5) is
        // not there and read as a full deflection.
        QTest::newRow("pitch on a one-axis joystick")
            << Absent::Joystick << QList<JoyAxis> {JoyAxis::X} << AbsentWhen::AtStart << base
            << QStringLiteral("The joystick has no Axis 5, which pitch is mapped to.") + again << false
            << Channels();
        QTest::newRow("roll") << Absent::Joystick << QList<JoyAxis> {JoyAxis::Y} << AbsentWhen::AtStart
                              << base
                              << QStringLiteral("The joystick has no Axis 1, which roll is mapped to.")
                + again << false
                              << Channels();
        QTest::newRow("collective") << Absent::Throttle << QList<JoyAxis> {JoyAxis::X} << AbsentWhen::AtStart
                                    << base
                                    << QStringLiteral(
                                           "The throttle has no Axis 6, which the collective is mapped to.")
                + again << false << Channels();
        QTest::newRow("rudder") << Absent::Pedals << QList<JoyAxis> {JoyAxis::X} << AbsentWhen::AtStart
                                << base
                                << QStringLiteral("The pedals have no Axis 4, which the rudder is mapped to.")
                + again << false << Channels();
        HelicopterConfig twoPedals = base;
        twoPedals.pedalsDifferential = true;
        twoPedals.pedalsAxis2 = kSecondPedalAxis;
        QTest::newRow("right pedal") << Absent::Pedals << QList<JoyAxis> {JoyAxis::Rz} << AbsentWhen::AtStart
                                     << twoPedals
                                     << QStringLiteral(
                                            "The pedals have no Axis 7, which the right pedal is mapped to.")
                + again << false << Channels();

        QTest::newRow("joystick back without pitch in flight")
            << Absent::Joystick << QList<JoyAxis> {JoyAxis::X} << AbsentWhen::InFlight << base
            << QStringLiteral("Joystick disconnected") << false << Channels {{1, 1393}};
        QTest::newRow("throttle back without its lever in flight")
            << Absent::Throttle << QList<JoyAxis> {JoyAxis::X} << AbsentWhen::InFlight << base << QString()
            << true << Channels {{1, 1393}, {2, 172}, {3, 1393}};
        QTest::newRow("pedals back without the rudder in flight")
            << Absent::Pedals << QList<JoyAxis> {JoyAxis::X} << AbsentWhen::InFlight << base << QString()
            << true << Channels {{1, 1393}, {2, 1470}, {3, 992}};
    }

    void absentAxes()
    {
        QFETCH(Absent, device);
        QFETCH(QList<quorvex::JoyAxis>, axes);
        QFETCH(AbsentWhen, when);
        QFETCH(HelicopterConfig, config);
        QFETCH(QString, message);
        QFETCH(bool, running);
        QFETCH(Channels, wire);

        Heli heli;
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        auto& tx = heli.rig.transmitter();
        auto& devices = heli.rig.devices();
        c.setHelicopterConfig(config);
        const int target = device == Absent::Joystick ? heli.joystick
            : device == Absent::Throttle              ? heli.throttle
                                                      : heli.pedals;
        QSignalSpy sent(&c, &QuorvexController::frameSent);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        if (when == AbsentWhen::AtStart) {
            quorvex::VirtualControllerSpec small;
            small.instanceName = QStringLiteral("Small Controller");
            small.axes = axes;
            const int replacement = devices.plug(small);
            const int index = heli.rig.deviceIndex(replacement);
            QVERIFY(device == Absent::Joystick   ? c.connectHeliJoystick(index)
                    : device == Absent::Throttle ? c.connectHeliThrottle(index)
                                                 : c.connectHeliPedals(index));
            heli.set({0, 0, -1, 0});
            if (heli.start())
                heli.tick(3);
        } else {
            heli.set({0, 0, -1, 0});
            QVERIFY(heli.start());
            heli.tick();
            heli.set({0, 0.5, 0.6, 0.5});
            heli.tick(6); // past the spike filter
            QCOMPARE(tx.lastRcChannel(1, sent.count()), 1393);
            QCOMPARE(tx.lastRcChannel(2, sent.count()), 1470);
            QCOMPARE(tx.lastRcChannel(3, sent.count()), 1393);
            devices.unplug(target);
            devices.replug(target, axes, 12, 1);
            heli.tick(3);
        }

        expectOutcome(heli, errors, sent, message, running, wire);
        if (QTest::currentTestFailed())
            return;
        if (!running && !wire.isEmpty())
            QTRY_COMPARE(tx.commandTexts().count("STOP"), 1);
    }

    // A mapped button one of the helicopter's controllers does not have
    // never presses: the start is refused naming it. Codes run over the
    // joystick, the throttle and the pedals.
    void absentMappedButton_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message"); // empty: starts
        const QString again =
            QStringLiteral(" Choose it again in Configure Buttons before starting transmission.");
        QTest::newRow("joystick") << 20
                                  << QStringLiteral("The joystick has no button 20, which CH6 is mapped to.")
                + again;
        QTest::newRow("throttle's hat")
            << 160 + 128 + 4 << QStringLiteral("The throttle has no hat 2, which CH6 is mapped to.") + again;
        QTest::newRow("a button the pedals have") << 320 + 11 << QString();
    }

    void absentMappedButton()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        Heli heli;
        QVERIFY(heli.ok);
        heli.c().setButtonMappings(velt::test::toggleMapping(code, 5));
        QSignalSpy errors(&heli.c(), &QuorvexController::errorOccurred);
        heli.set({0, 0, -1, 0});
        QCOMPARE(heli.start(), message.isEmpty());
        QCOMPARE(spyTexts(errors), message.isEmpty() ? QStringList() : QStringList {message});
        if (!message.isEmpty())
            QVERIFY(heli.rig.transmitter().rcFrames().isEmpty());
    }

    // An input that changes its meaning in flight with the pilot's hands
    // still: its channel keeps its value on the change's frame and goes over
    // to the new one within the blend's time, or at once when the input,
    // moved, brings its new output to where the channel is. The rate switch
    // is the pilot's own command and applies at once.
    void inputChangedInFlight_data()
    {
        QTest::addColumn<InputChange>("change");
        QTest::addColumn<ChangeVia>("via");
        QTest::addColumn<double>("position"); // of the changed input, held through the change
        QTest::addColumn<int>("before"); // its channel before the change
        QTest::addColumn<QList<Step>>("steps"); // from the change's frame on

        const QList<Step> inverted {
            {0.3, 1, 1226}, {0.3, 2, 1226, 758}, {0.0, 3, 1226, 992}, {-0.3, 3, 1226}, {-0.5, 1, 1393}};
        QTest::newRow("roll inverted")
            << InputChange::RollInverted << ChangeVia::Setter << 0.3 << 1226 << inverted;
        QTest::newRow("roll inverted in the profile in memory")
            << InputChange::RollInverted << ChangeVia::ProfileInMemory << 0.3 << 1226 << inverted;
        QTest::newRow("roll centre set where the stick is, the stick pushed past it")
            << InputChange::RollCentred << ChangeVia::ProfileInMemory << 0.3 << 1226
            << QList<Step> {{0.3, 1, 1226}, {0.3, 2, 1226, 983}, {0.45, 3, 1226, 1154}, {0.65, 3, 1226, 1393},
                   {0.65, kBlendFrames, 1393}};
        QTest::newRow("pitch expo") << InputChange::PitchExpo << ChangeVia::Setter << 0.5 << 1393
                                    << QList<Step> {{0.5, 1, 1393}, {0.5, 2, 1393, 1241},
                                           {0.6, 3, 1393, 1319}, {0.8, 3, 1393, 1525},
                                           {0.8, kBlendFrames, 1525}};
        QTest::newRow("rudder inverted by a profile switch")
            << InputChange::RudderInverted << ChangeVia::ProfileSwitch << 0.3 << 1226 << inverted;
        const QList<Step> pushed {
            {0.5, 1, 992}, {0.5, 2, 992, 1393}, {0.2, 3, 992, 1143}, {0.03, 3, 1000}, {0.5, 1, 1393}};
        QTest::newRow("pedals connected with a pedal pushed")
            << InputChange::PedalsConnected << ChangeVia::Setter << 0.5 << 992 << pushed;
        QTest::newRow("pedals back on their own with a pedal pushed")
            << InputChange::PedalsBack << ChangeVia::Setter << 0.5 << 1393 << pushed;
        QTest::newRow("rate switch") << InputChange::RateSwitched << ChangeVia::ProfileInMemory << 0.5 << 1233
                                     << QList<Step> {{0.5, 1, 1313}};
    }

    void inputChangedInFlight()
    {
        QFETCH(InputChange, change);
        QFETCH(ChangeVia, via);
        QFETCH(double, position);
        QFETCH(int, before);
        QFETCH(QList<Step>, steps);

        const bool pedalsLater = change == InputChange::PedalsConnected;
        Heli heli(pedalsLater ? int(Throttle) : int(Throttle | Pedals));
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        HelicopterConfig config = flat();
        config.dualRates.enabled = change == InputChange::RateSwitched; // beginner 60 %, sport 80 %
        c.setHelicopterConfig(config);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        int channel = 0;
        std::function<void(double)> move = [&heli](double v) { heli.roll(v); };
        if (change == InputChange::PitchExpo) {
            channel = 1;
            move = [&heli](double v) { heli.pitch(v); };
        } else if (change == InputChange::RudderInverted || change == InputChange::PedalsConnected
            || change == InputChange::PedalsBack) {
            channel = 3;
            move = [&heli](double v) { heli.pedal(v); };
        }
        WireWatch wire(heli.rig.transmitter(), channel);

        heli.set({0, 0, -1, 0});
        move(position);
        QVERIFY(heli.start());
        heli.tick(2);
        QCOMPARE(wire.at(c.frameCount()), before);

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
        case InputChange::PedalsBack:
            // Lost: the yaw is centred at once. Then a poll from anywhere
            // (a dialog's, the remote API's) finds them answering again.
            heli.rig.devices().loseInput(heli.pedals, quorvex::InputDevice::kReacquireAttempts);
            heli.tick();
            QVERIFY(!c.isHeliPedalsConnected());
            QCOMPARE(wire.at(c.frameCount()), 992);
            c.heliPedals()->pollQuietly();
            QVERIFY(c.isHeliPedalsConnected());
            break;
        case InputChange::RateSwitched:
            c.setHeliRateMode(quorvex::HeliRateMode::Sport);
            wire.jumped(c.frameCount() + 1, c.frameCount() + 1);
            break;
        }
        const uint changedAfter = c.frameCount();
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

        QList<int> seen;
        bool met = true;
        double at = position;
        for (const Step& step : steps) {
            if (step.value != at)
                wire.jumped(c.frameCount() + 1, c.frameCount() + 1);
            at = step.value;
            move(step.value);
            heli.tick(step.frames);
            seen.append(wire.at(c.frameCount()));
            met = met && meets(step, seen.last());
        }
        QVERIFY2(met, qPrintable(describe(steps, seen)));
        const QStringList jumps = wire.jumps(changedAfter, c.frameCount());
        QVERIFY2(jumps.isEmpty(), qPrintable(jumps.join(QStringLiteral(", "))));
        QVERIFY(c.isRunning());
        QCOMPARE(spyTexts(errors), QStringList());
    }

    // Settings changed in flight from a dialog or the remote API, read from
    // the wire: what they would move goes over to its new value within the
    // blend's time, or follows the pilot's input once it has met the output
    // for a few frames, so a glitch sample or two release nothing; a rate
    // edit is blended like any other; a lost lever drops the collective at
    // once; the change reaches the frames whole, also while this thread is
    // busy.
    void changesInFlight_data()
    {
        flightColumns();

        const HelicopterConfig rated; // beginner 60 %, sport 80 %
        HelicopterConfig motor = flat();
        motor.throttleCurve = curve({0.0f, 0.25f, 0.5f, 0.75f, 1.0f});
        const int blend = kBlendFrames;

        QTest::newRow("roll inverted, a glitch sample across the held value")
            << flat() << FlightChange::RollInverted << Route::Dialog << Moved::Roll << 0 << 0.3 << 1226
            << QList<Step> {{0.3, 3, 1226, 758}, {-0.6, 1, 1226, 758}, {0.3, 3, 1226, 758}, {-0.3, 3, 1226},
                   {-0.5, 1, 1393}};
        QTest::newRow("roll inverted, a glitch the spike filter lets through")
            << flat() << FlightChange::RollInverted << Route::Dialog << Moved::Roll << 0 << 0.1 << 1059
            << QList<Step> {{0.1, 3, 1059, 925}, {-0.2, 1, 1059, 1143}, {0.1, 3, 1059, 925}, {-0.1, 3, 1059},
                   {-0.3, 1, 1226}};
        QTest::newRow("roll inverted, two glitch samples at the held value")
            << flat() << FlightChange::RollInverted << Route::Dialog << Moved::Roll << 0 << 0.3 << 1226
            << QList<Step> {{0.3, 3, 1226, 758}, {-0.3, 2, 1226}, {0.3, 1, 1226, 758}, {0.3, blend, 758}};
        QTest::newRow("beginner rate raised in the dialog")
            << rated << FlightChange::BeginnerRateRaised << Route::Dialog << Moved::Roll << 0 << 0.5 << 1233
            << QList<Step> {{0.5, 3, 1233, 1393}, {0.3, 3, 1226}, {0.5, 1, 1393}};
        QTest::newRow("beginner rate raised over the API")
            << rated << FlightChange::BeginnerRateRaised << Route::Api << Moved::Roll << 0 << 0.5 << 1233
            << QList<Step> {{0.5, 3, 1233, 1393}, {0.3, 3, 1226}, {0.5, 1, 1393}};
        QTest::newRow("dual rates switched off in the dialog")
            << rated << FlightChange::RatesOff << Route::Dialog << Moved::Pitch << 1 << 0.5 << 1233
            << QList<Step> {{0.5, 3, 1233, 1393}, {0.3, 3, 1226}, {0.5, 1, 1393}};
        QTest::newRow("saved with another default rate mode")
            << rated << FlightChange::DefaultModeSport << Route::Dialog << Moved::Pedal << 3 << 0.5 << 1233
            << QList<Step> {
                   {0.5, 3, 1233, 1313}, {0.3, 3, 1233, 1179}, {0.5, 3, 1233, 1313}, {0.5, blend, 1313}};
        QTest::newRow("the pilot's rate switch at once, kept by a save")
            << rated << FlightChange::PilotSportThenSave << Route::Dialog << Moved::Roll << 0 << 0.5 << 1233
            << QList<Step> {{0.5, 1, 1313}};
        QTest::newRow("pitch curve set in flight, a glitch sample")
            << flat() << FlightChange::PitchCurve << Route::Dialog << Moved::Lever << 2 << -0.2 << 821
            << QList<Step> {{-0.2, 3, 821, 979}, {-1.0, 1, 821, 172}, {-0.2, 3, 821, 979}, {-0.3, 3, 808},
                   {0.0, 1, 1286}};
        QTest::newRow("pitch curve set over the API, a glitch sample")
            << flat() << FlightChange::PitchCurve << Route::Api << Moved::Lever << 2 << -0.2 << 821
            << QList<Step> {{-0.2, 3, 821, 979}, {-1.0, 1, 821, 172}, {-0.2, 3, 821, 979}};
        QTest::newRow("motor curve changed in flight, a glitch sample")
            << motor << FlightChange::MotorCurve << Route::Dialog << Moved::Lever << 5 << -0.2 << 821
            << QList<Step> {{-0.2, 3, 821, 432}, {1.0, 1, -1}, {-0.2, 3, 821, 432}, {1.0, 3, 828}};
        QTest::newRow("collective moved to another lever axis, a glitch sample")
            << flat() << FlightChange::LeverAxisMoved << Route::Dialog << Moved::OtherLever << 2 << 0.6 << 821
            << QList<Step> {{0.6, 3, 821, 1470}, {-0.4, 1, 821, 651}, {0.6, 3, 821, 1470}, {-0.2, 3, 821},
                   {0.0, 1, 975}};
        QTest::newRow("lever lost while its collective is on its way")
            << flat() << FlightChange::CollectiveInverted << Route::Dialog << Moved::Lever << 2 << 0.6 << 1470
            << QList<Step> {{0.6, 3, 1470, 480}, {kUnplugged, 1, 172}};

        QTest::newRow("default mode and its rate changed while this thread is busy")
            << rated << FlightChange::SportAtFullRate << Route::DialogWhileBusy << Moved::Roll << 0 << 0.0
            << 992 << QList<Step> {{1.0, blend + 10, 1811}};
        QTest::newRow("dual rates switched off over the API while this thread is busy")
            << rated << FlightChange::RatesOff << Route::ApiWhileBusy << Moved::Roll << 0 << 0.0 << 992
            << QList<Step> {{1.0, blend + 10, 1811}};
    }

    void changesInFlight() { flyThroughChange(false); }

    // Settings under which the output can no longer come back to where it
    // was, changed in flight with one click or one call, the input then swept
    // over its travel and centred or lowered: on every frame the output moves
    // no further than the blend and the pilot allow, and from the blend's
    // last frame on it is what the input commands.
    void holdsOutOfReach_data()
    {
        flightColumns();

        HelicopterConfig fullBeginner; // dual rates on, beginner mode
        fullBeginner.dualRates.beginnerPct = 100;
        HelicopterConfig threeD;
        threeD.dualRates.activeMode = quorvex::HeliRateMode::ThreeD;
        HelicopterConfig motor = flat();
        motor.throttleCurve = curve({0.0f, 0.25f, 0.5f, 0.75f, 1.0f});
        const int blend = kBlendFrames;
        // Roll full right at 60 %: swept to full left within the blend's
        // time, back to full right, centred.
        const QList<Step> swept60 {{-1.0, blend, 500}, {1.0, 100, 1484}, {0.0, 50, 992}};

        QTest::newRow("beginner rate 100 to 60 %, roll full right, dialog")
            << fullBeginner << FlightChange::BeginnerRateLowered << Route::Dialog << Moved::Roll << 0 << 1.0
            << 1811 << swept60;
        QTest::newRow("beginner rate 100 to 60 %, roll full right, API")
            << fullBeginner << FlightChange::BeginnerRateLowered << Route::Api << Moved::Roll << 0 << 1.0
            << 1811 << swept60;
        QTest::newRow("beginner rate 100 to 60 %, roll held full right while this thread is busy")
            << fullBeginner << FlightChange::BeginnerRateLowered << Route::DialogWhileBusy << Moved::Roll << 0
            << 1.0 << 1811 << QList<Step> {{1.0, blend + 10, 1484}};
        QTest::newRow("saved with beginner as the default mode while flying 3D")
            << threeD << FlightChange::DefaultModeBeginner << Route::Dialog << Moved::Roll << 0 << 1.0 << 1811
            << swept60;
        QTest::newRow("dual rates switched on, roll 80 % right then full left")
            << flat() << FlightChange::RatesOn << Route::Dialog << Moved::Roll << 0 << 0.8 << 1644
            << QList<Step> {{-1.0, blend, 500}, {0.0, 50, 992}};
        QTest::newRow("roll output range narrowed to 0.25 .. 0.75")
            << flat() << FlightChange::RollRangeNarrowed << Route::Dialog << Moved::Roll << 0 << 1.0 << 1811
            << QList<Step> {{-1.0, blend, 582}, {1.0, 100, 1402}, {0.0, 50, 992}};
        QTest::newRow("pitch curve lowered, lever at 80 % then down")
            << flat() << FlightChange::PitchCurveLowered << Route::Dialog << Moved::Lever << 2 << 0.6 << 1470
            << QList<Step> {{-1.0, blend, 172}, {1.0, 100, 828}, {-1.0, 100, 172}};
        QTest::newRow("motor curve lowered, lever at 80 % then down")
            << motor << FlightChange::MotorCurveLowered << Route::Dialog << Moved::Lever << 5 << 0.6 << 1470
            << QList<Step> {{-1.0, blend, 172}, {1.0, 100, 828}, {-1.0, 100, 172}};
        QTest::newRow("roll inverted within reach, the stick centred")
            << flat() << FlightChange::RollInverted << Route::Dialog << Moved::Roll << 0 << 0.3 << 1226
            << QList<Step> {{0.0, 5, -1}, {0.0, blend - 5, 992}, {0.0, 50, 992}};
    }

    void holdsOutOfReach() { flyThroughChange(true); }

private:
    static void flightColumns()
    {
        QTest::addColumn<HelicopterConfig>("config");
        QTest::addColumn<FlightChange>("change");
        QTest::addColumn<Route>("route");
        QTest::addColumn<Moved>("moved");
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("position"); // of the moved input through the change
        QTest::addColumn<int>("before"); // the channel before the change
        QTest::addColumn<QList<Step>>("steps"); // from the change's frame on
    }

    // A row of changesInFlight or holdsOutOfReach. With `sweep` the input
    // glides to each step's value over the step's frames, else it moves
    // there in one go.
    void flyThroughChange(bool sweep)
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
        WireWatch wire(heli.rig.transmitter(), channel);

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

        // The lever down for the start, then flying at 0.4 collective.
        heli.set({0, 0, -1, 0});
        heli.rig.devices().setRawAxis(heli.throttle, kOtherLeverAxis, 0.6);
        QVERIFY(heli.start());
        run(1);
        heli.lever(-0.2);
        move(position);
        run(5);
        QCOMPARE(wire.at(c.frameCount()), before);

        HelicopterConfig changed = c.helicopterConfig();
        const uint changedAfter = c.frameCount();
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
            wire.jumped(changedAfter + 1, changedAfter + 1);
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
        case FlightChange::BeginnerRateLowered:
            changed.dualRates.beginnerPct = 60;
            break;
        case FlightChange::DefaultModeBeginner:
            changed.dualRates.activeMode = quorvex::HeliRateMode::Beginner;
            break;
        case FlightChange::RatesOn:
            changed.dualRates.enabled = true;
            break;
        case FlightChange::RollRangeNarrowed:
            changed.rollConfig.minOutput = 0.25f;
            changed.rollConfig.maxOutput = 0.75f;
            break;
        case FlightChange::PitchCurveLowered:
            changed.pitchCurve = curve({0.0f, 0.1f, 0.2f, 0.3f, 0.4f});
            break;
        case FlightChange::MotorCurveLowered:
            changed.throttleCurve = curve({0.0f, 0.1f, 0.2f, 0.3f, 0.4f});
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
        double at = position;
        for (const Step& step : steps) {
            if (qIsNaN(step.value)) {
                wire.jumped(c.frameCount() + 1, c.frameCount() + 1);
                heli.rig.devices().unplug(heli.throttle);
                run(step.frames);
            } else if (sweep && !busy) {
                const double from = at;
                for (int i = 1; i <= step.frames; ++i) {
                    const double v = from + (step.value - from) * i / step.frames;
                    move(v);
                    run(1);
                    wire.swept(c.frameCount(), v - at);
                    at = v;
                }
            } else {
                const uint first = c.frameCount() + 1;
                move(step.value);
                if (step.value != at)
                    wire.jumped(first, c.frameCount() + 1);
                run(step.frames);
            }
            at = step.value;
            ends.append(c.frameCount());
        }
        QList<int> seen;
        bool met = true;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            seen.append(wire.at(ends.at(i)));
            met = met && meets(steps.at(i), seen.last());
        }
        QVERIFY2(met, qPrintable(describe(steps, seen)));
        const QStringList jumps = wire.jumps(changedAfter, ends.last());
        QVERIFY2(jumps.isEmpty(), qPrintable(jumps.join(QStringLiteral(", "))));
        QVERIFY(c.isRunning());
        QCOMPARE(spyTexts(errors), QStringList());
        // The live rate mode: the new default where the default changed,
        // else the pilot's (3D where it started there).
        int mode = config.dualRates.activeMode;
        if (change == FlightChange::DefaultModeSport || change == FlightChange::SportAtFullRate
            || change == FlightChange::PilotSportThenSave)
            mode = quorvex::HeliRateMode::Sport;
        else if (change == FlightChange::DefaultModeBeginner)
            mode = quorvex::HeliRateMode::Beginner;
        QCOMPARE(c.heliRateMode(), mode);
    }
};

VELT_TEST_MAIN(TestHeliFrame)
#include "tst_heliframe.moc"
