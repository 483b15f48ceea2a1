// Linked into every test that builds the main window: its remote-control API
// listens on a free port and starts no mDNS responder, since other test runs
// and programs on this machine use the real ones.

#include "app/mainwindow.h"

namespace {

const bool freeApiPorts = [] {
    MainWindow::setApiPort(0);
    MainWindow::setMdnsPort(0);
    return true;
}();

} // namespace
