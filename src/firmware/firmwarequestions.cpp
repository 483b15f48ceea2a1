#include "firmware/firmwarequestions.h"

#include "veltui/messagebox.h"

#include <QCoreApplication>

namespace quorvex::firmwarequestions {

bool ask(QWidget* parent, const QString& title, const QString& text, bool yesByDefault)
{
    velt::MessageBox box(
        velt::MessageBox::Question, title, text, QDialogButtonBox::Yes | QDialogButtonBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(yesByDefault ? QDialogButtonBox::Yes : QDialogButtonBox::No);
    return box.exec() == QDialogButtonBox::Yes;
}

bool installOlder(QWidget* parent, const QString& device, const QString& running, const QString& offered)
{
    return ask(parent, QCoreApplication::translate("FirmwareQuestions", "Older firmware"),
        QCoreApplication::translate("FirmwareQuestions", "The %1 runs %2, newer than %3. Install %3 anyway?")
            .arg(device, running, offered),
        false);
}

} // namespace quorvex::firmwarequestions
