// The profile pill in the header and its menu: the active profile's name,
// the profiles of the active vehicle type to switch to, and the way into the
// profile manager.

#include "app/mainwindow.h"

#include "app/profilemanagerdialog.h"
#include "controller/quorvexcontroller.h"
#include "profiles/appsettings.h"
#include "profiles/profilemanager.h"
#include "veltui/messagebox.h"
#include "veltui/pill.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QMenu>
#include <QTimer>

void MainWindow::wireProfilePill()
{
    connect(profilePill, &velt::Pill::clicked, this, &MainWindow::showProfileMenu);
    if (quorvex::ProfileManager* profiles = controller ? controller->profileManager() : nullptr) {
        connect(
            profiles, &quorvex::ProfileManager::activeProfileChanged, this, &MainWindow::updateProfilePill);
        connect(profiles, &quorvex::ProfileManager::profileListChanged, this, &MainWindow::updateProfilePill);
        // Locked while a vehicle transmits.
        connect(
            controller, &quorvex::QuorvexController::runningChanged, this, &MainWindow::updateProfilePill);
        // Queued: a save that fails inside a dialog's action shows once the
        // action is done.
        connect(profiles, &quorvex::ProfileManager::saveFailed, this, &MainWindow::showFileProblem,
            Qt::QueuedConnection);
        const QStringList unreadable = profiles->unreadableFiles();
        if (!unreadable.isEmpty()) {
            QTimer::singleShot(0, this, [this, unreadable] {
                showFileProblem(tr("These profile files could not be read; they were skipped and left as "
                                   "they are:")
                    + QStringLiteral("\n\u2022 ") + unreadable.join(QStringLiteral("\n\u2022 ")));
            });
        }
    }
    updateProfilePill();
}

void MainWindow::wireSettingsProblems()
{
    // Queued, as the profile files' problems are.
    connect(
        quorvex::AppSettings::instance(), &quorvex::AppSettings::saveFailed, this,
        [this](const QString& file, const QString& reason) {
            if (settingsProblemShown || closing)
                return;
            settingsProblemShown = true;
            openFileProblem(tr("Settings"),
                tr("The settings could not be saved to %1 (%2). The file keeps what it held, so the change "
                   "is lost when the program ends.")
                    .arg(QDir::toNativeSeparators(file), reason));
        },
        Qt::QueuedConnection);
}

void MainWindow::showFileProblem(const QString& text)
{
    openFileProblem(tr("Profile Files"), text);
}

void MainWindow::openFileProblem(const QString& title, const QString& text)
{
    if (isSnapshotRun()) {
        qWarning().noquote() << text;
        return;
    }
    if (fileProblemBox) {
        const QString shown = fileProblemBox->text();
        if (!shown.split(QLatin1Char('\n')).contains(text))
            fileProblemBox->setText(shown + QLatin1Char('\n') + text);
        return;
    }
    // Over a dialog that is open, which would otherwise keep it out of reach.
    QWidget* over = QApplication::activeModalWidget();
    fileProblemBox = new velt::MessageBox(
        velt::MessageBox::Warning, title, text, QDialogButtonBox::Ok, over ? over : this);
    fileProblemBox->setObjectName(QStringLiteral("fileProblemBox"));
    // Profile names and paths: never markup.
    fileProblemBox->setTextFormat(Qt::PlainText);
    fileProblemBox->setAttribute(Qt::WA_DeleteOnClose);
    fileProblemBox->setModal(false);
    fileProblemBox->open();
}

void MainWindow::updateProfilePill()
{
    if (!profilePill || !controller)
        return;
    const quorvex::ProfileManager* profiles = controller->profileManager();
    QString name = profiles ? profiles->activeProfileName() : QString();
    if (name.isEmpty())
        name = tr("None");
    // While a vehicle transmits no other profile may become active.
    const QString refusal = profiles ? profiles->switchRefusal() : QString();
    profilePill->setLabelValue(tr("Profile"), refusal.isEmpty() ? name : tr("%1 · locked").arg(name));
    profilePill->setToolTip(refusal.isEmpty() ? tr("Change profile") : refusal);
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
    const QString refusal = profiles->switchRefusal();
    if (!refusal.isEmpty()) {
        menu.addAction(refusal)->setEnabled(false);
        menu.addSeparator();
    }
    for (const quorvex::Profile& p : quorvex::ProfileManagerDialog::sortedByName(profiles->profiles())) {
        if (p.vehicleType != vehicleType)
            continue;
        // A name is the user's or a remote client's: '&' is no shortcut mark.
        QAction* action = menu.addAction(QString(p.name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setCheckable(true);
        action->setChecked(p.id == activeId);
        action->setData(p.id);
        action->setEnabled(refusal.isEmpty());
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
    } else if (!profiles->setActiveProfile(chosen->data().toString())) {
        // A transmission that started while the menu was open.
        if (const QString now = profiles->switchRefusal(); !now.isEmpty())
            velt::MessageBox::information(this, tr("Profile"), now, QDialogButtonBox::Ok);
    }
}
