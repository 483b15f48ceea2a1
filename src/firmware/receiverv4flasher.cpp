// The flasher's serial transport and its image check.

#include "firmware/receiverv4flasher.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QThread>
#include <QtEndian>

namespace quorvex {

ReceiverV4Flasher::ReceiverV4Flasher()
{
    qRegisterMetaType<Image>("quorvex::ReceiverV4Flasher::Image");
}

ReceiverV4Flasher::~ReceiverV4Flasher()
{
    // Not close(): a virtual call from a destructor would never reach a
    // test's transport, and this one only has the port to release.
    delete port;
}

QString ReceiverV4Flasher::wiringHint()
{
    return QStringLiteral(
        "Check the wiring: cable TXD -> J14 RX, RXD -> J14 TX, GND. If it still fails, unplug the USB-UART cable as "
        "well while the board is off (the cable can keep the chip half-powered), or fit the BOOT jumper (JP1), then "
        "retry.");
}

// Transport ----------------------------------------------------------------------------

void ReceiverV4Flasher::open(const QString& portName)
{
    delete port;
    port = new QSerialPort;
    port->setPortName(portName);
    port->setBaudRate(115200);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::EvenParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        const QString reason = port->errorString();
        delete port;
        port = nullptr;
        throw Error(tr("Can't open %1: %2. Close any other program using it.").arg(portName, reason));
    }
    // Some cables wire these to the chip's reset or BOOT0; adapters without
    // modem lines refuse them, which is no failure.
    port->setRequestToSend(false);
    port->setDataTerminalReady(false);
    port->clearError();
    rxBuffer.clear();
}

void ReceiverV4Flasher::close()
{
    if (!port)
        return;
    port->close();
    delete port;
    port = nullptr;
}

void ReceiverV4Flasher::setEvenParity(bool even)
{
    if (port)
        port->setParity(even ? QSerialPort::EvenParity : QSerialPort::NoParity);
}

void ReceiverV4Flasher::write(const QByteArray& bytes)
{
    if (!port)
        throw Error(QStringLiteral("serial port closed"));
    if (port->write(bytes) != bytes.size())
        throw Error(QStringLiteral("serial write failed: %1").arg(port->errorString()));
    while (port->bytesToWrite() > 0) {
        if (!port->waitForBytesWritten(2000))
            throw Error(QStringLiteral("serial write timeout"));
    }
}

QByteArray ReceiverV4Flasher::read(int count, int timeoutMs)
{
    if (port) {
        QElapsedTimer clock;
        clock.start();
        while (rxBuffer.size() < count) {
            rxBuffer += port->readAll();
            if (rxBuffer.size() >= count)
                break;
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0 || !port->waitForReadyRead(int(left)))
                break;
        }
        rxBuffer += port->readAll();
    }
    const QByteArray taken = rxBuffer.left(count);
    rxBuffer.remove(0, taken.size());
    return taken;
}

QByteArray ReceiverV4Flasher::readFor(int durationMs)
{
    if (port) {
        QElapsedTimer clock;
        clock.start();
        for (qint64 left = durationMs; left > 0; left = durationMs - clock.elapsed()) {
            port->waitForReadyRead(int(left));
            rxBuffer += port->readAll();
        }
        rxBuffer += port->readAll();
    }
    return std::exchange(rxBuffer, QByteArray());
}

void ReceiverV4Flasher::flushInput()
{
    if (port) {
        port->waitForReadyRead(0);
        port->readAll();
        port->clear(QSerialPort::Input);
    }
    rxBuffer.clear();
}

void ReceiverV4Flasher::sleepMs(int durationMs)
{
    QThread::msleep(ulong(qMax(0, durationMs)));
}

qint64 ReceiverV4Flasher::nowMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

// Image check -----------------------------------------------------------------------------

bool ReceiverV4Flasher::loadImage(const QByteArray& bin, const QByteArray& json, Image* out, QString* error)
{
    auto refuse = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return refuse(tr("The firmware description (.json) can't be read."));
    const QJsonObject description = document.object();

    const QString hardware = description.value(QLatin1String("hardware")).toString();
    if (hardware != QLatin1String(kHardwareTag))
        return refuse(tr("This firmware is for \"%1\", not a ZEL receiver V4.").arg(hardware));

    QString address = description.value(QLatin1String("flash_address")).toString();
    if (address.startsWith(QLatin1String("0x")) || address.startsWith(QLatin1String("0X")))
        address = address.mid(2);
    bool isNumber = false;
    const qulonglong flashAddress = address.toULongLong(&isNumber, 16);
    if (!isNumber || flashAddress != kFlashBase)
        return refuse(tr("The firmware's flash address is not 0x08000000."));

    const qint64 size = description.value(QLatin1String("size")).toInteger(-1);
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bin, QCryptographicHash::Sha256).toHex());
    if (size != bin.size()
        || description.value(QLatin1String("sha256")).toString().compare(digest, Qt::CaseInsensitive) != 0)
        return refuse(tr("The firmware file doesn't match its description (corrupted or wrong file)."));

    const QString version = description.value(QLatin1String("version")).toString().trimmed();
    if (version.isEmpty())
        return refuse(tr("The firmware description has no version."));

    if (bin.size() < 8)
        return refuse(tr("The firmware file is too small."));
    if (bin.size() > kMaxImageSize)
        return refuse(tr("The firmware file is larger than 256 KB."));

    const quint32 stack = qFromLittleEndian<quint32>(bin.constData());
    if (stack < kStackMin || stack > kStackMax)
        return refuse(tr("Not a ZEL receiver firmware (stack pointer 0x%1).").arg(stack, 8, 16, QLatin1Char('0')));

    const quint32 reset = qFromLittleEndian<quint32>(bin.constData() + 4);
    const quint32 entry = reset & ~quint32(1);
    if ((reset & 1) == 0 || entry < kFlashBase || entry >= kFlashBase + quint32(bin.size()))
        return refuse(tr("Not a ZEL receiver firmware (reset address 0x%1).").arg(reset, 8, 16, QLatin1Char('0')));

    if (out) {
        out->data = bin;
        if (const int rest = int(bin.size() % 8); rest != 0)
            out->data.append(QByteArray(8 - rest, char(0xFF)));
        out->version = version;
        out->size = int(bin.size());
    }
    return true;
}

} // namespace quorvex
