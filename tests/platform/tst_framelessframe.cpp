/*
 * Tests how positions in a frameless window turn into resizing, in two layers. The table-driven
 * tests feed points to the free functions that map a position to a FrameHit, and a FrameHit to
 * edges and a cursor. The others attach a resizer to a real QWindow, send it synthetic mouse
 * events and check who got them: the resizer's startResize or the window's own mousePressEvent.
 * The last test is about translucency and expects to run on the offscreen platform.
 */
#include "support/testmain.h"

#include "platform/framehittest.h"
#include "platform/framelessresizer.h"
#include "platform/windowtranslucency.h"

#include <QMouseEvent>
#include <QWindow>

using namespace quorvex;

// Lets test rows carry a FrameHit in a QVariant, which addColumn and QFETCH rely on. The macro has
// to stand at global scope, hence the qualified name.
Q_DECLARE_METATYPE(quorvex::FrameHit)

namespace {

// Width of the resize band in pixels. In a 1000 px wide window the left band is x 0 to 7 and the
// right band x 992 to 999.
constexpr int kBorder = 8;
const QSize kWindow(1000, 700);
// A title bar across the top with buttons at its right end.
const QRect kCaption(0, 0, 1000, 38);

// Records the resizes it is asked for instead of asking the window system.
class RecordingResizer : public FramelessResizer {
public:
    using FramelessResizer::FramelessResizer;
    QList<Qt::Edges> started;
    bool accept = true;

protected:
    // Records the request before answering, so a refused resize still counts in started. That is
    // how a test tells "asked and refused" from "never asked".
    bool startResize(Qt::Edges edges) override
    {
        started.append(edges);
        return accept;
    }
};

// Counts the presses its content receives.
class ContentWindow : public QWindow {
public:
    int presses = 0;

protected:
    // Does not call the base class; the count grows only when the resizer has let the press
    // through to the window.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Delivery is synchronous, so checks right after the call already see its effect. button is the
// one that changed and buttons are those held; a plain move passes NoButton for both.
void sendMouse(
    QWindow* window, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, window->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

} // namespace

// Each _data slot fills the table for the slot it is named after, which Qt Test then runs once per
// row.
class TestFramelessFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hitTest_data();
    void hitTest();
    void edgesAndCursors_data();
    void edgesAndCursors();
    void resizerStartsResizeFromEdgesOnly();
    void resizerCursorFollowsPointer();
    void resizeBandFollowsTheVisibleFrame_data();
    void resizeBandFollowsTheVisibleFrame();
    void offscreenWindowsBlend();
};

void TestFramelessFrame::hitTest_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<bool>("overButton");
    QTest::addColumn<FrameHit>("expected");

    QTest::newRow("2 px inside the top-left corner") << QPoint(2, 2) << false << false << FrameHit::TopLeft;
    QTest::newRow("top-right corner") << QPoint(995, 3) << false << false << FrameHit::TopRight;
    // x 995 is past 992 and y 3 is below 8, so the corner wins although overButton is set.
    // Otherwise a button reaching into the corner would block resizing there.
    QTest::newRow("top-right corner beats a caption button")
        << QPoint(995, 3) << false << true << FrameHit::TopRight;
    QTest::newRow("bottom-left corner") << QPoint(0, 699) << false << false << FrameHit::BottomLeft;
    // y 692 is 700 - 8, the first row of the bottom band.
    QTest::newRow("bottom-right corner") << QPoint(999, 692) << false << false << FrameHit::BottomRight;
    QTest::newRow("left edge") << QPoint(7, 300) << false << false << FrameHit::Left;
    QTest::newRow("just past the left band") << QPoint(8, 300) << false << false << FrameHit::Client;
    QTest::newRow("right edge starts at width - border")
        << QPoint(992, 300) << false << false << FrameHit::Right;
    QTest::newRow("just before the right band") << QPoint(991, 300) << false << false << FrameHit::Client;
    // y 7 lies both in the caption (0 to 37) and in the 8 px band, and the band wins. At y 20 only
    // the caption is left.
    QTest::newRow("top edge inside the caption") << QPoint(500, 7) << false << false << FrameHit::Top;
    QTest::newRow("bottom edge") << QPoint(500, 692) << false << false << FrameHit::Bottom;
    QTest::newRow("caption below the top band") << QPoint(500, 20) << false << false << FrameHit::Caption;
    // The caption rectangle covers this point too, but the button turns it into Client so that it
    // is not treated as title bar.
    QTest::newRow("over the close button") << QPoint(980, 20) << false << true << FrameHit::Client;
    QTest::newRow("content") << QPoint(500, 300) << false << false << FrameHit::Client;
    // A maximised window has no bands, so the points that were corners and edges above fall
    // through to the caption or the content.
    QTest::newRow("maximised: top-left corner is caption")
        << QPoint(2, 2) << true << false << FrameHit::Caption;
    QTest::newRow("maximised: left edge is content") << QPoint(2, 300) << true << false << FrameHit::Client;
    QTest::newRow("maximised: bottom-right is content")
        << QPoint(999, 699) << true << false << FrameHit::Client;
    QTest::newRow("maximised: button") << QPoint(980, 2) << true << true << FrameHit::Client;
}

void TestFramelessFrame::hitTest()
{
    QFETCH(QPoint, pos);
    QFETCH(bool, maximized);
    QFETCH(bool, overButton);
    QFETCH(FrameHit, expected);
    QCOMPARE(frameHitTest(pos, kWindow, kBorder, maximized, kCaption, overButton), expected);
}

void TestFramelessFrame::edgesAndCursors_data()
{
    QTest::addColumn<FrameHit>("hit");
    // Edges and cursors travel as int, so both sides of the comparison are plain numbers.
    QTest::addColumn<int>("edges");
    QTest::addColumn<int>("cursor");

    QTest::newRow("client") << FrameHit::Client << 0 << int(Qt::ArrowCursor);
    QTest::newRow("caption") << FrameHit::Caption << 0 << int(Qt::ArrowCursor);
    QTest::newRow("left") << FrameHit::Left << int(Qt::LeftEdge) << int(Qt::SizeHorCursor);
    QTest::newRow("bottom") << FrameHit::Bottom << int(Qt::BottomEdge) << int(Qt::SizeVerCursor);
    // Opposite corners share a diagonal: top-left and bottom-right use SizeFDiagCursor, the other
    // two SizeBDiagCursor.
    QTest::newRow("top-left") << FrameHit::TopLeft << int(Qt::TopEdge | Qt::LeftEdge)
                              << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right") << FrameHit::TopRight << int(Qt::TopEdge | Qt::RightEdge)
                               << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-left") << FrameHit::BottomLeft << int(Qt::BottomEdge | Qt::LeftEdge)
                                 << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-right") << FrameHit::BottomRight << int(Qt::BottomEdge | Qt::RightEdge)
                                  << int(Qt::SizeFDiagCursor);
}

void TestFramelessFrame::edgesAndCursors()
{
    QFETCH(FrameHit, hit);
    QFETCH(int, edges);
    QFETCH(int, cursor);
    QCOMPARE(int(frameResizeEdges(hit)), edges);
    QCOMPARE(int(frameResizeCursor(hit)), cursor);
}

void TestFramelessFrame::resizerStartsResizeFromEdgesOnly()
{
    ContentWindow window;
    window.resize(kWindow);
    auto* resizer = new RecordingResizer(&window);

    sendMouse(&window, QEvent::MouseButtonPress, QPoint(500, 300), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(resizer->started.isEmpty());
    QCOMPARE(window.presses, 1);

    // A left press on the bottom-right corner resizes from both edges, and
    // the content does not see it.
    sendMouse(&window, QEvent::MouseButtonPress, QPoint(998, 698), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(resizer->started, QList<Qt::Edges>({Qt::BottomEdge | Qt::RightEdge}));
    QCOMPARE(window.presses, 1);

    // When the window system cannot resize, the press goes on to the content.
    resizer->accept = false;
    sendMouse(&window, QEvent::MouseButtonPress, QPoint(500, 2), Qt::LeftButton, Qt::LeftButton);
    // The refused request was recorded too, so started grows to 2 while the same press also raises
    // presses to 2.
    QCOMPARE(resizer->started.size(), 2);
    QCOMPARE(window.presses, 2);
    // Accepting again keeps the checks below sharp: a wrongly started resize would now swallow the
    // press as well as lengthen started.
    resizer->accept = true;

    // Other buttons only reach the content.
    sendMouse(&window, QEvent::MouseButtonPress, QPoint(2, 300), Qt::RightButton, Qt::RightButton);
    QCOMPARE(resizer->started.size(), 2);
    QCOMPARE(window.presses, 3);

    // A maximised window has no edges.
    window.setWindowStates(Qt::WindowMaximized);
    // The state change may alter the window's size, so the middle is taken from the current
    // height. In a normal window x 2 would be in the left band.
    sendMouse(
        &window, QEvent::MouseButtonPress, QPoint(2, window.height() / 2), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(resizer->started.size(), 2);
    QCOMPARE(window.presses, 4);
}

void TestFramelessFrame::resizerCursorFollowsPointer()
{
    ContentWindow window;
    window.resize(kWindow);
    new RecordingResizer(&window);

    sendMouse(&window, QEvent::MouseMove, QPoint(3, 300), Qt::NoButton, Qt::NoButton);
    QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
    sendMouse(&window, QEvent::MouseMove, QPoint(500, 3), Qt::NoButton, Qt::NoButton);
    QCOMPARE(window.cursor().shape(), Qt::SizeVerCursor);
    // The arrow has to be set back on the way into the content, or the last resize shape would
    // stay there.
    sendMouse(&window, QEvent::MouseMove, QPoint(500, 300), Qt::NoButton, Qt::NoButton);
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);

    // Leaving the window drops the resize shape.
    sendMouse(&window, QEvent::MouseMove, QPoint(996, 300), Qt::NoButton, Qt::NoButton);
    QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
    // A Leave event carries no position. The last move ended in the right band, so the arrow can
    // only come from handling Leave itself.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&window, &leave);
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
}

// A window that paints a shadow around its frame: the band straddles the
// frame's edge and the shadow beyond it is content.
void TestFramelessFrame::resizeBandFollowsTheVisibleFrame_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<FrameHit>("hit");
    // Frame from (28, 18) to (972, 656) in a 1000 x 700 window.
    QTest::newRow("shadow left of the band") << QPoint(10, 300) << FrameHit::Client;
    // The left edge is at x 28. Points 3 px to either side (25 and 31) still hit it, while 10 and
    // 40, which are 18 px outside and 12 px inside, do not.
    QTest::newRow("just outside the left edge") << QPoint(25, 300) << FrameHit::Left;
    QTest::newRow("just inside the left edge") << QPoint(31, 300) << FrameHit::Left;
    QTest::newRow("inside the frame") << QPoint(40, 300) << FrameHit::Client;
    QTest::newRow("top-left corner") << QPoint(27, 17) << FrameHit::TopLeft;
    QTest::newRow("bottom edge") << QPoint(500, 657) << FrameHit::Bottom;
    QTest::newRow("bottom shadow") << QPoint(500, 690) << FrameHit::Client;
    // 2 px right of 972 and 3 px below 656, so outside the frame on both axes and still a corner.
    QTest::newRow("bottom-right corner") << QPoint(974, 659) << FrameHit::BottomRight;
    QTest::newRow("right shadow") << QPoint(990, 300) << FrameHit::Client;
}

void TestFramelessFrame::resizeBandFollowsTheVisibleFrame()
{
    QFETCH(QPoint, pos);
    QFETCH(FrameHit, hit);
    ContentWindow window;
    window.resize(kWindow);
    auto* resizer = new RecordingResizer(&window);
    // Order is left, top, right, bottom: 1000 - 28 = 972 and 700 - 44 = 656. Swapping top and
    // bottom would put the lower edge at 682 and break the bottom rows.
    resizer->setFrameMargins(QMargins(28, 18, 28, 44));
    QCOMPARE(resizer->hitAt(pos), hit);
}

// Snapshots and tests draw on the offscreen platform, which blends like a
// desktop with a compositor; a test can take that away and give it back.
void TestFramelessFrame::offscreenWindowsBlend()
{
    // The checks below hold for this platform, so a run on another one stops here.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QVERIFY(WindowTranslucency::available());
    WindowTranslucency::setOverrideForTesting(false);
    QVERIFY(!WindowTranslucency::available());
    // nullopt removes the override rather than forcing true, so the next check sees the platform's
    // own answer again.
    WindowTranslucency::setOverrideForTesting(std::nullopt);
    QVERIFY(WindowTranslucency::available());
}

VELT_TEST_MAIN(TestFramelessFrame)
#include "tst_framelessframe.moc"
