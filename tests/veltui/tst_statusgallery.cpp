/*
 * Paints one window of cards, pills, dots, buttons and a toast, saves it as a picture for a
 * person, then measures shadows and fills in that picture. The helpers give each widget the
 * stack-allocated window as parent, so the widgets go away with it. The card rectangles serve
 * twice: they place the cards and later locate the strips where shadow is measured. The order
 * matters: the window must be shown, then receive the pointer event and the toast, and only then
 * be saved.
 */
#include "support/gallery.h"
#include "support/testmain.h"

#include "veltui/components.h"
#include "veltui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

using velt::Card;
using velt::Dot;
using velt::Pill;

namespace {

// Adding the channels makes a faint shadow easier to measure: a drop of one step in each channel
// counts as three.
int brightness(const QColor& c)
{
    return c.red() + c.green() + c.blue();
}

// Fills the body in a fixed order: title at index 0, caption at 1, stretch at 2. The nested card
// below is inserted by that index, so a new item here would shift it.
Card* makeCard(QWidget* parent, int elevation, const QString& title, const QString& caption, const QRect& at)
{
    auto* card = new Card(parent, elevation);
    card->setGeometry(at);
    card->body()->addWidget(velt::label(title, "h2"));
    auto* text = velt::label(caption, "muted");
    text->setWordWrap(true);
    card->body()->addWidget(text);
    card->body()->addStretch(1);
    return card;
}

// For variant 1 the text holds both parts around a bar: "Transmitter|COM3" gives the label
// Transmitter and the value COM3. Other variants show the text whole.
Pill* makePill(QWidget* parent, int variant, velt::Tone tone, const QString& text, QPoint at)
{
    auto* pill = new Pill(parent, variant);
    pill->setTone(tone);
    if (variant == 1)
        pill->setLabelValue(text.section(QLatin1Char('|'), 0, 0), text.section(QLatin1Char('|'), 1));
    else
        pill->setText(text);
    pill->move(at);
    // No layout manages these pills, so the size is taken from the hint once the text is set.
    // Callers read the resulting width to place the next pill.
    pill->resize(pill->sizeHint());
    return pill;
}

} // namespace

// Pictures of cards, shadows and the status controls for a person to look
// at (see support/gallery.h).
class TestStatusGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velt::test::applyGalleryTheme(); }

    void statusControls()
    {
        QWidget board;
        board.resize(900, 680);

        // Columns are 190 wide with gaps of 24, so each starts 214 after the last: 24, 238, 452,
        // 666.
        const QRect flat(24, 24, 190, 150);
        const QRect resting(238, 24, 190, 150);
        const QRect deep(452, 24, 190, 150);
        const QRect lifted(666, 24, 190, 150);
        makeCard(&board, 0, QStringLiteral("Flat"), QStringLiteral("Elevation 0 casts no shadow."), flat);
        makeCard(
            &board, 1, QStringLiteral("Resting"), QStringLiteral("Elevation 1, the default card."), resting);
        makeCard(&board, 2, QStringLiteral("Deep"), QStringLiteral("Elevation 2, a deeper shadow."), deep);
        Card* hovered = makeCard(&board, 1, QStringLiteral("Hovered"),
            QStringLiteral("A clickable card under the pointer lifts."), lifted);
        hovered->setClickable(true);
        Card* dimmed = makeCard(&board, 1, QStringLiteral("Dimmed"),
            QStringLiteral("Faded, without a shadow."), QRect(24, 206, 190, 130));
        dimmed->setDimmed(true);

        // Pills: the five tones, a small one without dot, label/value pills.
        const QList<QPair<velt::Tone, QString>> tones = {{velt::Neutral, QStringLiteral("Idle")},
            {velt::Info, QStringLiteral("Connecting")}, {velt::Warning, QStringLiteral("Weak link")},
            {velt::Success, QStringLiteral("Connected")}, {velt::Danger, QStringLiteral("Lost")}};
        int x = 238;
        for (const auto& [tone, text] : tones) {
            Pill* pill = makePill(&board, 0, tone, text, QPoint(x, 210));
            // Pill widths follow their text, so the next position comes from the real width.
            x += pill->width() + 10;
        }
        Pill* small = makePill(&board, 0, velt::Info, QStringLiteral("3DOF"), QPoint(x, 212));
        small->setDot(false);
        small->setHeight(24);
        // The dot was removed after makePill had sized the pill, so the hint is asked again.
        small->resize(small->sizeHint());
        Pill* transmitter =
            makePill(&board, 1, velt::Success, QStringLiteral("Transmitter|COM3"), QPoint(238, 256));
        Pill* web = makePill(&board, 1, velt::Warning, QStringLiteral("Web|Off"),
            QPoint(transmitter->geometry().right() + 10, 256));
        Pill* profile = makePill(&board, 1, velt::Neutral, QStringLiteral("Profile|Street car"),
            QPoint(web->geometry().right() + 10, 256));
        profile->setDot(false);
        profile->resize(profile->sizeHint());

        // Dots of the sizes the pages use.
        const QList<QPair<int, QColor>> dots = {{8, velt::tokens::green}, {12, velt::tokens::amber},
            {30, velt::tokens::red}, {52, velt::tokens::ink4}};
        x = 238;
        for (const auto& [size, colour] : dots) {
            auto* dot = new Dot(&board, size);
            dot->setColor(colour);
            // Sets the top half a size above 330, which gives the sizes one centre line: 8 starts
            // at 326, 52 at 304.
            dot->move(x, 330 - size / 2);
            x += size + 24;
        }

        auto* idle = new velt::BusyButton(QStringLiteral("Refresh"), &board);
        idle->setGeometry(520, 312, 120, 36);
        auto* busy = new velt::BusyButton(QStringLiteral("Refresh"), &board);
        busy->setGeometry(656, 312, 160, 36);
        busy->setBusy(true, QStringLiteral("Scanning…"));

        Card* outer = makeCard(&board, 2, QStringLiteral("Inside a card"),
            QStringLiteral("A card's own cards get their own shadow layer."), QRect(24, 372, 420, 220));
        auto* inner = new Card(outer, 1);
        inner->setFixedHeight(64);
        inner->body()->setContentsMargins(16, 0, 16, 0);
        auto* pill = new Pill(inner, 0);
        pill->setTone(velt::Success);
        pill->setText(QStringLiteral("Linked"));
        inner->body()->addWidget(pill, 0, Qt::AlignLeft | Qt::AlignVCenter);
        // Index 2 is where makeCard put the stretch, so the inner card lands between the caption
        // and the stretch.
        outer->body()->insertWidget(2, inner);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        // Hover is simulated without moving the real pointer. sendEvent delivers at once, so the
        // card has handled the event before the picture is taken.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(hovered, &enter);
        velt::Toast::show(&board, QStringLiteral("Device list updated"));

        const QString path = velt::test::saveGalleryImage(board, QStringLiteral("statuscontrols"), 0);
        QVERIFY(!path.isEmpty());
        // Widget coordinates are used directly as pixel positions below, which needs a picture
        // with one pixel per logical pixel.
        QImage image(path);
        QVERIFY(!image.isNull());

        // Below every card with a shadow the window is darker; below the flat
        // and the dimmed card it is untouched.
        const QColor bg = velt::tokens::bg;
        // (In the dark theme the black shadow on the near-black window is faint:
        // sum a strip.)
        auto below = [&](const QRect& card) {
            // Sums how much darker than the background a strip 16 pixels high is. Leaving out 20
            // pixels at both ends avoids the corners and the neighbouring card's shadow.
            int darkness = 0;
            for (int y = card.bottom() + 1; y <= card.bottom() + 16; ++y)
                for (int x = card.left() + 20; x < card.right() - 20; ++x)
                    darkness += brightness(bg) - brightness(image.pixelColor(x, y));
            return darkness;
        };
        QCOMPARE(below(flat), 0);
        QCOMPARE(below(dimmed->geometry()), 0);
        for (const QRect& card : {resting, deep, lifted})
            QVERIFY2(below(card) > 0, qPrintable(QString::number(below(card))));
        QVERIFY(below(deep) > below(resting));
        // This card has the same elevation as the resting one, so its stronger shadow comes from
        // being clickable and hovered.
        QVERIFY(below(lifted) > below(deep));
        QCOMPARE(image.pixelColor(resting.center().x(), resting.top() + 4), velt::tokens::surface);

        // The toast: centred near the bottom, on the inverse fill.
        QCOMPARE(image.pixelColor(450 - 60, 680 - 28 - 18 - 6), velt::tokens::inverse);
    }
};

VELT_TEST_MAIN(TestStatusGallery)
#include "tst_statusgallery.moc"
