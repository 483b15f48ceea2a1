/*
 * Builds dialogs, runs velt::applyDialogChrome() on them and checks the widget tree, limits,
 * pixels and parent window that result. The chrome finds its parts by object name, so the helpers
 * look up header, content and scrim that way, and they need a dialog that has already been through
 * the call. Compositor and motion are switched through static test hooks: init() and cleanup() set
 * them around each test and data row, and a test that needs another value sets it before building
 * its dialog. Scrim tests compare a pixel of the parent window before and after a dialog opens
 * over it.
 */
#include "support/testmain.h"

#include "platform/framelessresizer.h"
#include "platform/windowtranslucency.h"
#include "veltui/dialogchrome.h"
#include "veltui/fittedtabwidget.h"
#include "veltui/motion.h"
#include "veltui/theme.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWindow>

using quorvex::FrameHit;
using quorvex::WindowTranslucency;
using velt::Motion;

namespace {

// Gives null until the chrome has been applied; headerLabels() and closeButton() use the result
// unchecked, so call them after it.
QWidget* header(QDialog& dialog)
{
    return dialog.findChild<QWidget*>(QStringLiteral("veltDialogHeader"));
}

QWidget* content(QDialog& dialog)
{
    return dialog.findChild<QWidget*>(QStringLiteral("veltDialogContent"));
}

// Tests rely on the order of children: index 0 is the title, index 1 the subtitle. The
// direct-children option keeps labels nested deeper in the header out of that count.
QList<QLabel*> headerLabels(QDialog& dialog)
{
    return header(dialog)->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
}

QPushButton* closeButton(QDialog& dialog)
{
    return header(dialog)->findChild<QPushButton*>();
}

// Looks at direct children alone. A dialog opened from the window is its child too, so a recursive
// search would also find a scrim lying on that dialog and credit it to the window.
QWidget* overlayOf(QWidget& window)
{
    return window.findChild<QWidget*>(QStringLiteral("veltDimOverlay"), Qt::FindDirectChildrenOnly);
}

// Counts calls of the virtual reject(). The count is needed because result() can't prove a
// rejection: a QDialog that was never closed also reports Rejected, which is 0.
class CountingDialog : public QDialog {
public:
    using QDialog::QDialog;
    int rejects = 0;
    void reject() override
    {
        ++rejects;
        QDialog::reject();
    }
};

// Swallows the hide events of the object it watches.
class HideEater : public QObject {
public:
    // Returning true ends delivery, so neither the watched object nor filters installed on it
    // earlier see the hide.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Hide; }
};

// A shown window to open dialogs from.
struct ParentWindow {
    // Dialogs on the stack must be declared after this struct: they are then destroyed first and
    // leave the window's child list. The other way round, the window would delete a stack object.
    QWidget window;
    ParentWindow()
    {
        // The scrim tests read a pixel at (20, 20) of this window, so its background has to be
        // painted by the widget itself.
        window.setAutoFillBackground(true);
        window.resize(640, 420);
        // Shown but not yet exposed; a test that depends on the window being on screen waits for
        // that itself.
        window.show();
    }
};

QColor blend(const QColor& under, const QColor& over, double alpha)
{
    return QColor::fromRgbF(float(under.redF() + (over.redF() - under.redF()) * alpha),
        float(under.greenF() + (over.greenF() - under.greenF()) * alpha),
        float(under.blueF() + (over.blueF() - under.blueF()) * alpha));
}

// Allows 2 of 255 steps per channel for rounding in the painting. Alpha isn't compared, so callers
// that care about it check it separately.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

// The room the shadow takes around the card when the window system blends;
// without that the card's border alone.
const QMargins kShadow(28, 18, 28, 44);
// The sums behind sizeLimits_data(): kShadow adds 56 px across and 62 px down, kBorder 2 px each
// way, and the header another 62 px down in both cases.
const QMargins kBorder(1, 1, 1, 1);

} // namespace

// The frameless dialog: what the call builds, the size rules, the header,
// the buttons and the scrim over the parent window.
class TestDialogChrome : public QObject {
    Q_OBJECT

    void setMotion(bool on) { Motion::setHeadlessForTesting(!on); }

private Q_SLOTS:
    // A compositor is there unless a test takes it away.
    void init() { WindowTranslucency::setOverrideForTesting(true); }

    // Both settings are static and would outlast the test, so a test that turned motion on would
    // otherwise leave the following ones animated.
    void cleanup()
    {
        setMotion(false);
        WindowTranslucency::setOverrideForTesting(std::nullopt);
    }

    // The dialog's layout and widgets move unchanged below the header; a
    // second call, or a null dialog, changes nothing.
    void buildsOnceAroundTheLayout()
    {
        // Passes if it returns at all: a null dialog has to be turned away before anything is read
        // from it.
        velt::applyDialogChrome(nullptr, QStringLiteral("ignored"));

        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Axis mapping"));
        // Kept as a pointer so that the test can tell the same layout object moved from a new
        // layout with the same items.
        auto* own = new QVBoxLayout(&dialog);
        auto* name = new QLabel(QStringLiteral("Name"));
        auto* edit = new QLineEdit;
        own->addWidget(name);
        own->addWidget(edit);
        velt::applyDialogChrome(&dialog, QStringLiteral("Pick an axis"));
        // Has a different subtitle on purpose. If the second call did anything, there would be two
        // headers or the label would read "Again".
        velt::applyDialogChrome(&dialog, QStringLiteral("Again"));

        QCOMPARE(dialog.findChildren<QWidget*>(QStringLiteral("veltDialogHeader")).size(), 1);
        QCOMPARE(dialog.property("veltDialog").toBool(), true);
        QCOMPARE(dialog.property("veltChrome").toBool(), true);
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(content(dialog)->layout(), own);
        QCOMPARE(name->parentWidget(), content(dialog));
        QCOMPARE(edit->parentWidget(), content(dialog));
        // The dialog gets a new outer layout, since its own now belongs to the content widget.
        auto* root = qobject_cast<QVBoxLayout*>(dialog.layout());
        QVERIFY(root);
        QCOMPARE(root->contentsMargins(), QMargins(28, 18, 28, 44));
        QCOMPARE(root->itemAt(0)->widget(), header(dialog));
        auto* scroll = qobject_cast<QScrollArea*>(root->itemAt(1)->widget());
        QVERIFY(scroll);
        QCOMPARE(scroll->widget(), content(dialog));
        // There is no button box here, so header and scroll area are all the root layout holds.
        // opensAtItsContentSizeWithinTheScreen() covers a dialog with buttons, which stay outside
        // the scroll area.
        QCOMPARE(root->count(), 2);

        const auto labels = headerLabels(dialog);
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels[0]->text(), QStringLiteral("Axis mapping"));
        QCOMPARE(labels[1]->text(), QStringLiteral("Pick an axis"));
        QCOMPARE(labels[1]->property("role").toString(), QStringLiteral("muted"));
        // isHidden() and not isVisible(): the dialog is never shown, so isVisible() would be false
        // for each of its widgets.
        QVERIFY(!labels[1]->isHidden());
        QPushButton* close = closeButton(dialog);
        QCOMPARE(close->property("iconRound").toBool(), true);
        QCOMPARE(close->toolTip(), QStringLiteral("Close"));
        QVERIFY(!close->icon().isNull());
        QCOMPARE(close->text(), QString());
    }

    // A dialog without a layout still gets a content widget, but no layout is made up for it. The
    // subtitle label exists even without a text and is just hidden, which keeps index 1 valid for
    // headerLabels().
    void withoutLayoutOrSubtitle()
    {
        QDialog dialog;
        velt::applyDialogChrome(&dialog);
        QVERIFY(content(dialog));
        QVERIFY(!content(dialog)->layout());
        QVERIFY(headerLabels(dialog)[1]->isHidden());
    }

    // The label is read straight after the second setWindowTitle(), with no turn of the event loop
    // between, so the update must be synchronous.
    void titleFollowsTheWindowTitle()
    {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("First"));
        velt::applyDialogChrome(&dialog);
        dialog.setWindowTitle(QStringLiteral("Second"));
        QCOMPARE(headerLabels(dialog)[0]->text(), QStringLiteral("Second"));
    }

    // Goes through a real click, which needs the dialog shown. Exactly one call of the override
    // shows that the button respects a subclass's own reject() and doesn't fire twice.
    void closeButtonRejects()
    {
        CountingDialog dialog;
        velt::applyDialogChrome(&dialog);
        dialog.show();
        QTest::mouseClick(closeButton(dialog), Qt::LeftButton);
        QCOMPARE(dialog.rejects, 1);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.isHidden());
    }

    // The dialog's own minimum width becomes its content's, so that the
    // layout can still raise it; its height is what the content shows, an
    // empty content's being short of the old minimum. A bounded maximum and
    // an explicit size grow by the chrome.
    void sizeLimits_data()
    {
        QTest::addColumn<bool>("translucent");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        QTest::addColumn<QSize>("resized"); // invalid: never sized
        QTest::addColumn<QSize>("expectedMaximum");
        QTest::addColumn<QSize>("expectedSize"); // invalid: not checked
        // Qt's value for "no maximum". A limit at this value must stay there, as a larger one
        // isn't valid for a widget.
        const int big = QWIDGETSIZE_MAX;
        QTest::newRow("unset stays unset")
            << true << QSize(0, 0) << QSize(big, big) << QSize() << QSize(big, big) << QSize();
        QTest::newRow("minimum width becomes the content's floor")
            << true << QSize(300, 200) << QSize(big, big) << QSize() << QSize(big, big) << QSize();
        // A height of 0 also skips the height check in sizeLimits(), which has no old minimum to
        // compare with.
        QTest::newRow("width-only minimum")
            << true << QSize(300, 0) << QSize(big, big) << QSize() << QSize(big, big) << QSize();
        // Width 400 + 28 + 28 = 456, while the unbounded height stays unbounded.
        QTest::newRow("bounded maximum grows, capped")
            << true << QSize(0, 0) << QSize(400, big) << QSize() << QSize(456, big) << QSize();
        // The width would come to 46 px above the cap (-10 + 56) and is held at it. The height is
        // 300 + 18 + 44 + 62 for the header = 424.
        QTest::newRow("near the cap")
            << true << QSize(0, 0) << QSize(big - 10, 300) << QSize() << QSize(big, 424) << QSize();
        // 500 + 56 = 556 across and 300 + 62 + 62 = 424 down, so the content keeps the room the
        // caller asked for.
        QTest::newRow("explicit size grows") << true << QSize(0, 0) << QSize(big, big) << QSize(500, 300)
                                             << QSize(big, big) << QSize(556, 424);
        // Without a compositor only the header is added.
        QTest::newRow("flat: minimum width becomes the content's floor")
            << false << QSize(300, 200) << QSize(big, big) << QSize() << QSize(big, big) << QSize();
        // 400 + 1 + 1 = 402 across and 300 + 2 + 62 = 364 down.
        QTest::newRow("flat: bounded maximum grows by the header")
            << false << QSize(0, 0) << QSize(400, 300) << QSize() << QSize(402, 364) << QSize();
        QTest::newRow("flat: explicit size grows by the header")
            << false << QSize(0, 0) << QSize(big, big) << QSize(500, 300) << QSize(big, big)
            << QSize(502, 364);
    }

    // The compositor setting, the limits and the size all have to be in place before the chrome is
    // applied, because the call converts what it finds at that moment.
    void sizeLimits()
    {
        QFETCH(bool, translucent);
        QFETCH(QSize, minimum);
        QFETCH(QSize, maximum);
        QFETCH(QSize, resized);
        QFETCH(QSize, expectedMaximum);
        QFETCH(QSize, expectedSize);
        WindowTranslucency::setOverrideForTesting(translucent);
        const QMargins margins = translucent ? kShadow : kBorder;
        QDialog dialog;
        dialog.setMinimumSize(minimum);
        dialog.setMaximumSize(maximum);
        // resize() sets WA_Resized, which is why rows without a size must not call it: the last
        // check uses that attribute to see that the chrome gave no explicit size either. With one,
        // Qt would skip sizing the dialog to its content when it is first shown.
        if (resized.isValid())
            dialog.resize(resized);
        velt::applyDialogChrome(&dialog);
        // For a minimum width of 300 the hint must reach 356 with the shadow and 302 with the
        // border alone.
        QVERIFY(dialog.minimumSizeHint().width() >= minimum.width() + margins.left() + margins.right());
        // The old minimum height is not carried over: for 200 the hint of this empty dialog must
        // stay under 262 with the shadow, or 202 flat.
        if (minimum.height() > 0)
            QVERIFY(dialog.sizeHint().height() < minimum.height() + margins.top() + margins.bottom());
        QCOMPARE(dialog.maximumSize(), expectedMaximum);
        if (expectedSize.isValid())
            QCOMPARE(dialog.size(), expectedSize);
        else
            QVERIFY(!dialog.testAttribute(Qt::WA_Resized));
    }

    // A dialog opens at what its rows need, not at two thirds of the screen,
    // and never larger than the screen: then its rows scroll while the
    // title and the closing buttons stay in view.
    void opensAtItsContentSizeWithinTheScreen_data()
    {
        // The row counts depend on the height of the test's screen: 15 rows take 450 px and 40
        // take 1200 px before spacing, margins and buttons. The first must pass two thirds of the
        // screen and still fit, the second must not fit.
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("taller than two thirds of the screen") << 15 << false;
        QTest::newRow("taller than the screen") << 40 << true;
    }

    void opensAtItsContentSizeWithinTheScreen()
    {
        QFETCH(int, rows);
        QFETCH(bool, scrolls);
        ParentWindow parent;
        QDialog dialog(&parent.window);
        auto* layout = new QVBoxLayout(&dialog);
        QList<QWidget*> fixedRows;
        for (int i = 0; i < rows; ++i) {
            auto* row = new QLabel(QStringLiteral("Row %1").arg(i));
            // A fixed height means that too little room has to lead to scrolling; the last check
            // of the test makes sure rows weren't squeezed instead.
            row->setFixedHeight(30);
            layout->addWidget(row);
            fixedRows.append(row);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        // Added to the same layout as the rows, so it's the chrome that has to take the box out of
        // the scrolling part.
        layout->addWidget(buttons);
        velt::applyDialogChrome(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        const QRect screen = dialog.screen()->availableGeometry();
        // The frame of the window includes the shadow margin, so card and shadow together must
        // fit.
        QVERIFY(screen.contains(dialog.frameGeometry()));
        auto* scroll = dialog.findChild<QScrollArea*>();
        // A scroll bar's maximum is above 0 exactly when the content is taller than the viewport.
        QCOMPARE(scroll->verticalScrollBar()->maximum() > 0, scrolls);
        if (!scrolls)
            QVERIFY(dialog.height() > screen.height() * 2 / 3);
        // The buttons sit below the scrolling rows, inside the card.
        QVERIFY(!scroll->isAncestorOf(buttons));
        // The box has another parent by now, so its position is mapped to dialog coordinates
        // before it's compared with the card, which is the dialog's rect less the shadow margins.
        const QRect shown(buttons->mapTo(&dialog, QPoint(0, 0)), buttons->size());
        QVERIFY(dialog.rect().adjusted(28, 18, -28, -44).contains(shown));
        QCOMPARE(fixedRows.last()->height(), 30);
    }

    // A tab widget switched by a control of the dialog's own (its bar
    // hidden) is as tall as the page it shows: no band where the bar would
    // be, on either page, and nothing to scroll while the screen has room.
    void tabWidgetWithoutItsBar_data()
    {
        // Page 0 has 4 rows and page 1 has 10, as built in the test.
        QTest::addColumn<bool>("barShown");
        QTest::addColumn<int>("page");
        QTest::newRow("bar hidden, short page") << false << 0;
        QTest::newRow("bar hidden, tall page") << false << 1;
        QTest::newRow("bar shown, short page") << true << 0;
        QTest::newRow("bar shown, tall page") << true << 1;
    }

    void tabWidgetWithoutItsBar()
    {
        QFETCH(bool, barShown);
        QFETCH(int, page);
        ParentWindow parent;
        QDialog dialog(&parent.window);
        auto* layout = new QVBoxLayout(&dialog);
        auto* tabs = new velt::FittedTabWidget(&dialog);
        tabs->tabBar()->setVisible(barShown);
        QList<QWidget*> lastRows;
        // The pages need 120 and 300 px before spacing. A plain QTabWidget is sized for its
        // largest page, which would leave at least 180 px under the last row of the short one.
        for (const int rows : {4, 10}) {
            auto* body = new QWidget;
            auto* rowsLayout = new QVBoxLayout(body);
            // Without margins the last row ends where the page ends, so the distances measured
            // below belong to the tab widget alone.
            rowsLayout->setContentsMargins(0, 0, 0, 0);
            for (int i = 0; i < rows; ++i) {
                auto* row = new QLabel(QStringLiteral("Row %1").arg(i), body);
                row->setFixedHeight(30);
                rowsLayout->addWidget(row);
            }
            lastRows.append(rowsLayout->itemAt(rows - 1)->widget());
            tabs->addTab(body, QStringLiteral("Page %1").arg(rows));
        }
        tabs->setCurrentIndex(page);
        layout->addWidget(tabs);
        layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok));
        velt::applyDialogChrome(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Lets posted layout requests run before geometry is read.
        QTest::qWait(20);

        QCOMPARE(dialog.findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
        const QWidget* last = lastRows[page];
        // Distance from the lower edge of the last row to that of the tab widget, in the tab
        // widget's coordinates. A negative value means the row is cut off, one above 4 that an
        // empty band is left.
        const int below = tabs->height() - last->mapTo(tabs, QPoint(0, last->height())).y();
        QVERIFY2(below >= 0 && below <= 4, qPrintable(QStringLiteral("%1 px under the last row").arg(below)));
        // Where the page starts inside the tab widget: below the bar if it's shown, within 4 px of
        // the top if it isn't.
        const int above = last->parentWidget()->mapTo(tabs, QPoint()).y();
        if (barShown)
            QVERIFY(above >= tabs->tabBar()->height());
        else
            QVERIFY2(above <= 4, qPrintable(QStringLiteral("%1 px over the page").arg(above)));
    }

    // Over the parent window, with the rise and without it.
    void opensCentredOverItsParent_data()
    {
        QTest::addColumn<bool>("motion");
        QTest::addColumn<bool>("translucent");
        QTest::newRow("reduced motion") << false << true;
        QTest::newRow("with the open animation") << true << true;
        QTest::newRow("flat, with the open animation") << true << false;
    }

    void opensCentredOverItsParent()
    {
        QFETCH(bool, motion);
        QFETCH(bool, translucent);
        setMotion(motion);
        WindowTranslucency::setOverrideForTesting(translucent);
        ParentWindow parent;
        // The parent has to be in place before the dialog opens, since the dialog takes its
        // position from it.
        parent.window.move(40, 30);
        QVERIFY(QTest::qWaitForWindowExposed(&parent.window));
        QDialog dialog(&parent.window);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QStringLiteral("Centred")));
        velt::applyDialogChrome(&dialog);
        dialog.show();
        QTRY_COMPARE(dialog.windowOpacity(), 1.0);
        // Full opacity doesn't prove that the movement has ended too, so the position gets more
        // time to settle.
        QTest::qWait(250);
        // It is the whole window that's centred, shadow included. As the shadow takes 18 px above
        // and 44 below, the card itself lies 13 px higher. One pixel of difference is allowed
        // because center() rounds: a rect from 40 to 679 has its centre at 359.
        const QPoint offset = dialog.frameGeometry().center() - parent.window.frameGeometry().center();
        QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
            qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    // Without a compositor the shadow's margin would come out as a black
    // band around the card: then the card is the whole window, square and
    // painted to its last pixel, and the resize edges are the window's own.
    // With one the card sits in its transparent shadow margin.
    void flatWithoutACompositor_data()
    {
        QTest::addColumn<bool>("translucent");
        QTest::newRow("compositor") << true;
        QTest::newRow("no compositor") << false;
    }

    void flatWithoutACompositor()
    {
        QFETCH(bool, translucent);
        WindowTranslucency::setOverrideForTesting(translucent);
        const QMargins margins = translucent ? kShadow : kBorder;
        ParentWindow parent;
        QDialog dialog(&parent.window);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QStringLiteral("Strength")));
        layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
        velt::applyDialogChrome(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QCOMPARE(dialog.testAttribute(Qt::WA_TranslucentBackground), translucent);
        QCOMPARE(dialog.layout()->contentsMargins(), margins);
        QCOMPARE(header(dialog)->geometry().topLeft(), QPoint(margins.left(), margins.top()));
        // The shadow lies outside the card, but the 1 px border is part of it, so the flat card is
        // the full rect. In a 300 x 200 window with shadow the card's last pixel is (271, 155).
        const QRect card = translucent ? dialog.rect().marginsRemoved(kShadow) : dialog.rect();

        // The resizer hangs on the QWindow, and windowHandle() is null until the native window
        // exists, so this has to come after show().
        auto* resizer = dialog.windowHandle()->findChild<quorvex::FramelessResizer*>();
        QVERIFY(resizer);
        // The same point lies in the shadow margin, away from any edge of the card, or on the
        // corner of a flat window.
        QCOMPARE(resizer->hitAt(QPoint(1, 1)), translucent ? FrameHit::Client : FrameHit::TopLeft);
        QCOMPARE(resizer->hitAt(card.bottomRight()), FrameHit::BottomRight);
        QCOMPARE(resizer->hitAt(QPoint(card.center().x(), card.bottom())), FrameHit::Bottom);

        // grab() renders the widgets and doesn't read the screen, so the alpha values can be
        // checked whatever the test's display does with them.
        const QImage shot = dialog.grab().toImage();
        // Dialog coordinates are used as image coordinates from here on, which holds only at a
        // scale of 1.
        QCOMPARE(shot.size(), dialog.size());
        const QList<QPoint> corners = {dialog.rect().topLeft(), dialog.rect().topRight(),
            dialog.rect().bottomLeft(), dialog.rect().bottomRight()};
        for (const QPoint& corner : corners) {
            const QColor pixel = shot.pixelColor(corner);
            if (translucent)
                QCOMPARE(pixel.alpha(), 0);
            else
                QVERIFY2(near(pixel, velt::tokens::border) && pixel.alpha() == 255, qPrintable(pixel.name()));
        }
        // Four pixels down at the middle of the card is past the border and far from the corners.
        QVERIFY(near(shot.pixelColor(card.center().x(), card.top() + 4), velt::tokens::surface));
        // The scan below expects full opacity everywhere, which the shadow margin rules out by
        // design.
        if (translucent)
            return;
        // The border runs round the window's very edge, and nothing inside
        // is left for the window system to fill.
        int unpainted = 0;
        int offBorder = 0;
        // Counts the bad pixels instead of stopping at the first, so a failure tells a stray pixel
        // from a whole band.
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                if (pixel.alpha() < 255)
                    ++unpainted;
                const bool edge = x == 0 || y == 0 || x == shot.width() - 1 || y == shot.height() - 1;
                if (edge && !near(pixel, velt::tokens::border))
                    ++offBorder;
            }
        }
        QCOMPARE(unpainted, 0);
        QCOMPARE(offBorder, 0);
    }

    // Accept, Yes and Apply get the primary look, in nested button boxes
    // too; every button gets the pointing hand.
    void primaryButtons()
    {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* top =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
        // Puts the second box a level below the dialog's own layout, so looking through that
        // layout's direct items wouldn't find it.
        auto* nested = new QWidget;
        auto* nestedLayout = new QVBoxLayout(nested);
        auto* inner = new QDialogButtonBox(
            QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Apply | QDialogButtonBox::Reset);
        nestedLayout->addWidget(inner);
        layout->addWidget(top);
        layout->addWidget(nested);
        velt::applyDialogChrome(&dialog);

        const QList<QPair<QAbstractButton*, bool>> expected = {{top->button(QDialogButtonBox::Ok), true},
            {top->button(QDialogButtonBox::Cancel), false}, {top->button(QDialogButtonBox::Help), false},
            {inner->button(QDialogButtonBox::Yes), true}, {inner->button(QDialogButtonBox::No), false},
            {inner->button(QDialogButtonBox::Apply), true}, {inner->button(QDialogButtonBox::Reset), false}};
        for (const auto& [button, primary] : expected) {
            // A button without the property also reads as false, so the chrome may leave ordinary
            // buttons unmarked.
            QCOMPARE(button->property("primary").toBool(), primary);
            QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        }
    }

    // A dialog without a style sheet of its own is left without one. Where there is one, it must
    // stay in front with the transparent background rules added after it; the text is compared
    // here, not the painting.
    void ownStyleSheetKeepsTheCardVisible()
    {
        QDialog plain;
        velt::applyDialogChrome(&plain);
        QVERIFY(plain.styleSheet().isEmpty());

        QDialog styled;
        styled.setStyleSheet(QStringLiteral("QLabel { color: #5B6675; }"));
        velt::applyDialogChrome(&styled);
        QVERIFY(styled.styleSheet().startsWith(QStringLiteral("QLabel { color: #5B6675; }")));
        QVERIFY(styled.styleSheet().contains(QStringLiteral("QDialog { background: transparent; }")));
        QVERIFY(styled.styleSheet().contains(
            QStringLiteral("#veltDialogHeader, #veltDialogContent { background: transparent; }")));
    }

    // Motion off: the scrim is at full strength from the start, follows the
    // parent's size and goes with the hide.
    void scrimLifeCycle()
    {
        ParentWindow parent;
        QVERIFY(QTest::qWaitForWindowExposed(&parent.window));
        // Taken before the dialog opens, as the undimmed colour to blend from.
        const QColor under = parent.window.grab().toImage().pixelColor(20, 20);
        QDialog dialog(&parent.window);
        velt::applyDialogChrome(&dialog);
        dialog.show();
        // A QPointer turns null once the overlay is deleted, which the checks after the hide wait
        // for.
        QPointer<QWidget> overlay = overlayOf(parent.window);
        QVERIFY(overlay);
        QVERIFY(overlay->isVisible());
        // The dimming must not take mouse events itself.
        QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(overlay->geometry(), parent.window.rect());
        const QColor dimmed = parent.window.grab().toImage().pixelColor(20, 20);
        // At strength 0.28 a channel of 200 under a scrim channel of 0 would come out as 144.
        QVERIFY(near(dimmed, blend(under, velt::tokens::scrim, 0.28)));
        QCOMPARE(dialog.windowOpacity(), 1.0);

        parent.window.resize(800, 500);
        QTRY_COMPARE(overlay->geometry(), QRect(0, 0, 800, 500));

        dialog.hide();
        // Waits, because the overlay may be deleted on a later turn of the event loop. The show
        // after it must then bring up a new one.
        QTRY_VERIFY(!overlay);
        dialog.show();
        QVERIFY(overlayOf(parent.window));
        QVERIFY(overlayOf(parent.window) != nullptr);
        dialog.hide();
        QTRY_VERIFY(!overlayOf(parent.window));
    }

    void scrimOnlyOverPlainWindows()
    {
        // Without a parent: no scrim, still shown.
        QDialog lone;
        velt::applyDialogChrome(&lone);
        lone.show();
        QVERIFY(lone.isVisible());

        // From a chromed dialog: the outer one's scrim is the only one.
        ParentWindow parent;
        QDialog outer(&parent.window);
        velt::applyDialogChrome(&outer);
        outer.show();
        QDialog inner(&outer);
        velt::applyDialogChrome(&inner);
        inner.show();
        QVERIFY(overlayOf(parent.window));
        QVERIFY(!overlayOf(outer));
        // This search is recursive and runs from the window through both dialogs, so it would
        // count a scrim at any level.
        QCOMPARE(parent.window.findChildren<QWidget*>(QStringLiteral("veltDimOverlay")).size(), 1);
    }

    // A dialog destroyed without its hide reaching the chrome must not
    // leave the parent window dimmed.
    void scrimGoesWithTheDialog()
    {
        ParentWindow parent;
        auto* dialog = new QDialog(&parent.window);
        velt::applyDialogChrome(dialog);
        dialog->show();
        QPointer<QWidget> overlay = overlayOf(parent.window);
        QVERIFY(overlay);
        HideEater eater;
        // Installed after the chrome was applied, and Qt asks the latest filter first, so the hide
        // sent while the dialog is destroyed stops here.
        dialog->installEventFilter(&eater);
        delete dialog;
        // Checked before the event loop runs: the overlay may still exist, but it must no longer
        // be dimming the window.
        QVERIFY(!overlay || overlay->isHidden());
        QTRY_VERIFY(!overlay);
    }

    // With motion the dialog fades in and rises 12 px into its place while
    // the scrim deepens.
    void showAnimation()
    {
        setMotion(true);
        ParentWindow parent;
        QVERIFY(QTest::qWaitForWindowExposed(&parent.window));
        const QColor under = parent.window.grab().toImage().pixelColor(20, 20);
        QDialog dialog(&parent.window);
        velt::applyDialogChrome(&dialog);
        // Size and position are given after the chrome, so they apply to the whole window and
        // nothing is added to them. The explicit position is what the animation has to end on.
        dialog.resize(300, 200);
        dialog.move(100, 100);
        dialog.show();
        // Read right after show(), before the event loop can advance the animation.
        QVERIFY(dialog.windowOpacity() < 1.0);
        QTRY_COMPARE(dialog.windowOpacity(), 1.0);
        QCOMPARE(dialog.pos(), QPoint(100, 100));
        // The scrim may finish later than the dialog, so the window is grabbed afresh on each try
        // until the colour fits.
        QTRY_VERIFY(
            near(parent.window.grab().toImage().pixelColor(20, 20), blend(under, velt::tokens::scrim, 0.28)));
    }
};

// The test class is declared in a .cpp, so its moc output has to be included here, after the
// class.
VELT_TEST_MAIN(TestDialogChrome)
#include "tst_dialogchrome.moc"
