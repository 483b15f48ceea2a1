#include "support/simulatedv4flasher.h"

#include <QThread>

namespace velt::test {

SimulatedV4Flasher::SimulatedV4Flasher()
{
    connect(this, &ReceiverV4Flasher::powerCycleRequested, this, [this](bool active) {
        if (active && m_powerCycleAfterMs >= 0)
            m_powerCycleAt = m_now + m_powerCycleAfterMs;
    }, Qt::DirectConnection);
}

void SimulatedV4Flasher::open(const QString& portName)
{
    if (m_openFails)
        throw Error(QStringLiteral("Can't open %1: Permission denied. Close any other program using it.").arg(portName));
    m_open = true;
    m_even = true;
    m_openedPort = portName;
    m_rx.clear();
}

void SimulatedV4Flasher::close()
{
    m_open = false;
}

void SimulatedV4Flasher::setEvenParity(bool even)
{
    m_even = even;
}

void SimulatedV4Flasher::write(const QByteArray& bytes)
{
    if (!m_open)
        throw Error(QStringLiteral("serial port closed"));
    m_board.receive(bytes, m_even);
    collect();
}

void SimulatedV4Flasher::collect()
{
    m_rx += m_board.takeOutput();
}

void SimulatedV4Flasher::advance(qint64 ms)
{
    m_now += qMax<qint64>(0, ms);
    if (m_powerCycleAt >= 0 && m_now >= m_powerCycleAt) {
        m_powerCycleAt = -1;
        ++m_powerCycles;
        m_board.powerCycle();
    }
}

QByteArray SimulatedV4Flasher::read(int count, int timeoutMs)
{
    if (m_rx.size() < count) {
        advance(timeoutMs);
        if (m_realPauseMs > 0)
            QThread::msleep(ulong(m_realPauseMs));
    }
    const QByteArray taken = m_rx.left(count);
    m_rx.remove(0, taken.size());
    return taken;
}

QByteArray SimulatedV4Flasher::readFor(int durationMs)
{
    advance(durationMs);
    return std::exchange(m_rx, QByteArray());
}

void SimulatedV4Flasher::flushInput()
{
    m_rx.clear();
}

void SimulatedV4Flasher::sleepMs(int durationMs)
{
    advance(durationMs);
}

} // namespace velt::test
