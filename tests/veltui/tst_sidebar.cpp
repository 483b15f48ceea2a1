/*
 * Drives the navigation sidebar as a host window would and checks the outcome: item texts, pill
 * geometry, collapsed and expanded widths, live dots and emitted signals. Each test shows the
 * sidebar in a real window and waits for its exposure, then calls setters or simulates clicks.
 * Animation hangs on a static switch shared by the whole program, so the tests that need it turn
 * it on before they build the window. Expected pill positions are computed afresh from the item's
 * current geometry.
 */
#include "support/testmain.h"

#include "veltui/dot.h"
#include "veltui/motion.h"
#include "veltui/navbutton.h"
#include "veltui/sidebar.h"
#include "veltui/theme.h"
#include "veltui/titlebar.h"

#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

using velt::Motion;
using velt::NavButton;
using velt::Sidebar;

namespace {

// The pill reaches 14 px past its item on each side, so a 200 by 40 item gives a 228 by 68 pill.
// The index must be in range. Take the rectangle again after a layout change, as it does not
// follow the item.
QRect pillTarget(const Sidebar& sidebar, int index)
{
    return sidebar.items().at(index)->geometry().adjusted(-14, -14, 14, 14);
}

// Searches all descendants and gives null if no QLabel bears the name; callers use the result at
// once, so the names must match the sidebar's.
QLabel* labelNamed(const Sidebar& sidebar, const char* name)
{
    return sidebar.findChild<QLabel*>(QLatin1String(name));
}

// A sidebar in a window of its own, as tall as the main window's column.
struct Shown {
    QWidget window;
    // Owned by the window as its child, so it goes when the window does.
    Sidebar* sidebar = nullptr;

    // The left alignment keeps the layout from stretching the sidebar over the 400 px window, so
    // the widths read in the tests are the sidebar's own. Vertically it still fills the 700 px.
    Shown()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        sidebar = new Sidebar(QStringLiteral("v1.3.2"), &window);
        layout->addWidget(sidebar, 0, Qt::AlignLeft);
        window.resize(400, 700);
        window.show();
    }
};

} // namespace

// Navigation items, the sliding pill, collapsing and the live dots.
class TestSidebar : public QObject {
    Q_OBJECT

    void setMotion(bool on) { Motion::setHeadlessForTesting(!on); }

private Q_SLOTS:
    // Qt Test runs this after each test and each data row, even when a check failed and returned
    // early, so motion never leaks into the next one.
    void cleanup() { setMotion(false); }

    void construction()
    {
        Shown shown;
        Sidebar& sidebar = *shown.sidebar;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QCOMPARE(sidebar.objectName(), QStringLiteral("sidebar"));
        QCOMPARE(sidebar.width(), 236);
        QCOMPARE(sidebar.items().size(), 3);
        QCOMPARE(sidebar.items()[0]->text(), QStringLiteral("Dashboard"));
        QCOMPARE(sidebar.items()[1]->text(), QStringLiteral("Motion System"));
        QCOMPARE(sidebar.items()[2]->text(), QStringLiteral("Quorvex"));
        QCOMPARE(sidebar.infoItem()->text(), QStringLiteral("Info"));
        QCOMPARE(sidebar.infoItem()->icon, int(NavButton::InfoIcon));
        // The light theme offers the dark one.
        QCOMPARE(sidebar.themeItem()->text(), QStringLiteral("Dark mode"));
        QCOMPARE(sidebar.themeItem()->icon, int(NavButton::MoonIcon));
        QCOMPARE(sidebar.themeItem()->toolTip(), QStringLiteral("Switch to the dark theme"));
        QCOMPARE(labelNamed(sidebar, "sidebarProduct")->text(), QStringLiteral("VELT"));
        QCOMPARE(labelNamed(sidebar, "sidebarVersion")->text(), QStringLiteral("v1.3.2"));
        QCOMPARE(sidebar.currentIndex(), 0);
        QVERIFY(sidebar.items()[0]->current);
        QVERIFY(!sidebar.items()[1]->current);
        QVERIFY(!sidebar.infoItem()->current);
        QCOMPARE(sidebar.highlight()->geometry(), pillTarget(sidebar, 0));
        QCOMPARE(sidebar.items()[0]->sizeHint(), QSize(200, 40));
        QCOMPARE(sidebar.items()[0]->height(), 40);
    }

    void currentIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("currentItem"); // -1 none
        QTest::addColumn<bool>("info");
        QTest::newRow("page item") << 2 << 2 << false;
        QTest::newRow("info") << -1 << -1 << true;
        QTest::newRow("past the last item") << 3 << -1 << false;
    }

    // Negative marks the info item, out of range marks nothing; either hides
    // the pill, which comes back at its place without sliding.
    void currentIndex()
    {
        QFETCH(int, index);
        QFETCH(int, currentItem);
        QFETCH(bool, info);
        // With motion off the pill would jump anyway, and the check below that it returns without
        // sliding would prove nothing.
        setMotion(true);
        Shown shown;
        Sidebar& sidebar = *shown.sidebar;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        sidebar.setCurrentIndex(index, true);
        // For currentItem -1 no index matches, so all three items must be unmarked.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(sidebar.items()[i]->current, i == currentItem);
        QCOMPARE(sidebar.infoItem()->current, info);
        QCOMPARE(sidebar.highlight()->isHidden(), currentItem < 0);
        if (currentItem < 0) {
            sidebar.setCurrentIndex(1, true);
            QVERIFY(!sidebar.highlight()->isHidden());
            // No events run between the call and this check, so a pill that slid would still be
            // away from item 1.
            QCOMPARE(sidebar.highlight()->geometry(), pillTarget(sidebar, 1));
            QVERIFY(!sidebar.infoItem()->current);
        }
    }

    void pillSlidesFromWhereItIs()
    {
        setMotion(true);
        Shown shown;
        Sidebar& sidebar = *shown.sidebar;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        sidebar.setCurrentIndex(2, true);
        // It starts at item 0 and travels.
        QCOMPARE(sidebar.highlight()->geometry(), pillTarget(sidebar, 0));
        // The items stack downwards, so a growing y means the pill is on its way from item 0 to
        // item 2.
        QTRY_VERIFY(sidebar.highlight()->y() > pillTarget(sidebar, 0).y());
        const QRect between = sidebar.highlight()->geometry();
        sidebar.setCurrentIndex(1, true);
        // Retargeting in mid-slide must go on from the present place; the 10 px leave room for a
        // small step.
        QVERIFY(qAbs(sidebar.highlight()->y() - between.y()) < 10);
        QTRY_COMPARE(sidebar.highlight()->geometry(), pillTarget(sidebar, 1));
    }

    void pillFollowsTheItems()
    {
        Shown shown;
        Sidebar& sidebar = *shown.sidebar;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        sidebar.setCurrentIndex(1, false);
        const QRect before = pillTarget(sidebar, 1);
        sidebar.setFixedWidth(300);
        // Taking off the 28 px that pillTarget added gives the old item width, so this waits until
        // the layout has widened the item.
        QTRY_VERIFY(sidebar.items()[1]->width() > before.width() - 28);
        QCOMPARE(sidebar.highlight()->geometry(), pillTarget(sidebar, 1));
        sidebar.setCollapsed(true, false);
        // The collapse may leave layout work queued; it has to run before the item and the pill
        // are compared.
        QCoreApplication::processEvents();
        QCOMPARE(sidebar.width(), 76);
        QCOMPARE(sidebar.highlight()->geometry(), pillTarget(sidebar, 1));
    }

    void collapseWithoutMotion()
    {
        Shown shown;
        Sidebar& sidebar = *shown.sidebar;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        // The sidebar starts expanded, so this call must change nothing.
        sidebar.setCollapsed(false, true);
        QCOMPARE(sidebar.width(), 236);

        // Animation is asked for, but with motion off the final width and labels must be there as
        // soon as the call returns.
        sidebar.setCollapsed(true, true);
        QVERIFY(sidebar.isCollapsed());
        QCOMPARE(sidebar.width(), 76);
        QVERIFY(labelNamed(sidebar, "sidebarWordmark")->isHidden());
        QVERIFY(labelNamed(sidebar, "sidebarProduct")->isHidden());
        QVERIFY(labelNamed(sidebar, "sidebarVersion")->isHidden());
        // The mark takes the place of the wordmark while collapsed, and the two swap back below.
        QVERIFY(!labelNamed(sidebar, "sidebarMark")->isHidden());
        for (NavButton* item : sidebar.items())
            QVERIFY(item->compact);
        QVERIFY(sidebar.infoItem()->compact);
        QVERIFY(sidebar.themeItem()->compact);

        sidebar.setCollapsed(false, true);
        QCOMPARE(sidebar.width(), 236);
        QVERIFY(!labelNamed(sidebar, "sidebarWordmark")->isHidden());
        QVERIFY(!labelNamed(sidebar, "sidebarVersion")->isHidden());
        QVERIFY(labelNamed(sidebar, "sidebarMark")->isHidden());
        QVERIFY(!sidebar.themeItem()->compact);
    }

    // Collapsed, each page item is told apart by a glyph of its own, drawn
    // in the middle of the item like the info and theme items' icons.
    void collapsedItemsShowTheirOwnGlyphs()
    {
        Shown shown;
        Sidebar& sidebar = *shown.sidebar;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        sidebar.setCollapsed(true, true);
        QList<QImage> glyphs;
        for (NavButton* item : sidebar.items()) {
            // Not current and not hovered: the glyph alone on a clear ground.
            item->current = false;
            QImage image(item->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // DrawChildren alone leaves out the window background, so pixels the item does not
            // paint stay transparent.
            item->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            QRect inked;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    // Alpha above 40 of 255 counts as ink, which skips faint antialiased edges;
                    // the rectangle grows to enclose all such pixels.
                    if (qAlpha(image.pixel(x, y)) > 40)
                        inked |= QRect(x, y, 1, 1);
                }
            }
            // An item that drew nothing leaves an empty rectangle of width 0 and fails here.
            QVERIFY2(inked.width() >= 12 && inked.height() >= 10, qPrintable(item->text()));
            QVERIFY2(std::abs(inked.center().x() - item->width() / 2) <= 1, qPrintable(item->text()));
            glyphs.append(image);
        }
        QVERIFY(glyphs[0] != glyphs[1] && glyphs[1] != glyphs[2] && glyphs[0] != glyphs[2]);
    }

    // The labels go at the start of a collapse and come back only at the
    // end of an expansion; the collapse button toggles.
    void collapseAnimated()
    {
        setMotion(true);
        Shown shown;
        Sidebar& sidebar = *shown.sidebar;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        velt::Hamburger* hamburger = nullptr;
        // The cast goes by the C++ run-time type, so it finds the collapse button without needing
        // an object name.
        for (QAbstractButton* button : sidebar.findChildren<QAbstractButton*>()) {
            if (auto* candidate = dynamic_cast<velt::Hamburger*>(button))
                hamburger = candidate;
        }
        QVERIFY(hamburger);
        QCOMPARE(hamburger->toolTip(), QStringLiteral("Collapse / expand the sidebar"));
        QTest::mouseClick(hamburger, Qt::LeftButton);
        QVERIFY(sidebar.isCollapsed());
        QVERIFY(labelNamed(sidebar, "sidebarWordmark")->isHidden());
        QVERIFY(sidebar.items()[0]->compact);
        // The click returns with the labels already gone while the width is still above 76, which
        // shows that the collapse is animated.
        QVERIFY(sidebar.width() > 76);
        QTRY_COMPARE(sidebar.width(), 76);

        // Asking for the present state starts nothing.
        sidebar.setCollapsed(true, true);
        QCOMPARE(sidebar.width(), 76);

        sidebar.setCollapsed(false, true);
        // Catches the expansion part way, between 76 and 236, where the labels must still be
        // hidden and the items compact.
        QTRY_VERIFY(sidebar.width() > 76);
        QVERIFY(sidebar.width() < 236);
        QVERIFY(labelNamed(sidebar, "sidebarWordmark")->isHidden());
        QVERIFY(sidebar.items()[0]->compact);
        QTRY_COMPARE(sidebar.width(), 236);
        // The labels may return slightly after the full width is reached, so this waits too.
        QTRY_VERIFY(!labelNamed(sidebar, "sidebarWordmark")->isHidden());
        QVERIFY(!sidebar.items()[0]->compact);
        QCOMPARE(sidebar.highlight()->geometry(), pillTarget(sidebar, 0));
    }

    void liveDots()
    {
        Shown shown;
        Sidebar& sidebar = *shown.sidebar;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        velt::Dot* dot0 = sidebar.items()[0]->dot;
        velt::Dot* dot1 = sidebar.items()[1]->dot;
        QVERIFY(dot0->isHidden());
        QCOMPARE(dot0->color(), velt::tokens::green);
        QCOMPARE(dot0->dotSize(), 6);

        sidebar.setItemLive(0, true);
        QVERIFY(!dot0->isHidden());
        QVERIFY(dot0->hasPulse());
        // For a 200 px wide item the 6 px dot starts at x 182, leaving 12 px to the right edge,
        // and y 17 centres it in the 40 px height.
        QCOMPARE(dot0->geometry().topLeft(), QPoint(sidebar.items()[0]->width() - 18, 17));
        // With three items, 7 and -1 are both out of range and must be ignored.
        sidebar.setItemLive(7, true);
        sidebar.setItemLive(-1, true);

        sidebar.setCollapsed(true, false);
        QVERIFY(dot0->isHidden());
        // The live state is kept while collapsed: dot 1 stays hidden now and appears on expansion,
        // along with dot 0, which was live before.
        sidebar.setItemLive(1, true);
        QVERIFY(dot1->isHidden());
        sidebar.setCollapsed(false, false);
        QVERIFY(!dot0->isHidden());
        QVERIFY(!dot1->isHidden());
        QVERIFY(sidebar.items()[2]->dot->isHidden());

        sidebar.setItemLive(0, false);
        QVERIFY(dot0->isHidden());
        QVERIFY(!dot0->hasPulse());
    }

    // The sidebar only asks; clicking the current item asks again.
    void clicksOnlyAsk()
    {
        Shown shown;
        Sidebar& sidebar = *shown.sidebar;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QSignalSpy navigate(&sidebar, &Sidebar::navigate);
        QSignalSpy info(&sidebar, &Sidebar::infoRequested);
        QSignalSpy theme(&sidebar, &Sidebar::themeToggleRequested);
        QTest::mouseClick(sidebar.items()[0], Qt::LeftButton);
        QTest::mouseClick(sidebar.items()[2], Qt::LeftButton);
        QCOMPARE(navigate.count(), 2);
        QCOMPARE(navigate[0][0].toInt(), 0);
        QCOMPARE(navigate[1][0].toInt(), 2);
        // Two navigate signals went out, yet the index is still 0: whoever receives the signal has
        // to call setCurrentIndex.
        QCOMPARE(sidebar.currentIndex(), 0);
        QTest::mouseClick(sidebar.infoItem(), Qt::LeftButton);
        QTest::mouseClick(sidebar.themeItem(), Qt::LeftButton);
        QCOMPARE(info.count(), 1);
        QCOMPARE(theme.count(), 1);
        QVERIFY(!sidebar.infoItem()->current);
    }
};

VELT_TEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
