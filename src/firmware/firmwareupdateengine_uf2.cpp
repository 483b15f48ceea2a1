// Targets 0 and 1: the RP2040 board firmware through the USB boot drive.

#include "firmware/firmwareupdateengine.h"

#include "controller/quorvexcontroller.h"
#include "firmware/firmwarerelease.h"
#include "firmware/uf2image.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace quorvex {

namespace {

constexpr int kVersionTickLimit = 21;
constexpr int kVersionResendTicks = 6;
constexpr int kDriveTickLimit = 30;
constexpr int kRebootTickLimit = 40;
// A drive still there two minutes after the copy: the board kept its old
// firmware or never restarted.
constexpr int kMountedTickLimit = 240;
constexpr int kReconnectTickLimit = 10;
constexpr int kBaudRate = 115200;

} // namespace

QString FirmwareUpdateEngine::parseVersionLine(const QString& line)
{
    static const QRegularExpression bare(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    if (line.startsWith(QLatin1String("ZEL:")))
        return line.mid(4).trimmed();
    const QString trimmed = line.trimmed();
    return bare.match(trimmed).hasMatch() ? trimmed : QString();
}

void FirmwareUpdateEngine::startVersionCheck()
{
    m_state = CheckingVersion;
    step(Step::VersionCheckStarted);
    if (!portOpen()) {
        showError(Outcome::NotConnected);
        return;
    }
    writeToTarget("VER\n");
    startTicks();
}

void FirmwareUpdateEngine::onLineReceived(const QString& line)
{
    if (m_state != CheckingVersion && m_state != VerifyingVersion)
        return;
    const QString version = parseVersionLine(line);
    if (version.isEmpty())
        return;
    stopTicks();

    if (m_state == CheckingVersion) {
        m_currentVersion = version;
        step(Step::CurrentVersionReceived);
        m_state = DownloadingVersion;
        step(Step::VersionFileRequested);
        const QUrl url = m_target == Receiver ? firmwarerelease::receiverVersionUrl()
                                              : firmwarerelease::transmitterVersionUrl();
        QNetworkReply* reply = get(url);
        connect(reply, &QNetworkReply::finished, this, [this, reply] { onVersionFileFinished(reply); });
        return;
    }

    if (firmwarerelease::sameVersion(version, m_latestVersion))
        showSuccess(Outcome::UpdatedExact, version);
    else if (firmwarerelease::sameVersion(version, m_currentVersion))
        showError(Outcome::NotApplied);
    else
        showSuccess(Outcome::UpdatedOther, version);
}

void FirmwareUpdateEngine::startDownload()
{
    m_state = DownloadingFirmware;
    m_downloadProgress = 25;
    step(Step::DownloadStarted);
    const QUrl url = m_target == Receiver ? firmwarerelease::receiverFirmwareUrl()
                                          : firmwarerelease::transmitterFirmwareUrl();
    QNetworkReply* reply = get(url);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (reply != activeReply || total <= 0)
            return;
        m_downloadProgress = 25 + int(25.0 * double(received) / double(total));
        step(Step::DownloadProgress);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFirmwareFinished(reply); });
}

void FirmwareUpdateEngine::onFirmwareFinished(QNetworkReply* reply)
{
    if (!takeReply(reply))
        return;
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "Firmware update: download" << reply->url().toString() << reply->errorString();
        showError(Outcome::DownloadFailed);
        return;
    }
    const QByteArray image = reply->readAll();
    // Checked before the board leaves its firmware: an error page or a cut-off
    // download on the boot drive would leave it without any.
    if (const QString problem = Uf2Image::problem(image); !problem.isEmpty()) {
        qWarning() << "Firmware update: the download is not a UF2 image:" << problem;
        showError(Outcome::InvalidImage);
        return;
    }
    if (!tempDir.isValid()) {
        showError(Outcome::SaveFailed);
        return;
    }
    firmwarePath = tempDir.filePath(QStringLiteral("firmware.uf2"));
    QFile file(firmwarePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        showError(Outcome::SaveFailed);
        return;
    }
    if (file.write(image) != image.size() || !file.flush()) {
        qWarning() << "Firmware update: saving the image failed:" << file.errorString();
        showError(Outcome::SaveFailed);
        return;
    }
    file.close();
    step(Step::DownloadSaved);
    enterDfu();
}

void FirmwareUpdateEngine::enterDfu()
{
    m_state = EnteringDfu;
    step(Step::EnteringDfu);
    if (!portOpen()) {
        showError(Outcome::NotConnected);
        return;
    }
    if (stoppedForTransmission())
        return;
    // Every RP2040 board's drive has the same name: with one mounted
    // already, the drive that comes after "DFU" could not be told from it.
    if (const QStringList drives = locateBootDrives(); !drives.isEmpty()) {
        qWarning() << "Firmware update: a boot drive is mounted already:" << drives;
        showError(Outcome::OtherBootDrive, QDir::toNativeSeparators(drives.first()));
        return;
    }
    m_bootDrive.clear();
    m_bootDriveGone = false;
    m_portName = portName();
    portsAtDfu.clear();
    for (const SerialPortEntry& entry : controller->availableSerialPorts()) {
        portsAtDfu << entry.portName;
        if (entry.portName == m_portName) {
            usbVendorId = entry.vendorId;
            usbProductId = entry.productId;
        }
    }
    if (m_target == Receiver)
        controller->expectReceiverLoss();
    writeToTarget("DFU\n");
    phaseTimer->disconnect();
    connect(phaseTimer, &QTimer::timeout, this, &FirmwareUpdateEngine::closePortAfterDfu);
    phaseTimer->start(timing.dfuCloseDelayMs);
}

void FirmwareUpdateEngine::closePortAfterDfu()
{
    if (m_target == Receiver)
        controller->disconnectReceiver();
    else
        controller->disconnectSerial(); // also keeps the automatic reconnect away
    m_state = WaitingForDrive;
    step(Step::WaitingForDrive);
    startTicks();
}

void FirmwareUpdateEngine::onPollTimer()
{
    switch (m_state) {
    case CheckingVersion:
    case VerifyingVersion:
        if (m_ticks >= kVersionTickLimit) {
            showError(Outcome::NoVersionReply);
            return;
        }
        if (m_ticks % kVersionResendTicks == 0)
            writeToTarget("VER\n");
        return;

    case WaitingForDrive: {
        // None was mounted at "DFU": each drive now came after it.
        const QStringList drives = locateBootDrives();
        if (drives.size() == 1) {
            m_bootDrive = drives.first();
            stopTicks();
            step(Step::DriveFound);
            copyFirmwareToDrive();
        } else if (drives.size() > 1) {
            qWarning() << "Firmware update: several boot drives came after DFU:" << drives;
            showError(Outcome::SeveralBootDrives);
        } else if (m_ticks > kDriveTickLimit) {
            showError(Outcome::DriveTimeout);
        } else {
            step(Step::DriveWaitTick);
        }
        return;
    }

    case WaitingForReboot: {
        // Only the drive written to is this board's, and only until it has
        // gone: another board's drive mounted meanwhile says nothing of it.
        if (!m_bootDriveGone && locateBootDrives().contains(m_bootDrive)) {
            if (++m_mountedTicks > kMountedTickLimit) {
                showError(Outcome::DriveStayedMounted);
                return;
            }
            m_ticks = 0; // still copying in: the wait starts over
            step(Step::DriveStillMounted);
            return;
        }
        m_bootDriveGone = true;
        step(Step::DeviceRestarting);
        bool several = false;
        bool twin = false;
        const QString found = findRebootedPort(&several, &twin);
        if (!found.isEmpty()) {
            m_portName = found;
            stopTicks();
            step(Step::DeviceFound);
            phaseTimer->disconnect();
            connect(phaseTimer, &QTimer::timeout, this, &FirmwareUpdateEngine::startReconnect);
            phaseTimer->start(timing.reconnectDelayMs);
        } else if (several) {
            showError(Outcome::BoardNotTold);
        } else if (m_ticks > kRebootTickLimit) {
            // A board of the same kind that was there before may be this
            // one under another name, or not.
            showError(twin ? Outcome::BoardNotTold : Outcome::RebootTimeout);
        }
        return;
    }

    default:
        return;
    }
}

void FirmwareUpdateEngine::copyFirmwareToDrive()
{
    m_state = CopyingFirmware;
    step(Step::CopyStarted);
    const QStringList drives = locateBootDrives();
    if (!drives.contains(m_bootDrive)) {
        showError(Outcome::DriveLost);
        return;
    }
    if (drives.size() > 1) {
        qWarning() << "Firmware update: several boot drives came after DFU:" << drives;
        showError(Outcome::SeveralBootDrives);
        return;
    }
    QFile source(firmwarePath);
    if (!source.open(QIODevice::ReadOnly)) {
        showError(Outcome::ReadFailed);
        return;
    }
    const QByteArray image = source.readAll();
    source.close();
    if (!Uf2Image::problem(image).isEmpty()) {
        showError(Outcome::ReadFailed);
        return;
    }
    if (stoppedForTransmission())
        return;

    // Unbuffered, so a write the drive refuses shows in write()'s count.
    QFile target(m_bootDrive + QStringLiteral("/firmware.uf2"));
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qWarning() << "Firmware update: cannot open" << target.fileName() << target.errorString();
        showError(Outcome::WriteFailed);
        return;
    }
    if (target.write(image) != image.size()) {
        qWarning() << "Firmware update: writing to the boot drive failed:" << target.errorString();
        showError(Outcome::WriteFailed);
        return;
    }
    // Out of the page cache onto the drive. The board restarts as soon as
    // its last block lands, so the drive may vanish under the sync and the
    // close: their errors mean nothing.
#ifdef Q_OS_UNIX
    ::fsync(target.handle());
#endif
    target.close();

    step(Step::CopyWritten);
    m_state = WaitingForReboot;
    step(Step::RebootWaitStarted);
    m_mountedTicks = 0;
    startTicks();
}

QString FirmwareUpdateEngine::findRebootedPort(bool* several, bool* twin) const
{
    // Another of our boards may carry the same USB ids (both are RP2040s):
    // only the board's own port name, or a port with its ids that was not
    // there at "DFU", is taken for it; ports the controller holds never.
    QStringList held;
    if (controller->isSerialConnected())
        held << controller->serialPortName();
    if (controller->isReceiverConnected())
        held << controller->receiverPortName();

    const QList<SerialPortEntry> ports = controller->availableSerialPorts();
    for (const SerialPortEntry& entry : ports) {
        if (entry.portName == m_portName && !held.contains(entry.portName))
            return entry.portName;
    }
    if (usbVendorId == 0 || usbProductId == 0)
        return QString();
    QStringList fresh;
    for (const SerialPortEntry& entry : ports) {
        if (entry.vendorId != usbVendorId || entry.productId != usbProductId || held.contains(entry.portName))
            continue;
        if (portsAtDfu.contains(entry.portName))
            *twin = true;
        else
            fresh << entry.portName;
    }
    *several = fresh.size() > 1;
    return fresh.size() == 1 ? fresh.first() : QString();
}

void FirmwareUpdateEngine::startReconnect()
{
    step(Step::ReconnectStarted);
    reconnectPhase = true;
    startTicks();
}

void FirmwareUpdateEngine::onReconnectTick()
{
    if (reconnecting)
        return;
    ++m_ticks;
    // Opening may wait in an event loop while the port is busy; no tick
    // may start a second attempt meanwhile.
    stopTicks();
    reconnecting = true;
    const QPointer<FirmwareUpdateEngine> self(this);
    const bool open = portOpen()
        || (m_target == Receiver ? controller->connectReceiver(m_portName, kBaudRate)
                                 : controller->connectSerial(m_portName, kBaudRate));
    if (!self)
        return;
    reconnecting = false;
    if (!reconnectPhase)
        return; // the run ended meanwhile

    if (open) {
        reconnectPhase = false;
        m_state = VerifyingVersion;
        step(Step::VerifyStarted);
        writeToTarget("VER\n");
        startTicks();
    } else if (m_ticks > kReconnectTickLimit) {
        reconnectPhase = false;
        showError(Outcome::ReconnectFailed);
    } else {
        pollTimer->start(timing.pollIntervalMs);
    }
}

} // namespace quorvex
