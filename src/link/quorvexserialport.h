#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QDeadlineTimer;
class QTimer;

namespace quorvex {

// One serial port as the system lists it.
struct SerialPortEntry {
    QString portName;
    QString description;
    QString manufacturer;
    uint16_t vendorId = 0; // 0 when the system reports none
    uint16_t productId = 0;
};

// The USB-serial link to a device: opens with a fixed 8N1 framing, retries
// while the port is busy, hands on every received byte and closes itself
// once when the device goes away.
class QuorvexSerialPort : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(QString portName READ portName NOTIFY portNameChanged)

public:
    static constexpr int kOpenAttempts = 24;
    static constexpr int kOpenRetryWaitMs = 250;
    static constexpr int kPollIntervalMs = 15;
    // What writes from any thread may leave waiting for a device that takes
    // nothing; beyond it the link counts as failed.
    static constexpr qsizetype kMaxQueued = 64 * 1024;
    static constexpr qsizetype kLatestCapacity = 64;
    // The longest a close waits for a device that is not reading to take
    // what was written before it (the transmitter's "STOP").
    static constexpr int kCloseFlushMs = 500;

    using PortLister = std::function<QList<SerialPortEntry>()>;

    explicit QuorvexSerialPort(QObject* parent = nullptr);
    ~QuorvexSerialPort() override;

    bool open(const QString& portName, int baudRate);
    void close();
    qint64 write(const QByteArray& data);
    // A write that only matters until the next one like it (the newest
    // channel frame). While the device takes nothing it replaces the one
    // still waiting instead of queueing behind it, and it goes out after the
    // plain writes made before it; a plain write made after it supersedes
    // it. Longer than kLatestCapacity: a plain write.
    qint64 writeLatest(const QByteArray& data);

    bool isConnected() const;
    // Open on this port at this rate: a connect to it asks for what is
    // already so.
    bool isOpenOn(const QString& portName, int baudRate) const;
    // Open on the device that `portName` names, by this name or another
    // path to it.
    bool isOpenOnDevice(const QString& portName) const;
    // One of the standard rates the system's serial driver sets, which our
    // devices run at; another number is a typing error, not a link.
    static bool offersBaudRate(int baudRate);
    // Writes from any thread go straight to the device, in the order they
    // are made (what the device does not take at once waits for the next
    // write or poll); the port's own buffer, emptied by this object's event
    // loop, is not used.
    void setWriteFromAnyThread(bool on);
    QString portName() const { return m_portName; }

    static QList<SerialPortEntry> availablePorts();
    // Replaces the system's port list (the system does not list
    // pseudo-terminals); an empty function restores it.
    static void setPortLister(PortLister lister);
    // The wait between two attempts on a busy port: kOpenRetryWaitMs, or
    // shorter in tests; 0 restores it.
    static void setOpenRetryWaitMs(int ms);
    // The close's wait: kCloseFlushMs, or another bound in tests; 0 restores it.
    static void setCloseFlushMs(int ms);

Q_SIGNALS:
    void connectedChanged(bool connected);
    void portNameChanged(QString portName);
    void dataReceived(QByteArray data);
    void errorOccurred(QString error);

private Q_SLOTS:
    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void pollRead();

private:
    enum class DirectWrite { Done, Failed, Overflow };

    bool deliverAvailable();
    qint64 writeAny(const QByteArray& data, bool supersedes);
    // With ioLock held: what waits goes first, then `data`.
    DirectWrite writeDirect(const char* data, qsizetype size, bool supersedes);
    // With ioLock held: sends what waits as far as the device takes it;
    // false on a hard failure of the device.
    bool drain();
    bool enqueue(const char* data, qsizetype size);
    void resetWaiting();
    // Closes; waits up to the close's bound for what is still to be written
    // unless the device failed.
    void closePort(bool deviceFailed);
    // Hands on what was written before the close, as far as the device takes
    // it by `deadline`.
    void flushForClose(const QDeadlineTimer& deadline);
    void deviceLost(const QString& text);

    QSerialPort* port = nullptr;
    QString m_portName;
    QTimer* pollTimer = nullptr;
    bool opening = false;
    bool closing = false;
    bool anyThread = false;
    mutable std::mutex ioLock;
    int fd = -1; // the open device for writes from any thread; -1 when closed
    // Bytes the device did not take yet, in order: the rest of every write
    // begun, and plain writes made while something waited. Allocated once.
    std::unique_ptr<char[]> queue;
    qsizetype queued = 0;
    // The newest superseding write not begun yet; goes after the queue.
    std::array<char, kLatestCapacity> latest {};
    qsizetype latestSize = 0;
    bool lossReported = false;
};

} // namespace quorvex

Q_DECLARE_METATYPE(quorvex::SerialPortEntry)
