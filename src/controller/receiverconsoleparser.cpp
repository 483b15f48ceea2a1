#include "controller/receiverconsoleparser.h"

#include <QRegularExpression>

#include <algorithm>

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
    // Where the receiver's text starts again after a cut binary run. A keyword
    // inside a joined command name ("SET_FAILSAFE") is a quote, not a start;
    // an error or an unknown command may start it too.
    QRegularExpression textAfterBinary {
        QStringLiteral("(?<!_)(?:ZEL:|HW:|TYPE:|TELEM:|OSD|GPS|IMU|MOTION|CH12|CALIB|FAILSAFE|LED_|Commands|"
                       "(?<![A-Za-z])ERR|(?i:unknown command))")};
    QRegularExpression wordBreak {QStringLiteral("[^A-Za-z0-9]+")};
};

const Patterns& patterns()
{
    static const Patterns compiled;
    return compiled;
}

// The words of a line about the failsafe, upper-cased; joined words
// ("FAILSAFE_NOK") apart.
QStringList failsafeWords(const QString& line)
{
    return line.toUpper().split(patterns().wordBreak, Qt::SkipEmptyParts);
}

bool saysYes(const QStringList& words)
{
    static const QStringList yes = {QStringLiteral("OK"), QStringLiteral("OKAY"), QStringLiteral("SET"),
        QStringLiteral("SAVED"), QStringLiteral("STORED"), QStringLiteral("ACCEPTED"),
        QStringLiteral("APPLIED"), QStringLiteral("DONE"), QStringLiteral("UPDATED")};
    return std::any_of(words.cbegin(), words.cend(), [](const QString& w) { return yes.contains(w); });
}

bool saysNo(const QStringList& words)
{
    static const QStringList no = {QStringLiteral("NO"), QStringLiteral("NOT"), QStringLiteral("NOK"),
        QStringLiteral("NACK"), QStringLiteral("INVALID"), QStringLiteral("REJECT"),
        QStringLiteral("REJECTED"), QStringLiteral("REFUSED"), QStringLiteral("DENIED"),
        QStringLiteral("BAD"), QStringLiteral("UNKNOWN"), QStringLiteral("UNABLE"), QStringLiteral("CANNOT")};
    return std::any_of(words.cbegin(), words.cend(), [](const QString& w) { return no.contains(w); });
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
    // may merely quote the command (an echo, a help line), and the cleaning
    // never starts a line inside a joined name ("SET_FAILSAFE"). Its command
    // table lists no answer to one, so only a line that says it was taken
    // confirms it. One that says no turns it down, as does an error about the
    // failsafe or one that names no command at all ("ERR", "Unknown command").
    const bool error = isErrorLine(line);
    if (line.startsWith(QLatin1String(kFailsafeWord))) {
        const QStringList words = failsafeWords(line);
        if (error || saysNo(words))
            reply.failsafe = ReceiverConsoleReply::Failsafe::Refused;
        else if (saysYes(words))
            reply.failsafe = ReceiverConsoleReply::Failsafe::Confirmed;
    } else if (error
        && (line.contains(QLatin1String(kFailsafeWord)) || !p.namedCommand.match(line).hasMatch())) {
        reply.failsafe = ReceiverConsoleReply::Failsafe::Refused;
    }
    return reply;
}

bool ReceiverConsoleParser::isErrorLine(const QString& line)
{
    return patterns().error.match(line).hasMatch();
}

} // namespace quorvex
