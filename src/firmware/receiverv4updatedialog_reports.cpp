// The window's side of the flasher's reports (progress, what the board
// is, the power-cycle prompt, the end of a job) and the way out of a run.

#include "firmware/receiverv4updatedialog.h"

#include "veltui/dialogfit.h"
#include "veltui/messagebox.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace quorvex {

void ReceiverV4UpdateDialog::onProgress(const QString& stage, int done, int total)
{
    if (stage == QLatin1String("connect")) {
        progressBar->setValue(done != 0 ? 5 : 1);
    } else if (stage == QLatin1String("program")) {
        if (done == 0) {
            // Flash is being written: no way out until it is done.
            closeAllowed = false;
            closeButton->setEnabled(false);
        }
        progressBar->setValue(total == 0 ? 5 : 5 + done * 90 / total);
        setStatus(tr("Writing the firmware… page %1 of %2. Don't unplug the receiver.").arg(done).arg(total));
    } else if (stage == QLatin1String("verify")) {
        if (done != 0) {
            progressBar->setValue(100);
        } else {
            progressBar->setValue(97);
            setStatus(tr("Starting the new firmware…"));
        }
    }
}

void ReceiverV4UpdateDialog::onBoardInfo(
    const QString& version, const QString& hardware, bool inBootloader, ReceiverV4Flasher::Flash flash)
{
    boardVersion = version;
    boardInBootloader = inBootloader;
    boardFlash = flash;
    if (!inBootloader && !hardware.isEmpty() && !hardware.contains(QLatin1String("V4"), Qt::CaseInsensitive))
        appendLog(tr("Warning: the board reports \"%1\", not a V4.").arg(hardware));
    updateLabels();
}

void ReceiverV4UpdateDialog::onPowerCycleRequested(bool active)
{
    powerCycleFrame->setVisible(active);
    // The prompt takes room of its own: grow rather than squeeze the log.
    if (active && isVisible())
        resize(width(), qMin(qMax(height(), sizeHint().height()), velt::availableAreaFor(this).height()));
    closeButton->setEnabled(active || closeAllowed);
    if (active)
        setStatus(tr("Power-cycle the board now"), QStringLiteral("warn"));
}

void ReceiverV4UpdateDialog::onFinished(bool ok, const QString& message)
{
    const int previous = mode;
    mode = 0;
    takeGuard(false);
    setBusy(false, false);
    powerCycleFrame->hide();

    if (previous == 1) {
        if (!ok) {
            receiverLabel->setText(tr("no reply"));
            setStatus(message, QStringLiteral("error"));
            appendLog(message);
        } else if (boardInBootloader && boardFlash == ReceiverV4Flasher::Flash::Erased) {
            setStatus(
                tr("The receiver is waiting in the bootloader (no firmware). Press Update to install it."),
                QStringLiteral("warn"));
        } else if (boardInBootloader && boardFlash == ReceiverV4Flasher::Flash::Programmed) {
            setStatus(
                tr("The receiver is waiting in the bootloader with its firmware kept; it drives nothing "
                   "until you switch it off and on."),
                QStringLiteral("warn"));
        } else if (boardInBootloader) {
            setStatus(
                tr("The receiver is waiting in the bootloader and drives nothing. Press Update to install "
                   "the firmware."),
                QStringLiteral("warn"));
        } else {
            setStatus(tr("The receiver runs %1.").arg(boardVersion), QStringLiteral("ok"));
        }
        updateLabels();
        return;
    }

    if (ok) {
        boardVersion = message;
        boardInBootloader = false;
        progressBar->setValue(100);
        setStatus(tr("Updated to %1. Now power-cycle the receiver once (switch its power off and on): "
                     "started straight "
                     "from the bootloader, the IMU may not start until a normal power-up.")
                      .arg(message),
            QStringLiteral("ok"));
        updateLabels();
        velt::MessageBox done(velt::MessageBox::Information, tr("Update complete"),
            tr("The receiver runs %1.\n\nPower-cycle it once now (switch its power off and on). Started "
               "straight from "
               "the bootloader, the IMU may not start until a normal power-up.")
                .arg(message),
            QDialogButtonBox::Ok, this);
        done.setTextFormat(Qt::PlainText);
        done.exec();
    } else if (stopRequested) {
        // Where the board stands, in the flasher's words.
        setStatus(message, QStringLiteral("warn"));
        appendLog(message);
        updateLabels();
    } else {
        const QString text = tr("Update failed: %1").arg(message);
        setStatus(text, QStringLiteral("error"));
        appendLog(text);
        updateButton->setText(tr("Try again"));
    }
}

void ReceiverV4UpdateDialog::reject()
{
    if (mode == 0) {
        QDialog::reject();
        return;
    }
    if (!closeButton->isEnabled())
        return; // reading the board, or flash being written
    stopRequested = true;
    flasher->cancelRequested = true;
    closeButton->setEnabled(false);
    setStatus(tr("Stopping…"));
}

} // namespace quorvex
