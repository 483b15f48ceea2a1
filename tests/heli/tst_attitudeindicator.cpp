// The full-screen attitude indicator: smoothing, the no-telemetry veil, the
// invert switches stored through the controller, and closing. The tick
// timer is stopped and the test ticks.

#include "support/testmain.h"

#include "heli/attitudeindicatorwidget.h"
#include "helirig.h"
#include "support/transmittersimulator.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <cmath>
#include <memory>

using quorvex::AttitudeIndicatorWidget;
using velt::test::child;
using velt::test::HeliRig;
using velt::test::TransmitterSimulator;

namespace {

constexpr double kRadPerDeg = M_PI / 180.0;

std::unique_ptr<AttitudeIndicatorWidget> indicator(quorvex::QuorvexController* controller)
{
    auto w = std::make_unique<AttitudeIndicatorWidget>(controller);
    child<QTimer>(*w, QStringLiteral("tickTimer"))->stop();
    return w;
}

void tick(AttitudeIndicatorWidget& w, int times = 1)
{
    for (int i = 0; i < times; ++i)
        QMetaObject::invokeMethod(&w, "onTick", Qt::DirectConnection);
}

void attitude(AttitudeIndicatorWidget& w, float pitch, float roll)
{
    QMetaObject::invokeMethod(
        &w, "onAttitude", Qt::DirectConnection, Q_ARG(float, pitch), Q_ARG(float, roll), Q_ARG(float, 0.0f));
}

// An attitude frame through the transmitter; true once the controller
// reported it.
bool sendAttitude(HeliRig& heli, double pitchDeg, double rollDeg)
{
    QSignalSpy reported(&heli.controller(), &quorvex::QuorvexController::heliAttitudeReceived);
    heli.rig.transmitter().send(
        TransmitterSimulator::attitudeFrame(pitchDeg * kRadPerDeg, rollDeg * kRadPerDeg, 0.0));
    return reported.wait(5000);
}

} // namespace

class TestAttitudeIndicator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each tick moves the drawing 35 % of the way that is left.
    void smoothing()
    {
        auto w = indicator(nullptr);
        attitude(*w, 10.0f, -20.0f);
        QCOMPARE(w->shownPitch(), 0.0f);
        tick(*w);
        QCOMPARE(w->shownPitch(), 3.5f);
        QCOMPARE(w->shownRoll(), -7.0f);
        tick(*w);
        QVERIFY(std::fabs(w->shownPitch() - 5.775f) < 1e-4f);
        tick(*w, 60);
        QVERIFY(std::fabs(w->shownPitch() - 10.0f) < 1e-3f);
        QVERIFY(std::fabs(w->shownRoll() + 20.0f) < 1e-3f);
    }

    // The veil comes when more than 30 ticks (about a second) passed since
    // the last attitude, and a new attitude lifts it.
    void veilAfterThirtyTicks()
    {
        auto w = indicator(nullptr);
        QVERIFY(w->isStale()); // nothing yet
        attitude(*w, 1.0f, 1.0f);
        QVERIFY(!w->isStale());
        tick(*w, 30);
        QVERIFY(!w->isStale());
        tick(*w);
        QVERIFY(w->isStale());
        attitude(*w, 1.0f, 1.0f);
        QVERIFY(!w->isStale());
    }

    // The veil darkens the whole picture.
    void veilIsDrawn()
    {
        auto w = indicator(nullptr);
        w->resize(640, 360);
        const QPoint sky(560, 60);
        const QImage veiled = w->grab().toImage();
        attitude(*w, 0.0f, 0.0f);
        tick(*w);
        const QImage clear = w->grab().toImage();
        QCOMPARE(clear.pixelColor(sky).rgb(), QColor(0x3d, 0x7f, 0xd1).rgb());
        QVERIFY(veiled.pixelColor(sky).lightness() < clear.pixelColor(sky).lightness());
    }

    void readoutHasOneDecimal_data()
    {
        QTest::addColumn<float>("pitch");
        QTest::addColumn<float>("roll");
        QTest::addColumn<QString>("text");
        QTest::newRow("level") << 0.0f << 0.0f << "PITCH 0.0°    ROLL 0.0°";
        QTest::newRow("negative") << -12.34f << 3.06f << "PITCH -12.3°    ROLL 3.1°";
        QTest::newRow("a hair below zero is zero") << -0.04f << -0.0001f << "PITCH 0.0°    ROLL 0.0°";
    }

    void readoutHasOneDecimal()
    {
        QFETCH(float, pitch);
        QFETCH(float, roll);
        QFETCH(QString, text);
        auto w = indicator(nullptr);
        attitude(*w, pitch, roll);
        tick(*w, 200);
        QCOMPARE(w->readoutText(), text);
    }

    // Opened after an attitude arrived: it starts there, without a veil,
    // until 31 ticks pass without a new one.
    void startsFromTheLastAttitude()
    {
        HeliRig heli(0);
        QVERIFY(heli.rig.connectTransmitter());
        QVERIFY(sendAttitude(heli, 12.0, -30.0));
        auto w = indicator(&heli.controller());
        QVERIFY(std::fabs(w->shownPitch() - 12.0f) < 0.01f);
        QVERIFY(std::fabs(w->shownRoll() + 30.0f) < 0.01f);
        QVERIFY(!w->isStale());
        tick(*w, 30);
        QVERIFY(!w->isStale());
        tick(*w);
        QVERIFY(w->isStale());
    }

    // Invert Roll flips the drawing at once and is stored in the active
    // profile; the next attitude comes inverted from the controller. The
    // pilot's live rate mode stays as it was.
    void invertFlipsAndSaves()
    {
        HeliRig heli(0);
        QVERIFY(heli.rig.connectTransmitter());
        heli.controller().setHeliRateMode(2);
        QVERIFY(sendAttitude(heli, 5.0, 20.0));
        auto w = indicator(&heli.controller());
        QVERIFY(std::fabs(w->shownRoll() - 20.0f) < 0.01f);
        QSignalSpy rateModes(&heli.controller(), &quorvex::QuorvexController::heliRateModeChanged);

        child<QCheckBox>(*w, QStringLiteral("invertRollCheck"))->setChecked(true);
        QVERIFY(std::fabs(w->shownRoll() + 20.0f) < 0.01f);
        QVERIFY(std::fabs(w->shownPitch() - 5.0f) < 0.01f);
        QVERIFY(heli.controller().helicopterConfig().invertRoll);
        QVERIFY(heli.savedProfile().helicopterConfig.invertRoll);
        QVERIFY(!heli.savedProfile().helicopterConfig.invertPitch);
        QCOMPARE(heli.controller().heliRateMode(), 2);
        QCOMPARE(rateModes.count(), 0); // not even for a moment

        // Still -20 after smoothing: the controller now sends it inverted.
        QVERIFY(sendAttitude(heli, 5.0, 20.0));
        tick(*w, 5);
        QVERIFY(std::fabs(w->shownRoll() + 20.0f) < 0.01f);

        child<QCheckBox>(*w, QStringLiteral("invertPitchCheck"))->setChecked(true);
        child<QCheckBox>(*w, QStringLiteral("invertYawCheck"))->setChecked(true);
        const quorvex::HelicopterConfig saved = heli.savedProfile().helicopterConfig;
        QVERIFY(saved.invertPitch && saved.invertRoll && saved.invertYaw);
        QVERIFY(std::fabs(w->shownPitch() + 5.0f) < 0.01f);
    }

    // The switches show the stored flags.
    void switchesShowTheProfile()
    {
        HeliRig heli(0);
        quorvex::HelicopterConfig config = heli.controller().helicopterConfig();
        config.invertYaw = true;
        heli.controller().setHelicopterConfig(config);
        auto w = indicator(&heli.controller());
        QVERIFY(!child<QCheckBox>(*w, QStringLiteral("invertPitchCheck"))->isChecked());
        QVERIFY(!child<QCheckBox>(*w, QStringLiteral("invertRollCheck"))->isChecked());
        QVERIFY(child<QCheckBox>(*w, QStringLiteral("invertYawCheck"))->isChecked());
    }

    // Without a controller the veil stays and the switches store nothing.
    void withoutController()
    {
        auto w = indicator(nullptr);
        child<QCheckBox>(*w, QStringLiteral("invertRollCheck"))->setChecked(true);
        tick(*w, 100);
        QVERIFY(w->isStale());
        QCOMPARE(w->shownRoll(), 0.0f);
    }

    // Escape closes and deletes it, also right after a switch was clicked;
    // it may outlive the controller.
    void escapeCloses()
    {
        auto* heli = new HeliRig(0);
        QPointer<AttitudeIndicatorWidget> w = new AttitudeIndicatorWidget(&heli->controller());
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->activateWindow();
        QTest::mouseClick(child<QCheckBox>(*w, QStringLiteral("invertPitchCheck")), Qt::LeftButton);
        QVERIFY(heli->controller().helicopterConfig().invertPitch);
        delete heli;
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(w.isNull());
    }

    void closeButtonCloses()
    {
        QPointer<AttitudeIndicatorWidget> w = new AttitudeIndicatorWidget(nullptr);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        child<QPushButton>(*w, QStringLiteral("closeBtn"))->click();
        QTRY_VERIFY(w.isNull());
    }
};

VELT_TEST_MAIN(TestAttitudeIndicator)
#include "tst_attitudeindicator.moc"
