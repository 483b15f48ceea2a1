#pragma once

#include "firmware/receiverv4flasher.h"
#include "support/stm32bootloadersimulator.h"

#include <QByteArray>

#include <atomic>

namespace velt::test {

// The V4 flasher with the simulated board in place of its serial port and a
// clock of its own: waits and time-outs pass at once, so a 60 s power-cycle
// wait takes no time. The user's part is scripted: switching the board off
// and on a while after the flasher asks for it.
class SimulatedV4Flasher : public quorvex::ReceiverV4Flasher {
    Q_OBJECT

public:
    SimulatedV4Flasher();

    Stm32BootloaderSimulator& board() { return m_board; }

    // After a power-cycle request the user switches the board off and on
    // this long later (on the flasher's clock); negative: never.
    void setUserPowerCyclesAfterMs(int ms) { m_powerCycleAfterMs = ms; }
    // A read that finds nothing waits this long for real, so that another
    // thread can act during a long wait (a cancel in a window test).
    void setRealPauseMs(int ms) { m_realPauseMs = ms; }
    void setOpenFails(bool fails) { m_openFails = fails; }

    QString openedPort() const { return m_openedPort; }
    bool isOpen() const { return m_open; }
    int powerCycles() const { return m_powerCycles; }

protected:
    void open(const QString& portName) override;
    void close() override;
    void setEvenParity(bool even) override;
    void write(const QByteArray& bytes) override;
    QByteArray read(int count, int timeoutMs) override;
    QByteArray readFor(int durationMs) override;
    void flushInput() override;
    void sleepMs(int durationMs) override;
    qint64 nowMs() override { return m_now; }

private:
    void advance(qint64 ms);
    void collect();

    Stm32BootloaderSimulator m_board;
    QByteArray m_rx;
    qint64 m_now = 0;
    qint64 m_powerCycleAt = -1;
    int m_powerCycleAfterMs = 3000;
    int m_realPauseMs = 0;
    int m_powerCycles = 0;
    bool m_even = true;
    bool m_open = false;
    bool m_openFails = false;
    QString m_openedPort;
};

} // namespace velt::test
