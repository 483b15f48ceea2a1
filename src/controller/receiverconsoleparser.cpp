#include "controller/receiverconsoleparser.h"

#include <QRegularExpression>

namespace quorvex {

namespace {

constexpr char kFailsafeWord[] = "FAILSAFE";

// The keyword guard "(?:^|[^_A-Z])" keeps echoed commands such as "SET_OSD 1"
// and longer upper-case words from passing for replies.
struct Patterns {
    QRegularExpression version {QStringLiteral("ZEL:(\\d+(?:\\.\\d+)*)")};
    QRegularExpression telem {QStringLiteral("(?:^|[^_A-Z])TELEM:(.*)$")};
    QRegularExpression osd {QStringLiteral("(?:^|[^_A-Z])OSD(?::|_OK )([01])")};
    QRegularExpression gpsOk {QStringLiteral("(?:^|[^_A-Z])GPS_OK ([01])")};
    QRegularExpression gpsRateOk {QStringLiteral("GPS_RATE_OK (\\d+)")};
    QRegularExpression imuAxes {QStringLiteral("IMU_AXES:(.*)$")};
    QRegularExpression orientError {QStringLiteral("IMU_ORIENT_ERR \\((.*)\\)")};
    // A command the line is about: a joined upper-case word ("EXIT_CALIB",
    // "IMU_CAL_ERR") or the word after "Unknown command".
    QRegularExpression namedCommand {QStringLiteral("[A-Z][A-Z0-9]*_[A-Z0-9_]*|(?i:unknown command)\\W+\\w")};
    QRegularExpression error {
        QStringLiteral("(?:^|[^a-z])(?:err|error|fail|failed|failure)(?![a-z])|unknown command"),
        QRegularExpression::CaseInsensitiveOption};
    QRegularExpression textAfterBinary {
        QStringLiteral("(ZEL:|HW:|TYPE:|TELEM:|OSD|GPS|IMU|MOTION|CH12|CALIB|FAILSAFE|LED_|Commands)")};
};

const Patterns& patterns()
{
    static const Patterns compiled;
    return compiled;
}

bool isTelemKey(const QString& key)
{
    static const QStringList keys = {QStringLiteral("GPS"), QStringLiteral("IMU"), QStringLiteral("GPS_RATE"),
        QStringLiteral("MOTION"), QStringLiteral("MOTION_RATE"), QStringLiteral("GPS_ON"),
        QStringLiteral("MOTION_SENSORS")};
    return keys.contains(key);
}

} // namespace

QString ReceiverConsoleParser::cleanLine(const QString& line)
{
    QString printable;
    printable.reserve(line.size());
    for (QChar c : line) {
        if (c.unicode() >= 32 && c.unicode() <= 126)
            printable.append(c);
    }
    printable = printable.trimmed();

    const qsizetype binary = printable.lastIndexOf(QLatin1String("$M"));
    if (binary < 0)
        return printable;
    const QRegularExpressionMatch m = patterns().textAfterBinary.match(printable, binary);
    return m.hasMatch() ? printable.mid(m.capturedStart()) : QString();
}

ReceiverConsoleReply ReceiverConsoleParser::parse(const QString& line)
{
    const Patterns& p = patterns();
    ReceiverConsoleReply reply;

    if (const auto m = p.version.match(line); m.hasMatch())
        reply.version = m.captured(1);

    if (const auto m = p.telem.match(line); m.hasMatch()) {
        reply.telem = true;
        const QStringList items = m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& item : items) {
            const qsizetype colon = item.indexOf(QLatin1Char(':'));
            if (colon < 0)
                continue;
            const QString key = item.left(colon);
            bool ok = false;
            const int value = item.mid(colon + 1).toInt(&ok, 10);
            if (ok && isTelemKey(key))
                reply.telemItems.append({key, value});
        }
    }

    if (const auto m = p.osd.match(line); m.hasMatch())
        reply.osd = m.captured(1) == QLatin1String("1") ? 1 : 0;
    if (const auto m = p.gpsOk.match(line); m.hasMatch())
        reply.gpsOn = m.captured(1) == QLatin1String("1") ? 1 : 0;
    if (const auto m = p.gpsRateOk.match(line); m.hasMatch()) {
        bool ok = false;
        const int rate = m.captured(1).toInt(&ok);
        if (ok)
            reply.gpsRateHz = rate;
    }
    if (const auto m = p.imuAxes.match(line); m.hasMatch()) {
        reply.hasImuAxes = true;
        reply.imuAxes = m.captured(1).trimmed();
    }

    if (line.contains(QLatin1String("IMU_ORIENT_FLAT_OK"))) {
        reply.orient = ReceiverConsoleReply::Orient::FlatOk;
    } else if (line.contains(QLatin1String("IMU_ORIENT_OK"))) {
        reply.orient = ReceiverConsoleReply::Orient::NoseUpOk;
    } else if (line.contains(QLatin1String("IMU_ORIENT_ERR"))) {
        reply.orient = ReceiverConsoleReply::Orient::Error;
        const auto m = p.orientError.match(line);
        reply.orientReason = m.hasMatch() ? m.captured(1) : line;
    }

    // The receiver's own words on a failsafe begin its line: text further on
    // may merely quote the command (an echo, a help line). An error about
    // the failsafe, or one that names no command at all ("ERR", "Unknown
    // command"), turns it down.
    const bool error = isErrorLine(line);
    if (line.startsWith(QLatin1String(kFailsafeWord)) && !error)
        reply.failsafe = ReceiverConsoleReply::Failsafe::Confirmed;
    else if (error && (line.contains(QLatin1String(kFailsafeWord)) || !p.namedCommand.match(line).hasMatch()))
        reply.failsafe = ReceiverConsoleReply::Failsafe::Refused;
    return reply;
}

bool ReceiverConsoleParser::isErrorLine(const QString& line)
{
    return patterns().error.match(line).hasMatch();
}

} // namespace quorvex
