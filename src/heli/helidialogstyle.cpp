/*
 * Builds the labels, bar style and closing row that the helicopter dialogs share, and puts channel
 * conflicts on a label. Widgets are created as children of the parent or dialog passed in, so Qt
 * deletes them with it. showChannelConflict and revealOnOpen meet in the label's hidden flag: the
 * first sets it, and an event filter installed by the second reads it as the dialog opens. The
 * conflict must therefore be worked out before the dialog is shown.
 */
#include "heli/helidialogstyle.h"

#include "profiles/buttonmapping.h"
#include "profiles/helicopterconfig.h"
#include "veltui/theme.h"
#include "views/dialoghelpers.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace quorvex::helistyle {

namespace {

// Watches a dialog's opening for one label of it: only the opening, so a
// later return to the dialog leaves its scroll and focus where they are.
class OpenWatcher : public QObject {
public:
    // The label is the parent, so the watcher is deleted with it and never holds a dead label
    // pointer. The control has to live at least until the dialog has opened.
    OpenWatcher(QDialog* dialog, QLabel* label, QWidget* control)
        : QObject(label), label(label), control(control)
    {
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::WindowActivate)
            return false;
        // isHidden() reads the label's own flag, whether or not its ancestors are on screen yet.
        if (!label->isHidden()) {
            if (type == QEvent::Show)
                control->setFocus(Qt::OtherFocusReason);
            // The scroll area follows the focus as the window activates; the
            // label comes into view after that, below its control.
            QTimer::singleShot(0, label, [l = label] {
                // Climbs to the nearest enclosing scroll area; a label outside one is left alone.
                // Having the label as the timer's context cancels the call if it is deleted first.
                for (QWidget* w = l->parentWidget(); w; w = w->parentWidget()) {
                    if (auto* area = qobject_cast<QScrollArea*>(w)) {
                        area->ensureWidgetVisible(l, 0, 8);
                        return;
                    }
                }
            });
        }
        // Active, the dialog has opened.
        if (type == QEvent::WindowActivate)
            watched->removeEventFilter(this);
        // False lets the dialog handle the event as usual.
        return false;
    }

private:
    QLabel* label;
    QWidget* control;
};

} // namespace

QLabel* hintLabel(const QString& text, QWidget* parent)
{
    return makeNoteLabel(text, parent);
}

QLabel* textLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color:#0F1720;"));
    return label;
}

QLabel* valueLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color:#5B6675;font-family:'Geist Mono';min-width:44px;"));
    return label;
}

QLabel* monoLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color:#5B6675;font-family:'Geist Mono';"));
    return label;
}

bool showChannelConflict(
    QLabel* label, const HelicopterConfig& settings, const ButtonMappings& mappings, HeliControl control)
{
    auto conflict = settings.channelConflict(control);
    // Button mappings are asked only when the settings give no conflict, so one message shows at a
    // time.
    if (!conflict)
        conflict = settings.mappingConflict(control, mappings);
    label->setText(conflict ? conflict->text() : QString());
    label->setVisible(conflict.has_value());
    return conflict.has_value();
}

void revealOnOpen(QDialog* dialog, QLabel* label, QWidget* control)
{
    // Not a leak: the watcher belongs to the label. Install it before the dialog is shown, or the
    // Show event is missed.
    new OpenWatcher(dialog, label, control);
}

QString valueBarStyle()
{
    return QStringLiteral("QProgressBar{background:#F3F5F8;border:1px solid #E6EAF0;border-radius:5px;}"
                          "QProgressBar::chunk{background:#0F1720;border-radius:5px;}");
}

QHBoxLayout* closingButtons(QDialog* dialog)
{
    // The layout has no parent yet; the caller must add it to the dialog's layout. The buttons
    // already belong to the dialog.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // A free function has no tr(), so the translation context is spelled out.
    auto* cancel = new QPushButton(QCoreApplication::translate("quorvex::helistyle", "Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    cancel->setCursor(Qt::PointingHandCursor);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancel);
    auto* apply = new QPushButton(QCoreApplication::translate("quorvex::helistyle", "Apply"), dialog);
    apply->setObjectName(QStringLiteral("applyBtn"));
    apply->setDefault(true); // what Enter presses away from a button
    apply->setCursor(Qt::PointingHandCursor);
    velt::setPropertyAndRepolish(apply, "primary", true);
    QObject::connect(apply, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(apply);
    return row;
}

} // namespace quorvex::helistyle
