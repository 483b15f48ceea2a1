// Every dialog of the program as a keyboard user meets it: it takes the
// focus when it opens, and Tab walks to each of its controls, each showing
// that it has the focus. On the terms dialog the round close button is
// such a stop, says what it does, and declining by it is told.

#include "app/disclaimerdialog.h"
#include "app/mainwindow.h"
#include "app/snapshotlist.h"
#include "controller/quorvexcontroller.h"
#include "fitscreen.h"
#include "support/focusprobe.h"
#include "veltui/theme.h"
#include "veltui/toast.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>

using velt::test::FocusStop;

namespace {

// What a keyboard user must be able to reach in a dialog as it opens: every
// shown, enabled control that takes the focus by Tab (a widget that hands
// its focus on is reached through the one it hands it to).
QList<QWidget*> keyboardControls(QWidget* dialog)
{
    QList<QWidget*> found;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (w->isVisibleTo(dialog) && w->isEnabled() && !w->focusProxy()
            && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            found.append(w);
    }
    return found;
}

QString describe(const QWidget* w)
{
    QString text = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        text += QLatin1Char(' ') + w->objectName();
    return text;
}

// Walks the dialog's Tab chain once: the controls it does not reach, the
// stops that do not show the focus, and a chromed dialog's close button
// that is no stop.
QStringList keyboardProblems(QWidget* dialog, const QString& where)
{
    const QList<QWidget*> controls = keyboardControls(dialog);
    QList<QWidget*> reached;
    QStringList problems;
    for (const FocusStop& stop : velt::test::focusStops(dialog, 200)) {
        reached.append(stop.widget);
        if (stop.changedPixels < velt::test::kVisibleFocusPixels)
            problems.append(QStringLiteral("%1: focus not seen on %2").arg(where, stop.describe()));
    }
    for (QWidget* control : controls) {
        if (!reached.contains(control))
            problems.append(QStringLiteral("%1: Tab never reaches %2").arg(where, describe(control)));
    }
    auto* close = dialog->findChild<QPushButton*>(QStringLiteral("veltDialogClose"));
    if (close && !reached.contains(close))
        problems.append(QStringLiteral("%1: Tab never reaches the close button").arg(where));
    return problems;
}

// Shows a tab page, and the pages of outer tab widgets that hold it.
void showTab(QWidget* dialog, QTabWidget* tabs, int index)
{
    for (QWidget* w = tabs; w && w != dialog; w = w->parentWidget()) {
        QWidget* stack = w->parentWidget();
        if (auto* outer = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr)
            outer->setCurrentWidget(w);
    }
    tabs->setCurrentIndex(index);
    QTest::qWait(50);
}

} // namespace

class TestDialogFocus : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window; // the dialogs' parent

private Q_SLOTS:
    void initTestCase()
    {
        QSettings settings;
        settings.setValue(QStringLiteral("ui/reduceMotion"), true);
        // Release checks stay on this machine: a closed loopback port.
        settings.setValue(QStringLiteral("firmware/releaseBaseUrl"), QStringLiteral("http://127.0.0.1:9/"));
        settings.setValue(QStringLiteral("map/tileBaseUrl"), QStringLiteral("http://127.0.0.1:9/"));
        velt::applyTheme(*qApp);
    }

    void cleanupTestCase() { window.reset(); }

    // Each dialog of the picture run, opened as the program opens it: the
    // focus is inside at once, and on each page of its tab widgets Tab
    // reaches every control, each stop showing that it has the focus.
    void everyDialogWorksByKeyboard_data() { velt::test::addSnapshotDialogRows(); }

    void everyDialogWorksByKeyboard()
    {
        QFETCH(int, row);
        if (!window) {
            window = std::make_unique<MainWindow>();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        }
        const quorvex::SnapshotContext context {
            window.get(), window->findChild<quorvex::QuorvexController*>()};
        const std::unique_ptr<QWidget> dialog(quorvex::snapshotDialogs()[row].make(context));
        QVERIFY(qobject_cast<QDialog*>(dialog.get()));
        static_cast<QDialog*>(dialog.get())->open();
        QVERIFY(QTest::qWaitFor([&dialog] { return QApplication::activeWindow() == dialog.get(); }));
        QTest::qWait(30);
        QWidget* first = QApplication::focusWidget();
        QVERIFY2(first && dialog->isAncestorOf(first),
            qPrintable(first ? QStringLiteral("focus on ") + describe(first) : QStringLiteral("no focus")));

        // As opened, then every other page of its tab widgets.
        QStringList problems = keyboardProblems(dialog.get(), QStringLiteral("as opened"));
        for (QTabWidget* tabs : dialog->findChildren<QTabWidget*>()) {
            const int opened = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i) {
                if (i == opened)
                    continue;
                showTab(dialog.get(), tabs, i);
                problems += keyboardProblems(dialog.get(), QStringLiteral("on %1").arg(tabs->tabText(i)));
            }
            showTab(dialog.get(), tabs, opened);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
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

// On the smallest screen the window is made for (VELT_FIT_SCREEN), where
// the most dialogs scroll.
int main(int argc, char* argv[])
{
    return velt::test::runOnFitScreen<TestDialogFocus>(argc, argv);
}
#include "tst_dialogfocus.moc"
