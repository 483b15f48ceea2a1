// Controllers on the kernel's input nodes (a stand-in kernel) lost while a
// vehicle transmits: beside a node alike in every identity the kernel gives,
// and gone between its events and its values. What the transmitter receives
// and what the program says.

#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "link/inputdevice.h"
#include "platform/evdevcontroller.h"
#include "platform/evdevgamecontrollerbackend.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/fakeevdevkernel.h"
#include "support/spytexts.h"

#include <QSignalSpy>

#include <cmath>

using quorvex::QuorvexController;
using velt::test::ControllerRig;
using velt::test::FakeEvdevKernel;
using velt::test::spyTexts;

namespace {

// The shortened timing with a transmit timer that never fires: the test
// ticks by hand, so that no frame goes out unseen.
quorvex::ControllerTiming tickedTiming()
{
    quorvex::ControllerTiming timing = ControllerRig::fastTiming();
    timing.transmitIntervalMs = 3600 * 1000;
    return timing;
}

constexpr int kThrottleChannel = 1; // 0-based: CH2
constexpr int kCollectiveChannel = 2; // CH3
constexpr int kNeutral = 992; // CH2 with the pedals released
constexpr int kLeverDown = 172; // CH3 with the lever down or lost

// A raw axis value of -1 .. 1 on an axis of 0 .. 1023.
int32_t units(double raw)
{
    return int32_t(std::lround((raw + 1.0) / 2.0 * 1023.0));
}

// The car's: a wheel, and pedals that the generic mapping reads inverted
// (Z throttle, Rz brake, Y clutch), the throttle pressed by a fraction of
// its travel.
quorvex::EvdevCapabilities wheel()
{
    return FakeEvdevKernel::capabilities(
        QStringLiteral("Rim Wheel"), 0xa101, {{ABS_X, 0, 65535, 32768}}, {BTN_TRIGGER, BTN_THUMB});
}

quorvex::EvdevCapabilities pedals(double throttleTravel)
{
    return FakeEvdevKernel::capabilities(QStringLiteral("Floor Pedals"), 0xa102,
        {{ABS_Y, 0, 1023, 1023}, {ABS_Z, 0, 1023, units(1.0 - 2.0 * throttleTravel)},
            {ABS_RZ, 0, 1023, 1023}});
}

// The helicopter's: a stick, and a lever whose collective is its Z axis.
quorvex::EvdevCapabilities stick()
{
    return FakeEvdevKernel::capabilities(QStringLiteral("Cyclic Stick"), 0xa103,
        {{ABS_X, 0, 1023, 512}, {ABS_Y, 0, 1023, 512}}, {BTN_TRIGGER});
}

quorvex::EvdevCapabilities lever(double raw)
{
    return FakeEvdevKernel::capabilities(
        QStringLiteral("Collective Lever"), 0xa104, {{ABS_Z, 0, 1023, units(raw)}}, {BTN_TRIGGER});
}

// The controller rig with the evdev backend on a stand-in kernel in place
// of the virtual controllers. Devices are listed in node order.
struct EvdevRig {
    EvdevRig()
        : rig(tickedTiming()),
          kernel(std::make_shared<FakeEvdevKernel>()),
          backend(std::make_shared<quorvex::EvdevGameControllerBackend>(kernel))
    {
        quorvex::GameControllerBackend::setCurrent(backend);
    }
    QuorvexController& c() { return rig.controller(); }
    bool tick() { return rig.tick(); }
    // Moves an axis of a plugged device; the next poll reads it.
    void move(int device, uint16_t code, double raw)
    {
        kernel->push(device,
            {FakeEvdevKernel::event(EV_ABS, code, units(raw)),
                FakeEvdevKernel::event(EV_SYN, SYN_REPORT, 0)});
    }
    // Every frame the transmitter received from `from` on whose channel is
    // not `value`, as "frame 12: 1303".
    QStringList framesOtherThan(qsizetype from, int channel, int value)
    {
        auto& tx = rig.transmitter();
        if (!QTest::qWaitFor([&] { return tx.rcFrames().size() >= qsizetype(c().frameCount()); }))
            return {QStringLiteral("frames missing")};
        QStringList off;
        for (qsizetype i = from; i < tx.rcFrames().size(); ++i) {
            const int v = tx.rcFrames().at(i).channels[size_t(channel)];
            if (v != value)
                off << QStringLiteral("frame %1: %2").arg(i).arg(v);
        }
        return off;
    }

    ControllerRig rig;
    std::shared_ptr<FakeEvdevKernel> kernel;
    std::shared_ptr<quorvex::EvdevGameControllerBackend> backend;
};

// What the log says of a lost device with a twin, after its name.
const QString kTwinned = QStringLiteral(" is gone, and another device has the same identity; open it again");

enum class CarLoss { TwinPressed, GoneBetweenEventsAndValues };
enum class LeverLoss { TwinRaisedInFlight, TwinRaisedAtTheStart, BackAtANewNode };

} // namespace

Q_DECLARE_METATYPE(CarLoss)
Q_DECLARE_METATYPE(LeverLoss)

class TestEvdevInputLoss : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The car's pedals lost in a drive: the loss is told and the car
    // stops for safety as for any lost pedals. Nothing of a twin with its
    // throttle at 40 % goes out, nor the zeros of reads that failed.
    void carPedals_data()
    {
        QTest::addColumn<CarLoss>("loss");
        QTest::newRow("unplugged beside a twin at 40 % throttle") << CarLoss::TwinPressed;
        QTest::newRow("gone between its events and its values") << CarLoss::GoneBetweenEventsAndValues;
    }
    void carPedals()
    {
        QFETCH(CarLoss, loss);
        EvdevRig evdev;
        QuorvexController& c = evdev.c();
        evdev.kernel->plug(2, wheel());
        const int pedalSet = evdev.kernel->plug(3, pedals(0.0));
        const int twin = loss == CarLoss::TwinPressed ? evdev.kernel->plug(4, pedals(0.4)) : -1;
        QVERIFY(evdev.rig.connectTransmitter() && c.connectWheelBase(0) && c.connectPedals(1));
        quorvex::AxisSettings direct = c.axisSettings();
        direct.softStartEnabled = false;
        direct.stuckThrottleDetectionEnabled = false;
        direct.throttleSpikeRejectionEnabled = false;
        c.setAxisSettings(direct);
        QSignalSpy monitor(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(monitor.count() >= 2);
        c.start();
        QVERIFY(c.isRunning());
        for (int i = 0; i < 3; ++i)
            QVERIFY(evdev.tick());
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        if (loss == CarLoss::TwinPressed) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Floor Pedals") + kTwinned));
            evdev.kernel->unplug(pedalSet);
        } else {
            // The kernel dropped events: the values are read after them.
            evdev.kernel->push(pedalSet,
                {FakeEvdevKernel::event(EV_SYN, SYN_DROPPED, 0), FakeEvdevKernel::event(EV_ABS, ABS_Z, 1000),
                    FakeEvdevKernel::event(EV_SYN, SYN_REPORT, 0)});
            evdev.kernel->device(pedalSet).goneAfterRead = true;
        }
        QVERIFY(evdev.tick());

        const QStringList off = evdev.framesOtherThan(0, kThrottleChannel, kNeutral);
        QVERIFY2(off.isEmpty(), qPrintable(off.mid(0, 5).join(QStringLiteral("; "))));
        QVERIFY(!c.isRunning());
        QTRY_COMPARE(spyTexts(errors),
            QStringList({QStringLiteral("Pedals disconnected"),
                QStringLiteral("Transmission stopped for safety: pedals disconnected. Verify the pedals and "
                               "press Start Transmission again.")}));
        QTRY_COMPARE(evdev.rig.transmitter().commandTexts().count("STOP"), 1);
        QCOMPARE(evdev.rig.transmitter().rcFrames().size(), qsizetype(c.frameCount()));
        QVERIFY(c.pedals()->isLost());
        if (twin >= 0)
            QCOMPARE(evdev.kernel->openHandles(twin), 0);
    }

    // The helicopter's lever lost: the collective goes out at lever down.
    // Beside a twin raised to 0.6, in flight or as the Start reads it, it
    // stays there while the lever stays lost, also once the lever turns up
    // again (two alike, nothing says which is which). Alone it comes back
    // at a new node and is handed its output back through idle.
    void helicopterLever_data()
    {
        QTest::addColumn<LeverLoss>("loss");
        QTest::newRow("unplugged in flight beside a twin at 0.6") << LeverLoss::TwinRaisedInFlight;
        QTest::newRow("unplugged as the Start reads it, beside a twin at 0.6")
            << LeverLoss::TwinRaisedAtTheStart;
        QTest::newRow("unplugged in flight, back alone at a new node") << LeverLoss::BackAtANewNode;
    }
    void helicopterLever()
    {
        QFETCH(LeverLoss, loss);
        EvdevRig evdev;
        QuorvexController& c = evdev.c();
        evdev.rig.profiles().ensureActiveForVehicleType(
            QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        evdev.kernel->plug(2, stick());
        const int held = evdev.kernel->plug(3, lever(-1.0));
        const int twin = loss == LeverLoss::BackAtANewNode ? -1 : evdev.kernel->plug(4, lever(0.6));
        QVERIFY(evdev.rig.connectTransmitter() && c.connectHeliJoystick(0) && c.connectHeliThrottle(1));
        quorvex::HelicopterConfig config = c.helicopterConfig();
        config.dualRates.enabled = false;
        config.softStart = false;
        config.armAtIdle = false; // nothing but the loss holds the lever down
        QVERIFY(c.setHelicopterConfig(config));
        QSignalSpy monitor(&c, &QuorvexController::inputChanged);
        QTRY_VERIFY(monitor.count() >= 2);
        QTRY_VERIFY(c.heliThrottle()->axisMoved(5)); // the lever has been read down
        const QRegularExpression twinned(QStringLiteral("Collective Lever") + kTwinned);
        auto& tx = evdev.rig.transmitter();
        // Ticks with the input monitor between them, which looks for a lost
        // lever as often as the backend lets it.
        auto fly = [&](int ticks) {
            for (int i = 0; i < ticks; ++i) {
                evdev.kernel->advanceMs(quorvex::EvdevController::RescanIntervalMs);
                const int polls = int(monitor.count());
                QTRY_VERIFY(monitor.count() > polls);
                QVERIFY(evdev.tick());
            }
        };

        qsizetype lostFrom = 0;
        if (loss == LeverLoss::TwinRaisedAtTheStart) {
            QTest::ignoreMessage(QtWarningMsg, twinned);
            evdev.kernel->unplug(held);
            c.start();
            QVERIFY(c.isRunning());
        } else {
            c.start();
            QVERIFY(c.isRunning());
            evdev.move(held, ABS_Z, 0.6);
            fly(10);
            QVERIFY(tx.lastRcChannel(kCollectiveChannel, c.frameCount()) > kLeverDown + 500);
            lostFrom = qsizetype(c.frameCount());
            if (twin >= 0)
                QTest::ignoreMessage(QtWarningMsg, twinned);
            evdev.kernel->unplug(held);
        }
        fly(10);
        QVERIFY(c.isRunning());
        evdev.kernel->replug(held, 7);
        fly(5);
        const QStringList off = evdev.framesOtherThan(lostFrom, kCollectiveChannel, kLeverDown);
        QVERIFY2(off.isEmpty(), qPrintable(off.mid(0, 5).join(QStringLiteral("; "))));
        if (twin >= 0) {
            QVERIFY(c.isHeliThrottleLost());
            QCOMPARE(evdev.kernel->openHandles(twin), 0);
            QCOMPARE(evdev.kernel->openHandles(held), 0);
            c.stop();
            return;
        }
        // Back where the pilot left it, it waits for the pass through idle.
        QVERIFY(c.heliThrottle()->isConnected());
        evdev.move(held, ABS_Z, -1.0);
        fly(5);
        evdev.move(held, ABS_Z, 0.6);
        fly(10);
        QVERIFY(tx.lastRcChannel(kCollectiveChannel, c.frameCount()) > kLeverDown + 500);
        c.stop();
    }
};

VELT_TEST_MAIN(TestEvdevInputLoss)
#include "tst_evdevinputloss.moc"
