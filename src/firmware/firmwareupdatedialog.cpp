#include "firmware/firmwareupdatedialog.h"

#include "controller/quorvexcontroller.h"
#include "firmware/firmwarequestions.h"
#include "link/portchoice.h"
#include "veltui/dialogchrome.h"
#include "veltui/elidingcombobox.h"
#include "veltui/theme.h"
#include "veltui/tokens.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex {

namespace {

using Step = FirmwareUpdateEngine::Step;
using Form = FirmwareUpdateEngine::TextForm;

constexpr int kBaudRate = 115200;
constexpr char kGreen[] = "#12A66A";
constexpr char kRed[] = "#E5262B";
constexpr char kGrey[] = "#5B6675";

// The theme's ink: rich text is not a style sheet, so the theme does not
// turn a light-palette colour in it dark.
QString inkColour()
{
    return velt::hex(velt::tokens::ink);
}

// One numbered row of the instructions; *text* parts are bold.
QString instructionRow(int number, const QString& text)
{
    QString cell = text;
    bool open = false;
    QString html;
    for (const QChar c : cell) {
        if (c == QLatin1Char('*')) {
            html += open ? QStringLiteral("</b>") : QStringLiteral("<b style='color:%1;'>").arg(inkColour());
            open = !open;
        } else {
            html += c;
        }
    }
    const QString numberStyle = number == 1
        ? QStringLiteral("color:%1; font-weight:bold; vertical-align:top; padding-right:8px;")
              .arg(inkColour())
        : QStringLiteral("color:%1; font-weight:bold; vertical-align:top;").arg(inkColour());
    return QStringLiteral("<tr><td style='%1'>%2.</td><td>%3</td></tr>")
        .arg(numberStyle)
        .arg(number)
        .arg(html);
}

} // namespace

FirmwareUpdateDialog::FirmwareUpdateDialog(QuorvexController* controller, int target, QWidget* parent)
    : QDialog(parent), controller(controller), target(target)
{
    m_engine = new FirmwareUpdateEngine(controller, target, this, this);
    setWindowTitle(tr("%1 Firmware Update").arg(m_engine->deviceName(Form::Window)));
    setMinimumSize(440, 320);
    setModal(true);
    buildUi();
    velt::applyDialogChrome(this, QString());
}

FirmwareUpdateDialog::~FirmwareUpdateDialog()
{
    // The engine reports to this window: it goes first.
    delete m_engine;
    m_engine = nullptr;
    if (openedReceiverPort && controller->isReceiverConnected())
        controller->disconnectReceiver();
}

void FirmwareUpdateDialog::buildUi()
{
    setMinimumSize(480, 380);
    const QString device = m_engine->deviceName(Form::Window);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(24, 20, 24, 20);

    titleLabel = new QLabel(tr("%1 Update").arg(device), this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setProperty("role", "h1");
    titleLabel->hide();
    layout->addWidget(titleLabel);

    instructionsCard = new QFrame(this);
    instructionsCard->setObjectName(QStringLiteral("instructionsCard"));
    instructionsCard->setProperty("dlgCard", true);
    auto* instructions = new QVBoxLayout(instructionsCard);
    instructions->setSpacing(8);
    instructions->setContentsMargins(16, 14, 16, 14);
    auto* header = new QLabel(tr("BEFORE YOU START"), instructionsCard);
    header->setObjectName(QStringLiteral("instructionsHeader"));
    header->setProperty("role", "caption");
    instructions->addWidget(header);
    instructionsLabel = new QLabel(instructionsCard);
    instructionsLabel->setObjectName(QStringLiteral("instructionsLabel"));
    instructionsLabel->setTextFormat(Qt::RichText);
    instructionsLabel->setWordWrap(true);
    instructionsLabel->setText(instructionsHtml(target));
    instructions->addWidget(instructionsLabel);
    layout->addWidget(instructionsCard);

    if (target == FirmwareUpdateEngine::Receiver) {
        receiverCard = new QFrame(this);
        receiverCard->setObjectName(QStringLiteral("receiverConnectCard"));
        receiverCard->setStyleSheet(QStringLiteral("QFrame#receiverConnectCard { background: #FFFFFF; "
                                                   "border: 1px solid #E6EAF0; border-radius: 8px; }"));
        auto* card = new QVBoxLayout(receiverCard);
        card->setContentsMargins(16, 12, 16, 12);
        card->setSpacing(8);
        auto* cardHeader = new QLabel(tr("CONNECT ZEL RECEIVER"), receiverCard);
        cardHeader->setStyleSheet(
            QStringLiteral("color: #0F1720; font-size: 9pt; font-weight: bold; letter-spacing: "
                           "1px; background: transparent; border: none;"));
        card->addWidget(cardHeader);

        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        receiverPortCombo = new velt::ElidingComboBox(receiverCard);
        receiverPortCombo->setStyleSheet(QStringLiteral(
            "QComboBox { background: #F3F5F8; color: #0F1720; border: 1px solid #E6EAF0; "
            "border-radius: 4px; padding: 6px 10px; }QComboBox:hover { border-color: #E6EAF0; }"
            "QComboBox:focus { border-color: #4CC2FF; }"));
        row->addWidget(receiverPortCombo, 1);
        receiverRefreshButton = new QPushButton(tr("Refresh"), receiverCard);
        receiverRefreshButton->setStyleSheet(QStringLiteral(
            "QPushButton { background: #F7F9FB; color: #0F1720; border: 1px solid #E6EAF0; "
            "border-radius: 4px; padding: 6px 12px; }QPushButton:hover { background: #F7F9FB; }"
            "QPushButton:focus { border-color: #4CC2FF; }"));
        connect(receiverRefreshButton, &QPushButton::clicked, this,
            &FirmwareUpdateDialog::onReceiverRefreshPorts);
        row->addWidget(receiverRefreshButton);
        receiverConnectButton = new QPushButton(tr("Connect"), receiverCard);
        velt::setPropertyAndRepolish(receiverConnectButton, "danger", false);
        velt::setPropertyAndRepolish(receiverConnectButton, "primary", true);
        connect(receiverConnectButton, &QPushButton::clicked, this,
            &FirmwareUpdateDialog::onReceiverConnectClicked);
        row->addWidget(receiverConnectButton);
        card->addLayout(row);

        receiverStatusLabel = new QLabel(receiverCard);
        receiverStatusLabel->setWordWrap(true);
        receiverStatusLabel->setTextFormat(Qt::PlainText);
        card->addWidget(receiverStatusLabel);
        layout->addWidget(receiverCard);
    }

    statusLabel =
        new QLabel(tr("Make sure the %1 is connected, then press Check for Updates.").arg(device), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setWordWrap(true);
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setProperty("role", "h3");
    layout->addWidget(statusLabel);

    detailLabel = new QLabel(this);
    detailLabel->setObjectName(QStringLiteral("detailLabel"));
    detailLabel->setAlignment(Qt::AlignCenter);
    detailLabel->setWordWrap(true);
    detailLabel->setTextFormat(Qt::PlainText);
    detailLabel->setProperty("role", "secondary");
    layout->addWidget(detailLabel);

    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->hide();
    layout->addWidget(progressBar);

    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    closeButton = new QPushButton(tr("Close"), this);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(closeButton);
    startButton = new QPushButton(tr("Check for Updates"), this);
    startButton->setObjectName(QStringLiteral("startBtn"));
    startButton->setProperty("primary", true);
    startButton->setCursor(Qt::PointingHandCursor);
    connect(startButton, &QPushButton::clicked, this, &FirmwareUpdateDialog::onStart);
    buttons->addWidget(startButton);
    layout->addLayout(buttons);

    if (receiverCard) {
        onReceiverRefreshPorts();
        updateReceiverCard();
    }
}

QString FirmwareUpdateDialog::instructionsHtml(int target)
{
    QStringList rows;
    switch (target) {
    case FirmwareUpdateEngine::Receiver:
        rows = {QStringLiteral("Connect the *ZEL Receiver* to your computer using a USB-C cable."),
            QStringLiteral("In the *Connect ZEL Receiver* section below, pick the port labeled *Arduino Nano "
                           "RP2040 Connect*."),
            QStringLiteral("Press *Connect*."),
            QStringLiteral("Press *Check for Updates* below. A newer firmware is installed only after you "
                           "confirm it.")};
        break;
    case FirmwareUpdateEngine::TransmitterSoftware:
    case FirmwareUpdateEngine::TransmitterSoftwareV2:
        rows = {QStringLiteral("Connect the *ZEL Transmitter* to your computer using a USB-C cable."),
            QStringLiteral("In the *Devices* card of the RC Car page, choose the *ZEL Transmitter* and press "
                           "*Connect*."),
            QStringLiteral("Make sure the transmitter has a *WiFi connection* with internet access."),
            QStringLiteral("Press *Check for Updates* below.")};
        break;
    default:
        rows = {
            QStringLiteral(
                "Remove the lid of the ZEL Transmitter and locate the small *MCU board* with a USB-C port."),
            QStringLiteral("Connect a USB-C cable to the *MCU board*."),
            QStringLiteral("In the *Devices* card of the RC Car page, choose the board's port as the *ZEL "
                           "Transmitter* and press *Connect*."),
            QStringLiteral("Press *Check for Updates* below.")};
        break;
    }
    QString html =
        QStringLiteral("<table cellspacing='0' cellpadding='4' style='color:%1;'>").arg(inkColour());
    for (int i = 0; i < rows.size(); ++i)
        html += instructionRow(i + 1, rows.at(i));
    return html + QStringLiteral("</table>");
}

// Receiver card -------------------------------------------------------------------------

void FirmwareUpdateDialog::onReceiverRefreshPorts()
{
    if (!receiverCard)
        return;
    const QString remembered = receiverPortCombo->currentData().toString();
    receiverPortCombo->clear();
    const QList<SerialPortEntry> ports = controller->availableSerialPorts();
    if (ports.isEmpty()) {
        receiverPortCombo->addItem(tr("No serial ports detected"), QString());
        receiverPortCombo->setEnabled(false);
    } else {
        receiverPortCombo->setEnabled(true);
        receiverPortCombo->addItem(tr("Choose the receiver's port"), QString());
        for (const SerialPortEntry& port : ports)
            receiverPortCombo->addItem(portChoiceText(port), port.portName);
        // Only a USB port is picked for the user (the receiver is one), and
        // never the transmitter's, held or not: both boards answer "VER".
        receiverPortCombo->setCurrentIndex(
            preselectedPort(ports, remembered, QString(), QString(), controller->transmitterPorts()) + 1);
    }
    updateReceiverCard();
}

void FirmwareUpdateDialog::onReceiverConnectClicked()
{
    if (controller->isReceiverConnected()) {
        controller->disconnectReceiver();
        openedReceiverPort = false;
        updateReceiverCard();
        return;
    }
    const QString port = receiverPortCombo->currentData().toString();
    if (port.isEmpty()) {
        setReceiverStatus(tr("Select a serial port first."), kRed);
        return;
    }
    if (controller->connectReceiver(port, kBaudRate)) {
        openedReceiverPort = true;
        updateReceiverCard();
    } else {
        setReceiverStatus(tr("Could not connect to %1.").arg(port), kRed);
    }
}

void FirmwareUpdateDialog::updateReceiverCard()
{
    if (!receiverCard)
        return;
    const bool connected = controller->isReceiverConnected();
    if (connected) {
        receiverConnectButton->setText(tr("Disconnect"));
        velt::setPropertyAndRepolish(receiverConnectButton, "primary", false);
        velt::setPropertyAndRepolish(receiverConnectButton, "danger", true);
    } else {
        receiverConnectButton->setText(tr("Connect"));
        velt::setPropertyAndRepolish(receiverConnectButton, "danger", false);
        velt::setPropertyAndRepolish(receiverConnectButton, "primary", true);
    }
    const bool usable = receiverPortCombo->count() > 1;
    receiverPortCombo->setEnabled(!connected && usable);
    if (connected) {
        const int inUse = receiverPortCombo->findData(controller->receiverPortName());
        if (inUse >= 0)
            receiverPortCombo->setCurrentIndex(inUse);
    }
    if (connected)
        setReceiverStatus(tr("Connected on %1").arg(controller->receiverPortName()), kGreen);
    else if (usable)
        setReceiverStatus(tr("Plug the receiver into USB, pick its port, and press Connect."), kGrey);
    else
        setReceiverStatus(tr("Plug the receiver into USB, then press Refresh."), kGrey);
    startButton->setEnabled(connected);
}

void FirmwareUpdateDialog::setReceiverStatus(const QString& text, const char* colour)
{
    receiverStatusLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 9pt; background: transparent; border: none;")
            .arg(QLatin1String(colour)));
    receiverStatusLabel->setText(text);
}

// Closing -------------------------------------------------------------------------------

void FirmwareUpdateDialog::reject()
{
    if (closeLocked)
        return;
    QDialog::reject();
}

void FirmwareUpdateDialog::setCloseLocked(bool locked)
{
    closeLocked = locked;
    closeButton->setEnabled(!locked);
    if (auto* chromeClose = findChild<QPushButton*>(QStringLiteral("veltDialogClose")))
        chromeClose->setEnabled(!locked);
}

// Engine -------------------------------------------------------------------------------

void FirmwareUpdateDialog::onStart()
{
    m_engine->start();
}

void FirmwareUpdateDialog::setProgress(int value)
{
    progressBar->show();
    progressBar->setValue(value);
}

void FirmwareUpdateDialog::firmwareStep(Step step)
{
    const FirmwareUpdateEngine& e = *m_engine;
    switch (step) {
    case Step::RunStarted:
        startButton->setEnabled(false);
        detailLabel->clear();
        progressBar->hide();
        instructionsCard->hide();
        if (receiverCard)
            receiverCard->hide();
        break;
    case Step::VersionCheckStarted:
    case Step::SocCheckStarted:
        statusLabel->setText(tr("Checking current version..."));
        setProgress(5);
        break;
    case Step::CurrentVersionReceived:
        detailLabel->setText(tr("Current version: %1").arg(e.currentVersion()));
        setProgress(10);
        break;
    case Step::SocCurrentVersion:
        detailLabel->setText(tr("Current version: %1").arg(e.shownCurrentVersion(Form::Window)));
        setProgress(10);
        break;
    case Step::VersionFileRequested:
        statusLabel->setText(tr("Checking for updates..."));
        setProgress(15);
        break;
    case Step::LatestVersionReceived:
        detailLabel->setText(tr("Current: %1\nLatest:  %2").arg(e.currentVersion(), e.latestVersion()));
        setProgress(20);
        break;
    case Step::UpdateAvailable:
        statusLabel->setText(tr("New update available! %1 → %2").arg(e.currentVersion(), e.latestVersion()));
        break;
    case Step::DownloadStarted:
        statusLabel->setText(tr("Downloading update..."));
        setProgress(25);
        break;
    case Step::DownloadProgress:
        setProgress(e.downloadProgress());
        break;
    case Step::DownloadSaved:
        setProgress(50);
        break;
    case Step::EnteringDfu:
        statusLabel->setText(tr("Preparing device for update..."));
        setProgress(55);
        break;
    case Step::WaitingForDrive:
        statusLabel->setText(tr("Waiting for device..."));
        setProgress(60);
        break;
    case Step::DriveWaitTick:
        statusLabel->setText(tr("Preparing device for update... (%1s)").arg(e.driveWaitSeconds()));
        break;
    case Step::DriveFound:
        detailLabel->setText(tr("Device ready"));
        break;
    case Step::CopyStarted:
        statusLabel->setText(tr("Installing update..."));
        setProgress(70);
        break;
    case Step::CopyWritten:
        setProgress(85);
        break;
    case Step::RebootWaitStarted:
        statusLabel->setText(tr("Update applied. Device restarting..."));
        setProgress(90);
        break;
    case Step::DriveStillMounted:
        statusLabel->setText(tr("Installing update, please wait..."));
        break;
    case Step::DeviceRestarting:
        statusLabel->setText(tr("Device restarting..."));
        break;
    case Step::DeviceFound:
        statusLabel->setText(tr("Device found. Starting up..."));
        break;
    case Step::ReconnectStarted:
        statusLabel->setText(tr("Reconnecting to %1...").arg(e.deviceName(Form::Window)));
        setProgress(95);
        break;
    case Step::VerifyStarted:
        statusLabel->setText(tr("Verifying update..."));
        break;
    case Step::SocAutoUpdateStarted:
        statusLabel->setText(tr("Downloading and installing update..."));
        setProgress(50);
        break;
    case Step::SocAutoProgress:
        statusLabel->setText(e.socProgressText());
        setProgress(qMin(progressBar->value() + 15, 90));
        break;
    case Step::SocAutoDone:
        setProgress(95);
        break;
    case Step::SocVerifyStarted:
        statusLabel->setText(tr("Verifying update..."));
        setProgress(96);
        break;
    case Step::OtaCheckStarted:
        statusLabel->setText(tr("Checking for updates..."));
        setProgress(5);
        break;
    case Step::OtaCheckResult:
        detailLabel->setText(
            tr("Current: %1\nLatest:  %2").arg(e.shownCurrentVersion(Form::Window), e.latestVersion()));
        setProgress(10);
        break;
    case Step::OtaInstallStarted:
        statusLabel->setText(tr("Starting update..."));
        setProgress(0);
        startButton->setText(tr("Cancel"));
        startButton->setEnabled(true);
        startButton->show();
        break;
    case Step::OtaStatus:
        if (e.otaPercent() > 0)
            setProgress(e.otaPercent());
        statusLabel->setText(e.otaInstalling() ? tr("Installing update…") : tr("Downloading update…"));
        break;
    case Step::OtaCancelling:
        statusLabel->setText(tr("Cancelling update..."));
        startButton->setEnabled(false);
        break;
    case Step::OtaCancelled:
        statusLabel->setText(tr("Update cancelled."));
        detailLabel->clear();
        startButton->setText(tr("Check for Updates"));
        startButton->setEnabled(true);
        break;
    case Step::OtaInstalled:
        setProgress(100);
        break;
    }
    setCloseLocked(e.holdsDevice());
}

bool FirmwareUpdateDialog::firmwareConfirm(FirmwareUpdateEngine::Question question)
{
    const FirmwareUpdateEngine& e = *m_engine;
    switch (question) {
    case FirmwareUpdateEngine::Question::RestartTransmitter:
        return firmwarequestions::ask(this, tr("Update Installed"),
            tr("The update was installed successfully.\n\nThe transmitter must restart to boot the new "
               "firmware. "
               "Restart now?"),
            true);
    case FirmwareUpdateEngine::Question::InstallOlder:
        return firmwarequestions::installOlder(
            this, e.deviceName(Form::Window), e.currentVersion(), e.latestVersion());
    case FirmwareUpdateEngine::Question::InstallUpdate:
        break;
    }
    QString text;
    if (target == FirmwareUpdateEngine::TransmitterSoftwareV2) {
        text = tr("A new version is available.\n\nCurrent: %1\nLatest:  %2")
                   .arg(e.shownCurrentVersion(Form::Window), e.latestVersion());
        if (!e.otaNotes().isEmpty())
            text += tr("\n\nWhat's new:\n%1").arg(e.otaNotes());
        text += tr("\n\nDo you want to update now?");
    } else {
        text = tr("A new version is available.\n\nCurrent: %1\nLatest:  %2\n\nDo you want to update now?")
                   .arg(e.currentVersion(), e.latestVersion());
    }
    return firmwarequestions::ask(this, tr("Update Available"), text, true);
}

void FirmwareUpdateDialog::firmwareFinished(bool success)
{
    setCloseLocked(false);
    const QString text = m_engine->outcomeText(Form::Window);
    if (success) {
        statusLabel->setText(text);
        setProgress(100);
        startButton->hide();
        closeButton->setText(tr("Done"));
    } else {
        statusLabel->setText(tr("Error: %1").arg(text));
        detailLabel->setText(tr("Please close this dialog and try again."));
        startButton->setText(tr("Retry"));
        startButton->setEnabled(true);
    }
}

} // namespace quorvex
