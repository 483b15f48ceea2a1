// The STM32 bootloader simulator checked by a client no one here wrote:
// Debian's stm32flash reads the chip's identity, writes, verifies and reads
// back a file through a pseudo-terminal. Our flasher's tests trust the
// simulator only because this passes.

#include "support/stm32bootloadersimulator.h"
#include "support/testmain.h"

#include "eventwait.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using velt::test::Stm32BootloaderPty;
using velt::test::Stm32BootloaderSimulator;

namespace {

struct Result {
    int exitCode = -1;
    QString output;
};

// A pseudo-terminal has no parity bit (Linux clears PARENB on it, and
// stm32flash checks that its settings stuck), so the client frames 8N1; the
// bytes are AN3155's all the same.
Result runStm32flash(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStandardPaths::findExecutable(QStringLiteral("stm32flash")),
        QStringList {QStringLiteral("-m"), QStringLiteral("8n1")} + arguments);
    if (!process.waitForStarted(5000))
        return {};
    // The simulator answers from this thread's event loop.
    velt::test::waitUntil([&process] { return process.state() == QProcess::NotRunning; }, 60000);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return {-1, QString::fromLocal8Bit(process.readAll())};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromLocal8Bit(process.readAll())};
}

QByteArray firmwareBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 256) & 0xFF);
    return bytes;
}

} // namespace

class TestStm32BootloaderSimulator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void identifiesTheChip();
    void writesVerifiesAndReadsBack();
    void startsTheFirmware();
};

void TestStm32BootloaderSimulator::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("stm32flash")).isEmpty())
        QFAIL("stm32flash is missing: scripts/deps.sh --tests installs it");
}

void TestStm32BootloaderSimulator::identifiesTheChip()
{
    Stm32BootloaderPty device;
    const Result r = runStm32flash({QStringLiteral("-b"), QStringLiteral("115200"), device.portName()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    QVERIFY2(r.output.contains(QLatin1String("0x0467")), qPrintable(r.output));
    QVERIFY2(r.output.contains(QLatin1String("STM32G0B0/B1/C1xx")), qPrintable(r.output));
    QVERIFY2(r.output.contains(QLatin1String("Version      : 0x31")), qPrintable(r.output));
    QCOMPARE(device.board().syncCount(), 1);
}

void TestStm32BootloaderSimulator::writesVerifiesAndReadsBack()
{
    QTemporaryDir dir;
    const QByteArray image = firmwareBytes(5000);
    const QString in = dir.filePath(QStringLiteral("in.bin"));
    const QString out = dir.filePath(QStringLiteral("out.bin"));
    QFile file(in);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
    file.close();

    Stm32BootloaderPty device;
    // Something old in the pages about to be written: an erase must come first.
    device.board().setFlash(Stm32BootloaderSimulator::kFlashBase + 100, QByteArray(64, '\x12'));
    const Result written
        = runStm32flash({QStringLiteral("-b"), QStringLiteral("115200"), QStringLiteral("-w"), in, QStringLiteral("-v"),
            device.portName()});
    QVERIFY2(written.exitCode == 0, qPrintable(written.output));
    QVERIFY2(written.output.contains(QLatin1String("Wrote and verified")), qPrintable(written.output));
    QCOMPARE(device.board().flash(Stm32BootloaderSimulator::kFlashBase, image.size()), image);
    QVERIFY(device.board().erasedPages().contains(0) && device.board().erasedPages().contains(2));

    const Result read = runStm32flash({QStringLiteral("-b"), QStringLiteral("115200"), QStringLiteral("-r"), out,
        QStringLiteral("-S"), QStringLiteral("0x08000000:5000"), device.portName()});
    QVERIFY2(read.exitCode == 0, qPrintable(read.output));
    QFile back(out);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), image);
}

void TestStm32BootloaderSimulator::startsTheFirmware()
{
    Stm32BootloaderPty device;
    device.board().setFlash(Stm32BootloaderSimulator::kFlashBase, firmwareBytes(2048));
    device.board().setVersionAfterGo("4.3.0");
    const Result r
        = runStm32flash({QStringLiteral("-b"), QStringLiteral("115200"), QStringLiteral("-g"), QStringLiteral("0x0"),
            device.portName()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    QCOMPARE(device.board().goCount(), 1);
    QCOMPARE(device.board().mode(), Stm32BootloaderSimulator::Mode::Firmware);
}

VELT_TEST_MAIN(TestStm32BootloaderSimulator)
#include "tst_stm32bootloadersimulator.moc"
