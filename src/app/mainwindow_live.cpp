// What the RC-car page shows of the controller: live inputs, channels, the
// device rows and Transmission card, the car link, the receiver's features.
// Each function rewrites everything it owns from the controller's present
// state, so the order of the signals that call them does not matter.

#include "app/mainwindow.h"

#include "app/carpagetexts.h"
#include "app/steeringgaugewidget.h"
#include "app/windowtiming.h"
#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"
#include "link/inputdevice.h"
#include "profiles/profilemanager.h"
#include "veltui/card.h"
#include "veltui/channelcell.h"
#include "veltui/devicerow.h"
#include "veltui/listrow.h"
#include "veltui/mapview.h"
#include "veltui/meter.h"
#include "veltui/pill.h"
#include "veltui/theme.h"
#include "veltui/toggle.h"
#include "veltui/txbutton.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTimer>

#include <cmath>

namespace texts = quorvex::carpagetexts;
using quorvex::QuorvexController;

namespace {

// What a pedal row shows while no pedal is there; no real reading.
constexpr int kAbsentPercent = -2;

} // namespace

// Runs on every 16 ms input-monitor tick: only what moved is rewritten.
void MainWindow::updateInputMonitor()
{
    // The gauge stands for the whole page: the meters, labels and notice below are used without a
    // test of their own, so they must exist whenever it does.
    if (!car.gauge)
        return;
    car.gauge->setValue(controller->steering());

    // Without pedals (own or built into the wheel base) there is no pedal
    // reading: the rows say so instead of showing a resting axis.
    bool present[3] = {true, true, true};
    // Separate pedals fill all three rows. Without them, throttle and brake count only if a
    // connected wheel base has combined pedals, and clutch also needs an axis in map[3], where a
    // negative entry means none. Combined pedals with map[3] at -1 give {true, true, false}, so
    // only the clutch row shows a dash.
    if (!controller->isPedalsConnected()) {
        const quorvex::InputDevice* wheel = controller->wheelBase();
        const bool combined =
            controller->isWheelBaseConnected() && wheel && wheel->axisMapping().combinedPedals;
        present[0] = present[1] = combined;
        // The pointer is only followed when combined is true, which already includes the test that
        // wheel is not null.
        present[2] = combined && wheel->axisMapping().map[3] >= 0;
    }
    const float pedals[3] = {controller->throttle(), controller->brake(), controller->clutch()};
    for (int i = 0; i < 3; ++i) {
        const double travel = present[i] ? texts::pedalTravel(pedals[i]) : 0.0;
        car.inputMeters[i]->setValue(travel);
        // The label's number is kept apart from the meter's: a missing pedal has an empty meter
        // like a resting one, but -2 against 0 counts as a change, so the text switches between
        // "0%" and the dash.
        const int shown = present[i] ? texts::percent(travel) : kAbsentPercent;
        if (shown != shownPercent[i]) {
            shownPercent[i] = shown;
            car.inputValueLabels[i]->setText(
                present[i] ? QStringLiteral("%1%").arg(shown) : QStringLiteral("—"));
        }
    }

    const QuorvexController::HeldPedals held = controller->heldPedals();
    // Both flags are compared because the notice is built from the pair; a change in either one
    // rewrites the text, and an empty text hides the label.
    if (held.throttle != shownThrottleHeld || held.brake != shownBrakeHeld) {
        shownThrottleHeld = held.throttle;
        shownBrakeHeld = held.brake;
        const QString notice = QuorvexController::heldPedalsText(held);
        car.pedalHoldNotice->setText(notice);
        car.pedalHoldNotice->setVisible(!notice.isEmpty());
    }

    const int gear = controller->gear();
    // Setting a style sheet makes Qt style the label again, so text and colour are touched only on
    // a real gear change. Gear 0 gets a colour of its own.
    if (gear != shownGear) {
        shownGear = gear;
        car.gearLabel->setText(texts::gearText(gear));
        car.gearLabel->setStyleSheet(
            QStringLiteral("color: %1;").arg(velt::hex(gear == 0 ? velt::tokens::ink4 : velt::tokens::ink)));
    }

    if (controller->isRunning() && !car.channelCells.isEmpty()) {
        // Bounded twice: by the cells the page has and by kChannelCount, the range of channels
        // that are read and remembered here.
        for (int i = 0; i < car.channelCells.size() && i < QuorvexController::kChannelCount; ++i) {
            const int us = texts::channelMicroseconds(controller->channelValue(i));
            if (us != shownMicroseconds[i]) {
                shownMicroseconds[i] = us;
                car.channelCells[i]->setMicroseconds(us);
            }
        }
    }
}

void MainWindow::showForceFeedbackLevel(float level)
{
    pendingForceFeedback = level;
    forceFeedbackPending = true;
    scheduleLiveRefresh();
}

// Gathers bursts of values into one redraw. The timer is made on first use, belongs to the window
// and fires once per start, so the next value after a timeout has to start it again.
void MainWindow::scheduleLiveRefresh()
{
    if (!liveRefreshTimer) {
        liveRefreshTimer = new QTimer(this);
        liveRefreshTimer->setObjectName(QStringLiteral("liveRefreshTimer"));
        liveRefreshTimer->setSingleShot(true);
        connect(liveRefreshTimer, &QTimer::timeout, this, &MainWindow::refreshLiveValues);
    }
    // A running timer is left alone. Restarting it for each value would push the timeout back
    // every time, and a stream faster than the interval would never be drawn.
    if (!liveRefreshTimer->isActive())
        liveRefreshTimer->start(quorvex::WindowTiming::current().liveRefreshMs);
}

// The timer only runs while values arrive, so an idle window has none.
void MainWindow::refreshLiveValues()
{
    // The flags tell which of the two sources has news, since both share one timer. Each is
    // cleared before its values are drawn, so a timeout caused by force feedback alone does not
    // redraw the inputs.
    if (liveInputPending) {
        liveInputPending = false;
        updateInputMonitor();
        updatePitLimiterOverlay();
    }
    // Index 3 is the row after the three pedals. While its meter does not exist the flag stays
    // set, so the level is kept for a later refresh instead of being lost.
    if (forceFeedbackPending && car.inputMeters[3]) {
        forceFeedbackPending = false;
        car.inputMeters[3]->setValue(pendingForceFeedback);
        const QString text = texts::forceFeedbackText(pendingForceFeedback);
        if (car.inputValueLabels[3]->text() != text)
            car.inputValueLabels[3]->setText(text);
    }
}

// A band across the middle of the window while the pit limiter holds the
// throttle back.
void MainWindow::updatePitLimiterOverlay()
{
    // The window's resize event also calls this, and it can come before buildPages() has made the
    // overlay.
    if (!pitLimiterOverlay || !controller)
        return;
    const bool active = controller->isPitLimiterActive();
    if (active) {
        // A tenth of the height, centred: a window 800 high gives h = 80 and a top edge at (800 -
        // 80) / 2 = 360.
        const int h = int(height() * 0.1);
        const QRect band(0, (height() - h) / 2, width(), h);
        // Raising or moving repaints the band: only when it appears or the
        // window changed size.
        if (pitLimiterOverlay->isHidden() || pitLimiterOverlay->geometry() != band) {
            pitLimiterOverlay->setGeometry(band);
            pitLimiterOverlay->raise();
        }
    }
    // Equal values mean the band is in the wrong state: hidden while active, or shown while not.
    // isHidden() is the band's own flag, whereas isVisible() would also be false whenever the
    // window itself is not shown.
    if (pitLimiterOverlay->isHidden() == active)
        pitLimiterOverlay->setVisible(active);
}

// Reads the connection flags once and derives every row, mark, hint and button from them, so one
// pass cannot mix two states. Later steps refine what earlier ones wrote, so their order within
// the function matters.
void MainWindow::updateDeviceState()
{
    if (!car.transmitterRow || !controller)
        return;
    const bool transmitter = controller->isSerialConnected();
    const bool wheelBase = controller->isWheelBaseConnected();
    const bool pedals = controller->isPedalsConnected();
    const bool shifter = controller->isShifterConnected();
    const bool running = controller->isRunning();

    // A connected row names the device in use and keeps its chooser locked
    // until the device is disconnected: a pick there would name a device
    // the controller does not use.
    if (transmitter)
        showPortInUse(car.transmitterRow->devices, controller->serialPortName());
    car.transmitterRow->setLocked(transmitter);
    // An open port is all the program knows of the transmitter until it
    // answers; then it is connected.
    const bool answered = transmitter && controller->hasTransmitterAnswered();
    car.transmitterRow->setState(transmitter ? velt::Connected : velt::NotConnected,
        transmitter && !answered ? tr("Port open") : QString());

    const struct {
        velt::DeviceRow* row;
        bool connected;
        QString name;
        QString placeholder;
    } inputRows[] = {
        {car.wheelBaseRow, wheelBase, controller->wheelBaseName(), tr("Choose wheel base")},
        {car.pedalsRow, pedals, controller->pedalsName(), tr("Choose pedals")},
        {car.shifterRow, shifter, controller->shifterName(), tr("Choose shifter")},
    };
    for (const auto& input : inputRows) {
        // Only a connected row has its chooser rewritten. In an unconnected row the user's pick
        // stays as it is.
        if (input.connected)
            showDeviceInUse(input.row->devices, input.name, input.placeholder);
        input.row->setLocked(input.connected);
        input.row->setState(input.connected ? velt::Connected : velt::NotConnected);
    }

    // A wheel base with pedals of its own stands in for the pedals.
    const bool combined = controller->wheelBase()->axisMapping().combinedPedals;
    // Has to come after the loop, which has just given this row the plain "not connected" state
    // that is replaced here.
    if (!pedals && combined) {
        car.pedalsRow->setState(velt::NotConnected, tr("In wheel base"));
        car.pedalsRow->status->setTone(velt::Info);
    }
    if (!shifter)
        car.shifterRow->setState(velt::NotConnected, tr("Optional"));

    // The shifter is left out because it is optional. A transmitter and a wheel base with combined
    // pedals give {true, true, true}, so three of three are present without a separate pedal set.
    const bool required[3] = {transmitter, wheelBase, pedals || combined};
    int present = 0;
    for (int i = 0; i < 3; ++i) {
        present += required[i] ? 1 : 0;
        car.txStatusMarks[i]->setText(required[i] ? QStringLiteral("✓") : QString());
        car.txStatusMarks[i]->setStyleSheet(required[i]
                ? QStringLiteral("background: %1; color: white; border-radius: 9px; font-size: 8pt; "
                                 "font-weight: 700;")
                      .arg(velt::hex(velt::tokens::green))
                : QStringLiteral("background: transparent; border: 1.5px solid %1; border-radius: 9px;")
                      .arg(velt::hex(velt::tokens::line)));
        // The general word comes first, then two special cases replace it. A port that is open but
        // unanswered still has its tick and counts as present; only its text differs.
        QString state = required[i] ? tr("Connected") : tr("Not connected");
        if (i == 0 && required[i] && !answered)
            state = tr("Port open");
        if (i == 2 && required[i] && !pedals)
            state = tr("In wheel base");
        car.txStatusTexts[i]->setText(state);
    }
    QString profileHint;
    // One connected device of any kind, the shifter included, is enough to leave the hint empty
    // and so hidden.
    if (!transmitter && !wheelBase && !pedals && !shifter) {
        if (const quorvex::ProfileManager* profiles = controller->profileManager())
            profileHint = texts::profileDevicesHint(profiles->profiles(), profiles->activeProfileId());
    }
    car.profileDevicesHint->setText(profileHint);
    car.profileDevicesHint->setVisible(!profileHint.isEmpty());
    car.devicesSummary->setText(present == 3 ? tr("All required devices connected")
                                             : tr("%1 of 3 required devices connected").arg(present));

    const bool configuring = controller->isConfigMode();
    const bool ready = controller->isReadyToTransmit();
    // Running is tested first so that the button offers Stop whatever the other two flags say. Go
    // needs ready without configuring; everything else is Locked.
    if (running) {
        car.startStopButton->setMode(velt::Stop);
        car.startHint->setText(tr("Sending 16 channels to the receiver"));
    } else if (ready && !configuring) {
        car.startStopButton->setMode(velt::Go);
        car.startHint->setText(tr("Ready to start"));
    } else {
        car.startStopButton->setMode(velt::Locked);
        // With configuring on but devices still missing, the hint asks for the devices, while the
        // tooltip below names the configuring.
        car.startHint->setText(configuring && ready ? tr("Stop configuring the transmitter first")
                                                    : tr("Connect the three devices above to start"));
    }
    car.startStopButton->setToolTip(configuring && !running ? tr("Stop configuring first") : QString());

    // Without transmission the last signal readings no longer describe anything, so dashes replace
    // them.
    if (!running) {
        car.signalTile->setText(QStringLiteral("—"));
        car.linkQualityTile->setText(QStringLiteral("—"));
    }
    car.liveHint->setText(wheelBase || pedals || shifter ? tr("Reading connected devices")
                                                         : tr("Connect devices to see live input"));
    car.channelHint->setText(running ? tr("Live output in µs") : tr("Start transmission to see output"));
    if (!running) {
        for (int i = 0; i < car.channelCells.size(); ++i) {
            car.channelCells[i]->setMicroseconds(-1);
            // The remembered value must be reset along with the cell. If a channel stood at 1500
            // and starts again at 1500, updateInputMonitor() writes it because 1500 differs from
            // -1; with 1500 still remembered the cell would stay at -1.
            if (i < QuorvexController::kChannelCount)
                shownMicroseconds[i] = -1;
        }
    }

    // The transmitter's updaters stay clickable; they only look unavailable.
    for (velt::ListRow* row : std::as_const(car.transmitterFirmwareRows)) {
        if (!transmitter) {
            // This function runs again on every state change, so the effect is installed only if
            // none is there yet. The row owns it from then on.
            if (!qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect())) {
                auto* faded = new QGraphicsOpacityEffect(row);
                faded->setOpacity(0.45);
                row->setGraphicsEffect(faded);
            }
            row->setToolTip(tr("Connect the ZEL Transmitter to update"));
        } else {
            // Passing null makes Qt delete the installed effect. The cast limits that to an
            // opacity effect; one of another kind would be left in place.
            if (qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect()))
                row->setGraphicsEffect(nullptr);
            row->setToolTip(QString());
        }
    }
    if (car.firmwareHint) {
        car.firmwareHint->setText(transmitter ? tr("Update ZEL hardware over USB")
                                              : tr("Connect the ZEL Transmitter to update it"));
    }

    updateStatusPills();
}

// Shows the link as a coloured dot and a sentence. With a link it stops after the label and leaves
// the tiles alone; without one it also clears the readings and refreshes the dashboard.
void MainWindow::updateCarLinkStatus()
{
    if (!car.carLinkLabel)
        return;
    if (controller->isCarLinked()) {
        // The label's text is HTML because of the dot, so the translated words are escaped to keep
        // a '<' or '&' in them from being read as markup.
        car.carLinkLabel->setText(QStringLiteral("<span style='color:#16A34A'>&#9679;</span> ")
            + tr("Connected to the car").toHtmlEscaped());
        return;
    }
    // The reason depends on transmission: while it runs, missing telemetry points at the car or
    // the port; otherwise the user first has to start.
    const QString why = controller->isRunning()
        ? tr("Not connected · no telemetry: the car may be off or out of range, or the chosen port may not "
             "be the transmitter")
        : tr("Not connected · start transmission");
    car.carLinkLabel->setText(
        QStringLiteral("<span style='color:#DC2626'>&#9679;</span> ") + why.toHtmlEscaped());
    car.signalTile->setText(QStringLiteral("—"));
    car.linkQualityTile->setText(QStringLiteral("—"));
    updateTelemetryDashboard();
}

// Sets the switches from the receiver's settings, and visibility from its capabilities or
// settings. Without a controller, a receiver manager or the card it changes nothing.
void MainWindow::updateReceiverFeatures()
{
    quorvex::ReceiverConfigManager* receiver = controller ? controller->receiverConfigManager() : nullptr;
    if (!car.receiverFeatures || !receiver)
        return;
    const quorvex::ReceiverCaps caps = receiver->caps();
    const quorvex::ReceiverSettings settings = receiver->settings();

    // Only the V4 receiver has these switches.
    car.receiverFeatures->setVisible(caps.isV4());
    car.osdToggle->setChecked(settings.osdEnabled);
    car.gpsToggle->setChecked(settings.gpsEnabled);
    if (!settings.gpsEnabled) {
        car.gpsSubtitle->setText(tr("Off · the HUD shows estimated speed"));
    } else {
        const QString gps = receiver->gpsStatusText();
        car.gpsSubtitle->setText(
            gps.isEmpty() ? tr("Location and GPS speed from the receiver") : tr("On · %1").arg(gps));
    }

    // One switch stands for two settings and is on if either is. With imuTelem on and motionTelem
    // off it shows on, and the subtitle says that only the angles are sent.
    car.motionToggle->setChecked(settings.imuTelem || settings.motionTelem);
    QString motion;
    // The tests run from the broadest to the narrowest: both off, no G-forces, no car link, then
    // the measured rate. Each branch relies on the earlier ones having failed, so they cannot be
    // reordered freely.
    if (!settings.imuTelem && !settings.motionTelem) {
        motion = tr("Off · no force feedback or motion rig from the car");
    } else if (!settings.motionTelem) {
        motion = tr("On · pitch, roll and yaw only (G-forces off under Advanced)");
    } else if (!controller->isCarLinked()) {
        motion = tr("G-forces from the car for force feedback and the motion rig");
    } else {
        const float rate = controller->motionFramesPerSecond();
        // The rate is rounded to a whole number, 49.6 becoming 50; a rate of zero gets its own
        // sentence.
        motion = rate > 0.0f ? tr("On · G-forces arriving, %1 per second").arg(std::lround(rate))
                             : tr("On · no G-forces arriving yet");
    }
    car.motionSubtitle->setText(motion);
    car.receiverStatusLabel->setText(receiver->statusText());

    // The card follows what the receiver can do, the map what is switched on. With caps.gps true
    // and gpsEnabled false the card is shown and the map hidden.
    if (car.locationCard)
        car.locationCard->setVisible(caps.gps);
    if (car.mapView)
        car.mapView->setVisible(settings.gpsEnabled);
    updateGpsCard();

    // Only the subtitle depends on the detected sensor; the row is neither hidden nor disabled
    // here.
    if (car.forceFeedbackRow) {
        car.forceFeedbackRow->setSubtitle(caps.imu ? tr("Compatibility check, test and enable")
                                                   : tr("Needs a ZEL receiver V4 (not detected yet)"));
    }
}
