/*
 * Drives the controller's button and shifter detection with virtual devices and checks what is
 * signalled and stored. Each test builds its own rig, plugs and connects devices, attaches signal
 * spies, starts a detection and then presses, releases or unplugs. The spies must exist before the
 * start, because several signals are checked straight after the call without running the event
 * loop. Tests that expect an answer use the long detection limits, while those that expect a
 * failure keep the rig's own timing. Shifter tests also compare the live mapping and the saved
 * profile with a copy taken beforehand.
 */
#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

#include <optional>

using quorvex::QuorvexController;
using velt::test::ControllerRig;

namespace {

// The rig's timing with the detections' real time limits, for tests that
// expect an answer: a loaded machine may take a while to give it.
quorvex::ControllerTiming answerTiming()
{
    quorvex::ControllerTiming t = ControllerRig::fastTiming();
    // A default-constructed timing supplies the real limits. Just the two detection time-outs are
    // copied from it, so everything else keeps the fast values.
    const quorvex::ControllerTiming real;
    t.buttonDetectionTimeoutMs = real.buttonDetectionTimeoutMs;
    t.shifterDetectionTimeoutMs = real.shifterDetectionTimeoutMs;
    return t;
}

// A wheel base, pedals and shifter, connected.
struct CarControls {
    // A constructor cannot fail a test through QVERIFY, so the outcome is kept in connected and
    // the caller has to check it. The && chain stops at the first failure, leaving the later
    // controllers unconnected.
    explicit CarControls(ControllerRig& rig) : rig(rig)
    {
        wheel = rig.devices().plugWheel();
        pedals = rig.devices().plugPedals();
        shifter = rig.devices().plugShifter();
        connected = rig.controller().connectWheelBase(rig.deviceIndex(wheel))
            && rig.controller().connectPedals(rig.deviceIndex(pedals))
            && rig.controller().connectShifter(rig.deviceIndex(shifter));
    }

    // Pressed or released as the controller reads it, past the debounce.
    bool hold(int device, int button, bool pressed)
    {
        rig.devices().setButton(device, button, pressed);
        // Any id other than the wheel's is read as the shifter, so hold() does not work for the
        // pedals. The device must be connected, since the pointer is used without a check.
        quorvex::InputDevice* input =
            device == wheel ? rig.controller().wheelBase() : rig.controller().shifter();
        // Runs the event loop until the controller reports the wanted state, and gives false after
        // 5 seconds. Waiting here fixes the order of events: a press made before a start has been
        // read by the time the start is called.
        return QTest::qWaitFor([=] { return input->button(button) == pressed; }, 5000);
    }

    // Held by reference, so the rig must outlive this object; the tests declare the rig first.
    ControllerRig& rig;
    int wheel = -1;
    int pedals = -1;
    int shifter = -1;
    bool connected = false;
};

} // namespace

class TestInputDetection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Button detection ------------------------------------------------------------------

    // A button already down at the start is no answer until it was let go
    // and pressed again.
    void heldButtonCountsOnlyWhenPressedAgain()
    {
        ControllerRig rig(answerTiming());
        CarControls car(rig);
        QVERIFY(car.connected);
        QuorvexController& c = rig.controller();
        // The press has to be read before the start. If it arrived later it would look like a
        // fresh press and be accepted.
        QVERIFY(car.hold(car.wheel, 3, true));
        QSignalSpy started(&c, &QuorvexController::buttonDetectionStarted);
        QSignalSpy result(&c, &QuorvexController::buttonDetectionResult);

        c.startButtonDetection(QStringLiteral("wheelbase"));
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).toString(), QStringLiteral("wheelbase"));
        // Leaves the detection time to see button 3 still down; a wrong answer would show up in
        // the spy.
        QTest::qWait(200);
        QCOMPARE(result.count(), 0);

        // The release must not count as an answer either, it merely makes button 3 eligible again.
        QVERIFY(car.hold(car.wheel, 3, false));
        QTest::qWait(100);
        QCOMPARE(result.count(), 0);
        QVERIFY(car.hold(car.wheel, 3, true));
        QTRY_COMPARE(result.count(), 1);
        QCOMPARE(result.at(0), (QList<QVariant> {3, true}));

        // Over: further presses are nobody's answer.
        QVERIFY(car.hold(car.wheel, 5, true));
        QTest::qWait(100);
        QCOMPARE(result.count(), 1);
    }

    // Button 9 is set first and 4 second, with no wait in between, yet 4 is reported: the lower
    // index wins, not the earlier press.
    void lowerOfTwoButtons()
    {
        ControllerRig rig(answerTiming());
        CarControls car(rig);
        QVERIFY(car.connected);
        QuorvexController& c = rig.controller();
        QSignalSpy result(&c, &QuorvexController::buttonDetectionResult);
        c.startButtonDetection(QStringLiteral("shifter"));
        rig.devices().setButton(car.shifter, 9, true);
        rig.devices().setButton(car.shifter, 4, true);
        QTRY_COMPARE(result.count(), 1);
        QCOMPARE(result.at(0), (QList<QVariant> {4, true}));
    }

    // Refused at once: a name other than the three (compared exactly), or a
    // controller that is not connected.
    void refusedAtOnce_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("withControllers");
        QTest::newRow("other letter case") << QStringLiteral("WheelBase") << true;
        QTest::newRow("unknown name") << QStringLiteral("joystick") << true;
        QTest::newRow("empty name") << QString() << true;
        // The one row with an accepted name, so its refusal comes from the missing controller. The
        // other rows connect everything, which leaves the name as the reason.
        QTest::newRow("pedals not connected") << QStringLiteral("pedals") << false;
    }

    void refusedAtOnce()
    {
        QFETCH(QString, device);
        QFETCH(bool, withControllers);
        ControllerRig rig;
        // Optional so that the controls can be left out for a row and still live until the end of
        // the test when present.
        std::optional<CarControls> car;
        if (withControllers) {
            car.emplace(rig);
            QVERIFY(car->connected);
        }
        QuorvexController& c = rig.controller();
        QSignalSpy started(&c, &QuorvexController::buttonDetectionStarted);
        QSignalSpy result(&c, &QuorvexController::buttonDetectionResult);
        c.startButtonDetection(device);
        // Checked without waiting: the refusal is signalled from inside the start call, and no
        // started signal goes with it.
        QCOMPARE(result.count(), 1);
        QCOMPARE(result.at(0), (QList<QVariant> {-1, false}));
        QCOMPARE(started.count(), 0);
        QTest::qWait(100);
        QCOMPARE(result.count(), 1);
    }

    // Failures during detection: the controller goes away, or nothing is
    // pressed in time.
    void endsWithoutAnswer_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::newRow("unplugged") << true;
        QTest::newRow("time-out") << false;
    }

    void endsWithoutAnswer()
    {
        QFETCH(bool, unplug);
        ControllerRig rig;
        CarControls car(rig);
        QVERIFY(car.connected);
        QuorvexController& c = rig.controller();
        QSignalSpy result(&c, &QuorvexController::buttonDetectionResult);
        c.startButtonDetection(QStringLiteral("wheelbase"));
        if (unplug)
            rig.devices().unplug(car.wheel);
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 10000);
        QCOMPARE(result.at(0), (QList<QVariant> {-1, false}));
        // One failure gives one report; a second one following shortly after would be caught here.
        QTest::qWait(100);
        QCOMPARE(result.count(), 1);
    }

    // Starting again while detecting restarts silently with a new snapshot.
    void restartTakesANewSnapshot()
    {
        ControllerRig rig(answerTiming());
        CarControls car(rig);
        QVERIFY(car.connected);
        QuorvexController& c = rig.controller();
        QSignalSpy result(&c, &QuorvexController::buttonDetectionResult);
        c.startButtonDetection(QStringLiteral("wheelbase"));
        // Replaces the wheel base detection without reporting a result for it.
        c.startButtonDetection(QStringLiteral("shifter"));
        QCOMPARE(result.count(), 0);
        QVERIFY(car.hold(car.wheel, 2, true)); // the wheel is no longer watched
        QTest::qWait(100);
        QCOMPARE(result.count(), 0);
        // Cancelling is silent too, and the shifter press that follows would have been an answer
        // had the detection still been running.
        c.cancelButtonDetection();
        QVERIFY(car.hold(car.shifter, 1, true));
        QTest::qWait(100);
        QCOMPARE(result.count(), 0);
    }

    // Shifter detection ------------------------------------------------------------------

    // A gear already engaged is taken at once, stored in the live mapping
    // and, as a custom mapping, in the profile's file.
    void shifterPositionLearnt()
    {
        ControllerRig rig(answerTiming());
        CarControls car(rig);
        QVERIFY(car.connected);
        QuorvexController& c = rig.controller();
        // Buttons 11 and 12 are both down before the start. Unlike button detection, a held button
        // is accepted here, and the lower one, 11, is taken.
        QVERIFY(car.hold(car.shifter, 11, true));
        QVERIFY(car.hold(car.shifter, 12, true));
        // Both signals write to one list, since two separate spies could not show that the result
        // comes before the mapping change.
        QStringList order;
        connect(&c, &QuorvexController::shifterDetectionResult, &c, [&order](int gear, int button, bool ok) {
            order.append(QStringLiteral("result %1 %2 %3").arg(gear).arg(button).arg(ok));
        });
        connect(&c, &QuorvexController::shifterMappingChanged, &c,
            [&order] { order.append(QStringLiteral("mapping")); });
        QSignalSpy started(&c, &QuorvexController::shifterDetectionStarted);

        const auto before = c.shifterMapping();
        c.startShifterDetection(4); // gear 3
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).toInt(), 4);
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order, (QStringList {QStringLiteral("result 4 11 1"), QStringLiteral("mapping")}));

        // Differs from the old mapping at position 4 alone, so the comparison also proves that no
        // other position was touched.
        auto expected = before;
        expected.buttonIndex[4] = 11;
        QCOMPARE(c.shifterMapping(), expected);
        const quorvex::DeviceConfig saved = rig.savedProfile().deviceConnections.shifter;
        QVERIFY(saved.hasCustomShifterMapping);
        QCOMPARE(saved.shifterMapping, expected);
        QCOMPARE(saved.productName, QStringLiteral("Virtual Shifter"));
        // The gear logic uses it at once.
        QTRY_COMPARE(c.gear(), 3);
    }

    // The lever still in gear 1 as R's detection starts: gear 1's button is
    // not taken; the one the lever then moves to is.
    void shifterDetectionWaitsForTheLever()
    {
        ControllerRig rig(answerTiming());
        CarControls car(rig);
        QVERIFY(car.connected);
        QuorvexController& c = rig.controller();
        // Button 0 belongs to position 2, which is gear 1: positions run one ahead of the forward
        // gears, as with position 4 for gear 3.
        QVERIFY(car.hold(car.shifter, 0, true));
        QSignalSpy result(&c, &QuorvexController::shifterDetectionResult);
        QSignalSpy monitor(&c, &QuorvexController::inputChanged);
        c.startShifterDetection(1);
        // Counting input signals shows that the controller kept reading while the lever stayed
        // put, which a fixed delay would not prove.
        QTRY_VERIFY(monitor.count() >= 6); // a few looks at the shifter
        QCOMPARE(result.count(), 0);

        QVERIFY(car.hold(car.shifter, 0, false));
        QVERIFY(car.hold(car.shifter, 9, true));
        QTRY_COMPARE(result.count(), 1);
        QCOMPARE(result.at(0), (QList<QVariant> {1, 9, true}));
        QCOMPARE(c.shifterMapping().buttonIndex[1], 9);
        // Gear 1 keeps its button; learning R at position 1 took nothing from it.
        QCOMPARE(c.shifterMapping().buttonIndex[2], 0);
    }

    void shifterPositionOutOfRange_data()
    {
        QTest::addColumn<int>("position");
        QTest::newRow("9") << 9;
        QTest::newRow("-1") << -1;
    }

    void shifterPositionOutOfRange()
    {
        QFETCH(int, position);
        ControllerRig rig;
        CarControls car(rig);
        QVERIFY(car.connected);
        QVERIFY(car.hold(car.shifter, 2, true));
        QuorvexController& c = rig.controller();
        QSignalSpy started(&c, &QuorvexController::shifterDetectionStarted);
        QSignalSpy result(&c, &QuorvexController::shifterDetectionResult);
        const auto before = c.shifterMapping();
        c.startShifterDetection(position);
        // Unlike a refused button detection, an invalid position gives no signal at all, so the
        // test can only wait and find both spies empty.
        QTest::qWait(200);
        QCOMPARE(started.count(), 0);
        QCOMPARE(result.count(), 0);
        QCOMPARE(c.shifterMapping(), before);
    }

    // Failures report -1 as the button; an unplugged shifter reports -1 as
    // the position too.
    void shifterFails_data()
    {
        // 0 no shifter, 1 unplugged, 2 nothing pressed, 3 only another
        // position's button pressed (one button is never on two positions)
        QTest::addColumn<int>("situation");
        QTest::addColumn<QList<QVariant>>("expected");
        QTest::newRow("no shifter") << 0 << QList<QVariant> {6, -1, false};
        QTest::newRow("unplugged") << 1 << QList<QVariant> {-1, -1, false};
        QTest::newRow("time-out") << 2 << QList<QVariant> {6, -1, false};
        QTest::newRow("another position's button") << 3 << QList<QVariant> {6, -1, false};
    }

    void shifterFails()
    {
        QFETCH(int, situation);
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        // Plugged in every situation; in situation 0 it is just never connected.
        const int shifter = rig.devices().plugShifter();
        if (situation != 0)
            QVERIFY(c.connectShifter(rig.deviceIndex(shifter)));
        QSignalSpy result(&c, &QuorvexController::shifterDetectionResult);
        QSignalSpy changed(&c, &QuorvexController::shifterMappingChanged);
        const auto before = c.shifterMapping();

        if (situation == 3) {
            // Button 0 sits on position 2 while position 6 is being learnt, so it is passed over
            // and the detection runs into its time-out.
            rig.devices().setButton(shifter, 0, true); // gear 1's
            QTRY_VERIFY(c.shifter()->button(0));
        }
        c.startShifterDetection(6);
        // Unplugged after the start, so the loss hits a running detection and not the connection
        // check.
        if (situation == 1)
            rig.devices().unplug(shifter);
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 10000);
        QTEST(result.at(0), "expected");
        // A failure leaves no trace: no change signal, the same live mapping and no custom mapping
        // in the profile.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(c.shifterMapping(), before);
        QVERIFY(!rig.savedProfile().deviceConnections.shifter.hasCustomShifterMapping);
    }
};

// The class has Q_OBJECT inside a .cpp file, so its moc output must be included here, after the
// class definition.
VELT_TEST_MAIN(TestInputDetection)
#include "tst_inputdetection.moc"
