#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace quorvex {

// What one console line of the car receiver reports. A line may carry
// several replies at once (a version and a TELEM report, for example).
struct ReceiverConsoleReply {
    enum class Orient { None, FlatOk, NoseUpOk, Error };
    // What the line says of a failsafe the receiver was just given: taken (a
    // line that begins with FAILSAFE and says so, read whole), or turned down
    // (a line about it that says no, or an error that names no command).
    enum class Failsafe { None, Confirmed, Refused };

    QString version; // empty when the line has none
    bool telem = false; // a "TELEM:" report, with or without items
    QList<QPair<QString, int>> telemItems; // known keys only, in line order
    int osd = -1; // 0 or 1 when reported
    int gpsOn = -1; // 0 or 1 when reported
    int gpsRateHz = -1; // when reported
    bool hasImuAxes = false;
    QString imuAxes;
    Orient orient = Orient::None;
    QString orientReason; // of an error
    Failsafe failsafe = Failsafe::None;

    // Whether the line reports any of the receiver's settings.
    bool reportsSettings() const { return telem || osd >= 0 || gpsOn >= 0 || gpsRateHz >= 0; }
};

// Cleaning and recognising the lines of the receiver's USB console.
class ReceiverConsoleParser {
public:
    // Printable ASCII only, trimmed. A run of the receiver's binary protocol
    // ("$M") still in the line is one that was cut (whole frames never reach
    // a line), so where it ends cannot be told: the line keeps the text from
    // the first reply word after it, or nothing.
    static QString cleanLine(const QString& line);
    // Recognises the replies in a cleaned line.
    static ReceiverConsoleReply parse(const QString& cleanedLine);
    // Whether a cleaned line reports that something failed: a word such as
    // ERR, ERROR, FAIL or FAILED on its own or joined by underscores
    // ("IMU_CAL_ERR"), in any case, or the receiver not knowing a command.
    static bool isErrorLine(const QString& cleanedLine);
};

} // namespace quorvex
