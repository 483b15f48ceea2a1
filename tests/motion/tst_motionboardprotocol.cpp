/*
 * Pins down the byte frames sent to the motion board and the reading of the text lines it sends
 * back. Each check pairs a data slot, which fills a table, with the slot of the same name that
 * QtTest runs once per row. Frames are built while the table is filled and compared as hex text.
 * On the receiving side takeLines cuts raw reads into lines, parse sorts and reads one line, and
 * isBoardState judges a state word; the tables try these steps separately. Two helpers flatten a
 * parsed line into text that fits a string column.
 */
#include "support/testmain.h"

#include "motion/motionboardframe.h"
#include "motion/motionboardline.h"

using quorvex::MotionBoardFrame;
using quorvex::MotionBoardLine;
using quorvex::MotionSystemSettings;

namespace {

// QMap walks its keys in ascending order, so the text does not depend on the order of the pairs in
// the line: actuator 0 at 75 and actuator 1 at -3 give "0:75 1:-3". An empty map gives an empty
// text.
QString positionsText(const QMap<int, int>& positions)
{
    QStringList parts;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it)
        parts << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
    return parts.join(QLatin1Char(' '));
}

QString settingsText(const MotionBoardLine& line)
{
    // A line without settings must not print whatever the settings member holds. The null string
    // matches the "" of the tables, because QString compares null and empty as equal.
    if (!line.hasSettings)
        return QString();
    const MotionSystemSettings& s = line.settings;
    // The order follows the letters of the board's echo, so "i=80 t=120 s=100 a=50 p=75" becomes
    // "80 120 100 50 75".
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(s.intensity)
        .arg(s.travelMm)
        .arg(s.speedPct)
        .arg(s.accelPct)
        .arg(s.parkMm);
}

} // namespace

// The class holds no state: a row brings its own input, so rows can run alone or in another order.
class TestMotionBoardProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("hex");
        auto wrap = [](const QByteArray& body) { return MotionBoardFrame::wrap(body); };
        std::array<uint16_t, 6> centre;
        centre.fill(MotionBoardFrame::kCentre);

        // Every expected frame starts with 50 and ends with 2121. Between them stand the ASCII
        // code of the command letter, here 52 for 'R', and its values.
        QTest::newRow("release") << wrap(MotionBoardFrame::commandBody('R')) << QByteArray("50522121");
        QTest::newRow("query") << wrap(MotionBoardFrame::commandBody('Q')) << QByteArray("50512121");
        // After 4d ('M') come one byte for the actuator and two for the position, high byte first:
        // 02, then 0064 for 100.
        QTest::newRow("move actuator 2 to 100 mm")
            << wrap(MotionBoardFrame::moveAxisBody(2, 100)) << QByteArray("504d0200642121");
        QTest::newRow("move to 150 mm")
            << wrap(MotionBoardFrame::moveAxisBody(0, 150)) << QByteArray("504d0000962121");
        // Positions are held between 0 and 150: 200 goes out as 0096 (150), and the -3 of the next
        // row as 0000. Unclamped, -3 in two bytes would be fffd, far beyond the stroke.
        QTest::newRow("move beyond the stroke")
            << wrap(MotionBoardFrame::moveAxisBody(5, 200)) << QByteArray("504d0500962121");
        QTest::newRow("move to a negative position")
            << wrap(MotionBoardFrame::moveAxisBody(1, -3)) << QByteArray("504d0100002121");
        // Actuator -1 means all and goes out as ff. 3c is 60 %, 0064 is 100 hundredths of a hertz,
        // and 08 the seconds.
        QTest::newRow("board test, all actuators, 60 %, 1 Hz, 8 s")
            << wrap(MotionBoardFrame::boardTestBody(-1, 60, 100, 8)) << QByteArray("5054ff3c0064082121");
        // Each value is clamped on its own: 120 to 64 (100), 350 to 012c (300) and 45 to 1e (30).
        // The frequency needs its two bytes here, as 300 does not fit in one.
        QTest::newRow("board test, limits above")
            << wrap(MotionBoardFrame::boardTestBody(3, 120, 350, 45)) << QByteArray("50540364012c1e2121");
        // The lower ends are 5 %, 0.1 Hz and 1 s: 2 rises to 05, 5 to 000a (10) and 0 to 01.
        QTest::newRow("board test, limits below")
            << wrap(MotionBoardFrame::boardTestBody(0, 2, 5, 0)) << QByteArray("50540005000a012121");
        QTest::newRow("centre of all six") << wrap(MotionBoardFrame::positionsBody(centre))
                                           << QByteArray("50367fff7fff7fff7fff7fff7fff2121");
        // Six different values show both the order of the set-points and the byte order: 0x1234
        // goes out as 12 then 34. The ends 0 and 0xffff pass unclamped.
        QTest::newRow("six set-points in order")
            << wrap(MotionBoardFrame::positionsBody({0, 1, 0x1234, 0x8000, 0xfffe, 0xffff}))
            << QByteArray("50360000000112348000fffeffff2121");
        // The defaults go out as five 16-bit values: 100, 140, 100, 100 and 75. Changing a default
        // in MotionSystemSettings changes this row.
        QTest::newRow("settings, defaults") << wrap(MotionBoardFrame::settingsBody(MotionSystemSettings()))
                                            << QByteArray("50430064008c00640064004b2121");
        // Every field has its own limits: 5 rises to 000a (10), 200 falls to 008c (140), 0 rises
        // to 000a (10), 101 falls to 0064 (100) and 150 falls to 0091 (145). The last one stops at
        // 145 although a single move may reach 150.
        QTest::newRow("settings, every field out of range")
            << wrap(MotionBoardFrame::settingsBody({5, 200, 0, 101, 150}))
            << QByteArray("5043000a008c000a006400912121");
    }

    void frames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, hex);
        QCOMPARE(frame.toHex(), hex);
    }

    void lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("state"); // "-" when the line carries none
        QTest::addColumn<QString>("positions");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("settings");
        const int heartbeat = int(MotionBoardLine::Kind::Heartbeat);
        const int report = int(MotionBoardLine::Kind::TestReport);
        const int echo = int(MotionBoardLine::Kind::ConfigEcho);
        const int status = int(MotionBoardLine::Kind::Status);

        QTest::newRow("heartbeat with positions") << "[ready] ax0=75mm ax1=-3mm" << heartbeat << "ready"
                                                  << "0:75 1:-3" << false << "";
        QTest::newRow("heartbeat without positions") << "[homing]" << heartbeat << "homing"
                                                     << "" << false << "";
        QTest::newRow("empty brackets carry no state") << "[]" << heartbeat << "-"
                                                       << "" << false << "";
        // The opening bracket alone makes a heartbeat. Without the closing one the state is left
        // out, but the pair is still read.
        QTest::newRow("no closing bracket") << "[ready ax0=5mm" << heartbeat << "-"
                                            << "0:5" << false << "";
        QTest::newRow("state as the board spells it") << "[FAIL] limit" << heartbeat << "FAIL"
                                                      << "" << false << "";
        QTest::newRow("later pair for the same actuator wins")
            << "[ready] ax2=10mm ax2=12mm ax5=140mm" << heartbeat << "ready"
            << "2:12 5:140" << false << "";
        // The first four pairs lack in turn the actuator number, a numeric one, the "mm" and the
        // digits of the value. Each is passed over and reading goes on, so ax1 still counts.
        QTest::newRow("malformed pairs are skipped")
            << "[ready] ax=1mm axA=2mm ax3=4 ax4=-mm ax1=9mm" << heartbeat << "ready"
            << "1:9" << false << "";
        // 12345678901 is above 2147483647, the largest 32-bit int. The pair is left out instead of
        // being stored as 0 or a wrapped number.
        QTest::newRow("pair too large to be a number")
            << "[ready] ax0=12345678901mm ax1=20mm" << heartbeat << "ready"
            << "1:20" << false << "";
        // The leading bracket is decided on before #TST, so this "done" does not set testDone.
        QTest::newRow("heartbeat is never a report") << "[ready] #TST done" << heartbeat << "ready"
                                                     << "" << false << "";
        QTest::newRow("test done") << "#TST all done" << report << "-"
                                   << "" << true << "";
        QTest::newRow("test step") << "#TST step 3" << report << "-"
                                   << "" << false << "";
        QTest::newRow("report before echo") << "#CFG #TST done" << report << "-"
                                            << "" << true << "";
        QTest::newRow("lower-case tst is status") << "#tst done" << status << "-"
                                                  << "" << false << "";
        QTest::newRow("config echo") << "#CFG i=80 t=120 s=100 a=50 p=75" << echo << "-"
                                     << "" << false << "80 120 100 50 75";
        // Reading does not clamp as settingsBody does: 5 and 200 are kept as the board reported
        // them, where a frame would carry 10 and 140.
        QTest::newRow("config echo, out of range kept") << "#CFG i=5 t=200 s=0 a=100 p=150" << echo << "-"
                                                        << "" << false << "5 200 0 100 150";
        QTest::newRow("config echo without numbers") << "#CFG?" << echo << "-"
                                                     << "" << false << "";
        // One unreadable number voids the whole echo, unlike a bad position pair, which costs only
        // itself. Half-read settings would mix new values with defaults.
        QTest::newRow("config echo, eleven digits")
            << "#CFG i=12345678901 t=120 s=100 a=50 p=75" << echo << "-"
            << "" << false << "";
        QTest::newRow("status") << "homing axis 3" << status << "-"
                                << "" << false << "";
    }

    void lines()
    {
        QFETCH(QString, line);
        const MotionBoardLine parsed = MotionBoardLine::parse(line);
        // QTEST compares with the named column of the current row and needs exactly the column's
        // type, hence the cast to int.
        QTEST(int(parsed.kind), "kind");
        QTEST(parsed.hasState ? parsed.state : QStringLiteral("-"), "state");
        QTEST(positionsText(parsed.positions), "positions");
        QTEST(parsed.testDone, "done");
        QTEST(settingsText(parsed), "settings");
        QCOMPARE(parsed.text, line);
    }

    // A line cut short and joined to the next one reads as nothing: no
    // state, no positions, no settings. Reports and status lines pass as
    // they are.
    void joinedLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<QString>("state"); // "-" when the line carries none
        QTest::addColumn<QString>("positions");
        QTest::addColumn<QString>("settings");
        const int heartbeat = int(MotionBoardLine::Kind::Heartbeat);
        const int echo = int(MotionBoardLine::Kind::ConfigEcho);
        QTest::newRow("heartbeat cut, then the next") << "[rea[ready]" << heartbeat << true << "-"
                                                      << ""
                                                      << "";
        QTest::newRow("heartbeat with positions cut, then the next")
            << "[ready] ax0=7[ready] ax0=75mm ax1=80mm" << heartbeat << true << "-"
            << ""
            << "";
        // The cut "p=7" would still read as a number, perhaps a beginning of 75. The bracket
        // inside the echo gives the join away, and all five values are dropped.
        QTest::newRow("echo cut, then a heartbeat")
            << "#CFG i=30 t=60 s=100 a=100 p=7[ready]" << echo << true << "-"
            << ""
            << "";
        QTest::newRow("whole heartbeat") << "[ready] ax0=75mm" << heartbeat << false << "ready"
                                         << "0:75"
                                         << "";
        QTest::newRow("whole echo") << "#CFG i=30 t=60 s=100 a=100 p=75" << echo << false << "-"
                                    << ""
                                    << "30 60 100 100 75";
        QTest::newRow("status line with brackets")
            << "limit [3] hit" << int(MotionBoardLine::Kind::Status) << false << "-"
            << ""
            << "";
    }

    void joinedLines()
    {
        QFETCH(QString, line);
        const MotionBoardLine parsed = MotionBoardLine::parse(line);
        QTEST(int(parsed.kind), "kind");
        QTEST(parsed.joined, "joined");
        QTEST(parsed.hasState ? parsed.state : QStringLiteral("-"), "state");
        QTEST(positionsText(parsed.positions), "positions");
        QTEST(settingsText(parsed), "settings");
    }

    void boardStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("board");
        for (const char* state : {"ready", "homing", "calibrate", "released", "FAIL"})
            QTest::newRow(state) << QString::fromLatin1(state) << true;
        QTest::newRow("another case") << "Ready" << false;
        QTest::newRow("garbled") << "re@dy" << false;
        QTest::newRow("a prefix") << "rea" << false;
        // The match is exact and does not trim, so a caller has to pass the bare word.
        QTest::newRow("with a space") << "ready " << false;
        QTest::newRow("none") << "" << false;
    }

    void boardStates()
    {
        QFETCH(QString, state);
        QTEST(MotionBoardLine::isBoardState(state), "board");
    }

    void takingLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("leftOver");

        QTest::newRow("CR-LF and trimming") << QList<QByteArray>({"  [ready]\r\n#TST step 1\r\n"})
                                            << QStringList({"[ready]", "#TST step 1"}) << 0;
        QTest::newRow("blank lines dropped")
            << QList<QByteArray>({"\n \r\n\t\n[homing]\n"}) << QStringList({"[homing]"}) << 0;
        // The first two reads hold no line feed and yield nothing. The third completes the line
        // and leaves "[re", 3 bytes, for a later read.
        QTest::newRow("line split over reads")
            << QList<QByteArray>({"[rea", "dy] ax0", "=7mm\n[re"}) << QStringList({"[ready] ax0=7mm"}) << 3;
        // The literal is split because C is a hex digit: written in one piece, the escape would
        // take it in as part of the character code.
        QTest::newRow("Latin-1 text") << QList<QByteArray>({"temp 40\xb0"
                                                            "C\n"})
                                      << QStringList({"temp 40°C"}) << 0;
        QTest::newRow("5000 junk bytes, then a line")
            << QList<QByteArray>({QByteArray(5000, 'x'), "[ready]\n"}) << QStringList({"[ready]"}) << 0;
        // The limit itself is still allowed: exactly kMaxPendingBytes stay in the buffer.
        QTest::newRow("junk kept up to the limit")
            << QList<QByteArray>({QByteArray(MotionBoardLine::kMaxPendingBytes, 'x')}) << QStringList()
            << MotionBoardLine::kMaxPendingBytes;
        // 3000 and 1097 bytes add up to 4097 without a line feed. That #CFG then comes out alone
        // shows the buffer was emptied before it arrived.
        QTest::newRow("junk dropped beyond the limit, in two reads")
            << QList<QByteArray>({QByteArray(3000, 'x'), QByteArray(1097, 'y'), "#CFG\n"})
            << QStringList({"#CFG"}) << 0;
    }

    void takingLines()
    {
        QFETCH(QList<QByteArray>, reads);
        QByteArray buffer;
        QStringList taken;
        // One buffer serves all reads: takeLines removes the lines it returns and leaves the
        // unfinished tail, which the next read continues. A fresh buffer per read would lose split
        // lines.
        for (const QByteArray& read : reads) {
            buffer += read;
            taken += MotionBoardLine::takeLines(buffer);
        }
        QTEST(taken, "lines");
        QTEST(int(buffer.size()), "leftOver");
    }
};

VELT_TEST_MAIN(TestMotionBoardProtocol)
#include "tst_motionboardprotocol.moc"
