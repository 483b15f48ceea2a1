/*
 * Builds the helicopter page once, in the constructor, and ties it to the signals of the
 * controller and the profile store. The build functions make the cards, keep in members the
 * widgets that later updates need, and route clicks to the page's own slots or signals. What the
 * user changes goes to the controller or the profile store, and their signals run the refresh
 * functions that bring the widgets up to date, whoever made the change. Those functions use the
 * member pointers without a null check, so every card has to exist before refreshAll() runs at the
 * end.
 */
#include "heli/helicoptersetupwidget.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/dialoghelp.h"
#include "heli/helicontrolgaugewidget.h"
#include "heli/helidialogstyle.h"
#include "profiles/profilemanager.h"
#include "veltui/busybutton.h"
#include "veltui/card.h"
#include "veltui/channelcell.h"
#include "veltui/devicerow.h"
#include "veltui/elidingcombobox.h"
#include "veltui/kithelpers.h"
#include "veltui/listrow.h"
#include "veltui/meter.h"
#include "veltui/pill.h"
#include "veltui/responsivegrid.h"
#include "veltui/segmented.h"
#include "veltui/theme.h"
#include "veltui/tokens.h"
#include "veltui/txbutton.h"
#include "veltui/wraprow.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace quorvex {

// The controller must not be null: the initialiser list already reads the configuration from it.
// The working copy has to be filled that early because the first card sets up its rate switch
// while it is being built.
HelicopterSetupWidget::HelicopterSetupWidget(QuorvexController* controller, QWidget* parent)
    : QWidget(parent), controller(controller), working(controller->helicopterConfig())
{
    // Replaces the zeros the header's {} leaves. -2 is no pulse width, and it also differs from
    // the -1 that shownUs starts with.
    shownCellUs.fill(-2);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(0, 0, 0, 28);

    auto* columns = new velt::WrapRow(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(16);
    // Qt's default Tab order is the order in which widgets are created, so the order of these
    // calls also leads the keyboard: down the left column, down the right one, then through the
    // full-width cards below. Moving a call moves its controls in that order too.
    left->addWidget(buildLiveControlSection());
    left->addWidget(buildDeviceSetupSection());
    left->addWidget(buildConfigureSection());
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(16);
    right->addWidget(buildTransmitterSection());
    right->addWidget(buildFirmwareSection());
    right->addStretch(1);
    layout->addLayout(columns);
    columns->add(left, 2, 560);
    columns->add(right, 1, 300);
    layout->addWidget(buildChannelActivitySection());
    layout->addWidget(buildProfileSection());
    layout->addStretch(1);

    connect(controller, &QuorvexController::inputChanged, this, &HelicopterSetupWidget::onLiveUpdate);
    connect(
        controller, &QuorvexController::runningChanged, this, &HelicopterSetupWidget::updateTransmissionUi);
    // refreshPorts() selects the open port with the combo's signals blocked, so the update does
    // not follow by itself. It comes second so that it meets the new list and selection.
    connect(controller, &QuorvexController::serialConnectedChanged, this, [this] {
        refreshPorts();
        updateTransmissionUi();
    });
    connect(controller, &QuorvexController::transmitterAnswered, this,
        &HelicopterSetupWidget::updateTransmissionUi);
    // Of the three roles, the joystick is the one whose connection is also tied to the
    // transmission state here; the loop that follows covers the device rows for all of them.
    connect(controller, &QuorvexController::heliJoystickConnectedChanged, this,
        &HelicopterSetupWidget::updateTransmissionUi);
    // Devices also come and go through the remote API.
    for (auto changed :
        {&QuorvexController::heliJoystickConnectedChanged, &QuorvexController::heliThrottleConnectedChanged,
            &QuorvexController::heliPedalsConnectedChanged})
        connect(controller, changed, this, &HelicopterSetupWidget::refreshDeviceRows);
    // A controller lost in flight is looked for; on the ground it waits for the user.
    connect(controller, &QuorvexController::runningChanged, this, &HelicopterSetupWidget::refreshDeviceRows);
    // The armed state can change without a click on this page's button, which then has to follow
    // the controller.
    connect(
        controller, &QuorvexController::heliArmedChanged, this, &HelicopterSetupWidget::updateTransmissionUi);
    ProfileManager* profiles = controller->profileManager();
    connect(profiles, &ProfileManager::profileModified, this, &HelicopterSetupWidget::onProfileChanged);
    connect(profiles, &ProfileManager::activeProfileChanged, this, &HelicopterSetupWidget::onProfileChanged);
    // A changed profile runs both slots, the settings first, since Qt calls them in the order of
    // connection. profileModified is left out for the name on purpose of effect: a mere change of
    // settings does not overwrite a name being typed, while a switch or a change of the list does.
    connect(profiles, &ProfileManager::activeProfileChanged, this, &HelicopterSetupWidget::showProfileName);
    connect(profiles, &ProfileManager::profileListChanged, this, &HelicopterSetupWidget::showProfileName);
    connect(qApp, &QApplication::focusChanged, this, &HelicopterSetupWidget::onFocusChanged);

    // Comes last because it goes through the device rows, the port list, the channel names and the
    // warning label, which the cards above created. It does not touch the rate switch or the
    // profile name; their cards fill those themselves.
    refreshAll();
}

// Qt drops an object's connections in ~QObject, which runs after ~QWidget has deleted the child
// widgets. Without the disconnect here, a focus change in between would call onFocusChanged() on a
// page whose own members are already gone.
HelicopterSetupWidget::~HelicopterSetupWidget()
{
    // A top-level page hands its focus on while it is taken apart.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// Cards --------------------------------------------------------------------------

QWidget* HelicopterSetupWidget::buildLiveControlSection()
{
    auto* card = new velt::Card(this, 2);
    QVBoxLayout* body = card->body();
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->addWidget(velt::label(tr("Live control"), "h2", card));
    header->addStretch(1);
    header->addWidget(velt::label(tr("Move each control to verify the output"), "muted", card));
    body->addLayout(header);

    gauge = new HeliControlGaugeWidget(card);
    gauge->setObjectName(QStringLiteral("controlGauge"));
    body->addWidget(gauge);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    grid->setColumnStretch(1, 1);
    // Row order is roll, pitch, throttle, rudder, the order showChannelNames() uses for its texts.
    // The name labels stay empty here because their channel numbers come from the working copy and
    // change with it.
    for (int i = 0; i < 4; ++i) {
        auto* name = new QLabel(card);
        name->setObjectName(QStringLiteral("channelNameLabel_%1").arg(i));
        name->setFont(velt::font(13.5, 500));
        name->setStyleSheet(QStringLiteral("color: %1;").arg(velt::hex(velt::tokens::ink2)));
        name->setMinimumWidth(96);
        grid->addWidget(name, i, 0);
        channelNames[size_t(i)] = name;
        auto* meter = new velt::Meter(card, velt::tokens::accent);
        meter->setObjectName(QStringLiteral("channelMeter_%1").arg(i));
        meter->setCenterMark(true, Qt::white);
        // Index 2 is the throttle, which rests at its low end: meter 0.0 and 1000 µs. The other
        // three rest in the middle: meter 0.5 and 1500 µs. The label below must start with the
        // value that matches.
        meter->setValue(i == 2 ? 0.0 : 0.5);
        grid->addWidget(meter, i, 1);
        channelMeters[size_t(i)] = meter;
        auto* us = new QLabel(i == 2 ? QStringLiteral("1000 µs") : QStringLiteral("1500 µs"), card);
        us->setObjectName(QStringLiteral("channelUsLabel_%1").arg(i));
        us->setFont(velt::monoFont(12.5, 400));
        us->setMinimumWidth(70);
        us->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(us, i, 2);
        channelLabels[size_t(i)] = us;
    }
    body->addLayout(grid);

    auto* rates = new QVBoxLayout;
    rates->setSpacing(8);
    rates->addWidget(velt::label(tr("Rate"), "muted", card));
    rateControl = new velt::Segmented({tr("Beginner"), tr("Sport"), tr("3D")}, card);
    rateControl->setObjectName(QStringLiteral("rateSegmented"));
    // The segment's position is the rate mode itself: 0 for Beginner, 1 for Sport, 2 for 3D, so
    // reordering the texts would change what a click selects. While updatingRateOptions is set, a
    // change of position is not passed on, which keeps an update of the switch from going back to
    // the controller as a new choice.
    connect(rateControl, &velt::Segmented::currentIndexChanged, this, [this](int index) {
        if (!updatingRateOptions)
            controller->setHeliRateMode(index);
    });
    connect(controller, &QuorvexController::heliRateModeChanged, this,
        &HelicopterSetupWidget::refreshRateOptions);
    rates->addWidget(rateControl);
    body->addLayout(rates);
    // The first fill of the switch has to happen here, after rateControl is set, because
    // refreshAll() leaves the rates alone.
    refreshRateOptions();
    return card;
}

QWidget* HelicopterSetupWidget::buildDeviceSetupSection()
{
    auto* card = new velt::Card(this, 1);
    QVBoxLayout* body = card->body();
    // Also the control openingFocus() returns, so the keyboard starts on it. A click rereads the
    // configuration, devices and ports through refreshAll().
    refreshButton = new velt::BusyButton(tr("Refresh"), card);
    refreshButton->setObjectName(QStringLiteral("refreshBtn"));
    refreshButton->setCursor(Qt::PointingHandCursor);
    connect(refreshButton, &QPushButton::clicked, this, &HelicopterSetupWidget::onRefreshClicked);
    body->addLayout(
        velt::sectionHeader(tr("Controls"), tr("One device can fill more than one role"), refreshButton));
    body->setSpacing(10);

    const QString titles[] = {tr("Joystick"), tr("Throttle"), tr("Pedals")};
    const QString subtitles[] = {tr("Cyclic · roll & pitch"), tr("Collective"), tr("Rudder · tail")};
    const QString names[] = {
        QStringLiteral("joystickRow"), QStringLiteral("throttleRow"), QStringLiteral("pedalsRow")};
    // The loop index is the Role value, and it also picks the title, the object name and the slot
    // in deviceRows. A new order would have to be made in the enum and in all these arrays
    // together.
    for (int role = 0; role < 3; ++role) {
        auto* row = new velt::DeviceRow(QString(), titles[role], subtitles[role], card);
        row->setObjectName(names[role]);
        QComboBox* combo = row->devices;
        // A device entry carries its QUuid, while the placeholder carries -1, which toUuid() turns
        // into a null id; an empty list gives a null id too. So the probe is true just when a real
        // device is chosen. refreshAction() follows so that the row takes the new probe into
        // account at once.
        row->setSelectionProbe([combo] { return !combo->currentData().toUuid().isNull(); });
        row->refreshAction();
        // Both requests lead to the same slot, which asks the controller whether the role is
        // connected and does the opposite. The role is captured by value because the loop variable
        // is gone by the time of a click.
        connect(row, &velt::DeviceRow::connectRequested, this, [this, role] { onConnectDevice(role); });
        connect(row, &velt::DeviceRow::disconnectRequested, this, [this, role] { onConnectDevice(role); });
        body->addWidget(row);
        deviceRows[size_t(role)] = row;
    }
    // Needs all three rows, so it stands after the loop.
    velt::DeviceRow::alignColumns({deviceRows[0], deviceRows[1], deviceRows[2]});
    return card;
}

QWidget* HelicopterSetupWidget::buildConfigureSection()
{
    auto* card = new velt::Card(this, 1);
    QVBoxLayout* body = card->body();
    body->setSpacing(6);
    body->addLayout(velt::sectionHeader(tr("Configure")));
    body->addSpacing(4);
    // Pairs each tile with the member function its click runs. connect() copies that pointer, so
    // the table may go out of scope when the card is done.
    struct Tile {
        QString title;
        QString tip;
        void (HelicopterSetupWidget::*open)();
    };
    const Tile tiles[] = {
        {tr("Channel mapping & calibration"),
            tr("Assign axes and calibrate roll, pitch, collective and rudder"),
            &HelicopterSetupWidget::openChannelMapping},
        {tr("Button mapping"), tr("Map joystick / throttle / pedal buttons to CH5+"),
            &HelicopterSetupWidget::openButtonMapping},
        {tr("Fly settings"), tr("Collective range, flight throttle safety and dual rates"),
            &HelicopterSetupWidget::openFlySettings},
        {tr("Curves"), tr("Pitch and throttle curves"), &HelicopterSetupWidget::openCurves},
        {tr("Arming & safety"), tr("ExpressLRS arm channel"), &HelicopterSetupWidget::openArming},
        {tr("Telemetry"), tr("Link status, sensors and RF settings"), &HelicopterSetupWidget::openTelemetry},
        {tr("Attitude indicator"), tr("Full-screen artificial horizon from attitude telemetry"),
            &HelicopterSetupWidget::openAttitudeIndicator},
    };
    int index = 0;
    for (const Tile& tile : tiles) {
        auto* row = new velt::ListRow(tile.title, card);
        // The names run from configureTile_0 to configureTile_6 in table order; a tile inserted in
        // the middle renumbers those after it.
        row->setObjectName(QStringLiteral("configureTile_%1").arg(index++));
        row->setToolTip(tile.tip);
        connect(row, &velt::ListRow::clicked, this, tile.open);
        body->addWidget(row);
    }
    return card;
}

QWidget* HelicopterSetupWidget::buildTransmitterSection()
{
    auto* card = new velt::Card(this, 2);
    QVBoxLayout* body = card->body();
    body->setSpacing(12);
    body->addLayout(velt::sectionHeader(tr("ZEL Transmitter"), tr("Same hardware as RC Car")));

    portCombo = new velt::ElidingComboBox(card);
    portCombo->setObjectName(QStringLiteral("portCombo"));
    portCombo->setMinimumContentsLength(14);
    // Ties the width hint to the 14 characters set above, so a long port description does not
    // widen the column.
    portCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    portCombo->setCursor(Qt::PointingHandCursor);
    // Reacts to the user's pick. refreshPorts() refills the list with signals blocked, so its
    // callers run updateTransmissionUi() themselves.
    connect(portCombo, &QComboBox::currentIndexChanged, this, &HelicopterSetupWidget::updateTransmissionUi);
    body->addWidget(portCombo);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    transmitterPill = new velt::Pill(card, 0);
    transmitterPill->setObjectName(QStringLiteral("heliTransmitterPill"));
    transmitterPill->setHeight(26);
    row->addWidget(transmitterPill);
    row->addStretch(1);
    connectButton = new QPushButton(tr("Connect"), card);
    connectButton->setObjectName(QStringLiteral("connectBtn"));
    connectButton->setMinimumWidth(104);
    connectButton->setCursor(Qt::PointingHandCursor);
    connect(connectButton, &QPushButton::clicked, this, &HelicopterSetupWidget::onConnectTransmitter);
    row->addWidget(connectButton);
    body->addLayout(row);
    body->addWidget(velt::hairline(card));

    txButton = new velt::TxButton(card);
    txButton->setObjectName(QStringLiteral("txButton"));
    connect(txButton, &QPushButton::clicked, this, &HelicopterSetupWidget::onStartStopTransmission);
    body->addWidget(txButton);

    armButton = new QPushButton(tr("Arming: safe"), card);
    armButton->setObjectName(QStringLiteral("armBtn"));
    armButton->setCheckable(true);
    armButton->setCursor(Qt::PointingHandCursor);
    // A checkable button has already flipped when clicked arrives, so onArmClicked() reads the
    // state being asked for and updates the button again after the controller has decided.
    // clicked, unlike toggled, is not sent when code sets the check mark, so showing the armed
    // state cannot arm.
    connect(armButton, &QPushButton::clicked, this, &HelicopterSetupWidget::onArmClicked);
    body->addWidget(armButton);

    hintLabel = velt::label(QString(), "muted", card);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setWordWrap(true);
    body->addWidget(hintLabel);
    // Filled and shown or hidden by showChannelConflict(), which names here the reason the
    // helicopter stays grounded; what to do about it goes into groundedHint.
    channelWarning = makeWarningLabel(QStringLiteral("channelWarningLabel"), card);
    channelWarning->setAlignment(Qt::AlignCenter);
    body->addWidget(channelWarning);
    return card;
}

// The page updates no firmware itself: each button's click is passed on as one of the page's three
// request signals, for whoever listens to them.
QWidget* HelicopterSetupWidget::buildFirmwareSection()
{
    auto* card = new velt::Card(this, 1);
    QVBoxLayout* body = card->body();
    body->setSpacing(8);
    // The last argument hands back the subtitle label, which the next statement already uses.
    body->addLayout(velt::sectionHeader(
        tr("Firmware"), tr("Update ZEL hardware over USB"), nullptr, nullptr, &firmwareSubtitle));
    firmwareSubtitle->setObjectName(QStringLiteral("firmwareSubtitle"));

    struct Entry {
        QString title;
        QString subtitle;
        void (HelicopterSetupWidget::*request)();
        bool needsTransmitter;
    };
    const Entry entries[] = {
        {tr("Transmitter"), tr("MCU firmware"), &HelicopterSetupWidget::updateTransmitterFirmwareRequested,
            true},
        {tr("Receiver"), tr("Pick the receiver's port in the updater"),
            &HelicopterSetupWidget::updateReceiverFirmwareRequested, false},
        {tr("Transmitter SoC"), tr("System software"),
            &HelicopterSetupWidget::updateTransmitterSocFirmwareRequested, true},
    };
    int index = 0;
    for (const Entry& entry : entries) {
        auto* row = new QFrame(card);
        row->setObjectName(QStringLiteral("firmwareRow_%1").arg(index));
        row->setProperty("row", true);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(14, 10, 10, 10);
        rowLayout->setSpacing(10);
        auto* text = new QVBoxLayout;
        text->setSpacing(1);
        auto* title = new QLabel(entry.title, row);
        title->setFont(velt::font(14, 600));
        text->addWidget(title);
        text->addWidget(velt::label(entry.subtitle, "muted", row));
        rowLayout->addLayout(text, 1);
        auto* update = new QPushButton(tr("Update"), row);
        update->setObjectName(QStringLiteral("updateBtn_%1").arg(index));
        update->setProperty("small", true);
        update->setCursor(Qt::PointingHandCursor);
        connect(update, &QPushButton::clicked, this, entry.request);
        rowLayout->addWidget(update);
        body->addWidget(row);
        // Rows 0 and 2 go into the list and row 1, the receiver, stays out, since its port is
        // picked in the updater. The list only refers to the rows; the card owns them as their
        // parent.
        if (entry.needsTransmitter)
            transmitterFirmwareRows.append(row);
        // Raised at the end because the row and its button share the number: firmwareRow_1 holds
        // updateBtn_1.
        ++index;
    }
    return card;
}

QWidget* HelicopterSetupWidget::buildChannelActivitySection()
{
    auto* card = new velt::Card(this, 1);
    QVBoxLayout* body = card->body();
    auto* header = new QHBoxLayout;
    header->addWidget(velt::label(tr("Channel activity"), "h2", card));
    header->addStretch(1);
    channelActivitySubtitle = velt::label(tr("Start transmission to see output"), "muted", card);
    channelActivitySubtitle->setObjectName(QStringLiteral("channelActivitySubtitle"));
    header->addWidget(channelActivitySubtitle);
    body->addLayout(header);

    auto* container = new QWidget(card);
    auto* grid = new velt::ResponsiveGrid(68, 8, container);
    for (int i = 0; i < 16; ++i) {
        // Cells are labelled from 1 but named and stored from 0, like the channel numbers in the
        // configuration: channelCell_4 stands for CH5.
        auto* cell = new velt::ChannelCell(i + 1, container);
        cell->setObjectName(QStringLiteral("channelCell_%1").arg(i));
        grid->addWidget(cell);
        channelCells[size_t(i)] = cell;
    }
    body->addWidget(container);
    return card;
}

// The button saves the working copy under the name in the field. An empty field is allowed:
// onSaveProfile() then keeps the profile's present name.
QWidget* HelicopterSetupWidget::buildProfileSection()
{
    auto* card = new velt::Card(this, 1);
    QVBoxLayout* body = card->body();
    body->setContentsMargins(22, 16, 16, 16);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* caption = new QLabel(tr("Save profile"), card);
    caption->setFont(velt::font(15, 600));
    row->addWidget(caption);
    profileNameEdit = new QLineEdit(card);
    profileNameEdit->setObjectName(QStringLiteral("profileNameEdit"));
    profileNameEdit->setProperty("inset", true);
    profileNameEdit->setPlaceholderText(tr("Profile name"));
    row->addWidget(profileNameEdit, 1);
    saveButton = new QPushButton(tr("Save profile"), card);
    saveButton->setObjectName(QStringLiteral("saveProfileBtn"));
    saveButton->setProperty("primary", true);
    saveButton->setCursor(Qt::PointingHandCursor);
    connect(saveButton, &QPushButton::clicked, this, &HelicopterSetupWidget::onSaveProfile);
    row->addWidget(saveButton);
    body->addLayout(row);
    // The constructor's refreshAll() does not set the name, so the field gets its first text here,
    // once profileNameEdit exists.
    showProfileName();
    return card;
}

} // namespace quorvex
