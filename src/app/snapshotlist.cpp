/*
 * Supplies the tables that drive the snapshot run: which main window pages and which dialogs are
 * pictured, in what order and under what names. A dialog row pairs a name with a factory that
 * builds the dialog from the window and controller in the context, filling it with controller data
 * where it needs some. A row's position determines its picture number, so order is part of the
 * contract. Two helpers parse the requested screen size and build the picture's file path.
 */
#include "app/snapshotlist.h"

#include "api/websocketserver.h"
#include "app/disclaimerdialog.h"
#include "app/mainwindow.h"
#include "app/onboardingwizard.h"
#include "app/profilemanagerdialog.h"
#include "app/webstatusdialog.h"
#include "controller/quorvexcontroller.h"
#include "dialogs/axisconfigdialog.h"
#include "dialogs/buttonconfigdialog.h"
#include "dialogs/escconfigdialog.h"
#include "dialogs/ledconfigdialog.h"
#include "dialogs/pedalverificationdialog.h"
#include "dialogs/radiocalibrationdialog.h"
#include "firmware/firmwareupdatedialog.h"
#include "firmware/receiverv4updatedialog.h"
#include "heli/helicopterconfigdialog.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "motion/motionoutputdialog.h"
#include "motion/motionwebdialog.h"
#include "motion/wheelffbdialog.h"
#include "platform/lanaddress.h"
#include "veltui/messagebox.h"
#include "views/dashboardsettingsdialog.h"
#include "views/transmissionview.h"

#include <QDir>
#include <QStringList>

namespace quorvex {

namespace {

QWidget* disclaimer(const SnapshotContext& c)
{
    return new DisclaimerDialog(c.window);
}

// The car's configuration dialogs open on the controller's records, as the
// window's actions open them.
QWidget* axis(const SnapshotContext& c)
{
    // The controller is dereferenced for its records here and in the other car dialogs that load
    // settings or mappings, so these factories need a non-null one. The helicopter and profile
    // factories accept null.
    auto* d = new AxisConfigDialog(c.controller, c.window);
    d->setSettings(c.controller->axisSettings());
    return d;
}

QWidget* drive(const SnapshotContext& c)
{
    auto* d = new EscConfigDialog(c.controller, c.window);
    // Reads the same axis record as the axis dialog; there is no separate drive record in this
    // call.
    d->setSettings(c.controller->axisSettings());
    return d;
}

QWidget* buttons(const SnapshotContext& c)
{
    auto* d = new ButtonConfigDialog(c.controller, c.window);
    d->setMappings(c.controller->buttonMappings());
    return d;
}

QWidget* led(const SnapshotContext& c)
{
    auto* d = new LedConfigDialog(c.controller, c.window);
    d->setSettings(c.controller->ledSettings());
    return d;
}

QWidget* transmission(const SnapshotContext& c)
{
    return new TransmissionView(c.controller, c.window);
}

QWidget* radioCalibration(const SnapshotContext& c)
{
    return new RadioCalibrationDialog(c.controller, c.window);
}

QWidget* pedalCheck(const SnapshotContext& c)
{
    return new PedalVerificationDialog(c.controller, c.window);
}

QWidget* dashboardSettings(const SnapshotContext& c)
{
    // Shows default-constructed settings rather than stored ones, so this picture does not depend
    // on what the user has configured.
    return new DashboardSettingsDialog(DashboardSettings(), c.window);
}

QWidget* wheelFfb(const SnapshotContext& c)
{
    return new WheelFfbDialog(c.controller, c.window);
}

QWidget* motionOutput(const SnapshotContext& c)
{
    return new MotionOutputDialog(c.controller, c.window);
}

// The helicopter dialogs show the controller's current helicopter section.
template<typename Dialog>
Dialog* loadedHeliDialog(Dialog* dialog, const SnapshotContext& c)
{
    // Without a controller the dialog keeps the values it was constructed with. The template
    // returns the concrete dialog type, which the factories then convert to QWidget*.
    if (c.controller)
        dialog->setSettings(c.controller->helicopterConfig());
    return dialog;
}

QWidget* heliConfig(const SnapshotContext& c)
{
    return loadedHeliDialog(new HelicopterConfigDialog(c.controller, c.window), c);
}

QWidget* heliFly(const SnapshotContext& c)
{
    return loadedHeliDialog(new HelicopterFlySettingsDialog(c.window), c);
}

QWidget* heliCurves(const SnapshotContext& c)
{
    return loadedHeliDialog(new HelicopterCurvesDialog(c.window), c);
}

QWidget* heliArming(const SnapshotContext& c)
{
    return loadedHeliDialog(new HelicopterElrsDialog(c.window), c);
}

QWidget* aboutInputMonitor(const SnapshotContext& c)
{
    // Allocated on the heap and only returned, not run with exec(), which would block the run
    // until someone answered the box.
    auto* box = new velt::MessageBox(velt::MessageBox::Information, QObject::tr("About Input Monitor"),
        QObject::tr("View real-time input values from your connected devices."), QDialogButtonBox::Ok,
        c.window);
    return box;
}

QWidget* onboarding(const SnapshotContext& c)
{
    return new OnboardingWizard(c.controller, c.window);
}

QWidget* profileManager(const SnapshotContext& c)
{
    // ProfileManagerDialog handles a null manager by showing an empty list, so a missing
    // controller still gives a picture.
    return new ProfileManagerDialog(c.controller ? c.controller->profileManager() : nullptr, c.window);
}

QWidget* receiverFirmware(const SnapshotContext& c)
{
    // The same dialog class also serves the system software row; only the engine value passed here
    // differs.
    return new FirmwareUpdateDialog(c.controller, FirmwareUpdateEngine::Receiver, c.window);
}

QWidget* receiverV4Firmware(const SnapshotContext& c)
{
    return new ReceiverV4UpdateDialog(c.controller, c.window);
}

QWidget* systemSoftwareV2(const SnapshotContext& c)
{
    return new FirmwareUpdateDialog(c.controller, FirmwareUpdateEngine::TransmitterSoftwareV2, c.window);
}

// The window's own API server, for its port.
QWidget* webStatus(const SnapshotContext& c)
{
    // Searches the window's direct children only, so a server nested deeper is not found.
    // findChild returns null when there is no match, and that null is passed on to the dialog.
    return new WebStatusDialog(
        c.window->findChild<WebSocketServer*>(QString(), Qt::FindDirectChildrenOnly), c.window);
}

// The phone panel's address as the motion page shows it; the key is a
// stand-in, since the picture needs no running panel.
QWidget* motionWeb(const SnapshotContext& c)
{
    return new MotionWebDialog(
        QStringLiteral("http://%1:8090/?key=%2").arg(LanAddress::forPhone(), QString(32, QLatin1Char('0'))),
        c.window);
}

} // namespace

// A page's position is its picture number: "dashboard" is 00 and "info" is 06. The collapsed
// sidebar holds 07 and the dialogs start at 08, so an eighth page would collide unless
// kSidebarSnapshotIndex and kFirstDialogSnapshotIndex moved too.
const QList<SnapshotPage>& snapshotPages()
{
    static const QList<SnapshotPage> pages = {
        {MainWindow::DashboardPage, "dashboard"},
        {MainWindow::VehicleChooserPage, "vehicles"},
        {MainWindow::CarPage, "rc-car"},
        {MainWindow::HelicopterPage, "rc-heli"},
        {MainWindow::MotionChooserPage, "motion-chooser"},
        {MainWindow::MotionPanelPage, "motion-panel"},
        {MainWindow::InfoPage, "info"},
    };
    return pages;
}

// One row per dialog, in picture order (08 onwards). A dialog joins the run
// by giving its row a factory; rows never move, so every picture keeps its
// number.
const QList<SnapshotDialog>& snapshotDialogs()
{
    // The number is the row's index plus kFirstDialogSnapshotIndex: "axis" at index 0 is picture
    // 08 and "msgbox" at index 22 is picture 30. New rows therefore belong at the end.
    static const QList<SnapshotDialog> dialogs = {
        {"axis", axis},
        {"drive", drive},
        {"buttons", buttons},
        {"led", led},
        {"transmission", transmission},
        {"ffb", wheelFfb},
        {"motion-output", motionOutput},
        {"radio-cal", radioCalibration},
        {"pedal-verify", pedalCheck},
        {"onboarding", onboarding},
        {"fw-receiver", receiverFirmware},
        {"fw-receiver-v4", receiverV4Firmware},
        {"fw-soc-v2", systemSoftwareV2},
        {"web-status", webStatus},
        {"profiles", profileManager},
        {"disclaimer", disclaimer},
        {"heli-config", heliConfig},
        {"heli-fly", heliFly},
        {"heli-curves", heliCurves},
        {"heli-arming", heliArming},
        {"dash-settings", dashboardSettings},
        {"motion-web", motionWeb},
        {"msgbox", aboutInputMonitor},
    };
    return dialogs;
}

// Takes "1280x800" apart into "1280" and "800" and returns 1280 by 800. "1280X800" yields one part
// and "1280x800x2" three, so both are refused, as is "0x800" for its zero width. Empty text also
// gives a single part, which covers an unset environment variable.
QSize parseSnapshotSize(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return {};
    bool widthOk = false;
    bool heightOk = false;
    // toInt reports failure through the flag for text that is not a number and for values beyond
    // the range of int, so an overflowing size is refused rather than wrapped.
    const int width = parts[0].toInt(&widthOk, 10);
    const int height = parts[1].toInt(&heightOk, 10);
    if (!widthOk || !heightOk || width <= 0 || height <= 0)
        return {};
    return {width, height};
}

QString snapshotFilePath(const QString& dir, int index, const QString& name)
{
    // Pads the number to at least two digits so that the files sort in capture order: dir "shots",
    // index 8 and name "axis" give "shots/08-axis.png". The width is a minimum, so an index of 100
    // would keep its three digits. The folder is not created here.
    return QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(index, 2, 10, QLatin1Char('0')).arg(name));
}

} // namespace quorvex
