#include "support/testmain.h"

#include "carwindow.h"
#include "support/gallery.h"
#include "veltui/channelcell.h"
#include "veltui/theme.h"
#include "veltui/txbutton.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>

using quorvex::QuorvexController;
using velt::test::CarWindow;
using velt::test::PedalCheckAnswer;

namespace {

// Pictures of each step for a person to look at, in the build folder.
void snapshot(QWidget& widget, const QString& name)
{
    const QString path =
        QDir(velt::test::galleryDir()).filePath(QStringLiteral("car-drive-%1.png").arg(name));
    if (!widget.grab().save(path))
        qWarning("could not save %s", qPrintable(path));
}

// The window as shown, and the whole car page below the fold.
void snapshot(CarWindow& w, const QString& name)
{
    snapshot(*w.window, name);
    snapshot(*w.get(QStringLiteral("carPageContent")), name + QStringLiteral("-whole-page"));
}

// Channel `index` (0-based) of the next RC frame the transmitter receives
// that satisfies `wanted`; -1 when none does within a few seconds.
int channelOnceItIs(velt::test::TransmitterSimulator& tx, int index, const std::function<bool(int)>& wanted)
{
    int value = -1;
    const bool seen = QTest::qWaitFor([&] {
        if (tx.rcFrames().isEmpty())
            return false;
        value = tx.rcFrames().last().channels[size_t(index)];
        return wanted(value);
    });
    return seen ? value : -1;
}

QString cellText(CarWindow& w, int channel)
{
    return w.get<velt::ChannelCell>(QStringLiteral("channelCell%1").arg(channel))->valueLabel->text();
}

constexpr int kSteering = 0;
constexpr int kThrottle = 1;
constexpr int kNeutral = 992;

} // namespace

// A user's drive with the real window: pick the port and the controllers,
// connect, pass the pedal check, start, steer, press the pedals and stop,
// while the transmitter simulator decodes every frame the program sends.
class TestCarDrive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Still pictures: no page fade or pulses half way.
        QSettings().setValue(QStringLiteral("ui/reduceMotion"), true);
        velt::test::applyGalleryTheme();
    }

    void drive()
    {
        CarWindow w;
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        velt::test::TransmitterSimulator& tx = w.rig.transmitter();
        snapshot(w, QStringLiteral("01-page"));

        // Choose and connect.
        QVERIFY(w.connectAll());
        QCOMPARE(w.get<QLabel>(QStringLiteral("devicesSummary"))->text(),
            QStringLiteral("All required devices connected"));
        auto* start = w.get<velt::TxButton>(QStringLiteral("startStopBtn"));
        QCOMPARE(start->mode(), velt::Go);
        QSignalSpy polls(w.controller, &QuorvexController::inputChanged);
        QTRY_VERIFY(polls.count() >= 2); // the devices have been read at rest
        snapshot(w, QStringLiteral("02-connected"));

        // The pedal check: press throttle and brake until both are marked,
        // let them go, then confirm and start.
        int stage = 0;
        PedalCheckAnswer check(true, [&](quorvex::PedalVerificationDialog& dialog) {
            auto* throttleBadge = dialog.findChild<QLabel*>(QStringLiteral("throttleMovedBadge"));
            auto* brakeBadge = dialog.findChild<QLabel*>(QStringLiteral("brakeMovedBadge"));
            auto* throttleBar = dialog.findChild<QProgressBar*>(QStringLiteral("throttleBar"));
            auto* brakeBar = dialog.findChild<QProgressBar*>(QStringLiteral("brakeBar"));
            switch (stage) {
            case 0:
                w.setPedal(1, 0.5);
                w.setPedal(2, 0.7);
                stage = 1;
                return false;
            case 1:
                if (throttleBadge->isHidden() || brakeBadge->isHidden())
                    return false;
                snapshot(dialog, QStringLiteral("03-pedal-check-pressed"));
                w.setPedal(1, 0.0);
                w.setPedal(2, 0.0);
                stage = 2;
                return false;
            default:
                if (throttleBar->value() != 0 || brakeBar->value() != 0)
                    return false;
                snapshot(dialog, QStringLiteral("04-pedal-check-released"));
                return true;
            }
        });
        w.click(QStringLiteral("startStopBtn"));
        QCOMPARE(check.seen(), 1);
        QVERIFY(w.controller->isRunning());
        QTRY_VERIFY(tx.commandTexts().contains("START"));

        // At rest: the wheel centred (steering spans 0..2047), throttle at
        // the ESC's neutral.
        QCOMPARE(channelOnceItIs(tx, kSteering, [](int v) { return std::abs(v - 1023) <= 2; }) >= 0, true);
        QCOMPARE(channelOnceItIs(tx, kThrottle, [](int v) { return v == kNeutral; }), kNeutral);
        QTRY_COMPARE(cellText(w, 2), QStringLiteral("1500"));
        snapshot(w, QStringLiteral("05-transmitting"));

        // Half a turn to the right, then full lock left.
        w.rig.devices().setRawAxis(w.wheel, 0, 0.5);
        const int right = channelOnceItIs(tx, kSteering, [](int v) { return v > 1400; });
        QVERIFY2(right >= 1500 && right <= 1550, qPrintable(QString::number(right)));
        QTRY_COMPARE(cellText(w, 1).toInt(), std::clamp(qRound(right * 0.625 + 880), 880, 2120));
        snapshot(w, QStringLiteral("06-steer-right"));
        w.rig.devices().setRawAxis(w.wheel, 0, -1.0);
        const int left = channelOnceItIs(tx, kSteering, [](int v) { return v < 200; });
        QVERIFY2(left >= 0 && left <= 5, qPrintable(QString::number(left)));
        QTRY_COMPARE(cellText(w, 1), QStringLiteral("880"));
        w.rig.devices().setRawAxis(w.wheel, 0, 0.0);

        // The throttle: forward of neutral (the soft start holds it to a
        // fraction for now).
        w.setPedal(1, 0.6);
        const int forward = channelOnceItIs(tx, kThrottle, [](int v) { return v > kNeutral + 20; });
        QVERIFY2(forward > kNeutral && forward < 1811, qPrintable(QString::number(forward)));
        QTRY_VERIFY(cellText(w, 2).toInt() > 1510);
        QTRY_VERIFY(
            std::abs(w.get<QLabel>(QStringLiteral("throttleValue"))->text().chopped(1).toInt() - 60) <= 2);
        snapshot(w, QStringLiteral("07-throttle"));

        w.setPedal(1, 0.0);
        QCOMPARE(channelOnceItIs(tx, kThrottle, [](int v) { return v == kNeutral; }), kNeutral);

        // The brake goes below neutral.
        w.setPedal(2, 0.6);
        const int braking = channelOnceItIs(tx, kThrottle, [](int v) { return v < kNeutral - 100; });
        QVERIFY2(braking > 172 && braking < kNeutral - 100, qPrintable(QString::number(braking)));
        QTRY_VERIFY(cellText(w, 2).toInt() < 1440);
        snapshot(w, QStringLiteral("08-brake"));
        w.setPedal(2, 0.0);
        QCOMPARE(channelOnceItIs(tx, kThrottle, [](int v) { return v == kNeutral; }), kNeutral);
        QVERIFY(w.controller->isRunning());

        // Stop: the transmitter is told, and no frame follows.
        w.click(QStringLiteral("startStopBtn"));
        QVERIFY(!w.controller->isRunning());
        QTRY_VERIFY(tx.commandTexts().contains("STOP"));
        const qsizetype frames = tx.rcFrames().size();
        QSignalSpy more(w.controller, &QuorvexController::inputChanged);
        QTRY_VERIFY(more.count() >= 3);
        QCOMPARE(tx.rcFrames().size(), frames);
        QCOMPARE(start->mode(), velt::Go);
        QCOMPARE(cellText(w, 1), QStringLiteral("—"));
        snapshot(w, QStringLiteral("09-stopped"));
    }
};

VELT_TEST_MAIN(TestCarDrive)
#include "tst_cardrive.moc"
