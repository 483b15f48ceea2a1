// The receiver's failsafe over the USB console. Its command table lists no
// answer to it, so silence is no refusal: what counts is whether the failsafe
// can have reached a receiver that was listening, and what the receiver said.

#include "controller/receiverconfigmanager.h"

#include "controller/quorvexcontroller.h"
#include "link/devicecontract.h"

#include <QTimer>

#include <algorithm>

namespace quorvex {

namespace rx = devicecontract::receiver;

bool ReceiverConfigManager::writeFailsafe(int ch1, int ch2, int timeoutMs, quint64 answeringSince)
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
    failsafeAnsweringSince = std::max(answeringSince, linesAtOpen);
    failsafeTimer->start(timeoutMs);
    return true;
}

void ReceiverConfigManager::onFailsafeReply(ReceiverConsoleReply::Failsafe answer, const QString& line)
{
    if (!failsafePending)
        return;
    if (answer == ReceiverConsoleReply::Failsafe::Confirmed)
        endFailsafe(FailsafeEnd::Confirmed);
    else
        endFailsafe(FailsafeEnd::Failed, tr("The ZEL Receiver refused the failsafe: %1").arg(line));
}

void ReceiverConfigManager::onFailsafeTimeout()
{
    if (!failsafePending)
        return;
    // A receiver that went quiet may have been gone before the line was sent.
    if (isConnected() && linesHeard > failsafeAnsweringSince)
        endFailsafe(FailsafeEnd::Unconfirmed);
    else
        endFailsafe(FailsafeEnd::Failed,
            tr("The ZEL Receiver stopped answering, so the failsafe may not have reached it."));
}

void ReceiverConfigManager::endFailsafe(FailsafeEnd end, const QString& reason)
{
    failsafeTimer->stop();
    failsafePending = false;
    switch (end) {
    case FailsafeEnd::Confirmed:
        Q_EMIT failsafeConfirmed();
        break;
    case FailsafeEnd::Unconfirmed:
        Q_EMIT failsafeUnconfirmed();
        break;
    case FailsafeEnd::Failed:
        Q_EMIT failsafeFailed(reason);
        break;
    }
}

} // namespace quorvex
