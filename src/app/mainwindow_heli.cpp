// The helicopter page's place in the window: page 4 of the stack.

#include "app/mainwindow.h"

#include "heli/helicoptersetupwidget.h"

#include <QScrollArea>
#include <QVBoxLayout>

// The page widget is made without a parent; the scroll area's content adopts
// it. It talks to the window's controller itself.
QWidget* MainWindow::buildHelicopterPage()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 0, 8, 0);
    heliPage = new quorvex::HelicopterSetupWidget(controller);
    layout->addWidget(heliPage);
    return scrollingPage(content);
}

void MainWindow::refreshHelicopterPage()
{
    if (heliPage)
        heliPage->refreshAll();
}
