// The firmware updaters: the Configure card's firmware rows and the
// helicopter page's update requests open them modally.

#include "app/mainwindow.h"

#include "controller/firmwareupdateguard.h"
#include "controller/quorvexcontroller.h"
#include "firmware/firmwareupdatedialog.h"
#include "firmware/receiverv4updatedialog.h"
#include "heli/helicoptersetupwidget.h"
#include "veltui/listrow.h"
#include "veltui/messagebox.h"

using quorvex::FirmwareUpdateDialog;

namespace {

// The updaters that talk through the transmitter's port refuse to open
// without it.
bool transmitterConnected(
    QWidget* window, const quorvex::QuorvexController* controller, const QString& title, const QString& text)
{
    // The link is looked at once, before an updater is made; a port that closes while the dialog
    // is open is not noticed here.
    if (controller->isSerialConnected())
        return true;
    velt::MessageBox::warning(window, title, text, QDialogButtonBox::Ok);
    return false;
}

QString socNeedsTransmitterText()
{
    // A free function has no tr() of its own; MainWindow::tr files the text under the window's
    // translation context.
    return MainWindow::tr("Please connect the ZEL Transmitter first.\nThe SOC update is performed over the "
                          "USB serial connection.");
}

} // namespace

void MainWindow::wireFirmwareRows()
{
    const std::pair<const char*, void (MainWindow::*)()> rows[] = {
        {"transmitterFirmwareRow", &MainWindow::onUpdateTransmitterFirmware},
        {"receiverV4FirmwareRow", &MainWindow::onUpdateReceiverV4Firmware},
        {"receiverFirmwareRow", &MainWindow::onUpdateReceiverFirmware},
        {"transmitterSocFirmwareRow", &MainWindow::onUpdateTransmitterSocFirmware},
        {"transmitterSocV2FirmwareRow", &MainWindow::onUpdateTransmitterSocFirmwareV2},
    };
    for (const auto& [name, slot] : rows) {
        // Rows are found by object name, so a name in the table must match the one the row was
        // given; a row that is not found is passed over without a message.
        if (auto* row = findChild<velt::ListRow*>(QLatin1String(name)))
            connect(row, &velt::ListRow::clicked, this, slot);
    }
    // heliPage is set by buildHelicopterPage(), so this has to run after it for the page's
    // requests to be connected. They end in the same slots as the card's rows and so meet the same
    // transmitter checks.
    if (heliPage) {
        using Heli = quorvex::HelicopterSetupWidget;
        connect(
            heliPage, &Heli::updateReceiverFirmwareRequested, this, &MainWindow::onUpdateReceiverFirmware);
        connect(heliPage, &Heli::updateTransmitterFirmwareRequested, this,
            &MainWindow::onUpdateTransmitterFirmware);
        connect(heliPage, &Heli::updateTransmitterSocFirmwareRequested, this,
            &MainWindow::onUpdateTransmitterSocFirmware);
    }
}

// exec() blocks in an event loop of its own, so controller errors can still reach onError() while
// the updater is open. The flag makes onError() return before it opens a box of its own beside the
// updater.
void MainWindow::runFirmwareUpdater(QDialog& dialog, bool refreshCarPage)
{
    suppressErrorPopups = true;
    dialog.exec();
    suppressErrorPopups = false;
    // onError() also skips its updateDeviceState() while the flag is set, so the device rows may
    // be behind by now.
    if (refreshCarPage)
        updateDeviceState();
}

void MainWindow::onUpdateReceiverFirmware()
{
    FirmwareUpdateDialog dialog(controller, quorvex::FirmwareUpdateEngine::Receiver, this);
    runFirmwareUpdater(dialog, true);
}

void MainWindow::onUpdateReceiverV4Firmware()
{
    quorvex::ReceiverV4UpdateDialog dialog(controller, this);
    runFirmwareUpdater(dialog, true);
}

void MainWindow::onUpdateTransmitterFirmware()
{
    // Asked before the dialog is constructed, so a refusal leaves nothing to undo.
    if (!transmitterConnected(this, controller, tr("ZEL Transmitter Required"),
            tr("Please connect the ZEL Transmitter before updating firmware.")))
        return;
    FirmwareUpdateDialog dialog(controller, quorvex::FirmwareUpdateEngine::Transmitter, this);
    runFirmwareUpdater(dialog, true);
}

void MainWindow::onUpdateTransmitterSocFirmware()
{
    if (!transmitterConnected(this, controller, tr("ZEL Transmitter SOC Update"), socNeedsTransmitterText()))
        return;
    FirmwareUpdateDialog dialog(controller, quorvex::FirmwareUpdateEngine::TransmitterSoftware, this);
    runFirmwareUpdater(dialog, false);
}

void MainWindow::onUpdateTransmitterSocFirmwareV2()
{
    if (!transmitterConnected(
            this, controller, tr("ZEL Transmitter SOC Update (V2)"), socNeedsTransmitterText()))
        return;
    FirmwareUpdateDialog dialog(controller, quorvex::FirmwareUpdateEngine::TransmitterSoftwareV2, this);
    runFirmwareUpdater(dialog, false);
}

// closeEvent() ignores the close when this returns false. With no update busy it returns true at
// once, without a box.
bool MainWindow::mayCloseDuringUpdate()
{
    if (!quorvex::FirmwareUpdateGuard::isBusy())
        return true;
    velt::MessageBox box(velt::MessageBox::Warning, tr("Update running"),
        tr("A firmware update is running. Closing %1 now stops it where it is: a board may be left in "
           "its boot loader with no firmware running. Unplugging and replugging the board brings its "
           "old firmware back.")
            .arg(windowTitle()),
        QDialogButtonBox::NoButton, this);
    // The window title is put into the text and must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* closeAnyway = box.addButton(tr("Close anyway"), QDialogButtonBox::AcceptRole);
    // Enter and Escape keep the update running.
    QPushButton* keep = box.addButton(tr("Keep running"), QDialogButtonBox::RejectRole);
    box.setDefaultButton(keep);
    box.exec();
    // Only a click on "Close anyway" gives true; a box ended in another way compares unequal and
    // the window stays open.
    return box.clickedButton() == closeAnyway;
}
