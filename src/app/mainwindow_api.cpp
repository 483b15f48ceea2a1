// The remote-control API server's place in the window's life: created right
// after the controller, started once the window is built, stopped first when
// the window goes.

#include "app/mainwindow.h"

void MainWindow::createApiServer() { }

void MainWindow::startApiServer() { }

void MainWindow::stopApiServer() { }
