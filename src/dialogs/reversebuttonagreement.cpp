#include "dialogs/reversebuttonagreement.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/dialoghelp.h"

namespace quorvex {

void ReverseButtonAgreement::reset(const AxisSettings& drive, const ButtonMappings& mappings)
{
    agreedDrive = drive;
    agreedMappings = mappings;
}

bool ReverseButtonAgreement::ask(QWidget* parent, const QuorvexController* controller,
    const AxisSettings& drive, const ButtonMappings& mappings, const QString& question)
{
    if (!controller)
        return true;
    const QList<ButtonMapping> jobs =
        controller->newReverseButtonJobs(agreedDrive, agreedMappings, drive, mappings);
    if (jobs.isEmpty())
        return true;
    if (!askButtonAlreadyUsed(parent,
            question.arg(QuorvexController::inputCodeName(drive.reverseButtonIndex),
                QuorvexController::mappingJobs(jobs))))
        return false;
    reset(drive, mappings);
    return true;
}

} // namespace quorvex
