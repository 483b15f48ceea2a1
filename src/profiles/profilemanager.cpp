#include "profiles/profilemanager.h"

#include "profiles/atomicfile.h"
#include "profiles/jsonfields.h"
#include "profiles/namerules.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <utility>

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

QString nameProblem(const QString& name)
{
    return NameRules::problem(name, NameRules::Kind::Profile);
}

QString presetNameProblem(const QString& name)
{
    return NameRules::problem(name, NameRules::Kind::EscPreset);
}

// Why a file of the folder cannot be read as JSON, empty when it can; a file
// another program left there with other JSON in it is no concern of ours.
QString readProblem(QFile& file, QJsonDocument& doc)
{
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return ProfileManager::tr("the file is empty");
    QJsonParseError error;
    doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return ProfileManager::tr("it is cut off or not JSON (%1 at byte %2)")
            .arg(error.errorString())
            .arg(error.offset);
    return QString();
}

} // namespace

ProfileManager::ProfileManager(QObject* parent) : QObject(parent), m_folder(defaultFolder())
{
    loadEscPresets();
    loadProfiles();
}

ProfileManager::~ProfileManager()
{
    // Whoever listens may be half torn down by now (the owner deletes us from
    // its own destructor); failures here only reach the log.
    blockSignals(true);
    for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it) {
        if (indented(it->toJson()) != storedDocuments.value(it.key()))
            saveProfile(it.key());
    }
    if (configDocument() != storedConfig)
        writeConfig();
}

QString ProfileManager::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/profiles");
}

void ProfileManager::loadProfiles()
{
    m_profiles.clear();
    foreignFiles.clear();
    storedDocuments.clear();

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
        // The presets report their own file.
        if (fileName == kConfigFile || fileName == kPresetsFile)
            continue;
        QFile file(dir.filePath(fileName));
        QJsonDocument doc;
        if (const QString problem = readProblem(file, doc); !problem.isEmpty()) {
            noteUnreadable(file.fileName(), problem);
            continue;
        }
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

    // A profile read only from a file of another name has no file of its
    // own yet: that is written.
    for (auto it = loadedFrom.cbegin(); it != loadedFrom.cend(); ++it) {
        if (it.value() == it.key() + kJsonSuffix)
            storedDocuments.insert(it.key(), indented(m_profiles.value(it.key()).toJson()));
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
    storedConfig = configDocument();
}

void ProfileManager::createDefaultProfile()
{
    if (!m_profiles.isEmpty())
        return;
    // Kept in memory even when it cannot be saved: the program needs one.
    const Profile p = Profile::create(QStringLiteral("Default"));
    m_profiles.insert(p.id, p);
    m_activeProfileId = p.id;
    saveProfile(p.id);
    writeConfig();
}

void ProfileManager::noteUnreadable(const QString& path, const QString& reason)
{
    qWarning(
        "ProfileManager: skipping %s: %s", qPrintable(QDir::toNativeSeparators(path)), qPrintable(reason));
    m_unreadableFiles.append(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason));
}

void ProfileManager::fail(const QString& message)
{
    m_lastError = message;
    Q_EMIT errorOccurred(message);
}

void ProfileManager::failSave(const QString& message)
{
    fail(message);
    Q_EMIT saveFailed(message);
}

QByteArray ProfileManager::configDocument() const
{
    QJsonObject byType;
    for (auto it = lastActiveByType.cbegin(); it != lastActiveByType.cend(); ++it)
        byType.insert(it.key(), it.value());
    if (const Profile* active = activeProfile())
        byType.insert(active->vehicleType, active->id);
    QJsonObject config;
    config.insert(QStringLiteral("version"), 1);
    config.insert(QStringLiteral("lastActiveProfileId"), m_activeProfileId);
    config.insert(QStringLiteral("lastActiveByType"), byType);
    return indented(config);
}

bool ProfileManager::writeConfig()
{
    if (const Profile* active = activeProfile())
        lastActiveByType.insert(active->vehicleType, active->id);
    const QByteArray document = configDocument();
    QString reason;
    if (writeFile(m_folder + QLatin1Char('/') + kConfigFile, document, &reason)) {
        storedConfig = document;
        return true;
    }
    failSave(tr("Failed to save which profile is active (%1)").arg(reason));
    return false;
}

bool ProfileManager::writeFile(const QString& path, const QByteArray& bytes, QString* reason)
{
    return AtomicFile::write(path, bytes, reason);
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
    // The number goes in place of the end of a long name, not beyond the
    // limit.
    if (const QString fitted = NameRules::withSuffix(base, QString()); !taken.contains(fitted.toLower()))
        return fitted;
    for (int n = 2;; ++n) {
        const QString candidate = NameRules::withSuffix(base, QStringLiteral(" (%1)").arg(n));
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
    if (!name.isEmpty()) {
        if (const QString problem = nameProblem(name); !problem.isEmpty()) {
            fail(problem);
            return QString();
        }
    }
    const Profile* active = activeProfile();
    return addNewProfile(name, active ? active->vehicleType : Profile().vehicleType);
}

QString ProfileManager::addNewProfile(const QString& base, const QString& vehicleType)
{
    Profile p = Profile::create(generateUniqueName(base.isEmpty() ? tr("New Profile") : base));
    p.vehicleType = vehicleType;
    if (!insertSaved(p))
        return QString();
    Q_EMIT profileListChanged();
    return p.id;
}

// A profile that cannot be saved would be gone at the next start: it is
// not kept.
bool ProfileManager::insertSaved(const Profile& p)
{
    m_profiles.insert(p.id, p);
    if (saveProfile(p.id))
        return true;
    m_profiles.remove(p.id);
    return false;
}

QString ProfileManager::duplicateProfile(const QString& sourceId, const QString& newName)
{
    const Profile* source = profile(sourceId);
    if (!source) {
        fail(tr("Source profile not found: %1").arg(sourceId));
        return QString();
    }
    if (!newName.isEmpty()) {
        if (const QString problem = nameProblem(newName); !problem.isEmpty()) {
            fail(problem);
            return QString();
        }
    }
    const QString base =
        newName.isEmpty() ? NameRules::withSuffix(source->name, QStringLiteral(" (Copy)")) : newName;
    Profile copy = *source;
    copy.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    copy.name = generateUniqueName(base);
    copy.createdAt = QDateTime::currentDateTime();
    copy.modifiedAt = copy.createdAt;
    if (!insertSaved(copy))
        return QString();
    Q_EMIT profileListChanged();
    return copy.id;
}

bool ProfileManager::importProfile(const QString& filePath, QString* newId)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(tr("Failed to open file: %1").arg(filePath));
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        fail(tr("Invalid profile file format"));
        return false;
    }
    Profile p = Profile::fromJson(doc.object());
    if (p.id.isEmpty() || p.name.isEmpty()) {
        fail(tr("Invalid profile data"));
        return false;
    }
    if (const QString problem = nameProblem(p.name); !problem.isEmpty()) {
        fail(tr("Invalid profile data: %1").arg(problem));
        return false;
    }
    // A fresh id: the file's own may clash with a stored profile or be no
    // safe file name.
    p.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    p.name = generateUniqueName(p.name);
    p.createdAt = QDateTime::currentDateTime();
    p.modifiedAt = p.createdAt;
    if (!insertSaved(p))
        return false;
    Q_EMIT profileListChanged();
    if (newId)
        *newId = p.id;
    return true;
}

bool ProfileManager::renameProfile(const QString& id, const QString& newName)
{
    Profile* p = profile(id);
    if (!p) {
        fail(tr("Profile not found: %1").arg(id));
        return false;
    }
    if (const QString problem = nameProblem(newName); !problem.isEmpty()) {
        fail(problem);
        return false;
    }
    const Profile before = *p;
    p->name = newName;
    p->modifiedAt = QDateTime::currentDateTime();
    if (!saveProfile(id)) {
        // The file keeps the old name, and so does the list.
        *p = before;
        return false;
    }
    Q_EMIT profileListChanged();
    if (id == m_activeProfileId)
        Q_EMIT activeProfileChanged(id);
    return true;
}

bool ProfileManager::deleteProfile(const QString& id)
{
    if (!m_profiles.contains(id)) {
        fail(tr("Profile not found: %1").arg(id));
        return false;
    }
    if (m_profiles.size() < 2) {
        fail(tr("Cannot delete the last profile"));
        return false;
    }
    if (id == m_activeProfileId) {
        for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it) {
            if (it.key() != id) {
                // The next start would come back to the deleted one.
                if (!setActiveProfile(it.key()))
                    return false;
                break;
            }
        }
    }
    // Its other files too: it would come back from them at the next start.
    const QStringList files = QStringList {profileFilePath(id)} + foreignFiles.value(id);
    for (const QString& path : files) {
        QFile file(path);
        if (file.exists() && !file.remove()) {
            failSave(tr("Failed to delete profile: %1 (%2: %3)")
                         .arg(m_profiles.value(id).name, QDir::toNativeSeparators(path), file.errorString()));
            return false;
        }
    }
    foreignFiles.remove(id);
    storedDocuments.remove(id);
    m_profiles.remove(id);
    Q_EMIT profileListChanged();
    return true;
}

bool ProfileManager::setActiveProfile(const QString& id)
{
    if (!m_profiles.contains(id)) {
        fail(tr("Profile not found: %1").arg(id));
        return false;
    }
    if (id == m_activeProfileId)
        return true;
    if (const QString refusal = switchRefusal(); !refusal.isEmpty()) {
        fail(refusal);
        return false;
    }
    const QString previousId = m_activeProfileId;
    const QHash<QString, QString> previousByType = lastActiveByType;
    if (const Profile* previous = activeProfile()) {
        saveProfile(previous->id);
        // The profile being left was the last one used for its vehicle type,
        // also when it became active at start-up without being recorded.
        lastActiveByType.insert(previous->vehicleType, previous->id);
    }
    m_activeProfileId = id;
    if (!writeConfig()) {
        // Not switched: the next start would come back to the old one.
        m_activeProfileId = previousId;
        lastActiveByType = previousByType;
        return false;
    }
    Q_EMIT activeProfileChanged(id);
    return true;
}

QString ProfileManager::ensureActiveForVehicleType(const QString& vehicleType, const QString& name)
{
    if (const Profile* active = activeProfile(); active && active->vehicleType == vehicleType)
        return m_activeProfileId;
    // Nothing is made for a switch that cannot happen.
    if (const QString refusal = switchRefusal(); !refusal.isEmpty()) {
        fail(refusal);
        return m_activeProfileId;
    }

    // Whatever could not be saved leaves the active profile as it was.
    const QString preferred = preferredProfileForVehicleType(vehicleType, name);
    if (!preferred.isEmpty()) {
        setActiveProfile(preferred);
        return m_activeProfileId;
    }
    const QString id = addNewProfile(name, vehicleType);
    if (!id.isEmpty())
        setActiveProfile(id);
    return m_activeProfileId;
}

bool ProfileManager::saveProfile(const QString& id)
{
    const Profile* p = profile(id);
    if (!p)
        return false;
    QString reason;
    const QByteArray document = indented(p->toJson());
    if (!writeFile(profileFilePath(id), document, &reason)) {
        failSave(tr("Failed to save profile: %1 (%2)").arg(p->name, reason));
        return false;
    }
    storedDocuments.insert(id, document);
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

// A change the file does not take is undone: the list stays what the next
// start will read.
bool ProfileManager::commitEscPresets(const QList<EscPreset>& changed)
{
    const QList<EscPreset> before = std::exchange(m_escPresets, changed);
    if (!saveEscPresets()) {
        m_escPresets = before;
        return false;
    }
    Q_EMIT escPresetsChanged();
    return true;
}

QString ProfileManager::createEscPreset(const QString& name, int neutral, int fullForward, int fullReverse)
{
    if (const QString problem = presetNameProblem(name); !problem.isEmpty()) {
        fail(problem);
        return QString();
    }
    const EscPreset preset = EscPreset::create(name, neutral, fullForward, fullReverse);
    return commitEscPresets(m_escPresets + QList<EscPreset> {preset}) ? preset.id : QString();
}

bool ProfileManager::updateEscPreset(const QString& id, int neutral, int fullForward, int fullReverse)
{
    const qsizetype i = escPresetIndex(id);
    if (i < 0)
        return false;
    QList<EscPreset> changed = m_escPresets;
    EscPreset& preset = changed[i];
    preset.neutral = neutral;
    preset.fullForward = fullForward;
    preset.fullReverse = fullReverse;
    return commitEscPresets(changed);
}

bool ProfileManager::renameEscPreset(const QString& id, const QString& name)
{
    const qsizetype i = escPresetIndex(id);
    if (i < 0)
        return false;
    if (const QString problem = presetNameProblem(name); !problem.isEmpty()) {
        fail(problem);
        return false;
    }
    QList<EscPreset> changed = m_escPresets;
    changed[i].name = name;
    return commitEscPresets(changed);
}

bool ProfileManager::deleteEscPreset(const QString& id)
{
    const qsizetype i = escPresetIndex(id);
    if (i < 0)
        return false;
    QList<EscPreset> changed = m_escPresets;
    changed.removeAt(i);
    return commitEscPresets(changed);
}

bool ProfileManager::loadEscPresets()
{
    m_escPresets.clear();
    QFile file(m_folder + QLatin1Char('/') + kPresetsFile);
    if (!file.exists())
        return false;
    QJsonDocument doc;
    if (const QString problem = readProblem(file, doc); !problem.isEmpty()) {
        noteUnreadable(file.fileName(), problem);
        return false;
    }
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
    QString reason;
    if (!writeFile(m_folder + QLatin1Char('/') + kPresetsFile, indented(o), &reason)) {
        failSave(tr("Failed to save ESC presets (%1)").arg(reason));
        return false;
    }
    return true;
}

} // namespace quorvex
