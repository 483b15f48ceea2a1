// The motion platform's page and the window's hooks into it.

#include "app/mainwindow.h"

#include "motion/motionsystemcontroller.h"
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

// The motion platform's link lives as long as the window; the page shows it.
QWidget* MainWindow::buildMotionPanelPage()
{
    motionController = new quorvex::MotionSystemController(this);
    connect(motionController, &quorvex::MotionSystemController::connectedChanged, this,
        &MainWindow::updateStatusPills);
    connect(motionController, &quorvex::MotionSystemController::controllerStateChanged, this,
        &MainWindow::updateStatusPills);
    return scrollingPage(unavailablePage(
        tr("Motion platform"), tr("The motion platform page is not available in this version.")));
}

// The setup guide; it opens by itself once, after the first acceptance of
// the terms on the way to the car page.
void MainWindow::onOpenOnboarding() { }
