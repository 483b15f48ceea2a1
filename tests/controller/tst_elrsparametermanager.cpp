/*
 * Feeds an ElrsParameterManager the text lines and frames a transmitter would send and checks the
 * parameter list, states, signals and outgoing bytes that result. Most tests use ManagerRig, whose
 * stub parent records each write, so walk lines go straight into the manager and its output can be
 * compared byte for byte. The last two tests run the real controller against the simulated
 * transmitter. Set-up order matters: a walk must have run before a write can pass, configuration
 * mode must be on for writes, and signal spies are usually created after the set-up so that they
 * count only the step under test.
 */
#include "support/testmain.h"

#include "controller/elrsparametermanager.h"
#include "controller/quorvexcontroller.h"
#include "link/crsfprotocol.h"
#include "support/controllerrig.h"
#include "support/transmittersimulator.h"

#include <QSignalSpy>

#include <memory>

using quorvex::ControllerTiming;
using quorvex::CrsfProtocol;
using quorvex::ElrsParameterManager;
using State = quorvex::ElrsParameterManager::State;
using velt::test::ControllerRig;
using velt::test::TransmitterSimulator;
using velt::test::WalkField;

namespace {

// Accepts spaces between the byte pairs, which QByteArray::fromHex skips, so frames and entries
// can be written in a readable form.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Argument order is parent folder, type, name, then whatever follows the name. With data left
// empty the entry holds no value bytes, which several rows use on purpose.
QByteArray entry(uint8_t parent, uint8_t type, const QByteArray& name, const QByteArray& data = {})
{
    return TransmitterSimulator::walkEntry(parent, type, name, data);
}

// The field number belongs to the line and not to the entry bytes, so the same entry can be fed
// under different numbers.
QString fieldLine(int id, const QByteArray& entry)
{
    return QString::fromLatin1(TransmitterSimulator::walkLine({id, entry}));
}

// The selection of the walk's own example: field 5, "Rate", 50 or 100, value 1.
const QByteArray kRate = hex("00 09 52 61 74 65 00 35 30 3B 31 30 30 00 01 00 01 00");

// These texts are compared whole with what the error signal carries, so a change of wording in the
// manager has to be made here as well.
const QString kStartConfiguring = QStringLiteral("Start configuring to read/change ELRS RF settings.");
const QString kNoWriter = QStringLiteral("ELRS parameter manager: no serial writer.");
const QString kNoCodec = QStringLiteral("ELRS parameter manager: no CRSF protocol bound.");
const QString kNotSent = QStringLiteral("The ELRS parameter change could not be sent to the transmitter.");
const QString kSendOnly =
    QStringLiteral("No ELRS parameters could be read — this transmitter may be send-only (no half-duplex).");

// Stands in for the controller: takes what the manager sends.
class TransmitterWriter : public QObject {
    Q_OBJECT

public:
    // Invokable so that it can be called by name through Qt's meta-object system, without the
    // caller knowing this class. The bytes are recorded before the link is looked at: a write on a
    // closed link returns -1 and still counts as one attempt, which refusals() relies on.
    Q_INVOKABLE qlonglong serialWrite(QByteArray data)
    {
        writes.append(data);
        return linkOpen ? data.size() : -1;
    }

    QList<QByteArray> writes;
    bool linkOpen = true;
};

// A manager with or without its codec and its writing parent.
struct ManagerRig {
    // Members are built in the order they are declared, so writer and crsf exist before their
    // addresses are handed to the manager. Changing the declaration order below would pass
    // pointers to objects not yet constructed.
    explicit ManagerRig(bool withCodec = true, bool withWriter = true)
        : manager(new ElrsParameterManager(withCodec ? &crsf : nullptr, withWriter ? &writer : nullptr))
    {
        // With a writer the manager is its child and is deleted with it. Without one it has no
        // parent, so the unique_ptr has to own it.
        if (!withWriter)
            orphan.reset(manager);
    }

    // Calls the manager's line handler directly, so everything a line causes at once has happened
    // when this returns; no event loop or serial port is involved.
    void feed(const QStringList& lines)
    {
        for (const QString& line : lines)
            manager->onTransmitterLine(line);
    }

    // A finished walk over: Rate (50/100, field 5), Power (UINT8, field 6),
    // Mode (three options, field 7) and Narrow (three options but max 1, field 8).
    void discover()
    {
        // The walk is begun by the transmitter's own start line, so this works with configuration
        // mode off and leaves writer.writes empty. Power's bytes 01 00 0a 01 are value 1, minimum
        // 0, maximum 10 and default 1. Narrow offers options 0 to 2 but reports 1 as its maximum,
        // so that the two limits can be told apart.
        feed({QStringLiteral("WALK: starting"), fieldLine(5, kRate),
            fieldLine(6, entry(0, 0, "Power", hex("01000a01"))),
            fieldLine(7, TransmitterSimulator::selectionEntry(0, "Mode", "a;b;c", 0, 0, 2, 0)),
            fieldLine(8, TransmitterSimulator::selectionEntry(0, "Narrow", "a;b;c", 0, 0, 1, 0)),
            QStringLiteral("WALK: done")});
        // A failed comparison in a helper returns from the helper only. The test is marked as
        // failed, but the caller's next lines still run.
        QCOMPARE(manager->state(), State::Ready);
    }

    // The order of these members is also the order of construction, and the reverse is that of
    // destruction: orphan goes first, while crsf and writer still exist.
    TransmitterWriter writer;
    CrsfProtocol crsf;
    ElrsParameterManager* manager;
    std::unique_ptr<ElrsParameterManager> orphan;
};

// Shorter walk limits for one test; the previous set comes back after it.
class TimingScope {
public:
    // The timing set is shared by the whole process, so without the restore a shortened limit
    // would leak into the tests that run later. Declare the scope before the rig: the manager is
    // then built under the new limits and destroyed before the old ones return.
    explicit TimingScope(const ControllerTiming& t) : previous(ControllerTiming::current())
    {
        ControllerTiming::setCurrent(t);
    }
    ~TimingScope() { ControllerTiming::setCurrent(previous); }

private:
    ControllerTiming previous;
};

// Reduces the progress signals to their first argument, the count of field lines so far. If any
// emission carries a total other than kProgressTotal the result is {-1}, which matches no expected
// list, so the total is checked without a column of its own.
QList<int> progressDone(const QSignalSpy& spy)
{
    QList<int> done;
    for (const QList<QVariant>& args : spy) {
        done.append(args.at(0).toInt());
        if (args.at(1).toInt() != ElrsParameterManager::kProgressTotal)
            return {-1};
    }
    return done;
}

// PARAMETER_WRITE frames the transmitter received: destination, origin, field, value.
QList<QByteArray> parameterWrites(const TransmitterSimulator& tx)
{
    // Other frame types the simulator received are passed over, so channel or command traffic of a
    // running controller does not disturb the comparison. The payload has no sync, length, type or
    // checksum: EE EF 01 05 is value 5 for field 1.
    QList<QByteArray> writes;
    for (const velt::test::CrsfFrameRecord& f : tx.frames()) {
        if (f.type == quorvex::CrsfFrameType::PARAMETER_WRITE)
            writes.append(f.payload);
    }
    return writes;
}

// Takes the first argument of each emission as text. It serves the error signal as well as
// parameterUpdated, whose first argument is the parameter's name.
QStringList texts(const QSignalSpy& spy)
{
    QStringList list;
    for (const QList<QVariant>& args : spy)
        list.append(args.at(0).toString());
    return list;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to get its rows. Every row builds a fresh rig, so no parameter list or configuration mode
// carries over from one row to the next.
class TestElrsParameterManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the raw bytes of one entry and what the manager should make of them. Rows
    // with bytes left out fix the fallback values, and rows with odd types fix what is
    // deliberately left undecoded.
    void decodesEntries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("parentFolder");
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("values"); // value, min, max, default
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("units");
        QTest::addColumn<bool>("readOnly");

        using S = QStringList;
        using V = QList<int>;
        // Traced through kRate: 00 is the parent, 09 the selection type, 52 61 74 65 00 the name,
        // 35 30 3B 31 30 30 00 the text "50;100", and 01 00 01 00 the value, minimum, maximum and
        // default.
        QTest::newRow("selection") << kRate << "Rate" << 0 << 9 << V {1, 0, 1, 0} << S {"50", "100"} << ""
                                   << false;
        // An empty label between two separators keeps its place. If it were dropped, "c" would
        // move from index 2 to index 1 and a write would select the wrong option. With no value
        // bytes the maximum falls back to the last option, 3 - 1 = 2.
        QTest::newRow("selection, empty middle option, no value bytes")
            << entry(3, 9, "Mode", "a;;c") << "Mode" << 3 << 9 << V {0, 0, 2, 0} << S {"a", "", "c"} << ""
            << false;
        // The explicit length 6 keeps the zero byte that ends the options, which a plain C string
        // would lose. Only the value byte 02 follows, so the minimum and default become 0 and the
        // maximum again comes from the option count.
        QTest::newRow("selection, value only")
            << entry(0, 9, "Mode", QByteArray("a;b;c\0", 6) + hex("02")) << "Mode" << 0 << 9 << V {2, 0, 2, 0}
            << S {"a", "b", "c"} << "" << false;
        // A maximum that is present wins over the option count: it stays 2 although four labels
        // are listed. The labels past it are still kept, so the size of options is not the limit
        // for a write.
        QTest::newRow("selection, max below the option count, units")
            << TransmitterSimulator::selectionEntry(5, "Max Power", "10;25;50;100", 1, 0, 2, 1, "mW")
            << "Max Power" << 5 << 9 << V {1, 0, 2, 1} << S {"10", "25", "50", "100"} << "mW" << false;
        // The same byte means different numbers by type: 80 is 128 here and -128 in the next row.
        // The text after the four value bytes becomes the units.
        QTest::newRow("uint8 reads unsigned") << entry(0, 0, "Volume", hex("ff00ff80") + "%") << "Volume" << 0
                                              << 0 << V {255, 0, 255, 128} << S {} << "%" << false;
        QTest::newRow("int8 sign-extends") << entry(0, 1, "Trim", hex("ff807f00")) << "Trim" << 0 << 1
                                           << V {-1, -128, 127, 0} << S {} << "" << false;
        QTest::newRow("uint8 without its value bytes")
            << entry(0, 0, "Level") << "Level" << 0 << 0 << V {0, 0, 0, 0} << S {} << "" << false;
        // The bytes after a folder's name are not a value, so all four numbers stay 0 even though
        // data is present.
        QTest::newRow("folder is read-only") << entry(0, 11, "TX Power", hex("0607ff")) << "TX Power" << 0
                                             << 11 << V {0, 0, 0, 0} << S {} << "" << true;
        QTest::newRow("info is read-only") << entry(0, 12, "Version", "3.4.3") << "Version" << 0 << 12
                                           << V {0, 0, 0, 0} << S {} << "" << true;
        // The text after the name is not passed on as options or units, and the entry cannot be
        // written.
        QTest::newRow("string is read-only") << entry(0, 10, "Bind Phrase", "secret") << "Bind Phrase" << 0
                                             << 10 << V {0, 0, 0, 0} << S {} << "" << true;
        // A command has no value either, yet it is not marked read-only. Do not take "all numbers
        // are 0" to mean that an entry cannot be written.
        QTest::newRow("command is writable") << entry(8, 13, "Enable WiFi", hex("00c800")) << "Enable WiFi"
                                             << 8 << 13 << V {0, 0, 0, 0} << S {} << "" << false;
        // 0x89 is the selection type 9 with the top bit 0x80 set. The type is kept whole as 137,
        // so it does not count as a selection, and the options and value bytes are left undecoded.
        QTest::newRow("hidden selection keeps its type and only its name")
            << entry(0, 0x89, "Hidden", QByteArray("a;b\0", 4) + hex("01000100")) << "Hidden" << 0 << 0x89
            << V {0, 0, 0, 0} << S {} << "" << false;
        // The length 9 is given because the array begins with a zero byte. The literal is split
        // before the last "e" since that letter is a hex digit and would be read as part of the
        // escape before it. The name runs to the end of the data when no zero byte closes it.
        QTest::newRow("UTF-8 name without its zero byte") << QByteArray("\x00\x0d"
                                                                        "Gr\xc3\xb6\xc3\x9f"
                                                                        "e",
            9)
                                                          << QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                                                                               "e")
                                                          << 0 << 13 << V {0, 0, 0, 0} << S {} << "" << false;
        // The header 00 09 52 00 stands at offset 0 and again at offset 5. Decoding starts at the
        // second copy, so the stray AA is dropped and "a;b" with 01 00 01 00 follows. Decoding
        // from the first copy would take AA and the second header for option text.
        QTest::newRow("a repeated header starts the entry at its last copy")
            << hex("00 09 52 00 AA 00 09 52 00 61 3B 62 00 01 00 01 00") << "R" << 0 << 9 << V {1, 0, 1, 0}
            << S {"a", "b"} << "" << false;
        // The name "Ab" appears again as the first option, but without the parent and type bytes
        // before it. Matching on the name alone would cut the entry here, so the whole header has
        // to repeat.
        QTest::newRow("a header seen once is not cut")
            << TransmitterSimulator::selectionEntry(0, "Ab", "Ab;x", 1, 0, 1, 0) << "Ab" << 0 << 9
            << V {1, 0, 1, 0} << S {"Ab", "x"} << "" << false;
    }

    // Feeds a single field line into an open walk and compares every part of the one parameter
    // that results. No end line is sent: parameters can be read while the walk is still going on.
    void decodesEntries()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(int, parentFolder);
        QFETCH(int, type);
        QFETCH(QList<int>, values);
        QFETCH(QStringList, options);
        QFETCH(QString, units);
        QFETCH(bool, readOnly);

        ManagerRig rig;
        QSignalSpy progress(rig.manager, &ElrsParameterManager::discoveryProgress);
        rig.feed({QStringLiteral("WALK: starting"), fieldLine(7, bytes)});

        QCOMPARE(progressDone(progress), (QList<int> {0, 1}));
        QCOMPARE(rig.manager->parameters().size(), 1);
        const ElrsParameterManager::Parameter& p = rig.manager->parameters().first();
        // 7 comes from the line's own number; nothing in the entry bytes says which field it is.
        QCOMPARE(p.fieldId, uint8_t(7));
        QCOMPARE(p.name, name);
        QCOMPARE(int(p.parentFolder), parentFolder);
        QCOMPARE(int(p.type), type);
        QCOMPARE((QList<int> {p.value, p.min, p.max, p.defaultValue}), values);
        QStringList labels;
        for (int i = 0; i < p.options.size(); ++i) {
            // An option's index is what a write sends, so it must equal the position in the list,
            // empty labels included.
            QCOMPARE(p.options.at(i).index, i);
            labels.append(p.options.at(i).label);
        }
        QCOMPARE(labels, options);
        QCOMPARE(p.units, units);
        QCOMPARE(p.readOnly, readOnly);
    }

    // Each row is a whole conversation. Progress is expected as the full series of counts, not
    // just the last one, so a line counted twice or left out shows up.
    void walkLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("progress");
        QTest::addColumn<State>("state");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<int>("completions");

        const QString start = QStringLiteral("WALK: starting");
        const QString done = QStringLiteral("WALK: done");
        const QString rate = fieldLine(5, kRate);
        const QString info = fieldLine(6, entry(0, 12, "Info", "x"));

        QTest::newRow("one field") << QStringList {start, rate, done} << QStringList {"Rate"}
                                   << QList<int> {0, 1} << State::Ready << QStringList {} << 1;

        // The count simply goes on, 0 to 10, one step for each field line, while the total sent
        // with it stays kProgressTotal. A display of the two must cope with a count that does not
        // match the total.
        QStringList ten {start};
        QStringList tenNames;
        QList<int> tenProgress {0};
        for (int i = 1; i <= 10; ++i) {
            ten.append(fieldLine(i, entry(0, 12, "F" + QByteArray::number(i))));
            tenNames.append(QStringLiteral("F%1").arg(i));
            tenProgress.append(i);
        }
        ten.append(done);
        QTest::newRow("ten fields run past the total")
            << ten << tenNames << tenProgress << State::Ready << QStringList {} << 1;

        // Progress counts field lines and not parameters. Six of the seven lines here give
        // nothing: a failed read, 1FF which is more than a byte, an entry of a single byte, the
        // non-hex zz, bytes written with 0x, and no data at all. One bad field must not end the
        // walk, so Rate is still listed and the walk completes.
        QTest::newRow("failed reads and unparseable data count but add nothing")
            << QStringList {start, "FIELD 1: (Read Failed)", "FIELD 2: 00 09 1FF 00", "FIELD 3: 00",
                   "FIELD 4: 00 zz 41 00", "FIELD 9: 0x00 0x0C 41 00", "FIELD 11:", rate, done}
            << QStringList {"Rate"} << QList<int> {0, 1, 2, 3, 4, 5, 6, 7} << State::Ready << QStringList {}
            << 1;

        // Without a usable field number the line is not taken as a field at all, so the count goes
        // only from 0 to 1. 300 does not fit the one-byte field number, and 99999999999 does not
        // fit a 32-bit integer; neither may wrap round to some valid field.
        QTest::newRow("malformed field numbers are skipped uncounted")
            << QStringList {start, "FIELD x: 00 0C 41 00", "FIELD : 00 0C 41 00", "FIELD 5 00 0C 41 00",
                   "FIELD -1: 00 0C 41 00", "FIELD 300: 00 0C 41 00", "FIELD 99999999999: 00 0C 41 00", rate,
                   done}
            << QStringList {"Rate"} << QList<int> {0, 1} << State::Ready << QStringList {} << 1;

        // Text before or after a marker does no harm, so log prefixes are tolerated. The
        // lower-case "field 6" adds nothing, and neither "walk: done" nor "WALK: Done" ends the
        // walk; only the last line does.
        QTest::newRow("markers are found anywhere, case-sensitive")
            << QStringList {"  [tx] " + start, "field 6: 00 0C 41 00", "[12] " + rate + "  ", "walk: done",
                   "WALK: Done", "\t" + done + " (11 fields)"}
            << QStringList {"Rate"} << QList<int> {0, 1} << State::Ready << QStringList {} << 1;

        // Field and end lines count only between a start and its end. The second end line gives no
        // second completion, and the late field does not join a list already reported as complete.
        QTest::newRow("lines before a start and after done are ignored")
            << QStringList {rate, done, start, info, done, fieldLine(7, entry(0, 12, "Late")), done}
            << QStringList {"Info"} << QList<int> {0, 1} << State::Ready << QStringList {} << 1;

        // Both the list and the count begin again, hence 0, 1, 0, 1. Rate is gone even though no
        // end line closed the first walk.
        QTest::newRow("a new start drops what the last walk found")
            << QStringList {start, rate, start, info, done} << QStringList {"Info"} << QList<int> {0, 1, 0, 1}
            << State::Ready << QStringList {} << 1;

        // An end with an empty list is an error and not a completion, and the state returns to
        // Idle. The failed read was still counted.
        QTest::newRow("done without a parameter: a send-only transmitter")
            << QStringList {start, "FIELD 1: (read failed)", done} << QStringList {} << QList<int> {0, 1}
            << State::Idle << QStringList {kSendOnly} << 0;

        // The parameter is already visible, but the state and the missing completion signal tell a
        // reader that the list is not whole.
        QTest::newRow("no done yet") << QStringList {start, rate} << QStringList {"Rate"} << QList<int> {0, 1}
                                     << State::WalkingFields << QStringList {} << 0;
    }

    // Replays the row's lines in one go and then compares the end result together with all signals
    // sent on the way.
    void walkLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, progress);
        QFETCH(State, state);
        QFETCH(QStringList, errors);
        QFETCH(int, completions);

        ManagerRig rig;
        QSignalSpy progressSpy(rig.manager, &ElrsParameterManager::discoveryProgress);
        QSignalSpy errorSpy(rig.manager, &ElrsParameterManager::error);
        QSignalSpy completeSpy(rig.manager, &ElrsParameterManager::discoveryComplete);
        rig.feed(lines);

        QStringList found;
        for (const ElrsParameterManager::Parameter& p : rig.manager->parameters())
            found.append(p.name);
        QCOMPARE(found, names);
        QCOMPARE(progressDone(progressSpy), progress);
        QCOMPARE(rig.manager->state(), state);
        QCOMPARE(texts(errorSpy), errors);
        QCOMPARE(completeSpy.count(), completions);
        // Listening to a walk must send nothing to the transmitter, whatever the lines hold.
        QVERIFY(rig.writer.writes.isEmpty());
    }

    // A name is not a unique key. With "Rate" at fields 1 and 3 the lookup returns the later one,
    // field 3. An entry with an empty name stays in the list, but looking up an empty string finds
    // nothing, and case has to match.
    void nameLookup()
    {
        ManagerRig rig;
        rig.feed({QStringLiteral("WALK: starting"), fieldLine(1, entry(0, 12, "Rate")),
            fieldLine(2, entry(0, 12, "")), fieldLine(3, entry(0, 12, "Rate")),
            QStringLiteral("WALK: done")});

        QCOMPARE(rig.manager->parameters().size(), 3);
        QVERIFY(rig.manager->parameter(QStringLiteral("Rate")));
        QCOMPARE(rig.manager->parameter(QStringLiteral("Rate"))->fieldId, uint8_t(3));
        QVERIFY(!rig.manager->parameter(QString()));
        QVERIFY(!rig.manager->parameter(QStringLiteral("rate")));
        QVERIFY(!rig.manager->parameter(QStringLiteral("Missing")));
    }

    // A walk that began but never ended: the limit stops it with an error, the partial list stays
    // readable, and writes by field number are allowed while writes by name are not.
    void walkTimesOutKeepingWhatItFound()
    {
        ControllerTiming t;
        t.elrsWalkTimeoutMs = 150;
        TimingScope timing(t);
        ManagerRig rig;
        QSignalSpy errorSpy(rig.manager, &ElrsParameterManager::error);
        QSignalSpy completeSpy(rig.manager, &ElrsParameterManager::discoveryComplete);

        // Configuration mode comes first because startDiscovery() refuses without it and would
        // send nothing.
        rig.manager->setConfigMode(true);
        rig.manager->startDiscovery();
        QCOMPARE(rig.writer.writes, (QList<QByteArray> {"WALKRF\n"}));
        // The state changes as soon as the command is sent, before the transmitter has answered.
        QCOMPARE(rig.manager->state(), State::WalkingFields);
        rig.feed({QStringLiteral("WALK: starting"), fieldLine(5, kRate)});

        // The wait is far longer than the 150 ms limit, so a slow machine does not fail the test.
        QTRY_COMPARE_WITH_TIMEOUT(errorSpy.count(), 1, 10000);
        QCOMPARE(errorSpy.at(0).at(0).toString(), QStringLiteral("ELRS walk timed out"));
        QCOMPARE(rig.manager->state(), State::Idle);
        QCOMPARE(rig.manager->parameters().size(), 1);
        QVERIFY(rig.manager->parameter(QStringLiteral("Rate")));

        // A late end changes nothing. What was found is written by its
        // number only: the list may lack a second field of its name.
        rig.feed({QStringLiteral("WALK: done")});
        // The walk is already closed, so its end line neither makes the state Ready nor signals
        // completion.
        QCOMPARE(rig.manager->state(), State::Idle);
        QVERIFY(rig.manager->walkCutShort());
        QCOMPARE(completeSpy.count(), 0);
        // Still one write, the WALKRF command: the refusal by name sent nothing.
        QVERIFY(!rig.manager->setParameterByIndex(QStringLiteral("Rate"), 0));
        QCOMPARE(rig.writer.writes.size(), 1);
        // The frame carries field 5 and the single value byte 0, addressed to EE from EF.
        QVERIFY(rig.manager->setFieldByIndex(5, 0));
        QCOMPARE(
            rig.writer.writes.last(), CrsfProtocol::buildParameterWrite(5, QByteArray(1, '\0'), 0xEE, 0xEF));
        // The stored value follows the write at once, from the 1 the walk reported to 0, without
        // an answer from the transmitter.
        QCOMPARE(rig.manager->parameter(QStringLiteral("Rate"))->value, 0);
        // Not once configuration mode has ended.
        rig.manager->setConfigMode(false);
        // Turning the mode on again does not bring the permission back. The count stays at 2: the
        // walk command and the one accepted write.
        rig.manager->setConfigMode(true);
        QVERIFY(!rig.manager->setFieldByIndex(5, 1));
        QCOMPARE(rig.writer.writes.size(), 2);
    }

    // A transmitter that never begins the walk (the chosen port is not one,
    // or it is wedged): the wait ends after the first-reply limit with the
    // reason, not after the whole walk's.
    void unansweredWalkEndsEarlyWithItsReason()
    {
        // The whole walk's limit of 60 s is far beyond the 5 s the test waits, so an error in time
        // can only come from the first-reply limit.
        ControllerTiming t;
        t.elrsWalkFirstReplyMs = 100;
        t.elrsWalkTimeoutMs = 60000;
        TimingScope timing(t);
        ManagerRig rig;
        QSignalSpy errorSpy(rig.manager, &ElrsParameterManager::error);

        rig.manager->setConfigMode(true);
        rig.manager->startDiscovery();
        // False while the answer is still awaited; it becomes true only once the limit has passed.
        QVERIFY(!rig.manager->walkUnanswered());
        QTRY_COMPARE_WITH_TIMEOUT(errorSpy.count(), 1, 5000);
        QCOMPARE(errorSpy.at(0).at(0).toString(),
            QStringLiteral("The transmitter did not answer the request for its RF settings. Check that the "
                           "chosen port is the ZEL Transmitter, then Retry, or use the manual settings."));
        QCOMPARE(rig.manager->state(), State::Idle);
        QVERIFY(rig.manager->walkUnanswered());

        // A retry that is answered clears it.
        rig.manager->startDiscovery();
        QVERIFY(!rig.manager->walkUnanswered());
        rig.feed({QStringLiteral("WALK: starting"), fieldLine(5, kRate), QStringLiteral("WALK: done")});
        QCOMPARE(rig.manager->state(), State::Ready);
        // Still the one error from the first try: the start line arrived in time, so the
        // first-reply limit raised no second one.
        QCOMPARE(errorSpy.count(), 1);
    }

    // Each row breaks one condition and expects exactly one message. Some break a second one as
    // well and so fix the order of the checks: a raw write without a codec, without a writer or
    // with a value outside a byte is told so, although no walk has run either.
    void refusals_data()
    {
        QTest::addColumn<QString>("operation"); // discover, select or raw
        QTest::addColumn<bool>("configMode");
        QTest::addColumn<bool>("withCodec");
        QTest::addColumn<bool>("withWriter");
        QTest::addColumn<bool>("linkOpen");
        QTest::addColumn<QString>("before"); // "", "discovered", "aborted", "walking" or "walking again"
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("message");

        const QString none;
        const QString ready = QStringLiteral("discovered");
        QTest::newRow("discover outside config mode")
            << "discover" << false << true << true << true << none << none << 0 << kStartConfiguring;
        QTest::newRow("discover without a codec")
            << "discover" << true << false << true << true << none << none << 0 << kNoCodec;
        QTest::newRow("select outside config mode")
            << "select" << false << true << true << true << ready << "Rate" << 0 << kStartConfiguring;
        QTest::newRow("select before a walk")
            << "select" << true << true << true << true << none << "Rate" << 0
            << QStringLiteral("ELRS parameters are not yet discovered.");
        // After an abort the list is still there to read, yet a selection by name is refused as if
        // nothing had been discovered.
        QTest::newRow("select after an abort")
            << "select" << true << true << true << true << "aborted"
            << "Rate" << 0 << QStringLiteral("ELRS parameters are not yet discovered.");
        QTest::newRow("select an unknown name") << "select" << true << true << true << true << ready << "rate"
                                                << 0 << QStringLiteral("Unknown ELRS parameter: rate");
        // Power is a plain number, and selection by index applies only to entries that have option
        // labels.
        QTest::newRow("select a number")
            << "select" << true << true << true << true << ready << "Power" << 0
            << QStringLiteral("Parameter 'Power' is not an enum (text selection).");
        // Mode has the options 0 to 2, so 3 is the first index past them.
        QTest::newRow("select past the options")
            << "select" << true << true << true << true << ready << "Mode" << 3
            << QStringLiteral("Option index 3 out of range for 'Mode'.");
        QTest::newRow("select below 0") << "select" << true << true << true << true << ready << "Mode" << -1
                                        << QStringLiteral("Option index -1 out of range for 'Mode'.");
        // Index 2 has a label in Narrow, but the module reported 1 as the maximum, and the smaller
        // limit decides.
        QTest::newRow("select past max") << "select" << true << true << true << true << ready << "Narrow" << 2
                                         << QStringLiteral("Option index 2 out of range for 'Narrow'.");
        QTest::newRow("select without a writer")
            << "select" << true << true << false << true << ready << "Rate" << 0 << kNoWriter;
        QTest::newRow("select on a closed link")
            << "select" << true << true << true << false << ready << "Rate" << 0 << kNotSent;
        QTest::newRow("raw outside config mode")
            << "raw" << false << true << true << true << ready << none << 4 << kStartConfiguring;
        QTest::newRow("raw without a codec")
            << "raw" << true << false << true << true << none << none << 4 << kNoCodec;
        QTest::newRow("raw without a writer")
            << "raw" << true << true << false << true << none << none << 4 << kNoWriter;
        // The value travels in one byte, so 256 would go out as 0 if it were cut down instead of
        // refused. -1 would likewise turn into 255.
        QTest::newRow("raw 256") << "raw" << true << true << true << true << none << none << 256
                                 << QStringLiteral("ELRS option index 256 out of byte range.");
        QTest::newRow("raw -1") << "raw" << true << true << true << true << none << none << -1
                                << QStringLiteral("ELRS option index -1 out of byte range.");
        // Needs a finished walk and a value within Mode's range: otherwise an earlier check would
        // refuse the write and the closed link would not be reached.
        QTest::newRow("raw on a closed link")
            << "raw" << true << true << true << false << ready << none << 2 << kNotSent;
        // Nothing is known of the field's range yet.
        const QString notDiscovered = QStringLiteral("ELRS parameters are not yet discovered.");
        const QString reading =
            QStringLiteral("ELRS parameters are being read; try again when they are listed.");
        QTest::newRow("raw before a walk")
            << "raw" << true << true << true << true << none << none << 4 << notDiscovered;
        QTest::newRow("raw during the first walk")
            << "raw" << true << true << true << true << "walking" << none << 4 << reading;
        // The value 2 would fit the range from the earlier walk. It is refused all the same,
        // because the field may be listed differently when the running walk ends.
        QTest::newRow("raw during a later walk")
            << "raw" << true << true << true << true << "walking again" << none << 2 << reading;
    }

    // Brings the manager into the state named by "before", tries one operation, and checks that
    // nothing but the error came of it.
    void refusals()
    {
        QFETCH(QString, operation);
        QFETCH(bool, configMode);
        QFETCH(bool, withCodec);
        QFETCH(bool, withWriter);
        QFETCH(bool, linkOpen);
        QFETCH(QString, before);
        QFETCH(QString, name);
        QFETCH(int, value);
        QFETCH(QString, message);

        ManagerRig rig(withCodec, withWriter);
        // The set-up builds up in steps: "aborted" and "walking again" both start from a finished
        // walk, while "walking" starts from an empty manager.
        if (!before.isEmpty() && before != QStringLiteral("walking"))
            rig.discover();
        if (before == QStringLiteral("aborted"))
            rig.manager->abortDiscovery();
        if (before.startsWith(QStringLiteral("walking")))
            rig.feed({QStringLiteral("WALK: starting")});
        // Set after the set-up, which works without configuration mode. The link is closed at the
        // same point for the same reason.
        rig.manager->setConfigMode(configMode);
        rig.writer.linkOpen = linkOpen;
        // Taken before the operation, since the expected state differs by row: a refusal has to
        // leave whatever was there.
        const State stateBefore = rig.manager->state();
        const qsizetype countBefore = rig.manager->parameters().size();
        QSignalSpy errorSpy(rig.manager, &ElrsParameterManager::error);
        QSignalSpy updated(rig.manager, &ElrsParameterManager::parameterUpdated);
        QSignalSpy started(rig.manager, &ElrsParameterManager::discoveryStarted);

        if (operation == QStringLiteral("discover"))
            rig.manager->startDiscovery();
        else if (operation == QStringLiteral("select"))
            QVERIFY(!rig.manager->setParameterByIndex(name, value));
        else
            rig.manager->writeParamRaw(7, value);

        QCOMPARE(texts(errorSpy), QStringList {message});
        QCOMPARE(rig.manager->state(), stateBefore);
        QCOMPARE(rig.manager->parameters().size(), countBefore);
        QCOMPARE(updated.count(), 0);
        QCOMPARE(started.count(), 0);
        // The list is empty in some rows, so the value is checked only where Rate exists. It must
        // still be the 1 that discover() gave it.
        if (const ElrsParameterManager::Parameter* p = rig.manager->parameter(QStringLiteral("Rate")))
            QCOMPARE(p->value, 1);
        // A refused raw write has no repeats either.
        if (operation == QStringLiteral("raw"))
            QTest::qWait(4 * ControllerTiming().elrsRawWriteRepeatMs);
        // On a closed link the stub has recorded one attempt that returned -1. A second entry
        // would mean that a raw write repeats after its first send has failed.
        QCOMPARE(rig.writer.writes.size(), linkOpen ? 0 : 1);
    }

    // A walk empties the list it refills. A field the module listed keeps
    // its range until a walk ends with the whole list; a write within its
    // range, or to a field the module does not list, goes out as given.
    void rawWriteToAListedField_data()
    {
        // Each row makes two raw writes: one that must be refused with the range the manager
        // remembers, and one that must then pass.
        QTest::addColumn<QString>("walk"); // none, aborted, relisted (only Rate)
        QTest::addColumn<int>("field"); // refused
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("thenField"); // then written
        QTest::addColumn<int>("thenValue");

        const QString modeRange = QStringLiteral("Option index 3 out of range for 'Mode'.");
        QTest::newRow("listed") << "none" << 7 << 3 << modeRange << 7 << 2;
        QTest::newRow("listed, past its maximum")
            << "none" << 8 << 2 << QStringLiteral("Option index 2 out of range for 'Narrow'.") << 8 << 1;
        // The start line has emptied the list and the abort leaves it so, but Mode's range of 0 to
        // 2 still holds. Without it, 3 would go out unchecked.
        QTest::newRow("walk aborted") << "aborted" << 7 << 3 << modeRange << 7 << 2;
        // Mode is listed no more.
        QTest::newRow("listed again")
            << "relisted" << 5 << 2 << QStringLiteral("Option index 2 out of range for 'Rate'.") << 7 << 99;
    }

    // Uses two complete lists or one and a half, depending on the row, and then writes by field
    // number alone.
    void rawWriteToAListedField()
    {
        QFETCH(QString, walk);
        QFETCH(int, field);
        QFETCH(int, value);
        QFETCH(QString, message);
        QFETCH(int, thenField);
        QFETCH(int, thenValue);

        ManagerRig rig;
        rig.discover();
        rig.manager->setConfigMode(true);
        // This start line empties the visible list for both the aborted and the relisted rows;
        // what follows decides which ranges survive.
        if (walk != QLatin1String("none"))
            rig.feed({QStringLiteral("WALK: starting")});
        if (walk == QLatin1String("aborted"))
            rig.manager->abortDiscovery();
        if (walk == QLatin1String("relisted"))
            rig.feed({fieldLine(5, kRate), QStringLiteral("WALK: done")});
        QSignalSpy errorSpy(rig.manager, &ElrsParameterManager::error);

        QVERIFY(!rig.manager->writeParamRaw(uint8_t(field), value));
        QCOMPARE(texts(errorSpy), QStringList {message});
        QCOMPARE(rig.writer.writes, QList<QByteArray>());

        QVERIFY(rig.manager->writeParamRaw(uint8_t(thenField), thenValue));
        // Still the one error of the refused write before it.
        QCOMPARE(errorSpy.size(), 1);
        // Compared before the event loop runs again, so only the first send of the raw write is
        // there; its repeats come later by timer.
        QCOMPARE(rig.writer.writes,
            QList<QByteArray> {CrsfProtocol::buildParameterWrite(
                uint8_t(thenField), QByteArray(1, char(thenValue)), 0xEE, 0xEF)});
    }

    // "preset" and "written" differ on purpose in most accepted rows. It shows that the option is
    // found by its label and that the preset's position is used only for a field the module does
    // not list.
    void presetChoice_data()
    {
        QTest::addColumn<QString>("walk"); // done, aborted after the fields, or aborted relisting
        QTest::addColumn<QByteArray>("powerOptions"); // Max Power, field 6
        QTest::addColumn<QByteArray>("powerUnits");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("preset"); // the label's position in the presets
        QTest::addColumn<int>("written"); // -1: refused
        QTest::addColumn<QString>("message");

        const QByteArray power = "10;25;50;100;250;500"; // 500 past the maximum, 4
        const QByteArray mw = "mW";
        // "250" joined with the unit "mW" gives the label "250mW". It stands fifth in the module's
        // list, so 4 is written although the preset has it at 3.
        QTest::newRow("an option with its unit apart") << "done" << power << mw << 6 << "Max Power"
                                                       << "250mW" << 3 << 4 << "";
        // Here the unit is part of each option, after a blank. "250 mW" has to match "250mW", so
        // blanks do not count in the comparison.
        QTest::newRow("an option with a blank before its unit")
            << "done" << QByteArray("10 mW;25 mW;50 mW;100 mW;250 mW") << QByteArray() << 6 << "Max Power"
            << "250mW" << 3 << 4 << "";
        QTest::newRow("options in another order") << "done" << power << mw << 3 << "Switch Mode"
                                                  << "Wide" << 0 << 1 << "";
        // 500 is option 5 and the maximum is 4, so it counts as not offered. The message names
        // only the options up to the maximum, with the unit once at the end.
        QTest::newRow("past the module's maximum")
            << "done" << power << mw << 6 << "Max Power"
            << "500mW" << 4 << -1
            << "The module's 'Max Power' has no option '500mW'; it offers 10, 25, 50, 100, 250 mW.";
        // Model Match has an "Off" too, at index 0. The label alone would match and switch the
        // wrong setting, so the name is compared before the label.
        QTest::newRow("another selection at that number")
            << "done" << power << mw << 7 << "Dynamic"
            << "Off" << 0 << -1
            << "The module lists field 7 as 'Model Match', not as the selection 'Dynamic'; 'Off' was not "
               "written.";
        QTest::newRow("a folder at that number")
            << "done" << power << mw << 5 << "Max Power"
            << "250mW" << 3 << -1
            << "The module lists field 5 as 'TX Power', not as the selection 'Max Power'; '250mW' was not "
               "written.";
        // Nothing listed contradicts the preset, so its own position, 5, is the value sent.
        QTest::newRow("a field it does not list: the preset's position")
            << "done" << power << mw << 1 << "Packet Rate"
            << "500Hz" << 5 << 5 << "";
        QTest::newRow("walk aborted after the field") << "aborted" << power << mw << 6 << "Max Power"
                                                      << "250mW" << 3 << 4 << "";
        // The second walk was aborted before it reached field 6. The options of the finished walk
        // before it are still used, so the result is 4 and not the preset's 3.
        QTest::newRow("walk aborted before relisting the field")
            << "aborted relisting" << power << mw << 6 << "Max Power"
            << "250mW" << 3 << 4 << "";
    }

    // A choice of the manual presets writes the module's own option of its
    // label wherever the module listed the field, or is refused naming what
    // the module lists.
    void presetChoice()
    {
        QFETCH(QString, walk);
        QFETCH(QByteArray, powerOptions);
        QFETCH(QByteArray, powerUnits);
        QFETCH(int, field);
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(int, preset);
        QFETCH(int, written);
        QFETCH(QString, message);

        ManagerRig rig;
        rig.manager->setConfigMode(true);
        // The same four fields in each row; only the power options and how the walk ends vary. Max
        // Power reports value 2, minimum 0, maximum 4 and default 2.
        QStringList lines = {QStringLiteral("WALK: starting"),
            fieldLine(3, TransmitterSimulator::selectionEntry(0, "Switch Mode", "Hybrid;Wide", 0, 0, 1, 0)),
            fieldLine(5, entry(0, 11, "TX Power", hex("06ff"))),
            fieldLine(6,
                TransmitterSimulator::selectionEntry(5, "Max Power", powerOptions, 2, 0, 4, 2, powerUnits)),
            fieldLine(7, TransmitterSimulator::selectionEntry(0, "Model Match", "Off;On", 0, 0, 1, 0))};
        if (walk == QLatin1String("done"))
            lines.append(QStringLiteral("WALK: done"));
        // The end line makes the first list complete, and the second start line empties it again
        // before any field is repeated.
        if (walk == QLatin1String("aborted relisting"))
            lines.append({QStringLiteral("WALK: done"), QStringLiteral("WALK: starting")});
        rig.feed(lines);
        if (walk != QLatin1String("done"))
            rig.manager->abortDiscovery();
        QSignalSpy errorSpy(rig.manager, &ElrsParameterManager::error);

        // The return value has to agree with the outcome: true when something was written, false
        // for the rows marked -1.
        QCOMPARE(rig.manager->writePresetChoice(uint8_t(field), name, label, preset), written >= 0);
        if (written < 0) {
            QCOMPARE(texts(errorSpy), QStringList {message});
            QCOMPARE(rig.writer.writes, QList<QByteArray>());
        } else {
            QCOMPARE(texts(errorSpy), QStringList());
            QCOMPARE(rig.writer.writes,
                QList<QByteArray> {CrsfProtocol::buildParameterWrite(
                    uint8_t(field), QByteArray(1, char(written)), 0xEE, 0xEF)});
        }
    }

    // A selection by name goes out once, unlike a raw write. Both accepted writes are at the upper
    // end of their range, which must be included.
    void selectionIsWrittenOnce()
    {
        ManagerRig rig;
        rig.discover();
        rig.manager->setConfigMode(true);
        QSignalSpy updated(rig.manager, &ElrsParameterManager::parameterUpdated);
        QSignalSpy errorSpy(rig.manager, &ElrsParameterManager::error);

        // Option 1 is both the last option and the reported maximum.
        QVERIFY(rig.manager->setParameterByIndex(QStringLiteral("Rate"), 1));
        // Rate already stood at 1. The write is sent and the update signalled all the same; an
        // unchanged value is not skipped.
        QCOMPARE(texts(updated), QStringList {"Rate"});
        QCOMPARE(rig.manager->parameter(QStringLiteral("Rate"))->value, 1);
        QVERIFY(rig.manager->setParameterByIndex(QStringLiteral("Mode"), 2));
        QCOMPARE(rig.manager->parameter(QStringLiteral("Mode"))->value, 2);

        // PARAMETER_WRITE to the module (0xEE) from the configurator (0xEF).
        QCOMPARE(rig.writer.writes, (QList<QByteArray> {hex("c8062deeef050139"), hex("c8062deeef070285")}));
        // Gives any repeat by timer the time to show up before the writes are counted again.
        QTest::qWait(200);
        QCOMPARE(rig.writer.writes.size(), 2);
        QCOMPARE(errorSpy.count(), 0);
        QCOMPARE(rig.manager->state(), State::Ready);
    }

    // Rows with a field number must change that field alone; the row with -1 must change neither.
    void sameNameInTwoFolders_data()
    {
        QTest::addColumn<int>("field"); // -1: by the name they share
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("refusal"); // empty: written

        QTest::newRow("Backpack > Mode by its number") << 21 << 1 << QString();
        QTest::newRow("VTX Administrator > Mode by its number") << 23 << 2 << QString();
        // The refusal names each candidate with its folder and field number, so the user can tell
        // the two apart.
        QTest::newRow("by the name alone")
            << -1 << 1
            << QStringLiteral("More than one ELRS parameter is named 'Mode': in Backpack (field 21), VTX "
                              "Administrator (field 23). Choose one by its field number.");
    }

    // Two folders each hold a "Mode": a write goes to the field asked for
    // and no other; the name alone says neither, and is refused.
    void sameNameInTwoFolders()
    {
        QFETCH(int, field);
        QFETCH(int, value);
        QFETCH(QString, refusal);

        ManagerRig rig;
        QStringList walk {QStringLiteral("WALK: starting")};
        for (const WalkField& f : TransmitterSimulator::twoModesWalkFields())
            walk.append(QString::fromLatin1(TransmitterSimulator::walkLine(f)));
        walk.append(QStringLiteral("WALK: done"));
        rig.feed(walk);
        rig.manager->setConfigMode(true);
        QCOMPARE(rig.manager->state(), State::Ready);
        // Checks the simulator's walk first: field 21 lies in folder 20, and the second Mode has
        // three options, so index 2 is valid there.
        QCOMPARE(rig.manager->field(21)->parentFolder, uint8_t(20));
        QCOMPARE(rig.manager->field(23)->options.size(), 3);
        QSignalSpy errorSpy(rig.manager, &ElrsParameterManager::error);
        // fieldUpdated carries the field number, which is what tells the two apart; a signal with
        // only the name could not.
        QSignalSpy updated(rig.manager, &ElrsParameterManager::fieldUpdated);

        const bool written = field < 0 ? rig.manager->setParameterByIndex(QStringLiteral("Mode"), value)
                                       : rig.manager->setFieldByIndex(uint8_t(field), value);
        QCOMPARE(written, refusal.isEmpty());
        QCOMPARE(texts(errorSpy), refusal.isEmpty() ? QStringList() : QStringList {refusal});
        QCOMPARE(rig.writer.writes,
            refusal.isEmpty() ? QList<QByteArray> {CrsfProtocol::buildParameterWrite(
                uint8_t(field), QByteArray(1, char(value)), 0xEE, 0xEF)}
                              : QList<QByteArray>());
        QCOMPARE(updated.size(), refusal.isEmpty() ? 1 : 0);
        if (refusal.isEmpty())
            QCOMPARE(updated.first().first().toInt(), field);
        // Both start at 0 and the written values are not 0, so a write that reached the wrong
        // field would show in either line.
        QCOMPARE(rig.manager->field(21)->value, field == 21 ? value : 0);
        QCOMPARE(rig.manager->field(23)->value, field == 23 ? value : 0);
    }

    // A raw write is sent three times, the first at once and the others by timer. The rows change
    // what the timer finds when it fires: everything in place, no manager, or no writer.
    void rawWriteGoesOutThreeTimes_data()
    {
        QTest::addColumn<QString>("afterFirst"); // what happens right after the first send
        QTest::addColumn<int>("sends");
        QTest::newRow("kept") << QString() << 3;
        QTest::newRow("manager deleted") << QStringLiteral("delete") << 1;
        QTest::newRow("writer gone") << QStringLiteral("orphan") << 1;
    }

    void rawWriteGoesOutThreeTimes()
    {
        QFETCH(QString, afterFirst);
        QFETCH(int, sends);

        ManagerRig rig;
        rig.manager->setConfigMode(true);
        QSignalSpy errorSpy(rig.manager, &ElrsParameterManager::error);
        QSignalSpy updated(rig.manager, &ElrsParameterManager::parameterUpdated);

        // A walk that listed nothing: a send-only transmitter, written to
        // through the manual presets.
        rig.feed({QStringLiteral("WALK: starting"), QStringLiteral("WALK: done")});
        // The empty walk has raised the send-only error, which is part of the set-up and must not
        // count below.
        errorSpy.clear();
        rig.manager->writeParamRaw(5, 2);
        // The first send happens inside the call, so it is there before any event is handled.
        QCOMPARE(rig.writer.writes, QList<QByteArray> {hex("c8062deeef050293")});
        // Deleting a child also takes it out of its parent's list, so the writer will not delete
        // it a second time. From here on rig.manager must not be used.
        if (afterFirst == QStringLiteral("delete"))
            delete rig.manager;
        else if (afterFirst == QStringLiteral("orphan")) {
            // The unique_ptr takes over before the parent is removed; otherwise nothing would
            // delete the manager. The pending repeats then have nobody to write through.
            rig.orphan.reset(rig.manager);
            rig.manager->setParent(nullptr);
        }

        if (sends == 3)
            QTRY_COMPARE(rig.writer.writes.size(), 3);
        else
            QTest::qWait(10 * ControllerTiming().elrsRawWriteRepeatMs);
        QCOMPARE(rig.writer.writes, QList<QByteArray>(sends, hex("c8062deeef050293")));
        // Everything inside reads the manager, which no longer exists in the deleted row.
        if (afterFirst != QStringLiteral("delete")) {
            QCOMPARE(errorSpy.count(), 0);
            // The field is in no list, so there is no stored value to update and no signal. Losing
            // the writer midway is not reported as an error either.
            QCOMPARE(updated.count(), 0);
            QCOMPARE(rig.manager->state(), State::Idle);
            QVERIFY(rig.manager->parameters().isEmpty());
        }
    }

    // Each row is a small script of actions. The expected counts show which of them had an effect.
    void configModeAndAbort_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("aborted");
        QTest::addColumn<int>("walkCommands");
        QTest::addColumn<int>("parameters");

        using A = QStringList;
        // Leaving configuration mode aborts a running walk. The field and end lines that still
        // arrive are ignored, so one parameter remains.
        QTest::newRow("config mode left during a walk")
            << A {"cfg+", "discover", "field", "cfg-", "field2", "done"} << State::Aborted << 1 << 1 << 1;
        QTest::newRow("config mode left when ready")
            << A {"cfg+", "discover", "field", "done", "cfg-"} << State::Ready << 0 << 1 << 1;
        QTest::newRow("config mode set twice changes nothing")
            << A {"cfg+", "discover", "cfg+", "field", "done"} << State::Ready << 0 << 1 << 1;
        // An abort also works on a finished walk: the state leaves Ready and the signal is sent,
        // while the list is kept.
        QTest::newRow("abort when ready")
            << A {"cfg+", "discover", "field", "done", "abort"} << State::Aborted << 1 << 1 << 1;
        // Of the three aborts only the one during the walk is signalled.
        QTest::newRow("abort when idle or aborted does nothing")
            << A {"abort", "cfg+", "discover", "abort", "abort"} << State::Aborted << 1 << 1 << 0;
        QTest::newRow("discover while walking sends nothing more")
            << A {"cfg+", "discover", "field", "discover"} << State::WalkingFields << 0 << 1 << 1;
        // The second request empties the list itself, without waiting for the transmitter's start
        // line: 0 parameters after two commands.
        QTest::newRow("discover again after an abort")
            << A {"cfg+", "discover", "field", "abort", "discover"} << State::WalkingFields << 1 << 2 << 0;
        QTest::newRow("a walk the transmitter starts, outside config mode")
            << A {"start", "field", "done"} << State::Ready << 0 << 0 << 1;
    }

    void configModeAndAbort()
    {
        QFETCH(QStringList, actions);
        QFETCH(State, state);
        QFETCH(int, aborted);
        QFETCH(int, walkCommands);
        QFETCH(int, parameters);

        ManagerRig rig;
        QSignalSpy abortedSpy(rig.manager, &ElrsParameterManager::discoveryAborted);
        // Each action is handled completely before the next. An unknown word fails the test, so a
        // typing error in a row cannot pass as an action without effect.
        for (const QString& action : actions) {
            if (action == QStringLiteral("cfg+"))
                rig.manager->setConfigMode(true);
            else if (action == QStringLiteral("cfg-"))
                rig.manager->setConfigMode(false);
            else if (action == QStringLiteral("discover"))
                rig.manager->startDiscovery();
            else if (action == QStringLiteral("abort"))
                rig.manager->abortDiscovery();
            else if (action == QStringLiteral("start"))
                rig.feed({QStringLiteral("WALK: starting")});
            else if (action == QStringLiteral("field"))
                rig.feed({fieldLine(5, kRate)});
            else if (action == QStringLiteral("field2"))
                rig.feed({fieldLine(6, entry(0, 12, "Info"))});
            else if (action == QStringLiteral("done"))
                rig.feed({QStringLiteral("WALK: done")});
            else
                QFAIL(qPrintable(action));
        }
        QCOMPARE(rig.manager->state(), state);
        QCOMPARE(abortedSpy.count(), aborted);
        QCOMPARE(rig.writer.writes, QList<QByteArray>(walkCommands, "WALKRF\n"));
        QCOMPARE(rig.manager->parameters().size(), parameters);
    }

    // Parameters are taken from the walk's text lines only. A parameter entry arriving as a CRSF
    // frame, even a well-formed one, must not add to the list or move the progress while a walk is
    // on.
    void settingsEntryFramesAddNothing()
    {
        ManagerRig rig;
        rig.manager->setConfigMode(true);
        rig.manager->startDiscovery();
        QSignalSpy progress(rig.manager, &ElrsParameterManager::discoveryProgress);

        // A complete parameter entry for field 5 from the module, as a frame.
        QByteArray payload = hex("0500");
        payload.append(kRate);
        rig.crsf.parseData(CrsfProtocol::buildExtendedFrame(
            quorvex::CrsfFrameType::PARAMETER_SETTINGS_ENTRY, 0xEF, 0xEE, payload));
        // An empty payload must be survived as well; it has not even a field number.
        rig.crsf.parseData(CrsfProtocol::buildExtendedFrame(
            quorvex::CrsfFrameType::PARAMETER_SETTINGS_ENTRY, 0xEF, 0xEE, {}));

        QVERIFY(rig.manager->parameters().isEmpty());
        QCOMPARE(progress.count(), 0);
        QCOMPARE(rig.manager->state(), State::WalkingFields);
    }

    // The whole path once: commands go out through the controller's serial port, the walk comes
    // back in pieces of seven bytes, and the writes are read from the frames the transmitter
    // decoded.
    void walksAndWritesThroughTheTransmitter()
    {
        ControllerRig rig;
        quorvex::QuorvexController& c = rig.controller();
        ElrsParameterManager* m = c.elrsParameterManager();
        TransmitterSimulator& tx = rig.transmitter();
        tx.setChunkSize(7); // lines arrive cut across reads
        QVERIFY(rig.connectTransmitter());
        QSignalSpy complete(m, &ElrsParameterManager::discoveryComplete);
        QSignalSpy progress(m, &ElrsParameterManager::discoveryProgress);
        QSignalSpy errors(m, &ElrsParameterManager::error);

        c.startConfigMode();
        // Waits until the transmitter itself is in configuration mode before it is asked to walk.
        QTRY_VERIFY(tx.isConfigMode());
        m->startDiscovery();
        QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, 20000);

        QCOMPARE(m->state(), State::Ready);
        QStringList names;
        for (const ElrsParameterManager::Parameter& p : m->parameters())
            names.append(p.name);
        QCOMPARE(names,
            (QStringList {"Packet Rate", "Telem Ratio", "Switch Mode", "Model Match", "TX Power", "Max Power",
                "Dynamic", "WiFi Connectivity", "Enable WiFi", "Version"}));
        // Eleven field lines were counted while ten parameters are listed: as in walkLines, a line
        // without a usable entry counts but adds nothing.
        QCOMPARE(progress.last().at(0).toInt(), 11);
        QCOMPARE(texts(errors), QStringList());
        QCOMPARE(m->parameter(QStringLiteral("Packet Rate"))->value, 3);
        QCOMPARE(m->parameter(QStringLiteral("Telem Ratio"))->options.size(), 10);
        const ElrsParameterManager::Parameter* power = m->parameter(QStringLiteral("Max Power"));
        QCOMPARE(power->fieldId, uint8_t(6));
        QCOMPARE(power->parentFolder, uint8_t(5));
        QCOMPARE(power->units, QStringLiteral("mW"));
        QVERIFY(m->parameter(QStringLiteral("TX Power"))->readOnly);

        QVERIFY(m->setParameterByIndex(QStringLiteral("Packet Rate"), 5));
        // Four payloads are awaited: one for the selection by name and three for the raw write.
        m->writeParamRaw(6, 4);
        QTRY_COMPARE(parameterWrites(tx).size(), 4);
        // These are payloads only. The selection comes first, field 1 with value 5, followed by
        // field 6 with value 4 three times.
        QCOMPARE(parameterWrites(tx),
            (QList<QByteArray> {hex("eeef0105"), hex("eeef0604"), hex("eeef0604"), hex("eeef0604")}));
        QCOMPARE(tx.badFrames(), 0);
        QCOMPARE(texts(errors), QStringList());

        c.stopConfigMode();
        QTRY_VERIFY(!tx.isConfigMode());
        // A finished walk stays Ready after configuration mode ends. Ready alone therefore does
        // not mean that a write will be accepted; the next test shows that it is refused.
        QCOMPARE(m->state(), State::Ready);
    }

    // A walk that has ended lets writes through for that module in that
    // configuration session only. Once configuration mode has ended, or
    // the transmitter's port has closed and opened again (maybe on another
    // module), a write, raw or by name, waits for the next walk to end.
    void writesWaitForEachSessionsWalk_data()
    {
        QTest::addColumn<QString>("between"); // after the first walk

        QTest::newRow("configuration mode ended") << "stop configuring";
        QTest::newRow("replugged") << "replug";
        // The module walked on its own, so configuration mode never ended.
        QTest::newRow("walked unasked, replugged") << "unasked walk, replug";
    }

    // Completes one walk, ends the session in the row's way, shows that both kinds of write are
    // refused, and then shows that a new walk lets the very same writes through.
    void writesWaitForEachSessionsWalk()
    {
        QFETCH(QString, between);
        // The walks here end when the module has listed its fields, however
        // slowly a loaded machine lets it: the walk's time-outs are as long
        // as the waits below.
        constexpr int kWalkWaitMs = 20000;
        ControllerTiming timing = ControllerRig::fastTiming();
        timing.elrsWalkTimeoutMs = kWalkWaitMs;
        timing.elrsWalkFirstReplyMs = kWalkWaitMs;
        ControllerRig rig(timing);
        quorvex::QuorvexController& c = rig.controller();
        ElrsParameterManager* m = c.elrsParameterManager();
        TransmitterSimulator& tx = rig.transmitter();
        QVERIFY(rig.connectTransmitter());
        QSignalSpy complete(m, &ElrsParameterManager::discoveryComplete);

        if (between.startsWith(QLatin1String("unasked"))) {
            // The transmitter walks without being asked and configuration mode is still off, so
            // the later refusal cannot come from that mode having ended.
            tx.sendLine("WALK: starting");
            for (const WalkField& field : TransmitterSimulator::typicalWalkFields())
                tx.sendLine(TransmitterSimulator::walkLine(field));
            tx.sendLine("WALK: done");
        } else {
            c.startConfigMode();
            m->startDiscovery();
        }
        QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, kWalkWaitMs);
        QVERIFY(m->parameter(QStringLiteral("Packet Rate")));

        if (between == QLatin1String("stop configuring")) {
            c.stopConfigMode();
        } else {
            // Closing and opening the port is enough to drop the permission, even when the same
            // simulated module is behind it.
            c.disconnectSerial();
            QVERIFY(rig.connectTransmitter());
        }
        c.startConfigMode();
        QTRY_VERIFY(tx.isConfigMode());
        // Created only now, so that errors from the first walk or the disconnection are not
        // counted.
        QSignalSpy errors(m, &ElrsParameterManager::error);
        QVERIFY(!m->writeParamRaw(1, 2));
        QVERIFY(!m->setParameterByIndex(QStringLiteral("Packet Rate"), 2));
        const QString notYet = QStringLiteral("ELRS parameters are not yet discovered.");
        QCOMPARE(texts(errors), QStringList({notYet, notYet}));
        // A refused raw write must not leave repeats behind that go out later.
        QTest::qWait(4 * ControllerTiming().elrsRawWriteRepeatMs);
        QCOMPARE(parameterWrites(tx), QList<QByteArray>());

        // This module's own walk has ended: the same writes go out.
        m->startDiscovery();
        QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 2, kWalkWaitMs);
        // The selection adds one payload and the raw write three. All four are EE EF 01 02, since
        // both set field 1, Packet Rate, to 2, so their order does not matter.
        QVERIFY(m->setParameterByIndex(QStringLiteral("Packet Rate"), 2));
        QVERIFY(m->writeParamRaw(1, 2));
        QTRY_COMPARE(parameterWrites(tx).size(), 4);
        QCOMPARE(parameterWrites(tx), QList<QByteArray>(4, hex("eeef0102")));
    }
};

// The include after it is needed because classes with Q_OBJECT are declared in a .cpp here: their
// meta-object code has to be compiled as part of the same source.
VELT_TEST_MAIN(TestElrsParameterManager)
#include "tst_elrsparametermanager.moc"
