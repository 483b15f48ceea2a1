#include "support/testmain.h"

#include "carwindow.h"

#include "app/windowtiming.h"

#include "app/steeringgaugewidget.h"
#include "veltui/meter.h"
#include "veltui/toast.h"

#include <QLabel>
#include <QPaintEvent>
#include <QSignalSpy>

using quorvex::QuorvexController;
using velt::test::CarWindow;

namespace {

// Every paint and relayout in one window, with the painted areas in the
// window's coordinates.
class WindowEvents : public QObject {
public:
    explicit WindowEvents(QWidget* window) : window(window) { qApp->installEventFilter(this); }
    ~WindowEvents() override { qApp->removeEventFilter(this); }

    void clear()
    {
        painted.clear();
        paints = 0;
        layouts = 0;
    }

    int paints = 0;
    int layouts = 0;
    QList<QRegion> painted;
    QStringList paintedNames;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint && event->type() != QEvent::LayoutRequest)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window)
            return false;
        if (event->type() == QEvent::LayoutRequest) {
            ++layouts;
            return false;
        }
        ++paints;
        const QPoint offset = widget->mapTo(window, QPoint(0, 0));
        painted.append(static_cast<QPaintEvent*>(event)->region().translated(offset));
        paintedNames.append(
            QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName());
        return false;
    }

private:
    QWidget* window;
};

QRegion inWindow(const QWidget* widget, const QWidget* window)
{
    return QRegion(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
}

} // namespace

// What the window repaints: nothing while idle, and for a changed live value
// only the widgets that show it, without laying the page out again.
class TestWindowPaint : public QObject {
    Q_OBJECT

    // The window on the car page with its devices connected, settled: the
    // toasts of the connections gone and the first readings shown.
    static bool settle(CarWindow& w)
    {
        w.window->resize(1440, 900);
        w.window->show();
        if (!QTest::qWaitForWindowExposed(w.window.get()) || !w.connectAll())
            return false;
        QSignalSpy polls(w.controller, &QuorvexController::inputChanged);
        if (!QTest::qWaitFor([&] { return polls.count() >= 5; }))
            return false;
        hideToasts(w);
        QCoreApplication::sendPostedEvents();
        QTest::qWait(100);
        return true;
    }

    // The toasts of the connections would fade out during a measurement.
    static void hideToasts(CarWindow& w)
    {
        for (QWidget* widget : w.window->findChildren<QWidget*>()) {
            if (dynamic_cast<velt::Toast*>(widget))
                widget->hide();
        }
    }

    // Waits for this many more input-monitor ticks, long enough for the
    // window to have shown what they read.
    static bool waitTicks(CarWindow& w, int ticks)
    {
        QSignalSpy polls(w.controller, &QuorvexController::inputChanged);
        const bool ok = QTest::qWaitFor([&] { return polls.count() >= ticks; });
        QTest::qWait(2 * quorvex::WindowTiming::current().liveRefreshMs);
        return ok;
    }

    static QString describe(const WindowEvents& events)
    {
        return events.paintedNames.join(QStringLiteral(", "));
    }

private Q_SLOTS:
    void idleWindowPaintsNothing()
    {
        CarWindow w;
        QVERIFY(settle(w));
        WindowEvents events(w.window.get());
        // The devices are read every tick, at rest.
        QVERIFY(waitTicks(w, 20));
        QVERIFY2(events.paints == 0, qPrintable(describe(events)));
        QCOMPARE(events.layouts, 0);
    }

    void pedalRepaintsOnlyItsMeterAndValue()
    {
        CarWindow w;
        QVERIFY(settle(w));
        auto* value = w.get<QLabel>(QStringLiteral("throttleValue"));
        const QRegion allowed = inWindow(w.get<velt::Meter>(QStringLiteral("throttleMeter")), w.window.get())
            + inWindow(value, w.window.get());
        WindowEvents events(w.window.get());
        for (const double travel : {0.3, 0.7, 1.0, 0.0}) {
            const QString before = value->text();
            w.setPedal(1, travel);
            QTRY_VERIFY(value->text() != before);
        }
        QVERIFY(waitTicks(w, 3));
        QVERIFY(events.paints > 0);
        for (const QRegion& region : std::as_const(events.painted))
            QVERIFY2(region.subtracted(allowed).isEmpty(), qPrintable(describe(events)));
        QCOMPARE(events.layouts, 0);
    }

    // Transmitting with the wheel turning: the gauge and the channels move
    // and nothing else is repainted or laid out.
    void transmittingRepaintsOnlyLiveWidgets()
    {
        CarWindow w;
        QVERIFY(settle(w));
        w.controller->start();
        QVERIFY(w.controller->isRunning());
        QVERIFY(waitTicks(w, 5));
        hideToasts(w);
        QVERIFY(waitTicks(w, 2));

        QRegion allowed =
            inWindow(w.get<quorvex::SteeringGaugeWidget>(QStringLiteral("steeringGauge")), w.window.get());
        for (int channel = 1; channel <= 16; ++channel)
            allowed += inWindow(w.get(QStringLiteral("channelCell%1").arg(channel)), w.window.get());
        WindowEvents events(w.window.get());
        for (const double position : {0.3, -0.6, 0.9}) {
            w.rig.devices().setRawAxis(w.wheel, 0, position);
            QVERIFY(waitTicks(w, 3));
        }
        QVERIFY(events.paints > 0);
        for (const QRegion& region : std::as_const(events.painted))
            QVERIFY2(region.subtracted(allowed).isEmpty(), qPrintable(describe(events)));
        QCOMPARE(events.layouts, 0);
        w.controller->stop();
    }
};

VELT_TEST_MAIN(TestWindowPaint)
#include "tst_windowpaint.moc"
