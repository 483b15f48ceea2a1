// Every focus stop of a dialog shows that it has focus, walked with Tab as a
// keyboard user does; on the terms dialog the round close button is such a
// stop, says what it does, and declining by it is told.

#include "support/testmain.h"

#include "app/disclaimerdialog.h"
#include "app/mainwindow.h"
#include "motion/wheelffbdialog.h"
#include "support/focusprobe.h"
#include "veltui/theme.h"
#include "veltui/toast.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <functional>
#include <memory>

using velt::test::FocusStop;

class TestDialogFocus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QSettings().setValue(QStringLiteral("ui/reduceMotion"), true);
        velt::applyTheme(*qApp);
    }

    void everyStopShowsFocus_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::newRow("terms of use") << 0;
        QTest::newRow("wheel force feedback") << 1;
    }

    void everyStopShowsFocus()
    {
        QFETCH(int, dialog);
        std::unique_ptr<QDialog> shown;
        if (dialog == 0)
            shown = std::make_unique<quorvex::DisclaimerDialog>(nullptr);
        else
            shown = std::make_unique<quorvex::WheelFfbDialog>(nullptr, nullptr);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        const QList<FocusStop> stops = velt::test::focusStops(shown.get());
        QVERIFY(stops.size() >= 3);
        QStringList unseen;
        bool closeReached = false;
        for (const FocusStop& stop : stops) {
            closeReached = closeReached || stop.widget->objectName() == QLatin1String("veltDialogClose");
            if (stop.changedPixels < velt::test::kVisibleFocusPixels)
                unseen.append(stop.describe());
        }
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QLatin1Char('\n'))));
        QVERIFY(closeReached);
    }

    // Tab reaches the round close button of the terms, which is named for
    // what it does there.
    void termsCloseIsAStopNamedDecline()
    {
        quorvex::DisclaimerDialog terms(nullptr);
        terms.show();
        QVERIFY(QTest::qWaitForWindowExposed(&terms));
        auto* close = terms.findChild<QPushButton*>(QStringLiteral("veltDialogClose"));
        QVERIFY(close);
        QCOMPARE(close->toolTip(), QStringLiteral("Decline"));
        QCOMPARE(close->accessibleName(), QStringLiteral("Decline"));
        bool reached = false;
        for (const FocusStop& stop : velt::test::focusStops(&terms))
            reached = reached || stop.widget == close;
        QVERIFY(reached);
    }

    // Space on that button declines the terms, and the window says so.
    void decliningIsTold()
    {
        QSettings().remove(QStringLiteral("disclaimer/accepted"));
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool pressed = false;
        QTimer::singleShot(0, this, [&pressed] {
            const auto terms = [] {
                return qobject_cast<quorvex::DisclaimerDialog*>(QApplication::activeModalWidget());
            };
            if (!QTest::qWaitFor([&] { return terms() != nullptr; }))
                return;
            auto* close = terms()->findChild<QPushButton*>(QStringLiteral("veltDialogClose"));
            if (!close) {
                terms()->reject();
                return;
            }
            close->setFocus(Qt::TabFocusReason);
            QTest::keyClick(close, Qt::Key_Space);
            pressed = true;
        });
        window.selectVehicle(QStringLiteral("rc_car"));
        QVERIFY(pressed);
        QVERIFY(!quorvex::DisclaimerDialog::isAccepted());
        QVERIFY(window.currentPageIndex() != int(MainWindow::CarPage));
        auto* toast = window.findChild<velt::Toast*>(QStringLiteral("veltToast"));
        QVERIFY(toast);
        QCOMPARE(toast->text(), QStringLiteral("Terms declined: the RC pages open once you accept them"));
    }
};

VELT_TEST_MAIN(TestDialogFocus)
#include "tst_dialogfocus.moc"
