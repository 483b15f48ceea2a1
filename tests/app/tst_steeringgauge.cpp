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

// A gauge of the given size at a value, painted after it showed another
// (whose arc and angle must not linger).
QImage shownAfterAnother(QSize size, float value)
{
    SteeringGaugeWidget gauge;
    gauge.resize(size);
    gauge.setValue(0.9f);
    velt::test::paintedAlone(gauge);
    gauge.setValue(value);
    return velt::test::paintedAlone(gauge);
}

// The pixels drawn in one colour: their bounding box and a mask over it.
struct Ink {
    QRect box;
    QImage mask; // the box's size; white where the colour is
};

Ink inkOf(const QImage& image, const QColor& colour)
{
    auto isInk = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.alpha() > 128 && std::abs(c.red() - colour.red()) <= 40
            && std::abs(c.green() - colour.green()) <= 40 && std::abs(c.blue() - colour.blue()) <= 40;
    };
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isInk(x, y))
                ink.box |= QRect(x, y, 1, 1);
        }
    }
    ink.mask = QImage(ink.box.size(), QImage::Format_Grayscale8);
    ink.mask.fill(0);
    for (int y = 0; y < ink.box.height(); ++y) {
        for (int x = 0; x < ink.box.width(); ++x) {
            if (isInk(ink.box.left() + x, ink.box.top() + y))
                ink.mask.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    return ink;
}

// Text set the plain way, centred on an image of the given size.
QImage plainText(QSize size, const QString& text, const QFont& font, const QColor& colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour);
    p.setFont(font);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
    return image;
}

// Share of the pixels of a (aligned at the boxes' corners) with no pixel of
// b within one pixel: what a person would read as a different stroke.
double unmatched(const Ink& a, const Ink& b)
{
    int count = 0;
    int alone = 0;
    for (int y = 0; y < a.mask.height(); ++y) {
        for (int x = 0; x < a.mask.width(); ++x) {
            if (qGray(a.mask.pixel(x, y)) == 0)
                continue;
            ++count;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const QPoint q(x + dx, y + dy);
                    found = b.mask.valid(q) && qGray(b.mask.pixel(q)) != 0;
                }
            }
            alone += found ? 0 : 1;
        }
    }
    return count ? double(alone) / count : 1.0;
}

// Two inks read as the same text: the same extent and the same strokes.
bool sameText(const Ink& shown, const Ink& plain)
{
    const double apart = std::max(unmatched(shown, plain), unmatched(plain, shown));
    return !shown.box.isEmpty() && std::abs(shown.box.width() - plain.box.width()) <= 2
        && std::abs(shown.box.height() - plain.box.height()) <= 2 && apart <= 0.03;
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

    // For known values the accent arc runs from 12 o'clock to the angle the
    // value stands for and no further: the rest of the ring is bare.
    void arcEndsAtTheAngle_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<float>("value");
        QTest::addColumn<double>("end"); // degrees clockwise from 12 o'clock

        QTest::newRow("straight") << QSize(140, 140) << 0.0f << 0.0;
        QTest::newRow("a tenth right") << QSize(140, 140) << 0.1f << 18.0;
        QTest::newRow("half right") << QSize(140, 140) << 0.5f << 90.0;
        QTest::newRow("quarter left") << QSize(140, 140) << -0.25f << -45.0;
        QTest::newRow("full left lock") << QSize(140, 140) << -1.0f << -180.0;
        QTest::newRow("right, wide") << QSize(300, 200) << 0.61f << 109.8;
    }

    void arcEndsAtTheAngle()
    {
        QFETCH(QSize, size);
        QFETCH(float, value);
        QFETCH(double, end);

        const QImage image = shownAfterAnother(size, value);

        // The arc's round cap reaches about 4° past its end.
        const double sign = end < 0 ? -1.0 : 1.0;
        const double length = std::abs(end);
        for (int d = 0; d < 360; ++d) {
            const QColor seen = ringPixel(image, sign * d);
            if (length > 0 && d <= length - 1) {
                QVERIFY2(near(seen, velt::tokens::accent),
                    qPrintable(QStringLiteral("no arc at %1°").arg(sign * d)));
            } else if (length == 0 || (d >= length + 5 && d <= 355)) {
                QVERIFY2(near(seen, velt::tokens::hairline),
                    qPrintable(QStringLiteral("not the bare ring at %1°").arg(sign * d)));
            }
        }
    }

    // The angle reads as the value's text, centred in the ring, with the
    // caption under it: each matches the same words set plainly in the
    // gauge's faces, wherever they were drawn.
    void textsRead_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("angle");

        QTest::newRow("straight") << QSize(140, 140) << 0.0f << QStringLiteral("0°");
        QTest::newRow("left") << QSize(140, 140) << -0.25f << QStringLiteral("-45°");
        QTest::newRow("full left lock") << QSize(140, 140) << -1.0f << QStringLiteral("-180°");
        QTest::newRow("right, wide") << QSize(300, 200) << 0.61f << QStringLiteral("109°");
    }

    void textsRead()
    {
        QFETCH(QSize, size);
        QFETCH(float, value);
        QFETCH(QString, angle);

        const QImage image = shownAfterAnother(size, value);

        const double s = std::min(size.width(), size.height());
        QFont angleFont = velt::font(s * 30.0 / 140.0, 600);
        angleFont.setStyleStrategy(QFont::PreferAntialias);
        const QFont captionFont = velt::font(s * 12.0 / 140.0, 400);
        const QColor ink = velt::tokens::ink;
        const QColor ink3 = velt::tokens::ink3;
        const Ink shownAngle = inkOf(image, ink);
        const Ink plainAngle = inkOf(plainText(size, angle, angleFont, ink), ink);
        const Ink shownCaption = inkOf(image, ink3);
        const Ink plainCaption = inkOf(plainText(size, QStringLiteral("Steering"), captionFont, ink3), ink3);
        QVERIFY2(sameText(shownAngle, plainAngle), qPrintable(angle));
        QVERIFY(sameText(shownCaption, plainCaption));

        // Both centred across as plain centred text is; the angle around
        // the ring's middle, the caption below it and inside the ring.
        for (const auto& [shown, plain] :
            {std::pair(shownAngle, plainAngle), std::pair(shownCaption, plainCaption)})
            QVERIFY2(std::abs(shown.box.left() - plain.box.left()) <= 1,
                qPrintable(QStringLiteral("at x %1, not %2").arg(shown.box.left()).arg(plain.box.left())));
        const double middle = size.height() / 2.0;
        QVERIFY2(std::abs(QRectF(shownAngle.box).center().y() - middle) <= s * 0.1,
            qPrintable(QString::number(QRectF(shownAngle.box).center().y())));
        QVERIFY(shownCaption.box.top() > shownAngle.box.bottom());
        QVERIFY(shownCaption.box.bottom() < middle + s * 0.4);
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
