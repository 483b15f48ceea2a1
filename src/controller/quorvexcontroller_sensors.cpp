// The telemetry sensor table, the car-link watchdog, the GPS status getters
// and the receiver's force-feedback readiness.
// The transmit tick reads none of this: no frame lock here (see frameState).

#include "controller/quorvexcontroller.h"

#include "profiles/namerules.h"
#include "profiles/profilemanager.h"

#include <QDateTime>
#include <QTimer>

#include <utility>

namespace quorvex {

namespace {

// GPS altitude travels with an offset of 1000 m; the zero reading of a lost
// car is 0 m, not the offset.
constexpr int kGpsAltitudeOffset = 12;
constexpr uint16_t kGpsZeroAltitude = 1000;

QByteArray zeroPayload(uint8_t type, int size)
{
    QByteArray payload(size, '\0');
    if (type == CrsfFrameType::GPS && size >= kGpsAltitudeOffset + 2) {
        payload[kGpsAltitudeOffset] = char(kGpsZeroAltitude >> 8);
        payload[kGpsAltitudeOffset + 1] = char(kGpsZeroAltitude & 0xFF);
    }
    return payload;
}

// A key that names a sensor: one the car can send, or one of the car's
// list (from the profile, perhaps of other firmware).
bool namesSensor(const QString& key, const QHash<QString, TelemetryRow>& rows)
{
    return rows.contains(key) || CrsfProtocol::telemetrySensorIds().contains(key);
}

// Enough of a key to know it by; a client may send any length.
QString shownKey(const QString& key)
{
    constexpr qsizetype kShownLength = 32;
    return key.size() > kShownLength ? key.left(kShownLength) + QChar(0x2026) : key;
}

// A tile for each sensor a car can send, no more: a sensor list from a file
// can be of any length.
int maxPinned()
{
    return int(CrsfProtocol::telemetrySensorIds().size());
}

// What the dashboard can show of a stored list: the keys that name a
// sensor, each once, in their order, as many as it has tiles.
QStringList pinnable(const QStringList& keys, const QHash<QString, TelemetryRow>& rows)
{
    QStringList kept;
    for (const QString& key : keys) {
        if (kept.size() >= maxPinned())
            break;
        if (namesSensor(key, rows) && !kept.contains(key))
            kept.append(key);
    }
    return kept;
}

// Why keys cannot be pinned; empty when they can. What is pinned now may
// stay, also when its sensor has left the list.
QString pinProblem(
    const QStringList& keys, const QHash<QString, TelemetryRow>& rows, const QStringList& pinned)
{
    const int most = maxPinned();
    if (keys.size() > most)
        return QuorvexController::tr(
            "At most %1 sensors can be pinned, one tile for each sensor the car sends; the list holds %2")
            .arg(most)
            .arg(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString& key = keys.at(i);
        if (!namesSensor(key, rows) && !pinned.contains(key))
            return QuorvexController::tr("Unknown sensor '%1': pin sensors by their id").arg(shownKey(key));
        if (keys.indexOf(key) < i)
            return QuorvexController::tr("Sensor '%1' is in the list twice: pin each sensor once")
                .arg(shownKey(key));
    }
    return QString();
}

} // namespace

// Queries ------------------------------------------------------------------------

QList<TelemetryRow> QuorvexController::telemetrySensors() const
{
    QList<TelemetryRow> list;
    list.reserve(sensors.keys.size());
    for (const QString& key : sensors.keys)
        list.append(sensors.rows.value(key));
    return list;
}

TelemetryRow QuorvexController::telemetrySensor(const QString& key) const
{
    return sensors.rows.value(key);
}

QStringList QuorvexController::telemetryDashboard() const
{
    const Profile* profile = m_profileManager ? m_profileManager->activeProfile() : nullptr;
    return profile ? profile->telemetryDashboard : QStringList();
}

bool QuorvexController::telemetryDiscoverEnabled() const
{
    const Profile* profile = m_profileManager ? m_profileManager->activeProfile() : nullptr;
    return profile ? profile->telemetryDiscover : true;
}

qint64 QuorvexController::gpsFixAgeMs() const
{
    if (intake.gpsFixTimeMs < 0)
        return -1;
    return QDateTime::currentMSecsSinceEpoch() - intake.gpsFixTimeMs;
}

int QuorvexController::gpsSatellites() const
{
    if (intake.latestGpsTimeMs < 0 || !intake.carLinked)
        return -1;
    if (QDateTime::currentMSecsSinceEpoch() - intake.latestGpsTimeMs >= timing.gpsFrameMaxAgeMs)
        return -1;
    return intake.latestGpsSatellites;
}

// Edits ----------------------------------------------------------------------------

bool QuorvexController::setTelemetryDashboard(const QStringList& keys, QString* error)
{
    Profile* profile = m_profileManager ? m_profileManager->activeProfile() : nullptr;
    if (profile && profile->telemetryDashboard == keys)
        return true;
    if (const QString problem = pinProblem(keys, sensors.rows, telemetryDashboard()); !problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    if (!profile)
        return true;
    profile->telemetryDashboard = keys;
    const bool saved = m_profileManager->saveActiveProfile();
    if (!saved && error)
        *error = m_profileManager->lastError();
    Q_EMIT telemetryDashboardChanged();
    return saved;
}

bool QuorvexController::setTelemetryDiscoverEnabled(bool on)
{
    // Rows already listed stay and go on updating.
    Profile* profile = m_profileManager ? m_profileManager->activeProfile() : nullptr;
    if (!profile || profile->telemetryDiscover == on)
        return true;
    profile->telemetryDiscover = on;
    const bool saved = m_profileManager->saveActiveProfile();
    Q_EMIT telemetrySensorListChanged();
    return saved;
}

bool QuorvexController::renameTelemetrySensor(const QString& key, const QString& name, QString* error)
{
    const auto row = sensors.rows.find(key);
    if (row == sensors.rows.end())
        return true;
    // Empty means: show the default label.
    const QString label = name.trimmed();
    if (!label.isEmpty()) {
        if (const QString problem = NameRules::problem(label, NameRules::Kind::Sensor); !problem.isEmpty()) {
            if (error)
                *error = problem;
            return false;
        }
    }
    if (label == row->label)
        return true;
    row->label = label;
    const bool saved = saveTelemetrySensors();
    if (!saved && error)
        *error = m_profileManager->lastError();
    Q_EMIT telemetrySensorListChanged();
    Q_EMIT telemetryDashboardChanged();
    return saved;
}

bool QuorvexController::removeTelemetrySensor(const QString& key)
{
    if (!sensors.rows.remove(key))
        return true;
    sensors.keys.removeAll(key);
    bool saved = saveTelemetrySensors();
    // A removed sensor is no longer pinned either.
    QStringList pinned = telemetryDashboard();
    if (pinned.removeAll(key) > 0)
        saved = setTelemetryDashboard(pinned) && saved;
    Q_EMIT telemetrySensorListChanged();
    Q_EMIT telemetrySensorsUpdated();
    return saved;
}

bool QuorvexController::clearTelemetrySensors()
{
    // The pinned list stays: the same sensors pin again once they report.
    sensors.rows.clear();
    sensors.keys.clear();
    const bool saved = saveTelemetrySensors();
    Q_EMIT telemetrySensorListChanged();
    Q_EMIT telemetrySensorsUpdated();
    return saved;
}

// Load and save ---------------------------------------------------------------------

void QuorvexController::loadTelemetrySensors()
{
    sensors.rows.clear();
    sensors.keys.clear();
    sensors.staleCount = -1;
    if (Profile* profile = m_profileManager ? m_profileManager->activeProfile() : nullptr) {
        for (const TelemetrySensorEntry& entry : profile->telemetrySensors) {
            if (sensors.rows.contains(entry.id))
                continue;
            TelemetryRow row;
            row.id = entry.id;
            row.defaultLabel = entry.label.isEmpty() ? entry.id : entry.label;
            row.label = entry.name;
            sensors.rows.insert(entry.id, row);
            sensors.keys.append(entry.id);
        }
        // A list stored before pins were checked may hold anything: what
        // the dashboard can show of it is kept, and the file follows at
        // the next save.
        profile->telemetryDashboard = pinnable(profile->telemetryDashboard, sensors.rows);
    }
    Q_EMIT telemetrySensorListChanged();
    Q_EMIT telemetrySensorsUpdated();
}

bool QuorvexController::saveTelemetrySensors()
{
    if (sensors.saveTimer)
        sensors.saveTimer->stop();
    Profile* profile = m_profileManager ? m_profileManager->activeProfile() : nullptr;
    if (!profile)
        return true;
    QList<TelemetrySensorEntry> entries;
    entries.reserve(sensors.keys.size());
    for (const QString& key : std::as_const(sensors.keys)) {
        const TelemetryRow row = sensors.rows.value(key);
        entries.append({row.id, row.defaultLabel, row.label});
    }
    profile->telemetrySensors = entries;
    return m_profileManager->saveActiveProfile();
}

void QuorvexController::mergeTelemetryRows(const QList<TelemetryRow>& rows)
{
    const bool discover = telemetryDiscoverEnabled();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bool added = false;
    for (const TelemetryRow& row : rows) {
        const auto known = sensors.rows.find(row.id);
        if (known != sensors.rows.end()) {
            known->defaultLabel = row.defaultLabel;
            known->value = row.value;
            known->updatedMs = now;
        } else if (discover) {
            TelemetryRow inserted = row;
            inserted.updatedMs = now;
            sensors.rows.insert(row.id, inserted);
            sensors.keys.append(row.id);
            added = true;
        }
    }
    if (added) {
        // One save for a burst of new sensors.
        sensors.saveTimer->start();
        Q_EMIT telemetrySensorListChanged();
    }
    Q_EMIT telemetrySensorsUpdated();
}

// Car link ---------------------------------------------------------------------------

void QuorvexController::onLinkWatchdog()
{
    if (intake.carLinked
        && (!intake.linkClock.isValid() || intake.linkClock.elapsed() > timing.carLinkTimeoutMs))
        setCarLinked(false);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int stale = 0;
    for (const TelemetryRow& row : std::as_const(sensors.rows)) {
        if (row.updatedMs == 0 || now - row.updatedMs > timing.sensorStaleMs)
            ++stale;
    }
    if (stale != sensors.staleCount) {
        sensors.staleCount = stale;
        Q_EMIT telemetrySensorsUpdated();
    }
}

void QuorvexController::setCarLinked(bool linked)
{
    if (intake.carLinked == linked)
        return;
    intake.carLinked = linked;
    if (linked) {
        Q_EMIT carLinkChanged(true);
        return;
    }

    // Every sensor shows its zero reading; when it was last updated stays, so
    // the rows still turn stale in their own time.
    const int batteryMode = batteryFrameMode();
    for (auto it = intake.lastPayloadSize.cbegin(); it != intake.lastPayloadSize.cend(); ++it) {
        const QList<TelemetryRow> zeros =
            CrsfProtocol::decodeTelemetry(it.key(), zeroPayload(it.key(), it.value()), batteryMode);
        for (const TelemetryRow& zero : zeros) {
            const auto row = sensors.rows.find(zero.id);
            if (row != sensors.rows.end())
                row->value = zero.value;
        }
    }
    Q_EMIT telemetrySensorsUpdated();

    intake.motionLonG = 0.0f;
    intake.motionLatG = 0.0f;
    intake.motionVertG = 0.0f;
    m_motionTelemetrySender->carLinkLost();
    Q_EMIT carMotionReceived(0.0f, 0.0f, 0.0f);
    Q_EMIT carAttitudeReceived(0.0f, 0.0f, 0.0f);
    // The statistics are as old as the link: they go with it.
    clearLinkStatistics();
    Q_EMIT carLinkChanged(false);
}

// Receiver force-feedback readiness ----------------------------------------------------

QString QuorvexController::receiverFfbStateName(ReceiverFfbState state)
{
    switch (state) {
    case ReceiverFfbState::Checking:
        return QStringLiteral("checking");
    case ReceiverFfbState::Detected:
        return QStringLiteral("detected");
    case ReceiverFfbState::Missing:
        return QStringLiteral("missing");
    default:
        return QStringLiteral("unknown");
    }
}

void QuorvexController::setReceiverFfbState(ReceiverFfbState state)
{
    if (sensors.receiverFfb == state)
        return;
    sensors.receiverFfb = state;
    // Also from a start or a stop, under the frame lock.
    announce(&QuorvexController::receiverFfbStateChanged, state);
}

void QuorvexController::onTransmissionStartedForFfb()
{
    // Motion frames are expected within the wait; each start asks again.
    setReceiverFfbState(ReceiverFfbState::Checking);
    sensors.receiverFfbWaitTimer->start();
}

void QuorvexController::onTransmissionStoppedForFfb()
{
    // What was found out stays after the stop.
    sensors.receiverFfbWaitTimer->stop();
    if (sensors.receiverFfb == ReceiverFfbState::Checking)
        setReceiverFfbState(ReceiverFfbState::Unknown);
}

void QuorvexController::onReceiverFfbWaitTimeout()
{
    if (sensors.receiverFfb == ReceiverFfbState::Checking)
        setReceiverFfbState(ReceiverFfbState::Missing);
}

void QuorvexController::onTransmitterConnectedForFfb(bool connected)
{
    if (connected)
        return;
    sensors.receiverFfbWaitTimer->stop();
    setReceiverFfbState(ReceiverFfbState::Unknown);
}

} // namespace quorvex
