#include "dialogs/dialoghelp.h"

#include "veltui/messagebox.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace quorvex {

QPushButton* makeHelpButton(const QString& toolTip, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("?"), parent);
    button->setFixedSize(20, 20);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: #5B6675; border: 1px solid #E6EAF0; "
                       "border-radius: 10px; font-weight: bold; font-size: 10pt; padding: 0px; "
                       "min-width: 20px; max-width: 20px; min-height: 20px; max-height: 20px; }"
                       "QPushButton:hover { background: #E6EAF0; color: #0F1720; }"
                       "QPushButton:focus { border-color: #4CC2FF; color: #0B7FD0; }"));
    return button;
}

QLabel* makeWarningLabel(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // The status red stays the same in both themes.
    label->setStyleSheet(QStringLiteral("color: #E5262B; font-weight: 600;"));
    label->hide();
    return label;
}

void showHelpBox(QWidget* parent, const QString& title, const QString& richText)
{
    velt::MessageBox box(velt::MessageBox::Information, title, richText, QDialogButtonBox::Ok, parent);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

bool askButtonAlreadyUsed(QWidget* parent, const QString& text)
{
    const auto answer = velt::MessageBox::question(parent,
        QCoreApplication::translate("quorvex::DialogHelp", "Button Already Used"), text,
        QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No);
    return answer == QDialogButtonBox::Yes;
}

void commitTypedNumbers(QWidget* dialog)
{
    for (QAbstractSpinBox* box : dialog->findChildren<QAbstractSpinBox*>())
        box->interpretText();
}

void dropTypedNumbers(QWidget* dialog)
{
    // Setting a box to its own value shows it again and leaves nothing to
    // take in.
    for (QSpinBox* box : dialog->findChildren<QSpinBox*>())
        box->setValue(box->value());
    for (QDoubleSpinBox* box : dialog->findChildren<QDoubleSpinBox*>())
        box->setValue(box->value());
}

} // namespace quorvex
