// What keeps Configure Buttons from losing a mapping being made or applying
// a list the controller would not take: Enter adds what is being made or
// nothing, Apply says what is not added yet, and the faults of a channel or
// of the list are shown before Add and Apply. A mapping that would give the
// reverse toggle's button a second job is asked about first.

#include "dialogs/buttonconfigdialog.h"

#include "controller/quorvexcontroller.h"
#include "veltui/messagebox.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace quorvex {

void ButtonConfigDialog::keyPressEvent(QKeyEvent* event)
{
    // Return is the mapping being made's, wherever the focus is (its fields,
    // the list, an empty spot): it is added when complete and never closes
    // the dialog over it. These are the keys that would press the default
    // button.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain =
        !event->modifiers() || ((event->modifiers() & Qt::KeypadModifier) && event->key() == Qt::Key_Enter);
    QWidget* at = focusWidget();
    if (enter && plain && ((at && behaviourGroup->isAncestorOf(at)) || mappingPending())) {
        if (mappingComplete())
            onAddMapping();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ButtonConfigDialog::mappingComplete() const
{
    return !capturedCodes.isEmpty() && !nameEdit->text().trimmed().isEmpty();
}

ButtonMapping ButtonConfigDialog::formMapping() const
{
    ButtonMapping mapping = behaviour();
    mapping.name = nameEdit->text().trimmed();
    if (!capturedCodes.isEmpty()) {
        mapping.buttonIndex = capturedCodes.first();
        mapping.extraButtons = capturedCodes.mid(1);
    }
    return mapping;
}

bool ButtonConfigDialog::mappingPending() const
{
    if (editingIndex >= 0)
        return formMapping() != loadedForm;
    return !capturedCodes.isEmpty() || !nameEdit->text().trimmed().isEmpty();
}

QString ButtonConfigDialog::mappingTitle(qsizetype row) const
{
    const QString name = editedMappings.mappings.at(row).name;
    return name.isEmpty() ? tr("Mapping %1").arg(row + 1) : QStringLiteral("\u201C%1\u201D").arg(name);
}

QString ButtonConfigDialog::pendingText() const
{
    if (editingIndex >= 0) {
        return tr("The changes to %1 are not saved in the list yet. Press Update Mapping to keep them, or "
                  "Reset / Capture Another to drop them.")
            .arg(mappingTitle(editingIndex));
    }
    const QString name = nameEdit->text().trimmed();
    const QString inputs = capturedCodes.isEmpty() ? QString() : mappingInputsLabel(formMapping());
    QString what;
    if (name.isEmpty())
        what = inputs;
    else if (inputs.isEmpty())
        what = QStringLiteral("\u201C%1\u201D").arg(name);
    else
        what = QStringLiteral("\u201C%1\u201D (%2)").arg(name, inputs);
    QString text = tr("The mapping being made, %1, is not added yet.").arg(what);
    if (name.isEmpty())
        text += QLatin1Char(' ') + tr("It still needs an action name.");
    else if (inputs.isEmpty())
        text += QLatin1Char(' ') + tr("It still needs an input: press a button, hat or stick.");
    return text + QLatin1Char(' ')
        + tr("Press Add Mapping to add it, or Reset / Capture Another to drop it.");
}

QString ButtonConfigDialog::formRefusal(const ButtonMapping& mapping) const
{
    if (controller) {
        if (const QString why = controller->mappingChannelFault(mapping.channel); !why.isEmpty())
            return why;
    }
    // An Add onto a mapping's inputs replaces that mapping; an Update onto
    // another's would leave two on one set of inputs.
    if (editingIndex >= 0) {
        const qsizetype other = editedMappings.indexWithInputs(mapping, editingIndex);
        if (other >= 0) {
            return tr("%1 already acts on %2, and a set of inputs takes one mapping. Capture other inputs, "
                      "or remove %1 first.")
                .arg(mappingTitle(other), mappingInputsLabel(mapping));
        }
    }
    return QString();
}

void ButtonConfigDialog::updateChannelWarning()
{
    const QString why =
        controller ? controller->mappingChannelFault(channelCombo->currentData().toInt()) : QString();
    channelWarning->setText(why);
    channelWarning->setVisible(!why.isEmpty());
}

void ButtonConfigDialog::updateListWarning()
{
    const QString why = controller ? controller->buttonMappingsFault(editedMappings) : QString();
    listWarning->setText(why);
    listWarning->setVisible(!why.isEmpty());
}

void ButtonConfigDialog::onApply()
{
    // Nothing being made is dropped without a word, and nothing is accepted
    // that the controller would refuse after the dialog has gone.
    if (mappingPending()) {
        velt::MessageBox::warning(this, tr("Mapping Not Added"), pendingText());
        return;
    }
    if (controller) {
        if (const QString why = controller->buttonMappingsFault(editedMappings); !why.isEmpty()) {
            velt::MessageBox::warning(this, tr("Mappings Not Applied"), why);
            return;
        }
    }
    // The reverse toggle may have moved elsewhere meanwhile (the API).
    if (!reverseButtonAgreed(editedMappings))
        return;
    accept();
}

bool ButtonConfigDialog::reverseButtonAgreed(const ButtonMappings& next)
{
    return reverseAgreement.ask(this, controller, controller ? controller->axisSettings() : AxisSettings(),
        next,
        tr("The wheel base's %1 already toggles reverse in Drive Settings. Map %2 to it as well? Each press "
           "then does both."));
}

} // namespace quorvex
