#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "controller/radiocalibrationmeter.h"
#include "dialogs/dialogtiming.h"
#include "dialogs/radiocalibrationdialog.h"
#include "link/quorvexserialport.h"
#include "support/controllerrig.h"
#include "support/modalboxes.h"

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

namespace {

// The wizard's timer intervals for one test, the previous ones afterwards.
// The failsafe's wait defaults to longer than any test: a row that wants the
// receiver's silence to end it says so.
struct TimingScope {
    TimingScope(int tickMs, int advanceMs, int failsafeMs = 3600 * 1000)
        : before(quorvex::DialogTiming::current())
    {
        quorvex::DialogTiming t = before;
        t.calibrationTickMs = tickMs;
        t.calibrationAdvanceMs = advanceMs;
        t.failsafeConfirmMs = failsafeMs;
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
    // The five positions before the last one: steering centre 1000 and
    // throttle neutral 990, so the failsafe is kFailsafe.
    void toLastCapture()
    {
        toFirstCapture();
        capture(2, 2000, 1792);
        capture(2, 1500, 990);
        capture(2, 1000, 191);
        capture(1, 1000, 191);
        capture(1, 1510, 1000);
    }
    // One capture from the simulator's own reports: the pulse widths move to
    // the position, then the countdown ticks once a few more reports came
    // in, so a loaded machine cannot starve the capture. Stops once the step
    // is recorded, or, with `untilCountdown`, once the countdown shows it.
    bool captureFromReceiver(int ch1Us, int ch2Us, int untilCountdown = 0)
    {
        QSignalSpy lines(&rig.controller(), &QuorvexController::receiverDataReceived);
        const int step = dialog->currentStep();
        rig.receiver().setPulseWidths(ch1Us, ch2Us);
        next();
        // Reports of the old position still on their way restart the
        // countdown once; then five steady ticks record.
        for (int tick = 0; dialog->currentStep() == step && tick < 40; ++tick) {
            auto* countdown = onCurrentPage<QLabel>(*dialog, "countdownLabel");
            if (untilCountdown > 0 && countdown->text() == QString::number(untilCountdown))
                return true;
            const qsizetype seen = lines.count();
            if (!QTest::qWaitFor(
                    [&] { return lines.count() >= seen + 3 || dialog->currentStep() != step; }, 5000))
                return false;
            this->tick();
        }
        return QTest::qWaitFor([&] { return dialog->currentStep() == step + 1; }, 5000);
    }
    QString status()
    {
        auto* label = onCurrentPage<QLabel>(*dialog, "statusLabel");
        return label ? label->text() : QString();
    }
    QString title() { return onCurrentPage<QLabel>(*dialog, "titleLabel")->text(); }
    QString instruction() { return onCurrentPage<QLabel>(*dialog, "instructionLabel")->text(); }
    QString card() { return dialog->findChild<QLabel*>(QStringLiteral("receiverStatusLabel"))->text(); }
    // Until the receiver's answer (or its absence) has settled the failsafe.
    bool failsafeSettled()
    {
        QPushButton* next = button(*dialog, "nextBtn");
        return QTest::qWaitFor(
            [&] { return next->isEnabled() || next->text() == QLatin1String("Retry"); }, 20000);
    }

    ControllerRig& rig;
    std::unique_ptr<RadioCalibrationDialog> dialog;
};

const QByteArray kFailsafe = "SET_FAILSAFE CH1:1000 CH2:990";

} // namespace

class TestRadioCalibration : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
        rig.receiver().setFailsafeAnswer("FAILSAFE_OK");
        Wizard w(rig);
        RadioCalibrationDialog& d = *w.dialog;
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
            QCOMPARE(button(d, "nextBtn")->text(), QStringLiteral("Start"));
            QVERIFY2(w.captureFromReceiver(positions[i][0], positions[i][1]), qPrintable(w.status()));
            QCOMPARE(d.currentStep(), i + 3);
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

        // The receiver says it took the failsafe: the run is complete.
        QVERIFY(w.failsafeSettled());
        QCOMPARE(w.title(), QStringLiteral("Calibration Complete!"));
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

    // The calibration completes when the receiver confirmed the failsafe. A
    // refusal, or a receiver that has sent nothing since the last capture,
    // leaves it incomplete: the page says why and offers to send it again,
    // which completes once it is taken.
    void failsafeMustReachTheReceiver_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: none
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QString>("problem"); // empty: confirmed

        QTest::newRow("receiver confirms") << QByteArray("FAILSAFE_OK\n") << 3600 * 1000 << QString();
        QTest::newRow("receiver refuses")
            << QByteArray("FAILSAFE_ERR (out of range)\n") << 3600 * 1000
            << "The ZEL Receiver refused the failsafe: FAILSAFE_ERR (out of range)";
        QTest::newRow("receiver silent since the last capture")
            << QByteArray() << 100
            << "The ZEL Receiver stopped answering, so the failsafe may not have reached it.";
    }

    void failsafeMustReachTheReceiver()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, waitMs);
        QFETCH(QString, problem);
        TimingScope timing(kManualTicks, 0, waitMs);
        ControllerRig rig;
        if (!answer.isEmpty())
            rig.receiver().setReply(kFailsafe, answer);
        Wizard w(rig);
        RadioCalibrationDialog& d = *w.dialog;
        w.toLastCapture();
        w.capture(1, 2000, 1792);
        QCOMPARE(d.currentStep(), 8);
        QVERIFY(w.failsafeSettled());
        const QList<QByteArray> once = {"ENTER_CALIB", kFailsafe, "EXIT_CALIB"};
        QCOMPARE(calibrationCommands(sentSoFar(rig)), once);

        if (problem.isEmpty()) {
            QCOMPARE(w.title(), QStringLiteral("Calibration Complete!"));
            QVERIFY(w.instruction().contains(QStringLiteral("successfully calibrated")));
            QCOMPARE(
                d.findChild<QLabel*>(QStringLiteral("stepCaption"))->text(), QStringLiteral("Complete!"));
            w.next();
            QCOMPARE(d.result(), int(QDialog::Accepted));
            return;
        }
        QCOMPARE(w.title(), QStringLiteral("Failsafe Not Confirmed"));
        QVERIFY2(w.instruction().startsWith(problem), qPrintable(w.instruction()));
        QVERIFY(w.instruction().contains(QStringLiteral("nothing is applied")));
        QVERIFY(!w.instruction().contains(QStringLiteral("successfully calibrated")));
        QCOMPARE(button(d, "nextBtn")->text(), QStringLiteral("Retry"));
        QVERIFY(!button(d, "backBtn")->isEnabled());

        // Sent again, in the calibration mode as before, and confirmed.
        rig.receiver().setReply(kFailsafe, "FAILSAFE_OK\n");
        w.next();
        QVERIFY(w.failsafeSettled());
        QCOMPARE(w.title(), QStringLiteral("Calibration Complete!"));
        QCOMPARE(calibrationCommands(sentSoFar(rig)), once + once);
        w.next();
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    // The endings say more than the wait before them: the open wizard grows
    // to show them whole, the check before driving included.
    void failsafeEndingShownWhole_data()
    {
        QTest::addColumn<bool>("speaks"); // its console streams the inputs
        QTest::addColumn<QString>("title");
        QTest::newRow("sent, not confirmed") << true << "Failsafe Sent, Not Confirmed";
        QTest::newRow("not confirmed") << false << "Failsafe Not Confirmed";
    }

    void failsafeEndingShownWhole()
    {
        QFETCH(bool, speaks);
        QFETCH(QString, title);
        // One that speaks streams its inputs all along, the wait before its
        // ending included.
        TimingScope timing(kManualTicks, speaks ? 10 : 0, speaks ? 1500 : 100);
        ControllerRig rig;
        if (speaks) {
            rig.receiver().answerAsReceiver();
            rig.receiver().setFailsafeAnswer(QByteArray(), true);
        }
        Wizard w(rig);
        w.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.dialog.get()));
        if (speaks) {
            w.toFirstCapture();
            const int positions[6][2] = {
                {1500, 2000}, {1500, 1500}, {1500, 1000}, {1000, 1500}, {1510, 1500}, {2000, 1500}};
            for (const auto& position : positions)
                QVERIFY2(w.captureFromReceiver(position[0], position[1]), qPrintable(w.status()));
        } else {
            w.toLastCapture();
            w.capture(1, 2000, 1792);
        }
        QVERIFY(w.failsafeSettled());
        QCOMPARE(w.title(), title);
        auto* text = onCurrentPage<QLabel>(*w.dialog, "instructionLabel");
        QTRY_VERIFY2(text->height() >= text->heightForWidth(text->width()),
            qPrintable(
                QStringLiteral("%1 of %2").arg(text->height()).arg(text->heightForWidth(text->width()))));
    }

    // What the receiver said before it was plugged in again tells nothing of
    // the one on the port now: one that stays silent is not taken as
    // listening.
    void retryAfterAReplug()
    {
        TimingScope timing(kManualTicks, 0, 100);
        ControllerRig rig;
        Wizard w(rig);
        w.toLastCapture();
        w.capture(1, 2000, 1792);
        QVERIFY(w.failsafeSettled());
        QCOMPARE(w.title(), QStringLiteral("Failsafe Not Confirmed"));

        w.line(report(1, 2000, 1792));
        rig.receiver().hangUp();
        QVERIFY(QTest::qWaitFor([&] { return !rig.controller().isReceiverConnected(); }, 10000));
        QVERIFY(rig.receiver().comeBack());
        QVERIFY(rig.connectReceiver());
        w.next();
        QVERIFY(w.failsafeSettled());
        QCOMPARE(w.title(), QStringLiteral("Failsafe Not Confirmed"));
        QVERIFY2(w.instruction().startsWith(QStringLiteral(
                     "The ZEL Receiver stopped answering, so the failsafe may not have reached it.")),
            qPrintable(w.instruction()));
    }

    // The card follows the receiver's port: an unplug shows at once and holds
    // the next capture back; one during the last capture leaves a failsafe
    // that cannot reach the receiver until it is plugged in again.
    void receiverUnplugged_data()
    {
        QTest::addColumn<bool>("duringCapture");
        QTest::newRow("before the last capture") << false;
        QTest::newRow("during the last capture") << true;
    }

    void receiverUnplugged()
    {
        QFETCH(bool, duringCapture);
        TimingScope timing(kManualTicks, 0);
        ControllerRig rig;
        rig.receiver().setReply(kFailsafe, "FAILSAFE_OK\n");
        Wizard w(rig);
        RadioCalibrationDialog& d = *w.dialog;
        w.toLastCapture();
        QCOMPARE(d.currentStep(), 7);
        QCOMPARE(w.card(), QStringLiteral("Connected on %1").arg(rig.receiver().portName()));
        if (duringCapture) {
            w.next();
            for (int i = 0; i < 10; ++i)
                w.line(report(1, 2000, 1792));
        }
        rig.receiver().hangUp();
        QVERIFY(QTest::qWaitFor([&] { return !rig.controller().isReceiverConnected(); }, 10000));
        QVERIFY2(!w.card().startsWith(QStringLiteral("Connected")), qPrintable(w.card()));
        QCOMPARE(button(d, "receiverConnectBtn")->text(), QStringLiteral("Connect"));

        if (!duringCapture) {
            QCOMPARE(button(d, "nextBtn")->text(), QStringLiteral("Start"));
            QVERIFY(!button(d, "nextBtn")->isEnabled());
            w.next(); // nothing starts: no capture, no completion
            for (int i = 0; i < 10; ++i)
                w.line(report(1, 2000, 1792));
            for (int i = 0; i < RadioCalibrationMeter::kCaptureTicks; ++i)
                w.tick();
            QTest::qWait(0);
            QCOMPARE(d.currentStep(), 7);
            return;
        }
        // What was read before the unplug is recorded; the failsafe is not.
        for (int i = 0; i < RadioCalibrationMeter::kCaptureTicks; ++i)
            w.tick();
        QVERIFY(QTest::qWaitFor([&] { return d.currentStep() == 8; }, 5000));
        QVERIFY(w.failsafeSettled());
        QCOMPARE(w.title(), QStringLiteral("Failsafe Not Confirmed"));
        QVERIFY(w.instruction().startsWith(QStringLiteral("The ZEL Receiver is not connected.")));
        QCOMPARE(button(d, "nextBtn")->text(), QStringLiteral("Retry"));
        QVERIFY(!button(d, "nextBtn")->isEnabled());
        w.next();
        QVERIFY(d.result() != int(QDialog::Accepted));

        // Plugged in again: the card shows it and the failsafe goes out.
        QVERIFY(rig.receiver().comeBack());
        QVERIFY(rig.connectReceiver());
        QCOMPARE(w.card(), QStringLiteral("Connected on %1").arg(rig.receiver().portName()));
        QVERIFY(button(d, "nextBtn")->isEnabled());
        w.next();
        QVERIFY(w.failsafeSettled());
        QCOMPARE(w.title(), QStringLiteral("Calibration Complete!"));
        const QList<QByteArray> sent = calibrationCommands(sentSoFar(rig));
        QCOMPARE(sent.mid(sent.size() - 3), (QList<QByteArray> {"ENTER_CALIB", kFailsafe, "EXIT_CALIB"}));
        w.next();
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    // A receiver that streams its inputs through the whole run and answers
    // the failsafe in its own way (its console lists no answer). One that
    // takes it in silence, or says so in other words, completes the run; one
    // that does not know the command, or is unplugged during the last
    // capture, does not.
    void failsafeFromAStreamingReceiver_data()
    {
        QTest::addColumn<QByteArray>("answer"); // "%1" and "%2": the values; empty: none
        QTest::addColumn<bool>("takes");
        QTest::addColumn<bool>("unplug"); // during the last capture
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("says"); // the start of the page's text

        QTest::newRow("takes it, answers nothing")
            << QByteArray() << true << false << 1500 << "Failsafe Sent, Not Confirmed"
            << "All six positions are recorded and the failsafe";
        QTest::newRow("answers FAILSAFE SET") << QByteArray("FAILSAFE SET CH1:%1 CH2:%2") << true << false
                                              << 3600 * 1000 << "Calibration Complete!"
                                              << "Congratulations!";
        QTest::newRow("answers Unknown command")
            << QByteArray("Unknown command") << false << false << 3600 * 1000 << "Failsafe Not Confirmed"
            << "The ZEL Receiver refused the failsafe: Unknown command";
        // Behind a run of the receiver's binary protocol a quote of the
        // command, or a refusal, never completes the calibration; its
        // confirmation does.
        const QByteArray run("$M<\x03\x10");
        QTest::newRow("Unknown command behind a binary run")
            << run + "Unknown command: SET_FAILSAFE CH1:%1 CH2:%2" << false << false << 3600 * 1000
            << "Failsafe Not Confirmed"
            << "The ZEL Receiver refused the failsafe: Unknown command: SET_FAILSAFE";
        QTest::newRow("its echo behind a binary run, then ERR")
            << run + "SET_FAILSAFE CH1:%1 CH2:%2\nERR" << false << false << 3600 * 1000
            << "Failsafe Not Confirmed"
            << "The ZEL Receiver refused the failsafe: ERR";
        QTest::newRow("FAILSAFE_OK behind a binary run")
            << run + "FAILSAFE_OK" << true << false << 3600 * 1000 << "Calibration Complete!"
            << "Congratulations!";
        // Behind the receiver's own frames, whose last byte may look like text.
        QTest::newRow("ERR behind a frame ending in a letter")
            << ReceiverConsoleSimulator::statusFrame() + "ERR SET_FAILSAFE: bad value" << false << false
            << 3600 * 1000 << "Failsafe Not Confirmed"
            << "The ZEL Receiver refused the failsafe: ERR SET_FAILSAFE: bad value";
        QTest::newRow("FAILSAFE_OK behind a frame ending in '_'")
            << ReceiverConsoleSimulator::frameEndingIn('_') + "FAILSAFE_OK" << true << false << 3600 * 1000
            << "Calibration Complete!"
            << "Congratulations!";
        QTest::newRow("answers FAILSAFE REJECTED")
            << QByteArray("FAILSAFE REJECTED") << false << false << 3600 * 1000 << "Failsafe Not Confirmed"
            << "The ZEL Receiver refused the failsafe: FAILSAFE REJECTED";
        QTest::newRow("unplugged during the last capture")
            << QByteArray() << true << true << 1500 << "Failsafe Not Confirmed"
            << "The ZEL Receiver is not connected.";
    }

    void failsafeFromAStreamingReceiver()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, takes);
        QFETCH(bool, unplug);
        QFETCH(int, waitMs);
        QFETCH(QString, title);
        QFETCH(QString, says);
        TimingScope timing(kManualTicks, 10, waitMs);
        ControllerRig rig;
        rig.receiver().answerAsReceiver();
        rig.receiver().setFailsafeAnswer(answer, takes);
        Wizard w(rig);
        RadioCalibrationDialog& d = *w.dialog;
        w.toFirstCapture();
        const auto crsf = &ReceiverConsoleSimulator::crsfForPulse;
        const int positions[5][2] = {{1500, 2000}, {1500, 1500}, {1500, 1000}, {1000, 1500}, {1510, 1500}};
        for (const auto& position : positions)
            QVERIFY2(w.captureFromReceiver(position[0], position[1]), qPrintable(w.status()));

        if (unplug) {
            // Unplugged with one tick to go: what was read is recorded.
            QVERIFY2(w.captureFromReceiver(2000, 1500, 1), qPrintable(w.status()));
            rig.receiver().hangUp();
            QVERIFY(QTest::qWaitFor([&] { return !rig.controller().isReceiverConnected(); }, 10000));
            w.tick();
            QVERIFY(QTest::qWaitFor([&] { return d.currentStep() == 8; }, 5000));
        } else {
            QVERIFY2(w.captureFromReceiver(2000, 1500), qPrintable(w.status()));
        }
        QCOMPARE(d.steeringRight(), crsf(2000));
        QVERIFY(w.failsafeSettled());
        QCOMPARE(w.title(), title);
        QVERIFY2(w.instruction().startsWith(says), qPrintable(w.instruction()));

        const QString failsafe = QStringLiteral("SET_FAILSAFE CH1:%1 CH2:%2").arg(crsf(1510)).arg(crsf(1500));
        if (!unplug)
            QVERIFY(rig.receiver().commandTexts().contains(failsafe.toLatin1()));
        const bool taken = !unplug && takes;
        QCOMPARE(rig.receiver().failsafe(), taken ? qMakePair(crsf(1510), crsf(1500)) : qMakePair(-1, -1));

        QPushButton* next = button(d, "nextBtn");
        if (title == QLatin1String("Failsafe Not Confirmed")) {
            // Nothing is handed on: the failsafe may be sent again.
            QCOMPARE(next->text(), QStringLiteral("Retry"));
            QCOMPARE(next->isEnabled(), !unplug);
            QVERIFY(!w.instruction().contains(QStringLiteral("successfully calibrated")));
            return;
        }
        if (title == QLatin1String("Failsafe Sent, Not Confirmed")) {
            // How to check it: with the radio off the car must stop.
            QVERIFY(w.instruction().contains(QStringLiteral("turn the radio off")));
            QVERIFY(w.instruction().contains(QStringLiteral("The car must stop")));
        }
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("stepCaption"))->text(), QStringLiteral("Complete!"));
        QCOMPARE(next->text(), QStringLiteral("Finish"));
        w.next();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!rig.receiver().isCalibrating());
    }

    // A Cancel whose "EXIT_CALIB" cannot reach the receiver says that it may
    // still be in its calibration mode, once; once plugged in again, the
    // Cancel takes it out and says nothing.
    void cancelWhileUnplugged_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("warned");
        QTest::newRow("at a capture") << "capture"
                                      << "reject" << true;
        QTest::newRow("window closed at a capture") << "capture"
                                                    << "close" << true;
        QTest::newRow("after the failsafe could not go out") << "failsafe"
                                                             << "reject" << true;
        QTest::newRow("plugged in again before the cancel") << "replugged"
                                                            << "reject" << false;
    }

    void cancelWhileUnplugged()
    {
        QFETCH(QString, when);
        QFETCH(QString, end);
        QFETCH(bool, warned);
        TimingScope timing(kManualTicks, 0);
        ControllerRig rig;
        Wizard w(rig);
        RadioCalibrationDialog& d = *w.dialog;
        d.show();
        if (when == QLatin1String("failsafe")) {
            w.toLastCapture();
            w.next();
            for (int i = 0; i < 10; ++i)
                w.line(report(1, 2000, 1792));
        } else {
            w.toFirstCapture();
        }
        QVERIFY(QTest::qWaitFor([&] { return rig.receiver().commandTexts().contains("ENTER_CALIB"); }, 5000));
        rig.receiver().hangUp();
        QVERIFY(QTest::qWaitFor([&] { return !rig.controller().isReceiverConnected(); }, 10000));
        if (when == QLatin1String("failsafe")) {
            for (int i = 0; i < RadioCalibrationMeter::kCaptureTicks; ++i)
                w.tick();
            QVERIFY(QTest::qWaitFor([&] { return d.currentStep() == 8; }, 5000));
            QVERIFY(w.failsafeSettled());
        }
        if (when == QLatin1String("replugged")) {
            QVERIFY(rig.receiver().comeBack());
            QVERIFY(rig.connectReceiver());
        }

        velt::test::ModalBoxes boxes;
        if (end == QLatin1String("close"))
            d.close();
        else
            d.reject();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        d.reject(); // a second end says nothing more
        QCOMPARE(boxes.count(), warned ? 1 : 0);
        if (warned) {
            QCOMPARE(boxes.seen().first().title, QStringLiteral("Receiver May Still Be Calibrating"));
            QVERIFY(
                boxes.seen().first().text.contains(QStringLiteral("may still be in its calibration mode")));
        } else {
            QCOMPARE(calibrationCommands(sentSoFar(rig)), (QList<QByteArray> {"ENTER_CALIB", "EXIT_CALIB"}));
        }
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
        QVERIFY(rig.connectTransmitter());
        {
            RadioCalibrationDialog d(&c);
            auto* ports = d.findChild<QComboBox*>(QStringLiteral("receiverPortCombo"));
            auto* status = d.findChild<QLabel*>(QStringLiteral("receiverStatusLabel"));
            // A placeholder, then both simulators (listed as USB); the
            // transmitter's open port is not picked for the receiver.
            QCOMPARE(ports->count(), 3);
            QCOMPARE(ports->itemData(0).toString(), QString());
            QCOMPARE(ports->currentData().toString(), rig.receiver().portName());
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

        // Disconnected, the transmitter's port is still the profile's: not
        // picked for the receiver either.
        c.disconnectSerial();
        {
            RadioCalibrationDialog d(&c);
            QCOMPARE(d.findChild<QComboBox*>(QStringLiteral("receiverPortCombo"))->currentData().toString(),
                rig.receiver().portName());
        }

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
            entry.vendorId = 0x2E8A;
            return QList<quorvex::SerialPortEntry> {entry};
        });
        button(d, "receiverRefreshBtn")->click();
        // A USB port is picked for the user.
        QCOMPARE(ports->currentText(), QStringLiteral("/nonexistent/ttyACM7 — ZEL Receiver"));
        QCOMPARE(
            status->text(), QStringLiteral("Plug the receiver into USB, pick its port, and press Connect."));
        button(d, "receiverConnectBtn")->click();
        QCOMPARE(status->text(), QStringLiteral("Could not connect to /nonexistent/ttyACM7."));
        QVERIFY(!c.isReceiverConnected());
    }
};

VELT_TEST_MAIN(TestRadioCalibration)
#include "tst_radiocalibration.moc"
