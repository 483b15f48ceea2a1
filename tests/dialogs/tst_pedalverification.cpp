/*
 * Drives the pedal check dialog against a simulated car and reads the outcome from its widgets. A
 * pedal travel is turned into a raw axis reading through the controller's mapping, and the dialog
 * picks it up on its own timer, so the tests wait for a bar to change instead of reading it at
 * once. Two tests work on a dialog that is never shown; the one about accepting and refusing runs
 * it modally, with the clicks queued before exec() blocks.
 */
#include "support/testmain.h"

#include "carcontrolsrig.h"
#include "dialogs/pedalverificationdialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using quorvex::PedalVerificationDialog;
using velt::test::CarControlsRig;
using velt::test::child;

namespace {

// Indexed by the pedal number 0 to 2 of the test rows. The strings are also the first part of the
// widgets' object names, so "brake" leads to "brakeBar" and "brakeMovedBadge".
const char* const kPedals[3] = {"throttle", "brake", "clutch"};

// Moves one pedal (1 throttle, 2 brake, 3 clutch) to a travel of 0..1 through
// the pedals' own axis mapping, as a foot would.
void press(CarControlsRig& car, int logicalAxis, double travel)
{
    // The mapping is read on every call, so a press follows whichever raw axis and direction the
    // controller uses at that moment.
    const quorvex::AxisMapping mapping = car.controller().pedals()->axisMapping();
    // Travel 0..1 becomes an axis reading of -1..1: 0.15 gives -0.7, and an inverted axis is sent
    // 0.7 instead. A released pedal therefore rests at an end of the axis, not at 0.
    const double reading = 2.0 * travel - 1.0;
    const int raw = mapping.map[size_t(logicalAxis)];
    car.setRawAxis(car.pedals, raw, mapping.inverted[size_t(logicalAxis)] ? -reading : reading);
}

QProgressBar* bar(PedalVerificationDialog& d, int pedal)
{
    return child<QProgressBar>(d, QLatin1String(kPedals[pedal]) + QStringLiteral("Bar"));
}

QLabel* badge(PedalVerificationDialog& d, int pedal)
{
    return child<QLabel>(d, QLatin1String(kPedals[pedal]) + QStringLiteral("MovedBadge"));
}

// Runs the dialog and lets `act` work on it once it shows; the result of exec().
int runWith(PedalVerificationDialog& dialog, const std::function<void()>& act)
{
    // The zero timer fires only once exec() spins its event loop, so it has to be queued first.
    // exec() returns only after the dialog is closed, so `act` must end in a click or call that
    // closes it.
    QTimer::singleShot(0, &dialog, act);
    return dialog.exec();
}

} // namespace

class TestPedalVerification : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each pedal fills its own bar and is marked once it travelled past a
    // tenth; the mark stays when the pedal is let go.
    void pedalsFillTheirBars_data()
    {
        QTest::addColumn<int>("pedal");
        QTest::addColumn<double>("travel");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("marked");

        QTest::newRow("throttle fully pressed") << 0 << 1.0 << 100 << true;
        // 8 percent moves the bar but stays under the tenth, so the badge must remain hidden.
        QTest::newRow("throttle barely touched") << 0 << 0.08 << 8 << false;
        QTest::newRow("brake past a tenth") << 1 << 0.15 << 15 << true;
        QTest::newRow("clutch half way") << 2 << 0.5 << 50 << true;
    }

    void pedalsFillTheirBars()
    {
        QFETCH(int, pedal);
        QFETCH(double, travel);
        QFETCH(int, percent);
        QFETCH(bool, marked);

        CarControlsRig car;
        QVERIFY(car.connected);
        PedalVerificationDialog dialog(&car.controller());
        // Logical pedal axes count from 1 while the rows count from 0, hence the shift.
        press(car, pedal + 1, travel);
        // One percent of slack absorbs rounding on the way from travel to bar value.
        QTRY_VERIFY(std::abs(bar(dialog, pedal)->value() - percent) <= 1);
        // Compared with the bar's own value, not `percent`, because the two may differ by one.
        QCOMPARE(bar(dialog, pedal)->format(), QStringLiteral("%1%").arg(bar(dialog, pedal)->value()));
        // isHidden() tells the badge's own state; isVisible() would be false for every child here,
        // since the dialog is not shown.
        QCOMPARE(!badge(dialog, pedal)->isHidden(), marked);
        for (int other = 0; other < 3; ++other) {
            if (other != pedal) {
                QCOMPARE(bar(dialog, other)->value(), 0);
                QVERIFY(badge(dialog, other)->isHidden());
            }
        }

        press(car, pedal + 1, 0.0);
        QTRY_COMPARE(bar(dialog, pedal)->value(), 0);
        QCOMPARE(!badge(dialog, pedal)->isHidden(), marked);
    }

    void withoutDevicesTheBarsStayEmpty()
    {
        CarControlsRig car(false, false, false);
        PedalVerificationDialog dialog(&car.controller());
        auto* start = child<QPushButton>(dialog, QStringLiteral("startButton"));
        QSignalSpy polls(dialog.findChild<QTimer*>(), &QTimer::timeout);
        // Two timeouts have to pass first, so that the zeros below are what polling left and not
        // just the initial state.
        QTRY_VERIFY(polls.count() >= 2);
        for (int pedal = 0; pedal < 3; ++pedal) {
            QCOMPARE(bar(dialog, pedal)->value(), 0);
            QVERIFY(badge(dialog, pedal)->isHidden());
        }
        QVERIFY(!start->isEnabled());
        child<QCheckBox>(dialog, QStringLiteral("confirmCheck"))->setChecked(true);
        QVERIFY(start->isEnabled());
    }

    // Only the ticked confirmation and "Start Transmission" accept; every
    // other way out is a refusal.
    void answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");

        QTest::newRow("start after confirming") << "start" << int(QDialog::Accepted);
        QTest::newRow("cancel") << "cancel" << int(QDialog::Rejected);
        QTest::newRow("chrome close button") << "close" << int(QDialog::Rejected);
        QTest::newRow("confirmation taken back") << "untick" << int(QDialog::Rejected);
    }

    void answers()
    {
        QFETCH(QString, how);
        QFETCH(int, result);

        CarControlsRig car;
        PedalVerificationDialog dialog(&car.controller());
        auto* confirm = child<QCheckBox>(dialog, QStringLiteral("confirmCheck"));
        auto* start = child<QPushButton>(dialog, QStringLiteral("startButton"));
        QCOMPARE(start->property("primary").toBool(), true);

        const int got = runWith(dialog, [&] {
            if (how == QLatin1String("start")) {
                confirm->click();
                start->click();
            } else if (how == QLatin1String("cancel")) {
                child<QPushButton>(dialog, QStringLiteral("cancelButton"))->click();
            } else if (how == QLatin1String("close")) {
                auto* header = child<QWidget>(dialog, QStringLiteral("veltDialogHeader"));
                header->findChild<QPushButton*>()->click();
            } else {
                confirm->click();
                // The second click unticks the box again, which must disable the start button. A
                // click on a disabled button does nothing, so reject() is what ends exec().
                confirm->click();
                // A disabled button does not accept.
                start->click();
                QVERIFY(!start->isEnabled());
                dialog.reject();
            }
        });
        QCOMPARE(got, result);
    }
};

VELT_TEST_MAIN(TestPedalVerification)
#include "tst_pedalverification.moc"
