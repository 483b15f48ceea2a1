/*
 * Tests the path from a receiver's raw console bytes to a reported result, and the commands sent
 * the other way. ReceiverConsoleStream cuts bytes into lines and leaves out whole binary frames,
 * ReceiverConsoleParser::cleanLine reduces a line to its readable words, and parse turns those
 * into a ReceiverConsoleReply that summary() flattens for comparison. The later tests run a
 * ReceiverConfigManager against a simulated receiver and watch its signals and the commands that
 * arrive. They build a new ControllerRig for every data row, so no row sees commands or replies
 * left by another. Within a row the order matters: spies and prepared replies come before the
 * action that triggers them.
 */
#include "support/testmain.h"

#include "controller/receiverconfigmanager.h"
#include "controller/receiverconsoleparser.h"
#include "controller/receiverconsolestream.h"
#include "support/controllerrig.h"

#include <QSignalSpy>

using quorvex::ReceiverConfigManager;
using quorvex::ReceiverConsoleParser;
using quorvex::ReceiverConsoleReply;
using quorvex::ReceiverConsoleStream;
using velt::test::ControllerRig;
using velt::test::ReceiverConsoleSimulator;

namespace {

// Everything a line reports, in one comparable text.
QString summary(const ReceiverConsoleReply& r)
{
    // Parts are added in a fixed order and joined with one blank, so an expected text must follow
    // that order. A line with a version and a GPS item gives "ver=4.3.0 telem[GPS=0]", never the
    // other way round. A reply that reports nothing gives an empty string.
    QStringList parts;
    if (!r.version.isEmpty())
        parts << QStringLiteral("ver=%1").arg(r.version);
    // The flag is tested, not the list, so a TELEM answer without usable items still shows as
    // "telem[]" and differs from a line that is no TELEM answer at all.
    if (r.telem) {
        QStringList items;
        // Items keep the order in which the parser stored them, so the expected texts also pin
        // that order.
        for (const auto& [key, value] : r.telemItems)
            items << QStringLiteral("%1=%2").arg(key).arg(value);
        parts << QStringLiteral("telem[%1]").arg(items.join(QLatin1Char(',')));
    }
    // A negative number means the line did not report the value. Zero is a real report, so "OSD_OK
    // 0" must give "osd=0" and not vanish; the same holds for the GPS state and rate below.
    if (r.osd >= 0)
        parts << QStringLiteral("osd=%1").arg(r.osd);
    if (r.gpsOn >= 0)
        parts << QStringLiteral("gps=%1").arg(r.gpsOn);
    if (r.gpsRateHz >= 0)
        parts << QStringLiteral("rate=%1").arg(r.gpsRateHz);
    // The quotes make stray blanks at either end of the axes visible in a failed comparison.
    if (r.hasImuAxes)
        parts << QStringLiteral("axes='%1'").arg(r.imuAxes);
    // The switch names every outcome it handles and has no default, so a compiler with the usual
    // warnings on can point out an enumerator added later.
    switch (r.orient) {
    case ReceiverConsoleReply::Orient::None:
        break;
    case ReceiverConsoleReply::Orient::FlatOk:
        parts << QStringLiteral("flat");
        break;
    case ReceiverConsoleReply::Orient::NoseUpOk:
        parts << QStringLiteral("noseup");
        break;
    case ReceiverConsoleReply::Orient::Error:
        parts << QStringLiteral("error(%1)").arg(r.orientReason);
        break;
    }
    // When the state is neither Confirmed nor Refused nothing is added, which is how rows state
    // that a line must not settle a failsafe write.
    if (r.failsafe == ReceiverConsoleReply::Failsafe::Confirmed)
        parts << QStringLiteral("failsafe=ok");
    else if (r.failsafe == ReceiverConsoleReply::Failsafe::Refused)
        parts << QStringLiteral("failsafe=refused");
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Qt Test calls the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot of the same name without the suffix then runs once per row, so the two names must
// be kept in step.
class TestReceiverConsole : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Raw line against what is left after cleaning. An empty result means that nothing readable
    // remains.
    void cleaning_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("control characters and blanks")
            << QStringLiteral("\t ZEL:4.3.0\r ") << QStringLiteral("ZEL:4.3.0");
        QTest::newRow("not ASCII") << QStringLiteral("GPS_OK\u00e9 1") << QStringLiteral("GPS_OK 1");
        QTest::newRow("binary run before the text")
            << QStringLiteral("$M>\u0003e\u0001 TELEM:IMU:1") << QStringLiteral("TELEM:IMU:1");
        // Cleaning restarts at the last run, so even a well-formed "GPS_OK 1" in front of it is
        // lost and only "OSD:1" is left.
        QTest::newRow("text before the last run is dropped")
            << QStringLiteral("GPS_OK 1 $M>x OSD:1") << QStringLiteral("OSD:1");
        // The run is last here, so dropping the text before it leaves nothing, not "OSD:1".
        QTest::newRow("binary run at the end") << QStringLiteral("OSD:1 $M<\u0005") << QString();
        // Behind a run the text has to begin at an upper-case keyword. Without one it cannot be
        // told from payload bytes and the whole line cleans to nothing.
        QTest::newRow("lower case after a run is no keyword") << QStringLiteral("$M>telem:1") << QString();
        // After a run, a keyword inside a joined command name is a quote,
        // not where the receiver's words begin.
        QTest::newRow("unknown command after a run")
            << QStringLiteral("$M<\u0003\u0010Unknown command: SET_FAILSAFE CH1:992 CH2:992")
            << QStringLiteral("Unknown command: SET_FAILSAFE CH1:992 CH2:992");
        // The result begins at ERR, not at the FAILSAFE inside SET_FAILSAFE. Starting at the later
        // word would lose the sign that this is a refusal.
        QTest::newRow("error after a run") << QStringLiteral("$M<\u0003\u0010ERR SET_FAILSAFE: bad value")
                                           << QStringLiteral("ERR SET_FAILSAFE: bad value");
        // The only keyword sits inside SET_FAILSAFE, so no starting point is found and the line is
        // dropped. Cutting at FAILSAFE instead would make an echo look like a statement about the
        // failsafe.
        QTest::newRow("echoed command after a run")
            << QStringLiteral("$M<\u0003\u0010SET_FAILSAFE CH1:992 CH2:992") << QString();
    }

    void cleaning()
    {
        QFETCH(QString, raw);
        // Cleaning is reached through the manager's own function here, while the reply tests below
        // call the parser's directly.
        QTEST(ReceiverConfigManager::cleanConsoleLine(raw), "cleaned");
    }

    // The console's bytes cut into lines. A whole frame of the binary
    // protocol is no text, whatever bytes it holds (a line feed among them);
    // bytes that only begin like one stay in the line. The same whether the
    // bytes come at once or one by one.
    void stream_data()
    {
        // The bytes are a QByteArray and not a QString because frames hold zero bytes and values
        // that are no valid text.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("awaits"); // after the last byte, the rest of a frame
        QTest::addColumn<QStringList>("lines"); // once an awaited frame is given up
        const QByteArray frame = ReceiverConsoleSimulator::statusFrame();
        QTest::newRow("a line behind a frame") << frame + "ERR SET_FAILSAFE: bad value\n"
                                               << false << QStringList {"ERR SET_FAILSAFE: bad value"};
        // "GPS_OK 1 " has no line feed before the frame starts, so it is an unfinished line and is
        // dropped together with the frame.
        QTest::newRow("text before a frame is not the line's") << "GPS_OK 1 " + frame + "OSD:1\n"
                                                               << false << QStringList {"OSD:1"};
        QTest::newRow("a line feed inside a frame")
            << ReceiverConsoleSimulator::binaryFrame('e', "\x01\n\x02") + "TELEM: GPS:1\n"
            << false << QStringList {"TELEM: GPS:1"};
        // The frame's last byte is itself a line feed. If it were taken as a line end, an extra
        // line would come out before FAILSAFE_OK. The carriage return before the real line feed
        // does not reach the result either.
        QTest::newRow("a frame ending in a line feed") << ReceiverConsoleSimulator::frameEndingIn('\n')
                + "FAILSAFE_OK\r\n" << false << QStringList {"FAILSAFE_OK"};
        QTest::newRow("bytes that are no text in a frame")
            << ReceiverConsoleSimulator::binaryFrame('e', "\xc3\xff\x80\x0d") + "TELEM:\n"
            << false << QStringList {"TELEM:"};
        // The explicit size of 6 is needed because the literal holds a zero byte, where a plain
        // construction would stop. The frame has length 0 and command 0x64, and its check byte is
        // the exclusive or of both: 0x00 ^ 0x64 = 0x64.
        QTest::newRow("a frame without a payload, as a request") << QByteArray("$M<\x00\x64\x64", 6)
                + "ZEL:4.3.0\n" << false << QStringList {"ZEL:4.3.0"};
        // Length 1, command 1 and payload 7 give the check byte 1 ^ 1 ^ 7 = 7, so this is a whole
        // frame although its third character is an exclamation mark.
        QTest::newRow("an error frame") << QByteArray("$M!\x01\x01\x07\x07") + "IMU_AXES: -Y +X +Z\n"
                                        << false << QStringList {"IMU_AXES: -Y +X +Z"};
        QTest::newRow("frames back to back") << frame + ReceiverConsoleSimulator::frameEndingIn('_')
                + "TELEM:\n" << false << QStringList {"TELEM:"};
        // With the frame taken out only an empty line is left, and that is not handed out as a
        // line of its own.
        QTest::newRow("a frame alone on its line") << frame + "\r\nLED_COMMIT_OK\n"
                                                   << false << QStringList {"LED_COMMIT_OK"};
        // OSD:1 was ended by its line feed before the frame began, so it survives, unlike
        // unfinished text in front of a frame.
        QTest::newRow("a frame between two lines") << "OSD:1\n" + frame + "GPS_OK 1\n"
                                                   << false << QStringList {"OSD:1", "GPS_OK 1"};
        // Not whole frames: read as they are, the lines behind them whole.
        QTest::newRow("a check byte that does not match")
            << QByteArray("$M<\x03\x10Unknown command: X\nOK\n") << false
            << QStringList {QStringLiteral("$M<\u0003\u0010Unknown command: X"), "OK"};
        // Length 5 claims the bytes 01, line feed, E, R, R as payload and the final line feed as
        // check byte. The exclusive or gives 0x2e, not 0x0a, so this is no frame and the bytes are
        // read again as two lines. The literal is split because a hex escape would swallow the
        // following "e".
        QTest::newRow("cut at its line's end") << QByteArray(
            "$M>\x05"
            "e\x01\nERR\n") << false << QStringList {QStringLiteral("$M>\u0005e\u0001"), "ERR"};
        // Length 0x40 asks for 64 payload bytes and only 8 follow the command byte, so the stream
        // is still waiting at the end. Giving the frame up releases what it held as two lines. The
        // splits keep "e" and "ERR" out of the hex escapes before them.
        QTest::newRow("cut, the rest never comes") << QByteArray(
            "$M>\x40"
            "e\x01"
            "ERR\nOK\n") << true << QStringList {QStringLiteral("$M>@e\u0001ERR"), "OK"};
        // None of these dollar signs is followed by M and a direction character, so nothing is
        // awaited and the text passes unchanged.
        QTest::newRow("a dollar sign in the text")
            << QByteArray("Cost $5 $M $Mx\n") << false << QStringList {"Cost $5 $M $Mx"};
        // A lone dollar sign may still become a frame, so the stream waits. Even after giving up
        // no line comes out, because no line feed has arrived.
        QTest::newRow("a dollar sign last") << QByteArray("Cost $") << true << QStringList();
    }

    void stream()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, awaits);
        QFETCH(QStringList, lines);
        // The first pass hands over all bytes in one piece, the second one byte at a time, so
        // every frame is also split at each possible place. Both must give the same lines.
        for (const qsizetype chunk : {bytes.size(), qsizetype(1)}) {
            ReceiverConsoleStream stream;
            QStringList taken;
            QString line;
            for (qsizetype at = 0; at < bytes.size(); at += chunk) {
                stream.append(bytes.mid(at, chunk));
                // One append can complete several lines, so they are taken until none is left.
                while (stream.takeLine(line))
                    taken << line;
            }
            // This has to be read before giveUpFrame(), which ends the waiting. The call is made
            // for rows without an awaited frame too, where it must not produce further lines.
            QCOMPARE(stream.awaitsFrame(), awaits);
            stream.giveUpFrame();
            while (stream.takeLine(line))
                taken << line;
            QCOMPARE(taken, lines);
        }
    }

    // Behind a whole frame, whatever its last byte, a reply is read as the
    // receiver said it and a quote of the command is none.
    void repliesBehindFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reports");
        const struct {
            const char* name;
            char last;
        } ends[] = {{"a letter", 'e'}, {"a digit", '7'}, {"'_'", '_'}, {"a blank", ' '},
            {"a control byte", '\x01'}, {"a line feed", '\n'}};
        const struct {
            const char* name;
            const char* text;
            const char* reports;
        } replies[] = {{"an error", "ERR SET_FAILSAFE: bad value", "failsafe=refused"},
            {"an unknown command", "Unknown command: SET_FAILSAFE CH1:992 CH2:992", "failsafe=refused"},
            {"a refusal", "FAILSAFE NOT SET", "failsafe=refused"},
            {"a confirmation", "FAILSAFE_OK", "failsafe=ok"},
            {"a TELEM answer", "TELEM: GPS:1 IMU:0", "telem[GPS=1,IMU=0]"},
            {"the LED confirmation", "LED_COMMIT_OK", ""},
            {"a quote of the command", "SET_FAILSAFE CH1:992 CH2:992", ""}};
        // Crosses 6 last bytes with 7 replies into 42 rows, so no reply is tested behind only one
        // kind of ending. A letter, a digit or '_' could otherwise join the first word of the
        // reply and hide it.
        for (const auto& end : ends) {
            for (const auto& reply : replies) {
                QTest::addRow("%s behind a frame ending in %s", reply.name, end.name)
                    << ReceiverConsoleSimulator::frameEndingIn(end.last) + reply.text + "\n"
                    << QString::fromLatin1(reply.reports);
            }
        }
    }

    void repliesBehindFrames()
    {
        QFETCH(QByteArray, bytes);
        ReceiverConsoleStream stream;
        stream.append(bytes);
        QString line;
        // Exactly one line must come out. With a frame ending in a line feed, a second line would
        // mean that the frame was cut inside.
        QVERIFY(stream.takeLine(line));
        QVERIFY(!stream.takeLine(line));
        // The expected text below is found by skipping as many bytes as statusFrame() has, so this
        // relies on frameEndingIn() building frames of that same length. trimmed() removes the
        // line feed added by the data function.
        const QString cleaned = ReceiverConsoleParser::cleanLine(line);
        // The line the console shows is the reply as sent.
        QCOMPARE(cleaned,
            QString::fromLatin1(bytes.mid(ReceiverConsoleSimulator::statusFrame().size()).trimmed()));
        QTEST(summary(ReceiverConsoleParser::parse(cleaned)), "reports");
    }

    // Each row: a console line as it arrives and everything it reports.
    void replies_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reports");
        QTest::newRow("TELEM with all keys")
            << QStringLiteral(
                   "TELEM:GPS:1 IMU:0 GPS_RATE:5 MOTION:1 MOTION_RATE:25 GPS_ON:1 MOTION_SENSORS:1")
            << QStringLiteral(
                   "telem[GPS=1,IMU=0,GPS_RATE=5,MOTION=1,MOTION_RATE=25,GPS_ON=1,MOTION_SENSORS=1]");
        // Only IMU:1 survives: "on" and "1.5" are not whole numbers, LED is not a known key,
        // "MOTION:" has no value and RATE has no colon. One bad item must not cost the good ones.
        QTest::newRow("TELEM: bad values and unknown keys skipped") << QStringLiteral(
            "TELEM:GPS:on IMU:1 LED:1 MOTION: RATE MOTION_RATE:1.5") << QStringLiteral("telem[IMU=1]");
        QTest::newRow("TELEM without items") << QStringLiteral("TELEM:") << QStringLiteral("telem[]");
        // Everything after the first colon is the value, so GPS gets "1:2", which is no number,
        // and is skipped. A negative number is accepted.
        QTest::newRow("TELEM value after its first colon")
            << QStringLiteral("TELEM:GPS:1:2 IMU:-1") << QStringLiteral("telem[IMU=-1]");
        QTest::newRow("TELEM inside a longer word") << QStringLiteral("GETTELEM:GPS:1") << QString();
        QTest::newRow("echoed GET_TELEM") << QStringLiteral("GET_TELEM") << QString();
        QTest::newRow("OSD colon") << QStringLiteral("OSD:1") << QStringLiteral("osd=1");
        // Other text may stand in front of OSD_OK. The failsafe confirmation is stricter, as the
        // row with the same "rx> " prefix further down shows.
        QTest::newRow("OSD_OK") << QStringLiteral("rx> OSD_OK 0") << QStringLiteral("osd=0");
        QTest::newRow("echoed SET_OSD") << QStringLiteral("SET_OSD 1") << QString();
        QTest::newRow("echoed GET_OSD") << QStringLiteral("GET_OSD") << QString();
        QTest::newRow("OSD after an upper-case letter") << QStringLiteral("XOSD:1") << QString();
        // Only 0 and 1 are states of this setting, so 7 is not reported at all instead of being
        // taken as on.
        QTest::newRow("OSD value not 0 or 1") << QStringLiteral("OSD:7") << QString();
        QTest::newRow("GPS_OK") << QStringLiteral("GPS_OK 1") << QStringLiteral("gps=1");
        QTest::newRow("echoed SET_GPS") << QStringLiteral("SET_GPS 1") << QString();
        QTest::newRow("GPS_RATE_OK") << QStringLiteral("GPS_RATE_OK 10") << QStringLiteral("rate=10");
        QTest::newRow("echoed GPS_RATE") << QStringLiteral("GPS_RATE 10") << QString();
        QTest::newRow("IMU axes trimmed") << QStringLiteral("IMU_AXES:  FWD=+X LEFT=-Y UP=+Z ")
                                          << QStringLiteral("axes='FWD=+X LEFT=-Y UP=+Z'");
        QTest::newRow("version") << QStringLiteral("HW:V4 ZEL:4.3.1") << QStringLiteral("ver=4.3.1");
        QTest::newRow("version without digits") << QStringLiteral("ZEL:beta") << QString();
        QTest::newRow("version and TELEM on one line")
            << QStringLiteral("ZEL:4.3.0 TELEM:GPS:0") << QStringLiteral("ver=4.3.0 telem[GPS=0]");
        QTest::newRow("binary run before TELEM")
            << QStringLiteral("$M>\u0002\u0010 TELEM:MOTION:0") << QStringLiteral("telem[MOTION=0]");
        // The value is in front of the run, so cleaning removes it before parse() sees the line. A
        // setting is missed rather than read from a damaged line.
        QTest::newRow("binary run after OSD") << QStringLiteral("OSD:1 $M<\u0003") << QString();
        QTest::newRow("flat step done") << QStringLiteral("IMU_ORIENT_FLAT_OK") << QStringLiteral("flat");
        QTest::newRow("nose-up step done") << QStringLiteral("IMU_ORIENT_OK") << QStringLiteral("noseup");
        QTest::newRow("step failed with a reason")
            << QStringLiteral("IMU_ORIENT_ERR (not level)") << QStringLiteral("error(not level)");
        // Without parentheses there is no reason to pick out, so the whole line is kept and the
        // user still has something to read.
        QTest::newRow("step failed without a reason")
            << QStringLiteral("IMU_ORIENT_ERR busy") << QStringLiteral("error(IMU_ORIENT_ERR busy)");
        // summary() has no part for the LED confirmation, so an empty text here shows only that
        // the line is not mistaken for any other report.
        QTest::newRow("LED confirmation") << QStringLiteral("LED_COMMIT_OK") << QString();
        QTest::newRow("failsafe confirmed") << QStringLiteral("FAILSAFE_OK") << QStringLiteral("failsafe=ok");
        QTest::newRow("failsafe confirmed in other words")
            << QStringLiteral("FAILSAFE SET CH1:992 CH2:992") << QStringLiteral("failsafe=ok");
        // Behind a run, a reply is read as the receiver said it; a quote of
        // the command is none.
        QTest::newRow("failsafe confirmed behind a binary run")
            << QStringLiteral("$M<\u0003FAILSAFE_OK") << QStringLiteral("failsafe=ok");
        QTest::newRow("failsafe command unknown behind a binary run")
            << QStringLiteral("$M<\u0003\u0010Unknown command: SET_FAILSAFE CH1:992 CH2:992")
            << QStringLiteral("failsafe=refused");
        QTest::newRow("failsafe error behind a binary run") << QStringLiteral(
            "$M<\u0003\u0010ERR SET_FAILSAFE: bad value") << QStringLiteral("failsafe=refused");
        QTest::newRow("echoed SET_FAILSAFE behind a binary run")
            << QStringLiteral("$M<\u0003\u0010SET_FAILSAFE CH1:992 CH2:992") << QString();
        // A line about the failsafe that says no is a refusal; one that
        // says neither yes nor no confirms nothing.
        QTest::newRow("failsafe not set")
            << QStringLiteral("FAILSAFE NOT SET") << QStringLiteral("failsafe=refused");
        QTest::newRow("failsafe invalid")
            << QStringLiteral("FAILSAFE INVALID") << QStringLiteral("failsafe=refused");
        QTest::newRow("failsafe rejected")
            << QStringLiteral("FAILSAFE REJECTED") << QStringLiteral("failsafe=refused");
        // The letters OK are inside NOK, so a mere search for them would turn this refusal into a
        // confirmation.
        QTest::newRow("failsafe NOK") << QStringLiteral("FAILSAFE_NOK") << QStringLiteral("failsafe=refused");
        QTest::newRow("failsafe values only") << QStringLiteral("FAILSAFE CH1:992 CH2:992") << QString();
        // A failsafe statement must stand at the start of the line. Here it follows a prompt and
        // is ignored, as is the word FAILSAFE in the help listing below.
        QTest::newRow("FAILSAFE_OK after other text") << QStringLiteral("rx> FAILSAFE_OK") << QString();
        QTest::newRow("help listing naming the command")
            << QStringLiteral("Commands: VER GET_TELEM FAILSAFE EXIT_CALIB") << QString();
        QTest::newRow("echoed SET_FAILSAFE") << QStringLiteral("SET_FAILSAFE CH1:992 CH2:992") << QString();
        QTest::newRow("FAILSAFE_OK inside a longer word") << QStringLiteral("NOFAILSAFE_OK") << QString();
        // The end of the word is not checked, in contrast to its beginning: NOFAILSAFE_OK reports
        // nothing, FAILSAFE_OKAY confirms.
        QTest::newRow("a longer word beginning with FAILSAFE")
            << QStringLiteral("FAILSAFE_OKAY") << QStringLiteral("failsafe=ok");
        QTest::newRow("failsafe refused")
            << QStringLiteral("FAILSAFE_ERR (out of range)") << QStringLiteral("failsafe=refused");
        QTest::newRow("failsafe command unknown")
            << QStringLiteral("Unknown command: SET_FAILSAFE CH1:992 CH2:992")
            << QStringLiteral("failsafe=refused");
        // parse() sees a single line and does not know which command was sent. An error that names
        // nothing may therefore concern the failsafe and counts as a refusal, while one that names
        // another command, such as EXIT_CALIB, does not.
        QTest::newRow("unknown command, none named")
            << QStringLiteral("Unknown command") << QStringLiteral("failsafe=refused");
        QTest::newRow("a bare error") << QStringLiteral("ERR") << QStringLiteral("failsafe=refused");
        QTest::newRow("another command unknown")
            << QStringLiteral("Unknown command: EXIT_CALIB") << QString();
        QTest::newRow("an error about something else") << QStringLiteral("IMU_CAL_ERR (moving)") << QString();
    }

    void replies()
    {
        QFETCH(QString, line);
        // Cleaning comes first, as the binary-run rows need it: parse() is given only the words
        // that are left.
        QTEST(summary(ReceiverConsoleParser::parse(ReceiverConsoleParser::cleanLine(line))), "reports");
    }

    // Lines that say something went wrong, whatever the receiver's wording;
    // words that merely contain the letters are not.
    void errorLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("error");
        // The underscore counts as a word border, so ERR is found at the end of a joined name.
        QTest::newRow("joined error") << QStringLiteral("IMU_CAL_ERR (moving)") << true;
        QTest::newRow("leading word") << QStringLiteral("ERROR: IMU not running") << true;
        QTest::newRow("lower case") << QStringLiteral("gyro cal failed") << true;
        QTest::newRow("fail code") << QStringLiteral("CAL:FAIL") << true;
        QTest::newRow("unknown command") << QStringLiteral("Unknown command: IMU_CAL") << true;
        // FAILSAFE begins with FAIL, yet it names a setting. Treating it as an error would flag
        // ordinary status lines.
        QTest::newRow("failsafe") << QStringLiteral("FAILSAFE: 1") << false;
        QTest::newRow("inside a word") << QStringLiteral("Terrain ferry errand") << false;
        QTest::newRow("progress") << QStringLiteral("IMU calibration: hold still") << false;
        QTest::newRow("settings") << QStringLiteral("TELEM: GPS:1 IMU:1") << false;
    }

    void errorLines()
    {
        QFETCH(QString, line);
        QTEST(ReceiverConsoleParser::isErrorLine(line), "error");
    }

    void consoleCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("sent"); // empty: refused
        QTest::newRow("trimmed") << QStringLiteral("  GET_TELEM \t") << QByteArray("GET_TELEM");
        QTest::newRow("user text") << QStringLiteral("SET_GPS 0") << QByteArray("SET_GPS 0");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("blank") << QStringLiteral("   ") << QByteArray();
        QTest::newRow("DFU") << QStringLiteral("DFU") << QByteArray();
        QTest::newRow("dfu in another case, with blanks") << QStringLiteral(" dFu ") << QByteArray();
        // A line break inside the text would reach the receiver as two commands, and the second
        // could be DFU, which is refused when sent alone. The text is therefore refused as a
        // whole, not cut.
        QTest::newRow("a second line") << QStringLiteral("VER\nDFU") << QByteArray();
        QTest::newRow("a carriage return") << QStringLiteral("VER\rDFU") << QByteArray();
    }

    void consoleCommands()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, sent);
        ControllerRig rig;
        ReceiverConfigManager* manager = rig.controller().receiverConfigManager();
        // Sending is refused while the port is closed, and the final comparison also shows that
        // this VER was not kept and sent after connecting.
        QVERIFY(!manager->sendConsoleCommand(QStringLiteral("VER"))); // port closed
        QVERIFY(rig.connectReceiver());

        QCOMPARE(manager->sendConsoleCommand(command), !sent.isEmpty());
        // A marker behind it shows that everything before has gone out.
        QVERIFY(manager->sendConsoleCommand(QStringLiteral("MARK")));
        // Before anything has arrived the index is -1. QList::value() then returns an empty array
        // instead of failing, so the check simply tries again until MARK is there.
        QTRY_COMPARE(
            rig.receiver().commandTexts().value(rig.receiver().commands().size() - 1), QByteArray("MARK"));
        // A refused command must leave no trace: only MARK may have arrived. An accepted one
        // arrives trimmed and ahead of it.
        QList<QByteArray> expected;
        if (!sent.isEmpty())
            expected << sent;
        expected << "MARK";
        QCOMPARE(rig.receiver().commandTexts(), expected);
    }

    // The receiver's console lists no answer to a failsafe. It counts as
    // confirmed when the receiver says so; as sent, unconfirmed, when no word
    // came but the receiver has spoken since the caller's mark and stayed
    // connected; otherwise (an error, a silent receiver, a port that closes
    // first or was never open) it failed, and says why.
    void failsafeWrite_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: none
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("port"); // "open", "unplugged while waiting", "closed"
        QTest::addColumn<bool>("answering"); // the receiver spoke after the mark, before the write
        QTest::addColumn<QString>("end"); // "confirmed", "unconfirmed" or the failure

        // 60 s is longer than the 20 s the test waits for an end, so in these rows only the answer
        // or the port can end the write. A timeout cannot pass for a result.
        const int never = 60000;
        const QString refused = QStringLiteral("The ZEL Receiver refused the failsafe: %1");
        QTest::newRow("confirmed") << QByteArray("FAILSAFE_OK\n") << never << "open" << true << "confirmed";
        QTest::newRow("confirmed in its own words")
            << QByteArray("FAILSAFE SET CH1:1000 CH2:990\n") << never << "open" << true << "confirmed";
        QTest::newRow("refused") << QByteArray("FAILSAFE_ERR (out of range)\n") << never << "open" << true
                                 << refused.arg("FAILSAFE_ERR (out of range)");
        QTest::newRow("receiver without the command")
            << QByteArray("Unknown command: SET_FAILSAFE CH1:1000 CH2:990\n") << never << "open" << true
            << refused.arg("Unknown command: SET_FAILSAFE CH1:1000 CH2:990");
        // The first line says nothing about the failsafe and must not end the wait; the refusal
        // quotes the second line only.
        QTest::newRow("unknown command, none named")
            << QByteArray("CALIB_MODE OFF\nUnknown command\n") << never << "open" << true
            << refused.arg("Unknown command");
        // Read as the receiver said it: behind a run of its binary protocol,
        // a quote of the command or a refusal is no confirmation, and a
        // confirmation is one.
        const QByteArray run("$M<\x03\x10");
        // The run claims length 3 and command 0x10, so "Unk" would be the payload. The check byte
        // would have to be 0x43, but the next byte is "n", 0x6e, so no frame is removed and
        // cleaning has to find the words.
        QTest::newRow("refused behind a binary run")
            << run + "Unknown command: SET_FAILSAFE CH1:1000 CH2:990\n"
            << never << "open" << true << refused.arg("Unknown command: SET_FAILSAFE CH1:1000 CH2:990");
        QTest::newRow("an error behind a binary run")
            << run + "ERR SET_FAILSAFE: bad value\n"
            << never << "open" << true << refused.arg("ERR SET_FAILSAFE: bad value");
        QTest::newRow("echoed behind a binary run, then an error")
            << run + "SET_FAILSAFE CH1:1000 CH2:990\nERR\n"
            << never << "open" << true << refused.arg("ERR");
        QTest::newRow("a confirmation behind a binary run") << run + "FAILSAFE_OK\n"
                                                            << never << "open" << true << "confirmed";
        // Behind whole frames, whose last byte may look like text.
        QTest::newRow("an error behind a frame ending in a letter")
            << ReceiverConsoleSimulator::statusFrame() + "ERR SET_FAILSAFE: bad value\n"
            << never << "open" << true << refused.arg("ERR SET_FAILSAFE: bad value");
        QTest::newRow("a confirmation behind a frame ending in '_'")
            << ReceiverConsoleSimulator::frameEndingIn('_') + "FAILSAFE_OK\n"
            << never << "open" << true << "confirmed";
        QTest::newRow("not set, behind a frame ending in a line feed")
            << ReceiverConsoleSimulator::frameEndingIn('\n') + "FAILSAFE NOT SET\n"
            << never << "open" << true << refused.arg("FAILSAFE NOT SET");
        // The echo confirms nothing, yet it is a line heard after the mark. That is why the end is
        // "unconfirmed" although the receiver was not answering before, and why the timeout of
        // 1000 ms leaves time for the echo to arrive.
        QTest::newRow("only an echo, behind a frame ending in a digit")
            << ReceiverConsoleSimulator::frameEndingIn('7') + "SET_FAILSAFE CH1:1000 CH2:990\n"
            << 1000 << "open" << false << "unconfirmed";
        QTest::newRow("says it is not set")
            << QByteArray("FAILSAFE NOT SET\n") << never << "open" << true << refused.arg("FAILSAFE NOT SET");
        QTest::newRow("only an echo") << QByteArray("SET_FAILSAFE CH1:1000 CH2:990\nCALIB_MODE OFF\n") << 1000
                                      << "open" << false << "unconfirmed";
        QTest::newRow("no answer from a receiver that was answering")
            << QByteArray() << 100 << "open" << true << "unconfirmed";
        // Same timeout and same missing answer as the row above; only the line heard after the
        // mark is lacking, and that turns "unconfirmed" into a failure.
        QTest::newRow("no answer from a silent receiver")
            << QByteArray() << 100 << "open" << false
            << "The ZEL Receiver stopped answering, so the failsafe may not have reached it.";
        QTest::newRow("unplugged while waiting")
            << QByteArray() << never << "unplugged while waiting" << true
            << "The ZEL Receiver was disconnected before it confirmed the failsafe.";
        QTest::newRow("port closed") << QByteArray("FAILSAFE_OK\n") << never << "closed" << false
                                     << "The ZEL Receiver is not connected.";
    }

    void failsafeWrite()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, timeoutMs);
        QFETCH(QString, port);
        QFETCH(bool, answering);
        QFETCH(QString, end);
        ControllerRig rig;
        ReceiverConfigManager* manager = rig.controller().receiverConfigManager();
        // The reply is tied to the exact command text that writeFailsafe(1000, 990) produces, and
        // it must be in place before the write or the command would go unanswered.
        if (!answer.isEmpty())
            rig.receiver().setReply("SET_FAILSAFE CH1:1000 CH2:990", answer);
        if (port != QLatin1String("closed"))
            QVERIFY(rig.connectReceiver());
        // Taken after connecting, so that lines heard up to this point do not count as a sign that
        // the receiver still answers.
        const quint64 mark = manager->consoleLinesHeard();
        if (answering) {
            // The spy exists before the line is sent, and the wait ends only when the manager has
            // published it. The line is thus surely counted after the mark and before the write.
            QSignalSpy heard(manager, &ReceiverConfigManager::consoleLine);
            rig.receiver().sendLine("CH1:1510us CRSF:1000 CH2:1500us CRSF:990");
            QVERIFY(heard.wait(10000));
        }
        // All three spies are set up before the write, so that an end signalled from within the
        // call itself, as may happen with a closed port, is caught too.
        QSignalSpy confirmed(manager, &ReceiverConfigManager::failsafeConfirmed);
        QSignalSpy unconfirmed(manager, &ReceiverConfigManager::failsafeUnconfirmed);
        QSignalSpy failed(manager, &ReceiverConfigManager::failsafeFailed);
        const auto ends = [&] { return confirmed.count() + unconfirmed.count() + failed.count(); };

        // A closed port makes the call return false, and the failure signal is still expected
        // below, so a caller gets the reason by the same way as for later failures.
        QCOMPARE(manager->writeFailsafe(1000, 990, timeoutMs, mark), port != QLatin1String("closed"));
        if (port == QLatin1String("unplugged while waiting")) {
            // Waits until the command has arrived before hanging up. Otherwise the port might
            // close before the write had gone out, which would be a different case.
            QTRY_COMPARE(rig.receiver().commandTexts().size(), 1);
            rig.receiver().hangUp();
        }
        QTRY_COMPARE_WITH_TIMEOUT(ends(), 1, 20000);
        // With one end in total and both of these counts at 0, the end must have been a failure,
        // whose text is then compared. In a success row a stray failure text would not match the
        // expected word.
        QCOMPARE(confirmed.count(), end == QLatin1String("confirmed") ? 1 : 0);
        QCOMPARE(unconfirmed.count(), end == QLatin1String("unconfirmed") ? 1 : 0);
        if (!failed.isEmpty())
            QCOMPARE(failed.first().first().toString(), end);
        QVERIFY(!manager->isFailsafePending());
        if (port == QLatin1String("closed"))
            QVERIFY(rig.receiver().commandTexts().isEmpty());
        else
            QCOMPARE(rig.receiver().commandTexts().value(0), QByteArray("SET_FAILSAFE CH1:1000 CH2:990"));

        // Nothing after the end counts: a late confirmation changes nothing.
        if (rig.controller().isReceiverConnected()) {
            // MARK is sent behind the late FAILSAFE_OK, and lines are handled in order. Once MARK
            // is published the confirmation has been dealt with, so the final count is not taken
            // too early.
            QSignalSpy lines(manager, &ReceiverConfigManager::consoleLine);
            rig.receiver().send("FAILSAFE_OK\nMARK\n");
            QTRY_VERIFY_WITH_TIMEOUT(!lines.isEmpty() && lines.last().first().toString() == "MARK", 10000);
        }
        // Also reached when the receiver is no longer connected, where the single failure must
        // have stayed the only end.
        QCOMPARE(ends(), 1);
    }

    // The receiver takes one command at a time: whatever way commands are
    // queued, one never follows another by less than the pump interval.
    void pacing_data()
    {
        // The gaps lie around the 120 ms interval: 0 ms queues all three before the pump can run
        // on, 30 ms adds commands while it is waiting, and 300 ms lets it go idle and start again.
        QTest::addColumn<int>("apartMs"); // between the sendConsoleCommand calls
        QTest::newRow("queued at once") << 0;
        QTest::newRow("queued a moment apart") << 30;
        QTest::newRow("queued after the pump ran dry") << 300;
    }

    void pacing()
    {
        QFETCH(int, apartMs);
        ControllerRig rig;
        ReceiverConfigManager* manager = rig.controller().receiverConfigManager();
        QVERIFY(rig.connectReceiver());

        const QStringList commands = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
        for (const QString& command : commands) {
            QVERIFY(manager->sendConsoleCommand(command));
            // qWait() keeps the event loop running, so the manager goes on sending during the
            // pause.
            if (apartMs > 0)
                QTest::qWait(apartMs);
        }
        QTRY_COMPARE(rig.receiver().commands().size(), 3);
        // The times are those noted by the simulated receiver on arrival, not those of the sender,
        // which is why a gap of 90 ms is accepted for an interval of 120 ms.
        const auto& sent = rig.receiver().commands();
        QCOMPARE(rig.receiver().commandTexts(), (QList<QByteArray> {"A", "B", "C"}));
        // 120 ms at the sender; the margin is for the pseudo-terminal's delivery.
        for (int i = 1; i < sent.size(); ++i)
            QVERIFY2(sent[i].atMs - sent[i - 1].atMs >= 90,
                qPrintable(QStringLiteral("%1 ms between commands %2 and %3")
                               .arg(sent[i].atMs - sent[i - 1].atMs)
                               .arg(i)
                               .arg(i + 1)));
    }

    // What a user sees on the console: every cleaned line, before it is
    // acted on; lines that clean to nothing are not shown.
    void publishesCleanedLines()
    {
        ControllerRig rig;
        ReceiverConfigManager* manager = rig.controller().receiverConfigManager();
        QVERIFY(rig.connectReceiver());
        QSignalSpy lines(manager, &ReceiverConfigManager::consoleLine);

        // The sizes given are the full lengths of the literals, 12 and 11 bytes. The leading
        // control byte and the line end must be gone from the published line.
        rig.receiver().send(QByteArray("\x01ZEL:4.3.0\r\n", 12));
        // The run claims 3 payload bytes and takes the line feed as its command, so the stream
        // must wait for the next send. "IMU" then calls for the check byte 0x58, but "_" is 0x5f.
        // The frame is rejected, this line cleans to nothing and the IMU_AXES line stays whole.
        rig.receiver().send(QByteArray("OSD:1 $M<\x03\n", 11));
        rig.receiver().send("IMU_AXES: FWD=+Y LEFT=-X UP=+Z\n");
        // The axes come from the last line sent, and a line is published before it is acted on.
        // When they have changed, all lines are through and the count below is final.
        QTRY_COMPARE(manager->imuAxes(), QStringLiteral("FWD=+Y LEFT=-X UP=+Z"));
        QCOMPARE(lines.count(), 2);
        QCOMPARE(lines.at(0).at(0).toString(), QStringLiteral("ZEL:4.3.0"));
        QCOMPARE(lines.at(1).at(0).toString(), QStringLiteral("IMU_AXES: FWD=+Y LEFT=-X UP=+Z"));
        QCOMPARE(manager->caps().firmware, QStringLiteral("4.3.0"));
    }
};

// The test class with Q_OBJECT is defined in this source file and not in a header, so the moc
// output has to be included here, after the class. Without it the meta-object code would be
// missing at link time.
VELT_TEST_MAIN(TestReceiverConsole)
#include "tst_receiverconsole.moc"
