#include "motion/motionoutputdialog.h"

#include "controller/motiontelemetrysender.h"
#include "controller/quorvexcontroller.h"
#include "motion/motiondialogparts.h"
#include "veltui/dialogchrome.h"
#include "veltui/theme.h"

#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvex {

namespace {

const QString kDefaultHost = QStringLiteral("127.0.0.1");
constexpr int kLowestPort = 1024;
constexpr int kLiveMs = 1000; // a G-force sample younger than this is live

const QString kGood = QStringLiteral("#12A66A");
const QString kWarning = QStringLiteral("#D98A00");
const QString kMuted = QStringLiteral("#5B6675");

QString statusStyle(const QString& color)
{
    return QStringLiteral("font-family: 'Geist Mono'; font-size: 9pt; color: %1;").arg(color);
}

QString endpoint(const QHostAddress& address, quint16 port)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

} // namespace

MotionOutputDialog::MotionOutputDialog(QuorvexController* controller, QWidget* parent)
    : QDialog(parent), controller(controller)
{
    setWindowTitle(tr("Motion Rig Output"));
    setMinimumWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* description =
        new QLabel(tr("Streams the car's motion telemetry (lateral G, yaw) as DiRT Rally-format "
                      "UDP. In SimHub, FlyPT Mover or SimTools, select \"DiRT Rally\" as the "
                      "game and your motion rig will be driven by the real car."),
            this);
    description->setWordWrap(true);
    column->addWidget(description);

    MotionTelemetrySender* s = sender();
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(new QLabel(tr("Target IP"), this));
    hostEdit = new QLineEdit(s ? s->host() : kDefaultHost, this);
    hostEdit->setObjectName(QStringLiteral("hostEdit"));
    hostEdit->setPlaceholderText(kDefaultHost);
    hostEdit->setToolTip(tr("IP of the PC running the motion software (127.0.0.1 = this PC)"));
    targetRow->addWidget(hostEdit, 1);
    targetRow->addWidget(new QLabel(tr("Port"), this));
    portSpin = new QSpinBox(this);
    portSpin->setObjectName(QStringLiteral("portSpin"));
    portSpin->setRange(kLowestPort, 65535);
    portSpin->setValue(s ? s->port() : MotionTelemetrySender::kDefaultPort);
    portSpin->setToolTip(tr("20777 is the port motion software listens on for DiRT Rally"));
    targetRow->addWidget(portSpin);
    column->addLayout(targetRow);

    streamButton = new QPushButton(this);
    streamButton->setObjectName(QStringLiteral("streamButton"));
    streamButton->setCheckable(true);
    velt::setPropertyAndRepolish(streamButton, "danger", false);
    velt::setPropertyAndRepolish(streamButton, "primary", true);
    const bool on = s && s->enabled();
    streamButton->setChecked(on);
    streamButton->setText(on ? tr("Streaming — click to stop") : tr("Start motion output"));
    column->addWidget(streamButton);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setWordWrap(true);
    statusLabel->setStyleSheet(QStringLiteral("font-family: 'Geist Mono'; font-size: 9pt;"));
    column->addWidget(statusLabel);

    motiondialog::addNote(column,
        tr("Motion platforms move — clear the area around the rig and start with low intensity in "
           "your motion software."),
        QStringLiteral("color: #D98A00; font-size: 9pt;"), this);
    motiondialog::addCloseRow(column, this);

    // Connected only now that the start values are in: building the dialog
    // writes nothing.
    connect(hostEdit, &QLineEdit::editingFinished, this, &MotionOutputDialog::applyTarget);
    connect(portSpin, &QSpinBox::valueChanged, this, &MotionOutputDialog::applyTarget);
    connect(streamButton, &QPushButton::toggled, this, &MotionOutputDialog::onEnableToggled);
    statusTimer = new QTimer(this);
    connect(statusTimer, &QTimer::timeout, this, &MotionOutputDialog::refreshStatus);
    statusTimer->start(kStatusRefreshMs);

    refreshStatus();
    velt::applyDialogChrome(this, QString());
}

MotionOutputDialog::~MotionOutputDialog()
{
    // The field loses its focus while the base class tears the window down,
    // which would finish the edit on a half-destroyed dialog.
    hostEdit->disconnect(this);
}

MotionTelemetrySender* MotionOutputDialog::sender() const
{
    return controller ? controller->motionTelemetrySender() : nullptr;
}

void MotionOutputDialog::applyTarget()
{
    MotionTelemetrySender* s = sender();
    if (!s)
        return;
    QString host = hostEdit->text().trimmed();
    if (host.isEmpty())
        host = kDefaultHost;
    s->setTarget(host, quint16(portSpin->value()));
}

void MotionOutputDialog::onEnableToggled(bool on)
{
    MotionTelemetrySender* s = sender();
    if (!s)
        return;
    // A host typed but not yet confirmed counts.
    if (on)
        applyTarget();
    s->setEnabled(on);
    streamButton->setText(on ? tr("Streaming — click to stop") : tr("Start motion output"));
    refreshStatus();
}

void MotionOutputDialog::refreshStatus()
{
    MotionTelemetrySender* s = sender();
    if (!s) {
        statusLabel->setText(tr("Not available."));
        return;
    }
    if (!s->enabled()) {
        statusLabel->setText(tr("Output stopped."));
        statusLabel->setStyleSheet(statusStyle(kMuted));
        return;
    }
    QString color;
    const QString state = telemetryStateText(
        s->telemetryAgeMs(), controller && controller->isRunning(), &color, s->isTelemetryLost());
    // Packets that land on another machine than the one named are worth a
    // warning whatever the car does.
    if (s->isHostUnresolved())
        color = kWarning;
    statusLabel->setText(tr("Streaming to %1 — %2 packets sent · %3")
                             .arg(destinationText(*s))
                             .arg(s->packetsSent())
                             .arg(state));
    statusLabel->setStyleSheet(statusStyle(color));
}

QString MotionOutputDialog::telemetryStateText(qint64 ageMs, bool transmitting, QString* color, bool linkLost)
{
    if (ageMs < 0) {
        *color = kWarning;
        // While transmitting, asking for a start would send the user the wrong way.
        return transmitting ? tr("waiting for car telemetry (transmitting; the car may be off or out of "
                                 "range) — output at rest")
                            : tr("waiting for car telemetry (start a transmission) — output at rest");
    }
    if (ageMs < kLiveMs && !linkLost) {
        *color = kGood;
        return tr("car telemetry live");
    }
    *color = kWarning;
    return tr("car telemetry lost %1 s ago — output at rest").arg(ageMs / 1000);
}

QString MotionOutputDialog::destinationText(const MotionTelemetrySender& sender)
{
    const QString host = sender.host().trimmed();
    if (sender.isResolvingHost())
        return tr("%1:%2 (looking up the address; nothing is sent until it resolves)")
            .arg(host)
            .arg(sender.port());
    const QHostAddress address = sender.targetAddress();
    const QString target = endpoint(address, sender.port());
    if (sender.isHostUnresolved())
        return tr("%1 (\"%2\" was not found)").arg(target, host);
    QHostAddress typed;
    if (host.isEmpty() || (typed.setAddress(host) && typed == address))
        return target;
    return QStringLiteral("%1 (%2)").arg(target, host);
}

} // namespace quorvex
