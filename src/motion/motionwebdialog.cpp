#include "motion/motionwebdialog.h"

#include "motion/motiondialogparts.h"
#include "motion/qrpixmap.h"
#include "veltui/dialogchrome.h"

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

} // namespace

MotionWebDialog::MotionWebDialog(const QString& url, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Motion System Web Panel"));
    setMinimumWidth(400);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* title = new QLabel(tr("Open the Web Panel on your phone"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setStyleSheet(
        QStringLiteral("font-size: 14pt; font-weight: bold; color: %1;").arg(QLatin1String(kInk)));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* qr = new QLabel(this);
    qr->setObjectName(QStringLiteral("qrLabel"));
    qr->setAlignment(Qt::AlignCenter);
    qr->setStyleSheet(QStringLiteral("background: white; border-radius: 8px;"));
    const QPixmap image = makeQrPixmap(url, kQrTargetPx, kQrQuietModules);
    if (image.isNull())
        qr->setText(tr("QR Code unavailable"));
    else {
        // Never scaled or squeezed: a scanner needs every module and the
        // quiet zone.
        qr->setPixmap(image);
        qr->setFixedSize(image.size());
    }
    layout->addWidget(qr, 0, Qt::AlignCenter);

    auto* address = new QLabel(url, this);
    address->setObjectName(QStringLiteral("urlLabel"));
    address->setTextFormat(Qt::PlainText);
    address->setStyleSheet(
        QStringLiteral("font-size: 13pt; font-family: 'Geist Mono'; color: %1; padding: 8px;")
            .arg(QLatin1String(kInk)));
    address->setAlignment(Qt::AlignCenter);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(address);

    auto* copy = new QPushButton(tr("Copy URL"), this);
    copy->setObjectName(QStringLiteral("copyUrlBtn"));
    copy->setCursor(Qt::PointingHandCursor);
    connect(copy, &QPushButton::clicked, this,
        [url] { QGuiApplication::clipboard()->setText(url, QClipboard::Clipboard); });
    layout->addWidget(copy, 0, Qt::AlignCenter);

    // One paragraph per step, each wrapped to the dialog's width.
    auto* steps = new QLabel(tr("1. Make sure the phone is on the same WiFi network as this PC\n\n"
                                "2. Scan the QR code with the phone camera — the panel opens in the "
                                "browser (no app needed) — or type the URL by hand\n\n"
                                "3. DOF tests, actuator bars and settings work live from the phone"),
        this);
    steps->setObjectName(QStringLiteral("stepsLabel"));
    steps->setWordWrap(true);
    steps->setStyleSheet(QStringLiteral("font-size: 10pt; color: %1;").arg(QLatin1String(kInk2)));
    layout->addWidget(steps);

    // Closes as the other dialogs do: on the right of the closing row.
    motiondialog::addCloseRow(layout, this)->setObjectName(QStringLiteral("closeBtn"));

    velt::applyDialogChrome(this, QString());
}

} // namespace quorvex
