#include "dialogs/dialoghelp.h"

#include <QMessageBox>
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
                       "QPushButton:hover { background: #E6EAF0; color: #0F1720; }"));
    return button;
}

void showHelpBox(QWidget* parent, const QString& title, const QString& richText)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setIcon(QMessageBox::Information);
    box.setTextFormat(Qt::RichText);
    box.setText(richText);
    box.setStyleSheet(QStringLiteral(
        "QMessageBox { background: #F3F5F8; color: #0F1720; }"
        "QMessageBox QLabel { color: #0F1720; }"
        "QMessageBox QPushButton { background: #E6EAF0; color: #0F1720; border: none; border-radius: 4px; "
        "padding: 8px 24px; font-weight: bold; }"
        "QMessageBox QPushButton:hover { background: #CFD6DF; }"));
    box.exec();
}

} // namespace quorvex
