/*
 * Tests a driving dashboard from its speed formula up to its pixels and saved settings. The
 * formula and the layout are called without a widget, so their numbers can be checked by hand. The
 * drawing tests stop the widget's timer, tick it themselves and compare colours in a grabbed
 * picture at places taken from that same layout; a ControllerRig supplies pedal and limiter state.
 * Dialogs opened from the dashboard are answered by a callback queued beforehand. Settings pass
 * through QSettings, which the tests share, so its dashboard group is emptied before each one.
 */
#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "support/controllerrig.h"
#include "views/dashboardsettings.h"
#include "views/dashboardsettingsdialog.h"
#include "views/dashboardwidget.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <cmath>
#include <functional>

using quorvex::DashboardSettings;
using quorvex::DashboardSettingsDialog;
using quorvex::DashboardWidget;
using velt::test::ControllerRig;

namespace {

// Has to be called before the action that opens the dialog. That action blocks in the dialog's own
// event loop, and the zero timer fires there, with the dialog as the active modal widget. With no
// dialog up the callback gets null, which the callers' QVERIFY(dialog) catches.
void whenModal(std::function<void(QWidget*)> answer)
{
    QTimer::singleShot(0, qApp, [answer] { answer(QApplication::activeModalWidget()); });
}

// Invoked by name, so the dashboard must keep an invokable method called tick. From the widget's
// own thread the call runs directly, so the speed is up to date on return. One tick is one step of
// the model.
void tick(DashboardWidget& dash, int times = 1)
{
    for (int i = 0; i < times; ++i)
        QMetaObject::invokeMethod(&dash, "tick");
}

// The dashboard's own timer stopped: the test ticks it.
void holdClock(DashboardWidget& dash)
{
    for (QTimer* timer : dash.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        timer->stop();
}

DashboardSettings settingsOf(int top, int accel, int decel)
{
    DashboardSettings s;
    s.topSpeedKmh = top;
    s.accel = accel;
    s.decel = decel;
    return s;
}

// Sum of the three channel differences, from 0 to 765, with alpha left out.
int distance(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

} // namespace

// The full-screen dashboard: its simulated car, its drawing and its keys;
// the settings record and dialog.
class TestDashboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() before each test function and each data row, so a value stored by one
    // test does not become the next one's starting setting.
    void init() { QSettings().remove(QStringLiteral("dashboard")); }

    // One 16 ms step of the simulated car.
    void model_data()
    {
        QTest::addColumn<float>("speed");
        QTest::addColumn<float>("throttle");
        QTest::addColumn<float>("brake");
        QTest::addColumn<int>("top");
        QTest::addColumn<float>("next");
        // With accel 45 and decel 90 a step of 0.016 s gives 45 * 0.016 = 0.72 km/h for full
        // throttle and 90 * 0.016 = 1.44 for full brake. The push fades with speed: at 60 of 120
        // half is left, 0.36, so both pedals together end at 60 + 0.36 - 1.44 = 58.92. The result
        // is held between 0 and the top speed.
        QTest::newRow("full throttle from standstill") << 0.f << 1.f << 0.f << 120 << 0.72f;
        QTest::newRow("coasting") << 10.f << 0.f << 0.f << 120 << 10.f - 0.2592f;
        QTest::newRow("coasting stops at 0") << 0.1f << 0.f << 0.f << 120 << 0.f;
        QTest::newRow("half speed, half the push") << 60.f << 1.f << 0.f << 120 << 60.36f;
        QTest::newRow("throttle and brake together") << 60.f << 1.f << 1.f << 120 << 60.f + 0.36f - 1.44f;
        QTest::newRow("never above top speed") << 120.f << 1.f << 0.f << 120 << 120.f;
        QTest::newRow("top speed below 1 counts as 1") << 0.f << 1.f << 0.f << 0 << 0.72f;
        QTest::newRow("a lowered top speed clamps") << 100.f << 1.f << 0.f << 50 << 50.f;
    }

    void model()
    {
        QFETCH(float, speed);
        QFETCH(float, throttle);
        QFETCH(float, brake);
        QFETCH(int, top);
        QFETCH(float, next);
        const float got = DashboardWidget::nextSpeed(speed, throttle, brake, settingsOf(top, 45, 90));
        QVERIFY2(std::fabs(got - next) < 1e-4f, qPrintable(QString::number(got, 'f', 6)));
    }

    // Held full throttle nears the top speed and never passes it.
    void approachesTopSpeed()
    {
        const DashboardSettings s = settingsOf(120, 45, 90);
        float v = 0.f;
        // The gap to 120 shrinks by 0.72 / 120 = 0.6 % a step, so it is under 1 km/h after about
        // 800 steps. The rest of the 5000 check that float rounding does not carry the speed over
        // the top.
        for (int i = 0; i < 5000; ++i) {
            v = DashboardWidget::nextSpeed(v, 1.f, 0.f, s);
            QVERIFY(v <= 120.f);
        }
        QVERIFY(v > 119.f);
    }

    void geometryAtMinimumSize()
    {
        const DashboardWidget::Geometry g = DashboardWidget::geometry(640, 360);
        auto near = [](qreal a, qreal b) { return std::fabs(a - b) < 0.01; };
        QVERIFY(near(g.shiftLights.left(), 185.6) && near(g.shiftLights.right(), 454.4));
        QVERIFY(near(g.shiftLights.top(), 18) && near(g.shiftLights.bottom(), 36));
        // 96 + 448 + 96 = 640, so the pedals are centred. They end at 277.2 + 64.8 = 342, which
        // leaves 18 px below them, as much as the lights have above.
        QVERIFY(near(g.pedals.left(), 96) && near(g.pedals.top(), 277.2));
        QVERIFY(near(g.pedals.width(), 448) && near(g.pedals.height(), 64.8));
        QVERIFY(near(g.gaugeRadius, 109.8));
        QVERIFY(near(g.gaugeCentre.x(), 320) && near(g.gaugeCentre.y(), 174.168));
        QVERIFY(near(g.pitLimiter.top(), g.gear.bottom() + 10));
    }

    // "PIT LIMITER" is written on its plate whatever the window's shape: the
    // label's colour fills a centred band across most of the plate, in both
    // states. It fits with room at both ends: no label-coloured pixel near
    // the idle plate's left and right edges (the text is clipped to the
    // plate, so a label too wide shows cut at both edges). The lit plate's
    // dark letters match the window around it, so only the idle plate
    // shows what spills.
    void pitLabelStaysOnItsPlate_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("active");
        QTest::newRow("minimum") << QSize(640, 360) << false;
        QTest::newRow("1366x768") << QSize(1366, 768) << false;
        QTest::newRow("5:4") << QSize(1280, 1024) << false;
        QTest::newRow("4:3") << QSize(800, 600) << false;
        QTest::newRow("active, minimum") << QSize(640, 360) << true;
        QTest::newRow("active, 1920x1080") << QSize(1920, 1080) << true;
    }

    void pitLabelStaysOnItsPlate()
    {
        QFETCH(QSize, size);
        QFETCH(bool, active);
        ControllerRig rig;
        quorvex::AxisSettings settings = rig.controller().axisSettings();
        settings.pitLimiterEnabled = active;
        rig.controller().setAxisSettings(settings);
        DashboardWidget dash(&rig.controller(), nullptr);
        holdClock(dash);
        dash.resize(size);
        tick(dash);
        const QImage image = dash.grab().toImage();
        // The plate comes from the layout function for the same size, so no position is written
        // down here. Its coordinates match the picture only at a device pixel ratio of 1.
        // toAlignedRect() rounds outwards to whole pixels.
        const QRect plate = DashboardWidget::geometry(size.width(), size.height()).pitLimiter.toAlignedRect();
        const QColor label = active ? QColor(0x10, 0x15, 0x1d) : QColor(0x6b, 0x76, 0x86);
        auto isLabel = [&](int x, int y) {
            const QColor c = image.pixelColor(x, y);
            return std::abs(c.red() - label.red()) < 40 && std::abs(c.green() - label.green()) < 40
                && std::abs(c.blue() - label.blue()) < 40;
        };

        // Grows from a null rectangle to the box around every label-coloured pixel found. The
        // search keeps 4 px off the plate's sides and 2 px off its top and bottom, so its rim is
        // not taken for letters.
        QRect letters;
        for (int y = plate.top() + 2; y <= plate.bottom() - 2; ++y) {
            for (int x = plate.left() + 4; x <= plate.right() - 4; ++x) {
                if (isLabel(x, y))
                    letters |= QRect(x, y, 1, 1);
            }
        }
        QVERIFY2(letters.width() >= plate.width() * 3 / 5 && letters.height() >= plate.height() / 5,
            qPrintable(QStringLiteral("letters %1x%2 on a %3x%4 plate")
                           .arg(letters.width())
                           .arg(letters.height())
                           .arg(plate.width())
                           .arg(plate.height())));
        const QPointF offCentre = QRectF(letters).center() - QRectF(plate).center();
        QVERIFY2(std::abs(offCentre.x()) <= 2 && std::abs(offCentre.y()) <= plate.height() / 6.0,
            qPrintable(
                QStringLiteral("%1, %2 off the plate's centre").arg(offCentre.x()).arg(offCentre.y())));

        if (active)
            return;
        int strays = 0;
        for (int y = plate.top(); y <= plate.bottom(); ++y) {
            // Covers the plate's rows from the window's left edge to 39 px past the plate, minus
            // the inner part measured above. That leaves the outer 4 columns at each end and the
            // space beside the plate.
            for (int x = 0; x < plate.right() + 40; ++x) {
                if (x >= plate.left() + 4 && x <= plate.right() - 4)
                    continue;
                if (isLabel(x, y))
                    ++strays;
            }
        }
        QCOMPARE(strays, 0);
    }

    // The pedals through the profile's calibration drive the car; the
    // shift lights and the gas bar show it.
    void pedalsDriveTheDisplay()
    {
        ControllerRig rig;
        const int pedals = rig.devices().plugPedals();
        QVERIFY(rig.controller().connectPedals(rig.deviceIndex(pedals)));
        QSettings().setValue(QStringLiteral("dashboard/topSpeedKmh"), 20);
        DashboardWidget dash(&rig.controller(), nullptr);
        holdClock(dash);
        dash.resize(640, 360);
        dash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dash));
        QCOMPARE(dash.settings().topSpeedKmh, 20);

        // Released pedals: nothing moves.
        tick(dash, 10);
        QCOMPARE(dash.speedKmh(), 0.f);

        // Throttle to the floor (the generic pedals read lZ, inverted).
        rig.devices().setRawAxis(pedals, 5, -1.0);
        // The test waits until the controller reports the new axis value; a tick before that could
        // still use the released pedals.
        QVERIFY(QTest::qWaitFor([&] { return rig.controller().throttle() > 0.99f; }, 2000));
        tick(dash);
        QVERIFY(std::fabs(dash.speedKmh() - 0.72f) < 1e-4f);
        // Each light stands for 20 / 15 = 1.33 km/h, rounded, so eight are lit from 10 km/h on.
        // One tick adds at most 0.72 km/h, about half a light, so the loop cannot jump past eight.
        while (std::lround(dash.speedKmh() / 20.f * 15.f) < 8)
            tick(dash);
        const long lit = std::lround(dash.speedKmh() / 20.f * 15.f);
        QCOMPARE(lit, 8L);

        const QImage image = dash.grab().toImage();
        const DashboardWidget::Geometry g = DashboardWidget::geometry(640, 360);
        for (int i = 0; i < 15; ++i) {
            const QPoint at = DashboardWidget::shiftSegment(g.shiftLights, i).center().toPoint();
            const QColor want = i < lit ? QColor(0x39, 0xd3, 0x53) : QColor(0x1c, 0x22, 0x2c);
            QVERIFY2(distance(image.pixelColor(at), want) <= 6, qPrintable(QString::number(i)));
        }
        // The gas bar is full at its right end; the brake bar is empty.
        const qreal bh = 0.34 * g.pedals.height();
        // A bar is 0.34 of the pedal area's height, here 22.03 px, and the gas bar starts 0.52 of
        // that height down: y is 277.2 + 33.70 + 11.02 = 321.9, cut to 321. The point keeps 12 px
        // off the right end.
        const QPoint gasEnd(
            int(g.pedals.right() - 12), int(g.pedals.top() + bh + 0.18 * g.pedals.height() + bh / 2));
        QVERIFY(distance(image.pixelColor(gasEnd), QColor(0x39, 0xd3, 0x53)) < 60);
        const QPoint brakeEnd(int(g.pedals.right() - 12), int(g.pedals.top() + bh / 2));
        QVERIFY(distance(image.pixelColor(brakeEnd), QColor(0x16, 0x1b, 0x23)) <= 6);

        // Up to the top: every light on.
        tick(dash, 600);
        // The last light needs 14.5 / 15 of 20, about 19.33 km/h. The gap to the top shrinks by
        // 0.72 / 20 = 3.6 % a tick, so 600 ticks are ample.
        QVERIFY(dash.speedKmh() <= 20.f);
        const QImage full = dash.grab().toImage();
        const QPoint last = DashboardWidget::shiftSegment(g.shiftLights, 14).center().toPoint();
        QVERIFY(distance(full.pixelColor(last), QColor(0xff, 0x3b, 0x3b)) <= 6);

        // Off the throttle it rolls to a stop.
        rig.devices().setRawAxis(pedals, 5, 1.0);
        QVERIFY(QTest::qWaitFor([&] { return rig.controller().throttle() < -0.99f; }, 2000));
        // Coasting loses 0.2592 km/h a tick, so 20 km/h is gone after 78 ticks; the others show
        // that the speed stays at 0.
        tick(dash, 200);
        QCOMPARE(dash.speedKmh(), 0.f);
    }

    // Escape and the close button close it, also after the settings dialog.
    void closing()
    {
        // Made with new because WA_DeleteOnClose has the widget delete itself. The QPointer turns
        // null then, which is how the test sees that it closed.
        QPointer<DashboardWidget> dash = new DashboardWidget(nullptr, nullptr);
        dash->setAttribute(Qt::WA_DeleteOnClose);
        dash->show();
        QVERIFY(QTest::qWaitForWindowExposed(dash));
        dash->activateWindow();
        dash->setFocus();
        whenModal([](QWidget* w) {
            auto* dialog = qobject_cast<DashboardSettingsDialog*>(w);
            QVERIFY(dialog);
            dialog->reject();
        });
        dash->findChild<QPushButton*>(QStringLiteral("dashboardSettingsButton"))->click();
        // The click returns only after the queued callback has rejected the dialog. By then the
        // focus must be back on the dashboard, or a typed Escape would go to another widget.
        QCOMPARE(dash->window()->focusWidget(), dash.data());
        QTest::keyClick(dash, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return dash.isNull(); }, 2000));

        QPointer<DashboardWidget> other = new DashboardWidget(nullptr, nullptr);
        other->setAttribute(Qt::WA_DeleteOnClose);
        other->show();
        other->findChild<QPushButton*>(QStringLiteral("dashboardCloseButton"))->click();
        QVERIFY(QTest::qWaitFor([&] { return other.isNull(); }, 2000));
    }

    // Saved settings reach the open dashboard at once.
    void settingsApplyToTheDashboard()
    {
        DashboardWidget dash(nullptr, nullptr);
        holdClock(dash);
        whenModal([](QWidget* w) {
            auto* dialog = qobject_cast<DashboardSettingsDialog*>(w);
            QVERIFY(dialog);
            dialog->findChild<QComboBox*>(QStringLiteral("unitList"))->setCurrentIndex(1);
            dialog->findChild<QSlider*>(QStringLiteral("accelSlider"))->setValue(100);
            dialog->findChild<QPushButton*>(QStringLiteral("ok"))->click();
        });
        // Blocks until the callback has pressed ok, so the checks below see the dashboard after
        // the dialog has closed.
        QMetaObject::invokeMethod(&dash, "openSettings");
        QVERIFY(dash.settings().useMph);
        QCOMPARE(dash.settings().accel, 100);
        QCOMPARE(dash.settings().topSpeedKmh, 121); // 120 km/h shown as 75 mph, stored back
    }

    void settingsDefaults()
    {
        DashboardSettings s;
        s.load();
        QCOMPARE(s.useMph, false);
        QCOMPARE(s.topSpeedKmh, 120);
        QCOMPARE(s.accel, 45);
        QCOMPARE(s.decel, 90);
    }

    // Units: the box shows the top speed in the chosen unit, whole numbers
    // rounded each way.
    void settingsUnits()
    {
        DashboardSettings s;
        s.useMph = true;
        DashboardSettingsDialog mph(s, nullptr);
        auto* box = mph.findChild<QSpinBox*>(QStringLiteral("topSpeedBox"));
        // 120 / 1.609344 = 74.56 shows as 75, and saving turns 75 into 120.70, so 121. The stored
        // number is in km/h whichever unit is shown.
        QCOMPARE(box->value(), 75);
        QCOMPARE(mph.findChild<QLabel*>(QStringLiteral("unitLabel"))->text(), QStringLiteral("mph"));
        mph.findChild<QPushButton*>(QStringLiteral("ok"))->click();
        QCOMPARE(mph.result(), int(QDialog::Accepted));
        QCOMPARE(mph.settings().topSpeedKmh, 121);
        QCOMPARE(QSettings().value(QStringLiteral("dashboard/topSpeedKmh")).toInt(), 121);
        QCOMPARE(QSettings().value(QStringLiteral("dashboard/useMph")).toBool(), true);

        // There and back before saving drifts by one.
        DashboardSettingsDialog kmh(DashboardSettings(), nullptr);
        // This dialog starts from the record's built-in defaults, not from the 121 and mph just
        // saved, so it opens in km/h at 120.
        auto* units = kmh.findChild<QComboBox*>(QStringLiteral("unitList"));
        box = kmh.findChild<QSpinBox*>(QStringLiteral("topSpeedBox"));
        units->setCurrentIndex(1);
        QCOMPARE(box->value(), 75);
        units->setCurrentIndex(0);
        QCOMPARE(box->value(), 121);
        QCOMPARE(kmh.findChild<QLabel*>(QStringLiteral("unitLabel"))->text(), QStringLiteral("km/h"));

        // The box's limits hold in the shown unit.
        units->setCurrentIndex(1);
        box->setValue(999);
        kmh.findChild<QPushButton*>(QStringLiteral("ok"))->click();
        // 999 * 1.609344 = 1607.7. The limit applies to the number in the box, so the stored km/h
        // value can be higher than 999.
        QCOMPARE(kmh.settings().topSpeedKmh, 1608);
    }

    // Cancel writes nothing; stored values out of range clamp the sliders,
    // whose labels still show the stored number.
    void settingsCancelAndRanges()
    {
        QSettings().setValue(QStringLiteral("dashboard/accel"), 200);
        QSettings().setValue(QStringLiteral("dashboard/decel"), 2);
        DashboardSettings s;
        s.load();
        // Loading hands on the stored number unchanged; it is the dialog's sliders that hold it to
        // a range.
        QCOMPARE(s.accel, 200);
        DashboardSettingsDialog dialog(s, nullptr);
        QCOMPARE(dialog.findChild<QSlider*>(QStringLiteral("accelSlider"))->value(), 150);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("accelValue"))->text(), QStringLiteral("200"));
        QCOMPARE(dialog.findChild<QSlider*>(QStringLiteral("decelSlider"))->value(), 5);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("decelValue"))->text(), QStringLiteral("2"));
        dialog.findChild<QSpinBox*>(QStringLiteral("topSpeedBox"))->setValue(300);
        dialog.findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The group was emptied before the test and only accel and decel were written since, so
        // this key could only have come from the cancelled dialog.
        QVERIFY(!QSettings().contains(QStringLiteral("dashboard/topSpeedKmh")));
        QCOMPARE(QSettings().value(QStringLiteral("dashboard/accel")).toInt(), 200);

        // The same record, saved with nothing touched: ok writes what the sliders hold, so 200
        // becomes 150 and 2 becomes 5.
        DashboardSettingsDialog saved(s, nullptr);
        saved.findChild<QPushButton*>(QStringLiteral("ok"))->click();
        QCOMPARE(QSettings().value(QStringLiteral("dashboard/accel")).toInt(), 150);
        QCOMPARE(QSettings().value(QStringLiteral("dashboard/decel")).toInt(), 5);
    }
};

// A Q_OBJECT class defined in a .cpp file needs moc's output included after it, since that output
// refers to the full class.
VELT_TEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
