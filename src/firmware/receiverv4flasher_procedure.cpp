// The two jobs: reading what the board runs, and the whole update with page
// 0 (the vector table) erased first and written last.

#include "firmware/receiverv4flasher.h"

namespace quorvex {

namespace {

constexpr uint8_t kRequiredCommands[] = {0x00, 0x02, 0x11, 0x21, 0x31, 0x44};
constexpr int kPageAttempts = 4;
constexpr int kStartOvers = 2;

} // namespace

QString ReceiverV4Flasher::secondsSinceStart()
{
    return QString::number(double(nowMs() - startMs) / 1000.0, 'f', 2);
}

void ReceiverV4Flasher::identify()
{
    const QByteArray commands = getCommands();
    const QByteArray codes = commands.mid(1);
    for (uint8_t code : kRequiredCommands) {
        if (!codes.contains(char(code)))
            throw Error(tr("The board's readout protection is on, so it can't be updated over the cable."));
    }

    command(kCmdGetId);
    const QByteArray length = read(1, 1000);
    if (length.isEmpty())
        throw NoReply(QStringLiteral("GET_ID: no length"));
    const int n = uint8_t(length.at(0)) + 1;
    const QByteArray id = read(n, 1000);
    if (id.size() < n)
        throw NoReply(QStringLiteral("GET_ID: short reply"));
    expectAck(1000);
    uint32_t chip = 0;
    for (char b : id)
        chip = (chip << 8) | uint8_t(b);

    const uint8_t protocol = uint8_t(commands.at(0));
    log(tr("Bootloader protocol %1.%2, chip ID 0x%3")
            .arg(protocol >> 4)
            .arg(protocol & 0x0F)
            .arg(chip, 3, 16, QLatin1Char('0')));
    if (chip != kChipId) {
        throw Error(tr("This is not a ZEL receiver V4 (chip ID 0x%1, expected 0x467). Nothing was written.")
                        .arg(chip, 3, 16, QLatin1Char('0')));
    }
}

ReceiverV4Flasher::Flash ReceiverV4Flasher::readFlash()
{
    try {
        const QByteArray word = readMemory(kFlashBase, 4);
        return word == QByteArray(4, char(0xFF)) ? Flash::Erased : Flash::Programmed;
    } catch (const Error&) {
        return Flash::Unread; // readout protection refuses it
    }
}

ReceiverV4Flasher::Look ReceiverV4Flasher::lookAtBoard(bool heedCancel)
{
    Look look;
    setEvenParity(true);
    if (syncProbe(300, heedCancel)) {
        look.where = Look::Bootloader;
        look.flash = readFlash();
        log(tr("The board is in the bootloader (no firmware running)."));
        if (look.flash == Flash::Programmed)
            log(tr("Its flash holds a firmware: switching the board off and on starts it."));
        else if (look.flash == Flash::Erased)
            log(tr("Its flash is erased: the board has no firmware."));
        Q_EMIT boardInfo(QString(), QString(), true, look.flash);
        return look;
    }
    setEvenParity(false);
    flushInput();
    write("\nVER\nHW\n");
    const QByteArray answer = readFor(600);
    look.version = extractVersion(answer);
    const QString hardware = extractHardware(answer);
    if (look.version.isEmpty() && hardware.isEmpty())
        return look;
    look.where = Look::Firmware;
    look.flash = Flash::Programmed;
    log(tr("Board: %1 %2")
            .arg(QStringLiteral("ZEL:") + (look.version.isEmpty() ? QStringLiteral("?") : look.version),
                hardware));
    Q_EMIT boardInfo(look.version, hardware, false, look.flash);
    return look;
}

void ReceiverV4Flasher::readBoard(QString portName)
{
    cancelRequested.store(false);
    try {
        open(portName);
        const Look look = lookAtBoard(true);
        close();
        if (look.where == Look::Silent)
            Q_EMIT finished(false, tr("No reply from the receiver. ") + wiringHint());
        else
            Q_EMIT finished(true, look.version);
    } catch (const Error& e) {
        close();
        Q_EMIT finished(false, e.text());
    }
}

QString ReceiverV4Flasher::cancelledText()
{
    const QString noFirmware =
        tr("Cancelled. The receiver has no whole firmware: it starts only its "
           "bootloader, where it drives nothing. Press Update to install the firmware.");
    if (eraseBegan)
        return noFirmware; // and boardInfo said so at the erase
    if (!sentDfu)
        return tr("Cancelled.");
    // "DFU" cannot be taken back: look where the board stands. The user
    // asked to stop, so this look is the last thing sent and the cancel
    // does not cut it short.
    Look look;
    try {
        look = lookAtBoard(false);
    } catch (const Error&) {
    }
    if (look.flash == Flash::Erased)
        return noFirmware;
    switch (look.where) {
    case Look::Bootloader:
        return tr("Cancelled. Nothing was written: the receiver waits in its bootloader with its firmware "
                  "intact, and drives nothing until you switch it off and on.");
    case Look::Firmware:
        return tr("Cancelled. Nothing was written: the receiver runs its firmware %1. Should it start in its "
                  "bootloader the next time it is switched on, switch it off and on once more.")
            .arg(look.version.isEmpty() ? QStringLiteral("?") : look.version);
    case Look::Silent:
        break;
    }
    return tr("Cancelled. Nothing was written and the receiver's firmware is intact, but the receiver does "
              "not answer. Switch it off and on to start its firmware (once more should it then wait in its "
              "bootloader).");
}

void ReceiverV4Flasher::update(QString portName, quorvex::ReceiverV4Flasher::Image newImage)
{
    cancelRequested.store(false);
    retries = 0;
    sentDfu = false;
    eraseBegan = false;
    image = newImage;
    startMs = nowMs();
    log(tr("Firmware %1, %2 bytes.").arg(image.version).arg(image.size));
    try {
        open(portName);
        Q_EMIT progress(QStringLiteral("connect"), 0, 1);
        enterBootloader();
        identify();
        Q_EMIT progress(QStringLiteral("connect"), 1, 1);

        for (int startOvers = 0;;) {
            try {
                program();
                break;
            } catch (const LostContact&) {
                if (startOvers >= kStartOvers)
                    throw;
                log(tr("[%1 s] Lost contact with the board (it may have reset). Starting over.")
                        .arg(secondsSinceStart()));
                waitForBootloader(kPowerCycleWaitMs);
                identify();
                ++startOvers;
            }
        }

        Q_EMIT progress(QStringLiteral("verify"), 0, 1);
        try {
            command(kCmdGo);
            sendAddress(kFlashBase);
        } catch (const Error& e) {
            log(tr("The bootloader did not confirm the start (%1).").arg(e.text()));
            throw Error(tr("The firmware was written and verified, but the bootloader did not confirm "
                           "starting it. Power-cycle the receiver to start the new firmware, then check "
                           "its version."));
        }

        setEvenParity(false);
        sleepMs(1500);
        flushInput();
        write("\nVER\n");
        const QString version = extractVersion(readFor(800));
        close();
        if (version == image.version) {
            Q_EMIT progress(QStringLiteral("verify"), 1, 1);
            log(tr("Update complete: running %1.").arg(version));
            Q_EMIT finished(true, version);
            return;
        }
        if (!version.isEmpty())
            throw Error(tr("The receiver reports %1, expected %2.").arg(version, image.version));
        throw Error(tr("The firmware was written and verified, but the receiver did not answer after starting. "
                       "Power-cycle it and check the version."));
    } catch (const Cancelled&) {
        const QString text = cancelledText();
        close();
        Q_EMIT finished(false, text);
    } catch (const LostContact&) {
        close();
        Q_EMIT finished(false, tr("Lost contact with the bootloader. Power-cycle the receiver and run the update again."));
    } catch (const Error& e) {
        close();
        Q_EMIT finished(false, e.text());
    }
}

void ReceiverV4Flasher::program()
{
    ensureClearance();
    // The last moment a cancel leaves the firmware whole.
    stopIfCancelled();
    const int pages = int((image.data.size() + kPageSize - 1) / kPageSize);
    if (!eraseBegan) {
        eraseBegan = true;
        Q_EMIT boardInfo(QString(), QString(), true, Flash::Erased);
    }
    log(tr("Erasing page 0 (vector table)."));
    // Until it is written last, an interrupted update leaves the board in
    // its bootloader instead of starting half a firmware.
    retry([this] {
        erasePage(0);
        return QByteArray();
    });
    Q_EMIT progress(QStringLiteral("program"), 0, pages);
    for (int i = 1; i <= pages; ++i) {
        programPage(i == pages ? 0 : i);
        Q_EMIT progress(QStringLiteral("program"), i, pages);
    }
    log(tr("Programmed and verified %1 bytes (%2 retries).").arg(image.data.size()).arg(retries));
}

void ReceiverV4Flasher::programPage(int page)
{
    const int offset = page * kPageSize;
    const QByteArray bytes = image.data.mid(offset, kPageSize);
    const uint32_t base = kFlashBase + uint32_t(offset);
    // The board starts its firmware once the word at the flash base is no
    // longer erased: on page 0 that block goes in last, once the rest of the
    // page reads back right, so a reset at any earlier write leaves the
    // board in its bootloader.
    const int held = page == 0 ? int(qMin<qsizetype>(kBlockSize, bytes.size())) : 0;
    for (int attempt = 1; attempt <= kPageAttempts; ++attempt) {
        retry([this, page] {
            erasePage(page);
            return QByteArray();
        });
        bool written = true;
        for (int k = held; k < bytes.size() && written; k += kBlockSize)
            written = writeBlock(base + uint32_t(k), bytes.mid(k, kBlockSize));
        written = written && readBack(offset + held, int(bytes.size()) - held) == bytes.mid(held);
        if (written && held > 0)
            written = writeBlock(base, bytes.left(held)) && readBack(offset, held) == bytes.left(held);
        if (written)
            return;
        ++retries;
        if (attempt < kPageAttempts)
            log(tr("Page %1: verify failed, rewriting (attempt %2)").arg(page).arg(attempt + 1));
    }
    throw Error(tr("Page %1 could not be programmed.").arg(page));
}

QByteArray ReceiverV4Flasher::readBack(int offset, int length)
{
    QByteArray data;
    for (int k = 0; k < length; k += kBlockSize) {
        const uint32_t address = kFlashBase + uint32_t(offset + k);
        const int count = qMin(kBlockSize, length - k);
        data += retry([this, address, count] { return readMemory(address, count); });
    }
    return data;
}

} // namespace quorvex
