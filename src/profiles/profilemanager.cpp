#include "profiles/profilemanager.h"

#include "profiles/jsonfields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

namespace quorvex {

namespace {

const QString kConfigFile = QStringLiteral("config.json");
const QString kPresetsFile = QStringLiteral("esc_presets.json");
const QString kJsonSuffix = QStringLiteral(".json");

// An id read from a file names the file that is later written and deleted:
// it must stay a plain name inside the folder and must not be the store's
// own files (compared ignoring case for case-insensitive file systems).
bool isSafeId(const QString& id)
{
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9_-][A-Za-z0-9 _.-]{0,127}\\z"));
    if (!plain.match(id).hasMatch() || id.contains(QLatin1String("..")))
        return false;
    const QString lower = id.toLower();
    return lower != QLatin1String("config") && lower != QLatin1String("esc_presets");
}

QByteArray indented(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

} // namespace

ProfileManager::ProfileManager(QObject* parent)
    : QObject(parent),
      m_folder(
          QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/profiles"))
{
    loadEscPresets();
    loadProfiles();
}

ProfileManager::~ProfileManager()
{
    // Whoever listens may be half torn down by now (the owner deletes us from
    // its own destructor); failures here only reach the log.
    blockSignals(true);
    for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it)
        saveProfile(it.key());
    writeConfig();
}

void ProfileManager::loadProfiles()
{
    m_profiles.clear();
    foreignFiles.clear();

    const QDir dir(m_folder);
    if (!dir.exists()) {
        createDefaultProfile();
        return;
    }

    // Sorted, so which file wins a duplicated id does not depend on the file
    // system.
    QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Unsorted);
    files.sort();
    QHash<QString, QString> loadedFrom; // id -> file name of the copy in the map
    for (const QString& fileName : files) {
        if (fileName == kConfigFile)
            continue;
        QFile file(dir.filePath(fileName));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        if (!doc.isObject())
            continue;
        Profile p = Profile::fromJson(doc.object());
        if (p.id.isEmpty() || p.name.isEmpty())
            continue;
        if (!isSafeId(p.id)) {
            qWarning(
                "ProfileManager: skipping %s: its profile id is not a safe file name", qPrintable(fileName));
            continue;
        }

        const QString ownName = p.id + kJsonSuffix;
        if (fileName != ownName)
            foreignFiles[p.id].append(dir.filePath(fileName));
        // The file named after the id is the one every save writes: an older
        // copy under another name must not win over it.
        if (loadedFrom.value(p.id) == ownName)
            continue;
        loadedFrom.insert(p.id, fileName);
        m_profiles.insert(p.id, p);
    }

    if (m_profiles.isEmpty())
        createDefaultProfile();

    QFile configFile(dir.filePath(kConfigFile));
    if (configFile.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(configFile.readAll());
        if (doc.isObject()) {
            const QJsonObject config = doc.object();
            m_activeProfileId = jsonfields::readString(config, "lastActiveProfileId");
            const QJsonObject byType = jsonfields::readObject(config, "lastActiveByType");
            for (auto it = byType.begin(); it != byType.end(); ++it)
                lastActiveByType.insert(it.key(), it.value().toString());
        }
    }

    if (!m_profiles.contains(m_activeProfileId))
        m_activeProfileId = m_profiles.firstKey();
}

void ProfileManager::createDefaultProfile()
{
    if (!m_profiles.isEmpty())
        return;
    const Profile p = Profile::create(QStringLiteral("Default"));
    m_profiles.insert(p.id, p);
    m_activeProfileId = p.id;
    saveProfile(p.id);
    writeConfig();
}

void ProfileManager::writeConfig()
{
    if (const Profile* active = activeProfile())
        lastActiveByType.insert(active->vehicleType, active->id);

    QJsonObject byType;
    for (auto it = lastActiveByType.cbegin(); it != lastActiveByType.cend(); ++it)
        byType.insert(it.key(), it.value());
    QJsonObject config;
    config.insert(QStringLiteral("version"), 1);
    config.insert(QStringLiteral("lastActiveProfileId"), m_activeProfileId);
    config.insert(QStringLiteral("lastActiveByType"), byType);
    // Losing the last-active record is not worth a message; writeFile logs it.
    writeFile(m_folder + QLatin1Char('/') + kConfigFile, indented(config));
}

bool ProfileManager::writeFile(const QString& path, const QByteArray& bytes)
{
    // Written beside the old file and renamed over it, so a crash or a full
    // disk never leaves a cut file behind.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qWarning("ProfileManager: cannot create the folder of %s", qPrintable(path));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("ProfileManager: cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        qWarning("ProfileManager: cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qWarning("ProfileManager: cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

// Queries -------------------------------------------------------------------

QList<Profile> ProfileManager::profiles() const
{
    return m_profiles.values();
}

Profile* ProfileManager::profile(const QString& id)
{
    const auto it = m_profiles.find(id);
    return it == m_profiles.end() ? nullptr : &it.value();
}

const Profile* ProfileManager::profile(const QString& id) const
{
    const auto it = m_profiles.constFind(id);
    return it == m_profiles.cend() ? nullptr : &it.value();
}

Profile* ProfileManager::activeProfile()
{
    return profile(m_activeProfileId);
}

const Profile* ProfileManager::activeProfile() const
{
    return profile(m_activeProfileId);
}

QString ProfileManager::activeProfileName() const
{
    const Profile* p = activeProfile();
    return p ? p->name : QString();
}

QString ProfileManager::vehicleType() const
{
    const Profile* p = activeProfile();
    return p ? p->vehicleType : QStringLiteral("rc_car");
}

bool ProfileManager::autoStartEnabled() const
{
    const Profile* p = activeProfile();
    return p && p->autoStartEnabled;
}

AxisSettings ProfileManager::axisSettings() const
{
    const Profile* p = activeProfile();
    return p ? p->axisSettings : AxisSettings {};
}

ButtonMappings ProfileManager::buttonMappings() const
{
    const Profile* p = activeProfile();
    return p ? p->buttonMappings : ButtonMappings {};
}

DeviceConnections ProfileManager::deviceConnections() const
{
    const Profile* p = activeProfile();
    return p ? p->deviceConnections : DeviceConnections {};
}

HelicopterConfig ProfileManager::helicopterConfig() const
{
    const Profile* p = activeProfile();
    return p ? p->helicopterConfig : HelicopterConfig {};
}

LedSettings ProfileManager::ledSettings() const
{
    const Profile* p = activeProfile();
    return p ? p->ledSettings : LedSettings {};
}

QString ProfileManager::profileFilePath(const QString& id) const
{
    return m_folder + QLatin1Char('/') + id + kJsonSuffix;
}

QString ProfileManager::generateUniqueName(const QString& base) const
{
    QSet<QString> taken;
    for (const Profile& p : m_profiles)
        taken.insert(p.name.toLower());
    if (!taken.contains(base.toLower()))
        return base;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
        if (!taken.contains(candidate.toLower()))
            return candidate;
    }
}

QString ProfileManager::preferredProfileForVehicleType(const QString& vehicleType, const QString& name) const
{
    const QString last = lastActiveByType.value(vehicleType);
    if (const Profile* p = profile(last); p && p->vehicleType == vehicleType)
        return last;

    const Profile* nameMatch = nullptr;
    const Profile* latest = nullptr;
    for (const Profile& p : m_profiles) {
        if (p.vehicleType != vehicleType)
            continue;
        if (!nameMatch && p.name.compare(name, Qt::CaseInsensitive) == 0)
            nameMatch = &p;
        if (!latest || p.modifiedAt > latest->modifiedAt)
            latest = &p;
    }
    if (nameMatch)
        return nameMatch->id;
    return latest ? latest->id : QString();
}

int ProfileManager::ledModeFromString(const QString& text)
{
    return jsonfields::ledModeFromText(text);
}

// Profile operations -----------------------------------------------------------

QString ProfileManager::createProfile(const QString& name)
{
    const QString base = name.isEmpty() ? tr("New Profile") : name;
    Profile p = Profile::create(generateUniqueName(base));
    if (const Profile* active = activeProfile())
        p.vehicleType = active->vehicleType;
    m_profiles.insert(p.id, p);
    saveProfile(p.id);
    Q_EMIT profileListChanged();
    return p.id;
}

QString ProfileManager::duplicateProfile(const QString& sourceId, const QString& newName)
{
    const Profile* source = profile(sourceId);
    if (!source) {
        Q_EMIT errorOccurred(tr("Source profile not found: %1").arg(sourceId));
        return QString();
    }
    const QString base = newName.isEmpty() ? source->name + QStringLiteral(" (Copy)") : newName;
    Profile copy = *source;
    copy.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    copy.name = generateUniqueName(base);
    copy.createdAt = QDateTime::currentDateTime();
    copy.modifiedAt = copy.createdAt;
    m_profiles.insert(copy.id, copy);
    saveProfile(copy.id);
    Q_EMIT profileListChanged();
    return copy.id;
}

bool ProfileManager::importProfile(const QString& filePath, QString* newId)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        Q_EMIT errorOccurred(tr("Failed to open file: %1").arg(filePath));
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        Q_EMIT errorOccurred(tr("Invalid profile file format"));
        return false;
    }
    Profile p = Profile::fromJson(doc.object());
    if (p.id.isEmpty() || p.name.isEmpty()) {
        Q_EMIT errorOccurred(tr("Invalid profile data"));
        return false;
    }
    // A fresh id: the file's own may clash with a stored profile or be no
    // safe file name.
    p.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    p.name = generateUniqueName(p.name);
    p.createdAt = QDateTime::currentDateTime();
    p.modifiedAt = p.createdAt;
    m_profiles.insert(p.id, p);
    saveProfile(p.id);
    Q_EMIT profileListChanged();
    if (newId)
        *newId = p.id;
    return true;
}

bool ProfileManager::renameProfile(const QString& id, const QString& newName)
{
    Profile* p = profile(id);
    if (!p) {
        Q_EMIT errorOccurred(tr("Profile not found: %1").arg(id));
        return false;
    }
    if (newName.isEmpty()) {
        Q_EMIT errorOccurred(tr("Profile name cannot be empty"));
        return false;
    }
    p->name = newName;
    p->modifiedAt = QDateTime::currentDateTime();
    saveProfile(id);
    Q_EMIT profileListChanged();
    if (id == m_activeProfileId)
        Q_EMIT activeProfileChanged(id);
    return true;
}

bool ProfileManager::deleteProfile(const QString& id)
{
    if (!m_profiles.contains(id)) {
        Q_EMIT errorOccurred(tr("Profile not found: %1").arg(id));
        return false;
    }
    if (m_profiles.size() < 2) {
        Q_EMIT errorOccurred(tr("Cannot delete the last profile"));
        return false;
    }
    if (id == m_activeProfileId) {
        for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it) {
            if (it.key() != id) {
                setActiveProfile(it.key());
                break;
            }
        }
    }
    QFile::remove(profileFilePath(id));
    // Otherwise it would come back from its other file at the next start.
    for (const QString& path : foreignFiles.take(id))
        QFile::remove(path);
    m_profiles.remove(id);
    Q_EMIT profileListChanged();
    return true;
}

bool ProfileManager::setActiveProfile(const QString& id)
{
    if (!m_profiles.contains(id)) {
        Q_EMIT errorOccurred(tr("Profile not found: %1").arg(id));
        return false;
    }
    if (id == m_activeProfileId)
        return true;
    if (const Profile* previous = activeProfile()) {
        saveProfile(previous->id);
        // The profile being left was the last one used for its vehicle type,
        // also when it became active at start-up without being recorded.
        lastActiveByType.insert(previous->vehicleType, previous->id);
    }
    m_activeProfileId = id;
    writeConfig();
    Q_EMIT activeProfileChanged(id);
    return true;
}

QString ProfileManager::ensureActiveForVehicleType(const QString& vehicleType, const QString& name)
{
    if (const Profile* active = activeProfile(); active && active->vehicleType == vehicleType)
        return m_activeProfileId;

    const QString preferred = preferredProfileForVehicleType(vehicleType, name);
    if (!preferred.isEmpty()) {
        setActiveProfile(preferred);
        return preferred;
    }

    const QString id = createProfile(name);
    m_profiles[id].vehicleType = vehicleType;
    saveProfile(id);
    setActiveProfile(id);
    return id;
}

bool ProfileManager::saveProfile(const QString& id)
{
    const Profile* p = profile(id);
    if (!p)
        return false;
    if (!writeFile(profileFilePath(id), indented(p->toJson()))) {
        Q_EMIT errorOccurred(tr("Failed to save profile: %1").arg(p->name));
        return false;
    }
    return true;
}

bool ProfileManager::saveActiveProfile()
{
    return !m_activeProfileId.isEmpty() && saveProfile(m_activeProfileId);
}

// Section setters -------------------------------------------------------------

void ProfileManager::setAxisSettings(const AxisSettings& settings)
{
    Profile* p = activeProfile();
    if (!p)
        return;
    p->axisSettings = settings;
    p->modifiedAt = QDateTime::currentDateTime();
    Q_EMIT profileModified(m_activeProfileId);
}

void ProfileManager::setButtonMappings(const ButtonMappings& mappings)
{
    Profile* p = activeProfile();
    if (!p)
        return;
    p->buttonMappings = mappings;
    p->modifiedAt = QDateTime::currentDateTime();
    Q_EMIT profileModified(m_activeProfileId);
}

void ProfileManager::setHelicopterConfig(const HelicopterConfig& config)
{
    Profile* p = activeProfile();
    if (!p)
        return;
    p->helicopterConfig = config;
    p->modifiedAt = QDateTime::currentDateTime();
    Q_EMIT profileModified(m_activeProfileId);
}

void ProfileManager::setLedSettings(const LedSettings& settings)
{
    Profile* p = activeProfile();
    if (!p)
        return;
    p->ledSettings = settings;
    p->modifiedAt = QDateTime::currentDateTime();
    Q_EMIT profileModified(m_activeProfileId);
}

void ProfileManager::setAutoStartEnabled(bool enabled)
{
    Profile* p = activeProfile();
    if (!p)
        return;
    p->autoStartEnabled = enabled;
    p->modifiedAt = QDateTime::currentDateTime();
    Q_EMIT profileModified(m_activeProfileId);
}

void ProfileManager::setBridgeConnection(const QString& portName, int baudRate)
{
    Profile* p = activeProfile();
    if (!p)
        return;
    p->deviceConnections.portName = portName;
    p->deviceConnections.baudRate = baudRate;
    p->modifiedAt = QDateTime::currentDateTime();
    saveProfile(m_activeProfileId);
}

void ProfileManager::setWheelBaseDevice(const DeviceConfig& device)
{
    Profile* p = activeProfile();
    if (!p)
        return;
    p->deviceConnections.wheelBase = device;
    p->modifiedAt = QDateTime::currentDateTime();
    saveProfile(m_activeProfileId);
}

void ProfileManager::setPedalsDevice(const DeviceConfig& device)
{
    Profile* p = activeProfile();
    if (!p)
        return;
    p->deviceConnections.pedals = device;
    p->modifiedAt = QDateTime::currentDateTime();
    saveProfile(m_activeProfileId);
}

void ProfileManager::setShifterDevice(const DeviceConfig& device)
{
    Profile* p = activeProfile();
    if (!p)
        return;
    p->deviceConnections.shifter = device;
    p->modifiedAt = QDateTime::currentDateTime();
    saveProfile(m_activeProfileId);
}

// ESC presets -----------------------------------------------------------------

qsizetype ProfileManager::escPresetIndex(const QString& id) const
{
    for (qsizetype i = 0; i < m_escPresets.size(); ++i) {
        if (m_escPresets.at(i).id == id)
            return i;
    }
    return -1;
}

const EscPreset* ProfileManager::findEscPreset(const QString& id) const
{
    const qsizetype i = escPresetIndex(id);
    return i < 0 ? nullptr : &m_escPresets.at(i);
}

QString ProfileManager::createEscPreset(const QString& name, int neutral, int fullForward, int fullReverse)
{
    const EscPreset preset = EscPreset::create(name, neutral, fullForward, fullReverse);
    m_escPresets.append(preset);
    saveEscPresets();
    Q_EMIT escPresetsChanged();
    return preset.id;
}

bool ProfileManager::updateEscPreset(const QString& id, int neutral, int fullForward, int fullReverse)
{
    const qsizetype i = escPresetIndex(id);
    if (i < 0)
        return false;
    EscPreset& preset = m_escPresets[i];
    preset.neutral = neutral;
    preset.fullForward = fullForward;
    preset.fullReverse = fullReverse;
    saveEscPresets();
    Q_EMIT escPresetsChanged();
    return true;
}

bool ProfileManager::renameEscPreset(const QString& id, const QString& name)
{
    const qsizetype i = escPresetIndex(id);
    if (i < 0)
        return false;
    m_escPresets[i].name = name;
    saveEscPresets();
    Q_EMIT escPresetsChanged();
    return true;
}

bool ProfileManager::deleteEscPreset(const QString& id)
{
    const qsizetype i = escPresetIndex(id);
    if (i < 0)
        return false;
    m_escPresets.removeAt(i);
    saveEscPresets();
    Q_EMIT escPresetsChanged();
    return true;
}

bool ProfileManager::loadEscPresets()
{
    m_escPresets.clear();
    QFile file(m_folder + QLatin1Char('/') + kPresetsFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return false;
    for (const QJsonValue& v : jsonfields::readArray(doc.object(), "presets")) {
        const EscPreset preset = EscPreset::fromJson(v.toObject());
        if (!preset.id.isEmpty() && !preset.name.isEmpty())
            m_escPresets.append(preset);
    }
    return true;
}

bool ProfileManager::saveEscPresets()
{
    QJsonArray presets;
    for (const EscPreset& preset : m_escPresets)
        presets.append(preset.toJson());
    QJsonObject o;
    o.insert(QStringLiteral("version"), 1);
    o.insert(QStringLiteral("presets"), presets);
    if (!writeFile(m_folder + QLatin1Char('/') + kPresetsFile, indented(o))) {
        Q_EMIT errorOccurred(tr("Failed to save ESC presets"));
        return false;
    }
    return true;
}

} // namespace quorvex
