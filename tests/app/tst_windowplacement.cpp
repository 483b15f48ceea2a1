#include "support/testmain.h"

#include "app/windowplacement.h"

using quorvex::placeMainWindow;

// Where the main window opens, on one or two screens (available areas; the
// first is the primary one).
class TestWindowPlacement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QRect>("remembered");
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<QRect>("placed");
        const QSize laptop(1366, 740);
        const QList<QRect> one = {QRect(QPoint(0, 28), laptop)};
        const QList<QRect> two = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1366, 768)};
        QTest::newRow("nothing remembered, small screen") << QRect() << one << QRect(0, 28, 1366, 740);
        QTest::newRow("nothing remembered, large screen") << QRect() << two << QRect(240, 70, 1440, 900);
        QTest::newRow("remembered, fits") << QRect(100, 60, 1200, 700) << one << QRect(100, 60, 1200, 700);
        QTest::newRow("remembered larger than the screen now")
            << QRect(0, 0, 1920, 1040) << one << QRect(0, 28, 1366, 740);
        QTest::newRow("remembered partly off the screen")
            << QRect(600, 300, 1200, 700) << one << QRect(166, 68, 1200, 700);
        QTest::newRow("remembered on the second screen")
            << QRect(2000, 50, 1100, 700) << two << QRect(2000, 50, 1100, 700);
        QTest::newRow("second screen gone") << QRect(2000, 50, 1100, 700) << one << QRect(0, 28, 1366, 740);
        QTest::newRow("below the minimum") << QRect(10, 40, 400, 300) << one << QRect(10, 40, 1000, 680);
    }

    void placement()
    {
        QFETCH(QRect, remembered);
        QFETCH(QList<QRect>, areas);
        QFETCH(QRect, placed);
        QCOMPARE(placeMainWindow(remembered, areas, QSize(1440, 900), QSize(1000, 680)), placed);
    }
};

VELT_TEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
