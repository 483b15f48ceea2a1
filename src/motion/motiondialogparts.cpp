#include "motion/motiondialogparts.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex::motiondialog {

QLabel* addNote(QVBoxLayout* column, const QString& text, const QString& styleSheet, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    note->setStyleSheet(styleSheet);
    column->addWidget(note);
    return note;
}

QPushButton* addCloseRow(QVBoxLayout* column, QDialog* dialog)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(QCoreApplication::translate("quorvex::motiondialog", "Close"), dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true); // what Enter presses away from a button
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    column->addLayout(row);
    return close;
}

} // namespace quorvex::motiondialog
