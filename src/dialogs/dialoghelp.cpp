#include "dialogs/dialoghelp.h"

#include "veltui/messagebox.h"

#include <QLabel>
#include <QPushButton>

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

} // namespace quorvex
