#include "support/gallery.h"
#include "support/testmain.h"
#include "support/tileserver.h"

#include "veltui/mapview.h"

#include <QSettings>

#include <cmath>
#include <numbers>

using velt::MapView;
using velt::test::TileServer;

// Pictures of the map for a person to look at (see support/gallery.h).
class TestMapGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velt::test::applyGalleryTheme(); }

    void map()
    {
        TileServer server(&TileServer::streetTile);
        QSettings().setValue(QStringLiteral("map/tileBaseUrl"), server.baseUrl());

        MapView waiting;
        waiting.resize(480, 320);
        QVERIFY(!velt::test::saveGalleryImage(waiting, QStringLiteral("mapview-waiting")).isEmpty());

        // Most of a lap around a block, the car still moving.
        MapView view;
        view.resize(480, 320);
        const double latitude = 48.2082;
        const double longitude = 16.3738;
        for (int i = 0; i <= 85; ++i) {
            const double a = i * 2 * std::numbers::pi / 100;
            const double heading = std::atan2(-std::sin(a), std::cos(a)) * 180 / std::numbers::pi;
            view.setFix(latitude + 0.0009 * std::sin(a), longitude + 0.0016 * std::cos(a), heading, true);
        }
        view.grab();
        QVERIFY(view.pendingTileCount() > 0);
        QTRY_COMPARE(view.pendingTileCount(), 0);
        view.grab();
        QCOMPARE(view.pendingTileCount(), 0); // every visible tile is in the memory cache
        QVERIFY(!velt::test::saveGalleryImage(view, QStringLiteral("mapview")).isEmpty());
    }
};

VELT_TEST_MAIN(TestMapGallery)
#include "tst_mapgallery.moc"
