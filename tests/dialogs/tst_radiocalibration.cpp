#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/dialogtiming.h"
#include "dialogs/radiocalibrationdialog.h"
#include "dialogs/radiocalibrationmeter.h"
#include "link/quorvexserialport.h"
#include "support/controllerrig.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

using quorvex::QuorvexController;
using quorvex::RadioCalibrationDialog;
using quorvex::RadioCalibrationMeter;
using velt::test::ControllerRig;
using velt::test::ReceiverConsoleSimulator;
using Tick = RadioCalibrationMeter::Tick;

Q_DECLARE_METATYPE(RadioCalibrationMeter::Tick)

namespace {

// The wizard's timer intervals for one test, the previous ones afterwards.
struct TimingScope {
    TimingScope(int tickMs, int advanceMs) : before(quorvex::DialogTiming::current())
    {
        quorvex::DialogTiming t = before;
        t.calibrationTickMs = tickMs;
        t.calibrationAdvanceMs = advanceMs;
        quorvex::DialogTiming::setCurrent(t);
    }
    ~TimingScope() { quorvex::DialogTiming::setCurrent(before); }

    const quorvex::DialogTiming before;
};

// Too long to ever fire: the test ticks by hand.
constexpr int kManualTicks = 3600 * 1000;

QString report(int channel, int us, int crsf)
{
    return QStringLiteral("CH%1:%2us CRSF:%3").arg(channel).arg(us).arg(crsf);
}

QPushButton* button(QWidget& w, const char* name)
{
    return w.findChild<QPushButton*>(QString::fromLatin1(name));
}

template<typename T>
T* onCurrentPage(RadioCalibrationDialog& d, const char* name)
{
    return d.findChild<QStackedWidget*>(QStringLiteral("pageStack"))
        ->currentWidget()
        ->findChild<T*>(QString::fromLatin1(name));
}

// Everything the receiver was sent so far: a marker line goes out behind the
// wizard's writes and its arrival proves the rest has arrived too.
QList<QByteArray> sentSoFar(ControllerRig& rig)
{
    static int marker = 0;
    const QByteArray line = "MARK " + QByteArray::number(++marker);
    rig.controller().receiverWrite(line + '\n');
    if (!QTest::qWaitFor([&] { return rig.receiver().commandTexts().contains(line); }, 5000))
        qFatal("marker line never reached the receiver");
    QList<QByteArray> out;
    for (const QByteArray& text : rig.receiver().commandTexts()) {
        if (!text.startsWith("MARK "))
            out.append(text);
    }
    return out;
}

QList<QByteArray> calibrationCommands(const QList<QByteArray>& sent)
{
    QList<QByteArray> out;
    for (const QByteArray& text : sent) {
        if (text.contains("CALIB") || text.startsWith("SET_FAILSAFE"))
            out.append(text);
    }
    return out;
}

// The wizard with the rig's receiver connected, walked to the first capture.
struct Wizard {
    explicit Wizard(ControllerRig& rig) : rig(rig)
    {
        if (!rig.connectReceiver())
            qFatal("receiver simulator did not open");
        dialog = std::make_unique<RadioCalibrationDialog>(&rig.controller());
    }

    void next() { button(*dialog, "nextBtn")->click(); }
    void back() { button(*dialog, "backBtn")->click(); }
    void toFirstCapture()
    {
        next();
        next();
    }
    void line(const QString& text) { Q_EMIT rig.controller().receiverDataReceived(text); }
    void tick() { QMetaObject::invokeMethod(dialog.get(), "onCountdownTick", Qt::DirectConnection); }
    // One capture by hand: ten steady reports of the step's channel, five ticks.
    void capture(int channel, int us, int crsf)
    {
        const int step = dialog->currentStep();
        next();
        for (int i = 0; i < 10; ++i)
            line(report(channel, us, crsf));
        for (int i = 0; i < RadioCalibrationMeter::kCaptureTicks; ++i)
            tick();
        if (!QTest::qWaitFor([&] { return dialog->currentStep() == step + 1; }, 5000))
            qFatal("capture did not advance");
    }
    QString status()
    {
        auto* label = onCurrentPage<QLabel>(*dialog, "statusLabel");
        return label ? label->text() : QString();
    }

    ControllerRig& rig;
    std::unique_ptr<RadioCalibrationDialog> dialog;
};

} // namespace

class TestRadioCalibration : public QObject {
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

    // The whole wizard against the receiver's console: the receiver enters
    // its calibration mode and reports its inputs; six held positions are
    // recorded as their CRSF values; the failsafe is steering centre and
    // throttle neutral, and the calibration mode ends once.
    void fullRun()
    {
        // The countdown is ticked by hand once a few more reports came in,
        // so a loaded machine cannot starve a capture of its readings.
        TimingScope timing(kManualTicks, 10);
        ControllerRig rig;
        rig.receiver().answerAsReceiver();
        Wizard w(rig);
        RadioCalibrationDialog& d = *w.dialog;
        QSignalSpy lines(&rig.controller(), &QuorvexController::receiverDataReceived);
        QCOMPARE(button(d, "nextBtn")->text(), QStringLiteral("Next"));
        QVERIFY(button(d, "nextBtn")->isEnabled());

        w.toFirstCapture();
        QCOMPARE(d.currentStep(), 2);
        QVERIFY(QTest::qWaitFor([&] { return rig.receiver().isCalibrating(); }, 5000));

        // CH1 steering, CH2 throttle: full throttle, neutral, full reverse,
        // full left, centre, full right.
        const int positions[6][2] = {
            {1500, 2000}, {1500, 1500}, {1500, 1000}, {1000, 1500}, {1510, 1500}, {2000, 1500}};
        for (int i = 0; i < 6; ++i) {
            rig.receiver().setPulseWidths(positions[i][0], positions[i][1]);
            QCOMPARE(button(d, "nextBtn")->text(), QStringLiteral("Start"));
            w.next();
            // Reports of the old position still on their way restart the
            // countdown once; then five steady ticks record.
            for (int tick = 0; d.currentStep() == i + 2 && tick < 40; ++tick) {
                const qsizetype seen = lines.count();
                QVERIFY(QTest::qWaitFor(
                    [&] { return lines.count() >= seen + 3 || d.currentStep() != i + 2; }, 5000));
                w.tick();
            }
            QVERIFY2(QTest::qWaitFor([&] { return d.currentStep() == i + 3; }, 5000), qPrintable(w.status()));
        }
        const auto crsf = &ReceiverConsoleSimulator::crsfForPulse;
        const QList<int> results = {d.throttleMax(), d.throttleNeutral(), d.throttleReverse(),
            d.steeringLeft(), d.steeringCenter(), d.steeringRight()};
        const QList<int> expected = {crsf(2000), crsf(1500), crsf(1000), crsf(1000), crsf(1510), crsf(2000)};
        QCOMPARE(results, expected);
        QCOMPARE(onCurrentPage<QLabel>(d, "summaryLabel")->text(),
            QStringLiteral(
                "Throttle: Max=%1 | Neutral=%2 | Reverse=%3\nSteering: Left=%4 | Center=%5 | Right=%6")
                .arg(expected[0])
                .arg(expected[1])
                .arg(expected[2])
                .arg(expected[3])
                .arg(expected[4])
                .arg(expected[5]));
        QVERIFY(!onCurrentPage<QLabel>(d, "instructionLabel")
                     ->text()
                     .contains(QStringLiteral("have been saved")));

        QCOMPARE(button(d, "nextBtn")->text(), QStringLiteral("Finish"));
        w.next();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const QList<QByteArray> expectedCommands = {"ENTER_CALIB",
            QStringLiteral("SET_FAILSAFE CH1:%1 CH2:%2").arg(expected[4]).arg(expected[1]).toLatin1(),
            "EXIT_CALIB"};
        QCOMPARE(calibrationCommands(sentSoFar(rig)), expectedCommands);
        QVERIFY(!rig.receiver().isCalibrating());
    }

    // A capture during which the step's own channel never reported (the
    // throttle wire is missing) records nothing, says so and offers a retry
    // that works once the reports come in.
    void captureWithoutReadingsIsRefused()
    {
        TimingScope timing(kManualTicks, 0);
        ControllerRig rig;
        Wizard w(rig);
        RadioCalibrationDialog& d = *w.dialog;
        w.line(report(2, 1900, 1632)); // an old throttle report
        w.toFirstCapture();

        w.next();
        for (int i = 0; i < 20; ++i)
            w.line(report(1, 1500, 992));
        for (int i = 0; i < RadioCalibrationMeter::kCaptureTicks; ++i)
            w.tick();
        QVERIFY(w.status().startsWith(QStringLiteral("No readings from CH2")));
        QCOMPARE(d.throttleMax(), 0);
        QCOMPARE(button(d, "nextBtn")->text(), QStringLiteral("Retry"));
        QVERIFY(button(d, "nextBtn")->isEnabled());
        QVERIFY(button(d, "backBtn")->isEnabled());
        QTest::qWait(0);
        QCOMPARE(d.currentStep(), 2);

        w.capture(2, 2000, 1792);
        QCOMPARE(d.throttleMax(), 1792);
        QCOMPARE(d.currentStep(), 3);
    }

    // What the capture page shows while the input moves and while it holds.
    void capturePageFollowsTheInput()
    {
        TimingScope timing(kManualTicks, 0);
        ControllerRig rig;
        Wizard w(rig);
        RadioCalibrationDialog& d = *w.dialog;
        w.toFirstCapture();
        w.next();
        QCOMPARE(button(d, "nextBtn")->text(), QStringLiteral("Calibrating..."));
        QVERIFY(!button(d, "nextBtn")->isEnabled());
        QVERIFY(!button(d, "backBtn")->isEnabled());
        QCOMPARE(w.status(), QStringLiteral("Hold steady..."));

        for (int i = 0; i < 10; ++i)
            w.line(report(2, 1500, 992));
        w.line(QStringLiteral("CH1:1000us CRSF:192 CH2:1601us CRSF:1154"));
        QCOMPARE(onCurrentPage<QLabel>(d, "valueLabel")->text(), QStringLiteral("1601 us (CRSF: 1154)"));
        w.tick();
        QCOMPARE(w.status(), QStringLiteral("Hold steady! Input moving too much..."));
        QCOMPARE(onCurrentPage<QLabel>(d, "countdownLabel")->text(), QStringLiteral("5"));

        for (int i = 0; i < 10; ++i)
            w.line(report(2, 1601, 1154));
        w.tick();
        w.tick();
        QCOMPARE(w.status(), QStringLiteral("Good! Keep holding..."));
        QCOMPARE(onCurrentPage<QLabel>(d, "countdownLabel")->text(), QStringLiteral("3"));
        QCOMPARE(onCurrentPage<QProgressBar>(d, "")->value(), 2);
        w.tick();
        w.tick();
        w.tick();
        QCOMPARE(w.status(), QStringLiteral("Success! Value recorded: CRSF 1154"));
        QCOMPARE(onCurrentPage<QLabel>(d, "countdownLabel")->text(), QStringLiteral("OK"));
        QVERIFY(!button(d, "backBtn")->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return d.currentStep() == 3; }, 5000));
    }

    // "ENTER_CALIB" goes out once per run, whatever the way back and forth;
    // "EXIT_CALIB" exactly once when the wizard ends early in any way, and
    // never when the calibration mode was not entered.
    void calibrationModeEndsOnce_data()
    {
        QTest::addColumn<int>("captures"); // steps recorded before the end
        QTest::addColumn<QString>("end");
        QTest::addColumn<QList<QByteArray>>("commands");

        const QList<QByteArray> once = {"ENTER_CALIB", "EXIT_CALIB"};
        QTest::newRow("rejected before entering") << -1 << "reject" << QList<QByteArray> {};
        QTest::newRow("rejected at step 4") << 2 << "reject" << once;
        QTest::newRow("closed at step 4") << 2 << "close" << once;
        QTest::newRow("destroyed at step 4") << 2 << "destroy" << once;
        QTest::newRow("back to step 1 and on again") << 0 << "back" << once;
    }

    void calibrationModeEndsOnce()
    {
        QFETCH(int, captures);
        QFETCH(QString, end);
        TimingScope timing(kManualTicks, 0);
        ControllerRig rig;
        Wizard w(rig);
        RadioCalibrationDialog& d = *w.dialog;
        w.next();
        if (captures >= 0)
            w.next();
        for (int i = 0; i < captures; ++i)
            w.capture(2, 1500, 992);

        d.show();
        if (end == QLatin1String("reject")) {
            d.reject();
            QCOMPARE(d.result(), int(QDialog::Rejected));
        } else if (end == QLatin1String("close")) {
            d.close();
            QCOMPARE(d.result(), int(QDialog::Rejected));
        } else if (end == QLatin1String("destroy")) {
            w.dialog.reset();
        } else {
            w.back();
            QCOMPARE(d.currentStep(), 1);
            w.next();
            QCOMPARE(d.currentStep(), 2);
            d.reject();
        }
        QTEST(calibrationCommands(sentSoFar(rig)), "commands");
        if (w.dialog) {
            d.reject(); // a second end sends nothing more
            QTEST(calibrationCommands(sentSoFar(rig)), "commands");
        }
    }

    // The receiver card: the ports listed, a port opened here is synced and
    // closed with the wizard, one opened elsewhere stays open.
    void receiverCard()
    {
        TimingScope timing(kManualTicks, 0);
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        rig.receiver().answerAsReceiver();
        {
            RadioCalibrationDialog d(&c);
            auto* ports = d.findChild<QComboBox*>(QStringLiteral("receiverPortCombo"));
            auto* status = d.findChild<QLabel*>(QStringLiteral("receiverStatusLabel"));
            QCOMPARE(ports->count(), 2);
            QCOMPARE(status->text(),
                QStringLiteral("Plug the receiver into USB, pick its port, and press Connect."));
            QVERIFY(!button(d, "nextBtn")->isEnabled());

            ports->setCurrentIndex(ports->findData(rig.receiver().portName()));
            button(d, "receiverConnectBtn")->click();
            QVERIFY(c.isReceiverConnected());
            QCOMPARE(status->text(), QStringLiteral("Connected on %1").arg(rig.receiver().portName()));
            QCOMPARE(button(d, "receiverConnectBtn")->text(), QStringLiteral("Disconnect"));
            QVERIFY(!ports->isEnabled());
            QVERIFY(button(d, "nextBtn")->isEnabled());
            // The receiver is asked for its version and settings.
            QVERIFY(QTest::qWaitFor([&] { return rig.receiver().commandTexts().contains("VER"); }, 5000));
        }
        QVERIFY(!c.isReceiverConnected());

        QVERIFY(rig.connectReceiver());
        {
            RadioCalibrationDialog d(&c);
        }
        QVERIFY(c.isReceiverConnected());
        c.disconnectReceiver();

        // No ports, then a port that goes away before Connect.
        rig.transmitter().hangUp();
        rig.receiver().hangUp();
        RadioCalibrationDialog d(&c);
        auto* ports = d.findChild<QComboBox*>(QStringLiteral("receiverPortCombo"));
        auto* status = d.findChild<QLabel*>(QStringLiteral("receiverStatusLabel"));
        QCOMPARE(ports->itemText(0), QStringLiteral("No serial ports detected"));
        QVERIFY(!ports->isEnabled());
        QCOMPARE(status->text(), QStringLiteral("Plug the receiver into USB, then press Refresh."));
        button(d, "receiverConnectBtn")->click();
        QCOMPARE(status->text(), QStringLiteral("Select a serial port first."));

        // A listed port that will not open (a name no device has: a freed
        // terminal's may already belong to another one).
        quorvex::QuorvexSerialPort::setPortLister([] {
            quorvex::SerialPortEntry entry;
            entry.portName = QStringLiteral("/nonexistent/ttyACM7");
            entry.description = QStringLiteral("ZEL Receiver");
            return QList<quorvex::SerialPortEntry> {entry};
        });
        button(d, "receiverRefreshBtn")->click();
        QCOMPARE(ports->currentText(), QStringLiteral("/nonexistent/ttyACM7 - ZEL Receiver"));
        QCOMPARE(
            status->text(), QStringLiteral("Plug the receiver into USB, pick its port, and press Connect."));
        button(d, "receiverConnectBtn")->click();
        QCOMPARE(status->text(), QStringLiteral("Could not connect to /nonexistent/ttyACM7."));
        QVERIFY(!c.isReceiverConnected());
    }
};

VELT_TEST_MAIN(TestRadioCalibration)
#include "tst_radiocalibration.moc"
