/*
 * Checks the engine that turns pressed inputs into channel values, one evaluation at a time. Most
 * tests build a table of mappings, give it its starting state with a reset or by hand, feed it a
 * sequence of pressed input codes and compare the watched channels after each step. Toggles,
 * ramps, switch positions and the last reading of each input live in the table itself, so the same
 * table has to be passed from step to step. Other tests cover what happens to that state when an
 * edited list replaces the live one, and how input codes are read from a virtual device.
 */
#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "link/inputdevice.h"
#include "support/virtualcontrollers.h"

#include <QSet>

using quorvex::ButtonMapping;
using quorvex::ButtonMappings;
using quorvex::InputDevice;
using quorvex::JoyAxis;
using quorvex::QuorvexController;
using velt::test::VirtualControllers;
namespace Mode = quorvex::ButtonMappingMode;

namespace {

using Steps = QList<QList<int>>; // per evaluation: the pressed input codes
using Values = QList<QList<int>>; // per evaluation: the watched channels

constexpr int kUntouched = 1234; // what every channel holds before the engine runs

// An input code of -1 stands for no main input. The start value is what the channel shows before
// anything was pressed, and for a held mapping also after release.
ButtonMapping mapping(int button, int channel, int mode, int output, int start = 0)
{
    ButtonMapping m;
    m.buttonIndex = button;
    m.channel = channel;
    m.mode = mode;
    m.outputValue = output;
    m.startValue = start;
    return m;
}

// The output value stays 0 because a ramp takes its channel value from the running ramp, bounded
// by the minimum and maximum.
ButtonMapping ramp(int button, int channel, int mode, int rate, int min, int max, int start)
{
    ButtonMapping m = mapping(button, channel, mode, 0, start);
    m.rateUnitsPerSec = rate;
    m.minValue = min;
    m.maxValue = max;
    return m;
}

// Runs the engine once per step over the car's channels (indexes 2 .. 11)
// and reads the watched channels after each step.
Values run(ButtonMappings& mappings, const Steps& steps, const QList<int>& watched)
{
    // Kept across all steps, so a channel the engine does not write still shows the marker value
    // or what an earlier step left there.
    int channels[QuorvexController::kChannelCount];
    std::fill(std::begin(channels), std::end(channels), kUntouched);
    Values values;
    for (const QList<int>& pressedNow : steps) {
        const QSet<int> held(pressedNow.cbegin(), pressedNow.cend());
        // The 7 is the length of a step in milliseconds: a rate of 1024 units a second moves a
        // ramp by 1024 * 0.007 = 7.168 units. The ramp figures expected in this file rest on it.
        QuorvexController::updateMappedChannels(
            mappings, channels, 2, 11, [&held](int code) { return held.contains(code); }, 7);
        QList<int> row;
        for (int c : watched)
            row.append(channels[c]);
        values.append(row);
    }
    return values;
}

} // namespace

// Needed to carry a list of mappings in a test data column.
Q_DECLARE_METATYPE(QList<ButtonMapping>)

class TestMappingEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void channels_data()
    {
        QTest::addColumn<QList<ButtonMapping>>("mappings");
        QTest::addColumn<QList<int>>("watched");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<Values>("expected");

        // With nothing pressed the channel takes the first mapping's released value, 0, not the
        // second's 100. With both pressed the second one in the list wins, giving 2000.
        QTest::newRow("held: first released value, last pressed wins")
            << QList<ButtonMapping> {mapping(1, 3, Mode::Press, 1500, 0),
                   mapping(2, 3, Mode::Press, 2000, 100)}
            << QList<int> {3} << Steps {{}, {1}, {2}, {1, 2}, {}}
            << Values {{0}, {1500}, {2000}, {2000}, {0}};

        ButtonMapping withExtra = mapping(1, 4, Mode::Press, 1800, 200);
        // The -1 among the extras is an unused slot and is skipped; code 9 then does the same as
        // the main input.
        withExtra.extraButtons = {-1, 9};
        QTest::newRow("held through an extra input")
            << QList<ButtonMapping> {withExtra} << QList<int> {4} << Steps {{}, {9}, {1}}
            << Values {{200}, {1800}, {1800}};

        // Without a main input the whole mapping is dropped, so the channel is not even set to the
        // start value of 200.
        ButtonMapping extraOnly = mapping(-1, 4, Mode::Press, 1800, 200);
        extraOnly.extraButtons = {9};
        QTest::newRow("no main input: ignored with its extras")
            << QList<ButtonMapping> {extraOnly} << QList<int> {4} << Steps {{9}} << Values {{kUntouched}};

        // Only a change from released to pressed flips the state. The second {5} is the same press
        // still held, so the value stays at 2047 until the input is released and pressed again.
        QTest::newRow("toggle: each press flips, holding does not")
            << QList<ButtonMapping> {mapping(5, 6, Mode::Toggle, 2047, 0)} << QList<int> {6}
            << Steps {{}, {5}, {5}, {}, {5}, {}} << Values {{0}, {2047}, {2047}, {2047}, {0}, {0}};

        // The mapping for channel 5 comes first in the list, yet the press flips channel 4: the
        // channel number decides, not the order. Channel 5 still gets its off value, 0.
        QTest::newRow("toggle on two channels: only the lower one")
            << QList<ButtonMapping> {mapping(5, 5, Mode::Toggle, 2047, 0),
                   mapping(5, 4, Mode::Toggle, 1500, 100)}
            << QList<int> {4, 5} << Steps {{}, {5}, {}, {5}}
            << Values {{100, 0}, {1500, 0}, {1500, 0}, {100, 0}};

        QTest::newRow("raise: 7.168 units a tick, truncated")
            << QList<ButtonMapping> {ramp(1, 7, Mode::HoldToRaise, 1024, 0, 2047, 0)} << QList<int> {7}
            << Steps {{1}, {1}, {1}, {1}, {}} << Values {{7}, {14}, {21}, {28}, {28}};

        // The ramp starts from the first ramp mapping's 1000, not the second's 0. One step of
        // lowering alone gives 1000 - 7.168 = 992.832, written as 992.
        QTest::newRow("raise and lower together cancel")
            << QList<ButtonMapping> {ramp(1, 7, Mode::HoldToRaise, 1024, 0, 2047, 1000),
                   ramp(2, 7, Mode::HoldToLower, 1024, 0, 2047, 0)}
            << QList<int> {7} << Steps {{}, {1, 2}, {2}} << Values {{1000}, {1000}, {992}};

        // At 100000 units a second a step is 700 units: 1000 falls to 300, then to -400, which is
        // raised to 100. That is the other mapping's minimum, so the limits belong to the channel
        // and not to the mapping that moves it. Raising then gives 107.168.
        QTest::newRow("lower stops at the lowest minimum of the channel")
            << QList<ButtonMapping> {ramp(1, 7, Mode::HoldToLower, 100000, 300, 2047, 1000),
                   ramp(2, 7, Mode::HoldToRaise, 1024, 100, 1500, 0)}
            << QList<int> {7} << Steps {{1}, {1}, {2}} << Values {{300}, {100}, {107}};

        // Until a position is first chosen the channel shows the first mapping's start value, 500.
        // After that the last position pressed stays when its input is released.
        QTest::newRow("switch positions")
            << QList<ButtonMapping> {mapping(1, 8, Mode::SwitchPosition, 172, 500),
                   mapping(2, 8, Mode::SwitchPosition, 992), mapping(3, 8, Mode::SwitchPosition, 1811)}
            << QList<int> {8} << Steps {{}, {2}, {}, {3}, {1}, {}}
            << Values {{500}, {992}, {992}, {1811}, {172}, {172}};

        // The 700 in the first step is the switch mapping's start value although the held input is
        // down: once a channel has a switch position, its held mappings no longer count.
        QTest::newRow("switch position beats held on one channel")
            << QList<ButtonMapping> {mapping(1, 9, Mode::Press, 2000, 0),
                   mapping(2, 9, Mode::SwitchPosition, 300, 700)}
            << QList<int> {9} << Steps {{1}, {2}, {1}} << Values {{700}, {300}, {300}};

        QTest::newRow("toggle beats raise")
            << QList<ButtonMapping> {ramp(1, 9, Mode::HoldToRaise, 1024, 0, 2047, 0),
                   mapping(2, 9, Mode::Toggle, 1900, 50)}
            << QList<int> {9} << Steps {{1}, {2}} << Values {{50}, {1900}};

        // The output value of 1800 is not reached even with the input down; both steps give the
        // start value.
        QTest::newRow("an unknown mode acts as held but never presses")
            << QList<ButtonMapping> {mapping(1, 3, 9, 1800, 400)} << QList<int> {3} << Steps {{}, {1}}
            << Values {{400}, {400}};

        QTest::newRow("channels outside the range are left alone")
            << QList<ButtonMapping> {mapping(1, 0, Mode::Press, 2000), mapping(1, 1, Mode::Press, 2000),
                   mapping(1, 12, Mode::Press, 2000)}
            << QList<int> {0, 1, 12, 5} << Steps {{1}}
            << Values {{kUntouched, kUntouched, kUntouched, kUntouched}};
    }

    void channels()
    {
        QFETCH(QList<ButtonMapping>, mappings);
        QFETCH(QList<int>, watched);
        QFETCH(Steps, steps);
        QFETCH(Values, expected);

        // The reset comes before the first step because it seeds the ramps with their start
        // values.
        ButtonMappings table;
        table.mappings = mappings;
        QuorvexController::resetMappingState(table);
        QCOMPARE(run(table, steps, watched), expected);
    }

    // An input whose controller is away reads released, and it has no
    // reading a later one could follow: held through the absence it is no
    // press; only a press after it has been read released acts.
    void inputsAway_data()
    {
        QTest::addColumn<QList<ButtonMapping>>("mappings");
        QTest::addColumn<Steps>("steps"); // pressed
        // Runs in parallel with the steps: entry i names the codes whose controller is absent in
        // evaluation i, so both lists need the same length.
        QTest::addColumn<Steps>("away");
        QTest::addColumn<QList<int>>("expected"); // channel 6

        const QList<ButtonMapping> toggle {mapping(5, 6, Mode::Toggle, 2047, 0)};
        // The input goes away in the third step and is down again in the fourth. That is not taken
        // as a new press, so the state stays on until the release in the sixth step and the press
        // in the seventh.
        QTest::newRow("toggle held through an absence")
            << toggle << Steps {{}, {5}, {}, {5}, {5}, {}, {5}} << Steps {{}, {}, {5}, {}, {}, {}, {}}
            << QList<int> {0, 2047, 2047, 2047, 2047, 2047, 0};
        // Pressed in the very first evaluation, the input does count as a press and switches on.
        // Being down on its return does not, even though it read released while away.
        QTest::newRow("toggle released in the absence, back pressed")
            << toggle << Steps {{5}, {}, {}, {5}, {}, {5}} << Steps {{}, {5}, {5}, {}, {}, {}}
            << QList<int> {2047, 2047, 2047, 2047, 2047, 0};
        // Here the first evaluation finds the input absent, so being down in the second gives it
        // only a first reading and the channel stays at 0.
        QTest::newRow("toggle away from the first reading")
            << toggle << Steps {{}, {5}, {}, {5}} << Steps {{5}, {}, {}, {}} << QList<int> {0, 0, 0, 2047};
        QTest::newRow("another input away") << toggle << Steps {{}, {5}, {}, {5}}
                                            << Steps {{9}, {9}, {9}, {9}} << QList<int> {0, 2047, 2047, 0};
        QTest::newRow("switch position held through an absence")
            << QList<ButtonMapping> {mapping(5, 6, Mode::SwitchPosition, 1811, 172),
                   mapping(7, 6, Mode::SwitchPosition, 992)}
            << Steps {{5}, {}, {5}, {7}, {5}} << Steps {{}, {5}, {}, {}, {}}
            << QList<int> {1811, 1811, 1811, 992, 1811};
    }

    void inputsAway()
    {
        QFETCH(QList<ButtonMapping>, mappings);
        QFETCH(Steps, steps);
        QFETCH(Steps, away);
        ButtonMappings table;
        table.mappings = mappings;
        QuorvexController::resetMappingState(table);
        int channels[QuorvexController::kChannelCount] {};
        QList<int> seen;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QSet<int> gone(away[i].cbegin(), away[i].cend());
            const QSet<int> held(steps[i].cbegin(), steps[i].cend());
            // The first function hides an absent input as released, the second says whether it is
            // present. Both are needed: from the first alone, a return with the input down would
            // look like a fresh press.
            QuorvexController::updateMappedChannels(
                table, channels, 2, 11, [&](int code) { return held.contains(code) && !gone.contains(code); },
                7, [&](int code) { return !gone.contains(code); });
            seen.append(channels[6]);
        }
        QTEST(seen, "expected");
    }

    // A list about to replace the live one: each channel it drives alike
    // (the names and the pit limiter apart) keeps the live state, whatever
    // state the new list brings; a channel it drives otherwise takes the new
    // list's. An input already read keeps its reading, a new one takes its
    // present state.
    void stateCarriedIntoANewList()
    {
        ButtonMapping position = mapping(7, 6, Mode::SwitchPosition, 1811, 172);
        ButtonMappings live;
        live.mappings = {
            mapping(5, 4, Mode::Toggle, 2047), ramp(6, 5, Mode::HoldToRaise, 1024, 0, 2047, 1024), position};
        live.toggleStates.insert(4, true);
        live.rampValues.insert(5, 1400.0);
        live.switchValues.insert(6, 1811);
        // The ramp's input has no reading here: a ramp acts for as long as its input is down and
        // does not look for the moment of the press.
        live.previousPressed.insert(5, false);
        live.previousPressed.insert(7, false);

        // Copied before the presses, renamed, one position added, a toggle
        // made new.
        ButtonMappings next;
        next.mappings = live.mappings;
        next.mappings[0].name = QStringLiteral("Lights");
        next.mappings[1].activatesPitLimiter = true;
        next.mappings << mapping(8, 6, Mode::SwitchPosition, 992) << mapping(9, 9, Mode::Toggle, 1500);
        // State that disagrees with the live list on purpose, so the checks below show which of
        // the two sides each value was taken from.
        next.rampValues.insert(5, 1024.0);
        next.switchValues.insert(6, 992);
        next.previousPressed.insert(5, true);

        // Inputs 5 and 9 are down at the moment of the change. Input 5 keeps its earlier released
        // reading, so its press still counts at the next evaluation; input 9 is new and is
        // recorded as down, so holding it does not flip its toggle.
        QuorvexController::carryMappingState(next, live, [](int code) { return code == 5 || code == 9; });
        QCOMPARE(next.toggleStates, (QHash<int, bool> {{4, true}}));
        QCOMPARE(next.rampValues, (QHash<int, double> {{5, 1400.0}}));
        // Channel 6 gained a position and is no longer driven alike, so it takes the 992 of the
        // new list rather than the live 1811.
        QCOMPARE(next.switchValues, (QHash<int, int> {{6, 992}}));
        QCOMPARE(next.previousPressed, (QHash<int, bool> {{5, false}, {7, false}, {8, false}, {9, true}}));

        // The toggle's ON value changed: its channel takes the new list's.
        ButtonMappings changed;
        changed.mappings = live.mappings;
        changed.mappings[0].outputValue = 1500;
        QuorvexController::carryMappingState(changed, live, [](int) { return false; });
        // The changed list brought no toggle state of its own, so channel 4 ends up without any,
        // which means off.
        QVERIFY(changed.toggleStates.isEmpty());
        QCOMPARE(changed.rampValues, (QHash<int, double> {{5, 1400.0}}));
        QCOMPARE(changed.switchValues, (QHash<int, int> {{6, 1811}}));
    }

    // Lists handed in one after the other, each with the state of the live
    // list copied in as a dialog or a client copies it: a mapping new on a
    // channel (other inputs, or back after it was removed) starts off, at
    // its first position or at its start, not from the state of the one it
    // took the place of; a mapping kept, or edited on its inputs, goes on.
    void newMappingStartsAfresh_data()
    {
        // Each row is a sequence of lists applied in turn, because removing a mapping and adding
        // it back takes two. Channel indexes count from 0, so index 6 is CH7.
        QTest::addColumn<QList<QList<ButtonMapping>>>("lists");
        QTest::addColumn<QList<int>>("expected"); // CH7 .. CH10 after the last one

        const ButtonMapping toggle = mapping(5, 6, Mode::Toggle, 2047, 0);
        const ButtonMapping position = mapping(7, 7, Mode::SwitchPosition, 1811, 172);
        const ButtonMapping raise = ramp(8, 8, Mode::HoldToRaise, 1024, 0, 2047, 1024);
        ButtonMapping edited = toggle;
        edited.outputValue = 1500;

        QTest::newRow("all kept") << QList<QList<ButtonMapping>> {{toggle, position, raise}}
                                  << QList<int> {2047, 1811, 1500, kUntouched};
        QTest::newRow("a toggle in the place of another")
            << QList<QList<ButtonMapping>> {{mapping(9, 6, Mode::Toggle, 2047, 0), position, raise}}
            << QList<int> {0, 1811, 1500, kUntouched};
        QTest::newRow("a position in the place of another")
            << QList<QList<ButtonMapping>> {{toggle, mapping(9, 7, Mode::SwitchPosition, 992, 172), raise}}
            << QList<int> {2047, 172, 1500, kUntouched};
        QTest::newRow("a ramp in the place of another") << QList<QList<ButtonMapping>> {{toggle, position,
            ramp(9, 8, Mode::HoldToRaise, 1024, 0, 2047, 600)}}
                                                        << QList<int> {2047, 1811, 600, kUntouched};
        // The first list has no mapping on the channel and so drops its state; the second list
        // finds nothing to go on from and starts at 0.
        QTest::newRow("a toggle removed, then added again") << QList<QList<ButtonMapping>> {
            {position, raise}, {toggle, position, raise}} << QList<int> {0, 1811, 1500, kUntouched};
        QTest::newRow("a position removed, then added again") << QList<QList<ButtonMapping>> {
            {toggle, raise}, {toggle, raise, position}} << QList<int> {2047, 172, 1500, kUntouched};
        QTest::newRow("a ramp removed, then added again") << QList<QList<ButtonMapping>> {
            {toggle, position}, {toggle, position, raise}} << QList<int> {2047, 1811, 1024, kUntouched};
        QTest::newRow("a toggle moved to CH10")
            << QList<QList<ButtonMapping>> {{mapping(5, 9, Mode::Toggle, 2047, 0), position, raise}}
            << QList<int> {kUntouched, 1811, 1500, 0};
        // The edited toggle has the same input, so it keeps the copied state and shows its new
        // value, 1500. In stateCarriedIntoANewList() the same edit ends off, because there the new
        // list came without a state.
        QTest::newRow("a toggle's ON value edited") << QList<QList<ButtonMapping>> {{edited, position, raise}}
                                                    << QList<int> {1500, 1811, 1500, kUntouched};
        QTest::newRow("a toggle added beside a kept one")
            << QList<QList<ButtonMapping>> {{toggle, mapping(9, 6, Mode::Toggle, 1000, 0), position, raise}}
            << QList<int> {2047, 1811, 1500, kUntouched};
    }

    void newMappingStartsAfresh()
    {
        QFETCH(QList<QList<ButtonMapping>>, lists);
        QFETCH(QList<int>, expected);
        ButtonMappings live;
        live.mappings = {mapping(5, 6, Mode::Toggle, 2047, 0), mapping(7, 7, Mode::SwitchPosition, 1811, 172),
            ramp(8, 8, Mode::HoldToRaise, 1024, 0, 2047, 1024)};
        live.toggleStates.insert(6, true);
        live.switchValues.insert(7, 1811);
        live.rampValues.insert(8, 1500.0);

        for (const QList<ButtonMapping>& list : lists) {
            ButtonMappings next = live; // the state as a route copies it
            next.mappings = list;
            // No input is down during the change, so new inputs are recorded as released.
            QuorvexController::carryMappingState(next, live, [](int) { return false; });
            live = next;
        }
        // A single evaluation with nothing pressed turns the carried state into channel values
        // without changing it.
        QCOMPARE(run(live, Steps {{}}, {6, 7, 8, 9}).first(), expected);
    }

    void rampReachesTheTopInAboutTwoSeconds()
    {
        ButtonMappings table;
        table.mappings = {ramp(1, 7, Mode::HoldToRaise, 1024, 0, 2047, 0)};
        QuorvexController::resetMappingState(table);

        const Values values = run(table, Steps(300, {1}), {7});
        // The fraction is kept between steps: 285 * 7.168 = 2042.88, whereas cutting each step to
        // whole units would give only 1995. The next step would reach 2050.048 and is held at
        // 2047, after 286 steps of 7 ms or about 2 seconds.
        QCOMPARE(values[284].first(), 2042); // 285 ticks: 2042.88
        QCOMPARE(values[285].first(), 2047);
        QCOMPARE(values.last().first(), 2047);
        // The stored value is limited as well, not just the channel, so lowering takes effect at
        // once instead of first working off an excess.
        QCOMPARE(table.rampValues.value(7), 2047.0);
    }

    void resetSeedsTheRampsAndClearsTheRest()
    {
        ButtonMappings table;
        table.mappings = {mapping(1, 3, Mode::Toggle, 2047), ramp(2, 7, Mode::HoldToLower, 10, 0, 2047, 800),
            ramp(3, 7, Mode::HoldToRaise, 10, 0, 2047, 1200),
            ramp(-1, 8, Mode::HoldToRaise, 10, 0, 2047, 900)};
        table.toggleStates.insert(3, true);
        table.switchValues.insert(4, 172);
        table.previousPressed.insert(1, true);
        table.rampValues.insert(9, 5.0);

        QuorvexController::resetMappingState(table);

        // Channel 7 takes the start of its first ramp, 800, not 1200. Channel 8 gets no entry
        // because its mapping has no main input, and the old value on channel 9 is gone.
        QCOMPARE(table.rampValues, (QHash<int, double> {{7, 800.0}}));
        QVERIFY(table.toggleStates.isEmpty());
        QVERIFY(table.switchValues.isEmpty());
        QVERIFY(table.previousPressed.isEmpty());
    }

    void inputsOfADevice()
    {
        VirtualControllers devices;
        quorvex::VirtualControllerSpec spec;
        spec.instanceName = QStringLiteral("Virtual Wheel");
        spec.axes = {JoyAxis::X, JoyAxis::Z};
        spec.buttons = 24;
        spec.povs = 1;
        const int wheel = devices.plug(spec);
        InputDevice device;
        QVERIFY(device.initDirectInput());
        QVERIFY(device.open(0));
        // What mappedInputPressed() sees comes from the device's polls, so a change on the virtual
        // controller has to be followed by at least one.
        auto pollTimes = [&device](int n) {
            for (int i = 0; i < n; ++i)
                device.poll();
        };
        auto hat = [&](int degrees) {
            devices.setHat(wheel, 0, degrees);
            pollTimes(1);
            QList<int> directions; // pressed ones, 0 up .. 3 left
            // Codes from 128 on are hat directions, four to a hat, so 132 further down is the
            // first direction of a second hat.
            for (int d = 0; d < 4; ++d) {
                if (QuorvexController::mappedInputPressed(&device, 128 + d))
                    directions.append(d);
            }
            return directions;
        };

        // Hats: the diagonals count for both neighbours.
        QCOMPARE(hat(-1), QList<int> {});
        QCOMPARE(hat(0), QList<int> {0});
        QCOMPARE(hat(30), QList<int> {0});
        QCOMPARE(hat(330), QList<int> {0});
        QCOMPARE(hat(45), (QList<int> {0, 1}));
        QCOMPARE(hat(90), QList<int> {1});
        QCOMPARE(hat(135), (QList<int> {1, 2}));
        QCOMPARE(hat(225), (QList<int> {2, 3}));
        QCOMPARE(hat(315), (QList<int> {0, 3}));
        QVERIFY(!QuorvexController::mappedInputPressed(&device, 132)); // a second hat it lacks

        // Buttons, debounced by the device.
        devices.setButton(wheel, 4, true);
        // One poll is not relied on for a button: a change has to last over several before the
        // device reports it.
        pollTimes(5);
        QVERIFY(QuorvexController::mappedInputPressed(&device, 4));
        QVERIFY(!QuorvexController::mappedInputPressed(&device, 5));
        QVERIFY(!QuorvexController::mappedInputPressed(&device, -1));
        QVERIFY(!QuorvexController::mappedInputPressed(&device, 160 + 4)); // another device's code
        QVERIFY(!QuorvexController::mappedInputPressed(nullptr, 4));

        // Axis halves: the steering axis (X, raw 0) after it has moved and
        // come to rest in the centre.
        devices.setAxis(wheel, JoyAxis::X, 0.7);
        pollTimes(2);
        QVERIFY(!QuorvexController::mappedInputPressed(&device, 144)); // not known to rest centred yet
        devices.setAxis(wheel, JoyAxis::X, 0.0);
        pollTimes(20);
        devices.setAxis(wheel, JoyAxis::X, 0.7);
        pollTimes(1);
        QVERIFY(QuorvexController::mappedInputPressed(&device, 144));
        QVERIFY(!QuorvexController::mappedInputPressed(&device, 145));
        devices.setAxis(wheel, JoyAxis::X, -0.7);
        pollTimes(1);
        QVERIFY(!QuorvexController::mappedInputPressed(&device, 144));
        QVERIFY(QuorvexController::mappedInputPressed(&device, 145));
        devices.setAxis(wheel, JoyAxis::X, 0.3);
        pollTimes(1);
        QVERIFY(!QuorvexController::mappedInputPressed(&device, 144));

        // A pedal (Z, raw 5) rests at an end: neither half ever counts.
        devices.setAxis(wheel, JoyAxis::Z, 1.0);
        pollTimes(20);
        devices.setAxis(wheel, JoyAxis::Z, -1.0);
        pollTimes(20);
        devices.setAxis(wheel, JoyAxis::Z, 0.6);
        pollTimes(1);
        QVERIFY(!QuorvexController::mappedInputPressed(&device, 144 + 2 * 5));
        QVERIFY(!QuorvexController::mappedInputPressed(&device, 144 + 2 * 5 + 1));
    }

    void buttonsForMappingListsTheInputsInOrder()
    {
        ButtonMapping m = mapping(7, 3, Mode::Press, 2000);
        m.extraButtons = {3, -1, 7, 130};
        // The main input comes first, the -1 is left out and the repeated 7 stays. With no main
        // input the extras are still listed, although the engine ignores such a mapping.
        QCOMPARE(QuorvexController::buttonsForMapping(m), (QList<int> {7, 3, 7, 130}));
        m.buttonIndex = -1;
        QCOMPARE(QuorvexController::buttonsForMapping(m), (QList<int> {3, 7, 130}));
    }
};

VELT_TEST_MAIN(TestMappingEngine)
#include "tst_mappingengine.moc"
