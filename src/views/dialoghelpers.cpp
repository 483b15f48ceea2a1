#include "views/dialoghelpers.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace quorvex {

QFrame* makeCard(QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    card->setProperty("dlgCard", true);
    return card;
}

QLabel* makeHeading(const QString& text, QWidget* parent)
{
    auto* heading = new QLabel(text, parent);
    heading->setProperty("role", QStringLiteral("h2"));
    return heading;
}

QPushButton* makeInfoButton(QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("i"), parent);
    button->setProperty("iconRound", true);
    button->setFixedSize(24, 24);
    // Smaller than the kit's 32 px round buttons, which the global sheet fixes.
    button->setStyleSheet(QStringLiteral("min-width:24px;max-width:24px;min-height:24px;max-height:24px;"
                                         "border-radius:12px;font-size:9pt;font-weight:600;"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* makeNoteLabel(const QString& text, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt;"));
    return note;
}

} // namespace quorvex
