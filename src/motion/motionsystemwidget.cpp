/*
 * Builds the page for the motion platform and keeps it in step with its controller. The
 * constructor makes the cards first and connects the controller's signals afterwards, because the
 * handlers write to widgets of those cards. From then on user actions call the controller, and its
 * signals lead back to the methods that redraw the state, the test button, the sliders and the
 * log. The sliders are compared with two things: the controller's settings, to tell whether
 * anything is unsaved, and shownSettings, the values last put there, to tell which ones the user
 * moved.
 */
#include "motion/motionsystemwidget.h"

#include "link/portchoice.h"
#include "link/quorvexserialport.h"
#include "motion/motionrunbutton.h"
#include "motion/motionsystemcontroller.h"
#include "motion/motionwebdialog.h"
#include "motion/motionwebpanel.h"
#include "veltui/busybutton.h"
#include "veltui/card.h"
#include "veltui/dot.h"
#include "veltui/elidingcombobox.h"
#include "veltui/flowlayout.h"
#include "veltui/keyclick.h"
#include "veltui/kithelpers.h"
#include "veltui/pill.h"
#include "veltui/responsivegrid.h"
#include "veltui/sliderrow.h"
#include "veltui/theme.h"
#include "veltui/toast.h"
#include "veltui/tokens.h"
#include "veltui/wraprow.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvex {

namespace {

constexpr int kLogCap = 300;
constexpr int kScanBusyMs = 600;
// The wait between the end of a test and the redraw of its button.
constexpr int kFinishedRefreshMs = 500;

velt::SliderRow* settingsRow(const QString& label, int min, int max, const QString& unit, QWidget* parent)
{
    auto* row = new velt::SliderRow(label, min, max, min, parent);
    // The unit is captured by value because the formatter is called long after this function has
    // returned.
    row->setFormatter([unit](int v) { return QStringLiteral("%1 %2").arg(v).arg(unit); });
    return row;
}

// The first match wins, so a line that holds both "failed" and "done" is red. The leading
// exclamation mark is the one wireController() and the page's own messages put before errors.
QColor logDotColor(const QString& line)
{
    if (line.startsWith(QLatin1Char('!')))
        return velt::tokens::red;
    const QString lower = line.toLower();
    auto has = [&lower](const char* word) { return lower.contains(QLatin1String(word)); };
    if (has("fail") || has("error"))
        return velt::tokens::red;
    if (has("released") || has("homing"))
        return velt::tokens::amber;
    if (has("saved") || has("started") || has("ready") || has("done"))
        return velt::tokens::green;
    return velt::tokens::ink3;
}

} // namespace

MotionSystemWidget::MotionSystemWidget(MotionSystemController* controller, QWidget* parent)
    : QWidget(parent), controller(controller), webBasePort(MotionWebPanel::kDefaultBasePort)
{
    m_webPanel = new MotionWebPanel(controller, this);
    // Kept as a replaceable function, which is why its callers check that it is set. This one
    // blocks in exec() until the dialog is closed.
    openWebDialog = [this] {
        MotionWebDialog dialog(m_webPanel->url(), this);
        dialog.exec();
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 28);
    layout->setSpacing(16);
    layout->addWidget(buildControllerCard());
    auto* columns = new velt::WrapRow(16);
    layout->addLayout(columns);
    columns->add(buildTestCard(), 2, 520);
    columns->add(buildActuatorsCard(), 1, 300);
    layout->addWidget(buildSettingsCard());
    layout->addWidget(buildLogCard());
    layout->addStretch(1);

    wireController();
    // Needs the finished cards: it moves the sliders and then updates the labels and buttons that
    // depend on them.
    restoreSliders(controller->settings());
    // The page starts with five degrees of freedom. If that choice is not taken, it shows the
    // platform the controller really has.
    if (!setPlatformDof(5))
        showPlatform(controller->platformDof());
    onRefreshPorts();
    updateControllerState();
    updateTestButton();
}

MotionSystemWidget::~MotionSystemWidget() = default;

// Lays the state, port chooser and buttons out in a flow that wraps on a narrow window, with the
// web address and the connection error on lines of their own below.
QWidget* MotionSystemWidget::buildControllerCard()
{
    auto* card = new velt::Card(this, 2);
    QVBoxLayout* body = card->body();
    body->setContentsMargins(22, 18, 22, 18);
    body->setSpacing(12);
    auto* flow = new velt::FlowLayout(nullptr, 14, 12);
    body->addLayout(flow);

    auto* status = new QWidget(card);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 8, 0);
    statusRow->setSpacing(12);
    stateDot = new velt::Dot(status, 52);
    stateDot->setObjectName(QStringLiteral("stateDot"));
    stateDot->setColor(velt::tokens::ink4);
    statusRow->addWidget(stateDot);
    auto* statusText = new QVBoxLayout;
    statusText->setSpacing(0);
    statusText->addWidget(velt::label(tr("Controller"), "muted", status));
    stateLabel = new QLabel(tr("Offline"), status);
    stateLabel->setObjectName(QStringLiteral("stateLabel"));
    stateLabel->setFont(velt::font(20, 600));
    // As wide as the longest part of a state it names, so that the chooser
    // and the buttons after it keep their place whatever the state says; a
    // long state breaks after its dash rather than pushing Connect onto a
    // line of its own on a narrow window.
    const QFontMetrics metrics(stateLabel->font());
    // "Fault — fix, then Auto home" is measured as "Fault" and "fix, then Auto home", each with a
    // dash added, so either part fits on one line. The font has to be set before this, as the
    // metrics are taken from it.
    int widest = 0;
    for (const QString& text : stateTexts()) {
        for (const QString& part : text.split(QStringLiteral(" — ")))
            widest = std::max(widest, metrics.horizontalAdvance(part + QStringLiteral(" —")));
    }
    stateLabel->setWordWrap(true);
    stateLabel->setFixedWidth(widest);
    statusText->addWidget(stateLabel);
    statusRow->addLayout(statusText);
    flow->addWidget(status);

    portCombo = new velt::ElidingComboBox(card);
    portCombo->setObjectName(QStringLiteral("portCombo"));
    // A long port description is cut (whole in the tooltip) rather than
    // pushing Connect onto a line of its own.
    portCombo->setMinimumWidth(220);
    portCombo->setMaximumWidth(280);
    portCombo->setFixedHeight(38);
    portCombo->setCursor(Qt::PointingHandCursor);
    flow->addWidget(portCombo);

    refreshButton = new velt::BusyButton(tr("Refresh"), card);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    refreshButton->setFixedHeight(38);
    refreshButton->setCursor(Qt::PointingHandCursor);
    flow->addWidget(refreshButton);

    webButton = new QPushButton(tr("Web panel ↗"), card);
    webButton->setObjectName(QStringLiteral("webButton"));
    // A checkable button changes its state before clicked is emitted, so onWebToggled() receives
    // the new state.
    webButton->setCheckable(true);
    webButton->setFixedHeight(38);
    webButton->setCursor(Qt::PointingHandCursor);
    webButton->setToolTip(tr("Run tests and tune settings from your phone — scan the QR code"));
    flow->addWidget(webButton);

    connectButton = new QPushButton(tr("Connect"), card);
    connectButton->setObjectName(QStringLiteral("connectButton"));
    connectButton->setMinimumWidth(110);
    connectButton->setFixedHeight(38);
    connectButton->setCursor(Qt::PointingHandCursor);
    flow->addWidget(connectButton);

    urlLabel = new QLabel(card);
    urlLabel->setObjectName(QStringLiteral("urlLabel"));
    urlLabel->setFont(velt::monoFont(12.5, 400));
    urlLabel->setCursor(Qt::PointingHandCursor);
    urlLabel->setToolTip(tr("Click to show the QR code again"));
    urlLabel->hide();
    // A QLabel has no clicked signal of its own; eventFilter() picks up the mouse release.
    urlLabel->installEventFilter(this);
    // While the panel runs, Enter or Space shows the code as a click does.
    auto* urlKeys = new velt::KeyClick(urlLabel);
    // The label also carries the message of a failed start, so the panel must be listening before
    // the code is shown.
    connect(urlKeys, &velt::KeyClick::clicked, this, [this] {
        if (m_webPanel->isListening() && openWebDialog)
            openWebDialog();
    });
    body->addWidget(urlLabel);

    // Beside the button, not only in the log below the fold.
    connectFailure = new QLabel(card);
    connectFailure->setObjectName(QStringLiteral("connectFailure"));
    connectFailure->setWordWrap(true);
    // The text can include a port name or a message from the controller, which must not be read as
    // markup.
    connectFailure->setTextFormat(Qt::PlainText);
    connectFailure->setStyleSheet(QStringLiteral("color: %1;").arg(velt::hex(velt::tokens::dangerInk)));
    connectFailure->hide();
    body->addWidget(connectFailure);

    connect(refreshButton, &QPushButton::clicked, this, [this] {
        // Only the look of the button; the scan itself is done by the next call, within the same
        // click.
        refreshButton->pulse(tr("Scanning…"), kScanBusyMs);
        onRefreshPorts();
    });
    connect(connectButton, &QPushButton::clicked, this, &MotionSystemWidget::onConnectClicked);
    connect(webButton, &QPushButton::clicked, this, &MotionSystemWidget::onWebToggled);
    // Fires for changes made by the program as well as by the user, and keeps the look of the
    // Connect button in line with the chosen entry.
    connect(portCombo, &QComboBox::currentIndexChanged, this, [this] { updateControllerState(); });
    // activated comes only from the user, unlike currentIndexChanged, so this is where a pick
    // becomes the user's own and is kept by later scans. The old failure belonged to the earlier
    // choice and is taken away.
    connect(portCombo, &QComboBox::activated, this, [this] {
        portPicked = true;
        connectFailure->hide();
    });
    return card;
}

// The slider ranges come from MotionSystemSettings, so the page cannot offer a value that
// clamped() would change.
QWidget* MotionSystemWidget::buildSettingsCard()
{
    auto* card = new velt::Card(this, 1);
    QVBoxLayout* body = card->body();
    body->setSpacing(18);

    auto* actions = new QWidget(card);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(10);
    dirtyLabel = velt::label(QString(), "muted", actions);
    dirtyLabel->setObjectName(QStringLiteral("dirtyLabel"));
    actionRow->addWidget(dirtyLabel);
    revertButton = new QPushButton(tr("Revert"), actions);
    revertButton->setObjectName(QStringLiteral("revertButton"));
    revertButton->setCursor(Qt::PointingHandCursor);
    actionRow->addWidget(revertButton);
    saveButton = new QPushButton(tr("Save"), actions);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setProperty("primary", true);
    saveButton->setCursor(Qt::PointingHandCursor);
    actionRow->addWidget(saveButton);
    body->addLayout(velt::sectionHeader(
        tr("Platform settings"), tr("Stored by the app and applied to the controller on connect"), actions));

    auto* grid = new velt::ResponsiveGrid(380, 16);
    body->addLayout(grid);
    const QString pct = QStringLiteral("%");
    const QString mm = QStringLiteral("mm");
    using S = MotionSystemSettings;
    intensityRow = settingsRow(tr("Intensity"), S::kIntensityMin, S::kIntensityMax, pct, card);
    travelMmRow = settingsRow(tr("Max travel"), S::kTravelMin, S::kTravelMax, mm, card);
    speedPctRow = settingsRow(tr("Max speed"), S::kSpeedMin, S::kSpeedMax, pct, card);
    accelPctRow = settingsRow(tr("Smoothness"), S::kAccelMin, S::kAccelMax, pct, card);
    parkRow = settingsRow(tr("Park position"), S::kParkMin, S::kParkMax, mm, card);
    const char* const names[] = {"intensityRow", "travelMmRow", "speedPctRow", "accelPctRow", "parkRow"};
    // Runs parallel to the names above: a new row needs an entry at the same place in both lists,
    // and the loop's count raised.
    velt::SliderRow* const rows[] = {intensityRow, travelMmRow, speedPctRow, accelPctRow, parkRow};
    for (int i = 0; i < 5; ++i) {
        velt::SliderRow* row = rows[i];
        row->setObjectName(QLatin1String(names[i]));
        grid->addWidget(row);
        connect(row, &velt::SliderRow::valueChanged, this, [this] { updateDirty(); });
    }
    // In addition to the dirty check each row has: the park position alone also has the meters
    // redrawn.
    connect(parkRow, &velt::SliderRow::valueChanged, this, [this] { refreshMeters(); });

    connect(saveButton, &QPushButton::clicked, this, &MotionSystemWidget::onSaveSettings);
    connect(revertButton, &QPushButton::clicked, this, [this] {
        if (!controller)
            return;
        // Goes back to what the controller uses now, not to what the sliders first showed, and
        // forgets which of them the user had moved.
        restoreSliders(controller->settings());
        velt::Toast::show(this, tr("Changes reverted"));
    });
    return card;
}

// The log starts folded, but lines are added and counted all the same, so the number beside the
// title grows while the view is hidden.
QWidget* MotionSystemWidget::buildLogCard()
{
    auto* card = new velt::Card(this, 1);
    QVBoxLayout* body = card->body();
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(velt::label(tr("Controller log"), "h2", card));
    logCountPill = new velt::Pill(card);
    logCountPill->setObjectName(QStringLiteral("logCountPill"));
    logCountPill->setDot(false);
    logCountPill->setHeight(22);
    logCountPill->setText(QStringLiteral("0"));
    header->addWidget(logCountPill);
    header->addStretch(1);
    auto* show = new QPushButton(tr("Show"), card);
    show->setObjectName(QStringLiteral("logToggle"));
    show->setProperty("link", true);
    show->setCursor(Qt::PointingHandCursor);
    header->addWidget(show);
    body->addLayout(header);

    logView = new QTextEdit(card);
    logView->setObjectName(QStringLiteral("logView"));
    logView->setReadOnly(true);
    logView->setProperty("log", true);
    logView->setFixedHeight(260);
    logView->hide();
    body->addWidget(logView);
    connect(show, &QPushButton::clicked, this, [this, show] {
        // isHidden() tells whether the view itself was hidden. isVisible() would also be false
        // while the whole page is out of sight and would give the wrong answer then.
        logView->setVisible(logView->isHidden());
        show->setText(logView->isHidden() ? tr("Show") : tr("Hide"));
    });
    return card;
}

// Each signal refreshes just the parts that depend on it. A change of connection also reaches
// updateDirty(), since the wording for unsaved changes differs when offline.
void MotionSystemWidget::wireController()
{
    MotionSystemController* c = controller;
    connect(c, &MotionSystemController::connectedChanged, this, [this] {
        updateControllerState();
        updateTestButton();
        updateDirty();
    });
    connect(c, &MotionSystemController::controllerStateChanged, this, [this] {
        updateControllerState();
        updateTestButton();
    });
    connect(c, &MotionSystemController::statusLine, this, &MotionSystemWidget::appendLog);
    // The mark put in front makes logDotColor() paint the line's dot red.
    connect(c, &MotionSystemController::errorOccurred, this,
        [this](const QString& message) { appendLog(QStringLiteral("! %1").arg(message)); });
    connect(c, &MotionSystemController::axisPositionsUpdated, this, &MotionSystemWidget::onAxisPositions);
    connect(c, &MotionSystemController::settingsChanged, this, &MotionSystemWidget::followSettings);
    connect(c, &MotionSystemController::confirmationChanged, this, [this] { updateTestButton(); });
    // Whoever started it: the button counts it down.
    connect(c, &MotionSystemController::testStarted, this, [this] {
        testRefreshTimer->start();
        updateTestButton();
    });
    // The redraw is delayed, and with this widget as its context the call is dropped if the widget
    // is destroyed in the meantime.
    connect(c, &MotionSystemController::testFinished, this,
        [this] { QTimer::singleShot(kFinishedRefreshMs, this, &MotionSystemWidget::updateTestButton); });
}

bool MotionSystemWidget::isConnected() const
{
    return controller && controller->isConnected();
}

// Fills the chooser afresh and selects an entry: the user's own pick if there is one, else a
// likely port. Every entry that is not a port carries empty data, which the rest of the page takes
// as no port chosen.
void MotionSystemWidget::onRefreshPorts()
{
    // Only the user's own pick is kept: ours was made when other ports may
    // have been free.
    const QString remembered = portPicked ? portCombo->currentData().toString() : QString();
    // Clearing and filling would otherwise emit currentIndexChanged on the way and redraw the
    // state from a half-filled list. Because it is silenced, both exits call
    // updateControllerState() themselves.
    QSignalBlocker block(portCombo);
    portCombo->clear();
    const QList<SerialPortEntry> ports = QuorvexSerialPort::availablePorts();
    if (ports.isEmpty()) {
        portCombo->addItem(tr("No serial ports found"), QString());
        updateControllerState();
        return;
    }
    portCombo->addItem(tr("Choose a serial port"), QString());
    QString board;
    QStringList held;
    for (const SerialPortEntry& port : ports) {
        portCombo->addItem(MotionSystemController::portEntryText(port), port.portName);
        // A port in use by the program is still listed but is not considered as the board. Among
        // the free ones the first that looks like the board is taken.
        if (portUser && !portUser(port.portName).isEmpty())
            held.append(port.portName);
        else if (board.isEmpty() && MotionSystemController::isBoardPort(port))
            board = port.portName;
    }
    // The user's pick stays; else the board, or at least a USB port: a port
    // that is not USB answers nothing. Never a port the program holds.
    const int preselect = preselectedPort(ports, remembered, QString(), board, held);
    // The entry that asks for a choice sits at index 0, so the first port of the list is entry 1.
    portCombo->setCurrentIndex(preselect + 1);
    updateControllerState();
}

// One button for both directions: with a link open it closes it and stops there. Otherwise the
// port is checked for a choice and for another user before it is opened.
void MotionSystemWidget::onConnectClicked()
{
    if (!controller)
        return;
    if (controller->isConnected()) {
        controller->disconnectFromPort();
        return;
    }
    const QString port = portCombo->currentData().toString();
    if (port.isEmpty()) {
        velt::Toast::show(this, tr("Choose a serial port first"));
        appendLog(tr("! Select a serial port first"));
        return;
    }
    // A second opener of the transmitter's port would write into the link
    // to the vehicle.
    const QString user = portUser ? portUser(port) : QString();
    if (!user.isEmpty()) {
        const QString text =
            tr("%1 is in use by this program for %2: choose the motion controller's port.").arg(port, user);
        appendLog(QStringLiteral("! ") + text);
        showConnectFailure(text);
        return;
    }
    QString failure;
    // Listens for the length of this one attempt, to show the controller's own reason beside the
    // button. The log gets the same message through the lasting connection of wireController().
    const QMetaObject::Connection reason = connect(controller, &MotionSystemController::errorOccurred, this,
        [&failure](const QString& message) { failure = message; });
    const bool opened = controller->connectToPort(port);
    // The lambda holds a reference to the local string, so the connection must be gone before this
    // method returns.
    disconnect(reason);
    if (opened)
        connectFailure->hide();
    else
        showConnectFailure(failure.isEmpty() ? tr("Couldn't open %1.").arg(port) : failure);
}

// The message stays until a connection succeeds or the user picks a port.
void MotionSystemWidget::showConnectFailure(const QString& text)
{
    connectFailure->setText(text);
    connectFailure->show();
}

// The ports the program holds may have changed while the page was away
// (the transmitter connects after the page was made): a pick of ours is
// made again.
void MotionSystemWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A scan while connected could move the selection away from the port in use, and a port picked
    // by the user is not to be replaced.
    if (!portPicked && !isConnected())
        onRefreshPorts();
}

// The texts updateControllerState() can show for the states it knows. The label's fixed width is
// measured from this list, so a text added there must be added here as well, or it may not fit.
QStringList MotionSystemWidget::stateTexts()
{
    return {tr("Offline"), tr("No answer — check the port"), tr("Connecting"), tr("Online"),
        tr("Fault — fix, then Auto home"), tr("Released — Auto home to resume"), tr("Calibrating"),
        tr("Homing")};
}

// Redraws all that depends on the link and the board's state: the Connect button, the chooser, the
// dot and its text, and the marks for homing and calibration. It draws from the controller's
// present state, so it can be called at any time once the cards are built.
void MotionSystemWidget::updateControllerState()
{
    const bool connected = isConnected();
    const QString state = controller ? controller->controllerState() : QString();

    connectButton->setText(connected ? tr("Disconnect") : tr("Connect"));
    const bool primary = !connected && !portCombo->currentData().toString().isEmpty();
    // A style sheet rule on a property is applied again only by a repolish, so that is done when
    // the value really changes and not at each state update.
    if (connectButton->property("primary").toBool() != primary)
        velt::setPropertyAndRepolish(connectButton, "primary", primary);
    portCombo->setEnabled(!connected);

    QString text;
    QString tip; // the whole state where it is cut
    // Amber stays for the branches that set no colour: connecting, released, homing and a state
    // without a name here.
    QColor colour = velt::tokens::amber;
    int rippleMs = 0;
    // The order of the branches matters: no link comes first, then a missed heartbeat, then a
    // board not yet answering. The state's name is looked at only after these, so an old one is
    // not shown for a silent board.
    if (!connected) {
        text = tr("Offline");
        colour = velt::tokens::ink4;
    } else if (controller->heartbeatMissed()) {
        // The port opened but nothing answers: not the board, or it is stuck.
        text = tr("No answer — check the port");
        colour = velt::tokens::red;
    } else if (state.isEmpty() || !controller->isAnswering()) {
        text = tr("Connecting");
        rippleMs = 1100;
    } else if (state == QLatin1String("ready")) {
        text = tr("Online");
        colour = velt::tokens::green;
        rippleMs = 2400;
    } else if (state == QLatin1String("FAIL")) {
        text = tr("Fault — fix, then Auto home");
        colour = velt::tokens::red;
    } else if (state == QLatin1String("released")) {
        text = tr("Released — Auto home to resume");
    } else if (state == QLatin1String("calibrate")) {
        text = tr("Calibrating");
        colour = velt::tokens::accent;
        rippleMs = 2400;
    } else if (state == QLatin1String("homing")) {
        text = tr("Homing");
        rippleMs = 1100;
    } else {
        // A state the page has no name for may be longer than the room kept;
        // the named ones fit it, broken after their dash.
        const QString whole = state.left(1).toUpper() + state.mid(1);
        // A state "parking" becomes "Parking" and is shown whole if it fits; a longer one ends in
        // an ellipsis and has its full text in the tooltip.
        text = stateLabel->fontMetrics().elidedText(whole, Qt::ElideRight, stateLabel->width());
        if (text != whole)
            tip = whole;
    }
    stateLabel->setText(text);
    stateLabel->setToolTip(tip);
    stateDot->setColor(colour);
    if (rippleMs > 0)
        stateDot->setRipple(true, rippleMs);
    else
        stateDot->setRipple(false);

    // Asks for the link as well as the state, so the homing marks go out on disconnect whatever
    // state the controller still holds.
    const bool homing = connected && state == QLatin1String("homing");
    homeDot->setColor(homing ? velt::tokens::amber : QColor(Qt::transparent));
    homeDot->setPulse(homing, 900);
    homeButton->setText(QStringLiteral("    ") + (homing ? tr("Homing…") : tr("Auto home")));

    const bool calibrating = connected && state == QLatin1String("calibrate");
    calibrationDot->setColor(calibrating ? velt::tokens::accent : QColor(Qt::transparent));
    // An empty sheet takes the highlight away and gives the button back its usual look.
    calibrationButton->setStyleSheet(calibrating
            ? QStringLiteral("QPushButton { background: %1; border-color: %2; }")
                  .arg(velt::hex(velt::tokens::infoSoft), velt::hex(velt::tokens::accent))
            : QString());

    refreshMeters();
}

void MotionSystemWidget::onWebToggled(bool on)
{
    // Taken out of the tab order first, for each outcome; only a successful start puts it back, as
    // there is nothing to open from the label otherwise.
    urlLabel->setFocusPolicy(Qt::NoFocus);
    if (!on) {
        m_webPanel->stop();
        urlLabel->clear();
        urlLabel->hide();
        appendLog(tr("Web panel stopped"));
        return;
    }
    if (m_webPanel->start(webBasePort)) {
        // Read after the start, since the panel may have had to take a later port than the base
        // one.
        const QString url = m_webPanel->url();
        // It shows the code again on a click, or from the keyboard.
        urlLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 2px solid transparent; "
                                               "border-radius: 6px; padding: 1px 4px; }"
                                               "QLabel:focus { border-color: %2; }")
                                    .arg(velt::hex(velt::tokens::info), velt::hex(velt::tokens::accent)));
        urlLabel->setFocusPolicy(Qt::TabFocus);
        urlLabel->setText(tr("Web panel running at %1").arg(url));
        urlLabel->show();
        appendLog(tr("Web panel started at %1").arg(url));
        // Comes last because the dialog blocks: the address and the log line are already in place
        // while it is open.
        if (openWebDialog)
            openWebDialog();
        return;
    }
    // The button checked itself on the click and has to be put back. onWebToggled() is connected
    // to clicked, which setChecked() does not emit, so this does not run the stop branch.
    webButton->setChecked(false);
    urlLabel->setStyleSheet(QStringLiteral("color: %1;").arg(velt::hex(velt::tokens::dangerInk)));
    // The range ends at base plus tries minus one: a base of 8000 with ten tries would read
    // 8000-8009.
    urlLabel->setText(tr("Web panel failed to start (ports %1-%2 all in use)")
                          .arg(webBasePort)
                          .arg(webBasePort + MotionWebPanel::kPortsTried - 1));
    urlLabel->show();
    appendLog(tr("! Web panel failed to start (ports %1-%2 in use)")
                  .arg(webBasePort)
                  .arg(webBasePort + MotionWebPanel::kPortsTried - 1));
}

// Turns a mouse release on the address into a click, and consumes it. While the panel is not
// listening the label may show an error, and the event goes its normal way.
bool MotionSystemWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == urlLabel && event->type() == QEvent::MouseButtonRelease && m_webPanel->isListening()) {
        if (openWebDialog)
            openWebDialog();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Puts the newest line at the top, as a small table followed by a block. The trimming below relies
// on this shape of one table for each entry.
void MotionSystemWidget::appendLog(const QString& line)
{
    // The values go in with a single arg() call, so a percent sign followed by a digit in the log
    // line is not taken for a placeholder. The line is escaped because it may hold characters that
    // HTML would read as markup.
    const QString html =
        QStringLiteral(
            "<table cellspacing='0' cellpadding='0'><tr><td style='color:%1; padding-right:10px;'>%2</td>"
            "<td style='color:%3; padding-right:8px;'>&#9679;</td><td style='color:%4;'>%5</td></tr></table>")
            .arg(velt::hex(velt::tokens::ink3), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                velt::hex(logDotColor(line)), velt::hex(velt::tokens::ink), line.toHtmlEscaped());
    QTextDocument* document = logView->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    cursor.insertHtml(html);
    cursor.insertBlock();

    // The 301st entry brings the count above the cap; one is removed and the count set back to
    // 300.
    if (++logCount > kLogCap) {
        // The oldest entry is the last table of the document: remove it with
        // the block that follows it.
        QTextFrame* oldest = nullptr;
        const QList<QTextFrame*> frames = document->rootFrame()->childFrames();
        if (!frames.isEmpty())
            oldest = frames.last();
        if (oldest) {
            QTextCursor remove(document);
            // One before the table's first cell position, so that the selection takes in the table
            // itself and not just the text in it.
            remove.setPosition(oldest->firstPosition() - 1);
            remove.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            remove.removeSelectedText();
        }
        logCount = kLogCap;
    }
    logCountPill->setText(QString::number(logCount));
}

// Overwrites what the user had moved and takes the given settings as the new baseline for
// followSettings() and onSaveSettings().
void MotionSystemWidget::restoreSliders(const MotionSystemSettings& s)
{
    setSliders(s);
    shownSettings = s;
    updateDirty();
}

// Takes over settings changed elsewhere without losing the user's unsaved moves. Say travel was
// shown as 140 and moved to 100, and new settings arrive with travel 120 and speed 80: the speed
// slider goes to 80, travel stays at 100.
void MotionSystemWidget::followSettings(const MotionSystemSettings& s)
{
    // Read before the sliders are set, as the user's moves exist nowhere else.
    const MotionSystemSettings mine = sliderSettings();
    setSliders(s.with(mine, MotionSystemSettings::differing(mine, shownSettings)));
    // The baseline becomes the new settings, not the mix on the sliders. In the example travel is
    // then 100 against 120 and still counts as moved.
    shownSettings = s;
    updateDirty();
}

// Moving a slider can run updateDirty() while the others still hold old values; both callers
// therefore run it once more at the end.
void MotionSystemWidget::setSliders(const MotionSystemSettings& s)
{
    intensityRow->setValue(s.intensity);
    travelMmRow->setValue(s.travelMm);
    speedPctRow->setValue(s.speedPct);
    accelPctRow->setValue(s.accelPct);
    parkRow->setValue(s.parkMm);
}

MotionSystemSettings MotionSystemWidget::sliderSettings() const
{
    MotionSystemSettings s;
    s.intensity = intensityRow->value();
    s.travelMm = travelMmRow->value();
    s.speedPct = speedPctRow->value();
    s.accelPct = accelPctRow->value();
    s.parkMm = parkRow->value();
    return s;
}

// Decides what Save and Revert offer and which one of the notes stands beside them.
void MotionSystemWidget::updateDirty()
{
    // Called while the settings card is still being built.
    if (!parkRow || !dirtyLabel || !controller)
        return;
    // Measured against the settings in use, not against shownSettings: a slider moved back to the
    // value in use is no longer a change.
    const bool dirty = sliderSettings() != controller->settings();
    // Without a readable store the sliders show the board's settings once it
    // is connected, the defaults before: nothing to offer for saving.
    const bool unreadable = controller->storeUnreadable();
    // Settings in use that the store did not take can be saved again.
    const bool unsaved = !unreadable && !controller->settingsSaved();
    // Saving makes sense without a moved slider when the store did not take the settings in use.
    // Reverting does not, as there is nothing to go back to.
    saveButton->setEnabled(dirty || unsaved);
    revertButton->setEnabled(dirty);
    if (dirty || unreadable || unsaved) {
        // Moved sliders take precedence over the notes about the store. The last text is reached
        // only when the store can be read but the settings were not saved.
        if (dirty)
            dirtyLabel->setText(isConnected() ? tr("Unsaved changes") : tr("Unsaved — applies on connect"));
        else if (unreadable && controller->storedFields() != 0)
            dirtyLabel->setText(tr("Your changes stored — the board's own for the rest"));
        else if (unreadable)
            dirtyLabel->setText(tr("Stored settings unreadable — the board's own are used"));
        else
            dirtyLabel->setText(tr("Not saved — lost when the program closes"));
        dirtyLabel->setStyleSheet(QStringLiteral("color: %1;").arg(velt::hex(velt::tokens::warningInk)));
    } else {
        dirtyLabel->setText(tr("All changes saved"));
        dirtyLabel->setStyleSheet(QStringLiteral("color: %1;").arg(velt::hex(velt::tokens::ink3)));
    }
}

void MotionSystemWidget::onSaveSettings()
{
    if (!controller)
        return;
    const bool connected = controller->isConnected();
    QString reason;
    // Only what the user moved: a setting saved meanwhile elsewhere (the
    // phone) stays, and one the store could not give stays the board's own.
    const MotionSystemSettings shown = sliderSettings();
    // If only the speed slider was moved, the mask holds bit 2 alone, and the other four values
    // passed along are not marked as changes.
    if (!controller->applySettings(shown, MotionSystemSettings::differing(shown, shownSettings), &reason)) {
        // A failed save does not undo the settings: they are in use for this session, and
        // updateDirty() then keeps Save enabled for another try.
        appendLog(tr("! Settings not saved (%1) — they apply until the program closes").arg(reason));
        velt::Toast::show(this, tr("Not saved: %1").arg(reason));
        updateDirty();
        return;
    }
    // A port open on a board that has not answered yet has taken nothing.
    if (controller->boardHeard()) {
        appendLog(tr("Settings saved & applied"));
        // The three messages differ in how far the settings have got: heard by the board, waiting
        // for it to answer, or waiting for a connection.
        velt::Toast::show(this, tr("Saved to controller"));
    } else if (connected) {
        appendLog(tr("Settings saved — will apply when the controller answers"));
        velt::Toast::show(this, tr("Saved — applies when the controller answers"));
    } else {
        appendLog(tr("Settings saved — will apply on connect"));
        velt::Toast::show(this, tr("Saved — applies on connect"));
    }
    updateDirty();
}

} // namespace quorvex
