#include "support/rp2040boardsimulator.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace velt::test {

Rp2040BoardSimulator::Rp2040BoardSimulator(const QString& linkName, QObject* parent) : QObject(parent)
{
    attachDevice(linkName);
}

Rp2040BoardSimulator::~Rp2040BoardSimulator() = default;

void Rp2040BoardSimulator::attachDevice(const QString& linkName)
{
    m_device = std::make_unique<SimulatedDevice>(linkName);
    connect(m_device.get(), &SimulatedDevice::commandReceived, this, &Rp2040BoardSimulator::onCommand);
}

QString Rp2040BoardSimulator::portName() const
{
    return isUp() ? m_device->portName() : QString();
}

bool Rp2040BoardSimulator::isUp() const
{
    return !m_inBootloader && m_device->pty().isUp();
}

quorvex::SerialPortEntry Rp2040BoardSimulator::portEntry() const
{
    quorvex::SerialPortEntry entry;
    entry.portName = portName();
    entry.description = QStringLiteral("Board CDC");
    entry.vendorId = kVendorId;
    entry.productId = kProductId;
    return entry;
}

void Rp2040BoardSimulator::onCommand(const QByteArray& text)
{
    if (m_inBootloader)
        return;
    if (text.trimmed() == "VER") {
        ++m_versionQueries;
        if (!m_versionLine.isEmpty())
            m_device->sendLine(m_versionLine);
        else if (!m_version.isEmpty())
            m_device->sendLine("ZEL:" + m_version);
    } else if (text.trimmed() == "DFU") {
        ++m_dfuCount;
        m_inBootloader = true;
        // Not from inside the pty's own read notification.
        QTimer::singleShot(0, this, &Rp2040BoardSimulator::enterBootloader);
    }
}

void Rp2040BoardSimulator::enterBootloader()
{
    m_device->hangUp();
    if (m_noDrive)
        return;
    m_drive = m_dir.filePath(QStringLiteral("RPI-RP2"));
    QDir().mkpath(m_drive);
    if (!m_driveFileTarget.isEmpty())
        QFile::link(m_driveFileTarget, m_drive + QStringLiteral("/firmware.uf2"));
    m_lingerLeft = -1;
}

QString Rp2040BoardSimulator::drivePath()
{
    if (m_drive.isEmpty())
        return QString();
    QFile written(m_drive + QStringLiteral("/firmware.uf2"));
    if (m_lingerLeft < 0 && m_driveFileTarget.isEmpty() && written.size() > 0) {
        written.open(QIODevice::ReadOnly);
        m_flashed = written.readAll();
        m_lingerLeft = m_lingerLooks;
    }
    if (m_lingerLeft == 0) {
        reboot();
        return QString();
    }
    if (m_lingerLeft > 0)
        --m_lingerLeft;
    return m_drive;
}

bool Rp2040BoardSimulator::plugBackIn()
{
    m_inBootloader = false;
    return m_device->comeBack();
}

void Rp2040BoardSimulator::reboot()
{
    QDir(m_drive).removeRecursively();
    m_drive.clear();
    m_lingerLeft = -1;
    if (!m_versionAfter.isEmpty())
        m_version = m_versionAfter;
    if (m_staysAway)
        return;
    if (m_comeBackAfterMs > 0)
        QTimer::singleShot(m_comeBackAfterMs, this, &Rp2040BoardSimulator::comeBackAsSerialPort);
    else
        comeBackAsSerialPort();
}

void Rp2040BoardSimulator::comeBackAsSerialPort()
{
    m_inBootloader = false;
    if (!m_comeBackName.isEmpty())
        attachDevice(m_comeBackName);
    else
        m_device->comeBack();
}

} // namespace velt::test
