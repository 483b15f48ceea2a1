/*
 * Checks a tiled web mercator map widget against a local tile server: projection, zooming,
 * dragging, keys, the trail, and how tiles are requested, cached and drawn. The server's tiles
 * have a known colour in each quarter, so helpers convert a widget point to a world pixel, then to
 * a tile and quarter, and compare the colour there with what the view painted. Grabbing the view
 * paints it, and painting is what asks for tiles, so the polling checks also drive the loading.
 * Before each test the disk cache is emptied and a new server's address is stored in the settings,
 * which has to happen before the test creates its view.
 */
#include "support/testmain.h"
#include "support/tileserver.h"

#include "veltui/mapview.h"
#include "veltui/tokens.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <numbers>

using velt::MapView;
using velt::test::TileServer;

namespace {

constexpr double kTile = 256.0;
// The version in this string has to agree with the one initTestCase sets on the application.
const QString kUserAgent = QStringLiteral("DrovaneVelt/1.2.3 (RC car GPS map)");

struct LatLon {
    double latitude;
    double longitude;
};

// The position whose world pixel at zoom z is `world` (inverse web mercator).
LatLon fixAt(int z, QPointF world)
{
    // The world is a square of 256 * 2^z pixels a side, 2048 at zoom 3. x runs east from longitude
    // -180 and y runs south from about 85.05 degrees north, so y = 1024 at zoom 3 gives latitude
    // 0.
    const double size = std::ldexp(kTile, z);
    const double lon = world.x() / size * 360.0 - 180.0;
    const double lat =
        std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * world.y() / size))) * 180.0 / std::numbers::pi;
    return {lat, lon};
}

// Works by placing the car there, so it only moves a view that is still following. The position is
// computed for the current zoom, but as a fix is geographic it stays valid when the zoom changes
// later.
void centreOn(MapView& view, QPointF world)
{
    const LatLon at = fixAt(view.zoom(), world);
    view.setFix(at.latitude, at.longitude, 0, false);
}

QPointF worldAt(const MapView& view, QPointF widgetPoint)
{
    // center() is the world pixel in the middle of the widget, so subtracting half the size gives
    // the world pixel of the top left corner.
    return view.center() - QPointF(view.width() / 2.0, view.height() / 2.0) + widgetPoint;
}

// Which tile and which quarter of it lie under a world point.
struct TileSpot {
    int x;
    int y;
    int quarter;
};

// Rounds with floor and not by a plain cast, because a view across the date line has negative
// world x: -87 belongs to column -1, not 0.
TileSpot spotAt(int z, QPointF world)
{
    const int n = 1 << z;
    const int column = int(std::floor(world.x() / kTile));
    const int row = int(std::floor(world.y() / kTile));
    const int qx = world.x() - column * kTile >= 128 ? 1 : 0;
    const int qy = world.y() - row * kTile >= 128 ? 1 : 0;
    // The column wraps around the world, so at zoom 3 column -1 becomes 7 and column 8 becomes 0.
    // The row is left as it is, so callers must pass points between the top and bottom edges.
    // Quarters count 0 and 1 across the top, 2 and 3 across the bottom.
    return {((column % n) + n) % n, row, qy * 2 + qx};
}

QColor tileColourAt(const MapView& view, QPointF widgetPoint)
{
    // The tile is looked up from the view's current centre and zoom, so the expected colour must
    // be taken after any move or zoom.
    const TileSpot s = spotAt(view.zoom(), worldAt(view, widgetPoint));
    return TileServer::quarterColour(view.zoom(), s.x, s.y, s.quarter);
}

// The colour the parent tile's matching quarter shows while a tile loads.
QColor standInColourAt(const MapView& view, QPointF widgetPoint)
{
    const TileSpot s = spotAt(view.zoom(), worldAt(view, widgetPoint));
    // A parent tile covers two columns and two rows of the next zoom, so halving gives the parent
    // and the remainders give the quarter. Tile (5, 6) has parent (2, 3) and lies in quarter 0 * 2
    // + 1 = 1, the top right.
    return TileServer::quarterColour(view.zoom() - 1, s.x / 2, s.y / 2, (s.y % 2) * 2 + s.x % 2);
}

QString keyAt(const MapView& view, QPointF widgetPoint)
{
    const TileSpot s = spotAt(view.zoom(), worldAt(view, widgetPoint));
    return MapView::tileKey(view.zoom(), s.x, s.y);
}

// Each call paints the whole view into an image, whether or not it is shown, and that paint can
// also start tile requests.
QColor pixel(MapView& view, QPoint at)
{
    return view.grab().toImage().pixelColor(at);
}

void drag(MapView& view, QPoint from, QPoint to)
{
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
}

bool sendWheel(MapView& view, QPointF at, int delta)
{
    QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    // Events start out accepted, so the flag is cleared first; afterwards it tells whether the
    // view really took the wheel event.
    event.setAccepted(false);
    QCoreApplication::sendEvent(&view, &event);
    return event.isAccepted();
}

QPoint controlCentre(const MapView& view, int index)
{
    // The controls form a column at the right edge, 36 pixels apart. In a view 320 wide, index 0
    // (zoom in) is at (295, 25), 1 (zoom out) at (295, 61) and 2 (follow) at (295, 97).
    return {view.width() - 25, 25 + 36 * index};
}

// A world point well inside tile (x, y) at zoom 16, off every quarter edge.
QPointF worldInTile(int x, int y, QPointF offset)
{
    return QPointF(x * kTile, y * kTile) + offset;
}

// Zoom 16 has 65536 columns and rows, so this tile lies far from the edges and the neighbours the
// tests touch need no wrapping.
constexpr int kX = 34000;
constexpr int kY = 22000;

} // namespace

class TestMapView : public QObject {
    Q_OBJECT

private:
    // Replaced for every test, so request counts start at zero and no held answers carry over from
    // the test before.
    std::unique_ptr<TileServer> server;

private Q_SLOTS:
    // Set once before the tests run, because the requests' User-Agent is expected to contain this
    // version.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3")); }

    // Every view talks to a fresh loopback server with an empty disk cache;
    // no test may reach a real tile server.
    void init()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/map-tiles"))
            .removeRecursively();
        server = std::make_unique<TileServer>(&TileServer::quarterTile);
        QVERIFY(!server->baseUrl().isEmpty());
        QSettings().setValue(QStringLiteral("map/tileBaseUrl"), server->baseUrl());
    }

    // Runs after the test function has returned, when its local views are already destroyed, so
    // the server outlives them.
    void cleanup() { server.reset(); }

    void projection_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QPointF>("world");

        // At 45 degrees the mercator formula needs asinh(1) = ln(1 + sqrt(2)), which gives an
        // expected value without calling the projection being tested.
        const double asinh1 = std::log(1.0 + std::sqrt(2.0)); // asinh(tan 45°)
        QTest::newRow("origin at zoom 3") << 3 << 0.0 << 0.0 << QPointF(1024, 1024);
        QTest::newRow("north-west corner") << 3 << 85.05112878 << -180.0 << QPointF(0, 0);
        QTest::newRow("south-east corner") << 3 << -85.05112878 << 180.0 << QPointF(2048, 2048);
        // The projection goes to infinity at the poles, so latitudes beyond about 85.05 are pinned
        // to the edge: y is 0 in the north and 2048 in the south.
        QTest::newRow("latitude 89 clamped") << 3 << 89.0 << 0.0 << QPointF(1024, 0);
        QTest::newRow("latitude -89 clamped") << 3 << -89.0 << 0.0 << QPointF(1024, 2048);
        // 16777216 is 256 * 2^16, the world's size at zoom 16. Longitude 90 lies at (90 + 180) /
        // 360 = 0.75 of it.
        QTest::newRow("45 north, 90 east, zoom 16")
            << 16 << 45.0 << 90.0
            << QPointF(0.75 * 16777216, (1 - asinh1 / std::numbers::pi) * 0.5 * 16777216);
        QTest::newRow("45 south, 90 west, zoom 19")
            << 19 << -45.0 << -90.0
            << QPointF(0.25 * 134217728, (1 + asinh1 / std::numbers::pi) * 0.5 * 134217728);
    }

    void projection()
    {
        QFETCH(int, zoom);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QPointF, world);
        MapView view;
        view.setZoomAt(zoom, {});
        QCOMPARE(view.zoom(), zoom);
        const QPointF p = view.toWorld(latitude, longitude);
        // An absolute tolerance in pixels, since some expected coordinates are 0 and a relative
        // comparison would have nothing to scale by.
        QVERIFY2(std::abs(p.x() - world.x()) < 1e-3 && std::abs(p.y() - world.y()) < 1e-3,
            qPrintable(QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 4).arg(p.y(), 0, 'f', 4)));
    }

    void zoomControls_data()
    {
        QTest::addColumn<int>("startZoom");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("wheelDelta");
        QTest::addColumn<int>("expectedZoom");

        QTest::newRow("zoom in") << 16 << "zoomIn" << 0 << 17;
        QTest::newRow("zoom in at 19") << 19 << "zoomIn" << 0 << 19;
        QTest::newRow("zoom out") << 16 << "zoomOut" << 0 << 15;
        QTest::newRow("zoom out at 3") << 3 << "zoomOut" << 0 << 3;
        QTest::newRow("double-click") << 16 << "doubleClick" << 0 << 17;
        QTest::newRow("double-click at 19") << 19 << "doubleClick" << 0 << 19;
        // A wheel step is 120, so 240 is two levels and -360 is three levels out, from 16 to 13.
        QTest::newRow("wheel 240 zooms in by two") << 16 << "wheel" << 240 << 18;
        // Half a step must leave the zoom alone, yet the view still has to accept the event, as
        // the test checks the result of sendWheel.
        QTest::newRow("touchpad wheel 60 zooms nothing") << 16 << "wheel" << 60 << 16;
        QTest::newRow("wheel -360") << 16 << "wheel" << -360 << 13;
        QTest::newRow("wheel down at 3") << 3 << "wheel" << -120 << 3;
        // 2400 is twenty steps; the zoom stops at the upper limit of 19 instead of being refused.
        QTest::newRow("wheel far in stops at 19") << 16 << "wheel" << 2400 << 19;
    }

    void zoomControls()
    {
        QFETCH(int, startZoom);
        QFETCH(QString, action);
        QFETCH(int, wheelDelta);
        QFETCH(int, expectedZoom);

        MapView view;
        view.resize(320, 240);
        view.setFix(48.2, 16.37, 0, false);
        view.setZoomAt(startZoom, {160, 120});
        QCOMPARE(view.zoom(), startZoom);

        if (action == QLatin1String("zoomIn"))
            QTest::mouseClick(&view, Qt::LeftButton, {}, controlCentre(view, 0));
        else if (action == QLatin1String("zoomOut"))
            QTest::mouseClick(&view, Qt::LeftButton, {}, controlCentre(view, 1));
        else if (action == QLatin1String("doubleClick"))
            QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(100, 100));
        else
            QVERIFY(sendWheel(view, QPointF(100, 100), wheelDelta));

        QCOMPARE(view.zoom(), expectedZoom);
        // Following the car, every zoom keeps it in the middle.
        QVERIFY(view.follow());
        // The double-click and the wheel act at (100, 100), away from the middle at (160, 120).
        // The centre must still be the car, so follow mode takes priority over the pointer
        // position.
        const QPointF car = view.toWorld(48.2, 16.37);
        QVERIFY(std::abs(view.center().x() - car.x()) < 1e-6 && std::abs(view.center().y() - car.y()) < 1e-6);
    }

    // Off follow mode, the world point under the pointer stays under it.
    void zoomKeepsPointUnderPointer_data()
    {
        QTest::addColumn<int>("wheelDelta");
        QTest::newRow("in") << 120;
        QTest::newRow("in by two") << 240;
        QTest::newRow("out") << -120;
    }

    void zoomKeepsPointUnderPointer()
    {
        QFETCH(int, wheelDelta);
        MapView view;
        view.resize(320, 240);
        view.setFix(48.2, 16.37, 0, false);
        // The drag is only there to end follow mode; otherwise zooming would keep the car in the
        // middle instead of the point under the pointer.
        drag(view, {100, 100}, {140, 90});
        QVERIFY(!view.follow());

        const QPointF anchor(50, 60);
        const QPointF before = worldAt(view, anchor);
        QVERIFY(sendWheel(view, anchor, wheelDelta));
        // World pixels double with each zoom level, so the same place has its coordinates
        // multiplied by 2 per step: 4 for a delta of 240 and 0.5 for -120.
        const double factor = std::ldexp(1.0, wheelDelta / 120);
        const QPointF after = worldAt(view, anchor);
        QVERIFY2(std::abs(after.x() - before.x() * factor) < 1e-6
                && std::abs(after.y() - before.y() * factor) < 1e-6,
            qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                           .arg(after.x())
                           .arg(after.y())
                           .arg(before.x() * factor)
                           .arg(before.y() * factor)));
    }

    // Until the first fix only the waiting message shows: the controls are
    // neither drawn nor hit, and no input moves the map or loads tiles.
    void inputIgnoredBeforeFirstFix_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("zoom in control") << "zoomIn";
        QTest::newRow("zoom out control") << "zoomOut";
        QTest::newRow("follow control") << "follow";
        QTest::newRow("double-click") << "doubleClick";
        QTest::newRow("wheel") << "wheel";
        QTest::newRow("drag") << "drag";
    }

    void inputIgnoredBeforeFirstFix()
    {
        QFETCH(QString, action);
        MapView view;
        view.resize(320, 240);
        // The view is shown so that real paints happen as well; a request made by any of them
        // would appear in the server's list at the end.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        if (action == QLatin1String("zoomIn"))
            QTest::mouseClick(&view, Qt::LeftButton, {}, controlCentre(view, 0));
        else if (action == QLatin1String("zoomOut"))
            QTest::mouseClick(&view, Qt::LeftButton, {}, controlCentre(view, 1));
        else if (action == QLatin1String("follow"))
            QTest::mouseClick(&view, Qt::LeftButton, {}, controlCentre(view, 2));
        else if (action == QLatin1String("doubleClick"))
            QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(100, 100));
        else if (action == QLatin1String("wheel"))
            QVERIFY(!sendWheel(view, QPointF(100, 100), 240)); // left to the page to scroll
        else
            drag(view, {100, 100}, {180, 150});

        // These are the values a new view starts with, so each action must have left them
        // unchanged.
        QCOMPARE(view.zoom(), 16);
        QCOMPARE(view.center(), QPointF(0, 0));
        QVERIFY(view.follow());
        QVERIFY(!view.hasFix());
        QCOMPARE(view.controlAt(controlCentre(view, 0)), -1);
        // Ten pixels left of the centre is inside the control's square but off its glyph.
        // Background there means the control is not drawn; hoverHighlightsControl checks the face
        // colour once it is.
        QCOMPARE(pixel(view, controlCentre(view, 0) + QPoint(-10, 0)), velt::tokens::surface2);
        // Gives a stray request time to reach the server before the list is checked for being
        // empty.
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
    }

    // Dragging ends follow mode, so new fixes no longer move the map; the
    // follow control brings the car back and turns its glyph to the accent.
    void dragAndFollow()
    {
        MapView view;
        view.resize(320, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QPoint followGlyph = controlCentre(view, 2); // inside the filled centre dot

        view.setFix(48.2, 16.37, 0, false);
        QVERIFY(view.follow());
        QCOMPARE(view.center(), view.toWorld(48.2, 16.37));
        QCOMPARE(pixel(view, followGlyph), velt::tokens::accent);

        QTest::mousePress(&view, Qt::LeftButton, {}, {100, 100});
        QCOMPARE(view.cursor().shape(), Qt::ClosedHandCursor);
        QTest::mouseMove(&view, {130, 120});
        QTest::mouseRelease(&view, Qt::LeftButton, {}, {130, 120});
        QCOMPARE(view.cursor().shape(), Qt::OpenHandCursor);
        // Dragging the map right and down by (30, 20) moves the centre left and up by the same
        // amount, as the picture follows the pointer.
        const QPointF dragged = view.toWorld(48.2, 16.37) - QPointF(30, 20);
        QCOMPARE(view.center(), dragged);
        QVERIFY(!view.follow());
        QCOMPARE(pixel(view, followGlyph), velt::tokens::ink);

        // A new position arrives while follow is off: the centre must stay, but the car's position
        // is still stored, since the follow click below goes to this newer fix.
        view.setFix(48.201, 16.371, 90, true);
        QCOMPARE(view.center(), dragged);

        QTest::mouseClick(&view, Qt::LeftButton, {}, controlCentre(view, 2));
        QVERIFY(view.follow());
        QCOMPARE(view.center(), view.toWorld(48.201, 16.371));
        QCOMPARE(pixel(view, followGlyph), velt::tokens::accent);
    }

    // The controls from the keyboard, once there are controls: the map is
    // then a Tab stop, + and - zoom, an arrow moves the map off the car,
    // Space or Enter follows it again; a ring shows the focus.
    void keysDoTheControlsWork()
    {
        MapView view;
        view.resize(320, 240);
        view.show();
        // Waits for an active window, not merely an exposed one, because keyboard focus and its
        // ring depend on it.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QCOMPARE(view.focusPolicy(), Qt::NoFocus);
        // keyClick sends the key straight to the view, so this checks that the view itself ignores
        // it before a fix, not just that it lacks focus.
        QTest::keyClick(&view, Qt::Key_Plus);
        QCOMPARE(view.zoom(), 16);

        view.setFix(48.2, 16.37, 0, false);
        QCOMPARE(view.focusPolicy(), Qt::TabFocus);
        // A point on the top edge, where the focus ring runs. Its colour is taken before focusing
        // so that the accent found later can be put down to the ring.
        const QColor plain = pixel(view, QPoint(160, 1));
        view.setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(pixel(view, QPoint(160, 1)), velt::tokens::accent);
        QVERIFY(plain != velt::tokens::accent);
        QTest::keyClick(&view, Qt::Key_Plus);
        QCOMPARE(view.zoom(), 17);
        QTest::keyClick(&view, Qt::Key_Minus);
        QTest::keyClick(&view, Qt::Key_Minus);
        QCOMPARE(view.zoom(), 15);
        QTest::keyClick(&view, Qt::Key_Left);
        QVERIFY(!view.follow());
        // An arrow moves the centre by 64 pixels; left lowers x, which is west.
        QCOMPARE(view.center(), view.toWorld(48.2, 16.37) - QPointF(64, 0));
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(view.follow());
        QCOMPARE(view.center(), view.toWorld(48.2, 16.37));
        // Follow is already on after Space, so Down comes first to give Return something to
        // restore.
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_Return);
        QVERIFY(view.follow());
    }

    void hoverHighlightsControl()
    {
        MapView view;
        view.resize(320, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFix(48.2, 16.37, 0, false);
        const QPoint face = controlCentre(view, 0) + QPoint(-10, 0); // inside the square, off the plus

        QCOMPARE(pixel(view, face), velt::tokens::surface);
        QTest::mouseMove(&view, controlCentre(view, 0));
        QCOMPARE(view.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(pixel(view, face), velt::tokens::surface2);

        // The pointer does not really leave the widget in this test, so the Leave event is sent by
        // hand to clear the highlight.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&view, &leave);
        QCOMPARE(pixel(view, face), velt::tokens::surface);
    }

    void trailGrowth_data()
    {
        QTest::addColumn<QList<QPointF>>("fixes"); // (longitude, latitude)
        QTest::addColumn<int>("points");

        const QPointF a(16.37, 48.2);
        // A point joins the trail only when it differs enough from the last: 5e-6 degrees is
        // dropped as jitter and 2e-5 on either axis is kept.
        QTest::newRow("same fix twice") << QList<QPointF> {a, a} << 1;
        QTest::newRow("2e-5 east") << QList<QPointF> {a, a + QPointF(2e-5, 0)} << 2;
        QTest::newRow("2e-5 north") << QList<QPointF> {a, a + QPointF(0, 2e-5)} << 2;
        QTest::newRow("5e-6 jitter") << QList<QPointF> {a, a + QPointF(5e-6, -5e-6)} << 1;
        // The third fix equals the first but is still added, so the comparison is with the latest
        // point and not with the whole trail.
        QTest::newRow("back and forth") << QList<QPointF> {a, a + QPointF(1e-4, 0), a} << 3;
    }

    void trailGrowth()
    {
        QFETCH(QList<QPointF>, fixes);
        QFETCH(int, points);
        MapView view;
        // Trail points hold longitude in x and latitude in y, while setFix takes latitude first,
        // hence the swapped order.
        for (const QPointF& f : fixes)
            view.setFix(f.y(), f.x(), 0, true);
        QCOMPARE(view.trail().size(), points);
        QCOMPARE(view.trail().first(), fixes.first());
    }

    void trailIsCapped()
    {
        MapView view;
        // Steps of 1e-4 degrees are well above the jitter limit, so all 3001 fixes count. One more
        // than the cap pushes out the oldest, leaving 16.0001 as the first longitude.
        for (int i = 0; i < 3001; ++i)
            view.setFix(48.2, 16.0 + i * 1e-4, 90, true);
        QCOMPARE(view.trail().size(), 3000);
        QCOMPARE(view.trail().first(), QPointF(16.0 + 1e-4, 48.2));
        QCOMPARE(view.trail().last(), QPointF(16.0 + 3000 * 1e-4, 48.2));
    }

    // Painting shows what is cached and only asks for the rest: while the
    // server holds its answers, the background shows and each tile is asked
    // for once however often the view repaints; the tiles appear once they
    // arrive. Every request carries the program's User-Agent.
    void tilesArriveAfterPaint()
    {
        server->hold([](int, int, int) { return true; });
        MapView view;
        view.resize(256, 256);
        // Centred at 128.3, the view 256 wide spans 0.3 to 256.3 from the tile's left edge. It
        // just reaches the next column and, likewise, the next row, which makes 2 * 2 = 4 tiles.
        centreOn(view, worldInTile(kX, kY, {128.3, 128.3}));
        const QPoint sample(64, 64);

        QCOMPARE(pixel(view, sample), velt::tokens::surface2);
        QTRY_COMPARE(server->heldCount(), 4);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(pixel(view, sample), velt::tokens::surface2);
            // Lets the event loop run between repaints, so that a repeated request would reach the
            // server and be counted.
            QTest::qWait(30);
        }
        QCOMPARE(server->requests().size(), 4);

        server->release();
        const QColor expected = tileColourAt(view, sample);
        // Each retry paints again, so this passes once the answer has been decoded and a later
        // paint draws it.
        QTRY_COMPARE(pixel(view, sample), expected);
        QTRY_COMPARE(pixel(view, {200, 200}), tileColourAt(view, {200, 200}));
        QCOMPARE(server->requests().size(), 4);
        QCOMPARE(server->requestCount(keyAt(view, sample)), 1);
        for (const TileServer::Request& r : server->requests())
            QCOMPARE(QString::fromUtf8(r.userAgent), kUserAgent);
    }

    // A tile that fails stays failed for the view's life: panning away and
    // back does not ask for it again, and the background shows in its place.
    void failedTileNotRequestedAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not found") << 404 << QByteArray("no such tile");
        QTest::newRow("server error") << 500 << QByteArray();
        QTest::newRow("not an image") << 200 << QByteArray("<html>rate limited</html>");
        QTest::newRow("empty body") << 200 << QByteArray();
    }

    void failedTileNotRequestedAgain()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        MapView view;
        view.resize(256, 256);
        // The left half shows tile (kX, kY), the right half its east neighbour.
        centreOn(view, worldInTile(kX, kY, {256.3, 128.3}));
        // The view spans 128.3 to 384.3 from the left edge of column kX, so the border between the
        // tiles falls near widget x = 128 and these two points lie on either side.
        const QPoint inFailed(64, 64);
        const QPoint inGood(192, 64);
        const QString failedKey = keyAt(view, inFailed);
        QCOMPARE(failedKey, MapView::tileKey(16, kX, kY));
        // Set before the first grab: the view is not shown, so nothing has been requested yet and
        // the first answer for this tile is already the bad one.
        server->setResponse(failedKey, status, body);

        QTRY_COMPARE(pixel(view, inGood), tileColourAt(view, inGood));
        QTRY_COMPARE(server->requests().size(), 4);
        QCOMPARE(server->requestCount(failedKey), 1);
        QCOMPARE(pixel(view, inFailed), velt::tokens::surface2);

        // Moves the view 2000 pixels east, to columns kX + 8 and kX + 9. Two columns by two rows
        // are four new tiles, which takes the request count from 4 to 8.
        drag(view, {128, 128}, {128 - 2000, 128});
        // The view is not shown, so it needs this paint to ask for the new tiles.
        view.grab();
        QTRY_COMPARE(server->requests().size(), 8);
        drag(view, {128, 128}, {128 + 2000, 128});
        QTRY_COMPARE(pixel(view, inGood), tileColourAt(view, inGood));
        // A repeated request would be asynchronous, so it gets time to arrive before the count is
        // checked.
        QTest::qWait(100);
        QCOMPARE(pixel(view, inFailed), velt::tokens::surface2);
        QCOMPARE(server->requestCount(failedKey), 1);
    }

    // While a tile of the new zoom loads, the matching quarter of its parent,
    // scaled up, stands in for it.
    void parentQuarterStandsIn()
    {
        MapView view;
        view.resize(512, 512);
        centreOn(view, worldInTile(kX, kY, {128.3, 128.3}));
        QTRY_COMPARE(pixel(view, {64, 64}), tileColourAt(view, {64, 64}));
        QTRY_COMPARE(pixel(view, {400, 400}), tileColourAt(view, {400, 400}));

        // Holds back only zoom 17, so tiles of zoom 16 are still answered and can serve as
        // parents.
        server->hold([](int z, int, int) { return z == 17; });
        // Follow mode keeps the car centred, and its offset in the tile doubles from 128.3 to
        // 256.6. The view of 512 then starts 0.6 into column 2 * kX, so the four samples fall into
        // the four children of tile (kX, kY).
        QTest::mouseClick(&view, Qt::LeftButton, {}, controlCentre(view, 0));
        QCOMPARE(view.zoom(), 17);
        // Points in children with even and odd columns and rows.
        const QList<QPoint> samples {{64, 64}, {320, 64}, {64, 320}, {320, 320}};
        // One image serves all four samples, so they are judged on the same paint while the new
        // tiles are still held.
        const QImage standIn = view.grab().toImage();
        for (const QPoint& p : samples)
            QCOMPARE(standIn.pixelColor(p), standInColourAt(view, p));

        server->release();
        for (const QPoint& p : samples)
            QTRY_COMPARE(pixel(view, p), tileColourAt(view, p));
    }

    // A second view (an empty memory cache) draws the tiles from the disk
    // cache without asking the server.
    void diskCacheServesTiles()
    {
        const QPointF centre = worldInTile(kX, kY, {128.3, 128.3});
        const QPoint sample(64, 64);
        {
            MapView first;
            first.resize(256, 256);
            centreOn(first, centre);
            QTRY_COMPARE(pixel(first, sample), tileColourAt(first, sample));
            QTRY_COMPARE(pixel(first, {200, 200}), tileColourAt(first, {200, 200}));
            // Every visible tile must have arrived (and gone to the disk cache)
            // before the view goes; on a slow machine some may still be loading.
            QTRY_COMPARE(first.pendingTileCount(), 0);
        }
        // Taken after the first view has finished, so the comparison at the end shows that the
        // second view added no requests.
        const qsizetype served = server->requests().size();
        const QDir cacheDir(
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/map-tiles"));
        // init removed this directory, so its presence shows that the first view wrote its cache
        // here.
        QVERIFY(cacheDir.exists());

        MapView second;
        second.resize(256, 256);
        centreOn(second, centre);
        QTRY_COMPARE(pixel(second, sample), tileColourAt(second, sample));
        QTRY_COMPARE(pixel(second, {200, 200}), tileColourAt(second, {200, 200}));
        QCOMPARE(server->requests().size(), served);
    }

    // The world repeats sideways; above and below it the background shows
    // and nothing is requested.
    void worldEdges_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QPoint>("sample");
        QTest::addColumn<bool>("tileThere");
        QTest::addColumn<int>("requests");

        // At zoom 3 longitude -179.9 lies at x = 0.57, so the view covers columns -1 and 0. The
        // sample at x = 40 is in column -1, which is drawn from column 7. Two rows by two columns
        // give four requests.
        QTest::newRow("west of the date line wraps") << 0.0 << -179.9 << QPoint(40, 100) << true << 4;
        QTest::newRow("east of the date line wraps") << 0.0 << 179.9 << QPoint(200, 160) << true << 4;
        // Latitude 89 is clamped to y = 0, so the upper half of the view is above the world. Only
        // row 0 with columns 3 and 4 is left to request.
        QTest::newRow("north of the world") << 89.0 << 0.0 << QPoint(100, 40) << false << 2;
        QTest::newRow("south of the world") << -89.0 << 0.0 << QPoint(100, 216) << false << 2;
    }

    void worldEdges()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QPoint, sample);
        QFETCH(bool, tileThere);
        QFETCH(int, requests);

        MapView view;
        view.resize(256, 256);
        view.setFix(latitude, longitude, 0, false);
        // The view starts at zoom 16; changing it before anything is painted means only tiles of
        // zoom 3 are requested and counted.
        view.setZoomAt(3, {128, 128});
        const QColor expected = tileThere ? tileColourAt(view, sample) : velt::tokens::surface2;
        QTRY_COMPARE(pixel(view, sample), expected);
        QTRY_COMPARE(server->requests().size(), requests);
        // Waits a little more, so that extra requests arriving after the expected number would
        // also be noticed.
        QTest::qWait(50);
        QCOMPARE(server->requests().size(), requests);
        for (const TileServer::Request& r : server->requests()) {
            const QStringList parts = r.key.split(QLatin1Char('/'));
            QCOMPARE(parts.size(), 3);
            // The key is zoom, column and row separated by slashes. Skipping the zoom leaves the
            // two indexes, which must be 0 to 7 at zoom 3, so a wrapped column has to be requested
            // by its real number.
            for (const QString& part : parts.mid(1)) {
                const int v = part.toInt();
                QVERIFY2(v >= 0 && v < (1 << parts.first().toInt()), qPrintable(r.key));
            }
        }
    }

    // Its only check is that the sanitizers stay quiet: a tile answer that
    // reached the destroyed view would touch freed memory.
    void destroyedWhileTilesLoad()
    {
        server->hold([](int, int, int) { return true; });
        {
            MapView view;
            view.resize(256, 256);
            view.setFix(48.2, 16.37, 0, false);
            view.grab();
            // Makes sure that at least one answer is outstanding when the view is destroyed at the
            // end of this block; otherwise the release below would have nothing to deliver.
            QTRY_VERIFY(server->heldCount() > 0);
        }
        server->release();
        QTest::qWait(100); // late answers reach nobody
    }
};

VELT_TEST_MAIN(TestMapView)
#include "tst_mapview.moc"
