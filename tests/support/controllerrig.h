#pragma once

#include "controller/controllertiming.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profile.h"
#include "support/receiverconsolesimulator.h"
#include "support/transmittersimulator.h"
#include "support/virtualcontrollers.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace quorvex {
class ProfileManager;
}

namespace velt::test {

// What a test says when ControllerRig::tick() answers false.
inline constexpr char kTickOffItsThread[] = "the transmit tick ran on the test's thread, not its own";

// A bridge controller on test doubles: virtual game controllers, the
// transmitter and receiver-console simulators (listed as serial ports while
// they are plugged in), a profile folder that starts empty, and shortened
// timings. Construct it inside a test function; the controller is made on
// first use, so a test can change the timing or plug devices first.
class ControllerRig {
public:
    explicit ControllerRig(const quorvex::ControllerTiming& timing = fastTiming());
    ~ControllerRig();
    ControllerRig(const ControllerRig&) = delete;
    ControllerRig& operator=(const ControllerRig&) = delete;

    // Every wait of a second or more cut to a tenth or less; the 7, 16 and
    // 20 ms ticks and the short polls stay as they are.
    static quorvex::ControllerTiming fastTiming();

    quorvex::QuorvexController& controller();
    // Deletes the controller as the program's exit does. The next
    // controller() makes a new one on the same profile folder and devices.
    void destroyController();
    // The controller's profile store.
    quorvex::ProfileManager& profiles();
    // The active profile as its file on disk holds it; empty when unreadable.
    quorvex::Profile savedProfile();

    VirtualControllers& devices() { return m_devices; }
    TransmitterSimulator& transmitter() { return m_transmitter; }
    ReceiverConsoleSimulator& receiver() { return m_receiver; }

    // Position of a plugged virtual controller in the controller's device
    // list (what the connect operations take); -1 when it is not attached.
    int deviceIndex(int device) const;
    // One transmit tick by hand, where the running program runs it
    // (tickNow): false when it read the game controllers on this thread
    // although the transmission has a thread of its own.
    [[nodiscard]] bool tick();

    // Opens the simulators' ports through the controller.
    bool connectTransmitter();
    bool connectReceiver();

    // How often the serial port list was read since the rig was made.
    int portListings() const { return m_portListings; }

private:
    quorvex::ControllerTiming previousTiming;
    VirtualControllers m_devices;
    TransmitterSimulator m_transmitter;
    ReceiverConsoleSimulator m_receiver;
    int m_portListings = 0;
    std::unique_ptr<quorvex::QuorvexController> m_controller;
};

// One rig for all rows of a table whose rows change nothing a later row
// reads (pure functions of the controller, say), rather than two simulators
// and a controller per row. Call keepFor from the test's init(): the rig is
// dropped when another test function starts, before that one makes a rig
// of its own.
class SharedRig {
public:
    void keepFor(const char* testFunction);
    // The rig, made at the first call with `timing`; `setup` runs on it then.
    ControllerRig& get(const quorvex::ControllerTiming& timing = ControllerRig::fastTiming(),
        const std::function<void(ControllerRig&)>& setup = {});

private:
    QByteArray function;
    std::unique_ptr<ControllerRig> rig;
};

} // namespace velt::test
