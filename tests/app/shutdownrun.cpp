// The program as its users start it, for tst_shutdown to end with a signal:
// virtual game controllers (a wheel, pedals and a shifter), the serial port
// named by VELT_TEST_TRANSMITTER_PORT as the only one attached, the remote
// API on a free port without an mDNS responder, nothing fetched from
// outside this machine.

#include "app/mainwindow.h"
#include "app/program.h"
#include "link/quorvexserialport.h"
#include "platform/gamecontrollerbackend.h"

#include <QCoreApplication>
#include <QSettings>

int main(int argc, char* argv[])
{
    MainWindow::setApiPort(0);
    MainWindow::setMdnsPort(0);
    quorvex::GameControllerBackend::setCurrent(
        quorvex::GameControllerBackend::createNamed(QStringLiteral("virtual")));
    const QString port = qEnvironmentVariable("VELT_TEST_TRANSMITTER_PORT");
    quorvex::QuorvexSerialPort::setPortLister([port] {
        quorvex::SerialPortEntry entry;
        entry.portName = port;
        return QList<quorvex::SerialPortEntry> {entry};
    });
    QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
    QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt"));
    QSettings settings;
    settings.setValue(QStringLiteral("firmware/releaseBaseUrl"), QStringLiteral("http://127.0.0.1:9/"));
    settings.setValue(QStringLiteral("map/tileBaseUrl"), QStringLiteral("http://127.0.0.1:9/"));
    settings.sync();
    return quorvex::runProgram(argc, argv);
}
