/*
 * Pins how CrsfProtocol turns telemetry payloads into display rows and typed values, and how
 * channel values convert between units. Most checks are table-driven: a data slot lists raw bytes
 * with the expected result, and the slot of the same name runs once per row. describe() flattens
 * the decoded rows to "id=value" strings, so content and order are compared together. The default
 * locale is set to German before the first test, and every test after that runs under it.
 */
#include "support/testmain.h"

#include "link/crsfprotocol.h"

#include <QLocale>
#include <QSet>

using quorvex::CrsfProtocol;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// "id=value" for every row, so a table row reads like what the user sees.
QStringList describe(const QList<quorvex::TelemetryRow>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out.append(r.id + QLatin1Char('=') + r.value);
    return out;
}

} // namespace

class TestCrsfTelemetry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this slot once, ahead of the tests. A conversion that followed the default
    // locale would then print 12,6 where the rows expect 12.6.
    void initTestCase()
    {
        // Numbers must not follow the desktop's locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void decodeTelemetry_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("batteryMode");
        QTest::addColumn<QStringList>("rows");

        // Signed bytes matter here: the last one, F6, is -10 dB. Power is an index into a table,
        // where 7 stands for 250 mW.
        QTest::newRow("link stats")
            << 0x14 << hex("50b0640a01020750" "5af6") << 1
            << QStringList{"1RSS=-80 dBm", "2RSS=-80 dBm", "RQly=100 %", "RSNR=10 dB", "ANT=1", "RFMD=2",
                           "TPWR=250 mW", "TRSS=-80 dBm", "TQly=90 %", "TSNR=-10 dB"};
        // Power index 9 has no known wattage, so the bare number is shown without a unit. An RSSI
        // of 0 stays 0.
        QTest::newRow("link stats zero rssi, unknown power")
            << 0x14 << hex("00000000000009000000") << 0
            << QStringList{"1RSS=0 dBm", "2RSS=0 dBm", "RQly=0 %", "RSNR=0 dB", "ANT=0", "RFMD=0",
                           "TPWR=9", "TRSS=0 dBm", "TQly=0 %", "TSNR=0 dB"};
        // The payload needs 10 bytes. With 9 no row is made at all, rather than the ones that
        // would still fit.
        QTest::newRow("link stats too short") << 0x14 << QByteArray(9, '\x10') << 1 << QStringList{};

        // 48.137154 N, 11.576124 E, 12.3 km/h, course 270.5, altitude 520 m, 9 sats
        QTest::newRow("gps fix")
            << 0x02 << hex("1cb12594" "06e66058" "007b" "69b4" "0640" "09") << 1
            << QStringList{"GPS=48.137154, 11.576124", "GSpd=12.3 km/h", "Hdg=271 \u00B0", "GAlt=600 m", "Sats=9"};
        // Position 0, 0 counts as no fix, yet the other rows stay. Altitude is sent with 1000
        // added, so 03E8 (1000) reads 0 m.
        QTest::newRow("gps zero is no fix, other rows stay")
            << 0x02 << hex("00000000" "00000000" "0000" "0000" "03e8" "00") << 1
            << QStringList{"GPS=No fix", "GSpd=0.0 km/h", "Hdg=0 \u00B0", "GAlt=0 m", "Sats=0"};
        // 389FD980 is 950000000, or 95 degrees in steps of 1e-7, beyond the pole. A raw altitude
        // of 0 gives -1000 m.
        QTest::newRow("gps latitude 95 is no fix")
            << 0x02 << hex("389fd980" "00000001" "0000" "0000" "0000" "03") << 1
            << QStringList{"GPS=No fix", "GSpd=0.0 km/h", "Hdg=0 \u00B0", "GAlt=-1000 m", "Sats=3"};
        // Coordinates are signed 32-bit values: E363C800 is -480000000, which gives -48 degrees.
        QTest::newRow("gps southern and western")
            << 0x02 << hex("e363c800" "f3c7f2c0" "0000" "0000" "03e8" "04") << 1
            << QStringList{"GPS=-48.000000, -20.500000", "GSpd=0.0 km/h", "Hdg=0 \u00B0", "GAlt=0 m", "Sats=4"};
        QTest::newRow("gps too short") << 0x02 << QByteArray(14, '\x01') << 1 << QStringList{};

        // The first byte is a sequence number and gets no row. The rest are signed thousandths of
        // a g: FE0C is -500, so -0.50 g.
        QTest::newRow("car motion") << 0x23 << hex("07" "01f4" "fe0c" "03e8") << 1
                                    << QStringList{"GLon=0.50 g", "GLat=-0.50 g", "GVrt=1.00 g"};
        // Angles come in units of 0.0001 rad: 3D5C is 15708, or 1.5708 rad, which is 90.0 degrees.
        QTest::newRow("attitude") << 0x1E << hex("3d5c" "c2a4" "0000") << 1
                                  << QStringList{"Ptch=90.0 \u00B0", "Roll=-90.0 \u00B0", "Yaw=0.0 \u00B0"};

        // Voltage and current are in tenths (7E is 126, so 12.6 V), and capacity takes three bytes
        // (0004D2 is 1234).
        QTest::newRow("battery real")
            << 0x08 << hex("007e" "0023" "0004d2" "4b") << 1
            << QStringList{"RxBt=12.6 V", "Curr=3.5 A", "Capa=1234 mAh", "Bat%=75 %"};
        // A field with all bits set means unknown, and its row is left out instead of showing
        // 6553.5 V.
        QTest::newRow("battery real, voltage unknown")
            << 0x08 << hex("ffff" "0023" "0004d2" "4b") << 1
            << QStringList{"Curr=3.5 A", "Capa=1234 mAh", "Bat%=75 %"};
        QTest::newRow("battery all unknown") << 0x08 << QByteArray(8, '\xFF') << 1 << QStringList{};
        // Mode 2 reads the same fields as signed g-forces. The 24-bit one needs its sign extended:
        // FFFC18 is -1000, so -1.00 g.
        QTest::newRow("battery g-forces")
            << 0x08 << hex("fff6" "0005" "fffc18" "32") << 2
            << QStringList{"RxBt=-1.0 g", "Curr=0.5 g", "Capa=-1.00 g", "Bat%=50 %"};
        // Mode 0 takes three signed 16-bit values with divisors 100, 100 and 10, and then the
        // current from the last two bytes: 000F is 1.5 A.
        QTest::newRow("battery mode 0 reads old motion")
            << 0x08 << hex("0064" "ff9c" "000a" "00" "0f") << 0
            << QStringList{"latA=1.00 m/s\u00B2", "yawR=-1.00 rad/s", "jerk=1.0 m/s\u00B3", "Curr=1.5 A"};
        // Six bytes are too short for the battery layout, so the length overrides mode 1. The
        // current row is missing because its two bytes are.
        QTest::newRow("battery 6 bytes in mode 1 reads old motion")
            << 0x08 << hex("0064" "ff9c" "000a") << 1
            << QStringList{"latA=1.00 m/s\u00B2", "yawR=-1.00 rad/s", "jerk=1.0 m/s\u00B3"};
        QTest::newRow("battery 5 bytes") << 0x08 << QByteArray(5, '\x01') << 1 << QStringList{};
        QTest::newRow("unknown type") << 0x21 << QByteArray(20, '\x01') << 1 << QStringList{};
    }
    void decodeTelemetry()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(int, batteryMode);
        QFETCH(QStringList, rows);
        const QList<quorvex::TelemetryRow> decoded =
            CrsfProtocol::decodeTelemetry(uint8_t(type), payload, batteryMode);
        QCOMPARE(describe(decoded), rows);
        // What can be pinned is every sensor the car can send.
        for (const quorvex::TelemetryRow& row : decoded)
            QVERIFY2(CrsfProtocol::telemetrySensorIds().contains(row.id), qPrintable(row.id));
    }

    void sensorIdsOnce()
    {
        const QStringList& ids = CrsfProtocol::telemetrySensorIds();
        // The set drops duplicates, so the sizes match only if no id is listed twice.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    }

    void rowLabels()
    {
        // In mode 2 the ids stay those of the battery sensor while the labels name the g-forces
        // they carry.
        const auto rows = CrsfProtocol::decodeTelemetry(0x08, hex("fff60005fffc1832"), 2);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0].defaultLabel, QStringLiteral("RxBt \u00B7 Longitudinal G (radio copy)"));
        QCOMPARE(rows[2].defaultLabel, QStringLiteral("Capa \u00B7 Vertical G (radio copy)"));
        QCOMPARE(rows[3].defaultLabel, QStringLiteral("Bat% \u00B7 Battery"));
        // The decoder leaves the label and the time stamp at their defaults; it fills in just the
        // default label.
        QVERIFY(rows[0].label.isEmpty());
        QCOMPARE(rows[0].updatedMs, 0);
        const auto link = CrsfProtocol::decodeTelemetry(0x14, QByteArray(10, 0), 1);
        QCOMPARE(link[0].defaultLabel, QStringLiteral("1RSS \u00B7 Up RSSI ant1"));
        QCOMPARE(link[9].defaultLabel, QStringLiteral("TSNR \u00B7 Down SNR"));
    }

    void typedDecoders()
    {
        const auto gps = CrsfProtocol::parseGps(hex("1cb1259406e66058007b69b4064009"));
        QVERIFY(gps.valid);
        QCOMPARE(gps.latitude, 48.137154);
        QCOMPARE(gps.groundSpeedKmh, 12.3f);
        // The raw heading 69B4 is 27060 hundredths. The typed value keeps 270.6, while the display
        // row above rounds it to 271.
        QCOMPARE(gps.headingDeg, 270.6f);
        QCOMPARE(gps.altitudeM, 600);
        QCOMPARE(gps.satellites, 9);
        QVERIFY(!CrsfProtocol::parseGps(QByteArray(14, 1)).valid);

        const auto motion = CrsfProtocol::parseMotion(hex("0701f4fe0c03e8"));
        QVERIFY(motion.valid);
        QCOMPARE(int(motion.sequence), 7);
        QCOMPARE(motion.lateralG, -0.5f);
        QVERIFY(!CrsfProtocol::parseMotion(QByteArray(6, 1)).valid);

        const auto battery = CrsfProtocol::parseBattery(hex("007e00230004d24b"));
        QCOMPARE(battery.voltage, 12.6f);
        QCOMPARE(battery.capacity, 1234u);
        QCOMPARE(int(battery.remaining), 75);
        // Seven bytes are one too few, so nothing is decoded; reading the first two anyway would
        // give 0x0101, or 25.7 V.
        QCOMPARE(CrsfProtocol::parseBattery(QByteArray(7, 1)).voltage, 0.0f);
    }

    void be16()
    {
        const QByteArray d = hex("12345678");
        QCOMPARE(CrsfProtocol::be16(d, 0), 0x1234);
        QCOMPARE(CrsfProtocol::be16(d, 2), 0x5678);
        // At offset 3 one byte is left, which is not enough for a value, so the result is 0 and
        // not a half-read number.
        QCOMPARE(CrsfProtocol::be16(d, 3), 0);
        QCOMPARE(CrsfProtocol::be16(d, 4), 0);
    }

    void conversions_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<double>("input");
        QTest::addColumn<int>("expected");
        // The values fit (v - 992) * 5/8 + 1500: 172 gives 987.5, which rounds up to 988.
        QTest::newRow("crsfToUs 172") << "crsfToUs" << 172.0 << 988;
        QTest::newRow("crsfToUs 992") << "crsfToUs" << 992.0 << 1500;
        QTest::newRow("crsfToUs 1811") << "crsfToUs" << 1811.0 << 2012;
        QTest::newRow("crsfToUs 173 half rounds up") << "crsfToUs" << 173.0 << 988;
        QTest::newRow("usToCrsf 1500") << "usToCrsf" << 1500.0 << 992;
        QTest::newRow("usToCrsf 880") << "usToCrsf" << 880.0 << 0;
        QTest::newRow("usToCrsf 2500 clamps") << "usToCrsf" << 2500.0 << 2047;
        QTest::newRow("usToCrsf 100 clamps") << "usToCrsf" << 100.0 << 0;
        // The way back is not exact: (988 - 1500) * 8/5 + 992 is 172.8, so 172 becomes 988 and
        // then 173.
        QTest::newRow("usToCrsf 988") << "usToCrsf" << 988.0 << 173;
        QTest::newRow("floatToChannel -1") << "floatToChannel" << -1.0 << 0;
        // (0 + 1) * 1023.5 is 1023.5, and the fraction is cut, not rounded. This function does not
        // clamp either: 1.5 gives 2558, above the 11-bit limit of 2047.
        QTest::newRow("floatToChannel 0") << "floatToChannel" << 0.0 << 1023;
        QTest::newRow("floatToChannel 1") << "floatToChannel" << 1.0 << 2047;
        QTest::newRow("floatToChannel 1.5 no clamp") << "floatToChannel" << 1.5 << 2558;
        // The span is 819 steps to either side of 992, so the low end is 173, whereas the unipolar
        // range starts at 172.
        QTest::newRow("bipolar -1") << "bipolar" << -1.0 << 173;
        QTest::newRow("bipolar 0") << "bipolar" << 0.0 << 992;
        QTest::newRow("bipolar 1") << "bipolar" << 1.0 << 1811;
        QTest::newRow("bipolar -3 clamps") << "bipolar" << -3.0 << 173;
        QTest::newRow("bipolar 0.5") << "bipolar" << 0.5 << 1402;
        QTest::newRow("unipolar 0") << "unipolar" << 0.0 << 172;
        QTest::newRow("unipolar 0.5") << "unipolar" << 0.5 << 992;
        QTest::newRow("unipolar 1") << "unipolar" << 1.0 << 1811;
        QTest::newRow("unipolar -1 clamps") << "unipolar" << -1.0 << 172;
        QTest::newRow("unipolar 2 clamps") << "unipolar" << 2.0 << 1811;
    }
    void conversions()
    {
        QFETCH(QString, function);
        QFETCH(double, input);
        QFETCH(int, expected);
        // No row expects -1, so a misspelt function name fails the comparison instead of passing
        // unnoticed.
        int got = -1;
        if (function == "crsfToUs")
            got = CrsfProtocol::crsfToUs(int(input));
        else if (function == "usToCrsf")
            got = CrsfProtocol::usToCrsf(int(input));
        else if (function == "floatToChannel")
            got = CrsfProtocol::floatToChannel(float(input));
        else if (function == "bipolar")
            got = CrsfProtocol::floatToCrsfBipolar(float(input));
        else if (function == "unipolar")
            got = CrsfProtocol::floatToCrsfUnipolar(float(input));
        QCOMPARE(got, expected);
    }
};

VELT_TEST_MAIN(TestCrsfTelemetry)
#include "tst_crsftelemetry.moc"
