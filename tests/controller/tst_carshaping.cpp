// The car's channels, tick by tick: the transmit tick is run by hand where
// the program runs it (on its own thread in the "_thread" run), so every
// value follows from the inputs alone and not from timer luck.

#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "link/inputdevice.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/spytexts.h"

#include <QSignalSpy>

#include <cmath>
#include <utility>

using quorvex::AxisSettings;
using quorvex::ButtonMapping;
using quorvex::JoyAxis;
using quorvex::QuorvexController;
using velt::test::ControllerRig;
using velt::test::spyTexts;

namespace {

constexpr float kDeadBand = 0.024425989f;
constexpr int kThrottle = 1;

using Channels = QMap<int, int>; // channel index to value

const QString kSafetyText = QStringLiteral(
    "Transmission stopped for safety: %1. Verify the pedals and press Start Transmission again.");

// A stop without a safety message.
const QString kPlainStop = QStringLiteral("stop");

enum class Hazard {
    Released,
    FullThrottle,
    GearCapReleased,
    GearCapFull,
    BrakeReleased,
    ThrottleReleased,
    PitSetWhileDriving,
    ShifterLostInReverse,
    ShifterDisconnectedInReverse,
    ShifterLostInGear,
    ShifterBackInReverse,
    ShifterAnswersInReverse,
    OtherShifterInReverse,
    ShifterRemapped,
    MappingRemoved,
    HelicopterBefore,
    OtherPedals,
    OtherWheelBase,
    ProfileSwitch,
    ReverseToggleFromLastRun,
    StoppedInsideTheTick,
};

// Settings with nothing between the pedals and the ESC mapping: no soft
// start and none of the checks that look at how the pedal got there.
AxisSettings directPedals()
{
    AxisSettings s;
    s.softStartEnabled = false;
    s.stuckThrottleDetectionEnabled = false;
    s.throttleSpikeRejectionEnabled = false;
    return s;
}

// A foot lifted off its pedal for about a tenth of a second.
constexpr int kLetGoTicks = 15;

// A running car transmission whose timer never fires: the test ticks.
class Car {
public:
    explicit Car(const AxisSettings& settings, bool withShifter = false) : rig(timing())
    {
        QuorvexController& c = rig.controller();
        wheel = rig.devices().plugWheel();
        pedals = rig.devices().plugPedals();
        if (withShifter)
            shifter = rig.devices().plugShifter();
        ok = rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(wheel))
            && c.connectPedals(rig.deviceIndex(pedals))
            && (!withShifter || c.connectShifter(rig.deviceIndex(shifter)));
        c.setAxisSettings(settings);
        c.start();
        ok = ok && c.isRunning();
    }

    static quorvex::ControllerTiming timing()
    {
        quorvex::ControllerTiming t = ControllerRig::fastTiming();
        t.transmitIntervalMs = 3600 * 1000;
        return t;
    }

    QuorvexController& c() { return rig.controller(); }

    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
    }
    int channel(int index) { return c().channelValue(index); }

    // 0 released .. 1 fully pressed; the virtual pedals read inverted.
    void throttle(double travel) { rig.devices().setAxis(pedals, JoyAxis::Z, 1.0 - 2.0 * travel); }
    void brake(double travel) { rig.devices().setAxis(pedals, JoyAxis::Rz, 1.0 - 2.0 * travel); }
    void steer(double position) { rig.devices().setAxis(wheel, JoyAxis::X, position); }
    void letGo()
    {
        throttle(0.0);
        brake(0.0);
        tick(kLetGoTicks);
    }
    // Holds long enough for the debounce.
    void wheelButton(int button, bool pressed)
    {
        rig.devices().setButton(wheel, button, pressed);
        tick(5);
    }
    void shifterButton(int button, bool pressed)
    {
        rig.devices().setButton(shifter, button, pressed);
        tick(5);
    }

    ControllerRig rig;
    int wheel = -1;
    int pedals = -1;
    int shifter = -1;
    bool ok = false;
};

// A car with a shifter, driven through a change with the pedals held.
class HeldPedals {
public:
    explicit HeldPedals(const AxisSettings& settings)
        : car(settings, true),
          sent(&car.c(), &QuorvexController::frameSent),
          errors(&car.c(), &QuorvexController::errorOccurred)
    {
    }

    // CH2 of the last frame on the wire.
    int onWire() { return car.rig.transmitter().lastRcChannel(kThrottle, sent.count()); }

    Car car;
    QSignalSpy sent;
    QSignalSpy errors;
};

// What puts the car where a setting then changes under the driver's foot.
enum class Engage { Nothing, ReverseGear, SecondGear, UnmappedButton, ReverseButton, PitButton };
// How the setting, or the shifter, changes.
enum class Via {
    Nothing,
    Setter,
    ProfileSwitch,
    Mappings,
    ShifterMappingApplied,
    ShifterRemapped, // the lever's button now means gear 1
    ShifterReverseMoved, // the lever's reverse button now means nothing
    ShifterConnectedAgain,
    ShifterDetected, // the lever's button taught as gear 1
    ShifterAnswersAgain,
};

constexpr int kReverseButton = 3; // on the wheel
constexpr int kPitButton = 9;

} // namespace

Q_DECLARE_METATYPE(Hazard)
Q_DECLARE_METATYPE(Engage)
Q_DECLARE_METATYPE(Via)

class TestCarShaping : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void throttleChannel_data()
    {
        QTest::addColumn<AxisSettings>("settings");
        QTest::addColumn<float>("throttle"); // full press reads this (the throttle's maxOutput)
        QTest::addColumn<float>("brake");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<int>("gear"); // shifter gear button held, 0 none
        QTest::addColumn<int>("expected");

        const AxisSettings s = directPedals();
        QTest::newRow("released") << s << 0.0f << 0.0f << false << 0 << 992;
        QTest::newRow("full throttle") << s << 1.0f << 0.0f << false << 0 << 1811;
        QTest::newRow("throttle at the dead band") << s << kDeadBand << 0.0f << false << 0 << 992;
        QTest::newRow("half throttle") << s << 0.5f << 0.0f << false << 0 << 1391;
        QTest::newRow("brake at its threshold") << s << 0.0f << 0.1f << false << 0 << 992;
        QTest::newRow("half brake") << s << 0.0f << 0.55f << false << 0 << 582;
        QTest::newRow("full brake") << s << 0.0f << 1.0f << false << 0 << 172;
        QTest::newRow("light brake blends the throttle out") << s << 1.0f << 0.05f << false << 0 << 1391;
        QTest::newRow("brake beats throttle") << s << 1.0f << 1.0f << false << 0 << 172;

        AxisSettings rev = s;
        rev.reverseEnabled = true;
        rev.reverseMaxPercent = 50;
        QTest::newRow("reverse at 50 %") << rev << 1.0f << 0.0f << true << 0 << 582;
        QTest::newRow("brake in reverse is neutral") << rev << 1.0f << 0.5f << true << 0 << 992;
        QTest::newRow("reverse toggle without reverse enabled") << s << 1.0f << 0.0f << true << 0 << 1811;

        AxisSettings pit = s;
        pit.pitLimiterEnabled = true;
        pit.pitLimiterValue = 1200;
        QTest::newRow("pit limiter") << pit << 1.0f << 0.0f << false << 0 << 1200;
        QTest::newRow("below the pit limit") << pit << 0.2f << 0.0f << false << 0 << 1139;
        AxisSettings pitReverse = rev;
        pitReverse.reverseMaxPercent = 100;
        pitReverse.pitLimiterEnabled = true;
        pitReverse.pitLimiterValue = 100;
        QTest::newRow("no pit limit in reverse") << pitReverse << 1.0f << 0.0f << true << 0 << 172;

        AxisSettings gears = s;
        gears.gearThrottleLimitEnabled = true;
        gears.gearThrottleLimitPercent = {100, 50, 100, 100, 100, 100, 100};
        QTest::newRow("gear 2 at 50 %") << gears << 1.0f << 0.0f << false << 2 << 1401;
        QTest::newRow("gear 1 at 100 %") << gears << 1.0f << 0.0f << false << 1 << 1811;
        QTest::newRow("under the gear cap") << gears << 0.2f << 0.0f << false << 2 << 1139;
        QTest::newRow("neutral locks the throttle") << gears << 1.0f << 0.0f << false << 0 << 992;
        QTest::newRow("neutral lock lets the brake through") << gears << 0.0f << 1.0f << false << 0 << 172;
        AxisSettings gearsReverse = gears;
        gearsReverse.reverseEnabled = true;
        QTest::newRow("no gear cap in reverse") << gearsReverse << 1.0f << 0.0f << true << 2 << 172;

        // Out-of-range values that only the remote API can set: a cap never
        // moves the car by itself.
        AxisSettings negativeCap = gears;
        negativeCap.gearThrottleLimitPercent[1] = -50;
        QTest::newRow("negative gear limit is 0 %") << negativeCap << 0.0f << 0.0f << false << 2 << 992;
        AxisSettings negativeReverse = rev;
        negativeReverse.reverseMaxPercent = -50;
        QTest::newRow("negative reverse limit is 0 %") << negativeReverse << 1.0f << 0.0f << true << 0 << 992;

        AxisSettings custom = s;
        custom.escMode = quorvex::EscMode::Custom;
        custom.escNeutral = 1500;
        custom.escFullForward = 2000;
        custom.escFullReverse = 1000;
        QTest::newRow("custom end points, forward") << custom << 1.0f << 0.0f << false << 0 << 2000;
        QTest::newRow("custom end points, brake") << custom << 0.0f << 1.0f << false << 0 << 1000;
        QTest::newRow("custom end points, rest") << custom << 0.0f << 0.0f << false << 0 << 1500;
        AxisSettings ignored = s;
        ignored.escNeutral = 1500;
        QTest::newRow("standard mode ignores the record's end points")
            << ignored << 1.0f << 0.0f << false << 0 << 1811;
    }

    void throttleChannel()
    {
        QFETCH(AxisSettings, settings);
        QFETCH(float, throttle);
        QFETCH(float, brake);
        QFETCH(bool, reverse);
        QFETCH(int, gear);
        QFETCH(int, expected);

        // A fully pressed pedal reads exactly its maxOutput.
        if (throttle > 0.0f)
            settings.throttle.maxOutput = throttle;
        if (brake > 0.0f)
            settings.brake.maxOutput = brake;
        Car car(settings, gear != 0);
        QVERIFY(car.ok);
        if (gear != 0)
            car.shifterButton(gear - 1, true);
        car.c().setReverseMode(reverse);
        car.throttle(throttle > 0.0f ? 1.0 : 0.0);
        car.brake(brake > 0.0f ? 1.0 : 0.0);
        car.tick(2);

        QCOMPARE(car.c().gear(), gear);
        QCOMPARE(car.channel(kThrottle), expected);
        QCOMPARE(car.channel(2), 0);
    }

    // Every lever position keeps to the limits set: with the per-gear limits
    // on, the reverse position without reverse mode holds the throttle back
    // as neutral does (it lets the brake through), and with reverse mode it
    // reverses no further than its own limit.
    void leverPositionsKeepTheirLimits_data()
    {
        QTest::addColumn<AxisSettings>("settings");
        QTest::addColumn<int>("lever"); // the shifter button held, -1 none
        QTest::addColumn<double>("throttle");
        QTest::addColumn<double>("brake");
        QTest::addColumn<int>("gear");
        QTest::addColumn<int>("expected");

        AxisSettings limits = directPedals();
        limits.gearThrottleLimitEnabled = true;
        limits.gearThrottleLimitPercent = {30, 30, 30, 30, 30, 30, 30};
        QTest::newRow("reverse off: neutral") << limits << -1 << 1.0 << 0.0 << 0 << 992;
        QTest::newRow("reverse off: gear 1") << limits << 0 << 1.0 << 0.0 << 1 << 1237;
        QTest::newRow("reverse off: gear 7") << limits << 6 << 1.0 << 0.0 << 7 << 1237;
        QTest::newRow("reverse off: R") << limits << 7 << 1.0 << 0.0 << -1 << 992;
        QTest::newRow("reverse off: R, half throttle") << limits << 7 << 0.5 << 0.0 << -1 << 992;
        QTest::newRow("reverse off: R, braking") << limits << 7 << 0.0 << 1.0 << -1 << 172;
        AxisSettings reverse = limits;
        reverse.reverseEnabled = true;
        reverse.reverseMaxPercent = 30;
        QTest::newRow("reverse on at 30 %: R") << reverse << 7 << 1.0 << 0.0 << -1 << 746;
        QTest::newRow("reverse on at 30 %: gear 1") << reverse << 0 << 1.0 << 0.0 << 1 << 1237;
        reverse.reverseMaxPercent = 100;
        QTest::newRow("reverse on at 100 %: R") << reverse << 7 << 1.0 << 0.0 << -1 << 172;
        // Without limits nothing is capped, neutral included: R drives as
        // neutral does.
        QTest::newRow("no gear limits, reverse off: R") << directPedals() << 7 << 1.0 << 0.0 << -1 << 1811;
    }

    void leverPositionsKeepTheirLimits()
    {
        QFETCH(AxisSettings, settings);
        QFETCH(int, lever);
        QFETCH(double, throttle);
        QFETCH(double, brake);
        QFETCH(int, gear);
        QFETCH(int, expected);

        Car car(settings, true);
        QVERIFY(car.ok);
        if (lever >= 0)
            car.shifterButton(lever, true);
        car.throttle(throttle);
        car.brake(brake);
        car.tick(2);
        QCOMPARE(car.c().gear(), gear);
        QCOMPARE(car.channel(kThrottle), expected);
    }

    // The lever goes from gear 1 into R with the throttle floored: no frame
    // on the wire carries more than gear 1's limit, and R then sends what
    // the table above says, also once the foot lifts and presses again.
    void firstGearIntoReverseWithTheFootDown_data()
    {
        QTest::addColumn<AxisSettings>("settings");
        // CH2 in gear 1, in R with the foot still down, pressed again in R.
        QTest::addColumn<QList<int>>("wire");

        AxisSettings limits = directPedals();
        limits.gearThrottleLimitEnabled = true;
        limits.gearThrottleLimitPercent = {30, 30, 30, 30, 30, 30, 30};
        QTest::newRow("reverse off") << limits << QList {1237, 992, 992};
        AxisSettings coasting = limits;
        coasting.smoothDeceleration = true;
        QTest::newRow("reverse off, smooth deceleration") << coasting << QList {1237, 992, 992};
        AxisSettings reverse = limits;
        reverse.reverseEnabled = true;
        reverse.reverseMaxPercent = 30;
        QTest::newRow("reverse on at 30 %") << reverse << QList {1237, 746, 746};
    }

    void firstGearIntoReverseWithTheFootDown()
    {
        QFETCH(AxisSettings, settings);
        QFETCH(QList<int>, wire);

        HeldPedals run(settings);
        Car& car = run.car;
        QVERIFY(car.ok);
        car.shifterButton(0, true);
        car.throttle(1.0);
        car.tick(2);
        QCOMPARE(run.onWire(), wire.at(0));
        const qsizetype before = car.rig.transmitter().rcFrames().size();

        // Out of gear 1 and into R in one move.
        car.rig.devices().setButton(car.shifter, 0, false);
        car.rig.devices().setButton(car.shifter, 7, true);
        car.tick(200); // past the debounce, and long enough to coast
        QCOMPARE(car.c().gear(), -1);
        QCOMPARE(run.onWire(), wire.at(1));
        for (const velt::test::RcFrameRecord& frame : car.rig.transmitter().rcFrames().mid(before))
            QVERIFY2(frame.channels[kThrottle] <= wire.at(0),
                qPrintable(QString::number(frame.channels[kThrottle])));

        car.letGo();
        car.throttle(1.0);
        car.tick();
        QCOMPARE(run.onWire(), wire.at(2));
    }

    // One button on R and on another position means either: it is never a
    // reverse, however the mapping came (set, or stored in the profile).
    void doubledReverseButtonNeverReverses_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("gearLimits");
        QTest::addColumn<int>("expected");
        QTest::newRow("set, gear limits on") << false << true << 992;
        QTest::newRow("stored in the profile, gear limits on") << true << true << 992;
        QTest::newRow("set, no gear limits") << false << false << 1811;
    }

    void doubledReverseButtonNeverReverses()
    {
        QFETCH(bool, stored);
        QFETCH(bool, gearLimits);
        QFETCH(int, expected);

        AxisSettings s = directPedals();
        s.reverseEnabled = true;
        s.reverseMaxPercent = 50;
        s.gearThrottleLimitEnabled = gearLimits;
        s.gearThrottleLimitPercent = {30, 30, 30, 30, 30, 30, 30};
        Car car(s, true);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        quorvex::ShifterMapping doubled = c.shifterMapping();
        doubled.buttonIndex[1] = doubled.buttonIndex[2]; // R on gear 1's button 0
        if (stored) {
            quorvex::ProfileManager& profiles = car.rig.profiles();
            quorvex::DeviceConfig entry = profiles.deviceConnections().shifter;
            entry.shifterMapping = doubled;
            entry.hasCustomShifterMapping = true;
            profiles.setShifterDevice(entry);
            c.disconnectShifter();
            QVERIFY(c.connectShifter(car.rig.deviceIndex(car.shifter)));
        } else {
            c.setShifterMapping(doubled);
        }
        QCOMPARE(c.shifterMapping(), doubled);

        car.shifterButton(0, true);
        car.throttle(1.0);
        car.tick(2);
        QCOMPARE(c.gear(), 0);
        QVERIFY(!c.isReverseModeActive());
        QCOMPARE(car.channel(kThrottle), expected);
    }

    void steeringChannel_data()
    {
        QTest::addColumn<QList<int>>("endPoints"); // left, centre, right
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("expected");

        const QList<int> standard {0, 1024, 2047};
        QTest::newRow("centred") << standard << false << 0.0 << 1023;
        QTest::newRow("full left") << standard << false << -1.0 << 0;
        QTest::newRow("full right") << standard << false << 1.0 << 2047;
        QTest::newRow("inverted, full right") << standard << true << 1.0 << 0;
        const QList<int> custom {200, 1000, 1900};
        QTest::newRow("custom, centred") << custom << false << 0.0 << 1000;
        QTest::newRow("custom, full left") << custom << false << -1.0 << 200;
        QTest::newRow("custom, full right") << custom << false << 1.0 << 1900;
        QTest::newRow("custom, inverted") << custom << true << 1.0 << 200;
    }

    void steeringChannel()
    {
        QFETCH(QList<int>, endPoints);
        QFETCH(bool, inverted);
        QFETCH(double, position);
        QFETCH(int, expected);

        AxisSettings s = directPedals();
        s.steeringLeft = endPoints[0];
        s.steeringCenter = endPoints[1];
        s.steeringRight = endPoints[2];
        s.steering.inverted = inverted;
        Car car(s);
        QVERIFY(car.ok);
        car.steer(position);
        car.tick();
        QCOMPARE(car.channel(0), expected);
    }

    // With custom end points the wheel's position maps straight onto them:
    // the steering dead zone and curve do not apply.
    void customSteeringIgnoresTheResponse()
    {
        AxisSettings s = directPedals();
        s.steeringLeft = 200;
        s.steeringCenter = 1000;
        s.steeringRight = 1900;
        s.steering.deadzone = 0.5f;
        s.steering.curve = 1;
        Car car(s);
        QVERIFY(car.ok);
        car.steer(0.4);
        car.tick();
        const float x = car.c().steering();
        QVERIFY(x > 0.35f && x < 0.45f);
        QCOMPARE(car.channel(0), int(1000 + 900 * x));

        // The standard end points apply the response: inside the dead zone.
        // Bringing the response in stops the driving car first.
        car.c().setSteeringEndpoints(0, 1024, 2047);
        QVERIFY(!car.c().isRunning());
        car.c().start();
        QVERIFY(car.c().isRunning());
        car.tick();
        QCOMPARE(car.channel(0), 1023);
    }

    void softStartRampsTheThrottleCap()
    {
        AxisSettings s = directPedals();
        s.softStartEnabled = true;
        s.softStartDurationSec = 30;
        s.softStartFloorPercent = 10;
        Car car(s);
        QVERIFY(car.ok);
        car.throttle(1.0);

        // 7 ms in: the cap is 0.1 + 0.9 * 7 / 30000.
        car.tick();
        QCOMPARE(car.channel(kThrottle), 1055);
        // 15 s in (2143 ticks): the cap is about 0.55.
        car.tick(2142);
        QCOMPARE(car.channel(kThrottle), 1433);
        // The tick that reaches 30 s lifts the cap.
        car.tick(4285 - 2143);
        QCOMPARE(car.channel(kThrottle), 1810);
        car.tick();
        QCOMPARE(car.channel(kThrottle), 1811);

        // It begins again at the next start.
        car.throttle(0.0);
        car.c().stop();
        car.c().start();
        QVERIFY(car.c().isRunning());
        car.throttle(1.0);
        car.tick();
        QCOMPARE(car.channel(kThrottle), 1055);
    }

    void smoothDecelerationCoastsToNeutral_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("step"); // per tick

        QTest::newRow("rate 20") << 20 << 819.0 * 99 / ((20 * 14 + 85) * 143.0);
        QTest::newRow("rate 1") << 1 << 819.0 * 99 / ((1 * 14 + 85) * 143.0);
        QTest::newRow("rate below 1 acts as 1") << -10 << 819.0 * 99 / ((1 * 14 + 85) * 143.0);
    }

    void smoothDecelerationCoastsToNeutral()
    {
        QFETCH(int, rate);
        QFETCH(double, step);

        AxisSettings s = directPedals();
        s.smoothDeceleration = true;
        s.decelRate = rate;
        Car car(s);
        QVERIFY(car.ok);
        car.throttle(1.0);
        car.tick();
        QCOMPARE(car.channel(kThrottle), 1811);

        car.throttle(0.0);
        QList<int> coast;
        for (int i = 0; i < 2000 && (coast.isEmpty() || coast.last() != 992); ++i) {
            car.tick();
            coast.append(car.channel(kThrottle));
        }
        // Down by one step a tick until within 7.5 % of neutral, then neutral.
        QCOMPARE(coast.last(), 992);
        const int expectedTicks = int(std::ceil((1811 - 992 * 1.075) / step)) + 1;
        QVERIFY2(std::abs(int(coast.size()) - expectedTicks) <= 1,
            qPrintable(QStringLiteral("%1 ticks, expected about %2").arg(coast.size()).arg(expectedTicks)));
        QCOMPARE(coast.first(), int(1811 - step));
        const int beforeSnap = coast[coast.size() - 2];
        QVERIFY2(beforeSnap > 1066 - step - 1 && beforeSnap <= 1066, qPrintable(QString::number(beforeSnap)));
        for (int i = 1; i < coast.size() - 1; ++i)
            QVERIFY(coast[i - 1] - coast[i] <= int(step) + 1 && coast[i] <= coast[i - 1]);

        // Throttle again: the output follows at once, the brake too.
        car.throttle(1.0);
        car.tick();
        QCOMPARE(car.channel(kThrottle), 1811);
        car.throttle(0.0);
        car.brake(1.0);
        car.tick();
        QCOMPARE(car.channel(kThrottle), 172);
    }

    void smoothDecelerationEasesOffAPartialLift()
    {
        AxisSettings s = directPedals();
        s.smoothDeceleration = true;
        s.decelRate = 20;
        Car car(s);
        QVERIFY(car.ok);
        car.throttle(1.0);
        car.tick();
        car.throttle(0.5);
        car.tick();
        QCOMPARE(car.channel(kThrottle), 1809);
        car.tick(400);
        const int settled = car.channel(kThrottle);
        QVERIFY(settled > 1300 && settled < 1500);
        car.tick();
        QCOMPARE(car.channel(kThrottle), settled);
        // It has reached the half-throttle target itself, no lower.
        s.smoothDeceleration = false;
        car.c().setAxisSettings(s);
        car.tick();
        QCOMPARE(car.channel(kThrottle), settled);
    }

    void neutralLockWithSmoothingCoasts()
    {
        AxisSettings s = directPedals();
        s.smoothDeceleration = true;
        s.gearThrottleLimitEnabled = true;
        Car car(s, true);
        QVERIFY(car.ok);
        car.shifterButton(2, true); // gear 3
        car.throttle(1.0);
        car.tick();
        QCOMPARE(car.channel(kThrottle), 1811);

        car.shifterButton(2, false); // neutral: the output coasts, the throttle is ignored
        QCOMPARE(car.c().gear(), 0);
        const int coasting = car.channel(kThrottle);
        QVERIFY(coasting < 1811 && coasting > 1800);
        car.tick(600);
        QCOMPARE(car.channel(kThrottle), 992);
    }

    void heldThrottleAtStartIsBlockedUntilReleased()
    {
        AxisSettings s = directPedals();
        s.stuckThrottleDetectionEnabled = true;
        s.throttleSpikeRejectionEnabled = true;
        Car car(s);
        QVERIFY(car.ok);
        QSignalSpy running(&car.c(), &QuorvexController::runningChanged);

        // Pressed between the pedal check and the first tick.
        car.throttle(1.0);
        car.tick(20);
        QCOMPARE(car.channel(kThrottle), 992);

        car.letGo();
        QCOMPARE(car.channel(kThrottle), 992);
        car.throttle(0.5);
        car.tick();
        QVERIFY(car.channel(kThrottle) > 1300);
        car.throttle(1.0);
        car.tick();
        QCOMPARE(car.channel(kThrottle), 1811);
        QCoreApplication::processEvents();
        QVERIFY(car.c().isRunning());
        QVERIFY(running.isEmpty());
    }

    void throttleAboveTheLimitLaterIsNotBlocked()
    {
        AxisSettings s = directPedals();
        s.stuckThrottleDetectionEnabled = true;
        Car car(s);
        QVERIFY(car.ok);
        car.tick();
        car.throttle(1.0);
        car.tick();
        QCOMPARE(car.channel(kThrottle), 1811);
    }

    void throttleSpikeStopsForSafety()
    {
        AxisSettings s = directPedals();
        s.throttleSpikeRejectionEnabled = true;
        Car car(s);
        QVERIFY(car.ok);
        QSignalSpy errors(&car.c(), &QuorvexController::errorOccurred);
        QSignalSpy frames(&car.c(), &QuorvexController::frameSent);
        car.throttle(0.5);
        car.tick();
        QVERIFY(car.channel(kThrottle) > 1300);
        car.throttle(0.0);
        car.tick();

        // From rest to full within one tick: that frame is neutral, even
        // with the brake pressed, and the stop follows.
        car.throttle(1.0);
        car.brake(1.0);
        car.tick();
        QCOMPARE(car.channel(kThrottle), 992);
        QCOMPARE(frames.count(), 3);
        // The stop is decided with that frame: every reader sees it from
        // then on, before the rest of it has run, and no frame follows.
        QVERIFY(!car.c().isRunning());
        car.tick();
        QCOMPARE(frames.count(), 3);
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(),
            QStringLiteral("Transmission stopped for safety: impossible throttle spike detected. Verify the "
                           "pedals and press Start Transmission again."));
    }

    void wheelButtonsOfTheCarPath()
    {
        AxisSettings s = directPedals();
        s.reverseEnabled = true;
        s.reverseButtonIndex = 3;
        Car car(s);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        ButtonMapping pit;
        pit.buttonIndex = 6;
        pit.channel = 5;
        pit.activatesPitLimiter = true;
        ButtonMapping horn;
        horn.buttonIndex = 7;
        horn.channel = 2;
        horn.outputValue = 1700;
        quorvex::ButtonMappings mappings;
        mappings.mappings = {pit, horn};
        c.setButtonMappings(mappings);
        QSignalSpy reverse(&c, &QuorvexController::reverseModeChanged);

        car.throttle(1.0);
        car.tick();
        QCOMPARE(car.channel(kThrottle), 1811);

        // The pit button caps the throttle while held.
        car.wheelButton(6, true);
        QVERIFY(c.isPitLimiterActive());
        QCOMPARE(car.channel(kThrottle), 1200);
        QCOMPARE(car.channel(5), 2047);
        car.wheelButton(6, false);
        QCOMPARE(car.channel(kThrottle), 1811);

        // The horn is mapped onto the channel the tick clears first.
        car.wheelButton(7, true);
        QCOMPARE(car.channel(2), 1700);
        car.wheelButton(7, false);
        QCOMPARE(car.channel(2), 0);

        // The reverse button toggles on each press.
        car.wheelButton(3, true);
        QCOMPARE(reverse.count(), 1);
        QCOMPARE(reverse.last().first().toBool(), true);
        QCOMPARE(car.channel(kThrottle), 172);
        car.wheelButton(3, false);
        car.wheelButton(3, true);
        QCOMPARE(reverse.count(), 2);
        QCOMPARE(reverse.last().first().toBool(), false);
        QCOMPARE(car.channel(kThrottle), 1811);
        car.wheelButton(3, false);
    }

    void ledPowerButtonAndChannel()
    {
        const AxisSettings s = directPedals();
        Car car(s);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        car.tick();
        QCOMPARE(car.channel(11), 2047); // LED power on

        // The settings come with the active profile, switched to between
        // two transmissions (one that knows the same devices).
        quorvex::ProfileManager& profiles = car.rig.profiles();
        const QString id = profiles.duplicateProfile(profiles.activeProfileId(), QStringLiteral("LED"));
        profiles.profile(id)->axisSettings = s;
        profiles.profile(id)->ledSettings.powerButtonIndex = 9;
        c.stop();
        QVERIFY(profiles.setActiveProfile(id));
        c.start();
        QVERIFY(c.isRunning());
        car.tick();
        QSignalSpy led(&c, &QuorvexController::ledSettingsChanged);

        // The LED power button flips the power for this run only.
        car.wheelButton(9, true);
        QCOMPARE(led.count(), 1);
        QVERIFY(!c.ledSettings().powerOn);
        QCOMPARE(car.channel(11), 0);
        QVERIFY(profiles.ledSettings().powerOn);
        car.wheelButton(9, false);
        QCOMPARE(led.count(), 1);

        // A button mapped onto CH12 takes the channel from the LED power,
        // whatever its mode leaves there.
        ButtonMapping aux;
        aux.buttonIndex = 10;
        aux.channel = 11;
        aux.mode = quorvex::ButtonMappingMode::Toggle;
        aux.outputValue = 1500;
        aux.startValue = 300;
        quorvex::ButtonMappings mappings;
        mappings.mappings = {aux};
        c.setButtonMappings(mappings);
        car.tick();
        QCOMPARE(car.channel(11), 300);
        car.wheelButton(10, true);
        QCOMPARE(car.channel(11), 1500);
    }

    void disablingReverseClearsTheToggle()
    {
        AxisSettings s = directPedals();
        s.reverseEnabled = true;
        Car car(s);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        c.setReverseMode(true);
        QVERIFY(c.isReverseModeActive());
        QSignalSpy reverse(&c, &QuorvexController::reverseModeChanged);

        s.reverseEnabled = false;
        c.setAxisSettings(s);
        QVERIFY(c.isRunning());
        car.throttle(1.0);
        car.tick();
        QCOMPARE(reverse.count(), 1);
        QCOMPARE(reverse.first().first().toBool(), false);
        s.reverseEnabled = true;
        c.setAxisSettings(s);
        car.tick();
        QVERIFY(!c.isReverseModeActive());
        QCOMPARE(car.channel(kThrottle), 1811);
    }

    // Ways a frame could carry throttle or reverse that the driver did not
    // command. Each ends either with the transmission stopped (no frame
    // after "STOP") or with the channels the driver commands on the wire.
    void safety_data()
    {
        QTest::addColumn<Hazard>("hazard");
        QTest::addColumn<AxisSettings>("settings");
        QTest::addColumn<QString>("stopReason"); // empty: keeps transmitting; see kPlainStop
        QTest::addColumn<Channels>("wire"); // the last frame the transmitter received

        const AxisSettings s = directPedals();
        AxisSettings reversedEsc = s; // a car radio with a reversed throttle channel
        reversedEsc.escMode = quorvex::EscMode::Custom;
        reversedEsc.escNeutral = 992;
        reversedEsc.escFullForward = 172;
        reversedEsc.escFullReverse = 1811;
        AxisSettings reversedGears = reversedEsc;
        reversedGears.gearThrottleLimitEnabled = true;
        reversedGears.gearThrottleLimitPercent = {100, 50, 100, 100, 100, 100, 100};
        QTest::newRow("reversed ESC, gear cap, pedals released")
            << Hazard::GearCapReleased << reversedGears << QString() << Channels {{1, 992}};
        QTest::newRow("reversed ESC, gear cap, full throttle")
            << Hazard::GearCapFull << reversedGears << QString() << Channels {{1, 582}};
        AxisSettings reversedPit = reversedEsc;
        reversedPit.pitLimiterEnabled = true;
        reversedPit.pitLimiterValue = 800;
        QTest::newRow("reversed ESC, pit limiter")
            << Hazard::FullThrottle << reversedPit << QString() << Channels {{1, 800}};
        AxisSettings reversedSmooth = reversedEsc;
        reversedSmooth.smoothDeceleration = true;
        QTest::newRow("reversed ESC, brake released")
            << Hazard::BrakeReleased << reversedSmooth << QString() << Channels {{1, 992}};
        QTest::newRow("reversed ESC, throttle released coasts")
            << Hazard::ThrottleReleased << reversedSmooth << QString() << Channels {{1, 173}};

        AxisSettings reversePit = s;
        reversePit.pitLimiterEnabled = true;
        reversePit.pitLimiterValue = 500;
        QTest::newRow("pit limit on the reverse side, pedals released")
            << Hazard::Released << reversePit << QString() << Channels {{1, 992}};
        QTest::newRow("pit limit on the reverse side, set while driving")
            << Hazard::PitSetWhileDriving << reversePit << QString() << Channels {{1, 992}};

        AxisSettings reverse = s;
        reverse.reverseEnabled = true;
        QTest::newRow("shifter lost in reverse")
            << Hazard::ShifterLostInReverse << reverse << "shifter disconnected" << Channels {{1, 172}};
        QTest::newRow("shifter disconnected in reverse") << Hazard::ShifterDisconnectedInReverse << reverse
                                                         << "shifter disconnected" << Channels {{1, 172}};
        AxisSettings gears = s;
        gears.gearThrottleLimitEnabled = true;
        QTest::newRow("shifter lost in gear, gear limits hold neutral")
            << Hazard::ShifterLostInGear << gears << QString() << Channels {{1, 992}};
        QTest::newRow("shifter back in reverse")
            << Hazard::ShifterBackInReverse << reverse << QString() << Channels {{1, 172}};
        QTest::newRow("shifter answering again in reverse")
            << Hazard::ShifterAnswersInReverse << reverse << QString() << Channels {{1, 172}};
        QTest::newRow("another shifter, in reverse")
            << Hazard::OtherShifterInReverse << reverse << QString() << Channels {{1, 172}};
        QTest::newRow("shifter remapped under the lever")
            << Hazard::ShifterRemapped << reverse << QString() << Channels {{1, 172}};

        QTest::newRow("mapping removed") << Hazard::MappingRemoved << s << QString() << Channels {{5, 0}};
        QTest::newRow("helicopter channels from the last run")
            << Hazard::HelicopterBefore << s << QString() << Channels {{3, 0}, {4, 0}, {5, 0}};

        QTest::newRow("other pedals, throttle held")
            << Hazard::OtherPedals << s << "pedals changed" << Channels {{1, 992}};
        QTest::newRow("another wheel base")
            << Hazard::OtherWheelBase << s << "wheel base changed" << Channels {{0, 1023}, {1, 992}};
        // Refused while driving: the car goes on with its own neutral.
        QTest::newRow("profile with other end points")
            << Hazard::ProfileSwitch << s << QString() << Channels {{1, 992}};

        AxisSettings reverseButton = reverse;
        reverseButton.reverseButtonIndex = 3;
        QTest::newRow("reverse toggle from the last run")
            << Hazard::ReverseToggleFromLastRun << reverseButton << QString() << Channels {{1, 1811}};
        // Whether the frame of the toggle goes out before the receiver's stop
        // depends on the tick's thread; none may follow it.
        QTest::newRow("stopped by a receiver inside the tick")
            << Hazard::StoppedInsideTheTick << reverseButton << kPlainStop << Channels {};
    }

    void safety()
    {
        QFETCH(Hazard, hazard);
        QFETCH(AxisSettings, settings);
        QFETCH(QString, stopReason);
        QFETCH(Channels, wire);

        Car car(settings, true);
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        auto& tx = car.rig.transmitter();
        auto& devices = car.rig.devices();
        QSignalSpy sent(&c, &QuorvexController::frameSent);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        qsizetype sentBeforeStop = -1;
        QObject::connect(&c, &QuorvexController::runningChanged, &c, [&](bool running) {
            if (!running && sentBeforeStop < 0)
                sentBeforeStop = sent.count();
        });
        // A channel of the last frame on the wire, once it has every frame.
        auto onWire = [&](int index) { return tx.lastRcChannel(index, sent.count()); };
        // Held until the pedal is let go; pressed again it drives as the
        // driver now commands.
        auto releaseAndPressAgain = [&] {
            QCOMPARE(onWire(kThrottle), 992);
            car.letGo();
            car.throttle(1.0);
            car.tick();
        };
        const int reverseButton = 7; // of the default shifter mapping

        switch (hazard) {
        case Hazard::Released:
            car.tick(2);
            break;
        case Hazard::FullThrottle:
            car.throttle(1.0);
            car.tick(2);
            break;
        case Hazard::GearCapReleased:
            car.shifterButton(1, true); // gear 2
            break;
        case Hazard::GearCapFull:
            car.shifterButton(1, true);
            car.throttle(1.0);
            car.tick();
            break;
        case Hazard::BrakeReleased:
            car.brake(1.0);
            car.tick();
            QCOMPARE(car.channel(kThrottle), 1811);
            car.brake(0.0);
            car.tick();
            break;
        case Hazard::ThrottleReleased:
            car.throttle(1.0);
            car.tick();
            QCOMPARE(car.channel(kThrottle), 172);
            car.throttle(0.0);
            car.tick();
            break;
        case Hazard::PitSetWhileDriving: {
            AxisSettings driving = settings;
            driving.pitLimiterEnabled = false;
            c.setAxisSettings(driving);
            car.throttle(1.0);
            car.tick();
            QCOMPARE(onWire(kThrottle), 1811);
            car.throttle(0.0);
            c.setAxisSettings(settings);
            car.tick();
            break;
        }
        case Hazard::ShifterLostInReverse:
        case Hazard::ShifterDisconnectedInReverse:
            car.shifterButton(reverseButton, true);
            car.throttle(1.0);
            car.tick();
            QCOMPARE(onWire(kThrottle), 172);
            if (hazard == Hazard::ShifterLostInReverse)
                devices.unplug(car.shifter);
            else
                c.disconnectShifter();
            car.tick(2);
            break;
        case Hazard::ShifterLostInGear:
            car.shifterButton(2, true); // gear 3
            car.throttle(1.0);
            car.tick();
            QCOMPARE(onWire(kThrottle), 1811);
            devices.unplug(car.shifter);
            car.tick(2);
            break;
        case Hazard::ShifterBackInReverse:
        case Hazard::OtherShifterInReverse: {
            car.throttle(1.0);
            car.tick();
            QCOMPARE(onWire(kThrottle), 1811);
            int shifter = car.shifter;
            if (hazard == Hazard::ShifterBackInReverse) {
                devices.unplug(shifter);
                car.tick();
                devices.setButton(shifter, reverseButton, true);
                devices.replug(shifter);
            } else {
                shifter = devices.plugShifter(QStringLiteral("Other Shifter"));
                devices.setButton(shifter, reverseButton, true);
            }
            QVERIFY(c.connectShifter(car.rig.deviceIndex(shifter)));
            car.tick(6); // past the debounce: the gear reads reverse
            QCOMPARE(c.gear(), -1);
            releaseAndPressAgain();
            break;
        }
        case Hazard::ShifterAnswersInReverse:
            car.shifterButton(1, true); // gear 2
            car.throttle(1.0);
            car.tick();
            QCOMPARE(onWire(kThrottle), 1811);
            devices.loseInput(car.shifter, quorvex::InputDevice::kReacquireAttempts);
            car.tick();
            QVERIFY(!c.isShifterConnected());
            devices.setButton(car.shifter, 1, false);
            devices.setButton(car.shifter, reverseButton, true);
            c.shifter()->poll(); // whoever reads it next finds it answering again
            QVERIFY(c.isShifterConnected());
            car.tick(6);
            QCOMPARE(c.gear(), -1);
            releaseAndPressAgain();
            break;
        case Hazard::ShifterRemapped: {
            car.shifterButton(0, true); // gear 1
            car.throttle(1.0);
            car.tick();
            QCOMPARE(onWire(kThrottle), 1811);
            quorvex::ShifterMapping mapping;
            mapping.buttonIndex[1] = 0; // the held button now means reverse
            mapping.buttonIndex[2] = -1; // and no longer gear 1
            c.setShifterMapping(mapping);
            car.tick();
            QCOMPARE(c.gear(), -1);
            releaseAndPressAgain();
            break;
        }
        case Hazard::MappingRemoved: {
            ButtonMapping light;
            light.buttonIndex = 8;
            light.channel = 5;
            light.mode = quorvex::ButtonMappingMode::Toggle;
            light.outputValue = 2047;
            quorvex::ButtonMappings mappings;
            mappings.mappings = {light};
            c.setButtonMappings(mappings);
            car.wheelButton(8, true);
            QCOMPARE(onWire(5), 2047);
            c.setButtonMappings(quorvex::ButtonMappings());
            car.tick();
            break;
        }
        case Hazard::HelicopterBefore: {
            const QString carProfile = car.rig.profiles().activeProfileId();
            c.stop();
            const int joystick = devices.plugJoystick();
            QVERIFY(c.connectHeliJoystick(car.rig.deviceIndex(joystick)));
            car.rig.profiles().ensureActiveForVehicleType(
                QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
            quorvex::HelicopterConfig heli = c.helicopterConfig();
            heli.arm.enabled = true;
            c.setHelicopterConfig(heli);
            c.start();
            QVERIFY(c.isRunning());
            car.tick();
            QCOMPARE(onWire(4), 173); // disarmed
            c.stop();
            QVERIFY(car.rig.profiles().setActiveProfile(carProfile));
            c.start();
            QVERIFY(c.isRunning());
            car.tick();
            break;
        }
        case Hazard::OtherPedals: {
            const int other = devices.plugPedals(QStringLiteral("Other Pedals"));
            devices.setAxis(other, JoyAxis::Z, 1.0 - 2.0 * 0.7);
            car.tick();
            QVERIFY(c.connectPedals(car.rig.deviceIndex(other)));
            car.tick();
            break;
        }
        case Hazard::OtherWheelBase: {
            const int other = devices.plugWheel(QStringLiteral("Other Wheel"));
            devices.setAxis(other, JoyAxis::X, -1.0);
            car.tick();
            QVERIFY(c.connectWheelBase(car.rig.deviceIndex(other)));
            car.tick();
            break;
        }
        case Hazard::ProfileSwitch: {
            car.tick();
            quorvex::ProfileManager& profiles = car.rig.profiles();
            const QString other = profiles.duplicateProfile(profiles.activeProfileId());
            quorvex::AxisSettings& theirs = profiles.profile(other)->axisSettings;
            theirs.escMode = quorvex::EscMode::Custom;
            theirs.escNeutral = 1500; // the other car's neutral
            QVERIFY(!profiles.setActiveProfile(other));
            car.tick();
            break;
        }
        case Hazard::ReverseToggleFromLastRun: {
            car.wheelButton(3, true);
            QVERIFY(c.isReverseModeActive());
            c.stop();
            QSignalSpy reverseMode(&c, &QuorvexController::reverseModeChanged);
            c.start();
            QVERIFY(c.isRunning());
            QCOMPARE(reverseMode.count(), 1);
            QCOMPARE(reverseMode.first().first().toBool(), false);
            car.throttle(1.0);
            car.tick();
            break;
        }
        case Hazard::StoppedInsideTheTick:
            car.throttle(1.0);
            car.tick();
            QObject::connect(&c, &QuorvexController::reverseModeChanged, &c, [&c] { c.stop(); });
            car.wheelButton(3, true);
            break;
        }

        for (auto it = wire.cbegin(); it != wire.cend(); ++it)
            QCOMPARE(onWire(it.key()), it.value());
        if (stopReason.isEmpty()) {
            QVERIFY(c.isRunning());
            QVERIFY(!spyTexts(errors).join('\n').contains(QStringLiteral("stopped")));
            return;
        }
        // The tick's own thread leaves the stop's completion, and what the
        // user is told, to this one.
        QTRY_VERIFY(!c.isRunning());
        if (stopReason != kPlainStop)
            QTRY_VERIFY(spyTexts(errors).contains(kSafetyText.arg(stopReason)));
        car.tick(2);
        QCOMPARE(sent.count(), sentBeforeStop);
        QTRY_COMPARE(tx.commandTexts().count("STOP"), 1);
        QCOMPARE(tx.rcFrames().size(), sentBeforeStop);
    }

    // A setting that turns the throttle around or lifts one of its caps,
    // changed while a pedal is held: the held pedal stops counting until it
    // is let go, so the channel goes to neutral and not where the driver did
    // not ask; pressed again, it drives as the new setting says. A tighter
    // limit, or a cap lifted under the brake, applies at once.
    void settingChangedUnderAHeldPedal_data()
    {
        heldPedalColumns();
        AxisSettings forward = directPedals();
        forward.reverseButtonIndex = kReverseButton;
        AxisSettings reverse = forward;
        reverse.reverseEnabled = true;
        QTest::newRow("reverse off while reversing") << reverse << forward << Engage::ReverseGear
                                                     << Via::Setter << 0.5 << 0.0 << QList {600, 992, 1382};
        QTest::newRow("reverse off while reversing by the button")
            << reverse << forward << Engage::ReverseButton << Via::Setter << 0.5 << 0.0
            << QList {600, 992, 1382};
        // A switch is refused while driving: the car goes on as it was.
        QTest::newRow("reverse off by a profile switch")
            << reverse << forward << Engage::ReverseGear << Via::ProfileSwitch << 0.5 << 0.0
            << QList {600, 600, 600};
        QTest::newRow("reverse on in the reverse gear")
            << forward << reverse << Engage::ReverseGear << Via::Setter << 0.5 << 0.0
            << QList {1382, 992, 600};
        QTest::newRow("reverse off, braking while reversing")
            << reverse << forward << Engage::ReverseGear << Via::Setter << 0.0 << 0.5
            << QList {992, 992, 636};
        // The car moves from the dead band on, so a light foot is held too.
        QTest::newRow("reverse off while reversing, throttle at 9 %")
            << reverse << forward << Engage::ReverseGear << Via::Setter << 0.09 << 0.0
            << QList {950, 992, 1033};
        QTest::newRow("shifter's reverse moved while reversing, throttle at 9 %")
            << reverse << reverse << Engage::ReverseGear << Via::ShifterReverseMoved << 0.09 << 0.0
            << QList {950, 992, 1033};

        AxisSettings neutralLock = forward;
        neutralLock.gearThrottleLimitEnabled = true;
        QTest::newRow("gear limits off in neutral") << neutralLock << forward << Engage::Nothing
                                                    << Via::Setter << 0.5 << 0.0 << QList {992, 992, 1382};
        QTest::newRow("gear limits off in neutral by a profile switch")
            << neutralLock << forward << Engage::Nothing << Via::ProfileSwitch << 0.5 << 0.0
            << QList {992, 992, 992};
        QTest::newRow("gear limits off in neutral, throttle at 9 %")
            << neutralLock << forward << Engage::Nothing << Via::Setter << 0.09 << 0.0
            << QList {992, 992, 1033};
        QTest::newRow("gear limits off in neutral, braking")
            << neutralLock << forward << Engage::Nothing << Via::Setter << 0.0 << 0.5
            << QList {636, 636, 636};

        AxisSettings pit = forward;
        pit.pitLimiterEnabled = true;
        pit.pitLimiterValue = 1200;
        QTest::newRow("pit limiter off")
            << pit << forward << Engage::Nothing << Via::Setter << 1.0 << 0.0 << QList {1200, 992, 1811};
        QTest::newRow("pit limiter on applies at once")
            << forward << pit << Engage::Nothing << Via::Setter << 1.0 << 0.0 << QList {1811, 1200, 1200};
        AxisSettings pitValue = forward;
        pitValue.pitLimiterValue = 1200;
        QTest::newRow("pit button's mapping removed")
            << pitValue << pitValue << Engage::PitButton << Via::Mappings << 1.0 << 0.0
            << QList {1200, 992, 1811};
    }

    void settingChangedUnderAHeldPedal() { driveThroughAChange(); }

    // A hold takes away only what the change would move under the driver's
    // feet: a shifter change holds the brake only when it turns the car
    // around, and a change that moves nothing holds nothing. A held pedal
    // counts again only once it has been let go, not on one stray reading.
    void carHolds_data()
    {
        heldPedalColumns();
        AxisSettings forward = directPedals();
        AxisSettings reverse = forward;
        reverse.reverseEnabled = true;
        const QList<int> braking {551, 551, 551, 551};
        QTest::newRow("shifter mapping applied unchanged, braking in gear")
            << reverse << reverse << Engage::SecondGear << Via::ShifterMappingApplied << 0.0 << 0.6
            << braking;
        AxisSettings gears = reverse;
        gears.gearThrottleLimitEnabled = true;
        gears.gearThrottleLimitPercent = {100, 50, 100, 100, 100, 100, 100};
        QTest::newRow("shifter remapped to a gear without cap, braking")
            << gears << gears << Engage::SecondGear << Via::ShifterRemapped << 0.0 << 0.6 << braking;
        QTest::newRow("shifter connected again, braking in gear")
            << reverse << reverse << Engage::SecondGear << Via::ShifterConnectedAgain << 0.0 << 0.6
            << braking;
        QTest::newRow("shifter gear detected, braking in neutral")
            << reverse << reverse << Engage::UnmappedButton << Via::ShifterDetected << 0.0 << 0.6 << braking;
        QTest::newRow("shifter answering again, braking in gear")
            << reverse << reverse << Engage::SecondGear << Via::ShifterAnswersAgain << 0.0 << 0.6 << braking;
        QTest::newRow("shifter answering again in a capped gear, throttle")
            << gears << gears << Engage::SecondGear << Via::ShifterAnswersAgain << 1.0 << 0.0
            << QList {1401, 992, 992, 1401};

        QTest::newRow("reverse off while reversing, one stray reading")
            << reverse << forward << Engage::ReverseGear << Via::Setter << 0.5 << 0.0
            << QList {600, 992, 992, 1382};
        QTest::newRow("reverse off while braking in reverse, one stray reading")
            << reverse << forward << Engage::ReverseGear << Via::Setter << 0.0 << 0.5
            << QList {992, 992, 992, 636};
        AxisSettings neutralLock = forward;
        neutralLock.gearThrottleLimitEnabled = true;
        QTest::newRow("gear limits off in neutral, one stray reading")
            << neutralLock << forward << Engage::Nothing << Via::Setter << 0.5 << 0.0
            << QList {992, 992, 992, 1382};
        AxisSettings stuckCheck = forward;
        stuckCheck.stuckThrottleDetectionEnabled = true;
        QTest::newRow("throttle held at the start, one stray reading")
            << stuckCheck << stuckCheck << Engage::Nothing << Via::Nothing << 1.0 << 0.0
            << QList {992, 992, 992, 1811};
    }

    void carHolds() { driveThroughAChange(); }

    // Reverse goes off while reversing with a pedal down, and the pedals
    // then read as listed, one reading a frame (an empty list keeps that
    // pedal where it was). A held pedal counts again only once it has read
    // let go for five frames in a row: fewer, a foot eased off but still
    // moving the car, or low readings scattered among presses (a pedal
    // chattering around the threshold) keep it held. Reverse goes back on
    // before the listed frames: a new hold counts afresh.
    void holdEndsOnlyOnceLetGo_data()
    {
        QTest::addColumn<double>("throttle"); // held through the change
        QTest::addColumn<double>("brake");
        QTest::addColumn<QList<double>>("throttleAfter");
        QTest::addColumn<QList<double>>("brakeAfter");
        QTest::addColumn<QList<int>>("reverseAgain");
        QTest::addColumn<int>("wire"); // CH2 of the last frame

        const QList<double> none;
        const QList<int> once;
        QTest::newRow("throttle let go for four frames")
            << 0.5 << 0.0 << QList {0.0, 0.0, 0.0, 0.0, 0.5} << none << once << 992;
        QTest::newRow("throttle let go for five frames")
            << 0.5 << 0.0 << QList {0.0, 0.0, 0.0, 0.0, 0.0, 0.5} << none << once << 1382;
        QTest::newRow("throttle eased to 5 %, still moving the car")
            << 0.5 << 0.0 << QList {0.05, 0.05, 0.05, 0.05, 0.05, 0.05} << none << once << 992;
        QTest::newRow("throttle chattering around the threshold")
            << 0.5 << 0.0 << QList {0.01, 0.01, 0.06, 0.01, 0.01, 0.06, 0.01, 0.01, 0.06, 0.5} << none << once
            << 992;
        QTest::newRow("a new hold after one that ended, one stray reading")
            << 0.5 << 0.0 << QList {0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.0, 0.5} << none << QList {6} << 992;
        QTest::newRow("brake let go for four frames")
            << 0.0 << 0.5 << none << QList {0.0, 0.0, 0.0, 0.0, 0.5} << once << 992;
        QTest::newRow("brake let go for five frames")
            << 0.0 << 0.5 << none << QList {0.0, 0.0, 0.0, 0.0, 0.0, 0.5} << once << 636;
        // The brake counts from 10 %, where it starts to brake the car.
        QTest::newRow("brake held at 15 %")
            << 0.0 << 0.15 << none << QList {0.15, 0.15, 0.15, 0.15, 0.15, 0.15} << once << 992;
        QTest::newRow("throttle pressed on a held brake")
            << 0.0 << 0.5 << QList {0.5, 0.5, 0.5} << none << once << 992;
    }

    void holdEndsOnlyOnceLetGo()
    {
        QFETCH(double, throttle);
        QFETCH(double, brake);
        QFETCH(QList<double>, throttleAfter);
        QFETCH(QList<double>, brakeAfter);
        QFETCH(QList<int>, reverseAgain);
        QFETCH(int, wire);

        AxisSettings reverse = directPedals();
        reverse.reverseEnabled = true;
        AxisSettings forward = reverse;
        forward.reverseEnabled = false;
        HeldPedals run(reverse);
        Car& car = run.car;
        QVERIFY(car.ok);
        car.shifterButton(7, true); // reverse, in the default shifter mapping
        car.throttle(throttle);
        car.brake(brake);
        car.tick(2);
        car.c().setAxisSettings(forward);
        QCOMPARE(car.c().heldPedals().throttle, throttle > 0.0);
        QCOMPARE(car.c().heldPedals().brake, brake > 0.0);

        bool reversing = false;
        for (int i = 0; i < std::max(throttleAfter.size(), brakeAfter.size()); ++i) {
            if (reverseAgain.contains(i)) {
                reversing = !reversing;
                car.c().setAxisSettings(reversing ? reverse : forward);
            }
            if (i < throttleAfter.size())
                car.throttle(throttleAfter.at(i));
            if (i < brakeAfter.size())
                car.brake(brakeAfter.at(i));
            car.tick();
        }
        QCOMPARE(run.onWire(), wire);
        QCOMPARE(car.c().heldPedals().throttle || car.c().heldPedals().brake, wire == 992);
    }

private:
    static void heldPedalColumns()
    {
        QTest::addColumn<AxisSettings>("before");
        QTest::addColumn<AxisSettings>("after"); // for Via::Setter and Via::ProfileSwitch
        QTest::addColumn<Engage>("engage");
        QTest::addColumn<Via>("via");
        QTest::addColumn<double>("throttle"); // held through the change, 0 .. 1
        QTest::addColumn<double>("brake");
        // CH2 driving, after the change, (when given) after one stray reading
        // of both pedals let go, and after letting go and pressing again.
        QTest::addColumn<QList<int>>("wire");
    }

    void driveThroughAChange()
    {
        QFETCH(AxisSettings, before);
        QFETCH(AxisSettings, after);
        QFETCH(Engage, engage);
        QFETCH(Via, via);
        QFETCH(double, throttle);
        QFETCH(double, brake);
        QFETCH(QList<int>, wire);

        HeldPedals run(before);
        Car& car = run.car;
        QVERIFY(car.ok);
        QuorvexController& c = car.c();
        auto& devices = car.rig.devices();
        auto press = [&] {
            car.throttle(throttle);
            car.brake(brake);
        };

        switch (engage) {
        case Engage::Nothing:
            break;
        case Engage::ReverseGear:
            car.shifterButton(7, true); // of the default shifter mapping
            break;
        case Engage::SecondGear:
            car.shifterButton(1, true);
            break;
        case Engage::UnmappedButton:
            car.shifterButton(12, true); // no position's: neutral
            break;
        case Engage::ReverseButton:
            car.wheelButton(kReverseButton, true);
            break;
        case Engage::PitButton: {
            ButtonMapping pitButton;
            pitButton.buttonIndex = kPitButton;
            pitButton.channel = 6;
            pitButton.activatesPitLimiter = true;
            quorvex::ButtonMappings mappings;
            mappings.mappings = {pitButton};
            c.setButtonMappings(mappings);
            car.wheelButton(kPitButton, true);
            break;
        }
        }
        press();
        car.tick(2);
        QCOMPARE(run.onWire(), wire.at(0));

        switch (via) {
        case Via::Nothing:
            break;
        case Via::Setter:
            c.setAxisSettings(after);
            break;
        case Via::ProfileSwitch: {
            quorvex::ProfileManager& profiles = car.rig.profiles();
            const QString other = profiles.duplicateProfile(profiles.activeProfileId());
            profiles.profile(other)->axisSettings = after;
            QVERIFY(!profiles.setActiveProfile(other));
            break;
        }
        case Via::Mappings:
            c.setButtonMappings(quorvex::ButtonMappings());
            break;
        case Via::ShifterMappingApplied:
            c.setShifterMapping(c.shifterMapping());
            break;
        case Via::ShifterRemapped: {
            quorvex::ShifterMapping mapping = c.shifterMapping();
            std::swap(mapping.buttonIndex[2], mapping.buttonIndex[3]);
            c.setShifterMapping(mapping);
            break;
        }
        case Via::ShifterReverseMoved: {
            quorvex::ShifterMapping mapping = c.shifterMapping();
            mapping.buttonIndex[1] = 12;
            c.setShifterMapping(mapping);
            break;
        }
        case Via::ShifterConnectedAgain:
            QVERIFY(c.connectShifter(car.rig.deviceIndex(car.shifter)));
            break;
        case Via::ShifterDetected: {
            QSignalSpy detected(&c, &QuorvexController::shifterDetectionResult);
            c.startShifterDetection(2); // gear 1
            QTRY_COMPARE(detected.count(), 1);
            QCOMPARE(detected.first().at(2).toBool(), true);
            break;
        }
        case Via::ShifterAnswersAgain:
            devices.loseInput(car.shifter, quorvex::InputDevice::kReacquireAttempts);
            car.tick();
            QVERIFY(!c.isShifterConnected());
            car.tick(2);
            // Whoever reads the shifter next finds it answering again.
            c.shifter()->poll();
            QVERIFY(c.isShifterConnected());
            break;
        }
        car.tick(6); // past the shifter buttons' debounce
        if (via == Via::ShifterRemapped || via == Via::ShifterDetected)
            QCOMPARE(c.gear(), 1);
        if (via == Via::ShifterReverseMoved)
            QCOMPARE(c.gear(), 0);
        QCOMPARE(run.onWire(), wire.at(1));

        if (wire.size() > 3) {
            car.throttle(0.0);
            car.brake(0.0);
            car.tick();
            press();
            car.tick();
            QCOMPARE(run.onWire(), wire.at(2));
        }
        car.letGo();
        press();
        car.tick();
        QCOMPARE(run.onWire(), wire.last());
        QVERIFY(c.isRunning());
        const QStringList lost {QStringLiteral("Shifter disconnected")};
        QCOMPARE(spyTexts(run.errors), via == Via::ShifterAnswersAgain ? lost : QStringList());
    }
};

VELT_TEST_MAIN(TestCarShaping)
#include "tst_carshaping.moc"
