#include "veltui/pageheader.h"

#include "veltui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velt {

PageHeader::PageHeader(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 18, 8, 22);
    layout->setSpacing(20);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    back = new QPushButton(this);
    back->setProperty("back", true);
    back->setCursor(Qt::PointingHandCursor);
    back->hide();
    connect(back, &QPushButton::clicked, this, &PageHeader::backClicked);
    m_title = new QLabel(this);
    QFont titleFont = velt::font(28, 600);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(hex(tokens::ink)));
    column->addWidget(back, 0, Qt::AlignLeft);
    column->addWidget(m_title);

    actions = new QHBoxLayout;
    actions->setSpacing(10);
    layout->addLayout(column, 0);
    layout->addStretch(1);
    layout->addLayout(actions, 0);
    layout->setAlignment(actions, Qt::AlignBottom);
}

void PageHeader::setTitle(const QString& text)
{
    m_title->setText(text);
}

QString PageHeader::title() const
{
    return m_title->text();
}

void PageHeader::setBackText(const QString& text)
{
    back->setText(text.isEmpty() ? QString() : QStringLiteral("←  ") + text);
    back->setVisible(!text.isEmpty());
}

} // namespace velt
