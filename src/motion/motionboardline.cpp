#include "motion/motionboardline.h"

#include <QRegularExpression>

namespace quorvex {

namespace {

// A number that does not fit an int (eleven digits, say) makes the whole
// match count as no match, so it can never read as zero.
bool toInts(const QRegularExpressionMatch& m, int first, int count, int* out)
{
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = m.capturedView(first + i).toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

MotionBoardLine MotionBoardLine::parse(const QString& line)
{
    static const QRegularExpression positionPattern(QStringLiteral("ax(\\d+)=(-?\\d+)mm"));
    static const QRegularExpression configPattern(
        QStringLiteral("i=(\\d+)\\s+t=(\\d+)\\s+s=(\\d+)\\s+a=(\\d+)\\s+p=(\\d+)"));

    MotionBoardLine out;
    out.text = line;

    // The board starts every line of its own afresh: a '[' further on is
    // the start of a heartbeat that ran into a line cut short.
    const bool joined = line.indexOf(QLatin1Char('['), 1) >= 0;

    if (line.startsWith(QLatin1Char('['))) {
        out.kind = Kind::Heartbeat;
        out.joined = joined;
        if (joined)
            return out;
        const qsizetype close = line.indexOf(QLatin1Char(']'), 1);
        if (close >= 2) {
            out.hasState = true;
            out.state = line.mid(1, close - 1);
        }
        auto it = positionPattern.globalMatch(line);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            int pair[2];
            if (toInts(m, 1, 2, pair))
                out.positions.insert(pair[0], pair[1]);
        }
        return out;
    }

    if (line.contains(QLatin1String("#TST"))) {
        out.kind = Kind::TestReport;
        out.testDone = line.contains(QLatin1String("done"));
        return out;
    }

    if (line.contains(QLatin1String("#CFG"))) {
        out.kind = Kind::ConfigEcho;
        out.joined = joined;
        if (joined)
            return out;
        const QRegularExpressionMatch m = configPattern.match(line);
        int v[5];
        if (m.hasMatch() && toInts(m, 1, 5, v)) {
            out.hasSettings = true;
            out.settings = {v[0], v[1], v[2], v[3], v[4]};
        }
        return out;
    }

    return out;
}

bool MotionBoardLine::isBoardState(const QString& state)
{
    static const QStringList states = {QStringLiteral("ready"), QStringLiteral("homing"),
        QStringLiteral("calibrate"), QStringLiteral("released"), QStringLiteral("FAIL")};
    return states.contains(state);
}

QStringList MotionBoardLine::takeLines(QByteArray& buffer)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n', start)) {
        const QString line = QString::fromLatin1(buffer.constData() + start, end - start).trimmed();
        if (!line.isEmpty())
            lines.append(line);
        start = end + 1;
    }
    buffer.remove(0, start);
    if (buffer.size() > kMaxPendingBytes)
        buffer.clear();
    return lines;
}

} // namespace quorvex
