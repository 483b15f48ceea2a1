// A profile that holds an output range the frame cannot fly (a centred
// axis off its centre, a pedal's range upside down), however it came: a
// file at start-up, a file made active, a client's import. It is kept as it
// is, loading it says so, and no start (the window's, a client's, the
// automatic one) sends a frame with it; a range narrowed round the centre
// flies.

#include "support/testmain.h"

#include "api/wstransmissionhandler.h"
#include "controller/quorvexcontroller.h"
#include "link/crsfprotocol.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/profilearrival.h"
#include "support/spytexts.h"
#include "support/transmittersimulator.h"

#include <QSignalSpy>

using quorvex::AxisConfig;
using quorvex::Profile;
using quorvex::QuorvexController;
using velt::test::Came;
using velt::test::ControllerRig;
using velt::test::spyTexts;

namespace {

// The ways a start can be asked for: at the controller itself, through the client's handler, or by
// switching automatic start on.
enum class Tried { Start, ApiStart, AutoStart };

// Which stored range a row's profile holds.
enum class Stored {
    // The helicopter ranges have to stay in front, because helicopterRow() tells them by position.
    RollOffCentre, // 0 .. 0.1
    RudderOffCentre, // 0.3 .. 0.9
    RollNarrowed, // 0.25 .. 0.75
    SteeringOffCentre, // 0.2 .. 1
    SteeringNarrowed, // 0.3 .. 0.7
    SteeringTurnedRound, // 1 .. 0, an inverted steering
    ThrottleUpsideDown, // 0.8 .. 0.2
    ThrottleEndsEqual, // 0.5 .. 0.5
};

// RollNarrowed is at position 2, so the count is 3. A new helicopter range goes before it, or this
// constant has to name the new last one.
constexpr int kHeliCount = int(Stored::RollNarrowed) + 1; // the first three are helicopter profiles

bool helicopterRow(Stored stored)
{
    return int(stored) < kHeliCount;
}

// Writes the fields without a check, so that ranges which a start refuses can be stored too.
void setRange(AxisConfig& axis, float minOutput, float maxOutput)
{
    axis.minOutput = minOutput;
    axis.maxOutput = maxOutput;
}

// Builds a fresh profile and changes one axis range in it, so that a refusal can be traced to that
// range. A helicopter row also needs its vehicle type.
Profile storedProfile(Stored stored)
{
    Profile p = Profile::create(QStringLiteral("Stored"));
    if (helicopterRow(stored)) {
        p.vehicleType = QStringLiteral("rc_helicopter");
        // Nothing but the range keeps it on the ground.
        p.helicopterConfig.armAtIdle = false;
        p.helicopterConfig.dualRates.enabled = false;
    }
    // References into the profile returned below, so each case edits that profile and not a copy.
    auto& heli = p.helicopterConfig;
    auto& car = p.axisSettings;
    switch (stored) {
    case Stored::RollOffCentre:
        setRange(heli.rollConfig, 0.0f, 0.1f);
        break;
    case Stored::RudderOffCentre:
        setRange(heli.rudderConfig, 0.3f, 0.9f);
        break;
    case Stored::RollNarrowed:
        setRange(heli.rollConfig, 0.25f, 0.75f);
        break;
    case Stored::SteeringOffCentre:
        setRange(car.steering, 0.2f, 1.0f);
        break;
    case Stored::SteeringNarrowed:
        setRange(car.steering, 0.3f, 0.7f);
        break;
    case Stored::SteeringTurnedRound:
        setRange(car.steering, 1.0f, 0.0f);
        break;
    case Stored::ThrottleUpsideDown:
        setRange(car.throttle, 0.8f, 0.2f);
        break;
    case Stored::ThrottleEndsEqual:
        setRange(car.throttle, 0.5f, 0.5f);
        break;
    }
    return p;
}

quorvex::ControllerTiming tickedTiming()
{
    quorvex::ControllerTiming t = ControllerRig::fastTiming();
    // An hour between transmissions keeps the timer from sending during a test. Frames then come
    // from rig.tick() and can be counted.
    t.transmitIntervalMs = 3600 * 1000;
    return t;
}

// The active profile's vehicle with its controllers connected, sticks and
// wheel centred, pedals and lever released, and the transmitter.
bool connectVehicle(ControllerRig& rig)
{
    // The mode follows the active profile, so the stored profile has to have arrived before this
    // is called.
    QuorvexController& c = rig.controller();
    auto& devices = rig.devices();
    if (c.isHelicopterMode()) {
        const int joystick = devices.plugJoystick();
        const int lever = devices.plugJoystick(QStringLiteral("Virtual Throttle"));
        const int pedals = devices.plugJoystick(QStringLiteral("Virtual Rudder"));
        // Set before connecting, so the first value read from the lever is already the released
        // one.
        devices.setRawAxis(lever, 5, -1.0);
        return rig.connectTransmitter() && c.connectHeliJoystick(rig.deviceIndex(joystick))
            && c.connectHeliThrottle(rig.deviceIndex(lever)) && c.connectHeliPedals(rig.deviceIndex(pedals));
    }
    const int wheel = devices.plugWheel();
    const int pedals = devices.plugPedals();
    return rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(wheel))
        && c.connectPedals(rig.deviceIndex(pedals));
}

// Starts as `tried` says; a client's start is answered with the refusal.
void tryToStart(QuorvexController& c, Tried tried, const QString& refusal)
{
    // A failed QCOMPARE leaves only this helper, so the caller has to check currentTestFailed()
    // itself.
    switch (tried) {
    case Tried::Start:
        c.start();
        return;
    case Tried::ApiStart: {
        quorvex::WsTransmissionHandler api(&c, nullptr);
        // A refused client gets the same text that errorOccurred carries, so it reads the same
        // reason as the window.
        QCOMPARE(api.handleEvent(QStringLiteral("action_start"), {}),
            refusal.isEmpty()
                ? QJsonObject({{"event", "action_start"}, {"success", true}})
                : QJsonObject({{"event", "action_start"}, {"success", false}, {"message", refusal}}));
        return;
    }
    case Tried::AutoStart:
        // Switching the setting on with everything connected is the trigger itself; nothing else
        // asks for a start in these rows.
        c.setAutoStartEnabled(true);
        return;
    }
}

// Picks the axis that storedProfile() changed for the same value. The two switches have to agree,
// or the test would compare an axis that was left alone.
const AxisConfig& storedAxis(const Profile& p, Stored stored)
{
    switch (stored) {
    case Stored::RollOffCentre:
    case Stored::RollNarrowed:
        return p.helicopterConfig.rollConfig;
    case Stored::RudderOffCentre:
        return p.helicopterConfig.rudderConfig;
    case Stored::ThrottleUpsideDown:
    case Stored::ThrottleEndsEqual:
        return p.axisSettings.throttle;
    // The steering values share this branch. A new value for another axis would land here without
    // notice, so it needs its own case.
    default:
        return p.axisSettings.steering;
    }
}

} // namespace

class TestStoredRanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startWithAStoredRange_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<Came>("came");
        QTest::addColumn<Tried>("tried");
        QTest::addColumn<QString>("fault"); // empty: it flies

        // A centred axis needs ends that add up to 100%. Roll 0 and 0.1 give 10%, rudder 0.3 and
        // 0.9 give 120%, steering 0.2 and 1 give 120%. Narrowed ranges such as 0.25 and 0.75 give
        // 100% and pass.
        const QString rollOff =
            "The roll's output range (0% to 10%) must rest at its centre: its two ends must add up to 100%.";
        const QString rudderOff = "The rudder's output range (30% to 90%) must rest at its centre: its two "
                                  "ends must add up to 100%.";
        const QString steeringOff = "The steering's output range (20% to 100%) must rest at its centre: its "
                                    "two ends must add up to 100%.";
        // For the throttle only the order counts: 80% above 20% is refused, while 50% and 50% pass
        // because the minimum is not above the maximum.
        const QString throttleUp = "The throttle's Min Output (80%) must not be above its Max Output (20%).";

        // The off-centre roll and the off-centre steering each go through the three arrivals and
        // the three starts once, in different pairs, which covers six of the nine combinations.
        QTest::newRow("roll 0..0.1, file at start-up, Start")
            << Stored::RollOffCentre << Came::FileAtStartUp << Tried::Start << rollOff;
        QTest::newRow("roll 0..0.1, file made active, the client's Start")
            << Stored::RollOffCentre << Came::FileMadeActive << Tried::ApiStart << rollOff;
        QTest::newRow("roll 0..0.1, client's import, automatic start")
            << Stored::RollOffCentre << Came::ClientImport << Tried::AutoStart << rollOff;
        QTest::newRow("rudder 0.3..0.9, client's import, Start")
            << Stored::RudderOffCentre << Came::ClientImport << Tried::Start << rudderOff;
        QTest::newRow("roll narrowed round its centre, file made active, Start")
            << Stored::RollNarrowed << Came::FileMadeActive << Tried::Start << QString();
        QTest::newRow("steering 0.2..1, file at start-up, the client's Start")
            << Stored::SteeringOffCentre << Came::FileAtStartUp << Tried::ApiStart << steeringOff;
        QTest::newRow("steering 0.2..1, file made active, automatic start")
            << Stored::SteeringOffCentre << Came::FileMadeActive << Tried::AutoStart << steeringOff;
        QTest::newRow("steering 0.2..1, client's import, Start")
            << Stored::SteeringOffCentre << Came::ClientImport << Tried::Start << steeringOff;
        QTest::newRow("steering narrowed round its centre, client's import, the client's Start")
            << Stored::SteeringNarrowed << Came::ClientImport << Tried::ApiStart << QString();
        // 1 and 0 add up to 100% as well, so an inverted steering flies, whereas a throttle turned
        // round is refused.
        QTest::newRow("steering turned round, file at start-up, Start")
            << Stored::SteeringTurnedRound << Came::FileAtStartUp << Tried::Start << QString();
        QTest::newRow("throttle upside down, file at start-up, Start")
            << Stored::ThrottleUpsideDown << Came::FileAtStartUp << Tried::Start << throttleUp;
        QTest::newRow("throttle upside down, client's import, the client's Start")
            << Stored::ThrottleUpsideDown << Came::ClientImport << Tried::ApiStart << throttleUp;
        QTest::newRow("throttle with equal ends, file made active, Start")
            << Stored::ThrottleEndsEqual << Came::FileMadeActive << Tried::Start << QString();
    }

    void startWithAStoredRange()
    {
        QFETCH(Stored, stored);
        QFETCH(Came, came);
        QFETCH(Tried, tried);
        QFETCH(QString, fault);
        const bool helicopter = helicopterRow(stored);
        const Profile profile = storedProfile(stored);

        ControllerRig rig(tickedTiming());
        if (came == Came::FileAtStartUp)
            velt::test::writeStartUpProfile(profile);
        // The start-up file has to be written before this first use of the controller, which must
        // come up with that profile active.
        QuorvexController& c = rig.controller();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        QString importMessage;
        QVERIFY(velt::test::arrive(c, came, profile, &importMessage));
        QCOMPARE(c.profileManager()->activeProfileName(), QStringLiteral("Stored"));
        QCOMPARE(c.isHelicopterMode(), helicopter);

        // Loading it says so, and what it takes to fly.
        const QString vehicle = helicopter ? QStringLiteral("helicopter") : QStringLiteral("car");
        const QString notice = fault.isEmpty()
            ? QString()
            : fault + QStringLiteral(" The %1 does not start until it is changed.").arg(vehicle);
        // Only an import hands the notice back to its caller; for the other arrivals the message
        // must stay empty.
        QCOMPARE(importMessage, came == Came::ClientImport ? notice : QString());
        // An import and a file made active also raise the notice as an error, with the profile's
        // name in front. For a start-up file none is expected here, as the spy is attached only
        // after the controller exists.
        QCOMPARE(spyTexts(errors),
            came == Came::FileAtStartUp || notice.isEmpty()
                ? QStringList()
                : QStringList {QStringLiteral("“Stored”: ") + notice});
        // Drops the notice, so that the list later holds only what the connections and the start
        // raise.
        errors.clear();

        QVERIFY(connectVehicle(rig));
        // Read once, as by the time anyone presses Start.
        QSignalSpy read(&c, &QuorvexController::inputChanged);
        QVERIFY(read.wait());
        // The advice depends on the broken rule. An upside-down throttle is told to change its two
        // values, an off-centre axis to use its full range, and the page named depends on the
        // vehicle.
        const QString mend = !fault.isEmpty() && stored == Stored::ThrottleUpsideDown
            ? QStringLiteral(" Change them in Axis Configuration before starting transmission.")
            : QStringLiteral(" Use its full range in %1 before starting transmission.")
                  .arg(helicopter ? QStringLiteral("Channel Mapping") : QStringLiteral("Axis Configuration"));
        const QString refusal = fault.isEmpty() ? QString() : fault + mend;
        tryToStart(c, tried, refusal);
        if (QTest::currentTestFailed())
            return;

        // Kept as it came, in use and in its file.
        const AxisConfig& kept = storedAxis(profile, stored);
        const AxisConfig& inFile = storedAxis(rig.savedProfile(), stored);
        QCOMPARE(inFile.minOutput, kept.minOutput);
        QCOMPARE(inFile.maxOutput, kept.maxOutput);

        if (!fault.isEmpty()) {
            // The refusal begins with the same fault as the notice but ends in the advice. Exactly
            // one is expected.
            QCOMPARE(spyTexts(errors), QStringList {refusal});
            QVERIFY(!c.isRunning());
            // Checked at both ends: the controller counted no frame, and the simulated transmitter
            // received none.
            QCOMPARE(c.frameCount(), 0u);
            QVERIFY(rig.transmitter().rcFrames().isEmpty());
            return;
        }
        QVERIFY2(spyTexts(errors).isEmpty(), qPrintable(spyTexts(errors).join(QLatin1Char('|'))));
        QVERIFY(c.isRunning());
        // The timer is stretched to an hour, so the frames are driven by hand.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
        // The stick or the wheel at rest sends the centre.
        QCOMPARE(c.channelValue(0),
            helicopter ? quorvex::CrsfProtocol::floatToCrsfBipolar(0.0f)
                       : quorvex::CrsfProtocol::floatToChannel(0.0f));
    }
};

VELT_TEST_MAIN(TestStoredRanges)
#include "tst_storedranges.moc"
