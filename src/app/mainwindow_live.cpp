// What the pages show of the controller's state. The controller's signals are
// wired to these in connectController(); each reads the state afresh.

#include "app/mainwindow.h"

#include "controller/quorvexcontroller.h"

#include <QLabel>

void MainWindow::onInputChanged()
{
    updatePitLimiterOverlay();
}

void MainWindow::onError(const QString&) { }

void MainWindow::onTelemetryReceived(const QByteArray&) { }

void MainWindow::onReceiverDataReceived(const QString&) { }

void MainWindow::onLinkStatisticsUpdated(const quorvex::LinkStatistics&) { }

void MainWindow::rebuildTelemetryDashboard() { }

void MainWindow::updateTelemetryDashboard() { }

void MainWindow::updateDeviceState() { }

void MainWindow::updateStatusPills() { }

// A band across the middle of the window while the pit limiter holds the
// throttle back.
void MainWindow::updatePitLimiterOverlay()
{
    if (!pitLimiterOverlay || !controller)
        return;
    const bool active = controller->isPitLimiterActive();
    if (active) {
        const int h = int(height() * 0.1);
        pitLimiterOverlay->setGeometry(0, (height() - h) / 2, width(), h);
        pitLimiterOverlay->raise();
    }
    pitLimiterOverlay->setVisible(active);
}
