/*
 * Exercises velt::Card both through its interface and through the pixels it causes. Click, dimming
 * and layout tests drive a card without a parent, while most painting tests build a Scene, change
 * the card's state, grab an image and compare colours with the tokens. A card's shadow falls
 * outside its own rectangle and is painted by a ShadowLayer that is a sibling of the card, so
 * shadow tests grab the host, whereas the border test grabs the card alone. The remaining tests
 * follow the layer's life: one per parent, looked up on hide, created on show, and gone without
 * trouble when a window is destroyed.
 */
#include "support/testmain.h"
#include "support/widgetprobes.h"

#include "veltui/boxshadow.h"
#include "veltui/card.h"
#include "veltui/shadowlayer.h"
#include "veltui/tokens.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>

using velt::Card;
using velt::ShadowLayer;

using velt::test::hover;

namespace {

// A window-coloured host with one card at a fixed place, shown offscreen.
struct Scene {
    // Owns the card through the parent link, so the card pointer below stays valid as long as the
    // Scene does.
    std::unique_ptr<QWidget> host;
    Card* card = nullptr;

    // QRect's right() and bottom() are the last pixels inside: 60 + 280 - 1 = 339 and 40 + 120 - 1
    // = 159. In the 400 x 260 host that leaves 60 px at the right and 100 px below for the shadow
    // to fall on.
    static constexpr QRect cardRect {60, 40, 280, 120};

    // The host is filled with tokens::bg, so a pixel no shadow reaches equals that colour exactly
    // and tests can compare for equality.
    explicit Scene(int elevation) : host(std::make_unique<QWidget>())
    {
        host->resize(400, 260);
        QPalette palette = host->palette();
        palette.setColor(QPalette::Window, velt::tokens::bg);
        host->setPalette(palette);
        host->setAutoFillBackground(true);
        card = new Card(host.get(), elevation);
        card->setGeometry(cardRect);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }

    // Renders the host with its children, shadow layer included. Tests index the image with widget
    // coordinates, which holds at a device pixel ratio of 1.
    QImage grab() const { return host->grab().toImage(); }
};

// A plain sum of the channels from 0 to 765, without weights for perceived lightness; it serves
// only to tell which of two pixels is darker.
int brightness(const QColor& c)
{
    return c.red() + c.green() + c.blue();
}

// Looks at direct children only. A recursive search would also find the layers of nested parents
// and spoil the count per parent.
QList<ShadowLayer*> layersOf(QWidget* parent)
{
    QList<ShadowLayer*> layers;
    for (QObject* child : parent->children()) {
        if (auto* layer = dynamic_cast<ShadowLayer*>(child))
            layers.append(layer);
    }
    return layers;
}

} // namespace

class TestCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bodyIsCreatedOnce()
    {
        Card card(nullptr, 1);
        // The layout comes into being with the first body() call; before that the card has none.
        QVERIFY(!card.layout());
        QVBoxLayout* body = card.body();
        QCOMPARE(card.body(), body);
        QCOMPARE(card.layout(), body);
        QCOMPARE(body->contentsMargins(), QMargins(22, 22, 22, 22));
        QCOMPARE(body->spacing(), 16);
        // The inset belongs to the layout alone; margins on the widget as well would add to the 22
        // px.
        QCOMPARE(card.contentsMargins(), QMargins());
    }

    // Steps: p press, r release inside, o release outside, l leave, e enter,
    // R right-button press and release.
    void clickRule_data()
    {
        QTest::addColumn<bool>("clickable");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("clicks");
        QTest::newRow("press and release") << true << "pr" << 1;
        QTest::newRow("twice") << true << "prpr" << 2;
        QTest::newRow("hover, press, release") << true << "epr" << 1;
        QTest::newRow("release outside") << true << "po" << 0;
        // Leaving cancels the press, so coming back and releasing inside no longer counts as a
        // click.
        QTest::newRow("out and back in") << true << "pler" << 0;
        QTest::newRow("release without press") << true << "r" << 0;
        QTest::newRow("right button") << true << "R" << 0;
        QTest::newRow("not clickable") << false << "pr" << 0;
    }

    void clickRule()
    {
        QFETCH(bool, clickable);
        QFETCH(QString, steps);
        QFETCH(int, clicks);
        Card card(nullptr, 1);
        // Fixes what the steps mean: at 200 x 100 the point (100, 50) is inside and (250, 50) lies
        // to the right of the card.
        card.resize(200, 100);
        card.setClickable(clickable);
        QCOMPARE(card.cursor().shape(), clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QSignalSpy clicked(&card, &Card::clicked);
        const QPoint inside(100, 50);
        for (const QChar step : steps) {
            switch (step.toLatin1()) {
            case 'p':
                QTest::mousePress(&card, Qt::LeftButton, {}, inside);
                break;
            case 'r':
                QTest::mouseRelease(&card, Qt::LeftButton, {}, inside);
                break;
            case 'o':
                QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(250, 50));
                break;
            case 'l':
                hover(&card, false);
                break;
            case 'e':
                hover(&card, true);
                break;
            case 'R':
                QTest::mousePress(&card, Qt::RightButton, {}, inside);
                QTest::mouseRelease(&card, Qt::RightButton, {}, inside);
                break;
            }
        }
        QCOMPARE(clicked.count(), clicks);
        // Holds after every sequence, including those that end without a click: no step may leave
        // the card stuck in its pressed state.
        QVERIFY(!card.isPressed());
    }

    void dimmingKeepsOneEffect()
    {
        Card card(nullptr, 1);
        card.setDimmed(true);
        // The repeated call must neither stack a second effect nor leave an old one behind as a
        // child.
        card.setDimmed(true);
        QVERIFY(card.isDimmed());
        const auto effects = card.findChildren<QGraphicsOpacityEffect*>();
        QCOMPARE(effects.size(), 1);
        QCOMPARE(card.graphicsEffect(), effects.first());
        QCOMPARE(effects.first()->opacity(), 0.6);
        card.setDimmed(false);
        QVERIFY(!card.graphicsEffect());
        // Checked without returning to the event loop, so the effect has to be gone as soon as
        // dimming ends.
        QVERIFY(card.findChildren<QGraphicsOpacityEffect*>().isEmpty());
    }

    void cardsOfOneParentShareOneLayer()
    {
        QWidget host;
        host.resize(500, 400);
        auto* first = new Card(&host, 1);
        first->setGeometry(10, 10, 200, 100);
        auto* second = new Card(&host, 2);
        second->setGeometry(10, 150, 200, 100);
        // Lives on the stack as a child of host. Being declared later it is destroyed first and
        // detaches itself, so host does not try to delete it.
        QWidget other(&host);
        other.setGeometry(250, 0, 250, 400);
        auto* inOther = new Card(&other, 1);
        inOther->setGeometry(10, 10, 200, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        const auto layers = layersOf(&host);
        QCOMPARE(layers.size(), 1);
        ShadowLayer* layer = layers.first();
        QCOMPARE(layer->objectName(), QStringLiteral("veltShadowLayer"));
        // With a layer already present, the creating call returns that one, just as the plain
        // lookup does.
        QCOMPARE(velt::findOrCreateShadowLayer(&host), layer);
        QCOMPARE(velt::findShadowLayer(&host), layer);
        QCOMPARE(layersOf(&other).size(), 1);
        QVERIFY(layersOf(&other).first() != layer);
        QVERIFY(!velt::findOrCreateShadowLayer(nullptr));

        // It covers the parent, stays the lowest child and lets the mouse through.
        QCOMPARE(layer->geometry(), host.rect());
        // Qt keeps child widgets in stacking order, so the first child is the lowest and paints
        // beneath its siblings.
        QCOMPARE(host.children().constFirst(), layer);
        QVERIFY(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
        host.resize(640, 480);
        QCOMPARE(layer->geometry(), QRect(0, 0, 640, 480));
        auto* late = new QWidget(&host);
        late->show();
        // Puts the new widget below the layer, which must then move back to the bottom. Posted
        // events are delivered before the check, so the layer may do this after the lower() call
        // has returned.
        late->lower();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(host.children().constFirst(), layer);
        QVERIFY(layer->isVisible());
    }

    // Pixels just below the card, on the window's background.
    void shadowBelowTheCard_data()
    {
        QTest::addColumn<int>("elevation");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("shadow");
        QTest::newRow("elevation 0") << 0 << "" << false;
        QTest::newRow("elevation 0, clickable and hovered") << 0 << "hover" << false;
        QTest::newRow("elevation 1") << 1 << "" << true;
        QTest::newRow("elevation 2") << 2 << "" << true;
        QTest::newRow("elevation 7 paints as 1") << 7 << "" << true;
        QTest::newRow("hidden") << 1 << "hidden" << false;
        QTest::newRow("dimmed") << 2 << "dimmed" << false;
        QTest::newRow("undimmed again") << 2 << "undimmed" << true;
    }

    void shadowBelowTheCard()
    {
        QFETCH(int, elevation);
        QFETCH(QString, state);
        QFETCH(bool, shadow);
        Scene scene(elevation);
        if (state == QLatin1String("hover")) {
            scene.card->setClickable(true);
            hover(scene.card, true);
        } else if (state == QLatin1String("hidden")) {
            scene.card->hide();
        } else if (state == QLatin1String("dimmed")) {
            scene.card->setDimmed(true);
        } else if (state == QLatin1String("undimmed")) {
            scene.card->setDimmed(true);
            // A shadow dropped by dimming must come back once the card is undimmed.
            scene.card->setDimmed(false);
        }
        const QImage image = scene.grab();
        const QRect card = Scene::cardRect;
        const int bg = brightness(velt::tokens::bg);
        // With the card's last row at 159 and its centre at x = 199, this is the pixel (199, 162).
        const QPoint below(card.center().x(), card.bottom() + 3);
        if (shadow) {
            QVERIFY2(brightness(image.pixelColor(below)) < bg, qPrintable(image.pixelColor(below).name()));
        } else {
            // Nothing at all around the card: not even the ambient shadow.
            for (const QPoint p : {below, QPoint(card.center().x(), card.bottom() + 1),
                     QPoint(card.center().x(), card.bottom() + 14),
                     QPoint(card.right() + 2, card.center().y())})
                QCOMPARE(image.pixelColor(p), velt::tokens::bg);
        }
        // Far from the card the background is untouched.
        QCOMPARE(image.pixelColor(5, 250), velt::tokens::bg);
        // A hidden card leaves its centre to the background, and a dimmed one blends its surface
        // with what lies behind, so neither shows the pure surface colour.
        if (state != QLatin1String("hidden") && state != QLatin1String("dimmed")) {
            // Shadows lie beneath the card, never over it.
            QCOMPARE(image.pixelColor(card.center()), velt::tokens::surface);
        }
    }

    void deeperShadows()
    {
        const QRect card = Scene::cardRect;
        const QPoint farBelow(card.center().x(), card.bottom() + 12);
        // Gives the drop in brightness at row 159 + 12 = 171, so a larger number means a darker
        // shadow. Each call builds a fresh Scene, which keeps hover from carrying over, and makes
        // the card clickable in all cases so that only elevation and hover differ.
        auto darkness = [&](int elevation, bool hovered) {
            Scene scene(elevation);
            scene.card->setClickable(true);
            if (hovered)
                hover(scene.card, true);
            return brightness(velt::tokens::bg) - brightness(scene.grab().pixelColor(farBelow));
        };
        const int resting = darkness(1, false);
        const int deeper = darkness(2, false);
        const int lifted = darkness(1, true);
        QVERIFY2(deeper > resting, qPrintable(QStringLiteral("%1 vs %2").arg(deeper).arg(resting)));
        QVERIFY2(lifted > deeper, qPrintable(QStringLiteral("%1 vs %2").arg(lifted).arg(deeper)));
        // Hovering leads to one lifted look, whatever the resting elevation was.
        QCOMPARE(darkness(2, true), lifted);
    }

    void border_data()
    {
        QTest::addColumn<bool>("clickable");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("resting") << true << false << false;
        QTest::newRow("clickable under the pointer") << true << true << true;
        QTest::newRow("plain card under the pointer") << false << true << false;
    }

    void border()
    {
        QFETCH(bool, clickable);
        QFETCH(bool, hovered);
        QFETCH(bool, highlighted);
        Scene scene(1);
        scene.card->setClickable(clickable);
        if (hovered)
            hover(scene.card, true);
        // A plain card also records the pointer; being clickable decides only whether the border
        // shows it.
        QCOMPARE(scene.card->isHovered(), hovered);
        const QImage image = scene.card->grab().toImage();
        // The middle of the top row, x = 140 for the 280 px wide card, well away from the rounded
        // corners.
        const QColor edge = image.pixelColor(image.width() / 2, 0);
        QCOMPARE(edge, highlighted ? velt::tokens::borderHover : velt::tokens::border);
        hover(scene.card, false);
        QCOMPARE(scene.card->grab().toImage().pixelColor(image.width() / 2, 0), velt::tokens::border);
    }

    void sameLookSharesOneShadowImage()
    {
        // Has to match the colour the card paints its key shadow with, since the colour is part of
        // what identifies a cached image; another value would look up a different entry.
        QColor key = velt::tokens::scrim;
        key.setAlphaF(0.10f);
        Scene scene(1);
        auto* second = new Card(scene.host.get(), 1);
        second->setGeometry(20, 180, 100, 60);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        second->show();
        scene.grab();
        const auto& entry = velt::shadowImage(2, 22, key.rgba());
        // A QImage's cacheKey changes when its pixels do, so an equal key after the second grab
        // means the image was neither rebuilt nor altered.
        const qint64 imageKey = entry.image.cacheKey();
        scene.grab();
        QCOMPARE(&velt::shadowImage(2, 22, key.rgba()), &entry);
        QCOMPARE(entry.image.cacheKey(), imageKey);
    }

    // A hide also reaches the cards while their parent is being destroyed;
    // it must never create a layer.
    void hideOnlyLooksTheLayerUp()
    {
        Scene scene(1);
        ShadowLayer* layer = velt::findShadowLayer(scene.host.get());
        QVERIFY(layer);
        // Removes the layer behind the card's back, so the hide that follows finds none and a
        // newly created one would be noticed.
        delete layer;
        scene.card->hide();
        QVERIFY(!velt::findShadowLayer(scene.host.get()));
        scene.card->show();
        QVERIFY(velt::findShadowLayer(scene.host.get()));
    }

    // Its real check is that the sanitizers stay quiet: the shadow layer and
    // the nested cards must not reach each other once deleted.
    void destroyingAShownWindowWithCards()
    {
        auto* window = new QWidget;
        window->resize(300, 300);
        auto* card = new Card(window, 1);
        card->setGeometry(10, 10, 200, 100);
        // Its parent is the first card, so its shadow belongs to a layer inside that card and not
        // to the window's.
        auto* nested = new Card(card, 2);
        nested->setGeometry(10, 10, 100, 50);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Takes the window's layer away early, so the cards are torn down with no layer left to
        // find there.
        delete velt::findShadowLayer(window);
        QPointer<Card> watch(card);
        delete window;
        QVERIFY(watch.isNull());
        // Runs whatever was still queued when the window went, so that a late call into a deleted
        // object would show up here.
        QCoreApplication::sendPostedEvents();
    }
};

VELT_TEST_MAIN(TestCard)
#include "tst_card.moc"
