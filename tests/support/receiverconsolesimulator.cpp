#include "support/receiverconsolesimulator.h"

#include <QRegularExpression>

#include <algorithm>

namespace velt::test {

namespace {

// Settings commands and the TELEM key each one changes.
const QMap<QByteArray, QByteArray>& settingCommands()
{
    static const QMap<QByteArray, QByteArray> commands = {
        {"SET_GPS", "GPS_ON"},
        {"GPS_RATE", "GPS_RATE"},
        {"SET_GPS_TELEM", "GPS"},
        {"SET_IMU_TELEM", "IMU"},
        {"SET_MOTION_TELEM", "MOTION"},
        {"SET_MOTION_RATE", "MOTION_RATE"},
        {"SET_OSD", "OSD"},
        {"SET_MOTION_SENSORS", "MOTION_SENSORS"},
    };
    return commands;
}

} // namespace

ReceiverConsoleSimulator::ReceiverConsoleSimulator(QObject* parent)
    : SimulatedDevice(QStringLiteral("ttyZELRX"), parent)
{
    m_values = {{"GPS", 1}, {"IMU", 1}, {"GPS_RATE", 5}, {"MOTION", 1}, {"MOTION_RATE", 20}, {"GPS_ON", 1},
        {"MOTION_SENSORS", 0}};
    m_reports.setInterval(5);
    connect(&m_reports, &QTimer::timeout, this, &ReceiverConsoleSimulator::report);
}

void ReceiverConsoleSimulator::setPulseWidths(int ch1Us, int ch2Us)
{
    m_pulses[0] = ch1Us;
    m_pulses[1] = ch2Us;
}

void ReceiverConsoleSimulator::setReportedChannels(bool ch1, bool ch2)
{
    m_reported[0] = ch1;
    m_reported[1] = ch2;
}

int ReceiverConsoleSimulator::crsfForPulse(int us)
{
    return std::clamp(qRound((us - 1500) * 1.6 + 992), 0, 2047);
}

void ReceiverConsoleSimulator::report()
{
    if (!pty().isUp())
        return;
    QByteArrayList parts;
    for (int ch = 0; ch < 2; ++ch) {
        if (m_reported[ch]) {
            parts.append("CH" + QByteArray::number(ch + 1) + ':' + QByteArray::number(m_pulses[ch])
                + "us CRSF:" + QByteArray::number(crsfForPulse(m_pulses[ch])));
        }
    }
    if (!parts.isEmpty())
        send(reply(parts.join(' ')));
}

void ReceiverConsoleSimulator::answerAsReceiver()
{
    setResponder([this](const QByteArray& line) {
        const QByteArray out = answer(line);
        const auto lost = m_lostAnswers.find(line.trimmed());
        if (lost == m_lostAnswers.end() || lost.value() <= 0)
            return out;
        --lost.value();
        return QByteArray();
    });
}

void ReceiverConsoleSimulator::setFailsafeAnswer(const QByteArray& reply, bool takes)
{
    m_failsafeReply = reply;
    m_takesFailsafe = takes;
}

void ReceiverConsoleSimulator::setOrientReplies(const QByteArray& flat, const QByteArray& noseUp)
{
    m_flatReply = flat;
    m_noseUpReply = noseUp;
}

QByteArray ReceiverConsoleSimulator::reply(const QByteArray& text) const
{
    QByteArray line = m_binaryRun;
    line += text;
    line += m_crlf ? "\r\n" : "\n";
    return line;
}

QByteArray ReceiverConsoleSimulator::binaryFrame(uint8_t command, const QByteArray& payload)
{
    QByteArray frame("$M>");
    frame += char(payload.size());
    frame += char(command);
    frame += payload;
    uint8_t check = 0;
    for (qsizetype i = 3; i < frame.size(); ++i)
        check ^= uint8_t(frame.at(i));
    return frame + char(check);
}

QByteArray ReceiverConsoleSimulator::frameEndingIn(char last)
{
    QByteArray frame = statusFrame();
    // The check byte follows every byte it covers: the payload's last one
    // moves it to any value.
    frame[frame.size() - 2] =
        char(uint8_t(frame.at(frame.size() - 2)) ^ uint8_t(frame.back()) ^ uint8_t(last));
    frame.back() = last;
    return frame;
}

bool ReceiverConsoleSimulator::takes(const QByteArray& key)
{
    const auto refusal = m_refusals.find(key);
    if (refusal == m_refusals.end() || *refusal == 0)
        return true;
    if (*refusal > 0)
        --*refusal;
    return false;
}

QByteArray ReceiverConsoleSimulator::answer(const QByteArray& line)
{
    QByteArray out = m_echo ? line + (m_crlf ? "\r\n" : "\n") : QByteArray();
    const QByteArray command = line.trimmed();
    const qsizetype blank = command.indexOf(' ');
    const QByteArray word = blank < 0 ? command : command.left(blank);
    const QByteArray argument = blank < 0 ? QByteArray() : command.mid(blank + 1);

    if (command == "VER") {
        if (!m_version.isEmpty())
            out += reply("HW:V4 ZEL:" + m_version);
    } else if (command == "GET_TELEM") {
        if (m_answersTelem) {
            QByteArray items;
            for (const QByteArray& key : std::as_const(m_telemKeys))
                items += ' ' + key + ':' + QByteArray::number(m_values.value(key));
            out += reply("TELEM:" + items);
        }
    } else if (command == "GET_OSD") {
        if (m_osd >= 0)
            out += reply("OSD:" + QByteArray::number(m_osd));
    } else if (command == "GET_IMU_AXES") {
        out += reply("IMU_AXES: " + m_imuAxes);
    } else if (command == "IMU_ORIENT FLAT") {
        out += reply(m_flatReply);
    } else if (command == "IMU_ORIENT NOSEUP") {
        out += reply(m_noseUpReply);
    } else if (settingCommands().contains(word) && !argument.isEmpty()) {
        const QByteArray key = settingCommands().value(word);
        const int value = argument.toInt();
        if (key == "OSD") {
            if (m_osd >= 0) {
                if (takes(key))
                    m_osd = value;
                out += reply("OSD_OK " + QByteArray::number(m_osd));
            }
        } else if (m_telemKeys.contains(key) || key == "GPS_ON" || key == "GPS_RATE") {
            if (takes(key))
                m_values[key] = value;
            if (key == "GPS_ON")
                out += reply("GPS_OK " + QByteArray::number(m_values.value(key)));
            else if (key == "GPS_RATE")
                out += reply("GPS_RATE_OK " + QByteArray::number(m_values.value(key)));
            else
                out += reply("OK " + command);
        }
    } else if (command == "LED_COMMIT") {
        out += reply("LED_COMMIT_OK");
    } else if (command == "ENTER_CALIB") {
        m_reports.start();
        out += reply("CALIB_MODE ON");
    } else if (command == "EXIT_CALIB") {
        m_reports.stop();
        out += reply("CALIB_MODE OFF");
    } else if (word == "SET_FAILSAFE") {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^CH1:(\\d+) CH2:(\\d+)$"))
                                              .match(QString::fromLatin1(argument));
        if (m.hasMatch() && m_takesFailsafe)
            m_failsafe = {m.captured(1).toInt(), m.captured(2).toInt()};
        if (!m_failsafeReply.isEmpty()) {
            QByteArray text = m_failsafeReply;
            text.replace("%1", m.captured(1).toLatin1()).replace("%2", m.captured(2).toLatin1());
            out += reply(text);
        }
    } else if (!command.isEmpty()) {
        out += reply("Unknown command: " + command);
    }
    return out;
}

} // namespace velt::test
