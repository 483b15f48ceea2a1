/*
 * Checks the positions, heights, size hints and item ownership of three layouts without showing a
 * window. The tests add Box widgets with known sizes to a layout, call setGeometry or
 * heightForWidth directly and compare the resulting rectangles with ones worked out by hand. Qt
 * Test runs each function once per row of its matching _data function, where there is one. Where a
 * layout is a local variable, the host widget is declared before it, so the layout is destroyed
 * first and the host then deletes the boxes it parents.
 */
#include "support/testmain.h"

#include "veltui/flowlayout.h"
#include "veltui/layoututils.h"
#include "veltui/responsivegrid.h"
#include "veltui/wraprow.h"

#include <QPointer>
#include <QVBoxLayout>

#include <memory>

using velt::FlowLayout;
using velt::ResponsiveGrid;
using velt::WrapRow;

namespace {

// A widget with a fixed size hint, an optional minimum and, when area is
// set, a height for width of area / width (like wrapped text). It remembers
// the widths it was measured at.
class Box : public QWidget {
public:
    Box(QWidget* parent, QSize hint, QSize minimum = {0, 0}, int area = 0)
        : QWidget(parent), hint(hint), minimum(minimum), area(area)
    {
    }
    QSize sizeHint() const override { return hint; }
    QSize minimumSizeHint() const override { return minimum; }
    bool hasHeightForWidth() const override { return area > 0; }
    int heightForWidth(int width) const override
    {
        // The width is logged before it is clamped, so a layout that measures at a negative width
        // leaves that value in the list. The clamp below only keeps the division away from zero:
        // area 5000 at width 0 reports 5000.
        askedWidths.append(width);
        return area / std::max(width, 1);
    }

    QSize hint;
    QSize minimum;
    int area;
    // Mutable because heightForWidth is const and still has to record each call.
    mutable QList<int> askedWidths;
};

// Rectangles come back in the order of the list, in the coordinates of each box's parent, so a
// test can compare a whole arrangement at once.
QList<QRect> geometries(const QList<Box*>& boxes)
{
    QList<QRect> rects;
    for (Box* b : boxes)
        rects.append(b->geometry());
    return rects;
}

// An unrecognised kind falls through to the wrapping row, so a misspelt name would test that
// layout instead of failing. The layout has no parent widget yet; the caller either keeps the
// pointer or hands the layout to a widget.
std::unique_ptr<QLayout> makeLayout(const QString& kind, int spacing)
{
    if (kind == QLatin1String("flow"))
        return std::make_unique<FlowLayout>(nullptr, spacing, spacing);
    if (kind == QLatin1String("grid"))
        return std::make_unique<ResponsiveGrid>(100, spacing);
    return std::make_unique<WrapRow>(spacing);
}

} // namespace

class TestLayouts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void flowPlacement_data()
    {
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<QRect>>("expected");
        QTest::addColumn<int>("height");

        // With spacing 8, two of these items take 100 + 8 + 100 = 208, and a third would need 316,
        // more than 250. It starts a new line at y = 30 + 8 = 38, and the total height is 38 + 30
        // = 68.
        const QSize s(100, 30);
        QTest::newRow("two then one")
            << QMargins() << QList<QSize> {s, s, s} << 250
            << QList<QRect> {{0, 0, 100, 30}, {108, 0, 100, 30}, {0, 38, 100, 30}} << 68;
        // This row and the next pin the boundary: 208 is exactly two items and their gap, and one
        // pixel less moves the second item down.
        QTest::newRow("exact fit") << QMargins() << QList<QSize> {s, s} << 208
                                   << QList<QRect> {{0, 0, 100, 30}, {108, 0, 100, 30}} << 30;
        QTest::newRow("one pixel short") << QMargins() << QList<QSize> {s, s} << 207
                                         << QList<QRect> {{0, 0, 100, 30}, {0, 38, 100, 30}} << 68;
        // An item wider than the line keeps its hint of 300 and does not leave an empty line above
        // itself. The next line starts at 20 + 8 = 28, where 100 + 8 + 50 = 158 fits, so the
        // height is 28 + 30 = 58.
        QTest::newRow("wide first item stays, unshrunk")
            << QMargins() << QList<QSize> {{300, 20}, s, {50, 10}} << 250
            << QList<QRect> {{0, 0, 300, 20}, {0, 28, 100, 30}, {108, 28, 50, 10}} << 58;
        // Each line advances by its own height plus the gap: 0, then 30 + 8 = 38, then 38 + 20 + 8
        // = 66. The last item ends at 76.
        QTest::newRow("wide item mid-line gets its own line")
            << QMargins() << QList<QSize> {s, {300, 20}, {50, 10}} << 250
            << QList<QRect> {{0, 0, 100, 30}, {0, 38, 300, 20}, {0, 66, 50, 10}} << 76;
        QTest::newRow("tallest item sets the line")
            << QMargins() << QList<QSize> {s, {100, 50}, {100, 10}} << 250
            << QList<QRect> {{0, 0, 100, 30}, {108, 0, 100, 50}, {0, 58, 100, 10}} << 68;
        // The margins leave 250 - 5 - 7 = 238 for items, still enough for two. The second line
        // starts at 6 + 30 + 8 = 44, and the bottom margin counts in the height: 44 + 30 + 8 = 82.
        QTest::newRow("contents margins")
            << QMargins(5, 6, 7, 8) << QList<QSize> {s, s, s} << 250
            << QList<QRect> {{5, 6, 100, 30}, {113, 6, 100, 30}, {5, 44, 100, 30}} << 82;
    }

    void flowPlacement()
    {
        QFETCH(QMargins, margins);
        QFETCH(QList<QSize>, sizes);
        QFETCH(int, width);
        QFETCH(QList<QRect>, expected);
        QFETCH(int, height);

        QWidget host;
        // Passing the host installs the layout on it, which is what lets host.heightForWidth below
        // answer through the layout.
        auto* flow = new FlowLayout(&host, 8, 8);
        flow->setContentsMargins(margins);
        QList<Box*> boxes;
        for (const QSize& size : sizes) {
            boxes.append(new Box(&host, size));
            flow->addWidget(boxes.last());
        }
        QCOMPARE(flow->heightForWidth(width), height);
        QCOMPARE(host.heightForWidth(width), height); // reaches a scroll area through the widget

        // Placement is relative to the rectangle given, wherever it lies.
        const QPoint origin(10, 20);
        // The expected rectangles start at (0, 0), so both the rectangle passed here and the
        // expectation are shifted by the same origin. A layout that ignored the top left corner
        // would pass only at the origin.
        flow->setGeometry(QRect(origin, QSize(width, height)));
        QList<QRect> moved;
        for (const QRect& r : expected)
            moved.append(r.translated(origin));
        QCOMPARE(geometries(boxes), moved);
    }

    void gridColumns_data()
    {
        QTest::addColumn<int>("minColumnWidth");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");

        // Columns fit while n * 260 + (n - 1) * 16 is at most the width. Two need 536 and three
        // need 812, so these four rows sit on either side of both limits.
        QTest::newRow("260/16 at 535") << 260 << 16 << 0 << 535 << 1;
        QTest::newRow("260/16 at 536") << 260 << 16 << 0 << 536 << 2;
        QTest::newRow("260/16 at 811") << 260 << 16 << 0 << 811 << 2;
        QTest::newRow("260/16 at 812") << 260 << 16 << 0 << 812 << 3;
        // Without a cap, (1000 + 8) / (68 + 8) rounds down to 13 columns. The next two rows show
        // that a maximum above zero limits this count, while 0 means no limit.
        QTest::newRow("68/8 unlimited at 1000") << 68 << 8 << 0 << 1000 << 13;
        QTest::newRow("68/8 at most 8 at 1000") << 68 << 8 << 8 << 1000 << 8;
        QTest::newRow("at most 1") << 68 << 8 << 1 << 1000 << 1;
        QTest::newRow("narrower than one column") << 260 << 16 << 0 << 100 << 1;
        // Minimum width plus spacing is 0 here and -12 in the next row. Neither can serve as a
        // divisor for counting columns, and the expected result is a single column.
        QTest::newRow("zero column step") << 0 << 0 << 0 << 500 << 1;
        QTest::newRow("negative column step") << -20 << 8 << 0 << 500 << 1;
    }

    void gridColumns()
    {
        QFETCH(int, minColumnWidth);
        QFETCH(int, spacing);
        QFETCH(int, maxColumns);
        QFETCH(int, width);
        QFETCH(int, columns);

        QWidget host;
        ResponsiveGrid grid(minColumnWidth, spacing);
        grid.setMaxColumns(maxColumns);
        QList<Box*> boxes;
        // Twenty boxes are more than the 13 columns of the widest case, so the first row is full
        // and the number of boxes in it equals the number of columns.
        for (int i = 0; i < 20; ++i) {
            boxes.append(new Box(&host, {10, 30}));
            grid.addWidget(boxes.last());
        }
        grid.setGeometry(QRect(0, 0, width, 500));
        const int inFirstRow =
            int(std::count_if(boxes.begin(), boxes.end(), [](Box* b) { return b->y() == 0; }));
        QCOMPARE(inFirstRow, columns);
        // Rounds up, so a partly filled last row counts. With 13 columns, 20 boxes give (20 + 12)
        // / 13 = 2 rows and a height of 2 * 30 + 8 = 68.
        const int rows = (20 + columns - 1) / columns;
        QCOMPARE(grid.heightForWidth(width), rows * 30 + (rows - 1) * spacing);
    }

    void gridColumnsTileTheWidth_data()
    {
        QTest::addColumn<int>("minColumnWidth");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<QRect>("rect");

        QTest::newRow("channel cells") << 68 << 8 << 8 << QRect(0, 0, 1000, 400);
        // Seven gaps of 8 leave 947 pixels for 8 columns, which does not divide evenly. The
        // leftover pixels must be spread so that the last column still ends at the right edge.
        QTest::newRow("channel cells, offset, odd width") << 68 << 8 << 8 << QRect(13, 7, 1003, 400);
        QTest::newRow("cards, 3 columns") << 260 << 16 << 0 << QRect(5, 0, 1000, 400);
        // Six columns fit, as (777 + 10) / 130 rounds down to 6, and 727 pixels among six columns
        // leave a remainder.
        QTest::newRow("tiles, uneven split") << 120 << 10 << 0 << QRect(0, 0, 777, 400);
        QTest::newRow("one column") << 260 << 16 << 0 << QRect(3, 3, 300, 400);
    }

    void gridColumnsTileTheWidth()
    {
        QFETCH(int, minColumnWidth);
        QFETCH(int, spacing);
        QFETCH(int, maxColumns);
        QFETCH(QRect, rect);

        QWidget host;
        ResponsiveGrid grid(minColumnWidth, spacing);
        grid.setMaxColumns(maxColumns);
        QList<Box*> boxes;
        for (int i = 0; i < 16; ++i) {
            boxes.append(new Box(&host, {10, 30}));
            grid.addWidget(boxes.last());
        }
        grid.setGeometry(rect);
        QList<QRect> row;
        for (Box* b : boxes) {
            // Only the first row is examined. Sixteen boxes are enough to fill it, since these
            // cases have at most 8 columns.
            if (b->y() == rect.top())
                row.append(b->geometry());
        }
        QVERIFY(!row.isEmpty());
        QCOMPARE(row.first().left(), rect.left());
        QCOMPARE(row.last().right(), rect.right());
        for (qsizetype i = 1; i < row.size(); ++i) {
            // QRect::right() is left + width - 1, the last pixel inside, so touching neighbours
            // would give left - right = 1. Subtracting 1 turns that into a gap of 0.
            const int gap = row.at(i).left() - row.at(i - 1).right() - 1;
            // One pixel of slack is allowed for gaps and widths because of rounding, while the
            // outer edges above must match exactly.
            QVERIFY2(std::abs(gap - spacing) <= 1,
                qPrintable(QStringLiteral("gap %1 after column %2").arg(gap).arg(i)));
            QVERIFY(std::abs(row.at(i).width() - row.first().width()) <= 1);
        }
    }

    // Every item of a row takes the row's height, which follows the tallest
    // item at the column width (height for width included).
    void gridRows()
    {
        QWidget host;
        ResponsiveGrid grid(100, 10);
        // At width 210 there are two columns of 100. The first row takes 40 from its second box;
        // the third box needs 6000 / 100 = 60, which beats the 35 minimum of its neighbour.
        QList<Box*> boxes {new Box(&host, {50, 30}), new Box(&host, {50, 40}),
            new Box(&host, {50, 10}, {0, 0}, 6000), new Box(&host, {50, 20}, {0, 35})};
        for (Box* b : boxes)
            grid.addWidget(b);
        QCOMPARE(grid.heightForWidth(210), 40 + 10 + 60);
        grid.setGeometry(QRect(0, 0, 210, 200));
        QCOMPARE(geometries(boxes),
            (QList<QRect> {{0, 0, 100, 40}, {110, 0, 100, 40}, {0, 50, 100, 60}, {110, 50, 100, 60}}));
        // Had the box been measured at the full width of 210 its height would be 28, so the width
        // asked for matters as much as the result.
        QVERIFY(boxes.at(2)->askedWidths.contains(100));
    }

    void wrapRow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QRect>("columnRect");
        QTest::addColumn<QRect>("widgetRect");
        // Stacked, the heights add up with the gap: 60 + 16 + 150 = 226. Side by side, the taller
        // item decides, giving 150. The switch comes at 560 + 16 + 300 = 876, the two minimums and
        // the gap.
        QTest::addColumn<int>("height");

        // A column layout (stretch 2, min 560, 60 high) and a widget (stretch 1, min 300, 150 high).
        QTest::newRow("stacked below 876") << 875 << QRect(0, 0, 875, 60) << QRect(0, 76, 875, 150) << 226;
        // A share below an item's minimum becomes the minimum.
        QTest::newRow("side by side from 876")
            << 876 << QRect(0, 0, 560, 150) << QRect(576, 0, 300, 150) << 150;
        // 884 pixels remain after the gap. A third of that is about 294, below the second item's
        // minimum, so it gets 300 and the first takes the remaining 584.
        QTest::newRow("second at its minimum")
            << 900 << QRect(0, 0, 584, 150) << QRect(600, 0, 300, 150) << 150;
        // 1200 pixels remain after the gap, and both shares, 800 and 400, are above their
        // minimums, so the 2 to 1 stretch applies unchanged.
        QTest::newRow("shared by stretch") << 1216 << QRect(0, 0, 800, 150) << QRect(816, 0, 400, 150) << 150;
    }

    void wrapRow()
    {
        QFETCH(int, width);
        QFETCH(QRect, columnRect);
        QFETCH(QRect, widgetRect);
        QFETCH(int, height);

        QWidget host;
        auto* row = new WrapRow(16, &host);
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        // The boxes start without a parent, so the check on parentWidget below shows that adding
        // an item to an installed row gives its widget to the host.
        column->addWidget(new Box(nullptr, {200, 60}));
        auto* widget = new Box(nullptr, {100, 150});
        row->add(column, 2, 560);
        row->add(widget, 1, 300);
        QCOMPARE(widget->parentWidget(), &host);

        QCOMPARE(row->heightForWidth(width), height);
        const QPoint origin(7, 11);
        row->setGeometry(QRect(origin, QSize(width, height)));
        QCOMPARE(column->geometry(), columnRect.translated(origin));
        QCOMPARE(widget->geometry(), widgetRect.translated(origin));
    }

    // In one row a child layout fills the row's height; widgets keep their own, top-aligned.
    void wrapRowKeepsWidgetHeights()
    {
        QWidget host;
        WrapRow row(10);
        auto* low = new Box(&host, {10, 50});
        auto* tall = new Box(&host, {10, 150});
        auto* column = new QVBoxLayout;
        column->addWidget(new Box(&host, {10, 20}));
        row.add(low, 1, 0);
        row.add(tall, 1, 0);
        row.add(column, 1, 0);
        // Two gaps of 10 leave 300, so each item is 100 wide. The rectangle is 300 high, but the
        // row is only as high as its tallest item, and the column therefore ends at 150.
        row.setGeometry(QRect(0, 5, 320, 300));
        QCOMPARE(low->geometry(), QRect(0, 5, 100, 50));
        QCOMPARE(tall->geometry(), QRect(110, 5, 100, 150));
        QCOMPARE(column->geometry(), QRect(220, 5, 100, 150));
    }

    // Items added through addItem (addWidget) share like stretch 1 and ask for no minimum width.
    void wrapRowPlainItems()
    {
        QWidget host;
        WrapRow row(10);
        auto* a = new Box(&host, {10, 30});
        auto* b = new Box(&host, {10, 30});
        row.addWidget(a);
        row.add(b, 1, 0);
        row.setGeometry(QRect(0, 0, 210, 30));
        QCOMPARE(a->geometry(), QRect(0, 0, 100, 30));
        QCOMPARE(b->geometry(), QRect(110, 0, 100, 30));
        // Both minimums are 0, so the row needs only its gap of 10 to stay side by side, even
        // though no width is left for the boxes.
        row.setGeometry(QRect(0, 0, 10, 30)); // just the spacing: still one row
        QCOMPARE(a->y(), b->y());
    }

    // An item held at its minimum leaves the rest of the row to the others;
    // an item with nothing left gets width 0 and is never measured at a
    // negative width.
    void wrapRowLastItemNeverNegative()
    {
        QWidget host;
        WrapRow row(0);
        auto* first = new Box(&host, {10, 30});
        auto* second = new Box(&host, {10, 30});
        auto* lastColumn = new QVBoxLayout;
        auto* text = new Box(&host, {10, 10}, {0, 0}, 5000);
        lastColumn->addWidget(text);
        // The first item has no stretch but a minimum of 300, the second takes the remaining 100
        // of 400, and the last has neither stretch nor minimum and ends at 0. Its text box depends
        // on width, so it exposes the width it was measured at.
        row.add(first, 0, 300);
        row.add(second, 1, 0);
        row.add(lastColumn, 0, 0);
        QVERIFY(row.heightForWidth(400) >= 0);
        row.setGeometry(QRect(0, 0, 400, 100));
        QCOMPARE(first->width(), 300);
        QCOMPARE(second->width(), 100);
        QCOMPARE(lastColumn->geometry().width(), 0);
        for (int w : std::as_const(text->askedWidths))
            QVERIFY2(w >= 0, qPrintable(QString::number(w)));
    }

    void hiddenWidgetTakesNoSpace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("flow") << QStringLiteral("flow");
        QTest::newRow("grid") << QStringLiteral("grid");
        QTest::newRow("wrap") << QStringLiteral("wrap");
    }

    void hiddenWidgetTakesNoSpace()
    {
        QFETCH(QString, kind);
        QWidget host; // never shown: only an explicit hide() removes an item
        std::unique_ptr<QLayout> layout = makeLayout(kind, 10);
        auto* first = new Box(&host, {100, 30});
        // At 500 high, the middle box would show up in the height at once if it were counted while
        // hidden. All three fit side by side in 330 for each of the layouts.
        auto* middle = new Box(&host, {100, 500});
        auto* last = new Box(&host, {100, 30});
        for (Box* b : {first, middle, last})
            layout->addWidget(b);
        const QRect rect(0, 0, 330, 600);

        middle->hide();
        layout->setGeometry(rect);
        // Hiding a widget takes away its space and its gap but not its item, which is why the box
        // can come back without being added again.
        QCOMPARE(layout->count(), 3);
        QCOMPARE(last->x(), first->geometry().right() + 1 + 10);
        QCOMPARE(last->y(), first->y());
        QCOMPARE(layout->heightForWidth(rect.width()), 30);

        // Since the host is not shown, isVisible() is false for the boxes throughout. The layouts
        // have to go by the explicit hidden state instead.
        middle->show(); // host stays hidden; the middle one counts again
        layout->setGeometry(rect);
        QCOMPARE(middle->x(), first->geometry().right() + 1 + 10);
        QVERIFY(last->x() > middle->x());
        QCOMPARE(layout->heightForWidth(rect.width()), 500);
    }

    void emptyLayouts()
    {
        for (int width : {0, 1, 250, 5000}) {
            QCOMPARE(ResponsiveGrid(260, 16).heightForWidth(width), 0);
            QCOMPARE(WrapRow(16).heightForWidth(width), 0);
            QCOMPARE(FlowLayout(nullptr, 8, 8).heightForWidth(width), 0);
            FlowLayout flow(nullptr, 8, 8);
            flow.setContentsMargins(3, 4, 5, 6);
            // With no items only the top and bottom margins remain, 4 + 6 = 10, and no spacing is
            // added.
            QCOMPARE(flow.heightForWidth(width), 10);
        }
    }

    void sizeHints()
    {
        QWidget host;
        auto makeBoxes = [&host] {
            auto* hidden = new Box(&host, {500, 500}, {400, 400});
            // The hidden box is larger than the others in both hint and minimum, so counting it by
            // mistake would change the expected sizes.
            hidden->hide();
            return QList<Box*> {
                new Box(&host, {100, 30}, {80, 20}), new Box(&host, {60, 50}, {40, 45}), hidden};
        };

        FlowLayout flow(nullptr, 8, 8);
        for (Box* b : makeBoxes())
            flow.addWidget(b);
        // The hint puts the visible boxes on one line, 100 + 8 + 60 = 168 wide and 50 high. The
        // minimum takes the largest visible minimum in each direction, 80 and 45, as items can
        // move to their own lines.
        QCOMPARE(flow.sizeHint(), QSize(168, 50));
        QCOMPARE(flow.minimumSize(), QSize(80, 45));

        ResponsiveGrid grid(260, 16);
        for (Box* b : makeBoxes())
            grid.addWidget(b);
        // The hint is wide enough for two columns, 260 + 16 + 260 = 536. The minimum width, 240,
        // is lower than one column, so a grid can be squeezed below its column width.
        QCOMPARE(grid.sizeHint(), QSize(536, 50));
        QCOMPARE(grid.minimumSize(), QSize(240, 45));

        WrapRow row(16);
        const QList<Box*> rowBoxes = makeBoxes();
        row.add(rowBoxes.at(0), 1, 200);
        row.add(rowBoxes.at(1), 1, 100);
        row.add(rowBoxes.at(2), 1, 900);
        QCOMPARE(row.sizeHint(), QSize(332, 50));
        // The minimum widths of 200 and 100 given to add do not enter here; the boxes' own
        // minimums do, 80 wide and 45 high.
        QCOMPARE(row.minimumSize(), QSize(80, 45));
    }

    void heightFor_data()
    {
        QTest::addColumn<QSize>("hint");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("height");

        QTest::newRow("size hint") << QSize(10, 40) << QSize(0, 10) << 0 << 40;
        QTest::newRow("height for width") << QSize(10, 40) << QSize(0, 10) << 6000 << 60;
        // At width 100 the area gives 1000 / 100 = 10, which the minimum raises to 35. The hint of
        // 40 plays no part once an item has height for width.
        QTest::newRow("minimum over height for width") << QSize(10, 40) << QSize(0, 35) << 1000 << 35;
    }

    void heightFor()
    {
        QFETCH(QSize, hint);
        QFETCH(QSize, minimum);
        QFETCH(int, area);
        QFETCH(int, height);
        QWidget host;
        QWidgetItem item(new Box(&host, hint, minimum, area));
        QCOMPARE(velt::heightFor(&item, 100), height);
    }

    void itemOwnership_data() { hiddenWidgetTakesNoSpace_data(); }

    void itemOwnership()
    {
        QFETCH(QString, kind);
        QWidget host;
        std::unique_ptr<QLayout> owned = makeLayout(kind, 8);
        // setLayout makes the host the owner, so the unique_ptr must let go first or the layout
        // would be deleted twice.
        QLayout* layout = owned.release();
        host.setLayout(layout);
        auto* a = new Box(nullptr, {10, 10});
        auto* b = new Box(nullptr, {10, 10});
        layout->addWidget(a);
        layout->addWidget(b);
        QCOMPARE(a->parentWidget(), &host);
        // An index outside the list, on either side, must give null; Qt code walks a layout by
        // calling itemAt or takeAt until it gets null.
        QCOMPARE(layout->itemAt(2), nullptr);
        QCOMPARE(layout->itemAt(-1), nullptr);
        QCOMPARE(layout->takeAt(2), nullptr);

        delete a; // the layout lets go of a deleted widget's item
        QCOMPARE(layout->count(), 1);
        QCOMPARE(layout->itemAt(0)->widget(), b);

        // QPointer turns null when its object is destroyed, which shows that deleting the layout
        // also deleted the child layout, without reading freed memory.
        QPointer<QVBoxLayout> child = new QVBoxLayout;
        layout->addItem(child);
        delete layout;
        QVERIFY(child.isNull());
        QCOMPARE(b->parentWidget(), &host); // widgets stay with their parent
    }
};

// The .moc include holds the meta-object code for the Q_OBJECT class above, so it has to come
// after the class definition.
VELT_TEST_MAIN(TestLayouts)
#include "tst_layouts.moc"
