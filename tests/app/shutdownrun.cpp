// The program as its users start it, for tst_shutdown to end with a signal:
// virtual game controllers (a wheel, pedals, a shifter and a joystick that
// also serves as a wheel with its own pedals), the serial port named by
// VELT_TEST_TRANSMITTER_PORT as the only one attached, the remote API on a
// free port without an mDNS responder, nothing fetched from outside this
// machine. With VELT_TEST_HELI_JOYSTICK set, the controller of that name is
// connected as the helicopter's joystick once the transmitter is, as the
// user would on the helicopter page.

#include "app/mainwindow.h"
#include "app/program.h"
#include "controller/quorvexcontroller.h"
#include "link/quorvexserialport.h"
#include "platform/virtualgamecontrollerbackend.h"

#include <QApplication>
#include <QSettings>
#include <QTimer>

namespace {

void connectHeliJoystickOnceReady()
{
    const QString name = qEnvironmentVariable("VELT_TEST_HELI_JOYSTICK");
    if (name.isEmpty())
        return;
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* controller = window->findChild<quorvex::QuorvexController*>();
            if (!controller || !controller->isSerialConnected())
                continue;
            for (const quorvex::InputDeviceInfo& device : controller->availableInputDevices()) {
                if (device.productName == name) {
                    controller->connectHeliJoystick(device.index);
                    poll->deleteLater();
                    return;
                }
            }
        }
    });
    poll->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(connectHeliJoystickOnceReady)

} // namespace

int main(int argc, char* argv[])
{
    MainWindow::setApiPort(0);
    MainWindow::setMdnsPort(0);
    auto controllers = std::make_shared<quorvex::VirtualGameControllerBackend>();
    controllers->plugStandardSet();
    quorvex::VirtualControllerSpec joystick;
    joystick.instanceName = QStringLiteral("Virtual Wheel With Pedals"); // every axis centred
    controllers->plug(joystick);
    quorvex::GameControllerBackend::setCurrent(controllers);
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
