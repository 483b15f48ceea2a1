/*
 * Installs the theme in the running application and checks what results: token values, palette,
 * fonts, rewritten style sheets and the pixels that widgets paint. The first slot reads the
 * variant from the environment into m_dark, and expect() uses it to pick the light or dark value,
 * so the same checks serve both runs. Painted colours are read from widget grabs and compared
 * through near(), which forgives small rounding, while describe() words the failure. Tokens,
 * palette entries and sheet texts are compared exactly.
 */
#include "support/testmain.h"

#include "veltui/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

namespace {

// Colour of one pixel of the widget as it paints, in logical coordinates.
QColor pixelAt(QWidget& w, QPoint at)
{
    // grab() renders the widget at the moment of the call, so a changed look can be read without
    // waiting for a paint event. Image pixels match logical coordinates at a device pixel ratio of
    // 1.
    return w.grab().toImage().pixelColor(at);
}

// Compares channel by channel and ignores alpha. The limit of 3 still separates the theme's
// closest fills: #F7F9FB and #FFFFFF differ by 8, 6 and 4, so they are not near.
bool near(const QColor& a, const QColor& b)
{
    const int tolerance = 3;
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Returns bytes because QVERIFY2 takes a C string, to which QByteArray converts. The temporary
// lives until the end of the checking statement.
QByteArray describe(const QColor& actual, const QColor& expected)
{
    return (actual.name() + QStringLiteral(" instead of ") + expected.name()).toUtf8();
}

} // namespace

// The installed theme. It is process-wide, so CTest runs this program once
// per variant (ZELVELT_THEME=light and =dark) and each run checks its own.
class TestThemeApplied : public QObject {
    Q_OBJECT

    bool m_dark = false;

    // Valid only once initTestCase has set m_dark. QColor ignores the alpha bits of a QRgb here,
    // so plain values such as 0xFFFFFF come out opaque.
    QColor expect(QRgb light, QRgb dark) const { return QColor(m_dark ? dark : light); }

    // The open list of a combo box whose second entry is the current one,
    // as the sheet draws it.
    void checkComboList(QComboBox& combo)
    {
        combo.showPopup();
        QAbstractItemView* list = combo.view();
        // The popup may appear with a delay, so its visibility is polled. The event round after it
        // lets pending layout and painting finish before the grab.
        QTRY_VERIFY(list->isVisible());
        QCoreApplication::processEvents();
        // Grabbing the viewport rather than the whole list keeps the picture in the coordinates
        // that visualRect() returns.
        const QImage image = list->viewport()->grab().toImage();
        combo.hidePopup();
        const QColor base = expect(0xFFFFFF, 0x141B23);
        const QColor ink = expect(0x0F1720, 0xE8EDF3);

        // The current row stands out, at least 32 px high, with rounded
        // corners: a square band with a frame is the menu's look.
        const QRect current = list->visualRect(combo.model()->index(1, 0));
        const int x = std::min(current.right(), image.width() - 1) - 20; // right of every entry's text
        // Counts the pixels in one text-free column that differ from the base colour. Plain rows
        // add nothing, so the count is the height of the highlight.
        int band = 0;
        for (int y = 0; y < image.height(); ++y)
            band += near(image.pixelColor(x, y), base) ? 0 : 1;
        QVERIFY2(band >= 32, qPrintable(QString::number(band)));
        const QColor highlight = image.pixelColor(x, current.center().y());
        QVERIFY2(!near(highlight, base), describe(highlight, base));
        // The highlight must reach the row's left edge at mid-height, while the top left corner
        // pixel still shows the base. Together these prove a full-width band with rounded corners;
        // a square band would fail the second check.
        QVERIFY2(near(image.pixelColor(current.left(), current.center().y()), highlight),
            describe(image.pixelColor(current.left(), current.center().y()), highlight));
        QVERIFY2(near(image.pixelColor(current.topLeft()), base),
            describe(image.pixelColor(current.topLeft()), base));

        // Every entry reads in ink, set in by the item padding.
        for (int row = 0; row < combo.count(); ++row) {
            const QRect r = list->visualRect(combo.model()->index(row, 0));
            // Stays -1 when no ink is found, which then fails the padding check below instead of
            // passing unnoticed.
            int first = -1;
            // Walks column by column from the left, so the first hit is the leftmost ink of the
            // entry. Two pixels at the top and a few at the bottom are left out to keep clear of
            // the row's edges.
            for (int px = r.left(); px < x && first < 0; ++px) {
                for (int py = r.top() + 2; py < r.bottom() - 2 && first < 0; ++py) {
                    const QColor c = image.pixelColor(px, py);
                    // Smoothed glyph edges rarely hit the exact ink, so the three channel
                    // differences may add up to 48. In the light variant (30, 38, 47) is off by 15
                    // in each channel, 45 in sum, and counts as ink.
                    if (qAbs(c.red() - ink.red()) + qAbs(c.green() - ink.green())
                            + qAbs(c.blue() - ink.blue())
                        <= 48)
                        first = px;
                }
            }
            QVERIFY2(first >= r.left() + 10,
                qPrintable(QStringLiteral("entry %1 starts at %2").arg(row).arg(first)));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Compared exactly, so a missing variable or another spelling fails here. A failure in
        // initTestCase keeps the test functions from running against an unknown variant.
        const QByteArray variant = qgetenv("ZELVELT_THEME");
        QVERIFY2(variant == "dark" || variant == "light", "run with ZELVELT_THEME=dark or =light");
        m_dark = variant == "dark";
        velt::applyTheme(*static_cast<QApplication*>(QCoreApplication::instance()));
        // The test's own reading of the variable and the theme's must agree, or expect() would
        // pick from the wrong column.
        QCOMPARE(velt::isDark(), m_dark);
    }

    void tokensOfTheVariant()
    {
        using namespace velt::tokens;
        // The rows refer to the tokens rather than copy them. Rows with equal light and dark
        // values pin colours that must not change with the variant.
        const struct {
            const char* name;
            const QColor& token;
            QRgb light;
            QRgb dark;
        } cases[] = {
            {"bg", bg, 0xF3F5F8, 0x0B1016},
            {"ink", ink, 0x0F1720, 0xE8EDF3},
            {"surface", surface, 0xFFFFFF, 0x141B23},
            {"successBorder", successBorder, 0xBFE8D3, 0x1D5A40},
            {"scrim", scrim, 0x0F1720, 0x000000},
            {"onInverse", onInverse, 0xFFFFFF, 0x0F1720},
            {"checkedFill", checkedFill, 0x0F1720, 0x4CC2FF},
            {"onChecked", onChecked, 0xFFFFFF, 0xE8EDF3},
            {"accent", accent, 0x4CC2FF, 0x4CC2FF},
            {"red", red, 0xE5262B, 0xE5262B},
            {"green", green, 0x12A66A, 0x12A66A},
            {"amber", amber, 0xD98A00, 0xD98A00},
        };
        for (const auto& c : cases) {
            QVERIFY2(c.token == expect(c.light, c.dark), c.name);
            QVERIFY2(c.token.alpha() == 255, c.name);
        }
        // This token follows a different colour in each variant: the ink in light, the accent in
        // dark.
        QCOMPARE(checkedFill, m_dark ? accent : ink);
    }

    void paletteAndStyle()
    {
        using namespace velt::tokens;
        const QPalette p = QApplication::palette();
        QCOMPARE(p.color(QPalette::Active, QPalette::Window), bg);
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Base), surface);
        QCOMPARE(p.color(QPalette::Active, QPalette::Text), ink);
        QCOMPARE(p.color(QPalette::Active, QPalette::Highlight), infoSoft);
        QCOMPARE(p.color(QPalette::Active, QPalette::ToolTipText), onInverse);
        // Disabled text fades to ink4 while the disabled window colour stays the normal
        // background.
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), ink4);
        QCOMPARE(p.color(QPalette::Disabled, QPalette::ButtonText), ink4);
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Window), bg);
        // The checks above compare the palette with tokens; this one ties it to literal values as
        // well.
        QCOMPARE(p.color(QPalette::Active, QPalette::Window), expect(0xF3F5F8, 0x0B1016));
    }

    // Sizes go in as pixels and are expected as points, at 0.75 point per pixel: 13 gives 9.75 and
    // 12.5 gives 9.375. Data slots run after initTestCase, so the application font read here is
    // the installed one.
    void embeddedFontsLoad_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("points");
        QTest::addColumn<int>("weight");
        QTest::newRow("application font") << QApplication::font() << "Geist" << 10.5 << 400;
        QTest::newRow("13 px medium") << velt::font(13, 500) << "Geist" << 9.75 << 500;
        QTest::newRow("19 px semibold") << velt::font(19, 600) << "Geist" << 14.25 << 600;
        QTest::newRow("mono 12 px") << velt::monoFont(12, 400) << "Geist Mono" << 9.0 << 400;
        QTest::newRow("mono 12.5 px medium") << velt::monoFont(12.5, 500) << "Geist Mono" << 9.375 << 500;
    }

    void embeddedFontsLoad()
    {
        QFETCH(QFont, font);
        QFETCH(QString, family);
        QFETCH(double, points);
        QFETCH(int, weight);
        // No system font carries these names: a match means the embedded
        // file registered, and the weight means the right file did.
        const QFontInfo info(font);
        QCOMPARE(info.family(), family);
        // The engine reports whole pixels; the request itself keeps halves.
        QCOMPARE(font.pointSizeF(), points);
        // 0.375 point is half a pixel at this scale. A request of 12.5 px, 9.375 points, resolves
        // to 12 or 13 px, 9 or 9.75 points, and both are exactly that far off.
        QVERIFY2(qAbs(info.pointSizeF() - points) <= 0.375, qPrintable(QString::number(info.pointSizeF())));
        QCOMPARE(info.weight(), weight);
        QVERIFY(QFontDatabase::families().contains(family));
    }

    void inlineSheetsFollowTheVariant()
    {
        const QString sheet = QStringLiteral("color: #fff; border: 1px solid #e6eaf0; background: #4CC2FF;");
        const QString dark =
            QStringLiteral("color: #141B23; border: 1px solid #26303B; background: #4CC2FF;");

        QWidget window;
        QLabel plain(&window);
        plain.setStyleSheet(sheet);
        // The property itself reads back rewritten: the short #fff and the lower-case border
        // colour are replaced, and the accent stays.
        QCOMPARE(plain.styleSheet(), m_dark ? dark : sheet);
        // A later style change (here a new parent sheet) leaves it as it is.
        window.setStyleSheet(QStringLiteral("QWidget { background: #F3F5F8; }"));
        QCOMPARE(plain.styleSheet(), m_dark ? dark : sheet);
        QCOMPARE(window.styleSheet(),
            m_dark ? QStringLiteral("QWidget { background: #0B1016; }")
                   : QStringLiteral("QWidget { background: #F3F5F8; }"));

        QLabel self;
        // Set before the sheet, so the mark is already there when the sheet arrives.
        self.setProperty("veltKeepColors", true);
        self.setStyleSheet(sheet);
        QCOMPARE(self.styleSheet(), sheet);

        QWidget keeper;
        // The mark sits on the grandparent and the widget between has none, so this shows that it
        // covers deeper descendants too.
        keeper.setProperty("veltKeepColors", true);
        QWidget middle(&keeper);
        QLabel nested(&middle);
        nested.setStyleSheet(sheet);
        QCOMPARE(nested.styleSheet(), sheet);
    }

    void globalSheetInstalled()
    {
        const QString sheet = qApp->styleSheet();
        // Finding a known selector shows that the sheet was really loaded; an empty one would pass
        // the loop below.
        QVERIFY(sheet.contains(QStringLiteral("QPushButton[primary=\"true\"]")));
        for (const auto& [light, dark] : velt::darkMap()) {
            // In the dark run no light key may remain, in either case of letters. In the light run
            // the loop checks nothing, and the two background checks after it decide.
            if (m_dark)
                QVERIFY2(!sheet.contains(light, Qt::CaseInsensitive), qPrintable(light));
        }
        QCOMPARE(sheet.contains(QStringLiteral("#F3F5F8")), !m_dark);
        QCOMPARE(sheet.contains(QStringLiteral("#0B1016")), m_dark);
    }

    // A combo box's list takes the sheet's item rules, which the menu
    // delegate of the base style ignored: rows at least 32 px high, the
    // current one standing out with rounded corners, every entry in ink
    // set in by the item padding. A repolish or a sheet of its own keeps
    // that look.
    void comboListTakesTheSheet()
    {
        QWidget window;
        window.resize(300, 200);
        auto* combo = new QComboBox(&window);
        combo->setGeometry(20, 20, 240, 36);
        combo->addItems(
            {QStringLiteral("Choose pedals"), QStringLiteral("Pedals A"), QStringLiteral("Pedals B")});
        // checkComboList expects row 1 to be current; the rows above and below it then show the
        // plain base.
        combo->setCurrentIndex(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        checkComboList(*combo);
        // A failed check inside the helper returns only from the helper, so the caller has to ask
        // and stop. The same goes for the next round.
        if (QTest::currentTestFailed())
            return;
        velt::setPropertyAndRepolish(combo, "placeholder", true);
        checkComboList(*combo);
        if (QTest::currentTestFailed())
            return;
        // The third round gives the combo box a sheet with no item rules, so the list's look must
        // still come from the application sheet.
        combo->setStyleSheet(QStringLiteral("QComboBox { min-width: 120px; }"));
        checkComboList(*combo);
    }

    // Each row names a dynamic property, its value and the fill it must produce per variant. The
    // go and stop fills are the same in both.
    void buttonLooks_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        QTest::newRow("primary") << QByteArray("primary") << QVariant(true) << QColor(0x0F1720)
                                 << QColor(0xE8EDF3);
        QTest::newRow("transmit locked") << QByteArray("txState") << QVariant(QStringLiteral("locked"))
                                         << QColor(0xF3F5F8) << QColor(0x0B1016);
        QTest::newRow("transmit go") << QByteArray("txState") << QVariant(QStringLiteral("go"))
                                     << QColor(18, 166, 106) << QColor(18, 166, 106);
        QTest::newRow("transmit stop") << QByteArray("txState") << QVariant(QStringLiteral("stop"))
                                       << QColor(229, 38, 43) << QColor(229, 38, 43);
    }

    void buttonLooks()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);

        QWidget window;
        window.resize(140, 60);
        auto* button = new QPushButton(&window); // no text: the fill shows everywhere inside the border
        button->setGeometry(10, 10, 120, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint inside(24, 20);
        const QColor plain = expect(0xFFFFFF, 0x141B23);
        // Checking the plain fill first proves that the later colour comes from the property and
        // was not there before.
        const QColor before = pixelAt(*button, inside);
        QVERIFY2(near(before, plain), describe(before, plain));

        // The new look shows at once, without a re-show or a new sheet.
        velt::setPropertyAndRepolish(button, property.constData(), value);
        const QColor wanted = m_dark ? dark : light;
        const QColor after = pixelAt(*button, inside);
        QVERIFY2(near(after, wanted), describe(after, wanted));
    }

    void connectedRowBorder()
    {
        QWidget window;
        window.resize(240, 160);
        auto* idle = new QFrame(&window);
        idle->setProperty("row", true);
        idle->setGeometry(10, 10, 220, 60);
        auto* connected = new QFrame(&window);
        connected->setProperty("row", true);
        // Both properties are set before the window is first shown, so they are in place when the
        // sheet is first applied and need no repolish.
        connected->setProperty("connected", true);
        connected->setGeometry(10, 90, 220, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QImage image = window.grab().toImage();
        const QColor border = expect(0xBFE8D3, 0x1D5A40);
        const QColor surface2 = expect(0xF7F9FB, 0x1A222C);
        // The connected frame starts at y 90, so this pixel lies on its top border, near the
        // middle of its width. The idle frame is read the same way at y 10.
        const QColor edge = image.pixelColor(120, 90);
        QVERIFY2(near(edge, border), describe(edge, border));
        const QColor idleEdge = image.pixelColor(120, 10);
        QVERIFY2(!near(idleEdge, border), describe(idleEdge, border));
        // These are the vertical middles of the two frames, 10 + 30 and 90 + 30. Both must have
        // the same fill, so the border alone marks the connected row.
        for (int y : {40, 120}) {
            const QColor fill = image.pixelColor(120, y);
            QVERIFY2(near(fill, surface2), describe(fill, surface2));
        }
    }

    void labelRolesSetFonts()
    {
        QWidget window;
        QLabel* caption = velt::label(QStringLiteral("Caption"), "caption", &window);
        QLabel* mono = velt::label(QStringLiteral("0x1F"), "mono", &window);
        QLabel* title = velt::label(QStringLiteral("Title"), "title", &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Read after the window is shown, when the sheet's role rules have reached the labels.
        // font() tells the size asked for, fontInfo() the family and weight really found.
        QCOMPARE(caption->fontInfo().family(), QStringLiteral("Geist"));
        QCOMPARE(caption->font().pointSizeF(), 9.0);
        QCOMPARE(caption->palette().color(QPalette::WindowText), QColor(expect(0x8A94A3, 0x76818F)));
        QCOMPARE(mono->fontInfo().family(), QStringLiteral("Geist Mono"));
        QCOMPARE(title->font().pointSizeF(), 21.0);
        QCOMPARE(title->fontInfo().weight(), 600);
    }
};

VELT_TEST_MAIN(TestThemeApplied)
#include "tst_themeapplied.moc"
