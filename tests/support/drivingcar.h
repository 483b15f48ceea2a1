#pragma once

#include "controller/quorvexcontroller.h"
#include "profiles/buttonmapping.h"
#include "support/controllerrig.h"
#include "support/transmittersimulator.h"

#include <QTest>

namespace velt::test {

// A car with its wheel and pedals on the transmitter, its frames ticked by
// hand.
struct DrivingCar {
    DrivingCar() : rig(ticked())
    {
        wheel = rig.devices().plugWheel();
        pedals = rig.devices().plugPedals();
        ok = rig.connectTransmitter() && c().connectWheelBase(rig.deviceIndex(wheel))
            && c().connectPedals(rig.deviceIndex(pedals));
    }
    static quorvex::ControllerTiming ticked()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        timing.transmitIntervalMs = 3600 * 1000;
        return timing;
    }
    quorvex::QuorvexController& c() { return rig.controller(); }
    bool start()
    {
        c().start();
        return c().isRunning();
    }
    // Stopped, its frames forgotten: a later start counts them afresh.
    void stop()
    {
        c().stop();
        rig.transmitter().clearRecords();
    }
    void tick(int times)
    {
        for (int i = 0; i < times; ++i)
            QVERIFY2(rig.tick(), kTickOffItsThread);
    }
    int wire(int channel) { return rig.transmitter().lastRcChannel(channel, c().frameCount()); }
    // Pressed for five frames (past the debounce), released for five.
    void press(int button)
    {
        rig.devices().setButton(wheel, button, true);
        tick(5);
        rig.devices().setButton(wheel, button, false);
        tick(5);
    }

    // The channel goes out at `off` for six frames, and leaves it at the
    // first press of `button`: for `pressed`, or (a ramp, -1) upwards.
    void offUntilPressed(int channel, int off, int button, int pressed)
    {
        for (int frame = 1; frame <= 6; ++frame) {
            tick(1);
            QVERIFY2(wire(channel) == off,
                qPrintable(
                    QStringLiteral("frame %1: CH%2 %3").arg(frame).arg(channel + 1).arg(wire(channel))));
        }
        press(button);
        QVERIFY2(pressed < 0 ? wire(channel) > off : wire(channel) == pressed,
            qPrintable(QStringLiteral("CH%1 %2 pressed").arg(channel + 1).arg(wire(channel))));
    }

    // The throttle pedal pressed by `travel` (0 up, 1 to the floor).
    void throttle(double travel) { rig.devices().setAxis(pedals, quorvex::JoyAxis::Z, 1.0 - 2.0 * travel); }

    ControllerRig rig;
    int wheel = -1;
    int pedals = -1;
    bool ok = false;
};

// The rows of a mapping new on a channel in the place of one with a state:
// a toggle (off 0), a switch position (first value 172) and a ramp (start
// 500), each by the test's two routes, the car driving or stopped while the
// mappings change. Columns: mode, firstRoute, driving, off.
inline void addNewMappingRows(const char* firstRoute, const char* secondRoute)
{
    namespace Mode = quorvex::ButtonMappingMode;
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("firstRoute");
    QTest::addColumn<bool>("driving"); // else stopped while the mappings change
    QTest::addColumn<int>("off"); // the channel with the new mapping, before its press
    const struct {
        const char* name;
        int mode;
        int off;
    } kinds[] = {{"toggle", Mode::Toggle, 0}, {"switch position", Mode::SwitchPosition, 172},
        {"ramp", Mode::HoldToRaise, 500}};
    for (const auto& kind : kinds) {
        for (const bool first : {true, false}) {
            for (const bool driving : {true, false}) {
                QTest::addRow("%s, %s, %s", kind.name, first ? firstRoute : secondRoute,
                    driving ? "driving" : "stopped")
                    << kind.mode << first << driving << kind.off;
            }
        }
    }
}

} // namespace velt::test
