/*
 * Runs the window that updates a receiver's firmware over a serial cable, from the published
 * release or from a .bin the user picks. Network requests and widgets stay on the window's thread,
 * while a flasher on a worker thread talks to the board; jobs go to it as queued calls and its
 * signals come back queued. A release update fetches firmware.json, then firmware.bin, checks the
 * pair with loadImage and hands the image to runUpdate; a picked file is checked the same way,
 * then waits for Update. The shared mode is 0 when idle, 1 while the board is read and 2 during an
 * update.
 */
#include "firmware/receiverv4updatedialog.h"

#include "controller/firmwareupdateguard.h"
#include "controller/quorvexcontroller.h"
#include "firmware/firmwarequestions.h"
#include "firmware/firmwarerelease.h"
#include "firmware/firmwaretiming.h"
#include "link/portchoice.h"
#include "veltui/dialogchrome.h"
#include "veltui/elidingcombobox.h"
#include "views/dialoghelpers.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// Marks an image that came from the release host, not from a file.
const QString kReleaseSource = QStringLiteral("release");

// The host the releases come from, as the user reads it.
QString releaseHost()
{
    // The file name only serves to build a complete URL; just the host part is used. The fallback
    // keeps log lines and labels readable when the URL has no host.
    const QString host = firmwarerelease::v4FileUrl(QStringLiteral("VERSION.md")).host();
    return host.isEmpty() ? QObject::tr("the release server") : host;
}
constexpr char kValueStyle[] = "color: #0F1720; font-weight: 600;";

// Holds the process-wide override for creating the flasher. It is a function-local static, so it
// is built on first use and starts empty; the constructor reads an empty one as "create the normal
// flasher".
ReceiverV4UpdateDialog::FlasherFactory& flasherFactory()
{
    static ReceiverV4UpdateDialog::FlasherFactory factory;
    return factory;
}

// Same pattern as flasherFactory(): while this is empty, useFile() opens the normal file dialog.
ReceiverV4UpdateDialog::FileChooser& fileChooser()
{
    static ReceiverV4UpdateDialog::FileChooser chooser;
    return chooser;
}

QLabel* valueLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QLatin1String(kValueStyle));
    // Versions read from the board, a download or a picked file end up in these labels; plain text
    // keeps any markup in them from being rendered.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Takes effect for windows constructed afterwards, since the factory is called once, in the
// constructor. Passing an empty function brings back the normal flasher.
void ReceiverV4UpdateDialog::setFlasherFactory(FlasherFactory factory)
{
    flasherFactory() = std::move(factory);
}

// Read at each useFile() call, so it also affects a window that is already open. The chooser
// returns a path; an empty one counts as cancelled.
void ReceiverV4UpdateDialog::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

ReceiverV4UpdateDialog::ReceiverV4UpdateDialog(QuorvexController* controller, QWidget* parent)
    : QDialog(parent), controller(controller)
{
    setWindowTitle(tr("ZEL Receiver V4 Firmware"));
    setModal(true);
    setMinimumWidth(560);

    network = new QNetworkAccessManager(this);
    workerThread = new QThread(this);
    // The flasher gets no parent because moveToThread() refuses an object that has one, and a
    // factory must keep to that too. The window therefore doesn't delete it; the thread's finished
    // signal does, through deleteLater.
    flasher = flasherFactory() ? flasherFactory()() : new ReceiverV4Flasher;
    flasher->moveToThread(workerThread);
    connect(workerThread, &QThread::finished, flasher, &QObject::deleteLater);
    // The flasher emits from the worker thread. Queued delivery makes these slots run on the
    // window's thread, the only one that may touch widgets.
    connect(flasher, &ReceiverV4Flasher::logMessage, this, &ReceiverV4UpdateDialog::appendLog,
        Qt::QueuedConnection);
    connect(flasher, &ReceiverV4Flasher::progress, this, &ReceiverV4UpdateDialog::onProgress,
        Qt::QueuedConnection);
    connect(flasher, &ReceiverV4Flasher::boardInfo, this, &ReceiverV4UpdateDialog::onBoardInfo,
        Qt::QueuedConnection);
    connect(flasher, &ReceiverV4Flasher::finished, this, &ReceiverV4UpdateDialog::onFinished,
        Qt::QueuedConnection);
    connect(flasher, &ReceiverV4Flasher::powerCycleRequested, this,
        &ReceiverV4UpdateDialog::onPowerCycleRequested, Qt::QueuedConnection);
    // The worker asks right before the board restarts into its bootloader
    // and before flash is written; the controller answers from any thread.
    const QString transmitting =
        tr("A transmission is running, so nothing was written. Stop the transmission, then try again.");
    // The clearance is set before the thread starts, so no job can run without it. An empty answer
    // means go on; any text is the reason to stop. The lambda captures the controller and the
    // translated text, not the window, so the worker touches no widget and the controller has to
    // outlive the worker thread.
    flasher->setClearance(
        [controller, transmitting] { return controller->isRunning() ? transmitting : QString(); });
    workerThread->start();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(12);

    QFrame* cable = makeCard(this);
    auto* cableLayout = new QVBoxLayout(cable);
    cableLayout->setContentsMargins(16, 14, 16, 14);
    cableLayout->setSpacing(8);
    cableLayout->addWidget(valueLabel(tr("Connect the cable"), cable));
    cableLayout->addWidget(makeNoteLabel(tr("Use the USB-UART cable (CP2102) on the receiver's J14: cable "
                                            "TXD → J14 RX, RXD → J14 TX, GND → GND. Leave "
                                            "3V3/5V unconnected and power the receiver from its normal "
                                            "supply. The camera can stay connected."),
        cable));
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(8);
    portCombo = new velt::ElidingComboBox(cable);
    portCombo->setMinimumWidth(260);
    portRow->addWidget(portCombo, 1);
    refreshButton = new QPushButton(tr("Refresh"), cable);
    portRow->addWidget(refreshButton);
    cableLayout->addLayout(portRow);
    layout->addWidget(cable);

    QFrame* versions = makeCard(this);
    auto* versionsLayout = new QVBoxLayout(versions);
    versionsLayout->setContentsMargins(16, 14, 16, 14);
    versionsLayout->setSpacing(6);
    auto* receiverRow = new QHBoxLayout;
    receiverRow->addWidget(makeNoteLabel(tr("On the receiver"), versions));
    receiverRow->addStretch();
    receiverLabel = valueLabel(tr("not checked"), versions);
    receiverRow->addWidget(receiverLabel);
    receiverRow->addSpacing(8);
    checkButton = new QPushButton(tr("Check version"), versions);
    receiverRow->addWidget(checkButton);
    versionsLayout->addLayout(receiverRow);
    auto* latestRow = new QHBoxLayout;
    latestRow->addWidget(makeNoteLabel(tr("Latest release"), versions));
    latestRow->addStretch();
    latestLabel = valueLabel(tr("not checked"), versions);
    latestRow->addWidget(latestLabel);
    versionsLayout->addLayout(latestRow);
    layout->addWidget(versions);

    powerCycleFrame = new QFrame(this);
    // The style sheet below selects the frame by this name. A plain QFrame selector would also
    // match the two labels inside, because QLabel derives from QFrame, and would draw the border
    // around each of them.
    powerCycleFrame->setObjectName(QStringLiteral("powerCycle"));
    powerCycleFrame->setStyleSheet(QStringLiteral(
        "QFrame#powerCycle { background: #FDF1DC; border: 1px solid #B06F00; border-radius: 10px; }"));
    auto* powerLayout = new QVBoxLayout(powerCycleFrame);
    powerLayout->setContentsMargins(16, 12, 16, 12);
    powerLayout->setSpacing(4);
    auto* powerTitle = new QLabel(tr("Power-cycle the board now"), powerCycleFrame);
    powerTitle->setStyleSheet(QStringLiteral(
        "color: #B06F00; font-size: 13pt; font-weight: 700; background: transparent; border: none;"));
    powerLayout->addWidget(powerTitle);
    auto* powerText =
        new QLabel(tr("Switch the receiver's power off and on again. If that doesn't work, also unplug "
                      "the USB-UART cable while the receiver is off. Waiting up to 60 s…"),
            powerCycleFrame);
    powerText->setWordWrap(true);
    powerText->setStyleSheet(QStringLiteral("color: #0F1720; background: transparent; border: none;"));
    powerLayout->addWidget(powerText);
    powerCycleFrame->hide();
    layout->addWidget(powerCycleFrame);

    statusLabel = new QLabel(this);
    statusLabel->setWordWrap(true);
    // Status texts can carry network error strings, file names and refusal reasons, so they are
    // shown literally.
    statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(statusLabel);

    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    progressBar->setFixedHeight(8);
    layout->addWidget(progressBar);

    logView = new QPlainTextEdit(this);
    logView->setReadOnly(true);
    // Oldest lines are dropped beyond 2000, which bounds memory in a long session.
    logView->setMaximumBlockCount(2000);
    logView->setMinimumHeight(150);
    logView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #F7F9FB; color: #0F1720; border: 1px "
                                          "solid #E6EAF0; border-radius: 6px; "
                                          "font-family: 'Geist Mono'; font-size: 8.5pt; }"
                                          "QPlainTextEdit:focus { border-color: #4CC2FF; }"));
    layout->addWidget(logView, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    useFileButton = new QPushButton(tr("Use a file…"), this);
    useFileButton->setToolTip(
        tr("Install a .bin with its .json next to it instead of the published release"));
    buttons->addWidget(useFileButton);
    buttons->addStretch();
    closeButton = new QPushButton(tr("Close"), this);
    buttons->addWidget(closeButton);
    updateButton = new QPushButton(tr("Update"), this);
    updateButton->setProperty("primary", true);
    buttons->addWidget(updateButton);
    layout->addLayout(buttons);

    for (QPushButton* b : {refreshButton, checkButton, useFileButton, closeButton, updateButton})
        b->setCursor(Qt::PointingHandCursor);
    connect(refreshButton, &QPushButton::clicked, this, &ReceiverV4UpdateDialog::refreshPorts);
    connect(checkButton, &QPushButton::clicked, this, &ReceiverV4UpdateDialog::checkVersion);
    connect(useFileButton, &QPushButton::clicked, this, &ReceiverV4UpdateDialog::useFile);
    connect(closeButton, &QPushButton::clicked, this, &ReceiverV4UpdateDialog::reject);
    connect(updateButton, &QPushButton::clicked, this, &ReceiverV4UpdateDialog::startUpdate);

    velt::applyDialogChrome(this, tr("Update over the J14 cable"));
    // Both calls write to widgets built above, portCombo and statusLabel, so they have to come
    // after the layout code.
    refreshPorts();
    setStatus(tr("Pick the cable's port, then check the version or press Update."));
}

// Asked for by Check version and Update: opening the window contacts no host.
void ReceiverV4UpdateDialog::lookUpRelease()
{
    // Does nothing while a lookup is under way or once a version is known, so callers may call it
    // freely. A failed lookup leaves latestVersion empty, which lets a later click try again. The
    // call returns at once; the answer arrives in onReleaseChecked().
    if (releaseReply || !latestVersion.isEmpty())
        return;
    releaseError.clear();
    latestLabel->setText(tr("checking…"));
    releaseReply = request(QStringLiteral("VERSION.md"));
    QNetworkReply* reply = releaseReply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReleaseChecked(reply); });
}

ReceiverV4UpdateDialog::~ReceiverV4UpdateDialog()
{
    // Replies report to this window: none may arrive while it comes apart.
    for (QNetworkReply* reply : {releaseReply.data(), downloadReply.data()}) {
        if (reply) {
            // abort() emits finished before it returns, which would run the handlers on this
            // half-destroyed window. Disconnecting has to come first.
            reply->disconnect(this);
            reply->abort();
        }
    }
    // A running job returns at its next look for the bootloader; flash being
    // written is finished first (Close is refused meanwhile).
    flasher->cancelRequested = true;
    // quit() only ends the worker's event loop once the current job has returned, which is why the
    // cancel flag is set directly and not sent as a queued call. wait() then blocks until the
    // thread is done; destroying a running QThread would abort the program. The guard is released
    // last, so no other update can start while this one may still be using the board.
    workerThread->quit();
    workerThread->wait();
    takeGuard(false);
}

// Helpers ------------------------------------------------------------------------------

void ReceiverV4UpdateDialog::appendLog(const QString& text)
{
    logView->appendPlainText(
        QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text);
    // Scrolls to the newest line on each append, even if the user had scrolled up.
    logView->verticalScrollBar()->setValue(logView->verticalScrollBar()->maximum());
}

void ReceiverV4UpdateDialog::setStatus(const QString& text, const QString& kind)
{
    QString colour = QStringLiteral("#5B6675");
    if (kind == QLatin1String("ok"))
        colour = QStringLiteral("#0D8A57");
    else if (kind == QLatin1String("error"))
        colour = QStringLiteral("#C81F24");
    else if (kind == QLatin1String("warn"))
        colour = QStringLiteral("#B06F00");
    // Text without a kind is grey and normal weight; any kind given makes it bold, and the colour
    // depends on which one it is.
    const int weight = kind.isEmpty() ? 400 : 600;
    statusLabel->setStyleSheet(QStringLiteral("color: %1; font-weight: %2;").arg(colour).arg(weight));
    statusLabel->setText(text);
}

void ReceiverV4UpdateDialog::setBusy(bool busy, bool cancellable)
{
    // True only during a job that can be cancelled. A version check passes busy without
    // cancellable, so the button reads Cancel but stays disabled until the check ends.
    closeAllowed = busy && cancellable;
    // The first entry is a placeholder, or the note that there is no port.
    portCombo->setEnabled(!busy && portCombo->count() > 1);
    for (QPushButton* b : {refreshButton, checkButton, useFileButton, updateButton})
        b->setEnabled(!busy);
    closeButton->setEnabled(!busy || cancellable);
    closeButton->setText(busy ? tr("Cancel") : tr("Close"));
}

QString ReceiverV4UpdateDialog::selectedPort() const
{
    return portCombo->currentData().toString();
}

void ReceiverV4UpdateDialog::takeGuard(bool take)
{
    if (take)
        FirmwareUpdateGuard::acquire(this);
    else
        FirmwareUpdateGuard::release(this);
}

void ReceiverV4UpdateDialog::refreshPorts()
{
    // Has to be read before clear(), which drops the current entry and its data.
    const QString remembered = selectedPort();
    portCombo->clear();
    const QList<SerialPortEntry> ports = controller->availableSerialPorts();
    if (ports.isEmpty()) {
        portCombo->addItem(tr("No serial ports. Plug in the cable and press Refresh."), QString());
        portCombo->setEnabled(false);
        return;
    }
    portCombo->addItem(tr("Choose the cable's port"), QString());
    QString preferred;
    for (const SerialPortEntry& port : ports) {
        portCombo->addItem(portChoiceText(port), port.portName);
        // One of the three signs is enough, as not every system reports all of them. Only the
        // first match is kept: with two such cables plugged in, the one listed first is preferred.
        const bool cp210x = port.vendorId == 0x10C4
            || port.description.contains(QLatin1String("CP210"), Qt::CaseInsensitive)
            || port.manufacturer.contains(QLatin1String("Silicon Lab"), Qt::CaseInsensitive);
        if (cp210x && preferred.isEmpty())
            preferred = port.portName;
    }
    // Keeps the choice locked if the list is rebuilt during a job, because runUpdate() reads the
    // port again after the download.
    portCombo->setEnabled(mode == 0);
    // The cable is a USB device: a port that is not USB is never picked for
    // the user, nor the transmitter's.
    portCombo->setCurrentIndex(
        preselectedPort(ports, remembered, QString(), preferred, controller->transmitterPorts()) + 1);
}

bool ReceiverV4UpdateDialog::ensurePortUsable(const QString& port)
{
    if (port.isEmpty()) {
        setStatus(tr("Pick the cable's port first."), QStringLiteral("error"));
        return false;
    }
    // The transmitter's port is refused, while the app's own receiver console is simply closed so
    // that the flasher can open the port. A true result can therefore mean that the console has
    // just been disconnected.
    if (controller->isSerialConnected() && controller->serialPortName() == port) {
        setStatus(tr("%1 is the ZEL transmitter's port. Pick the receiver cable's port.").arg(port),
            QStringLiteral("error"));
        return false;
    }
    if (controller->isReceiverConnected() && controller->receiverPortName() == port) {
        controller->disconnectReceiver();
        appendLog(tr("Closed the receiver console on %1.").arg(port));
    }
    return true;
}

// Reading the board --------------------------------------------------------------------

void ReceiverV4UpdateDialog::checkVersion()
{
    // Started before the port is checked, so the Latest release row gets filled even if no usable
    // port is selected.
    lookUpRelease();
    const QString port = selectedPort();
    if (!ensurePortUsable(port))
        return;
    mode = 1;
    setBusy(true, false);
    setStatus(tr("Reading the receiver on %1…").arg(port));
    receiverLabel->setText(tr("reading…"));
    // The pointer and the port are captured by value, and the call is queued to the flasher's
    // thread. The window stays responsive and the result comes back through the flasher's signals.
    ReceiverV4Flasher* f = flasher;
    QMetaObject::invokeMethod(
        f, [f, port] { f->readBoard(port); }, Qt::QueuedConnection);
}

// Updating -----------------------------------------------------------------------------

bool ReceiverV4UpdateDialog::mayUpdate()
{
    // The car's receiver restarts: never under a moving vehicle.
    if (controller->isRunning()) {
        setStatus(tr("Stop the transmission before updating the receiver."), QStringLiteral("error"));
        return false;
    }
    // A guard held by this window doesn't count as busy. startUpdate() takes it before downloading
    // and runUpdate() asks here again afterwards; without the second test the update would block
    // itself.
    if (FirmwareUpdateGuard::isBusy() && !FirmwareUpdateGuard::isHeldBy(this)) {
        setStatus(tr("Another firmware update is running. Wait for it to finish, then try again."),
            QStringLiteral("error"));
        return false;
    }
    return true;
}

void ReceiverV4UpdateDialog::startUpdate()
{
    const QString port = selectedPort();
    if (!ensurePortUsable(port) || !mayUpdate())
        return;

    if (!hasImage) {
        lookUpRelease(); // for the Latest release row; the download goes ahead
        // Compares what is known at the moment of the click. A lookup started on the line above
        // hasn't answered yet, so the first Update may go ahead without a question. With the board
        // at 1.3.0 and the release at 1.2.0 the order is positive and installing the older one has
        // to be confirmed; equal versions ask about installing again. A board in its bootloader
        // skips both questions.
        if (!latestVersion.isEmpty() && !boardVersion.isEmpty() && !boardInBootloader) {
            const int order = firmwarerelease::compareVersions(boardVersion, latestVersion);
            if (order > 0
                && !firmwarequestions::installOlder(this, tr("receiver"), boardVersion, latestVersion))
                return;
            if (order == 0
                && !firmwarequestions::ask(this, tr("Up to date"),
                    tr("The receiver already runs %1, the latest release. Install it again?")
                        .arg(boardVersion),
                    true))
                return;
        }
        // The question waited in an event loop: ask again.
        if (!mayUpdate())
            return;
        mode = 2;
        stopRequested = false;
        // Taken before the download, not just before flashing, so no other firmware update can
        // start in between. Every way out of the download has to release it: failDownload(), a
        // refused image, or runUpdate() when it declines.
        takeGuard(true);
        setBusy(true, true);
        progressBar->setValue(0);
        setStatus(tr("Downloading the firmware…"));
        appendLog(tr("Downloading the firmware from %1.").arg(releaseHost()));
        downloadReply = request(QStringLiteral("firmware.json"));
        QNetworkReply* reply = downloadReply;
        connect(reply, &QNetworkReply::finished, this, [this, reply] { onDescriptionDownloaded(reply); });
        return;
    }

    // Reached when an image is already held, so nothing is downloaded. runUpdate() repeats the
    // mayUpdate() check after the question and takes the guard itself.
    if (!boardVersion.isEmpty() && !boardInBootloader
        && firmwarerelease::compareVersions(boardVersion, image.version) > 0
        && !firmwarequestions::installOlder(this, tr("receiver"), boardVersion, image.version))
        return;
    stopRequested = false;
    runUpdate(image);
}

QNetworkReply* ReceiverV4UpdateDialog::request(const QString& fileName)
{
    QUrl url = firmwarerelease::v4FileUrl(fileName);
    // The changing timestamp makes each URL unique, so a cache between here and the server can't
    // answer with an old release. The cache attribute below does the same for Qt's own cache.
    url.setQuery(QStringLiteral("t=%1").arg(QDateTime::currentMSecsSinceEpoch()));
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setTransferTimeout(FirmwareTiming::current().requestTimeoutMs);
    QNetworkReply* reply = network->get(req);
    // The image is at most 256 KB: a larger download is not one, and is not
    // worth the memory. Judged by the announced size and by what arrived.
    auto limit = [reply] {
        // A missing length header reads as 0 and passes, so the second test has to catch such
        // replies. Nothing reads the body before finished, so bytesAvailable() is the total
        // received so far.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > kMaxDownloadBytes || reply->bytesAvailable() > kMaxDownloadBytes) {
            // Set before abort(), which emits finished right away: takeDownload() reads this
            // property to tell an oversized file from other errors.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, limit);
    connect(reply, &QNetworkReply::readyRead, reply, limit);
    return reply;
}

void ReceiverV4UpdateDialog::onReleaseChecked(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->error() == QNetworkReply::ContentNotFoundError) {
        releaseError = QStringLiteral("404");
        appendLog(tr("No V4 release is published on %1 yet.").arg(releaseHost()));
    } else if (reply->error() != QNetworkReply::NoError) {
        releaseError = reply->errorString();
        appendLog(tr("Couldn't reach %1 for the latest release: %2").arg(releaseHost(), releaseError));
    } else {
        // Only the first line counts, without surrounding blanks and one leading v: "v1.4.2"
        // followed by further lines gives "1.4.2".
        QString first =
            QString::fromUtf8(reply->readAll()).trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
        if (first.startsWith(QLatin1Char('v')) || first.startsWith(QLatin1Char('V')))
            first = first.mid(1);
        latestVersion = first;
        appendLog(tr("Latest release on %1: %2").arg(releaseHost(), latestVersion));
    }
    updateLabels();
}

bool ReceiverV4UpdateDialog::takeDownload(QNetworkReply* reply, QByteArray* body)
{
    reply->deleteLater();
    // Common first step of both download handlers. A false result means the handler must simply
    // return, since any state has already been reset here. A reply that is no longer the current
    // one changes nothing, so a late answer can't disturb a newer download.
    if (reply != downloadReply)
        return false; // from a download that has been given up
    downloadReply = nullptr;
    // Tested before the reply's error, because an aborted request also reports one and the user
    // should read "cancelled" instead.
    if (stopRequested) {
        failDownload(tr("cancelled"));
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        failDownload(
            reply->property("tooLarge").toBool() ? tr("the file is larger than 1 MB") : reply->errorString());
        return false;
    }
    *body = reply->readAll();
    return true;
}

void ReceiverV4UpdateDialog::onDescriptionDownloaded(QNetworkReply* reply)
{
    // The description is kept in a member because it is needed again once the image has arrived;
    // loadImage() checks the two together.
    if (!takeDownload(reply, &description))
        return;
    downloadReply = request(QStringLiteral("firmware.bin"));
    QNetworkReply* next = downloadReply;
    connect(next, &QNetworkReply::finished, this, [this, next] { onImageDownloaded(next); });
}

void ReceiverV4UpdateDialog::onImageDownloaded(QNetworkReply* reply)
{
    QByteArray body;
    if (!takeDownload(reply, &body))
        return;
    ReceiverV4Flasher::Image downloaded;
    QString reason;
    if (!ReceiverV4Flasher::loadImage(body, description, &downloaded, &reason)) {
        mode = 0;
        takeGuard(false);
        setBusy(false, false);
        setStatus(tr("The downloaded firmware was refused: %1").arg(reason), QStringLiteral("error"));
        appendLog(tr("Downloaded firmware refused: %1").arg(reason));
        return;
    }
    image = downloaded;
    hasImage = true;
    imageSource = kReleaseSource;
    // Fills in the version if the separate VERSION.md lookup hasn't delivered one.
    if (latestVersion.isEmpty())
        latestVersion = image.version;
    updateLabels();
    runUpdate(image);
}

void ReceiverV4UpdateDialog::failDownload(const QString& reason)
{
    mode = 0;
    takeGuard(false);
    setBusy(false, false);
    const QString text = tr("Download failed: %1").arg(reason);
    setStatus(text, QStringLiteral("error"));
    appendLog(text);
}

void ReceiverV4UpdateDialog::runUpdate(const ReceiverV4Flasher::Image& chosen)
{
    // A transmission may have started during the download, so the check is repeated. On refusal
    // the window goes back to idle, because the download path has already set mode, guard and
    // buttons.
    if (!mayUpdate()) {
        mode = 0;
        takeGuard(false);
        setBusy(false, false);
        return;
    }
    const QString port = selectedPort();
    mode = 2;
    takeGuard(true);
    setBusy(true, true);
    progressBar->setValue(0);
    setStatus(tr("Connecting to the bootloader on %1…").arg(port));
    ReceiverV4Flasher* f = flasher;
    // The worker runs the queued call later, so it gets its own copy; chosen refers to the image
    // member, which belongs to the window's thread.
    const ReceiverV4Flasher::Image copy = chosen;
    QMetaObject::invokeMethod(
        f, [f, port, copy] { f->update(port, copy); }, Qt::QueuedConnection);
}

void ReceiverV4UpdateDialog::useFile()
{
    const QString path = fileChooser() ? fileChooser()(this)
                                       : QFileDialog::getOpenFileName(this, tr("ZEL receiver V4 firmware"),
                                           QString(), tr("Firmware (*.bin)"));
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // completeBaseName() removes only the last suffix, so "receiver-1.2.bin" is paired with
    // "receiver-1.2.json".
    const QString descriptionPath =
        info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".json");
    QFile json(descriptionPath);
    if (!json.open(QIODevice::ReadOnly)) {
        setStatus(tr("%1 needs its description file %2 next to it.")
                      .arg(info.fileName(), QFileInfo(descriptionPath).fileName()),
            QStringLiteral("error"));
        return;
    }
    QFile bin(path);
    if (!bin.open(QIODevice::ReadOnly)) {
        setStatus(tr("Can't open %1.").arg(info.fileName()), QStringLiteral("error"));
        return;
    }
    // Nothing larger can be an image; do not read a wrong pick whole.
    if (bin.size() > kMaxDownloadBytes) {
        const QString reason = tr("The firmware file is larger than 256 KB.");
        setStatus(tr("%1 refused: %2").arg(info.fileName(), reason), QStringLiteral("error"));
        appendLog(tr("File refused: %1").arg(reason));
        return;
    }
    ReceiverV4Flasher::Image loaded;
    QString reason;
    if (!ReceiverV4Flasher::loadImage(bin.readAll(), json.readAll(), &loaded, &reason)) {
        setStatus(tr("%1 refused: %2").arg(info.fileName(), reason), QStringLiteral("error"));
        appendLog(tr("File refused: %1").arg(reason));
        return;
    }
    // The stored image is replaced only after loadImage() has accepted the file; a refused pick
    // leaves an earlier image in place. Nothing is sent to the board until Update is pressed.
    image = loaded;
    hasImage = true;
    imageSource = info.fileName();
    appendLog(tr("Using %1: firmware %2, %3 bytes.").arg(info.fileName(), image.version).arg(image.size));
    setStatus(tr("Ready to install %1 from the file.").arg(image.version));
    updateLabels();
}

void ReceiverV4UpdateDialog::updateLabels()
{
    // The bootloader state comes before the version, so a version read earlier isn't shown as
    // running. If neither is known, the label keeps its current text.
    if (boardInBootloader && boardFlash == ReceiverV4Flasher::Flash::Erased)
        receiverLabel->setText(tr("no firmware (in the bootloader)"));
    else if (boardInBootloader && boardFlash == ReceiverV4Flasher::Flash::Programmed)
        receiverLabel->setText(tr("in the bootloader (firmware kept)"));
    else if (boardInBootloader)
        receiverLabel->setText(tr("in the bootloader"));
    else if (!boardVersion.isEmpty())
        receiverLabel->setText(boardVersion);

    // A picked file takes precedence over the release, and a known release version over a lookup
    // error.
    if (hasImage && imageSource != kReleaseSource)
        latestLabel->setText(tr("%1 (from %2)").arg(image.version, imageSource));
    else if (!latestVersion.isEmpty())
        latestLabel->setText(latestVersion);
    else if (!releaseError.isEmpty())
        latestLabel->setText(releaseError == QLatin1String("404") ? tr("none published yet")
                                                                  : tr("can't reach %1").arg(releaseHost()));

    // While a job runs, the Update button keeps its text.
    if (mode != 0)
        return;
    const QString target = hasImage ? image.version : latestVersion;
    // Equal or newer on the board counts as current: board 1.3.0 with target 1.3.0 shows
    // Reinstall, board 1.2.0 shows Update. An unknown version on either side also shows Update.
    const bool current = !target.isEmpty() && !boardVersion.isEmpty() && !boardInBootloader
        && firmwarerelease::compareVersions(boardVersion, target) >= 0;
    updateButton->setText(current ? tr("Reinstall") : tr("Update"));
}

} // namespace quorvex
