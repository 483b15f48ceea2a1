#pragma once

#include "profiles/escpreset.h"
#include "profiles/profile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvex {

// Keeps every vehicle profile in memory and as one JSON file each in the
// application-data folder "profiles", knows the active profile and the one
// last used per vehicle type, and holds the shared ESC presets.
class ProfileManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString activeProfileId READ activeProfileId NOTIFY activeProfileChanged)
    Q_PROPERTY(QString activeProfileName READ activeProfileName NOTIFY activeProfileChanged)

public:
    explicit ProfileManager(QObject* parent = nullptr);
    ~ProfileManager() override;

    // Queries. Profiles are in ascending id order.
    QList<Profile> profiles() const;
    Profile* profile(const QString& id);
    const Profile* profile(const QString& id) const;
    Profile* activeProfile();
    const Profile* activeProfile() const;
    QString activeProfileId() const { return m_activeProfileId; }
    QString activeProfileName() const;
    QString vehicleType() const;
    bool autoStartEnabled() const;

    // Copies of the active profile's sections; defaults without one.
    AxisSettings axisSettings() const;
    ButtonMappings buttonMappings() const;
    DeviceConnections deviceConnections() const;
    HelicopterConfig helicopterConfig() const;
    LedSettings ledSettings() const;

    QString folderPath() const { return m_folder; }
    // This user's profile folder, placed by the program's names.
    static QString defaultFolder();
    QString profileFilePath(const QString& id) const;
    // base, or base followed by " (2)", " (3)", ... when another profile
    // has that name (ignoring case); shortened to keep within the names'
    // limit.
    QString generateUniqueName(const QString& base) const;
    QString preferredProfileForVehicleType(const QString& vehicleType, const QString& name) const;
    static int ledModeFromString(const QString& text);

    // The text of the last failure reported through errorOccurred.
    QString lastError() const { return m_lastError; }
    // The files of the folder that could not be read at start-up, each with
    // why ("<path>: <reason>"); they were skipped and left as they are.
    QStringList unreadableFiles() const { return m_unreadableFiles; }

    // Profile operations; failures go out through errorOccurred (and
    // lastError). Names follow NameRules. A profile that cannot be saved is
    // not created, renamed or deleted, and one is not made active when which
    // one is active cannot be saved.
    QString createProfile(const QString& name = QString());
    QString duplicateProfile(const QString& sourceId, const QString& newName = QString());
    bool importProfile(const QString& filePath, QString* newId = nullptr);
    bool renameProfile(const QString& id, const QString& newName);
    bool deleteProfile(const QString& id);
    bool setActiveProfile(const QString& id);
    QString ensureActiveForVehicleType(const QString& vehicleType, const QString& name);
    // Whoever runs a vehicle from the active profile says while no other may
    // become active: `refusal` answers why not, empty when it may. Every
    // switch (activating, deleting the active one, choosing a vehicle type)
    // is refused with that reason meanwhile.
    void setSwitchGuard(std::function<QString()> refusal) { switchGuard = std::move(refusal); }
    QString switchRefusal() const { return switchGuard ? switchGuard() : QString(); }
    bool saveProfile(const QString& id);
    bool saveActiveProfile();

    // Replace a section of the active profile in memory; the caller saves.
    void setAxisSettings(const AxisSettings& settings);
    void setButtonMappings(const ButtonMappings& mappings);
    void setHelicopterConfig(const HelicopterConfig& config);
    void setLedSettings(const LedSettings& settings);
    void setAutoStartEnabled(bool enabled);

    // Device records of the active profile; these write the file at once.
    void setBridgeConnection(const QString& portName, int baudRate);
    void setWheelBaseDevice(const DeviceConfig& device);
    void setPedalsDevice(const DeviceConfig& device);
    void setShifterDevice(const DeviceConfig& device);

    // Replaces the file as a whole or leaves the old one: false, with the
    // reason, when any step fails.
    static bool writeFile(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

    // ESC presets, in file then creation order. Names follow NameRules. A
    // change whose file cannot be written is not made (false or an empty id,
    // and errorOccurred).
    QList<EscPreset> escPresets() const { return m_escPresets; }
    const EscPreset* findEscPreset(const QString& id) const;
    QString createEscPreset(const QString& name, int neutral, int fullForward, int fullReverse);
    bool updateEscPreset(const QString& id, int neutral, int fullForward, int fullReverse);
    bool renameEscPreset(const QString& id, const QString& name);
    bool deleteEscPreset(const QString& id);
    bool loadEscPresets();
    bool saveEscPresets();

Q_SIGNALS:
    void activeProfileChanged(const QString& id);
    void profileListChanged();
    void profileModified(const QString& id);
    void escPresetsChanged();
    void errorOccurred(const QString& message);
    // A file could not be written: what was not saved and why. Also goes
    // out through errorOccurred.
    void saveFailed(const QString& message);

private:
    void loadProfiles();
    void createDefaultProfile();
    bool writeConfig();
    // "config.json" as writeConfig would write it now.
    QByteArray configDocument() const;
    // A new profile of that vehicle type, saved; empty when it could not be.
    QString addNewProfile(const QString& base, const QString& vehicleType);
    bool insertSaved(const Profile& p);
    void fail(const QString& message);
    void failSave(const QString& message);
    void noteUnreadable(const QString& path, const QString& reason);
    qsizetype escPresetIndex(const QString& id) const;
    bool commitEscPresets(const QList<EscPreset>& changed);

    QMap<QString, Profile> m_profiles;
    QString m_activeProfileId;
    QHash<QString, QString> lastActiveByType;
    QList<EscPreset> m_escPresets;
    // Files a profile was read from that are not named after its id; they
    // go when the profile goes.
    QHash<QString, QStringList> foreignFiles;
    // Each profile's document, and the config's, as this store last read or
    // wrote them: what differs is what it changed and has not saved. At
    // close only that is written; another copy of the program may have saved
    // the rest since.
    QHash<QString, QByteArray> storedDocuments;
    QByteArray storedConfig;
    QString m_folder;
    QString m_lastError;
    QStringList m_unreadableFiles;
    std::function<QString()> switchGuard;
};

} // namespace quorvex
