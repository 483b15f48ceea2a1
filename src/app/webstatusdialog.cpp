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

WebStatusDialog::InterfaceLister& interfaceLister()
{
    static WebStatusDialog::InterfaceLister lister;
    return lister;
}

QList<LanAddress::Interface> interfaces()
{
    const WebStatusDialog::InterfaceLister& lister = interfaceLister();
    return lister ? lister() : LanAddress::systemInterfaces();
}

} // namespace

WebStatusDialog::WebStatusDialog(WebSocketServer* server_, QWidget* parent) : QDialog(parent), server(server_)
{
    setWindowTitle(tr("Connect from Mobile Device"));
    setMinimumWidth(400);

    m_address = LanAddress::chooseText(interfaces());
    m_url = QStringLiteral("ws://%1:%2").arg(m_address).arg(server ? server->port() : 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    // The dialog chrome shows the title.
    auto* title = new QLabel(tr("Connect from Mobile Device"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setStyleSheet(
        QStringLiteral("font-size: 14pt; font-weight: bold; color: %1;").arg(QLatin1String(kInk)));
    title->setAlignment(Qt::AlignCenter);
    title->hide();
    layout->addWidget(title);

    qrLabel = new QLabel(this);
    qrLabel->setObjectName(QStringLiteral("qrLabel"));
    qrLabel->setAlignment(Qt::AlignCenter);
    qrLabel->setStyleSheet(QStringLiteral("background: white; border-radius: 8px;"));
    const QPixmap image = makeQrPixmap(m_url, kQrTargetPx, kQrQuietModules);
    if (image.isNull())
        qrLabel->setText(tr("QR Code unavailable"));
    else {
        // Never scaled or squeezed: a scanner needs every module and the
        // quiet zone.
        qrLabel->setPixmap(image);
        qrLabel->setFixedSize(image.size());
    }
    layout->addWidget(qrLabel, 0, Qt::AlignCenter);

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

    layout->addStretch();

    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeBtn"));
    close->setCursor(Qt::PointingHandCursor);
    close->setMinimumWidth(120);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignCenter);

    velt::applyDialogChrome(this, QString());
}

void WebStatusDialog::setInterfaceLister(InterfaceLister lister)
{
    interfaceLister() = std::move(lister);
}

} // namespace quorvex
