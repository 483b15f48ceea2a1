/*
 * Checks game controller backends through their common interface: which one the environment
 * selects, that the evdev one can list devices, and how a controller behaves from opening to force
 * feedback. Most tests plug devices into a VirtualControllers rig, open one with openAt, then
 * steer the device from the rig's side and compare the result codes on the controller's side. The
 * number a plug call returns names the device in rig and backend calls; openAt takes a position in
 * the current list instead. The selected backend is shared state, so it is reset after each test.
 */
#include "support/testmain.h"

#include "platform/evdevgamecontrollerbackend.h"
#include "platform/gamecontrollerbackend.h"
#include "support/virtualcontrollers.h"

using namespace quorvex;
using velt::test::VirtualControllers;
using Call = VirtualGameControllerBackend::Call;

namespace {

// Opens the controller at position index of the backend's list.
std::unique_ptr<GameController> openAt(GameControllerBackend& backend, int index)
{
    // The list is read afresh on each call, so index refers to what is plugged in at that moment.
    // It must not be negative; past the end, or when a call fails, the result is null.
    QList<JoyInstance> list;
    if (joyFailed(backend.enumerate(&list)) || index >= list.size())
        return nullptr;
    std::unique_ptr<GameController> c;
    if (joyFailed(backend.create(list[index].instanceId, &c)))
        return nullptr;
    return c;
}

// Finds the id under which the controller lists an axis, matching both kind and offset. A missing
// axis shows only as id 0, so callers should ask for axes the device has.
uint32_t axisObject(GameController& c, JoyAxis axis)
{
    QList<JoyObject> objects;
    c.objects(&objects);
    for (const JoyObject& o : objects) {
        if (o.kind == JoyObjectKind::Axis && o.offset == joyAxisOffset(axis))
            return o.id;
    }
    return 0;
}

} // namespace

class TestGameControllerBackend : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test function and each data row, also after a failed one.
    // Dropping the current backend makes the next current() choose anew, and clearing the variable
    // keeps one row's value out of the next.
    void cleanup()
    {
        GameControllerBackend::setCurrent(nullptr);
        qunsetenv(GameControllerBackend::EnvironmentVariable);
    }

    void chosenByTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("warns");
        // The null array stands for a variable that is not set at all; the test checks isNull()
        // and then skips qputenv.
        QTest::newRow("unset") << QByteArray() << "evdev" << false;
        QTest::newRow("evdev") << QByteArray("evdev") << "evdev" << false;
        QTest::newRow("virtual") << QByteArray("virtual") << "virtual" << false;
        QTest::newRow("case and blanks") << QByteArray(" Virtual ") << "virtual" << false;
        // An unknown name does not fail: the choice falls back to evdev and a warning is logged.
        QTest::newRow("unknown") << QByteArray("joystick") << "evdev" << true;
    }
    void chosenByTheEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, backend);
        QFETCH(bool, warns);
        if (!value.isNull())
            qputenv(GameControllerBackend::EnvironmentVariable, value);
        // Without this, current() could hand back a backend chosen earlier and never look at the
        // variable.
        GameControllerBackend::setCurrent(nullptr);
        // Has to be registered before current() runs, since that call logs the warning. Qt Test
        // also fails the row if the expected message never arrives.
        if (warns)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("unknown backend joystick")));
        const auto current = GameControllerBackend::current();
        QCOMPARE(current->name(), backend);
        QCOMPARE(GameControllerBackend::current(), current); // chosen once
    }

    void runWithoutHardwareSeesAWheelPedalsAndShifter()
    {
        qputenv(GameControllerBackend::EnvironmentVariable, "virtual");
        GameControllerBackend::setCurrent(nullptr);
        const auto backend = GameControllerBackend::current();
        QList<JoyInstance> list;
        QCOMPARE(backend->enumerate(&list), joyresult::Ok);
        QStringList names;
        for (const JoyInstance& i : list)
            names << i.productName;
        // The order counts as well as the names: the next step takes position 0 to be the wheel.
        QCOMPARE(names, QStringList({"Virtual Wheel", "Virtual Pedals", "Virtual Shifter"}));
        JoyCaps caps;
        // The temporary controller lives until the end of this statement, long enough to fill
        // caps.
        openAt(*backend, 0)->capabilities(&caps);
        QVERIFY(caps.forceFeedback);
    }

    void evdevOnThisMachine()
    {
        // Lists whatever is attached (nothing in a container) without failing.
        EvdevGameControllerBackend evdev;
        QList<JoyInstance> list;
        QCOMPARE(evdev.enumerate(&list), joyresult::Ok);
        std::unique_ptr<GameController> c;
        // The null id is expected to match no device, so the result does not depend on what is
        // attached.
        QCOMPARE(evdev.create(QUuid(), &c), joyresult::NotFound);
        QVERIFY(!c);
    }

    void stateIsScaledToTheRangeTheProgramSets()
    {
        VirtualControllers rig;
        const int stick = rig.plugJoystick();
        rig.setAxisUnits(stick, JoyAxis::X, 65535);
        rig.setAxisUnits(stick, JoyAxis::Y, 0);
        rig.setButton(stick, 3, true);
        rig.setHat(stick, 0, 270);
        auto c = openAt(rig.backend(), 0);
        QVERIFY(c);
        // Only X gets its own range: its raw value 65535 is the top of the scale and comes out as
        // 1000. Y keeps the default range, where 0 stays 0, and Z was never moved, so it rests at
        // AxisCentre.
        QCOMPARE(c->setAxisRange(axisObject(*c, JoyAxis::X), -1000, 1000), joyresult::Ok);
        QCOMPARE(c->acquire(), joyresult::Ok);
        QCOMPARE(c->poll(), joyresult::Ok);
        JoyState s;
        QCOMPARE(c->state(&s), joyresult::Ok);
        QCOMPARE(s.lX, 1000);
        QCOMPARE(s.lY, 0);
        QCOMPARE(s.lZ, VirtualGameControllerBackend::AxisCentre);
        // A pressed button reads as 0x80, not 1.
        QCOMPARE(s.rgbButtons[3], uint8_t(0x80));
        QCOMPARE(s.rgbButtons[12], uint8_t(0)); // beyond its 12 buttons
        // Hats report hundredths of a degree: 270 * 100 = 27000. A hat that the test never set
        // reads as centred.
        QCOMPARE(s.rgdwPOV[0], 27000u);
        QCOMPARE(s.rgdwPOV[1], JoyPovCentred);
    }

    void inputNeedsAcquisition()
    {
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        auto c = openAt(rig.backend(), 0);
        JoyState s;
        // Opening a controller is not enough to read it; poll() and state() both refuse until
        // acquire() has succeeded.
        QCOMPARE(c->poll(), joyresult::NotAcquired);
        QCOMPARE(c->state(&s), joyresult::NotAcquired);
        QCOMPARE(c->acquire(), joyresult::Ok);
        QVERIFY(rig.backend().isAcquired(wheel));
        // The level changes only while unacquired.
        QCOMPARE(c->setCooperativeLevel(0, joycoop::Background | joycoop::Exclusive), joyresult::Acquired);
        QCOMPARE(c->unacquire(), joyresult::Ok);
        // The same call was refused a moment ago, so being acquired was the sole obstacle.
        QCOMPARE(c->setCooperativeLevel(0, joycoop::Background | joycoop::Exclusive), joyresult::Ok);
        QCOMPARE(rig.backend().cooperativeLevel(wheel), joycoop::Background | joycoop::Exclusive);
        c.reset();
        // Counts the controllers still open on the device; destroying the only one must bring it
        // to 0.
        QCOMPARE(rig.backend().openHandles(wheel), 0);
        QVERIFY(!rig.backend().isAcquired(wheel));
    }

    void exclusiveRefusedPerLevel_data()
    {
        QTest::addColumn<bool>("refuseBackground");
        QTest::addColumn<bool>("refuseForeground");
        QTest::addColumn<uint>("level");
        QTest::addColumn<int>("result");
        const uint bgExcl = joycoop::Background | joycoop::Exclusive;
        const uint fgExcl = joycoop::Foreground | joycoop::Exclusive;
        const uint bgShared = joycoop::Background | joycoop::NonExclusive;
        const int refused = joyresult::OtherAppHasPriority;
        QTest::newRow("background refused") << true << false << bgExcl << refused;
        // Refusal is tied to the level: with background exclusive taken, foreground exclusive can
        // still be had.
        QTest::newRow("foreground still free") << true << false << fgExcl << int(joyresult::Ok);
        QTest::newRow("foreground refused") << false << true << fgExcl << refused;
        // Both exclusive levels are refused here, yet non-exclusive access goes through.
        QTest::newRow("shared always works") << true << true << bgShared << int(joyresult::Ok);
    }
    void exclusiveRefusedPerLevel()
    {
        QFETCH(bool, refuseBackground);
        QFETCH(bool, refuseForeground);
        QFETCH(uint, level);
        QFETCH(int, result);
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        rig.refuseExclusive(wheel, refuseBackground, refuseForeground);
        auto c = openAt(rig.backend(), 0);
        // Setting a level that will be refused still succeeds; the refusal shows only when
        // acquire() is called. Code that tries levels in turn must therefore acquire before it
        // knows the outcome.
        QCOMPARE(c->setCooperativeLevel(0, level), joyresult::Ok);
        QCOMPARE(c->acquire(), result);
        // Turns the expected code into the expected state: Ok means acquired, OtherAppHasPriority
        // means not.
        QCOMPARE(rig.backend().isAcquired(wheel), joySucceeded(result));
    }

    void failuresOnDemand()
    {
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        auto c = openAt(rig.backend(), 0);
        c->acquire();

        // The next two polls fail and the third works without a new acquire(), so an ordinary
        // failure leaves the controller acquired.
        rig.failPolls(wheel, 2, joyresult::Fail);
        QCOMPARE(c->poll(), joyresult::Fail);
        QCOMPARE(c->poll(), joyresult::Fail);
        QCOMPARE(c->poll(), joyresult::Ok);

        // Input lost unacquires; re-acquiring fails as often as asked.
        rig.loseInput(wheel, 2);
        // The first poll reports the loss and drops the acquisition, so the second says
        // NotAcquired. The 2 passed to loseInput counts failing acquires: two return InputLost,
        // the third succeeds.
        QCOMPARE(c->poll(), joyresult::InputLost);
        QCOMPARE(c->poll(), joyresult::NotAcquired);
        QCOMPARE(c->acquire(), joyresult::InputLost);
        QCOMPARE(c->acquire(), joyresult::InputLost);
        QCOMPARE(c->acquire(), joyresult::Ok);
        QCOMPARE(c->poll(), joyresult::Ok);

        // A count of -1 sets no limit: the failure lasts until clearFailures(), here across five
        // reads.
        rig.backend().failNext(wheel, Call::State, joyresult::Fail, -1);
        JoyState s;
        for (int i = 0; i < 5; ++i)
            QCOMPARE(c->state(&s), joyresult::Fail);
        rig.backend().clearFailures(wheel);
        QCOMPARE(c->state(&s), joyresult::Ok);

        rig.failCapabilities(wheel);
        JoyCaps caps;
        QCOMPARE(c->capabilities(&caps), joyresult::Fail);

        // Enumerating belongs to no single device, so -1 stands in place of a device number. The
        // count of 1 lets the second call succeed.
        rig.backend().failNext(-1, Call::Enumerate, joyresult::Fail, 1);
        QList<JoyInstance> list;
        QCOMPARE(rig.backend().enumerate(&list), joyresult::Fail);
        QCOMPARE(rig.backend().enumerate(&list), joyresult::Ok);
    }

    void unplugAndReplug()
    {
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        const int pedals = rig.plugPedals();
        auto c = openAt(rig.backend(), 0);
        c->acquire();

        // The open controller c is kept on purpose: it must outlive the unplugging and be usable
        // after the replug.
        rig.unplug(wheel);
        QList<JoyInstance> list;
        rig.backend().enumerate(&list);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].instanceName, QStringLiteral("Virtual Pedals"));
        QCOMPARE(c->poll(), joyresult::InputLost);
        QCOMPARE(c->acquire(), joyresult::InputLost);
        std::unique_ptr<GameController> again;
        // The spec still holds the id of the unplugged wheel, so NotFound comes from its absence
        // and not from a wrong id.
        QCOMPARE(rig.backend().create(rig.backend().spec(wheel).instanceId, &again), joyresult::NotFound);

        rig.replug(wheel);
        rig.backend().enumerate(&list);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].instanceId, rig.backend().spec(wheel).instanceId); // same identity, same place
        // The controller opened before the unplugging works again after a fresh acquire(); it need
        // not be created anew.
        QCOMPARE(c->acquire(), joyresult::Ok);
        QCOMPARE(c->poll(), joyresult::Ok);
        Q_UNUSED(pedals);
    }

    void effectsBindOnlyToActuators_data()
    {
        QTest::addColumn<bool>("byId");
        QTest::addColumn<QList<int>>("axes"); // JoyAxis values
        QTest::addColumn<int>("result");
        const int bad = joyresult::InvalidParameter;
        QTest::newRow("actuator by offset") << false << QList<int> {int(JoyAxis::Y)} << int(joyresult::Ok);
        QTest::newRow("actuator by id") << true << QList<int> {int(JoyAxis::Y)} << int(joyresult::Ok);
        QTest::newRow("X is no actuator here") << false << QList<int> {int(JoyAxis::X)} << bad;
        QTest::newRow("both actuators")
            << false << QList<int> {int(JoyAxis::Y), int(JoyAxis::Z)} << int(joyresult::Ok);
        // One axis without an actuator is enough to refuse the whole effect, even though Y alone
        // would be accepted.
        QTest::newRow("one of two is none") << true << QList<int> {int(JoyAxis::Y), int(JoyAxis::X)} << bad;
    }
    void effectsBindOnlyToActuators()
    {
        QFETCH(bool, byId);
        QFETCH(QList<int>, axes);
        QFETCH(int, result);
        VirtualControllers rig;
        VirtualControllerSpec spec;
        spec.instanceName = QStringLiteral("Odd Wheel");
        spec.forceFeedback = true;
        // Leaves out X, so a backend that simply assumed X to be the force feedback axis would
        // fail these rows.
        spec.ffActuators = {JoyAxis::Y, JoyAxis::Z};
        rig.plug(spec);
        auto c = openAt(rig.backend(), 0);
        JoyEffectDesc desc;
        // The flag tells how the entries of desc.axes are to be read, as object ids or as offsets.
        // The loop below has to fill them in the same form.
        desc.flags = (byId ? joyeffect::ObjectIds : joyeffect::ObjectOffsets) | joyeffect::Cartesian;
        desc.axisCount = int(axes.size());
        for (int i = 0; i < axes.size(); ++i)
            desc.axes[i] = byId ? axisObject(*c, JoyAxis(axes[i])) : joyAxisOffset(JoyAxis(axes[i]));
        std::unique_ptr<GameControllerEffect> effect;
        QCOMPARE(c->createEffect(JoyEffectType::ConstantForce, desc, &effect), result);
        // A refused createEffect() must leave the pointer null, so callers can test either the
        // code or the pointer.
        QCOMPARE(bool(effect), joySucceeded(result));
    }

    void effectLifeIsLogged()
    {
        VirtualControllers rig;
        const int wheel = rig.plugWheel();
        const int stick = rig.plugJoystick();
        auto c = openAt(rig.backend(), 0);
        std::unique_ptr<GameControllerEffect> effect;
        JoyEffectDesc desc;
        QCOMPARE(c->createEffect(JoyEffectType::Spring, desc, &effect), joyresult::Ok);
        desc.gain = 2500;
        // ParamGain names the one field to apply, and the log entry below accordingly lists just
        // gain=2500.
        effect->setParameters(desc, joyeffect::ParamGain);
        QCOMPARE(effect->start(1, 0), joyresult::Ok);
        QVERIFY(rig.backend().effects(wheel).at(0).playing);
        QCOMPARE(rig.backend().effects(wheel).at(0).desc.gain, 2500u);
        c->resetForceFeedback();
        // The reset stops the effect but does not release it: the entry stays at position 0, and
        // released turns true only once the effect object is destroyed.
        QVERIFY(!rig.backend().effects(wheel).at(0).playing);
        c->setAutoCenter(0);
        QVERIFY(!rig.backend().autoCenter(wheel));
        effect.reset();
        QVERIFY(rig.backend().effects(wheel).at(0).released);
        // The log keeps the calls in the order they were made, which pins the whole life of the
        // effect from create to release.
        QCOMPARE(rig.callLog(wheel),
            QStringList({"create spring offsets [0]", "params spring gain=2500", "start spring", "reset",
                "autocenter off", "release spring"}));
        // The second argument narrows the log to one kind of call.
        QCOMPARE(rig.callLog(wheel, QStringLiteral("start")), QStringList({"start spring"}));

        // A controller without force feedback takes no effect.
        auto plain = openAt(rig.backend(), 1);
        // The joystick was plugged second, hence position 1.
        QCOMPARE(plain->createEffect(JoyEffectType::ConstantForce, JoyEffectDesc(), &effect),
            joyresult::Unsupported);
        // A refused call is logged too, with its result code after the equals sign; successful
        // calls carry no code.
        QCOMPARE(rig.callLog(stick), QStringList({"create constant offsets [0]=0x80004001"}));
    }
};

VELT_TEST_MAIN(TestGameControllerBackend)
#include "tst_gamecontrollerbackend.moc"
