/*
 * Checks a window's caption strip, a hamburger button and the recolouring of a brand logo. The
 * strip tests build a TitleBar at a fixed size, so that pixel positions can be written down, then
 * read its hit answers and signals or paint one widget by itself and look at single pixels. Drag
 * tests use a subclass that only counts the moves asked for. The logo tests feed a small drawn
 * image to velt::brandPixmap and compare colours and sizes.
 */
#include "support/testmain.h"
#include "support/widgetprobes.h"

#include "veltui/theme.h"
#include "veltui/titlebar.h"

#include <QAbstractButton>
#include <QPainter>
#include <QSignalSpy>

using velt::TitleBar;
using velt::test::hover;
using velt::test::paintedAlone;

namespace {

// Counts the window moves the strip asks for instead of handing the
// pointer to a window system.
class CountingTitleBar : public TitleBar {
public:
    using TitleBar::TitleBar;
    int moves = 0;

protected:
    bool startWindowMove() override
    {
        ++moves;
        return true;
    }
};

// Direct children come back in the order they were added, so the index is the button's identity: 0
// minimize, 1 maximize, 2 close. The tooltips compared in buttonsAndDoubleClickRequest pin that
// order.
QList<QAbstractButton*> windowButtons(TitleBar& bar)
{
    return bar.findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
}

// Looks at alpha only, so ink of any colour counts over a transparent ground. The threshold also
// leaves out a hover tint, whose alpha hoverLooks keeps below 40.
bool inked(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) > 40;
}

// A logo drawn for the test: a red mark, a grey word, a black and a white
// patch, a faint red pixel that is no part of the mark, and transparency.
QImage testLogo()
{
    QImage logo(100, 40, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.fillRect(QRect(10, 10, 20, 20), QColor(0xE5, 0x26, 0x2B));
    painter.fillRect(QRect(40, 15, 30, 10), QColor(0x77, 0x77, 0x77));
    painter.fillRect(QRect(75, 15, 5, 5), Qt::black);
    painter.fillRect(QRect(85, 15, 5, 5), Qt::white);
    painter.end();
    // Far from the mark, which covers 10 to 29 both ways. If this pixel counted as red, the
    // cropped mark would stretch to column 95 and the sizes in brandCropping would not hold.
    logo.setPixel(95, 35, qRgba(0xE5, 0x26, 0x2B, 120));
    logo.setPixel(41, 16, qRgba(0x77, 0x77, 0x77, 100));
    return logo;
}

} // namespace

// The caption strip: hit table, requests, drag start, glyphs; and the
// logo recolouring.
class TestTitleBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void isOverButton_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("hideMaximize");
        QTest::addColumn<bool>("expected");
        QTest::newRow("caption left") << "caption" << false << false;
        QTest::newRow("gap before the buttons") << "gap" << false << false;
        QTest::newRow("minimize top-left edge") << "minimize-topleft" << false << true;
        QTest::newRow("close bottom-right edge") << "close-bottomright" << false << true;
        QTest::newRow("maximize centre") << "maximize-centre" << false << true;
        QTest::newRow("hidden maximize") << "maximize-centre" << true << false;
        QTest::newRow("below the strip") << "below" << false << false;
    }

    void isOverButton()
    {
        QFETCH(QString, where);
        QFETCH(bool, hideMaximize);
        QFETCH(bool, expected);
        QWidget window;
        TitleBar bar(&window, &window);
        bar.resize(600, 38);
        window.show();
        const auto buttons = windowButtons(bar);
        QCOMPARE(buttons.size(), 3);
        buttons[1]->setVisible(!hideMaximize);
        QCOMPARE(bar.height(), 38);
        const QRect minimize = buttons[0]->geometry();
        QCOMPARE(minimize.size(), QSize(46, 38));
        // QRect::right() is the last column inside, so 599 means the close button ends flush with
        // a 600 px strip. At 46 px each, the three buttons start at 462, 508 and 554.
        QCOMPARE(buttons[2]->geometry().right(), 599);

        // The points sit where an off-by-one would show: one column left of minimize, the
        // outermost pixels inside a corner, and y 38, the first row under a strip of rows 0 to 37.
        // The maximize centre is counted from the right, 600 - 46 - 23 = 531, so it needs no
        // geometry from a hidden button.
        QPoint pos;
        if (where == QLatin1String("caption"))
            pos = QPoint(40, 19);
        else if (where == QLatin1String("gap"))
            pos = QPoint(minimize.left() - 1, 19);
        else if (where == QLatin1String("minimize-topleft"))
            pos = minimize.topLeft();
        else if (where == QLatin1String("close-bottomright"))
            pos = buttons[2]->geometry().bottomRight();
        else if (where == QLatin1String("maximize-centre"))
            pos = QPoint(600 - 46 - 23, 19);
        else
            pos = QPoint(minimize.left() + 5, 38);
        QCOMPARE(bar.isOverButton(pos), expected);
    }

    void buttonsAndDoubleClickRequest()
    {
        QWidget window;
        TitleBar bar(&window, &window);
        bar.resize(600, 38);
        bar.show();
        QSignalSpy minimize(&bar, &TitleBar::minimizeRequested);
        QSignalSpy maximize(&bar, &TitleBar::maximizeRequested);
        QSignalSpy close(&bar, &TitleBar::closeRequested);
        const auto buttons = windowButtons(bar);
        QCOMPARE(buttons[0]->toolTip(), QStringLiteral("Minimize"));
        QCOMPARE(buttons[1]->toolTip(), QStringLiteral("Maximize"));
        QCOMPARE(buttons[2]->toolTip(), QStringLiteral("Close"));
        QCOMPARE(buttons[0]->focusPolicy(), Qt::NoFocus);

        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        QTest::mouseClick(buttons[2], Qt::LeftButton);
        QCOMPARE(minimize.count(), 1);
        QCOMPARE(maximize.count(), 1);
        QCOMPARE(close.count(), 1);

        // The point is on bare caption, well left of the buttons. A right double click asks for
        // nothing; a left one adds exactly one request, so the presses it is made of ask for
        // nothing themselves.
        QTest::mouseDClick(&bar, Qt::RightButton, {}, QPoint(100, 19));
        QCOMPARE(maximize.count(), 1);
        QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(100, 19));
        QCOMPARE(maximize.count(), 2);
        QCOMPARE(minimize.count(), 1);
        QCOMPARE(close.count(), 1);
    }

    // The move starts once the pointer has travelled the drag distance, so
    // a double click (press, release, press) never hands the pointer away.
    void moveStartsOnlyAfterTheDragDistance()
    {
        QWidget window;
        CountingTitleBar bar(&window, &window);
        bar.resize(600, 38);
        bar.show();
        QSignalSpy maximize(&bar, &TitleBar::maximizeRequested);
        const int distance = QApplication::startDragDistance();
        const QPoint start(100, 19);

        QTest::mousePress(&bar, Qt::LeftButton, {}, start);
        QCOMPARE(bar.moves, 0);
        QTest::mouseMove(&bar, start + QPoint(distance - 1, 0));
        QCOMPARE(bar.moves, 0);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, start + QPoint(distance - 1, 0));
        QTest::mouseDClick(&bar, Qt::LeftButton, {}, start);
        QCOMPARE(maximize.count(), 1);
        QCOMPARE(bar.moves, 0);

        QTest::mousePress(&bar, Qt::LeftButton, {}, start);
        // The extra pixel down makes the Manhattan length distance + 1, past the limit whether the
        // strip compares with >= or with >.
        QTest::mouseMove(&bar, start + QPoint(distance, 1));
        QCOMPARE(bar.moves, 1);
        QTest::mouseMove(&bar, start + QPoint(3 * distance, 1));
        QCOMPARE(bar.moves, 1);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, start + QPoint(3 * distance, 1));

        // A right drag moves nothing; a move after the release neither.
        QTest::mousePress(&bar, Qt::RightButton, {}, start);
        QTest::mouseMove(&bar, start + QPoint(3 * distance, 0));
        QTest::mouseRelease(&bar, Qt::RightButton, {}, start + QPoint(3 * distance, 0));
        QTest::mouseMove(&bar, start);
        QCOMPARE(bar.moves, 1);
    }

    void maximizeGlyphFollowsTheWindow()
    {
        QWidget window;
        window.resize(800, 600);
        TitleBar bar(&window, &window);
        bar.resize(800, 38);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAbstractButton* maximize = windowButtons(bar)[1];
        const QImage normal = paintedAlone(*maximize);
        // The window behind the restore glyph reaches 5 px right of the
        // centre, past the maximize square.
        const QPoint behind(23 + 5, 19 + 1);
        // The centre of the 46 x 38 button is (23, 19), so the probe lies at (28, 20). Finding it
        // empty first makes the later ink proof of a changed glyph.
        QVERIFY(!inked(normal, behind.x(), behind.y()));

        window.showMaximized();
        // The window system may change the state some time after the call, so the test waits for
        // it before telling the bar to update; an earlier update could still see the old state.
        QTRY_VERIFY(window.isMaximized());
        bar.updateMaximizeButton();
        QCOMPARE(maximize->toolTip(), QStringLiteral("Restore"));
        const QImage restore = paintedAlone(*maximize);
        QVERIFY(inked(restore, behind.x(), behind.y()));

        window.showNormal();
        QTRY_VERIFY(!window.isMaximized());
        bar.updateMaximizeButton();
        QCOMPARE(maximize->toolTip(), QStringLiteral("Maximize"));
        QCOMPARE(paintedAlone(*maximize), normal);
    }

    void hoverLooks()
    {
        QWidget window;
        TitleBar bar(&window, &window);
        bar.resize(600, 38);
        bar.show();
        const auto buttons = windowButtons(bar);
        for (QAbstractButton* button : buttons)
            hover(button, true);
        const QImage close = paintedAlone(*buttons[2]);
        QCOMPARE(close.pixelColor(2, 2), velt::tokens::red);
        // The cross is white over the red.
        const QColor cross = close.pixelColor(23, 19);
        QVERIFY(cross.red() > 240 && cross.green() > 200 && cross.blue() > 200);
        const QImage minimize = paintedAlone(*buttons[0]);
        QColor tint = minimize.pixelColor(2, 2);
        QVERIFY(tint.alpha() > 0 && tint.alpha() < 40);

        hover(buttons[2], false);
        QCOMPARE(qAlpha(paintedAlone(*buttons[2]).pixel(2, 2)), 0);
    }

    // The title ends 200 px before the strip's end, however long it is; the
    // brand mark sits at x 16.
    void longTitleIsClipped()
    {
        QWidget window;
        window.setWindowTitle(QString(300, QLatin1Char('W')));
        TitleBar bar(&window, &window);
        bar.resize(700, 38);
        // Three 46 px buttons would cover columns 562 to 699, inside the range scanned below, and
        // their glyphs would be taken for title ink.
        for (QAbstractButton* button : windowButtons(bar))
            button->hide();
        const QImage image = paintedAlone(bar);
        QCOMPARE(image.pixelColor(20, 19), velt::tokens::red);
        bool inkBefore = false;
        // Starts right of the mark, so its red cannot pass for text. Three rows are tried because
        // a single row could miss the letter strokes; one inked pixel is enough.
        for (int x = 34; x < 500 && !inkBefore; ++x)
            inkBefore = inked(image, x, 19) || inked(image, x, 16) || inked(image, x, 22);
        QVERIFY(inkBefore);
        // Columns 534 to 699 must be wholly transparent. Alpha 0 is asked for, not just a value
        // under the threshold of inked(), so the soft edge of a cut letter shows too.
        for (int x = 700 - 166; x < 700; ++x) {
            for (int y = 0; y < 38; ++y)
                QVERIFY2(
                    qAlpha(image.pixel(x, y)) == 0, qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
        }
    }

    void hamburgerHover()
    {
        velt::Hamburger hamburger;
        hamburger.resize(28, 28);
        QColor body = paintedAlone(hamburger).pixelColor(14, 4);
        QCOMPARE(body, velt::tokens::surface);
        hover(&hamburger, true);
        QVERIFY(hamburger.isHovered());
        const QImage hovered = paintedAlone(hamburger);
        QCOMPARE(hovered.pixelColor(14, 4), velt::tokens::hairline);
        // The middle bar straddles the centre rows; the rows between the
        // bars are bare.
        QCOMPARE(hovered.pixelColor(14, 11), velt::tokens::hairline);
        for (int y : {13, 14}) {
            // In 28 rows the centre line runs between rows 13 and 14, so the bar may cover each of
            // them only in part. Hence the question is which colour is nearer, not an exact match.
            const QColor bar = hovered.pixelColor(14, y);
            QVERIFY(qAbs(bar.red() - velt::tokens::inkHover.red())
                < qAbs(bar.red() - velt::tokens::hairline.red()));
        }
    }

    void brandRecolouring()
    {
        const QImage logo = testLogo();
        const QPixmap pixmap = velt::brandPixmap(logo, 100, false, 1.0);
        QCOMPARE(pixmap.size(), QSize(100, 40));
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // QColor::rgb() gives alpha 255, so the comparisons below check that the patches stay
        // opaque as well as their colour.
        const QRgb ink = velt::tokens::inverse.rgb();
        // Grey, black and white take the ink with their own alpha.
        QCOMPARE(image.pixel(50, 20), ink);
        QCOMPARE(image.pixel(77, 17), ink);
        QCOMPARE(image.pixel(87, 17), ink);
        const QColor faint = image.pixelColor(41, 16);
        QCOMPARE(faint.alpha(), 100);
        // Pixmaps usually store colour multiplied by alpha in 8 bits. At alpha 100 one stored step
        // is 255 / 100 = 2.55 colour units, so rounding can shift a channel by about 1; hence the
        // slack of 2.
        QVERIFY(qAbs(faint.red() - qRed(ink)) <= 2 && qAbs(faint.blue() - qBlue(ink)) <= 2);
        // The red mark and the transparency stay.
        QCOMPARE(image.pixel(20, 20), qRgb(0xE5, 0x26, 0x2B));
        QCOMPARE(qAlpha(image.pixel(2, 2)), 0);
    }

    void brandCropping_data()
    {
        QTest::addColumn<bool>("markOnly");
        QTest::addColumn<bool>("withMark");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("deviceSize");
        // The mark is 20 x 20, grown by 1 px: 22 x 22. The faint red pixel
        // (alpha 120) does not count.
        QTest::newRow("mark") << true << true << 22 << 1.0 << QSize(22, 22);
        QTest::newRow("mark, scaled") << true << true << 44 << 1.0 << QSize(44, 44);
        // The width asked for is in logical pixels: 22 at ratio 2.0 gives as many device pixels as
        // 44 at ratio 1.0.
        QTest::newRow("mark, double density") << true << true << 22 << 2.0 << QSize(44, 44);
        QTest::newRow("whole, double density") << false << true << 150 << 2.0 << QSize(300, 120);
        // With no mark to crop to, markOnly falls back to the whole logo. The faint red pixel is
        // still there and is not taken for a mark.
        QTest::newRow("no red: whole logo") << true << false << 100 << 1.0 << QSize(100, 40);
    }

    void brandCropping()
    {
        QFETCH(bool, markOnly);
        QFETCH(bool, withMark);
        QFETCH(int, width);
        QFETCH(double, ratio);
        QFETCH(QSize, deviceSize);
        QImage logo = testLogo();
        if (!withMark) {
            QPainter painter(&logo);
            // Source mode overwrites the red with transparency; the default mode would blend a
            // transparent fill over it and change nothing.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(QRect(10, 10, 20, 20), Qt::transparent);
        }
        const QPixmap pixmap = velt::brandPixmap(logo, width, markOnly, ratio);
        QCOMPARE(pixmap.size(), deviceSize);
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        QCOMPARE(qRound(pixmap.deviceIndependentSize().width()), width);
        if (markOnly && withMark) {
            // Inside the 1 px border the mark is red.
            const QImage image = pixmap.toImage();
            // The crop begins one pixel outside the mark, at 9, so in the 22 px case index 11 is
            // logo column 20: the middle of the flat red, away from edges that scaling could
            // soften.
            const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
            QCOMPARE(centre.rgb(), qRgb(0xE5, 0x26, 0x2B));
        }
    }

    void brandFromResources()
    {
        QVERIFY(velt::brandPixmap(QImage(), 150, false, 1.0).isNull());
        QVERIFY(velt::brandPixmap(testLogo(), 0, false, 1.0).isNull());
        const QPixmap logo = velt::brandPixmap(150);
        QVERIFY(!logo.isNull());
        // This overload takes neither image nor ratio, so the width is checked in logical pixels
        // and the test holds whatever the screen's density.
        QCOMPARE(qRound(logo.deviceIndependentSize().width()), 150);
        const QPixmap mark = velt::brandPixmap(36, true);
        QCOMPARE(qRound(mark.deviceIndependentSize().width()), 36);
        // The mark is about square; the whole logo is wide.
        QVERIFY(qAbs(mark.height() - mark.width()) <= 2);
        QVERIFY(logo.height() * 2 < logo.width());
    }
};

VELT_TEST_MAIN(TestTitleBar)
#include "tst_titlebar.moc"
