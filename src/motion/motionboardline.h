#pragma once

#include "motion/motionsystemsettings.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace quorvex {

// One text line from the motion controller board, classified. The kinds are
// tried in this order: a heartbeat begins with '['; a test report contains
// "#TST"; a configuration echo contains "#CFG"; anything else is a status
// line.
struct MotionBoardLine {
    enum class Kind { Heartbeat, TestReport, ConfigEcho, Status };

    static constexpr int kMaxPendingBytes = 4096;

    Kind kind = Kind::Status;
    QString text;

    // Heartbeat: the state between '[' and the first ']' when that ']' is at
    // index 2 or later ("[]" carries none), and every "ax<n>=<mm>mm" pair.
    bool hasState = false;
    QString state;
    QMap<int, int> positions; // millimetres by actuator index

    // Test report: it contains "done", the end of a board test.
    bool testDone = false;

    // Configuration echo: the five numbers matched, unclamped.
    bool hasSettings = false;
    MotionSystemSettings settings;

    // A heartbeat or echo with a '[' after its start: a line cut short and
    // joined to the next one. Nothing is read from it.
    bool joined = false;

    static MotionBoardLine parse(const QString& line);

    // One of the states the board reports: "ready", "homing", "calibrate",
    // "released", "FAIL".
    static bool isBoardState(const QString& state);

    // Takes every complete line out of `buffer` (bytes up to a line feed,
    // read as Latin-1, trimmed, empty ones dropped) and leaves the rest.
    // A rest longer than kMaxPendingBytes is thrown away.
    static QStringList takeLines(QByteArray& buffer);
};

} // namespace quorvex
