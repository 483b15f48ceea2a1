#include "views/receiversettingspanel.h"

#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"
#include "link/portchoice.h"
#include "profiles/appsettings.h"
#include "veltui/elidingcombobox.h"
#include "veltui/messagebox.h"
#include "veltui/theme.h"
#include "veltui/toggle.h"
#include "views/dialoghelpers.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex {

namespace {

constexpr int kReceiverBaud = 115200;
const int kGpsRates[] = {0, 1, 2, 4, 5, 10};
const int kGForceRates[] = {5, 10, 20, 25};

QVBoxLayout* cardColumn(QWidget* card)
{
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    return column;
}

// Selects the entry carrying the value, else the first.
void selectRate(QComboBox* list, int value)
{
    const int at = list->findData(value);
    list->setCurrentIndex(at >= 0 ? at : 0);
}

} // namespace

QPushButton* ReceiverSettingsPanel::makeToolButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 5px 12px; font-size: 9pt; }"));
    return button;
}

QLabel* ReceiverSettingsPanel::makeSectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: 600; padding-top: 6px;"));
    return label;
}

ReceiverSettingsPanel::ReceiverSettingsPanel(QuorvexController* controller, QWidget* parent)
    : QWidget(parent),
      controller(controller),
      manager(controller ? controller->receiverConfigManager() : nullptr)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(12);
    QFrame* connection = makeCard(this);
    buildConnectionCard(connection);
    root->addWidget(connection);
    QFrame* features = makeCard(this);
    buildFeaturesCard(features);
    root->addWidget(features);
    QFrame* advanced = makeCard(this);
    buildAdvancedCard(advanced);
    root->addWidget(advanced);
    root->addStretch(1);

    if (manager) {
        connect(manager, &ReceiverConfigManager::settingsChanged, this, &ReceiverSettingsPanel::refresh);
        connect(manager, &ReceiverConfigManager::capsChanged, this, &ReceiverSettingsPanel::refresh);
        connect(manager, &ReceiverConfigManager::stateChanged, this, &ReceiverSettingsPanel::refresh);
        connect(manager, &ReceiverConfigManager::gyroCalChanged, this, &ReceiverSettingsPanel::refresh);
        connect(manager, &ReceiverConfigManager::consoleLine, this, &ReceiverSettingsPanel::appendConsole);
        connect(manager, &ReceiverConfigManager::mountingChanged, this,
            &ReceiverSettingsPanel::onMountingChanged);
    }
    if (controller) {
        connect(controller, &QuorvexController::runningChanged, this, &ReceiverSettingsPanel::refresh);
        connect(controller, &QuorvexController::carLinkChanged, this, &ReceiverSettingsPanel::refresh);
    }
    refreshPorts();
    refresh();
}

void ReceiverSettingsPanel::buildConnectionCard(QWidget* card)
{
    QVBoxLayout* column = cardColumn(card);
    column->addWidget(makeHeading(tr("Connection"), card));
    column->addWidget(makeNoteLabel(tr("Two ways to reach the receiver. The settings go through whichever is "
                                       "connected; when both are, the USB cable is used."),
        card));
    column->addWidget(makeSectionLabel(tr("1 · USB cable (J14)"), card));
    auto* usbRow = new QHBoxLayout;
    usbRow->setSpacing(8);
    portList = new velt::ElidingComboBox(card);
    portList->setObjectName(QStringLiteral("receiverPortList"));
    portList->setMinimumWidth(220);
    usbRow->addWidget(portList, 1);
    QPushButton* refreshButton = makeToolButton(tr("Refresh"), card);
    refreshButton->setObjectName(QStringLiteral("refreshPortsButton"));
    connect(refreshButton, &QPushButton::clicked, this, &ReceiverSettingsPanel::refreshPorts);
    usbRow->addWidget(refreshButton);
    connectButton = new QPushButton(tr("Connect"), card);
    connectButton->setObjectName(QStringLiteral("receiverConnectButton"));
    connectButton->setCursor(Qt::PointingHandCursor);
    connectButton->setMinimumWidth(110);
    connect(connectButton, &QPushButton::clicked, this, &ReceiverSettingsPanel::toggleUsbConnection);
    usbRow->addWidget(connectButton);
    column->addLayout(usbRow);
    usbStatus = makeNoteLabel(QString(), card);
    usbStatus->setObjectName(QStringLiteral("usbStatus"));
    usbStatus->setTextFormat(Qt::PlainText); // carries what the receiver reports
    column->addWidget(usbStatus);

    column->addWidget(makeSectionLabel(tr("2 · ELRS (wireless)"), card));
    auto* elrsRow = new QHBoxLayout;
    elrsRow->setSpacing(8);
    elrsStatus = makeNoteLabel(QString(), card);
    elrsStatus->setObjectName(QStringLiteral("elrsStatus"));
    elrsStatus->setTextFormat(Qt::PlainText);
    elrsRow->addWidget(elrsStatus, 1);
    searchButton = makeToolButton(tr("Search again"), card);
    searchButton->setObjectName(QStringLiteral("searchElrsButton"));
    searchButton->setToolTip(tr("Look for the receiver over ELRS now"));
    connect(searchButton, &QPushButton::clicked, this, [this] {
        if (manager)
            manager->searchElrs();
    });
    elrsRow->addWidget(searchButton, 0, Qt::AlignTop);
    column->addLayout(elrsRow);
    column->addWidget(
        makeNoteLabel(tr("While you transmit with the car on, the receiver is found by itself "
                         "(receiver firmware 4.3.0 or later). Everything on this page works over "
                         "ELRS except the USB cable tools."),
            card));
}

void ReceiverSettingsPanel::buildFeaturesCard(QWidget* card)
{
    QVBoxLayout* column = cardColumn(card);
    column->addWidget(makeHeading(tr("Features"), card));
    featuresNote = makeNoteLabel(tr("These are ZEL receiver V4 features. They unlock once the car sends its "
                                    "attitude telemetry (start transmission) or the receiver is connected."),
        card);
    featuresNote->setObjectName(QStringLiteral("featuresNote"));
    column->addWidget(featuresNote);

    QPushButton* osdInfo = nullptr;
    column->addWidget(makeToggleRow(card, tr("Enable OSD"),
        tr("Live HUD on the FPV video (Caddx Walksnail cameras)"), &osdToggle, &osdInfo));
    connect(osdInfo, &QPushButton::clicked, this, [this] { showOsdHelp(this); });
    column->addWidget(makeToggleRow(card, tr("GPS"),
        tr("Location and GPS speed. Off: the receiver ignores the GPS and the HUD shows estimated speed."),
        &gpsToggle));
    column->addWidget(makeToggleRow(card, tr("Motion"),
        tr("The car's movement for force feedback and the motion rig. Pitch, roll and yaw are enough to "
           "start; the G-forces (acceleration) make both more accurate. Choose each one under Advanced."),
        &motionToggle));
    osdToggle->setObjectName(QStringLiteral("osdToggle"));
    gpsToggle->setObjectName(QStringLiteral("gpsToggle"));
    motionToggle->setObjectName(QStringLiteral("motionToggle"));

    onToggleClicked(osdToggle, [](ReceiverSettings& s, bool on) { s.osdEnabled = on; });
    onToggleClicked(gpsToggle, [](ReceiverSettings& s, bool on) { s.gpsEnabled = on; });
    onToggleClicked(motionToggle, [](ReceiverSettings& s, bool on) {
        s.imuTelem = on;
        s.motionTelem = on;
    });
}

void ReceiverSettingsPanel::buildAdvancedCard(QWidget* card)
{
    QVBoxLayout* column = cardColumn(card);
    auto* header = new QHBoxLayout;
    header->addWidget(makeHeading(tr("Advanced"), card));
    header->addStretch(1);
    advancedSwitch = new QPushButton(card);
    advancedSwitch->setObjectName(QStringLiteral("advancedSwitch"));
    advancedSwitch->setProperty("link", true);
    advancedSwitch->setCursor(Qt::PointingHandCursor);
    header->addWidget(advancedSwitch);
    column->addLayout(header);
    column->addWidget(makeNoteLabel(
        tr("Every receiver setting for GPS, IMU and telemetry, over USB or ELRS, plus the USB cable tools."),
        card));

    advancedContainer = new QWidget(card);
    advancedContainer->setObjectName(QStringLiteral("advancedContainer"));
    auto* inner = new QVBoxLayout(advancedContainer);
    inner->setContentsMargins(0, 4, 0, 0);
    inner->setSpacing(8);
    column->addWidget(advancedContainer);

    inner->addWidget(makeSectionLabel(tr("GPS"), advancedContainer));
    gpsRateList = new velt::ElidingComboBox(advancedContainer);
    gpsRateList->setObjectName(QStringLiteral("gpsRateList"));
    for (int hz : kGpsRates)
        gpsRateList->addItem(hz == 0 ? tr("Module default") : tr("%1 Hz").arg(hz), hz);
    inner->addLayout(makeValueRow(tr("Update rate"), gpsRateList, advancedContainer));
    gpsStatusValue = new QLabel(QStringLiteral("—"), advancedContainer);
    gpsStatusValue->setObjectName(QStringLiteral("gpsStatusValue"));
    gpsStatusValue->setTextFormat(Qt::PlainText);
    gpsStatusValue->setStyleSheet(QStringLiteral("color: #0F1720;"));
    inner->addLayout(makeValueRow(tr("Status"), gpsStatusValue, advancedContainer));

    buildImuSection(advancedContainer);

    inner->addWidget(makeSectionLabel(tr("Telemetry frames"), advancedContainer));
    inner->addWidget(makeToggleRow(
        advancedContainer, tr("GPS frame"), tr("Position and speed (Location map)"), &gpsFrameToggle));
    inner->addWidget(makeToggleRow(advancedContainer, tr("Attitude frame"),
        tr("Pitch, roll and yaw: the base for the motion rig and force feedback"), &attitudeFrameToggle));
    inner->addWidget(makeToggleRow(advancedContainer, tr("G-force frame"),
        tr("Acceleration: improves force feedback and the motion rig"), &gForceFrameToggle));
    gForceRateList = new velt::ElidingComboBox(advancedContainer);
    gForceRateList->setObjectName(QStringLiteral("gForceRateList"));
    for (int hz : kGForceRates)
        gForceRateList->addItem(tr("%1 Hz").arg(hz), hz);
    inner->addLayout(makeValueRow(tr("G-force rate"), gForceRateList, advancedContainer));
    inner->addWidget(makeToggleRow(advancedContainer, tr("G-forces on radio screens"),
        tr("Also sends the G-forces as battery sensors (RxBt, Curr, Capa) so an EdgeTX radio shows them. The "
           "ZEL app does not need it (firmware 4.4.0)."),
        &radioScreensToggle));
    inner->addWidget(makeNoteLabel(
        tr("For the full G-force rate set the transmitter's telemetry ratio to 1:2 or 1:4 (RF settings)."),
        advancedContainer));
    gpsFrameToggle->setObjectName(QStringLiteral("gpsFrameToggle"));
    attitudeFrameToggle->setObjectName(QStringLiteral("attitudeFrameToggle"));
    gForceFrameToggle->setObjectName(QStringLiteral("gForceFrameToggle"));
    radioScreensToggle->setObjectName(QStringLiteral("radioScreensToggle"));

    buildUsbTools(advancedContainer);

    onToggleClicked(gpsFrameToggle, [](ReceiverSettings& s, bool on) { s.gpsTelem = on; });
    onToggleClicked(attitudeFrameToggle, [](ReceiverSettings& s, bool on) { s.imuTelem = on; });
    onToggleClicked(gForceFrameToggle, [](ReceiverSettings& s, bool on) { s.motionTelem = on; });
    onToggleClicked(radioScreensToggle, [](ReceiverSettings& s, bool on) { s.motionSensors = on; });
    // activated, not currentIndexChanged: refresh() selects without editing.
    connect(gpsRateList, &QComboBox::activated, this, [this](int i) {
        const int hz = gpsRateList->itemData(i).toInt();
        editSettings([hz](ReceiverSettings& s) { s.gpsRateHz = hz; });
    });
    connect(gForceRateList, &QComboBox::activated, this, [this](int i) {
        const int hz = gForceRateList->itemData(i).toInt();
        editSettings([hz](ReceiverSettings& s) { s.motionRateHz = hz; });
    });

    const bool shown = AppSettings::value(QStringLiteral("ui/receiverAdvanced"), false).toBool();
    advancedContainer->setVisible(shown);
    advancedSwitch->setText(shown ? tr("Hide") : tr("Show"));
    connect(advancedSwitch, &QPushButton::clicked, this, &ReceiverSettingsPanel::toggleAdvanced);
}

QWidget* ReceiverSettingsPanel::makeToggleRow(QWidget* parent, const QString& title, const QString& subtitle,
    velt::Toggle** toggleOut, QPushButton** infoOut)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: 500;"));
    titleLine->addWidget(titleLabel);
    if (infoOut) {
        *infoOut = makeInfoButton(row);
        titleLine->addWidget(*infoOut);
    }
    titleLine->addStretch(1);
    left->addLayout(titleLine);
    if (!subtitle.isEmpty())
        left->addWidget(makeNoteLabel(subtitle, row));
    layout->addLayout(left, 1);
    *toggleOut = new velt::Toggle(row);
    layout->addWidget(*toggleOut, 0, Qt::AlignVCenter);
    return row;
}

QHBoxLayout* ReceiverSettingsPanel::makeValueRow(const QString& title, QWidget* value, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(title, parent));
    row->addStretch(1);
    row->addWidget(value);
    return row;
}

void ReceiverSettingsPanel::onToggleClicked(
    velt::Toggle* toggle, const std::function<void(ReceiverSettings&, bool)>& set)
{
    // clicked only: refresh() sets the states with setChecked, which must
    // not edit anything.
    connect(toggle, &velt::Toggle::clicked, this,
        [this, set](bool checked) { editSettings([&](ReceiverSettings& s) { set(s, checked); }); });
}

void ReceiverSettingsPanel::editSettings(const std::function<void(ReceiverSettings&)>& change)
{
    if (!manager)
        return;
    ReceiverSettings s = manager->settings();
    change(s);
    manager->setSettings(s);
}

void ReceiverSettingsPanel::toggleUsbConnection()
{
    if (!controller)
        return;
    if (controller->isReceiverConnected()) {
        controller->disconnectReceiver();
        return;
    }
    const QString port = portList->currentData().toString();
    if (port.isEmpty()) {
        usbStatus->setText(tr("Pick the receiver's port first."));
        return;
    }
    if (!controller->connectReceiver(port, kReceiverBaud)) {
        usbStatus->setText(tr("Could not open %1. Is another program using it?").arg(port));
        return;
    }
    if (manager)
        manager->syncOverUsb();
}

void ReceiverSettingsPanel::refreshPorts()
{
    if (!controller)
        return;
    const QString keep = controller->isReceiverConnected() ? controller->receiverPortName()
                                                           : portList->currentData().toString();
    portList->clear();
    const QList<SerialPortEntry> ports = controller->availableSerialPorts();
    if (ports.isEmpty()) {
        portList->addItem(tr("No serial ports found"), QString());
        return;
    }
    portList->addItem(tr("Choose the receiver's port"), QString());
    for (const SerialPortEntry& entry : ports)
        portList->addItem(portChoiceText(entry), entry.portName);
    // Only a USB port is picked for the user (the receiver is one), and
    // never the transmitter's.
    int at = preselectedPort(ports, keep, QString(), QString(), controller->transmitterPorts()) + 1;
    if (at == 0 && controller->isReceiverConnected() && !keep.isEmpty()) {
        // The open port, though no longer listed.
        portList->addItem(keep, keep);
        at = portList->count() - 1;
    }
    portList->setCurrentIndex(at);
}

void ReceiverSettingsPanel::refresh()
{
    if (!manager || !controller)
        return;
    const bool connected = manager->isConnected();
    const ReceiverSettings s = manager->settings();
    const bool v4 = manager->caps().isV4();
    const bool older = manager->isOlderReceiver();
    const bool synced = manager->isSynced();
    auto offered = [&](const char* word) { return !synced || manager->available(QLatin1String(word)); };

    usbStatus->setText(manager->usbStatusText());
    elrsStatus->setText(manager->elrsStatusText());
    searchButton->setVisible(controller->isRunning() && controller->isCarLinked() && !manager->isOverElrs()
        && !connected && manager->elrsSearchGaveUp());

    connectButton->setText(connected ? tr("Disconnect") : tr("Connect"));
    if (connectButton->property("primary").toBool() != !connected)
        velt::setPropertyAndRepolish(connectButton, "primary", !connected);
    portList->setEnabled(!connected);

    // Caps never learnt also read as older: say so only of a receiver seen.
    const ReceiverCaps caps = manager->caps();
    const bool seen = synced || !caps.firmware.isEmpty() || caps.osdOnBoard >= 0;
    featuresNote->setText(older && seen
            ? tr("Older ZEL receiver: it has the OSD only (on its CH11 header, firmware 1.8.0 or later). The "
                 "other features need a ZEL receiver V4; they unlock once the car sends its V4 telemetry.")
            : tr("These are ZEL receiver V4 features. They unlock once the car sends its attitude telemetry "
                 "(start transmission) or the receiver is connected."));
    featuresNote->setVisible(!v4);

    osdToggle->setChecked(s.osdEnabled);
    osdToggle->setEnabled((v4 || older) && offered("OSD"));
    gpsToggle->setChecked(s.gpsEnabled);
    gpsToggle->setEnabled(v4 && offered("GPS_ON"));
    motionToggle->setChecked(s.imuTelem || s.motionTelem);
    motionToggle->setEnabled(v4 && offered("IMU") && offered("MOTION"));
    selectRate(gpsRateList, s.gpsRateHz);
    gpsRateList->setEnabled(v4 && s.gpsEnabled && offered("GPS_RATE"));
    gpsFrameToggle->setChecked(s.gpsTelem);
    gpsFrameToggle->setEnabled(v4 && offered("GPS"));
    attitudeFrameToggle->setChecked(s.imuTelem);
    attitudeFrameToggle->setEnabled(v4 && offered("IMU"));
    gForceFrameToggle->setChecked(s.motionTelem);
    gForceFrameToggle->setEnabled(v4 && offered("MOTION"));
    radioScreensToggle->setChecked(s.motionSensors);
    radioScreensToggle->setEnabled(v4 && synced && manager->available(QStringLiteral("MOTION_SENSORS")));
    selectRate(gForceRateList, s.motionRateHz);
    gForceRateList->setEnabled(v4 && s.motionTelem && offered("MOTION_RATE"));

    const QString gps = s.gpsEnabled ? manager->gpsStatusText() : tr("Off");
    gpsStatusValue->setText(gps.isEmpty() ? QStringLiteral("—") : gps);

    refreshTools(v4, connected);
}

void ReceiverSettingsPanel::showOsdHelp(QWidget* parent)
{
    velt::MessageBox box(
        velt::MessageBox::Information, tr("Enable OSD"), QString(), QDialogButtonBox::Ok, parent);
    box.setTextFormat(Qt::RichText);
    box.setText(
        tr("<b>On-screen display (VTX HUD)</b><br><br>The receiver draws the live car HUD on your FPV video: "
           "speed, throttle, G-forces, signal and link.<br><br><b>Works only with Caddx Walksnail "
           "cameras.</b> Connect the camera's OSD input to the receiver's J14 port. When the camera is "
           "connected, the receiver starts sending all the information to it.<br><br><b>Older ZEL receiver "
           "(firmware 1.8.0 or later):</b> connect the camera's OSD input to the signal pin of the "
           "<b>CH11</b> header, and ground to ground. CH11 then no longer drives a servo. This receiver has "
           "no GPS or IMU, so the HUD shows the estimated speed and no G-forces. The switch reaches it over "
           "ELRS while you transmit with the car on, or over its USB cable.<br><br><b>Required:</b> the SD "
           "card with the ZEL custom liveries (HUD font) for the VTX, installed in the goggles and selected "
           "there as the custom font <i>ZEL_CAR_LIVE</i>. Without it the HUD shows wrong symbols.<br><br>"
           "Speed comes from the GPS while it has a fix; otherwise it is estimated from the throttle."));
    box.exec();
}

} // namespace quorvex
