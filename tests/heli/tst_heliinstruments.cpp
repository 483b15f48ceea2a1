// The helicopter page's control gauge and the curves dialog's preview: what
// they draw and when they repaint.

#include "support/testmain.h"

#include "heli/curvepreviewwidget.h"
#include "heli/helicontrolgaugewidget.h"
#include "helirig.h"
#include "support/widgetprobes.h"
#include "veltui/tokens.h"

using quorvex::CurvePreviewWidget;
using quorvex::HeliControlGaugeWidget;
using velt::test::flushPaints;
using velt::test::PaintCounter;
using velt::test::paintedAlone;

namespace {

using Setter = void (HeliControlGaugeWidget::*)(float);

Setter setterFor(const QString& name)
{
    if (name == QLatin1String("roll"))
        return &HeliControlGaugeWidget::setRoll;
    if (name == QLatin1String("pitch"))
        return &HeliControlGaugeWidget::setPitch;
    if (name == QLatin1String("yaw"))
        return &HeliControlGaugeWidget::setYaw;
    return &HeliControlGaugeWidget::setCollective;
}

bool isColor(const QImage& image, QPointF at, const QColor& color)
{
    return image.pixelColor(at.toPoint()).rgb() == color.rgb();
}

// Whether anything in `area` is drawn in `color` (text edges blend, its
// strokes do not).
bool drawsIn(const QImage& image, const QRectF& area, const QColor& color)
{
    const QRect pixels = area.toRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (isColor(image, QPointF(x, y), color))
                return true;
        }
    }
    return false;
}

} // namespace

class TestHeliInstruments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Control gauge ----------------------------------------------------------------

    // The preview feeds the gauge 60 times a second: a value that does not
    // change, also after clamping, must not repaint it.
    void gaugeRepaintsOnlyOnAChange_data()
    {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<float>("first");
        QTest::addColumn<float>("again");
        QTest::addColumn<float>("stored");
        QTest::newRow("roll, same value") << "roll" << 0.25f << 0.25f << 0.25f;
        QTest::newRow("pitch beyond full") << "pitch" << -1.0f << -3.0f << -1.0f;
        QTest::newRow("yaw beyond full") << "yaw" << 1.0f << 1.5f << 1.0f;
        QTest::newRow("collective below zero") << "collective" << 0.0001f << 0.0001f << 0.0001f;
        QTest::newRow("collective above one") << "collective" << 1.0f << 7.0f << 1.0f;
    }

    void gaugeRepaintsOnlyOnAChange()
    {
        QFETCH(QString, setter);
        QFETCH(float, first);
        QFETCH(float, again);
        QFETCH(float, stored);
        velt::test::ShownHost host(QSize(420, 240));
        auto* gauge = new HeliControlGaugeWidget(&host.host);
        gauge->setGeometry(0, 0, 400, 210);
        gauge->show();
        flushPaints();
        PaintCounter paints(gauge);
        const Setter set = setterFor(setter);

        (gauge->*set)(first);
        flushPaints();
        QCOMPARE(paints.count, 1);
        (gauge->*set)(again);
        flushPaints();
        QCOMPARE(paints.count, 1);
        const float values[] = {gauge->roll(), gauge->pitch(), gauge->yaw(), gauge->collective()};
        const int slot = QStringList {"roll", "pitch", "yaw", "collective"}.indexOf(setter);
        QCOMPARE(values[slot], stored);
    }

    void gaugeCaption_data()
    {
        QTest::addColumn<float>("roll");
        QTest::addColumn<float>("pitch");
        QTest::addColumn<QString>("caption");
        QTest::newRow("centred") << 0.0f << 0.0f << QStringLiteral("Cyclic · roll 0° · pitch 0°");
        QTest::newRow("full right, full back")
            << 1.0f << -1.0f << QStringLiteral("Cyclic · roll 180° · pitch -180°");
        QTest::newRow("beyond full is full")
            << -4.0f << 2.0f << QStringLiteral("Cyclic · roll -180° · pitch 180°");
        // 0.25 × 180 = 45 exactly; 0.0025 × 180 = 0.45 rounds to 0.
        QTest::newRow("rounded") << 0.25f << 0.0025f << QStringLiteral("Cyclic · roll 45° · pitch 0°");
    }

    void gaugeCaption()
    {
        QFETCH(float, roll);
        QFETCH(float, pitch);
        QFETCH(QString, caption);
        HeliControlGaugeWidget gauge;
        gauge.setRoll(roll);
        gauge.setPitch(pitch);
        QCOMPARE(gauge.caption(), caption);
    }

    // Where the stick dot lands: a diagonal stays on the unit circle, the
    // field sits at the left of a narrow gauge and centred in a wide one.
    void gaugeDrawsTheStickDot_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<float>("roll");
        QTest::addColumn<float>("pitch");
        QTest::addColumn<QPointF>("dot");
        QTest::addColumn<QPointF>("empty");
        const double d = 75.0 / std::sqrt(2.0);
        QTest::newRow("narrow: field at the left")
            << 300 << 0.0f << 0.0f << QPointF(90, 90) << QPointF(165, 90);
        QTest::newRow("wide: field centred") << 576 << 0.0f << 0.0f << QPointF(190, 90) << QPointF(90, 90);
        QTest::newRow("full right") << 376 << 1.0f << 0.0f << QPointF(165, 90) << QPointF(90, 90);
        QTest::newRow("forward moves up") << 376 << 0.0f << 1.0f << QPointF(90, 15) << QPointF(90, 165);
        QTest::newRow("diagonal on the circle, not the corner")
            << 376 << 1.0f << 1.0f << QPointF(90 + d, 90 - d) << QPointF(163, 17);
    }

    void gaugeDrawsTheStickDot()
    {
        QFETCH(int, width);
        QFETCH(float, roll);
        QFETCH(float, pitch);
        QFETCH(QPointF, dot);
        QFETCH(QPointF, empty);
        HeliControlGaugeWidget gauge;
        gauge.resize(width, 210);
        gauge.setRoll(roll);
        gauge.setPitch(pitch);
        const QImage image = paintedAlone(gauge);
        QVERIFY(isColor(image, dot, velt::tokens::inverse));
        QVERIFY(!isColor(image, empty, velt::tokens::inverse));
    }

    void gaugeFillsTheCollective_data()
    {
        QTest::addColumn<float>("collective");
        QTest::addColumn<bool>("bottomFilled");
        QTest::addColumn<bool>("topFilled");
        QTest::newRow("down: no fill") << 0.0f << false << false;
        QTest::newRow("0.2 % is under half a pixel: no fill") << 0.002f << false << false;
        QTest::newRow("a tenth") << 0.1f << true << false;
        QTest::newRow("full: the whole track") << 1.0f << true << true;
    }

    void gaugeFillsTheCollective()
    {
        QFETCH(float, collective);
        QFETCH(bool, bottomFilled);
        QFETCH(bool, topFilled);
        HeliControlGaugeWidget gauge;
        gauge.resize(376, 210);
        gauge.setCollective(collective);
        const QImage image = paintedAlone(gauge);
        // The track is 14 px wide at x = 208 and runs from y = 0 to 180; its
        // round ends are 7 px high.
        QCOMPARE(isColor(image, QPointF(215, 172), velt::tokens::inverse), bottomFilled);
        QCOMPARE(isColor(image, QPointF(215, 8), velt::tokens::inverse), topFilled);
    }

    // While the lever or the pedals wait to count again, the read-out each
    // drives says what the pilot has to do, under its value; telling the
    // gauge what it already shows repaints nothing.
    void gaugeNotesAWaitingInput_data()
    {
        QTest::addColumn<bool>("lever");
        QTest::addColumn<bool>("pedals");
        QTest::newRow("nothing waits") << false << false;
        QTest::newRow("the lever") << true << false;
        QTest::newRow("the pedals") << false << true;
        QTest::newRow("both") << true << true;
    }

    void gaugeNotesAWaitingInput()
    {
        QFETCH(bool, lever);
        QFETCH(bool, pedals);
        velt::test::ShownHost host(QSize(580, 240));
        auto* gauge = new HeliControlGaugeWidget(&host.host);
        gauge->setGeometry(0, 0, 560, 210);
        gauge->show();
        flushPaints();
        PaintCounter paints(gauge);

        gauge->setLeverWaiting(lever);
        gauge->setPedalsWaiting(pedals);
        flushPaints();
        const int painted = paints.count;
        QCOMPARE(painted, lever || pedals ? 1 : 0);
        gauge->setLeverWaiting(lever);
        gauge->setPedalsWaiting(pedals);
        flushPaints();
        QCOMPARE(paints.count, painted);
        QCOMPARE(gauge->collectiveNote(), lever ? QStringLiteral("lever to idle") : QString());
        QCOMPARE(
            gauge->yawNote(), pedals ? QStringLiteral("bring the pedals through the centre") : QString());

        // Under the collective's value (y 38 .. 74) and the yaw's (118 .. 154).
        const double x = gauge->collectiveTrack().right() + 24;
        const QImage image = paintedAlone(*gauge);
        QCOMPARE(drawsIn(image, QRectF(x, 74, 200, 26), velt::tokens::warningInk), lever);
        QCOMPARE(drawsIn(image, QRectF(x, 154, 200, 56), velt::tokens::warningInk), pedals);

        gauge->setLeverWaiting(false);
        gauge->setPedalsWaiting(false);
        QCOMPARE(gauge->collectiveNote(), QString());
        QCOMPARE(gauge->yawNote(), QString());
    }

    // Curve preview ------------------------------------------------------------------

    // Outputs outside 0 .. 1 are drawn on the plot's edge; the curve passes
    // through every point.
    void previewDrawsPointsOnTheEdge_data()
    {
        QTest::addColumn<float>("middle");
        QTest::addColumn<QPointF>("dot");
        // The plot is inset by 6 px in a 200 × 130 widget: x 6 .. 194, y 6 .. 124.
        QTest::newRow("above the top") << 1.3f << QPointF(100, 7);
        QTest::newRow("below the bottom") << -0.2f << QPointF(100, 123);
        QTest::newRow("inside") << 0.5f << QPointF(100, 65);
    }

    void previewDrawsPointsOnTheEdge()
    {
        QFETCH(float, middle);
        QFETCH(QPointF, dot);
        CurvePreviewWidget preview;
        preview.resize(200, 130);
        preview.setPoints({0.0f, 0.25f, middle, 0.75f, 1.0f});
        const QImage image = paintedAlone(preview);
        QVERIFY(isColor(image, dot, velt::tokens::ink));
        // The stored value is not changed by drawing it.
        QCOMPARE(preview.points()[2], middle);
        // Nothing at the other places the point could have been drawn.
        for (const QPointF& other : {QPointF(100, 7), QPointF(100, 123), QPointF(100, 65)}) {
            if (other != dot)
                QVERIFY(!isColor(image, other, velt::tokens::ink));
        }
    }
};

VELT_TEST_MAIN(TestHeliInstruments)
#include "tst_heliinstruments.moc"
