#pragma once

#include "platform/lanaddress.h"

#include <QDialog>

#include <functional>

class QLabel;

namespace quorvex {

class WebSocketServer;

// Tells the user how a phone reaches the remote API: this computer's LAN
// address in large type, a QR code of "ws://<address>:<port>", a button that
// copies the address and short steps for the mobile app. Run modally.
class WebStatusDialog : public QDialog {
    Q_OBJECT

public:
    WebStatusDialog(WebSocketServer* server, QWidget* parent = nullptr);

    // The address shown, chosen when the dialog is built, and the API's
    // address the QR code holds.
    QString address() const { return m_address; }
    // Empty while the server is not listening.
    QString webSocketUrl() const { return m_url; }

    // The network interfaces the address is chosen from; tests give their
    // own list, an empty function goes back to the system's.
    using InterfaceLister = std::function<QList<LanAddress::Interface>()>;
    static void setInterfaceLister(InterfaceLister lister);

private:
    WebSocketServer* server;
    QString m_address;
    QString m_url;
    QLabel* qrLabel = nullptr;
    QLabel* addressLabel = nullptr;
    QLabel* offlineLabel = nullptr;

    QString offlineText() const;
};

} // namespace quorvex
