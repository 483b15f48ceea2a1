#include "support/testmain.h"

#include "link/inputdevice.h"
#include "platform/evdevcontroller.h"
#include "platform/evdevgamecontrollerbackend.h"
#include "support/fakeevdevkernel.h"

#include <QSignalSpy>

#include <cerrno>

using namespace quorvex;
using velt::test::FakeEvdevKernel;

namespace {

// What the kernel's Logitech driver offers: constant force, auto-centre and
// gain, but no spring.
EvdevCapabilities logitechWheel()
{
    return FakeEvdevKernel::capabilities(QStringLiteral("Logitech G29 Driving Force Racing Wheel"), 0xc24f,
        {{ABS_X, 0, 65535, 32768}, {ABS_Y, 0, 255, 255}, {ABS_Z, 0, 255, 255}, {ABS_RZ, 0, 255, 255},
            {ABS_HAT0X, -1, 1, 0}, {ABS_HAT0Y, -1, 1, 0}},
        {BTN_TRIGGER, BTN_THUMB, BTN_THUMB2, BTN_TOP}, {FF_CONSTANT, FF_AUTOCENTER, FF_GAIN});
}

// A direct-drive base on the generic HID PID driver, reporting the
// simulation axes: a spring, no auto-centre.
EvdevCapabilities pidWheel()
{
    return FakeEvdevKernel::capabilities(QStringLiteral("Direct Drive Wheel Base"), 0xb661,
        {{ABS_WHEEL, -32768, 32767, 0}, {ABS_GAS, 0, 4095, 0}, {ABS_BRAKE, 0, 4095, 0}},
        {BTN_TRIGGER, BTN_THUMB}, {FF_CONSTANT, FF_SPRING, FF_DAMPER, FF_GAIN});
}

EvdevCapabilities pedals()
{
    return FakeEvdevKernel::capabilities(QStringLiteral("Racing Pedals"), 0xc262,
        {{ABS_X, 0, 1023, 0}, {ABS_Y, 0, 1023, 0}, {ABS_Z, 0, 1023, 0}});
}

EvdevCapabilities joystick()
{
    return FakeEvdevKernel::capabilities(QStringLiteral("Flight Stick"), 0xc215,
        {{ABS_X, 0, 1023, 512}, {ABS_Y, 0, 1023, 512}}, {BTN_TRIGGER, BTN_THUMB});
}

EvdevCapabilities keyboard()
{
    return FakeEvdevKernel::capabilities(
        QStringLiteral("AT Translated Set 2 keyboard"), 0x0001, {}, {KEY_ESC, KEY_A, KEY_ENTER});
}

// Where a node alike in every identity is when the device in use is lost.
enum class Twin { None, GoneBefore, AtTheLoss, TurnsUp };

// The evdev backend on a fake kernel, installed for InputDevice.
struct Rig {
    Rig()
        : kernel(std::make_shared<FakeEvdevKernel>()),
          backend(std::make_shared<EvdevGameControllerBackend>(kernel))
    {
        GameControllerBackend::setCurrent(backend);
    }
    ~Rig() { GameControllerBackend::setCurrent(nullptr); }
    FakeEvdevKernel::Device& device(int d) { return kernel->device(d); }
    // The device's log since the last call.
    QStringList take(int d)
    {
        QStringList log = device(d).log;
        device(d).log.clear();
        return log;
    }

    std::shared_ptr<FakeEvdevKernel> kernel;
    std::shared_ptr<EvdevGameControllerBackend> backend;
};

void expectFfbLine()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FFB\\] ")));
}

} // namespace

Q_DECLARE_METATYPE(Twin)

class TestEvdevBackend : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void centring_data()
    {
        QTest::addColumn<bool>("logitech");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("quarter");
        QTest::addColumn<QStringList>("stopped");
        // Without FF_SPRING the centring plays as auto-centre at the asked
        // strength; nothing is uploaded that the driver cannot take.
        QTest::newRow("Logitech: auto-centre")
            << true
            << QStringList {"autocenter 0", "gain 65535",
                   "upload constant #0 level=0 length=750 direction=0x4000", "autocenter 0",
                   "autocenter 32767"}
            << QStringList {"autocenter 16383"} << QStringList {"autocenter 0"};
        QTest::newRow("generic PID: a spring on the wheel's axis")
            << false
            << QStringList {"gain 65535", "upload constant #0 level=0 length=750 direction=0x4000",
                   "upload spring #1 coefficient=32767 direction=0x4000",
                   "update spring #1 coefficient=16383 direction=0x4000", "play #1"}
            << QStringList {"update spring #1 coefficient=8191 direction=0x4000", "play #1"}
            << QStringList {"stop #1"};
    }
    void centring()
    {
        QFETCH(bool, logitech);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, quarter);
        QFETCH(QStringList, stopped);
        Rig rig;
        const int wheel = rig.kernel->plug(3, logitech ? logitechWheel() : pidWheel());
        InputDevice device;
        QVERIFY(device.open(0));
        QVERIFY(device.supportsForceFeedback());
        rig.take(wheel);

        expectFfbLine();
        QVERIFY(device.createConstantForceEffect());
        QCOMPARE(rig.take(wheel), taken);
        QVERIFY(device.startCenteringSpring(0.25f));
        QCOMPARE(rig.take(wheel), quarter);
        device.stopCenteringSpring();
        QCOMPARE(rig.take(wheel), stopped);
        QVERIFY(!rig.kernel->grabbedByUs(wheel)); // exclusive access is only ever probed
    }

    void takingTheWheel()
    {
        Rig rig;
        const int wheel = rig.kernel->plug(3, logitechWheel());
        rig.device(wheel).gain = 0x8000; // a game left the device's gain at half
        InputDevice device;
        QVERIFY(device.open(0));

        expectFfbLine();
        QVERIFY(device.setConstantForce(0.5f));
        QCOMPARE(rig.device(wheel).gain, 0xFFFF);
        rig.take(wheel);
        // Each tick renews the finite force and plays it again.
        QVERIFY(device.setConstantForce(-1.0f));
        QCOMPARE(rig.take(wheel),
            QStringList({"update constant #0 level=-32767 length=750 direction=0x4000", "play #0"}));
        QVERIFY(rig.device(wheel).playing.count(0));

        // Force feedback off: the wheel's own centring at the set strength.
        device.stopConstantForce();
        device.stopCenteringSpring();
        device.setWheelAutoCenter(0.3f);
        QCOMPARE(rig.take(wheel), QStringList({"stop #0", "autocenter 0", "autocenter 19660"}));
        // Switching the wheel's own centring off and on again between
        // spring starts does not leave the spring's strength unsent.
        QVERIFY(device.startCenteringSpring(0.5f));
        device.setWheelAutoCenter(0.0f);
        QVERIFY(device.startCenteringSpring(0.5f));
        QCOMPARE(rig.take(wheel), QStringList({"autocenter 32767", "autocenter 0", "autocenter 32767"}));
    }

    void wheelAxisIsSteering()
    {
        Rig rig;
        const int wheel = rig.kernel->plug(3, pidWheel());
        InputDevice device;
        QVERIFY(device.open(0));
        rig.kernel->push(wheel,
            {FakeEvdevKernel::event(EV_ABS, ABS_WHEEL, 32767), FakeEvdevKernel::event(EV_ABS, ABS_GAS, 4095),
                FakeEvdevKernel::event(EV_ABS, ABS_BRAKE, 4095),
                FakeEvdevKernel::event(EV_SYN, SYN_REPORT, 0)});
        device.poll();
        QVERIFY(device.isConnected());
        QCOMPARE(device.steering(), 1.0f);
        QCOMPARE(device.axisRaw(4), 1.0f); // gas on lY
        QCOMPARE(device.axisRaw(3), 1.0f); // brake on lRz
    }

    void systemErrorsKeepTheirMeaning_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("result");
        QTest::newRow("I/O error is a plain failure") << EIO << int(joyresult::Fail);
        QTest::newRow("permission") << EACCES << int(joyresult::AccessDenied);
        QTest::newRow("not permitted") << EPERM << int(joyresult::AccessDenied);
        QTest::newRow("grabbed elsewhere") << EBUSY << int(joyresult::OtherAppHasPriority);
        QTest::newRow("unplugged") << ENODEV << int(joyresult::InputLost);
        QTest::newRow("no such node") << ENOENT << int(joyresult::NotFound);
        QTest::newRow("no effect slot left") << ENOSPC << int(joyresult::DeviceFull);
        QTest::newRow("refused request") << EINVAL << int(joyresult::InvalidParameter);
        QTest::newRow("no such request") << ENOTTY << int(joyresult::Unsupported);
        QTest::newRow("out of memory") << ENOMEM << int(joyresult::OutOfMemory);
        QTest::newRow("read-only file system") << EROFS << int(joyresult::AccessDenied);
    }
    void systemErrorsKeepTheirMeaning()
    {
        QFETCH(int, error);
        QFETCH(int, result);
        QCOMPARE(joyResultFromErrno(error), result);
        QVERIFY(error == EBUSY || result != joyresult::OtherAppHasPriority);
    }

    void trailKeepsTheSystemsWords_data()
    {
        QTest::addColumn<int>("uploadError");
        QTest::addColumn<bool>("grabbed");
        QTest::addColumn<QString>("trail");
        QTest::addColumn<int>("result");
        const QString io = qt_error_string(EIO);
        QTest::newRow("upload I/O error")
            << EIO << false
            << QStringLiteral("bg axes=1 ofs=[0,0]  X/offset=0x80004005 (%1)  enum0/offset=0x80004005 (%1)  "
                              "enum0/id=0x80004005 (%1)  fg axes=1 ofs=[0,0]  X/offset=0x80004005 (%1)  "
                              "enum0/offset=0x80004005 (%1)  enum0/id=0x80004005 (%1)")
                   .arg(io)
            << int(joyresult::Fail);
        const QString busy = qt_error_string(EBUSY);
        QTest::newRow("grabbed by another program")
            << 0 << true << QStringLiteral("acq:bg=0x80070005 (%1)  acq:fg=0x80070005 (%1)").arg(busy)
            << int(joyresult::Fail);
    }
    void trailKeepsTheSystemsWords()
    {
        QFETCH(int, uploadError);
        QFETCH(bool, grabbed);
        QFETCH(QString, trail);
        QFETCH(int, result);
        Rig rig;
        const int wheel = rig.kernel->plug(3, logitechWheel());
        rig.device(wheel).uploadError = uploadError;
        rig.device(wheel).grabbedElsewhere = grabbed;
        if (grabbed) {
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral(": held by another program")));
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral(" is held by another program")));
        }
        InputDevice device;
        QVERIFY(device.open(0));
        QTest::ignoreMessage(
            QtWarningMsg, qPrintable(QStringLiteral("[FFB] ") + logitechWheel().name + u' ' + trail));
        QVERIFY(!device.createConstantForceEffect());
        QCOMPARE(device.ffbDiagnostic(), trail);
        QCOMPARE(device.lastEffectResult(), result);
    }

    void comesBackUnderAnotherNumber()
    {
        Rig rig;
        const int wheel = rig.kernel->plug(3, logitechWheel());
        InputDevice device;
        QVERIFY(device.open(0));
        QSignalSpy lost(&device, &InputDevice::deviceDisconnected);
        expectFfbLine();
        QVERIFY(device.setConstantForce(0.25f));
        device.poll();
        QVERIFY(device.isConnected());

        // Unplugged; meanwhile the pedals take its number.
        rig.kernel->unplug(wheel);
        const int pedalSet = rig.kernel->plug(3, pedals());
        device.poll();
        QCOMPARE(lost.size(), 1);
        QVERIFY(!device.isConnected());

        // Back under another number: found at the next look, which the
        // poll makes at most every RescanIntervalMs.
        rig.kernel->replug(wheel, 7);
        const int opens = rig.device(wheel).opens;
        device.poll();
        QCOMPARE(lost.size(), 2);
        QCOMPARE(rig.device(wheel).opens, opens);
        rig.kernel->advanceMs(EvdevController::RescanIntervalMs);
        device.poll();
        QVERIFY(device.isConnected());
        QCOMPARE(lost.size(), 2);
        QCOMPARE(rig.kernel->openHandles(pedalSet), 0); // looked at, not kept

        rig.kernel->push(wheel,
            {FakeEvdevKernel::event(EV_ABS, ABS_X, 65535), FakeEvdevKernel::event(EV_SYN, SYN_REPORT, 0)});
        device.poll();
        QCOMPARE(device.steering(), 1.0f);
        // The kernel dropped the effects with the old handle: the force,
        // still playing, was uploaded anew at the reopening.
        rig.take(wheel);
        QVERIFY(device.setConstantForce(0.5f));
        QCOMPARE(rig.take(wheel),
            QStringList({"update constant #0 level=16383 length=750 direction=0x4000", "play #0"}));
    }

    // Two nodes can share every identity the kernel gives (an adapter it
    // splits into several joystick nodes, a remapper's virtual devices).
    // A lost device is never taken for a node that was there when the loss
    // was found, nor for either of two that turn up: it stays lost, nothing
    // of the other is read, and the user opens one again. One node that
    // turns up alone is the device back.
    void twinIsNeverTakenForTheLostDevice_data()
    {
        QTest::addColumn<Twin>("twin");
        QTest::addColumn<int>("backAt"); // the node the device turns up at
        QTest::addColumn<bool>("back");
        QTest::newRow("alone, back at a new node") << Twin::None << 7 << true;
        QTest::newRow("alone, back at its own node") << Twin::None << 3 << true;
        QTest::newRow("a twin there while it was held, gone before the loss")
            << Twin::GoneBefore << 7 << true;
        QTest::newRow("a twin there at the loss, back at a new node") << Twin::AtTheLoss << 7 << false;
        QTest::newRow("a twin there at the loss, back at its own node") << Twin::AtTheLoss << 3 << false;
        QTest::newRow("a twin turning up with it") << Twin::TurnsUp << 7 << false;
    }
    void twinIsNeverTakenForTheLostDevice()
    {
        QFETCH(Twin, twin);
        QFETCH(int, backAt);
        QFETCH(bool, back);
        Rig rig;
        const int pedalSet = rig.kernel->plug(3, pedals());
        EvdevCapabilities pressed = pedals(); // alike in every identity, its throttle floored
        pressed.absInfo[ABS_X].value = 1023;
        InputDevice device;
        QVERIFY(device.open(0));
        device.poll();
        QCOMPARE(device.axisRaw(0), -1.0f);
        int other = -1;
        if (twin == Twin::GoneBefore || twin == Twin::AtTheLoss)
            other = rig.kernel->plug(5, pressed);
        if (twin == Twin::GoneBefore) {
            device.poll();
            rig.kernel->unplug(other);
        }
        QSignalSpy lost(&device, &InputDevice::deviceDisconnected);
        const int returns = device.returnCount();
        const QRegularExpression twinned(
            QStringLiteral("^Game controllers: Racing Pedals is gone, and another "
                           "device has the same identity; open it again"));
        if (twin == Twin::AtTheLoss)
            QTest::ignoreMessage(QtWarningMsg, twinned);

        rig.kernel->unplug(pedalSet);
        device.poll();
        QCOMPARE(lost.size(), 1);
        QVERIFY(!device.isConnected());

        if (twin == Twin::TurnsUp) {
            other = rig.kernel->plug(5, pressed);
            QTest::ignoreMessage(QtWarningMsg, twinned);
        }
        rig.kernel->replug(pedalSet, backAt);
        QTest::failOnWarning(twinned); // said once
        for (int look = 0; look < 3; ++look) {
            rig.kernel->advanceMs(EvdevController::RescanIntervalMs);
            device.poll();
            QCOMPARE(device.isConnected(), back);
            QCOMPARE(device.axisRaw(0), -1.0f);
        }
        QCOMPARE(device.returnCount(), returns + (back ? 1 : 0));
        QCOMPARE(lost.size(), back ? 1 : 4);
        if (other >= 0)
            QCOMPARE(rig.kernel->openHandles(other), 0);
        QCOMPARE(rig.kernel->openHandles(pedalSet), back ? 1 : 0);
        if (back)
            return;

        // Opened again by the user, whichever it is.
        QVERIFY(device.open(0));
        device.poll();
        QVERIFY(device.isConnected());
    }

    // A device gone between reading its events and reading its values:
    // the reads that fail are no values (zeros would be pedals pressed to
    // the floor). The device is lost, and what was read before stays.
    void goneBetweenItsEventsAndItsValues_data()
    {
        QTest::addColumn<bool>("byListing");
        QTest::newRow("events the kernel dropped") << false;
        QTest::newRow("events after a listing's grab probe") << true;
    }
    void goneBetweenItsEventsAndItsValues()
    {
        QFETCH(bool, byListing);
        Rig rig;
        const int d = rig.kernel->plug(4, pedals());
        InputDevice device;
        QVERIFY(device.open(0));
        rig.kernel->push(
            d, {FakeEvdevKernel::event(EV_ABS, ABS_X, 767), FakeEvdevKernel::event(EV_SYN, SYN_REPORT, 0)});
        device.poll();
        QVERIFY(device.isConnected());
        const float before = device.axisRaw(0);
        QVERIFY(before > 0.4f);
        QSignalSpy lost(&device, &InputDevice::deviceDisconnected);

        if (byListing)
            QCOMPARE(InputDevice::enumerateDevices().size(), 1);
        else
            rig.kernel->push(d, {FakeEvdevKernel::event(EV_SYN, SYN_DROPPED, 0)});
        rig.kernel->push(
            d, {FakeEvdevKernel::event(EV_ABS, ABS_X, 800), FakeEvdevKernel::event(EV_SYN, SYN_REPORT, 0)});
        rig.device(d).goneAfterRead = true;
        device.poll();
        QCOMPARE(lost.size(), 1);
        QVERIFY(!device.isConnected());
        QCOMPARE(device.axisRaw(0), before);
    }

    // The kernel answers EVIOCGABS for a code the device does not have
    // (zeros, once it has any absolute axis): only the device's ABS bits
    // tell which axes are there, and an axis it lacks reads as missing.
    void axesTheKernelDoesNotListReadAsMissing()
    {
        Rig rig;
        rig.kernel->plug(2, joystick()); // X and Y only
        InputDevice device;
        QVERIFY(device.open(0));
        device.poll();
        QVERIFY(device.hasAxis(0));
        QVERIFY(device.hasAxis(4)); // lY
        for (int raw : {1, 2, 3, 5, 6, 7}) {
            QVERIFY2(!device.hasAxis(raw), qPrintable(QString::number(raw)));
            QCOMPARE(device.axisRaw(raw), 0.0f);
            QVERIFY(!device.axisMoved(raw));
        }
        QVERIFY(device.hasButton(1));
        QVERIFY(!device.hasButton(2));
    }

    // Back with other inputs (a stick whose twist axis went with a mode
    // switch): read through the old layout, the missing axis would give a
    // full deflection. It stays lost; opened afresh it has what it has now.
    void backWithOtherInputsStaysLost()
    {
        Rig rig;
        const int stick = rig.kernel->plug(2,
            FakeEvdevKernel::capabilities(QStringLiteral("Twist Stick"), 0xc216,
                {{ABS_X, 0, 1023, 512}, {ABS_Y, 0, 1023, 512}, {ABS_RZ, 0, 1023, 512}}, {BTN_TRIGGER}));
        InputDevice device;
        QVERIFY(device.open(0));
        rig.kernel->push(stick,
            {FakeEvdevKernel::event(EV_ABS, ABS_RZ, 1023), FakeEvdevKernel::event(EV_SYN, SYN_REPORT, 0)});
        device.poll();
        QCOMPARE(device.axisRaw(3), 1.0f); // lRz
        QSignalSpy lost(&device, &InputDevice::deviceDisconnected);

        rig.kernel->unplug(stick);
        device.poll();
        QCOMPARE(lost.size(), 1);
        FakeEvdevKernel::Device& d = rig.device(stick);
        d.caps.abs.reset(ABS_RZ);
        d.caps.absInfo[ABS_RZ] = {};
        d.abs[ABS_RZ] = 0;
        rig.kernel->replug(stick, 2);
        rig.kernel->advanceMs(EvdevController::RescanIntervalMs);
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("Twist Stick is back with other inputs")));
        device.poll();
        rig.kernel->advanceMs(EvdevController::RescanIntervalMs);
        device.poll(); // said once
        QVERIFY(!device.isConnected());
        QCOMPARE(lost.size(), 3);
        QCOMPARE(rig.kernel->openHandles(stick), 0);

        QVERIFY(device.open(0));
        device.poll();
        QVERIFY(device.isConnected());
        QVERIFY(!device.hasAxis(3));
        QCOMPARE(device.axisRaw(3), 0.0f);
    }

    // The kernel drops a handle's effects with it, and a replugged device
    // starts from its own gain and centring: the wheel must not come back
    // limp while we still count the spring as playing.
    void replugRestoresTheForces_data()
    {
        QTest::addColumn<bool>("logitech");
        QTest::addColumn<QStringList>("restored");
        QTest::newRow("generic PID: the spring uploaded again")
            << false
            << QStringList {"gain 65535", "upload spring #0 coefficient=16383 direction=0x4000", "play #0"};
        QTest::newRow("Logitech: the auto-centre at the spring's strength")
            << true << QStringList {"autocenter 32767", "gain 65535"};
    }
    void replugRestoresTheForces()
    {
        QFETCH(bool, logitech);
        QFETCH(QStringList, restored);
        Rig rig;
        const int wheel = rig.kernel->plug(3, logitech ? logitechWheel() : pidWheel());
        InputDevice device;
        QVERIFY(device.open(0));
        expectFfbLine();
        QVERIFY(device.createConstantForceEffect()); // starts the spring at half strength
        device.poll();
        QVERIFY(device.isConnected());

        rig.kernel->unplug(wheel);
        device.poll();
        QVERIFY(!device.isConnected());
        rig.kernel->replug(wheel, 3);
        rig.device(wheel).gain = 0x8000; // what a game left on the fresh device
        rig.device(wheel).autoCenter = 0xFFFF; // the driver's own centring
        rig.take(wheel);
        rig.kernel->advanceMs(EvdevController::RescanIntervalMs);
        device.poll();
        QVERIFY(device.isConnected());
        QCOMPARE(rig.take(wheel), restored);
        QCOMPARE(rig.device(wheel).gain, 0xFFFF);
        if (logitech)
            QCOMPARE(rig.device(wheel).autoCenter, 32767);
        else
            QCOMPARE(rig.device(wheel).playing, std::set<int16_t>({0}));

        // Stopped before the next replug: it stays stopped.
        device.stopCenteringSpring();
        rig.kernel->unplug(wheel);
        device.poll();
        rig.kernel->replug(wheel, 3);
        rig.take(wheel);
        rig.kernel->advanceMs(EvdevController::RescanIntervalMs);
        device.poll();
        QVERIFY(device.isConnected());
        QVERIFY(rig.device(wheel).playing.empty());
        QVERIFY(!rig.take(wheel).join(u' ').contains(QStringLiteral("spring")));
        if (logitech)
            QCOMPARE(rig.device(wheel).autoCenter, 0);
    }

    void lookingAndTestingLeaveTheWheel_data()
    {
        QTest::addColumn<bool>("logitech");
        QTest::newRow("Logitech: the spring is the auto-centre") << true;
        QTest::newRow("generic PID") << false;
    }
    // With force feedback off the check and a test force leave the device
    // as a game or the driver set it: its auto-centre, its gain and no
    // effect of ours once the test has ended.
    void lookingAndTestingLeaveTheWheel()
    {
        QFETCH(bool, logitech);
        Rig rig;
        const int wheel = rig.kernel->plug(3, logitech ? logitechWheel() : pidWheel());
        rig.device(wheel).gain = 0x8000;
        rig.device(wheel).autoCenter = 0x6000;
        InputDevice device;
        QVERIFY(device.open(0));
        device.poll();
        auto unchanged = [&] {
            return rig.device(wheel).gain == 0x8000 && rig.device(wheel).autoCenter == 0x6000;
        };

        expectFfbLine();
        QVERIFY(device.checkForceFeedback().constantForce);
        QVERIFY(unchanged());
        QVERIFY(rig.device(wheel).effects.empty());
        QVERIFY(rig.device(wheel).playing.empty());

        expectFfbLine();
        QVERIFY(device.setTestForce(0.25f));
        QVERIFY(unchanged());
        QCOMPARE(rig.device(wheel).playing.size(), size_t(1));
        device.endTestForce();
        QVERIFY(unchanged());
        QVERIFY(rig.device(wheel).effects.empty());
        QVERIFY(rig.device(wheel).playing.empty());
    }

    void accessIsReportedWhereDevicesAreListed()
    {
        Rig rig;
        InputDevice::enumerateDevices(); // nothing to say yet
        QCOMPARE(InputDevice::accessProblem(), QString());

        const int keys = rig.kernel->plug(0, keyboard());
        const int pedalSet = rig.kernel->plug(1, pedals());
        const int wheel = rig.kernel->plug(2, logitechWheel());
        const int stick = rig.kernel->plug(4, joystick());
        rig.device(keys).openError = EACCES; // usual on a desktop: not worth a word
        rig.device(pedalSet).openError = EACCES; // axes only: udev often grants no access
        rig.device(wheel).readOnly = true;
        rig.device(stick).grabbedElsewhere = true;

        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Game controllers: No permission")));
        QList<InputDeviceInfo> list = InputDevice::enumerateDevices();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].productName, logitechWheel().name);
        QVERIFY(!list[0].forceFeedback);
        QCOMPARE(list[1].productName, joystick().name);
        const QString problem = InputDevice::accessProblem();
        const QStringList lines = problem.split(u'\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(
            lines[0].startsWith(QStringLiteral("No permission to open 1 game controller(s): Racing Pedals")));
        QVERIFY(!problem.contains(keyboard().name));
        QVERIFY(lines[1].startsWith(
            logitechWheel().name + QStringLiteral(": force feedback needs write access.")));
        for (int i : {0, 1}) {
            QVERIFY(lines[i].contains(QStringLiteral("the \"input\" group")));
            QVERIFY(lines[i].contains(QStringLiteral("TAG+=\"uaccess\"")));
        }
        QVERIFY(lines[2].startsWith(joystick().name + QStringLiteral(": held by another program")));
        QVERIFY(!rig.kernel->grabbedByUs(stick));

        // Said once, not at every listing.
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral("^Game controllers: No permission to open 1 ")));
        InputDevice::enumerateDevices();
        QCOMPARE(InputDevice::accessProblem(), problem);

        // The read-only wheel opens for input; its check says why there is no force feedback.
        InputDevice device;
        QVERIFY(device.open(0));
        device.poll();
        const FfbCheck check = device.checkForceFeedback();
        QVERIFY(check.enumerated);
        QVERIFY(!check.ffbCapable);
        QCOMPARE(check.diag, QStringLiteral("force feedback needs write access"));
        device.close();

        // Without the kernel's device list a refused node cannot be told
        // apart: it is named by its node.
        rig.kernel->setDeviceListReadable(false);
        rig.device(wheel).readOnly = false;
        rig.device(stick).grabbedElsewhere = false;
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Game controllers: No permission to open 2 ")));
        InputDevice::enumerateDevices();
        QCOMPARE(InputDevice::accessProblem().split(u'\n').size(), 1);
        QVERIFY(InputDevice::accessProblem().startsWith(
            QStringLiteral("No permission to open 2 game controller(s): event0, event1 ")));

        rig.device(keys).openError = 0;
        rig.device(pedalSet).openError = 0;
        // A laptop's drop sensors: axes alone, as pedals, but not listed.
        int node = 8;
        for (const char* driver : {"applesmc", "hdaps"})
            rig.kernel->plug(node++,
                FakeEvdevKernel::capabilities(
                    QString::fromLatin1(driver), 0x0001, {{ABS_X, -256, 256, 0}, {ABS_Y, -256, 256, 0}}));
        QCOMPARE(InputDevice::enumerateDevices().size(), 3);
        QCOMPARE(InputDevice::accessProblem(), QString());
    }

    void anotherProgramsGrab()
    {
        Rig rig;
        const int stick = rig.kernel->plug(4, joystick());
        rig.device(stick).grabbedElsewhere = true;
        InputDevice device;
        QSignalSpy lost(&device, &InputDevice::deviceDisconnected);
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Game controllers: Flight Stick: held")));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                QStringLiteral("^Game controllers: Flight Stick at /dev/input/event4 is held by "
                               "another program")));
        QVERIFY(device.open(0)); // opens, as a held device does, but reads nothing
        device.poll();
        device.poll();
        QCOMPARE(lost.size(), 2);
        QVERIFY(!device.isConnected());

        rig.device(stick).grabbedElsewhere = false;
        device.poll();
        QVERIFY(device.isConnected());

        // Grabbed while we read it: found once the device has been quiet a while.
        rig.device(stick).grabbedElsewhere = true;
        rig.kernel->push(
            stick, {FakeEvdevKernel::event(EV_ABS, ABS_X, 0), FakeEvdevKernel::event(EV_SYN, SYN_REPORT, 0)});
        rig.kernel->advanceMs(EvdevController::GrabCheckIdleMs - 1);
        device.poll();
        QVERIFY(device.isConnected());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is held by another program")));
        rig.kernel->advanceMs(1);
        device.poll();
        QVERIFY(!device.isConnected());
        QCOMPARE(lost.size(), 3);
        QVERIFY(!rig.kernel->grabbedByUs(stick));
    }

    // A grab keeps a device's events from our handle while its values move
    // on; afterwards we read what the device reports, not what the events
    // told us. Our own listing probes every controller's grab.
    void missedReleasesAreTakenFromTheDevice_data()
    {
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("byListing");
        QTest::newRow("pedal released during a listing") << false << true;
        QTest::newRow("button released during a listing") << true << true;
        QTest::newRow("pedal released while another program held it") << false << false;
        QTest::newRow("button released while another program held it") << true << false;
    }
    void missedReleasesAreTakenFromTheDevice()
    {
        QFETCH(bool, button);
        QFETCH(bool, byListing);
        Rig rig;
        const int d = rig.kernel->plug(4, button ? joystick() : pedals());
        InputDevice device;
        QVERIFY(device.open(0));
        const uint16_t type = button ? EV_KEY : EV_ABS;
        const uint16_t code = button ? BTN_TRIGGER : ABS_X;
        auto pressed = [&] { return button ? device.button(0) : device.axisRaw(0) > 0.99f; };
        // Buttons count after a few polls alike (debounced).
        auto pollAWhile = [&] {
            for (int i = 0; i < 5; ++i)
                device.poll();
        };
        rig.kernel->push(d,
            {FakeEvdevKernel::event(type, code, button ? 1 : 1023),
                FakeEvdevKernel::event(EV_SYN, SYN_REPORT, 0)});
        pollAWhile();
        QVERIFY(pressed());

        const std::vector<input_event> release {
            FakeEvdevKernel::event(type, code, 0), FakeEvdevKernel::event(EV_SYN, SYN_REPORT, 0)};
        if (byListing) {
            rig.device(d).whileWeGrab = release;
            QCOMPARE(InputDevice::enumerateDevices().size(), 1);
            QVERIFY(rig.device(d).whileWeGrab.empty());
        } else {
            rig.device(d).grabbedElsewhere = true;
            rig.kernel->push(d, {release[0], release[1]});
            rig.device(d).grabbedElsewhere = false;
            pollAWhile();
            QVERIFY(pressed()); // quiet for less than a check's wait: nothing told us yet
            rig.kernel->advanceMs(EvdevController::GrabCheckIdleMs);
        }
        pollAWhile();
        QVERIFY(device.isConnected());
        QVERIFY(!pressed());
    }

    void quietDevicesAreProbedSparingly()
    {
        // Giving a grab back stalls the caller, so the poll probes only a
        // device whose values moved while no event reached us. Were it to
        // probe otherwise, the other program's grab would fail the poll.
        Rig rig;
        const int stick = rig.kernel->plug(4, joystick());
        QList<JoyInstance> list;
        QCOMPARE(rig.backend->enumerate(&list), joyresult::Ok);
        std::unique_ptr<GameController> c;
        QCOMPARE(rig.backend->create(list[0].instanceId, &c), joyresult::Ok);
        QCOMPARE(c->acquire(), joyresult::Ok);
        for (int i = 0; i < 3; ++i) {
            // Busy: plainly not grabbed.
            rig.kernel->push(stick,
                {FakeEvdevKernel::event(EV_ABS, ABS_X, i), FakeEvdevKernel::event(EV_SYN, SYN_REPORT, 0)});
            rig.kernel->advanceMs(EvdevController::GrabCheckIdleMs);
            rig.device(stick).grabbedElsewhere = true;
            QCOMPARE(c->poll(), joyresult::Ok);
            rig.device(stick).grabbedElsewhere = false;
        }
        // Quiet and unchanged: held or not, we read what it is.
        rig.device(stick).grabbedElsewhere = true;
        for (int i = 0; i < 3; ++i) {
            rig.kernel->advanceMs(EvdevController::GrabCheckIdleMs);
            QCOMPARE(c->poll(), joyresult::Ok);
        }
        // Moved without us: probed, and found held.
        rig.kernel->push(stick,
            {FakeEvdevKernel::event(EV_KEY, BTN_THUMB, 1), FakeEvdevKernel::event(EV_SYN, SYN_REPORT, 0)});
        QCOMPARE(c->poll(), joyresult::Ok);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is held by another program")));
        rig.kernel->advanceMs(EvdevController::GrabCheckIdleMs);
        QCOMPARE(c->poll(), joyresult::OtherAppHasPriority);
        QCOMPARE(c->poll(), joyresult::NotAcquired);
    }
};

VELT_TEST_MAIN(TestEvdevBackend)
#include "tst_evdevbackend.moc"
