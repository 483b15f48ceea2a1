#pragma once

#include "support/simulateddevice.h"

#include <QMap>
#include <QTimer>

#include <array>

namespace velt::test {

// One frame the program sent to the motion board, trailer checked.
struct MotionFrameRecord {
    qint64 atMs = 0;
    char command = 0;
    QByteArray payload; // after the command byte

    // The payload's big-endian 16-bit number starting at byte `offset`.
    int u16(int offset) const;
    // A '6' frame's six set-points.
    std::array<int, 6> setPoints() const;
};

// The motion platform's controller board on a pseudo-terminal. It splits
// what the program writes into frames ('P', command, payload, "!!"),
// records each, and answers as the board does: a 'Q' with a "#CFG" echo of
// the last settings it took, a 'T' with a "#TST ... done" report (unless
// told to stay quiet). Heartbeats carry its state and positions, on demand
// or every few milliseconds; silence is stopping them.
class MotionBoardSimulator : public SimulatedDevice {
    Q_OBJECT

public:
    explicit MotionBoardSimulator(QObject* parent = nullptr);

    const QList<MotionFrameRecord>& frames() const { return m_frames; }
    // The command bytes of the frames so far, in order ("CQ", ...).
    QByteArray commandLetters() const;
    QList<MotionFrameRecord> framesOf(char command) const;
    // Bytes that did not make a known frame.
    int badBytes() const { return m_badBytes; }
    void clearRecords() override;

    void setState(const QByteArray& state) { m_state = state; }
    QByteArray state() const { return m_state; }
    void setPositions(const QMap<int, int>& mmByAxis) { m_positions = mmByAxis; }
    // Sends one heartbeat now: "[state]" and the positions.
    void sendHeartbeat();
    // A heartbeat every intervalMs; 0 stops them.
    void setHeartbeatInterval(int intervalMs);

    // The echo's numbers: the last 'C' frame's, or these before any.
    void setSettings(const std::array<int, 5>& values) { m_settings = values; }
    std::array<int, 5> settings() const { return m_settings; }
    // Replaces the "#CFG" echo line; an empty text restores the real one.
    void setConfigEcho(const QByteArray& line) { m_configEcho = line; }
    // The next query alone is answered with `line` (noise on the wire).
    void setNextConfigEcho(const QByteArray& line) { m_nextConfigEcho = line; }
    // The echoes of the next `count` queries are lost on the wire (-1: all
    // of them, 0: none).
    void setConfigEchoesLost(int count) { m_echoesLost = count; }
    // Whether a 'T' frame is answered with its "done" report.
    void setReportsTests(bool reports) { m_reportsTests = reports; }

Q_SIGNALS:
    void frameReceived(char command, QByteArray payload);

protected:
    void takeIn(QByteArray& pending) override;

private:
    void onFrame(const MotionFrameRecord& frame);

    QList<MotionFrameRecord> m_frames;
    int m_badBytes = 0;
    QByteArray m_state = "ready";
    QMap<int, int> m_positions;
    QTimer m_heartbeats;
    std::array<int, 5> m_settings {100, 140, 100, 100, 75};
    QByteArray m_configEcho;
    QByteArray m_nextConfigEcho;
    int m_echoesLost = 0;
    bool m_reportsTests = true;
};

} // namespace velt::test
