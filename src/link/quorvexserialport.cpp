#include "link/quorvexserialport.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QSerialPortInfo>
#include <QSignalBlocker>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace quorvex {

namespace {

QuorvexSerialPort::PortLister& portLister()
{
    static QuorvexSerialPort::PortLister lister;
    return lister;
}

int openRetryWaitMs = QuorvexSerialPort::kOpenRetryWaitMs;
int closeFlushMs = QuorvexSerialPort::kCloseFlushMs;

} // namespace

QuorvexSerialPort::QuorvexSerialPort(QObject* parent)
    : QObject(parent), port(new QSerialPort(this)), pollTimer(new QTimer(this))
{
    pollTimer->setInterval(kPollIntervalMs);
    connect(port, &QSerialPort::readyRead, this, &QuorvexSerialPort::onReadyRead);
    connect(port, &QSerialPort::errorOccurred, this, &QuorvexSerialPort::onErrorOccurred);
    connect(pollTimer, &QTimer::timeout, this, &QuorvexSerialPort::pollRead);
}

QuorvexSerialPort::~QuorvexSerialPort()
{
    close();
}

bool QuorvexSerialPort::open(const QString& portName, int baudRate)
{
    // An earlier open is still waiting between its attempts further up the stack.
    if (opening)
        return false;
    if (port->isOpen())
        close();

    port->setPortName(portName);
    port->setBaudRate(baudRate);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);

    opening = true;
    const QPointer<QuorvexSerialPort> self(this);
    bool opened = false;
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        if (port->open(QIODevice::ReadWrite)) {
            opened = true;
            if (attempt > 1)
                qDebug() << "Serial open" << portName << "succeeded on attempt" << attempt;
            break;
        }
        if (port->error() != QSerialPort::PermissionError)
            break;
        qDebug() << "Serial open" << portName << "attempt" << attempt << "failed:" << port->errorString();
        if (attempt == kOpenAttempts)
            break;
        port->clearError();
        // Busy: another program holds the port or the device is still starting.
        // The wait runs the thread's other events, which may delete this object.
        QEventLoop wait;
        QTimer::singleShot(openRetryWaitMs, &wait, &QEventLoop::quit);
        wait.exec();
        if (!self)
            return false;
    }

    if (opened) {
        // Pseudo-terminals and some adapters have no modem lines; their refusal
        // is no failure of the link, so it is swallowed while still opening.
        port->setDataTerminalReady(true);
        port->setRequestToSend(true);
        port->clearError();
    }
    opening = false;

    if (!opened) {
        QString text = port->errorString();
        if (port->error() == QSerialPort::PermissionError) {
            text = tr("%1: %2 stayed busy — it may be in use by another application, or the transmitter is "
                      "still starting up. Wait a few seconds and try again.")
                       .arg(text, portName);
        }
        Q_EMIT errorOccurred(text);
        return false;
    }

    {
        const QMutexLocker lock(&ioLock);
        fd = anyThread ? int(port->handle()) : -1;
        resetWaiting();
        lossReported = false;
    }
    m_portName = portName;
    Q_EMIT portNameChanged(m_portName);
    if (!self)
        return true;
    Q_EMIT connectedChanged(true);
    if (!self)
        return true;
    pollTimer->start();
    return true;
}

void QuorvexSerialPort::close()
{
    closePort(false);
}

void QuorvexSerialPort::closePort(bool deviceFailed)
{
    pollTimer->stop();
    if (!port->isOpen() || closing)
        return;
    // A command written just before (the transmitter's "STOP") still waits:
    // for the event loop, or for a device that is briefly not reading. On a
    // device that is gone the flush fails: that error belongs to this close,
    // not to a loss that would close again.
    closing = true;
    flushForClose(QDeadlineTimer(deviceFailed ? 0 : closeFlushMs));
    port->close();
    closing = false;
    m_portName.clear();
    const QPointer<QuorvexSerialPort> self(this);
    Q_EMIT portNameChanged(m_portName);
    if (self)
        Q_EMIT connectedChanged(false);
}

void QuorvexSerialPort::flushForClose(const QDeadlineTimer& deadline)
{
    {
        const QMutexLocker lock(&ioLock);
        if (fd >= 0) {
            // A frame not begun yet is no command, and none may follow the
            // last one.
            latestSize = 0;
            while (drain() && queued > 0 && !deadline.hasExpired()) {
                pollfd writable {fd, POLLOUT, 0};
                ::poll(&writable, 1, int(deadline.remainingTime()));
            }
        }
        fd = -1;
        resetWaiting();
    }
    // Writes of this thread wait in the port's own buffer.
    const QSignalBlocker quiet(port);
    while (port->bytesToWrite() > 0) {
        if (!port->waitForBytesWritten(int(deadline.remainingTime())) || deadline.hasExpired())
            break;
    }
}

qint64 QuorvexSerialPort::write(const QByteArray& data)
{
    return writeAny(data, false);
}

qint64 QuorvexSerialPort::writeLatest(const QByteArray& data)
{
    return writeAny(data, true);
}

qint64 QuorvexSerialPort::writeAny(const QByteArray& data, bool supersedes)
{
    const QMutexLocker lock(&ioLock);
    if (!anyThread) {
        if (!port->isOpen())
            return -1;
        return port->write(data);
    }
    if (fd < 0)
        return -1;
    const DirectWrite result = writeDirect(data.constData(), data.size(), supersedes);
    if (result == DirectWrite::Done)
        return data.size();
    if (!lossReported) {
        lossReported = true;
        // Nothing written is dropped silently: a device that leaves this
        // much unread counts as gone.
        const QString text = result == DirectWrite::Overflow ? tr("The device stopped taking data")
                                                             : QString::fromLocal8Bit(std::strerror(errno));
        QMetaObject::invokeMethod(
            this, [this, text] { deviceLost(text); }, Qt::QueuedConnection);
    }
    return -1;
}

namespace {

// Bytes the device took: 0 when it takes nothing now, -1 on a hard failure.
qsizetype writeSome(int fd, const char* data, qsizetype size)
{
    const ssize_t n = ::write(fd, data, size_t(size));
    if (n >= 0)
        return qsizetype(n);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

} // namespace

bool QuorvexSerialPort::drain()
{
    if (queued > 0) {
        const qsizetype n = writeSome(fd, queue.get(), queued);
        if (n < 0)
            return false;
        if (n > 0) {
            queued -= n;
            std::memmove(queue.get(), queue.get() + n, size_t(queued));
        }
        if (queued > 0)
            return true;
    }
    if (latestSize > 0) {
        const qsizetype n = writeSome(fd, latest.data(), latestSize);
        if (n < 0)
            return false;
        // A frame begun must go out whole: its rest queues like any other.
        if (n > 0) {
            queued = latestSize - n;
            std::memcpy(queue.get(), latest.data() + n, size_t(queued));
            latestSize = 0;
        }
    }
    return true;
}

bool QuorvexSerialPort::enqueue(const char* data, qsizetype size)
{
    if (size > kMaxQueued - queued)
        return false;
    std::memcpy(queue.get() + queued, data, size_t(size));
    queued += size;
    return true;
}

void QuorvexSerialPort::resetWaiting()
{
    queued = 0;
    latestSize = 0;
}

QuorvexSerialPort::DirectWrite QuorvexSerialPort::writeDirect(
    const char* data, qsizetype size, bool supersedes)
{
    if (!drain())
        return DirectWrite::Failed;
    const bool behind = queued > 0 || latestSize > 0;
    qsizetype n = 0;
    if (!behind) {
        n = writeSome(fd, data, size);
        if (n < 0)
            return DirectWrite::Failed;
    }
    // The device is behind: a newer frame replaces the one waiting, so it
    // never gets what the controls said seconds ago.
    if (n == 0 && supersedes && size <= kLatestCapacity) {
        std::memcpy(latest.data(), data, size_t(size));
        latestSize = size;
        return DirectWrite::Done;
    }
    // A command keeps its place, and no frame older than it may follow it.
    latestSize = 0;
    return enqueue(data + n, size - n) ? DirectWrite::Done : DirectWrite::Overflow;
}

void QuorvexSerialPort::setWriteFromAnyThread(bool on)
{
    const QMutexLocker lock(&ioLock);
    anyThread = on;
    if (on && !queue)
        queue = std::make_unique<char[]>(size_t(kMaxQueued));
    fd = on && port->isOpen() ? int(port->handle()) : -1;
    resetWaiting();
}

bool QuorvexSerialPort::isConnected() const
{
    const QMutexLocker lock(&ioLock);
    return anyThread ? fd >= 0 : port->isOpen();
}

bool QuorvexSerialPort::isOpenOn(const QString& portName, int baudRate) const
{
    return isConnected() && m_portName == portName && port->baudRate() == baudRate;
}

namespace {

// The device file a port name opens: a bare name lives in /dev, as the
// serial port reads it; links are followed.
QString deviceFile(const QString& portName)
{
    const bool path = portName.startsWith(QLatin1Char('/')) || portName.startsWith(QLatin1String("./"))
        || portName.startsWith(QLatin1String("../"));
    const QString file = path ? portName : QStringLiteral("/dev/") + portName;
    const QString real = QFileInfo(file).canonicalFilePath();
    return real.isEmpty() ? file : real;
}

} // namespace

bool QuorvexSerialPort::isOpenOnDevice(const QString& portName) const
{
    return isConnected() && !portName.isEmpty() && deviceFile(m_portName) == deviceFile(portName);
}

bool QuorvexSerialPort::offersBaudRate(int baudRate)
{
    static const QList<qint32> rates = QSerialPortInfo::standardBaudRates();
    return rates.contains(baudRate);
}

QList<SerialPortEntry> QuorvexSerialPort::availablePorts()
{
    if (const PortLister& lister = portLister())
        return lister();

    QList<SerialPortEntry> entries;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    entries.reserve(infos.size());
    for (const QSerialPortInfo& info : infos) {
        SerialPortEntry e;
        e.portName = info.portName();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.vendorId = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
        e.productId = info.hasProductIdentifier() ? info.productIdentifier() : 0;
        entries.append(e);
    }
    return entries;
}

void QuorvexSerialPort::setPortLister(PortLister lister)
{
    portLister() = std::move(lister);
}

void QuorvexSerialPort::setOpenRetryWaitMs(int ms)
{
    openRetryWaitMs = ms > 0 ? ms : kOpenRetryWaitMs;
}

void QuorvexSerialPort::setCloseFlushMs(int ms)
{
    closeFlushMs = ms > 0 ? ms : kCloseFlushMs;
}

void QuorvexSerialPort::onReadyRead()
{
    deliverAvailable();
}

void QuorvexSerialPort::pollRead()
{
    {
        const QMutexLocker lock(&ioLock);
        // A hard failure shows on the read side as well, and is reported there.
        if (anyThread && fd >= 0)
            drain();
    }
    if (port->isOpen() && port->bytesAvailable() > 0)
        deliverAvailable();
}

void QuorvexSerialPort::onErrorOccurred(QSerialPort::SerialPortError error)
{
    // Open errors belong to the retry loop; NoError comes from clearError().
    if (error == QSerialPort::NoError || opening || closing)
        return;

    // On Linux a device that went away (USB unplug, terminal hang-up) shows as
    // a read that returns nothing, reported as ReadError again and again while
    // the port stays open; a failed write to it gives ResourceError.
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) {
        deviceLost(port->errorString());
        return;
    }

    const QPointer<QuorvexSerialPort> self(this);
    Q_EMIT errorOccurred(port->errorString());
    if (!self || !port->isOpen())
        return;
    if (!deliverAvailable())
        return;
    port->clearError();
}

// Emits what the port holds; false when a receiver deleted this object.
bool QuorvexSerialPort::deliverAvailable()
{
    const QByteArray block = port->readAll();
    if (block.isEmpty())
        return true;
    const QPointer<QuorvexSerialPort> self(this);
    Q_EMIT dataReceived(block);
    return !self.isNull();
}

void QuorvexSerialPort::deviceLost(const QString& text)
{
    // Reported once: the port is closed below and later errors find it closed.
    if (!port->isOpen())
        return;
    const QPointer<QuorvexSerialPort> self(this);
    if (!deliverAvailable())
        return;
    closePort(true);
    if (self)
        Q_EMIT errorOccurred(text);
}

} // namespace quorvex
