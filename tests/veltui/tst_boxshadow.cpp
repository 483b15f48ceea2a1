#include "support/testmain.h"

#include "veltui/boxshadow.h"

#include <QPainter>

using velt::blurAlpha;
using velt::paintBoxShadow;
using velt::shadowImage;

namespace {

QImage transparentImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The smallest rectangle holding every pixel with some alpha; null when the
// image is fully transparent.
QRect paintedBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds = bounds.united(QRect(x, y, 1, 1));
        }
    }
    return bounds;
}

QImage paintedShadow(
    const QRectF& rect, double radius, double dy, double blur, double spread, const QColor& colour)
{
    QImage image = transparentImage(240, 240);
    QPainter painter(&image);
    paintBoxShadow(painter, rect, radius, dy, blur, spread, colour);
    return image;
}

} // namespace

class TestBoxShadow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shadowImageGeometry_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("blur");
        QTest::addColumn<int>("pad");
        QTest::addColumn<int>("slice");
        QTest::addColumn<int>("side");
        // The key shadow of a resting card: corner 18 - 16, blur 22.
        QTest::newRow("card key shadow") << 2 << 22 << 23 << 48 << 97;
        QTest::newRow("card ambient shadow") << 18 << 2 << 3 << 24 << 49;
        QTest::newRow("sharp square") << 0 << 0 << 1 << 2 << 5;
    }

    void shadowImageGeometry()
    {
        QFETCH(int, radius);
        QFETCH(int, blur);
        QFETCH(int, pad);
        QFETCH(int, slice);
        QFETCH(int, side);
        const auto& entry = shadowImage(radius, blur, qRgba(15, 23, 32, 26));
        QCOMPARE(entry.pad, pad);
        QCOMPARE(entry.slice, slice);
        QCOMPARE(entry.image.size(), QSize(side, side));
        QCOMPARE(entry.image.width(), 2 * entry.slice + 1);
        QCOMPARE(entry.image.format(), QImage::Format_ARGB32_Premultiplied);
    }

    void shadowImageIsBuiltOncePerLook()
    {
        const QRgb colour = qRgba(15, 23, 32, 46);
        const auto& first = shadowImage(5, 12, colour);
        const qint64 imageKey = first.image.cacheKey();
        const auto& again = shadowImage(5, 12, colour);
        QCOMPARE(&again, &first);
        QCOMPARE(again.image.cacheKey(), imageKey);

        // Any other look is an entry of its own, and adding it leaves the
        // first where it was.
        const auto& otherColour = shadowImage(5, 12, qRgba(0, 0, 0, 46));
        const auto& otherBlur = shadowImage(5, 13, colour);
        const auto& otherRadius = shadowImage(6, 12, colour);
        QVERIFY(&otherColour != &first && &otherBlur != &first && &otherRadius != &first);
        // Many entries (small ones: large blurs take long at -O0).
        for (int alpha = 0; alpha < 30; ++alpha)
            shadowImage(1, 2, qRgba(0, 0, 0, alpha));
        QCOMPARE(&shadowImage(5, 12, colour), &first);
        QCOMPARE(first.image.cacheKey(), imageKey);
    }

    void shadowImageTakesTheColour()
    {
        const QColor colour(15, 23, 32, 128);
        const QImage image = shadowImage(4, 10, colour.rgba()).image;
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        QCOMPARE(centre.alpha(), 128);
        QVERIFY2(
            qAbs(centre.red() - 15) <= 2 && qAbs(centre.green() - 23) <= 2 && qAbs(centre.blue() - 32) <= 2,
            qPrintable(centre.name()));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        // The blur spreads the shape towards the border.
        const int mid = image.height() / 2;
        QVERIFY(qAlpha(image.pixel(3, mid)) > 0);
        QVERIFY(qAlpha(image.pixel(3, mid)) < qAlpha(image.pixel(12, mid)));
    }

    void blurLeavesSmallSigmaAlone_data()
    {
        QTest::addColumn<double>("sigma");
        QTest::newRow("0") << 0.0;
        QTest::newRow("0.05") << 0.05;
        QTest::newRow("0.1") << 0.1;
    }

    void blurLeavesSmallSigmaAlone()
    {
        QFETCH(double, sigma);
        QImage image = transparentImage(9, 9);
        image.setPixel(4, 4, qRgba(200, 0, 0, 255));
        image.setPixel(1, 2, qRgba(10, 20, 30, 40));
        const QImage before = image;
        blurAlpha(image, sigma);
        QCOMPARE(image, before);
    }

    // A vertical edge: opaque left of x = 10. The blur reaches ceil(3 sigma)
    // pixels past the edge and no further.
    void blurReach_data()
    {
        QTest::addColumn<double>("sigma");
        QTest::addColumn<int>("reach");
        QTest::newRow("sigma 1: 7 weights") << 1.0 << 3;
        QTest::newRow("sigma 2") << 2.0 << 6;
    }

    void blurReach()
    {
        QFETCH(double, sigma);
        QFETCH(int, reach);
        QImage image = transparentImage(30, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 10; ++x)
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
        blurAlpha(image, sigma);
        for (int y = 0; y < 5; ++y) {
            QVERIFY(qAlpha(image.pixel(9 + reach, y)) > 0);
            QCOMPARE(qAlpha(image.pixel(10 + reach, y)), 0);
            // Far inside the shape nothing is lost; colours become black.
            QCOMPARE(image.pixel(0, y), qRgba(0, 0, 0, 255));
        }
        // Half way across the edge the alpha is about half.
        QVERIFY(qAbs(qAlpha(image.pixel(9, 2)) + qAlpha(image.pixel(10, 2)) - 255) <= 2);
    }

    void blurKeepsAFullImageFull()
    {
        // The border pixels repeat outwards: no dark fringe at the edges.
        QImage image(12, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(255, 0, 0));
        blurAlpha(image, 2.5);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(image.pixel(x, y), qRgba(0, 0, 0, 255));
    }

    void blurIsSymmetric()
    {
        QImage image = transparentImage(21, 21);
        image.setPixel(10, 10, qRgba(0, 0, 0, 255));
        image.setPixel(9, 10, qRgba(0, 0, 0, 255));
        image.setPixel(11, 10, qRgba(0, 0, 0, 255));
        blurAlpha(image, 1.5);
        for (int d = 1; d < 8; ++d) {
            QCOMPARE(qAlpha(image.pixel(10 - d, 10)), qAlpha(image.pixel(10 + d, 10)));
            QCOMPARE(qAlpha(image.pixel(10, 10 - d)), qAlpha(image.pixel(10, 10 + d)));
            QVERIFY(qAlpha(image.pixel(10, 10 + d)) <= qAlpha(image.pixel(10, 10 + d - 1)));
        }
    }

    // rect, radius, dy, blur, spread: the painted pixels stay inside the
    // rectangle grown by spread, moved by dy and padded by blur + 1.
    void shadowPaintsInsideItsBounds_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("blur");
        QTest::addColumn<double>("spread");
        QTest::newRow("card key shadow") << QRectF(60, 60, 120, 80) << 18.0 << 8.0 << 22.0 << -16.0;
        QTest::newRow("ambient") << QRectF(60, 60, 120, 80) << 18.0 << 1.0 << 2.0 << 0.0;
        QTest::newRow("grown") << QRectF(80, 80, 60, 40) << 6.0 << 0.0 << 10.0 << 6.0;
        // Smaller than two slices: the corners are squeezed.
        QTest::newRow("squeezed corners") << QRectF(100, 100, 24, 20) << 2.0 << 4.0 << 22.0 << 0.0;
    }

    void shadowPaintsInsideItsBounds()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, radius);
        QFETCH(double, dy);
        QFETCH(double, blur);
        QFETCH(double, spread);
        const QColor colour(0, 0, 0, 128);
        const QImage image = paintedShadow(rect, radius, dy, blur, spread, colour);

        const QRectF shape = rect.adjusted(-spread, -spread, spread, spread).translated(0, dy);
        const double pad = blur + 1;
        const QRectF limit = shape.adjusted(-pad, -pad, pad, pad);
        const QRect bounds = paintedBounds(image);
        QVERIFY(!bounds.isNull());
        QVERIFY2(limit.contains(QRectF(bounds)),
            qPrintable(QStringLiteral("painted %1,%2 %3x%4")
                           .arg(bounds.x())
                           .arg(bounds.y())
                           .arg(bounds.width())
                           .arg(bounds.height())));
        // Strongest under the middle of the shape, and never stronger than
        // the colour.
        const QPoint centre = shape.center().toPoint();
        const int peak = qAlpha(image.pixel(centre));
        QVERIFY(peak > 0 && peak <= 128);
        QVERIFY(qAlpha(image.pixel(bounds.topLeft())) < peak);
        // Left and right halves mirror each other.
        const int y = centre.y();
        for (int d = 1; d < int(limit.width() / 2) - 1; ++d)
            QVERIFY(qAbs(qAlpha(image.pixel(centre.x() - d, y)) - qAlpha(image.pixel(centre.x() + d - 1, y)))
                <= 8);
    }

    void wideShadowKeepsItsEdgesSoft()
    {
        // Wide and narrow shadows of one look share their edge profile: only
        // the middle stretches.
        const QColor colour(0, 0, 0, 200);
        const QImage narrow = paintedShadow(QRectF(40, 40, 60, 40), 8, 0, 12, 0, colour);
        const QImage wide = paintedShadow(QRectF(40, 40, 160, 40), 8, 0, 12, 0, colour);
        // The left corner patch: 13 px pad plus a 34 px slice.
        for (int x = 27; x < 61; ++x)
            QCOMPARE(qAlpha(wide.pixel(x, 60)), qAlpha(narrow.pixel(x, 60)));
        QCOMPARE(qAlpha(wide.pixel(120, 60)), qAlpha(narrow.pixel(70, 60)));
    }

    void shadowShrunkToNothingPaintsNothing_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("spread");
        // A 20 px high card under the resting key shadow.
        QTest::newRow("height 20, spread -16") << QRectF(50, 50, 120, 20) << -16.0;
        QTest::newRow("height exactly used up") << QRectF(50, 50, 120, 32) << -16.0;
        QTest::newRow("width used up") << QRectF(50, 50, 20, 120) << -10.0;
        QTest::newRow("empty rect") << QRectF(50, 50, 0, 40) << 0.0;
    }

    void shadowShrunkToNothingPaintsNothing()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, spread);
        const QImage image = paintedShadow(rect, 18, 8, 22, spread, QColor(0, 0, 0, 255));
        QVERIFY(paintedBounds(image).isNull());
    }
};

VELT_TEST_MAIN(TestBoxShadow)
#include "tst_boxshadow.moc"
