// The receiver's failsafe over the USB console: written once, and only taken
// as set when the receiver confirms it.

#include "controller/receiverconfigmanager.h"

#include "controller/quorvexcontroller.h"
#include "link/devicecontract.h"

#include <QTimer>

namespace quorvex {

namespace rx = devicecontract::receiver;

bool ReceiverConfigManager::writeFailsafe(int ch1, int ch2, int timeoutMs)
{
    failsafeTimer->stop();
    failsafePending = false;
    if (!isConnected()) {
        Q_EMIT failsafeFailed(tr("The ZEL Receiver is not connected."));
        return false;
    }
    // Straight to the port rather than through the paced queue: the caller's
    // next line (leaving the calibration mode) must follow it, not pass it.
    const QByteArray line = QString::fromLatin1(rx::CmdSetFailsafe).arg(ch1).arg(ch2).toLatin1() + '\n';
    if (controller->receiverWrite(line) != line.size()) {
        Q_EMIT failsafeFailed(tr("The failsafe could not be written to the ZEL Receiver."));
        return false;
    }
    failsafePending = true;
    failsafeTimer->start(timeoutMs);
    return true;
}

void ReceiverConfigManager::onFailsafeReply(ReceiverConsoleReply::Failsafe answer, const QString& line)
{
    if (!failsafePending)
        return;
    if (answer == ReceiverConsoleReply::Failsafe::Confirmed)
        endFailsafe(true, QString());
    else
        endFailsafe(false, tr("The ZEL Receiver refused the failsafe: %1").arg(line));
}

void ReceiverConfigManager::onFailsafeTimeout()
{
    if (failsafePending)
        endFailsafe(false, tr("The ZEL Receiver did not confirm the failsafe."));
}

void ReceiverConfigManager::endFailsafe(bool confirmed, const QString& reason)
{
    failsafeTimer->stop();
    failsafePending = false;
    if (confirmed)
        Q_EMIT failsafeConfirmed();
    else
        Q_EMIT failsafeFailed(reason);
}

} // namespace quorvex
