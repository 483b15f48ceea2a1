#include "support/testmain.h"

#include "controller/controllertiming.h"
#include "controller/motiontelemetrysender.h"
#include "controller/quorvexcontroller.h"
#include "support/controllerrig.h"
#include "support/steppedclock.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtEndian>

#include <cmath>
#include <memory>

using quorvex::ControllerTiming;
using quorvex::JoyAxis;
using quorvex::MotionTelemetrySender;
using quorvex::QuorvexController;
using velt::test::ControllerRig;
using velt::test::TransmitterSimulator;

namespace {

constexpr double kDegToRad = M_PI / 180.0;

// One datagram as the motion software reads it.
struct Packet {
    int size = 0;
    float values[MotionTelemetrySender::kPacketFloats] = {};

    float operator[](int index) const { return values[index]; }
};

// A motion program listening on the loopback interface.
class Listener {
public:
    Listener() { QVERIFY(socket.bind(QHostAddress(QHostAddress::LocalHost), 0)); }

    quint16 port() const { return socket.localPort(); }

    QList<Packet> take()
    {
        QList<Packet> packets;
        while (socket.hasPendingDatagrams()) {
            const QByteArray data = socket.receiveDatagram().data();
            Packet p;
            p.size = int(data.size());
            for (int i = 0; i < MotionTelemetrySender::kPacketFloats && 4 * i + 4 <= data.size(); ++i)
                p.values[i] = qFromLittleEndian<float>(data.constData() + 4 * i);
            packets.append(p);
        }
        return packets;
    }

    // Waits for the next datagram; a default packet (size 0) when none came.
    Packet next()
    {
        if (pending.isEmpty()) {
            // The sender may be ticking on its own timer: keep events going.
            QDeadlineTimer deadline(10000);
            while (!socket.hasPendingDatagrams() && !deadline.hasExpired())
                QTest::qWait(5);
            pending = take();
        }
        return pending.isEmpty() ? Packet() : pending.takeFirst();
    }

    // The newest datagram, once at least one has come.
    Packet latest()
    {
        Packet p = next();
        pending += take();
        if (!pending.isEmpty())
            p = pending.last();
        pending.clear();
        return p;
    }

    // Everything that arrives within the given time.
    QList<Packet> drain(int ms)
    {
        QTest::qWait(ms);
        QList<Packet> all = pending + take();
        pending.clear();
        return all;
    }

private:
    QUdpSocket socket;
    QList<Packet> pending;
};

// Timing for a sender driven tick by tick: its own timer never fires within
// a test, and the staleness limits are as the test needs them.
ControllerTiming manualTiming(int gStaleMs = 60000, int attitudeStaleMs = 60000)
{
    ControllerTiming t;
    t.motionSenderIntervalMs = 3600 * 1000;
    t.motionSenderGStaleMs = gStaleMs;
    t.motionSenderAttitudeStaleMs = attitudeStaleMs;
    return t;
}

// A sender on fresh settings, made with the given timing.
std::unique_ptr<MotionTelemetrySender> makeSender(const ControllerTiming& timing = manualTiming())
{
    ControllerTiming::setCurrent(timing);
    auto sender = std::make_unique<MotionTelemetrySender>();
    ControllerTiming::reset();
    return sender;
}

void tick(MotionTelemetrySender& sender, int times = 1)
{
    for (int i = 0; i < times; ++i)
        QVERIFY(QMetaObject::invokeMethod(&sender, "tick", Qt::DirectConnection));
}

// Enough ticks for every smoothed value to reach its target.
void settle(MotionTelemetrySender& sender)
{
    tick(sender, 400);
}

bool near(double value, double expected, double tolerance = 1e-4)
{
    return std::fabs(value - expected) <= tolerance;
}

} // namespace

class TestMotionTelemetrySender : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QSettings().remove(QStringLiteral("motionTelemetry"));
        ControllerTiming::reset();
    }

    void packetCarriesEveryField()
    {
        velt::test::SteppedClock clock;
        Listener listener;
        auto sender = makeSender();
        sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());
        sender->setControlsProvider([] {
            MotionTelemetrySender::Controls c;
            c.steering = -0.25f;
            c.throttle = 0.5f;
            c.brake = 0.75f;
            c.clutch = 0.125f;
            c.gear = 3;
            return c;
        });

        // The preview keeps the values moving until the stream starts.
        sender->acquirePreview();
        sender->updateGForces(0.4f, -0.2f, 0.3f);
        // The first heading is the reference; the second turns the car by 30°.
        sender->updateAttitude(10.0f, -20.0f, 100.0f);
        sender->updateAttitude(10.0f, -20.0f, 130.0f);
        settle(*sender);
        sender->setEnabled(true);
        clock.step(60);
        tick(*sender);

        const Packet p = listener.next();
        QCOMPARE(p.size, 264);
        QCOMPARE(sender->packetsSent(), 1);

        QCOMPARE(p[0], 0.06f);
        QCOMPARE(p[1], p[0]);
        QCOMPARE(p[9], sender->previewState().heaveVelocity);

        const double pitch = 10 * kDegToRad, roll = -20 * kDegToRad, yaw = 30 * kDegToRad;
        QVERIFY(near(p[11], std::cos(roll) * std::cos(yaw)));
        QVERIFY(near(p[12], -std::sin(roll)));
        QVERIFY(near(p[13], -std::sin(yaw) * std::cos(roll)));
        QVERIFY(near(p[14], std::cos(pitch) * std::sin(yaw)));
        QVERIFY(near(p[15], std::sin(pitch)));
        QVERIFY(near(p[16], std::cos(pitch) * std::cos(yaw)));

        QCOMPARE(p[29], 0.5f); // throttle
        QCOMPARE(p[30], -0.25f); // steering
        QCOMPARE(p[31], 0.75f); // brake
        QCOMPARE(p[32], 0.125f); // clutch
        QCOMPARE(p[33], 3.0f); // gear
        QVERIFY(near(p[34], -0.2)); // lateral G
        QVERIFY(near(p[35], 0.4)); // longitudinal G
        QCOMPARE(p[37], 450.0f); // engine rate, rpm / 10
        QCOMPARE(p[63], 800.0f);
        QCOMPARE(p[64], 100.0f);
        QCOMPARE(p[65], 6.0f);

        const QList<int> written {
            0, 1, 9, 11, 12, 13, 14, 15, 16, 29, 30, 31, 32, 33, 34, 35, 37, 63, 64, 65};
        for (int i = 0; i < MotionTelemetrySender::kPacketFloats; ++i) {
            if (!written.contains(i))
                QVERIFY2(p[i] == 0.0f, qPrintable(QStringLiteral("index %1 is %2").arg(i).arg(p[i])));
        }
    }

    void controlsFields_data()
    {
        QTest::addColumn<bool>("provider");
        QTest::addColumn<float>("throttle");
        QTest::addColumn<int>("gear");
        QTest::addColumn<float>("engineRate");
        QTest::addColumn<float>("gearField");

        QTest::newRow("no provider") << false << 0.0f << 0 << 100.0f << 0.0f;
        QTest::newRow("released, neutral") << true << 0.0f << 0 << 100.0f << 0.0f;
        QTest::newRow("full throttle, top gear") << true << 1.0f << 7 << 800.0f << 7.0f;
        QTest::newRow("reverse is 10") << true << 0.3f << -1 << 310.0f << 10.0f;
    }

    void controlsFields()
    {
        QFETCH(bool, provider);
        QFETCH(float, throttle);
        QFETCH(int, gear);
        QFETCH(float, engineRate);
        QFETCH(float, gearField);

        Listener listener;
        auto sender = makeSender();
        sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());
        if (provider) {
            sender->setControlsProvider([=] {
                MotionTelemetrySender::Controls c;
                c.throttle = throttle;
                c.gear = gear;
                return c;
            });
        }
        sender->setEnabled(true);
        tick(*sender);

        const Packet p = listener.next();
        QCOMPARE(p.size, 264);
        QVERIFY(near(p[37], engineRate));
        QCOMPARE(p[33], gearField);
        QCOMPARE(p[29], throttle);
    }

    // Headings in degrees as the car reports them, one after the other, and
    // the smoothed heading after them, relative to the first.
    void yawFollowsTheShortWayRound_data()
    {
        QTest::addColumn<QList<float>>("headings");
        QTest::addColumn<float>("yawDeg");

        QTest::newRow("the first heading is the reference") << QList<float> {120.0f} << 0.0f;
        QTest::newRow("a plain turn") << QList<float> {120.0f, 130.0f} << 10.0f;
        QTest::newRow("across +180") << QList<float> {179.0f, -179.0f} << 2.0f;
        QTest::newRow("across -180") << QList<float> {-179.0f, 179.0f} << -2.0f;
        QTest::newRow("more than a full turn")
            << QList<float> {0.0f, 90.0f, 180.0f, -90.0f, 0.0f, 90.0f, 170.0f} << 170.0f;
        QTest::newRow("a turn and a quarter backwards")
            << QList<float> {0.0f, -90.0f, 180.0f, 90.0f, 0.0f, -90.0f} << -90.0f;
    }

    void yawFollowsTheShortWayRound()
    {
        QFETCH(QList<float>, headings);
        QFETCH(float, yawDeg);

        Listener listener;
        auto sender = makeSender();
        sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());
        for (float heading : headings) {
            sender->updateAttitude(0.0f, 0.0f, heading);
            // Step through the turn: the shown heading never spins the
            // long way round.
            float previous = sender->previewState().yawDeg;
            for (int i = 0; i < 200; ++i) {
                QVERIFY(QMetaObject::invokeMethod(sender.get(), "tick", Qt::DirectConnection));
                const float now = sender->previewState().yawDeg;
                QVERIFY(now >= -180.0f && now <= 180.0f);
                float step = std::fabs(now - previous);
                step = std::min(step, 360.0f - step);
                QVERIFY2(step < 10.0f, qPrintable(QStringLiteral("%1 -> %2").arg(previous).arg(now)));
                previous = now;
            }
        }

        const float shown = sender->previewState().yawDeg;
        QVERIFY2(near(shown, yawDeg, 1e-3), qPrintable(QString::number(shown)));

        // The forward vector in the packet points the same way.
        sender->setEnabled(true);
        tick(*sender);
        const Packet p = listener.next();
        QVERIFY(near(p[14], std::sin(yawDeg * kDegToRad), 1e-3));
        QVERIFY(near(p[16], std::cos(yawDeg * kDegToRad), 1e-3));
    }

    void attitudeGapDoesNotTurnTheHeading()
    {
        velt::test::SteppedClock clock;
        auto sender = makeSender(manualTiming(60000, 50));
        sender->updateAttitude(10.0f, 5.0f, 0.0f);
        sender->updateAttitude(10.0f, 5.0f, 90.0f);
        settle(*sender);
        QVERIFY(near(sender->previewState().yawDeg, 90.0, 1e-3));
        QVERIFY(sender->previewState().attitudeFresh);

        // No attitude for a while: pitch and roll level out, the heading stays.
        clock.step(50);
        QVERIFY(sender->previewState().attitudeFresh);
        clock.step(1);
        QVERIFY(!sender->previewState().attitudeFresh);
        settle(*sender);
        QVERIFY(near(sender->previewState().pitchDeg, 0.0, 1e-3));
        QVERIFY(near(sender->previewState().rollDeg, 0.0, 1e-3));
        QVERIFY(near(sender->previewState().yawDeg, 90.0, 1e-3));

        // The car comes back reporting another heading: no jump to it.
        sender->updateAttitude(0.0f, 0.0f, -45.0f);
        settle(*sender);
        QVERIFY(near(sender->previewState().yawDeg, 90.0, 1e-3));
        sender->updateAttitude(0.0f, 0.0f, -35.0f);
        settle(*sender);
        QVERIFY(near(sender->previewState().yawDeg, 100.0, 1e-3));
    }

    // The stream stopped in a right turn (1.5 g, rolled 8°, facing 0°) and
    // started again after the car did something. Without the preview
    // nothing ticks meanwhile: the start begins from the car as it is then.
    // With the preview open the values follow the car all along, and a
    // start sends them as they are.
    void restartBeginsFromTheCarAsItIsNow_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::addColumn<float>("lateralG"); // what the car reports once stopped
        QTest::addColumn<float>("rollDeg");
        QTest::addColumn<float>("yawDeg");
        QTest::addColumn<float>("sentLateralG"); // every packet after the start
        QTest::addColumn<float>("sentRollDeg");
        QTest::addColumn<float>("sentYawDeg");

        QTest::newRow("at rest after a stop in a turn")
            << false << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
        QTest::newRow("turned to 90° while stopped")
            << false << 0.0f << 0.0f << 90.0f << 0.0f << 0.0f << 0.0f;
        QTest::newRow("preview open, at rest after a stop in a turn")
            << true << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
        QTest::newRow("preview open, still in the turn")
            << true << 1.5f << 8.0f << 0.0f << 1.5f << 8.0f << 0.0f;
        QTest::newRow("preview open, turned to 90° while stopped")
            << true << 0.0f << 0.0f << 90.0f << 0.0f << 0.0f << 90.0f;
    }

    void restartBeginsFromTheCarAsItIsNow()
    {
        QFETCH(bool, preview);
        QFETCH(float, lateralG);
        QFETCH(float, rollDeg);
        QFETCH(float, yawDeg);
        QFETCH(float, sentLateralG);
        QFETCH(float, sentRollDeg);
        QFETCH(float, sentYawDeg);

        Listener listener;
        auto sender = makeSender();
        sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());
        if (preview)
            sender->acquirePreview();
        sender->setEnabled(true);
        sender->updateGForces(0.0f, 1.5f, 0.0f);
        sender->updateAttitude(0.0f, 8.0f, 0.0f);
        settle(*sender);
        listener.drain(50);

        sender->setEnabled(false);
        sender->updateGForces(0.0f, lateralG, 0.0f);
        // The car gets there in steps, as its frames report it.
        for (int i = 1; i <= 10; ++i)
            sender->updateAttitude(
                0.0f, 8.0f + (rollDeg - 8.0f) * float(i) / 10.0f, yawDeg * float(i) / 10.0f);
        if (preview)
            settle(*sender); // the preview keeps the tick running

        sender->setEnabled(true);
        tick(*sender, 40);
        const QList<Packet> packets = listener.drain(50);
        QCOMPARE(packets.size(), 40);
        for (int i = 0; i < packets.size(); ++i) {
            const Packet& p = packets.at(i);
            const double sentRoll = -std::asin(double(p[12])) / kDegToRad;
            const double sentYaw = std::atan2(double(p[14]), double(p[16])) / kDegToRad;
            QVERIFY2(near(p[34], sentLateralG, 1e-3) && near(sentRoll, sentRollDeg, 0.05)
                    && near(sentYaw, sentYawDeg, 0.05),
                qPrintable(QStringLiteral("packet %1: lateral %2 g, roll %3°, heading %4°")
                               .arg(i)
                               .arg(p[34])
                               .arg(sentRoll)
                               .arg(sentYaw)));
        }
        if (preview)
            sender->releasePreview();
    }

    // The receiver resets its heading reference (a gyro calibration) while
    // the car stands: no turn. Every heading it reports during the hold, or
    // a short while after it, is the new reference, as the reset may come
    // with the end or just after it; a real turn after that shows.
    void heldYawReferenceIsNoTurn_data()
    {
        QTest::addColumn<QList<float>>("whileHeld");
        QTest::addColumn<QList<float>>("justAfter");
        QTest::addColumn<QList<float>>("later");
        QTest::addColumn<float>("yawDeg");

        // The car turned from 120° to 150° before: the stream shows 30°.
        QTest::newRow("reset during the hold")
            << QList<float> {150.0f, 80.0f, 0.0f} << QList<float> {0.0f} << QList<float> {} << 30.0f;
        QTest::newRow("reset just after the end")
            << QList<float> {150.0f} << QList<float> {150.0f, 0.0f, 0.0f} << QList<float> {} << 30.0f;
        QTest::newRow("a real turn later")
            << QList<float> {150.0f, 0.0f} << QList<float> {0.0f} << QList<float> {20.0f, 45.0f} << 75.0f;
        QTest::newRow("a turn across 180° later")
            << QList<float> {150.0f, 0.0f} << QList<float> {170.0f} << QList<float> {-170.0f} << 50.0f;
    }

    void heldYawReferenceIsNoTurn()
    {
        QFETCH(QList<float>, whileHeld);
        QFETCH(QList<float>, justAfter);
        QFETCH(QList<float>, later);
        QFETCH(float, yawDeg);

        velt::test::SteppedClock clock;
        const ControllerTiming timing = manualTiming();
        auto sender = makeSender(timing);
        sender->updateAttitude(0.0f, 0.0f, 120.0f);
        sender->updateAttitude(0.0f, 0.0f, 150.0f);
        settle(*sender);
        QVERIFY(near(sender->previewState().yawDeg, 30.0, 1e-3));

        sender->holdYawReference(true);
        for (float heading : whileHeld) {
            clock.step(100);
            sender->updateAttitude(0.0f, 0.0f, heading);
            tick(*sender, 6);
        }
        sender->holdYawReference(false);
        for (float heading : justAfter) {
            clock.step(timing.motionSenderYawSettleMs / 4);
            sender->updateAttitude(0.0f, 0.0f, heading);
            tick(*sender, 6);
        }
        clock.step(timing.motionSenderYawSettleMs);
        for (float heading : later) {
            sender->updateAttitude(0.0f, 0.0f, heading);
            settle(*sender);
        }
        settle(*sender);
        const float shown = sender->previewState().yawDeg;
        QVERIFY2(near(shown, yawDeg, 1e-3), qPrintable(QString::number(shown)));
    }

    void staleGForcesDecay()
    {
        velt::test::SteppedClock clock;
        Listener listener;
        auto sender = makeSender(manualTiming(50));
        sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());
        QCOMPARE(sender->telemetryAgeMs(), -1);
        QVERIFY(!sender->previewState().gFresh);

        // The preview keeps the values moving until the stream starts.
        sender->acquirePreview();
        sender->updateGForces(1.0f, -0.5f, 0.0f);
        settle(*sender);
        QVERIFY(sender->previewState().gFresh);
        QVERIFY(near(sender->previewState().gx, 1.0));

        clock.step(50);
        QCOMPARE(sender->telemetryAgeMs(), 50);
        QVERIFY(sender->previewState().gFresh);
        clock.step(1);
        QVERIFY(!sender->previewState().gFresh);
        // A quarter less every tick.
        tick(*sender, 17);
        sender->setEnabled(true);
        tick(*sender);
        const double factor = std::pow(0.75, 18);
        QVERIFY(near(sender->previewState().gx, factor, 1e-5));
        QVERIFY(near(sender->previewState().gy, -0.5 * factor, 1e-5));

        const Packet p = listener.next();
        QVERIFY(near(p[35], factor, 1e-5));
        QVERIFY(near(p[34], -0.5 * factor, 1e-5));

        // A new sample brings the values back.
        sender->updateGForces(1.0f, 0.0f, 0.0f);
        tick(*sender);
        QVERIFY(near(sender->previewState().gx, factor + (1.0 - factor) * 0.25, 1e-5));
    }

    // Vertical G is integrated into a heave velocity that leaks back to rest.
    void heaveFollowsVerticalG()
    {
        Listener listener;
        auto sender = makeSender(ControllerTiming());
        sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());
        sender->acquirePreview();
        for (int i = 0; i < 20; ++i) {
            sender->updateGForces(0.0f, 0.0f, 0.5f);
            QTest::qWait(10);
        }
        const float rising = sender->previewState().heaveVelocity;
        QVERIFY2(rising > 0.05f, qPrintable(QString::number(rising)));

        for (int i = 0; i < 20; ++i) {
            sender->updateGForces(0.0f, 0.0f, -0.5f);
            QTest::qWait(10);
        }
        QTRY_VERIFY(sender->previewState().heaveVelocity < 0.0f);
        sender->releasePreview();
    }

    void settingsRoundTrip()
    {
        Listener listener;
        {
            auto sender = makeSender();
            QVERIFY(!sender->enabled());
            QCOMPARE(sender->host(), QStringLiteral("127.0.0.1"));
            QCOMPARE(sender->port(), quint16(20777));

            QSignalSpy enabledChanged(sender.get(), &MotionTelemetrySender::enabledChanged);
            sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());
            sender->setEnabled(true);
            sender->setEnabled(true);
            QCOMPARE(enabledChanged.count(), 1);
            QCOMPARE(enabledChanged.at(0).at(0).toBool(), true);
        }

        QSettings settings;
        settings.beginGroup(QStringLiteral("motionTelemetry"));
        QCOMPARE(settings.value(QStringLiteral("enabled")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("host")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(settings.value(QStringLiteral("port")).toUInt(), uint(listener.port()));

        // A sender made later streams on its own to the saved target.
        auto sender = makeSender(ControllerTiming());
        QVERIFY(sender->enabled());
        QCOMPARE(sender->port(), listener.port());
        const Packet p = listener.next();
        QCOMPARE(p.size, 264);

        sender->setEnabled(false);
        sender->setTarget(QStringLiteral("192.0.2.20"), 20800);
        auto reloaded = makeSender();
        QVERIFY(!reloaded->enabled());
        QCOMPARE(reloaded->host(), QStringLiteral("192.0.2.20"));
        QCOMPARE(reloaded->port(), quint16(20800));
    }

    void streamsEvery16msWhileEnabled()
    {
        Listener listener;
        auto sender = makeSender(ControllerTiming());
        sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());
        QVERIFY(listener.drain(100).isEmpty());

        sender->setEnabled(true);
        QList<Packet> packets;
        QTRY_VERIFY_WITH_TIMEOUT((packets += listener.take(), packets.size() >= 10), 10000);

        // Off: nothing more goes out, and every datagram sent was counted.
        sender->setEnabled(false);
        packets += listener.drain(50);
        for (const Packet& p : packets)
            QCOMPARE(p.size, 264);
        QCOMPARE(sender->packetsSent(), qint64(packets.size()));
        QVERIFY(listener.drain(150).isEmpty());

        // On again: the counter and the packet clock start over.
        const float before = packets.last()[0];
        sender->setEnabled(true);
        QCOMPARE(sender->packetsSent(), 0);
        const Packet first = listener.next();
        QCOMPARE(first.size, 264);
        QVERIFY2(first[0] < before, qPrintable(QStringLiteral("%1 %2").arg(first[0]).arg(before)));
        sender->setEnabled(false);
    }

    // An open preview keeps the values moving with streaming off; releasing
    // more often than acquiring never keeps the tick from starting again.
    void previewHoldsTheTick()
    {
        Listener listener;
        ControllerTiming timing;
        timing.motionSenderGStaleMs = 60000;
        auto sender = makeSender(timing);
        sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());
        sender->updateGForces(1.0f, 0.0f, 0.0f);

        sender->acquirePreview();
        QTRY_VERIFY(sender->previewState().gx > 0.99f);
        QVERIFY(listener.drain(50).isEmpty());
        QCOMPARE(sender->packetsSent(), 0);

        sender->releasePreview();
        sender->releasePreview();
        sender->updateGForces(0.0f, 0.0f, 0.0f);
        QTest::qWait(100);
        QVERIFY(sender->previewState().gx > 0.99f);

        sender->acquirePreview();
        QTRY_VERIFY(sender->previewState().gx < 0.01f);
        sender->releasePreview();
    }

    void hostNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("lookedUp");
        QTest::addColumn<bool>("warned");

        QTest::newRow("address") << QStringLiteral("127.0.0.1") << false << false;
        QTest::newRow("address with blanks") << QStringLiteral(" 127.0.0.1 ") << false << false;
        QTest::newRow("empty") << QString() << false << false;
        QTest::newRow("name") << QStringLiteral("localhost") << true << false;
        QTest::newRow("name that does not resolve") << QStringLiteral("no such host") << true << true;
    }

    // Every one of these ends on the local host; a name is looked up first,
    // and nothing is sent until the answer is in.
    void hostNames()
    {
        QFETCH(QString, host);
        QFETCH(bool, lookedUp);
        QFETCH(bool, warned);

        Listener listener;
        auto sender = makeSender();
        sender->setEnabled(true);
        if (warned) {
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(
                    QStringLiteral("cannot resolve the host \"no such host\".*127\\.0\\.0\\.1")));
        }
        sender->setTarget(host, listener.port());
        QCOMPARE(sender->isResolvingHost(), lookedUp);
        if (lookedUp) {
            tick(*sender);
            QCOMPARE(sender->packetsSent(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!sender->isResolvingHost(), 30000);
        }
        QCOMPARE(sender->targetAddress(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(sender->isHostUnresolved(), warned);
        QCOMPARE(sender->host(), host);

        tick(*sender);
        QCOMPARE(sender->packetsSent(), 1);
        QCOMPARE(listener.next().size, 264);
    }

    // The controller hands the sender the driver's controls and the car's
    // motion: end to end from the game controllers and the transmitter to
    // the motion software.
    void controllerFeedsThePackets()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        Listener listener;
        MotionTelemetrySender* sender = c.motionTelemetrySender();
        sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());

        // Nothing connected: wheel centred, pedals released, neutral.
        sender->setEnabled(true);
        Packet p = listener.next();
        QCOMPARE(p.size, 264);
        QCOMPARE(p[29], 0.0f);
        QCOMPARE(p[30], 0.0f);
        QCOMPARE(p[33], 0.0f);
        QCOMPARE(p[37], 100.0f);

        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        const int shifter = rig.devices().plugShifter();
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        QVERIFY(c.connectShifter(rig.deviceIndex(shifter)));
        QVERIFY(rig.connectTransmitter());
        rig.devices().setAxis(wheel, JoyAxis::X, 1.0); // full right
        rig.devices().setAxis(pedals, JoyAxis::Z, -1.0); // full throttle
        rig.devices().setButton(shifter, 7, true); // reverse

        auto matches = [](const Packet& p) {
            return p[30] == 1.0f && p[29] == 1.0f && p[31] == 0.0f && p[33] == 10.0f && p[37] == 800.0f;
        };
        QTRY_VERIFY_WITH_TIMEOUT((p = listener.latest(), matches(p)), 10000);

        // The car's G-forces, smoothed, while the car keeps sending them.
        uint8_t sequence = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            (rig.transmitter().send(TransmitterSimulator::carMotionFrame(sequence++, 0.4, -0.3, 0.0)),
                p = listener.latest(), near(p[35], 0.4, 1e-3) && near(p[34], -0.3, 1e-3)),
            10000);
        sender->setEnabled(false);
    }

    // A lookup overtaken by a new target must not redirect the packets.
    void lateLookupAnswerIsDropped()
    {
        auto sender = makeSender();
        sender->setTarget(QStringLiteral("localhost"), 20900);
        sender->setTarget(QStringLiteral("127.0.0.2"), 20900);
        QVERIFY(!sender->isResolvingHost());
        QTest::qWait(300);
        QCOMPARE(sender->targetAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
    }
};

VELT_TEST_MAIN(TestMotionTelemetrySender)
#include "tst_motiontelemetrysender.moc"
