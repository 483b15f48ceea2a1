#include "app/mainwindow.h"

#include "motion/motionsystemcontroller.h"
#include "motion/motionsystemwidget.h"

#include <QScrollArea>

// The motion platform's link lives as long as the window; its page works it
// and holds the platform's degrees of freedom.
QWidget* MainWindow::buildMotionPanelPage()
{
    motionController = new quorvex::MotionSystemController(this);
    connect(motionController, &quorvex::MotionSystemController::connectedChanged, this,
        &MainWindow::updateStatusPills);
    connect(motionController, &quorvex::MotionSystemController::controllerStateChanged, this,
        &MainWindow::updateStatusPills);
    motionWidget = new quorvex::MotionSystemWidget(motionController);
    return scrollingPage(motionWidget);
}

QString MainWindow::motionPanelTitle() const
{
    if (!motionWidget)
        return tr("ZEL Motion System");
    return tr("%1DOF ZEL Motion System").arg(motionWidget->platformDof());
}
