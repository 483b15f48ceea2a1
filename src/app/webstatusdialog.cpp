/*
 * Builds a dialog that gives a phone the address of this computer's WebSocket server, as text and
 * as a QR code. The constructor does nearly all the work: it picks a LAN address, asks the server
 * whether it listens, creates both the connection widgets and the offline message, and shows one
 * or the other. That choice is made once, so a server that starts or stops later does not change
 * an open dialog. The interface list comes from a function shared by the whole process, which has
 * to be set before a dialog is built to affect it.
 */
#include "app/webstatusdialog.h"

#include "api/websocketserver.h"
#include "motion/qrpixmap.h"
#include "veltui/dialogchrome.h"
#include "veltui/kithelpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex {

namespace {

constexpr int kQrTargetPx = 180;
const char* const kInk = "#0F1720";
const char* const kInk2 = "#5B6675";

// Returns a reference to the one shared function, so that setInterfaceLister can assign to it; it
// is created empty at first use.
WebStatusDialog::InterfaceLister& interfaceLister()
{
    static WebStatusDialog::InterfaceLister lister;
    return lister;
}

QList<LanAddress::Interface> interfaces()
{
    const WebStatusDialog::InterfaceLister& lister = interfaceLister();
    // An empty std::function throws when called, hence the test before the call.
    return lister ? lister() : LanAddress::systemInterfaces();
}

} // namespace

WebStatusDialog::WebStatusDialog(WebSocketServer* server_, QWidget* parent) : QDialog(parent), server(server_)
{
    setWindowTitle(tr("Connect from Mobile Device"));
    setMinimumWidth(400);

    // Chosen even when the server is offline: address() then still returns it, while the URL stays
    // empty.
    m_address = LanAddress::chooseText(interfaces());
    // The server may be null. The later uses of it depend on this flag or, in offlineText, on a
    // null test of their own.
    const bool listening = server && server->isListening();
    // Without a listening server there is nothing to reach: no address to
    // give out and no code to scan.
    if (listening)
        m_url = QStringLiteral("ws://%1:%2").arg(m_address).arg(server->port());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    // The dialog chrome shows the title.
    auto* title = new QLabel(tr("Connect from Mobile Device"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setStyleSheet(
        QStringLiteral("font-size: 14pt; font-weight: bold; color: %1;").arg(QLatin1String(kInk)));
    title->setAlignment(Qt::AlignCenter);
    // A hidden widget takes no room in the layout but can still be found by its object name.
    title->hide();
    layout->addWidget(title);

    qrLabel = new QLabel(this);
    qrLabel->setObjectName(QStringLiteral("qrLabel"));
    qrLabel->setAlignment(Qt::AlignCenter);
    qrLabel->setStyleSheet(QStringLiteral("background: white; border-radius: 8px;"));
    // A null picture means either that the server is offline, where the label is hidden anyway, or
    // that no code could be made for the URL, where the text below takes its place.
    const QPixmap image = listening ? makeQrPixmap(m_url, kQrTargetPx, kQrQuietModules) : QPixmap();
    if (image.isNull())
        qrLabel->setText(tr("QR Code unavailable"));
    else {
        // Never scaled or squeezed: a scanner needs every module and the
        // quiet zone.
        qrLabel->setPixmap(image);
        qrLabel->setFixedSize(image.size());
    }
    layout->addWidget(qrLabel, 0, Qt::AlignCenter);
    qrLabel->setVisible(listening);

    offlineLabel = new QLabel(offlineText(), this);
    offlineLabel->setObjectName(QStringLiteral("offlineLabel"));
    // The text can contain the server's error message, which must be shown as it is and not read
    // as markup.
    offlineLabel->setTextFormat(Qt::PlainText);
    offlineLabel->setWordWrap(true);
    offlineLabel->setAlignment(Qt::AlignCenter);
    offlineLabel->setStyleSheet(QStringLiteral("font-size: 11pt; color: #B42318; padding: 8px;"));
    offlineLabel->setVisible(!listening);
    layout->addWidget(offlineLabel);

    addressLabel = new QLabel(m_address, this);
    addressLabel->setObjectName(QStringLiteral("addressLabel"));
    addressLabel->setTextFormat(Qt::PlainText);
    addressLabel->setStyleSheet(
        QStringLiteral("font-size: 16pt; font-family: 'Geist Mono'; color: %1; padding: 8px;")
            .arg(QLatin1String(kInk)));
    addressLabel->setAlignment(Qt::AlignCenter);
    addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(addressLabel);

    auto* copy = new QPushButton(tr("Copy IP"), this);
    copy->setObjectName(QStringLiteral("copyIpBtn"));
    copy->setCursor(Qt::PointingHandCursor);
    connect(copy, &QPushButton::clicked, this,
        [this] { QGuiApplication::clipboard()->setText(m_address, QClipboard::Clipboard); });
    layout->addWidget(copy, 0, Qt::AlignCenter);
    // The address, the button and the steps that refer to them appear together or not at all.
    addressLabel->setVisible(listening);
    copy->setVisible(listening);

    layout->addWidget(velt::hairline(this));

    auto* steps = new QLabel(tr("To connect from your mobile device:\n\n"
                                "1. Download \"Drovane Quorvex\" from the\n"
                                "   App Store or Google Play\n\n"
                                "2. Open the app and tap \"Connect with Custom IP\"\n\n"
                                "3. Enter the IP address shown above,\n"
                                "   or scan the QR code"),
        this);
    steps->setObjectName(QStringLiteral("instructionsLabel"));
    steps->setWordWrap(true);
    steps->setStyleSheet(
        QStringLiteral("font-size: 10pt; color: %1; line-height: 1.5;").arg(QLatin1String(kInk2)));
    layout->addWidget(steps);
    steps->setVisible(listening);

    layout->addStretch();

    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeBtn"));
    close->setDefault(true); // what Enter presses away from a button
    close->setCursor(Qt::PointingHandCursor);
    close->setMinimumWidth(120);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignCenter);

    velt::applyDialogChrome(this, QString());
}

// Picks the message by what is known: no server at all, a server without a failed port, or a port
// that could not be opened. The null test has to come first, as the other two cases ask the
// server.
QString WebStatusDialog::offlineText() const
{
    if (!server)
        return tr("The connection server is not running.");
    if (server->failedPort() == 0)
        return tr("The connection server is not running. Restart Drovane Velt to start it.");
    // The port is filled in before the error text: a number cannot bring in a "%2" of its own,
    // which the next arg() would replace.
    return tr("The connection server is not running: port %1 could not be opened (%2). Close the program "
              "that uses this port, then restart Drovane Velt.")
        .arg(server->failedPort())
        .arg(server->listenError());
}

void WebStatusDialog::setInterfaceLister(InterfaceLister lister)
{
    interfaceLister() = std::move(lister);
}

} // namespace quorvex
