/*
 * Lays out the kit's input controls, device rows, meters and section helpers on boards, saves a
 * picture of each board and compares chosen pixels with the theme. Each test builds its board,
 * shows it, waits for the window, puts the widgets into the wanted state and only then saves. The
 * pixels are read from the saved file, so the checks cover the picture a person will look at.
 * Points are mapped from a widget to its board and used directly as image coordinates, which needs
 * a picture that starts at the board's corner with one pixel per unit.
 */
#include "support/gallery.h"
#include "support/testmain.h"

#include "veltui/components.h"
#include "veltui/theme.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

using velt::Card;
using velt::DeviceRow;

namespace {

// Sums the differences of the three channels, from 0 for equal colours to 765 for black against
// white; alpha is ignored. For example (18, 166, 106) and (20, 164, 107) are 2 + 2 + 1 = 5 apart,
// which passes the limit of 6 used below.
int distance(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// A caption above a row of widgets.
QHBoxLayout* addLine(QVBoxLayout* column, const QString& caption)
{
    // Caption and line are appended to the column at once, so the order of the calls is the order
    // on the board. The column owns the returned line, which the caller fills.
    column->addWidget(velt::label(caption, "caption"));
    auto* line = new QHBoxLayout;
    line->setSpacing(16);
    column->addLayout(line);
    return line;
}

// State and choice are independent here, so a row can have a device chosen while it is not
// connected. Entry 0 is the prompt, and entry 1 the only device.
DeviceRow* makeDeviceRow(QWidget* parent, int state, bool chosen)
{
    auto* row = new DeviceRow(
        QStringLiteral("TX"), QStringLiteral("ZEL Transmitter"), QStringLiteral("Serial"), parent);
    row->devices->addItems({QStringLiteral("Choose a port…"), QStringLiteral("ttyACM0 · ZEL Transmitter")});
    row->devices->setCurrentIndex(chosen ? 1 : 0);
    row->setState(state);
    return row;
}

// Gives the point in the board's coordinates, the ones the picture is read with.
QPoint centreOf(QWidget* w, QWidget* board)
{
    return w->mapTo(board, w->rect().center());
}

} // namespace

// Pictures of the input controls, rows, meters and section helpers in their
// states (see support/gallery.h), with a few pixels checked against the
// theme.
class TestControlsGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Has to run before a board is built, since the tests read the theme's colours both for the
    // widgets and for the expected pixels.
    void initTestCase() { velt::test::applyGalleryTheme(); }

    void inputControls()
    {
        // On a card, where pages put them.
        QWidget board;
        auto* outer = new QVBoxLayout(&board);
        outer->setContentsMargins(24, 24, 24, 24);
        auto* card = new Card(&board, 1);
        outer->addWidget(card);
        QVBoxLayout* column = card->body();
        column->setSpacing(10);

        QHBoxLayout* line = addLine(column, QStringLiteral("Toggles: off, on, disabled off, disabled on"));
        QList<velt::Toggle*> toggles;
        for (int i = 0; i < 4; ++i) {
            auto* toggle = new velt::Toggle(&board);
            // Odd places are on and the first two are enabled, so the four toggles cover each
            // combination. Number 1 is on and enabled, and is the one whose colour is checked
            // later.
            toggle->setChecked(i % 2 == 1);
            toggle->setEnabled(i < 2);
            toggles.append(toggle);
            line->addWidget(toggle);
        }
        line->addStretch(1);

        line = addLine(column, QStringLiteral("Segmented: one line, two lines, disabled"));
        auto* tabs = new velt::Segmented({"Car setup", "Extras", "Firmware"}, &board);
        // The middle segment is selected because its face is read from the picture below.
        tabs->setCurrentIndex(1, false);
        auto* rates = new velt::Segmented({"Low\n60 %", "Mid\n80 %", "High\n100 %"}, &board);
        auto* off = new velt::Segmented({"Mapping", "Calibration"}, &board);
        off->setEnabled(false);
        line->addWidget(tabs);
        line->addWidget(rates);
        line->addWidget(off);

        line = addLine(column, QStringLiteral("Slider rows: plain, formatted, disabled slider"));
        auto* sliders = new QVBoxLayout;
        line->addLayout(sliders, 1);
        auto* intensity = new velt::SliderRow(QStringLiteral("Intensity"), 0, 100, 40, &board);
        auto* travel = new velt::SliderRow(QStringLiteral("Travel"), 5, 145, 75, &board);
        // The formatter turns the number into the text shown, so 75 reads "75 mm".
        travel->setFormatter([](int v) { return QStringLiteral("%1 mm").arg(v); });
        auto* park = new velt::SliderRow(QStringLiteral("Park"), 0, 100, 20, &board);
        park->setFormatter([](int v) { return QStringLiteral("%1 %").arg(v); });
        // Only the slider inside the row is disabled, not the row itself.
        park->slider->setEnabled(false);
        sliders->addWidget(intensity);
        sliders->addWidget(travel);
        sliders->addWidget(park);

        line = addLine(column, QStringLiteral("Transmit button: locked, go, stop"));
        QList<velt::TxButton*> buttons;
        // The mode is also the place in the list: the pixel checks below expect the go look at 1
        // and the stop look at 2.
        for (int mode = 0; mode < 3; ++mode) {
            auto* button = new velt::TxButton(&board);
            button->setMode(mode);
            button->setMinimumWidth(260);
            buttons.append(button);
            line->addWidget(button);
        }

        line = addLine(column, QStringLiteral("List rows: plain, subtitle and value, hovered, disabled"));
        auto* list = new QVBoxLayout;
        list->setSpacing(4);
        line->addLayout(list, 1);
        auto* plain = new velt::ListRow(QStringLiteral("Force feedback"), &board);
        auto* rich = new velt::ListRow(QStringLiteral("Transmitter firmware"), &board);
        // A long subtitle beside a value, to show how the two share the row's width.
        rich->setSubtitle(QStringLiteral(
            "Flash the newest release onto the ZEL Transmitter over USB, keeping its settings"));
        rich->setValue(QStringLiteral("Update"));
        auto* hovered = new velt::ListRow(QStringLiteral("All sensors"), &board);
        hovered->setSubtitle(QStringLiteral("Every sensor; pin your favourites here"));
        auto* disabled = new velt::ListRow(QStringLiteral("Receiver settings"), &board);
        disabled->setValue(QStringLiteral("—"));
        disabled->setEnabled(false);
        for (auto* row : {plain, rich, hovered, disabled})
            list->addWidget(row);

        // Fixed before showing, so the layout settles at one width and the picture has the same
        // width in each run.
        board.setFixedWidth(980);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        // The hover is made by sending the event directly, so the picture does not depend on where
        // the real pointer is. sendEvent returns after delivery, so an event on the stack is
        // enough.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(hovered, &enter);
        // The middle of the second option, in the control's own coordinates. The move event needs
        // the global position too, and carries no button, so it is a hover and not a drag.
        const QPointF mid = rates->optionRect(1).center();
        QMouseEvent move(QEvent::MouseMove, mid, rates->mapToGlobal(mid), Qt::NoButton, {}, {});
        QCoreApplication::sendEvent(rates, &move);
        // Showing the board may have given a control the focus, and its focus look would then be
        // in the picture.
        if (QWidget* focused = board.focusWidget())
            focused->clearFocus();

        const QString path = velt::test::saveGalleryImage(board, QStringLiteral("inputcontrols"), 0);
        QVERIFY(!path.isEmpty());
        // Loaded back from the file, so the checks also fail if the written picture is not the one
        // expected.
        const QImage image(path);

        // A switched-on toggle in the theme's checked colour; the transmit
        // button's go and stop looks from the style sheet.
        QPoint at = toggles[1]->mapTo(&board, QPoint(4, 10));
        // A flat fill from the theme, so the colour must match exactly. The button faces below are
        // allowed a small distance instead.
        QCOMPARE(image.pixelColor(at), velt::tokens::checkedFill);
        // Twenty pixels in from the left edge at half height, to read the button's face and not
        // its border.
        at = buttons[1]->mapTo(&board, QPoint(20, buttons[1]->height() / 2));
        QVERIFY(distance(image.pixelColor(at), QColor(18, 166, 106)) <= 6);
        at = buttons[2]->mapTo(&board, QPoint(20, buttons[2]->height() / 2));
        QVERIFY(distance(image.pixelColor(at), QColor(229, 38, 43)) <= 6);
        QVERIFY(buttons[1]->height() >= 50);
        // The stop button's dot is white.
        velt::Dot* dot = buttons[2]->dot();
        QCOMPARE(image.pixelColor(dot->mapTo(&board, QPoint(4, 4))), QColor(Qt::white));
        // The selected segment's face.
        at = tabs->mapTo(&board, tabs->optionRect(1).topLeft().toPoint() + QPoint(10, 6));
        // The selected face comes from a different token in the dark theme, so the expected colour
        // depends on the theme in use.
        QCOMPARE(image.pixelColor(at), velt::isDark() ? velt::tokens::borderStrong : velt::tokens::onChecked);
        // Starting from the row's centre, this goes back half the width and in by 6, then up 20.
        // In a row 900 wide that is x = 450 - 450 + 6 = 6, near the left edge and above the
        // middle, where the hover fill is seen without text.
        QCOMPARE(image.pixelColor(centreOf(hovered, &board) + QPoint(-hovered->width() / 2 + 6, -20)),
            velt::tokens::bg);
    }

    void rowsAndMeters()
    {
        QWidget board;
        auto* column = new QVBoxLayout(&board);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(10);

        // Device rows in their three states, wide and narrow.
        QList<DeviceRow*> rows;
        // Rows are appended three to a width, so 0 to 2 are the wide ones and 3 to 5 the narrow
        // ones, each in the order of their states. The checks below rely on this: rows 0 and 3 are
        // the same state at 800 and 600.
        for (const int width : {800, 600}) {
            column->addWidget(velt::label(QStringLiteral("Device rows at %1 px: not connected (nothing "
                                                         "chosen), connecting, connected")
                                              .arg(width),
                "caption"));
            auto* holder = new QWidget(&board);
            // The holder's fixed width passes to its rows through a layout without margins, which
            // makes each row choose its arrangement for that width.
            holder->setFixedWidth(width);
            auto* box = new QVBoxLayout(holder);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(10);
            for (int state = 0; state < 3; ++state) {
                DeviceRow* row = makeDeviceRow(holder, state, state > 0);
                // The third row is set once more, now with the port's name as its text.
                if (state == 2)
                    row->setState(velt::Connected, QStringLiteral("ttyACM0"));
                rows.append(row);
                box->addWidget(row);
            }
            column->addWidget(holder);
        }
        column->addWidget(velt::label(
            QStringLiteral("A locked row without monogram, and one with the info pill"), "caption"));
        auto* locked = new DeviceRow(
            QString(), QStringLiteral("Pedals"), QStringLiteral("Part of the wheel base"), &board);
        locked->devices->addItem(QStringLiteral("Wheel base pedals"));
        locked->setLocked(true);
        locked->setFixedWidth(800);
        column->addWidget(locked);
        // Built as a not connected row with a device chosen. Its pill is then changed directly,
        // after the helper has set the state.
        auto* info = makeDeviceRow(&board, 0, true);
        info->status->setTone(velt::Info);
        info->status->setText(QStringLiteral("Through the wheel base"));
        info->setFixedWidth(800);
        column->addWidget(info);

        QHBoxLayout* line = addLine(column,
            QStringLiteral("Meters: empty, 60 %, bipolar −50 %, +80 % with mark, "
                           "disabled, thin"));
        auto* meters = new QGridLayout;
        meters->setHorizontalSpacing(16);
        line->addLayout(meters, 1);
        // One colour for each meter, and the length of this list decides how many are made. The
        // lines below address meters 1 to 5, so the list must keep six entries.
        const QList<QColor> fills = {velt::tokens::green, velt::tokens::green, velt::tokens::inverse,
            velt::tokens::accent, velt::tokens::red, velt::tokens::inverse};
        QList<velt::Meter*> meterList;
        for (int i = 0; i < fills.size(); ++i) {
            auto* meter = new velt::Meter(&board, fills[i]);
            meterList.append(meter);
            // Three to a row: meter 4 lands in row 1, column 1.
            meters->addWidget(meter, i / 3, i % 3);
        }
        // Meter 0 is given no value, as the empty one of the caption.
        meterList[1]->setValue(0.6);
        meterList[2]->setBipolar(true);
        // A negative value needs the bipolar mode, which is switched on first.
        meterList[2]->setValue(-0.5);
        meterList[3]->setCenterMark(true, Qt::white);
        meterList[3]->setValue(0.8);
        // Given a value although it is disabled, so that there is a bar to see in its disabled
        // look.
        meterList[4]->setValue(0.7);
        meterList[4]->setEnabled(false);
        meterList[5]->setThickness(6);
        meterList[5]->setValue(0.35);

        line = addLine(column,
            QStringLiteral("Channel cells: no data, 1000, 1500, 2000 µs; vertical meters; "
                           "monograms"));
        QList<velt::ChannelCell*> cells;
        // The value -1 stands for no data. Cells 1 and 3, at 1000 and 2000, are the two ends of
        // the range and are checked below as empty and full.
        const int values[] = {-1, 1000, 1500, 2000};
        for (int i = 0; i < 4; ++i) {
            auto* cell = new velt::ChannelCell(i + 1, &board);
            cell->setFixedWidth(68);
            cell->setMicroseconds(values[i]);
            cells.append(cell);
            line->addWidget(cell);
        }
        auto* free = new velt::VMeter(&board, 0);
        free->setMinimumWidth(28);
        free->setFixedHeight(132);
        free->setTrackColor(velt::tokens::bg);
        free->setRadius(12);
        free->setInset(4);
        free->setValue(0.65);
        free->setMarker(0.5, velt::tokens::amber);
        line->addWidget(free);
        auto* thin = new velt::VMeter(&board, 10);
        thin->setFixedHeight(132);
        thin->setValue(0.3);
        line->addWidget(thin);
        // Pairs of kind and size, so the picture shows four kinds and not only one at several
        // sizes.
        const int kinds[][2] = {{0, 40}, {1, 52}, {2, 56}, {3, 40}};
        for (const auto& [kind, size] : kinds)
            line->addWidget(
                new velt::Monogram(QStringLiteral("RC"), kind, size, &board), 0, Qt::AlignVCenter);
        line->addStretch(1);

        // A card section built with the helpers.
        auto* card = new Card(&board, 1);
        card->setFixedWidth(800);
        auto* content =
            velt::label(QStringLiteral("The section's content, shown while the chevron points up."), "muted");
        auto* trailing = new QWidget;
        auto* trailingBox = new QHBoxLayout(trailing);
        trailingBox->setContentsMargins(0, 0, 0, 0);
        trailingBox->setSpacing(8);
        trailingBox->addWidget(new QPushButton(QStringLiteral("Refresh")));
        // The button takes the widget it reveals, so the content is created before the header
        // although it is placed below it.
        trailingBox->addWidget(velt::revealButton(content, true, QString(), trailing));
        card->body()->addLayout(velt::sectionHeader(
            QStringLiteral("Devices"), QStringLiteral("Choose each device, then connect"), trailing));
        card->body()->addWidget(content);
        card->body()->addWidget(velt::hairline(card));
        auto* closed = velt::label(QStringLiteral("Hidden"), "muted");
        // The counterpart to the section above: the button starts with false and its content is
        // hidden from the start.
        card->body()->addLayout(velt::sectionHeader(
            QStringLiteral("Configure"), QString(), velt::revealButton(closed, false, QString(), card)));
        card->body()->addWidget(closed);
        column->addWidget(card);

        // With margins of 24 on both sides this leaves 852, enough for the rows of 800.
        board.setFixedWidth(900);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        // Asked only after the board is shown, when the layout has given the rows their widths.
        // The change between the two arrangements must lie between 600 and 800.
        QVERIFY(rows[0]->isWide());
        QVERIFY(!rows[3]->isWide());
        if (QWidget* focused = board.focusWidget())
            focused->clearFocus();

        const QString path = velt::test::saveGalleryImage(board, QStringLiteral("rowsmeters"), 0);
        QVERIFY(!path.isEmpty());
        const QImage image(path);

        // The connected row's border, the others' plain panel.
        DeviceRow* connected = rows[2];
        // Row 0 of pixels is the border itself, read at half the width to stay clear of the
        // rounded corners.
        QPoint at = connected->mapTo(&board, QPoint(connected->width() / 2, 0));
        QVERIFY(distance(image.pixelColor(at), velt::tokens::successBorder) <= 6);
        at = rows[0]->mapTo(&board, QPoint(rows[0]->width() / 2, 0));
        // The opposite check asks for a clear distance, not just a different value, so a border
        // that is only slightly off the connected colour fails too.
        QVERIFY(distance(image.pixelColor(at), velt::tokens::successBorder) > 20);
        // Five pixels down is inside the border but still above the row's contents, so the plain
        // panel is seen.
        at = rows[0]->mapTo(&board, QPoint(rows[0]->width() / 2, 5));
        QCOMPARE(image.pixelColor(at), velt::tokens::surface2);
        // Channel tiles on surface2; a full bar at 2000 µs, empty at 1000.
        at = cells[0]->mapTo(&board, QPoint(8, 66));
        QCOMPARE(image.pixelColor(at), velt::tokens::surface2);
        velt::VMeter* full = cells[3]->bar;
        // The full bar is read near its top, which the fill reaches only at a high value.
        QCOMPARE(image.pixelColor(full->mapTo(&board, QPoint(5, 10))), velt::tokens::accent);
        velt::VMeter* empty = cells[1]->bar;
        // The empty bar is read near its bottom, where even a small fill would cover the track.
        QCOMPARE(
            image.pixelColor(empty->mapTo(&board, QPoint(5, empty->height() - 8))), velt::tokens::border);
    }

    // The big start/stop shows the keyboard focus as the kit's other
    // controls do, over the colour of its state: a 2 px ring in the accent
    // along its edge.
    void transmitButtonFocusRing_data()
    {
        // The column types must match what the rows stream in and what QFETCH asks for, hence the
        // cast of the mode to int and the explicit QColor.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QColor>("face");
        QTest::newRow("go") << int(velt::Go) << QColor(18, 166, 106);
        QTest::newRow("stop") << int(velt::Stop) << QColor(229, 38, 43);
    }

    void transmitButtonFocusRing()
    {
        QFETCH(int, mode);
        QFETCH(QColor, face);
        QWidget board;
        auto* layout = new QVBoxLayout(&board);
        // The margin keeps the button away from the board's edge, so the ring is seen against the
        // board on each side.
        layout->setContentsMargins(24, 24, 24, 24);
        auto* button = new velt::TxButton(&board);
        button->setMode(mode);
        button->setMinimumWidth(300);
        layout->addWidget(button);
        board.show();
        board.activateWindow();
        // A widget has the focus only while its window is active, so without this wait the check
        // of hasFocus could fail.
        QVERIFY(QTest::qWaitForWindowActive(&board));
        // Gives the focus with the reason the Tab key would, since a control may show keyboard
        // focus differently from a click.
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        // The data tag is part of the name, so the stop picture does not overwrite the go picture.
        const QString path = velt::test::saveGalleryImage(
            board, QStringLiteral("txbutton-focus-%1").arg(QString::fromLatin1(QTest::currentDataTag())), 0);
        QVERIFY(!path.isEmpty());
        const QImage image(path);
        // Midpoints of the edges avoid the rounded corners. For a button 300 wide, midX is 150:
        // the ring is read at (150, 0) and (150, 1), and the face at (150, 3), one pixel beyond
        // the ring's inner edge.
        const int midX = button->width() / 2;
        const int midY = button->height() / 2;
        // Both pixels of the ring's width, on the top and the left edge.
        for (const QPoint& edge : {QPoint(midX, 0), QPoint(midX, 1), QPoint(0, midY), QPoint(1, midY)}) {
            const QColor seen = image.pixelColor(button->mapTo(&board, edge));
            // On failure the message names the point and the colour found there, which tells a
            // missing ring from one that is too thin.
            QVERIFY2(distance(seen, velt::tokens::accent) <= 6,
                qPrintable(QStringLiteral("%1,%2: %3").arg(edge.x()).arg(edge.y()).arg(seen.name())));
        }
        // Inside the ring the state's face.
        QVERIFY(distance(image.pixelColor(button->mapTo(&board, QPoint(midX, 3))), face) <= 6);
    }
};

VELT_TEST_MAIN(TestControlsGallery)
#include "tst_controlsgallery.moc"
