// The receiver's USB console: the paced command queue and the handling of the
// lines it answers with.

#include "controller/receiverconfigmanager.h"

#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager_fields.h"
#include "link/devicecontract.h"

#include <QTimer>

namespace quorvex {

namespace rx = devicecontract::receiver;
using namespace receiverconfig;

namespace {

// A line the receiver may take for its gyro calibration: the command word in
// any letter case (as a DFU is refused), whatever follows it. One it does
// not take is answered with an error, which ends the calibration.
bool isGyroCalibration(const QString& line)
{
    const QStringView word = QStringView(line).left(line.indexOf(QLatin1Char(' ')));
    return word.compare(QLatin1String(rx::CmdImuCalibrate), Qt::CaseInsensitive) == 0;
}

} // namespace

bool ReceiverConfigManager::sendConsoleCommand(const QString& command)
{
    const QString text = command.trimmed();
    if (text.isEmpty() || !isConnected())
        return false;
    if (text.compare(QLatin1String(rx::CmdFirmwareUpdate), Qt::CaseInsensitive) == 0)
        return false;
    // One command per line: an embedded line break would smuggle a second
    // command, "DFU" among them, past the check above.
    for (QChar c : text) {
        if (c.unicode() < 32 || c.unicode() == 127)
            return false;
    }
    queueCommand(text);
    if (isGyroCalibration(text))
        startConsoleGyroCal();
    return true;
}

void ReceiverConfigManager::queueCommand(const QString& line)
{
    commandQueue.append(line);
    startPump();
}

// The first line of a batch goes out at once; the timer then runs on for at
// least one interval after every line, so no two lines are ever closer than
// that, however they were queued.
void ReceiverConfigManager::startPump()
{
    if (pumpTimer->isActive())
        return;
    pumpTimer->start();
    sendNextCommand();
}

void ReceiverConfigManager::sendNextCommand()
{
    if (commandQueue.isEmpty() || !isConnected()) {
        pumpTimer->stop(); // lines stay queued until the port handler clears them
        return;
    }
    const QString line = commandQueue.takeFirst();
    controller->receiverWrite(line.toLatin1() + '\n');
}

QString ReceiverConfigManager::cleanConsoleLine(const QString& line)
{
    return ReceiverConsoleParser::cleanLine(line);
}

void ReceiverConfigManager::onReceiverLine(QString rawLine)
{
    const QString line = ReceiverConsoleParser::cleanLine(rawLine);
    if (line.isEmpty())
        return;
    ++linesHeard;
    Q_EMIT consoleLine(line);
    const ReceiverConsoleReply reply = ReceiverConsoleParser::parse(line);

    if (!reply.version.isEmpty()) {
        reportedVersion = reply.version;
        if (caps().firmware != reportedVersion) {
            ReceiverCaps c = caps();
            c.firmware = reportedVersion;
            setCaps(c);
        }
        Q_EMIT stateChanged();
    }
    if (reply.telem) {
        for (const auto& [key, value] : reply.telemItems) {
            setFieldValue(reportedSettings, wordField(key), value);
            reportedWords.insert(key);
        }
        telemSeen = true;
    }
    if (reply.osd >= 0) {
        reportedSettings.osdEnabled = reply.osd == 1;
        if (isOlderReceiver() && caps().osdOnBoard != reply.osd) {
            ReceiverCaps c = caps();
            c.osdOnBoard = reply.osd;
            setCaps(c);
        }
        reportedWords.insert(QLatin1String(kWords[Osd].word));
        osdSeen = true;
    }
    if (reply.gpsOn >= 0) {
        reportedSettings.gpsEnabled = reply.gpsOn == 1;
        reportedWords.insert(QLatin1String(kWords[GpsOn].word));
    }
    if (reply.gpsRateHz >= 0) {
        reportedSettings.gpsRateHz = reply.gpsRateHz;
        reportedWords.insert(QLatin1String(kWords[GpsRate].word));
    }
    if (reply.hasImuAxes) {
        m_imuAxes = reply.imuAxes;
        Q_EMIT stateChanged();
    }
    if (reply.orient != ReceiverConsoleReply::Orient::None)
        onMountingConsoleResult(reply.orient, reply.orientReason);
    onGyroConsoleLine(line, reply);
    if (reply.failsafe != ReceiverConsoleReply::Failsafe::None)
        onFailsafeReply(reply.failsafe, line);
    if (reply.reportsSettings())
        afterSettingsReport();
}

} // namespace quorvex
