#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>

class QSerialPort;

namespace quorvex {

// Writes the V4 ZEL Receiver's firmware through the STM32 system bootloader
// (ST application note AN3155) behind a USB-UART cable on the receiver's J14
// header. Lives on a worker thread of its own: every operation blocks that
// thread; work arrives as queued calls of readBoard and update, results leave
// as queued signals, and cancelRequested is the only field another thread
// touches. The transport is a set of virtual operations so that a test can
// put a simulated bootloader behind them.
class ReceiverV4Flasher : public QObject {
    Q_OBJECT

public:
    // What the flash of a board in its bootloader holds, told by its first
    // word as the chip's own start tells it: programmed, a switch off and on
    // starts the firmware; erased, the board starts only its bootloader.
    // Page 0 is written last, its first block at the very end, so a
    // programmed first word stands for a whole firmware.
    enum class Flash { Unread, Erased, Programmed };
    Q_ENUM(Flash)

    // A firmware image checked against its description.
    struct Image {
        QByteArray data; // padded with 0xFF to a multiple of 8
        QString version;
        int size = 0; // the file's bytes before the padding
    };

    // Failures of the link and the procedure; the jobs catch them.
    struct Error : std::runtime_error {
        explicit Error(const QString& message) : std::runtime_error(message.toStdString()) { }
        QString text() const { return QString::fromUtf8(what()); }
    };
    struct NoReply : Error {
        using Error::Error;
    };
    struct Nacked : Error {
        using Error::Error;
    };
    struct Cancelled : Error {
        using Error::Error;
    };
    struct LostContact : Error {
        using Error::Error;
    };

    static constexpr uint8_t kSync = 0x7F;
    static constexpr uint8_t kAck = 0x79;
    static constexpr uint8_t kNack = 0x1F;
    static constexpr uint8_t kCmdGet = 0x00;
    static constexpr uint8_t kCmdGetId = 0x02;
    static constexpr uint8_t kCmdReadMemory = 0x11;
    static constexpr uint8_t kCmdGo = 0x21;
    static constexpr uint8_t kCmdWriteMemory = 0x31;
    static constexpr uint8_t kCmdExtendedErase = 0x44;

    // The V4 receiver.
    static constexpr uint32_t kFlashBase = 0x08000000;
    static constexpr uint16_t kChipId = 0x467; // STM32G0B1
    static constexpr int kPageSize = 2048;
    static constexpr int kBlockSize = 256;
    static constexpr int kMaxImageSize = 262144;
    static constexpr uint32_t kStackMin = 0x20000001;
    static constexpr uint32_t kStackMax = 0x20024000;
    static constexpr char kHardwareTag[] = "ZEL-V4-G0B1";
    static constexpr int kPowerCycleWaitMs = 60000;

    // Empty when the board may be put into its bootloader or written to,
    // else why not; asked on the worker thread right before each.
    using Clearance = std::function<QString()>;

    ReceiverV4Flasher();
    ~ReceiverV4Flasher() override;

    // Set before the first job; the jobs only read it.
    void setClearance(Clearance clearance) { this->clearance = std::move(clearance); }

    // Set from the GUI thread; seen at the next look for the bootloader.
    std::atomic<bool> cancelRequested {false};

    // Checks a firmware file against its JSON description; the error (for the
    // user) says why it is refused. Either pointer may be null.
    static bool loadImage(const QByteArray& bin, const QByteArray& json, Image* out, QString* error);

    static QString wiringHint();

public Q_SLOTS:
    // What the board runs (or that it waits in the bootloader); one finished().
    void readBoard(QString portName);
    // The whole update; one finished().
    void update(QString portName, quorvex::ReceiverV4Flasher::Image image);

Q_SIGNALS:
    void logMessage(QString text);
    void progress(QString stage, int done, int total);
    void powerCycleRequested(bool active);
    // flash: Programmed while the firmware runs.
    void boardInfo(
        QString version, QString hardware, bool inBootloader, quorvex::ReceiverV4Flasher::Flash flash);
    void finished(bool ok, QString message);

protected:
    // Transport: a serial port at 115200 baud, 8 data bits, even parity for
    // the bootloader and none for the firmware's console on the same wires.
    virtual void open(const QString& portName);
    virtual void close();
    virtual void setEvenParity(bool even);
    virtual void write(const QByteArray& bytes);
    // Up to count bytes; fewer when the time runs out. Never throws.
    virtual QByteArray read(int count, int timeoutMs);
    // Everything that arrives during the whole duration.
    virtual QByteArray readFor(int durationMs);
    virtual void flushInput();
    virtual void sleepMs(int durationMs);
    virtual qint64 nowMs();

private:
    // AN3155 exchanges.
    void command(uint8_t code);
    void expectAck(int timeoutMs);
    void sendAddress(uint32_t address);
    QByteArray getCommands();
    QByteArray readMemory(uint32_t address, int count);
    void writeMemory(uint32_t address, const QByteArray& data);
    void erasePage(int page);
    static uint8_t xorChecksum(const QByteArray& bytes);

    // Finding the bootloader and staying in step with it. A cancel ends the
    // probe unless it looks where the board stands after one.
    bool syncProbe(int timeoutMs, bool heedCancel = true);
    void resync();
    // Runs a read or erase step again after resynchronising, up to the count.
    QByteArray retry(const std::function<QByteArray()>& operation, int attempts = 5);
    bool writeBlock(uint32_t address, const QByteArray& data);
    void enterBootloader();
    void ensureClearance();
    void stopIfCancelled();
    void waitForBootloader(int timeoutMs);
    static QString extractVersion(const QByteArray& answer);
    static QString extractHardware(const QByteArray& answer);

    // Where the board stands, as reported through boardInfo: its
    // bootloader (with what its flash holds), its firmware (with the
    // version it gave), or nothing answering.
    struct Look {
        enum Where { Bootloader, Firmware, Silent } where = Silent;
        QString version;
        Flash flash = Flash::Unread;
    };
    Look lookAtBoard(bool heedCancel);
    Flash readFlash();
    // The last words of an update that was cancelled.
    QString cancelledText();

    // The procedure.
    void identify();
    void program();
    void programPage(int page);
    QByteArray readBack(int offset, int length);
    QString secondsSinceStart();
    void log(const QString& text) { Q_EMIT logMessage(text); }

    Clearance clearance;
    QSerialPort* port = nullptr;
    QByteArray rxBuffer;
    Image image;
    int retries = 0;
    qint64 startMs = 0;
    // Of the running update: "DFU" went out, and an erase did. From the
    // first the board may wait in its bootloader; from the second it has
    // no whole firmware.
    bool sentDfu = false;
    bool eraseBegan = false;
};

} // namespace quorvex

Q_DECLARE_METATYPE(quorvex::ReceiverV4Flasher::Image)
