/*
 * Checks how InputDevice finds a working force feedback binding on a simulated wheel and what it
 * then sends to it. A Bench plugs the wheel into a virtual backend, opens it and reads back the
 * call log, the effect records and the wheel's own settings. A rule or a planned failure makes the
 * backend refuse chosen calls, which drives the device through its fallbacks. Creating the
 * constant force also takes exclusive access and starts the spring; checks and test forces, by
 * contrast, have to leave the wheel's centring and gain alone.
 */
#include "support/testmain.h"

#include "link/inputdevice.h"
#include "support/virtualcontrollers.h"

#include <cmath>
#include <limits>

using namespace quorvex;
using velt::test::VirtualControllers;
using Call = VirtualGameControllerBackend::Call;
using EffectRecord = VirtualGameControllerBackend::EffectRecord;

namespace {

// Which effects the simulated driver accepts. The data tables carry these as int, and
// creationTrail() casts them back.
enum Rule { AnyActuator, NoOffsets, OnlyBothAxes, NothingWorks };

// Turns a case into the function the backend asks about a new effect. AnyActuator yields an empty
// function, so no extra refusal applies and the backend's own behaviour decides.
VirtualGameControllerBackend::EffectRule makeRule(Rule rule)
{
    switch (rule) {
    case NoOffsets:
        return [](JoyEffectType, const JoyEffectDesc& d) {
            // Refuses addressing by object offset and accepts addressing by id.
            return (d.flags & joyeffect::ObjectOffsets) ? joyresult::InvalidParameter : joyresult::Ok;
        };
    case OnlyBothAxes:
        return [](JoyEffectType, const JoyEffectDesc& d) {
            // The && binds before the ?:, so both conditions must hold for Ok: two axes and
            // offsets. One axis by offset, or two axes by id, gives Fail.
            return d.axisCount == 2 && (d.flags & joyeffect::ObjectOffsets) ? joyresult::Ok : joyresult::Fail;
        };
    case NothingWorks:
        return [](JoyEffectType, const JoyEffectDesc&) { return joyresult::Fail; };
    case AnyActuator:
        break;
    }
    return nullptr;
}

// A wheel with force feedback on the given axes, opened by a fresh device.
struct Bench {
    // Plugs the wheel in but does not open it, so a test can first set up refusals. An empty list
    // means a wheel without actuators, not the default X.
    explicit Bench(QList<JoyAxis> actuators = {JoyAxis::X}, bool forceFeedback = true)
    {
        VirtualControllerSpec spec;
        spec.instanceName = QStringLiteral("Test Wheel");
        spec.forceFeedback = forceFeedback;
        spec.ffActuators = actuators;
        wheel = rig.plug(spec);
    }
    bool open()
    {
        // The log is cleared after opening, so a test sees just the calls it caused itself.
        const bool ok = device.open(0);
        rig.clearCallLog(wheel);
        return ok;
    }
    QList<EffectRecord> effects() const { return rig.backend().effects(wheel); }
    // Searches from the back, because released effects stay in the records and an older one of the
    // same type may come first. Without a match it returns a default record.
    EffectRecord last(JoyEffectType type) const
    {
        // A local copy, since both iterators have to belong to the same list and effects() returns
        // a new one on every call.
        const QList<EffectRecord> all = effects();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->type == type)
                return *it;
        }
        return {};
    }

    // Declared before the device, so the rig is built first and destroyed last.
    VirtualControllers rig;
    InputDevice device;
    int wheel = -1;
};

} // namespace

class TestWheelForceFeedback : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void creationTrail_data()
    {
        // A trail reads from left to right: access level (bg, fg), number of axes and their
        // offsets, then each binding tried with its result, and at the end the one that worked.
        // "enum0/id=0x00000000" means the first listed actuator, addressed by id, was accepted.
        QTest::addColumn<QList<int>>("actuators"); // JoyAxis values
        QTest::addColumn<bool>("refuseBackground");
        QTest::addColumn<bool>("refuseForeground");
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("trail");
        QTest::addColumn<int>("result");
        const QList<int> x {int(JoyAxis::X)};
        const int fail = joyresult::Fail;
        QTest::newRow("a wheel that works at once")
            << x << false << false << int(AnyActuator)
            << "bg axes=1 ofs=[0,0]  X/offset=0x00000000  OK via bg/X/offset" << 0;
        // The fixed guess X fails because the only actuator sits at offset 4; the first listed
        // actuator is tried next and works.
        QTest::newRow("actuator not at X")
            << QList<int> {int(JoyAxis::Y)} << false << false << int(AnyActuator)
            << "bg axes=1 ofs=[4,0]  X/offset=0x80070057  enum0/offset=0x00000000  OK via bg/enum0/offset"
            << 0;
        QTest::newRow("offsets refused, ids work")
            << x << false << false << int(NoOffsets)
            << "bg axes=1 ofs=[0,0]  X/offset=0x80070057  enum0/offset=0x80070057  enum0/id=0x00000000  "
               "OK via bg/enum0/id"
            << 0;
        // Three bindings with a single axis fail before both axes are tried together, so "enum2"
        // appears last.
        QTest::newRow("two actuators, only both together")
            << QList<int> {int(JoyAxis::X), int(JoyAxis::Y)} << false << false << int(OnlyBothAxes)
            << "bg axes=2 ofs=[0,4]  X/offset=0x80004005  enum0/offset=0x80004005  enum0/id=0x80004005  "
               "enum2/offset=0x00000000  OK via bg/enum2/offset"
            << 0;
        // With nothing to bind to, no effect is tried at either level.
        QTest::newRow("no actuator") << QList<int>() << false << false << int(AnyActuator)
                                     << "bg:noaxis  fg:noaxis" << fail;
        QTest::newRow("held exclusively by another program")
            << x << true << true << int(AnyActuator) << "acq:bg=0x80070005  acq:fg=0x80070005" << fail;
        // A refused background level is not the end: the same search starts again in the
        // foreground.
        QTest::newRow("only the foreground is free")
            << x << true << false << int(AnyActuator)
            << "acq:bg=0x80070005  fg axes=1 ofs=[0,0]  X/offset=0x00000000  OK via fg/X/offset" << 0;
        // Three bindings fail at each of two levels. "enum2" is missing, as there is just one
        // actuator and no pair to try.
        QTest::newRow("no binding at either level")
            << x << false << false << int(NothingWorks)
            << "bg axes=1 ofs=[0,0]  X/offset=0x80004005  enum0/offset=0x80004005  enum0/id=0x80004005  "
               "fg axes=1 ofs=[0,0]  X/offset=0x80004005  enum0/offset=0x80004005  enum0/id=0x80004005"
            << fail;
    }
    void creationTrail()
    {
        QFETCH(QList<int>, actuators);
        QFETCH(bool, refuseBackground);
        QFETCH(bool, refuseForeground);
        QFETCH(int, rule);
        QFETCH(QString, trail);
        QFETCH(int, result);
        QList<JoyAxis> axes;
        for (int a : actuators)
            axes << JoyAxis(a);
        Bench b(axes);
        QVERIFY(b.open());
        // Set after opening, so the refusal meets the effect creation and not the open.
        b.rig.refuseExclusive(b.wheel, refuseBackground, refuseForeground);
        b.rig.backend().setEffectRule(b.wheel, makeRule(Rule(rule)));

        // Qt Test fails the test if this message does not come, so the line checks the logged
        // trail and does not merely silence it.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[FFB] Test Wheel ") + trail));
        QCOMPARE(b.device.createConstantForceEffect(), result == 0);
        QCOMPARE(b.device.ffbDiagnostic(), trail);
        QCOMPARE(b.device.lastEffectResult(), result);
        QCOMPARE(b.device.isExclusive(), result == 0);
        // Holds after a failure too: the search gives the wheel up to change its access level and
        // has to take it back.
        QVERIFY(b.rig.backend().isAcquired(b.wheel));
        const uint32_t level = b.rig.backend().cooperativeLevel(b.wheel);
        if (result == 0) {
            QVERIFY(level & joycoop::Exclusive);
            // The wheel's own centring is off and the spring plays instead.
            QVERIFY(!b.rig.backend().autoCenter(b.wheel));
            const EffectRecord spring = b.last(JoyEffectType::Spring);
            QVERIFY(spring.playing);
            // The default spring strength of 0.5 on a scale of 10000.
            QCOMPARE(spring.desc.gain, 5000u);
            // The spring uses the binding that worked for the constant force.
            const EffectRecord constant = b.last(JoyEffectType::ConstantForce);
            QCOMPARE(spring.desc.flags, constant.desc.flags);
            QCOMPARE(spring.desc.axisCount, constant.desc.axisCount);
            QCOMPARE(spring.desc.axes[0], constant.desc.axes[0]);
            // Created but not started; it begins to play with the first force that is set.
            QVERIFY(!constant.playing);
        } else {
            // Back to shared access, so the wheel still steers.
            QCOMPARE(level, joycoop::Background | joycoop::NonExclusive);
            // No effect was started on the way, not even for a moment while the bindings were
            // tried.
            QCOMPARE(b.rig.callLog(b.wheel, QStringLiteral("start")), QStringList());
        }
    }

    void effectDescription()
    {
        Bench b({JoyAxis::X, JoyAxis::Y});
        QVERIFY(b.open());
        // Forces the binding with two axes, so that the second entries of axes and directions are
        // in use and can be checked.
        b.rig.backend().setEffectRule(b.wheel, makeRule(OnlyBothAxes));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\]")));
        QVERIFY(b.device.createConstantForceEffect());
        for (JoyEffectType type : {JoyEffectType::ConstantForce, JoyEffectType::Spring}) {
            const JoyEffectDesc d = b.last(type).desc;
            QCOMPARE(d.flags, joyeffect::ObjectOffsets | joyeffect::Cartesian);
            // A constant force ends on its own unless renewed: a stalled
            // program must not leave the wheel pulling.
            QCOMPARE(d.durationUs, type == JoyEffectType::ConstantForce ? 750000u : joyeffect::Infinite);
            QCOMPARE(d.axisCount, 2);
            QCOMPARE(d.axes[0], 0u);
            QCOMPARE(d.axes[1], 4u);
            // The direction (1, 0) points along the first axis; the second is part of the binding
            // but takes no share of the force.
            QCOMPARE(d.directions[0], 1);
            QCOMPARE(d.directions[1], 0);
            QCOMPARE(d.startDelayUs, 0u);
        }
        const EffectRecord constant = b.last(JoyEffectType::ConstantForce);
        // Creating the effect must not move the wheel; the force comes with a later update.
        QCOMPARE(constant.desc.magnitude, 0);
        // A constant force is set through its magnitude at full gain. The spring below works the
        // other way round: its coefficients stay at full and its gain carries the strength.
        QCOMPARE(constant.desc.gain, 10000u);
        const JoyCondition c = b.last(JoyEffectType::Spring).desc.condition;
        QCOMPARE(c.offset, 0);
        QCOMPARE(c.positiveCoefficient, 10000);
        QCOMPARE(c.negativeCoefficient, 10000);
        QCOMPARE(c.positiveSaturation, 10000u);
        QCOMPARE(c.negativeSaturation, 10000u);
        QCOMPARE(c.deadBand, 0);
    }

    void constantForceMagnitudes_data()
    {
        QTest::addColumn<float>("force");
        QTest::addColumn<int>("magnitude");
        QTest::newRow("beyond full") << 1.5f << 10000;
        // -0.33333 times 10000 is -3333.3, which becomes -3333; rounding down would give -3334 and
        // make left and right differ.
        QTest::newRow("a third, truncated toward zero") << -0.33333f << -3333;
        QTest::newRow("half") << 0.5f << 5000;
        QTest::newRow("beyond full, negative") << -2.0f << -10000;
        QTest::newRow("none") << 0.0f << 0;
        // Comparisons with NaN are false, so limiting to the range does not catch it, and
        // converting it to an integer is undefined in C++. It needs a case of its own.
        QTest::newRow("not a number plays nothing") << std::numeric_limits<float>::quiet_NaN() << 0;
    }
    void constantForceMagnitudes()
    {
        QFETCH(float, force);
        QFETCH(int, magnitude);
        Bench b;
        QVERIFY(b.open());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\]")));
        // Clearing the log after this call keeps the calls of the creation out of the comparison.
        QVERIFY(b.device.setConstantForce(0.1f)); // creates the effect
        b.rig.clearCallLog(b.wheel);
        QVERIFY(b.device.setConstantForce(force));
        // Once the effect exists, a tick is one parameter update that also starts it.
        QCOMPARE(b.rig.callLog(b.wheel),
            QStringList({QStringLiteral("params constant magnitude=%1 start").arg(magnitude)}));
        QCOMPARE(b.last(JoyEffectType::ConstantForce).desc.magnitude, magnitude);
        QVERIFY(b.last(JoyEffectType::ConstantForce).playing);
    }

    void constantForceFailures()
    {
        Bench b;
        // Returns false before anything is created, so no trail is logged and none is expected
        // here.
        QVERIFY(!b.device.setConstantForce(0.5f)); // nothing open
        QVERIFY(b.open());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\]")));
        QVERIFY(b.device.setConstantForce(0.5f));

        // A failed update leaves the force not playing; the next tick tries again.
        b.rig.backend().failNext(b.wheel, Call::SetParameters, joyresult::InputLost, 1);
        QVERIFY(!b.device.setConstantForce(0.25f));
        // After the failed update the force counts as not playing, so the stop does not reach the
        // wheel.
        b.device.stopConstantForce(); // nothing to stop
        QCOMPARE(b.rig.callLog(b.wheel, QStringLiteral("stop")), QStringList());
        QVERIFY(b.device.setConstantForce(0.25f));
        b.device.stopConstantForce();
        b.device.stopConstantForce();
        // Two stops, one call: the second finds the force already stopped.
        QCOMPARE(b.rig.callLog(b.wheel, QStringLiteral("stop")), QStringList({"stop constant"}));
        QVERIFY(!b.last(JoyEffectType::ConstantForce).playing);
    }

    void failedCreationIsRetriedOnEveryTick()
    {
        Bench b(QList<JoyAxis> {}); // force feedback, but no actuator
        QVERIFY(b.open());
        for (int i = 0; i < 3; ++i) {
            // Expected anew for every tick, which proves that each one makes a full attempt and
            // logs it.
            QTest::ignoreMessage(QtWarningMsg, "[FFB] Test Wheel bg:noaxis  fg:noaxis");
            QVERIFY(!b.device.setConstantForce(0.5f));
        }
        // Three requests for exclusive access for three ticks: a failure is not remembered, so a
        // wheel that becomes free is picked up by the next tick.
        QCOMPARE(b.rig.callLog(b.wheel, QStringLiteral("coop bg-excl")).size(), 3);
        QCOMPARE(b.device.lastEffectResult(), int32_t(joyresult::Fail));
    }

    void withoutForceFeedbackNothingHappens()
    {
        Bench b({}, false);
        QVERIFY(b.open());
        QVERIFY(!b.device.supportsForceFeedback());
        QVERIFY(!b.device.setConstantForce(0.5f));
        QVERIFY(!b.device.startCenteringSpring(0.5f));
        QVERIFY(!b.device.createConstantForceEffect());
        b.device.stopConstantForce();
        b.device.stopCenteringSpring();
        // The refusals happen before the wheel is asked for anything, so not even its access level
        // is touched.
        QCOMPARE(b.rig.callLog(b.wheel), QStringList());
    }

    void centeringSpring_data()
    {
        // The strength is limited to 0 to 1, kept in that form, and multiplied by 10000 for the
        // gain: 2.0 is stored as 1.0 and gives 10000. A negative value or NaN counts as 0, and the
        // spring still plays with gain 0.
        QTest::addColumn<float>("strength");
        QTest::addColumn<float>("stored");
        QTest::addColumn<uint>("gain");
        QTest::newRow("beyond full") << 2.0f << 1.0f << 10000u;
        QTest::newRow("negative still starts") << -1.0f << 0.0f << 0u;
        QTest::newRow("a quarter") << 0.25f << 0.25f << 2500u;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0.0f << 0u;
    }
    void centeringSpring()
    {
        QFETCH(float, strength);
        QFETCH(float, stored);
        QFETCH(uint, gain);
        // An actuator at Y shows that the spring looks for its axis and does not assume X.
        Bench b({JoyAxis::Y});
        QVERIFY(b.open());
        QCOMPARE(b.device.springStrength(), 0.5f);
        QVERIFY(b.device.startCenteringSpring(strength));
        QCOMPARE(b.device.springStrength(), stored);
        const EffectRecord spring = b.last(JoyEffectType::Spring);
        QVERIFY(spring.playing);
        QCOMPARE(spring.desc.gain, gain);
        // Without a constant-force binding, the first actuator by offset.
        QCOMPARE(spring.desc.axisCount, 1);
        QCOMPARE(spring.desc.axes[0], joyAxisOffset(JoyAxis::Y));
        // The wheel's own centring goes off before the spring exists, so the two do not pull
        // together. The 4 is the offset of Y.
        QCOMPARE(
            b.rig.callLog(b.wheel).mid(0, 2), QStringList({"autocenter off", "create spring offsets [4]"}));

        b.device.stopCenteringSpring();
        b.device.stopCenteringSpring();
        QCOMPARE(b.rig.callLog(b.wheel, QStringLiteral("stop")), QStringList({"stop spring"}));
        // Stopping keeps the effect, so a restart reuses it and the number of effects stays 1.
        QVERIFY(b.device.startCenteringSpring(0.75f)); // the same effect starts again
        QCOMPARE(b.effects().size(), 1);
        QVERIFY(b.last(JoyEffectType::Spring).playing);
    }

    void springNeedsAnActuator()
    {
        {
            Bench b(QList<JoyAxis> {});
            QVERIFY(b.open());
            // Fails before an effect is created, so nothing is left on the wheel to release.
            QVERIFY(!b.device.startCenteringSpring(0.5f));
            QVERIFY(b.effects().isEmpty());
        }
        Bench refused;
        QVERIFY(refused.open());
        // One failed start must not block the spring: the second call succeeds without any other
        // step in between.
        refused.rig.backend().failNext(refused.wheel, Call::StartEffect, joyresult::Fail, 1);
        QVERIFY(!refused.device.startCenteringSpring(0.5f));
        QVERIFY(refused.device.startCenteringSpring(0.5f));
    }

    void wheelAutoCenter_data()
    {
        QTest::addColumn<float>("strength");
        QTest::addColumn<bool>("on");
        QTest::addColumn<uint>("gain");
        QTest::newRow("zero") << 0.0f << false << 0u;
        QTest::newRow("negative") << -1.0f << false << 0u;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << false << 0u;
        // 1e-9 times 10000 is far below 1, yet a positive strength must not turn into gain 0, so
        // the gain is at least 1.
        QTest::newRow("the least") << 1e-9f << true << 1u;
        // As a float, 0.01 is slightly too small and 0.3 slightly too large. Cutting off the exact
        // product would give 99 here, and rounding it up would give 3001 below, so the two rows
        // together pin down the conversion.
        QTest::newRow("a little") << 0.01f << true << 100u;
        QTest::newRow("three tenths") << 0.3f << true << 3000u;
        QTest::newRow("full") << 1.0f << true << 10000u;
        QTest::newRow("beyond full") << 2.0f << true << 10000u;
    }
    void wheelAutoCenter()
    {
        QFETCH(float, strength);
        QFETCH(bool, on);
        QFETCH(uint, gain);
        Bench b;
        QVERIFY(b.open());
        // Starts from the opposite state, so a call that does nothing cannot pass.
        b.device.setWheelAutoCenter(on ? 0.0f : 1.0f);
        b.device.setWheelAutoCenter(strength);
        QCOMPARE(b.rig.backend().autoCenter(b.wheel), on);
        QCOMPARE(b.rig.backend().autoCenterGain(b.wheel), gain);
    }

    void checkWithoutAWheel()
    {
        // Not opened at all: the check has to answer with its empty result, without an error code.
        InputDevice device;
        const FfbCheck check = device.checkForceFeedback();
        QVERIFY(!check.enumerated);
        QVERIFY(!check.ffbCapable);
        QVERIFY(!check.exclusive);
        QVERIFY(!check.hasFfbAxis);
        QVERIFY(!check.constantForce);
        QCOMPARE(check.errorCode, 0);
        QCOMPARE(check.diag, QString());
    }

    void checkOfADeviceWithoutForceFeedback()
    {
        Bench b({}, false);
        QVERIFY(b.open());
        b.device.poll();
        const FfbCheck check = b.device.checkForceFeedback();
        QVERIFY(check.enumerated);
        QVERIFY(!check.ffbCapable);
        QVERIFY(!check.exclusive);
        QVERIFY(!check.hasFfbAxis);
        QVERIFY(!check.constantForce);
        // Neither the poll nor the check leaves a call in the log; without force feedback the
        // check does not go as far as asking for exclusive access.
        QCOMPARE(b.rig.callLog(b.wheel), QStringList());
    }

    // The check reports how far the wheel is ready and leaves it as it was:
    // exclusive access is taken, but the wheel keeps its own centring and
    // its gain, and the effect made to find out goes again.
    void checkLeavesTheWheelAsItWas()
    {
        Bench b;
        b.rig.refuseExclusive(b.wheel); // another program held it while we opened
        // Opening succeeds without exclusive access, so the wheel steers even while another
        // program holds it.
        QVERIFY(b.open());
        QVERIFY(!b.device.isExclusive());
        b.rig.refuseExclusive(b.wheel, false, false);
        b.device.poll();
        // These two values, 0.4 and 5000, mark the state to be preserved; a check that reset the
        // wheel to full gain or switched its centring off would show.
        b.device.setWheelAutoCenter(0.4f);
        b.rig.backend().setGain(b.wheel, 5000);

        // The second round begins with exclusive access already taken by the first, and has to
        // give the same result.
        for (int look = 0; look < 2; ++look) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\]")));
            const FfbCheck check = b.device.checkForceFeedback();
            QVERIFY(check.enumerated);
            QVERIFY(check.ffbCapable);
            QVERIFY(check.exclusive);
            QVERIFY(check.hasFfbAxis);
            QVERIFY(check.constantForce);
            QCOMPARE(check.errorCode, 0);
            // On success the trail goes to the log but not into the result.
            QCOMPARE(check.diag, QString());
            QVERIFY(b.device.isExclusive());
            QCOMPARE(b.rig.backend().autoCenterGain(b.wheel), 4000u);
            QCOMPARE(b.rig.backend().gain(b.wheel), 5000u);
            // Every check makes one effect and releases it. Released effects stay in the records,
            // so their number grows with each round although none is left on the wheel.
            QCOMPARE(b.effects().size(), look + 1);
            for (const EffectRecord& e : b.effects())
                QVERIFY(e.released && !e.playing);
        }

        // Force feedback then takes the wheel over as it always did.
        QVERIFY(b.device.setConstantForce(0.0f));
        QVERIFY(!b.rig.backend().autoCenter(b.wheel));
        QCOMPARE(b.rig.backend().gain(b.wheel), uint32_t(joyeffect::Nominal));
        QVERIFY(b.last(JoyEffectType::Spring).playing);
    }

    // A test force plays only itself; its end leaves nothing behind. Once
    // force feedback has the wheel, a test force uses its effect and ends
    // by stopping it.
    void testForce()
    {
        Bench b;
        QVERIFY(b.open());
        b.device.setWheelAutoCenter(0.4f);
        b.rig.backend().setGain(b.wheel, 5000);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\]")));
        QVERIFY(b.device.setTestForce(-0.25f));
        // A single effect means that no spring was started, unlike with setConstantForce().
        QCOMPARE(b.effects().size(), 1);
        QCOMPARE(b.last(JoyEffectType::ConstantForce).desc.magnitude, -2500);
        QVERIFY(b.last(JoyEffectType::ConstantForce).playing);
        QCOMPARE(b.rig.backend().autoCenterGain(b.wheel), 4000u);
        QCOMPARE(b.rig.backend().gain(b.wheel), 5000u);
        b.rig.clearCallLog(b.wheel);
        b.device.endTestForce();
        // The effect was made for this test force, so it is released as well as stopped.
        QCOMPARE(b.rig.callLog(b.wheel), QStringList({"stop constant", "release constant"}));
        QCOMPARE(b.rig.backend().autoCenterGain(b.wheel), 4000u);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\]")));
        QVERIFY(b.device.setConstantForce(0.0f));
        // With the spring stopped, the log below also shows that a test force does not start it
        // again.
        b.device.stopCenteringSpring();
        b.rig.clearCallLog(b.wheel);
        QVERIFY(b.device.setTestForce(0.5f));
        b.device.endTestForce();
        // The effect now belongs to force feedback, so the test force updates and stops it; a
        // release here would take it away from the next tick.
        QCOMPARE(
            b.rig.callLog(b.wheel), QStringList({"params constant magnitude=5000 start", "stop constant"}));
    }

    void checkReportsAWheelHeldElsewhere()
    {
        Bench b;
        // Refused before opening and not lifted, so both access levels fail during the check.
        b.rig.refuseExclusive(b.wheel);
        QVERIFY(b.open());
        b.device.poll();
        QTest::ignoreMessage(QtWarningMsg, "[FFB] Test Wheel acq:bg=0x80070005  acq:fg=0x80070005");
        const FfbCheck check = b.device.checkForceFeedback();
        QVERIFY(check.enumerated);
        QVERIFY(check.ffbCapable);
        QVERIFY(!check.exclusive);
        // The actuators can be listed without exclusive access, so the result tells a wheel that
        // is held elsewhere from one without an actuator.
        QVERIFY(check.hasFfbAxis);
        QVERIFY(!check.constantForce);
        QCOMPARE(check.errorCode, int32_t(joyresult::Fail));
        // The same trail as in the log, without the "[FFB]" mark and the wheel's name.
        QCOMPARE(check.diag, QStringLiteral("acq:bg=0x80070005  acq:fg=0x80070005"));
        b.device.poll();
        QVERIFY(b.device.isConnected()); // still usable as an input device
    }

    void closeStopsAndReleasesEffectsButKeepsTheBinding()
    {
        Bench b({JoyAxis::Y});
        QVERIFY(b.open());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\]")));
        // Creates the spring along with the constant force, so close() has two effects to clean
        // up.
        QVERIFY(b.device.setConstantForce(0.3f));
        b.rig.clearCallLog(b.wheel);
        b.device.close();
        // The order counts: both effects stop first, then both are released, and the wheel is
        // given up last, when nothing plays on it any more.
        QCOMPARE(b.rig.callLog(b.wheel),
            QStringList({"stop spring", "stop constant", "release spring", "release constant", "unacquire"}));

        // Reopened, the spring goes straight to the binding found before.
        QVERIFY(b.open());
        // With the listing of the wheel's objects failing, the offset of Y can come from nowhere
        // but the binding kept across close().
        b.rig.backend().failNext(b.wheel, Call::Objects, joyresult::Fail, -1);
        QVERIFY(b.device.startCenteringSpring(0.5f));
        QCOMPARE(b.last(JoyEffectType::Spring).desc.axes[0], joyAxisOffset(JoyAxis::Y));
    }
};

VELT_TEST_MAIN(TestWheelForceFeedback)
#include "tst_wheelforcefeedback.moc"
