#include "support/testmain.h"

#include "veltui/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QStyle>

// The installed theme. It is process-wide, so CTest runs this program once
// per variant (ZELVELT_THEME=light and =dark) and each run checks its own.
class TestThemeApplied : public QObject {
    Q_OBJECT

    bool m_dark = false;

    QColor expect(QRgb light, QRgb dark) const { return QColor(m_dark ? dark : light); }

private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray variant = qgetenv("ZELVELT_THEME");
        QVERIFY2(variant == "dark" || variant == "light", "run with ZELVELT_THEME=dark or =light");
        m_dark = variant == "dark";
        velt::applyTheme(*static_cast<QApplication*>(QCoreApplication::instance()));
        QCOMPARE(velt::isDark(), m_dark);
    }

    void tokensOfTheVariant()
    {
        using namespace velt::tokens;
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
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), ink4);
        QCOMPARE(p.color(QPalette::Disabled, QPalette::ButtonText), ink4);
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Window), bg);
        QCOMPARE(p.color(QPalette::Active, QPalette::Window), expect(0xF3F5F8, 0x0B1016));
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    }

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
        QCOMPARE(plain.styleSheet(), m_dark ? dark : sheet);
        // A later style change (here a new parent sheet) leaves it as it is.
        window.setStyleSheet(QStringLiteral("QWidget { background: #F3F5F8; }"));
        QCOMPARE(plain.styleSheet(), m_dark ? dark : sheet);
        QCOMPARE(window.styleSheet(),
            m_dark ? QStringLiteral("QWidget { background: #0B1016; }")
                   : QStringLiteral("QWidget { background: #F3F5F8; }"));

        QLabel self;
        self.setProperty("veltKeepColors", true);
        self.setStyleSheet(sheet);
        QCOMPARE(self.styleSheet(), sheet);

        QWidget keeper;
        keeper.setProperty("veltKeepColors", true);
        QWidget middle(&keeper);
        QLabel nested(&middle);
        nested.setStyleSheet(sheet);
        QCOMPARE(nested.styleSheet(), sheet);
    }
};

VELT_TEST_MAIN(TestThemeApplied)
#include "tst_themeapplied.moc"
