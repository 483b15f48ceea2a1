#include "app/mainwindow.h"

#include "controller/quorvexcontroller.h"
#include "motion/motionsystemcontroller.h"
#include "motion/motionsystemwidget.h"
#include "motion/motionteststop.h"
#include "veltui/pageheader.h"

#include <QHBoxLayout>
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
    // While a platform test runs its Stop stays in the header on every page,
    // as the vehicle's does.
    header->actions->insertWidget(0, new quorvex::MotionTestStop(motionController, header));
    motionWidget = new quorvex::MotionSystemWidget(motionController);
    motionWidget->setPortUser([this](const QString& port) { return portUser(port); });
    return scrollingPage(motionWidget);
}

// The device of this program that holds a serial port, as the motion page
// names it; empty for a port it does not hold.
QString MainWindow::portUser(const QString& port) const
{
    // "ttyACM0" and "/dev/ttyACM0" name one port.
    const auto same = [](QString a, QString b) {
        const QString dev = QStringLiteral("/dev/");
        if (a.startsWith(dev))
            a.remove(0, dev.size());
        if (b.startsWith(dev))
            b.remove(0, dev.size());
        return !a.isEmpty() && a == b;
    };
    if (!controller)
        return {};
    if (controller->isSerialConnected() && same(port, controller->serialPortName()))
        return tr("the ZEL Transmitter");
    if (controller->isReceiverConnected() && same(port, controller->receiverPortName()))
        return tr("the ZEL Receiver");
    return {};
}

QString MainWindow::motionPanelTitle() const
{
    if (!motionWidget)
        return tr("ZEL Motion System");
    return tr("%1DOF ZEL Motion System").arg(motionWidget->platformDof());
}
