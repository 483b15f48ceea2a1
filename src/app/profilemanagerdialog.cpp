/*
 * Shows the profiles as a name-sorted list and turns button presses and double-clicks into calls
 * on the profile manager. Rows are rebuilt from the manager rather than edited in place, and a row
 * is tied to its profile by the id kept under Qt::UserRole. The handlers that act on a row resolve
 * it to a profile, ask the user, then call the manager. Rename, duplicate and delete leave the
 * redraw to the manager's profileListChanged signal, while creating and activating also redraw
 * directly. The manager may be null, which leaves the list empty and the actions without effect.
 */
#include "app/profilemanagerdialog.h"

#include "profiles/namerules.h"
#include "profiles/profilemanager.h"
#include "veltui/dialogchrome.h"
#include "veltui/messagebox.h"
#include "veltui/nameprompt.h"
#include "veltui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvex {

// Sorts its own by-value copy, so the caller's order is untouched. Names that differ only in case
// compare equal and keep their incoming order: "beta", "Alpha", "alpha" becomes "Alpha", "alpha",
// "beta".
QList<Profile> ProfileManagerDialog::sortedByName(QList<Profile> profiles)
{
    std::stable_sort(profiles.begin(), profiles.end(),
        [](const Profile& a, const Profile& b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    return profiles;
}

ProfileManagerDialog::ProfileManagerDialog(ProfileManager* manager, QWidget* parent)
    : QDialog(parent), manager(manager)
{
    setWindowTitle(tr("Manage Profiles"));
    setMinimumSize(380, 300);
    // The widgets must exist first, since the refresh dereferences the list and the row buttons.
    // The first fill is a direct call because the signal is connected only afterwards.
    setupUi();
    refreshProfileList();
    if (manager)
        connect(
            manager, &ProfileManager::profileListChanged, this, &ProfileManagerDialog::refreshProfileList);
    velt::applyDialogChrome(this, QString());
}

ProfileManagerDialog::~ProfileManagerDialog() = default;

void ProfileManagerDialog::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("profileList"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows take their height from the style sheet, which must be in place
    // before the first rows are measured.
    list->ensurePolished();
    connect(list, &QListWidget::itemSelectionChanged, this, &ProfileManagerDialog::onProfileSelected);
    connect(list, &QListWidget::itemDoubleClicked, this, &ProfileManagerDialog::onProfileDoubleClicked);
    layout->addWidget(list);
    QLabel* hint =
        velt::label(tr("Double-click a profile to make it active. Rename, Duplicate and Delete act on "
                       "the highlighted profile."),
            "muted", this);
    hint->setObjectName(QStringLiteral("profileListHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // Has no parent until addLayout at the end hands it to the dialog's layout; the buttons
    // themselves are children of the dialog from the start.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const auto addButton = [this, buttons](
                               const QString& text, const char* name, void (ProfileManagerDialog::*slot)()) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        return button;
    };
    newButton = addButton(tr("+ New"), "newProfileButton", &ProfileManagerDialog::onCreateProfile);
    velt::setPropertyAndRepolish(newButton, "danger", false);
    velt::setPropertyAndRepolish(newButton, "primary", true);
    renameButton = addButton(tr("Rename"), "renameProfileButton", &ProfileManagerDialog::onRenameProfile);
    duplicateButton =
        addButton(tr("Duplicate"), "duplicateProfileButton", &ProfileManagerDialog::onDuplicateProfile);
    deleteButton = addButton(tr("Delete"), "deleteProfileButton", &ProfileManagerDialog::onDeleteProfile);
    velt::setPropertyAndRepolish(deleteButton, "primary", false);
    velt::setPropertyAndRepolish(deleteButton, "danger", true);
    // Takes up the spare width, which keeps Close apart from the profile actions.
    buttons->addStretch(0);
    closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
}

QString ProfileManagerDialog::selectedId() const
{
    const QListWidgetItem* item = list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// The handlers copy the id out of the result before they open a prompt or a box, as the profiles
// could change while it is open, and pass only that id on afterwards.
const Profile* ProfileManagerDialog::selectedProfile() const
{
    const QString id = selectedId();
    return manager && !id.isEmpty() ? manager->profile(id) : nullptr;
}

void ProfileManagerDialog::refreshProfileList()
{
    // Read before clear() removes the rows. A remembered row wins over the active profile, so a
    // redraw does not move the user's highlight. If the remembered id is gone, no row is made
    // current here and the row buttons end up disabled.
    const QString wasSelected = selectedId();
    const QString activeId = manager ? manager->activeProfileId() : QString();
    const QString wanted = wasSelected.isEmpty() ? activeId : wasSelected;

    // No row events while the list is refilled: the buttons follow once.
    {
        const QSignalBlocker quiet(list);
        list->clear();
        if (manager) {
            QListWidgetItem* current = nullptr;
            for (const Profile& p : sortedByName(manager->profiles())) {
                // The highlight follows the selection, so the active profile
                // says so in words as well as by its bullet.
                const QString changed = tr("changed %1").arg(p.modifiedAt.toString(QStringLiteral("MM/dd")));
                // A profile "Rally" modified on 7 March reads "Rally    changed 03/07"; as the
                // active one it reads "Rally    active · changed 03/07", with the bullet put in
                // front below.
                QString text = p.name + QStringLiteral("    ")
                    + (p.id == activeId ? tr("active · %1").arg(changed) : changed);
                if (p.id == activeId)
                    text.prepend(QStringLiteral("\u2022 "));
                // Giving the list as parent also appends the item, so the rows follow the sorted
                // order.
                auto* item = new QListWidgetItem(text, list);
                item->setData(Qt::UserRole, p.id);
                if (p.id == wanted)
                    current = item;
            }
            if (current)
                list->setCurrentItem(current);
        }
    }
    onProfileSelected();
}

void ProfileManagerDialog::onProfileSelected()
{
    const bool selected = !selectedId().isEmpty();
    renameButton->setEnabled(selected);
    duplicateButton->setEnabled(selected);
    // With a single profile, Rename and Duplicate are enabled but Delete is not, since one profile
    // has to remain.
    deleteButton->setEnabled(selected && manager && manager->profiles().size() > 1);
}

void ProfileManagerDialog::onProfileDoubleClicked(QListWidgetItem* item)
{
    // Copied out at once: the refresh below clears the list and destroys the item.
    const QString id = item ? item->data(Qt::UserRole).toString() : QString();
    if (id.isEmpty() || !manager)
        return;
    if (!manager->setActiveProfile(id))
        showSwitchRefusal();
    refreshProfileList();
}

// Serves two ways: as a check before creating a profile or deleting the active one, and as the
// explanation after setActiveProfile has failed. An empty refusal shows nothing and returns false.
bool ProfileManagerDialog::showSwitchRefusal()
{
    const QString refusal = manager ? manager->switchRefusal() : QString();
    if (refusal.isEmpty())
        return false;
    velt::MessageBox::information(this, windowTitle(), refusal, QDialogButtonBox::Ok);
    return true;
}

QString ProfileManagerDialog::askName(const QString& title, const QString& label, const QString& offered)
{
    return velt::askName(this, title, label, offered,
        [](const QString& name) { return NameRules::problem(name, NameRules::Kind::Profile); });
}

void ProfileManagerDialog::onCreateProfile()
{
    // A new profile becomes the active one: not while a vehicle transmits.
    if (!manager || showSwitchRefusal())
        return;
    const QString name = askName(tr("New Profile"), tr("Profile name:"), tr("New Profile"));
    if (name.isEmpty())
        return;
    const QString id = manager->createProfile(name);
    // An empty id is taken as a failed creation, so the active profile stays as it was.
    if (id.isEmpty())
        return;
    manager->setActiveProfile(id);
    refreshProfileList();
}

void ProfileManagerDialog::onRenameProfile()
{
    const Profile* p = selectedProfile();
    if (!p)
        return;
    const QString id = p->id;
    const QString name = askName(tr("Rename Profile"), tr("New name:"), p->name);
    if (!name.isEmpty())
        manager->renameProfile(id, name);
}

void ProfileManagerDialog::onDuplicateProfile()
{
    const Profile* p = selectedProfile();
    if (!p)
        return;
    const QString id = p->id;
    const QString name = askName(
        tr("Duplicate Profile"), tr("New profile name:"), NameRules::withSuffix(p->name, tr(" (Copy)")));
    if (!name.isEmpty())
        manager->duplicateProfile(id, name);
}

void ProfileManagerDialog::onDeleteProfile()
{
    const Profile* p = selectedProfile();
    if (!p)
        return;
    const QString id = p->id;
    // Checked again although the button is disabled in this case, because the button's state dates
    // from the last selection change or refresh.
    if (manager->profiles().size() < 2) {
        velt::MessageBox::warning(
            this, tr("Cannot Delete"), tr("Cannot delete the last profile."), QDialogButtonBox::Ok);
        return;
    }
    // Another profile would become the active one.
    if (id == manager->activeProfileId() && showSwitchRefusal())
        return;
    // The name is the user's (or a remote client's): never markup.
    velt::MessageBox box(velt::MessageBox::Question, tr("Delete Profile"),
        tr("Are you sure you want to delete the profile \"%1\"?").arg(p->name),
        QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QDialogButtonBox::No); // Enter keeps the profile
    // Any other result leaves the profile alone.
    if (box.exec() == QDialogButtonBox::Yes)
        manager->deleteProfile(id);
}

} // namespace quorvex
