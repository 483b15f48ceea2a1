#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "support/controllerrig.h"
#include "support/steppedclock.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

using quorvex::JoyAxis;
using quorvex::QuorvexController;
using velt::test::ControllerRig;
using EffectRecord = quorvex::VirtualGameControllerBackend::EffectRecord;

namespace {

constexpr int kManualInterval = 3600 * 1000;

// The car's motion as the transmitter hands it over: a sequence byte and
// three big-endian milli-G values.
QByteArray motionPayload(double lonG, double latG, double vertG, uint8_t sequence)
{
    QByteArray p(1, char(sequence));
    for (double g : {lonG, latG, vertG}) {
        const int mg = int(std::lround(g * 1000));
        p.append(char((mg >> 8) & 0xFF));
        p.append(char(mg & 0xFF));
    }
    return p;
}

void sendMotion(QuorvexController& c, double lonG, double latG, double vertG, uint8_t sequence = 7)
{
    QVERIFY(QMetaObject::invokeMethod(&c, "onCrsfTelemetryFrame", Qt::DirectConnection,
        Q_ARG(uint8_t, quorvex::CrsfFrameType::CAR_MOTION),
        Q_ARG(QByteArray, motionPayload(lonG, latG, vertG, sequence))));
}

void sendLinkQuality(QuorvexController& c, int percent)
{
    quorvex::LinkStatistics stats;
    stats.uplinkLinkQuality = uint8_t(percent);
    QVERIFY(QMetaObject::invokeMethod(
        &c, "onLinkStatisticsReceived", Qt::DirectConnection, Q_ARG(quorvex::LinkStatistics, stats)));
}

void tick(QuorvexController& c, int times = 1)
{
    for (int i = 0; i < times; ++i)
        QVERIFY(QMetaObject::invokeMethod(&c, "onFfbTick", Qt::DirectConnection));
}

QTimer* ffbTimer(QuorvexController& c, int interval)
{
    for (QTimer* t : c.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (t->interval() == interval && t->timerType() == Qt::PreciseTimer)
            return t;
    }
    return nullptr;
}

const EffectRecord* liveEffect(const QList<EffectRecord>& records, quorvex::JoyEffectType type)
{
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (it->type == type && !it->released)
            return &*it;
    }
    return nullptr;
}

// The magnitude of the wheel's constant force; INT_MIN when it has none.
int constantMagnitude(const quorvex::VirtualGameControllerBackend& backend, int wheel)
{
    const QList<EffectRecord> records = backend.effects(wheel);
    const EffectRecord* e = liveEffect(records, quorvex::JoyEffectType::ConstantForce);
    return e ? e->desc.magnitude : INT_MIN;
}

// The force-feedback tick driven by hand (its timer never fires on its own)
// on a connected virtual wheel with force feedback; samples stay fresh
// unless a test says otherwise.
struct WheelRig {
    explicit WheelRig(int freshMs = 60000, bool forceFeedback = true) : rig(timing(freshMs))
    {
        wheel = rig.devices().plugWheel(QStringLiteral("Virtual Wheel"), forceFeedback);
        if (!c().connectWheelBase(rig.deviceIndex(wheel)))
            qFatal("the virtual wheel does not connect");
    }

    static quorvex::ControllerTiming timing(int freshMs)
    {
        quorvex::ControllerTiming t = ControllerRig::fastTiming();
        t.ffbIntervalMs = kManualInterval;
        t.ffbFreshMs = freshMs;
        return t;
    }

    QuorvexController& c() { return rig.controller(); }
    quorvex::VirtualGameControllerBackend& backend() { return rig.devices().backend(); }

    // The wheel's live effect of that type; null when there is none.
    const EffectRecord* effect(quorvex::JoyEffectType type)
    {
        records = backend().effects(wheel);
        return liveEffect(records, type);
    }
    int constantMagnitude() { return ::constantMagnitude(backend(), wheel); }
    QStringList forcesSent() { return rig.devices().callLog(wheel, QStringLiteral("params constant")); }

    ControllerRig rig;
    int wheel = -1;
    QList<EffectRecord> records;
};

// The level last published; 0 before the first, which is where it starts.
float lastLevel(const QSignalSpy& levels)
{
    return levels.isEmpty() ? 0.0f : levels.last().at(0).toFloat();
}

// What the wheel's effect layer makes of a force: magnitude in 1/10000,
// truncated toward zero.
int magnitudeOf(double force)
{
    return int(force * 10000.0);
}

} // namespace

class TestForceFeedback : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows of pure tables share one rig (see SharedRig).
    void init() { shared.keepFor(QTest::currentTestFunction()); }
    void cleanupTestCase() { shared.keepFor(""); }

    void outputCurve_data()
    {
        QTest::addColumn<float>("strength");
        QTest::addColumn<float>("level");
        QTest::addColumn<float>("force");

        QTest::newRow("a corner at the default strength") << 0.35f << -0.3f << -(0.08f + 0.92f * 0.105f);
        QTest::newRow("a light force rises steeply") << 1.0f << 0.01f << 0.0492f;
        QTest::newRow("the knee") << 1.0f << 0.02f << 0.08f + 0.92f * 0.02f;
        QTest::newRow("full level, full strength") << 1.0f << -1.0f << -1.0f;
        QTest::newRow("no level") << 1.0f << 0.0f << 0.0f;
        QTest::newRow("strength 0") << 0.0f << 0.8f << 0.0f;
        QTest::newRow("strength above 1 counts as 1") << 1.7f << 0.5f << 0.08f + 0.92f * 0.5f;
        QTest::newRow("negative strength counts as 0") << -0.5f << 0.5f << 0.0f;
    }

    void outputCurve()
    {
        QFETCH(float, strength);
        QFETCH(float, level);
        QFETCH(float, force);

        QuorvexController& c = shared.get().controller();
        c.setWheelFfbStrength(strength);
        QVERIFY(c.wheelFfbStrength() >= 0.0f && c.wheelFfbStrength() <= 1.0f);
        QVERIFY2(std::fabs(c.wheelFfbOutput(level) - force) < 1e-5,
            qPrintable(QStringLiteral("%1 instead of %2").arg(c.wheelFfbOutput(level)).arg(force)));
    }

    // Steady motion of the car, held until the smoothing has settled.
    void levelFromMotion_data()
    {
        QTest::addColumn<double>("lateral");
        QTest::addColumn<double>("longitudinal");
        QTest::addColumn<double>("steering"); // the wheel's X axis
        QTest::addColumn<float>("level");

        QTest::newRow("lateral G aligns the wheel") << 0.5 << 0.0 << 0.0 << -0.3f;
        QTest::newRow("the other way") << -0.5 << 0.0 << 0.0 << 0.3f;
        QTest::newRow("braking with the wheel straight") << 0.0 << -0.8 << 0.0 << 0.0f;
        QTest::newRow("braking, wheel turned right") << 0.0 << -0.8 << 1.0 << -0.28f;
        QTest::newRow("longitudinal G is limited to 1.5") << 0.0 << 3.0 << 1.0 << 0.525f;
        QTest::newRow("the level is limited to 1") << -2.0 << 0.0 << 0.0 << 1.0f;
    }

    void levelFromMotion()
    {
        QFETCH(double, lateral);
        QFETCH(double, longitudinal);
        QFETCH(double, steering);
        QFETCH(float, level);

        WheelRig w;
        QuorvexController& c = w.c();
        QCOMPARE(c.wheelFfbStrength(), 0.35f); // the default the levels below assume
        w.rig.devices().setAxis(w.wheel, JoyAxis::X, steering);
        QTRY_VERIFY(std::fabs(c.steering() - float(steering)) < 1e-3f);
        QVERIFY(c.enableFfb());
        QSignalSpy levels(&c, &QuorvexController::ffbLevelReceived);

        sendMotion(c, longitudinal, lateral, 0.0);
        tick(c, 300);

        const float emitted = lastLevel(levels);
        QVERIFY2(std::fabs(emitted - level) < 0.0025f, qPrintable(QString::number(emitted)));
        // The wheel plays the level at the current strength.
        QVERIFY(std::abs(w.constantMagnitude() - magnitudeOf(c.wheelFfbOutput(level))) <= 35);
    }

    void cornerReachesTheWheel()
    {
        WheelRig w;
        QuorvexController& c = w.c();
        QVERIFY(c.enableFfb());

        sendMotion(c, 0.0, 0.5, 0.0);
        tick(c, 300);
        // -(0.08 + 0.92 * 0.3 * 0.35)
        QVERIFY2(std::abs(w.constantMagnitude() - (-1766)) <= 1,
            qPrintable(QString::number(w.constantMagnitude())));
        QVERIFY(w.effect(quorvex::JoyEffectType::ConstantForce)->playing);

        // Strength changes take effect at the next tick.
        c.setWheelFfbStrength(1.0f);
        tick(c);
        QVERIFY(std::abs(w.constantMagnitude() - magnitudeOf(-(0.08 + 0.92 * 0.3))) <= 1);
    }

    // With an unchanged level the same force still goes out every 25th tick.
    void steadyForceIsRefreshed()
    {
        WheelRig w;
        QuorvexController& c = w.c();
        QVERIFY(c.enableFfb());
        sendMotion(c, 0.0, 0.5, 0.0);
        tick(c, 400);

        w.rig.devices().clearCallLog(w.wheel);
        tick(c, 100);
        QStringList sent = w.forcesSent();
        QCOMPARE(sent.size(), 4);
        QCOMPARE(sent.removeDuplicates(), 3); // the same force each time
    }

    // Samples keep coming, but the link is too poor to trust them.
    void poorLinkDecays_data()
    {
        QTest::addColumn<int>("linkQuality");
        QTest::addColumn<bool>("holds");

        QTest::newRow("link quality 15 %") << 15 << false;
        QTest::newRow("link quality 20 %") << 20 << true;
        QTest::newRow("no link statistics yet") << -1 << true;
    }

    void poorLinkDecays()
    {
        QFETCH(int, linkQuality);
        QFETCH(bool, holds);

        WheelRig w;
        QuorvexController& c = w.c();
        QSignalSpy levels(&c, &QuorvexController::ffbLevelReceived);
        sendMotion(c, 0.0, 0.5, 0.0);
        tick(c, 300);
        QVERIFY(std::fabs(lastLevel(levels) + 0.3f) < 0.0025f);

        if (linkQuality >= 0)
            sendLinkQuality(c, linkQuality);
        for (int i = 0; i < 25; ++i) {
            sendMotion(c, 0.0, 0.5, 0.0);
            tick(c);
        }
        // 25 ticks of decay with a time constant of 0.25 s: exp(-2).
        const float expected = holds ? -0.3f : float(-0.3 * std::exp(-2.0));
        QVERIFY2(std::fabs(lastLevel(levels) - expected) < 0.0025f,
            qPrintable(QString::number(lastLevel(levels))));
    }

    void staleSamplesDecay()
    {
        velt::test::SteppedClock clock;
        WheelRig w(50);
        QuorvexController& c = w.c();
        QSignalSpy levels(&c, &QuorvexController::ffbLevelReceived);
        sendMotion(c, 0.0, 0.5, 0.0);
        tick(c, 10);
        const float early = lastLevel(levels);
        QVERIFY(early < -0.25f);

        clock.step(120);
        tick(c, 25);
        const float decayed = lastLevel(levels);
        QVERIFY2(std::fabs(decayed - early * float(std::exp(-2.0))) < 0.0025f,
            qPrintable(QString::number(decayed)));
    }

    // A vertical jolt buzzes the wheel at 25 Hz: the level alternates in sign
    // every tick while the fast and slow vertical G differ.
    void joltBuzzes()
    {
        WheelRig w;
        QuorvexController& c = w.c();
        QVERIFY(c.enableFfb());
        QSignalSpy levels(&c, &QuorvexController::ffbLevelReceived);

        sendMotion(c, 0.0, 0.0, 1.0);
        tick(c, 8);
        QCOMPARE(levels.size(), 8);
        for (int i = 0; i < levels.size(); ++i) {
            const float level = levels.at(i).at(0).toFloat();
            QVERIFY(std::fabs(level) > 0.1f && std::fabs(level) <= 0.35f);
            if (i > 0)
                QVERIFY((level > 0) != (levels.at(i - 1).at(0).toFloat() > 0));
        }
        QStringList sent = w.forcesSent();
        QVERIFY(sent.size() >= 8);

        // Once the slow value has caught up the buzz ends.
        tick(c, 300);
        QCOMPARE(lastLevel(levels), 0.0f);
        QCOMPARE(w.constantMagnitude(), 0);
    }

    void tickStopsWhenTheCarGoesQuiet_data()
    {
        QTest::addColumn<bool>("transmitting");
        QTest::newRow("idle") << false;
        QTest::newRow("transmitting") << true;
    }

    // End to end: motion frames from the transmitter start the tick and the
    // wheel follows the car. Once the car goes quiet the force falls to zero;
    // outside transmission the tick then stops by itself.
    void tickStopsWhenTheCarGoesQuiet()
    {
        QFETCH(bool, transmitting);

        ControllerRig rig;
        QuorvexController& c = rig.controller();
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.enableFfb());
        if (transmitting) {
            c.start();
            QVERIFY(c.isRunning());
        }
        QTimer* timer = ffbTimer(c, 20);
        QVERIFY(timer);
        QVERIFY(!timer->isActive());

        QSignalSpy levels(&c, &QuorvexController::ffbLevelReceived);
        auto magnitude = [&] { return constantMagnitude(rig.devices().backend(), wheel); };
        for (uint8_t i = 0; i < 5; ++i)
            rig.transmitter().send(velt::test::TransmitterSimulator::carMotionFrame(i, 0.0, 0.5, 0.0));
        QTRY_VERIFY(timer->isActive());
        QTRY_VERIFY(lastLevel(levels) < -0.1f);
        QTRY_VERIFY(magnitude() < -1000);

        if (transmitting) {
            QTRY_VERIFY_WITH_TIMEOUT(levels.size() > 1 && lastLevel(levels) == 0.0f, 15000);
            QTRY_COMPARE(magnitude(), 0);
            QTest::qWait(100);
            QVERIFY(timer->isActive());
            c.stop();
            QTRY_VERIFY(!timer->isActive());
            return;
        }

        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 15000);
        QCOMPARE(lastLevel(levels), 0.0f);
        QCOMPARE(magnitude(), 0);
        QCOMPARE(c.motionFrameRate(), 0.0f);

        // The next sample starts it again.
        rig.transmitter().send(velt::test::TransmitterSimulator::carMotionFrame(9, 0.0, 0.2, 0.0));
        QTRY_VERIFY(timer->isActive());
    }

    void motionRate()
    {
        velt::test::SteppedClock clock;
        WheelRig w;
        QuorvexController& c = w.c();
        QCOMPARE(c.motionFrameRate(), 0.0f);
        for (int i = 0; i < 10; ++i)
            sendMotion(c, 0.0, 0.1, 0.0);
        clock.step(99);
        tick(c);
        QCOMPARE(c.motionFrameRate(), 0.0f); // the rig's 100 ms window has not closed yet

        clock.step(26);
        tick(c);
        QCOMPARE(c.motionFrameRate(), 10 * 1000.0f / 125.0f);

        // A new window counts only the frames that arrived in it.
        sendMotion(c, 0.0, 0.1, 0.0);
        clock.step(200);
        tick(c);
        QCOMPARE(c.motionFrameRate(), 5.0f);
    }

    void motionLoss_data()
    {
        QTest::addColumn<QList<int>>("sequences");
        QTest::addColumn<float>("lossPercent");

        QTest::newRow("none missing") << QList<int> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 0.0f;
        QTest::newRow("every other") << QList<int> {0, 2, 4, 6, 8} << 4.0f * 100.0f / 9.0f;
        QTest::newRow("through the wrap") << QList<int> {252, 253, 254, 255, 0, 1, 2, 3} << 0.0f;
        QTest::newRow("gap across the wrap") << QList<int> {254, 255, 2} << 40.0f;
        QTest::newRow("repeated number") << QList<int> {5, 5, 6, 6, 7} << 0.0f;
        QTest::newRow("one frame") << QList<int> {42} << 0.0f;
    }

    // Lost frames by the gaps in the car's 8-bit motion counter, as a share
    // of the frames the car sent in the window.
    void motionLoss()
    {
        QFETCH(QList<int>, sequences);
        QFETCH(float, lossPercent);

        WheelRig w;
        QuorvexController& c = w.c();
        QCOMPARE(c.motionLossPercent(), 0.0f);
        for (int sequence : sequences)
            sendMotion(c, 0.0, 0.1, 0.0, uint8_t(sequence));
        QTest::qWait(150); // the rig's window is 100 ms
        tick(c);
        QVERIFY2(std::fabs(c.motionLossPercent() - lossPercent) < 1e-3f,
            qPrintable(QString::number(c.motionLossPercent())));

        // The next window starts its own count from the last number seen.
        sendMotion(c, 0.0, 0.1, 0.0, uint8_t(sequences.last() + 3));
        QTest::qWait(150);
        tick(c);
        QCOMPARE(c.motionLossPercent(), 2.0f * 100.0f / 3.0f);
    }

    void switchingOnAndOff()
    {
        WheelRig w;
        QuorvexController& c = w.c();
        QVERIFY(c.isWheelFfbCapable());
        QVERIFY(w.backend().autoCenter(w.wheel));

        QVERIFY(c.enableFfb());
        QVERIFY(c.ffbEnabled());
        QVERIFY(!w.backend().autoCenter(w.wheel));
        QCOMPARE(w.constantMagnitude(), 0);
        const EffectRecord* spring = w.effect(quorvex::JoyEffectType::Spring);
        QVERIFY(spring && spring->playing);
        QCOMPARE(spring->desc.gain, 5000u);

        c.setWheelCentering(0.8f);
        QCOMPARE(w.effect(quorvex::JoyEffectType::Spring)->desc.gain, 8000u);
        c.setWheelCentering(0.0f);
        QVERIFY(!w.effect(quorvex::JoyEffectType::Spring)->playing);
        c.setWheelCentering(2.0f);
        QCOMPARE(c.wheelCentering(), 1.0f);
        QCOMPARE(w.effect(quorvex::JoyEffectType::Spring)->desc.gain, 10000u);
        // The wheel's own centring stays off while force feedback is on.
        c.setWheelNativeCentering(1.0f);
        QVERIFY(!w.backend().autoCenter(w.wheel));

        c.disableFfb();
        QVERIFY(!c.ffbEnabled());
        QVERIFY(!w.effect(quorvex::JoyEffectType::ConstantForce)->playing);
        QVERIFY(!w.effect(quorvex::JoyEffectType::Spring)->playing);
        QVERIFY(w.backend().autoCenter(w.wheel));
        c.setWheelNativeCentering(0.0f);
        QVERIFY(!w.backend().autoCenter(w.wheel));
        c.setWheelNativeCentering(0.3f);
        QVERIFY(w.backend().autoCenter(w.wheel));

        // With centring at 0 force feedback plays no spring.
        c.setWheelCentering(0.0f);
        QVERIFY(c.enableFfb());
        QVERIFY(!w.effect(quorvex::JoyEffectType::Spring)->playing);
    }

    // A wheel that cannot play forces: force feedback stays off and the
    // wheel keeps its own centring.
    void refusedSwitchOn_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("no force feedback") << QStringLiteral("incapable");
        QTest::newRow("constant force refused") << QStringLiteral("effect");
        QTest::newRow("another program holds the wheel") << QStringLiteral("exclusive");
        // The effects are made, but every force given to them is refused.
        QTest::newRow("forces refused") << QStringLiteral("forces");
    }

    void refusedSwitchOn()
    {
        QFETCH(QString, failure);

        WheelRig w(60000, failure != QLatin1String("incapable"));
        QuorvexController& c = w.c();
        if (failure == QLatin1String("effect")) {
            w.backend().setEffectRule(w.wheel, [](quorvex::JoyEffectType, const quorvex::JoyEffectDesc&) {
                return quorvex::joyresult::Fail;
            });
        } else if (failure == QLatin1String("exclusive")) {
            w.rig.devices().refuseExclusive(w.wheel);
        } else if (failure == QLatin1String("forces")) {
            w.backend().failNext(w.wheel, quorvex::VirtualGameControllerBackend::Call::SetParameters,
                quorvex::joyresult::Fail, -1);
        }
        if (failure != QLatin1String("incapable"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\]")));

        QVERIFY(!c.enableFfb());
        QVERIFY(!c.ffbEnabled());
        QVERIFY(w.backend().autoCenter(w.wheel));
        if (failure == QLatin1String("forces")) // the attempt made a spring: it does not play
            QVERIFY(!w.effect(quorvex::JoyEffectType::Spring)->playing);
        else
            QVERIFY(!w.effect(quorvex::JoyEffectType::Spring));

        // The tick sends nothing to it.
        sendMotion(c, 0.0, 0.5, 0.0);
        w.rig.devices().clearCallLog(w.wheel);
        tick(c, 30);
        QVERIFY(w.forcesSent().isEmpty());
    }

    void testPulse()
    {
        {
            ControllerRig rig;
            QVERIFY(!rig.controller().testWheelForce(0.5f));
            QVERIFY(!rig.controller().isWheelFfbCapable());
            const quorvex::FfbCheck check = rig.controller().checkWheelFfb();
            QVERIFY(!check.enumerated && !check.ffbCapable && !check.constantForce);
            QVERIFY(check.diag.isEmpty());
        }

        WheelRig w;
        QuorvexController& c = w.c();
        // No need to switch force feedback on.
        QVERIFY(c.testWheelForce(1.5f));
        QCOMPARE(w.constantMagnitude(), 10000);
        QVERIFY(c.testWheelForce(-0.33333f));
        QCOMPARE(w.constantMagnitude(), -3333);
        QVERIFY(!c.ffbEnabled());

        const quorvex::FfbCheck check = c.checkWheelFfb();
        QVERIFY(check.enumerated && check.ffbCapable && check.exclusive && check.hasFfbAxis
            && check.constantForce);
    }

private:
    velt::test::SharedRig shared;
};

VELT_TEST_MAIN(TestForceFeedback)
#include "tst_forcefeedback.moc"
