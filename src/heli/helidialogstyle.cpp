#include "heli/helidialogstyle.h"

#include "profiles/buttonmapping.h"
#include "profiles/helicopterconfig.h"
#include "veltui/theme.h"
#include "views/dialoghelpers.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quorvex::helistyle {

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

QLabel* warningLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    // The status red stays the same in both themes.
    label->setStyleSheet(QStringLiteral("color:#E5262B;font-weight:600;"));
    label->hide();
    return label;
}

bool showChannelConflict(
    QLabel* label, const HelicopterConfig& settings, const ButtonMappings& mappings, HeliControl control)
{
    auto conflict = settings.channelConflict(control);
    if (!conflict)
        conflict = settings.mappingConflict(control, mappings);
    label->setText(conflict ? conflict->text() : QString());
    label->setVisible(conflict.has_value());
    return conflict.has_value();
}

QString valueBarStyle()
{
    return QStringLiteral("QProgressBar{background:#F3F5F8;border:1px solid #E6EAF0;border-radius:5px;}"
                          "QProgressBar::chunk{background:#0F1720;border-radius:5px;}");
}

QHBoxLayout* closingButtons(QDialog* dialog)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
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
