// The motion platform's page and the window's hooks into it.

#include "app/mainwindow.h"

#include "veltui/card.h"
#include "veltui/kithelpers.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A page this version does not offer yet: one card that says so.
QWidget* unavailablePage(const QString& title, const QString& text)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 4, 0, 0);
    auto* card = new velt::Card(page);
    card->body()->addLayout(velt::sectionHeader(title, text));
    layout->addWidget(card);
    layout->addStretch(1);
    return page;
}

} // namespace

QScrollArea* MainWindow::scrollingPage(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

