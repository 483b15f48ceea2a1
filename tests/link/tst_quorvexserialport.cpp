/*
 * Opens QuorvexSerialPort on pseudo-terminals and checks byte order, the last write before a
 * close, busy and missing ports, hang-ups and devices that stop reading. PtyPair plays the device:
 * a test feeds, stalls or unplugs it and compares what arrives with what the port accepted.
 * SignalLog turns the port's signals into one ordered list and OpenLog catches the retry messages,
 * so order and count can be compared too. Retry wait, close flush time and port lister are static
 * settings that outlast a port, so they are reset after use. Arrivals need a running event loop,
 * hence the QTRY macros.
 */
#include "support/testmain.h"

#include "link/quorvexserialport.h"
#include "support/ptypair.h"

#include <QPointer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSignalSpy>

#include <memory>

using quorvex::QuorvexSerialPort;
using quorvex::SerialPortEntry;
using velt::test::PtyPair;

namespace {

// The timers at 100, 300 and 600 ms in the retry tests must fire while open() is still retrying.
// With 24 attempts there are 23 waits, about 1150 ms in total; a much smaller value would let the
// retries run out before the port is freed.
constexpr int kRetryWaitMs = 50;

// Collects the debug lines of the open retries while it lives.
class OpenLog {
public:
    // Qt has one message handler for the whole process, so the displaced one is remembered here
    // for forwarding and for the destructor. One instance at a time: a second would store this
    // class's own handler as the previous one, and forwarding would then call itself.
    OpenLog() { previous() = qInstallMessageHandler(&OpenLog::handler); }
    ~OpenLog()
    {
        // The old handler goes back before the lines are cleared, so nothing more is collected and
        // the next test starts from an empty list.
        qInstallMessageHandler(previous());
        lines().clear();
    }

    // Static because a message handler is a plain function pointer and has no object to reach the
    // list through.
    static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // Text with another start goes on to the displaced handler, so Qt Test still sees the
        // messages it prints or expects.
        if (text.startsWith(QLatin1String("Serial open")))
            lines().append(text);
        else if (previous())
            previous()(type, context, text);
    }
};

// Everything the port emitted, in order, as readable text.
class SignalLog : public QObject {
public:
    // Create it before open() to record the opening too, or after open() to see just what follows.
    // The slots run directly when the port emits in the test's thread, so list order is emission
    // order. A cleared port name shows up as a bare "name:".
    explicit SignalLog(QuorvexSerialPort& port)
    {
        connect(&port, &QuorvexSerialPort::connectedChanged, this,
            [this](bool c) { events.append(c ? "connected" : "disconnected"); });
        connect(&port, &QuorvexSerialPort::portNameChanged, this,
            [this](const QString& n) { events.append("name:" + n); });
        connect(&port, &QuorvexSerialPort::errorOccurred, this,
            [this](const QString& e) { events.append("error:" + e); });
    }

    QStringList events;
};

// What a stalled device finally reads: the filler first, then the program's
// writes as tokens, frames "F<n>;" and commands "C<n>\n".
QByteArrayList tokensAfter(const QByteArray& received, qint64 filler)
{
    QByteArrayList tokens;
    QByteArray token;
    // With a filler of 3, "~~~C1\nF2;" gives the tokens "C1\n" and "F2;". While fewer bytes than
    // the filler have arrived, mid() is empty and so is the result.
    for (const char c : received.mid(filler)) {
        token.append(c);
        if (c == ';' || c == '\n') {
            tokens.append(token);
            token.clear();
        }
    }
    // A tail without its end mark is kept as a token, so a write that arrived in part spoils the
    // comparison instead of going unnoticed.
    if (!token.isEmpty())
        tokens.append(token);
    return tokens;
}

// The whole message the user gets once the retries are used up. It is spelled out here on purpose,
// so a change of wording in the port has to be made here as well.
QString busyText(const QString& portName)
{
    return QStringLiteral("Permission error while locking the device: %1 stayed busy — it may be in use by "
                          "another application, or the transmitter is still starting up. Wait a few seconds "
                          "and try again.")
        .arg(portName);
}

} // namespace

class TestQuorvexSerialPort : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A busy port is tried 24 times; 50 ms apart here, not 250.
    void initTestCase() { QuorvexSerialPort::setOpenRetryWaitMs(kRetryWaitMs); }
    void cleanupTestCase() { QuorvexSerialPort::setOpenRetryWaitMs(0); }
    // Qt Test runs this after each test function and each data row, also after a failed one, so
    // the 20 second flush time of one test cannot slow down the next.
    void cleanup() { QuorvexSerialPort::setCloseFlushMs(0); }

    void bytesBothWaysInOrder()
    {
        PtyPair pty;
        QuorvexSerialPort port;
        QSignalSpy errors(&port, &QuorvexSerialPort::errorOccurred);
        QVERIFY(port.open(pty.portName(), 115200));
        QVERIFY(port.isConnected());
        QCOMPARE(port.portName(), pty.portName());

        // Device to program: many small writes come out as one ordered stream.
        QByteArray sent;
        QByteArray received;
        // Blocks may be cut or joined anywhere, so just their sum is compared. A failing QVERIFY
        // in here leaves the lambda, not the test function, but the failure is still recorded.
        connect(&port, &QuorvexSerialPort::dataReceived, this, [&](const QByteArray& block) {
            QVERIFY(!block.isEmpty());
            received += block;
        });
        // The pieces "0," to "199," make 690 bytes in which a lost or swapped piece changes the
        // text. Events are processed after every twentieth piece, so the port reads while more is
        // still being written.
        for (int i = 0; i < 200; ++i) {
            const QByteArray piece = QByteArray::number(i) + ',';
            QCOMPARE(pty.write(piece), piece.size());
            sent += piece;
            if (i % 20 == 0)
                QCoreApplication::processEvents();
        }
        QTRY_COMPARE_WITH_TIMEOUT(received, sent, 10000);

        // Program to device, binary bytes included.
        QByteArray out;
        // All 256 values, since a terminal line that is not in raw mode would translate or swallow
        // some of them, such as 0x0D, 0x11 and 0x13.
        for (int i = 0; i < 256; ++i)
            out.append(char(i));
        QByteArray atDevice;
        connect(&pty, &PtyPair::dataRead, this, [&](const QByteArray& b) { atDevice += b; });
        // The return value counts the bytes accepted, 100 and then 156, and not those delivered;
        // arrival is checked separately below.
        QCOMPARE(port.write(out.left(100)), qint64(100));
        QCOMPARE(port.write(out.mid(100)), qint64(156));
        QTRY_COMPARE_WITH_TIMEOUT(atDevice, out, 10000);
        QCOMPARE(errors.count(), 0);

        port.close();
        // A closed port answers -1, which callers can tell from a write of 0 bytes.
        QCOMPARE(port.write("late"), qint64(-1));
    }

    // A last command written just before the port closes (the transmitter's
    // "STOP" at exit) still reaches the device.
    void writeRightBeforeCloseIsDelivered()
    {
        PtyPair pty;
        QByteArray atDevice;
        connect(&pty, &PtyPair::dataRead, this, [&](const QByteArray& b) { atDevice += b; });
        {
            // The port is gone at the end of this block, before the event loop runs again for the
            // check. The bytes must therefore have left the port by then; a write merely queued
            // for later would be lost.
            QuorvexSerialPort port;
            QVERIFY(port.open(pty.portName(), 115200));
            QCOMPARE(port.write("STOP\n"), qint64(5));
            port.close();
        }
        QTRY_COMPARE(atDevice, QByteArray("STOP\n"));
    }

    // The device is briefly not reading as the port closes: the close
    // waits for it (here as long as it takes), whichever way the port
    // writes, and the last command still arrives after what the device
    // held.
    void closeWaitsForADeviceBrieflyNotReading_data()
    {
        QTest::addColumn<bool>("anyThread");
        QTest::newRow("writes from any thread") << true;
        QTest::newRow("writes through the event loop") << false;
    }

    void closeWaitsForADeviceBrieflyNotReading()
    {
        QFETCH(bool, anyThread);
        // An upper limit and not an expected duration: it is generous so that a slow machine does
        // not make the close give up early.
        QuorvexSerialPort::setCloseFlushMs(20000);
        PtyPair pty;
        QByteArray atDevice;
        connect(&pty, &PtyPair::dataRead, this, [&](const QByteArray& b) { atDevice += b; });
        QuorvexSerialPort port;
        // Set before open(), as in the other tests that choose how the port writes.
        port.setWriteFromAnyThread(anyThread);
        QVERIFY(port.open(pty.portName(), 115200));
        SignalLog log(port);
        // Fills the line until the device side takes no more and returns the number of filler
        // bytes. That number is later the offset at which the program's own bytes begin, so 0
        // would mean that nothing was stalled.
        const qint64 filler = pty.stallReading('~');
        QVERIFY(filler > 0);

        QCOMPARE(port.write("STOP\n"), qint64(5));
        // close() blocks the test's thread, so the device has to read without the help of this
        // thread's event loop; the plain resumeReading() used further down would not show the
        // wait.
        pty.resumeReadingElsewhere(100);
        port.close();
        pty.endReadingElsewhere();

        QTRY_COMPARE(atDevice.mid(filler), QByteArray("STOP\n"));
        // The filler has to arrive complete and in front: the close may neither discard what the
        // device still held nor let the command overtake it.
        QCOMPARE(atDevice.left(filler), QByteArray(filler, '~'));
        // The name is cleared before the disconnect is announced, so a listener to
        // connectedChanged already finds no port name. No error belongs to an ordinary close.
        QCOMPARE(log.events, QStringList({"name:", "disconnected"}));
    }

    // A device that takes nothing more does not hold the close up for long.
    void closeGivesUpOnADeviceThatStaysFull()
    {
        PtyPair pty;
        QuorvexSerialPort port;
        port.setWriteFromAnyThread(true);
        QVERIFY(port.open(pty.portName(), 115200));
        SignalLog log(port);
        QVERIFY(pty.stallReading('~') > 0);
        // Accepted although the device is full: the write is queued, and the queue is what close()
        // then has to give up on.
        QCOMPARE(port.write("STOP\n"), qint64(5));
        // The device is not resumed in this test, so a close without a time limit would show up as
        // a test that hangs.
        port.close();
        QVERIFY(!port.isConnected());
        // The undelivered command raises no error event; the close looks the same to listeners as
        // a successful one.
        QCOMPARE(log.events, QStringList({"name:", "disconnected"}));
        QCOMPARE(port.write("x"), qint64(-1));
    }

    // Pseudo-terminals refuse the modem lines; that is no failure of the open.
    void openWithoutModemLinesReportsNoError()
    {
        PtyPair pty;
        QuorvexSerialPort port;
        SignalLog log(port);
        QVERIFY(port.open(pty.portName(), 115200));
        // Leaves time for an error that is reported late, through the event loop, to reach the
        // log.
        QTest::qWait(50);
        QCOMPARE(log.events, QStringList({"name:" + pty.portName(), "connected"}));
    }

    void busyPortIsRetriedThenReported()
    {
        PtyPair pty;
        // A plain QSerialPort in the same process is enough to hold the port, because its lock
        // refuses a second opener here too.
        QSerialPort holder;
        holder.setPortName(pty.portName());
        QVERIFY(holder.open(QIODevice::ReadWrite));

        OpenLog openLog;
        QuorvexSerialPort port;
        SignalLog log(port);
        // Blocks through all attempts and returns false after the last.
        QVERIFY(!port.open(pty.portName(), 115200));

        // The failed attempts together make one error event, without a name or connected event
        // before it.
        QCOMPARE(log.events, QStringList({"error:" + busyText(pty.portName())}));
        QCOMPARE(OpenLog::lines().size(), QuorvexSerialPort::kOpenAttempts);
        for (int i = 0; i < OpenLog::lines().size(); ++i) {
            // One line per attempt, numbered from 1. The log carries Qt's short error text, while
            // the user gets the longer busyText().
            QCOMPARE(OpenLog::lines().at(i),
                QStringLiteral("Serial open \"%1\" attempt %2 failed: \"Permission error while locking "
                               "the device\"")
                    .arg(pty.portName())
                    .arg(i + 1));
        }
        QVERIFY(!port.isConnected());
        QVERIFY(port.portName().isEmpty());

        // Still usable once the other holder lets go.
        holder.close();
        QVERIFY(port.open(pty.portName(), 115200));
    }

    // The port frees up during the retries; meanwhile a second open arriving
    // through the event loop is refused and changes nothing.
    void busyPortFreedDuringTheRetries()
    {
        PtyPair pty;
        PtyPair other(QStringLiteral("ttyOTHER"));
        // Held by pointer so that a timer can destroy it during open(), which closes it and frees
        // the port.
        auto holder = std::make_unique<QSerialPort>();
        holder->setPortName(pty.portName());
        QVERIFY(holder->open(QIODevice::ReadWrite));

        OpenLog openLog;
        QuorvexSerialPort port;
        SignalLog log(port);
        // Stays -1 if the timer does not fire, so the check for 0 proves both that the second open
        // was made and that it was refused.
        int nestedResult = -1;
        // This can fire during open() just because the wait between two attempts runs the event
        // loop. At 50 ms per wait, 100 ms falls among the first attempts and 600 ms about halfway.
        QTimer::singleShot(100, this, [&] { nestedResult = port.open(other.portName(), 115200) ? 1 : 0; });
        QTimer::singleShot(600, this, [&] { holder.reset(); });

        QVERIFY(port.open(pty.portName(), 115200));
        QCOMPARE(nestedResult, 0);
        QCOMPARE(port.portName(), pty.portName());
        // The refused call leaves no trace here: no error event, and no name of the other port.
        QCOMPARE(log.events, QStringList({"name:" + pty.portName(), "connected"}));
        QVERIFY(OpenLog::lines().size() >= 2);
        // The successful attempt is logged as well, so its number equals the count of lines. With
        // eleven failures before it, the twelfth line would read "attempt 12". A line from the
        // refused open would break this.
        const QString last = OpenLog::lines().constLast();
        QCOMPARE(last,
            QStringLiteral("Serial open \"%1\" succeeded on attempt %2")
                .arg(pty.portName())
                .arg(OpenLog::lines().size()));
    }

    void objectDeletedDuringTheRetryWait()
    {
        PtyPair pty;
        QSerialPort holder;
        holder.setPortName(pty.portName());
        QVERIFY(holder.open(QIODevice::ReadWrite));

        OpenLog openLog;
        // The QPointer turns null when the object is deleted, so it can be asked afterwards
        // whether the deletion took place.
        QPointer<QuorvexSerialPort> port = new QuorvexSerialPort;
        // Deletes the port from within its own open(). After each wait open() has to notice this
        // and return false without touching a member.
        QTimer::singleShot(300, this, [&] { delete port; });
        QVERIFY(!port->open(pty.portName(), 115200));
        QVERIFY(port.isNull());
        // The full number of attempts would mean that the loop went on after its object was gone.
        QVERIFY(OpenLog::lines().size() < QuorvexSerialPort::kOpenAttempts);
    }

    void missingPortFailsAtOnceWithItsOwnText()
    {
        PtyPair pty;
        const QString missing = pty.portName() + QStringLiteral("-missing");
        // Supplies the expected error text, so the test does not depend on the wording of the
        // platform or of Qt.
        QSerialPort reference;
        reference.setPortName(missing);
        QVERIFY(!reference.open(QIODevice::ReadWrite));

        OpenLog openLog;
        QuorvexSerialPort port;
        SignalLog log(port);
        QVERIFY(!port.open(missing, 115200));
        QCOMPARE(log.events, QStringList({"error:" + reference.errorString()}));
        // No retry line at all: waiting helps against a busy port, not against one that does not
        // exist.
        QVERIFY(OpenLog::lines().isEmpty());
    }

    void openWhileOpenClosesTheFirstPort()
    {
        PtyPair first;
        // Needs a name of its own, as both pseudo-terminals exist at the same time.
        PtyPair second(QStringLiteral("ttySECOND"));
        QuorvexSerialPort port;
        QVERIFY(port.open(first.portName(), 115200));
        SignalLog log(port);

        QVERIFY(port.open(second.portName(), 115200));
        // The first port is closed and announced completely before the second is named, so a
        // listener does not see two open links.
        QCOMPARE(
            log.events, QStringList({"name:", "disconnected", "name:" + second.portName(), "connected"}));

        // The first close adds two events to the four above; the second finds nothing open and
        // adds none, which makes 6.
        port.close();
        port.close();
        QCOMPARE(log.events.size(), 6);
        QVERIFY(!port.isConnected());
    }

    // An unplugged device floods the port with read errors on Linux: the
    // link must close once and say so once, also when a write is still
    // waiting to go out (the close's flush then fails as well).
    void hangUpClosesOnceWithOneError_data()
    {
        QTest::addColumn<bool>("pendingWrite");
        QTest::newRow("nothing to write") << false;
        QTest::newRow("a write waiting") << true;
    }

    void hangUpClosesOnceWithOneError()
    {
        QFETCH(bool, pendingWrite);
        PtyPair pty;
        QuorvexSerialPort port;
        QVERIFY(port.open(pty.portName(), 115200));
        SignalLog log(port);
        QByteArray received;
        connect(&port, &QuorvexSerialPort::dataReceived, this, [&](const QByteArray& b) { received += b; });
        // Shows that the link works before it is cut, so the later disconnect can be put down to
        // the hang-up.
        QCOMPARE(pty.write("last words"), qint64(10));
        QTRY_COMPARE(received, QByteArray("last words"));

        pty.hangUp();
        // No event has been processed since the hang-up, so the port still counts as open and
        // accepts the 5 bytes. They are then waiting when the read error arrives.
        if (pendingWrite)
            QCOMPARE(port.write("STOP\n"), qint64(5));
        QTRY_VERIFY(!port.isConnected());
        // Gives repeated read errors or a failed flush time to add a second report.
        QTest::qWait(200);

        const QStringList seen = log.events;
        // Checked first because a failing QCOMPARE leaves the function, which keeps at(2) below
        // within range.
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.mid(0, 2), QStringList({"name:", "disconnected"}));
        QVERIFY(seen.at(2).startsWith("error:"));
        QVERIFY(port.portName().isEmpty());
        QCOMPARE(port.write("x"), qint64(-1));
    }

    // A device that stops reading while the program keeps writing from
    // any thread, and reads again later. Plan: "F" a frame (superseding
    // write), "C" a command (plain write), in the order written.
    void stalledDeviceGetsCommandsThenTheNewestFrame_data()
    {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QByteArrayList>("expected");
        // Each frame replaces the one still waiting, so of F0 to F199 the last alone is left.
        QTest::newRow("frames only") << QByteArray(200, 'F') << QByteArrayList({"F199;"});
        // The digits are positions in the plan. C2 drops the waiting F1, which had replaced F0; C7
        // drops F6; C8 follows C7 in order; and of F9 to F12 the last remains.
        QTest::newRow("commands between frames")
            << QByteArray("FFCFFFFCCFFFF") << QByteArrayList({"C2\n", "C7\n", "C8\n", "F12;"});
        // No frame may follow a command written after it, not even late.
        QTest::newRow("a command last") << QByteArray("FCFFFC") << QByteArrayList({"C1\n", "C5\n"});
        // Commands do not replace each other, even when nothing separates them.
        QTest::newRow("commands only") << QByteArray("CCC") << QByteArrayList({"C0\n", "C1\n", "C2\n"});
    }

    void stalledDeviceGetsCommandsThenTheNewestFrame()
    {
        QFETCH(QByteArray, plan);
        QFETCH(QByteArrayList, expected);
        PtyPair pty;
        QuorvexSerialPort port;
        port.setWriteFromAnyThread(true);
        QVERIFY(port.open(pty.portName(), 115200));
        QSignalSpy errors(&port, &QuorvexSerialPort::errorOccurred);
        QByteArray received;
        connect(&pty, &PtyPair::dataRead, this, [&](const QByteArray& b) { received += b; });

        const qint64 filler = pty.stallReading('~');
        QVERIFY(filler > 0);
        for (int i = 0; i < plan.size(); ++i) {
            const bool frame = plan.at(i) == 'F';
            const QByteArray bytes = (frame ? "F" : "C") + QByteArray::number(i) + (frame ? ";" : "\n");
            // A frame reports its full size even if a later write replaces it, so the result means
            // accepted and not sent.
            QCOMPARE(frame ? port.writeLatest(bytes) : port.write(bytes), qint64(bytes.size()));
        }
        QTest::qWait(50);
        // Proves that the stall holds; if the device were reading, the frames would go out one by
        // one and nothing would be superseded.
        QCOMPARE(received, QByteArray());

        pty.resumeReading();
        QTRY_COMPARE(tokensAfter(received, filler), expected);
        QCOMPARE(received.left(filler), QByteArray(filler, '~'));
        // A superseded frame that is sent late would turn up in this time and change the tokens.
        QTest::qWait(50);
        QCOMPARE(tokensAfter(received, filler), expected);
        QCOMPARE(errors.count(), 0);
        QVERIFY(port.isConnected());
    }

    // Commands a stalled device leaves waiting are kept up to the limit;
    // one more is no silent loss but a failed link the user is told about.
    void stalledDeviceOverflowFailsTheLink()
    {
        PtyPair pty;
        QuorvexSerialPort port;
        port.setWriteFromAnyThread(true);
        QVERIFY(port.open(pty.portName(), 115200));
        SignalLog log(port);
        QVERIFY(pty.stallReading('~') > 0);

        const QByteArray command(1024, 'c');
        // Fills the queue with whole commands until the next no longer fits. With a limit of 4096
        // bytes, four would be kept and the fifth, written below, refused.
        for (qsizetype kept = 0; kept + command.size() <= QuorvexSerialPort::kMaxQueued;
             kept += command.size())
            QCOMPARE(port.write(command), qint64(command.size()));
        // Frames do not fill it: each replaces the last.
        for (int i = 0; i < 100; ++i)
            QCOMPARE(port.writeLatest("frame"), qint64(5));
        // The caller learns of it at once through -1; the close and its error event may follow
        // through the event loop.
        QCOMPARE(port.write(command), qint64(-1));
        QTRY_VERIFY(!port.isConnected());
        QCOMPARE(log.events, QStringList({"name:", "disconnected", "error:The device stopped taking data"}));
        QCOMPARE(port.write("x"), qint64(-1));
    }

    void pollDeliversWhenTheNotificationIsMissing()
    {
        PtyPair pty;
        QuorvexSerialPort port;
        QVERIFY(port.open(pty.portName(), 115200));
        // Reaches the inner QSerialPort as a child object, so the port has to remain its QObject
        // parent.
        auto* serial = port.findChild<QSerialPort*>();
        QVERIFY(serial);
        // disconnect() returns false if there was no such connection, so this also proves that
        // readyRead was in use until now. What arrives below must come from the port's own
        // polling.
        QVERIFY(disconnect(serial, &QSerialPort::readyRead, &port, nullptr));

        QByteArray received;
        connect(&port, &QuorvexSerialPort::dataReceived, this, [&](const QByteArray& b) { received += b; });
        pty.write("polled");
        QTRY_COMPARE(received, QByteArray("polled"));
    }

    void portListCanBeReplaced()
    {
        const qsizetype systemCount = QSerialPortInfo::availablePorts().size();
        QuorvexSerialPort::setPortLister([] {
            SerialPortEntry e;
            e.portName = QStringLiteral("/tmp/ttyZELTX");
            e.description = QStringLiteral("ZEL Transmitter");
            e.vendorId = 0x1209;
            return QList<SerialPortEntry>({e});
        });
        const QList<SerialPortEntry> listed = QuorvexSerialPort::availablePorts();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().portName, QStringLiteral("/tmp/ttyZELTX"));
        QCOMPARE(listed.first().vendorId, uint16_t(0x1209));

        // An empty function brings back the system's list. Without this the replacement would stay
        // in force for the rest of the process.
        QuorvexSerialPort::setPortLister({});
        QCOMPARE(QuorvexSerialPort::availablePorts().size(), systemCount);
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it for its
// signals and slots to link.
VELT_TEST_MAIN(TestQuorvexSerialPort)
#include "tst_quorvexserialport.moc"
