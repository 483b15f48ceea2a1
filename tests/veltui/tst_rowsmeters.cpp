/*
 * Checks list rows, device rows, meters, channel cells and monogram badges by driving them
 * directly and comparing their state, geometry, painted pixels and emitted signals. The pixel
 * tests render one widget to an image and sample chosen points, while the layout tests place a
 * widget in a shown host window and let Qt run the layout. Slots whose names end in _data fill the
 * table for the slot of the same name without that ending, which then runs once per row. Motion is
 * a setting shared by the whole process, so the glide tests switch it on and cleanup() switches it
 * off again.
 */
#include "support/testmain.h"
#include "support/widgetprobes.h"

#include "veltui/components.h"
#include "veltui/motion.h"
#include "veltui/theme.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QVariantAnimation>

using velt::ChannelCell;
using velt::DeviceRow;
using velt::ListRow;
using velt::Meter;
using velt::Monogram;
using velt::Motion;
using velt::Toast;
using velt::VMeter;

using velt::test::animationOf;
using velt::test::animationRunning;
using velt::test::paintedAlone;
using Shown = velt::test::ShownHost;
using velt::test::hover;

namespace {

// Counts the paint events a widget receives.
class Paints : public QObject {
public:
    // Starts from zero when the filter is created, so a test must let the widget's first paints
    // finish before installing it.
    int count = 0;
    // Returning false passes the event on, so the widget still paints while its paints are
    // counted.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Returns the cell as (column, row), the reverse of the order QGridLayout uses, so a widget at the
// start of the second line gives QPoint(0, 1). A widget that is not in the grid gives (-1, -1).
QPoint cellOf(QGridLayout* grid, QWidget* w)
{
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    const int index = grid->indexOf(w);
    // indexOf() gives -1 for a widget the grid does not hold; (-1, -1) can then never equal an
    // expected cell.
    if (index < 0)
        return {-1, -1};
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return {column, row};
}

// Searches only the direct children, which also include layouts and other non-widgets; the cast
// drops those and the object name is checked on top. Returns the first match, or null when no
// toast was raised, which deviceRowStates() reads as "the click did something else".
Toast* toastOf(QWidget* window)
{
    for (QObject* child : window->children()) {
        auto* toast = dynamic_cast<Toast*>(child);
        if (toast && toast->objectName() == QLatin1String("veltToast"))
            return toast;
    }
    return nullptr;
}

// How the chooser of a device row is prepared in deviceRowStates(). The two probe cases pair an
// answer with the opposite index: ProbeYes leaves entry 0 current and answers true, ProbeNo makes
// entry 1 current and answers false, so a pass shows that the probe outranks the index.
enum Selection { Placeholder, Chosen, LockedOne, ProbeYes, ProbeNo };

} // namespace

// List and device rows, horizontal and vertical meters, channel cells and
// monograms.
class TestRowsMeters : public QObject {
    Q_OBJECT

    void setMotion(bool on) { Motion::setHeadlessForTesting(!on); }

private Q_SLOTS:
    // Qt Test calls this after every test function and data row, including failed ones, so a test
    // that turned motion on cannot change the timing of the next.
    void cleanup() { setMotion(false); }

    // Follows the size hint through adding and clearing a subtitle: 44 px high without one, 56
    // with one, and back to 44 after a null string.
    void listRowSize()
    {
        ListRow row(QStringLiteral("Receiver settings"));
        QCOMPARE(row.text(), QStringLiteral("Receiver settings"));
        QCOMPARE(row.sizeHint(), QSize(200, 44));
        row.setSubtitle(QStringLiteral("OSD, GPS and more"));
        QCOMPARE(row.sizeHint(), QSize(200, 56));
        row.setSubtitle(QString());
        QCOMPARE(row.sizeHint(), QSize(200, 44));
        QCOMPARE(row.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(row.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(row.cursor().shape(), Qt::PointingHandCursor);
        // The spy has to exist before the click, as it records only what is emitted after its
        // creation.
        QSignalSpy clicked(&row, &ListRow::clicked);
        row.resize(300, 44);
        // With no position given, mouseClick() aims at the centre of the widget, hence the
        // explicit size above.
        QTest::mouseClick(&row, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    // A background only while enabled and hovered (bg) or pressed
    // (hairline).
    void listRowBackground_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("down");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("rest") << true << false << false << QColor(Qt::transparent);
        QTest::newRow("hovered") << true << true << false << velt::tokens::bg;
        // Hovered stays true here, so the pressed colour has to win over the hover colour.
        QTest::newRow("pressed") << true << true << true << velt::tokens::hairline;
        // A disabled row may still be hovered; only its background must stay away.
        QTest::newRow("disabled, hovered") << false << true << false << QColor(Qt::transparent);
    }

    // Puts an unshown row into one combination of flags and samples two points of its image: one
    // near the top edge for the background and, when no background is expected, one on the
    // chevron.
    void listRowBackground()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, hovered);
        QFETCH(bool, down);
        QFETCH(QColor, fill);
        ListRow row(QStringLiteral("All sensors"));
        row.resize(300, 44);
        row.setEnabled(enabled);
        hover(&row, hovered);
        // isHovered() reports the pointer alone. In the disabled row of the table it must be true
        // although nothing is painted for it.
        QCOMPARE(row.isHovered(), hovered);
        row.setDown(down);
        const QImage image = paintedAlone(row);
        const QColor at = image.pixelColor(150, 3);
        // Only the alpha is compared for an absent background, because the colour channels of a
        // fully transparent pixel carry no meaning.
        if (fill.alpha() == 0) {
            QCOMPARE(at.alpha(), 0);
            // The chevron's tip at the right, in ink3 (ink4 disabled).
            const QColor tip = image.pixelColor(300 - 13, 21);
            // The tip may be partly covered through antialiasing, so its alpha needs only to
            // exceed 100, and the colour check below allows 3 steps of difference in red and blue.
            QVERIFY(tip.alpha() > 100);
            const QColor& chevron = enabled ? velt::tokens::ink3 : velt::tokens::ink4;
            QVERIFY(qAbs(tip.red() - chevron.red()) <= 3 && qAbs(tip.blue() - chevron.blue()) <= 3);
        } else {
            QCOMPARE(at, fill);
        }
    }

    // Long texts: the subtitle stops short of the chevron's lane, cut with
    // an ellipsis; the title and value are not elided.
    void listRowElidesOnlyTheSubtitle()
    {
        ListRow row(QStringLiteral("Update"));
        row.setSubtitle(QStringLiteral("Flash the newest firmware onto the transmitter and every receiver"));
        row.setValue(QStringLiteral("v1"));
        row.resize(240, 56);
        const QImage image = paintedAlone(row);
        // Tells whether any pixel in the box has been painted; x1 and y1 are exclusive. This works
        // as a text detector only because a row at rest leaves its background transparent.
        auto inked = [&](int x0, int x1, int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (image.pixelColor(x, y).alpha() > 0)
                        return true;
            return false;
        };
        // The subtitle's box starts 3 px below the middle of the 56 px row, at y 31.
        const int subtitleTop = 56 / 2 + 3;
        // Looks at x 12 to 199, to be sure there is a subtitle at all; otherwise the empty gap
        // checked next would prove nothing.
        QVERIFY(inked(12, 240 - 40, subtitleTop, 56));
        // Between the end of the subtitle's box and the chevron: nothing.
        QVERIFY(!inked(240 - 39, 240 - 19, subtitleTop + 5, 56));
    }

    // Below 640 px, or below what one line needs when that is more, the
    // combo box moves to a second line across every column; the grid is
    // rebuilt only when the side changes. On one line nothing overlaps.
    void deviceRowLayout_data()
    {
        QTest::addColumn<QString>("monogram");
        // An offset instead of a fixed width, since the threshold depends on the row's own texts.
        // With a threshold of 640, the offsets -1 and 0 give 639 and 640 px, either side of the
        // switch.
        QTest::addColumn<int>("offset"); // from the row's threshold
        QTest::addColumn<bool>("wide");
        QTest::newRow("just below") << "TX" << -1 << false;
        QTest::newRow("at the threshold") << "TX" << 0 << true;
        QTest::newRow("no monogram, narrow") << "" << -240 << false;
        QTest::newRow("no monogram, wide") << "" << 260 << true;
    }

    // Starts the row on the opposite side of the threshold, resizes it across, checks the cells,
    // stretches and spans of the new arrangement, then resizes within that side and finally back
    // across.
    void deviceRowLayout()
    {
        QFETCH(QString, monogram);
        QFETCH(int, offset);
        QFETCH(bool, wide);
        Shown shown(QSize(1200, 300));
        auto* row =
            new DeviceRow(monogram, QStringLiteral("ZEL Transmitter"), QStringLiteral("Serial"), &shown.host);
        // The same rule the row is expected to use: 640 px, or more when its one-line content
        // needs more.
        const int threshold = std::max(640, row->oneLineWidth());
        const int width = threshold + offset;
        // Begins at 1000 px for a narrow case and 500 px for a wide one, so the resize below has
        // to rearrange the grid and the checks cannot pass on the arrangement the row began with.
        row->setGeometry(0, 0, wide ? 500 : 1000, 100);
        row->show();
        QCOMPARE(row->isWide(), !wide);
        row->resize(width, 100);
        QCOMPARE(row->isWide(), wide);

        auto* grid = qobject_cast<QGridLayout*>(row->layout());
        QVERIFY(grid);
        // Column of the texts: 1 behind a monogram, 0 without one. The other columns are counted
        // from it, so one set of checks serves both cases.
        const int m = monogram.isEmpty() ? 0 : 1;
        QCOMPARE(row->monogram != nullptr, m == 1);
        if (m)
            QCOMPARE(cellOf(grid, row->monogram), QPoint(0, 0));
        // The title and subtitle share a nested layout in one cell. The item pointer is kept to
        // detect a rebuild further down.
        QLayoutItem* texts = grid->itemAtPosition(0, m);
        QVERIFY(texts && texts->layout());
        QCOMPARE(texts->layout()->indexOf(row->title), 0);
        QCOMPARE(texts->layout()->indexOf(row->subtitleLabel), 1);
        int span = 0, dummy = 0, r = 0, c = 0;
        // The outputs come as row, column, row span, column span; only the row span is thrown
        // away. The column span matters on the second line.
        grid->getItemPosition(grid->indexOf(row->devices), &r, &c, &dummy, &span);
        if (wide) {
            // Applies the layout at once. Without it the geometries read next could still be those
            // from before the resize.
            grid->activate();
            // QRect::right() is the last pixel inside the rectangle, so a strict comparison means
            // the neighbours share no pixel.
            QVERIFY(row->devices->geometry().right() < row->status->x());
            QVERIFY(row->status->geometry().right() < row->action->x());
            QVERIFY(row->action->geometry().right() < row->width());
            // With a monogram the single line is monogram 0, texts 1, chooser 2, pill 3, button 4;
            // without one, everything moves one column to the left.
            QCOMPARE(QPoint(c, r), QPoint(m + 1, 0));
            QCOMPARE(cellOf(grid, row->status), QPoint(m + 2, 0));
            QCOMPARE(cellOf(grid, row->action), QPoint(m + 3, 0));
            QCOMPARE(grid->columnMinimumWidth(m), 150);
            // On one line the chooser takes the spare width, while the texts keep a minimum of 150
            // px and do not stretch.
            QCOMPARE(grid->columnStretch(m + 1), 1);
            QCOMPARE(grid->columnStretch(m), 0);
        } else {
            QCOMPARE(QPoint(c, r), QPoint(0, 1));
            // The second line covers all columns of the first: four with a monogram (monogram,
            // texts, pill, button), three without.
            QCOMPARE(span, m + 3);
            QCOMPARE(cellOf(grid, row->status), QPoint(m + 1, 0));
            QCOMPARE(cellOf(grid, row->action), QPoint(m + 2, 0));
            // QGridLayout keeps column stretches and minimum widths when items move. These cases
            // began wide, so values left over from that arrangement would show up here: the
            // stretch must pass to the texts and the 150 px minimum must be gone.
            QCOMPARE(grid->columnStretch(m), 1);
            QCOMPARE(grid->columnStretch(m + 1), 0);
            QCOMPARE(grid->columnMinimumWidth(m), 0);
        }
        // Every widget placed exactly once.
        QCOMPARE(grid->count(), 4 + m);

        // Within one side nothing is rebuilt.
        row->resize(wide ? width + 200 : width - 100, 120);
        // Compares the pointer, not just the cell, so the very same layout item must still be in
        // place.
        QCOMPARE(grid->itemAtPosition(0, m), texts);

        // And back across.
        row->resize(wide ? 600 : threshold + 60, 100);
        QCOMPARE(row->isWide(), !wide);
        // Four items (texts, chooser, pill, button) plus the monogram if there is one. A
        // rearrangement that added items without taking the old ones out would raise the count.
        QCOMPARE(grid->count(), 4 + m);
        QVERIFY(row->devices->isVisible());
    }

    // Pins down the defaults of a row nobody has touched yet: its state, texts, badge, minimum
    // sizes and grid spacing.
    void deviceRowConstruction()
    {
        DeviceRow row(QStringLiteral("WB"), QStringLiteral("Wheel base"), QStringLiteral("DirectInput"));
        QCOMPARE(row.property("row").toBool(), true);
        QCOMPARE(row.state(), velt::NotConnected);
        QCOMPARE(row.monogram->text(), QStringLiteral("WB"));
        QCOMPARE(row.monogram->kind(), 3);
        QCOMPARE(row.monogram->badgeSize(), 40);
        QCOMPARE(row.title->text(), QStringLiteral("Wheel base"));
        QCOMPARE(row.subtitleLabel->text(), QStringLiteral("DirectInput"));
        QCOMPARE(row.status->sizeHint().height(), 26);
        QCOMPARE(row.status->variant(), 0);
        QCOMPARE(row.devices->minimumWidth(), 180);
        QCOMPARE(row.devices->minimumContentsLength(), 18);
        // A lower bound only, because the button may ask for more than 104 px to hold its text.
        QVERIFY(row.action->minimumWidth() >= 104);
        QCOMPARE(row.action->text(), QStringLiteral("Connect"));
        // Enabled although the chooser is empty: a disabled button would emit no click, and the
        // hint to choose a device first depends on one.
        QVERIFY(row.action->isEnabled());
        auto* grid = qobject_cast<QGridLayout*>(row.layout());
        QCOMPARE(grid->contentsMargins(), QMargins(14, 14, 14, 14));
        QCOMPARE(grid->horizontalSpacing(), 14);
        QCOMPARE(grid->verticalSpacing(), 12);
    }

    // What each state and selection shows, and what a click does.
    void deviceRowStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("selection");
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("faded");
        // Expected value of the chooser's "placeholder" property, which follows whether a device
        // counts as chosen and not the state.
        QTest::addColumn<bool>("placeholder");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("pillText");
        QTest::addColumn<bool>("pulse");
        // The one outcome a click may have: "connect" and "disconnect" name the signal, "toast"
        // means a hint and neither signal.
        QTest::addColumn<QString>("click");

        const QString connect = QStringLiteral("Connect");
        const QString disconnect = QStringLiteral("Disconnect");
        const QString connecting = QStringLiteral("Connecting");
        const QString off = QStringLiteral("Not connected");
        const QString on = QStringLiteral("Connected");
        const int neutral = velt::Neutral, warning = velt::Warning, success = velt::Success;

        QTest::newRow("idle, placeholder") << 0 << int(Placeholder) << connect << false << true << true
                                           << neutral << off << false << "toast";
        QTest::newRow("idle, chosen")
            << 0 << int(Chosen) << connect << true << false << false << neutral << off << false << "connect";
        QTest::newRow("idle, locked with one entry") << 0 << int(LockedOne) << connect << true << false
                                                     << false << neutral << off << false << "connect";
        // Entry 0 is current, yet the row acts as if a device were chosen because the probe says
        // so.
        QTest::newRow("idle, probe says yes") << 0 << int(ProbeYes) << connect << true << false << false
                                              << neutral << off << false << "connect";
        QTest::newRow("idle, probe says no")
            << 0 << int(ProbeNo) << connect << false << true << true << neutral << off << false << "toast";
        // While connecting with a device chosen, the button loses its primary look but a click
        // still emits connectRequested.
        QTest::newRow("connecting, chosen") << 1 << int(Chosen) << connecting << false << false << false
                                            << warning << connecting << true << "connect";
        QTest::newRow("connecting, placeholder") << 1 << int(Placeholder) << connecting << false << true
                                                 << true << warning << connecting << true << "toast";
        QTest::newRow("connected, chosen") << 2 << int(Chosen) << disconnect << false << false << false
                                           << success << on << false << "disconnect";
        // Once connected, a missing selection no longer fades or blocks the button, so the user
        // can still disconnect; only the chooser keeps its placeholder look.
        QTest::newRow("connected, probe says no") << 2 << int(ProbeNo) << disconnect << false << false << true
                                                  << success << on << false << "disconnect";
        QTest::newRow("connected, locked") << 2 << int(LockedOne) << disconnect << false << false << false
                                           << success << on << false << "disconnect";
        // 9 is outside the three states, and the row is expected to fall back to idle in its look,
        // its click and the value state() returns.
        QTest::newRow("unknown state reads as idle")
            << 9 << int(Chosen) << connect << true << false << false << neutral << off << false << "connect";
    }

    // Prepares the chooser, moves the row through Connecting into the state under test, compares
    // its look, then clicks the button once and checks that exactly the expected outcome followed
    // and that the state is unchanged.
    void deviceRowStates()
    {
        QFETCH(int, state);
        QFETCH(int, selection);
        QFETCH(QString, buttonText);
        QFETCH(bool, primary);
        QFETCH(bool, faded);
        QFETCH(bool, placeholder);
        QFETCH(int, tone);
        QFETCH(QString, pillText);
        QFETCH(bool, pulse);
        QFETCH(QString, click);

        Shown shown;
        auto* row = new DeviceRow(QStringLiteral("PD"), QStringLiteral("Pedals"), QString(), &shown.host);
        row->setGeometry(0, 0, 800, 100);
        row->show();
        switch (Selection(selection)) {
        case Placeholder:
        case Chosen:
        case ProbeYes:
        case ProbeNo:
            row->devices->addItems({QStringLiteral("Choose pedals…"), QStringLiteral("Pedals A")});
            // Entry 0 plays the placeholder and entry 1 a real device, so the index alone would
            // mean "chosen" only when it is 1.
            row->devices->setCurrentIndex(selection == Chosen || selection == ProbeNo ? 1 : 0);
            if (selection == ProbeYes || selection == ProbeNo) {
                const bool answer = selection == ProbeYes;
                // Captured by value because the row calls the probe later, after this block and
                // its local variable have ended.
                row->setSelectionProbe([answer] { return answer; });
            }
            break;
        case LockedOne:
            // The only entry sits at index 0, which would normally read as the placeholder; the
            // lock is what makes it count as chosen.
            row->devices->addItem(QStringLiteral("Wheel base pedals"));
            row->setLocked(true);
            break;
        }
        // Through another state first, so every state must undo it.
        row->setState(velt::Connecting, QStringLiteral("Opening"));
        // No detail text is passed, so "Opening" from the step before must also vanish from the
        // pill.
        row->setState(state);

        QCOMPARE(row->action->text(), buttonText);
        QCOMPARE(row->action->property("primary").toBool(), primary);
        QVERIFY(row->action->isEnabled());
        const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(row->action->graphicsEffect());
        // A missing effect and a disabled one both count as not faded, so the row may keep its
        // effect object between states.
        QCOMPARE(effect && effect->isEnabled(), faded);
        if (faded)
            QCOMPARE(effect->opacity(), 0.5);
        QCOMPARE(row->devices->property("placeholder").toBool(), placeholder);
        QCOMPARE(row->devices->isEnabled(), selection != LockedOne);
        QCOMPARE(int(row->status->tone()), tone);
        QCOMPARE(row->status->text(), pillText);
        QCOMPARE(row->status->hasPulse(), pulse);
        if (pulse)
            QCOMPARE(row->status->pulseDuration(), 900);
        // Taken from the expected tone instead of the state number, so the unknown state 9 counts
        // as not connected.
        const bool connected = tone == velt::Success;
        QCOMPARE(row->property("connected").toBool(), connected);
        QCOMPARE(row->monogram->textColor(), connected ? velt::tokens::successInk : velt::tokens::dangerInk);

        // Created after the setup, so the counts hold only what the click causes.
        QSignalSpy connectRequested(row, &DeviceRow::connectRequested);
        QSignalSpy disconnectRequested(row, &DeviceRow::disconnectRequested);
        QTest::mouseClick(row->action, Qt::LeftButton);
        QCOMPARE(connectRequested.count(), click == QLatin1String("connect") ? 1 : 0);
        QCOMPARE(disconnectRequested.count(), click == QLatin1String("disconnect") ? 1 : 0);
        Toast* toast = toastOf(&shown.host);
        QCOMPARE(toast != nullptr, click == QLatin1String("toast"));
        if (toast)
            QCOMPARE(toast->text(), QStringLiteral("Choose a device first"));
        // The row never changes its own state.
        QCOMPARE(int(row->state()), state > 2 ? 0 : state);
    }

    // The button follows the combo box, the probe and the lock as they
    // change; a detail text replaces the pill's own.
    void deviceRowFollowsChanges()
    {
        DeviceRow row(QStringLiteral("TX"), QStringLiteral("ZEL Transmitter"), QStringLiteral("Serial"));
        // Adding entries to an empty combo box makes the first one current, so the row starts on
        // its placeholder.
        row.devices->addItems({QStringLiteral("Choose a port…"), QStringLiteral("ttyACM0")});
        QVERIFY(!row.deviceChosen());
        QCOMPARE(row.action->property("primary").toBool(), false);
        row.devices->setCurrentIndex(1);
        QVERIFY(row.deviceChosen());
        QCOMPARE(row.action->property("primary").toBool(), true);
        QCOMPARE(row.devices->property("placeholder").toBool(), false);

        // The name later pages use.
        bool answer = false;
        // Captured by reference so the test can change the answer later. The check below shows
        // that installing a probe updates the button at once, even though entry 1 is still
        // current.
        row.setHasSelection([&answer] { return answer; });
        QVERIFY(!row.deviceChosen());
        QCOMPARE(row.action->property("primary").toBool(), false);
        answer = true;
        // The row cannot see the captured variable change, so whoever owns the data behind a probe
        // has to ask for the update.
        row.refreshAction();
        QCOMPARE(row.action->property("primary").toBool(), true);
        // An empty function removes the probe and the index decides again, which is why moving to
        // entry 0 turns the primary look off.
        row.setSelectionProbe({});
        row.devices->setCurrentIndex(0);
        QCOMPARE(row.action->property("primary").toBool(), false);

        // Locked with two entries and the first current: still chosen.
        row.setLocked(true);
        QVERIFY(row.deviceChosen());
        QCOMPARE(row.devices->property("placeholder").toBool(), false);
        row.setLocked(false);
        // Unlocking brings back the rule for the index: entry 0 is current, so nothing is chosen.
        QVERIFY(!row.deviceChosen());
        QVERIFY(row.devices->isEnabled());

        row.setState(velt::Connected, QStringLiteral("ttyACM0 · 420000"));
        QCOMPARE(row.status->text(), QStringLiteral("ttyACM0 · 420000"));
        // Setting the same state without a detail text must drop the earlier detail, not keep it.
        row.setState(velt::Connected);
        QCOMPARE(row.status->text(), QStringLiteral("Connected"));
        // The connected look comes and goes with the state.
        QCOMPARE(row.property("connected").toBool(), true);
        row.setState(velt::NotConnected);
        QCOMPARE(row.property("connected").toBool(), false);
        // An empty locked row has nothing to connect.
        row.devices->clear();
        // The lock makes the current entry count as chosen, but a cleared combo box has no current
        // entry.
        row.setLocked(true);
        QVERIFY(!row.deviceChosen());
    }

    // Rows stacked in one list keep their columns whatever their texts and
    // states: the choosers start and end at one x, the pill keeps one width
    // through every state, and the button holds its longest text with the
    // style's padding even in the narrowest wide row.
    void deviceRowsKeepTheirColumns()
    {
        Shown shown(QSize(700, 400));
        auto* list = new QVBoxLayout(&shown.host);
        const QString subtitles[] = {QStringLiteral("Serial"), QStringLiteral("Game controller"),
            QStringLiteral("Game controller · optional, and a longer note")};
        QList<DeviceRow*> rows;
        for (const QString& subtitle : subtitles) {
            // The rows differ only in their subtitles, from one short word to a long note, the
            // part most likely to push the columns apart.
            auto* row = new DeviceRow(QStringLiteral("SH"), QStringLiteral("Shifter"), subtitle, &shown.host);
            row->devices->addItem(QStringLiteral("Choose shifter"));
            list->addWidget(row);
            rows.append(row);
        }
        // Called once, before the states are set, so the common widths must already allow for
        // every pill and button text that follows.
        DeviceRow::alignColumns(rows);
        rows[0]->setState(velt::Connected);
        rows[1]->setState(velt::NotConnected);
        rows[2]->setState(velt::NotConnected, QStringLiteral("Optional"));
        // Aims just above the threshold, the tightest case for a single line; the extra 22 px
        // leave room for the list layout's side margins. The wait below confirms that the rows
        // really end up at 640 px or more.
        shown.host.resize(640 + 22, 400);
        QVERIFY(QTest::qWaitFor([&] { return rows[0]->isWide() && rows[0]->width() >= 640; }));
        QCoreApplication::processEvents();

        const auto chooserSpan = [](DeviceRow* row) {
            return QPair<int, int>(row->devices->x(), row->devices->geometry().right());
        };
        // std::as_const() keeps the range-for from detaching the list.
        for (DeviceRow* row : std::as_const(rows)) {
            QCOMPARE(chooserSpan(row), chooserSpan(rows[0]));
            QCOMPARE(row->status->width(), rows[0]->status->width());
            for (const char* text : {"Connect", "Disconnect"}) {
                // A plain button measured in the current style gives the width each text needs
                // with padding. Both texts are tested whatever the row shows now, as it can switch
                // to either.
                QPushButton probe {QLatin1String(text)};
                QVERIFY2(row->action->width() >= probe.sizeHint().width(), text);
            }
        }
        const int pillWidth = rows[0]->status->width();
        // Idle, connecting and connected in turn. Row 1 keeps its state throughout and so serves
        // as the fixed reference for the chooser's position.
        for (int state : {0, 1, 2}) {
            rows[0]->setState(state);
            QCoreApplication::processEvents();
            QCOMPARE(rows[0]->status->width(), pillWidth);
            QCOMPARE(chooserSpan(rows[0]), chooserSpan(rows[1]));
        }
    }

    // A chooser cuts an entry that does not fit with an ellipsis and keeps
    // the whole entry in its tooltip; one that fits is shown whole.
    void chooserElidesWhatDoesNotFit_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("cut");
        QTest::newRow("fits") << QStringLiteral("ttyS0") << false;
        QTest::newRow("too long") << QStringLiteral(
            "/dev/pts/0 - USB Serial (port of a long described adapter)")
                                  << true;
    }

    void chooserElidesWhatDoesNotFit()
    {
        QFETCH(QString, entry);
        QFETCH(bool, cut);
        Shown shown;
        auto* row = new DeviceRow(
            QStringLiteral("TX"), QStringLiteral("ZEL Transmitter"), QStringLiteral("Serial"), &shown.host);
        // At 320 px the row is on two lines, so the chooser spans the full width less the 14 px
        // margins, at most 292 px.
        row->setGeometry(0, 0, 320, 120);
        row->show();
        row->devices->addItems({QStringLiteral("Choose ZEL Transmitter"), entry});
        row->devices->setCurrentIndex(1);
        QCoreApplication::processEvents();
        auto* chooser = qobject_cast<velt::ElidingComboBox*>(row->devices);
        QVERIFY(chooser);
        const QString shownText = chooser->shownText();
        // U+2026 is the ellipsis character; an entry that fits must not end with one.
        QCOMPARE(shownText.endsWith(QChar(0x2026)), cut);
        QCOMPARE(shownText == entry, !cut);
        // Without its final ellipsis the shown text must be a prefix of the entry, so the cut is
        // made at the end and not in the middle.
        if (cut)
            QVERIFY(entry.startsWith(shownText.chopped(1)));
        // The tooltip holds the whole entry in both cases, not only when it was cut.
        QCOMPARE(chooser->toolTip(), entry);
    }

    // Where the bar goes for a value; 0.5 px or less draws nothing.
    void meterPainting_data()
    {
        QTest::addColumn<bool>("bipolar");
        QTest::addColumn<double>("value");
        // The x positions that must show the fill colour, and in the next column those that must
        // show the track, on a bar 200 px wide.
        QTest::addColumn<QList<int>>("filled");
        QTest::addColumn<QList<int>>("empty");
        QTest::newRow("unipolar over range is full")
            << false << 1.5 << QList<int> {5, 100, 194} << QList<int> {};
        // Half of 200 px ends at x 100; the samples stay 5 px away on either side to avoid the
        // rounded end.
        QTest::newRow("unipolar half") << false << 0.5 << QList<int> {5, 95} << QList<int> {105, 194};
        // 0.003 of 200 px is 0.6 px, just enough to draw. The bar is then widened to a round cap,
        // so x 4 is filled while x 12 is not.
        QTest::newRow("unipolar tiny keeps a round cap")
            << false << 0.003 << QList<int> {4} << QList<int> {12};
        // 0.002 of 200 px is 0.4 px, which is under the limit.
        QTest::newRow("unipolar too small") << false << 0.002 << QList<int> {} << QList<int> {3, 100};
        QTest::newRow("unipolar negative") << false << -1.0 << QList<int> {} << QList<int> {3, 100};
        // A bipolar bar grows from the centre with 100 px for each side, so -0.5 fills x 50 to 100
        // and the samples at 45 and 105 stay empty.
        QTest::newRow("bipolar left quarter")
            << true << -0.5 << QList<int> {55, 95} << QList<int> {45, 105, 150};
        QTest::newRow("bipolar right full") << true << 2.0 << QList<int> {105, 194} << QList<int> {50, 95};
        // Only 100 px are available per side, so 0.004 gives 0.4 px and draws nothing, though on a
        // unipolar meter of this width it would be 0.8 px.
        QTest::newRow("bipolar too small") << true << 0.004 << QList<int> {} << QList<int> {95, 105};
    }

    void meterPainting()
    {
        QFETCH(bool, bipolar);
        QFETCH(double, value);
        QFETCH(QList<int>, filled);
        QFETCH(QList<int>, empty);
        const QColor fill(18, 166, 106);
        Meter meter(nullptr, fill);
        meter.resize(200, 10);
        meter.setBipolar(bipolar);
        meter.setValue(value);
        const QImage image = paintedAlone(meter);
        for (int x : filled)
            QVERIFY2(image.pixelColor(x, 5) == fill, qPrintable(QString::number(x)));
        for (int x : empty)
            QVERIFY2(image.pixelColor(x, 5) == velt::tokens::hairline, qPrintable(QString::number(x)));
        // Bipolar meters always show their centre line.
        if (bipolar)
            QCOMPARE(image.pixelColor(100, 5), velt::tokens::ink4);
    }

    void meterShape()
    {
        Meter meter(nullptr, velt::tokens::accent);
        QCOMPARE(meter.thickness(), 10);
        QCOMPARE(meter.height(), 10);
        QCOMPARE(meter.sizeHint(), QSize(120, 10));
        // The thickness fixes the height: minimum, maximum and size hint all follow it.
        meter.setThickness(6);
        QCOMPARE(meter.sizeHint(), QSize(120, 6));
        QCOMPARE(meter.minimumHeight(), 6);
        QCOMPARE(meter.maximumHeight(), 6);

        // A centre mark on a unipolar meter, and the disabled colour.
        meter.resize(201, 6);
        meter.setCenterMark(true, Qt::white);
        meter.setValue(1.0);
        // Disabling replaces the fill colour with ink4, but the centre mark keeps the white it was
        // given.
        meter.setEnabled(false);
        const QImage image = paintedAlone(meter);
        QCOMPARE(image.pixelColor(30, 3), velt::tokens::ink4);
        // Centre 100.5 rounds to 101: the line is centred on x 101.5.
        QCOMPARE(image.pixelColor(101, 3), QColor(Qt::white));
    }

    // The value is clamped before it is compared, so only real changes
    // repaint.
    void meterRepaintsOnlyOnChange()
    {
        Shown shown;
        auto* meter = new Meter(&shown.host, velt::tokens::green);
        meter->setGeometry(0, 0, 200, 10);
        meter->show();
        // Lets the paints caused by showing the meter pass before the filter starts to count.
        QCoreApplication::processEvents();
        Paints paints;
        meter->installEventFilter(&paints);
        meter->setValue(1.0);
        // setValue() only schedules a repaint, which arrives through the event loop, so the check
        // has to wait for it.
        QTRY_COMPARE(paints.count, 1);
        meter->setValue(1.0);
        // 3.0 is clamped to 1.0, the value already held, and must not cause a repaint.
        meter->setValue(3.0);
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, 1);
        QCOMPARE(meter->value(), 1.0);
        meter->setValue(0.999);
        QTRY_COMPARE(paints.count, 2);
        // A difference of 1e-14 is far below anything visible and must be treated as equal, so the
        // comparison cannot be an exact one.
        meter->setValue(0.999 + 1e-14);
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, 2);
    }

    // The fill rises from the bottom of the inner rectangle; the marker is
    // a line across at its fraction.
    void vmeterPainting()
    {
        // The second argument is the bar's width; the radius of 6 is half of it.
        VMeter meter(nullptr, 12);
        QCOMPARE(meter.width(), 12);
        QCOMPARE(meter.radius(), 6);
        QCOMPARE(meter.fillColor(), velt::tokens::accent);
        QCOMPARE(meter.trackColor(), velt::tokens::border);
        meter.resize(12, 104);
        // An inset of 2 leaves 100 px of the 104, from y 2 to 102. At 0.5 the fill covers y 52 to
        // 102, hence accent at 54 and track at 50.
        meter.setInset(2);
        meter.setValue(0.5);
        QCOMPARE(meter.shown(), 0.5);
        QImage image = paintedAlone(meter);
        QCOMPARE(image.pixelColor(6, 90), velt::tokens::accent);
        QCOMPARE(image.pixelColor(6, 54), velt::tokens::accent);
        QCOMPARE(image.pixelColor(6, 50), velt::tokens::border);
        // The inset leaves the track visible beside the bar.
        QCOMPARE(image.pixelColor(0, 80), velt::tokens::border);

        meter.setMarker(0.75, Qt::red);
        image = paintedAlone(meter);
        // 100 inner px: the marker is centred on y 2 + 25 = 27.
        QVERIFY(image.pixelColor(6, 26).red() > 200 && image.pixelColor(6, 26).blue() < 200);
        QCOMPARE(image.pixelColor(6, 20), velt::tokens::border);
        // A negative fraction takes the marker away.
        meter.setMarker(-1, Qt::red);
        image = paintedAlone(meter);
        QCOMPARE(image.pixelColor(6, 26), velt::tokens::border);

        meter.setValue(0.0);
        meter.setEnabled(false);
        // A quarter of the inner 100 px fills y 77 to 102, so the sample at y 90 lies on the bar,
        // now in the disabled colour.
        meter.setValue(0.25);
        image = paintedAlone(meter);
        QCOMPARE(image.pixelColor(6, 90), velt::tokens::ink4);
    }

    void vmeterValues_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("inside") << 0.3 << 0.3;
        QTest::newRow("above") << 1.7 << 1.0;
        QTest::newRow("below") << -0.2 << 0.0;
    }

    void vmeterValues()
    {
        QFETCH(double, value);
        QFETCH(double, expected);
        VMeter meter;
        QCOMPARE(meter.minimumWidth(), 0);
        // Without a width argument there is neither a minimum width nor a rounding.
        QCOMPARE(meter.radius(), 0);
        meter.setValue(value);
        QCOMPARE(meter.target(), expected);
        // target() is the clamped value the bar heads for and shown() the one it paints; without
        // animation they agree at once.
        QCOMPARE(meter.shown(), expected);
    }

    // Animated meters glide over 300 ms only while shown with motion on;
    // the same value again does not restart the glide.
    void vmeterGlides()
    {
        setMotion(true);
        Shown shown;
        auto* meter = new VMeter(&shown.host, 10);
        meter->setGeometry(0, 0, 10, 100);
        meter->show();
        // Not animated: a jump.
        meter->setValue(0.2);
        // The animation object is not created until a glide needs it.
        QVERIFY(!animationOf(meter));
        QCOMPARE(meter->shown(), 0.2);

        meter->setAnimated(true);
        meter->setValue(0.8);
        QVariantAnimation* anim = animationOf(meter);
        QVERIFY(anim);
        QCOMPARE(anim->duration(), 300);
        QCOMPARE(anim->easingCurve().type(), QEasingCurve::OutCubic);
        QCOMPARE(anim->state(), QAbstractAnimation::Running);
        // Moves the glide to its middle, 150 of 300 ms. Had the repeated setValue() below
        // restarted it, the time would have dropped back towards 0, so finding at least 150 shows
        // that it kept running.
        anim->pause();
        anim->setCurrentTime(150);
        anim->resume();
        meter->setValue(0.8);
        QVERIFY(anim->currentTime() >= 150);
        QCOMPARE(meter->target(), 0.8);
        QTRY_COMPARE(meter->shown(), 0.8);

        // Reduced motion: the bar jumps.
        setMotion(false);
        meter->setValue(0.4);
        QCOMPARE(meter->shown(), 0.4);
        QVERIFY(!animationRunning(meter));

        // Hidden: it jumps too.
        setMotion(true);
        // Hiding the host hides the meter too, so a glide could not be seen and the new value must
        // apply straight away.
        shown.host.hide();
        meter->setValue(0.9);
        QCOMPARE(meter->shown(), 0.9);
        // The single animation object is reused; another one per value would pile up as children
        // of the meter.
        QCOMPARE(meter->findChildren<QVariantAnimation*>().size(), 1);
    }

    // A jump while a glide runs ends the glide: the bar stays at the newer
    // value instead of being carried to the older one.
    void vmeterJumpEndsAGlide_data()
    {
        QTest::addColumn<bool>("byMotion");
        QTest::newRow("motion reduced") << true;
        QTest::newRow("animation turned off") << false;
    }

    // Starts a glide to 0.8, takes away one of its conditions, then sets 0.2 and checks that the
    // old glide cannot write its own end value over the new one.
    void vmeterJumpEndsAGlide()
    {
        QFETCH(bool, byMotion);
        setMotion(true);
        Shown shown;
        auto* meter = new VMeter(&shown.host, 10);
        meter->setGeometry(0, 0, 10, 100);
        meter->show();
        // Set through the member here, where vmeterGlides() calls setAnimated(); the check below
        // shows that the next setValue() glides either way.
        meter->animated = true;
        meter->setValue(0.8);
        QVERIFY(animationRunning(meter));
        if (byMotion)
            setMotion(false);
        else
            meter->setAnimated(false);
        meter->setValue(0.2);
        QVERIFY(!animationRunning(meter));
        // Longer than the 300 ms glide, so one still running would have carried the bar to 0.8 by
        // now.
        QTest::qWait(400);
        QCOMPARE(meter->shown(), 0.2);
    }

    // Hiding the window in the middle of a glide ends it at its target, so the bar does not stay
    // at a value in between.
    void vmeterSettlesWhenHidden()
    {
        setMotion(true);
        Shown shown;
        auto* meter = new VMeter(&shown.host, 10);
        meter->setGeometry(0, 0, 10, 100);
        meter->show();
        meter->setAnimated(true);
        meter->setValue(0.6);
        QVERIFY(animationRunning(meter));
        shown.host.hide();
        QVERIFY(!animationRunning(meter));
        QCOMPARE(meter->shown(), 0.6);
    }

    void channelCellValues_data()
    {
        QTest::addColumn<int>("us");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("bar");
        QTest::addColumn<bool>("data");
        // -1 stands for "no data": a dash instead of a number, an empty bar and the paler text
        // colours.
        QTest::newRow("no data") << -1 << "—" << 0.0 << false;
        // The bar maps 1000 to 2000 onto 0 to 1, so 1500 gives (1500 - 1000) / 1000 = 0.5.
        QTest::newRow("centre") << 1500 << "1500" << 0.5 << true;
        QTest::newRow("low end") << 1000 << "1000" << 0.0 << true;
        QTest::newRow("high end") << 2000 << "2000" << 1.0 << true;
        // Only the bar is clamped; the text shows the number as it came.
        QTest::newRow("beyond the top") << 2120 << "2120" << 1.0 << true;
        QTest::newRow("below the bottom") << 880 << "880" << 0.0 << true;
        // Zero lies far below the scale and empties the bar, but it is a reading and must not look
        // like the missing value.
        QTest::newRow("zero is data") << 0 << "0" << 0.0 << true;
    }

    void channelCellValues()
    {
        QFETCH(int, us);
        QFETCH(QString, text);
        QFETCH(double, bar);
        QFETCH(bool, data);
        ChannelCell cell(7);
        QCOMPARE(cell.caption->text(), QStringLiteral("CH7"));
        QCOMPARE(cell.valueLabel->text(), QStringLiteral("—"));
        // From live data to this value, so the colours must switch back too.
        cell.setMicroseconds(1234);
        cell.setMicroseconds(us);
        QCOMPARE(cell.valueLabel->text(), text);
        // Reads target() because shown() may lag behind during a glide. The fixed tolerance also
        // suits an expected 0.0, where a relative comparison would allow no error at all.
        QVERIFY(qAbs(cell.bar->target() - bar) < 1e-9);
        // All three palette groups must carry the colour, or the text would change when the window
        // loses focus or the cell is disabled.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QCOMPARE(cell.caption->palette().color(group, QPalette::WindowText),
                data ? velt::tokens::ink : velt::tokens::ink3);
            QCOMPARE(cell.valueLabel->palette().color(group, QPalette::WindowText),
                data ? velt::tokens::ink2 : velt::tokens::ink3);
        }
    }

    void channelCellShape()
    {
        ChannelCell cell(16);
        QCOMPARE(cell.property("tile").toBool(), true);
        QCOMPARE(cell.minimumHeight(), 132);
        // Minimum and maximum are equal, so a layout cannot change the height of a cell.
        QCOMPARE(cell.maximumHeight(), 132);
        QCOMPARE(cell.minimumWidth(), 60);
        QCOMPARE(cell.bar->width(), 10);
        QCOMPARE(cell.bar->radius(), 5);
        QCOMPARE(cell.bar->trackColor(), velt::tokens::border);
        QCOMPARE(cell.bar->fillColor(), velt::tokens::accent);
        QCOMPARE(cell.layout()->contentsMargins(), QMargins(6, 12, 6, 10));
        // The side margins leave 56 of the 68 px, so the centred 10 px bar covers x 29 to 38. Its
        // integer centre is 33, the same as that of the cell.
        cell.resize(68, 132);
        cell.show();
        // The layout must have run before the bar's geometry means anything.
        QVERIFY(QTest::qWaitForWindowExposed(&cell));
        // The bar is centred and takes the height left by the texts.
        QCOMPARE(cell.bar->geometry().center().x(), cell.rect().center().x());
        QVERIFY(cell.bar->height() > 50);
    }

    // Badge colours by kind, radius by size, the outline of kind 3.
    void monogramKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<int>("radius");
        QTest::newRow("danger 40") << 0 << 40 << velt::tokens::dangerSoft << 12;
        QTest::newRow("info 52") << 1 << 52 << velt::tokens::infoSoft << 15;
        QTest::newRow("neutral 56") << 2 << 56 << velt::tokens::neutralSoft << 16;
        QTest::newRow("outlined 40") << 3 << 40 << velt::tokens::surface << 12;
        // Covers two fallbacks at once: an unknown kind takes the danger colour, and a badge of
        // only 30 px still has the radius of 12 that a 40 px one has.
        QTest::newRow("unknown kind as danger") << 9 << 30 << velt::tokens::dangerSoft << 12;
    }

    void monogramKinds()
    {
        QFETCH(int, kind);
        QFETCH(int, size);
        QFETCH(QColor, fill);
        QFETCH(int, radius);
        Monogram badge(QStringLiteral("RC"), kind, size);
        QCOMPARE(badge.size(), QSize(size, size));
        QCOMPARE(badge.radius(), radius);
        // No text colour is set until a caller chooses one, as a device row does for its connected
        // and disconnected looks.
        QVERIFY(!badge.textColor().isValid());
        const QImage image = paintedAlone(badge);
        // Sampled 3 px below the top edge, inside any border line and above the letters.
        QCOMPARE(image.pixelColor(size / 2, 3), fill);
        // Kind 3 has a border line at the edge; the others fill to it.
        const QColor edge = image.pixelColor(size / 2, 0);
        if (kind == 3) {
            QCOMPARE(edge, velt::tokens::border);
        } else {
            // The outermost line of pixels is only partly covered on a badge without an outline,
            // so its alpha stays below 200 while its colour still matches the fill to within 3
            // steps.
            QVERIFY(edge.alpha() < 200);
            QVERIFY(qAbs(edge.red() - fill.red()) <= 3 && qAbs(edge.blue() - fill.blue()) <= 3);
        }
        // The corners are cut by the radius.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header; without it the class's meta-object, through which Qt Test finds the slots,
// would be undefined.
VELT_TEST_MAIN(TestRowsMeters)
#include "tst_rowsmeters.moc"
