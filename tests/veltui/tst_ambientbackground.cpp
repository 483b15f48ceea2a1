#include "support/testmain.h"

#include "veltui/ambientbackground.h"
#include "veltui/card.h"
#include "veltui/motion.h"
#include "veltui/tokens.h"

#include <QBackingStore>
#include <QEasingCurve>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

using velt::AmbientBackground;
using velt::Motion;

namespace {

constexpr qint64 kEpoch = 1700000000000;

bool timerRunning(const AmbientBackground& background)
{
    const auto* timer = background.findChild<QTimer*>();
    return timer && timer->isActive();
}

QImage rendered(AmbientBackground& background)
{
    QImage image(background.size(), QImage::Format_RGB32);
    background.render(&image);
    return image;
}

// The largest difference of any colour channel between two images.
int maxDifference(const QImage& a, const QImage& b, QPoint* where = nullptr)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int d =
                qMax(qAbs(qRed(p) - qRed(q)), qMax(qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))));
            if (d > most) {
                most = d;
                if (where)
                    *where = QPoint(x, y);
            }
        }
    }
    return most;
}

// The still frame drawn the plain way, straight from the description: the
// glows as radial gradients, the curves stroked with the pens' own dashes.
QImage referenceStillFrame(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(velt::tokens::bg);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    struct Glow {
        QColor colour;
        double alpha;
        double side;
        QPointF corner;
    };
    const Glow glows[] = {{QColor(0x4C, 0xC2, 0xFF), 0.48, 620, QPointF(w - 480, -180)},
        {QColor(0x4C, 0xC2, 0xFF), 0.32, 520, QPointF(180, h - 300)},
        {QColor(0xFF, 0x2F, 0x2C), 0.16, 380, QPointF(0.78 * w - 380, 0.92 * h - 380)}};
    painter.setPen(Qt::NoPen);
    for (const Glow& glow : glows) {
        const QPointF centre = glow.corner + QPointF(glow.side / 2, glow.side / 2);
        QRadialGradient gradient(centre, glow.side / 2);
        QColor c = glow.colour;
        c.setAlphaF(float(glow.alpha));
        gradient.setColorAt(0, c);
        c.setAlphaF(0);
        gradient.setColorAt(1, c);
        painter.setBrush(gradient);
        painter.drawEllipse(centre, glow.side / 2, glow.side / 2);
    }
    painter.setOpacity(0.9);
    painter.setBrush(Qt::NoBrush);
    const QTransform stretch = QTransform::fromScale(w / 1600, h / 1000);
    QPainterPath a(QPointF(-40, 760));
    a.cubicTo(300, 640, 520, 900, 820, 720);
    a.cubicTo(1120, 540, 1300, 420, 1660, 560);
    QPen penA(QColor(0x9F, 0xC4, 0xE3), 1.4, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
    penA.setDashPattern({6 / 1.4, 10});
    painter.setPen(penA);
    painter.drawPath(stretch.map(a));
    QPainterPath b(QPointF(-40, 820));
    b.cubicTo(340, 700, 560, 960, 860, 780);
    b.cubicTo(1160, 600, 1320, 500, 1660, 640);
    QPen penB(QColor(0xBC, 0xD0, 0xE2), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
    penB.setDashPattern({2 / 1.2, 15});
    painter.setPen(penB);
    painter.drawPath(stretch.map(b));
    return image;
}

// A top-level background whose frames land in an offscreen backing store.
struct Window {
    AmbientBackground background;

    // Its clock starts at construction.
    explicit Window(const QSize& size) { background.resize(size); }

    // What the window shows: the backing store, painted a part at a time.
    QImage shown() const
    {
        auto* image = dynamic_cast<QImage*>(background.backingStore()->paintDevice());
        return image ? image->convertToFormat(QImage::Format_RGB32) : QImage();
    }
};

// Counts the paint events of a widget and its children and collects the
// painted area in the widget's coordinates.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) : root(root)
    {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    int count = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            const auto* widget = static_cast<QWidget*>(watched);
            painted +=
                static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(root, QPoint(0, 0)));
        }
        return false;
    }

private:
    QWidget* root;
};

} // namespace

// The window background: when it animates, its still frame, and that the
// partial repaints add up to the same picture as a whole one.
class TestAmbientBackground : public QObject {
    Q_OBJECT

    void setMotion(bool on) { Motion::setHeadlessForTesting(!on); }

private Q_SLOTS:
    void cleanup()
    {
        setMotion(false);
        Motion::instance()->setReduced(false);
        AmbientBackground::setClockForTesting(0);
    }

    void timerRunsOnlyWhileVisibleWithMotion()
    {
        setMotion(true);
        AmbientBackground background;
        background.resize(300, 200);
        QVERIFY(!timerRunning(background));
        background.show();
        QVERIFY(timerRunning(background));
        QCOMPARE(background.findChild<QTimer*>()->interval(), 50);
        background.hide();
        QVERIFY(!timerRunning(background));
        background.show();
        QVERIFY(timerRunning(background));
        Motion::instance()->setReduced(true);
        QVERIFY(!timerRunning(background));
        Motion::instance()->setReduced(false);
        QVERIFY(timerRunning(background));

        // As a child: hiding the window stops it.
        QWidget window;
        auto* child = new AmbientBackground(&window);
        window.show();
        QVERIFY(timerRunning(*child));
        window.hide();
        QVERIFY(!timerRunning(*child));

        setMotion(false);
        AmbientBackground still;
        still.show();
        QVERIFY(!timerRunning(still));
    }

    // Minimized, nobody sees it: the timer stops and nothing is repainted;
    // restored, the frame shows the present phase.
    void minimizedWindowIsNotRepainted()
    {
        setMotion(true);
        AmbientBackground::setClockForTesting(kEpoch);
        Window window(QSize(320, 200));
        window.background.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.background));
        const QImage first = window.shown();
        AmbientBackground::setClockForTesting(kEpoch + 5000);
        QTRY_VERIFY(window.shown() != first);
        const QImage before = window.shown();
        window.background.showMinimized();
        QTRY_VERIFY(window.background.isMinimized());
        AmbientBackground::setClockForTesting(kEpoch + 9000);
        QTest::qWait(300);
        QVERIFY(!timerRunning(window.background));
        QCOMPARE(window.shown(), before);
        window.background.showNormal();
        QTRY_VERIFY(timerRunning(window.background));
        QTRY_VERIFY(window.shown() != before);
    }

    // A tick that would show the same frame repaints nothing; the next step
    // of the clock repaints only around the curves' dashes, not whole bands
    // of the window.
    void repaintsOnlyWhatMoved()
    {
        setMotion(true);
        AmbientBackground::setClockForTesting(kEpoch);
        Window window(QSize(720, 450));
        window.background.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.background));
        QTest::qWait(120);
        PaintCounter counter(&window.background);
        QTest::qWait(200);
        QVERIFY(timerRunning(window.background));
        QCOMPARE(counter.count, 0);

        // 50 ms: the dashes move by 3 and 2 px, the glows by less than a
        // visible step.
        AmbientBackground::setClockForTesting(kEpoch + 50);
        QTRY_VERIFY(counter.count > 0);
        qint64 area = 0;
        for (const QRect& r : counter.painted)
            area += qint64(r.width()) * r.height();
        QVERIFY2(area < 720 * 450 / 10, qPrintable(QString::number(area)));
    }

    void restsWithoutInput_data()
    {
        QTest::addColumn<int>("input");
        QTest::newRow("mouse move") << int(QEvent::MouseMove);
        QTest::newRow("mouse press") << int(QEvent::MouseButtonPress);
        QTest::newRow("wheel") << int(QEvent::Wheel);
        QTest::newRow("key press") << int(QEvent::KeyPress);
    }

    // A minute without input: the animation stops on the frame it shows and
    // stays there however long nobody comes. The next input sets it going
    // again from that frame, without a jump.
    void restsWithoutInput()
    {
        QFETCH(int, input);
        setMotion(true);
        AmbientBackground::setClockForTesting(kEpoch);
        Window window(QSize(320, 200));
        window.background.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.background));
        const qint64 restAt = kEpoch + AmbientBackground::kRestAfterMs;
        AmbientBackground::setClockForTesting(restAt - 1);
        QTest::qWait(120);
        QVERIFY(timerRunning(window.background));

        AmbientBackground::setClockForTesting(restAt);
        QTRY_VERIFY(!timerRunning(window.background));
        QCoreApplication::processEvents();
        const QImage rested = window.shown();
        // Not the still frame: it rests where it was.
        Window still(QSize(320, 200));
        QVERIFY(maxDifference(rested, rendered(still.background)) > 4);
        AmbientBackground::setClockForTesting(restAt + 3600 * 1000);
        QTest::qWait(120);
        QCOMPARE(window.shown(), rested);

        const QPointF at(100, 80);
        if (input == QEvent::MouseMove || input == QEvent::MouseButtonPress) {
            QMouseEvent event(QEvent::Type(input), at, window.background.mapToGlobal(at),
                input == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                input == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window.background, &event);
        } else if (input == QEvent::Wheel) {
            QWheelEvent event(at, window.background.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&window.background, &event);
        } else {
            QTest::keyClick(&window.background, Qt::Key_A);
        }
        QVERIFY(timerRunning(window.background));
        QTest::qWait(120);
        QVERIFY(maxDifference(window.shown(), rested) <= 1);
        AmbientBackground::setClockForTesting(restAt + 3600 * 1000 + 5000);
        QTRY_VERIFY(maxDifference(window.shown(), rested) > 4);
        QVERIFY(timerRunning(window.background));
    }

    // Motion off: the same frame every time, and it is the described
    // picture (up to the antialiasing of the dashes: a dash out of place
    // differs by 50 levels and more).
    void stillFrame()
    {
        AmbientBackground background;
        background.resize(1600, 1000);
        const QImage first = rendered(background);
        QCOMPARE(rendered(background), first);
        QCOMPARE(first.pixelColor(5, 5), velt::tokens::bg);
        QPoint where;
        const int difference = maxDifference(first, referenceStillFrame(background.size()), &where);
        QVERIFY2(difference <= 36,
            qPrintable(QStringLiteral("%1 at %2,%3").arg(difference).arg(where.x()).arg(where.y())));

        // Stretched to another size, still the described picture.
        background.resize(900, 700);
        QVERIFY(maxDifference(rendered(background), referenceStillFrame(background.size())) <= 36);
    }

    void glowKeys_data()
    {
        QTest::addColumn<int>("glow");
        QTest::addColumn<double>("t");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("radius");
        // At 1600 x 1000. Glow 1 at its second key (0.33 of 16 s).
        QTest::newRow("glow 1 at rest") << 0 << 0.0 << QPointF(1430, 130) << 310.0;
        QTest::newRow("glow 1 second key") << 0 << 0.33 * 16 << QPointF(1170, 290) << 387.5;
        QTest::newRow("glow 1 next loop") << 0 << 16.0 + 0.33 * 16 << QPointF(1170, 290) << 387.5;
        // Halfway between keys InOutSine gives half the way.
        QTest::newRow("glow 2 quarter") << 1 << 5.0 << QPointF(440 + 160, 960 - 90) << 260 * 1.1;
        QTest::newRow("glow 3 middle") << 2 << 6.5 << QPointF(1058 - 220, 730 - 160) << 190 * 1.3;
    }

    void glowKeys()
    {
        QFETCH(int, glow);
        QFETCH(double, t);
        QFETCH(QPointF, centre);
        QFETCH(double, radius);
        const auto place = AmbientBackground::placeGlow(glow, t, QSizeF(1600, 1000));
        QVERIFY2(QLineF(place.centre, centre).length() < 1e-6,
            qPrintable(QStringLiteral("%1,%2").arg(place.centre.x()).arg(place.centre.y())));
        QVERIFY(qAbs(place.radius - radius) < 1e-6);
    }

    // Between whole repaints only the moved glows and the bands along the
    // curves are repainted; what the window shows must still be the whole
    // frame (no dash left behind, no glow edge cut off).
    void partialRepaintsShowTheWholeFrame()
    {
        setMotion(true);
        AmbientBackground::setClockForTesting(kEpoch);
        Window window(QSize(720, 450));
        // The same moment drawn whole by a background that starts showing
        // only then.
        Window fresh(QSize(720, 450));
        window.background.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.background));
        // Steps of 130 ms: the dashes and the glows move every tick.
        const int steps = 24;
        for (int step = 1; step <= steps; ++step) {
            AmbientBackground::setClockForTesting(kEpoch + 130 * step);
            QTest::qWait(60);
        }

        fresh.background.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh.background));
        const QImage whole = rendered(fresh.background);
        // Once the window's next tick has shown the last step. (The shown
        // glows may trail the clock by less than a visible step.)
        QPoint where;
        int difference = 0;
        QTRY_VERIFY2((difference = maxDifference(window.shown(), whole, &where)) <= 4,
            qPrintable(QStringLiteral("%1 at %2,%3").arg(difference).arg(where.x()).arg(where.y())));
    }
    // A card hides the background: the animation repaints around it and at
    // its rounded corners, never the rest of the card and what is on it,
    // unless the card is faded and lets the background show through.
    void cardsAreNotRepaintedByTheAnimation_data()
    {
        QTest::addColumn<bool>("faded");
        QTest::newRow("opaque card") << false;
        QTest::newRow("faded card") << true;
    }

    void cardsAreNotRepaintedByTheAnimation()
    {
        QFETCH(bool, faded);
        setMotion(true);
        AmbientBackground::setClockForTesting(kEpoch);
        Window window(QSize(720, 450));
        // Over the curves and the first glow's path.
        auto* card = new velt::Card(&window.background, 1);
        card->setGeometry(120, 60, 560, 360);
        (new QLabel(QStringLiteral("Throttle"), card))->move(200, 150);
        card->setDimmed(faded);
        window.background.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.background));
        QCoreApplication::processEvents();

        PaintCounter onCard(card);
        PaintCounter background(&window.background);
        for (int step = 1; step <= 8; ++step) {
            AmbientBackground::setClockForTesting(kEpoch + 400 * step);
            QTest::qWait(60);
        }
        QVERIFY(background.count > onCard.count);
        const int r = 18;
        QRegion corners;
        for (const QPoint& corner : {QPoint(0, 0), QPoint(card->width() - r, 0),
                 QPoint(0, card->height() - r), QPoint(card->width() - r, card->height() - r)})
            corners += QRect(corner, QSize(r, r));
        if (faded)
            QVERIFY(!onCard.painted.subtracted(corners).isEmpty());
        else
            QVERIFY(onCard.painted.subtracted(corners).isEmpty());
    }
};

VELT_TEST_MAIN(TestAmbientBackground)
#include "tst_ambientbackground.moc"
