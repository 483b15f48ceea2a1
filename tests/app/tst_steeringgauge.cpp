#include "support/testmain.h"

#include "app/steeringgaugewidget.h"
#include "support/widgetprobes.h"
#include "veltui/theme.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using quorvex::SteeringGaugeWidget;

namespace {

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24
        && std::abs(a.blue() - b.blue()) <= 24 && a.alpha() > 200;
}

// The pixel on the middle of the ring at an angle in degrees clockwise from
// 12 o'clock.
QColor ringPixel(const QImage& image, double degrees)
{
    const double s = std::min(image.width(), image.height());
    const double radius = (s - s * 8.0 / 140.0) / 2.0;
    const double a = degrees * M_PI / 180.0;
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    const QPoint p(int(std::floor(centre.x() + radius * std::sin(a))),
        int(std::floor(centre.y() - radius * std::cos(a))));
    return image.pixelColor(p);
}

} // namespace

class TestSteeringGauge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void values_data()
    {
        QTest::addColumn<float>("input");
        QTest::addColumn<float>("stored");
        QTest::addColumn<QString>("text");

        QTest::newRow("half right") << 0.5f << 0.5f << QStringLiteral("90°");
        QTest::newRow("quarter left") << -0.25f << -0.25f << QStringLiteral("-45°");
        QTest::newRow("beyond right lock") << 1.7f << 1.0f << QStringLiteral("180°");
        QTest::newRow("beyond left lock") << -3.0f << -1.0f << QStringLiteral("-180°");
        QTest::newRow("tiny right") << 0.001f << 0.001f << QStringLiteral("0°");
        QTest::newRow("tiny left, toward zero") << -0.0019f << -0.0019f << QStringLiteral("0°");
    }

    void values()
    {
        QFETCH(float, input);
        QFETCH(float, stored);
        QFETCH(QString, text);

        SteeringGaugeWidget gauge;
        gauge.setValue(input);
        QCOMPARE(gauge.value(), stored);
        QCOMPARE(gauge.angleText(), text);
        QCOMPARE(gauge.label(), QStringLiteral("Steering"));
    }

    // Where the accent arc lies on the ring, sampled at angles clockwise from
    // 12 o'clock.
    void arc_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<float>("value");
        QTest::addColumn<QList<double>>("accentAt");
        QTest::addColumn<QList<double>>("trackAt");

        QTest::newRow("right to 3 o'clock")
            << QSize(140, 140) << 0.5f << QList<double> {20, 45, 80} << QList<double> {110, 180, 315};
        QTest::newRow("left to half past 10")
            << QSize(140, 140) << -0.25f << QList<double> {-10, -35} << QList<double> {-60, 45, 180};
        QTest::newRow("full right lock")
            << QSize(140, 140) << 1.0f << QList<double> {30, 90, 150} << QList<double> {-30, -90, -150};
        QTest::newRow("no arc near zero")
            << QSize(140, 140) << 0.001f << QList<double> {} << QList<double> {0, 5, -5, 90};
        QTest::newRow("wide widget scales with its height")
            << QSize(300, 200) << 0.5f << QList<double> {45} << QList<double> {135, 270};
    }

    void arc()
    {
        QFETCH(QSize, size);
        QFETCH(float, value);
        QFETCH(QList<double>, accentAt);
        QFETCH(QList<double>, trackAt);

        SteeringGaugeWidget gauge;
        gauge.resize(size);
        gauge.setValue(value);
        const QImage image = velt::test::paintedAlone(gauge);
        for (double degrees : accentAt) {
            QVERIFY2(near(ringPixel(image, degrees), velt::tokens::accent),
                qPrintable(QStringLiteral("no arc at %1°").arg(degrees)));
        }
        for (double degrees : trackAt) {
            QVERIFY2(near(ringPixel(image, degrees), velt::tokens::hairline),
                qPrintable(QStringLiteral("not the bare ring at %1°").arg(degrees)));
        }
    }

    // The gauge keeps its ring and caption in a picture and draws the angle
    // a character at a time; what it shows must still be the gauge drawn
    // the plain way, the angle's text centred where it always was.
    void sameAsDrawnPlainly_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<float>("value");
        QTest::newRow("straight") << QSize(140, 140) << 0.0f;
        QTest::newRow("left") << QSize(140, 140) << -0.25f;
        QTest::newRow("full left lock") << QSize(140, 140) << -1.0f;
        QTest::newRow("right, wide") << QSize(300, 200) << 0.61f;
    }

    void sameAsDrawnPlainly()
    {
        QFETCH(QSize, size);
        QFETCH(float, value);
        SteeringGaugeWidget gauge;
        gauge.resize(size);
        gauge.setValue(0.9f);
        velt::test::paintedAlone(gauge);
        gauge.setValue(value);
        const QImage image = velt::test::paintedAlone(gauge);

        QImage plain(size, QImage::Format_ARGB32_Premultiplied);
        plain.fill(Qt::transparent);
        {
            const double s = std::min(size.width(), size.height());
            const double stroke = s * 8.0 / 140.0;
            const QPointF centre = QRectF(QPointF(0, 0), QSizeF(size)).center();
            const QRectF ring(
                centre.x() - (s - stroke) / 2.0, centre.y() - (s - stroke) / 2.0, s - stroke, s - stroke);
            QPainter p(&plain);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(velt::tokens::hairline, stroke, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            p.drawEllipse(ring);
            if (value != 0.0f) {
                p.setPen(QPen(velt::tokens::accent, stroke, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
                p.drawArc(ring, 90 * 16, int(-double(value) * 180.0 * 16.0));
            }
            QFont angleFont = velt::font(s * 30.0 / 140.0, 600);
            angleFont.setStyleStrategy(QFont::PreferAntialias);
            const int h = QFontMetrics(angleFont).height();
            const int cy = QRect(QPoint(0, 0), size).center().y();
            const QRectF angleRect(0, cy - h * 0.62, size.width(), h);
            p.setPen(velt::tokens::ink);
            p.setFont(angleFont);
            p.drawText(angleRect, Qt::AlignCenter, gauge.angleText());
            p.setPen(velt::tokens::ink3);
            p.setFont(velt::font(s * 12.0 / 140.0, 400));
            p.drawText(QRectF(0, angleRect.bottom() - 2, size.width(), s * 0.14),
                Qt::AlignHCenter | Qt::AlignTop, gauge.label());
        }
        int most = 0;
        QPoint where;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = image.pixel(x, y);
                const QRgb b = plain.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                if (d > most) {
                    most = d;
                    where = QPoint(x, y);
                }
            }
        }
        QVERIFY2(
            most <= 8, qPrintable(QStringLiteral("%1 at %2,%3").arg(most).arg(where.x()).arg(where.y())));
    }

    void repaintsOnlyOnChange()
    {
        velt::test::ShownHost host(QSize(200, 200));
        auto* gauge = new SteeringGaugeWidget(&host.host);
        gauge->resize(140, 140);
        gauge->show();
        QCoreApplication::processEvents();
        PaintCounter counter;
        gauge->installEventFilter(&counter);

        gauge->setValue(0.3f);
        QTRY_COMPARE(counter.paints, 1);
        gauge->setValue(0.3f);
        gauge->setValue(0.3f + 1e-7f);
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 1);
        gauge->setValue(-0.3f);
        QTRY_COMPARE(counter.paints, 2);
    }
};

VELT_TEST_MAIN(TestSteeringGauge)
#include "tst_steeringgauge.moc"
