// Construction, the profile sections, the queries, and keeping the receiver in
// line with the profile over the USB console and over the radio link. The
// console's queue and line handling are in _console, gyro calibration and
// mounting detection in _gyro, the status texts in _status.

#include "controller/receiverconfigmanager.h"

#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager_fields.h"
#include "controller/receiverelrslink.h"
#include "link/devicecontract.h"
#include "profiles/profilemanager.h"

#include <QTimer>

namespace quorvex {

namespace rx = devicecontract::receiver;
using namespace receiverconfig;

namespace {

// The timer comes back stopped and belongs to parent, so nobody deletes it by hand.
QTimer* makeTimer(QObject* parent, int intervalMs, bool singleShot)
{
    auto* timer = new QTimer(parent);
    timer->setInterval(intervalMs);
    timer->setSingleShot(singleShot);
    return timer;
}

} // namespace

ReceiverConfigManager::ReceiverConfigManager(QuorvexController* controller, QObject* parent)
    : QObject(parent), timing(ControllerTiming::current()), controller(controller)
{
    // Never faster than this: the receiver takes one command at a time.
    pumpTimer = makeTimer(this, timing.receiverConsolePumpMs, false);
    // A coarse timer may fire a few percent early, which would break the minimum spacing between
    // commands.
    pumpTimer->setTimerType(Qt::PreciseTimer);
    connect(pumpTimer, &QTimer::timeout, this, &ReceiverConfigManager::sendNextCommand);
    syncTimer = makeTimer(this, timing.receiverUsbSyncWatchdogMs, true);
    connect(syncTimer, &QTimer::timeout, this, &ReceiverConfigManager::onSyncTimeout);
    queryDelayTimer = makeTimer(this, timing.receiverUsbQueryDelayMs, true);
    connect(queryDelayTimer, &QTimer::timeout, this, &ReceiverConfigManager::onUsbQueryDelay);

    if (controller) {
        connect(controller, &QuorvexController::receiverDataReceived, this,
            &ReceiverConfigManager::onReceiverLine);
        connect(controller, &QuorvexController::receiverConnectedChanged, this,
            &ReceiverConfigManager::onPortChanged);
        if (ProfileManager* profiles = controller->profileManager()) {
            connect(profiles, &ProfileManager::activeProfileChanged, this,
                &ReceiverConfigManager::onActiveProfileChanged);
        }
    }

    m_elrsLink = new ReceiverElrsLink(controller, this);
    connect(m_elrsLink, &ReceiverElrsLink::stateChanged, this, &ReceiverConfigManager::onLinkStateChanged);
    connect(m_elrsLink, &ReceiverElrsLink::idle, this, &ReceiverConfigManager::onLinkIdle);
    connect(m_elrsLink, &ReceiverElrsLink::valueChanged, this, &ReceiverConfigManager::onLinkValueChanged);

    elrsRefreshTimer = makeTimer(this, timing.receiverGpsRefreshMs, false);
    connect(elrsRefreshTimer, &QTimer::timeout, this, &ReceiverConfigManager::onElrsRefresh);
    // Runs for the whole life of the object; onElrsRefresh() decides on each tick whether there is
    // anything to read.
    elrsRefreshTimer->start();

    mountingTimer = makeTimer(this, timing.receiverMountingStepMs, true);
    connect(mountingTimer, &QTimer::timeout, this, &ReceiverConfigManager::onMountingTimeout);
    gyroTimer = makeTimer(this, timing.receiverGyroElrsLimitMs, true);
    connect(gyroTimer, &QTimer::timeout, this, &ReceiverConfigManager::onGyroTimeout);
    // After the link-state handler above: the sync state is current when the
    // calibration checks for a lost receiver.
    connect(m_elrsLink, &ReceiverElrsLink::stateChanged, this, &ReceiverConfigManager::onGyroLinkCheck);
    failsafeTimer = makeTimer(this, 0, true);
    connect(failsafeTimer, &QTimer::timeout, this, &ReceiverConfigManager::onFailsafeTimeout);

    if (controller) {
        connect(controller, &QuorvexController::gpsUpdated, this, &ReceiverConfigManager::stateChanged);
        connect(
            controller, &QuorvexController::carLinkChanged, this, &ReceiverConfigManager::onCarLinkChanged);
    }
    connect(m_elrsLink, &ReceiverElrsLink::directWriteDone, this, &ReceiverConfigManager::onDirectWriteDone);
    if (controller)
        connect(controller, &QuorvexController::runningChanged, this, &ReceiverConfigManager::stateChanged);
}

// Profile sections ---------------------------------------------------------------

ReceiverSettings ReceiverConfigManager::settings() const
{
    // The result is a copy: a change to it reaches the profile only through storeSettings().
    // Without a controller, a profile manager or an active profile it is a default-constructed
    // value.
    const ProfileManager* profiles = controller ? controller->profileManager() : nullptr;
    const Profile* active = profiles ? profiles->activeProfile() : nullptr;
    return active ? active->receiverSettings : ReceiverSettings();
}

ReceiverCaps ReceiverConfigManager::caps() const
{
    const ProfileManager* profiles = controller ? controller->profileManager() : nullptr;
    const Profile* active = profiles ? profiles->activeProfile() : nullptr;
    return active ? active->receiverCaps : ReceiverCaps();
}

// Returns false only when saving the profile failed; unchanged settings and a missing profile
// count as success. The new settings are in force and announced even if the save fails.
bool ReceiverConfigManager::storeSettings(const ReceiverSettings& s)
{
    ProfileManager* profiles = controller ? controller->profileManager() : nullptr;
    Profile* active = profiles ? profiles->activeProfile() : nullptr;
    if (!active || active->receiverSettings == s)
        return true;
    active->receiverSettings = s;
    const bool saved = profiles->saveActiveProfile();
    Q_EMIT settingsChanged();
    return saved;
}

// Saves and announces without comparing, so callers that run often, such as onCrsfFrame(), must
// check for a real change first.
void ReceiverConfigManager::setCaps(const ReceiverCaps& c)
{
    ProfileManager* profiles = controller ? controller->profileManager() : nullptr;
    Profile* active = profiles ? profiles->activeProfile() : nullptr;
    if (!active)
        return;
    active->receiverCaps = c;
    profiles->saveActiveProfile();
    Q_EMIT capsChanged();
}

bool ReceiverConfigManager::isRcCarProfile() const
{
    const ProfileManager* profiles = controller ? controller->profileManager() : nullptr;
    const Profile* active = profiles ? profiles->activeProfile() : nullptr;
    return active && active->vehicleType == QLatin1String("rc_car");
}

QString ReceiverConfigManager::activeProfileId() const
{
    const ProfileManager* profiles = controller ? controller->profileManager() : nullptr;
    return profiles && profiles->activeProfile() ? profiles->activeProfileId() : QString();
}

// The second test is needed because setSettings() marks the profile initialized itself: an entry
// in editsBeforeFirstRead keeps the first read pending after such an edit.
bool ReceiverConfigManager::takesReceiverValues() const
{
    return !settings().initialized || editsBeforeFirstRead.contains(activeProfileId());
}

// Completes the first read of a profile: the receiver's values go in, except for the fields the
// user edited before it. The caller pushes afterwards, which sends those edits to the receiver.
void ReceiverConfigManager::takeReceiverValues(const ReceiverSettings& fromReceiver)
{
    const ReceiverSettings mine = settings();
    // take() also removes the entry, so together with the initialized flag set below
    // takesReceiverValues() turns false and later reads no longer overwrite the profile.
    const quint32 edited = editsBeforeFirstRead.take(activeProfileId());
    ReceiverSettings s = fromReceiver;
    s.motionTelem = true;
    for (int field = 0; field < FieldCount; ++field) {
        // Bit n stands for field n: an edit of field 2 is stored as 4. The mask is 32 bits wide,
        // which limits FieldCount to 32.
        if (edited & (1u << field))
            setFieldValue(s, field, fieldValue(mine, field));
    }
    s.initialized = true;
    storeSettings(s);
}

// A value pushed twice that the receiver still does not hold is one it
// refuses: the profile shows what the receiver really does. Nothing else is
// taken from it.
void ReceiverConfigManager::adoptRefusedValues(const ReceiverSettings& held, const PushTries& tries)
{
    // Fields that differ but still have tries left keep the profile's value, so the push that
    // follows sends them again. An adopted field equals the receiver's and drops out of that push.
    ReceiverSettings s = settings();
    for (int field = 0; field < FieldCount; ++field) {
        const int wanted = fieldValue(s, field);
        if (wanted != fieldValue(held, field) && tries.refused(field, wanted))
            setFieldValue(s, field, fieldValue(held, field));
    }
    s.initialized = true;
    storeSettings(s);
}

// Queries ------------------------------------------------------------------------

bool ReceiverConfigManager::available(const QString& word) const
{
    // Over the radio no console words arrive, so what the receiver offers is derived from the
    // link. With the cable in, only words it has reported count.
    if (!isConnected() && m_elrsLink->isReadingOrReady()) {
        if (m_elrsLink->isOlderReceiver())
            return word == QLatin1String(kWords[Osd].word);
        const int field = wordField(word);
        // Parameters are numbered, so a receiver whose count stops short of this number does not
        // have the setting.
        if (field == MotionSensors)
            return m_elrsLink->parameterCount() >= rx::ParamMotionSensors;
        return field >= 0;
    }
    return reportedWords.contains(word);
}

bool ReceiverConfigManager::isConnected() const
{
    return controller && controller->isReceiverConnected();
}

bool ReceiverConfigManager::isOverElrs() const
{
    return !isConnected() && m_elrsLink->isReadingOrReady();
}

bool ReceiverConfigManager::isSyncing() const
{
    if (isConnected())
        return usbSyncing;
    // elrsSyncState is 0 without a receiver, 1 while its parameters are read, 2 while written
    // values are checked and 3 when in line with the profile. The cable takes precedence: its own
    // flags answer while it is connected.
    return m_elrsLink->isReadingOrReady() && (elrsSyncState == 1 || elrsSyncState == 2);
}

bool ReceiverConfigManager::isSynced() const
{
    if (isConnected())
        return usbSynced;
    return m_elrsLink->isReadingOrReady() && elrsSyncState == 3;
}

// Judged from the capabilities stored in the profile, so it answers without any link, unlike the
// link's own isOlderReceiver(), which this file asks only about a receiver being read or ready.
bool ReceiverConfigManager::isOlderReceiver() const
{
    return isRcCarProfile() && !caps().isV4();
}

bool ReceiverConfigManager::elrsSearchGaveUp() const
{
    return m_elrsLink->searchGaveUp();
}

// Prefers the console's report and asks the link only when the console has no synced report of
// this setting. A parameter not yet read is negative, so it counts as off.
bool ReceiverConfigManager::gForcesAsBattery() const
{
    if (usbSynced && reportedWords.contains(QLatin1String(kWords[MotionSensors].word)))
        return reportedSettings.motionSensors;
    if (m_elrsLink->isReadingOrReady())
        return m_elrsLink->value(rx::ParamMotionSensors) == 1;
    return false;
}

// Firmware 4.3.1 or 5.0.0 gets the new-firmware interval, 4.2.9 the ordinary one. An empty
// version, or one without a dot, has fewer than two parts and also gets the ordinary one.
int ReceiverConfigManager::elrsRetryIntervalMs(const ReceiverCaps& c) const
{
    const QStringList parts = c.firmware.split(QLatin1Char('.'));
    if (parts.size() >= 2) {
        const int major = parts.at(0).toInt();
        const int minor = parts.at(1).toInt();
        if (major >= 5 || (major == 4 && minor >= 3))
            return timing.receiverSearchRetryNewFirmwareMs;
    }
    return timing.receiverSearchRetryMs;
}

// Settings from the user ---------------------------------------------------------

bool ReceiverConfigManager::setSettings(const ReceiverSettings& wanted)
{
    // Stores the user's settings first and then sends them by whichever path is settled. The
    // return value tells only whether the profile was saved, not whether the receiver took the
    // values.
    const ReceiverSettings current = settings();
    ReceiverSettings s = wanted;
    s.initialized = true;
    // A rate outside the supported set falls back to the current one and the other changes still
    // go through.
    if (!isGpsRate(s.gpsRateHz))
        s.gpsRateHz = current.gpsRateHz;
    if (!isMotionRate(s.motionRateHz))
        s.motionRateHz = current.motionRateHz;

    // A changed value gets its own tries before the receiver's value wins;
    // before the receiver's values were first taken, it is the user's, and
    // the first read keeps it.
    quint32 changed = 0;
    for (int field = 0; field < FieldCount; ++field) {
        if (fieldValue(s, field) != fieldValue(current, field)) {
            changed |= 1u << field;
            usbTries.forget(field);
            elrsTries.forget(field);
        }
    }
    const QString profileId = activeProfileId();
    // Must come before storeSettings(), which sets the initialized flag that takesReceiverValues()
    // reads. Even an empty mask creates the entry and so keeps the first read pending.
    if (!profileId.isEmpty() && takesReceiverValues())
        editsBeforeFirstRead[profileId] |= changed;
    const bool saved = storeSettings(s);

    if (isConnected() && usbSynced && !usbSyncing) {
        // Set before the push so that a report arriving meanwhile belongs to this pass; outside a
        // pass afterSettingsReport() would adopt the receiver's old values over the user's new
        // ones.
        usbSyncing = true;
        usbTries.clear();
        pushConsoleSettings();
        Q_EMIT stateChanged();
    } else if (!isConnected() && m_elrsLink->isReadingOrReady() && elrsSyncState == 3) {
        elrsTries.clear();
        pushElrsSettings();
    } else if (!isConnected()) {
        // A new choice by the user lifts the stop that a failed write had set.
        osdWriteFailed = false;
        applyOlderOsd();
    }
    // Otherwise a read or a check is under way: what still differs when it
    // ends goes out in its own turn.
    return saved;
}

void ReceiverConfigManager::searchElrs()
{
    m_elrsLink->search();
}

void ReceiverConfigManager::onActiveProfileChanged()
{
    Q_EMIT settingsChanged();
    Q_EMIT capsChanged();
    // Only a settled path is started again. A pass under way reads settings() when it pushes, so
    // it ends with the new profile's values anyway.
    if (isConnected() && usbSynced)
        startUsbSync();
    else if (!isConnected() && m_elrsLink->isReadingOrReady() && elrsSyncState == 3)
        pushElrsSettings();
}

// USB path -----------------------------------------------------------------------

void ReceiverConfigManager::syncOverUsb()
{
    startUsbSync();
}

// Begins a full pass: after a delay the queries go out, the reports set telemSeen and osdSeen, the
// differences are pushed and then read back until none is left. Commands still queued are dropped,
// and usbSynced stays false until the pass ends.
void ReceiverConfigManager::startUsbSync()
{
    if (!isConnected())
        return;
    usbSyncing = true;
    usbVerifying = false;
    usbSynced = false;
    telemSeen = false;
    osdSeen = false;
    usbSyncFailed = false;
    // Only words reported in this pass may be pushed, so words from an earlier one must not
    // linger.
    reportedWords.clear();
    usbTries.clear();
    commandQueue.clear();
    // Starting a running timer restarts it, so several calls in quick succession lead to one round
    // of queries.
    queryDelayTimer->start();
    Q_EMIT stateChanged();
}

void ReceiverConfigManager::onUsbQueryDelay()
{
    // The cable may have been pulled or the pass ended during the delay.
    if (!usbSyncing || !isConnected())
        return;
    queueCommand(QLatin1String(rx::CmdVersion));
    queueCommand(QLatin1String(rx::CmdGetTelem));
    queueCommand(QLatin1String(rx::CmdGetOsd));
    queueCommand(QLatin1String(rx::CmdGetImuAxes));
    // The watchdog runs from the moment of queuing, so the time the pump takes to send these
    // commands one by one counts against it.
    syncTimer->start();
}

// Acts within a pass only when both the TELEM and the OSD report are in; the first of the two
// merely announces the change. The first complete pair leads to the push, later ones check it.
void ReceiverConfigManager::afterSettingsReport()
{
    if (!usbSyncing) {
        // A report outside a pass (a command typed on the console) is the
        // receiver's current state.
        if (usbSynced)
            adoptReportedSettings();
    } else if (telemSeen && osdSeen) {
        if (!usbVerifying) {
            finishUsbSync();
        } else {
            syncTimer->stop();
            // Ends the pass once nothing differs but what the receiver refuses.
            adoptRefusedValues(consoleReportedSettings(), usbTries);
            pushConsoleSettings();
        }
    }
    Q_EMIT stateChanged();
}

void ReceiverConfigManager::finishUsbSync()
{
    // Stopped first because the push starts it again if there is something to verify.
    syncTimer->stop();
    if (takesReceiverValues())
        takeReceiverValues(consoleReportedSettings());
    pushConsoleSettings();
}

// Sends each differing field and asks for new reports, or ends the pass when nothing is left to
// send. Because refused values are skipped, the cycle of push and check cannot go on for ever.
void ReceiverConfigManager::pushConsoleSettings()
{
    const ReceiverSettings want = settings();
    QStringList commands;
    for (int field = 0; field < FieldCount; ++field) {
        const int value = fieldValue(want, field);
        // A word the receiver did not report is one it may not know, so no command is sent for it.
        if (!reportedWords.contains(QLatin1String(kWords[field].word))
            || value == fieldValue(reportedSettings, field) || usbTries.refused(field, value))
            continue;
        // The try counts as soon as the command is queued, whether or not the receiver answers.
        usbTries.pushed(field, value);
        commands.append(QString::fromLatin1(kWords[field].command).arg(value));
    }
    if (commands.isEmpty()) {
        usbSyncing = false;
        usbVerifying = false;
        usbSynced = true;
        Q_EMIT stateChanged();
        return;
    }
    for (const QString& command : std::as_const(commands))
        queueCommand(command);
    usbVerifying = true;
    telemSeen = false;
    const bool osdReported = reportedWords.contains(QLatin1String(kWords[Osd].word));
    // Without an OSD word no OSD query goes out below, so the check must not wait for its report.
    osdSeen = !osdReported;
    queueCommand(QLatin1String(rx::CmdGetTelem));
    if (osdReported)
        queueCommand(QLatin1String(rx::CmdGetOsd));
    syncTimer->start();
}

// The profile's settings with what the receiver reported over the console.
ReceiverSettings ReceiverConfigManager::consoleReportedSettings() const
{
    // Starting from the profile leaves fields the receiver did not report as they are, so they
    // never look like a difference.
    ReceiverSettings s = settings();
    for (int field = 0; field < FieldCount; ++field) {
        if (!reportedWords.contains(QLatin1String(kWords[field].word)))
            continue;
        const int value = fieldValue(reportedSettings, field);
        // A rate the profile cannot hold is passed over and the profile's own rate stays.
        if ((field == GpsRate && !isGpsRate(value)) || (field == MotionRate && !isMotionRate(value)))
            continue;
        setFieldValue(s, field, value);
    }
    return s;
}

// Here the receiver wins over the profile, so this must not run while the user's values are still
// on their way out.
void ReceiverConfigManager::adoptReportedSettings()
{
    ReceiverSettings s = consoleReportedSettings();
    s.initialized = true;
    storeSettings(s);
}

// Missing OSD is tolerated, missing TELEM is not: without it the pass fails, even when it was only
// the check after a push.
void ReceiverConfigManager::onSyncTimeout()
{
    if (!usbSyncing)
        return;
    if (telemSeen) {
        // The receiver answered TELEM but not OSD (lost, or not known to
        // it): go on without it. A check sends again what still differs,
        // each value within its tries, a change made meanwhile included.
        if (usbVerifying) {
            syncTimer->stop();
            pushConsoleSettings();
        } else {
            finishUsbSync();
        }
        Q_EMIT stateChanged();
        return;
    }
    // telemSeen is false from here on, so the pass is left failed and unsynced.
    usbSyncing = false;
    usbVerifying = false;
    usbSyncFailed = !telemSeen;
    usbSynced = telemSeen;
    Q_EMIT stateChanged();
}

void ReceiverConfigManager::onPortChanged(bool connected)
{
    // Lines from before the port opened were another connection's.
    if (connected)
        linesAtOpen = linesHeard;
    // A closed port ends whatever was waiting on it. Everything learned over the console is
    // forgotten, so the next connection cannot push on the strength of old reports.
    if (!connected) {
        commandQueue.clear();
        pumpTimer->stop();
        syncTimer->stop();
        queryDelayTimer->stop();
        usbSynced = false;
        usbVerifying = false;
        usbSyncing = false;
        usbSyncFailed = false;
        reportedWords.clear();
        reportedVersion.clear();
        m_imuAxes.clear();
        onGyroPortClosed();
        if (failsafePending)
            endFailsafe(FailsafeEnd::Failed,
                tr("The ZEL Receiver was disconnected before it confirmed the failsafe."));
        // What changed while the cable was in goes over the air.
        if (m_elrsLink->state() == ReceiverElrsLink::State::Ready) {
            // While the cable is in, onLinkIdle() marks the radio side synced without comparing,
            // so this push is what finds the differences. It starts with fresh tries.
            elrsTries.clear();
            pushElrsSettings();
        }
    }
    Q_EMIT stateChanged();
}

// Radio path ---------------------------------------------------------------------

ReceiverSettings ReceiverConfigManager::elrsReportedSettings() const
{
    // A parameter not yet read is negative and keeps the profile's value, so it causes no write in
    // pushElrsSettings().
    ReceiverSettings s = settings();
    for (int field = 0; field < FieldCount; ++field) {
        const int value = m_elrsLink->value(kWords[field].param);
        if (value < 0)
            continue;
        if (field == GpsRate) {
            // The receiver reports a position in the rate table, not a rate in Hz. A position past
            // the end of the table keeps the profile's rate.
            if (value < int(std::size(rx::GpsRatesHz)))
                s.gpsRateHz = rx::GpsRatesHz[value];
        } else if (field == MotionRate) {
            if (value < int(std::size(rx::MotionRatesHz)))
                s.motionRateHz = rx::MotionRatesHz[value];
        } else {
            setFieldValue(s, field, value);
        }
    }
    return s;
}

// Writes each differing field and leaves the state at 2; when the link falls idle, onLinkIdle()
// compares again and calls back here. The round ends at 3 once there is nothing to write.
void ReceiverConfigManager::pushElrsSettings()
{
    const ReceiverSettings want = settings();
    const ReceiverSettings have = elrsReportedSettings();
    int writes = 0;
    for (int field = 0; field < FieldCount; ++field) {
        const int wanted = fieldValue(want, field);
        if (wanted == fieldValue(have, field))
            continue;
        // The comparison and the tries use the profile's value in Hz, while the wire takes the
        // position in the table; mixing the two would make refused() miss its field.
        int value = wanted;
        if (field == GpsRate)
            value = gpsRateIndex(wanted);
        else if (field == MotionRate)
            value = motionRateIndex(wanted);
        else if (field == MotionSensors && m_elrsLink->value(rx::ParamMotionSensors) < 0)
            continue; // a receiver without the parameter
        // A rate with no position in the table gives a negative index, which the cast below would
        // turn into some other byte.
        if (value < 0 || elrsTries.refused(field, wanted))
            continue;
        elrsTries.pushed(field, wanted);
        m_elrsLink->write(kWords[field].param, uint8_t(value));
        ++writes;
    }
    elrsSyncState = writes == 0 ? 3 : 2;
    Q_EMIT stateChanged();
}

void ReceiverConfigManager::onLinkStateChanged()
{
    switch (m_elrsLink->state()) {
    case ReceiverElrsLink::State::Reading:
        // Reading starts a new round, so tries spent in an earlier one no longer count.
        elrsSyncState = 1;
        elrsTries.clear();
        break;
    case ReceiverElrsLink::State::Ready:
        // Ready alone does not mean synced: onLinkIdle() takes the next step.
        break;
    case ReceiverElrsLink::State::Idle:
    case ReceiverElrsLink::State::Searching:
        elrsSyncState = 0;
        // With the cable in, the axes may come from the console and outlive the radio link.
        if (!isConnected())
            m_imuAxes.clear();
        break;
    }
    const QString firmware = m_elrsLink->firmware();
    // The comparison keeps the profile from being saved again on each change of link state.
    if (m_elrsLink->isReadingOrReady() && !firmware.isEmpty() && firmware != caps().firmware) {
        ReceiverCaps c = caps();
        c.firmware = firmware;
        setCaps(c);
    }
    Q_EMIT stateChanged();
}

// Drives the radio sync forward each time the link has run out of work: state 1 leads to the first
// push, state 2 to a check of what was written.
void ReceiverConfigManager::onLinkIdle()
{
    if (m_elrsLink->state() != ReceiverElrsLink::State::Ready)
        return;
    if (isConnected()) {
        // Settings go over the cable while it is plugged in.
        elrsSyncState = 3;
        Q_EMIT stateChanged();
        return;
    }
    if (elrsSyncState == 1) {
        // The receiver's values must be taken before the push; the other way round the profile's
        // defaults would overwrite them.
        if (takesReceiverValues())
            takeReceiverValues(elrsReportedSettings());
        elrsTries.clear();
        pushElrsSettings();
        return;
    }
    // In state 3 an idle link is just the end of a periodic GPS read and needs nothing.
    if (elrsSyncState != 2)
        return;

    const ReceiverSettings have = elrsReportedSettings();
    if (!m_elrsLink->isOlderReceiver()) {
        // The GPS line lags the GPS switch: read it until it follows.
        const QString gpsLine = m_elrsLink->text(rx::ParamGpsStatus);
        // With GPS on, a line still saying Off is read again; with GPS off, any line other than
        // Off is. An empty line has not been read yet.
        if (gpsLine.isEmpty() || (gpsLine == QLatin1String("Off")) == have.gpsEnabled)
            m_elrsLink->read(rx::ParamGpsStatus);
    }
    // Synced once nothing differs but what the receiver refuses.
    adoptRefusedValues(have, elrsTries);
    pushElrsSettings();
}

void ReceiverConfigManager::onLinkValueChanged(uint8_t param)
{
    switch (param) {
    case rx::ParamGyroCalibration:
        onGyroParam();
        break;
    case rx::ParamMountFlat:
        onMountingParam(0);
        break;
    case rx::ParamMountNoseUp:
        onMountingParam(1);
        break;
    case rx::ParamGpsStatus:
        Q_EMIT stateChanged();
        break;
    case rx::ParamImuAxes:
        // With the cable in, a value from the radio must not replace the axes the console gave.
        if (!isConnected()) {
            m_imuAxes = imuAxesFromParameter(m_elrsLink->text(rx::ParamImuAxes));
            Q_EMIT stateChanged();
        }
        break;
    default:
        break;
    }
}

// Leaves the link alone until the settings are in line, so the status read does not mix with a
// sync. A recent position fix makes the read unnecessary.
void ReceiverConfigManager::onElrsRefresh()
{
    if (m_elrsLink->state() != ReceiverElrsLink::State::Ready || elrsSyncState != 3
        || m_elrsLink->isOlderReceiver())
        return;
    // -1 (no fix yet) counts as old.
    const auto fixAge = quint64(controller ? controller->gpsFixAgeMs() : -1);
    if (fixAge >= quint64(timing.receiverGpsFixRecentMs))
        m_elrsLink->read(rx::ParamGpsStatus);
}

void ReceiverConfigManager::onCrsfFrame(uint8_t frameType)
{
    if (frameType != CrsfFrameType::GPS && frameType != CrsfFrameType::ATTITUDE
        && frameType != CrsfFrameType::CAR_MOTION)
        return;
    if (!isRcCarProfile())
        return;
    // The interval has to be set first, since noting the activity may start a search.
    m_elrsLink->setSearchRetryMs(elrsRetryIntervalMs(caps()));
    m_elrsLink->noteCarActivity();
    // Read again: a search the activity started may have stored the firmware.
    ReceiverCaps c = caps();
    // Capabilities are only ever added here, and the profile is saved once when one first shows up
    // rather than on every frame.
    bool changed = false;
    if (frameType == CrsfFrameType::GPS && !c.gps) {
        c.gps = true;
        changed = true;
    } else if (frameType != CrsfFrameType::GPS && !c.imu) {
        c.imu = true;
        changed = true;
    }
    if (changed)
        setCaps(c);
}

void ReceiverConfigManager::onCarLinkChanged(bool linked)
{
    if (linked && isRcCarProfile()) {
        if (!isOlderReceiver()) {
            m_elrsLink->setSearchRetryMs(elrsRetryIntervalMs(caps()));
            m_elrsLink->noteCarActivity();
        } else {
            // A new link gives the OSD write another chance after a failure. applyOlderOsd()
            // checks its conditions again after the delay, as the link may be gone by then.
            osdWriteFailed = false;
            QTimer::singleShot(timing.receiverOlderOsdWriteDelayMs, this, [this] { applyOlderOsd(); });
        }
    }
    Q_EMIT stateChanged();
}

// The older receiver answers no search: its one setting, the OSD, goes out as
// a direct write while the link is idle.
void ReceiverConfigManager::applyOlderOsd()
{
    if (!isOlderReceiver() || isConnected() || osdWriteInFlight || osdWriteFailed || !controller
        || !controller->isRunning() || !controller->isCarLinked())
        return;
    const int wanted = settings().osdEnabled ? 1 : 0;
    // osdOnBoard is the last value the receiver confirmed, so a setting already on board is not
    // written again.
    if (caps().osdOnBoard == wanted)
        return;
    // If the link does not accept the write, nothing is marked as in flight and a later call can
    // try again.
    if (m_elrsLink->writeDirect(rx::ParamOsd, uint8_t(wanted))) {
        osdWriteInFlight = true;
        osdWriteValue = wanted;
        Q_EMIT stateChanged();
    }
}

void ReceiverConfigManager::onDirectWriteDone(uint8_t param, bool ok, int value)
{
    // Confirmations of other parameters, or of a write not started here, are not this method's to
    // handle.
    if (param != rx::ParamOsd || !osdWriteInFlight)
        return;
    osdWriteInFlight = false;
    if (ok && (value == 0 || value == 1)) {
        ReceiverCaps c = caps();
        // The value the receiver reports is stored, not the one sent. If 1 was written and 0 comes
        // back while the profile still wants 1, the wish equals osdWriteValue and no new write
        // follows.
        c.osdOnBoard = value;
        setCaps(c);
        // Again only for a value the user chose meanwhile: a receiver that
        // keeps its own value would otherwise be written to without end.
        if (settings().osdEnabled != bool(osdWriteValue))
            applyOlderOsd();
    } else {
        // Blocks further writes until the user changes a setting or the car links again.
        osdWriteFailed = true;
    }
    Q_EMIT stateChanged();
}

} // namespace quorvex
