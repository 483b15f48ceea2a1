/*
 * Checks the theme functions in a process that does not install the theme, so isDark() is expected
 * to stay false throughout. Most slots feed a table of inputs to one function; the last ones read
 * the compiled-in images and style sheet and check that they fit the dark rewriting and
 * recolouring. The slots share state through QSettings, the ZELVELT_THEME variable and the single
 * Motion object, so they set what they need and undo what later slots must not see. The reduced
 * motion setting in particular has to be stored before Motion is first used.
 */
#include "support/testmain.h"

#include "veltui/theme.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>

// The parts of the theme that work without installing it: colour rewriting,
// the variant choice, fonts as requested, labels and the motion switch.
class TestThemeFunctions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Read by Motion's first instance() call below.
        QSettings().setValue(QStringLiteral("ui/reduceMotion"), true);
    }

    // The rows fix which texts count as a colour: a # with exactly three or six hex digits, in
    // either case. Known ones become the dark text in capitals, and everything else must come back
    // unchanged, character for character.
    void remapColorsToDark_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short and lower-case forms") << "color: #fff; border: 1px solid #e6eaf0;"
                                                    << "color: #141B23; border: 1px solid #26303B;";
        QTest::newRow("inverse ink") << "background: #0F1720;"
                                     << "background: #E8EDF3;";
        QTest::newRow("colours outside the map")
            << "color: #4CC2FF; background: #0A67A8; border-color: #abc;"
            << "color: #4CC2FF; background: #0A67A8; border-color: #abc;";
        QTest::newRow("unknown full form keeps its case") << "color: #abcdef;"
                                                          << "color: #abcdef;";
        // The eight-digit form ends in FFFFFF, a known colour, but must not be rewritten in part.
        QTest::newRow("names, rgb() and alpha forms") << "color: white; background: rgb(18, 166, 106); "
                                                         "border: 1px solid #80FFFFFF;"
                                                      << "color: white; background: rgb(18, 166, 106); "
                                                         "border: 1px solid #80FFFFFF;";
        // Both texts begin with a known colour, #FFF and #FFFFFF, and then carry one digit more. A
        // match that ignored the following digit would damage them.
        QTest::newRow("four and seven digits") << "a: #FFF0; b: #FFFFFF0;"
                                               << "a: #FFF0; b: #FFFFFF0;";
        // A comma, the start and the end of the text all have to work as borders of a colour.
        QTest::newRow("adjacent colours and text edges") << "#F3F5F8,#FFFFFF"
                                                         << "#0B1016,#141B23";
        QTest::newRow("object names are not colours") << "#veltDialogHeader { }"
                                                      << "#veltDialogHeader { }";
        // Several light colours may share one dark colour, so the rewriting cannot be undone from
        // its result.
        QTest::newRow("first entry wins for a shared dark text") << "#D9DEE6 #CDD5E1 #D4D4D4"
                                                                 << "#3A4553 #3A4553 #3A4553";
        QTest::newRow("empty") << ""
                               << "";
    }

    void remapColorsToDark()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, expected);
        QCOMPARE(velt::remapColorsToDark(sheet), expected);
    }

    // A dark text that were also a light key would make a sheet drift with
    // every style change; each pair must map exactly once.
    void darkMapIsStable()
    {
        const auto& map = velt::darkMap();
        // Pins the number of pairs, so adding or removing one means changing this figure too.
        QCOMPARE(map.size(), 33);
        QString all;
        for (const auto& [light, dark] : map) {
            QCOMPARE(velt::remapColorsToDark(light), dark);
            // A dark text must pass through unchanged, or a second rewriting would move it on to
            // another colour.
            QCOMPARE(velt::remapColorsToDark(dark), dark);
            QCOMPARE(velt::remapColorsToDark(light.toLower()), dark);
            all += light + QLatin1Char(' ');
        }
        // Repeats the check on all light keys in one sheet, separated by blanks: the second pass
        // must change nothing.
        const QString once = velt::remapColorsToDark(all);
        QCOMPARE(velt::remapColorsToDark(once), once);
    }

    void remapStyleSheetIsIdentityInLight()
    {
        // The sheet below holds colours that the dark rewriting would replace, so getting it back
        // unchanged depends on the light variant being active.
        QVERIFY(!velt::isDark());
        const QString sheet = QStringLiteral("color: #FFFFFF; background: #f3f5f8;");
        QCOMPARE(velt::remapStyleSheet(sheet), sheet);
    }

    // A variable that is not empty decides alone, and only the exact text dark means dark. An
    // empty or unset one leaves the choice to the setting, where again only the exact dark counts
    // and an absent value means light.
    void darkPreferred_data()
    {
        QTest::addColumn<QByteArray>("env"); // null: unset
        QTest::addColumn<QString>("setting"); // null: absent
        QTest::addColumn<bool>("dark");
        // Default-constructed values are null, which the test tells apart from the empty text in
        // the row with an empty variable.
        const QByteArray unset;
        const QString absent;
        QTest::newRow("env dark beats setting light") << QByteArray("dark") << "light" << true;
        QTest::newRow("env dark, no setting") << QByteArray("dark") << absent << true;
        QTest::newRow("env DARK is light") << QByteArray("DARK") << "dark" << false;
        QTest::newRow("env 1 is light") << QByteArray("1") << "dark" << false;
        QTest::newRow("env light beats setting dark") << QByteArray("light") << "dark" << false;
        QTest::newRow("env empty reads setting dark") << QByteArray("") << "dark" << true;
        QTest::newRow("unset reads setting dark") << unset << "dark" << true;
        QTest::newRow("unset reads setting light") << unset << "light" << false;
        QTest::newRow("unset, setting Dark") << unset << "Dark" << false;
        QTest::newRow("unset, no setting") << unset << absent << false;
    }

    void darkPreferred()
    {
        QFETCH(QByteArray, env);
        QFETCH(QString, setting);
        QFETCH(bool, dark);
        // Tests for null and not for empty, so the row with an empty variable goes through
        // qputenv.
        if (env.isNull())
            qunsetenv("ZELVELT_THEME");
        else
            qputenv("ZELVELT_THEME", env);
        QSettings settings;
        if (setting.isNull())
            settings.remove(QStringLiteral("ui/theme"));
        else
            settings.setValue(QStringLiteral("ui/theme"), setting);
        // Writes the change out before darkPreferred() reads the setting.
        settings.sync();

        QCOMPARE(velt::darkPreferred(), dark);
        // Removes the variable again so that it does not override the setting in later slots.
        qunsetenv("ZELVELT_THEME");
    }

    void setDarkPreferredRoundTrips()
    {
        // A variable left in place would win over the stored setting, and the round trip would not
        // be tested.
        qunsetenv("ZELVELT_THEME");
        velt::setDarkPreferred(true);
        // The choice is stored as the word dark or light; switching back writes light and does not
        // remove the key.
        QCOMPARE(QSettings().value(QStringLiteral("ui/theme")).toString(), QStringLiteral("dark"));
        QVERIFY(velt::darkPreferred());
        velt::setDarkPreferred(false);
        QCOMPARE(QSettings().value(QStringLiteral("ui/theme")).toString(), QStringLiteral("light"));
        QVERIFY(!velt::darkPreferred());
        // Only the next start changes the variant.
        QVERIFY(!velt::isDark());
    }

    void tones_data()
    {
        using namespace velt::tokens;
        // The tone travels as a plain number so that the rows can hold 7 and -1, which stand for
        // no tone. Both must fall back to the neutral colours.
        QTest::addColumn<int>("tone");
        QTest::addColumn<QColor>("soft");
        QTest::addColumn<QColor>("solid");
        QTest::addColumn<QColor>("text");
        QTest::newRow("neutral") << 0 << neutralSoft << ink4 << ink2;
        QTest::newRow("info") << 1 << infoSoft << accent << info;
        QTest::newRow("warning") << 2 << warningSoft << amber << warningInk;
        QTest::newRow("success") << 3 << successSoft << green << successInk;
        QTest::newRow("danger") << 4 << dangerSoft << red << dangerInk;
        QTest::newRow("out of range high") << 7 << neutralSoft << ink4 << ink2;
        QTest::newRow("negative") << -1 << neutralSoft << ink4 << ink2;
    }

    void tones()
    {
        QFETCH(int, tone);
        QFETCH(QColor, soft);
        QFETCH(QColor, solid);
        QFETCH(QColor, text);
        const auto t = static_cast<velt::Tone>(tone);
        QCOMPARE(velt::toneSoft(t), soft);
        QCOMPARE(velt::toneSolid(t), solid);
        QCOMPARE(velt::toneText(t), text);
    }

    void fontsArePixelSizesInPoints()
    {
        // Looks only at the font as requested, so the embedded files need not be loaded. Sizes are
        // pixels times 0.75, held as fractions: 14.5 becomes 10.875.
        const QFont f = velt::font(13, 500);
        QCOMPARE(f.family(), QStringLiteral("Geist"));
        QCOMPARE(f.pointSizeF(), 9.75);
        QCOMPARE(f.weight(), QFont::Medium);
        QCOMPARE(f.hintingPreference(), QFont::PreferNoHinting);

        const QFont half = velt::font(14.5, 600);
        QCOMPARE(half.pointSizeF(), 10.875);
        QCOMPARE(half.weight(), QFont::DemiBold);

        const QFont mono = velt::monoFont(12, 400);
        QCOMPARE(mono.family(), QStringLiteral("Geist Mono"));
        QCOMPARE(mono.pointSizeF(), 9.0);
        QCOMPARE(mono.weight(), QFont::Normal);
        QCOMPARE(mono.styleHint(), QFont::Monospace);
        QCOMPARE(mono.hintingPreference(), QFont::PreferNoHinting);
    }

    void labelRole()
    {
        QWidget parent;
        // A null role leaves the property unset, while an empty role, tested next, sets it to an
        // empty string. The two cases must stay distinct.
        QLabel* plain = velt::label(QStringLiteral("Plain"), nullptr, &parent);
        QCOMPARE(plain->parentWidget(), &parent);
        QCOMPARE(plain->text(), QStringLiteral("Plain"));
        QVERIFY(!plain->property("role").isValid());

        QLabel* empty = velt::label(QStringLiteral("Empty"), "", &parent);
        QCOMPARE(empty->property("role").typeId(), QMetaType::QString);
        QCOMPARE(empty->property("role").toString(), QString());

        QLabel* caption = velt::label(QStringLiteral("Caption"), "caption", nullptr);
        QCOMPARE(caption->property("role").toString(), QStringLiteral("caption"));
        QVERIFY(!caption->parent());
        // Created without a parent, so nothing else would delete this label.
        delete caption;

        velt::setPropertyAndRepolish(nullptr, "primary", true); // ignored, no crash
        velt::setPropertyAndRepolish(plain, "role", QStringLiteral("muted"));
        QCOMPARE(plain->property("role").toString(), QStringLiteral("muted"));
    }

    void motionSwitch()
    {
        // From here on the slot follows one object through its states, so the order of the steps
        // matters. It begins reduced, because initTestCase stored that before the first call.
        velt::Motion* motion = velt::Motion::instance();
        QCOMPARE(velt::Motion::instance(), motion);
        QVERIFY(motion->reduced()); // read from the setting at the first call

        QSignalSpy spy(motion, &velt::Motion::reducedChanged);
        // With the key gone, a write would show. Setting the value it already has must neither
        // signal nor store anything.
        QSettings().remove(QStringLiteral("ui/reduceMotion"));
        motion->setReduced(true);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!QSettings().contains(QStringLiteral("ui/reduceMotion")));

        // A real change signals once, carries the new value and is stored.
        motion->setReduced(false);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QCOMPARE(QSettings().value(QStringLiteral("ui/reduceMotion")).toBool(), false);

        // The offscreen platform never animates, whatever the setting.
        QVERIFY(!velt::Motion::enabled());
        QCOMPARE(velt::Motion::duration(180), 0);

        // With the headless state switched off, the setting alone decides: 180 stays 180 while
        // motion is allowed and becomes 0 once it is reduced.
        velt::Motion::setHeadlessForTesting(false);
        QVERIFY(velt::Motion::enabled());
        QCOMPARE(velt::Motion::duration(180), 180);
        motion->setReduced(true);
        QCOMPARE(spy.count(), 2);
        QVERIFY(!velt::Motion::enabled());
        QCOMPARE(velt::Motion::duration(180), 0);
        // Puts the headless state back, so that later slots run without animation again.
        velt::Motion::setHeadlessForTesting(true);
    }

    void kitEasingSettles()
    {
        const QEasingCurve curve = velt::kitEasingCurve();
        QCOMPARE(curve.type(), QEasingCurve::BezierSpline);
        // The ends must be met exactly, or an animation would start or stop beside its target
        // value.
        QCOMPARE(curve.valueForProgress(0.0), 0.0);
        QCOMPARE(curve.valueForProgress(1.0), 1.0);
        // Most of the way there early, then a soft landing.
        QVERIFY(curve.valueForProgress(0.3) > 0.8);
        // Still short of the end at nine tenths, so the curve neither arrives early nor overshoots
        // at that point.
        QVERIFY(curve.valueForProgress(0.9) < 1.0);
    }

    // Paths come without a suffix, and sizes are those of the normal image. The test adds the
    // suffix and doubles the size for the second file.
    void themeImages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("colour");
        const QColor slate(0x5B6675);
        QTest::newRow("chevron down") << ":/theme/chevron-down" << QSize(10, 6) << slate;
        QTest::newRow("chevron down disabled")
            << ":/theme/chevron-down-disabled" << QSize(10, 6) << QColor(0xB5C0CD);
        QTest::newRow("chevron up") << ":/theme/chevron-up" << QSize(10, 6) << slate;
        QTest::newRow("check") << ":/theme/check" << QSize(14, 14) << QColor(Qt::white);
        QTest::newRow("radio dot") << ":/theme/radio-dot" << QSize(10, 10) << QColor(Qt::white);
    }

    void themeImages()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(QColor, colour);
        // Each picture exists twice: a 10 by 6 chevron must be 20 by 12 in its @2x file.
        for (int scale : {1, 2}) {
            const QString file = path + (scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            const QImage image(file);
            QVERIFY2(!image.isNull(), qPrintable(file));
            QCOMPARE(image.size(), size * scale);
            // Its most opaque pixel carries the drawing's colour.
            QColor strongest(0, 0, 0, 0);
            // Soft edges are partly transparent and poor witnesses of the colour, so the search
            // keeps the most opaque pixel. An image with nothing drawn leaves the alpha at 0 and
            // fails the next check.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() > strongest.alpha())
                        strongest = image.pixelColor(x, y);
            QVERIFY2(strongest.alpha() > 200, qPrintable(file));
            QVERIFY2(qAbs(strongest.red() - colour.red()) <= 8
                    && qAbs(strongest.green() - colour.green()) <= 8
                    && qAbs(strongest.blue() - colour.blue()) <= 8,
                qPrintable(file + QLatin1Char(' ') + strongest.name()));
        }
    }

    // The title bar recolours the neutral parts of the logo to the theme's
    // ink and crops to the red mark: anything else would stay as drawn and
    // vanish on one of the two backgrounds.
    void logoSuitsRecolouring()
    {
        // Converting first gives the loop one known pixel format, whatever the file uses.
        const QImage logo =
            QImage(QStringLiteral(":/images/drovane-logo.png")).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!logo.isNull());
        QVERIFY(logo.width() > logo.height());
        int red = 0, neutral = 0;
        QRect mark;
        for (int y = 0; y < logo.height(); ++y) {
            for (int x = 0; x < logo.width(); ++x) {
                const QColor c = logo.pixelColor(x, y);
                if (c.alpha() == 0)
                    continue;
                // Weakly saturated pixels are sorted out before the hue is looked at, since a grey
                // has no meaningful hue.
                if (c.hsvSaturationF() < 0.3f) {
                    ++neutral;
                    continue;
                }
                const int hue = c.hsvHue();
                // Hue runs in a circle from 0 to 359 and red lies across its seam: 350 and 10
                // pass, 20 and 340 do not.
                const bool isRed = hue < 20 || hue >= 341;
                QVERIFY2(isRed, qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(c.name())));
                // Faint edge pixels must be red too, but they do not count towards the size of the
                // mark, which they could widen.
                if (c.alpha() > 160) {
                    ++red;
                    // Uniting one-pixel rectangles grows the bounding box of the strong red
                    // pixels. The first one replaces the empty rectangle.
                    mark |= QRect(x, y, 1, 1);
                }
            }
        }
        // Both parts must really be present; without these counts a blank or single-coloured logo
        // could get through the loop.
        QVERIFY(neutral > 1000);
        QVERIFY(red > 1000);
        // The mark alone is a square at the start of the logo.
        QCOMPARE(mark.left(), 0);
        QVERIFY(qAbs(mark.width() - mark.height()) <= 2);
        // Red elsewhere in the logo would stretch the box, so a square narrower than half the
        // width shows that the mark stands alone.
        QVERIFY(mark.width() < logo.width() / 2);
    }

    // The dark variant rewrites only the colours it knows: every colour of
    // the sheet must be a light key, or one of the few meant to stay.
    void styleSheetColoursAreRemappable()
    {
        QFile file(QStringLiteral(":/theme/velt.qss"));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString sheet = QString::fromUtf8(file.readAll());
        // These colours may appear in the sheet without being light keys, so the dark variant
        // shows them as they are.
        const QStringList keep = {QStringLiteral("#4CC2FF"), QStringLiteral("#E5262B"),
            QStringLiteral("#12A66A"), QStringLiteral("#0A67A8"), QStringLiteral("#000000")};
        QStringList lightKeys;
        for (const auto& pair : velt::darkMap())
            lightKeys.append(pair.first);

        // The run of hex digits must end at a word border, so an object name such as #addButton is
        // not taken for a colour.
        static const QRegularExpression colour(QStringLiteral("#[0-9A-Fa-f]+\\b"));
        int count = 0;
        for (const QRegularExpressionMatch& m : colour.globalMatch(sheet)) {
            const QString c = m.captured(0);
            // Stricter than the rewriting itself, which also accepts #fff and small letters. The
            // sheet has to use the full form in capitals, and the plain text lookup below relies
            // on that.
            QVERIFY2(c.size() == 7 && c == c.toUpper(), qPrintable(c));
            QVERIFY2(lightKeys.contains(c) || keep.contains(c), qPrintable(c));
            ++count;
        }
        // Guards against an empty sheet or a pattern that finds nothing, with which the loop would
        // pass without checking a colour.
        QVERIFY(count > 100);
    }
};

VELT_TEST_MAIN(TestThemeFunctions)
#include "tst_themefunctions.moc"
