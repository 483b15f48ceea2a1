#include "dialogs/profilebinding.h"

#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"
#include "veltui/messagebox.h"

#include <QDialog>
#include <QTimer>

namespace quorvex {

ProfileBinding::ProfileBinding(QDialog* dialog_, QuorvexController* controller)
    : QObject(dialog_),
      dialog(dialog_),
      profileId(controller->profileManager()->activeProfileId()),
      profileName(controller->profileManager()->activeProfileName())
{
    setObjectName(QStringLiteral("profileBinding"));
    ProfileManager* profiles = controller->profileManager();
    connect(profiles, &ProfileManager::activeProfileChanged, this, [this, profiles](const QString& id) {
        if (id == profileId || m_lost)
            return;
        replacedBy = profiles->activeProfileName();
        closeDialog();
    });
}

ProfileBinding* ProfileBinding::bind(QDialog* dialog, QuorvexController* controller)
{
    if (auto* existing = dialog->findChild<ProfileBinding*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new ProfileBinding(dialog, controller);
}

bool ProfileBinding::lost(const QDialog* dialog)
{
    const auto* binding = dialog->findChild<ProfileBinding*>(QString(), Qt::FindDirectChildrenOnly);
    return binding && binding->m_lost;
}

void ProfileBinding::closeDialog()
{
    m_lost = true;
    // What the dialog started ends first, before a box below or the one
    // that says why runs an event loop: a detection's tick would write
    // through the controller into the profile now active.
    for (QTimer* timer : dialog->findChildren<QTimer*>())
        timer->stop();
    // Boxes and prompts the dialog has open go next: their answers would
    // act on the dialog's old profile.
    for (QDialog* open : dialog->findChildren<QDialog*>()) {
        if (open->isVisible())
            open->reject();
    }
    dialog->reject();
}

int ProfileBinding::exec(QDialog& dialog, QuorvexController* controller, Purpose purpose)
{
    ProfileBinding* binding = bind(&dialog, controller);
    const int result = dialog.exec();
    if (!binding->m_lost)
        return result;
    const QString text = purpose == Purpose::Start
        ? tr("The active profile changed from “%1” to “%2” while %3 was open, so transmission did not "
             "start.")
        : tr("The active profile changed from “%1” to “%2” while %3 was open, so it closed without saving "
             "anything. Open it again to edit “%2”.");
    velt::MessageBox box(velt::MessageBox::Information, dialog.windowTitle(),
        text.arg(binding->profileName, binding->replacedBy, dialog.windowTitle()), QDialogButtonBox::Ok,
        dialog.parentWidget());
    // Profile names are the user's or a remote client's: never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return QDialog::Rejected;
}

} // namespace quorvex
