// The profile pill in the header and its menu: the active profile's name,
// the profiles of the active vehicle type to switch to, and the way into the
// profile manager.

#include "app/mainwindow.h"

#include "app/profilemanagerdialog.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"
#include "veltui/pill.h"

#include <QMenu>

void MainWindow::wireProfilePill()
{
    connect(profilePill, &velt::Pill::clicked, this, &MainWindow::showProfileMenu);
    if (quorvex::ProfileManager* profiles = controller ? controller->profileManager() : nullptr) {
        connect(
            profiles, &quorvex::ProfileManager::activeProfileChanged, this, &MainWindow::updateProfilePill);
        connect(profiles, &quorvex::ProfileManager::profileListChanged, this, &MainWindow::updateProfilePill);
    }
    updateProfilePill();
}

void MainWindow::updateProfilePill()
{
    if (!profilePill || !controller)
        return;
    const quorvex::ProfileManager* profiles = controller->profileManager();
    const QString name = profiles ? profiles->activeProfileName() : QString();
    profilePill->setLabelValue(tr("Profile"), name.isEmpty() ? tr("None") : name);
    profilePill->setTone(velt::Neutral);
}

void MainWindow::showProfileMenu()
{
    quorvex::ProfileManager* profiles = controller ? controller->profileManager() : nullptr;
    if (!profiles || !profilePill)
        return;
    const QString vehicleType = profiles->vehicleType();
    const QString activeId = profiles->activeProfileId();

    QMenu menu(this);
    menu.setObjectName(QStringLiteral("profileMenu"));
    for (const quorvex::Profile& p : quorvex::ProfileManagerDialog::sortedByName(profiles->profiles())) {
        if (p.vehicleType != vehicleType)
            continue;
        // A name is the user's or a remote client's: '&' is no shortcut mark.
        QAction* action = menu.addAction(QString(p.name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setCheckable(true);
        action->setChecked(p.id == activeId);
        action->setData(p.id);
    }
    menu.addSeparator();
    QAction* manage = menu.addAction(tr("Manage profiles…"));
    // Acted on once the menu has closed.
    QAction* chosen = menu.exec(profilePill->mapToGlobal(QPoint(0, profilePill->height() + 4)));
    if (!chosen)
        return;
    if (chosen == manage) {
        quorvex::ProfileManagerDialog dialog(profiles, this);
        dialog.exec();
    } else {
        profiles->setActiveProfile(chosen->data().toString());
    }
}
