#pragma once

#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"
#include "controller/receiverelrslink.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/virtualelrsreceiver.h"

#include <QtTest>

namespace velt::test {

// The controller rig with the car's receiver behind the transmitter: the
// wheel and pedals at rest, so transmission can start.
struct ReceiverRig {
    explicit ReceiverRig(const quorvex::ControllerTiming& timing = quietTiming())
        : rig(timing), car(rig.transmitter())
    {
    }

    // The rig's short timings, with room for a loaded machine where a test
    // does not wait for them: no periodic GPS-line read (what the car is
    // asked stays what the test asks), answers and link statistics may be
    // late without a resend or a lost car, and the second ping of a search
    // waits long enough for the first one's answer.
    static quorvex::ControllerTiming quietTiming()
    {
        quorvex::ControllerTiming t = ControllerRig::fastTiming();
        t.receiverGpsRefreshMs = 600000;
        t.receiverRequestTimeoutMs = 1000;
        t.receiverPingIntervalsMs[0] = 1000;
        t.receiverSilenceMs = 3000;
        t.carLinkTimeoutMs = 1000;
        return t;
    }

    quorvex::QuorvexController& controller() { return rig.controller(); }
    quorvex::ReceiverConfigManager& manager() { return *rig.controller().receiverConfigManager(); }
    quorvex::ReceiverElrsLink& link() { return *manager().elrsLink(); }
    quorvex::Profile& profile() { return *rig.profiles().activeProfile(); }

    // Transmission running with the car on; false when it does not start.
    bool startWithCar()
    {
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        if (!rig.connectTransmitter() || !controller().connectWheelBase(rig.deviceIndex(wheel))
            || !controller().connectPedals(rig.deviceIndex(pedals)))
            return false;
        car.powerOn();
        controller().start();
        return controller().isRunning()
            && QTest::qWaitFor([this] { return controller().isCarLinked(); }, 5000);
    }

    ControllerRig rig;
    VirtualElrsReceiver car;
};

} // namespace velt::test
