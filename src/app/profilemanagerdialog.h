#pragma once

#include <QDialog>
#include <QList>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace quorvex {

class ProfileManager;
struct Profile;

// Lists every profile of every vehicle type and creates, renames,
// duplicates, deletes and activates them through the profile manager, which
// does the storing and the naming rules. The active profile carries a
// bullet; a double-click activates a row.
class ProfileManagerDialog : public QDialog {
    Q_OBJECT

public:
    ProfileManagerDialog(ProfileManager* manager, QWidget* parent = nullptr);
    ~ProfileManagerDialog() override;

    // By name, ignoring case; the profile menu lists them in the same order.
    static QList<Profile> sortedByName(QList<Profile> profiles);

private Q_SLOTS:
    void onProfileSelected();
    void onProfileDoubleClicked(QListWidgetItem* item);
    void onCreateProfile();
    void onRenameProfile();
    void onDuplicateProfile();
    void onDeleteProfile();
    void refreshProfileList();

private:
    void setupUi();
    // The id of the current row; empty when no row is current.
    QString selectedId() const;
    // A name for a profile, asked until it is one a profile may have; empty
    // when the user cancels or leaves it empty.
    QString askName(const QString& title, const QString& label, const QString& offered);
    // The current row's profile; null when none is chosen or it is gone.
    const Profile* selectedProfile() const;
    // Says why no other profile may become active now (a vehicle
    // transmits): true when it said so.
    bool showSwitchRefusal();

    ProfileManager* manager; // not owned
    QListWidget* list = nullptr;
    QPushButton* newButton = nullptr;
    QPushButton* renameButton = nullptr;
    QPushButton* duplicateButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* closeButton = nullptr;
};

} // namespace quorvex
