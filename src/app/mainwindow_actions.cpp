// The window's dialogs and windows: the configuration dialogs of the car,
// the transmission view, the full-screen dashboard and the input monitor's
// help. Each dialog works on a copy of the controller's
// record; only an accepted dialog hands its copy back, and only to the
// profile it was opened on.

#include "app/mainwindow.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/axisconfigdialog.h"
#include "dialogs/buttonconfigdialog.h"
#include "dialogs/escconfigdialog.h"
#include "dialogs/ledconfigdialog.h"
#include "dialogs/profilebinding.h"
#include "dialogs/radiocalibrationdialog.h"
#include "veltui/kithelpers.h"
#include "veltui/listrow.h"
#include "veltui/messagebox.h"
#include "views/dashboardwidget.h"
#include "views/transmissionview.h"

#include <QPushButton>
#include <QScopedValueRollback>

// Connects the clickable rows and buttons of the built window to the slots that open a dialog or
// view. Widgets are looked up by object name, so the cards must exist before this runs, and a name
// changed on one side only leaves a row that does nothing, because a failed lookup is skipped
// without an error. Running it twice would connect each slot twice and open its dialog again for
// the same click.
void MainWindow::wireActions()
{
    const auto onClicked = [this](const char* rowName, void (MainWindow::*slot)()) {
        if (auto* row = findChild<velt::ListRow*>(QLatin1String(rowName)))
            connect(row, &velt::ListRow::clicked, this, slot);
    };
    onClicked("axisConfigRow", &MainWindow::onConfigureAxes);
    onClicked("driveSettingsRow", &MainWindow::onConfigureEsc);
    onClicked("buttonMappingRow", &MainWindow::onConfigureButtons);
    onClicked("ledStripRow", &MainWindow::onConfigureLed);
    onClicked("dashboardRow", &MainWindow::onOpenDashboard);
    onClicked("receiverSettingsRow", &MainWindow::onConfigureReceiver);
    // The slot has two overloads; the empty qOverload picks the one without a parameter, which
    // opens the view on its default tab.
    onClicked("allSensorsRow", qOverload<>(&MainWindow::onConfigureTransmission));
    // QPushButton::clicked carries a checked flag, false for a plain button. The lambda drops it
    // and passes true, so the flag is never taken for rfSettings.
    if (auto* rf = findChild<QPushButton*>(QStringLiteral("rfSettingsBtn")))
        connect(rf, &QPushButton::clicked, this, [this] { onConfigureTransmission(true); });
    if (auto* help = findChild<QPushButton*>(QStringLiteral("inputMonitorInfoBtn")))
        connect(help, &QPushButton::clicked, this, &MainWindow::onInputMonitorInfoClicked);
}

void MainWindow::onInputMonitorInfoClicked()
{
    velt::MessageBox box(
        velt::MessageBox::Information, tr("About Input Monitor"), QString(), QDialogButtonBox::Ok, this);
    // The message uses bold tags and line breaks, so translations have to keep the markup intact.
    box.setTextFormat(Qt::RichText);
    box.setText(
        tr("<b>Input Monitor</b><br><br>View real-time input values from your connected devices:<br><br>"
           "<b>Steering:</b> The wheel's position in degrees, from -180° (full left) to +180° (full "
           "right).<br><br>"
           "<b>Throttle, Brake, Clutch:</b> How far each pedal is pressed, from 0% to 100%; — when no "
           "pedal is connected.<br><br>"
           "<b>Force FB:</b> The force the car's motion asks of the wheel, in percent.<br><br>"
           "<b>Gear:</b> Shows current gear (N=Neutral, R=Reverse, 1-7=Gear).<br><br>"
           "<b>Channels:</b> While transmitting, each RC channel's output in µs."));
    box.exec();
}

void MainWindow::onConfigureAxes()
{
    quorvex::AxisConfigDialog dialog(controller, this);
    dialog.setSettings(controller->axisSettings());
    // exec blocks until the dialog closes. Any result other than Accepted skips the write, so
    // cancelling leaves the controller's record as it was.
    if (quorvex::ProfileBinding::exec(dialog, controller) == QDialog::Accepted)
        controller->setAxisSettings(quorvex::AxisSettings(dialog.settings()));
}

void MainWindow::onConfigureEsc()
{
    quorvex::EscConfigDialog dialog(controller, this);
    dialog.setSettings(controller->axisSettings());
    // The lambda holds a reference to the local dialog. That works because the dialog is also the
    // sender: its destruction at the end of this method ends the connection. The wizard runs while
    // the drive dialog's own exec is still active.
    connect(&dialog, &quorvex::EscConfigDialog::radioCalibrationRequested, this,
        [this, &dialog] { runRadioCalibration(dialog); });
    if (quorvex::ProfileBinding::exec(dialog, controller) == QDialog::Accepted)
        controller->setAxisSettings(quorvex::AxisSettings(dialog.settings()));
}

// Runs the calibration wizard on top of the open drive dialog and puts the result into that
// dialog, not into the controller. The values reach the controller only if the drive dialog is
// accepted afterwards, in onConfigureEsc.
void MainWindow::runRadioCalibration(quorvex::EscConfigDialog& drive)
{
    quorvex::RadioCalibrationDialog wizard(controller, this);
    // Bound by hand because the wizard runs through execWithoutErrorBoxes and not through
    // ProfileBinding::exec.
    quorvex::ProfileBinding::bind(&wizard, controller);
    // Drive Settings closes, writing nothing, when its profile stops being
    // the active one; so does the wizard it opened.
    if (execWithoutErrorBoxes(wizard) != QDialog::Accepted || quorvex::ProfileBinding::lost(&drive))
        return;

    // Starts from what the dialog holds now, unsaved edits included, so calibration replaces the
    // mode and six end and centre points and keeps every other field.
    quorvex::AxisSettings merged = drive.settings();
    merged.escMode = 2;
    merged.escFullForward = wizard.throttleMax();
    merged.escNeutral = wizard.throttleNeutral();
    merged.escFullReverse = wizard.throttleReverse();
    merged.steeringLeft = wizard.steeringLeft();
    merged.steeringCenter = wizard.steeringCenter();
    merged.steeringRight = wizard.steeringRight();
    drive.setSettings(merged);

    velt::MessageBox::information(this, tr("Calibration Applied"),
        tr("Radio calibration values have been applied to the ESC settings.\n\n"
           "Throttle: Max=%1 | Neutral=%2 | Reverse=%3\n"
           "Steering: Left=%4 | Center=%5 | Right=%6\n\n"
           "Click 'Apply' to save these settings to your profile.")
            .arg(wizard.throttleMax())
            .arg(wizard.throttleNeutral())
            .arg(wizard.throttleReverse())
            .arg(wizard.steeringLeft())
            .arg(wizard.steeringCenter())
            .arg(wizard.steeringRight()),
        QDialogButtonBox::Ok);
}

int MainWindow::execWithoutErrorBoxes(QDialog& dialog)
{
    // The rollback restores the previous value on every way out, not plain false, so a call nested
    // in another one does not turn the popups back on too early.
    const QScopedValueRollback<bool> quiet(suppressErrorPopups, true);
    return dialog.exec();
}

void MainWindow::onConfigureButtons()
{
    if (!controller->isWheelBaseConnected()) {
        velt::MessageBox::warning(this, tr("Wheel Base Required"),
            tr("Please connect a wheel base before configuring buttons."), QDialogButtonBox::Ok);
        return;
    }
    quorvex::ButtonConfigDialog dialog(controller, this);
    dialog.setMappings(controller->buttonMappings());
    if (quorvex::ProfileBinding::exec(dialog, controller) != QDialog::Accepted)
        return;
    QString refusal;
    // The controller can turn the mappings down even after the dialog was accepted; the user sees
    // a message only when it gives a reason.
    if (!controller->setButtonMappings(dialog.mappings(), &refusal) && !refusal.isEmpty())
        velt::MessageBox::warning(this, tr("Button Mappings"), refusal, QDialogButtonBox::Ok);
}

void MainWindow::onConfigureLed()
{
    quorvex::LedConfigDialog dialog(controller, this);
    dialog.setSettings(controller->ledSettings());
    // Hands over both the record the dialog loaded and the edited one; the difference between them
    // is what the user changed.
    if (quorvex::ProfileBinding::exec(dialog, controller) == QDialog::Accepted)
        controller->changeLedSettings(dialog.loadedSettings(), dialog.settings());
}

void MainWindow::onConfigureTransmission(bool rfSettings)
{
    quorvex::TransmissionView view(controller, this);
    // The tab is chosen before exec, which does not return until the view is closed.
    if (rfSettings)
        view.showRfSettingsTab();
    view.exec();
}

void MainWindow::onConfigureTransmission()
{
    onConfigureTransmission(false);
}

void MainWindow::onConfigureReceiver()
{
    quorvex::TransmissionView view(controller, this);
    view.showReceiverTab();
    view.exec();
}

void MainWindow::onOpenDashboard()
{
    // Parented (it stays a window of its own), so it neither keeps the
    // program running once this window is closed nor outlives the
    // controller it reads.
    auto* dashboard = new quorvex::DashboardWidget(controller, this);
    // A widget with a parent is normally drawn inside it; the window flag makes it a top-level
    // window while the parent still owns it.
    dashboard->setWindowFlag(Qt::Window, true);
    // Each click creates a new dashboard. Without this attribute a closed one would stay in
    // memory, hidden, until the main window is destroyed.
    dashboard->setAttribute(Qt::WA_DeleteOnClose);
    velt::closeWithWindow(this, dashboard);
    dashboard->showFullScreen();
    dashboard->activateWindow();
    dashboard->setFocus(Qt::OtherFocusReason);
}

void MainWindow::closeDashboards()
{
    // Deletes at once and not through the event loop, so no dashboard is left when this returns.
    // findChildren returns a separate list, so removing children while it is walked does not
    // disturb it.
    qDeleteAll(findChildren<quorvex::DashboardWidget*>(Qt::FindDirectChildrenOnly));
}
