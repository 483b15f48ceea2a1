/*
 * Checks a page header with a back link and a row for the owner's widgets, and a page stack that
 * fades and raises a new page into place. The stack tests build a ThreePages, switch with
 * showPage(), then read the pages' opacity effects and positions: a page at rest has no effect.
 * Motion is switched globally, so the fade tests turn it on before building the stack and wait for
 * exposure before the first switch. cleanup() turns it off again after each test.
 */
#include "support/testmain.h"
#include "support/widgetprobes.h"

#include "veltui/motion.h"
#include "veltui/pageheader.h"
#include "veltui/pagestack.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QVariantAnimation>

using velt::Motion;
using velt::PageHeader;
using velt::PageStack;

namespace {

bool transitionRunning(PageStack& stack)
{
    return velt::test::animationRunning(&stack);
}

// The stack becomes the parent of the pages and deletes them with itself. The QPointers only
// watch, and turn null when a page is deleted early. The first page added becomes the current one,
// so tests start at index 0.
struct ThreePages {
    PageStack stack;
    QPointer<QWidget> pages[3];

    ThreePages()
    {
        for (auto& page : pages) {
            page = new QLabel(QStringLiteral("page"));
            stack.addWidget(page);
        }
        stack.resize(400, 300);
        stack.show();
    }
};

} // namespace

// The header's back link and title, and the stack's fade-in transition.
class TestPageStack : public QObject {
    Q_OBJECT

    void setMotion(bool on) { Motion::setHeadlessForTesting(!on); }

private Q_SLOTS:
    void cleanup() { setMotion(false); }

    void backText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty hides") << "" << false << "";
        QTest::newRow("text") << "Quorvex" << true << "←  Quorvex";
    }

    void backText()
    {
        QFETCH(QString, text);
        QFETCH(bool, visible);
        QFETCH(QString, shown);
        PageHeader header;
        header.setTitle(QStringLiteral("RC Car"));
        header.show();
        QPushButton* back = header.backButton();
        // Showing the header must not reveal the back link while it has no text.
        QVERIFY(back->isHidden());
        QCOMPARE(back->property("back").toBool(), true);
        // A first text makes the link visible, so the empty row has to hide it again and the other
        // row has to replace the old text.
        header.setBackText(QStringLiteral("Before"));
        header.setBackText(text);
        QCOMPARE(back->isVisible(), visible);
        QCOMPARE(back->text(), shown);
        QCOMPARE(header.title(), QStringLiteral("RC Car"));
        QSignalSpy clicked(&header, &PageHeader::backClicked);
        if (visible) {
            QTest::mouseClick(back, Qt::LeftButton);
            QCOMPARE(clicked.count(), 1);
        }
    }

    void actionsRowTakesTheOwnersWidgets()
    {
        PageHeader header;
        // Created without a parent: adding it to the row hands it to the header, which then
        // deletes it.
        auto* pill = new QLabel(QStringLiteral("Transmitter"));
        header.actions->addWidget(pill);
        // Gives the last check its scale: in 800 px, a right edge beyond 700 lies in the final
        // 100.
        header.resize(800, 120);
        header.show();
        QCOMPARE(header.actions->spacing(), 10);
        QCOMPARE(pill->parentWidget(), &header);
        // The row sits at the right end.
        QTRY_VERIFY(pill->geometry().right() > 700);
    }

    void withoutMotionPagesJump()
    {
        ThreePages three;
        PageStack& stack = three.stack;
        stack.showPage(2);
        QCOMPARE(stack.currentIndex(), 2);
        // Checked without waiting, since a jump has to be complete when showPage() returns.
        QVERIFY(!stack.currentWidget()->graphicsEffect());
        QVERIFY(!transitionRunning(stack));
        QVERIFY(three.pages[0]->isHidden());
    }

    void fadeAndRise()
    {
        setMotion(true);
        ThreePages three;
        PageStack& stack = three.stack;
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        // Pages in a stack share one rectangle, so page 0's corner also serves as the resting
        // place of the others.
        const QPoint rest = three.pages[0]->geometry().topLeft();
        // Attached after the pages were added, so the change to the first page is not counted.
        QSignalSpy changed(&stack, &QStackedWidget::currentChanged);

        // The current page again: nothing, not even a restart.
        stack.showPage(0);
        QVERIFY(!transitionRunning(stack));
        QVERIFY(!three.pages[0]->graphicsEffect());
        QCOMPARE(changed.count(), 0);

        stack.showPage(1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(transitionRunning(stack));
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(three.pages[1]->graphicsEffect());
        QVERIFY(effect);
        // Read right after the start, when the fade has barely begun; a page that started opaque
        // would fail.
        QVERIFY(effect->opacity() < 0.5);
        // The old page is hidden at once: only the incoming one is animated.
        QVERIFY(three.pages[0]->isHidden());
        QTRY_VERIFY(!transitionRunning(stack));
        QVERIFY(!three.pages[1]->graphicsEffect());
        QCOMPARE(three.pages[1]->geometry().topLeft(), rest);
    }

    // A second switch puts the first page at rest, opaque and without an
    // effect, and fades only the second.
    void twoQuickSwitches()
    {
        setMotion(true);
        ThreePages three;
        PageStack& stack = three.stack;
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        const QPoint rest = three.pages[0]->geometry().topLeft();
        stack.showPage(1);
        // Waits until page 1 has left its resting place, so the next switch interrupts a real
        // movement. The second condition ends the wait if the transition finished before a move
        // was seen.
        QTRY_VERIFY(three.pages[1]->y() != rest.y() || !transitionRunning(stack));
        stack.showPage(2);
        // No waiting here: showPage(2) itself has to settle page 1 before it returns.
        QVERIFY(!three.pages[1]->graphicsEffect());
        QCOMPARE(three.pages[1]->geometry().topLeft(), rest);
        QVERIFY(three.pages[2]->graphicsEffect());
        QTRY_VERIFY(!transitionRunning(stack));
        QVERIFY(!three.pages[2]->graphicsEffect());
        QCOMPARE(three.pages[2]->geometry().topLeft(), rest);
    }

    void pageDeletedMidTransition()
    {
        setMotion(true);
        ThreePages three;
        PageStack& stack = three.stack;
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        stack.showPage(1);
        QVERIFY(transitionRunning(stack));
        // Deleting the page also deletes the effect set on it while the animation is still
        // running, so the transition has to end without either.
        delete three.pages[1];
        QTRY_VERIFY(!transitionRunning(stack));
        stack.showPage(2);
        QVERIFY(three.pages[2]->graphicsEffect());
        QTRY_VERIFY(!three.pages[2]->graphicsEffect());
    }
};

VELT_TEST_MAIN(TestPageStack)
#include "tst_pagestack.moc"
