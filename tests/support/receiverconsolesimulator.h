#pragma once

#include "support/simulateddevice.h"

namespace velt::test {

// The ZEL Receiver's USB console on a pseudo-terminal: takes one command per
// line ("\n" or "\r\n"), records it with its time and answers from the script
// (SimulatedDevice::setReply, setResponder).
class ReceiverConsoleSimulator : public SimulatedDevice {
    Q_OBJECT

public:
    explicit ReceiverConsoleSimulator(QObject* parent = nullptr)
        : SimulatedDevice(QStringLiteral("ttyZELRX"), parent)
    {
    }
};

} // namespace velt::test
