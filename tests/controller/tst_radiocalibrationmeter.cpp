#include "support/testmain.h"

#include "controller/radiocalibrationmeter.h"

using quorvex::RadioCalibrationMeter;
using Tick = RadioCalibrationMeter::Tick;

Q_DECLARE_METATYPE(RadioCalibrationMeter::Tick)

namespace {

QString report(int channel, int us, int crsf)
{
    return QStringLiteral("CH%1:%2us CRSF:%3").arg(channel).arg(us).arg(crsf);
}

} // namespace

class TestRadioCalibrationMeter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Reports are found anywhere in a line; one line may carry both
    // channels; a line without a sound report changes nothing.
    void meterParsesReports_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<int>("ch1Us");
        QTest::addColumn<int>("ch1Crsf");
        QTest::addColumn<int>("ch2Us");
        QTest::addColumn<int>("ch2Crsf");

        // Before each line both channels hold CH1 1400/832 and CH2 1600/1152.
        QTest::newRow("both in one line")
            << "CH1:1500us CRSF:992 CH2:1100us CRSF:500" << true << 1500 << 992 << 1100 << 500;
        QTest::newRow("throttle alone") << "CH2:1900us CRSF:1632" << true << 1400 << 832 << 1900 << 1632;
        QTest::newRow("inside other text")
            << "dbg CH1:1000us \t CRSF:192 end" << true << 1000 << 192 << 1600 << 1152;
        QTest::newRow("no report") << "CALIB_MODE ON" << false << 1400 << 832 << 1600 << 1152;
        QTest::newRow("no blank before CRSF") << "CH1:1500usCRSF:992" << false << 1400 << 832 << 1600 << 1152;
        QTest::newRow("CRSF beyond 11 bits")
            << "CH1:1500us CRSF:2048" << false << 1400 << 832 << 1600 << 1152;
        QTest::newRow("number too long")
            << "CH2:99999999999us CRSF:992" << false << 1400 << 832 << 1600 << 1152;
    }

    void meterParsesReports()
    {
        QFETCH(QString, line);
        RadioCalibrationMeter meter;
        QVERIFY(meter.takeLine(QStringLiteral("CH1:1400us CRSF:832 CH2:1600us CRSF:1152")));
        QTEST(meter.takeLine(line), "reported");
        QTEST(meter.reading(1).us, "ch1Us");
        QTEST(meter.reading(1).crsf, "ch1Crsf");
        QTEST(meter.reading(2).us, "ch2Us");
        QTEST(meter.reading(2).crsf, "ch2Crsf");
    }

    // The stillness check: at least ten samples, the newest twenty, at most
    // 100 us apart. A moving input starts the countdown over.
    void meterStillness_data()
    {
        QTest::addColumn<QList<int>>("pulses");
        QTest::addColumn<Tick>("tick");
        QTest::addColumn<QList<int>>("kept");

        const QList<int> ten(10, 1500);
        QTest::newRow("spread of 100")
            << ten + QList<int> {1600} << Tick::Counting << ten + QList<int> {1600};
        QTest::newRow("spread of 101") << ten + QList<int> {1601} << Tick::Restarted << QList<int> {};
        QTest::newRow("nine samples, not checked")
            << QList<int> {1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000} << Tick::Counting
            << QList<int> {1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000};

        // 35 reports: the newest 30 are kept, the newest 20 are checked.
        QList<int> outsideWindow(35, 1500);
        outsideWindow[14] = 1700; // 21st newest
        QTest::newRow("jump 21 reports ago") << outsideWindow << Tick::Counting << outsideWindow.mid(5);
        QList<int> insideWindow(35, 1500);
        insideWindow[15] = 1700; // 20th newest
        QTest::newRow("jump 20 reports ago") << insideWindow << Tick::Restarted << QList<int> {};
    }

    void meterStillness()
    {
        QFETCH(QList<int>, pulses);
        RadioCalibrationMeter meter;
        meter.startCapture(2);
        for (const int us : pulses)
            meter.takeLine(report(2, us, 992));
        QTEST(meter.tick(), "tick");
        QTEST(meter.samples(), "kept");
        QCOMPARE(meter.countdown(), meter.samples().isEmpty() ? 5 : 4);
    }

    // Five steady ticks record the captured channel's latest CRSF value, but
    // only when that channel reported itself often enough during the capture:
    // a stale value from before, or none at all, is never recorded.
    void meterRecordsOnlyFreshReadings_data()
    {
        QTest::addColumn<int>("ownReports");
        QTest::addColumn<bool>("restartFirst");
        QTest::addColumn<Tick>("result");

        QTest::newRow("ten reports") << 10 << false << Tick::Recorded;
        QTest::newRow("nine reports") << 9 << false << Tick::NoReadings;
        QTest::newRow("ten, but before a restart") << 10 << true << Tick::NoReadings;
    }

    void meterRecordsOnlyFreshReadings()
    {
        QFETCH(int, ownReports);
        QFETCH(bool, restartFirst);
        RadioCalibrationMeter meter;
        meter.takeLine(report(2, 1900, 1632)); // before the capture: stale
        meter.startCapture(2);
        for (int i = 0; i < ownReports; ++i)
            meter.takeLine(report(2, 1500, 990 + i));
        for (int i = 0; i < 30; ++i)
            meter.takeLine(report(1, 1200, 512)); // the other channel does not count
        if (restartFirst) {
            meter.takeLine(report(2, 1800, 1472));
            QCOMPARE(meter.tick(), Tick::Restarted);
            for (int i = 0; i < 10; ++i)
                meter.takeLine(report(1, 1200, 512));
        }
        for (int i = 1; i < RadioCalibrationMeter::kCaptureTicks; ++i)
            QCOMPARE(meter.tick(), Tick::Counting);
        QTEST(meter.tick(), "result");
        QVERIFY(!meter.isCapturing());
        if (meter.readings() >= RadioCalibrationMeter::kMinReadings)
            QCOMPARE(meter.recordedValue(), 990 + ownReports - 1);
    }
};

VELT_TEST_MAIN(TestRadioCalibrationMeter)
#include "tst_radiocalibrationmeter.moc"
