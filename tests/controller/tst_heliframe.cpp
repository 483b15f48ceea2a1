// The helicopter's channels, tick by tick: the transmit tick is run by hand
// where the program runs it (on its own thread in the "_thread" run), so
// every value follows from the sticks alone. Arming, rate modes and one
// flight through the transmitter simulator.

#include "support/testmain.h"

#include "api/wsbuttonhandler.h"
#include "api/wshelicopterhandler.h"
#include "api/wsprofilehandler.h"
#include "api/wstransmissionhandler.h"
#include "controller/quorvexcontroller.h"
#include "link/devicecontract.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/profilearrival.h"
#include "support/refusedrequests.h"
#include "support/spytexts.h"
#include "support/togglemapping.h"
#include "support/transmittersimulator.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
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
using velt::test::Came;
using velt::test::ControllerRig;
using velt::test::RcFrameRecord;
using velt::test::spyTexts;
using velt::test::TransmitterSimulator;

namespace {

using Channels = QMap<int, int>; // channel index to value
using Inputs = QList<double>; // roll, pitch, lever, pedal, second pedal (raw, -1 .. 1)

enum Device { Throttle = 1, Pedals = 2 };

enum class Hazard {
    StartLeverDown,
    StartLeverRaised,
    StartLeverNeverMoved,
    AutoStartLeverRaised,
    SoftStartMotor,
    ArmLeverUp,
    CarBefore,
};

// How a profile with two controls on one channel came, and what is tried
// with it.
enum class Tried { Start, ApiStart, AutoStart, ArmFirst, MovedOff };

// Raw axes of the default configuration, and the second pedal of the
// differential rows.
constexpr int kRollAxis = 0;
constexpr int kPitchAxis = 4;
constexpr int kLeverAxis = 5;
constexpr int kPedalAxis = 3;
constexpr int kSecondPedalAxis = 6;
// Where the collective is moved to by a remap in flight.
constexpr int kOtherLeverAxis = 6;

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
    // `stored`: a profile the folder holds, active, as the program starts.
    explicit Heli(int devices = Throttle | Pedals, const quorvex::ControllerTiming& timing = tickedTiming(),
        const quorvex::Profile& stored = {})
        : rig(timing)
    {
        if (!stored.id.isEmpty())
            velt::test::writeStartUpProfile(stored);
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

// A change, in flight, of what the helicopter's inputs command, and the
// pilot's own rate switch.
enum class Change {
    CollectiveInverted,
    RollInverted,
    BeginnerRateRaised,
    RatesOff,
    DefaultMode3D,
    CollectiveToCh5,
    MotorToCh7,
    RollAndPitchSwapped,
    MotorCurveOff,
    ArmSwitchOff,
    LeverAxisMoved,
    SoftStartOn,
    ThrottleConnected,
    ThrottleDisconnected,
    CalibrationCaptured,
    ButtonMapped,
    ProfileWithoutArmSwitch,
    AttitudeInverted,
    RateSwitched,
};
// Where it comes from: the dialogs' setter (or the controller's own call),
// the remote API once, or the remote API on every frame (a dragged slider).
enum class Via { Dialog, Api, ApiEveryFrame };

// A lever or pedals that come back in flight; two pedals yaw by their
// difference.
// Lost at the start and found before the first frame, or lost and found
// again between two frames (no frame read it lost), count alike.
enum class Back {
    LeverAnswersAgain,
    LeverLeavesItsCentreBand,
    PedalsAnswerAgain,
    TwoPedalsAnswerAgain,
    LeverLostAtTheStart,
    PedalsLostAtTheStart,
    LeverBackBetweenFrames,
    PedalsBackBetweenFrames,
};

// One step of a row: the input goes to `value` (with two pedals the first,
// the second to `second` unless NaN), `frames` frames follow, and each of
// them carries `wire` on the row's channel.
struct Step {
    double value = 0.0;
    int frames = 1;
    int wire = 0;
    double second = qQNaN();
};

// Calibrates the pedals (centre at `rest`, ends at -1 and +1) or the lever
// (bottom at `rest`, top at 0.9) with the API's capture, the input leaving
// its centre band first.
bool calibrate(Heli& heli, bool pedals, double rest)
{
    QuorvexController& c = heli.c();
    quorvex::WsHelicopterHandler api(&c, nullptr);
    quorvex::InputDevice* device = pedals ? c.heliPedals() : c.heliThrottle();
    auto capture = [&](double at, const char* point) {
        if (pedals)
            heli.pedal(at);
        else
            heli.lever(at);
        device->poll();
        return api
            .handleEvent(QStringLiteral("action_capture_helicopter_calibration"),
                {{"function", pedals ? "rudder" : "throttle"}, {"point", point}})
            .value(QStringLiteral("success"))
            .toBool();
    };
    if (pedals)
        heli.pedal(0.5);
    else
        heli.lever(0.5);
    device->poll();
    return capture(rest, pedals ? "center" : "min") && capture(pedals ? -1.0 : 0.9, pedals ? "min" : "max")
        && (!pedals || capture(1.0, "max"));
}

// Tries to fly as `tried` says (not Tried::MovedOff), where a start is
// refused with `starting` (empty: nothing is refused) and arming with
// `arming`: answers what the pilot is told. A client's Start is answered
// with the same refusal.
QStringList tryToFly(Heli& heli, Tried tried, const QString& starting, const QString& arming)
{
    QuorvexController& c = heli.c();
    switch (tried) {
    case Tried::Start:
        heli.start();
        break;
    case Tried::ApiStart: {
        quorvex::WsTransmissionHandler api(&c, nullptr);
        const QJsonObject reply = api.handleEvent(QStringLiteral("action_start"), {});
        [&] {
            QCOMPARE(reply,
                starting.isEmpty()
                    ? QJsonObject({{"event", "action_start"}, {"success", true}})
                    : QJsonObject({{"event", "action_start"}, {"success", false}, {"message", starting}}));
        }();
        break;
    }
    case Tried::AutoStart:
        c.setAutoStartEnabled(true);
        break;
    case Tried::ArmFirst:
        c.setHeliArmed(true);
        heli.start();
        return starting.isEmpty() ? QStringList() : QStringList {arming, starting};
    case Tried::MovedOff:
        break;
    }
    return starting.isEmpty() ? QStringList() : QStringList {starting};
}

// Where the rudder pedals stand on one frame: the pedal on the rudder's
// axis and, with two toe pedals, the second one (-1 released).
struct Feet {
    double first = 0.0;
    double second = -1.0;
};

// `frames` frames of `feet` added to `path`.
void hold(QList<Feet>& path, Feet feet, int frames)
{
    for (int i = 0; i < frames; ++i)
        path.append(feet);
}

QString describe(const QList<Step>& steps, const QList<QList<int>>& seen)
{
    QStringList out;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QStringList values;
        for (int v : seen.value(i))
            values.append(QString::number(v));
        out.append(QStringLiteral("step %1: %2 (wanted %3)")
                       .arg(i)
                       .arg(values.join(QLatin1Char(' ')))
                       .arg(steps.at(i).wire));
    }
    return out.join(QStringLiteral("; "));
}

} // namespace

Q_DECLARE_METATYPE(Hazard)
Q_DECLARE_METATYPE(Came)
Q_DECLARE_METATYPE(Tried)
Q_DECLARE_METATYPE(Absent)
Q_DECLARE_METATYPE(AbsentWhen)
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Via)
Q_DECLARE_METATYPE(Back)
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Feet)
using ConfigEdit = std::function<void(HelicopterConfig&)>;
Q_DECLARE_METATYPE(ConfigEdit)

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

    // A channel that carried the arm value and no longer does after a change
    // between two transmissions starts the next one disarmed: never at the
    // armed value of the last run. (In flight the arm switch cannot change.)
    void armChannelLeftBehind_data()
    {
        QTest::addColumn<bool>("switchedOff");
        QTest::newRow("arm moved to CH7") << false;
        QTest::newRow("arm switched off") << true;
    }

    void armChannelLeftBehind()
    {
        QFETCH(bool, switchedOff);

        Heli heli;
        QVERIFY(heli.ok);
        heli.configure([](HelicopterConfig& config) { config.arm.enabled = true; });
        QVERIFY(heli.armed());
        heli.tick();
        QCOMPARE(heli.channel(4), 1811);

        heli.c().stop();
        heli.configure([&](HelicopterConfig& config) {
            if (switchedOff)
                config.arm.enabled = false;
            else
                config.arm.channel = 6;
        });
        QVERIFY(heli.start());
        heli.tick(3);
        QCOMPARE(heli.channel(4), 0);
        if (!switchedOff) {
            QCOMPARE(heli.channel(6), 173);
            QVERIFY(heli.armed());
            heli.tick();
            QCOMPARE(heli.channel(6), 1811);
            heli.c().setHeliArmed(false);
            heli.tick();
            QCOMPARE(heli.channel(6), 173);
            QCOMPARE(heli.channel(4), 0);
        }
    }

    // The arm switch moved over the API by its channel alone keeps the rest
    // of its record: its new channel carries the stored safe and armed
    // values, and the old one nothing.
    void armSwitchMovedAlone()
    {
        Heli heli;
        QVERIFY(heli.ok);
        quorvex::WsHelicopterHandler api(&heli.c(), nullptr);
        heli.configure([](HelicopterConfig& config) { config.arm = {true, 4, 1900, 1100}; });
        QCOMPARE(api.handleEvent(QStringLiteral("set_helicopter_config"),
                     QJsonDocument::fromJson(R"({"fly":{"arm":{"channel":7}}})").object()),
            QJsonObject({{"event", "set_helicopter_config"}, {"success", true}}));

        heli.lever(-1.0);
        QVERIFY(heli.start());
        heli.tick();
        QCOMPARE(heli.channel(7), 352); // 1100 us
        QCOMPARE(api.handleEvent(QStringLiteral("action_set_heli_armed"), {{"armed", true}}),
            QJsonObject({{"event", "action_set_heli_armed"}, {"success", true},
                {"data", QJsonObject {{"armed", true}}}}));
        heli.tick();
        QCOMPARE(heli.channel(7), 1632); // 1900 us
        QCOMPARE(heli.channel(4), 0);
    }

    // A profile whose motor (throttle curve on) and arm switch are both on
    // CH7, however it came: nothing starts or arms as it is, the refusal
    // names both and the channel, no frame goes out (none with the arm pulse
    // on the motor's ESC) and its helicopter section stays as it came. A
    // profile made active says so as it loads, a client's import as it
    // imports. Once the user moves the arm switch to CH8 it flies.
    void storedClash_data()
    {
        QTest::addColumn<Came>("came");
        QTest::addColumn<Tried>("tried");
        QTest::newRow("file at start-up, Start") << Came::FileAtStartUp << Tried::Start;
        QTest::newRow("file made active, Start") << Came::FileMadeActive << Tried::Start;
        QTest::newRow("client's import, Start") << Came::ClientImport << Tried::Start;
        QTest::newRow("client's import, the client's Start") << Came::ClientImport << Tried::ApiStart;
        QTest::newRow("file at start-up, automatic start") << Came::FileAtStartUp << Tried::AutoStart;
        QTest::newRow("file at start-up, armed before the start") << Came::FileAtStartUp << Tried::ArmFirst;
        QTest::newRow("client's import, armed before the start") << Came::ClientImport << Tried::ArmFirst;
        QTest::newRow("file made active, the arm switch moved to CH8")
            << Came::FileMadeActive << Tried::MovedOff;
    }

    void storedClash()
    {
        QFETCH(Came, came);
        QFETCH(Tried, tried);
        quorvex::Profile clash = quorvex::Profile::create(QStringLiteral("Clash"));
        clash.vehicleType = QStringLiteral("rc_helicopter");
        HelicopterConfig& config = clash.helicopterConfig;
        config = flat();
        config.armAtIdle = false; // nothing else holds the arm value back
        config.throttleCurve = curve({0.0f, 0.25f, 0.5f, 0.75f, 1.0f});
        config.motorChannel = 6;
        config.arm = {true, 6, 2012, 988};

        Heli heli(Throttle | Pedals, Heli::tickedTiming(),
            came == Came::FileAtStartUp ? clash : quorvex::Profile());
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        quorvex::ProfileManager& profiles = heli.rig.profiles();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        const QString sharing = QStringLiteral("The motor cannot share CH7 with the arm switch.");
        const QString grounded =
            sharing + QStringLiteral(" The helicopter does not start until it is moved to another channel.");
        QString importMessage;
        QVERIFY(velt::test::arrive(heli.c(), came, clash, &importMessage));
        if (came == Came::ClientImport)
            QCOMPARE(importMessage, grounded);
        QCOMPARE(profiles.activeProfileName(), QStringLiteral("Clash"));
        QCOMPARE(spyTexts(errors),
            came == Came::FileAtStartUp ? QStringList()
                                        : QStringList {QStringLiteral("“Clash”: ") + grounded});
        errors.clear();
        // No silent rewrite: the controls stay where the profile put them, in
        // use and in its file.
        auto keptAsItCame = [&] {
            const HelicopterConfig inFile = heli.rig.savedProfile().helicopterConfig;
            for (const HelicopterConfig& h : {inFile, c.helicopterConfig()}) {
                if (h.motorChannel != config.motorChannel || h.throttleCurve != config.throttleCurve
                    || h.arm != config.arm)
                    return false;
            }
            return true;
        };
        QVERIFY(keptAsItCame());

        const QString starting =
            sharing + QStringLiteral(" Move it to another channel before starting transmission.");
        const QString arming =
            sharing + QStringLiteral(" Move it to another channel before arming the motor.");
        heli.set({0, 0, -1, 0});
        if (tried == Tried::MovedOff) {
            heli.configure([](HelicopterConfig& moved) { moved.arm.channel = 7; });
            QVERIFY(heli.start());
            heli.tick();
            c.setHeliArmed(true);
            heli.tick();
            QVERIFY2(spyTexts(errors).isEmpty(), qPrintable(spyTexts(errors).join(QLatin1Char('|'))));
            QCOMPARE(heli.channel(6), 172); // the motor at idle
            QCOMPARE(heli.channel(7), 1811);
            return;
        }
        const QStringList told = tryToFly(heli, tried, starting, arming);
        if (QTest::currentTestFailed())
            return;
        heli.tick();
        QCOMPARE(spyTexts(errors), told);
        QVERIFY(!c.isRunning());
        QVERIFY(!c.heliArmed());
        QCOMPARE(c.frameCount(), 0u);
        QVERIFY(keptAsItCame());
    }

    // A profile from an older version with a button mapping on a channel
    // the helicopter's frame writes over (a "Kill" on the motor's channel
    // with the motor curve on, one on CH3 or CH4): however it came, it
    // neither starts nor arms as it is, the refusal names the mapping and
    // its channel, the load and a client's import say so, and the mapping
    // stays in the file. On a channel nothing else writes it flies.
    void storedMappingNeverActs_data()
    {
        QTest::addColumn<Came>("came");
        QTest::addColumn<Tried>("tried");
        QTest::addColumn<int>("channel"); // of the stored "Kill", 0-based
        QTest::addColumn<bool>("motorCurve");
        QTest::addColumn<QString>("writer"); // empty: it acts, and the helicopter flies
        QTest::newRow("the motor's CH6, file at start-up, Start")
            << Came::FileAtStartUp << Tried::Start << 5 << true << "the motor throttle";
        QTest::newRow("CH3, file made active, Start")
            << Came::FileMadeActive << Tried::Start << 2 << false << "the collective";
        QTest::newRow("the motor's CH6, client's import, the client's Start")
            << Came::ClientImport << Tried::ApiStart << 5 << true << "the motor throttle";
        QTest::newRow("CH4, file at start-up, automatic start")
            << Came::FileAtStartUp << Tried::AutoStart << 3 << false << "the rudder";
        QTest::newRow("the motor's CH6, file made active, armed before the start")
            << Came::FileMadeActive << Tried::ArmFirst << 5 << true << "the motor throttle";
        QTest::newRow("CH6 with the motor curve off, file made active, Start")
            << Came::FileMadeActive << Tried::Start << 5 << false << "";
        QTest::newRow("free CH8, client's import, the client's Start")
            << Came::ClientImport << Tried::ApiStart << 7 << true << "";
    }

    void storedMappingNeverActs()
    {
        QFETCH(Came, came);
        QFETCH(Tried, tried);
        QFETCH(int, channel);
        QFETCH(bool, motorCurve);
        QFETCH(QString, writer);
        quorvex::Profile stored = quorvex::Profile::create(QStringLiteral("Older"));
        stored.vehicleType = QStringLiteral("rc_helicopter");
        stored.helicopterConfig = flat();
        stored.helicopterConfig.armAtIdle = false;
        stored.helicopterConfig.throttleCurve.enabled = motorCurve;
        ButtonMapping kill;
        kill.name = QStringLiteral("Kill");
        kill.buttonIndex = 1;
        kill.channel = channel;
        stored.buttonMappings.mappings = {kill};

        Heli heli(Throttle | Pedals, Heli::tickedTiming(),
            came == Came::FileAtStartUp ? stored : quorvex::Profile());
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        quorvex::ProfileManager& profiles = heli.rig.profiles();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        const QString never = QStringLiteral("\u201CKill\u201D: CH%1 is written by %2 on every frame, so a "
                                             "button mapping there would never act.")
                                  .arg(channel + 1)
                                  .arg(writer);
        const QString grounded = never
            + QStringLiteral(" The helicopter does not start until the mapping is moved to another channel.");
        QString importMessage;
        QVERIFY(velt::test::arrive(heli.c(), came, stored, &importMessage));
        QCOMPARE(importMessage, came == Came::ClientImport && !writer.isEmpty() ? grounded : QString());
        QCOMPARE(profiles.activeProfileName(), QStringLiteral("Older"));
        QCOMPARE(spyTexts(errors),
            came == Came::FileAtStartUp || writer.isEmpty()
                ? QStringList()
                : QStringList {QStringLiteral("\u201COlder\u201D: ") + grounded});
        errors.clear();
        // The mapping stays where the profile put it, in use and in its file.
        auto keptAsItCame = [&] {
            const quorvex::ButtonMappings inFile = heli.rig.savedProfile().buttonMappings;
            return inFile.mappings == stored.buttonMappings.mappings
                && c.buttonMappings().mappings == stored.buttonMappings.mappings;
        };
        QVERIFY(keptAsItCame());

        heli.set({0, 0, -1, 0});
        const QStringList told = tryToFly(heli, tried,
            writer.isEmpty() ? QString()
                             : never
                    + QStringLiteral(" Move the mapping to another channel before starting transmission."),
            never + QStringLiteral(" Move the mapping to another channel before arming the motor."));
        if (QTest::currentTestFailed())
            return;
        heli.tick();
        if (writer.isEmpty()) {
            QVERIFY2(spyTexts(errors).isEmpty(), qPrintable(spyTexts(errors).join(QLatin1Char('|'))));
            QVERIFY(c.isRunning());
            // It acts: a press reaches its channel.
            heli.rig.devices().setButton(heli.joystick, 1, true);
            heli.tick(5); // past the debounce
            QCOMPARE(heli.channel(channel), 2047);
            return;
        }
        QCOMPARE(spyTexts(errors), told);
        QVERIFY(!c.isRunning());
        QVERIFY(!c.heliArmed());
        QCOMPARE(c.frameCount(), 0u);
        QVERIFY(keptAsItCame());
    }

    // The mappings fill CH5 .. CH16 from the joystick's, the throttle's and
    // the pedals' inputs (codes 0, 160 and 320 on); the arm value goes out
    // beside them, and over none of them: one under it would never act.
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
        mappings.mappings = {press(1, 4), press(2, 6), press(160 + 2, 7), press(320 + 3, 8), press(128, 9),
            press(320 + 160, 10)};
        QVERIFY(heli.c().setButtonMappings(mappings));
        heli.configure([](HelicopterConfig& config) {
            config.arm.enabled = true;
            config.arm.channel = 11;
        });
        heli.set({0, 0, -1, 0});
        QVERIFY(heli.start());

        auto& devices = heli.rig.devices();
        devices.setButton(heli.joystick, 1, true);
        devices.setButton(heli.joystick, 2, true);
        devices.setButton(heli.throttle, 2, true);
        devices.setButton(heli.pedals, 3, true);
        devices.setHat(heli.joystick, 0, 0);
        heli.tick(5); // past the debounce
        const Channels pressed {
            {3, 992}, {4, 1900}, {6, 1900}, {7, 1900}, {8, 1900}, {9, 1900}, {10, 100}, {11, 173}};
        for (auto it = pressed.cbegin(); it != pressed.cend(); ++it)
            QCOMPARE(heli.channel(it.key()), it.value());

        heli.c().setHeliArmed(true);
        heli.tick();
        QCOMPARE(heli.channel(11), 1811);
        QCOMPARE(heli.channel(4), 1900);

        // A throttle that is gone presses nothing.
        heli.c().stop();
        QVERIFY(heli.c().disconnectHeliThrottle());
        QVERIFY(heli.start());
        heli.tick(5);
        QCOMPARE(heli.channel(7), 100);
        QCOMPARE(heli.channel(6), 1900);

        // The arm switch over a mapping's channel: that mapping would never
        // act, so nothing starts until one of them moves.
        heli.c().stop();
        heli.configure([](HelicopterConfig& config) { config.arm.channel = 4; });
        QVERIFY(!heli.start());
        heli.configure([](HelicopterConfig& config) { config.arm.enabled = false; });
        QVERIFY(heli.start());
        heli.tick(5);
        QCOMPARE(heli.channel(4), 1900);
    }

    // A mapping on a channel the helicopter's own controls write (after the
    // mappings) would never act: refused on every route, naming the
    // control, the list left as it was. A channel the controls leave free is
    // taken, and a car's mappings are as they always were.
    void mappingOnAHelicopterChannel_data()
    {
        QTest::addColumn<bool>("car");
        QTest::addColumn<ConfigEdit>("edit");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("writer"); // empty: taken
        QTest::addColumn<int>("via"); // 0 the controller's setter, 1 "set_button_mappings", 2 the API's add

        using Edit = ConfigEdit;
        const Edit asIs = [](HelicopterConfig&) {};
        const Edit motorOn = [](HelicopterConfig& c) { c.throttleCurve.enabled = true; };
        const Edit armOn = [](HelicopterConfig& c) { c.arm.enabled = true; };
        const Edit elsewhere = [](HelicopterConfig& c) {
            c.throttleCurve.enabled = true;
            c.motorChannel = 7;
            c.arm.enabled = true;
            c.arm.channel = 8;
        };
        const char* routes[] = {"controller", "list", "add"};
        for (int via = 0; via < 3; ++via) {
            QTest::addRow("CH3, %s", routes[via]) << false << asIs << 2 << "the collective" << via;
            QTest::addRow("CH4, %s", routes[via]) << false << asIs << 3 << "the rudder" << via;
            QTest::addRow("the motor's CH6, %s", routes[via])
                << false << motorOn << 5 << "the motor throttle" << via;
            QTest::addRow("the arm switch's CH5, %s", routes[via])
                << false << armOn << 4 << "the arm switch" << via;
            QTest::addRow("CH6 with the motor curve off, %s", routes[via]) << false << asIs << 5 << "" << via;
            QTest::addRow("CH7, the motor and arm elsewhere, %s", routes[via])
                << false << elsewhere << 6 << "" << via;
            QTest::addRow("a car's CH3, %s", routes[via]) << true << asIs << 2 << "" << via;
        }
    }

    void mappingOnAHelicopterChannel()
    {
        QFETCH(bool, car);
        QFETCH(ConfigEdit, edit);
        QFETCH(int, channel);
        QFETCH(QString, writer);
        QFETCH(int, via);
        Heli heli;
        QVERIFY(heli.ok);
        heli.configure(edit);
        if (car)
            heli.rig.profiles().ensureActiveForVehicleType(QStringLiteral("rc_car"), QStringLiteral("Car"));
        QCOMPARE(heli.c().isHelicopterMode(), !car);
        ButtonMapping kept;
        kept.name = QStringLiteral("Lights");
        kept.buttonIndex = 1;
        kept.channel = 9;
        quorvex::ButtonMappings before;
        before.mappings = {kept};
        QVERIFY(heli.c().setButtonMappings(before));

        ButtonMapping added;
        added.name = QStringLiteral("Flaps");
        added.buttonIndex = 3;
        added.channel = channel;
        quorvex::ButtonMappings list = before;
        list.mappings.append(added);
        quorvex::WsButtonHandler api(&heli.c(), nullptr);
        bool taken = false;
        QString message;
        if (via == 0) {
            taken = heli.c().setButtonMappings(list, &message);
        } else {
            const QJsonObject reply = via == 1 ? api.handleEvent(QStringLiteral("set_button_mappings"),
                                          {{"mappings",
                                              QJsonArray {quorvex::WsButtonHandler::mappingToJson(kept),
                                                  quorvex::WsButtonHandler::mappingToJson(added)}}})
                                               : api.handleEvent(QStringLiteral("action_add_button_mapping"),
                                                   quorvex::WsButtonHandler::mappingToJson(added));
            taken = reply.value(QStringLiteral("success")).toBool();
            message = reply.value(QStringLiteral("message")).toString();
        }
        if (writer.isEmpty()) {
            QVERIFY2(taken, qPrintable(message));
            QCOMPARE(heli.c().buttonMappings().mappings, list.mappings);
            return;
        }
        QVERIFY(!taken);
        QCOMPARE(message,
            QStringLiteral(
                "\u201CFlaps\u201D: CH%1 is written by %2 on every frame, so a button mapping there "
                "would never act.")
                .arg(channel + 1)
                .arg(writer));
        QCOMPARE(heli.c().buttonMappings().mappings, before.mappings);
        QCOMPARE(heli.c().mappingChannelFault(channel).contains(writer), true);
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

        // The configuration brings its rate mode and is saved at once.
        HelicopterConfig config = c.helicopterConfig();
        config.dualRates.activeMode = 9;
        config.dualRates.threeDPct = 90;
        config.rollChannel = 7;
        QVERIFY(c.setHelicopterConfig(config));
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
        // The message and the disarm come with the stop's completion.
        QTRY_COMPARE(spyTexts(errors), QStringList {QStringLiteral("Joystick disconnected")});
        QVERIFY(!c.isRunning());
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

        QTest::newRow("a car's light toggle from the last run")
            << Hazard::CarBefore << base << QString() << true << Channels {{4, 0}};

        // Controls on channels they may not use, or one on another's: the
        // frame would send them where a mapping or another control goes, or
        // one over the other. Nothing starts.
        const QString moveIt = QStringLiteral(" Move it to another channel before starting transmission.");
        HelicopterConfig moved = base;
        moved.rollChannel = 8;
        moved.pitchChannel = 9;
        moved.throttleChannel = 10;
        moved.rudderChannel = 11;
        QTest::newRow("roll, pitch, collective and rudder on CH9 .. CH12")
            << Hazard::StartLeverDown << moved << QStringLiteral("The roll cannot use CH9.") + moveIt << false
            << Channels();
        HelicopterConfig outside = base;
        outside.rollChannel = 16;
        outside.pitchChannel = -1;
        QTest::newRow("roll beyond CH16, pitch on none")
            << Hazard::StartLeverDown << outside << QStringLiteral("The roll cannot use CH17.") + moveIt
            << false << Channels();
        HelicopterConfig shared = base;
        shared.pitchChannel = 0;
        QTest::newRow("pitch on the roll's CH1")
            << Hazard::StartLeverDown << shared
            << QStringLiteral("The roll cannot share CH1 with the pitch.") + moveIt << false << Channels();
        HelicopterConfig armOnCollective = base;
        armOnCollective.arm.enabled = true;
        armOnCollective.arm.channel = 2;
        armOnCollective.motorChannel = 2;
        armOnCollective.throttleCurve = curve({1, 1, 1, 1, 1});
        QTest::newRow("arm switch and motor on the collective's CH3")
            << Hazard::StartLeverDown << armOnCollective
            << QStringLiteral("The motor cannot use CH3.") + moveIt << false << Channels();
    }

    void safety()
    {
        QFETCH(Hazard, hazard);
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
        constexpr int kMotor = 5;

        switch (hazard) {
        case Hazard::StartLeverDown:
            heli.set({0, 0, -1, 0});
            if (heli.start())
                heli.tick();
            break;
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

    // While a helicopter transmits, what it sends changes only when the
    // pilot moves a control. A change of what its inputs command, from the
    // dialogs, the remote API (once or on every frame) or the controller's
    // own calls, is refused with the reason and nothing on the wire moves
    // while the sticks are still; what the attitude display shows may
    // change; the pilot's rate switch acts at once.
    void controlsKeptInFlight_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<Via>("via");
        QTest::addColumn<QString>("message"); // the reply's; empty: taken
        QTest::addColumn<Channels>("moved"); // channels the change moves at once

        const QString refused = QStringLiteral("Stop transmission to change the helicopter's controls.");
        const struct {
            const char* name;
            Change change;
        } settings[] = {{"collective inverted, lever down", Change::CollectiveInverted},
            {"roll inverted, stick held right", Change::RollInverted},
            {"beginner rate raised to 100 %", Change::BeginnerRateRaised},
            {"dual rates off", Change::RatesOff}, {"default mode 3D", Change::DefaultMode3D},
            {"collective to CH5", Change::CollectiveToCh5}, {"motor to CH7", Change::MotorToCh7},
            {"roll and pitch swapped", Change::RollAndPitchSwapped},
            {"throttle curve off", Change::MotorCurveOff}, {"arm switch off", Change::ArmSwitchOff},
            {"collective on another lever axis", Change::LeverAxisMoved},
            {"soft start on", Change::SoftStartOn}};
        for (const auto& row : settings) {
            QTest::addRow("%s, dialog", row.name) << row.change << Via::Dialog << refused << Channels();
            QTest::addRow("%s, API", row.name) << row.change << Via::Api << refused << Channels();
        }
        QTest::newRow("beginner rate dragged over the API, every frame")
            << Change::BeginnerRateRaised << Via::ApiEveryFrame << refused << Channels();
        QTest::newRow("roll inverted over the API, every frame")
            << Change::RollInverted << Via::ApiEveryFrame << refused << Channels();
        QTest::newRow("throttle connected, lever raised")
            << Change::ThrottleConnected << Via::Dialog << refused << Channels();
        QTest::newRow("throttle connected over the API, lever raised")
            << Change::ThrottleConnected << Via::Api << refused << Channels();
        QTest::newRow("throttle disconnected")
            << Change::ThrottleDisconnected << Via::Dialog << refused << Channels();
        QTest::newRow("throttle disconnected over the API")
            << Change::ThrottleDisconnected << Via::Api << refused << Channels();
        QTest::newRow("calibration point captured over the API")
            << Change::CalibrationCaptured << Via::Api
            << QStringLiteral("Stop transmission before capturing calibration points") << Channels();
        QTest::newRow("a button mapped to CH8")
            << Change::ButtonMapped << Via::Dialog << refused << Channels();
        QTest::newRow("a button mapped to CH8 over the API")
            << Change::ButtonMapped << Via::Api << refused << Channels();
        QTest::newRow("a profile without the arm switch, over the API")
            << Change::ProfileWithoutArmSwitch << Via::Api
            << QStringLiteral("Stop transmission to switch profiles.") << Channels();
        QTest::newRow("attitude display inverted")
            << Change::AttitudeInverted << Via::Dialog << QString() << Channels();
        QTest::newRow("attitude display inverted over the API")
            << Change::AttitudeInverted << Via::Api << QString() << Channels();
        QTest::newRow("the pilot's rate switch")
            << Change::RateSwitched << Via::Dialog << QString() << Channels {{0, 1313}};
        QTest::newRow("the pilot's rate switch over the API")
            << Change::RateSwitched << Via::Api << QString() << Channels {{0, 1313}};
    }

    void controlsKeptInFlight()
    {
        QFETCH(Change, change);
        QFETCH(Via, via);
        QFETCH(QString, message);
        QFETCH(Channels, moved);

        const bool throttleLater = change == Change::ThrottleConnected;
        Heli heli(throttleLater ? int(Pedals) : int(Throttle | Pedals));
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        auto& tx = heli.rig.transmitter();
        quorvex::ProfileManager& profiles = heli.rig.profiles();
        quorvex::WsHelicopterHandler api(&c, nullptr);
        quorvex::WsButtonHandler buttonApi(&c, nullptr);
        quorvex::WsProfileHandler profileApi(&c, nullptr);

        // Beginner at 60 %, the motor curve on CH6, the arm switch on CH5;
        // armed with any lever, connected or not.
        HelicopterConfig config;
        config.armAtIdle = false;
        config.arm.enabled = true;
        config.throttleCurve = curve({0.0f, 0.25f, 0.5f, 0.75f, 1.0f});
        QVERIFY(c.setHelicopterConfig(config));
        const QString other = profiles.duplicateProfile(profiles.activeProfileId());
        profiles.profile(other)->helicopterConfig.arm.enabled = false;
        QVERIFY(profiles.saveProfile(other));

        // Flying: roll half right, the lever at 20 %, armed.
        heli.set({0, 0, -1, 0});
        heli.rig.devices().setRawAxis(heli.throttle, kOtherLeverAxis, 0.6);
        QVERIFY(heli.start());
        heli.tick();
        c.setHeliArmed(true);
        QVERIFY(c.heliArmed());
        heli.roll(0.5);
        heli.lever(-0.6);
        if (throttleLater)
            heli.lever(1.0); // raised, on a throttle not connected yet
        heli.tick(6);
        std::array<int, QuorvexController::kChannelCount> before {};
        for (int i = 0; i < QuorvexController::kChannelCount; ++i)
            before[size_t(i)] = heli.channel(i);
        QCOMPARE(before[0], 1233);
        QCOMPARE(before[4], 1811);
        const HelicopterConfig flying = c.helicopterConfig();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        // What the change asks for, as the dialogs and the API hand it over.
        auto changed = [&](int step) {
            HelicopterConfig h = flying;
            switch (change) {
            case Change::CollectiveInverted:
                h.throttleConfig.inverted = true;
                break;
            case Change::RollInverted:
                h.rollConfig.inverted = true;
                break;
            case Change::BeginnerRateRaised:
                h.dualRates.beginnerPct = 61 + step * 3; // the slider ends at 100
                break;
            case Change::RatesOff:
                h.dualRates.enabled = false;
                break;
            case Change::DefaultMode3D:
                h.dualRates.activeMode = quorvex::HeliRateMode::ThreeD;
                break;
            case Change::CollectiveToCh5:
                h.throttleChannel = 4;
                break;
            case Change::MotorToCh7:
                h.motorChannel = 6;
                break;
            case Change::RollAndPitchSwapped:
                std::swap(h.rollChannel, h.pitchChannel);
                break;
            case Change::MotorCurveOff:
                h.throttleCurve.enabled = false;
                break;
            case Change::ArmSwitchOff:
                h.arm.enabled = false;
                break;
            case Change::LeverAxisMoved:
                h.throttleAxis = kOtherLeverAxis;
                break;
            case Change::SoftStartOn:
                h.softStart = true;
                break;
            case Change::AttitudeInverted:
                h.invertRoll = true;
                break;
            default:
                break;
            }
            return h;
        };
        auto send = [&](int step) -> std::pair<bool, QString> {
            const bool remote = via != Via::Dialog;
            QJsonObject reply;
            switch (change) {
            case Change::ThrottleConnected: {
                const int index = heli.rig.deviceIndex(heli.throttle);
                if (!remote)
                    return {c.connectHeliThrottle(index), c.heliControlsRefusal()};
                reply = api.handleEvent(QStringLiteral("action_connect_helicopter_device"),
                    {{"role", "throttle"}, {"index", index}});
                break;
            }
            case Change::ThrottleDisconnected:
                if (!remote)
                    return {c.disconnectHeliThrottle(), c.heliControlsRefusal()};
                reply = api.handleEvent(
                    QStringLiteral("action_disconnect_helicopter_device"), {{"role", "throttle"}});
                break;
            case Change::CalibrationCaptured:
                reply = api.handleEvent(QStringLiteral("action_capture_helicopter_calibration"),
                    {{"function", "roll"}, {"point", "center"}});
                break;
            case Change::ButtonMapped: {
                quorvex::ButtonMappings mappings = velt::test::toggleMapping(3, 7);
                if (!remote)
                    return {c.setButtonMappings(mappings), c.buttonMappingsRefusal(mappings)};
                QJsonArray list {quorvex::WsButtonHandler::mappingToJson(mappings.mappings.first())};
                reply = buttonApi.handleEvent(QStringLiteral("set_button_mappings"), {{"mappings", list}});
                break;
            }
            case Change::ProfileWithoutArmSwitch:
                reply = profileApi.handleEvent(QStringLiteral("set_active_profile"), {{"id", other}});
                break;
            case Change::RateSwitched:
                if (!remote) {
                    c.setHeliRateMode(quorvex::HeliRateMode::Sport);
                    return {true, QString()};
                }
                reply = api.handleEvent(QStringLiteral("action_set_rate_mode"), {{"mode", 1}});
                break;
            default:
                if (!remote)
                    return {c.setHelicopterConfig(changed(step)), c.heliConfigRefusal(changed(step))};
                reply = api.handleEvent(QStringLiteral("set_helicopter_config"), changed(step).toJson());
                break;
            }
            return {reply.value(QStringLiteral("success")).toBool(),
                reply.value(QStringLiteral("message")).toString()};
        };

        constexpr int kFrames = 12;
        for (int frame = 0; frame < kFrames; ++frame) {
            if (frame == 0 || via == Via::ApiEveryFrame) {
                const auto [taken, why] = send(frame);
                QCOMPARE(taken, message.isEmpty());
                if (!message.isEmpty())
                    QCOMPARE(why, message);
            }
            heli.tick();
            const QString off = tx.rcFrameDiffers(c.frameCount(), before, moved);
            QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("frame %1, %2").arg(frame + 1).arg(off)));
        }
        QVERIFY(c.isRunning());
        QVERIFY(c.heliArmed());
        QCOMPARE(spyTexts(errors), QStringList());
        QCOMPARE(profiles.activeProfileId() == other, false);
        HelicopterConfig now = c.helicopterConfig();
        if (change == Change::AttitudeInverted) {
            QVERIFY(now.invertRoll);
            now.invertRoll = false;
        }
        QVERIFY(now == flying);
    }

    // A request whose member is missing, of another type (null included),
    // out of its range (a response number beyond what the dialogs offer
    // too) or not a number a float holds is refused with the
    // member named, idle and in flight alike: nothing is stored, the
    // profile file and every channel on the wire stay as they were, the
    // motor stays armed and the rate where it was.
    void malformedRequests_data()
    {
        velt::test::addRefusedEvents("flying", "flying",
            {
                {"disarm without 'armed'", "action_set_heli_armed", "{}", "Missing 'armed' parameter"},
                {"'armed' as 1", "action_set_heli_armed", R"({"armed":1})", "'armed' must be true or false"},
                {"'armed' as text", "action_set_heli_armed", R"({"armed":"true"})",
                    "'armed' must be true or false"},
                {"'armed' null", "action_set_heli_armed", R"({"armed":null})",
                    "'armed' must be true or false"},
                {"rate without 'mode'", "action_set_rate_mode", "{}", "Missing 'mode' parameter"},
                {"'mode' as text", "action_set_rate_mode", R"({"mode":"2"})",
                    "'mode' must be a whole number from 0 to 2"},
                {"'mode' null", "action_set_rate_mode", R"({"mode":null})",
                    "'mode' must be a whole number from 0 to 2"},
                {"'mode' 3", "action_set_rate_mode", R"({"mode":3})",
                    "'mode' must be a whole number from 0 to 2"},
                {"'mode' 7", "action_set_rate_mode", R"({"mode":7})",
                    "'mode' must be a whole number from 0 to 2"},
                {"'mode' -1", "action_set_rate_mode", R"({"mode":-1})",
                    "'mode' must be a whole number from 0 to 2"},
                {"'mode' 1.5", "action_set_rate_mode", R"({"mode":1.5})",
                    "'mode' must be a whole number from 0 to 2"},
                {"attitude flag as text", "set_helicopter_config", R"({"attitude":{"invertYaw":"yes"}})",
                    "'attitude.invertYaw' must be true or false"},
                {"ramp duration as text", "set_helicopter_config", R"({"fly":{"softStartSec":"5"}})",
                    "'fly.softStartSec' must be a whole number from 1 to 10"},
                {"channels not an object", "set_helicopter_config", R"({"channels":[0,1,2,3]})",
                    "'channels' must be an object"},
                {"a channel null", "set_helicopter_config", R"({"channels":{"roll":null}})",
                    "'channels.roll' must be a whole number"},
                {"an axis beyond the device's eight", "set_helicopter_config",
                    R"({"inputs":{"pedals":{"axis2":8}}})",
                    "'inputs.pedals.axis2' must be a whole number from -1 to 7"},
                {"a calibration value as text", "set_helicopter_config",
                    R"({"calibration":{"roll":{"expo":"0.3"}}})", "'calibration.roll.expo' must be a number"},
                {"a calibration point beyond a float", "set_helicopter_config",
                    R"({"calibration":{"rudder":{"inputCenter":1e308}}})",
                    "'calibration.rudder.inputCenter' is out of range"},
                {"the arm switch's flag as 1", "set_helicopter_config", R"({"fly":{"arm":{"enabled":1}}})",
                    "'fly.arm.enabled' must be true or false"},
                {"dual rates as text", "set_helicopter_config", R"({"fly":{"dualRates":"on"}})",
                    "'fly.dualRates' must be an object"},
                {"a default rate mode of 3", "set_helicopter_config",
                    R"({"fly":{"dualRates":{"activeMode":3}}})",
                    "'fly.dualRates.activeMode' must be a whole number from 0 to 2"},
                {"a curve of three points", "set_helicopter_config",
                    R"({"fly":{"pitchCurve":{"points":[0,0.5,1]}}})",
                    "'fly.pitchCurve.points' must hold 5 points"},
                {"a curve point as text", "set_helicopter_config",
                    R"({"fly":{"throttleCurve":{"points":[0,0.25,"x",0.75,1]}}})",
                    "'fly.throttleCurve.points[2]' must be a number"},
                // Numbers no dialog offers: a client sending percent, or a
                // range the frame would turn into a full stick or collective.
                {"roll expo in percent", "set_helicopter_config", R"({"calibration":{"roll":{"expo":30}}})",
                    "'calibration.roll.expo' must be a number from 0 to 1"},
                {"roll expo 1.5", "set_helicopter_config", R"({"calibration":{"roll":{"expo":1.5}}})",
                    "'calibration.roll.expo' must be a number from 0 to 1"},
                {"collective idle in percent", "set_helicopter_config",
                    R"({"calibration":{"throttle":{"minOutput":30}}})",
                    "'calibration.throttle.minOutput' must be a number from 0 to 0.5"},
                {"collective top below half", "set_helicopter_config",
                    R"({"calibration":{"throttle":{"maxOutput":0.3}}})",
                    "'calibration.throttle.maxOutput' must be a number from 0.5 to 1"},
                {"pitch range upside down", "set_helicopter_config",
                    R"({"calibration":{"pitch":{"minOutput":0.8,"maxOutput":0.2}}})",
                    "'calibration.pitch.minOutput' must not be above 'calibration.pitch.maxOutput'"},
                {"roll range off its centre", "set_helicopter_config",
                    R"({"calibration":{"roll":{"minOutput":0,"maxOutput":0.1}}})",
                    "'calibration.roll.minOutput' and 'calibration.roll.maxOutput' must add up to 1: the axis "
                    "must rest at its centre"},
                {"rudder top alone, off its centre", "set_helicopter_config",
                    R"({"calibration":{"rudder":{"maxOutput":0.6}}})",
                    "'calibration.rudder.minOutput' and 'calibration.rudder.maxOutput' must add up to 1: the "
                    "axis must rest at its centre"},
                {"rudder dead zone 1", "set_helicopter_config",
                    R"({"calibration":{"rudder":{"deadzone":1}}})",
                    "'calibration.rudder.deadzone' must be a number from 0 to 0.5"},
                {"a curve exponent of 0", "set_helicopter_config",
                    R"({"calibration":{"pitch":{"curve":1,"curveExponent":0}}})",
                    "'calibration.pitch.curveExponent' must be a number from 1 to 4"},
                {"a curve of 5", "set_helicopter_config", R"({"calibration":{"roll":{"curve":5}}})",
                    "'calibration.roll.curve' must be a whole number from 0 to 2"},
                {"lever calibrated beyond its travel", "set_helicopter_config",
                    R"({"calibration":{"throttle":{"useCalibration":true,"inputMin":-1000,"inputMax":-999}}})",
                    "'calibration.throttle.inputMin' must be a number from -1 to 1"},
                {"a curve point above the top", "set_helicopter_config",
                    R"({"fly":{"pitchCurve":{"enabled":true,"points":[0,0.25,0.5,0.75,1.2]}}})",
                    "'fly.pitchCurve.points[4]' must be a number from 0 to 1"},
                {"a curve point below the bottom", "set_helicopter_config",
                    R"({"fly":{"throttleCurve":{"points":[-0.2,0.25,0.5,0.75,1]}}})",
                    "'fly.throttleCurve.points[0]' must be a number from 0 to 1"},
                {"a dual rate of 150 %", "set_helicopter_config", R"({"fly":{"dualRates":{"sportPct":150}}})",
                    "'fly.dualRates.sportPct' must be a whole number from 10 to 100"},
                {"a dual rate of 0 %", "set_helicopter_config", R"({"fly":{"dualRates":{"beginnerPct":0}}})",
                    "'fly.dualRates.beginnerPct' must be a whole number from 10 to 100"},
                {"an armed pulse of 2500", "set_helicopter_config", R"({"fly":{"arm":{"onUs":2500}}})",
                    "'fly.arm.onUs' must be a whole number from 900 to 2100"},
                {"a safe pulse of 500", "set_helicopter_config", R"({"fly":{"arm":{"offUs":500}}})",
                    "'fly.arm.offUs' must be a whole number from 900 to 2100"},
                {"a ramp of a minute", "set_helicopter_config", R"({"fly":{"softStartSec":60}})",
                    "'fly.softStartSec' must be a whole number from 1 to 10"},
                {"capture without a function", "action_capture_helicopter_calibration", R"({"point":"min"})",
                    "Missing 'function' parameter"},
                {"capture without a point", "action_capture_helicopter_calibration", R"({"function":"roll"})",
                    "Missing 'point' parameter"},
                {"capture of a function as a number", "action_capture_helicopter_calibration",
                    R"({"function":1,"point":"min"})", "'function' must be a string"},
                {"disconnect without a role", "action_disconnect_helicopter_device", "{}",
                    "Missing 'role' parameter"},
                {"disconnect of an unknown role", "action_disconnect_helicopter_device", R"({"role":"wing"})",
                    "Unknown role: wing"},
                {"connect with the index as text", "action_connect_helicopter_device",
                    R"({"role":"throttle","index":"1"})", "'index' must be a whole number"},
                {"save under a name that is a number", "action_save_helicopter_profile", R"({"name":5})",
                    "'name' must be a string"},
            });
    }

    void malformedRequests()
    {
        QFETCH(bool, flying);
        QFETCH(QString, event);
        QFETCH(QString, data);
        QFETCH(QString, message);

        Heli heli;
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        auto& tx = heli.rig.transmitter();
        quorvex::WsHelicopterHandler api(&c, nullptr);
        heli.configure([](HelicopterConfig& config) {
            config.armAtIdle = false;
            config.arm.enabled = true;
        });
        // Flying: roll half right at the beginner's 60 %, armed.
        heli.set({0, 0, -1, 0});
        if (flying) {
            QVERIFY(heli.start());
            heli.tick();
            c.setHeliArmed(true);
            QVERIFY(c.heliArmed());
            heli.roll(0.5);
            heli.tick(6);
            QCOMPARE(heli.channel(0), 1233);
            QCOMPARE(heli.channel(4), 1811);
        }
        std::array<int, QuorvexController::kChannelCount> before {};
        for (int i = 0; i < QuorvexController::kChannelCount; ++i)
            before[size_t(i)] = heli.channel(i);
        const HelicopterConfig config = c.helicopterConfig();
        QFile file(c.profileManager()->profileFilePath(c.profileManager()->activeProfileId()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        file.close();
        const int profiles = int(c.profileManager()->profiles().size());
        QSignalSpy armed(&c, &QuorvexController::heliArmedChanged);
        QSignalSpy rate(&c, &QuorvexController::heliRateModeChanged);

        const QJsonObject reply = api.handleEvent(event, QJsonDocument::fromJson(data.toUtf8()).object());
        QCOMPARE(reply, QJsonObject({{"event", event}, {"success", false}, {"message", message}}));

        QCOMPARE(c.helicopterConfig(), config);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), stored);
        QCOMPARE(int(c.profileManager()->profiles().size()), profiles);
        QCOMPARE(c.heliArmed(), flying);
        QCOMPARE(c.heliRateMode(), int(quorvex::HeliRateMode::Beginner));
        QCOMPARE(armed.count(), 0);
        QCOMPARE(rate.count(), 0);
        QVERIFY(c.isHeliThrottleConnected());
        if (!flying)
            return;
        for (int frame = 0; frame < 6; ++frame) {
            heli.tick();
            const QString off = tx.rcFrameDiffers(c.frameCount(), before);
            QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("frame %1, %2").arg(frame + 1).arg(off)));
        }
        QVERIFY(c.isRunning());
    }

    // On the ground a client's numbers beyond what the dialogs offer are
    // refused as well, and the next flight is the one before: the roll
    // held right stays right, the collective just off the bottom stays
    // low.
    void numbersRefusedOnTheGround_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QList<Inputs>>("flight"); // roll, pitch, lever, pedal

        const QList<Inputs> rollRight {{0.25}, {0.5}, {0.75}};
        const QList<Inputs> leverUp {{0, 0, -1}, {0, 0, -0.95}, {0, 0, -0.5}, {0, 0, 0}};
        QTest::newRow("roll expo in percent") << R"({"calibration":{"roll":{"expo":30}}})" << rollRight;
        QTest::newRow("roll expo 1.5") << R"({"calibration":{"roll":{"expo":1.5}}})" << rollRight;
        QTest::newRow("collective idle in percent")
            << R"({"calibration":{"throttle":{"minOutput":30}}})" << leverUp;
        QTest::newRow("pitch curve above the top")
            << R"({"fly":{"pitchCurve":{"enabled":true,"points":[0,0.5,1,1.5,2]}}})" << leverUp;
        // Centred, the roll would go nearly full left.
        QTest::newRow("roll range off its centre")
            << R"({"calibration":{"roll":{"minOutput":0,"maxOutput":0.1}}})" << QList<Inputs> {{0}, {0.25}};
    }

    void numbersRefusedOnTheGround()
    {
        QFETCH(QString, request);
        QFETCH(QList<Inputs>, flight);
        Heli heli;
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        quorvex::WsHelicopterHandler api(&c, nullptr);
        // Each position held long enough for the spike filter to take it.
        auto fly = [&] {
            QList<QList<int>> sent;
            heli.set({0, 0, -1, 0});
            if (!heli.start())
                return sent;
            heli.tick();
            for (const Inputs& in : flight) {
                heli.set(in);
                heli.tick(6);
                sent.append({heli.channel(0), heli.channel(1), heli.channel(2), heli.channel(3)});
            }
            c.stop();
            return sent;
        };
        const QList<QList<int>> before = fly();
        QCOMPARE(before.size(), flight.size());
        const HelicopterConfig config = c.helicopterConfig();

        const QJsonObject reply = api.handleEvent(
            QStringLiteral("set_helicopter_config"), QJsonDocument::fromJson(request.toUtf8()).object());
        QCOMPARE(reply.value("success"), QJsonValue(false));
        QCOMPARE(c.helicopterConfig(), config);
        QCOMPARE(fly(), before);
    }

    // A lever or pedals lost in flight drop their outputs to the lever down
    // and the pedals centred at once. When they answer again (a poll from a
    // dialog or the remote API finds them), or a lever that had never left
    // its centre band moves, their outputs stay there until the pilot brings
    // the input to them for a few frames in a row; from then on they follow.
    // One or two glitch samples there take over nothing.
    void inputBackInFlight_data()
    {
        QTest::addColumn<Back>("back");
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("position"); // of the input when it comes back
        QTest::addColumn<QList<Step>>("steps"); // from its return on
        // The reading the input was calibrated to rest at (the rudder's
        // centre, the lever's bottom); NaN: not calibrated.
        QTest::addColumn<double>("rest");
        const double none = qQNaN();

        QTest::newRow("lever back raised, then brought down")
            << Back::LeverAnswersAgain << 2 << 0.6
            << QList<Step> {{0.6, 5, 172}, {0.0, 3, 172}, {-1.0, 3, 172}, {0.0, 1, 975}, {0.6, 1, 1470}}
            << none;
        QTest::newRow("lever back halfway, two glitch samples at the bottom")
            << Back::LeverAnswersAgain << 2 << 0.0
            << QList<Step> {{0.0, 2, 172}, {-1.0, 2, 172}, {0.0, 3, 172}, {-1.0, 3, 172}, {0.0, 1, 975}}
            << none;
        QTest::newRow("motor of a lever back raised")
            << Back::LeverAnswersAgain << 5 << 0.6
            << QList<Step> {{0.6, 5, 172}, {-1.0, 3, 172}, {0.6, 1, 1470}} << none;
        QTest::newRow("lever leaving its centre band in flight")
            << Back::LeverLeavesItsCentreBand << 2 << 0.6
            << QList<Step> {{0.6, 5, 172}, {-1.0, 3, 172}, {0.0, 1, 975}} << none;
        QTest::newRow("pedals back with a pedal pushed, then centred")
            << Back::PedalsAnswerAgain << 3 << 0.5
            << QList<Step> {{0.5, 5, 992}, {0.0, 3, 992}, {0.5, 1, 1393}} << none;
        QTest::newRow("pedals back, two glitch samples at the centre")
            << Back::PedalsAnswerAgain << 3 << 0.5
            << QList<Step> {{0.5, 2, 992}, {0.0, 2, 992}, {0.5, 3, 992}, {0.0, 3, 992}, {0.5, 1, 1393}}
            << none;
        // Glitch samples across the centre, the pedals held away from it:
        // no pass, however far past the centre they land.
        const struct {
            int count;
            const char* name;
        } glitches[] = {{1, "one glitch sample"}, {2, "two glitch samples"}};
        for (const auto& g : glitches) {
            QTest::addRow("pedals calibrated to rest at +0.06, back held at +0.5, %s at 0", g.name)
                << Back::PedalsAnswerAgain << 3 << 0.5
                << QList<Step> {{0.5, 3, 992}, {0.0, g.count, 992}, {0.5, 6, 992}, {0.06, 3, 992},
                       {0.31, 1, 1210}}
                << 0.06;
        }
        QTest::newRow("pedals back held 40 % left, one glitch sample 30 % right")
            << Back::PedalsAnswerAgain << 3 << -0.4
            << QList<Step> {{-0.4, 3, 992}, {0.3, 1, 992}, {-0.4, 6, 992}, {0.0, 3, 992}, {0.5, 1, 1393}}
            << none;
        // A foot's pace is up to 15 % of travel a frame: just within it the
        // pedals are flown from the first frame past the centre; just beyond
        // it from the third, once they have stayed past it.
        QTest::newRow("pedals back 30 % right, through the centre 14 % a frame")
            << Back::PedalsAnswerAgain << 3 << 0.3
            << QList<Step> {{0.3, 3, 992}, {0.16, 1, 992}, {0.02, 1, 992}, {-0.12, 1, 908}, {-0.3, 1, 758}}
            << none;
        QTest::newRow("pedals back 30 % right, across the centre 16 % a frame and held")
            << Back::PedalsAnswerAgain << 3 << 0.3
            << QList<Step> {{0.3, 3, 992}, {0.14, 1, 992}, {-0.02, 1, 992}, {-0.18, 1, 992}, {-0.3, 1, 992},
                   {-0.3, 2, 758}}
            << none;
        // Back pressed 20 % and 65 %: 45 % right. Both let up, the first
        // read a frame late: one frame reads 20 % left.
        QTest::newRow("two pedals back, one read a frame late as both are let up")
            << Back::TwoPedalsAnswerAgain << 3 << -0.6
            << QList<Step> {{-0.6, 3, 992, 0.3}, {-0.6, 1, 992, -1.0}, {-1.0, 3, 992}, {-1.0, 1, 1402, 0.0}}
            << none;

        // Pedals calibrated at a rest off the device's zero: centred while
        // lost, and at that rest they are centred, so they take over at
        // once and a push either way is flown.
        const struct {
            double rest;
            int right; // a quarter push right of the rest
            int left;
        } rudders[] = {{0.06, 1210, 823}, {-0.06, 1161, 774}, {0.10, 1220, 830}};
        for (const auto& r : rudders) {
            QTest::addRow("pedals calibrated to rest at %+.2f, back at rest", r.rest)
                << Back::PedalsAnswerAgain << 3 << 0.5
                << QList<Step> {{r.rest, 3, 992}, {r.rest + 0.25, 1, r.right}, {r.rest - 0.25, 1, r.left}}
                << r.rest;
        }
        // A lever back near lever down (10 % collective) is not down: it
        // waits until it meets the output.
        QTest::newRow("lever back at 10 % collective")
            << Back::LeverAnswersAgain << 2 << -0.764
            << QList<Step> {{-0.764, 8, 172}, {-1.0, 3, 172}, {-0.764, 1, 340}} << none;
        QTest::newRow("lever calibrated to rest at -0.9, back at rest")
            << Back::LeverAnswersAgain << 2 << 0.6 << QList<Step> {{-0.9, 3, 172}, {0.0, 1, 975}} << -0.9;

        // From the first frame on.
        QTest::newRow("lever lost at the start, back raised before the first frame")
            << Back::LeverLostAtTheStart << 2 << 0.6
            << QList<Step> {{0.6, 5, 172}, {-1.0, 3, 172}, {0.0, 1, 975}, {0.6, 1, 1470}} << none;
        QTest::newRow("motor of a lever lost at the start, back raised before the first frame")
            << Back::LeverLostAtTheStart << 5 << 0.6
            << QList<Step> {{0.6, 5, 172}, {-1.0, 3, 172}, {0.6, 1, 1470}} << none;
        QTest::newRow("pedals lost at the start, back pushed before the first frame")
            << Back::PedalsLostAtTheStart << 3 << 0.5
            << QList<Step> {{0.5, 5, 992}, {0.0, 3, 992}, {0.5, 1, 1393}} << none;
        QTest::newRow("lever lost and back raised between two frames")
            << Back::LeverBackBetweenFrames << 2 << 0.6
            << QList<Step> {{0.6, 5, 172}, {-1.0, 3, 172}, {0.0, 1, 975}, {0.6, 1, 1470}} << none;
        QTest::newRow("pedals lost and back pushed between two frames")
            << Back::PedalsBackBetweenFrames << 3 << 0.5
            << QList<Step> {{0.5, 5, 992}, {0.0, 3, 992}, {0.5, 1, 1393}} << none;
    }

    void inputBackInFlight()
    {
        QFETCH(Back, back);
        QFETCH(int, channel);
        QFETCH(double, position);
        QFETCH(QList<Step>, steps);
        QFETCH(double, rest);

        Heli heli;
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        auto& tx = heli.rig.transmitter();
        const bool twoPedals = back == Back::TwoPedalsAnswerAgain;
        const bool pedals = back == Back::PedalsAnswerAgain || twoPedals || back == Back::PedalsLostAtTheStart
            || back == Back::PedalsBackBetweenFrames;
        HelicopterConfig config = flat();
        config.throttleCurve = curve({0.0f, 0.25f, 0.5f, 0.75f, 1.0f});
        config.pedalsDifferential = twoPedals;
        config.pedalsAxis2 = twoPedals ? kSecondPedalAxis : -1;
        // A lever in its centre band at the start has no reading yet.
        config.armAtIdle = back != Back::LeverLeavesItsCentreBand;
        QVERIFY(c.setHelicopterConfig(config));
        QSignalSpy sent(&c, &QuorvexController::frameSent);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        auto move = [&](double v) {
            if (pedals)
                heli.pedal(v);
            else
                heli.lever(v);
        };
        if (!std::isnan(rest))
            QVERIFY(calibrate(heli, pedals, rest));

        const int device = pedals ? heli.pedals : heli.throttle;
        quorvex::InputDevice* input = pedals ? c.heliPedals() : c.heliThrottle();
        if (back == Back::LeverLeavesItsCentreBand) {
            heli.set({0, 0, 0.0, 0});
            QVERIFY(heli.start());
            heli.tick(3);
            QCOMPARE(tx.lastRcChannel(channel, sent.count()), 172);
        } else if (back == Back::LeverLostAtTheStart || back == Back::PedalsLostAtTheStart) {
            heli.set({0, 0, -1, 0});
            // The start's own reading finds it lost; it starts all the same.
            heli.rig.devices().loseInput(device, quorvex::InputDevice::kReacquireAttempts);
            QVERIFY(heli.start());
            QVERIFY(input->isLost());
            move(position);
            input->pollQuietly();
            QVERIFY(input->isConnected());
        } else if (back == Back::LeverBackBetweenFrames || back == Back::PedalsBackBetweenFrames) {
            heli.set({0, 0, -1, 0});
            QVERIFY(heli.start());
            heli.tick();
            move(position);
            heli.tick(6);
            QVERIFY(tx.lastRcChannel(channel, sent.count()) != (pedals ? 992 : 172));
            // Lost to one poll from elsewhere, and found by the next.
            heli.rig.devices().loseInput(device, quorvex::InputDevice::kReacquireAttempts);
            input->pollQuietly();
            QVERIFY(input->isLost());
            input->pollQuietly();
            QVERIFY(input->isConnected());
        } else {
            // Two pedals rest released.
            heli.set({0, 0, -1, twoPedals ? -1.0 : 0.0});
            QVERIFY(heli.start());
            heli.tick();
            move(position);
            heli.tick(6);
            QVERIFY(tx.lastRcChannel(channel, sent.count()) != (pedals ? 992 : 172));
            // Lost: at once the lever down or the pedals centred.
            heli.rig.devices().loseInput(device, quorvex::InputDevice::kReacquireAttempts);
            heli.tick();
            QCOMPARE(tx.lastRcChannel(channel, sent.count()), pedals ? 992 : 172);
            // Answering a poll from anywhere again, the input where it was.
            input->pollQuietly();
            QVERIFY(pedals ? c.isHeliPedalsConnected() : c.isHeliThrottleConnected());
        }

        QList<QList<int>> seen;
        bool met = true;
        for (const Step& step : steps) {
            move(step.value);
            if (!std::isnan(step.second))
                heli.secondPedal(step.second);
            QList<int> frames;
            for (int i = 0; i < step.frames; ++i) {
                heli.tick();
                frames.append(tx.lastRcChannel(channel, sent.count()));
                met = met && frames.last() == step.wire;
            }
            seen.append(frames);
        }
        QVERIFY2(met, qPrintable(describe(steps, seen)));
        QVERIFY(c.isRunning());
        QCOMPARE(spyTexts(errors), QStringList());
    }

    // Pedals back a little off the rest they were calibrated to: a pilot's
    // push through the rest hands the yaw back on the way, at a speed a
    // foot moves (30 % in 0.15 s), not only a slow pass, and a quicker one
    // (30 % in 0.05 s) whose frames land only one inside the tolerance at
    // the crossing.
    void pedalsBackOffTheirRest_data()
    {
        QTest::addColumn<double>("off"); // from the rest, where they come back
        QTest::addColumn<double>("firstPush"); // from the rest: +0.3 right, -0.3 left
        QTest::addColumn<int>("pushFrames"); // there, and as many back
        QTest::addColumn<double>("jitter"); // from one frame to the next, either way
        QTest::newRow("5 % right, pushed right first") << 0.05 << 0.3 << 21 << 0.02;
        QTest::newRow("5 % right, pushed left first") << 0.05 << -0.3 << 21 << 0.02;
        QTest::newRow("3 % right, pushed left first") << 0.03 << -0.3 << 21 << 0.02;
        QTest::newRow("5 % left, pushed left first") << -0.05 << -0.3 << 21 << 0.02;
        QTest::newRow("5 % right, pushed left first, steady") << 0.05 << -0.3 << 21 << 0.0;
        QTest::newRow("5 % right, pushed left quickly, steady") << 0.05 << -0.3 << 7 << 0.0;
        QTest::newRow("5 % left, pushed right quickly, steady") << -0.05 << 0.3 << 7 << 0.0;
        QTest::newRow("5 % right, pushed left quickly") << 0.05 << -0.3 << 7 << 0.02;
    }

    void pedalsBackOffTheirRest()
    {
        QFETCH(double, off);
        QFETCH(double, firstPush);
        QFETCH(int, pushFrames);
        QFETCH(double, jitter);
        constexpr double kRest = 0.06;
        constexpr int kRudderChannel = 3;

        Heli heli;
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        auto& tx = heli.rig.transmitter();
        QVERIFY(c.setHelicopterConfig(flat()));
        QVERIFY(calibrate(heli, true, kRest));
        const quorvex::AxisConfig rudder = c.helicopterConfig().rudderConfig;
        QSignalSpy sent(&c, &QuorvexController::frameSent);

        heli.set({0, 0, -1, kRest});
        QVERIFY(heli.start());
        heli.tick(3);
        heli.pedal(kRest + 0.5);
        heli.tick(3);
        heli.rig.devices().loseInput(heli.pedals, quorvex::InputDevice::kReacquireAttempts);
        heli.tick();
        QCOMPARE(tx.lastRcChannel(kRudderChannel, sent.count()), 992);
        heli.pedal(kRest + off);
        c.heliPedals()->pollQuietly();
        QVERIFY(c.isHeliPedalsConnected());

        // Held where they came back, then four pushes, either way in turn,
        // each back there; a foot's pedal may jitter from one frame to the
        // next. Until the pedals have gone through their rest the yaw stays
        // centred; from the first frame past it on it flies what they
        // command.
        QList<double> path(10, kRest + off);
        double at = kRest + off;
        auto moveTo = [&](double to) {
            for (int i = 1; i <= pushFrames; ++i)
                path.append(at + (to - at) * i / pushFrames);
            at = to;
        };
        for (int push = 0; push < 4; ++push) {
            moveTo(kRest + (push % 2 == 0 ? firstPush : -firstPush));
            moveTo(kRest + off);
        }
        int crossed = -1; // the first frame on the rest's other side
        int within = 0; // frames before it that met the rest
        QStringList wrong;
        for (int frame = 0; frame < path.size(); ++frame) {
            heli.pedal(path.at(frame) + (frame % 2 == 0 ? jitter : -jitter));
            heli.tick();
            // What the frame read: the device keeps a band around its zero.
            const float raw = c.heliPedals()->axisRaw(kPedalAxis);
            const float fromRest = raw - rudder.inputCenter;
            const bool farSide = fromRest * off < 0.0;
            if (crossed < 0 && farSide && std::fabs(fromRest) >= 0.03f)
                crossed = frame;
            else if (crossed < 0 && std::fabs(fromRest) < 0.02f)
                ++within;
            const int seen = tx.lastRcChannel(kRudderChannel, sent.count());
            const int flown = quorvex::CrsfProtocol::floatToCrsfBipolar(
                QuorvexController::applyAxisCalibration(rudder, raw, true));
            if (crossed < 0 && std::fabs(fromRest) >= 0.03f && seen != 992)
                wrong << QStringLiteral("frame %1 at %2: %3 before the pass").arg(frame).arg(raw).arg(seen);
            if (crossed >= 0 && seen != flown)
                wrong << QStringLiteral("frame %1 at %2: %3, wanted %4")
                             .arg(frame)
                             .arg(raw)
                             .arg(seen)
                             .arg(flown);
        }
        QVERIFY(crossed >= 0);
        if (pushFrames == 7 && jitter == 0.0)
            QCOMPARE(within, 1);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 6).join(QStringLiteral("; "))));
        QVERIFY(c.isRunning());
    }

    // Pedals back in flight held away from their centre, then taken
    // through it quicker than a foot's steady push: a stomp, a kick, two
    // toe pedals swapped, a device that reports every other frame. Until
    // they are past the centre the yaw stays centred; by the third frame
    // past it the yaw follows them, and from then on every frame does.
    // Two frames past it and back are glitch samples: nothing follows.
    void pedalsBackQuicklyThroughTheCentre_data()
    {
        QTest::addColumn<bool>("twoPedals");
        QTest::addColumn<QList<Feet>>("path"); // one entry a frame, from their return on
        QTest::addColumn<bool>("follows");
        // Two toe pedals: the second yaws right, the first left.
        const Feet right {-1.0, -0.2};
        const Feet left {-0.2, -1.0};
        const Feet released {-1.0, -1.0};

        QList<Feet> stomp;
        hold(stomp, {0.4}, 3);
        hold(stomp, {-0.6}, 20);
        QTest::newRow("stamped through the centre in one frame and held") << false << stomp << true;

        QList<Feet> kick;
        hold(kick, {0.4}, 3);
        for (double at : {0.2, 0.0, -0.2})
            hold(kick, {at}, 1);
        hold(kick, {-0.4}, 20);
        QTest::newRow("kicked 20 % a frame to 40 % left and held") << false << kick << true;

        const struct {
            int frames;
            const char* name;
        } gaps[] = {{1, "a frame"}, {2, "two frames"}};
        for (const auto& gap : gaps) {
            QList<Feet> swapped;
            hold(swapped, right, 3);
            hold(swapped, released, gap.frames);
            hold(swapped, left, 20);
            QTest::addRow("two toe pedals, one let go and the other pressed %s later", gap.name)
                << true << swapped << true;
        }

        // 9 % a frame, read every other frame.
        QList<Feet> slowDevice;
        for (double at : {0.45, 0.27, 0.09, -0.09, -0.27})
            hold(slowDevice, {at}, 2);
        hold(slowDevice, {-0.4}, 20);
        QTest::newRow("a device reporting every other frame, moved 9 % a frame")
            << false << slowDevice << true;

        QList<Feet> stompBack;
        hold(stompBack, {0.4}, 3);
        hold(stompBack, {-0.6}, 2);
        hold(stompBack, {0.4}, 20);
        QTest::newRow("stamped across for two frames and back") << false << stompBack << false;

        QList<Feet> toeBack;
        hold(toeBack, right, 3);
        hold(toeBack, left, 2);
        hold(toeBack, right, 20);
        QTest::newRow("two toe pedals swapped for two frames and back") << true << toeBack << false;
    }

    void pedalsBackQuicklyThroughTheCentre()
    {
        QFETCH(bool, twoPedals);
        QFETCH(QList<Feet>, path);
        QFETCH(bool, follows);
        constexpr int kRudderChannel = 3;
        constexpr int kFollowsBy = 2; // frames after the first one past the centre
        const int centred = quorvex::CrsfProtocol::floatToCrsfBipolar(0.0f);

        Heli heli;
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        auto& tx = heli.rig.transmitter();
        HelicopterConfig config = flat();
        config.pedalsDifferential = twoPedals;
        config.pedalsAxis2 = twoPedals ? kSecondPedalAxis : -1;
        QVERIFY(c.setHelicopterConfig(config));
        const quorvex::AxisConfig rudder = c.helicopterConfig().rudderConfig;
        QSignalSpy sent(&c, &QuorvexController::frameSent);
        quorvex::WsHelicopterHandler api(&c, nullptr);
        auto place = [&](const Feet& feet) {
            heli.pedal(feet.first);
            heli.secondPedal(feet.second);
        };

        heli.set({0, 0, -1, twoPedals ? -1.0 : 0.0});
        QVERIFY(heli.start());
        heli.tick();
        place(path.first());
        heli.tick(6);
        QVERIFY(tx.lastRcChannel(kRudderChannel, sent.count()) != centred);
        heli.rig.devices().loseInput(heli.pedals, quorvex::InputDevice::kReacquireAttempts);
        heli.tick();
        QCOMPARE(tx.lastRcChannel(kRudderChannel, sent.count()), centred);
        c.heliPedals()->pollQuietly();
        QVERIFY(c.isHeliPedalsConnected());

        // What the pedals command on a frame, as it read them.
        auto commanded = [&] {
            const float a = c.heliPedals()->axisRaw(kPedalAxis);
            const float b = c.heliPedals()->axisRaw(kSecondPedalAxis);
            const float y = twoPedals ? std::clamp((b + 1.0f) / 2.0f - (a + 1.0f) / 2.0f, -1.0f, 1.0f) : a;
            return QuorvexController::applyAxisCalibration(rudder, y, true);
        };
        float cameBack = 0.0f;
        int past = -1; // the first frame on the centre's other side
        QStringList wrong;
        for (int frame = 0; frame < path.size(); ++frame) {
            place(path.at(frame));
            heli.tick();
            const float yaw = commanded();
            if (frame == 0)
                cameBack = yaw;
            if (past < 0 && yaw * cameBack < 0.0f)
                past = frame;
            const int seen = tx.lastRcChannel(kRudderChannel, sent.count());
            const int flown = quorvex::CrsfProtocol::floatToCrsfBipolar(yaw);
            const bool mayFollow = follows && past >= 0;
            const bool mustFollow = mayFollow && frame >= past + kFollowsBy;
            if (seen != (mustFollow ? flown : centred) && !(mayFollow && seen == flown))
                wrong << QStringLiteral("frame %1 at %2: %3, wanted %4")
                             .arg(frame)
                             .arg(yaw)
                             .arg(seen)
                             .arg(mustFollow ? flown : centred);
            // A phone shows no yaw that is not going out.
            const int shown = api.handleEvent(QStringLiteral("get_helicopter_output"), {})
                                  .value("data")
                                  .toObject()
                                  .value("rudder")
                                  .toObject()
                                  .value("percent")
                                  .toInt();
            if (seen == centred && shown != 0)
                wrong << QStringLiteral("frame %1: the API shows %2 % yaw").arg(frame).arg(shown);
        }
        QVERIFY(past >= 0);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 6).join(QStringLiteral("; "))));
        QVERIFY(c.isRunning());
    }

    // Two pedals calibrated through the API: their combined travel is what
    // the frame reads, so each pedal yaws its own way.
    void twoPedalsCalibratedThroughTheApi()
    {
        Heli heli;
        QVERIFY(heli.ok);
        QuorvexController& c = heli.c();
        HelicopterConfig config = flat();
        config.pedalsDifferential = true;
        config.pedalsAxis2 = kSecondPedalAxis;
        QVERIFY(c.setHelicopterConfig(config));
        quorvex::WsHelicopterHandler api(&c, nullptr);
        auto capture = [&](double left, double right, const char* point) {
            heli.pedal(left);
            heli.secondPedal(right);
            c.heliPedals()->poll();
            return api
                .handleEvent(QStringLiteral("action_capture_helicopter_calibration"),
                    {{"function", "rudder"}, {"point", point}})
                .value(QStringLiteral("success"))
                .toBool();
        };
        // Both pressed a little at rest; each pressed fully for its end.
        QVERIFY(capture(-0.9, -0.9, "center"));
        QVERIFY(capture(1.0, -0.9, "min"));
        QVERIFY(capture(-0.9, 1.0, "max"));

        heli.set({0, 0, -1, -0.9, -0.9});
        QVERIFY(heli.start());
        heli.tick(3);
        QCOMPARE(heli.channel(3), 992);
        heli.pedal(1.0);
        heli.tick(6);
        QCOMPARE(heli.channel(3), quorvex::CrsfProtocol::floatToCrsfBipolar(-1.0f));
        heli.pedal(-0.9);
        heli.secondPedal(1.0);
        heli.tick(6);
        QCOMPARE(heli.channel(3), quorvex::CrsfProtocol::floatToCrsfBipolar(1.0f));
        const QJsonObject rudder = api.handleEvent(QStringLiteral("get_helicopter_output"), {})
                                       .value("data")
                                       .toObject()
                                       .value("rudder")
                                       .toObject();
        QCOMPARE(rudder.value("channel").toInt(), 4);
        QCOMPARE(rudder.value("percent").toInt(), 100);
    }
};

VELT_TEST_MAIN(TestHeliFrame)
#include "tst_heliframe.moc"
