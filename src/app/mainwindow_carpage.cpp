// The RC-car page: its layout and the Live control, Devices, Transmission,
// Channel activity and Debug console cards; the Telemetry, Location and
// Configure cards are in _carcards. What the page shows later is written by
// _live, _status and _telemetry.

#include "app/mainwindow.h"

#include "app/steeringgaugewidget.h"
#include "controller/quorvexcontroller.h"
#include "link/logrouter.h"
#include "veltui/busybutton.h"
#include "veltui/card.h"
#include "veltui/channelcell.h"
#include "veltui/devicerow.h"
#include "veltui/kithelpers.h"
#include "veltui/meter.h"
#include "veltui/responsivegrid.h"
#include "veltui/theme.h"
#include "veltui/txbutton.h"
#include "veltui/wraprow.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kConsoleFlushMs = 100;
// Room for what arrives between two flushes without growing.
constexpr int kConsoleBacklogReserve = 500;

// A device row whose combo box and button other code finds by name.
velt::DeviceRow* addDeviceRow(QVBoxLayout* list, QWidget* parent, const QString& monogram,
    const QString& title, const QString& subtitle, const char* comboName, const char* buttonName)
{
    // The row becomes a child of parent, which owns it from then on. The pointer that is returned
    // is for wiring and must not be deleted by the caller.
    auto* row = new velt::DeviceRow(monogram, title, subtitle, parent);
    // The names go on the combo box and the button, not on the row itself. QLatin1String reads the
    // bytes one by one, so the names passed in have to stay plain ASCII.
    row->devices->setObjectName(QLatin1String(comboName));
    row->action->setObjectName(QLatin1String(buttonName));
    list->addWidget(row);
    return row;
}

// A game controller counts as chosen when its entry carries the device's
// id; the placeholder carries -1.
void probeInputSelection(velt::DeviceRow* row)
{
    QComboBox* combo = row->devices;
    // The lambda keeps the combo pointer and reads the entry each time it is called, so it follows
    // later changes of the list. Data that is not an id converts to a null QUuid: the
    // placeholder's -1 gives null and counts as no choice, and so does an empty list, whose
    // current data is invalid.
    row->setHasSelection([combo] { return !combo->currentData().toUuid().isNull(); });
}

// For a live widget on a card: it fills its rectangle with the card's
// surface before it paints, so that a change repaints the widget alone
// rather than the card and the window behind it as well.
void paintOnSurface(QWidget* widget)
{
    // This is a copy, so the new colour takes effect only with setPalette. Window is the role that
    // the automatic background fill paints with, which is why that role is the one changed; the
    // others keep their colours.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, velt::tokens::surface);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

// Builds the page around a content widget that starts without a parent, and returns the scroll
// area around it, not the content. The card builders store the widgets that change later in car,
// so code that writes to those pointers depends on this having run. It is meant to run once: a
// second run would connect the signals again and append another sixteen cells to car.channelCells.
QWidget* MainWindow::buildCarPage()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("carPageContent"));
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(8, 0, 8, 28);
    page->setSpacing(16);

    // Two columns side by side; the right one goes below the left one when
    // the window is narrow.
    auto* columns = new velt::WrapRow(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(16);
    auto* right = new QVBoxLayout;
    right->setSpacing(16);
    left->addWidget(buildLiveControlCard(content));
    left->addWidget(buildDevicesCard(content));
    left->addWidget(buildConfigureCard(content));
    // The stretch takes the spare height when the other column is taller, so the cards here keep
    // their own height and stay at the top.
    left->addStretch(1);
    right->addWidget(buildTransmissionCard(content));
    right->addWidget(buildTelemetryCard(content));
    right->addWidget(buildLocationCard(content));
    right->addStretch(1);
    page->addLayout(columns);
    columns->add(left, 2, 560);
    // Added second, so this column has index 1, which setFirstWhenStacked below refers to. It
    // holds the Transmission card with the Start button; swapping the two add calls would need
    // index 0 there.
    columns->add(right, 1, 300);
    // Start and Stop stay in view on a narrow window.
    columns->setFirstWhenStacked(1);

    page->addWidget(buildChannelCard(content));
    page->addWidget(buildDebugCard(content));
    page->addStretch(1);

    QScrollArea* scroll = scrollingPage(content);
    scroll->setObjectName(QStringLiteral("carPage"));
    return scroll;
}

// Makes page the owner of the card but does not place it. The caller has to add the returned card
// to a layout, as buildCarPage does with what the card builders return.
velt::Card* MainWindow::addCard(QWidget* page, int elevation, const char* objectName)
{
    auto* card = new velt::Card(page, elevation);
    card->setObjectName(QLatin1String(objectName));
    return card;
}

// Lays out the gauge, the gear panel and four meters in one row, with the pedal notice under them.
// The gear starts at "N" and the values at "0%"; they stay so until other code writes through the
// car pointers stored here.
QWidget* MainWindow::buildLiveControlCard(QWidget* page)
{
    velt::Card* card = addCard(page, 2, "liveControlCard");
    QVBoxLayout* body = card->body();
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(velt::label(tr("Live control"), "h2", card));
    auto* help = new QPushButton(QStringLiteral("?"), card);
    help->setObjectName(QStringLiteral("inputMonitorInfoBtn"));
    help->setProperty("iconRound", true);
    help->setFixedSize(24, 24);
    // A radius of 12 is half of 24 and makes the button a circle. The size limits repeat
    // setFixedSize because size rules from a wider style sheet, such as a minimum width for
    // buttons, would otherwise override it.
    help->setStyleSheet(QStringLiteral(
        "min-width:24px;max-width:24px;min-height:24px;max-height:24px;border-radius:12px;font-size:9pt;"));
    help->setCursor(Qt::PointingHandCursor);
    help->setToolTip(tr("What is the input monitor?"));
    header->addWidget(help);
    header->addStretch(1);
    car.liveHint = velt::label(tr("Connect devices to see live input"), "muted", card);
    car.liveHint->setObjectName(QStringLiteral("liveHint"));
    header->addWidget(car.liveHint);
    body->addLayout(header);

    auto* row = new QHBoxLayout;
    row->setSpacing(28);
    auto* group = new QHBoxLayout;
    group->setSpacing(14);
    car.gauge = new quorvex::SteeringGaugeWidget(card);
    car.gauge->setObjectName(QStringLiteral("steeringGauge"));
    // As tall as the gear panel next to it, so that the two line up as a pair.
    car.gauge->setFixedSize(140, 140);
    paintOnSurface(car.gauge);
    group->addWidget(car.gauge);

    auto* gearPanel = new QFrame(card);
    gearPanel->setFixedSize(84, 140);
    // A QFrame selector also matches classes derived from it, and QLabel is one. The caption and
    // the gear letter inside the panel therefore get this background too, and match the panel
    // rather than the card.
    gearPanel->setStyleSheet(
        QStringLiteral("QFrame { background: %1; border-radius: 16px; }").arg(velt::hex(velt::tokens::bg)));
    auto* gearColumn = new QVBoxLayout(gearPanel);
    gearColumn->setContentsMargins(0, 16, 0, 16);
    gearColumn->setSpacing(0);
    QLabel* gearCaption = velt::label(tr("Gear"), "caption", gearPanel);
    gearCaption->setAlignment(Qt::AlignCenter);
    gearColumn->addWidget(gearCaption);
    // This stretch and the equal one after the letter share the spare height, which centres the
    // letter in the space the caption leaves.
    gearColumn->addStretch(1);
    car.gearLabel = new QLabel(QStringLiteral("N"), gearPanel);
    car.gearLabel->setObjectName(QStringLiteral("gearLabel"));
    car.gearLabel->setAlignment(Qt::AlignCenter);
    car.gearLabel->setFont(velt::font(44, 600));
    gearColumn->addWidget(car.gearLabel);
    gearColumn->addStretch(1);
    group->addWidget(gearPanel);
    row->addLayout(group);

    // One line of the meter grid. The name is source text that tr() translates in the loop, and
    // objectName is only a stem: "throttle" becomes "throttleMeter" and "throttleValue". The fill
    // points at a shared theme colour and is read through the pointer when the meter is made.
    struct MeterRow {
        const char* name;
        const char* objectName;
        const QColor* fill;
        bool bipolar;
    };
    // The order is a contract: the row number is also the index into car.inputMeters and
    // car.inputValueLabels. Throttle is 0, brake 1, clutch 2 and force feedback 3, so a new or
    // moved row changes what each index means to the code that uses those arrays.
    const MeterRow meterRows[4] = {
        {QT_TR_NOOP("Throttle"), "throttle", &velt::tokens::green, false},
        {QT_TR_NOOP("Brake"), "brake", &velt::tokens::red, false},
        {QT_TR_NOOP("Clutch"), "clutch", &velt::tokens::accent, false},
        {QT_TR_NOOP("Force FB"), "forceFeedback", &velt::tokens::inverse, true},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(16);
    // Only the meter column grows. The names and the values have fixed widths, so the four bars
    // start and end at the same place at any card width.
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < 4; ++i) {
        const MeterRow& m = meterRows[i];
        auto* name = new QLabel(tr(m.name), card);
        name->setFont(velt::font(13.5, 500));
        name->setStyleSheet(QStringLiteral("color: %1;").arg(velt::hex(velt::tokens::ink2)));
        name->setFixedWidth(72);
        auto* meter = new velt::Meter(card, *m.fill);
        meter->setObjectName(QLatin1String(m.objectName) + QStringLiteral("Meter"));
        meter->setBipolar(m.bipolar);
        paintOnSurface(meter);
        auto* value = new QLabel(QStringLiteral("0%"), card);
        value->setObjectName(QLatin1String(m.objectName) + QStringLiteral("Value"));
        value->setFont(velt::monoFont(12.5, 400));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Fixed, so a new value never lays the page out again.
        value->ensurePolished();
        // The label is polished first so that its final font is what gets measured. The width fits
        // the longest text, "-100%", plus 4 pixels, but is at least 46: a text 40 pixels wide
        // gives 44 and so 46, while one of 50 pixels gives 54.
        value->setFixedSize(std::max(46, value->fontMetrics().horizontalAdvance(QStringLiteral("-100%")) + 4),
            value->sizeHint().height());
        grid->addWidget(name, i, 0);
        grid->addWidget(meter, i, 1);
        grid->addWidget(value, i, 2);
        car.inputMeters[i] = meter;
        car.inputValueLabels[i] = value;
    }
    // The gauge and the gear panel have fixed sizes, so the stretch factor hands the rest of the
    // row to the meters.
    row->addLayout(grid, 1);
    body->addLayout(row);

    // Why the car does not answer a pressed pedal.
    car.pedalHoldNotice = new QLabel(card);
    car.pedalHoldNotice->setObjectName(QStringLiteral("pedalHoldNotice"));
    car.pedalHoldNotice->setWordWrap(true);
    car.pedalHoldNotice->setFont(velt::font(13.5, 600));
    car.pedalHoldNotice->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 10px 14px;")
            .arg(velt::hex(velt::tokens::warningInk), velt::hex(velt::tokens::warningSoft)));
    car.pedalHoldNotice->setToolTip(tr("A setting changed what the pedal does while it was pressed, or it "
                                       "was pressed when the transmission started. It counts again once "
                                       "you let it go."));
    // It starts hidden and without text. A box layout gives a hidden widget no room, so the card
    // shows no gap until the notice appears.
    car.pedalHoldNotice->hide();
    body->addWidget(car.pedalHoldNotice);

    // The controller must exist before the page is built: with a null sender connect() only prints
    // a warning, and the level would not reach showForceFeedbackLevel through this signal.
    connect(
        controller, &quorvex::QuorvexController::ffbLevelReceived, this, &MainWindow::showForceFeedbackLevel);
    return card;
}

QWidget* MainWindow::buildDevicesCard(QWidget* page)
{
    velt::Card* card = addCard(page, 1, "devicesCard");
    QVBoxLayout* body = card->body();

    // The list is made and filled before the header, because the reveal button in the header takes
    // it as an argument. The order on screen comes from the calls on body further down: header,
    // hint, then list.
    auto* list = new QWidget(card);
    list->setObjectName(QStringLiteral("deviceList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 4, 0, 0);
    rows->setSpacing(10);
    // Linux reads game controllers through evdev, so the rows name the kind
    // of device rather than a platform interface.
    car.transmitterRow = addDeviceRow(rows, list, QStringLiteral("TX"), tr("ZEL Transmitter"), tr("Serial"),
        "transmitterCombo", "connectTransmitterBtn");
    car.wheelBaseRow = addDeviceRow(rows, list, QStringLiteral("WB"), tr("Wheel base"), tr("Game controller"),
        "wheelBaseCombo", "connectWheelBaseBtn");
    car.pedalsRow = addDeviceRow(rows, list, QStringLiteral("PD"), tr("Pedals"), tr("Game controller"),
        "pedalsCombo", "connectPedalsBtn");
    car.shifterRow = addDeviceRow(rows, list, QStringLiteral("SH"), tr("Shifter"),
        tr("Game controller · optional"), "shifterCombo", "connectShifterBtn");
    // Takes the rows together, so it has to come after all four exist.
    velt::DeviceRow::alignColumns({car.transmitterRow, car.wheelBaseRow, car.pedalsRow, car.shifterRow});

    QComboBox* ports = car.transmitterRow->devices;
    // This list is judged by text, not by an id, so its placeholder needs empty data or none. A -1
    // as in the game controller lists would count as a choice here, because it converts to the
    // text "-1".
    car.transmitterRow->setHasSelection([ports] { return !ports->currentData().toString().isEmpty(); });
    probeInputSelection(car.wheelBaseRow);
    probeInputSelection(car.pedalsRow);
    probeInputSelection(car.shifterRow);

    // The section header takes a single trailing widget, so Refresh and the reveal button share
    // this one. It has no margins, so that it adds no space of its own.
    auto* trailing = new QWidget(card);
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(8);
    car.refreshButton = new velt::BusyButton(tr("Refresh"), trailing);
    car.refreshButton->setObjectName(QStringLiteral("refreshDevicesBtn"));
    car.refreshButton->setCursor(Qt::PointingHandCursor);
    trailingRow->addWidget(car.refreshButton);
    QPushButton* reveal = velt::revealButton(list, true, QStringLiteral("ui/carDevicesOpen"), trailing);
    reveal->setObjectName(QStringLiteral("devicesRevealBtn"));
    trailingRow->addWidget(reveal);

    // The header hands the summary label back through the last argument. car.devicesSummary may be
    // used only after this call.
    body->addLayout(velt::sectionHeader(
        tr("Devices"), tr("Choose each device, then connect"), trailing, nullptr, &car.devicesSummary));
    car.devicesSummary->setObjectName(QStringLiteral("devicesSummary"));
    // Plain text matters here because a QLabel guesses the format by default: a profile name with
    // tags in it would be shown as formatted text instead of as typed.
    car.profileDevicesHint = velt::label(QString(), "muted", card);
    car.profileDevicesHint->setObjectName(QStringLiteral("profileDevicesHint"));
    // Carries a profile's name, which is the user's text.
    car.profileDevicesHint->setTextFormat(Qt::PlainText);
    car.profileDevicesHint->setWordWrap(true);
    car.profileDevicesHint->hide();
    // The hint goes into the card's body and not into the list, so hiding the list does not hide
    // the hint.
    body->addWidget(car.profileDevicesHint);
    body->addWidget(list);
    return card;
}

QWidget* MainWindow::buildTransmissionCard(QWidget* page)
{
    velt::Card* card = addCard(page, 2, "transmissionCard");
    QVBoxLayout* body = card->body();
    body->setContentsMargins(22, 22, 22, 22);
    body->setSpacing(14);
    body->addLayout(velt::sectionHeader(tr("Transmission"), tr("Sends your inputs to the car")));

    auto* required = new QVBoxLayout;
    required->setSpacing(8);
    // The index ties the arrays together: 0 is the transmitter, 1 the wheel base and 2 the pedals,
    // in car.txStatusMarks and car.txStatusTexts as well as in the object names. The shifter is
    // optional and has no row here.
    const char* const names[3] = {
        QT_TR_NOOP("ZEL Transmitter"), QT_TR_NOOP("Wheel base"), QT_TR_NOOP("Pedals")};
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* mark = new QLabel(card);
        mark->setObjectName(QStringLiteral("txStatusMark%1").arg(i));
        // The mark starts empty, and the fixed size keeps its place, so the name beside it does
        // not move when a mark appears.
        mark->setFixedSize(18, 18);
        mark->setAlignment(Qt::AlignCenter);
        row->addWidget(mark);
        auto* name = new QLabel(tr(names[i]), card);
        name->setFont(velt::font(14, 500));
        row->addWidget(name);
        row->addStretch(1);
        QLabel* state = velt::label(tr("Not connected"), "muted", card);
        state->setObjectName(QStringLiteral("txStatusText%1").arg(i));
        row->addWidget(state);
        required->addLayout(row);
        car.txStatusMarks[i] = mark;
        car.txStatusTexts[i] = state;
    }
    body->addLayout(required);
    body->addSpacing(4);

    car.startStopButton = new velt::TxButton(card);
    car.startStopButton->setObjectName(QStringLiteral("startStopBtn"));
    body->addWidget(car.startStopButton);
    car.startHint = velt::label(tr("Connect the three devices above to start"), "muted", card);
    car.startHint->setObjectName(QStringLiteral("startHint"));
    car.startHint->setAlignment(Qt::AlignCenter);
    car.startHint->setWordWrap(true);
    body->addWidget(car.startHint);
    return card;
}

QWidget* MainWindow::buildChannelCard(QWidget* page)
{
    velt::Card* card = addCard(page, 1, "channelCard");
    car.channelCard = card;
    QVBoxLayout* body = card->body();

    auto* header = new QHBoxLayout;
    header->addWidget(velt::label(tr("Channel activity"), "h2", card));
    header->addStretch(1);
    car.channelHint = velt::label(tr("Start transmission to see output"), "muted", card);
    car.channelHint->setObjectName(QStringLiteral("channelHint"));
    header->addWidget(car.channelHint);
    body->addLayout(header);

    auto* cells = new QWidget(card);
    auto* grid = new velt::ResponsiveGrid(68, 8, cells);
    // The limit gives sixteen cells at least two rows, however wide the window is.
    grid->setMaxColumns(8);
    // Channels count from 1 but the list counts from 0: channel 1 is car.channelCells[0] and
    // channel 16 is car.channelCells[15]. The object names use the channel number.
    for (int channel = 1; channel <= 16; ++channel) {
        auto* cell = new velt::ChannelCell(channel, cells);
        cell->setObjectName(QStringLiteral("channelCell%1").arg(channel));
        grid->addWidget(cell);
        car.channelCells.append(cell);
    }
    body->addWidget(cells);
    return card;
}

QWidget* MainWindow::buildDebugCard(QWidget* page)
{
    velt::Card* card = addCard(page, 1, "debugPanel");
    car.debugPanel = card;
    QVBoxLayout* body = card->body();

    auto* clear = new QPushButton(tr("Clear"), card);
    clear->setProperty("small", true);
    clear->setObjectName(QStringLiteral("clearConsoleBtn"));
    connect(clear, &QPushButton::clicked, this, &MainWindow::onClearConsole);
    body->addLayout(
        velt::sectionHeader(tr("Debug console"), tr("Raw link statistics and log output"), clear));

    auto* labels = new QHBoxLayout;
    labels->setSpacing(18);
    // The index is the same in car.linkLabels: 0 for RSSI, 1 for LQ, 2 for SNR and 3 for the RF
    // mode. The labels have no text until onLinkStatisticsCleared runs, which has to stay after
    // this loop because the array is not filled before it.
    const char* const linkLabelNames[4] = {"rssiLabel", "lqLabel", "snrLabel", "rfModeLabel"};
    for (int i = 0; i < 4; ++i) {
        QLabel* label = velt::label(QString(), "mono", card);
        label->setObjectName(QLatin1String(linkLabelNames[i]));
        label->setTextFormat(Qt::PlainText);
        labels->addWidget(label);
        car.linkLabels[i] = label;
    }
    labels->addStretch(1);
    body->addLayout(labels);
    onLinkStatisticsCleared(); // nothing to show yet

    car.consoleOutput = new QTextEdit(card);
    car.consoleOutput->setObjectName(QStringLiteral("consoleOutput"));
    car.consoleOutput->setReadOnly(true);
    car.consoleOutput->setProperty("log", true);
    car.consoleOutput->setMinimumHeight(180);
    // Lines only ever arrive; an undo history would keep every trimmed one.
    car.consoleOutput->setUndoRedoEnabled(false);
    body->addWidget(car.consoleOutput);
    // Hidden until other code shows it through car.debugPanel. The log connection and the timer
    // below work all the same, so lines logged in the meantime still reach onLogMessage.
    card->hide();

    // Connected after consoleOutput exists, so that no line arrives before there is a console.
    // With the default connection type, a line logged in another thread is queued and handled in
    // the window's own thread.
    connect(quorvex::LogRouter::instance(), &quorvex::LogRouter::logEmitted, this, &MainWindow::onLogMessage);
    // Lines wait in a backlog (their sources must not lay out text) that
    // this flushes a few times a second.
    consoleBacklog.reserve(kConsoleBacklogReserve);
    // The card owns the timer as it owns the console, so the flushes end when the card is
    // destroyed.
    consoleFlushTimer = new QTimer(card);
    consoleFlushTimer->setObjectName(QStringLiteral("consoleFlushTimer"));
    connect(consoleFlushTimer, &QTimer::timeout, this, &MainWindow::flushConsole);
    consoleFlushTimer->start(kConsoleFlushMs);
    return card;
}
