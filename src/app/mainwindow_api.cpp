// The remote-control API server's place in the window's life: created right
// after the controller, started once the window is built, stopped first when
// the window goes.

#include "app/mainwindow.h"

#include "api/mdnsresponder.h"
#include "api/websocketserver.h"
#include "api/wsaxishandler.h"
#include "api/wsbuttonhandler.h"
#include "api/wscalibrationhandler.h"
#include "api/wsdevicehandler.h"
#include "api/wsescpresethandler.h"
#include "api/wsfirmwarehandler.h"
#include "api/wshelicopterhandler.h"
#include "api/wsinputhandler.h"
#include "api/wsledhandler.h"
#include "api/wsprofilehandler.h"
#include "api/wsreceiverhandler.h"
#include "api/wssocupdatehandler.h"
#include "api/wstelemetryhandler.h"
#include "api/wstransmissionhandler.h"
#include "app/webstatusdialog.h"
#include "veltui/pill.h"

using namespace quorvex;

namespace {

quint16 configuredMdnsPort = MdnsResponder::kDefaultPort;

template<typename Handler>
void addHandler(WebSocketServer* server, QuorvexController* controller)
{
    server->registerHandler(new Handler(controller, server));
}

} // namespace

quint16 MainWindow::mdnsPort()
{
    return configuredMdnsPort;
}

void MainWindow::setMdnsPort(quint16 port)
{
    configuredMdnsPort = port;
}

void MainWindow::createApiServer()
{
    server = new WebSocketServer(controller, this);
    server->setMdnsPort(mdnsPort());
}

void MainWindow::startApiServer()
{
    addHandler<WsDeviceHandler>(server, controller);
    addHandler<WsTransmissionHandler>(server, controller);
    addHandler<WsInputHandler>(server, controller);
    addHandler<WsAxisHandler>(server, controller);
    addHandler<WsButtonHandler>(server, controller);
    addHandler<WsProfileHandler>(server, controller);
    addHandler<WsEscPresetHandler>(server, controller);
    addHandler<WsFirmwareHandler>(server, controller);
    addHandler<WsSocUpdateHandler>(server, controller);
    addHandler<WsCalibrationHandler>(server, controller);
    addHandler<WsLedHandler>(server, controller);
    addHandler<WsHelicopterHandler>(server, controller);
    addHandler<WsTelemetryHandler>(server, controller);
    addHandler<WsReceiverHandler>(server, controller);

    // A port taken by another program is logged by the server and shows as
    // "Offline"; the window works without the API.
    server->start(apiPort());
    updateWebStatus();
    connect(server, &WebSocketServer::clientCountChanged, this, &MainWindow::updateWebStatus);
    if (webPill)
        connect(webPill, &velt::Pill::clicked, this, &MainWindow::onWebStatusClicked);
}

void MainWindow::stopApiServer()
{
    if (!server)
        return;
    // Stopping announces the last client count; this window is going.
    disconnect(server, nullptr, this, nullptr);
    server->stop();
}

void MainWindow::updateWebStatus()
{
    if (server)
        setWebStatus(server->isListening(), server->clientCount());
    else
        setWebStatus(false, 0);
}

void MainWindow::onWebStatusClicked()
{
    WebStatusDialog dialog(server, this);
    dialog.exec();
}
