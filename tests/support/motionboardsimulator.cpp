#include "support/motionboardsimulator.h"

#include <utility>

namespace velt::test {

namespace {

// Payload length after the command byte; -1 for an unknown command.
int payloadLength(char command)
{
    switch (command) {
    case 'C':
        return 10;
    case 'Q':
    case 'H':
    case 'R':
    case 'Z':
        return 0;
    case 'M':
        return 3;
    case 'T':
        return 5;
    case '6':
        return 12;
    default:
        return -1;
    }
}

} // namespace

int MotionFrameRecord::u16(int offset) const
{
    return (uchar(payload.at(offset)) << 8) | uchar(payload.at(offset + 1));
}

std::array<int, 6> MotionFrameRecord::setPoints() const
{
    std::array<int, 6> points {};
    for (int i = 0; i < 6; ++i)
        points[i] = u16(2 * i);
    return points;
}

MotionBoardSimulator::MotionBoardSimulator(QObject* parent)
    : SimulatedDevice(QStringLiteral("ttyZELMOTION"), parent)
{
    connect(&m_heartbeats, &QTimer::timeout, this, &MotionBoardSimulator::sendHeartbeat);
}

QByteArray MotionBoardSimulator::commandLetters() const
{
    QByteArray letters;
    for (const MotionFrameRecord& f : m_frames)
        letters.append(f.command);
    return letters;
}

QList<MotionFrameRecord> MotionBoardSimulator::framesOf(char command) const
{
    QList<MotionFrameRecord> out;
    for (const MotionFrameRecord& f : m_frames) {
        if (f.command == command)
            out.append(f);
    }
    return out;
}

void MotionBoardSimulator::clearRecords()
{
    SimulatedDevice::clearRecords();
    m_frames.clear();
    m_badBytes = 0;
}

void MotionBoardSimulator::sendHeartbeat()
{
    QByteArray line = '[' + m_state + ']';
    for (auto it = m_positions.cbegin(); it != m_positions.cend(); ++it)
        line += " ax" + QByteArray::number(it.key()) + '=' + QByteArray::number(it.value()) + "mm";
    sendLine(line);
}

void MotionBoardSimulator::setHeartbeatInterval(int intervalMs)
{
    if (intervalMs <= 0) {
        m_heartbeats.stop();
        return;
    }
    m_heartbeats.start(intervalMs);
}

void MotionBoardSimulator::takeIn(QByteArray& pending)
{
    for (;;) {
        const qsizetype start = pending.indexOf('P');
        if (start < 0) {
            m_badBytes += int(pending.size());
            pending.clear();
            return;
        }
        m_badBytes += int(start);
        pending.remove(0, start);
        if (pending.size() < 2)
            return;
        const int length = payloadLength(pending.at(1));
        if (length < 0) {
            ++m_badBytes;
            pending.remove(0, 1);
            continue;
        }
        const qsizetype total = 2 + length + 2;
        if (pending.size() < total)
            return;
        if (pending.at(total - 2) != '!' || pending.at(total - 1) != '!') {
            ++m_badBytes;
            pending.remove(0, 1);
            continue;
        }
        MotionFrameRecord frame {elapsedMs(), pending.at(1), pending.mid(2, length)};
        pending.remove(0, total);
        m_frames.append(frame);
        onFrame(frame);
    }
}

void MotionBoardSimulator::onFrame(const MotionFrameRecord& frame)
{
    switch (frame.command) {
    case 'C':
        for (int i = 0; i < 5; ++i)
            m_settings[i] = frame.u16(2 * i);
        break;
    case 'Q':
        if (m_echoesLost != 0) {
            if (m_echoesLost > 0)
                --m_echoesLost;
        } else if (!m_nextConfigEcho.isEmpty()) {
            sendLine(std::exchange(m_nextConfigEcho, QByteArray()));
        } else if (!m_configEcho.isEmpty()) {
            sendLine(m_configEcho);
        } else {
            sendLine(QByteArrayLiteral("#CFG i=") + QByteArray::number(m_settings[0])
                + " t=" + QByteArray::number(m_settings[1]) + " s=" + QByteArray::number(m_settings[2])
                + " a=" + QByteArray::number(m_settings[3]) + " p=" + QByteArray::number(m_settings[4]));
        }
        break;
    case 'T':
        if (m_reportsTests)
            sendLine("#TST all done");
        break;
    default:
        break;
    }
    Q_EMIT frameReceived(frame.command, frame.payload);
}

} // namespace velt::test
