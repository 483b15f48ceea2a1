// The builders of the page stack, one per page.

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

// A page that scrolls vertically when the window is lower than its content.
QScrollArea* scrollingPage(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

QWidget* MainWindow::buildDashboardPage()
{
    return unavailablePage(tr("Products"), tr("The product overview is not available in this version."));
}

QWidget* MainWindow::buildInfoPage()
{
    return unavailablePage(tr("About"), tr("The information page is not available in this version."));
}

QWidget* MainWindow::buildVehicleChooserPage()
{
    return unavailablePage(tr("Vehicles"), tr("Choosing a vehicle is not available in this version."));
}

// The helicopter set-up page sits in a scroll area of its own.
QWidget* MainWindow::buildHelicopterPage()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(
        unavailablePage(tr("RC helicopter"), tr("Helicopter mode is not available in this version.")));
    return scrollingPage(content);
}

QWidget* MainWindow::buildMotionChooserPage()
{
    return unavailablePage(tr("Motion platforms"), tr("Motion platforms are not available in this version."));
}

QWidget* MainWindow::buildMotionPanelPage()
{
    return scrollingPage(
        unavailablePage(tr("Motion platform"), tr("Motion platforms are not available in this version.")));
}
