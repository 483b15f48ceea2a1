#include "heli/helidialogstyle.h"

#include "views/dialoghelpers.h"

#include <QLabel>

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

QString valueBarStyle()
{
    return QStringLiteral("QProgressBar{background:#F3F5F8;border:1px solid #E6EAF0;border-radius:5px;}"
                          "QProgressBar::chunk{background:#0F1720;border-radius:5px;}");
}

QString buttonBoxStyle()
{
    return QStringLiteral("QPushButton{background:#E6EAF0;color:#0F1720;border:1px solid #E6EAF0;"
                          "border-radius:6px;padding:6px 14px;}QPushButton:hover{border-color:#0F1720;}");
}

} // namespace quorvex::helistyle
