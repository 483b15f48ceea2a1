// The RC-car page's Telemetry, Location and Configure cards.

#include "app/mainwindow.h"

#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"
#include "profiles/appsettings.h"
#include "veltui/card.h"
#include "veltui/kithelpers.h"
#include "veltui/listrow.h"
#include "veltui/mapview.h"
#include "veltui/responsivegrid.h"
#include "veltui/segmented.h"
#include "veltui/theme.h"
#include "veltui/toggle.h"
#include "views/receiversettingspanel.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Settings key for the index of the selected Configure tab: read once when the card is built and
// written on each tab change.
const QString kConfigureTabKey = QStringLiteral("ui/carConfigureTab");

// A stat tile: a muted caption above a large value. Returns the value label.
QLabel* addStatTile(QHBoxLayout* row, QWidget* parent, const QString& caption, int stretch, const char* name)
{
    auto* tile = new QFrame(parent);
    tile->setProperty("tile", true);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(2);
    column->addWidget(velt::label(caption, "muted", tile));
    // The dash stands for "no reading" until a value is set.
    auto* value = new QLabel(QStringLiteral("—"), tile);
    value->setObjectName(QLatin1String(name));
    value->setFont(velt::font(20, 600));
    // Values are shown literally, so a character such as < in one is not read as markup.
    value->setTextFormat(Qt::PlainText);
    column->addWidget(value);
    row->addWidget(tile, stretch);
    return value;
}

// A receiver feature: title (with an optional help button) and a subtitle,
// and a switch at the right.
velt::Toggle* addFeatureToggleRow(QVBoxLayout* list, QWidget* parent, const QString& title,
    const QString& subtitle, QPushButton* help, QLabel** subtitleOut)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(new QLabel(title, parent));
    // The help button is optional; the stretch after it keeps it right beside the title instead of
    // at the far edge.
    if (help)
        titleLine->addWidget(help);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    QLabel* sub = velt::label(subtitle, "muted", parent);
    sub->setWordWrap(true);
    // Filled from what the receiver reports.
    sub->setTextFormat(Qt::PlainText);
    texts->addWidget(sub);
    // The texts take all the spare width, which pushes the switch to the right edge.
    row->addLayout(texts, 1);
    auto* toggle = new velt::Toggle(parent);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    list->addLayout(row);
    // Callers whose subtitle never changes pass null, as the OSD row does; the others keep the
    // label to update it later.
    if (subtitleOut)
        *subtitleOut = sub;
    return toggle;
}

// Builds a row and gives it the object name by which wireActions finds it. Renaming a row here
// means renaming it there too.
velt::ListRow* makeListRow(QWidget* parent, const QString& title, const QString& subtitle, const char* name)
{
    auto* row = new velt::ListRow(title, parent);
    row->setSubtitle(subtitle);
    row->setObjectName(QLatin1String(name));
    return row;
}

// A page of the Configure card's stack. The stack's height for a width is
// the largest its pages ask for, hidden ones included, which left a band
// under the shorter tabs: a hidden page asks for none.
class ConfigurePage : public QWidget {
public:
    using QWidget::QWidget;

    // isHidden is true only for a page that was hidden explicitly, as the stack does with pages
    // that are not current. Testing isVisible instead would also give 0 for the current page while
    // the window itself is not yet shown.
    int heightForWidth(int width) const override { return isHidden() ? 0 : QWidget::heightForWidth(width); }
};

// One tab of the Configure card: rows in a grid whose columns follow the
// width.
QWidget* makeGridTab(QWidget* parent, velt::ResponsiveGrid** gridOut)
{
    auto* tab = new ConfigurePage(parent);
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The grid gets a widget of its own inside the column, so something else can stand above it,
    // as the hint on the firmware tab does.
    auto* gridHolder = new QWidget(tab);
    *gridOut = new velt::ResponsiveGrid(260, 4, gridHolder);
    column->addWidget(gridHolder);
    // Takes up any spare height, so the rows stay at the top of the page.
    column->addStretch(1);
    return tab;
}

// The card is as tall as the shown tab, not as the tallest one. The stack is
// only told its geometry changed: resizing it by hand to its hint left the
// grids at that narrower width until something else relaid the card.
void showConfigureTab(QStackedWidget* stack, int index)
{
    // A page with the Ignored policy adds nothing to the stack's height hint. For index 1, pages 0
    // and 2 become Ignored and page 1 Preferred. Every page is set on each call, so the one shown
    // before loses its claim as well.
    for (int i = 0; i < stack->count(); ++i) {
        stack->widget(i)->setSizePolicy(
            QSizePolicy::Preferred, i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    stack->setCurrentIndex(index);
    stack->updateGeometry();
}

} // namespace

// Builds the card and keeps in car the labels and switches that need updating later. Its two rows
// and the RF button are only named here; their clicks are connected by wireActions.
QWidget* MainWindow::buildTelemetryCard(QWidget* page)
{
    velt::Card* card = addCard(page, 1, "telemetryCard");
    QVBoxLayout* body = card->body();
    body->setSpacing(12);

    auto* rfSettings = new QPushButton(tr("RF settings"), card);
    rfSettings->setObjectName(QStringLiteral("rfSettingsBtn"));
    rfSettings->setProperty("small", true);
    rfSettings->setCursor(Qt::PointingHandCursor);
    rfSettings->setToolTip(tr("Packet rate, power and other radio settings"));
    body->addLayout(velt::sectionHeader(tr("Telemetry"), tr("Live data from the car"), rfSettings));

    car.carLinkLabel = new QLabel(card);
    car.carLinkLabel->setObjectName(QStringLiteral("carLinkLabel"));
    // Unlike the tiles, this label reads its text as markup, so plain text put into it needs
    // escaping to show unchanged.
    car.carLinkLabel->setTextFormat(Qt::RichText);
    car.carLinkLabel->setWordWrap(true);
    body->addWidget(car.carLinkLabel);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    car.signalTile = addStatTile(tiles, card, tr("Signal"), 1, "signalTile");
    car.linkQualityTile = addStatTile(tiles, card, tr("Link quality"), 1, "linkQualityTile");
    body->addLayout(tiles);

    car.telemetryTiles = new QWidget(card);
    car.telemetryTiles->setObjectName(QStringLiteral("telemetryTiles"));
    new velt::ResponsiveGrid(120, 10, car.telemetryTiles);
    // Hidden at first; a layout leaves no room for a hidden widget, so the card shows no gap here.
    car.telemetryTiles->hide();
    body->addWidget(car.telemetryTiles);

    // The switches and the status line share one container, so they can be shown, hidden or
    // disabled together.
    car.receiverFeatures = new QWidget(card);
    car.receiverFeatures->setObjectName(QStringLiteral("receiverFeatures"));
    auto* features = new QVBoxLayout(car.receiverFeatures);
    features->setContentsMargins(0, 4, 0, 0);
    features->setSpacing(10);
    auto* osdHelp = new QPushButton(QStringLiteral("i"), car.receiverFeatures);
    osdHelp->setObjectName(QStringLiteral("osdHelpBtn"));
    osdHelp->setProperty("iconRound", true);
    osdHelp->setFixedSize(24, 24);
    // A radius of 12 px on a 24 px square makes a circle. The size is given both here and in
    // setFixedSize, so the two have to change together.
    osdHelp->setStyleSheet(QStringLiteral("min-width:24px;max-width:24px;min-height:24px;max-height:24px;"
                                          "border-radius:12px;font-size:9pt;font-weight:600;"));
    osdHelp->setCursor(Qt::PointingHandCursor);
    osdHelp->setToolTip(tr("What does the OSD need?"));
    connect(
        osdHelp, &QPushButton::clicked, this, [this] { quorvex::ReceiverSettingsPanel::showOsdHelp(this); });
    // The OSD subtitle is fixed text, so no label is kept; the GPS and motion subtitles are stored
    // in car for later changes.
    car.osdToggle = addFeatureToggleRow(features, car.receiverFeatures, tr("Enable OSD"),
        tr("Live HUD on the FPV video (Caddx Walksnail)"), osdHelp, nullptr);
    car.gpsToggle = addFeatureToggleRow(features, car.receiverFeatures, tr("GPS"),
        tr("Location and GPS speed from the receiver"), nullptr, &car.gpsSubtitle);
    car.motionToggle = addFeatureToggleRow(features, car.receiverFeatures, tr("Motion"),
        tr("The car's movement for force feedback and the motion rig"), nullptr, &car.motionSubtitle);
    car.osdToggle->setObjectName(QStringLiteral("osdToggle"));
    car.gpsToggle->setObjectName(QStringLiteral("gpsToggle"));
    car.motionToggle->setObjectName(QStringLiteral("motionToggle"));
    car.gpsSubtitle->setObjectName(QStringLiteral("gpsSubtitle"));
    car.motionSubtitle->setObjectName(QStringLiteral("motionSubtitle"));
    car.receiverStatusLabel = velt::label(QString(), "muted", car.receiverFeatures);
    car.receiverStatusLabel->setObjectName(QStringLiteral("receiverStatusLabel"));
    car.receiverStatusLabel->setWordWrap(true);
    car.receiverStatusLabel->setTextFormat(Qt::PlainText);
    features->addWidget(car.receiverStatusLabel);
    body->addWidget(car.receiverFeatures);

    // A switch changes only its own fields of the receiver's settings; the
    // manager stores them in the profile and sends them to the receiver.
    auto changeReceiverSettings = [this](auto edit) {
        // Looked up at each click and not captured, so no old pointer is kept; without a manager
        // the change is dropped.
        quorvex::ReceiverConfigManager* receiver = controller->receiverConfigManager();
        if (!receiver)
            return;
        // Works on settings read at the moment of the click, so changes made elsewhere since the
        // card was built are kept. The edit touches its fields and the whole record is handed
        // back.
        quorvex::ReceiverSettings settings = receiver->settings();
        edit(settings);
        receiver->setSettings(settings);
    };
    // The helper is captured by value because it is a local of this method, which has long
    // returned when a switch is clicked.
    connect(car.osdToggle, &velt::Toggle::clicked, this, [changeReceiverSettings](bool on) {
        changeReceiverSettings([on](quorvex::ReceiverSettings& s) { s.osdEnabled = on; });
    });
    connect(car.gpsToggle, &velt::Toggle::clicked, this, [changeReceiverSettings](bool on) {
        changeReceiverSettings([on](quorvex::ReceiverSettings& s) { s.gpsEnabled = on; });
    });
    connect(car.motionToggle, &velt::Toggle::clicked, this, [changeReceiverSettings](bool on) {
        // One switch drives two fields, so from here the IMU and motion telemetry flags are always
        // set to the same value.
        changeReceiverSettings([on](quorvex::ReceiverSettings& s) {
            s.imuTelem = on;
            s.motionTelem = on;
        });
    });

    body->addWidget(
        makeListRow(card, tr("All sensors"), tr("Every sensor; pin your favourites here"), "allSensorsRow"));
    body->addWidget(makeListRow(card, tr("Receiver settings"),
        tr("OSD, GPS, IMU and advanced settings of the ZEL receiver"), "receiverSettingsRow"));
    return card;
}

// Builds the card that shows where the car is. It is refreshed from two sides: by each GPS frame
// from the controller and by a timer once a second.
QWidget* MainWindow::buildLocationCard(QWidget* page)
{
    velt::Card* card = addCard(page, 1, "locationCard");
    car.locationCard = card;
    QVBoxLayout* body = card->body();
    body->setSpacing(12);

    car.openMapsButton = new QPushButton(tr("Open in Maps"), card);
    car.openMapsButton->setObjectName(QStringLiteral("openMapsBtn"));
    car.openMapsButton->setProperty("small", true);
    car.openMapsButton->setCursor(Qt::PointingHandCursor);
    car.openMapsButton->setToolTip(tr("Show the car's position in your browser (Google Maps)"));
    connect(car.openMapsButton, &QPushButton::clicked, this, [this] {
        // The position is read when the button is pressed, so the link shows the latest fix.
        // Without a valid one the click does nothing.
        const quorvex::GpsFix fix = controller->gpsFix();
        if (!fix.valid)
            return;
        // Latitude comes first, with seven decimals, which is about a centimetre on the ground:
        // 48.2 and 16.35 give "48.2000000,16.3500000". The 'f' format avoids exponents for values
        // near zero, and arg writes a decimal point in every locale, so the comma only ever
        // separates the two numbers.
        const QString where =
            QStringLiteral("%1,%2").arg(fix.latitude, 0, 'f', 7).arg(fix.longitude, 0, 'f', 7);
        QUrl url(QStringLiteral("https://www.google.com/maps/search/"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("api"), QStringLiteral("1"));
        query.addQueryItem(QStringLiteral("query"), where);
        url.setQuery(query);
        QDesktopServices::openUrl(url);
    });
    // sectionHeader creates the subtitle label and stores it in car.locationSubtitle, so the label
    // can be named only after this call.
    body->addLayout(velt::sectionHeader(
        tr("Location"), tr("Waiting for a GPS fix"), car.openMapsButton, nullptr, &car.locationSubtitle));
    car.locationSubtitle->setObjectName(QStringLiteral("locationSubtitle"));

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    // With stretches of 2 and 1, the speed tile gets about two thirds of the row and the
    // satellites tile one third.
    car.gpsSpeedTile = addStatTile(tiles, card, tr("GPS speed"), 2, "gpsSpeedTile");
    car.satellitesTile = addStatTile(tiles, card, tr("Satellites"), 1, "satellitesTile");
    body->addLayout(tiles);

    car.mapView = new velt::MapView(card);
    car.mapView->setObjectName(QStringLiteral("mapView"));
    car.mapView->setMinimumHeight(300);
    body->addWidget(car.mapView);

    // The last argument to setFix is true from 2 km/h upwards: 1.9 gives false, 2.0 gives true.
    connect(controller, &quorvex::QuorvexController::gpsUpdated, this, [this](const quorvex::GpsFix& fix) {
        // Before the first fix the frames carry no position (0, 0): nothing
        // to draw, and no trail from there.
        if (car.mapView && fix.valid)
            car.mapView->setFix(
                fix.latitude, fix.longitude, double(fix.headingDeg), fix.groundSpeedKmh >= 2.0f);
        // Outside the condition on purpose of the text: frames without a fix leave the map alone
        // but still refresh the labels.
        updateGpsCard();
    });
    // The ages move on while no fix arrives.
    car.gpsRefreshTimer = new QTimer(card);
    car.gpsRefreshTimer->setObjectName(QStringLiteral("gpsRefreshTimer"));
    car.gpsRefreshTimer->setInterval(1000);
    connect(car.gpsRefreshTimer, &QTimer::timeout, this, &MainWindow::updateGpsCard);
    car.gpsRefreshTimer->start();
    // Fills the labels now instead of after the first second. It comes last because the widgets it
    // refreshes have to be in car by then.
    updateGpsCard();
    return card;
}

// Builds three tabs of rows over a stack, with the last used tab restored. Most rows are only
// named here and get their action elsewhere by that name; the debug row is connected on the spot.
QWidget* MainWindow::buildConfigureCard(QWidget* page)
{
    velt::Card* card = addCard(page, 1, "configureCard");
    QVBoxLayout* body = card->body();
    body->setSpacing(6);

    auto* content = new QWidget(card);
    content->setObjectName(QStringLiteral("configureContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(10);
    QPushButton* reveal = velt::revealButton(content, false, QStringLiteral("ui/carConfigureOpen"), card);
    reveal->setObjectName(QStringLiteral("configureRevealBtn"));
    body->addLayout(
        velt::sectionHeader(tr("Configure"), tr("Car setup, extras and firmware updates"), reveal));

    // The order of these titles is the order in which pages are added to the stack, as one index
    // serves both. A new tab needs a title here, a page at the same position and a higher upper
    // limit in the clamp below.
    auto* tabs = new velt::Segmented({tr("Car setup"), tr("Extras"), tr("Firmware")}, content);
    tabs->setObjectName(QStringLiteral("configureTabs"));
    column->addWidget(tabs, 0, Qt::AlignLeft);
    auto* stack = new QStackedWidget(content);
    stack->setObjectName(QStringLiteral("configureStack"));
    column->addWidget(stack);

    // The rows say what they open; the window's dialog actions are connected
    // to them by name.
    velt::ResponsiveGrid* grid = nullptr;
    // Each makeGridTab call points grid at the new page's grid, so rows go to the tab made last.
    // Moving an addWidget call across the next makeGridTab call moves its row to another tab.
    stack->addWidget(makeGridTab(stack, &grid));
    grid->addWidget(
        makeListRow(stack, tr("Axis config"), tr("Map and calibrate the pedals and wheel"), "axisConfigRow"));
    grid->addWidget(makeListRow(
        stack, tr("Drive settings"), tr("ESC mode, steering range, presets"), "driveSettingsRow"));
    grid->addWidget(
        makeListRow(stack, tr("Button mapping"), tr("Wheel buttons to RC channels"), "buttonMappingRow"));
    // Kept in car, unlike its neighbours, so the row can be reached later without a lookup by
    // name.
    car.forceFeedbackRow = makeListRow(
        stack, tr("Force feedback"), tr("Compatibility check, test and enable"), "forceFeedbackRow");
    grid->addWidget(car.forceFeedbackRow);

    // From here on, grid is that of the Extras tab.
    stack->addWidget(makeGridTab(stack, &grid));
    grid->addWidget(makeListRow(stack, tr("LED strip"), tr("Car LED colours and effects"), "ledStripRow"));
    grid->addWidget(
        makeListRow(stack, tr("Dashboard"), tr("Full-screen instrument cluster"), "dashboardRow"));
    grid->addWidget(makeListRow(
        stack, tr("Motion rig output"), tr("Stream car motion to SimHub, FlyPT…"), "motionOutputRow"));
    grid->addWidget(makeListRow(stack, tr("FFB and motion preview"),
        tr("See the wheel and rig move from the car's data"), "motionPreviewRow"));
    grid->addWidget(
        makeListRow(stack, tr("Setup guide"), tr("Power, connect, map and test"), "setupGuideRow"));
    velt::ListRow* debugRow = makeListRow(
        stack, tr("Debug console"), tr("Serial and app log for troubleshooting"), "toggleDebugBtn");
    connect(debugRow, &velt::ListRow::clicked, this, &MainWindow::onToggleDebugPanel);
    grid->addWidget(debugRow);

    // The page is kept in a variable because the hint has to be put into its layout; it joins the
    // stack after its rows are made.
    QWidget* firmwareTab = makeGridTab(stack, &grid);
    car.firmwareHint = velt::label(tr("Update ZEL hardware over USB"), "muted", firmwareTab);
    car.firmwareHint->setObjectName(QStringLiteral("firmwareHint"));
    car.firmwareHint->setWordWrap(true);
    // Position 0 places the hint above the grid. The cast relies on makeGridTab giving the page a
    // QVBoxLayout; another layout type there would make it invalid.
    static_cast<QVBoxLayout*>(firmwareTab->layout())->insertWidget(0, car.firmwareHint);
    // One line of the firmware table. The title and subtitle are untranslated source texts, while
    // name is an object name and is never translated.
    struct FirmwareRow {
        const char* title;
        const char* subtitle;
        const char* name;
        bool needsTransmitter;
    };
    // QT_TR_NOOP only marks the texts for the translation tools; the translation itself happens in
    // the loop, through tr.
    const FirmwareRow firmwareRows[] = {
        {QT_TR_NOOP("ZEL Transmitter"), QT_TR_NOOP("MCU firmware"), "transmitterFirmwareRow", true},
        {QT_TR_NOOP("ZEL Receiver V4"), QT_TR_NOOP("GPS receiver · USB-UART cable on J14"),
            "receiverV4FirmwareRow", false},
        {QT_TR_NOOP("ZEL Receiver"), QT_TR_NOOP("Earlier receivers · USB-C"), "receiverFirmwareRow", false},
        {QT_TR_NOOP("Transmitter SoC"), QT_TR_NOOP("System software"), "transmitterSocFirmwareRow", true},
        {QT_TR_NOOP("Transmitter SoC (V2)"), QT_TR_NOOP("A/B system update"), "transmitterSocV2FirmwareRow",
            true},
    };
    for (const FirmwareRow& f : firmwareRows) {
        velt::ListRow* row = makeListRow(stack, tr(f.title), tr(f.subtitle), f.name);
        row->setValue(tr("Update"));
        grid->addWidget(row);
        // Collects the rows that depend on a transmitter, here the MCU row and both SoC rows, so
        // they can be handled as a group. The two receiver rows stay out.
        if (f.needsTransmitter)
            car.transmitterFirmwareRows.append(row);
    }
    stack->addWidget(firmwareTab);

    // A stored index may lie outside the present tabs: 7 becomes 2 and -3 becomes 0. A missing
    // value gives 0, the first tab.
    const int saved = std::clamp(quorvex::AppSettings::value(kConfigureTabKey, 0).toInt(), 0, 2);
    tabs->setCurrentIndex(saved, false);
    // The restored page is shown directly because the tab signal is connected only afterwards;
    // that order also keeps the restore from writing the setting back.
    showConfigureTab(stack, saved);
    // The stack pointer is captured by value. The tabs and the stack share the parent content, so
    // they live and go together.
    connect(tabs, &velt::Segmented::currentIndexChanged, this, [stack](int index) {
        showConfigureTab(stack, index);
        quorvex::AppSettings::set(kConfigureTabKey, index);
    });

    body->addWidget(content);
    return card;
}
