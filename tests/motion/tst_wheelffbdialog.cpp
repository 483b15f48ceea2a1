#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "motion/ffbbar.h"
#include "motion/wheelffbdialog.h"
#include "support/controllerrig.h"
#include "support/widgetprobes.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>

using quorvex::FfbBar;
using quorvex::JoyEffectType;
using quorvex::QuorvexController;
using quorvex::VirtualControllerSpec;
using quorvex::VirtualGameControllerBackend;
using quorvex::WheelFfbDialog;
using velt::test::ControllerRig;
using velt::test::TransmitterSimulator;

namespace {

// How far the wheel's force feedback gets, as the check reports it.
enum class WheelSetup {
    None, // nothing connected
    NoForceFeedback,
    HeldByOtherProgram, // exclusive access refused
    NoActuatorAxis,
    EffectRefused,
    Full,
};

template<typename T>
T* child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

QString text(QWidget& w, const char* name)
{
    return child<QLabel>(w, name)->text();
}

QString rowText(WheelFfbDialog& d, int row)
{
    return d.findChild<QLabel*>(QStringLiteral("checkRow%1").arg(row))->text();
}

QString styleColor(QWidget* w)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("color: (#[0-9A-Fa-f]{6})")).match(w->styleSheet());
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

// A rig with one wheel plugged in as the setup asks and, except for None,
// connected as the wheel base.
struct WheelFfbRig {
    explicit WheelFfbRig(WheelSetup setup, quorvex::JoyResult effectFailure = quorvex::joyresult::Fail)
    {
        if (setup == WheelSetup::None)
            return;
        VirtualControllerSpec spec;
        spec.instanceName = QStringLiteral("Virtual Wheel");
        spec.axes = {quorvex::JoyAxis::X};
        spec.buttons = 24;
        spec.forceFeedback = setup != WheelSetup::NoForceFeedback;
        if (setup != WheelSetup::NoForceFeedback && setup != WheelSetup::NoActuatorAxis)
            spec.ffActuators = {quorvex::JoyAxis::X};
        wheel = rig.devices().plug(spec);
        if (setup == WheelSetup::HeldByOtherProgram)
            rig.devices().refuseExclusive(wheel);
        if (setup == WheelSetup::EffectRefused) {
            rig.devices().backend().setEffectRule(wheel,
                [effectFailure](JoyEffectType, const quorvex::JoyEffectDesc&) { return effectFailure; });
        }
        if (!c().connectWheelBase(rig.deviceIndex(wheel)))
            qFatal("the virtual wheel does not connect");
    }

    QuorvexController& c() { return rig.controller(); }

    // The constant force the wheel plays now; 0 when it plays none.
    int constantMagnitude()
    {
        const QList<VirtualGameControllerBackend::EffectRecord> records =
            rig.devices().backend().effects(wheel);
        for (auto it = records.crbegin(); it != records.crend(); ++it) {
            if (it->type == JoyEffectType::ConstantForce && !it->released)
                return it->playing ? it->desc.magnitude : 0;
        }
        return 0;
    }
    // Effects of ours the wheel still holds.
    int liveEffects()
    {
        int live = 0;
        for (const VirtualGameControllerBackend::EffectRecord& e : rig.devices().backend().effects(wheel))
            live += e.released ? 0 : 1;
        return live;
    }

    ControllerRig rig;
    int wheel = -1;
};

void showAndWait(QWidget& w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

// The pulse timer, cut short so a test need not sit out 450 ms.
QTimer* pulseTimer(WheelFfbDialog& d)
{
    for (QTimer* t : d.findChildren<QTimer*>()) {
        if (t->interval() == WheelFfbDialog::kPulseMs)
            return t;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(WheelSetup)

class TestWheelFfbDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutController()
    {
        WheelFfbDialog d(nullptr);
        showAndWait(d);
        QCOMPARE(child<QSlider>(d, "strengthSlider")->value(), 35);
        QCOMPARE(child<QSlider>(d, "centeringSlider")->value(), 50);
        QCOMPARE(text(d, "strengthValue"), QStringLiteral("35%"));
        QCOMPARE(text(d, "receiverLabel"), QStringLiteral("•  Receiver: start transmission to check"));
        QCOMPARE(text(d, "verdictLabel"), QStringLiteral("Run a check…"));
        QCOMPARE(rowText(d, 0), QStringLiteral("•  Wheel detected"));
        QCOMPARE(rowText(d, 4), QStringLiteral("•  Constant-force effect"));

        // Nothing to act on: the controls only move themselves.
        child<QSlider>(d, "strengthSlider")->setValue(70);
        QCOMPARE(text(d, "strengthValue"), QStringLiteral("70%"));
        child<QPushButton>(d, "testRightButton")->click();
        child<QPushButton>(d, "enableButton")->click();
        child<QPushButton>(d, "recheckButton")->click();
        QCOMPARE(text(d, "verdictLabel"), QStringLiteral("Run a check…"));
        d.reject();
    }

    // The force bar and the two sliders under it start and end at one x,
    // whatever their titles' lengths.
    void levelsLineUp()
    {
        WheelFfbDialog d(nullptr);
        showAndWait(d);
        const auto span = [&d](QWidget* w) {
            const QPoint left = w->mapTo(&d, QPoint(0, 0));
            return qMakePair(left.x(), left.x() + w->width());
        };
        auto* bar = d.findChild<QWidget*>(QStringLiteral("ffbBar"));
        QVERIFY(bar);
        QCOMPARE(span(child<QSlider>(d, "strengthSlider")), span(bar));
        QCOMPARE(span(child<QSlider>(d, "centeringSlider")), span(bar));
    }

    void verdicts_data()
    {
        QTest::addColumn<WheelSetup>("setup");
        QTest::addColumn<QString>("marks"); // one per row: + passed, - failed
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("trail"); // what the effect creation tried, below the verdict

        QTest::newRow("nothing connected") << WheelSetup::None << "-----"
                                           << "No wheelbase connected"
                                           << "#E5262B" << false;
        QTest::newRow("no force feedback") << WheelSetup::NoForceFeedback << "+----"
                                           << "INCOMPATIBLE — no force feedback"
                                           << "#E5262B" << false;
        QTest::newRow("held by another program") << WheelSetup::HeldByOtherProgram << "++-+-"
                                                 << "PARTIAL — close other sim software (it holds the wheel)"
                                                 << "#D98A00" << true;
        QTest::newRow("no actuator axis") << WheelSetup::NoActuatorAxis << "+++--"
                                          << "PARTIAL — limited support"
                                          << "#D98A00" << true;
        QTest::newRow("effect refused") << WheelSetup::EffectRefused << "++++-"
                                        << "PARTIAL — limited support"
                                        << "#D98A00" << true;
        QTest::newRow("full") << WheelSetup::Full << "+++++"
                              << "FULL — the wheel is ready for force feedback"
                              << "#12A66A" << false;
    }

    // The five rows and the verdict on the virtual wheel; the switch and the
    // test buttons only for a wheel that passes every check.
    void verdicts()
    {
        QFETCH(WheelSetup, setup);
        QFETCH(QString, marks);
        QFETCH(QString, verdict);
        QFETCH(QString, color);
        QFETCH(bool, trail);

        WheelFfbRig w(setup);
        WheelFfbDialog d(&w.c());
        showAndWait(d);

        for (int i = 0; i < WheelFfbDialog::kCheckRows; ++i) {
            const bool ok = marks.at(i) == QLatin1Char('+');
            auto* row = d.findChild<QLabel*>(QStringLiteral("checkRow%1").arg(i));
            QVERIFY2(row->text().startsWith(ok ? QStringLiteral("✓  ") : QStringLiteral("✗  ")),
                qPrintable(row->text()));
            QCOMPARE(styleColor(row), ok ? QStringLiteral("#12A66A") : QStringLiteral("#E5262B"));
        }
        auto* verdictLabel = child<QLabel>(d, "verdictLabel");
        QCOMPARE(verdictLabel->text().section(QLatin1Char('\n'), 0, 0), verdict);
        QCOMPARE(verdictLabel->text().contains(QLatin1Char('\n')), trail);
        QCOMPARE(styleColor(verdictLabel), color);
        const bool full = setup == WheelSetup::Full;
        QCOMPARE(child<QPushButton>(d, "enableButton")->isEnabled(), full);
        QCOMPARE(child<QPushButton>(d, "testLeftButton")->isEnabled(), full);
        QCOMPARE(child<QPushButton>(d, "testRightButton")->isEnabled(), full);
        d.reject();
    }

    void errorCodes_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("shown");

        QTest::newRow("-1") << -1 << "ffffffff";
        QTest::newRow("refused") << int(quorvex::joyresult::Fail) << "80004005";
        QTest::newRow("invalid parameter") << int(quorvex::joyresult::InvalidParameter) << "80070057";
    }

    // The failed effect step as eight lower-case hexadecimal digits.
    void errorCodes()
    {
        QFETCH(int, result);
        QFETCH(QString, shown);

        WheelFfbRig w(WheelSetup::EffectRefused, result);
        WheelFfbDialog d(&w.c());
        showAndWait(d);
        QCOMPARE(rowText(d, 4), QStringLiteral("✗  Constant-force effect  [err 0x%1]").arg(shown));
        d.reject();
    }

    // Opening writes nothing; the sliders set the controller and show
    // their value; the start values are the controller's, rounded.
    void strengthAndCentering()
    {
        WheelFfbRig w(WheelSetup::Full);
        w.c().setWheelFfbStrength(0.29f);
        w.c().setWheelCentering(0.0f);
        WheelFfbDialog d(&w.c());
        showAndWait(d);
        auto* strength = child<QSlider>(d, "strengthSlider");
        auto* centering = child<QSlider>(d, "centeringSlider");
        QCOMPARE(strength->value(), 29);
        QCOMPARE(centering->value(), 0);
        QCOMPARE(w.c().wheelFfbStrength(), 0.29f);

        strength->setValue(60);
        centering->setValue(80);
        QCOMPARE(w.c().wheelFfbStrength(), 0.6f);
        QCOMPARE(w.c().wheelCentering(), 0.8f);
        QCOMPARE(text(d, "strengthValue"), QStringLiteral("60%"));
        QCOMPARE(text(d, "centeringValue"), QStringLiteral("80%"));
        d.reject();
    }

    void enableAndDisable()
    {
        WheelFfbRig w(WheelSetup::Full);
        WheelFfbDialog d(&w.c());
        showAndWait(d);
        auto* enable = child<QPushButton>(d, "enableButton");
        enable->click();
        QVERIFY(w.c().ffbEnabled());
        QVERIFY(enable->isChecked());
        QCOMPARE(enable->text(), QStringLiteral("FFB ON — streaming from car (click to stop)"));

        // Streaming belongs to the controller: a new dialog starts switched on.
        d.accept();
        QVERIFY(w.c().ffbEnabled());
        WheelFfbDialog again(&w.c());
        showAndWait(again);
        auto* enableAgain = child<QPushButton>(again, "enableButton");
        QVERIFY(enableAgain->isChecked());
        enableAgain->click();
        QVERIFY(!w.c().ffbEnabled());
        QCOMPARE(enableAgain->text(), QStringLiteral("Enable FFB from car telemetry"));
        again.reject();
    }

    // The wheel passed the check but refuses the force when asked: the
    // switch falls back and says so.
    void failedEnable()
    {
        WheelFfbRig w(WheelSetup::Full);
        WheelFfbDialog d(&w.c());
        showAndWait(d);
        QCOMPARE(text(d, "verdictLabel"), QStringLiteral("FULL — the wheel is ready for force feedback"));
        // Every force it is given is refused, the spring's strength included.
        w.rig.devices().backend().failNext(
            w.wheel, VirtualGameControllerBackend::Call::SetParameters, quorvex::joyresult::Fail, -1);

        auto* enable = child<QPushButton>(d, "enableButton");
        enable->click();
        QVERIFY(!w.c().ffbEnabled());
        QVERIFY(!enable->isChecked());
        // The wheel keeps its own centring, with no spring of ours on top.
        QVERIFY(w.rig.devices().backend().autoCenter(w.wheel));
        for (const VirtualGameControllerBackend::EffectRecord& e : w.rig.devices().backend().effects(w.wheel))
            QVERIFY(!e.playing);
        QCOMPARE(enable->text(), QStringLiteral("Enable FFB from car telemetry"));
        QCOMPARE(text(d, "verdictLabel"), QStringLiteral("Could not enable FFB — re-check the wheel."));
        QCOMPARE(styleColor(child<QLabel>(d, "verdictLabel")), QStringLiteral("#12A66A"));
        d.reject();
    }

    // A quarter of the chosen strength to either side, ended by the timer.
    void testPulses()
    {
        WheelFfbRig w(WheelSetup::Full);
        WheelFfbDialog d(&w.c());
        showAndWait(d);
        child<QSlider>(d, "strengthSlider")->setValue(40);
        QTimer* timer = pulseTimer(d);
        QVERIFY(timer);
        QVERIFY(timer->isSingleShot());

        child<QPushButton>(d, "testRightButton")->click();
        QCOMPARE(w.constantMagnitude(), 1000);
        QVERIFY(timer->isActive());
        child<QPushButton>(d, "testLeftButton")->click();
        QCOMPARE(w.constantMagnitude(), -1000);

        timer->setInterval(10);
        child<QPushButton>(d, "testLeftButton")->click();
        QTRY_COMPARE(w.constantMagnitude(), 0);
        d.reject();
    }

    void closingDuringAPulse_data()
    {
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<bool>("accept");

        QTest::newRow("closed") << false << true;
        QTest::newRow("dismissed") << false << false;
        // The car's force takes the wheel over again at its next tick.
        QTest::newRow("streaming") << true << true;
    }

    // A test force never outlives the dialog.
    void closingDuringAPulse()
    {
        QFETCH(bool, streaming);
        QFETCH(bool, accept);

        WheelFfbRig w(WheelSetup::Full);
        WheelFfbDialog d(&w.c());
        showAndWait(d);
        if (streaming)
            child<QPushButton>(d, "enableButton")->click();
        QCOMPARE(w.c().ffbEnabled(), streaming);
        child<QPushButton>(d, "testRightButton")->click();
        QVERIFY(w.constantMagnitude() > 0);
        if (accept)
            child<QPushButton>(d, "closeButton")->click();
        else
            d.reject();
        QCOMPARE(w.constantMagnitude(), 0);
        QCOMPARE(w.c().ffbEnabled(), streaming);
    }

    void ffbOffLeavesTheWheelAsItWas_data()
    {
        QTest::addColumn<QString>("use");
        QTest::newRow("opened and closed") << "look";
        QTest::newRow("a test pulse to its end") << "pulse";
        QTest::newRow("closed during a test pulse") << "close while pulsing";
    }

    // With force feedback off the wheel keeps its own centring, and the
    // gain another program left: looking changes nothing, and a test pulse
    // only plays its force, which goes when the pulse ends.
    void ffbOffLeavesTheWheelAsItWas()
    {
        QFETCH(QString, use);
        WheelFfbRig w(WheelSetup::Full);
        VirtualGameControllerBackend& backend = w.rig.devices().backend();
        w.c().setWheelNativeCentering(0.4f);
        backend.setGain(w.wheel, 5000);
        QCOMPARE(backend.autoCenterGain(w.wheel), 4000u);
        {
            WheelFfbDialog d(&w.c());
            showAndWait(d);
            QCOMPARE(text(d, "verdictLabel"), QStringLiteral("FULL — the wheel is ready for force feedback"));
            QCOMPARE(backend.autoCenterGain(w.wheel), 4000u);
            QCOMPARE(w.liveEffects(), 0);
            if (use != QLatin1String("look")) {
                child<QPushButton>(d, "testRightButton")->click();
                QCOMPARE(w.constantMagnitude(), 875); // a quarter of 35 %
                QCOMPARE(backend.autoCenterGain(w.wheel), 4000u);
                QCOMPARE(backend.gain(w.wheel), 5000u);
            }
            if (use == QLatin1String("pulse")) {
                pulseTimer(d)->setInterval(10);
                QTRY_COMPARE(w.liveEffects(), 0);
            }
            child<QPushButton>(d, "closeButton")->click();
        }
        QCOMPARE(w.constantMagnitude(), 0);
        QCOMPARE(w.liveEffects(), 0);
        QCOMPARE(backend.autoCenterGain(w.wheel), 4000u);
        QCOMPARE(backend.gain(w.wheel), 5000u);
        QVERIFY(!w.c().ffbEnabled());
    }

    // The window can go (and delete the controller) while the dialog is
    // still there. Its only check is that the sanitizers stay quiet.
    void controllerGoesFirst()
    {
        WheelFfbRig w(WheelSetup::Full);
        auto* d = new WheelFfbDialog(&w.c());
        showAndWait(*d);
        child<QPushButton>(*d, "testRightButton")->click();
        w.rig.destroyController();
        child<QPushButton>(*d, "testLeftButton")->click();
        child<QPushButton>(*d, "recheckButton")->click();
        delete d;
    }

    // The receiver's motion frames as the car sends them over the
    // transmitter, through a real transmission.
    void receiverRow()
    {
        WheelFfbRig w(WheelSetup::Full);
        QuorvexController& c = w.c();
        const int pedals = w.rig.devices().plugPedals();
        QVERIFY(c.connectPedals(w.rig.deviceIndex(pedals)));
        QVERIFY(w.rig.connectTransmitter());
        WheelFfbDialog d(&c);
        showAndWait(d);
        auto* row = child<QLabel>(d, "receiverLabel");
        QCOMPARE(row->text(), QStringLiteral("•  Receiver: start transmission to check"));
        QCOMPARE(styleColor(row), QStringLiteral("#5B6675"));

        c.start();
        QVERIFY(c.isRunning());
        QCOMPARE(row->text(), QStringLiteral("…  Receiver: waiting for car motion"));
        QTRY_COMPARE(row->text(),
            QStringLiteral(
                "✗  Receiver sends no car motion. On a ZEL receiver V4, connect it to this PC by USB "
                "once to switch it on."));
        QCOMPARE(styleColor(row), QStringLiteral("#E5262B"));

        // Every other frame goes missing on the way.
        uint8_t sequence = 0;
        QTimer car;
        connect(&car, &QTimer::timeout, [&] {
            w.rig.transmitter().send(TransmitterSimulator::carMotionFrame(sequence, 0.0, 0.2, 0.0));
            sequence += 2;
        });
        car.start(10);
        QTRY_VERIFY(row->text().startsWith(QStringLiteral("✓  Receiver with FFB (car motion telemetry)")));
        QCOMPARE(styleColor(row), QStringLiteral("#12A66A"));
        QTRY_VERIFY_WITH_TIMEOUT(
            QRegularExpression(QStringLiteral("^✓  Receiver with FFB \\(car motion telemetry\\) · [1-9]\\d* "
                                              "frames/s · 50% lost$"))
                .match(row->text())
                .hasMatch(),
            10000);
        car.stop();
        c.stop();
        d.reject();
    }

    void ffbBarFollowsTheLevel()
    {
        WheelFfbRig w(WheelSetup::Full);
        WheelFfbDialog d(&w.c());
        auto* bar = child<FfbBar>(d, "ffbBar");
        Q_EMIT w.c().ffbLevelReceived(0.3f);
        QCOMPARE(bar->level(), 0.3f);
        Q_EMIT w.c().ffbLevelReceived(-2.0f);
        QCOMPARE(bar->level(), -1.0f);
        d.reject();
    }

    void ffbBarFill_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("fillFrom"); // x of the fill, -1 none
        QTest::addColumn<int>("fillTo");

        // 200 px wide: the centre is at 100.
        QTest::newRow("0.3 to the right") << 0.3f << 100 << 130;
        QTest::newRow("-2 fills the left half") << -2.0f << 0 << 100;
        QTest::newRow("too small to show") << 0.004f << -1 << -1;
    }

    void ffbBarFill()
    {
        QFETCH(float, level);
        QFETCH(int, fillFrom);
        QFETCH(int, fillTo);

        FfbBar bar;
        bar.resize(200, 22);
        bar.setLevel(level);
        const QImage image = velt::test::paintedAlone(bar);
        const QColor fill(0x0F, 0x17, 0x20);
        const int y = 11;
        for (int x = 3; x < 197; ++x) {
            if (std::abs(x - 100) <= 2)
                continue; // the centre mark
            const bool inFill = fillFrom >= 0 && x > fillFrom + 1 && x < fillTo - 1;
            const bool outside = fillFrom < 0 || x < fillFrom - 1 || x > fillTo + 1;
            const QColor pixel = image.pixelColor(x, y);
            if (inFill)
                QVERIFY2(pixel == fill, qPrintable(QStringLiteral("x %1 %2").arg(x).arg(pixel.name())));
            else if (outside)
                QVERIFY2(pixel != fill, qPrintable(QStringLiteral("x %1 %2").arg(x).arg(pixel.name())));
        }
    }
};

VELT_TEST_MAIN(TestWheelFfbDialog)
#include "tst_wheelffbdialog.moc"
