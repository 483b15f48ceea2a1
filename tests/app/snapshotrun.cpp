// The program as its users start it, for tst_snapshots and tst_secondcopy
// to run as a child process: the snapshot run's waits cut to a twentieth, no
// real game controllers or serial ports, and the remote API without an mDNS
// responder on the port VELT_TEST_API_PORT names (else on a free one).

#include "app/mainwindow.h"
#include "app/program.h"
#include "app/windowtiming.h"
#include "link/quorvexserialport.h"
#include "platform/virtualgamecontrollerbackend.h"

#include <QCoreApplication>
#include <QSettings>

#include <memory>

int main(int argc, char* argv[])
{
    quorvex::WindowTiming timing;
    timing.snapshotTimeScale = 0.05;
    quorvex::WindowTiming::setCurrent(timing);
    MainWindow::setApiPort(quint16(qEnvironmentVariableIntValue("VELT_TEST_API_PORT")));
    MainWindow::setMdnsPort(0);
    quorvex::GameControllerBackend::setCurrent(std::make_shared<quorvex::VirtualGameControllerBackend>());
    quorvex::QuorvexSerialPort::setPortLister([] { return QList<quorvex::SerialPortEntry>(); });
    // Release checks and map tiles stay on this machine: a closed loopback
    // port answers at once, and no name is looked up.
    QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
    QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt"));
    QSettings settings;
    settings.setValue(QStringLiteral("firmware/releaseBaseUrl"), QStringLiteral("http://127.0.0.1:9/"));
    settings.setValue(QStringLiteral("map/tileBaseUrl"), QStringLiteral("http://127.0.0.1:9/"));
    settings.sync();
    return quorvex::runProgram(argc, argv);
}
