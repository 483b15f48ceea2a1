// The AN3155 exchanges: finding the bootloader, its commands, staying in
// step after a lost byte, and the firmware console on the same wires.

#include "firmware/receiverv4flasher.h"

#include <QRegularExpression>

namespace quorvex {

namespace {

constexpr int kAckTimeoutMs = 1000;
constexpr int kWriteAckTimeoutMs = 200;
constexpr int kEraseAckTimeoutMs = 500;
constexpr int kReadDataTimeoutMs = 500;
constexpr int kProbeReadMs = 10;
constexpr int kResyncPasses = 3;
constexpr int kResyncTries = 300;
constexpr int kResyncReadMs = 20;

QByteArray bytes(std::initializer_list<uint8_t> values)
{
    QByteArray b;
    for (uint8_t v : values)
        b.append(char(v));
    return b;
}

} // namespace

uint8_t ReceiverV4Flasher::xorChecksum(const QByteArray& data)
{
    uint8_t x = 0;
    for (char c : data)
        x ^= uint8_t(c);
    return x;
}

void ReceiverV4Flasher::expectAck(int timeoutMs)
{
    const QByteArray reply = read(1, timeoutMs);
    if (reply.isEmpty())
        throw NoReply(QStringLiteral("no reply from the bootloader"));
    const uint8_t b = uint8_t(reply.at(0));
    if (b == kNack)
        throw Nacked(QStringLiteral("bootloader NACK"));
    if (b != kAck)
        throw Error(QStringLiteral("unexpected byte 0x%1").arg(b, 2, 16, QLatin1Char('0')));
}

void ReceiverV4Flasher::command(uint8_t code)
{
    flushInput();
    write(bytes({code, uint8_t(code ^ 0xFF)}));
    expectAck(kAckTimeoutMs);
}

void ReceiverV4Flasher::sendAddress(uint32_t address)
{
    QByteArray frame = bytes({uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)});
    frame.append(char(xorChecksum(frame)));
    write(frame);
    expectAck(kAckTimeoutMs);
}

QByteArray ReceiverV4Flasher::getCommands()
{
    command(kCmdGet);
    const QByteArray length = read(1, kAckTimeoutMs);
    if (length.isEmpty())
        throw NoReply(QStringLiteral("GET: no length"));
    const int n = uint8_t(length.at(0)) + 1;
    const QByteArray reply = read(n, kAckTimeoutMs);
    if (reply.size() < n)
        throw NoReply(QStringLiteral("GET: short reply"));
    expectAck(kAckTimeoutMs);
    return reply;
}

QByteArray ReceiverV4Flasher::readMemory(uint32_t address, int count)
{
    command(kCmdReadMemory);
    sendAddress(address);
    write(bytes({uint8_t(count - 1), uint8_t((count - 1) ^ 0xFF)}));
    expectAck(kAckTimeoutMs);
    const QByteArray data = read(count, kReadDataTimeoutMs);
    if (data.size() < count)
        throw NoReply(QStringLiteral("READ: short data"));
    return data;
}

void ReceiverV4Flasher::writeMemory(uint32_t address, const QByteArray& data)
{
    command(kCmdWriteMemory);
    sendAddress(address);
    QByteArray frame;
    frame.append(char(data.size() - 1));
    frame.append(data);
    frame.append(char(xorChecksum(frame)));
    write(frame);
    expectAck(kWriteAckTimeoutMs);
}

void ReceiverV4Flasher::erasePage(int page)
{
    command(kCmdExtendedErase);
    QByteArray frame = bytes({0x00, 0x00, uint8_t(page >> 8), uint8_t(page)});
    frame.append(char(xorChecksum(frame)));
    write(frame);
    expectAck(kEraseAckTimeoutMs);
}

bool ReceiverV4Flasher::syncProbe(int timeoutMs, bool heedCancel)
{
    const qint64 deadline = nowMs() + timeoutMs;
    flushInput();
    while (nowMs() < deadline) {
        if (heedCancel)
            stopIfCancelled();
        write(bytes({kSync}));
        const QByteArray reply = read(1, kProbeReadMs);
        // A bootloader already in step reads the byte as half a command and
        // answers the next one with NACK: an answer all the same.
        if (reply.isEmpty() || (uint8_t(reply.at(0)) != kAck && uint8_t(reply.at(0)) != kNack))
            continue;
        sleepMs(20);
        flushInput();
        try {
            getCommands();
            return true;
        } catch (const Error&) {
            flushInput();
        }
    }
    return false;
}

void ReceiverV4Flasher::resync()
{
    for (int pass = 0; pass < kResyncPasses; ++pass) {
        flushInput();
        // Fill whatever frame the bootloader still waits for until it answers.
        for (int i = 0; i < kResyncTries; ++i) {
            write(bytes({kSync}));
            if (!read(1, kResyncReadMs).isEmpty())
                break;
        }
        sleepMs(50);
        flushInput();
        try {
            getCommands();
            return;
        } catch (const Error&) {
        }
    }
    throw LostContact(QStringLiteral("lost contact with the bootloader"));
}

QByteArray ReceiverV4Flasher::retry(const std::function<QByteArray()>& operation, int attempts)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return operation();
        } catch (const LostContact&) {
            throw;
        } catch (const Cancelled&) {
            throw;
        } catch (const Error& e) {
            ++retries;
            if (attempt >= attempts)
                throw Error(QStringLiteral("giving up after %1 attempts: %2").arg(attempts).arg(e.text()));
            log(QStringLiteral("  [%1 s] %2 - resyncing").arg(secondsSinceStart(), e.text()));
            resync();
        }
    }
}

bool ReceiverV4Flasher::writeBlock(uint32_t address, const QByteArray& data)
{
    try {
        writeMemory(address, data);
        return true;
    } catch (const LostContact&) {
        throw;
    } catch (const Error& e) {
        ++retries;
        log(QStringLiteral("  [%1 s] write 0x%2: %3 - resyncing")
                .arg(secondsSinceStart())
                .arg(address, 8, 16, QLatin1Char('0'))
                .arg(e.text()));
        resync();
    }

    // The acknowledgement may be what got lost: look at what landed.
    const QByteArray landed = retry([&] { return readMemory(address, int(data.size())); });
    if (landed == data)
        return true;
    if (landed.count(char(0xFF)) == landed.size()) {
        try {
            writeMemory(address, data);
            return true;
        } catch (const LostContact&) {
            throw;
        } catch (const Error&) {
            ++retries;
            resync();
            return false;
        }
    }
    return false; // partly written: the page is erased and written again
}

void ReceiverV4Flasher::enterBootloader()
{
    setEvenParity(true);
    if (syncProbe(300)) {
        log(tr("The board is already in the bootloader."));
        return;
    }
    log(tr("Asking the firmware to restart into the bootloader (DFU)."));
    setEvenParity(false);
    flushInput();
    write("\nVER\nHW\n");
    const QByteArray answer = readFor(600);
    const QString version = extractVersion(answer);
    const QString hardware = extractHardware(answer);
    if (version.isEmpty() && hardware.isEmpty()) {
        log(tr("No reply from the firmware (continuing; it may be in OSD mode or too old)."));
    } else {
        log(tr("Running firmware: %1 on %2")
                .arg(version.isEmpty() ? QStringLiteral("?") : version,
                    hardware.isEmpty() ? QStringLiteral("?") : hardware));
        Q_EMIT boardInfo(version, hardware, false, Flash::Programmed);
    }
    ensureClearance();
    // The last moment a cancel leaves the board running its firmware.
    stopIfCancelled();
    write("DFU\n");
    sentDfu = true;
    setEvenParity(true);
    if (!syncProbe(2000))
        waitForBootloader(kPowerCycleWaitMs);
}

void ReceiverV4Flasher::ensureClearance()
{
    if (!clearance)
        return;
    if (const QString reason = clearance(); !reason.isEmpty())
        throw Error(reason);
}

void ReceiverV4Flasher::stopIfCancelled()
{
    if (cancelRequested.load())
        throw Cancelled(QStringLiteral("cancelled"));
}

void ReceiverV4Flasher::waitForBootloader(int timeoutMs)
{
    log(tr("POWER-CYCLE THE BOARD NOW (switch its power off and on). Listening for %1 s...").arg(timeoutMs / 1000));
    Q_EMIT powerCycleRequested(true);
    bool found = false;
    try {
        setEvenParity(true);
        found = syncProbe(timeoutMs);
    } catch (...) {
        Q_EMIT powerCycleRequested(false);
        throw;
    }
    Q_EMIT powerCycleRequested(false);
    if (!found)
        throw Error(tr("The board did not enter the bootloader.") + QLatin1Char(' ') + wiringHint());
    log(tr("Bootloader found."));
}

QString ReceiverV4Flasher::extractVersion(const QByteArray& answer)
{
    static const QRegularExpression pattern(QStringLiteral("ZEL:([0-9][0-9A-Za-z.\\-]*)"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(answer));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString ReceiverV4Flasher::extractHardware(const QByteArray& answer)
{
    static const QRegularExpression pattern(QStringLiteral("HW:([ -~]+)"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(answer));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

} // namespace quorvex
