/*
 * Checks how typed reads of a JSON request object turn members into values and refusal messages.
 * The table test pairs a JSON text with a small callable that performs one read, then compares the
 * returned value with the expected one and asks the same reader for its first error. The value and
 * the error are checked together because a refused read still returns something usable, such as a
 * fallback or zero. A separate test makes several reads on one reader to show that a bad member
 * does not disturb the others.
 */
#include "support/testmain.h"

#include "api/requestreader.h"
#include "apijson.h"

#include <functional>

using quorvex::RequestReader;
using velt::test::json;

// Lets a callable travel through a test data column. The macro has to stand outside any namespace,
// so it spells the type out; the alias below names the same type and needs no registration of its
// own.
Q_DECLARE_METATYPE(std::function<QVariant(RequestReader&)>)

namespace {

using Read = std::function<QVariant(RequestReader&)>;

} // namespace

class TestRequestReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What one read of a request makes of it: the value, and the reason the
    // request is refused with (empty: taken).
    void reads_data()
    {
        // The rows below must stream their cells in this column order and with these types; a
        // plain string literal is stored as a QString.
        QTest::addColumn<QString>("data");
        QTest::addColumn<Read>("read");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("refusal");

        // A refused boolean reads as false, the same value a valid false gives, so only the
        // refusal column tells those rows apart.
        const Read armed = [](RequestReader& in) { return QVariant(in.requiredBoolean("armed")); };
        QTest::newRow("bool true") << R"({"armed":true})" << armed << QVariant(true) << QString();
        QTest::newRow("bool false") << R"({"armed":false})" << armed << QVariant(false) << QString();
        QTest::newRow("bool as 1") << R"({"armed":1})" << armed << QVariant(false)
                                   << "'armed' must be true or false";
        QTest::newRow("bool as text")
            << R"({"armed":"true"})" << armed << QVariant(false) << "'armed' must be true or false";
        QTest::newRow("bool null") << R"({"armed":null})" << armed << QVariant(false)
                                   << "'armed' must be true or false";
        QTest::newRow("bool missing") << "{}" << armed << QVariant(false) << "Missing 'armed' parameter";

        // An out-of-range integer is refused, not clamped: 7 with the range 0 to 2 gives 0 and a
        // message, not 2.
        const Read mode = [](RequestReader& in) { return QVariant(in.requiredInteger("mode", 0, 2)); };
        QTest::newRow("int") << R"({"mode":2})" << mode << QVariant(2) << QString();
        QTest::newRow("int written as 1.0") << R"({"mode":1.0})" << mode << QVariant(1) << QString();
        QTest::newRow("int as text") << R"({"mode":"2"})" << mode << QVariant(0)
                                     << "'mode' must be a whole number from 0 to 2";
        QTest::newRow("int fraction")
            << R"({"mode":1.5})" << mode << QVariant(0) << "'mode' must be a whole number from 0 to 2";
        QTest::newRow("int above range")
            << R"({"mode":7})" << mode << QVariant(0) << "'mode' must be a whole number from 0 to 2";
        QTest::newRow("int missing") << "{}" << mode << QVariant(0) << "Missing 'mode' parameter";

        const Read index = [](RequestReader& in) { return QVariant(in.integer("index", -1)); };
        QTest::newRow("optional int absent") << "{}" << index << QVariant(-1) << QString();
        // 1e10 is whole but above the largest 32-bit int, 2147483647, so the fallback -1 comes
        // back together with an error. With no range passed, the message names none.
        QTest::newRow("optional int beyond int")
            << R"({"index":1e10})" << index << QVariant(-1) << "'index' must be a whole number";

        // 0.25 and 0.5 are exact in binary, so the values can be compared exactly. 1e308 fits a
        // double but not a float.
        const Read deadzone = [](RequestReader& in) { return QVariant(in.single("deadzone", 0.5f)); };
        QTest::newRow("float") << R"({"deadzone":0.25})" << deadzone << QVariant(0.25f) << QString();
        QTest::newRow("float beyond float")
            << R"({"deadzone":1e308})" << deadzone << QVariant(0.5f) << "'deadzone' is out of range";
        QTest::newRow("float as text")
            << R"({"deadzone":"0.1"})" << deadzone << QVariant(0.5f) << "'deadzone' must be a number";

        // A number with a range is judged as the float stores it.
        const Read expo = [](RequestReader& in) {
            // The start value differs from both bounds, so a refused number that was clamped or
            // stored would show.
            float v = 0.25f;
            in.take(v, "expo", 0.0f, 0.5f);
            return QVariant(v);
        };
        QTest::newRow("float at its bound") << R"({"expo":0.5})" << expo << QVariant(0.5f) << QString();
        // Just above 0.5 floats are about 0.00000006 apart, so 0.50000001 rounds to 0.5 and passes
        // the upper bound.
        QTest::newRow("float above its bound by less than a float's step")
            << R"({"expo":0.50000001})" << expo << QVariant(0.5f) << QString();
        QTest::newRow("float above its range")
            << R"({"expo":30})" << expo << QVariant(0.25f) << "'expo' must be a number from 0 to 0.5";
        QTest::newRow("float below its range")
            << R"({"expo":-0.1})" << expo << QVariant(0.25f) << "'expo' must be a number from 0 to 0.5";

        const Read port = [](RequestReader& in) { return QVariant(in.requiredString("port")); };
        QTest::newRow("string") << R"({"port":"/dev/ttyACM0"})" << port << QVariant("/dev/ttyACM0")
                                << QString();
        // An empty required string counts as missing, although the member is there.
        QTest::newRow("string empty")
            << R"({"port":""})" << port << QVariant("") << "Missing 'port' parameter";
        QTest::newRow("string as number")
            << R"({"port":3})" << port << QVariant("") << "'port' must be a string";

        // Nested members and elements are named by their path; the first
        // reason is the one given.
        const Read rate = [](RequestReader& in) {
            // The nested reader reports to the one it came from: the refusal is later read from
            // the outer reader, with the path in front of the name.
            RequestReader settings = in.member("settings");
            int gps = 5;
            settings.take(gps, "gpsRateHz", 0, 10);
            return QVariant(gps);
        };
        QTest::newRow("nested absent keeps") << R"({"settings":{}})" << rate << QVariant(5) << QString();
        QTest::newRow("nested as text") << R"({"settings":{"gpsRateHz":"5"}})" << rate << QVariant(5)
                                        << "'settings.gpsRateHz' must be a whole number from 0 to 10";
        QTest::newRow("nested not an object")
            << R"({"settings":[1]})" << rate << QVariant(5) << "'settings' must be an object";
        const Read channels = [](RequestReader& in) {
            // A refused array comes back empty, so the loop does not run and the sum stays 0.
            const QJsonArray list = in.requiredArray("mappings");
            int sum = 0;
            for (qsizetype i = 0; i < list.size(); ++i)
                sum += in.element(list, "mappings", i).integer("channel", 3, 0, 15);
            return QVariant(sum);
        };
        QTest::newRow("elements") << R"({"mappings":[{"channel":4},{}]})" << channels << QVariant(7)
                                  << QString();
        // Reading goes on after a refusal: 4, then the fallback 3 for the text element and 3 for
        // the bad channel make 10. The last element's error does not replace the first.
        QTest::newRow("element of another type")
            << R"({"mappings":[{"channel":4},"x",{"channel":"y"}]})" << channels << QVariant(10)
            << "'mappings[1]' must be an object";
        QTest::newRow("element member")
            << R"({"mappings":[{"channel":4},{"channel":16}]})" << channels << QVariant(7)
            << "'mappings[1].channel' must be a whole number from 0 to 15";
        QTest::newRow("array as object")
            << R"({"mappings":{"channel":4}})" << channels << QVariant(0) << "'mappings' must be an array";
    }
    void reads()
    {
        QFETCH(QString, data);
        QFETCH(Read, read);
        QFETCH(QVariant, value);
        QFETCH(QString, refusal);
        RequestReader in(json(data));
        // The read must run before the error checks, since it is what records a refusal in the
        // reader.
        QCOMPARE(read(in), value);
        QCOMPARE(in.firstError(), refusal);
        QCOMPARE(in.ok(), refusal.isEmpty());
    }

    // take() leaves a field alone unless the member is there and right.
    void takeKeepsWhatIsNotGiven()
    {
        RequestReader in(json(R"({"on":true,"count":"3"})"));
        // Each start value differs from what a wrong result would leave: false shows that the
        // given true was stored, and true shows that an absent member does not reset the field.
        bool on = false;
        bool other = true;
        int count = 9;
        in.take(on, "on");
        in.take(other, "other");
        in.take(count, "count");
        QVERIFY(on);
        QVERIFY(other);
        QCOMPARE(count, 9);
        // The absent member was read before this one, so had its absence been recorded as an
        // error, that would be the first reason here.
        QCOMPARE(in.firstError(), QStringLiteral("'count' must be a whole number"));
    }
};

VELT_TEST_MAIN(TestRequestReader)
#include "tst_requestreader.moc"
