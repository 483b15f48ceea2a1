#include "veltui/nameprompt.h"

#include "veltui/messagebox.h"

namespace velt {

QString askName(QWidget* parent, const QString& title, const QString& label, const QString& offered,
    const NameCheck& check, bool* ok)
{
    QString name = offered;
    for (;;) {
        bool accepted = false;
        name = MessageBox::getText(parent, title, label, name, &accepted);
        if (ok)
            *ok = accepted;
        if (!accepted)
            return QString();
        const QString problem = check ? check(name) : QString();
        if (problem.isEmpty())
            return name;
        MessageBox box(MessageBox::Warning, title, problem, QDialogButtonBox::Ok, parent);
        // Names come from users: never markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

} // namespace velt
