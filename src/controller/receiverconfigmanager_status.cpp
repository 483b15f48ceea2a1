// The one-line texts that describe the receiver's situation to the user,
// worked out afresh on every call.

#include "controller/receiverconfigmanager.h"

#include "controller/quorvexcontroller.h"
#include "controller/receiverelrslink.h"
#include "link/devicecontract.h"

#include <QRegularExpression>

namespace quorvex {

namespace rx = devicecontract::receiver;

namespace {

// The major number of a dotted version; 0 when it is not a number.
int majorVersion(const QString& version)
{
    // "4.3.0" gives 4 and "1.8.0" gives 1; an empty text gives 0, so callers must rule that out
    // before comparing.
    return version.section(QLatin1Char('.'), 0, 0).toInt();
}

} // namespace

// The first case that fits wins: a radio link in use without the cable, then a linked car whose
// settings are still being sought, then the cable, and last the advice for a receiver that is not
// reached.
QString ReceiverConfigManager::statusText() const
{
    const bool usb = isConnected();
    const bool overElrs = m_elrsLink->isReadingOrReady();
    const bool running = controller && controller->isRunning();
    const bool carLinked = controller && controller->isCarLinked();
    const bool v4 = caps().isV4();

    if (!usb && overElrs) {
        if (isSyncing())
            return tr("Reading the receiver over ELRS…");
        return tr("Connected over ELRS · firmware %1 · settings applied").arg(m_elrsLink->firmware());
    }
    if (!usb && running && carLinked && v4) {
        if (!m_elrsLink->searchGaveUp())
            return tr("Connected over ELRS · getting the receiver's settings…");
        return tr("Connected · settings not reachable over ELRS yet, trying again (needs receiver firmware "
                  "4.3.0 or later). Changes are saved and applied once they are.");
    }
    if (usb) {
        if (usbSyncing)
            return tr("Reading the receiver…");
        // Empty when no version was reported, so the texts below still read well: "4.3.0" gives
        // "Connected · firmware 4.3.0 · settings applied", no version gives "Connected · settings
        // applied".
        const QString firmware =
            reportedVersion.isEmpty() ? QString() : tr(" · firmware %1").arg(reportedVersion);
        if (usbSynced)
            return tr("Connected%1 · settings applied").arg(firmware);
        // The check for an empty version is needed because majorVersion would give 0 for it, and a
        // receiver that has not named its version would be shown as one without settings.
        if (!reportedVersion.isEmpty() && majorVersion(reportedVersion) < 4)
            return tr("Connected%1 · this receiver has no GPS/IMU settings").arg(firmware);
        if (usbSyncFailed)
            return tr("Connected · no reply to settings commands (older receiver?)");
        return tr("Connected%1").arg(firmware);
    }
    if (v4) {
        return tr(
            "Receiver not connected. Start transmitting to reach it over ELRS, or plug in the J14 cable. "
            "Changes are saved and applied the next time it is reached.");
    }
    if (isOlderReceiver()) {
        return tr(
            "Receiver not connected. An OSD change is sent over ELRS when you transmit with the car on, "
            "or over the USB cable.");
    }
    return tr("Receiver not connected.");
}

QString ReceiverConfigManager::usbStatusText() const
{
    // With the cable in, statusText skips its radio and not-connected cases, so only its USB texts
    // can come back.
    return isConnected() ? statusText() : tr("Not connected");
}

// Rules out causes from the outside in: no transmission, then no car, and only then what the radio
// link itself is doing.
QString ReceiverConfigManager::elrsStatusText() const
{
    if (!controller || !controller->isRunning())
        return tr("Not connected · start transmission with the car on");
    if (!controller->isCarLinked())
        return tr("Not connected · no telemetry: the car may be off or out of range, or the chosen port may "
                  "not be the transmitter");

    switch (m_elrsLink->state()) {
    case ReceiverElrsLink::State::Searching:
        return tr("Connected · getting the receiver's settings…");
    case ReceiverElrsLink::State::Reading:
        return tr("Connected · reading the receiver's settings…");
    case ReceiverElrsLink::State::Ready:
        // The cable outranks the radio for settings, so this comes before the sync state, which
        // would describe the wrong path.
        if (isConnected()) {
            return tr("Connected · firmware %1 · settings go over the USB cable while it is plugged in")
                .arg(m_elrsLink->firmware());
        }
        if (elrsSyncState == 1 || elrsSyncState == 2)
            return tr("Connected · applying settings…");
        return tr("Connected · firmware %1 · settings applied").arg(m_elrsLink->firmware());
    // Idle alone goes on to the cases below, which tell an older receiver from one whose settings
    // search gave up.
    case ReceiverElrsLink::State::Idle:
        break;
    }

    if (isOlderReceiver()) {
        // Asked before the failure flag, so a new attempt shows as being sent even if an earlier
        // one failed.
        if (osdWriteInFlight)
            return tr("Connected · sending the OSD setting…");
        if (osdWriteFailed) {
            return tr(
                "Connected · the receiver did not answer the OSD setting (it needs ZEL receiver firmware "
                "1.8.0 or later). It is sent again next time.");
        }
        return tr("Connected");
    }
    if (caps().isV4() && m_elrsLink->searchGaveUp()) {
        return tr("Connected · its settings are not reachable over ELRS yet, trying again (needs receiver "
                  "firmware 4.3.0 or later)");
    }
    return tr("Connected");
}

// Takes the controller's GPS data first and the receiver's own status text second. An empty result
// means that neither had anything to tell.
QString ReceiverConfigManager::gpsStatusText() const
{
    // "No fix, 7 sats, antenna open" gives "No fix", "7" and "open". The pattern covers the whole
    // line, so another antenna word makes the match fail altogether. Being static, it is built
    // only once.
    static const QRegularExpression gpsLine(
        QStringLiteral("^(Fix|No fix), (\\d+) sats(?:, antenna (open|short))?$"));

    const bool overElrs = m_elrsLink->isReadingOrReady();
    const QString line = overElrs ? m_elrsLink->text(rx::ParamGpsStatus) : QString();
    const QRegularExpressionMatch m = gpsLine.match(line);
    QString antenna;
    if (m.hasMatch()) {
        if (m.captured(3) == QLatin1String("open"))
            antenna = tr(" · antenna not detected, check the GPS antenna cable");
        else if (m.captured(3) == QLatin1String("short"))
            antenna = tr(" · antenna short circuit");
    }

    if (settings().gpsEnabled && controller) {
        const qint64 fixAge = controller->gpsFixAgeMs();
        // A negative age counts as no fix, and a fix older than the limit is not shown as current.
        if (controller->isCarLinked() && fixAge >= 0 && fixAge < timing.receiverGpsFixRecentMs)
            return tr("fix, %1 satellites").arg(controller->gpsFix().satellites);
        const int satellites = controller->gpsSatellites();
        // A negative count means there is none to show, and the receiver's text is tried next. The
        // antenna note comes from the radio text even though the count does not.
        if (satellites >= 0)
            return tr("no fix yet, %1 satellites (needs open sky)").arg(satellites) + antenna;
    }
    if (overElrs) {
        if (m.hasMatch()) {
            if (m.captured(1) == QLatin1String("Fix"))
                return tr("fix, %1 satellites").arg(m.captured(2)) + antenna;
            return tr("no fix yet, %1 satellites (needs open sky)").arg(m.captured(2)) + antenna;
        }
        // "Off" does not fit the pattern, so it is compared by itself after the match has failed.
        if (line == QLatin1String("Off"))
            return tr("off on the receiver");
    }
    return QString();
}

} // namespace quorvex
