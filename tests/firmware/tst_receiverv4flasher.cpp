// The V4 receiver flasher: the image check, the version order, the whole
// procedure against the simulated STM32 bootloader (with its faults), and
// the real serial transport over a pseudo-terminal.

#include "firmware/receiverv4flasher.h"

#include "eventwait.h"
#include "support/simulatedv4flasher.h"
#include "support/stm32bootloadersimulator.h"
#include "support/testmain.h"
#include "v4testimage.h"

#include <QSignalSpy>
#include <QThread>

using quorvex::ReceiverV4Flasher;
using velt::test::SimulatedV4Flasher;
using velt::test::Stm32BootloaderSimulator;

namespace {

// Goes through the real loadImage() check, so the tests flash exactly what a user's file would
// turn into, padding and trimmed version included. A refusal aborts the whole test program with
// qFatal, so no test goes on with a half-filled image.
ReceiverV4Flasher::Image imageOf(int size, const QString& version = QStringLiteral("4.3.0"))
{
    const QByteArray bin = velt::test::makeV4Firmware(size);
    ReceiverV4Flasher::Image image;
    QString error;
    if (!ReceiverV4Flasher::loadImage(bin, velt::test::describeV4Firmware(bin, version), &image, &error))
        qFatal("test image refused: %s", qPrintable(error));
    return image;
}

// What one job reported.
struct Run {
    // The spies record from the moment they are constructed, so a Run has to exist before update()
    // or readBoard() is called; signals sent earlier would be missing.
    explicit Run(ReceiverV4Flasher& f)
        : logs(&f, &ReceiverV4Flasher::logMessage),
          progress(&f, &ReceiverV4Flasher::progress),
          powerCycle(&f, &ReceiverV4Flasher::powerCycleRequested),
          boardInfo(&f, &ReceiverV4Flasher::boardInfo),
          finished(&f, &ReceiverV4Flasher::finished)
    {
    }
    // Demands exactly one finished signal, so a job that reports its end twice counts as failed
    // too. After a second job on the same flasher this returns false, and the spy must be read
    // directly.
    bool ok() const { return finished.size() == 1 && finished.first().at(0).toBool(); }
    // On success this holds the version the board reported, on failure the reason for the user. It
    // is empty when the job has not finished.
    QString message() const { return finished.isEmpty() ? QString() : finished.first().at(1).toString(); }
    QString log() const
    {
        // Each spy entry is the argument list of one signal, so the text is its first element.
        // Joining with line breaks lets a test search the log or count a message in one string.
        QStringList lines;
        for (const QList<QVariant>& l : logs)
            lines << l.first().toString();
        return lines.join(QLatin1Char('\n'));
    }
    // QSignalSpy is itself a list of argument lists; returning it as a plain QList lets QCOMPARE
    // hold it against an expected list.
    QList<QVariantList> progressList() const { return progress; }

    QSignalSpy logs;
    QSignalSpy progress;
    QSignalSpy powerCycle;
    QSignalSpy boardInfo;
    QSignalSpy finished;
};

// Builds the arguments of one boardInfo signal in the order the signal carries them, ready to
// compare with a spy entry.
QVariantList info(const QString& version, bool inBootloader, ReceiverV4Flasher::Flash flash)
{
    // The hardware name comes from the running firmware's answer, so it is empty whenever the
    // version is. The enum goes through fromValue so that its QVariant has the same type as the
    // one the spy stored.
    return {version, version.isEmpty() ? QString() : QStringLiteral("ZEL-V4-G0B1"), inBootloader,
        QVariant::fromValue(flash)};
}

// What the board runs now, then after each of two switches off and on.
QList<Stm32BootloaderSimulator::Mode> modesOverPowerCycles(Stm32BootloaderSimulator& board)
{
    // The result has three entries, the first taken before the board is touched. The call leaves
    // the board power-cycled twice, so checks on its present state must come before it.
    QList<Stm32BootloaderSimulator::Mode> modes {board.mode()};
    for (int i = 0; i < 2; ++i) {
        board.powerCycle();
        modes << board.mode();
    }
    return modes;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests that need a board create their own flasher and simulator, so no
// board state passes from one test or row to the next.
class TestReceiverV4Flasher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadImage_data();
    void loadImage();
    void imageIsPadded();
    void fullUpdateWritesPageZeroLast();
    void recoversFromLinkFaults_data();
    void recoversFromLinkFaults();
    void refusedBoards_data();
    void refusedBoards();
    void resetBeforeTheLastWriteLeavesTheBootloader_data();
    void resetBeforeTheLastWriteLeavesTheBootloader();
    void lostContactStartsOverTwice_data();
    void lostContactStartsOverTwice();
    void powerCycleWait();
    void cancelSaysWhereTheBoardStands_data();
    void cancelSaysWhereTheBoardStands();
    void versionAfterStart_data();
    void versionAfterStart();
    void clearanceBeforeBootloaderAndWriting_data();
    void clearanceBeforeBootloaderAndWriting();
    void readBoard_data();
    void readBoard();
    void realTransportOverPty();
};

void TestReceiverV4Flasher::loadImage_data()
{
    QTest::addColumn<QByteArray>("bin");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // empty: accepted

    using velt::test::describeV4Firmware;
    using velt::test::makeV4Firmware;
    // The good file from which most rows start. Each refused row spoils one thing, so its message
    // shows which check caught it.
    const QByteArray bin = makeV4Firmware(4096);
    // A wrong hash, a wrong size and a missing size share this text.
    const QString mismatch =
        QStringLiteral("The firmware file doesn't match its description (corrupted or wrong file).");
    const QString address = QStringLiteral("The firmware's flash address is not 0x08000000.");
    // Describes the unchanged good file but overrides one key, so the file's hash and size still
    // match unless that key is the one replaced.
    auto with = [&bin](const char* key, const QJsonValue& value) {
        return describeV4Firmware(bin, QStringLiteral("4.3.0"), {{QLatin1String(key), value}});
    };

    QTest::newRow("good") << bin << describeV4Firmware(bin) << QString();
    QTest::newRow("not json") << bin << QByteArray("{hardware")
                              << QStringLiteral("The firmware description (.json) can't be read.");
    // Valid JSON, yet not an object: it gets the same message as text that does not parse.
    QTest::newRow("json array") << bin << QByteArray("[]")
                                << QStringLiteral("The firmware description (.json) can't be read.");
    // The hardware name is compared as it stands. Blanks around it are not trimmed, unlike those
    // around the version.
    QTest::newRow("hardware with a blank")
        << bin << with("hardware", QStringLiteral("ZEL-V4-G0B1 "))
        << QStringLiteral("This firmware is for \"ZEL-V4-G0B1 \", not a ZEL receiver V4.");
    // This description lacks the address, the hash and the size as well. The message expected here
    // fixes that the hardware is judged before those.
    QTest::newRow("hardware missing") << bin << QByteArray(R"({"version":"1"})")
                                      << QStringLiteral("This firmware is for \"\", not a ZEL receiver V4.");
    // The text is read as hexadecimal with or without the prefix, so "08000000" means 0x08000000
    // and is accepted.
    QTest::newRow("address without 0x")
        << bin << with("flash_address", QStringLiteral("08000000")) << QString();
    QTest::newRow("address elsewhere")
        << bin << with("flash_address", QStringLiteral("0x08004000")) << address;
    QTest::newRow("address not a number") << bin << with("flash_address", QStringLiteral("flash")) << address;
    // 134217728 is 0x08000000 in decimal, so the value is right; it is refused because the field
    // has to be a string.
    QTest::newRow("address as a number") << bin << with("flash_address", 134217728) << address;
    // The digest is compared without regard to case.
    QTest::newRow("sha256 upper case")
        << bin
        << with("sha256",
               QString::fromLatin1(
                   QCryptographicHash::hash(bin, QCryptographicHash::Sha256).toHex().toUpper()))
        << QString();
    // 64 hex digits are the right length for the 32 bytes of a SHA-256, so the row fails on the
    // value and not on the form.
    QTest::newRow("sha256 of another file")
        << bin << with("sha256", QString(64, QLatin1Char('0'))) << mismatch;
    // The hash still matches here, so the row proves that the size is checked in its own right:
    // 4095 described against 4096 bytes.
    QTest::newRow("size differs") << bin << with("size", 4095) << mismatch;
    // The replacement depends on the exact compact text the helper writes. If that layout changed,
    // nothing would be cut out, the file would be accepted and this row would fail.
    QTest::newRow("size missing") << bin << describeV4Firmware(bin).replace("\"size\":4096,", "") << mismatch;
    // The version is trimmed before the check, so two blanks count as no version.
    QTest::newRow("blank version") << bin << with("version", QStringLiteral("  "))
                                   << QStringLiteral("The firmware description has no version.");
    // The vector table opens with two 32-bit words, the stack pointer and the reset address. Seven
    // bytes are one short of those eight, and the description fits them, so the length alone is at
    // fault.
    const QByteArray seven = bin.left(7);
    QTest::newRow("7 bytes") << seven << describeV4Firmware(seven)
                             << QStringLiteral("The firmware file is too small.");
    // 256 * 1024 = 262144, the largest size accepted; the next row is one byte over.
    const QByteArray largest = makeV4Firmware(262144);
    QTest::newRow("256 KB") << largest << describeV4Firmware(largest) << QString();
    const QByteArray larger = makeV4Firmware(262145);
    QTest::newRow("256 KB and a byte")
        << larger << describeV4Firmware(larger) << QStringLiteral("The firmware file is larger than 256 KB.");
    // The stack grows downwards, so one that starts at the lowest RAM address has no room at all.
    const QByteArray ramStart = makeV4Firmware(4096, 0x20000000);
    QTest::newRow("stack at the RAM start")
        << ramStart << describeV4Firmware(ramStart)
        << QStringLiteral("Not a ZEL receiver firmware (stack pointer 0x20000000).");
    // Four bytes above 0x20024000, the value the following rows use. That value is itself
    // accepted, since the first push moves the pointer down before it stores.
    const QByteArray ramEnd = makeV4Firmware(4096, 0x20024004);
    QTest::newRow("stack past the RAM")
        << ramEnd << describeV4Firmware(ramEnd)
        << QStringLiteral("Not a ZEL receiver firmware (stack pointer 0x20024004).");
    // A Cortex-M runs Thumb code only, and bit 0 of the reset vector has to say so. 0x08000100
    // lies inside the file but has that bit clear.
    const QByteArray arm = makeV4Firmware(4096, 0x20024000, 0x08000100);
    QTest::newRow("reset vector without thumb bit")
        << arm << describeV4Firmware(arm)
        << QStringLiteral("Not a ZEL receiver firmware (reset address 0x08000100).");
    // Without the Thumb bit this is 0x08001000, the flash base plus 4096: the first address after
    // a 4096-byte file.
    const QByteArray past = makeV4Firmware(4096, 0x20024000, 0x08001001);
    QTest::newRow("reset vector past the file")
        << past << describeV4Firmware(past)
        << QStringLiteral("Not a ZEL receiver firmware (reset address 0x08001001).");
    // The counterpart of the row above: offset 0xFFF is 4095, the last byte of the file, and the
    // code address without the Thumb bit is 0x08000FFE, still inside.
    const QByteArray last = makeV4Firmware(4096, 0x20024000, 0x08000FFF);
    QTest::newRow("reset vector on the last byte") << last << describeV4Firmware(last) << QString();
}

void TestReceiverV4Flasher::loadImage()
{
    QFETCH(QByteArray, bin);
    QFETCH(QByteArray, json);
    QFETCH(QString, error);

    ReceiverV4Flasher::Image image;
    QString reason;
    const bool accepted = ReceiverV4Flasher::loadImage(bin, json, &image, &reason);
    // A row with an empty error expects acceptance; the next line then also demands that no reason
    // was set.
    QCOMPARE(accepted, error.isEmpty());
    QCOMPARE(reason, error);
    // Both output pointers may be null, and the verdict must not depend on them.
    QVERIFY(ReceiverV4Flasher::loadImage(bin, json, nullptr, nullptr) == accepted);
    if (accepted) {
        // The size is that of the file before padding. Accepted rows must describe version 4.3.0,
        // since it is checked here for all of them.
        QCOMPARE(image.size, int(bin.size()));
        QCOMPARE(image.version, QStringLiteral("4.3.0"));
    }
}

void TestReceiverV4Flasher::imageIsPadded()
{
    // 2049 bytes are one more than a 2048-byte page. The chip programs flash in units of 8 bytes,
    // so the data grows to the next multiple, 257 * 8 = 2056, while the size stays 2049.
    const ReceiverV4Flasher::Image image = imageOf(2049, QStringLiteral(" 4.3.1 "));
    QCOMPARE(image.size, 2049);
    QCOMPARE(image.data.size(), 2056);
    // 0xFF is what erased flash reads as, so the seven padding bytes look the same as flash that
    // was not programmed.
    QCOMPARE(image.data.mid(2049), QByteArray(7, char(0xFF)));
    QCOMPARE(image.version, QStringLiteral("4.3.1"));
}

// From running firmware: "DFU", identify, page 0 erased first and written
// last with the block at the flash base after the rest of it, GO, and the
// new version reported.
void TestReceiverV4Flasher::fullUpdateWritesPageZeroLast()
{
    SimulatedV4Flasher flasher;
    Stm32BootloaderSimulator& board = flasher.board();
    board.setMode(Stm32BootloaderSimulator::Mode::Firmware);
    board.setFirmware("4.2.0");
    board.setVersionAfterGo("4.3.0");
    // One byte on the second page is enough to make this a two-page image, so the order of the
    // pages shows with few writes: one block on page 1 and eight of 256 bytes on page 0.
    const ReceiverV4Flasher::Image image = imageOf(2049);
    Run run(flasher);

    // The job runs to its end inside this call, so the spies can be read right after it without an
    // event loop.
    flasher.update(QStringLiteral("/dev/ttyUSB7"), image);

    QVERIFY2(run.ok(), qPrintable(run.message()));
    QCOMPARE(run.message(), QStringLiteral("4.3.0"));
    QCOMPARE(flasher.openedPort(), QStringLiteral("/dev/ttyUSB7"));
    QVERIFY(!flasher.isOpen());
    // Compares the padded length, 2056 bytes, so the padding has to be in flash too.
    QCOMPARE(board.flash(Stm32BootloaderSimulator::kFlashBase, 2056), image.data);
    // Page 0 is erased up front, which keeps a board that resets midway from starting a
    // half-written firmware. Each page is then erased again or for the first time just before its
    // own write, which gives 0, 1, 0.
    QCOMPARE(board.erasedPages(), (QList<int> {0, 1, 0}));
    // 8 bytes on page 1, then page 0: its block at the flash base last.
    QCOMPARE(board.writtenAddresses(),
        (QList<uint32_t> {0x08000800, 0x08000100, 0x08000200, 0x08000300, 0x08000400, 0x08000500, 0x08000600,
            0x08000700, 0x08000000}));
    QCOMPARE(board.goCount(), 1);
    // Only the first three lines are compared, because the console is used again after GO to ask
    // the new firmware for its version.
    QCOMPARE(board.consoleLines().mid(0, 3), (QList<QByteArray> {"VER", "HW", "DFU"}));

    // The programming steps count pages, and 2056 bytes take two of them. The verify step reaches
    // 1 of 1 once the started firmware has reported the expected version.
    const QList<QVariantList> expected = {{QStringLiteral("connect"), 0, 1},
        {QStringLiteral("connect"), 1, 1}, {QStringLiteral("program"), 0, 2},
        {QStringLiteral("program"), 1, 2}, {QStringLiteral("program"), 2, 2},
        {QStringLiteral("verify"), 0, 1}, {QStringLiteral("verify"), 1, 1}};
    QCOMPARE(run.progressList(), expected);
    // What the firmware said, then no whole firmware from the first erase.
    QCOMPARE(run.boardInfo.size(), 2);
    QCOMPARE(
        run.boardInfo.first(), info(QStringLiteral("4.2.0"), false, ReceiverV4Flasher::Flash::Programmed));
    // Reported as erased although the update succeeds later: this signal describes the board
    // during programming, and the new version arrives with finished instead.
    QCOMPARE(run.boardInfo.last(), info(QString(), true, ReceiverV4Flasher::Flash::Erased));
    QVERIFY(run.log().contains(QLatin1String("Bootloader protocol 3.1, chip ID 0x467")));
    QVERIFY(run.log().contains(QLatin1String("Programmed and verified 2056 bytes (0 retries).")));
    // "DFU" took the board to its bootloader, so the user was not asked for anything.
    QVERIFY(run.powerCycle.isEmpty());
}

void TestReceiverV4Flasher::recoversFromLinkFaults_data()
{
    // The name of the fault selects what the test sets up on the simulator; the second column is a
    // piece of log text that proves the fault really struck.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("logged");

    // The acknowledgement of the last write, the block at the flash base, is
    // lost but the block landed: the read-back sees it.
    QTest::newRow("lost write ack") << QStringLiteral(
        "lost ack") << QStringLiteral("write 0x08000000: no reply from the bootloader - resyncing");
    // Half a block landed: the page is erased and written again.
    QTest::newRow("partly written block")
        << QStringLiteral("part write") << QStringLiteral("Page 0: verify failed, rewriting (attempt 2)");
    // Acknowledged, yet one byte landed wrong: only the read-back sees it.
    QTest::newRow("acknowledged block landed wrong")
        << QStringLiteral("corrupt") << QStringLiteral("Page 0: verify failed, rewriting (attempt 2)");
    // The byte 0x05 is neither ACK nor NACK, so the flasher can't tell whether the erase took
    // place. It brings the link back in step before it tries again.
    QTest::newRow("stray byte for an erase")
        << QStringLiteral("stray") << QStringLiteral("unexpected byte 0x05 - resyncing");
    QTest::newRow("erase refused once")
        << QStringLiteral("nack") << QStringLiteral("bootloader NACK - resyncing");
    QTest::newRow("already in the bootloader")
        << QStringLiteral("bootloader") << QStringLiteral("The board is already in the bootloader.");
}

void TestReceiverV4Flasher::recoversFromLinkFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, logged);

    SimulatedV4Flasher flasher;
    Stm32BootloaderSimulator& board = flasher.board();
    // The row that begins in the bootloader injects no fault. It covers the path on which the old
    // firmware can't be asked for anything.
    board.setMode(fault == QLatin1String("bootloader") ? Stm32BootloaderSimulator::Mode::Bootloader
                                                       : Stm32BootloaderSimulator::Mode::Firmware);
    board.setVersionAfterGo("4.3.0");
    // Writes are counted from 1 over the whole job. The image takes one block on page 1 and eight
    // on page 0, so write 9 is the block at the flash base.
    if (fault == QLatin1String("lost ack"))
        board.loseWriteAck(9);
    // Write 1 is page 1 and write 2 is 0x08000100, so write 3 is 0x08000200, in the middle of page
    // 0. That is why the log names page 0.
    if (fault == QLatin1String("part write"))
        board.partWrite(3);
    if (fault == QLatin1String("corrupt"))
        board.corruptWrite(3);
    // The erases run 0, 1, 0, so the second one is that of page 1.
    if (fault == QLatin1String("stray"))
        board.strayByteForErase(2);
    // The first erase is the early one of page 0, before a block has been written.
    if (fault == QLatin1String("nack"))
        board.nackErase(1);
    const ReceiverV4Flasher::Image image = imageOf(2049);
    Run run(flasher);

    flasher.update(QStringLiteral("port"), image);

    QVERIFY2(run.ok(), qPrintable(run.log()));
    // Without this check a fault that was set up wrongly and did not strike would pass as a
    // recovery.
    QVERIFY2(run.log().contains(logged), qPrintable(run.log()));
    // Whatever went wrong on the way, the flash must end up byte for byte the same as after a
    // smooth run.
    QCOMPARE(board.flash(Stm32BootloaderSimulator::kFlashBase, 2056), image.data);
    if (fault == QLatin1String("bootloader"))
        QCOMPARE(board.consoleLines(), QList<QByteArray> {"VER"}); // only the new firmware is asked
    else
        QVERIFY(!run.log().contains(QLatin1String("(0 retries)")));
}

void TestReceiverV4Flasher::refusedBoards_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");

    // The chip ID is compared before the first erase, so another board on the cable keeps its
    // contents.
    QTest::newRow("another chip")
        << QStringLiteral("chip")
        << QStringLiteral(
               "This is not a ZEL receiver V4 (chip ID 0x460, expected 0x467). Nothing was written.");
    QTest::newRow("readout protection")
        << QStringLiteral("rdp")
        << QStringLiteral("The board's readout protection is on, so it can't be updated over the cable.");
    // The refusal that one retry gets past in the previous test becomes final here, after five
    // attempts at the same command.
    QTest::newRow("erase refused five times")
        << QStringLiteral("nack") << QStringLiteral("giving up after 5 attempts: bootloader NACK");
    QTest::newRow("a page that stays wrong")
        << QStringLiteral("worn") << QStringLiteral("Page 1 could not be programmed.");
    QTest::newRow("port does not open") << QStringLiteral(
        "open") << QStringLiteral("Can't open port: Permission denied. Close any other program using it.");
}

void TestReceiverV4Flasher::refusedBoards()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);

    SimulatedV4Flasher flasher;
    Stm32BootloaderSimulator& board = flasher.board();
    if (fault == QLatin1String("chip"))
        board.setChipId(0x460);
    if (fault == QLatin1String("rdp"))
        board.setReadoutProtected(true);
    if (fault == QLatin1String("nack")) {
        // Repeated attempts count as erases of their own, so refusing numbers 1 to 5 covers every
        // attempt at the first erase.
        for (int i = 1; i <= 5; ++i)
            board.nackErase(i);
    }
    // Offset 2148 is byte 100 of page 1. The image has 4096 bytes, so that page is full, and it is
    // programmed before page 0.
    if (fault == QLatin1String("worn"))
        board.corruptWritesAt(Stm32BootloaderSimulator::kFlashBase + 2048 + 100);
    flasher.setOpenFails(fault == QLatin1String("open"));
    Run run(flasher);

    flasher.update(QStringLiteral("port"), imageOf(4096));

    // A refusal must end the job once, not be reported by one step and again by the next.
    QCOMPARE(run.finished.size(), 1);
    QVERIFY(!run.ok());
    QCOMPARE(run.message(), message);
    QVERIFY(!flasher.isOpen());
    if (fault == QLatin1String("worn")) {
        // Tried four times, and page 0 is never written: the board stays in its bootloader.
        QCOMPARE(run.log().count(QLatin1String("Page 1: verify failed")), 3);
        // Erased flash at the base is what keeps the board in its bootloader. The log has three
        // lines for four tries because the line announces a rewrite, and after the last failure
        // there is none.
        QCOMPARE(board.flash(Stm32BootloaderSimulator::kFlashBase, 8), QByteArray(8, char(0xFF)));
        return;
    }
    // The refused erases still mean that an erase was asked for, so the list of erased pages is
    // checked in the other rows only.
    QCOMPARE(board.writeCount(), 0);
    if (fault != QLatin1String("nack"))
        QVERIFY(board.erasedPages().isEmpty());
}

void TestReceiverV4Flasher::resetBeforeTheLastWriteLeavesTheBootloader_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("resetAt"); // the write at which the board resets, before it lands; 0: none

    // Page 1's eight blocks, then page 0's eight.
    for (int write = 1; write <= 16; ++write)
        QTest::addRow("two pages, reset at write %d", write) << 4096 << write;
    // The run without a reset shows that the same set-up succeeds when nothing interferes, so the
    // failures above come from the reset.
    QTest::newRow("two pages, no reset") << 4096 << 0;
    // Page 0 alone: a short block and the one at the flash base.
    QTest::newRow("one page, reset at write 1") << 300 << 1;
    QTest::newRow("one page, reset at write 2") << 300 << 2;
    QTest::newRow("one page, no reset") << 300 << 0;
}

// The board starts its firmware once the flash base is written: that block
// is the last write, so a reset at any write before it leaves the board in
// its bootloader, ready for the next try.
void TestReceiverV4Flasher::resetBeforeTheLastWriteLeavesTheBootloader()
{
    QFETCH(int, size);
    QFETCH(int, resetAt);

    SimulatedV4Flasher flasher;
    Stm32BootloaderSimulator& board = flasher.board();
    board.setVersionAfterGo("4.3.0");
    // Numbers start at 1, so 0 can stand for no reset.
    if (resetAt > 0)
        board.goSilentAtWrite(resetAt);
    flasher.setUserPowerCyclesAfterMs(-1); // nobody switches it off and on: the run gives up
    const ReceiverV4Flasher::Image image = imageOf(size);
    Run run(flasher);

    flasher.update(QStringLiteral("port"), image);

    // With nobody to power-cycle the board, one loss of contact is enough to fail the job.
    QCOMPARE(run.ok(), resetAt == 0);
    const QList<uint32_t> writes = board.writtenAddresses();
    if (resetAt == 0) {
        // The flash base has to come last and exactly once: a block written there earlier would
        // let the board start an unfinished firmware after a reset.
        QCOMPARE(writes.last(), Stm32BootloaderSimulator::kFlashBase);
        QCOMPARE(writes.count(Stm32BootloaderSimulator::kFlashBase), 1);
        QCOMPARE(board.flash(Stm32BootloaderSimulator::kFlashBase, int(image.data.size())), image.data);
    } else {
        // The write at which the board resets does not land and is not listed. A reset at write 5
        // therefore leaves four addresses.
        QCOMPARE(writes.size(), resetAt - 1);
    }
    // The power cycle makes the simulated board choose again from its flash what to start, which
    // is the point of the test.
    board.powerCycle();
    QCOMPARE(board.mode(),
        resetAt == 0 ? Stm32BootloaderSimulator::Mode::Firmware : Stm32BootloaderSimulator::Mode::Bootloader);
}

void TestReceiverV4Flasher::lostContactStartsOverTwice_data()
{
    QTest::addColumn<int>("losses");
    // Two losses use up both restarts and still succeed; a third is one too many.
    QTest::newRow("two losses") << 2;
    QTest::newRow("three losses") << 3;
}

// The board stops answering in the middle of a page: after three failed
// resynchronisations the user power-cycles it and the whole programming
// starts over, twice at most.
void TestReceiverV4Flasher::lostContactStartsOverTwice()
{
    QFETCH(int, losses);

    SimulatedV4Flasher flasher;
    Stm32BootloaderSimulator& board = flasher.board();
    board.setVersionAfterGo("4.3.0");
    // Lost at the first write to page 0 in every pass (page 1 comes first).
    for (int i = 0; i < losses; ++i)
        board.goSilentAtWrite(2 + 2 * i);
    // With 2049 bytes there is a single block on page 1, so a pass reaches page 0 at its second
    // write. The passes make writes 1 and 2, 3 and 4, then 5 and 6, and the silent ones are 2, 4
    // and 6.
    const ReceiverV4Flasher::Image image = imageOf(2049);
    Run run(flasher);

    flasher.update(QStringLiteral("port"), image);

    // The third loss must not lead to another request, so three losses still give two power
    // cycles.
    QCOMPARE(flasher.powerCycles(), qMin(losses, 2));
    QCOMPARE(run.powerCycle.size(), 2 * qMin(losses, 2)); // on and off again each time
    QCOMPARE(
        run.log().count(QLatin1String("Lost contact with the board (it may have reset). Starting over.")),
        qMin(losses, 2));
    if (losses == 2) {
        QVERIFY2(run.ok(), qPrintable(run.message()));
        // The last pass wrote everything anew; nothing from the two broken passes may be left in
        // flash.
        QCOMPARE(board.flash(Stm32BootloaderSimulator::kFlashBase, 2056), image.data);
    } else {
        QVERIFY(!run.ok());
        QCOMPARE(run.message(),
            QStringLiteral(
                "Lost contact with the bootloader. Power-cycle the receiver and run the update again."));
        // Page 0 was never written back: the board stays in its bootloader.
        board.powerCycle();
        QCOMPARE(board.mode(), Stm32BootloaderSimulator::Mode::Bootloader);
    }
}

// "DFU" that does not reach the bootloader: the user is asked to power-cycle
// the board; the wait ends when it answers, gives up after 60 s, or stops at
// a cancel; the request is always withdrawn.
void TestReceiverV4Flasher::powerCycleWait()
{
    {
        SimulatedV4Flasher flasher;
        flasher.board().setMode(Stm32BootloaderSimulator::Mode::Firmware);
        flasher.board().setDfuEntersBootloader(false);
        flasher.board().setVersionAfterGo("4.3.0");
        // The simulated user acts after 4 seconds, well inside the 60-second wait. The "DFU" that
        // had no effect at once takes hold at that power-up, so the board comes up in its
        // bootloader.
        flasher.setUserPowerCyclesAfterMs(4000);
        Run run(flasher);
        flasher.update(QStringLiteral("port"), imageOf(2049));
        QVERIFY2(run.ok(), qPrintable(run.message()));
        // One signal raises the request and one withdraws it. A window that shows the prompt
        // relies on the second to take it down.
        QCOMPARE(run.powerCycle.size(), 2);
        QCOMPARE(run.powerCycle.at(0).first().toBool(), true);
        QCOMPARE(run.powerCycle.at(1).first().toBool(), false);
        QVERIFY(run.log().contains(
            QLatin1String("POWER-CYCLE THE BOARD NOW (switch its power off and on). Listening for 60 s...")));
        QVERIFY(run.log().contains(QLatin1String("Bootloader found.")));
    }
    {
        SimulatedV4Flasher flasher;
        flasher.board().setMode(Stm32BootloaderSimulator::Mode::Firmware);
        flasher.board().setDfuEntersBootloader(false);
        // A negative time means the user does nothing, so the wait runs out.
        flasher.setUserPowerCyclesAfterMs(-1);
        Run run(flasher);
        flasher.update(QStringLiteral("port"), imageOf(2049));
        QVERIFY(!run.ok());
        QCOMPARE(run.message(),
            QStringLiteral("The board did not enter the bootloader. ") + ReceiverV4Flasher::wiringHint());
        // The request is withdrawn after a timeout as well, not only when the board answers.
        QCOMPARE(run.powerCycle.size(), 2);
    }
    {
        SimulatedV4Flasher flasher;
        flasher.board().setMode(Stm32BootloaderSimulator::Mode::Firmware);
        flasher.board().setDfuEntersBootloader(false);
        flasher.setUserPowerCyclesAfterMs(-1);
        // The cancel is set from within the signal, while update() is still running: the wait that
        // follows has to notice the flag by itself.
        connect(&flasher, &ReceiverV4Flasher::powerCycleRequested, &flasher, [&flasher](bool active) {
            if (active)
                flasher.cancelRequested = true;
        });
        Run run(flasher);
        flasher.update(QStringLiteral("port"), imageOf(2049));
        // Only the beginning is compared here; the rest depends on where the board stands and is
        // checked in the next test.
        QVERIFY(run.message().startsWith(QLatin1String("Cancelled. Nothing was written")));
        QCOMPARE(run.powerCycle.size(), 2);
        QCOMPARE(run.powerCycle.last().first().toBool(), false);
        QCOMPARE(flasher.board().writeCount(), 0);
    }
}

void TestReceiverV4Flasher::cancelSaysWhereTheBoardStands_data()
{
    QTest::addColumn<QString>("cancelAt");
    QTest::addColumn<bool>("dfuEnters"); // else "DFU" takes effect at the next power-up
    QTest::addColumn<int>("silentAtWrite"); // 0: none
    QTest::addColumn<QString>("message");
    // Tells whether "DFU" was among the console lines. Once it was sent, a plain "Cancelled." is
    // no longer enough for the user.
    QTest::addColumn<bool>("dfuSent");
    QTest::addColumn<QVariantList>("lastInfo");
    QTest::addColumn<QList<Stm32BootloaderSimulator::Mode>>("modes"); // modesOverPowerCycles

    using Flash = ReceiverV4Flasher::Flash;
    using Mode = Stm32BootloaderSimulator::Mode;
    // Also expected after a cancel at the prompt: the board ignored "DFU" for now, so its last
    // report is still that of the running firmware.
    const QVariantList running = info(QStringLiteral("4.2.0"), false, Flash::Programmed);
    // The cancel comes before "DFU" goes out, so the board is untouched and keeps starting its
    // firmware.
    QTest::newRow("firmware answered its version")
        << QStringLiteral("version") << true << 0 << QStringLiteral("Cancelled.") << false << running
        << QList<Mode> {Mode::Firmware, Mode::Firmware, Mode::Firmware};
    // The bootloader was entered on request while the old firmware is whole in flash, so one power
    // cycle brings the firmware back.
    QTest::newRow("bootloader found, before the erase")
        << QStringLiteral("bootloader") << true << 0
        << QStringLiteral("Cancelled. Nothing was written: the receiver waits in its bootloader with its "
                          "firmware intact, and drives nothing until you switch it off and on.")
        << true << info(QString(), true, Flash::Programmed)
        << QList<Mode> {Mode::Bootloader, Mode::Firmware, Mode::Firmware};
    // The pending "DFU" is used up by the next power-up. The first cycle lands in the bootloader
    // and the second in the firmware, hence the advice to switch off and on once more.
    QTest::newRow("power-cycle prompt")
        << QStringLiteral("prompt") << false << 0
        << QStringLiteral(
               "Cancelled. Nothing was written: the receiver runs its firmware 4.2.0. Should it "
               "start in its bootloader the next time it is switched on, switch it off and on once "
               "more.")
        << true << running << QList<Mode> {Mode::Firmware, Mode::Bootloader, Mode::Firmware};
    // Switched off while asked to switch it off and on.
    QTest::newRow("power-cycle prompt, switched off")
        << QStringLiteral("prompt, off") << false << 0
        << QStringLiteral("Cancelled. Nothing was written and the receiver's firmware is intact, but the "
                          "receiver does not answer. Switch it off and on to start its firmware (once more "
                          "should it then wait in its bootloader).")
        << true << running << QList<Mode> {Mode::Silent, Mode::Bootloader, Mode::Firmware};
    // Contact lost while page 1 was written, page 0 already erased.
    QTest::newRow("power-cycle prompt after the erase")
        << QStringLiteral("prompt") << true << 1
        << QStringLiteral("Cancelled. The receiver has no whole firmware: it starts only its bootloader, "
                          "where it drives nothing. Press Update to install the firmware.")
        << true << info(QString(), true, Flash::Erased)
        << QList<Mode> {Mode::Silent, Mode::Bootloader, Mode::Bootloader};
}

// A cancel after "DFU" cannot take the "DFU" back: the job ends with where
// the board stands, as it answers then, and what brings its firmware back.
void TestReceiverV4Flasher::cancelSaysWhereTheBoardStands()
{
    QFETCH(QString, cancelAt);
    QFETCH(bool, dfuEnters);
    QFETCH(int, silentAtWrite);
    QFETCH(QString, message);
    QFETCH(bool, dfuSent);
    QFETCH(QVariantList, lastInfo);
    QFETCH(QList<Stm32BootloaderSimulator::Mode>, modes);

    SimulatedV4Flasher flasher;
    Stm32BootloaderSimulator& board = flasher.board();
    // The old firmware is put in flash so that the board counts as programmed and the test can
    // check that a cancel before the erase leaves it intact.
    const QByteArray old = velt::test::makeV4Firmware(3000);
    board.setFlash(Stm32BootloaderSimulator::kFlashBase, old);
    board.setMode(Stm32BootloaderSimulator::Mode::Firmware);
    board.setDfuEntersBootloader(dfuEnters);
    if (silentAtWrite > 0)
        board.goSilentAtWrite(silentAtWrite);
    // The simulated user stays away, so the board changes its state only through the job and the
    // handlers below.
    flasher.setUserPowerCyclesAfterMs(-1);
    // Sets the same flag a user's cancel would. The flasher looks at it between its steps, so the
    // job still ends in order, with a message and a closed port.
    auto cancel = [&flasher] { flasher.cancelRequested = true; };
    // A version that is not empty means the firmware has answered, which is before "DFU" is sent.
    if (cancelAt == QLatin1String("version")) {
        connect(&flasher, &ReceiverV4Flasher::boardInfo, &flasher, [cancel](const QString& version) {
            if (!version.isEmpty())
                cancel();
        });
    } else if (cancelAt == QLatin1String("bootloader")) {
        // Step 1 of 1 of "connect" is reported once the bootloader has answered, and the first
        // erase is still to come.
        connect(&flasher, &ReceiverV4Flasher::progress, &flasher, [cancel](const QString& stage, int done) {
            if (stage == QLatin1String("connect") && done == 1)
                cancel();
        });
    } else {
        // Tells "prompt, off" from "prompt"; both cancel at the request to power-cycle the board.
        const bool off = cancelAt.endsWith(QLatin1String("off"));
        connect(
            &flasher, &ReceiverV4Flasher::powerCycleRequested, &flasher, [cancel, off, &board](bool active) {
                // The board must fall silent before the flag is set, so that it no longer answers
                // when the job finds out where it stands.
                if (active && off)
                    board.setMode(Stm32BootloaderSimulator::Mode::Silent);
                if (active)
                    cancel();
            });
    }
    Run run(flasher);

    flasher.update(QStringLiteral("port"), imageOf(3000));

    QVERIFY(!run.ok());
    QCOMPARE(run.message(), message);
    QCOMPARE(board.consoleLines().contains("DFU"), dfuSent);
    // The last report must agree with the message: programmed as long as nothing was erased,
    // erased afterwards.
    QCOMPARE(run.boardInfo.last(), lastInfo);
    QVERIFY(!flasher.isOpen());
    // The row that goes silent at a write has already erased page 0, so the old firmware can't be
    // expected there.
    if (silentAtWrite == 0) {
        QVERIFY(board.erasedPages().isEmpty());
        QCOMPARE(board.writeCount(), 0);
        QCOMPARE(board.flash(Stm32BootloaderSimulator::kFlashBase, int(old.size())), old);
    }
    // Has to be the last check, because it power-cycles the board. It proves the advice in the
    // message: the modes show what switching off and on really brings.
    QCOMPARE(modesOverPowerCycles(board), modes);
}

void TestReceiverV4Flasher::versionAfterStart_data()
{
    QTest::addColumn<QByteArray>("reported");
    QTest::addColumn<bool>("goAckLost");
    QTest::addColumn<QString>("message");
    // In these rows the flash is written correctly and the job fails all the same, because success
    // also requires that the new firmware reports its version.
    QTest::newRow("another version") << QByteArray("4.2.0") << false
                                     << QStringLiteral("The receiver reports 4.2.0, expected 4.3.0.");
    QTest::newRow("no answer") << QByteArray() << false
                               << QStringLiteral("The firmware was written and verified, but the receiver "
                                                 "did not answer after starting. Power-cycle it and "
                                                 "check the version.");
    // Written and read back whole: the user learns that and what to do,
    // not only that a byte of the link went missing.
    QTest::newRow("start not acknowledged")
        << QByteArray("4.3.0") << true
        << QStringLiteral("The firmware was written and verified, but the bootloader did not confirm "
                          "starting it. Power-cycle the receiver to start the new firmware, then check its "
                          "version.");
}

void TestReceiverV4Flasher::versionAfterStart()
{
    QFETCH(QByteArray, reported);
    QFETCH(bool, goAckLost);
    QFETCH(QString, message);

    SimulatedV4Flasher flasher;
    // This is the version the board gives after GO. The row without a version sets "-" and expects
    // the outcome of a receiver that does not answer.
    flasher.board().setFirmware(reported.isEmpty() ? QByteArray("-") : reported);
    if (goAckLost)
        flasher.board().loseGoAck();
    Run run(flasher);
    const ReceiverV4Flasher::Image image = imageOf(3000);
    flasher.update(QStringLiteral("port"), image);
    QVERIFY(!run.ok());
    QCOMPARE(run.message(), message);
    // GO is sent once, also when its acknowledgement is lost: the flasher reports the doubt to the
    // user and does not repeat the command.
    QCOMPARE(flasher.board().goCount(), 1);
    QCOMPARE(flasher.board().flash(Stm32BootloaderSimulator::kFlashBase, int(image.data.size())), image.data);
    // The verify step begins but does not reach 1 of 1, so the progress can't look complete on a
    // job that failed.
    QCOMPARE(run.progressList().last(), (QVariantList {QStringLiteral("verify"), 0, 1}));
    QVERIFY(!flasher.isOpen());
}

// Asked right before the board is sent into its bootloader and before its
// flash is erased: a refusal ends the job there, with its reason.
void TestReceiverV4Flasher::clearanceBeforeBootloaderAndWriting_data()
{
    QTest::addColumn<bool>("inBootloader"); // else the firmware runs
    QTest::addColumn<int>("refuseAt"); // which question is refused, from 1
    QTest::addColumn<QList<QByteArray>>("console"); // what the firmware was sent

    // The version and the hardware are asked for before the first clearance question, since
    // reading them changes nothing on the board.
    const QList<QByteArray> asked = {"VER", "HW"};
    QTest::newRow("before DFU") << false << 1 << asked;
    // The first question is granted, "DFU" goes out, and the second is refused. The board is then
    // in its bootloader with its flash untouched.
    QTest::newRow("before the erase, after DFU") << false << 2 << (asked + QList<QByteArray> {"DFU"});
    // No "DFU" is needed here, so the question before the erase is the first one, and the firmware
    // is sent nothing.
    QTest::newRow("before the erase, already in the bootloader") << true << 1 << QList<QByteArray>();
}

void TestReceiverV4Flasher::clearanceBeforeBootloaderAndWriting()
{
    QFETCH(bool, inBootloader);
    QFETCH(int, refuseAt);
    QFETCH(QList<QByteArray>, console);

    SimulatedV4Flasher flasher;
    Stm32BootloaderSimulator& board = flasher.board();
    board.setMode(
        inBootloader ? Stm32BootloaderSimulator::Mode::Bootloader : Stm32BootloaderSimulator::Mode::Firmware);
    int asked = 0;
    // An empty string grants the clearance; other text refuses it and becomes the job's message
    // word for word.
    flasher.setClearance([&asked, refuseAt] {
        return ++asked == refuseAt ? QStringLiteral("A transmission is running.") : QString();
    });
    Run run(flasher);
    flasher.update(QStringLiteral("port"), imageOf(3000));

    QCOMPARE(run.finished.size(), 1);
    QVERIFY(!run.ok());
    QCOMPARE(run.message(), QStringLiteral("A transmission is running."));
    // The count stops at the refused question, so the job did not ask again or carry on after the
    // refusal.
    QCOMPARE(asked, refuseAt);
    QCOMPARE(board.consoleLines(), console);
    QVERIFY(board.erasedPages().isEmpty());
    QCOMPARE(board.writeCount(), 0);
    // After a refusal the board is not started from its bootloader either; it stays where it was.
    QCOMPARE(board.goCount(), 0);
    QVERIFY(!flasher.isOpen());
}

void TestReceiverV4Flasher::readBoard_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QVariantList>("info");

    // Reading a running firmware gives its version as the message of finished, the same text that
    // boardInfo carries.
    QTest::newRow("firmware") << int(Stm32BootloaderSimulator::Mode::Firmware) << true
                              << QStringLiteral("4.2.0")
                              << info(QStringLiteral("4.2.0"), false, ReceiverV4Flasher::Flash::Programmed);
    // An empty message is a success here: the bootloader was found, but no firmware is running
    // that could name a version.
    QTest::newRow("bootloader") << int(Stm32BootloaderSimulator::Mode::Bootloader) << true << QString()
                                << info(QString(), true, ReceiverV4Flasher::Flash::Erased);
    // Its flash holds a firmware: not "no firmware" while it waits.
    QTest::newRow("bootloader, firmware kept")
        << int(Stm32BootloaderSimulator::Mode::Bootloader) << true << QString()
        << info(QString(), true, ReceiverV4Flasher::Flash::Programmed);
    QTest::newRow("nothing answers") << int(Stm32BootloaderSimulator::Mode::Silent) << false
                                     << QStringLiteral("No reply from the receiver. ")
            + ReceiverV4Flasher::wiringHint()
                                     << QVariantList();
}

void TestReceiverV4Flasher::readBoard()
{
    QFETCH(int, mode);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    // From here on this name hides the helper function info(). The list is empty in the row where
    // nothing answers, and value(3) then gives an invalid QVariant, so that row leaves the flash
    // alone.
    QFETCH(QVariantList, info);

    SimulatedV4Flasher flasher;
    flasher.board().setMode(Stm32BootloaderSimulator::Mode(mode));
    // A board that reports a firmware has one in flash.
    if (info.value(3) == QVariant::fromValue(ReceiverV4Flasher::Flash::Programmed))
        flasher.board().setFlash(Stm32BootloaderSimulator::kFlashBase, velt::test::makeV4Firmware(3000));
    Run run(flasher);
    flasher.readBoard(QStringLiteral("port"));
    QCOMPARE(run.finished.size(), 1);
    QCOMPARE(run.ok(), ok);
    QCOMPARE(run.message(), message);
    // An empty list stands for no boardInfo signal at all: a board that did not answer must not be
    // described.
    QCOMPARE(run.boardInfo.isEmpty() ? QVariantList() : run.boardInfo.first(), info);
    QVERIFY(!flasher.isOpen());

    // A bootloader already in step reads the next probe as half a command
    // and answers NACK: found all the same, without a second sync.
    if (mode == int(Stm32BootloaderSimulator::Mode::Bootloader)) {
        flasher.readBoard(QStringLiteral("port"));
        // Run::ok() can't be used for the second job because it demands a single finished signal,
        // so the last one is read directly.
        QCOMPARE(run.finished.size(), 2);
        QVERIFY(run.finished.last().first().toBool());
        // The port was closed in between, but the simulated bootloader kept its state, so the sync
        // from the first read still holds.
        QCOMPARE(flasher.board().syncCount(), 1);
    }
}

// The real QSerialPort transport, on its worker thread, against the
// simulator behind a pseudo-terminal.
void TestReceiverV4Flasher::realTransportOverPty()
{
    velt::test::Stm32BootloaderPty device;
    device.board().setMode(Stm32BootloaderSimulator::Mode::Firmware);
    device.board().setFirmware("4.2.0");
    device.board().setVersionAfterGo("4.3.0");
    const ReceiverV4Flasher::Image image = imageOf(2049);

    QThread worker;
    // Created without a parent, because an object with a parent can't be moved to another thread.
    // The thread's end deletes it through the connection below.
    auto* flasher = new ReceiverV4Flasher;
    flasher->moveToThread(&worker);
    connect(&worker, &QThread::finished, flasher, &QObject::deleteLater);
    // Filled through a connection with this object as its context. The flasher lives on the
    // worker, so the call is queued to the test's thread and the list needs no lock.
    QList<QVariantList> finished; // delivered on this thread
    connect(flasher, &ReceiverV4Flasher::finished, this, [&finished](bool ok, const QString& message) {
        finished.append({ok, message});
    });
    worker.start();
    const QString port = device.portName();
    // Queues update() on the worker and returns at once; a direct call would run the whole job,
    // and use the serial port, on the test's thread.
    QMetaObject::invokeMethod(
        flasher, [flasher, port, image] { flasher->update(port, image); }, Qt::QueuedConnection);

    // Waits for up to 30 seconds while events are handled, which the queued finished signal needs
    // in order to arrive.
    const bool ended = velt::test::waitUntil([&finished] { return !finished.isEmpty(); }, 30000);
    // The worker is stopped before the first check, because a failing QVERIFY returns from the
    // function, and destroying a QThread that still runs aborts the program.
    worker.quit();
    worker.wait();
    QVERIFY(ended);
    QCOMPARE(finished.first(), (QVariantList {true, QStringLiteral("4.3.0")}));
    QCOMPARE(device.board().flash(Stm32BootloaderSimulator::kFlashBase, 2056), image.data);
}

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included after
// it; without it the meta-object code is missing at link time.
VELT_TEST_MAIN(TestReceiverV4Flasher)
#include "tst_receiverv4flasher.moc"
